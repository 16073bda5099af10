/*
 * Gives the layers above one set of free functions over four singletons: the callback handler, the
 * server manager, the client manager and the interface component. Calls that configure, send,
 * answer or register go on to one of these (the multicast switch to two) and hand back a result
 * code. The lifecycle runs initialize, start, stop, terminate; start fails unless both managers
 * exist, and stop passes over a component that is absent. The address helpers work on dotted text
 * and on the interface list, except GetMacAddress, which asks the kernel through a socket of its
 * own. No state is kept here, as it lives in the singletons.
 */
#include "network/NetworkLayer.h"

#include "network/CallBackHandler.h"
#include "network/ClientManager.h"
#include "network/LoopThread.h"
#include "network/NetworkInterface.h"
#include "network/ServerManager.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace qnd_upnp {
namespace network_layer {

using namespace qnd_utils::log;

namespace {

// GetMacAddress looks at the ARP table of at most this many interfaces.
constexpr int kMaxArpInterfaces = 10;

// Splits an address or netmask at every "." and blank, each part read as atoi reads it.
std::vector<int> SplitAddress(std::string const& text) {
    std::vector<int> parts;
    std::string part;
    for (std::string::size_type i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : '.';
        if (c == '.' || c == ' ') {
            // Empty parts are dropped, so "10..0.5" gives three numbers and fails the callers'
            // test for four.
            if (!part.empty()) parts.push_back(std::atoi(part.c_str()));
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

// Logs the exception being handled ("Exception: %s").
void LogCurrentException() {
    try {
        // Raises the exception in flight again so that its type can be sorted out here. This works
        // only while a catch block is active; without one a bare throw ends the program through
        // std::terminate.
        throw;
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", e.what());
    } catch (...) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", "unknown");
    }
}

bool SameUnderMask(std::vector<int> const& a, std::vector<int> const& b,
                   std::vector<int> const& mask) {
    for (int i = 0; i < 4; ++i) {
        if ((a[i] & mask[i]) != (b[i] & mask[i])) return false;
    }
    return true;
}

}  // namespace

int InitializeNetworkLayer() {
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Enter");
    // Notes what exists before anything is created, so that a failure removes only what this call
    // added. If the server manager was there already and the client manager throws, the server
    // manager stays.
    bool had_dispatch = CallBackHandler::HasInstance();
    bool had_servers = ServerManager::HasInstance();
    bool had_clients = ClientManager::HasInstance();
    bool had_interfaces = NetworkInterface::HasInstance();
    try {
        CallBackHandler::GetInstance();
        ServerManager::GetInstance();
        ClientManager::GetInstance();
        NetworkInterface::GetInstance();
    } catch (...) {
        LogCurrentException();
        // What this call made goes again: the layer is left as it was.
        if (!had_interfaces) NetworkInterface::DestroyInstance();
        // Removal runs in the reverse of the creation order, as in TerminateNetworkLayer. After an
        // early throw it is also asked for components that were not reached yet.
        if (!had_clients) ClientManager::DestroyInstance();
        if (!had_servers) ServerManager::DestroyInstance();
        if (!had_dispatch) CallBackHandler::DestroyInstance();
        return QND_FAILURE;
    }
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Exit");
    return QND_SUCCESS;
}

int StartNetworkLayer() {
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Enter");
    // Tested first, because GetInstance would bring a missing manager into being instead of
    // reporting that the layer was not initialized.
    if (!ServerManager::HasInstance() || !ClientManager::HasInstance()) return QND_FAILURE;
    try {
        // The eight threads start together or not at all.
        LoopThreadBatch threads;
        // Both managers add to one batch: 3 + 1 + 1 server threads and 3 client threads make the
        // eight.
        ServerManager::GetInstance()->StartServerThreads(3, 1, 1, &threads);
        ClientManager::GetInstance()->StartClientThreads(3, &threads);
        // Reached only when both calls returned. An exception skips it, and the batch is destroyed
        // uncommitted during unwinding, before the handler below logs the error.
        threads.Commit();
    } catch (...) {
        LogCurrentException();
        return QND_FAILURE;
    }
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Exit");
    return QND_SUCCESS;
}

// The callback threads stop last, because outgoing sessions hand their answers to the callback
// handler for as long as client threads run. Nothing is destroyed here, and the result is success
// even on a layer that was never initialized.
int StopNetworkLayer() {
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Enter");
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "1: Calling StopClientThreads");
    if (ClientManager::HasInstance()) ClientManager::GetInstance()->StopClientThreads();
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "2: StopClientThreads done");
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "3: Calling StopServerThreads");
    if (ServerManager::HasInstance()) ServerManager::GetInstance()->StopServerThreads();
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "4: Calling Stopcallback handler threads");
    if (CallBackHandler::HasInstance()) CallBackHandler::GetInstance()->StopCallbackThreads();
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Exit");
    return QND_SUCCESS;
}

int TerminateNetworkLayer() {
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Enter");
    // Without a stop before, dispatch callbacks may still run and call into the layer: they
    // finish while every component is still there, and none runs while the components go.
    if (CallBackHandler::HasInstance()) CallBackHandler::GetInstance()->StopCallbackThreads();
    // The callback handler is destroyed last, since sessions look it up to deliver their results.
    // Its threads are stopped by then, through the call above.
    NetworkInterface::DestroyInstance();
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "NetworkInterface Destroyed");
    ClientManager::DestroyInstance();
    ServerManager::DestroyInstance();
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "ServerManager Destroyed");
    CallBackHandler::DestroyInstance();
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "CallBackHandler Destroyed, Exit");
    return QND_SUCCESS;
}

int InitializeNetworkMonitor() {
    // Without this test GetInstance would create the component as a side effect, outside the order
    // that InitializeNetworkLayer keeps.
    if (!NetworkInterface::HasInstance()) return QND_FAILURE;
    NetworkInterface::GetInstance()->StartScanNetworkInterface();
    return QND_SUCCESS;
}

int TerminateNetworkMonitor() {
    if (!NetworkInterface::HasInstance()) return QND_FAILURE;
    NetworkInterface::GetInstance()->StopScanNetworkInterface();
    return QND_SUCCESS;
}

int ConfigureTCPServer(int const& port, bool const& enable) {
    return ServerManager::GetInstance()->ConfigureTcpServer(port, enable);
}

int ConfigureUDPServer(int const& port, bool const& enable) {
    int result = ServerManager::GetInstance()->ConfigureUdpServer(port, enable);
    if (result != QND_SUCCESS)
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "ServerManager: ConfigureUdpServer failed");
    return result;
}

int ConfigureUPnPMulticastServer(int const& port, bool const& enable) {
    return ServerManager::GetInstance()->ConfigureUPnPMulticastServer(port, enable);
}

int ConfigureMulticastServer(std::string const& group, int const& port, bool const& enable) {
    return ServerManager::GetInstance()->ConfigureMulticastServer(group, port, enable);
}

// The server side is switched first. If that fails, the client side keeps its old setting; if the
// client side fails, its code is returned with the servers already switched.
int ConfigureMulticastSupport(bool enable) {
    int result = ServerManager::GetInstance()->ConfigureMulticastSupport(enable);
    if (result != QND_SUCCESS) return result;
    return ClientManager::GetInstance()->ConfigureMulticastSupport(enable);
}

int GetConfiguredTcpPorts(std::list<boost::shared_ptr<IpInfo> >& ports) {
    return ServerManager::GetInstance()->GetConfiguredTcpPorts(ports);
}

int SendMulticastPacket(std::string const& group, std::string const& localAddress,
                        std::string const& packet, int const&) {
    return ClientManager::GetInstance()->SendMulticastPacket(group, localAddress, packet);
}

int SendUDPPacket(std::string const& ip, int const& port, std::string const& packet, int const&) {
    return ClientManager::GetInstance()->SendUnicastPacket(ip, port, packet);
}

// The client manager fills handlerId, the value that CancelTCPHTTPPacket takes later.
int SendTCPHTTPPacket(std::string const& ip, int const& port, std::string const& request,
                      int const&, boost::shared_ptr<ResponseListener> listener, int& handlerId,
                      std::size_t maxBodyBytes, ResponseDelivery delivery) {
    return ClientManager::GetInstance()->SendTCPPacket(ip, port, request, listener, handlerId,
                                                       maxBodyBytes, delivery);
}

int CancelTCPHTTPPacket(int const& handlerId) {
    return ClientManager::GetInstance()->CancelTcpPacket(handlerId);
}

int SendSyncTCPPacket(std::string const& ip, int const& port, std::string const& request,
                      int const&, boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& response) {
    return ClientManager::GetInstance()->SendSyncTCPPacket(ip, port, request, response);
}

int IsReachable(std::map<std::string, boost::shared_ptr<valid_address_info> >& devices, int seconds,
                boost::unique_lock<boost::mutex>& lock, boost::condition_variable& wake,
                bool& stop) {
    return ClientManager::GetInstance()->IsReachable(devices, seconds, lock, wake, stop);
}

int SendResponsePacket(std::string* response, int const& length, void* session) {
    return ServerManager::GetInstance()->SendResponsePacket(response, length, session);
}

int SendSyncResponsePacket(std::string const& response, int const& length, void* session) {
    return ServerManager::GetInstance()->SendSyncResponsePacket(response, length, session);
}

int SendBinaryResponsePacket(char* response, int const& length, void* session) {
    return ServerManager::GetInstance()->SendBinaryResponsePacket(response, length, session);
}

int RegisterUDPRequestListener(std::vector<std::string> patterns,
                               boost::shared_ptr<UDPRequestListener> listener, int& id) {
    int result = CallBackHandler::GetInstance()->RegisterUDPPattern(patterns, listener, id);
    if (result != QND_SUCCESS)
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "CallBackHandler:RegisterUDPPattern failed");
    return result;
}

int RegisterTCPRequestListener(std::vector<std::string> patterns,
                               boost::shared_ptr<TCPRequestListener> listener, int& id) {
    int result = CallBackHandler::GetInstance()->RegisterTCPPattern(patterns, listener, id);
    if (result != QND_SUCCESS)
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "CallBackHandler:RegisterTCPPattern failed");
    return result;
}

// Serves datagram and request listeners alike, since both kinds get their id from the callback
// handler.
int UnRegisterRequestListener(int const& id) {
    int result = CallBackHandler::GetInstance()->UnRegisterPattern(id);
    if (result != QND_SUCCESS)
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "CallBackHandler:UnRegisterPattern failed");
    return result;
}

int RegisterNetworkEventListener(NetworkEventListener* listener, int& id) {
    if (!NetworkInterface::HasInstance()) {
        // The id is set on this path too, so a caller that looks only at the id also learns of the
        // failure.
        id = -1;
        return QND_FAILURE;
    }
    id = NetworkInterface::GetInstance()->AddNetIfListener(listener);
    // The component reports a refused listener through a negative id, which is translated into an
    // error code here while the id itself still goes back to the caller.
    return id < 0 ? NETWORK_EVENT_LISTENER_FAILED : QND_SUCCESS;
}

void UnRegisterEventListener(int const& id) {
    // A component that is gone has no registrations left; one must not be made for this.
    if (!NetworkInterface::HasInstance()) return;
    NetworkInterface::GetInstance()->DeleteNetIfListener(id);
}

void GetNetworkInterfaces(std::vector<NetInfo>* interfaces) {
    NetworkInterface::GetInstance()->ScanNetworkInterface(interfaces);
}

void GetActiveSelectedNetworkInterfaces(std::vector<NetInfo>* interfaces) {
    // The vector is not cleared on this path: the caller keeps whatever it passed in.
    if (!NetworkInterface::HasInstance()) return;
    NetworkInterface::GetInstance()->GetActiveSelectedNetworkInterfaces(interfaces);
}

int GetNetworkInterface(std::string const& name, NetInfo& info) {
    return NetworkInterface::GetInstance()->GetNetworkInformationMA(name, info);
}

int GetNetworkInterfaceByIP(std::string const& ip, NetInfo& info) {
    if (!NetworkInterface::HasInstance()) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Network Instance NULL!");
        return QND_FAILURE;
    }
    return NetworkInterface::GetInstance()->GetNetworkInformationByIp(ip, info);
}

bool ConfigureNetworkInterface(std::string& name, bool const& select) {
    NetworkInterface* interfaces = NetworkInterface::GetInstance();
    // Selecting yields a result code whose success value is 0, so it has to be compared; returned
    // directly it would turn success into false. The result of unselecting already serves as the
    // truth value.
    if (select) return interfaces->SelectNetworkInterface(name) == QND_SUCCESS;
    return interfaces->UnselectNetworkInterface(name);
}

// Only exceptions derived from std::exception become false; others pass through to the caller.
bool ConfigureOnAllNetworkInterfaces(bool const& all) {
    try {
        NetworkInterface::GetInstance()->SetConfigureAllNetworkInterfaces(all);
        return true;
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", e.what());
        return false;
    }
}

int NotifyNICAdded(std::string const& name, std::string const& ip, std::string const& netmask) {
    if (!NetworkInterface::HasInstance()) return QND_FAILURE;
    return NetworkInterface::GetInstance()->NotifyNICAdded(name, ip, netmask);
}

int NotifyNICRemoved(std::string const& name) {
    if (!NetworkInterface::HasInstance()) return QND_FAILURE;
    return NetworkInterface::GetInstance()->NotifyNICRemoved(name);
}

bool IsLocalMachine(std::string const& ip) {
    if (ip == "127.0.0.1") return true;
    std::vector<NetInfo> interfaces;
    GetNetworkInterfaces(&interfaces);
    for (NetInfo const& info : interfaces) {
        if (info.ip == ip) return true;
    }
    return false;
}

bool IsSameSubnet(std::string const& ip1, std::string const& ip2, std::string& netmask) {
    if (ip1.empty() || ip2.empty()) return false;
    if (ip1.compare(0, 4, "127.") == 0 || ip2.compare(0, 4, "127.") == 0) return true;
    std::vector<int> a = SplitAddress(ip1);
    std::vector<int> b = SplitAddress(ip2);
    if (a.size() < 4 || b.size() < 4) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "IP address is invalid : wrong value!");
        return false;
    }
    // A mask given by the caller decides alone, and the interface list is not consulted.
    if (!netmask.empty()) {
        std::vector<int> mask = SplitAddress(netmask);
        if (mask.size() < 4) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                    "Subnet mask is invalid : wrong value!");
            return false;
        }
        return SameUnderMask(a, b, mask);
    }
    std::vector<NetInfo> interfaces;
    GetNetworkInterfaces(&interfaces);
    for (NetInfo const& info : interfaces) {
        // The caller's string is the working variable of the search. After a match it holds the
        // mask that matched; after a search without one it holds the last interface's mask. Clear
        // it before the next call, or that mask will be taken as given.
        netmask = info.netmask;
        // An interface without a mask is passed over, whereas one with a malformed mask ends the
        // search with false, even if a later one would match.
        if (netmask.empty()) continue;
        std::vector<int> mask = SplitAddress(netmask);
        if (mask.size() < 4) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                    "Subnet mask is invalid : wrong value!");
            return false;
        }
        if (SameUnderMask(a, b, mask)) return true;
    }
    return false;
}

int GetOutgoingIPaddress(std::string const& peerIp, std::string& localIp) {
    if (!NetworkInterface::HasInstance()) return QND_FAILURE;
    std::vector<NetInfo> active;
    GetActiveSelectedNetworkInterfaces(&active);
    for (NetInfo const& info : active) {
        // A copy, because IsSameSubnet may write to its mask argument and the record is const. For
        // an interface without a mask the copy is empty, which makes IsSameSubnet try the masks of
        // all available interfaces.
        std::string mask = info.netmask;
        if (IsSameSubnet(info.ip, peerIp, mask)) {
            localIp = info.ip;
            return QND_SUCCESS;
        }
    }
    // localIp is left as it was when no interface matches.
    return NETWORK_INFO_NOT_FOUND;
}

int GetMacAddress(std::string const& ip, std::string& mac) {
    if (ip.empty()) return NETWORK_EMPTY_IP_ADDRESS;
    // The socket carries no traffic; the ioctl calls below just need a descriptor to work on.
    int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "socket creation failed");
        return NETWORK_SOCKET_FAILED;
    }
    struct arpreq request;
    std::memset(&request, 0, sizeof request);
    // arp_pa is a generic sockaddr. It is viewed as an IPv4 one to fill in the family and the
    // address that SIOCGARP looks up.
    struct sockaddr_in* protocol = reinterpret_cast<struct sockaddr_in*>(&request.arp_pa);
    protocol->sin_family = AF_INET;
    // inet_aton returns 0 for text that is not an address. From the socket call on, each way out
    // has to close the descriptor by hand, as no object owns it.
    if (::inet_aton(ip.c_str(), &protocol->sin_addr) == 0) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "inet_aton is failed");
        ::close(sock);
        return NETWORK_SOCKET_FAILED;
    }
    struct ifreq records[kMaxArpInterfaces];
    std::memset(records, 0, sizeof records);
    struct ifconf conf;
    std::memset(&conf, 0, sizeof conf);
    // The length goes in as the size of the buffer in bytes and comes back as the bytes filled in.
    // The kernel lists no more interfaces than fit, so the array size sets the limit.
    conf.ifc_len = sizeof records;
    conf.ifc_req = records;
    if (::ioctl(sock, SIOCGIFCONF, &conf) < 0) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "ioctl failed for SIOCGIFCONF ");
        ::close(sock);
        return NETWORK_SOCKET_FAILED;
    }
    int count = conf.ifc_len / static_cast<int>(sizeof(struct ifreq));
    bool found = false;
    for (int i = 0; i < count && i < kMaxArpInterfaces && !found; ++i) {
        // The lookup is made per device, so the name is replaced and the request repeated for each
        // interface. Clearing the field and copying one byte less than the smaller of the two
        // leaves a zero at the end: 15 characters for 16-byte names.
        std::memset(request.arp_dev, 0, sizeof request.arp_dev);
        std::memcpy(request.arp_dev, records[i].ifr_name,
                    std::min(sizeof request.arp_dev, sizeof records[i].ifr_name) - 1);
        if (::ioctl(sock, SIOCGARP, &request) == 0) {
            found = true;
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO,
                    "[GetMacAddressFromArpCache] Mac address found ");
        }
    }
    ::close(sock);
    // The ARP table is only read and no query goes out on the network, so a peer this host has not
    // talked to lately may well be absent.
    if (!found) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "ioctl failed for SIOCGARP!");
        return NETWORK_ARP_FAILED;
    }
    // sa_data is an array of char, which may be signed. Read as unsigned, 0xAB prints as AB; as a
    // negative char it would be widened and print as FFFFFFAB.
    unsigned char const* hw = reinterpret_cast<unsigned char const*>(request.arp_ha.sa_data);
    // Six pairs of digits, five dashes and the ending zero: 12 + 5 + 1 = 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", hw[0], hw[1], hw[2], hw[3],
                  hw[4], hw[5]);
    mac = text;
    return QND_SUCCESS;
}

}  // namespace network_layer
}  // namespace qnd_upnp
