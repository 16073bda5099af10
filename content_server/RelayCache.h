#ifndef QND_CONTENT_SERVER_RELAYCACHE_H
#define QND_CONTENT_SERVER_RELAYCACHE_H

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <fstream>
#include <string>

// The cache file of one relay id: the bytes fetched from the web source, from offset 0 and
// without gaps. It grows only at its end (a write at offset 0 starts it anew), and the whole
// cache directory is emptied when a content server starts or stops. There is one object per
// relay id (ForRelayId), so that every session of that id appends through one lock. All cache
// files together stay within a disk budget; past it the relay still serves, uncached.

namespace lontavo {
namespace mrcp {

/// The cache file of one relay id.
class RelayCache {
  public:
    /// A cache for the relay id; touches no file.
    explicit RelayCache(std::string const& relay_id);
    /// Closes the reader stream and the writer's descriptor; the file stays.
    virtual ~RelayCache();
    RelayCache(RelayCache const&) = delete;
    RelayCache& operator=(RelayCache const&) = delete;

    /// The one cache object of a relay id, made when there is none alive.
    static boost::shared_ptr<RelayCache> ForRelayId(std::string const& relay_id);
    /// The cache directory was emptied: forgets the bytes counted against the budget and
    /// closes the files the caches were appending to (so that the last close of a large file
    /// that is gone, which frees its pages, does not fall on the cache writer in a later play).
    static void ResetBudget();
    /// Bytes of all cache files counted against the budget.
    static long long CachedBytes();

    /// Forms the file path ("%s/cache/%s") when it is still empty.
    void GenerateRelayFilePath();
    /// Writes the bytes at `offset` when it is 0 or the file's length and the budget allows;
    /// true when they were written.
    bool WriteToCache(long long const& offset, void const* data, unsigned int const& length);
    /// Reads up to `length` bytes at `offset` into `buffer`; true with `*read` > 0 when bytes
    /// were read, false when the file does not reach the offset.
    bool ReadFromCache(long long const& offset, long long const& length, void* buffer,
                       long long* read);
    /// Opens the file to send up to `length` bytes at `offset` from it: a descriptor of the
    /// caller's own and the bytes the file holds there; false when it does not reach the
    /// offset. A cache started anew meanwhile makes a new file; the descriptor keeps the old.
    bool OpenForSending(long long const& offset, long long const& length, int* fd,
                        long long* available);
    /// The file's length, -1 when it cannot be opened.
    void GetFileLength(long long* length);

  private:
    long long _MeasureLocked();
    bool _WriterCurrentLocked();
    void _CloseWriterLocked();

    std::string file_path_;  // guarded by mutex_
    std::string const relay_id_;
    std::ifstream reader_;  // guarded by mutex_; kept open between reads
    // The file being appended to, kept open between writes (each piece one pwrite at the
    // file's end), and its length; -1 while none is open. Guarded by mutex_.
    int writer_fd_;
    long long written_;
    boost::mutex mutex_;  // held through every read and write; a leaf lock
};

}  // namespace mrcp
}  // namespace lontavo

#endif
