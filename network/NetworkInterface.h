#ifndef QND_NETWORK_NETWORKINTERFACE_H
#define QND_NETWORK_NETWORKINTERFACE_H

#include "network/NetChangeListener.h"
#include "network/NetInfo.h"
#include "network/NetworkEventListener.h"
#include "utils/QNDUncopyable.h"

#include <boost/asio/io_service.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

struct ifreq;

namespace qnd_upnp {
namespace network_layer {

/// The process-wide component of the local IPv4 interfaces: the available list (found by
/// scans or reported by the host), the selected names, change events and their listeners.
/// An interface is active when it is both available and selected.
class NetworkInterface : private QNDUncopyable {
public:
    /// The instance, created on first use (with its 2 notifier threads).
    static NetworkInterface* GetInstance();
    /// Destroys the instance (stopping the monitor first); nothing when there is none.
    static void DestroyInstance();
    /// True while an instance exists.
    static bool HasInstance();

    /// Stores the configure-all flag: interfaces found by scans are then selected.
    void SetConfigureAllNetworkInterfaces(bool const& all);
    /// Appends a copy of every active interface, in the order of the available list.
    void GetActiveSelectedNetworkInterfaces(std::vector<NetInfo>* out);
    /// A copy of the selected names.
    std::vector<std::string> GetSelectedNetworkInterfaces();

    /// Replaces `out` by a copy of the available list (no system scan).
    void ScanNetworkInterface(std::vector<NetInfo>* out);
    /// Scans the system and appends what it finds ("localhost" 127.0.0.1 when nothing
    /// qualifies); 1 on success, 0 when the socket or the interface query fails.
    int ScanAndGetNetworkInterface(std::vector<NetInfo>* out);
    /// 0 and the available interface with that name; 1 when there is none.
    int GetNetworkInformationMA(std::string const& name, NetInfo& out);
    /// 0 and the available interface with that address; 1 when there is none.
    int GetNetworkInformationByIp(std::string const& ip, NetInfo& out);
    /// Erases the first record with that name from `list`: 0; 1 when there is none.
    int RemoveNetworkInterfaceInfo(std::vector<NetInfo>& list, std::string const& name);

    /// Selects a name (NIC_ADDED when it is available); 0, or 1 for an empty name.
    int SelectNetworkInterface(std::string const& name);
    /// Unselects a name (NIC_REMOVED when it is available); false when it was not selected.
    bool UnselectNetworkInterface(std::string const& name);

    /// One monitor pass: scan the system, then reconcile.
    void Scan();
    /// Reconciles the available list with a scan result, raising the events; empties it.
    void ScanAvailableNetworkInterface(std::vector<NetInfo>& scanned);

    /// The host reports an interface; 1 when an argument is empty, else 0.
    int NotifyNICAdded(std::string const& name, std::string const& ip,
                       std::string const& netmask);
    /// The host reports that an interface went away; 1 for an empty name, else 0.
    int NotifyNICRemoved(std::string const& name);

    /// Raises one event: the server manager first, on this thread, then every listener.
    void NotifyNICIfEvent(NicEvent const& event, std::string ifname);
    /// Delivery task of one event to one registration (runs on a notifier thread).
    void NotifyNICEventByID(int id, std::string& ifname, NicEvent event);
    /// Registers a listener: its id (0, 1, ...), or -1 for null.
    int AddNetIfListener(NetworkEventListener* listener);
    /// Removes a registration; when it returns the listener is not being called (unless by
    /// the calling thread itself) and will not be called again.
    void DeleteNetIfListener(int const& id);

    /// Starts the monitor thread after a first scan; logs when it runs already.
    void StartScanNetworkInterface();
    /// Stops and joins the monitor thread; logs when it is not running.
    void StopScanNetworkInterface();

private:
    NetworkInterface();
    ~NetworkInterface() override;

    int __GetNetInfo(int& socket, ifreq* entry, NetInfo& out);
    int __CheckNetworkInterfaceExistence(std::vector<NetInfo>& list, std::string const& name);
    int __CheckNetworkInterfaceNameExistence(std::vector<std::string>& names,
                                             std::string const& name);
    int __CheckAvailableNetworkInterfaces(std::string const& name, std::string const& ip);
    void __UpdateIPAddrOfAvailableNetworkInterface(std::string const& name,
                                                   std::string const& ip);
    int __add_in_selcted_Interfaces(std::string const& name);
    int __RemoveSelectedNetworkInterface(std::string const& name);
    void __CheckRemovedInterface(std::vector<NetInfo>& scanned);
    void __HandleDifferentIPAddress(std::string const& name, std::string const& ip);
    bool __IsSelected(std::string const& name);
    bool __IsAvailable(std::string const& name);
    void __NetworkMonitor();

    static NetworkInterface* instance_;
    static boost::mutex singleton_mutex_;

    boost::mutex scan_mutex_;  // serialises monitor passes and the first scan
    // Serialises every change of the two lists with the events it raises, so that events
    // are raised in the order of the changes.
    boost::recursive_mutex change_mutex_;
    int next_listener_id_;                       // guarded by listener_mutex_
    std::unique_ptr<boost::thread> monitor_thread_;  // guarded by monitor_mutex_
    boost::mutex monitor_mutex_;
    boost::condition_variable monitor_wake_;
    std::atomic<bool> monitoring_;
    boost::recursive_mutex listener_mutex_;
    std::vector<boost::shared_ptr<NetChangeListener> > listeners_;  // guarded by listener_mutex_
    boost::recursive_mutex available_mutex_;
    std::vector<NetInfo> available_net_interfaces_;  // guarded by available_mutex_
    boost::recursive_mutex selected_mutex_;
    std::vector<std::string> selected_net_interfaces_;  // guarded by selected_mutex_
    std::atomic<bool> configure_all_;
    boost::asio::io_service notifier_loop_;
    std::unique_ptr<boost::asio::io_service::work> notifier_work_;
    boost::thread_group notifier_threads_;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
