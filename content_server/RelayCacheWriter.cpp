#include "content_server/RelayCacheWriter.h"

#include "utils/QNDLog.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>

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

bool RelayCacheWriter::Append(boost::shared_ptr<RelayCache> const& cache, long long offset,
                              void const* data, unsigned int length) {
    if (!cache || data == nullptr || length == 0) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] {
        return stopping_ > 0 || queue_.size() + writing_ + filling_ < kQueuedPieces;
    });
    if (stopping_ > 0) return false;
    Piece piece;
    if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
    }
    unsigned long long const stops = stops_;
    ++filling_;  // the slot stays taken while the bytes are copied unlocked
    lock.unlock();
    if (piece.capacity < length) {
        std::size_t capacity = std::max<std::size_t>(length, 1024 * 1024);
        piece.data.reset(new (std::nothrow) char[capacity]);
        piece.capacity = piece.data ? capacity : 0;
    }
    if (piece.data) std::memcpy(piece.data.get(), data, length);
    lock.lock();
    --filling_;
    changed_.notify_all();
    if (!piece.data) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Memory allocation Failed!");
        return false;
    }
    if (stopping_ > 0 || stops != stops_) {
        // A clear came while the bytes were copied: they are not written after it.
        _Recycle(piece);
        return false;
    }
    piece.cache = cache;
    piece.offset = offset;
    piece.length = length;
    _JoinEndedLocked();
    if (!thread_.joinable()) {
        try {
            ended_ = false;
            thread_ = std::thread([this] { _Run(); });
            pthread_setname_np(thread_.native_handle(), "qnd-relay-cache");
        } catch (std::exception const& e) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Exception: %s", e.what());
            _Recycle(piece);
            return false;
        }
    }
    queue_.push_back(std::move(piece));
    ++queued_;
    changed_.notify_all();
    return true;
}

void RelayCacheWriter::_Recycle(Piece& piece) {
    piece.cache.reset();
    if (piece.data && spare_.size() < kQueuedPieces) spare_.push_back(std::move(piece));
}

void RelayCacheWriter::_Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        bool woken = changed_.wait_for(
            lock, kIdleEnd, [this] { return stopping_ > 0 || (!queue_.empty() && !held_); });
        if (stopping_ > 0 || (!woken && queue_.empty())) break;
        if (!woken) continue;  // held with pieces queued
        Piece piece = std::move(queue_.front());
        queue_.pop_front();
        ++writing_;
        lock.unlock();
        piece.cache->WriteToCache(piece.offset, piece.data.get(), piece.length);
        lock.lock();
        --writing_;
        ++finished_;
        _Recycle(piece);
        changed_.notify_all();
    }
    ended_ = true;
    spare_.clear();  // an idle relay keeps no piece buffers
    changed_.notify_all();
}

void RelayCacheWriter::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    unsigned long long const target = queued_;
    changed_.wait(lock, [this, target] { return finished_ >= target; });
}

void RelayCacheWriter::Stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++stopping_;
    ++stops_;
    finished_ += queue_.size();
    for (Piece& piece : queue_) _Recycle(piece);
    queue_.clear();
    changed_.notify_all();
    std::thread running;
    running.swap(thread_);
    lock.unlock();
    if (running.joinable()) running.join();
    lock.lock();
    ended_ = false;
    held_ = false;
    spare_.clear();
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
