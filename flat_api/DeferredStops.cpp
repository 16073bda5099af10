#include "flat_api/DeferredStops.h"

#include "flat_api/FlatCallbackScope.h"

#include "utils/QNDLog.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <pthread.h>

#include <deque>
#include <exception>
#include <memory>

namespace lontavo {
namespace flatapi {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_DMC;

namespace {

// The queue and its thread. Made on first use and never destroyed: a job may still be ending
// when the process exits.
struct StopQueue {
    boost::mutex mutex;
    boost::condition_variable idle;           // signalled when the thread stops running
    std::deque<std::function<void()> > jobs;  // guarded by mutex
    bool running = false;                     // guarded by mutex: the thread takes jobs
    std::unique_ptr<boost::thread> thread;    // guarded by mutex: the last thread started
    boost::thread::id thread_id;              // guarded by mutex
};

StopQueue& Queue() {
    static StopQueue* const queue = new StopQueue();
    return *queue;
}

void RunJobs() {
    StopQueue& queue = Queue();
    boost::unique_lock<boost::mutex> lock(queue.mutex);
    while (!queue.jobs.empty()) {
        std::function<void()> job = std::move(queue.jobs.front());
        queue.jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (std::exception const& e) {
            QND_LOG(QND_MOD_DMC, QND_LEVEL_ERROR, "Exception: %s", e.what());
        }
        job = nullptr;
        lock.lock();
    }
    queue.running = false;
    queue.idle.notify_all();
}

}  // namespace

bool DeferredStops::Post(const char* what, std::function<void()> job) {
    StopQueue& queue = Queue();
    boost::lock_guard<boost::mutex> lock(queue.mutex);
    queue.jobs.push_back(std::move(job));
    if (queue.running) return true;
    // The thread before has left its loop; it only has to return.
    if (queue.thread) queue.thread->join();
    queue.thread.reset();
    try {
        queue.thread.reset(new boost::thread(&RunJobs));
        queue.thread_id = queue.thread->get_id();
        pthread_setname_np(queue.thread->native_handle(), "qnd-flat-stop");
    } catch (std::exception const& e) {
        queue.jobs.pop_back();
        QND_LOG(QND_MOD_DMC, QND_LEVEL_ERROR, "Exception: %s", e.what());
        QND_LOG(QND_MOD_DMC, QND_LEVEL_ERROR, "%s could not be handed on", what);
        return false;
    }
    queue.running = true;
    QND_LOG(QND_MOD_DMC, QND_LEVEL_STATUS, "%s handed on to the stop thread", what);
    return true;
}

void DeferredStops::Drain() {
    StopQueue& queue = Queue();
    std::unique_ptr<boost::thread> ended;
    {
        boost::unique_lock<boost::mutex> lock(queue.mutex);
        if (queue.thread && queue.thread_id == boost::this_thread::get_id()) return;
        while (queue.running) queue.idle.wait(lock);
        ended.swap(queue.thread);
    }
    if (ended) ended->join();
}

bool DeferredStops::Pending() {
    StopQueue& queue = Queue();
    boost::lock_guard<boost::mutex> lock(queue.mutex);
    return queue.running;
}

bool DeferredStops::RunOrHandOn(const char* what, std::function<void()> const& stop) {
    if (FlatCallbackScope::Inside()) {
        // Without a thread for it (logged) the stop is dropped: here it would wait for the
        // very thread that runs it.
        Post(what, stop);
        return true;
    }
    Drain();
    stop();
    return false;
}

bool DeferredStops::BeforeStart() {
    if (FlatCallbackScope::Inside()) return !Pending();
    Drain();
    return true;
}

}  // namespace flatapi
}  // namespace lontavo
