/*
 * Runs the network layer's listening sockets from two lists guarded by one recursive mutex:
 * records of what was configured and where it was bound, and the server objects. Enabling a port
 * stores a configuration record that belongs to no interface, then tries a server on the active
 * interfaces. OnNetworkChanged replays those records when an interface appears or changes address,
 * so they must outlive the servers made from them. Servers do their work on three event loops, one
 * per kind, whose threads have to be joined before the servers are reset. Replies travel the other
 * way, through a heap-allocated session context that is used up by one send.
 */
#include "network/ServerManager.h"

#include "network/IncomingTCPSession.h"
#include "network/LoopThread.h"
#include "network/MulticastServer.h"
#include "network/NetworkInterface.h"
#include "network/NetworkLayer.h"
#include "network/TCPServer.h"
#include "network/UDPServer.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <boost/thread/locks.hpp>

#include <vector>

namespace qnd_upnp {
namespace network_layer {

using namespace qnd_utils::log;

namespace {

// The IPv4 multicast group of SSDP, the discovery protocol of UPnP.
constexpr const char* kSsdpGroup = "239.255.255.250";
// Marks a TCP or UDP record as configuration rather than as a bound server. It is compared as
// plain text and no server is made with it.
constexpr const char* kAnyAddress = "INADDR_ANY";
// Interface name of the records that belong to no interface; __ForgetInterfaceServer looks for
// real names and so passes them by.
constexpr const char* kNoInterface = "empty";

// Types are 1 for TCP, 2 for UDP and 3 for multicast. The two ports can differ: if 8080 was asked
// for and the start reported 8081, `port` is 8081 and `configured_port` stays 8080. Removal
// searches records by the second and servers by the first.
boost::shared_ptr<IpInfo> Record(std::string const& ip, int port, int configured, int type,
                                 std::string const& name) {
    boost::shared_ptr<IpInfo> record(new IpInfo());
    record->ip_address = ip;
    record->port = port;
    record->configured_port = configured;
    record->server_type = type;
    record->interface_name = name;
    return record;
}

// Takes the session out of a context and frees the context; null for a null context or one
// that holds no session (logged).
boost::shared_ptr<IncomingTCPSession> TakeSession(void* session) {
    // The cast is unchecked: the pointer must be null or come from a `new
    // boost::shared_ptr<IncomingTCPSession>`, as it is deleted with that type below.
    boost::shared_ptr<IncomingTCPSession>* context =
        static_cast<boost::shared_ptr<IncomingTCPSession>*>(session);
    boost::shared_ptr<IncomingTCPSession> taken;
    if (context != nullptr) {
        // Copied before the delete, so the session keeps an owner when the context's own reference
        // goes. The caller's pointer dangles afterwards, hence one context serves one reply.
        taken = *context;
        delete context;
    }
    if (!taken) QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "session_context is NULL");
    return taken;
}

}  // namespace

// Read without the mutex by HasInstance and GetInstance, so stores after start-up are atomic; the
// mutex orders creation against destruction.
ServerManager* ServerManager::instance_ = nullptr;
boost::mutex ServerManager::singleton_mutex_;

bool ServerManager::HasInstance() {
    // Does not create the instance, unlike GetInstance. The answer is a snapshot: another thread
    // may create or destroy the instance right after.
    return __atomic_load_n(&instance_, __ATOMIC_ACQUIRE) != nullptr;
}

ServerManager* ServerManager::GetInstance() {
    // Fast path without a lock. The acquire load pairs with the release store below, so a thread
    // that sees the pointer also sees the finished constructor.
    ServerManager* instance = __atomic_load_n(&instance_, __ATOMIC_ACQUIRE);
    if (instance == nullptr) {
        boost::lock_guard<boost::mutex> lock(singleton_mutex_);
        // Looked at again under the lock, since another thread may have made the instance while
        // this one waited. A plain read is enough here because the pointer is written under the
        // same mutex.
        instance = instance_;
        if (instance == nullptr) {
            instance = new ServerManager();
            __atomic_store_n(&instance_, instance, __ATOMIC_RELEASE);
        }
    }
    return instance;
}

void ServerManager::DestroyInstance() {
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    ServerManager* instance = instance_;
    // Cleared before the delete, so HasInstance is false while the destructor runs.
    __atomic_store_n(&instance_, static_cast<ServerManager*>(nullptr), __ATOMIC_RELEASE);
    // Runs with singleton_mutex_ held, and the destructor joins the loop threads. A loop thread
    // that called GetInstance now would wait for that mutex while being waited for, which is why
    // the threads have to be stopped beforehand. Deleting null is harmless, so a second call does
    // nothing.
    delete instance;
}

// The TCP servers' handlers never block (requests go to the dispatch threads), so one of the
// loop's threads runs it at a time: a completion and what it starts stay on that thread.
ServerManager::ServerManager()
    : tcp_io_service_(1),
      tcp_work_(new boost::asio::io_service::work(tcp_io_service_)),
      udp_work_(new boost::asio::io_service::work(udp_io_service_)),
      multicast_work_(new boost::asio::io_service::work(multicast_io_service_)),
      udp_server_enabled_(false),
      multicast_server_enabled_(false),
      multicast_support_(true) {}

ServerManager::~ServerManager() {
    // The loops must not run while the servers go: stop them in any case.
    tcp_io_service_.stop();
    udp_io_service_.stop();
    multicast_io_service_.stop();
    // Threads already joined by StopServerThreads are skipped. mutex_ is not held yet, so a
    // handler that still needs it can finish.
    thread_group_.join_all();
    std::list<boost::shared_ptr<ServerNotify> > servers;
    {
        boost::lock_guard<boost::recursive_mutex> lock(mutex_);
        // Reset comes after the join, when no thread of the loops can be inside a handler of these
        // servers.
        for (boost::shared_ptr<ServerNotify> const& server : server_list_) server->Reset();
        servers.swap(server_list_);
    }
    // The list was swapped out, so the servers' references are dropped without mutex_ held, and
    // while the io_service objects they were built on still exist.
    servers.clear();
    multicast_work_.reset();
    udp_work_.reset();
    tcp_work_.reset();
}

void ServerManager::StartServerThreads(int const& tcp, int const& udp, int const& multicast,
                                       LoopThreadBatch* batch) {
    // Used when the caller brings no batch. Both cases then share the loops below, and just the
    // commit at the end differs.
    LoopThreadBatch own;
    LoopThreadBatch& threads = batch != nullptr ? *batch : own;
    // Counts from 1, and the number becomes part of the thread name: `tcp` = 2 gives qnd-srv-tcp-1
    // and qnd-srv-tcp-2. Zero adds no thread.
    for (int i = 1; i <= tcp; ++i)
        threads.Add(thread_group_, tcp_io_service_, "qnd-srv-tcp-" + std::to_string(i));
    for (int i = 1; i <= udp; ++i)
        threads.Add(thread_group_, udp_io_service_, "qnd-srv-udp-" + std::to_string(i));
    for (int i = 1; i <= multicast; ++i)
        threads.Add(thread_group_, multicast_io_service_, "qnd-srv-mc-" + std::to_string(i));
    // A batch passed in is left uncommitted, so the caller can add further threads and let them
    // enter their loops together.
    if (batch == nullptr) own.Commit();
}

void ServerManager::StopServerThreads() {
    // Sockets first, then the loops, then the join, and the reset last: each step relies on the
    // one before it having ended the work it would disturb.
    __stop_server_sockets();
    tcp_io_service_.stop();
    udp_io_service_.stop();
    multicast_io_service_.stop();
    // mutex_ must not be held here: a handler waiting for it would keep its thread from ending,
    // and the join would never return.
    thread_group_.join_all();
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    // The servers are reset but stay listed, and the records stay too; the destructor is what
    // empties server_list_.
    for (boost::shared_ptr<ServerNotify> const& server : server_list_) server->Reset();
}

void ServerManager::__stop_server_sockets() {
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "StopServerSockets");
    {
        boost::lock_guard<boost::recursive_mutex> lock(mutex_);
        for (boost::shared_ptr<ServerNotify> const& server : server_list_) server->Stop();
    }
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "StopServerSockets return");
}

// Disabling drops the records of the port and the servers they describe. Enabling stores the
// configuration record first and then starts a server on each active interface until one fails.
int ServerManager::ConfigureTcpServer(int const& port, bool const& enable) {
    if (!enable) {
        __RemoveIpInfo(port);
        return QND_SUCCESS;
    }
    if (!NetworkInterface::HasInstance()) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Instance of network interface is null.");
        return QND_FAILURE;
    }
    std::vector<NetInfo> active;
    NetworkInterface::GetInstance()->GetActiveSelectedNetworkInterfaces(&active);
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    // Stored before any start, so __start_tcp_servers can offer the port to interfaces that come
    // later, even if none is active now.
    ip_info_list_.push_back(Record(kAnyAddress, port, port, 1, kNoInterface));
    for (NetInfo const& info : active) {
        boost::shared_ptr<TCPServer> server(new TCPServer(info.ip, info.name, tcp_io_service_));
        // A local copy that Start can change, as `port` itself is const. What it holds afterwards
        // is recorded as the bound port.
        int bound = port;
        if (server->Start(bound) != QND_SUCCESS) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                    "ServerManager::ConfigureTcpServer failed");
            // The first failure ends the call. Servers started on earlier interfaces keep running,
            // and the configuration record stays, so a later interface event tries the port again.
            // The UDP counterpart logs the failure and goes on to the next interface instead.
            return NETWORK_SERVER_START_FAILED;
        }
        ip_info_list_.push_back(Record(info.ip, bound, port, 1, info.name));
        server_list_.push_back(server);
    }
    return QND_SUCCESS;
}

int ServerManager::ConfigureUdpServer(int const& port, bool const& enable) {
    {
        boost::lock_guard<boost::recursive_mutex> lock(mutex_);
        // Set before anything can fail. __start_udp_servers checks it when an interface arrives,
        // next to the stored records.
        udp_server_enabled_ = enable;
    }
    if (!enable) {
        __RemoveIpInfo(port);
        return QND_SUCCESS;
    }
    if (!NetworkInterface::HasInstance()) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Instance of network interface is null.");
        return QND_FAILURE;
    }
    std::vector<NetInfo> active;
    NetworkInterface::GetInstance()->GetActiveSelectedNetworkInterfaces(&active);
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    ip_info_list_.push_back(Record(kAnyAddress, port, port, 2, kNoInterface));
    for (NetInfo const& info : active) {
        // Takes mutex_ a second time on this thread, which works because the mutex is recursive. A
        // failure on one interface is logged and the rest are still tried, so success here does
        // not mean that every interface has a server.
        if (ConfigureUdpServerOnInterface(info.ip, port) != QND_SUCCESS) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG,
                    "Configure Udp Server On Interface failed.");
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS,
                    "Configure Udp Server On Interface for IP Address %s ", info.ip.c_str());
        }
    }
    return QND_SUCCESS;
}

int ServerManager::ConfigureUdpServerOnInterface(std::string const& address, int const& port) {
    // Loopback is not looked up among the interfaces; it gets this fixed name, which later serves
    // as its key in the records like a real interface name.
    std::string name = "localhost";
    if (address != "127.0.0.1") {
        NetInfo info;
        if (GetNetworkInterfaceByIP(address, info) != QND_SUCCESS) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Network Info Not found");
            return NETWORK_INFO_NOT_FOUND;
        }
        name = info.name;
    }
    boost::shared_ptr<UDPServer> server(new UDPServer(address, name, port, udp_io_service_));
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    // The earlier server for this interface and port is stopped before the new one starts, so that
    // it no longer holds the port, and its record goes so that the new one does not become a
    // duplicate. If the new start fails, neither is left.
    __ForgetInterfaceServer(2, name, port);
    int bound = port;
    // With the switch off the server is still recorded and listed, just not started, and `bound`
    // stays the requested port. ConfigureMulticastSupport(true) finds it in the list and starts it
    // then.
    if (multicast_support_) {
        if (server->Start(bound) != QND_SUCCESS) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                    "ServerManager::ConfigureUDPServerOnInterface failed");
            return NETWORK_SERVER_START_FAILED;
        }
    } else {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO,
                "Start of udp server blocked as multicasting is disabled");
    }
    ip_info_list_.push_back(Record(address, bound, port, 2, name));
    server_list_.push_back(server);
    return QND_SUCCESS;
}

int ServerManager::ConfigureUPnPMulticastServer(int const& port, bool const& enable) {
    // The last argument affects logging alone; the SSDP group takes the same path as any other.
    return __ConfigureMulticastGroup(kSsdpGroup, port, enable, true);
}

int ServerManager::ConfigureMulticastServer(std::string const& group, int const& port,
                                            bool const& enable) {
    return __ConfigureMulticastGroup(group, port, enable, false);
}

int ServerManager::__ConfigureMulticastGroup(std::string const& group, int const& port,
                                             bool const& enable, bool ssdp) {
    {
        boost::lock_guard<boost::recursive_mutex> lock(mutex_);
        // Checked by __start_udp_servers, so that group records which outlive a disable do not
        // make servers on interfaces that come later.
        multicast_server_enabled_ = enable;
    }
    if (!enable) {
        // Takes away the servers but not the record, unlike the TCP and UDP paths, which remove
        // both.
        __RemoveServerObject(port);
        return QND_SUCCESS;
    }
    if (!NetworkInterface::HasInstance()) {
        QND_LOG(QND_MOD_NETWORK_LAYER, ssdp ? QND_LEVEL_INFO : QND_LEVEL_ERROR,
                "Instance of network interface is null.");
        return QND_FAILURE;
    }
    std::vector<NetInfo> active;
    NetworkInterface::GetInstance()->GetActiveSelectedNetworkInterfaces(&active);
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    // Disabling a group keeps its record, so enabling it again must not add a second one:
    // every record makes a server on each interface that comes later, and two servers of one
    // group on one interface hand every datagram up twice.
    if (!__HasGroupRecord(group, port))
        ip_info_list_.push_back(Record(group, port, port, 3, kNoInterface));
    // As with UDP, a failing interface is logged and passed over, and the call still succeeds.
    for (NetInfo const& info : active) {
        if (ConfigureMulticastServerOnInterface(info.ip, group, port) != QND_SUCCESS) {
            if (ssdp) {
                QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG,
                        "Configure Multicast Server On Interface failed");
            } else {
                QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG,
                        "Configure Multicast Server On Interface failed.");
            }
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS,
                    "Configure Multicast Server On Interface failed for IP Address %s",
                    info.ip.c_str());
        }
    }
    return QND_SUCCESS;
}

int ServerManager::ConfigureMulticastServerOnInterface(std::string const& address,
                                                       std::string const& group, int const& port) {
    NetInfo info;
    if (GetNetworkInterfaceByIP(address, info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Network Info Not found");
        return NETWORK_INFO_NOT_FOUND;
    }
    boost::shared_ptr<MulticastServer> server(
        new MulticastServer(address, info.name, group, port, multicast_io_service_));
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    // An existing server is kept here, where the UDP path replaces it; the object just built is
    // dropped unstarted. A listed server counts even when the multicast switch has kept it from
    // starting.
    if (__HasMulticastServer(address, group, port)) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Multicast server already configured on %s",
                address.c_str());
        return QND_SUCCESS;
    }
    if (multicast_support_) {
        int bound = port;
        if (server->Start(bound) != QND_SUCCESS) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                    "ServerManager::ConfigureMulticastServerOnInterface failed");
            return NETWORK_SERVER_START_FAILED;
        }
    } else {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO,
                "Start of multicast server blocked as multicasting is disabled");
    }
    // No record is added per interface: the group record made by __ConfigureMulticastGroup covers
    // them all, and duplicates are found by asking the servers themselves.
    server_list_.push_back(server);
    return QND_SUCCESS;
}

bool ServerManager::__HasGroupRecord(std::string const& group, int const& port) {
    for (boost::shared_ptr<IpInfo> const& record : ip_info_list_) {
        // For type 3 the address field holds the group, not a local address.
        if (record->server_type == 3 && record->ip_address == group &&
            record->configured_port == port)
            return true;
    }
    return false;
}

bool ServerManager::__HasMulticastServer(std::string const& address, std::string const& group,
                                         int const& port) {
    for (boost::shared_ptr<ServerNotify> const& server : server_list_) {
        // The list mixes all three kinds, and the cast gives null for TCP and unicast UDP servers,
        // which are then skipped.
        MulticastServer* multicast = dynamic_cast<MulticastServer*>(server.get());
        if (multicast && multicast->GetIP() == address && multicast->GetGroup() == group &&
            multicast->GetPort() == port)
            return true;
    }
    return false;
}

void ServerManager::__RemoveIpInfo(int const& port) {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    std::list<boost::shared_ptr<IpInfo> >::iterator record = ip_info_list_.begin();
    while (record != ip_info_list_.end()) {
        // The requested port selects the records; the bound port of each then selects servers. For
        // 8080 bound as 8081, the configuration record looks for servers on 8080 and the interface
        // record finds the one on 8081, and both records go.
        if ((*record)->configured_port != port) {
            ++record;
            continue;
        }
        int bound = (*record)->port;
        std::list<boost::shared_ptr<ServerNotify> >::iterator server = server_list_.begin();
        while (server != server_list_.end()) {
            if ((*server)->GetPort() == bound) {
                (*server)->Stop();
                // erase returns the next element, so the iterator is advanced in the other branch
                // and not here. The record loop works the same way.
                server = server_list_.erase(server);
            } else {
                ++server;
            }
        }
        record = ip_info_list_.erase(record);
    }
}

void ServerManager::__ForgetInterfaceServer(int type, std::string const& name, int configured) {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    std::list<boost::shared_ptr<IpInfo> >::iterator record = ip_info_list_.begin();
    while (record != ip_info_list_.end()) {
        // The configuration record is passed over, as it is needed to make the replacement server
        // and those of other interfaces.
        if ((*record)->server_type != type || (*record)->ip_address == kAnyAddress ||
            (*record)->interface_name != name || (*record)->configured_port != configured) {
            ++record;
            continue;
        }
        // There may be no server left to find: __stop_servers removes servers when an interface
        // goes but keeps their records. In that case this pass just clears the stale record.
        int bound = (*record)->port;
        std::list<boost::shared_ptr<ServerNotify> >::iterator server = server_list_.begin();
        while (server != server_list_.end()) {
            // TCP and UDP can use the same port number on one interface, so name and port alone
            // could stop a server of the other kind.
            bool same_kind = type == 1 ? dynamic_cast<TCPServer*>(server->get()) != nullptr
                                       : dynamic_cast<UDPServer*>(server->get()) != nullptr;
            if (same_kind && (*server)->GetInterfaceName() == name &&
                (*server)->GetPort() == bound) {
                (*server)->Stop();
                server = server_list_.erase(server);
            } else {
                ++server;
            }
        }
        record = ip_info_list_.erase(record);
    }
}

// Leaves ip_info_list_ alone, which is how a disabled group keeps its record.
void ServerManager::__RemoveServerObject(int const& port) {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    std::list<boost::shared_ptr<ServerNotify> >::iterator server = server_list_.begin();
    while (server != server_list_.end()) {
        if ((*server)->GetPort() == port) {
            (*server)->Stop();
            server = server_list_.erase(server);
        } else {
            ++server;
        }
    }
}

void ServerManager::__start_tcp_servers(std::string const& address) {
    NetInfo info;
    if (GetNetworkInterfaceByIP(address, info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Network Info Not found");
        return;
    }
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    // Ports are collected first because the loop below erases and appends records, which would
    // disturb a walk over the same list.
    std::vector<int> ports;
    for (boost::shared_ptr<IpInfo> const& record : ip_info_list_) {
        if (record->ip_address == kAnyAddress && record->server_type == 1)
            ports.push_back(record->configured_port);
    }
    for (int configured : ports) {
        // Matches by interface name rather than address, so after an address change it also finds
        // the server bound to the old one.
        __ForgetInterfaceServer(1, info.name, configured);
        boost::shared_ptr<TCPServer> server(new TCPServer(address, info.name, tcp_io_service_));
        int bound = configured;
        if (server->Start(bound) != QND_SUCCESS) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Not able to start TCP on interface.");
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS,
                    "Not able to start TCP on interface %s", address.c_str());
            // One port failing does not stop the others. It gets no record for this interface, but
            // its configuration record remains for the next event.
            continue;
        }
        ip_info_list_.push_back(Record(address, bound, configured, 1, info.name));
        server_list_.push_back(server);
    }
}

void ServerManager::__start_udp_servers(std::string const& address) {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    // The loop below appends records: walk a copy.
    std::list<boost::shared_ptr<IpInfo> > records = ip_info_list_;
    // The copied list holds shared pointers, so the records stay alive while references to their
    // fields are passed to the calls below, whatever those calls erase from the original list.
    for (boost::shared_ptr<IpInfo> const& record : records) {
        if (record->ip_address == kAnyAddress && record->server_type == 2 && udp_server_enabled_) {
            if (ConfigureUdpServerOnInterface(address, record->configured_port) != QND_SUCCESS)
                QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG,
                        "Configure Udp Server On Interface failed.");
        } else if (record->server_type == 3 && multicast_server_enabled_) {
            // The record's address field is the group to join, while `address` is the local
            // interface. A repeated event for the same address adds nothing, since the callee
            // finds the existing server.
            if (ConfigureMulticastServerOnInterface(address, record->ip_address,
                                                    record->configured_port) != QND_SUCCESS)
                QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG,
                        "Configure Multicast Server On Interface failed.");
        }
    }
}

// Removes the interface's servers of every kind. The records stay: configuration must survive for
// the interface's return, when __ForgetInterfaceServer clears the old per-interface ones.
void ServerManager::__stop_servers(std::string const& name) {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    std::list<boost::shared_ptr<ServerNotify> >::iterator server = server_list_.begin();
    while (server != server_list_.end()) {
        if ((*server)->GetInterfaceName() == name) {
            (*server)->Stop();
            server = server_list_.erase(server);
        } else {
            ++server;
        }
    }
}

void ServerManager::OnNetworkChanged(std::string const& name, NicEvent const& event) {
    // Handled before the lookup, since a removed interface may no longer be found; its name is
    // enough to stop its servers.
    if (event == NIC_REMOVED) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO,
                "ServerManager::OnNetworkChanged:NIC_REMOVED");
        __stop_servers(name);
        return;
    }
    if (event != NIC_ADDED && event != NIC_IPCHANGED) return;
    NetInfo info;
    // The event carries a name only, so the current address has to be fetched; both added and
    // changed interfaces are then treated alike.
    if (GetNetworkInterface(name, info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Network Info Not found");
        return;
    }
    if (event == NIC_ADDED) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "ServerManager::OnNetworkChanged:NIC_ADDED");
    } else {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO,
                "ServerManager::OnNetworkChanged:NIC_IPCHANGED");
    }
    __start_tcp_servers(info.ip);
    __start_udp_servers(info.ip);
}

// A UDP server that started again on another port than before: its record follows it.
void ServerManager::__UpdateRecordPort(boost::shared_ptr<ServerNotify> const& server) {
    // Expects the caller to hold mutex_. The configuration record cannot match, as its address is
    // the marker text.
    for (boost::shared_ptr<IpInfo> const& record : ip_info_list_) {
        if (record->server_type == 2 && record->ip_address == server->GetIP() &&
            record->interface_name == server->GetInterfaceName()) {
            // configured_port is left as it was, so disabling the port by the number it was
            // configured with still finds this record.
            record->port = server->GetPort();
        }
    }
}

int ServerManager::ConfigureMulticastSupport(bool enable) {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    multicast_support_ = enable;
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO,
            enable ? "Enabling udp servers!!!" : "Disabling udp servers!!!");
    // The switch covers unicast UDP as well as multicast; TCP servers match neither cast and are
    // left running. Stopped servers stay listed so that switching on can start the same objects
    // again.
    for (boost::shared_ptr<ServerNotify> const& server : server_list_) {
        MulticastServer* multicast = dynamic_cast<MulticastServer*>(server.get());
        UDPServer* udp = dynamic_cast<UDPServer*>(server.get());
        if (multicast != nullptr) {
            if (!enable && multicast->Stop() != QND_SUCCESS)
                QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                        "Error in closing multicast server !!!");
            if (enable && multicast->Start() != QND_SUCCESS)
                QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                        "Error in starting multicast server !!!");
        } else if (udp != nullptr) {
            if (!enable && udp->Stop() != QND_SUCCESS)
                QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Error in closing udp server !!!");
            if (enable) {
                // A restart may bind another port, and the record has to follow, or removal would
                // search for the server under its old port. Failures are logged and do not change
                // the result.
                if (udp->Start() != QND_SUCCESS)
                    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                            "Error in starting udp server !!!");
                else
                    __UpdateRecordPort(server);
            }
        }
    }
    return QND_SUCCESS;
}

int ServerManager::__CopyRunningRecords(int type, std::list<boost::shared_ptr<IpInfo> >& out,
                                        const char* none) {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    bool found = false;
    for (boost::shared_ptr<IpInfo> const& record : ip_info_list_) {
        if (record->ip_address != kAnyAddress && record->server_type == type) {
            // Copies, so the caller can read them without mutex_ and does not see later port
            // updates. They are appended: whatever `out` held before stays, and `found` counts
            // this call's records alone.
            out.push_back(boost::shared_ptr<IpInfo>(new IpInfo(*record)));
            found = true;
        }
    }
    if (!found) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "%s", none);
        return QND_FAILURE;
    }
    return QND_SUCCESS;
}

int ServerManager::GetConfiguredTcpPorts(std::list<boost::shared_ptr<IpInfo> >& ports) {
    return __CopyRunningRecords(1, ports, "No configured TCP servers found!!!");
}

int ServerManager::GetConfiguredUdpPorts(std::list<boost::shared_ptr<IpInfo> >& ports) {
    return __CopyRunningRecords(2, ports, "No configured UDP servers found!!!");
}

bool ServerManager::SendFromUdpServer(std::string const& local,
                                      boost::asio::ip::udp::endpoint const& to,
                                      std::string const& data, int& result) {
    // Holds a reference past the lock, so the server object survives even if another thread
    // removes it from the list during the send, and mutex_ is not held while sending.
    boost::shared_ptr<ServerNotify> chosen;
    {
        boost::lock_guard<boost::recursive_mutex> lock(mutex_);
        // There is no early exit, so with several matches the last in the list is used, which is
        // the one added most recently.
        for (boost::shared_ptr<ServerNotify> const& server : server_list_) {
            if (dynamic_cast<UDPServer*>(server.get()) != nullptr && server->GetIP() == local)
                chosen = server;
        }
    }
    if (!chosen) return false;
    // The static cast is sound because `chosen` is set only after the dynamic cast to the same
    // type succeeded. Without a match, `result` is left untouched.
    result = static_cast<UDPServer*>(chosen.get())->SendDatagram(to, data);
    // A server whose socket is closed (multicast switched off) leaves the send to the caller.
    return result != QND_FAILURE;
}

// On a non-zero result the reply stays the caller's; on 0 the session owns it.
int ServerManager::SendResponsePacket(std::string* data, int const& length, void* session) {
    // The context is freed whatever the outcome, so after a failure the caller still has the reply
    // to free but must not use the context again.
    boost::shared_ptr<IncomingTCPSession> taken = TakeSession(session);
    if (!taken) return QND_FAILURE;
    return taken->RegisterWrite(data, length);
}

int ServerManager::SendSyncResponsePacket(std::string const& data, int const& length,
                                          void* session) {
    boost::shared_ptr<IncomingTCPSession> taken = TakeSession(session);
    if (!taken) return QND_FAILURE;
    // The reply is passed by const reference, so it stays the caller's on every result, unlike in
    // the two registering variants.
    return taken->Write(data, length);
}

int ServerManager::SendBinaryResponsePacket(char* data, int const& length, void* session) {
    boost::shared_ptr<IncomingTCPSession> taken = TakeSession(session);
    if (!taken) return QND_FAILURE;
    // Picks the overload for a raw byte buffer, where `length` is needed because the bytes may
    // contain zeros.
    return taken->RegisterWrite(data, length);
}

}  // namespace network_layer
}  // namespace qnd_upnp
