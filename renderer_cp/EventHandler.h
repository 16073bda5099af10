#ifndef QND_RENDERER_CP_EVENTHANDLER_H
#define QND_RENDERER_CP_EVENTHANDLER_H

#include "control/CPUtilsArgument.h"
#include "control/DeviceEventListener.h"
#include "renderer_cp/MRCPListeners.h"
#include "renderer_cp/StatusUpdateListener.h"
#include "server_cp/GenericDevice.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <set>
#include <string>
#include <vector>

namespace lontavo {
namespace mrcp {

/// The GENA subscriber of one renderer: subscribes to every service of the renderer's
/// description, reads the LastChange variable of each NOTIFY, lets the renderer (its status
/// listener) update its player state, and reports the variables to the renderer's event
/// listener with its device key. Neither the renderer nor the event listener is called with a
/// lock of the handler held (`mutex_` guards the pointers and the deliveries in progress for
/// short moments), so an event listener may rescan, stop, subscribe or unsubscribe. Subscribe
/// and UnSubscribe call control and eventing with no lock of the handler held
/// (`subscription_mutex_` guards only the handles and flags for short moments). Every
/// delivery passes the renderer control point's delivery gate.
class EventHandler : public qnd_upnp::cp_control::DeviceEventListener, private QNDUncopyable {
  public:
    /// A handler of `device` whose LastChange events go first to `status`; neither is owned.
    EventHandler(profile_utils::GenericDevice* device, status_update_listener* status);
    /// Clears the event listener; does not unsubscribe (the renderer's Terminate does).
    ~EventHandler() override;

    /// Subscribes to every service: 0; 1 when subscribed already, without a local interface
    /// towards the renderer, or when an event URL cannot be formed; 9001 without a callback
    /// server or device details; 9005 when a SUBSCRIBE is refused.
    int Subscribe();
    /// Ends every subscription: 0, or 9007 when not subscribed. While a Subscribe is under way
    /// on another thread: 0, and that Subscribe ends what it subscribed before it returns.
    int UnSubscribe();
    /// True while at least one subscription stands.
    bool IsSubscribed();
    /// One NOTIFY body of a subscribed service.
    void OnEventReceived(const std::string& body) override;
    /// Stores the event listener (null: events are not reported); 0.
    int SetEventListner(MediaRendererEventListener* listener);
    /// Forgets the device and the status listener and waits for the deliveries in progress on
    /// other threads: later events are dropped.
    void UnRegisterListeners();
    /// The owner of the device, kept alive while an event is handled (so that a caller that
    /// drops the last reference from inside the event listener does not free the handler
    /// under its own call).
    void SetKeepAlive(boost::weak_ptr<void> owner);

    /// The variables of an escaped LastChange value, from InstanceID on; false when it does
    /// not parse.
    static bool _ParseLastChange(const std::string& lastChange,
                                 qnd_upnp::cp_utils::CPUtilsArgumentList& variables);

  private:
    int __SubscribeAll(std::vector<int>& handles);
    // Unsubscribes the handles (logging each outcome).
    void __Release(const std::vector<int>& handles);
    void _EventNotificationReceived(const qnd_upnp::cp_utils::CPUtilsArgumentList& variables);

    boost::mutex mutex_;
    profile_utils::GenericDevice* device_;    // guarded by mutex_
    status_update_listener* status_;          // guarded by mutex_
    // Atomic, so that setting it takes no lock: the manager sets it on a new renderer with the
    // renderer-list mutex held, and an event listener may take that mutex under mutex_.
    std::atomic<MediaRendererEventListener*> listener_;
    boost::weak_ptr<void> keep_alive_;        // guarded by mutex_
    boost::condition_variable delivered_;     // with mutex_
    std::multiset<boost::thread::id> delivering_;  // guarded by mutex_: deliveries in progress
    boost::mutex subscription_mutex_;
    std::vector<int> handles_;                // guarded by subscription_mutex_
    // Written under subscription_mutex_, read without it: the manager asks with its
    // renderer-list mutex held.
    std::atomic<bool> subscribed_;
    bool subscribing_;  // guarded by subscription_mutex_: a Subscribe is under way
    bool cancelled_;    // guarded by subscription_mutex_: an UnSubscribe came meanwhile
};

}  // namespace mrcp
}  // namespace lontavo

#endif
