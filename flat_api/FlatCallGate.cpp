/*
 * Counts the calls in progress and lets a stop shut out new ones until it ends, with one mutex and
 * one condition variable serving both sides.
 */
#include "flat_api/FlatCallGate.h"

#include "flat_api/FlatCallbackScope.h"
#include "utils/QNDLog.h"

namespace lontavo {
namespace flatapi {

FlatCallGate::Call::Call(FlatCallGate& gate, bool waitWhileClosed)
    : gate_(gate), admitted_(gate.__Enter(waitWhileClosed && !FlatCallbackScope::Inside())) {}

FlatCallGate::Call::~Call() {
    // A refused call was never counted, so it must not be taken off.
    if (admitted_) gate_.__Leave();
}

bool FlatCallGate::__Enter(bool waitWhileClosed) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_ && !waitWhileClosed) return false;
    changed_.wait(lock, [this] { return !closed_; });
    ++calls_;
    return true;
}

void FlatCallGate::__Leave() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --calls_;
    }
    // Wakes all, because starts and stops wait here with different conditions and a single wakeup
    // could reach the wrong one.
    changed_.notify_all();
}

FlatCallGate::Closed::Closed(FlatCallGate& gate, const char* function, int module) : gate_(gate) {
    std::unique_lock<std::mutex> lock(gate.mutex_);
    // A stop that overlaps another waits for its end.
    gate.changed_.wait(lock, [&gate] { return !gate.closed_; });
    // Set before the wait below, so the count can only fall while that wait gives up the mutex to
    // __Leave.
    gate.closed_ = true;
    if (gate.calls_ > 0)
        qnd_utils::log::QNDPrintLog(function, __LINE__, module, qnd_utils::log::QND_LEVEL_STATUS,
                                    "Waiting for %d calls in progress", gate.calls_);
    gate.changed_.wait(lock, [&gate] { return gate.calls_ == 0; });
}

FlatCallGate::Closed::~Closed() {
    {
        std::lock_guard<std::mutex> lock(gate_.mutex_);
        gate_.closed_ = false;
    }
    gate_.changed_.notify_all();
}

}  // namespace flatapi
}  // namespace lontavo
