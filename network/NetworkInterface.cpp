/*
 * Tracks the machine's IPv4 interfaces in an available list and a list of selected names, and
 * raises events when active interfaces appear, go away or change address. Scan results and host
 * reports are reconciled under change_mutex_, and their events are raised while it is held, which
 * keeps the order. An event first reaches the server manager on the raising thread, then is posted
 * by registration id to the listeners' strands, served by two notifier threads. Shutdown ends the
 * monitor, then the notifiers, then the object.
 */
#include "network/NetworkInterface.h"

#include "network/LoopThread.h"
#include "network/NetworkSettings.h"
#include "network/ServerManager.h"
#include "utils/QNDLog.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/bind/bind.hpp>
#include <boost/thread/locks.hpp>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace qnd_upnp {
namespace network_layer {

using namespace qnd_utils::log;

namespace {

// The system's interface list is read into room for this many records.
constexpr int kMaxScannedInterfaces = 32;
constexpr const char* kSsdpGroup = "239.255.255.250";
constexpr unsigned short kProbePort = 20202;

// Null, a family other than IPv4 and a failed conversion all give an empty string. __GetNetInfo
// then drops an interface without address but accepts an empty netmask.
std::string AddressText(struct sockaddr const* address) {
    if (address == nullptr || address->sa_family != AF_INET) return std::string();
    char text[INET_ADDRSTRLEN] = {0};
    struct sockaddr_in const* in = reinterpret_cast<struct sockaddr_in const*>(address);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) return std::string();
    return text;
}

}  // namespace

NetworkInterface* NetworkInterface::instance_ = nullptr;
boost::mutex NetworkInterface::singleton_mutex_;

NetworkInterface* NetworkInterface::GetInstance() {
    // The pointer is read without the lock only after it was published under it.
    NetworkInterface* instance = __atomic_load_n(&instance_, __ATOMIC_ACQUIRE);
    // Two threads may both see null here; the one that gets the lock second finds the object on
    // the repeated check.
    if (instance == nullptr) {
        boost::lock_guard<boost::mutex> lock(singleton_mutex_);
        instance = instance_;
        if (instance == nullptr) {
            instance = new NetworkInterface();
            __atomic_store_n(&instance_, instance, __ATOMIC_RELEASE);
        }
    }
    return instance;
}

// The monitor stops first because its scans post events to the notifier loop. singleton_mutex_ is
// held to the end, so a GetInstance that already sees null waits until the old object is gone.
void NetworkInterface::DestroyInstance() {
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    NetworkInterface* instance = instance_;
    if (instance == nullptr) return;
    instance->StopScanNetworkInterface();
    // A listener still running on a notifier thread may call into the component (through the
    // layer's free functions): it must still find it, so the threads end before it goes.
    instance->__StopNotifiers();
    __atomic_store_n(&instance_, static_cast<NetworkInterface*>(nullptr), __ATOMIC_RELEASE);
    delete instance;
}

bool NetworkInterface::HasInstance() {
    return __atomic_load_n(&instance_, __ATOMIC_ACQUIRE) != nullptr;
}

// notifier_work_ keeps the loop from returning while no event is queued. It is built from
// notifier_loop_, so the header must declare the loop first.
NetworkInterface::NetworkInterface()
    : next_listener_id_(0),
      monitoring_(false),
      configure_all_(false),
      notifier_work_(new boost::asio::io_service::work(notifier_loop_)) {
    LoopThreadBatch threads;  // both or none
    threads.Add(notifier_threads_, notifier_loop_, "qnd-nic-1");
    threads.Add(notifier_threads_, notifier_loop_, "qnd-nic-2");
    threads.Commit();
}

// After DestroyInstance the threads have already ended. The listeners are cleared here because
// listeners_ is declared before notifier_loop_ and would otherwise be destroyed after it, with
// strands whose io_service is gone.
NetworkInterface::~NetworkInterface() {
    __StopNotifiers();
    boost::lock_guard<boost::recursive_mutex> lock(listener_mutex_);
    listeners_.clear();
}

void NetworkInterface::__StopNotifiers() {
    notifier_work_.reset();
    // Deliveries still queued when the loop stops are not run; those already running are waited
    // for by join_all.
    notifier_loop_.stop();
    notifier_threads_.join_all();
}

void NetworkInterface::SetConfigureAllNetworkInterfaces(bool const& all) {
    configure_all_ = all;
}

void NetworkInterface::GetActiveSelectedNetworkInterfaces(std::vector<NetInfo>* out) {
    if (out == nullptr) return;
    // The names are copied before available_mutex_ is taken, so the two list locks are not nested.
    // With eth0 and wlan0 available, wlan0 and eth1 selected, only wlan0 is appended.
    std::vector<std::string> selected = GetSelectedNetworkInterfaces();
    boost::lock_guard<boost::recursive_mutex> lock(available_mutex_);
    for (NetInfo const& info : available_net_interfaces_) {
        if (std::find(selected.begin(), selected.end(), info.name) != selected.end())
            out->push_back(info);
    }
}

std::vector<std::string> NetworkInterface::GetSelectedNetworkInterfaces() {
    boost::lock_guard<boost::recursive_mutex> lock(selected_mutex_);
    return selected_net_interfaces_;
}

void NetworkInterface::ScanNetworkInterface(std::vector<NetInfo>* out) {
    if (out == nullptr) return;
    boost::lock_guard<boost::recursive_mutex> lock(available_mutex_);
    *out = available_net_interfaces_;
}

// Returns 0 for an interface to keep and 1 for one to skip: down, not running, without IPv4
// address, on 127.0.0.x, or failing a query.
int NetworkInterface::__GetNetInfo(int& socket, ifreq* entry, NetInfo& out) {
    // The flags are queried in a copy, because the answer overwrites the union that also holds the
    // address still needed from entry.
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    std::memcpy(request.ifr_name, entry->ifr_name, IFNAMSIZ);
    request.ifr_name[IFNAMSIZ - 1] = '\0';
    if (::ioctl(socket, SIOCGIFFLAGS, &request) < 0) return 1;
    if ((request.ifr_flags & IFF_UP) == 0 || (request.ifr_flags & IFF_RUNNING) == 0) return 1;
    std::string address = AddressText(&entry->ifr_addr);
    if (address.empty() || address.compare(0, 7, "127.0.0") == 0) return 1;
    // This replaces the address in entry by the netmask, which is why the address was turned into
    // text before.
    if (::ioctl(socket, SIOCGIFNETMASK, entry) < 0) return 1;
    out.name = request.ifr_name;
    out.ip = address;
    out.netmask = AddressText(&entry->ifr_netmask);
    return 0;
}

int NetworkInterface::ScanAndGetNetworkInterface(std::vector<NetInfo>* out) {
    if (out == nullptr) return 0;
    int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) return 0;
    struct ifreq records[kMaxScannedInterfaces];
    std::memset(records, 0, sizeof records);
    struct ifconf conf;
    std::memset(&conf, 0, sizeof conf);
    conf.ifc_len = sizeof records;
    conf.ifc_req = records;
    if (::ioctl(sock, SIOCGIFCONF, &conf) < 0) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "SIOCGIFCONF Failed ");
        ::close(sock);
        return 0;
    }
    // The query sets ifc_len to the bytes it filled: if a record takes 40 bytes, 120 bytes give 3
    // records.
    int count = conf.ifc_len / static_cast<int>(sizeof(struct ifreq));
    for (int i = 0; i < count && i < kMaxScannedInterfaces; ++i) {
        NetInfo info;
        if (__GetNetInfo(sock, &records[i], info) == 0) out->push_back(info);
    }
    ::close(sock);
    // The placeholder enters the available list like a real interface. Once a later scan finds a
    // real one, localhost is missing from the result and __CheckRemovedInterface erases it.
    if (out->empty()) out->push_back(NetInfo{"localhost", "127.0.0.1", ""});
    return 1;
}

int NetworkInterface::GetNetworkInformationMA(std::string const& name, NetInfo& out) {
    if (name.empty()) return 1;
    boost::lock_guard<boost::recursive_mutex> lock(available_mutex_);
    for (NetInfo const& info : available_net_interfaces_) {
        if (info.name == name) {
            out = info;
            return 0;
        }
    }
    return 1;
}

int NetworkInterface::GetNetworkInformationByIp(std::string const& ip, NetInfo& out) {
    boost::lock_guard<boost::recursive_mutex> lock(available_mutex_);
    if (available_net_interfaces_.empty()) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "available_net_interfaces_ empty!");
        return 1;
    }
    if (ip.empty()) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "local ip address empty!");
        return 1;
    }
    for (NetInfo const& info : available_net_interfaces_) {
        if (info.ip == ip) {
            out = info;
            return 0;
        }
    }
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "No info for local ip %s!", ip.c_str());
    return 1;
}

// Takes no lock: a caller passing available_net_interfaces_ must hold available_mutex_, as
// NotifyNICRemoved does. It returns right after erase, which invalidates the iterator.
int NetworkInterface::RemoveNetworkInterfaceInfo(std::vector<NetInfo>& list,
                                                 std::string const& name) {
    for (std::vector<NetInfo>::iterator it = list.begin(); it != list.end(); ++it) {
        if (it->name == name) {
            list.erase(it);
            return 0;
        }
    }
    return 1;
}

// Zero means found, here and in the name check below, so the result must not be read as a truth
// value. Neither function locks its list.
int NetworkInterface::__CheckNetworkInterfaceExistence(std::vector<NetInfo>& list,
                                                       std::string const& name) {
    for (NetInfo const& info : list) {
        if (info.name == name) return 0;
    }
    return 1;
}

int NetworkInterface::__CheckNetworkInterfaceNameExistence(std::vector<std::string>& names,
                                                           std::string const& name) {
    if (name.empty()) return 1;
    return std::find(names.begin(), names.end(), name) != names.end() ? 0 : 1;
}

// Classifies a pair: 0 when name and address match, 2 when the name has another address, 1 when
// the name is new. With eth0 listed at A, eth0 at A gives 0, eth0 at B gives 2, eth1 gives 1.
int NetworkInterface::__CheckAvailableNetworkInterfaces(std::string const& name,
                                                        std::string const& ip) {
    boost::lock_guard<boost::recursive_mutex> lock(available_mutex_);
    for (NetInfo const& info : available_net_interfaces_) {
        if (info.name == name) return info.ip == ip ? 0 : 2;
    }
    return 1;
}

void NetworkInterface::__UpdateIPAddrOfAvailableNetworkInterface(std::string const& name,
                                                                 std::string const& ip) {
    boost::lock_guard<boost::recursive_mutex> lock(available_mutex_);
    for (NetInfo& info : available_net_interfaces_) {
        if (info.name == name) info.ip = ip;
    }
}

// Returns 1 for a name already selected. Checking and appending under one lock keeps names unique,
// so one erase unselects a name. An empty name also gives 0, so callers that use the result reject
// it beforehand.
int NetworkInterface::__add_in_selcted_Interfaces(std::string const& name) {
    if (name.empty()) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Invalid param!!!");
        return 0;
    }
    boost::lock_guard<boost::recursive_mutex> lock(selected_mutex_);
    if (__CheckNetworkInterfaceNameExistence(selected_net_interfaces_, name) == 0) return 1;
    selected_net_interfaces_.push_back(name);
    return 0;
}

int NetworkInterface::__RemoveSelectedNetworkInterface(std::string const& name) {
    boost::lock_guard<boost::recursive_mutex> lock(selected_mutex_);
    std::vector<std::string>::iterator it =
        std::find(selected_net_interfaces_.begin(), selected_net_interfaces_.end(), name);
    if (name.empty() || it == selected_net_interfaces_.end()) return 0;
    selected_net_interfaces_.erase(it);
    return 1;
}

bool NetworkInterface::__IsSelected(std::string const& name) {
    boost::lock_guard<boost::recursive_mutex> lock(selected_mutex_);
    return __CheckNetworkInterfaceNameExistence(selected_net_interfaces_, name) == 0;
}

bool NetworkInterface::__IsAvailable(std::string const& name) {
    boost::lock_guard<boost::recursive_mutex> lock(available_mutex_);
    return __CheckNetworkInterfaceExistence(available_net_interfaces_, name) == 0;
}

int NetworkInterface::SelectNetworkInterface(std::string const& name) {
    if (name.empty()) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Invalid param!!!");
        return 1;
    }
    // Held from the selection to the event, so no scan or host report can change the available
    // list in between and raise its event out of order.
    boost::lock_guard<boost::recursive_mutex> change(change_mutex_);
    if (__add_in_selcted_Interfaces(name) == 1) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "NetworkInterface is already selected");
        return 0;
    }
    if (__IsAvailable(name)) NotifyNICIfEvent(NIC_ADDED, name);
    return 0;
}

bool NetworkInterface::UnselectNetworkInterface(std::string const& name) {
    boost::lock_guard<boost::recursive_mutex> change(change_mutex_);
    if (__RemoveSelectedNetworkInterface(name) == 0) return false;
    if (__IsAvailable(name)) NotifyNICIfEvent(NIC_REMOVED, name);
    return true;
}

// Erases available interfaces that the scan no longer lists, but raises NIC_REMOVED just for
// selected ones, as the others were not active. The names stay selected, so a returning interface
// raises NIC_ADDED.
void NetworkInterface::__CheckRemovedInterface(std::vector<NetInfo>& scanned) {
    std::vector<std::string> selected = GetSelectedNetworkInterfaces();
    std::vector<std::string> removed;
    {
        boost::lock_guard<boost::recursive_mutex> lock(available_mutex_);
        std::vector<NetInfo>::iterator it = available_net_interfaces_.begin();
        while (it != available_net_interfaces_.end()) {
            if (!it->name.empty() && __CheckNetworkInterfaceExistence(scanned, it->name) != 0) {
                if (__CheckNetworkInterfaceNameExistence(selected, it->name) == 0)
                    removed.push_back(it->name);
                it = available_net_interfaces_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::string const& name : removed) NotifyNICIfEvent(NIC_REMOVED, name);
}

void NetworkInterface::__HandleDifferentIPAddress(std::string const& name, std::string const& ip) {
    if (!__IsSelected(name)) {
        __UpdateIPAddrOfAvailableNetworkInterface(name, ip);
        return;
    }
    // The server manager gets NIC_REMOVED while the list still holds the old address, and
    // NIC_IPCHANGED once it holds the new one. change_mutex_ stays held through the pause, so
    // changes from other threads wait until both are raised.
    NotifyNICIfEvent(NIC_REMOVED, name);
    __UpdateIPAddrOfAvailableNetworkInterface(name, ip);
    boost::this_thread::sleep(
        boost::posix_time::milliseconds(GetNetworkSettings().address_change_pause_ms));
    NotifyNICIfEvent(NIC_IPCHANGED, name);
}

// Expects a complete scan, since an interface missing from it counts as gone. A record whose name
// and address are already listed raises no event.
void NetworkInterface::ScanAvailableNetworkInterface(std::vector<NetInfo>& scanned) {
    boost::lock_guard<boost::recursive_mutex> change(change_mutex_);
    __CheckRemovedInterface(scanned);
    for (NetInfo const& record : scanned) {
        if (record.name.empty() || record.ip.empty()) continue;
        int kind;
        {
            // Classifying and appending a new name is one step under one lock.
            boost::lock_guard<boost::recursive_mutex> lock(available_mutex_);
            kind = __CheckAvailableNetworkInterfaces(record.name, record.ip);
            if (kind == 1) available_net_interfaces_.push_back(record);
        }
        if (kind == 1) {
            // Configure-all selects the new interface on the spot; otherwise an earlier selection
            // is needed. The result of selecting is ignored: the interface was not available until
            // now, so the event is due even for a name already selected.
            if (configure_all_) {
                __add_in_selcted_Interfaces(record.name);
                NotifyNICIfEvent(NIC_ADDED, record.name);
            } else if (__IsSelected(record.name)) {
                NotifyNICIfEvent(NIC_ADDED, record.name);
            }
        } else if (kind == 2) {
            __HandleDifferentIPAddress(record.name, record.ip);
        }
    }
    scanned.clear();
}

void NetworkInterface::Scan() {
    std::vector<NetInfo> scanned;
    // A failed scan must not be reconciled: its empty result would make the available interfaces
    // look removed.
    if (ScanAndGetNetworkInterface(&scanned) == 0) return;
    if (configure_all_) {
        for (NetInfo const& record : scanned) __add_in_selcted_Interfaces(record.name);
    }
    ScanAvailableNetworkInterface(scanned);
}

// Lists and selects the interface. NIC_ADDED is raised if either step was new, because it became
// active only then; a repeated report for a listed and selected name is just logged.
int NetworkInterface::NotifyNICAdded(std::string const& name, std::string const& ip,
                                     std::string const& netmask) {
    if (name.empty() || ip.empty() || netmask.empty()) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Invalid Params!!!");
        return 1;
    }
    boost::lock_guard<boost::recursive_mutex> change(change_mutex_);
    bool added;
    {
        boost::lock_guard<boost::recursive_mutex> lock(available_mutex_);
        added = __CheckNetworkInterfaceExistence(available_net_interfaces_, name) != 0;
        if (added) available_net_interfaces_.push_back(NetInfo{name, ip, netmask});
    }
    bool newlySelected = __add_in_selcted_Interfaces(name) == 0;
    if (!added) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "Interface [%s] is already added!!",
                name.c_str());
        // An available interface that this report selects has become active.
        if (newlySelected) NotifyNICIfEvent(NIC_ADDED, name);
        return 0;
    }
    NotifyNICIfEvent(NIC_ADDED, name);
    return 0;
}

int NetworkInterface::NotifyNICRemoved(std::string const& name) {
    if (name.empty()) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Invalid Params!!!");
        return 1;
    }
    boost::lock_guard<boost::recursive_mutex> change(change_mutex_);
    int removed;
    {
        boost::lock_guard<boost::recursive_mutex> lock(available_mutex_);
        removed = RemoveNetworkInterfaceInfo(available_net_interfaces_, name);
    }
    if (removed != 0) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "Interface [%s] is already removed!!",
                name.c_str());
        return 0;
    }
    // The name stays selected, so a later scan that finds the interface again raises NIC_ADDED for
    // it.
    if (__IsSelected(name)) NotifyNICIfEvent(NIC_REMOVED, name);
    return 0;
}

void NetworkInterface::NotifyNICIfEvent(NicEvent const& event, std::string ifname) {
    // Runs on the raising thread before the listeners are posted to. Callers in this class hold
    // change_mutex_, which is recursive, so a handler may change the selection from this same
    // thread.
    if (ServerManager::HasInstance()) ServerManager::GetInstance()->OnNetworkChanged(ifname, event);
    boost::lock_guard<boost::recursive_mutex> lock(listener_mutex_);
    if (listeners_.empty()) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "event listener vector is empty!!");
        return;
    }
    unsigned posted = 0;
    for (boost::shared_ptr<NetChangeListener> const& registration : listeners_) {
        // The task carries the id, so a delivery that runs after DeleteNetIfListener finds no
        // registration and ends. bind stores a copy of ifname per listener and passes that by
        // reference. The raw this stays valid because the notifier threads end before the object
        // is deleted.
        registration->GetStrand().post(boost::bind(&NetworkInterface::NotifyNICEventByID, this,
                                                   registration->GetID(), ifname, event));
        ++posted;
    }
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "%u event listeners are notified!!!", posted);
}

void NetworkInterface::NotifyNICEventByID(int id, std::string& ifname, NicEvent event) {
    boost::shared_ptr<NetChangeListener> registration;
    {
        boost::lock_guard<boost::recursive_mutex> lock(listener_mutex_);
        for (boost::shared_ptr<NetChangeListener> const& candidate : listeners_) {
            if (candidate->GetID() == id) {
                // The copied shared_ptr keeps the registration alive once listener_mutex_ is
                // released. Calling the listener without that lock keeps a slow one from holding
                // up the others.
                registration = candidate;
                break;
            }
        }
    }
    if (!registration) return;
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "Notifying NIC Change %d for %s listener_id %d",
            static_cast<int>(event), ifname.c_str(), id);
    registration->InvokeListenerCallback(ifname, event);
}

int NetworkInterface::AddNetIfListener(NetworkEventListener* listener) {
    if (listener == nullptr) return -1;
    boost::lock_guard<boost::recursive_mutex> lock(listener_mutex_);
    // The counter only grows: if 0 is deleted, the next listener still gets a new id, so
    // deliveries queued for 0 cannot reach it.
    int id = next_listener_id_++;
    listeners_.push_back(
        boost::shared_ptr<NetChangeListener>(new NetChangeListener(id, listener, notifier_loop_)));
    return id;
}

void NetworkInterface::DeleteNetIfListener(int const& id) {
    boost::shared_ptr<NetChangeListener> registration;
    {
        boost::lock_guard<boost::recursive_mutex> lock(listener_mutex_);
        for (std::vector<boost::shared_ptr<NetChangeListener> >::iterator it = listeners_.begin();
             it != listeners_.end(); ++it) {
            if ((*it)->GetID() == id) {
                registration = *it;
                listeners_.erase(it);
                break;
            }
        }
    }
    // Runs after listener_mutex_ is released: the reset may wait for a running callback, which may
    // itself need that mutex to add or delete a listener. Holding it here could deadlock the two.
    if (registration) registration->ResetEventListener();
}

void NetworkInterface::StartScanNetworkInterface() {
    boost::lock_guard<boost::mutex> monitor(monitor_mutex_);
    if (monitor_thread_) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "Already monitoring network");
        return;
    }
    {
        // The first scan runs on the calling thread, so its results are in place on return; the
        // monitor waits one period before scanning again.
        boost::lock_guard<boost::mutex> scan(scan_mutex_);
        std::vector<NetInfo> scanned;
        if (ScanAndGetNetworkInterface(&scanned) == 1) ScanAvailableNetworkInterface(scanned);
    }
    // Set before the thread starts, since __NetworkMonitor leaves its loop as soon as it reads
    // false.
    monitoring_ = true;
    monitor_thread_.reset(
        new boost::thread(boost::bind(&NetworkInterface::__NetworkMonitor, this)));
}

void NetworkInterface::StopScanNetworkInterface() {
    std::unique_ptr<boost::thread> thread;
    {
        boost::lock_guard<boost::mutex> monitor(monitor_mutex_);
        if (!monitor_thread_) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "Already stopped monitoring network");
            return;
        }
        // Cleared under the mutex of the wait, so the monitor cannot miss the wake-up between
        // testing the flag and going to sleep.
        monitoring_ = false;
        monitor_wake_.notify_all();
        // Moved out so that the join runs without monitor_mutex_, which the woken monitor must
        // retake to leave its wait. A scan in progress is finished first.
        thread = std::move(monitor_thread_);
    }
    thread->join();
}

void NetworkInterface::__NetworkMonitor() {
    NameCurrentThread("qnd-nic-monitor");
    try {
        while (monitoring_) {
            {
                boost::unique_lock<boost::mutex> monitor(monitor_mutex_);
                boost::posix_time::milliseconds period(GetNetworkSettings().monitor_period_ms);
                // Waits one period, or less when a stop wakes it; the predicate absorbs spurious
                // wake-ups. The lock is released before scanning, so a stop can be requested
                // meanwhile.
                monitor_wake_.timed_wait(monitor, period, [this] { return !monitoring_; });
            }
            if (!monitoring_) return;
            {
                boost::lock_guard<boost::mutex> scan(scan_mutex_);
                Scan();
            }
        }
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
}

// Answers by trying: it binds a UDP socket to the address, joins the group and closes the socket
// again.
bool checkMulticastResourceAvailability(std::string const& ip) {
    try {
        boost::asio::io_service loop;
        boost::system::error_code error;
        boost::asio::ip::address_v4 local = boost::asio::ip::address_v4::from_string(ip, error);
        if (error) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                    "checkMulticastResourceAvailability:failed error message %s",
                    error.message().c_str());
            return false;
        }
        boost::asio::ip::udp::socket socket(loop);
        socket.open(boost::asio::ip::udp::v4(), error);
        // Each step runs only if the earlier ones succeeded, so error keeps the first failure for
        // the check at the end. Address reuse must be set before bind to affect it.
        if (!error) socket.set_option(boost::asio::socket_base::reuse_address(true), error);
        if (!error) socket.bind(boost::asio::ip::udp::endpoint(local, kProbePort), error);
        if (!error) {
            socket.set_option(boost::asio::ip::multicast::join_group(
                                  boost::asio::ip::address_v4::from_string(kSsdpGroup)),
                              error);
        }
        // Closing reports into its own variable, so it cannot overwrite the error that decides the
        // result.
        boost::system::error_code ignored;
        socket.close(ignored);
        if (error) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                    "checkMulticastResourceAvailability:failed error message %s",
                    error.message().c_str());
            return false;
        }
        return true;
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", e.what());
        return false;
    }
}

}  // namespace network_layer
}  // namespace qnd_upnp
