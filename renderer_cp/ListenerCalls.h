#ifndef QND_RENDERER_CP_LISTENERCALLS_H
#define QND_RENDERER_CP_LISTENERCALLS_H

#include "utils/QNDUncopyable.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <functional>
#include <map>

namespace lontavo {
namespace mrcp {

/// Guards one listener pointer that result deliveries read and call on many threads at once.
/// A call holds it (lock/unlock, for a lock_guard) for as long as it reads and calls the
/// pointer; calls never wait for each other, and a thread may hold it again inside its own
/// call. Only a change of the pointer waits: made outside a call, it waits until the calls in
/// progress have returned and runs then, so the listener it replaces is called no more once it
/// returns; made from inside a call, it runs at once when no other thread is calling, else
/// when the last of them returns (so that two listeners that change it at once never wait for
/// each other).
class ListenerCalls : private QNDUncopyable {
  public:
    /// Enters a call.
    void lock();
    /// Leaves it; the last one out runs a change made from inside a call.
    void unlock();
    /// Runs `change` (a store of the pointer) once no other call reads the pointer.
    void Change(std::function<void()> const& change);

  private:
    boost::mutex mutex_;
    boost::condition_variable idle_;               // with mutex_
    std::map<boost::thread::id, int> callers_;     // guarded by mutex_: calls per thread
    std::function<void()> pending_;                // guarded by mutex_: change from a call
};

}  // namespace mrcp
}  // namespace lontavo

#endif
