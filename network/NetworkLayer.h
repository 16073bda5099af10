#ifndef QND_NETWORK_NETWORKLAYER_H
#define QND_NETWORK_NETWORKLAYER_H

// The network layer's interface for the layers above: lifecycle, server configuration,
// sending, answering incoming requests, receiver registration, interface lookups and the
// address helpers. Results are errorcodes values (0 success, 1 generic failure, 2000-2011 the
// network layer's own) unless a function says otherwise.

#include "network/IpInfo.h"
#include "network/NetInfo.h"
#include "network/NetworkEventListener.h"
#include "network/ResponseListener.h"
#include "network/TCPRequestListener.h"
#include "network/UDPRequestListener.h"
#include "network/ValidAddressInfo.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace qnd_upnp {
namespace utils {
class HTTPInfo;
}
namespace network_layer {

// Lifecycle.

/// Creates the dispatch component (9 threads), the server manager, the client manager and the
/// interface component (2 notifier threads). 0; 1 when one cannot be created ("Exception: %s"
/// logged), and then the layer is left as it was.
int InitializeNetworkLayer();
/// Starts the server threads (3 TCP, 1 UDP, 1 multicast) and the 3 client threads, all or
/// none. 0; 1 when a manager is missing or a thread cannot be started ("Exception: %s").
int StartNetworkLayer();
/// Stops the client threads, then the server sockets and threads, then the dispatch threads. 0.
int StopNetworkLayer();
/// Destroys the interface component, the client manager, the server manager and the dispatch
/// component, in that order. 0.
int TerminateNetworkLayer();
/// Starts the interface monitor (a rescan every second). 0, or 1 without an interface
/// component.
int InitializeNetworkMonitor();
/// Stops the interface monitor; must come before TerminateNetworkLayer. 0, or 1 without an
/// interface component.
int TerminateNetworkMonitor();

// Server configuration.

/// Configures (or with enable false removes) the TCP server port on every active interface.
int ConfigureTCPServer(int const& port, bool const& enable);
/// Configures (or removes) the unicast UDP server port on every active interface.
int ConfigureUDPServer(int const& port, bool const& enable);
/// Configures (or removes) the SSDP multicast server (group 239.255.255.250) on a port.
int ConfigureUPnPMulticastServer(int const& port, bool const& enable);
/// Configures (or removes) a multicast server for another group.
int ConfigureMulticastServer(std::string const& group, int const& port, bool const& enable);
/// The multicast switch: closes (false) or reopens (true) every UDP and multicast server and
/// refuses (allows) multicast sends.
int ConfigureMulticastSupport(bool enable);
/// Appends the records of the TCP servers running on interfaces; 1 when there is none.
int GetConfiguredTcpPorts(std::list<boost::shared_ptr<IpInfo> >& ports);

// Sending. The length arguments are not used: the text's own length counts.

/// Sends a datagram to `group` port 1900 from `localAddress`, or from every active interface
/// for "0.0.0.0"; 1 while multicast sending is off or when no interface is active.
int SendMulticastPacket(std::string const& group, std::string const& localAddress,
                        std::string const& packet, int const& length);
/// Sends one datagram to ip:port from a port the system chooses.
int SendUDPPacket(std::string const& ip, int const& port, std::string const& packet,
                  int const& length);
/// Sends an HTTP request asynchronously; `handlerId` is set before the request leaves and the
/// response (or the canned failure reply) reaches `listener` once under it. A response body
/// above `maxBodyBytes` (when not 0; never above the layer's own cap) fails the exchange as
/// soon as its length is declared or read, and the canned failure reply is delivered. With
/// kReadingThread the listener is called on the client thread that read the response (it
/// must only record it); by default on the dispatch component's response pool.
int SendTCPHTTPPacket(std::string const& ip, int const& port, std::string const& request,
                      int const& length, boost::shared_ptr<ResponseListener> listener,
                      int& handlerId, std::size_t maxBodyBytes = 0,
                      ResponseDelivery delivery = ResponseDelivery::kDispatchPool);
/// Cancels an asynchronous request: its listener is never called afterwards.
int CancelTCPHTTPPacket(int const& handlerId);
/// Sends an HTTP request and blocks until the complete response or the time-out (30 s).
int SendSyncTCPPacket(std::string const& ip, int const& port, std::string const& request,
                      int const& length, boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& response);
/// Sets each device's `valid` flag by a TCP connection attempt within `seconds`; the wait
/// releases `lock` and ends early when `stop` is set and `wake` notified (then 1).
int IsReachable(std::map<std::string, boost::shared_ptr<valid_address_info> >& devices, int seconds,
                boost::unique_lock<boost::mutex>& lock, boost::condition_variable& wake,
                bool& stop);

// Answering incoming requests: each releases the session handle it is given.

/// Writes the text (allocated with new) on the session asynchronously and closes it: on 0 the
/// layer owns and frees the text; on a non-zero result (1 for a null session) the caller keeps it.
int SendResponsePacket(std::string* response, int const& length, void* session);
/// Writes the text on the session on the calling thread; 1 for a null session.
int SendSyncResponsePacket(std::string const& response, int const& length, void* session);
/// Writes the bytes (allocated with new[]) like SendResponsePacket, with the same ownership:
/// the layer's on 0, the caller's on a non-zero result (1 for a null session).
int SendBinaryResponsePacket(char* response, int const& length, void* session);

// Receivers.

/// Registers a datagram listener under comma-separated token patterns; 0 and the id (202,
/// 204, ...), or 1 and id -1 for an empty pattern list or a null listener.
int RegisterUDPRequestListener(std::vector<std::string> patterns,
                               boost::shared_ptr<UDPRequestListener> listener, int& id);
/// Registers an incoming-request listener, as above.
int RegisterTCPRequestListener(std::vector<std::string> patterns,
                               boost::shared_ptr<TCPRequestListener> listener, int& id);
/// Removes a pattern registration; 1 for an id not registered.
int UnRegisterRequestListener(int const& id);
/// Registers an interface-event listener (not owned); 0 and the id, 2007 and id -1 for null,
/// 1 and id -1 when the interface component does not exist.
int RegisterNetworkEventListener(NetworkEventListener* listener, int& id);
/// Removes an interface-event listener; returns once a running callback of it has finished
/// (it may be called from inside that listener's own callback). Nothing when the interface
/// component is gone.
void UnRegisterEventListener(int const& id);

// Interfaces.

/// Replaces `interfaces` by a copy of the available interfaces, selected or not (no scan).
void GetNetworkInterfaces(std::vector<NetInfo>* interfaces);
/// Appends the active (available and selected) interfaces; nothing without an interface
/// component.
void GetActiveSelectedNetworkInterfaces(std::vector<NetInfo>* interfaces);
/// The available interface with that name: 0, or 1 when there is none.
int GetNetworkInterface(std::string const& name, NetInfo& info);
/// The available interface with that address: 0, or 1 when there is none or when the
/// interface component does not exist ("Network Instance NULL!").
int GetNetworkInterfaceByIP(std::string const& ip, NetInfo& info);
/// Selects (`select` true) or unselects an interface by name; false when that fails (an
/// empty name, or unselecting a name that is not selected).
bool ConfigureNetworkInterface(std::string& name, bool const& select);
/// Sets whether interfaces found by scans are selected automatically; false on failure.
bool ConfigureOnAllNetworkInterfaces(bool const& all);
/// The host reports an interface; 1 when an argument is empty or there is no interface
/// component.
int NotifyNICAdded(std::string const& name, std::string const& ip, std::string const& netmask);
/// The host reports that an interface went away; 1 for an empty name or without an interface
/// component.
int NotifyNICRemoved(std::string const& name);
/// True when a datagram socket bound to `ip` can join the SSDP multicast group.
bool checkMulticastResourceAvailability(std::string const& ip);

// Address helpers.

/// True for "127.0.0.1" and for the address of any available interface.
bool IsLocalMachine(std::string const& ip);
/// True when the two addresses lie in one subnet (under `netmask`, or when it is empty under
/// each available interface's netmask in turn, which is then left in `netmask`).
bool IsSameSubnet(std::string const& ip1, std::string const& ip2, std::string& netmask);
/// 0 and the local address of the first active interface on the peer's subnet; 2008 if none,
/// 1 without an interface component.
int GetOutgoingIPaddress(std::string const& peerIp, std::string& localIp);
/// 0 and the peer's hardware address ("AA-BB-CC-DD-EE-FF") from the ARP table; 2011 for an
/// empty address, 2004 for a socket or conversion failure, 2010 when no entry is found.
int GetMacAddress(std::string const& ip, std::string& mac);

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
