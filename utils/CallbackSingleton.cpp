#include "utils/CallbackSingleton.h"

#include "utils/QNDLog.h"

#include <chrono>
#include <thread>

namespace qnd_upnp {
namespace utils {

bool CallbackUseCount::IncrementUseCount() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (use_count_ == kTerminated) return true;
    ++use_count_;
    return false;
}

void CallbackUseCount::DecrementUseCount() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (use_count_ != kTerminated && use_count_ > 0) --use_count_;
}

bool CallbackUseCount::TerminateIfIdle() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (use_count_ == kTerminated) return true;
    if (use_count_ != 0) return false;
    use_count_ = kTerminated;
    return true;
}

void CallbackUseCount::ResetUseCount() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    use_count_ = 0;
}

void TerminateWhenIdle(boost::mutex& singletonMutex,
                       std::function<CallbackUseCount*()> const& current,
                       std::function<void()> const& release, char const* caller, int module,
                       int pollMs) {
    boost::unique_lock<boost::mutex> lock(singletonMutex);
    for (;;) {
        CallbackUseCount* count = current();
        if (count == nullptr) return;
        if (count->TerminateIfIdle()) {
            release();
            return;
        }
        if (caller != nullptr)
            qnd_utils::log::QNDPrintLog(caller, __LINE__, module, qnd_utils::log::QND_LEVEL_INFO,
                                        "use_count_ not zero, continue");
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs > 0 ? pollMs : 1));
        lock.lock();
    }
}

}  // namespace utils
}  // namespace qnd_upnp
