#ifndef QND_CONTROL_PLAINSINGLETON_H
#define QND_CONTROL_PLAINSINGLETON_H

#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace qnd_upnp {
namespace cp_control {

/// The pattern of the plain singletons of control and eventing: created on first use (again
/// after termination), ended by TerminateInstance. Users hold a shared pointer while they work
/// with the instance, so a termination on another thread never frees it under them.
template <class T>
class PlainSingleton {
  public:
    /// The instance, created on first use.
    static boost::shared_ptr<T> GetInstance() {
        boost::lock_guard<boost::mutex> lock(singleton_lock_);
        if (!instance_) instance_.reset(new T());
        return instance_;
    }

    /// Drops the static reference; the object goes when its last user lets it go.
    static void TerminateInstance() {
        boost::shared_ptr<T> ended;
        {
            boost::lock_guard<boost::mutex> lock(singleton_lock_);
            ended.swap(instance_);
        }
    }

    /// True while an instance exists.
    static bool HasInstance() {
        boost::lock_guard<boost::mutex> lock(singleton_lock_);
        return static_cast<bool>(instance_);
    }

  protected:
    PlainSingleton() = default;
    virtual ~PlainSingleton() = default;

  private:
    static boost::shared_ptr<T> instance_;  // guarded by singleton_lock_
    static boost::mutex singleton_lock_;    // guards creation and destruction of instance_
};

template <class T>
boost::shared_ptr<T> PlainSingleton<T>::instance_;
template <class T>
boost::mutex PlainSingleton<T>::singleton_lock_;

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
