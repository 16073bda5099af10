#ifndef QND_CONTENT_SERVER_RELAYCACHEWRITER_H
#define QND_CONTENT_SERVER_RELAYCACHEWRITER_H

#include "content_server/RelayCache.h"

#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

// The relay's cache writer: relay sessions hand it each piece they pass on, and one thread of
// its own appends the pieces to their cache files in the order they came, so that a session
// reads the source and feeds the renderer while the previous piece goes to the disk. The piece
// is not copied: the writer holds the session's own buffer until it is written. The queue is
// bounded and a session never waits for it: a piece that finds it full is not queued, and the
// session caches no more of that play (the file could not go on past the gap anyway); its
// record is left as it was, so a later play caches from where the file ends. The thread ends
// after a short idle time and at Stop, which drops what is queued.

namespace lontavo {
namespace mrcp {

/// Appends relay pieces to their cache files on a thread of its own.
class RelayCacheWriter {
  public:
    /// Bytes queued or being written at most (eight pieces of 1 MiB); a piece that would take
    /// the queue beyond them is refused (one alone is always taken).
    static constexpr std::size_t kQueuedBytes = 8 * 1024 * 1024;

    /// The relay's one writer (never destroyed: sessions may outlive the unit).
    static RelayCacheWriter& Instance();

    /// Queues `length` bytes of `data` for `cache->WriteToCache(offset, ...)`; the writer holds
    /// the buffer until they are written or dropped, and the caller must not change it before.
    /// Never waits: false, and nothing is queued, when the writer is behind (the queue is
    /// full), stopping, or has no thread.
    bool Append(boost::shared_ptr<RelayCache> const& cache, long long offset,
                boost::shared_ptr<char const> const& data, unsigned int length);
    /// Starts the thread ahead of a play's first piece, when it does not run: a new thread
    /// may take a while to be scheduled on a busy machine, and the pieces of a fast source
    /// would fill the queue meanwhile. Never waits.
    void Prepare();
    /// Waits until every piece queued before the call has been written or dropped (for
    /// callers that must see the files whole; sessions never wait for the writer).
    void Flush();
    /// Drops the queued pieces, waits for the one being written and ends the thread.
    void Stop();
    /// Test hook: while held, queued pieces wait unwritten (Stop drops them and lets go).
    void Hold(bool held);
    /// True while the writer's thread runs.
    bool Running();

  private:
    struct Piece {
        boost::shared_ptr<RelayCache> cache;
        long long offset = 0;
        unsigned int length = 0;
        boost::shared_ptr<char const> data;
    };

    RelayCacheWriter() = default;
    void _Run();
    void _JoinEndedLocked();
    bool _StartThreadLocked();

    std::mutex mutex_;  // guards the members below; a leaf lock, not held while a piece is written
    std::condition_variable changed_;  // signalled on every change of the queue or state
    std::deque<Piece> queue_;          // guarded by mutex_
    std::size_t writing_ = 0;          // guarded by mutex_; pieces taken by the thread
    std::size_t bytes_ = 0;            // guarded by mutex_; bytes queued or being written
    unsigned long long queued_ = 0;    // guarded by mutex_; pieces ever queued
    unsigned long long finished_ = 0;  // guarded by mutex_; pieces written or dropped
    int stopping_ = 0;                 // guarded by mutex_; Stop calls under way
    bool held_ = false;                // guarded by mutex_
    bool ended_ = false;               // guarded by mutex_; the thread left its loop
    std::thread thread_;               // guarded by mutex_
};

}  // namespace mrcp
}  // namespace lontavo

#endif
