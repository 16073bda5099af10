/*
 * Keeps fetched relay bytes in one disk file per relay id and hands them back by offset. A
 * process-wide registry gives callers asking for the same id the same live object, and it also
 * holds the byte count that writes are charged against. A write at offset 0 replaces the file, and
 * a later one must land exactly at its end. Reads either copy bytes out through a stream kept open
 * between calls or get a descriptor of their own. Reads and writes run under the object's mutex_,
 * inside which the registry's mutex may be taken, but not the reverse.
 */
#include "content_server/RelayCache.h"

#include "content_server/ContentServerSettings.h"
#include "utils/QNDLog.h"

#include <boost/format.hpp>
#include <boost/weak_ptr.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

namespace lontavo {
namespace mrcp {
namespace {

// Live cache objects by relay id, and the bytes all cache files hold.
struct Caches {
    boost::mutex mutex;
    // Weak pointers, so the registry keeps no cache alive: an object goes when its last outside
    // holder lets go, and its entry stays behind expired until ForRelayId sweeps it.
    std::map<std::string, boost::weak_ptr<RelayCache> > by_id;  // guarded by mutex
    long long bytes = 0;                                        // guarded by mutex
};

Caches& Registry() {
    static Caches* caches = new Caches;  // never destroyed: records may outlive the unit
    return *caches;
}

// Changes the counted bytes by `delta`; false (nothing counted) when growing would pass the
// budget.
bool Account(long long delta) {
    Caches& caches = Registry();
    boost::mutex::scoped_lock lock(caches.mutex);
    // Check and addition share one lock, so two caches cannot both claim the last free bytes. With
    // a budget of 1000 and 900 counted, a delta of 100 fits and 101 is refused; a negative delta
    // skips the test.
    if (delta > 0 && caches.bytes + delta > GetContentServerSettings().relay_cache_budget)
        return false;
    caches.bytes += delta;
    // ResetBudget may have zeroed the count while a cache still had bytes to give back; without
    // the floor the total would go negative and let later writes exceed the budget.
    if (caches.bytes < 0) caches.bytes = 0;
    return true;
}

}  // namespace

RelayCache::RelayCache(std::string const& relay_id)
    : relay_id_(relay_id), writer_fd_(-1), written_(0) {}

RelayCache::~RelayCache() {
    if (reader_.is_open()) reader_.close();
    _CloseWriterLocked();
}

void RelayCache::_CloseWriterLocked() {
    if (writer_fd_ >= 0) ::close(writer_fd_);
    writer_fd_ = -1;
    written_ = 0;
}

bool RelayCache::_WriterCurrentLocked() {
    // The descriptor still names the file at the path: the cache directory may have been
    // emptied (or the file started anew) since it was opened.
    if (writer_fd_ < 0) return false;
    struct stat at_path {
    }, open_file{};
    // Inode numbers are unique only within one device, so both fields are compared. A failing
    // stat, as for a missing path, counts as a replaced file.
    if (::stat(file_path_.c_str(), &at_path) != 0 || ::fstat(writer_fd_, &open_file) != 0 ||
        at_path.st_ino != open_file.st_ino || at_path.st_dev != open_file.st_dev) {
        _CloseWriterLocked();
        return false;
    }
    return true;
}

boost::shared_ptr<RelayCache> RelayCache::ForRelayId(std::string const& relay_id) {
    Caches& caches = Registry();
    boost::mutex::scoped_lock lock(caches.mutex);
    // The registry lock is held from lookup to insertion, so two sessions asking at once cannot
    // create two objects for one file. Indexing adds an empty entry for a new id, which locks to
    // null and is filled below.
    boost::shared_ptr<RelayCache> cache = caches.by_id[relay_id].lock();
    if (!cache) {
        cache.reset(new RelayCache(relay_id));
        caches.by_id[relay_id] = cache;
    }
    // Sweeps out entries whose caches have died, so the map does not grow with every id ever
    // played. The entry for this id survives because the local pointer holds its object.
    for (auto it = caches.by_id.begin(); it != caches.by_id.end();) {
        if (it->second.expired()) {
            it = caches.by_id.erase(it);
        } else {
            ++it;
        }
    }
    return cache;
}

void RelayCache::ResetBudget() {
    // Strong references keep the caches alive after the registry lock is released. Locking them
    // inside it could deadlock with WriteToCache, which holds its mutex_ while Account waits for
    // the registry.
    std::vector<boost::shared_ptr<RelayCache> > live;
    {
        Caches& caches = Registry();
        boost::mutex::scoped_lock lock(caches.mutex);
        caches.bytes = 0;
        for (auto const& entry : caches.by_id) {
            boost::shared_ptr<RelayCache> cache = entry.second.lock();
            if (cache) live.push_back(cache);
        }
    }
    // Each cache's own lock is a leaf: taken with the registry's released.
    for (auto const& cache : live) {
        boost::mutex::scoped_lock lock(cache->mutex_);
        cache->_CloseWriterLocked();
    }
}

long long RelayCache::CachedBytes() {
    Caches& caches = Registry();
    boost::mutex::scoped_lock lock(caches.mutex);
    return caches.bytes;
}

// Takes no lock itself, since the methods here call it with the non-recursive mutex_ held. The
// path is formed once, so a later change of relay_dir does not move a live cache.
void RelayCache::GenerateRelayFilePath() {
    if (file_path_.empty()) {
        file_path_ =
            (boost::format("%s/cache/%s") % GetContentServerSettings().relay_dir % relay_id_).str();
    }
}

long long RelayCache::_MeasureLocked() {
    struct stat info {};
    // Anything but a regular file counts as absent. The -1 lies below every valid offset, so the
    // reading methods need no separate test for a missing file.
    if (::stat(file_path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Relay file %s does not exist!",
                file_path_.c_str());
        return -1;
    }
    return static_cast<long long>(info.st_size);
}

void RelayCache::GetFileLength(long long* length) {
    boost::mutex::scoped_lock lock(mutex_);
    GenerateRelayFilePath();
    if (length != nullptr) *length = _MeasureLocked();
}

bool RelayCache::WriteToCache(long long const& offset, void const* data,
                              unsigned int const& length) {
    boost::mutex::scoped_lock lock(mutex_);
    // The stream may hold buffered data or the file about to be removed; the next read reopens by
    // path.
    if (reader_.is_open()) reader_.close();
    GenerateRelayFilePath();
    if (offset == 0) {
        _CloseWriterLocked();
        // Measured before the removal, while the size can still be read, so the old bytes can be
        // given back before the new ones are charged: with 900 counted, an old file of 300 and a
        // piece of 100, the count ends at 700.
        long long old = _MeasureLocked();
        // Removing a missing file also fails, so the first write for a new id logs this and
        // carries on.
        if (std::remove(file_path_.c_str()) != 0) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Error in deleting file!");
        }
        if (old > 0) Account(-old);
        if (!Account(length)) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Relay cache budget reached, not caching %s",
                    relay_id_.c_str());
            return false;
        }
        writer_fd_ = ::open(file_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (writer_fd_ < 0) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "fopen failed!");
            Account(-static_cast<long long>(length));
            return false;
        }
        written_ = 0;
    } else {
        if (!_WriterCurrentLocked()) {
            // With no usable descriptor, the length on disk decides: a file of 3000 bytes can be
            // continued at offset 3000 only, and a missing one measures -1 and is refused.
            if (_MeasureLocked() != offset) return false;
            // Opened without O_TRUNC or O_CREAT: the existing bytes must stay, and a file that
            // vanished since the measurement must not come back with a hole at its front.
            writer_fd_ = ::open(file_path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (writer_fd_ < 0) {
                QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "fopen failed!");
                return false;
            }
            written_ = offset;
        }
        if (written_ != offset) return false;  // a gap or an overlap
        if (!Account(length)) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Relay cache budget reached, not caching %s",
                    relay_id_.c_str());
            return false;
        }
    }
    // One write of the caller's bytes at the file's end; a short one goes on from where it
    // stopped.
    char const* bytes = static_cast<char const*>(data);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(writer_fd_, bytes + done, length - done,
                             static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, or the loop could spin without progress. If 600 of 1000
        // bytes went out, 400 are given back; the piece after this one then no longer matches the
        // file's length and is refused.
        if (n <= 0) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "fwrite failed!");
            // What went out of the piece stays counted with the file; the file cannot grow on.
            Account(-static_cast<long long>(length - done));
            _CloseWriterLocked();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    written_ = offset + static_cast<long long>(length);
    return true;
}

bool RelayCache::OpenForSending(long long const& offset, long long const& length, int* fd,
                                long long* available) {
    boost::mutex::scoped_lock lock(mutex_);
    GenerateRelayFilePath();
    long long size = _MeasureLocked();
    // Past this test at least one byte can be sent: for a file of 1000 bytes, offset 900 and
    // length 300 report 100 available.
    if (offset >= size || length <= 0) return false;
    *fd = ::open(file_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (*fd < 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "File Open Error !");
        return false;
    }
    *available = std::min(length, size - offset);
    return true;
}

bool RelayCache::ReadFromCache(long long const& offset, long long const& length, void* buffer,
                               long long* read) {
    boost::mutex::scoped_lock lock(mutex_);
    GenerateRelayFilePath();
    long long size = _MeasureLocked();
    if (offset >= size) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Requested Buffer not in the Cache !");
        return false;
    }
    if (!reader_.is_open()) {
        // Closing a stream does not reset its state bits, so an end-of-file mark from an earlier
        // short read is cleared here.
        reader_.clear();
        reader_.open(file_path_.c_str(), std::ios::in | std::ios::binary);
        if (!reader_.is_open()) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "File Open Error !");
            if (std::remove(file_path_.c_str()) != 0) {
                QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Error in deleting file!");
            }
            return false;
        }
    }
    reader_.clear();
    reader_.seekg(offset);
    if (!reader_.good()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "File Seek Error !");
        reader_.close();
        return false;
    }
    reader_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
    long long got = static_cast<long long>(reader_.gcount());
    if (read != nullptr) *read = got;
    // A short read is still a success: 400 bytes asked at 800 of a 1000-byte file give 200. The
    // stream is closed so that the next read opens the file afresh.
    if (reader_.eof() || got < length) reader_.close();
    // A read that finds nothing counts as a miss: the session goes to the web.
    return got > 0;
}

}  // namespace mrcp
}  // namespace lontavo
