/*
 * Moves relay pieces to disk on one background thread fed by a bounded queue. Append queues a
 * piece and starts the thread if needed; _Run takes pieces in order and writes them with the lock
 * released. One condition variable serves the thread and Flush, so each wait rechecks its own
 * condition. The queued_ and finished_ counters let Flush wait for a fixed point.
 */
#include "content_server/RelayCacheWriter.h"

#include "utils/QNDLog.h"

#include <pthread.h>

#include <chrono>
#include <exception>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_MRCP;

namespace lontavo {
namespace mrcp {
namespace {

// An idle thread ends after this long; the next piece starts a new one.
std::chrono::milliseconds const kIdleEnd(200);

}  // namespace

RelayCacheWriter& RelayCacheWriter::Instance() {
    static RelayCacheWriter* writer = new RelayCacheWriter;
    return *writer;
}

void RelayCacheWriter::_JoinEndedLocked() {
    // The thread set ended_ under the lock held here: all it has left to do is return.
    if (ended_ && thread_.joinable()) thread_.join();
}

bool RelayCacheWriter::_StartThreadLocked() {
    _JoinEndedLocked();
    // Still joinable after the join above means running. Assigning over a joinable std::thread
    // would terminate the program.
    if (thread_.joinable()) return true;
    try {
        ended_ = false;
        thread_ = std::thread([this] { _Run(); });
        pthread_setname_np(thread_.native_handle(), "qnd-relay-cache");
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Exception: %s", e.what());
        return false;
    }
    return true;
}

void RelayCacheWriter::Prepare() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_ == 0) _StartThreadLocked();
}

bool RelayCacheWriter::Append(boost::shared_ptr<RelayCache> const& cache, long long offset,
                              boost::shared_ptr<char const> const& data, unsigned int length) {
    if (!cache || !data || length == 0) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    // With 7 MiB pending, a 1 MiB piece just fits and one byte more is refused. The bytes_ > 0
    // test lets an oversized piece in when nothing is pending.
    if (stopping_ > 0 || (bytes_ > 0 && bytes_ + length > kQueuedBytes)) return false;
    if (!_StartThreadLocked()) return false;
    Piece piece;
    piece.cache = cache;
    piece.offset = offset;
    piece.length = length;
    piece.data = data;
    queue_.push_back(std::move(piece));
    bytes_ += length;
    ++queued_;
    changed_.notify_all();
    return true;
}

void RelayCacheWriter::_Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        bool woken = changed_.wait_for(
            lock, kIdleEnd, [this] { return stopping_ > 0 || (!queue_.empty() && !held_); });
        // A timeout ends the thread only when the queue is empty; pieces still queued then mean
        // that held_ is set.
        if (stopping_ > 0 || (!woken && queue_.empty())) break;
        if (!woken) continue;  // held with pieces queued
        Piece piece = std::move(queue_.front());
        queue_.pop_front();
        ++writing_;
        unsigned int const length = piece.length;
        lock.unlock();
        piece.cache->WriteToCache(piece.offset, piece.data.get(), piece.length);
        // The session may take the buffer again once the writer's hold on it is gone.
        piece = Piece();
        lock.lock();
        // Subtracted only after the write, so the piece in progress still counts towards the
        // limit.
        bytes_ -= length;
        --writing_;
        ++finished_;
        changed_.notify_all();
    }
    ended_ = true;
    changed_.notify_all();
}

void RelayCacheWriter::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Fixed at entry, so pieces queued later do not prolong the wait.
    unsigned long long const target = queued_;
    changed_.wait(lock, [this, target] { return finished_ >= target; });
}

void RelayCacheWriter::Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++stopping_;
    // Dropped pieces count as finished, or a waiting Flush would never reach its target.
    finished_ += queue_.size();
    for (Piece const& piece : queue_) bytes_ -= piece.length;
    std::deque<Piece> dropped;
    dropped.swap(queue_);
    changed_.notify_all();
    std::thread running;
    // Taken out of the member so the join can run unlocked: _Run needs mutex_ to finish. Meanwhile
    // stopping_ keeps Append and Prepare from starting another thread.
    running.swap(thread_);
    lock.unlock();
    dropped.clear();  // the buffers go back to their sessions
    if (running.joinable()) running.join();
    lock.lock();
    ended_ = false;
    held_ = false;
    --stopping_;
    changed_.notify_all();
}

void RelayCacheWriter::Hold(bool held) {
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = held;
    changed_.notify_all();
}

bool RelayCacheWriter::Running() {
    std::unique_lock<std::mutex> lock(mutex_);
    return thread_.joinable() && !ended_;
}

}  // namespace mrcp
}  // namespace lontavo
