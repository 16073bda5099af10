/*
 * Runs posted tasks one at a time, in posting order, on a single named thread. Tasks may be posted
 * before Start and wait in the queue until the thread runs. Stopping is final: waiting tasks are
 * dropped, later posts are refused and no new thread is started.
 */
#include "discovery/DiscoveryWorker.h"

#include "utils/QNDLog.h"

#include <pthread.h>

#include <exception>

namespace qnd_upnp {
namespace cp_discovery {

using namespace qnd_utils::log;

// Linux limits a thread name to 15 characters plus the terminator, and pthread_setname_np fails on
// a longer one.
DiscoveryWorker::DiscoveryWorker(const std::string& name) : name_(name.substr(0, 15)) {}

DiscoveryWorker::~DiscoveryWorker() {
    Stop();
}

bool DiscoveryWorker::Start() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (thread_) return true;
    if (stopping_) return false;
    try {
        // The new thread first waits for the mutex held here, so no task runs before `thread_id_`
        // is set.
        thread_.reset(new boost::thread(&DiscoveryWorker::__Run, this));
        thread_id_ = thread_->get_id();
        pthread_setname_np(thread_->native_handle(), name_.c_str());
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Exception: %s", e.what());
        thread_.reset();
        return false;
    }
    return true;
}

bool DiscoveryWorker::Post(std::function<void()> task) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (stopping_) return false;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

bool DiscoveryWorker::IsWorkerThread() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return thread_ && thread_id_ == boost::this_thread::get_id();
}

void DiscoveryWorker::Stop() {
    std::unique_ptr<boost::thread> thread;
    std::deque<std::function<void()> > dropped;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        stopping_ = true;
        dropped.swap(tasks_);
        // A task that stops its own worker cannot join itself. The handle stays in place for a
        // later Stop from another thread, and the loop ends once the task returns.
        if (thread_ && thread_id_ == boost::this_thread::get_id()) return;
        // Taking the handle under the lock lets only one of several concurrent Stop calls join the
        // thread.
        thread.swap(thread_);
    }
    wake_.notify_all();
    // The dropped tasks are destroyed here, outside the lock: they may hold records.
    dropped.clear();
    if (thread) thread->join();
}

void DiscoveryWorker::__Run() {
    for (;;) {
        // Declared inside the loop, so a finished task and what it holds are destroyed before the
        // next wait.
        std::function<void()> task;
        {
            boost::unique_lock<boost::mutex> lock(mutex_);
            while (!stopping_ && tasks_.empty()) wake_.wait(lock);
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs without the lock, so a task may call Post or Stop. A standard exception is logged
        // and the worker goes on.
        try {
            task();
        } catch (std::exception const& e) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Exception: %s", e.what());
        }
    }
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
