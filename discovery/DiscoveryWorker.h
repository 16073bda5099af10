#ifndef QND_DISCOVERY_DISCOVERYWORKER_H
#define QND_DISCOVERY_DISCOVERYWORKER_H

#include "utils/QNDUncopyable.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <string>

// One named thread of discovery with a queue of tasks, run one after the other in the order
// they were posted. Discovery's timer callbacks only post here: description time-outs, the
// validity checks after searches and the periodic rescans run on a worker, never on the
// timer thread and never on a thread of their own per time-out.

namespace qnd_upnp {
namespace cp_discovery {

/// A thread and its task queue.
class DiscoveryWorker : private QNDUncopyable {
  public:
    /// A worker whose thread will be named `name` (at most 15 characters); not started.
    explicit DiscoveryWorker(const std::string& name);
    /// Stops and joins the thread.
    ~DiscoveryWorker() override;

    /// Starts the thread; true when it runs (also when it ran already).
    bool Start();
    /// Appends a task; false, with the task dropped, once Stop has begun.
    bool Post(std::function<void()> task);
    /// Drops the tasks not yet begun, lets a running task end and joins the thread. A task
    /// that calls Stop of its own worker only marks it stopped.
    void Stop();
    /// True on the worker's own thread.
    bool IsWorkerThread() const;

  private:
    void __Run();

    const std::string name_;
    mutable boost::mutex mutex_;
    boost::condition_variable wake_;
    std::deque<std::function<void()> > tasks_;  // guarded by mutex_
    bool stopping_ = false;                     // guarded by mutex_
    std::unique_ptr<boost::thread> thread_;     // guarded by mutex_
    boost::thread::id thread_id_;               // guarded by mutex_
};

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
