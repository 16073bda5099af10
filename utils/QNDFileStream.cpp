/*
 * Wraps one POSIX file descriptor for 64-bit reads, writes and seeks, and adds two free functions
 * that work on standard streams instead. Open stores the descriptor that the other methods pass to
 * the system, with -1 marking a closed stream. Reads, GetSize and seeks share the descriptor's
 * single file position, so a caller that wants a range sizes the file first and seeks afterwards.
 */
#include "utils/QNDFileStream.h"

#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_CD_DISCOVERY;
using qnd_utils::log::QND_MOD_UTILS;

namespace qnd_upnp {
namespace utils {
namespace {

int OpenFlags(QNDFileOpenMode mode) {
    switch (mode) {
        case QND_FILE_WRITE_TRUNCATE: return O_WRONLY | O_TRUNC;
        case QND_FILE_READ_WRITE_TRUNCATE: return O_RDWR | O_TRUNC;
        case QND_FILE_WRITE_CREATE_APPEND: return O_WRONLY | O_CREAT | O_APPEND;
        default: return O_RDONLY;
    }
}

int SeekOrigin(QNDFileSeekMode mode) {
    switch (mode) {
        case QND_SEEK_FROM_CURRENT: return SEEK_CUR;
        case QND_SEEK_FROM_END: return SEEK_END;
        default: return SEEK_SET;
    }
}

}  // namespace

QNDFileStream::QNDFileStream() : fd_(-1) {}

QNDFileStream::~QNDFileStream() { Close(); }

int QNDFileStream::Open(const std::string& path, QNDFileOpenMode mode) {
    // Without this a reopened stream would leak its old descriptor. The old file is given up even
    // when the new open fails.
    Close();
    fd_ = ::open64(path.c_str(), OpenFlags(mode), 0700);
    if (fd_ == -1) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_STATUS, "open failed for media file! [%s]", path.c_str());
        return 1;
    }
    QND_LOG(QND_MOD_UTILS, QND_LEVEL_STATUS, "File Opened [%s]", path.c_str());
    return 0;
}

int QNDFileStream::Close() {
    if (fd_ != -1) {
        ::close(fd_);
        // Resetting to -1 keeps a second Close, or the destructor, from closing a number the
        // system may have given to another file by then.
        fd_ = -1;
    }
    return 0;
}

bool QNDFileStream::IsOpen() const { return fd_ != -1; }

int QNDFileStream::GetSize(long long& size) {
    // The size is the offset of the file's end, so measuring it loses the caller's position.
    off64_t end = ::lseek64(fd_, 0, SEEK_END);
    if (end == static_cast<off64_t>(-1)) {
        size = -1;
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_INFO,
                "Error:: lseek64 failed to set position 0, SEEK_END, Can't determinte file size!!");
        return 1;
    }
    size = end;
    ::lseek64(fd_, 0, SEEK_SET);
    return 0;
}

int QNDFileStream::ReadBuffer(const int& count, void* buffer) {
    if (count < 0) {  // would read far past the caller's buffer as a size_t
        errno = EINVAL;
        return -1;
    }
    // A read can return fewer bytes than asked, and an interrupted one can return -1 with errno
    // EINTR; unlike WriteBuffer, nothing is retried here.
    return static_cast<int>(::read(fd_, buffer, static_cast<size_t>(count)));
}

int QNDFileStream::WriteBuffer(const int& count, const void* buffer) {
    // write() may take fewer bytes than asked (a signal, a size limit, a full disk): keep
    // writing the rest, and report anything short of the whole buffer as a failure.
    if (count < 0) return 1;
    const char* next = static_cast<const char*>(buffer);
    size_t left = static_cast<size_t>(count);
    while (left > 0) {
        ssize_t written = ::write(fd_, next, left);
        if (written < 0 && errno == EINTR) continue;
        // A zero result counts as failure so that the loop cannot spin without progress. Bytes
        // already written stay written: for 10 bytes, a first write of 4 followed by an error
        // returns 1.
        if (written <= 0) return 1;
        next += written;
        left -= static_cast<size_t>(written);
    }
    return 0;
}

int QNDFileStream::SeekToPosition(long long& offset, QNDFileSeekMode mode) {
    if (::lseek64(fd_, static_cast<off64_t>(offset), SeekOrigin(mode)) == static_cast<off64_t>(-1)) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_INFO, "Error:: lseek64 failed to set position");
        return 1;
    }
    return 0;
}

int OpenFileStream(const std::string& path, std::ios_base::openmode mode, std::fstream& stream) {
    // The buffer's open returns null when it already has a file, so a stream in use must be closed
    // first. clear() drops state bits left from earlier use, which would make good() false.
    if (stream.rdbuf()->open(path, mode)) {
        stream.clear();
    } else {
        stream.setstate(std::ios_base::failbit);
    }
    if (stream.good()) return 0;
    QND_LOG(QND_MOD_UTILS, QND_LEVEL_STATUS, "Can not open physical file %s", path.c_str());
    return 1;
}

// Writes *out only on success; after a failure it still holds the caller's old value.
int ReadFileUTF8(const std::string& path, char** out) {
    std::ifstream file(path.c_str(), std::ios_base::in | std::ios_base::binary);
    if (!file.is_open()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Unable to open file stream!!");
        return QND_FAILURE;
    }
    file.seekg(0, std::ios_base::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios_base::beg);
    if (size < 0) {  // not a seekable file: its size is unknown
        QND_LOG(QND_MOD_CD_DISCOVERY, QND_LEVEL_ERROR, "Unable to read from file stream!!");
        return QND_FAILURE;
    }
    // Keeps length + 1 below from wrapping to 0.
    if (static_cast<unsigned long long>(size) >= std::numeric_limits<size_t>::max()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Memory allocation Failed");
        return UTILS_ALLOC_FAILED;
    }
    const size_t length = static_cast<size_t>(size);
    char* buffer = new (std::nothrow) char[length + 1];
    if (!buffer) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Memory allocation Failed");
        return UTILS_ALLOC_FAILED;
    }
    std::memset(buffer, 0, length + 1);
    // Only badbit throws: a file that shrank after it was measured sets eofbit and failbit, which
    // must not lead to the catch.
    file.exceptions(std::ios_base::badbit);
    try {
        file.read(buffer, static_cast<std::streamsize>(length));  // a short read leaves zeros
    } catch (const std::ios_base::failure&) {
        QND_LOG(QND_MOD_CD_DISCOVERY, QND_LEVEL_ERROR, "Unable to read from file stream!!");
        delete[] buffer;
        return QND_FAILURE;
    }
    file.close();

    static const unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};
    if (length >= 3 && std::memcmp(buffer, kMark, 3) == 0) {
        // Dropping three mark bytes and keeping one for the terminator gives length - 2. A 5-byte
        // file of the mark and "hi" gets 3 bytes, 2 copied and a zero; a file of just the mark
        // becomes an empty string.
        char* stripped = new (std::nothrow) char[length - 2];
        if (!stripped) {
            QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Memory allocation Failed");
            delete[] buffer;
            return UTILS_ALLOC_FAILED;
        }
        std::memset(stripped, 0, length - 2);
        std::memcpy(stripped, buffer + 3, length - 3);
        delete[] buffer;
        buffer = stripped;
    }
    *out = buffer;
    return QND_SUCCESS;
}

}  // namespace utils
}  // namespace qnd_upnp
