#ifndef QND_CONTENT_SERVER_RELAYCACHEWRITER_H
#define QND_CONTENT_SERVER_RELAYCACHEWRITER_H

#include "content_server/RelayCache.h"

#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The relay's cache writer: relay sessions hand it a copy of each piece they pass on, and one
// thread of its own appends the pieces to their cache files in the order they came, so that a
// session reads the source and feeds the renderer while the previous piece goes to the disk.
// The queue is bounded (a session waits while it is full); a session that starts on a cache
// waits for the pieces queued before it (Flush), so a later play finds what an earlier one
// cached. The thread ends after a short idle time and at Stop, which drops what is queued.

namespace lontavo {
namespace mrcp {

/// Appends relay pieces to their cache files on a thread of its own.
class RelayCacheWriter {
  public:
    /// Pieces queued or being written at most; a session waits for room beyond them.
    static constexpr std::size_t kQueuedPieces = 8;

    /// The relay's one writer (never destroyed: sessions may outlive the unit).
    static RelayCacheWriter& Instance();

    /// Copies the bytes and queues them for `cache->WriteToCache(offset, ...)`, waiting while
    /// the queue is full; false when they were not queued (the writer is stopping, no memory).
    bool Append(boost::shared_ptr<RelayCache> const& cache, long long offset, void const* data,
                unsigned int length);
    /// Waits until every piece queued before the call has been written or dropped.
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
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
    };

    RelayCacheWriter() = default;
    void _Run();
    void _Recycle(Piece& piece);
    void _JoinEndedLocked();

    std::mutex mutex_;  // guards the members below; a leaf lock, not held while a piece is written
    std::condition_variable changed_;  // signalled on every change of the queue or state
    std::deque<Piece> queue_;          // guarded by mutex_
    std::vector<Piece> spare_;         // guarded by mutex_; buffers of written pieces
    std::size_t writing_ = 0;          // guarded by mutex_; pieces taken by the thread
    std::size_t filling_ = 0;          // guarded by mutex_; pieces being copied by Append
    unsigned long long queued_ = 0;    // guarded by mutex_; pieces ever queued
    unsigned long long finished_ = 0;  // guarded by mutex_; pieces written or dropped
    int stopping_ = 0;                 // guarded by mutex_; Stop calls under way
    unsigned long long stops_ = 0;     // guarded by mutex_; Stop calls begun
    bool held_ = false;                // guarded by mutex_
    bool ended_ = false;               // guarded by mutex_; the thread left its loop
    std::thread thread_;               // guarded by mutex_
};

}  // namespace mrcp
}  // namespace lontavo

#endif
