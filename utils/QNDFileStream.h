#ifndef QND_UTILS_QNDFILESTREAM_H
#define QND_UTILS_QNDFILESTREAM_H

#include "utils/QNDUncopyable.h"

#include <cstdint>
#include <fstream>
#include <ios>
#include <string>

namespace qnd_upnp {
namespace utils {

/// How QNDFileStream::Open opens a file. Any value other than 1, 2 and 3 opens read-only.
enum QNDFileOpenMode : int32_t {
    QND_FILE_READ_ONLY = 0,              ///< O_RDONLY
    QND_FILE_WRITE_TRUNCATE = 1,         ///< O_WRONLY|O_TRUNC: empties a file, never creates one
    QND_FILE_READ_WRITE_TRUNCATE = 2,    ///< O_RDWR|O_TRUNC: empties a file, never creates one
    QND_FILE_WRITE_CREATE_APPEND = 3,    ///< O_WRONLY|O_CREAT|O_APPEND: creates a missing file
};

/// Origin of QNDFileStream::SeekToPosition. Any value other than 1 and 2 seeks from the start.
enum QNDFileSeekMode : int32_t {
    QND_SEEK_FROM_START = 0,  ///< SEEK_SET
    QND_SEEK_FROM_CURRENT = 1,  ///< SEEK_CUR
    QND_SEEK_FROM_END = 2,  ///< SEEK_END
};

/// One file descriptor with 64-bit size and offsets, so files above 4 GiB are served with
/// exact sizes and ranges. Used by one session at a time; no locks.
class QNDFileStream : private QNDUncopyable {
public:
    /// A closed stream.
    QNDFileStream();

    /// Closes the descriptor if one is still open.
    ~QNDFileStream() override;

    /// Opens `path` with the flags of `mode` (permission 0700 when mode 3 creates the file),
    /// closing a descriptor held before. 0 on success, 1 on failure (the stream is then closed).
    int Open(const std::string& path, QNDFileOpenMode mode);

    /// Closes a held descriptor. Always 0.
    int Close();

    /// True while a descriptor is held.
    bool IsOpen() const;

    /// Stores the file's size in `size` and rewinds to offset 0: 0. On failure `size` is -1
    /// and the result 1.
    int GetSize(long long& size);

    /// One read of up to `count` bytes: the bytes read, 0 at the end of the file, -1 on error.
    int ReadBuffer(const int& count, void* buffer);

    /// Writes all `count` bytes: 0 when every byte was written, 1 otherwise.
    int WriteBuffer(const int& count, const void* buffer);

    /// Moves to `offset` from the origin of `mode`: 0 on success, 1 on failure.
    int SeekToPosition(long long& offset, QNDFileSeekMode mode);

private:
    int32_t fd_;  // the open descriptor, -1 when closed; one user at a time
};

/// Opens `stream`'s file buffer on `path` with `mode`: 0 when the stream is then good, else
/// 1 (its fail bit set).
int OpenFileStream(const std::string& path, std::ios_base::openmode mode, std::fstream& stream);

/// Reads the whole file at `path` into a new zero-terminated buffer without a leading UTF-8
/// byte-order mark, stored in `*out` (freed by the caller with delete[]). 0, 1 when the file
/// cannot be opened or read, 3000 when the buffer cannot be allocated.
int ReadFileUTF8(const std::string& path, char** out);

}  // namespace utils
}  // namespace qnd_upnp

#endif
