#include "utils/Timer.h"

#include "utils/QNDLog.h"

#include <boost/make_shared.hpp>

#include <pthread.h>

#include <exception>
#include <utility>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_UTILS;

namespace qnd_upnp {
namespace utils {

boost::shared_ptr<Timer> Timer::instance_;
boost::mutex Timer::timer_mutex_;
bool Timer::terminated_ = false;

Timer::Timer()
    : last_timer_id_(0),
      work_(boost::asio::make_work_guard(io_service_)),
      running_id_(0),
      stopping_(false) {}

Timer::~Timer() {
    // Normally __Shutdown has run and the thread is gone; this covers a service whose start
    // failed half way.
    boost::unique_lock<boost::mutex> lock(mutex_);
    std::unique_ptr<boost::thread> thread(std::move(thread_));
    lock.unlock();
    if (thread && thread->joinable()) {
        io_service_.stop();
        if (thread->get_id() == boost::this_thread::get_id()) {
            thread->detach();
        } else {
            thread->join();
        }
    }
    last_timer_id_ = 0;
}

void Timer::InitializeManager() {
    QND_LOG(QND_MOD_UTILS, QND_LEVEL_STATUS, "Enter");
    {
        boost::lock_guard<boost::mutex> lock(timer_mutex_);
        terminated_ = false;
    }
    GetInstance();
    QND_LOG(QND_MOD_UTILS, QND_LEVEL_STATUS, "Exit");
}

void Timer::TerminateManager() {
    QND_LOG(QND_MOD_UTILS, QND_LEVEL_STATUS, "Enter");
    boost::shared_ptr<Timer> victim;
    {
        boost::lock_guard<boost::mutex> lock(timer_mutex_);
        terminated_ = true;
        victim.swap(instance_);
    }
    // timer_mutex_ is released before the thread is stopped: a running callback may still call
    // Start or Cancel, which take it.
    if (victim) victim->__Shutdown();
    QND_LOG(QND_MOD_UTILS, QND_LEVEL_STATUS, "Exit");
}

boost::shared_ptr<Timer> Timer::GetInstance() {
    boost::lock_guard<boost::mutex> lock(timer_mutex_);
    if (instance_ || terminated_) return instance_;
    try {
        boost::shared_ptr<Timer> timer(new Timer());
        timer->__StartThread(timer);
        instance_ = timer;
    } catch (const std::exception& e) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
    return instance_;
}

int Timer::Start(int duration_ms, TimerCallback callback, void* argument) {
    boost::shared_ptr<Timer> timer = GetInstance();
    if (!timer) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Timer service is not running, timer not started");
        return 0;
    }
    return timer->__Start(duration_ms, callback, argument);
}

void Timer::Cancel(int id, void** argument) {
    boost::shared_ptr<Timer> timer = GetInstance();
    if (timer) timer->__Cancel(id, argument);
}

void Timer::__StartThread(boost::shared_ptr<Timer> self) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    // The thread holds the service while it runs, so a completion never outlives it; the
    // reference is moved out of the thread's function object so that it drops when the loop
    // ends rather than when the thread handle is released.
    thread_.reset(new boost::thread([self]() mutable {
        boost::shared_ptr<Timer> keep;
        keep.swap(self);
        keep->__Run();
    }));
}

void Timer::__Run() {
    pthread_setname_np(pthread_self(), "qnd-timer");
    try {
        io_service_.run();
    } catch (const std::exception& e) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
}

int Timer::__Start(int duration_ms, TimerCallback callback, void* argument) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (stopping_) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Timer service is not running, timer not started");
        return 0;
    }
    const int id = ++last_timer_id_;
    try {
        boost::shared_ptr<TimerHandler> handler =
            boost::make_shared<TimerHandler>(*this, io_service_, id, duration_ms, callback, argument);
        handlers_.emplace_hint(handlers_.end(), id, handler);
        handler->StartTimer();
    } catch (const std::exception& e) {
        handlers_.erase(id);
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Exception: %s", e.what());
        return 0;
    }
    return id;
}

void Timer::__Cancel(int id, void** argument) {
    boost::unique_lock<boost::mutex> lock(mutex_);
    std::map<int, boost::shared_ptr<TimerHandler> >::iterator it = handlers_.find(id);
    if (it != handlers_.end()) {
        if (argument) *argument = it->second->argument_;
        it->second->CancelTimer();
        handlers_.erase(it);
        return;
    }
    // Fired already: if its callback runs now on another thread, wait for it to finish. From
    // inside that callback itself, return at once.
    const boost::thread::id self = boost::this_thread::get_id();
    while (id > 0 && running_id_ == id && running_thread_ != self) callback_done_.wait(lock);
}

void Timer::__Shutdown() {
    std::unique_ptr<boost::thread> thread;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        stopping_ = true;
        for (auto& entry : handlers_) entry.second->CancelTimer();
        handlers_.clear();
        thread = std::move(thread_);
    }
    io_service_.stop();
    if (!thread) return;
    if (thread->get_id() == boost::this_thread::get_id()) {
        // Called from a callback: the loop ends when that callback returns.
        thread->detach();
    } else {
        thread->join();
    }
}

void Timer::TimerExpired(int id) {
    TimerCallback callback = nullptr;
    void* argument = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        std::map<int, boost::shared_ptr<TimerHandler> >::iterator it = handlers_.find(id);
        if (it == handlers_.end()) return;  // cancelled after the wait completed
        callback = it->second->callback_;
        argument = it->second->argument_;
        handlers_.erase(it);
        if (!callback) {
            QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "timer_callback is NULL..!!");
            return;
        }
        running_id_ = id;
        running_thread_ = boost::this_thread::get_id();
    }
    try {
        callback(id, argument);
    } catch (const std::exception& e) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Exception: %s", e.what());
    } catch (...) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Exception: %s", "unknown");
    }
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        running_id_ = 0;
        running_thread_ = boost::thread::id();
    }
    callback_done_.notify_all();
}

}  // namespace utils
}  // namespace qnd_upnp
