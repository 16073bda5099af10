#ifndef QND_NETWORK_SERVERMANAGER_H
#define QND_NETWORK_SERVERMANAGER_H

#include "network/IpInfo.h"
#include "network/NetInfo.h"
#include "network/ServerNotify.h"
#include "utils/QNDUncopyable.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include <list>
#include <memory>
#include <string>

namespace qnd_upnp {
namespace network_layer {

class LoopThreadBatch;

/// The single owner of the network layer's listening sockets: the TCP, unicast UDP and
/// multicast servers of every active interface, their event loops and threads.
class ServerManager : private QNDUncopyable {
  public:
    /// The instance, made on first use.
    static ServerManager* GetInstance();
    /// Deletes the instance (its threads must have been stopped).
    static void DestroyInstance();
    /// True while an instance exists.
    static bool HasInstance();

    /// Starts the threads of the TCP, UDP and multicast loops; with `batch` they enter their
    /// loops when the batch is committed. Throws what thread creation throws (no thread of
    /// this call is left then).
    void StartServerThreads(int const& tcp, int const& udp, int const& multicast,
                            LoopThreadBatch* batch = nullptr);
    /// Stops every server socket, the loops, joins the threads and resets the servers.
    void StopServerThreads();

    /// Configures (or removes) a TCP port on every active interface: 0, 1, 2006.
    int ConfigureTcpServer(int const& port, bool const& enable);
    /// Configures (or removes) a unicast UDP port on every active interface: 0, 1.
    int ConfigureUdpServer(int const& port, bool const& enable);
    /// Configures (or removes) the SSDP group on a port: 0, 1.
    int ConfigureUPnPMulticastServer(int const& port, bool const& enable);
    /// Configures (or removes) another multicast group on a port: 0, 1.
    int ConfigureMulticastServer(std::string const& group, int const& port, bool const& enable);
    /// Makes (and unless multicast is off starts) a UDP server on one address: 0, 2006, 2008.
    int ConfigureUdpServerOnInterface(std::string const& address, int const& port);
    /// Makes (and unless multicast is off starts) a multicast server: 0, 2006, 2008.
    int ConfigureMulticastServerOnInterface(std::string const& address, std::string const& group,
                                            int const& port);
    /// The multicast switch: stops or starts every UDP and multicast server. Always 0.
    int ConfigureMulticastSupport(bool enable);
    /// Starts or stops the servers of an interface for an interface event.
    void OnNetworkChanged(std::string const& name, NicEvent const& event);

    /// Appends copies of the running TCP servers' records; 1 when there is none.
    int GetConfiguredTcpPorts(std::list<boost::shared_ptr<IpInfo> >& ports);
    /// Appends copies of the running UDP servers' records; 1 when there is none.
    int GetConfiguredUdpPorts(std::list<boost::shared_ptr<IpInfo> >& ports);

    /// Sends a datagram from the socket of the running unicast UDP server of `local`, so that
    /// answers reach that server: true with `result` (0 or 2000) when one runs there; false
    /// when none does.
    bool SendFromUdpServer(std::string const& local, boost::asio::ip::udp::endpoint const& to,
                           std::string const& data, int& result);

    /// Writes a reply on the session of a context asynchronously, then frees the context;
    /// 1 for a null context or one without a session. The reply is the session's on 0 and
    /// stays the caller's otherwise.
    int SendResponsePacket(std::string* data, int const& length, void* session);
    /// Writes a reply on the calling thread, then frees the context; 1 for a null context.
    int SendSyncResponsePacket(std::string const& data, int const& length, void* session);
    /// Writes bytes (allocated with new[]) like SendResponsePacket, with the same ownership.
    int SendBinaryResponsePacket(char* data, int const& length, void* session);

  private:
    ServerManager();
    ~ServerManager() override;

    void __start_tcp_servers(std::string const& address);
    void __start_udp_servers(std::string const& address);
    void __stop_servers(std::string const& name);
    void __stop_server_sockets();
    void __RemoveIpInfo(int const& port);
    /// True when the group's configuration record exists (call under mutex_).
    bool __HasGroupRecord(std::string const& group, int const& port);
    /// True when a server of the group already runs on the address (call under mutex_).
    bool __HasMulticastServer(std::string const& address, std::string const& group,
                              int const& port);
    void __RemoveServerObject(int const& port);
    /// Drops the records of an interface's servers of one kind (1 TCP, 2 UDP) for one
    /// configured port, and stops the servers they describe: an interface that comes back gets
    /// fresh ones (call under mutex_).
    void __ForgetInterfaceServer(int type, std::string const& name, int configured);
    int __ConfigureMulticastGroup(std::string const& group, int const& port, bool const& enable,
                                  bool ssdp);
    int __CopyRunningRecords(int type, std::list<boost::shared_ptr<IpInfo> >& out,
                             const char* none);
    void __UpdateRecordPort(boost::shared_ptr<ServerNotify> const& server);

    static ServerManager* instance_;
    static boost::mutex singleton_mutex_;

    boost::recursive_mutex mutex_;
    std::list<boost::shared_ptr<IpInfo> > ip_info_list_;  // guarded by mutex_
    boost::asio::io_service tcp_io_service_;
    boost::asio::io_service udp_io_service_;
    boost::asio::io_service multicast_io_service_;
    std::unique_ptr<boost::asio::io_service::work> tcp_work_;
    std::unique_ptr<boost::asio::io_service::work> udp_work_;
    std::unique_ptr<boost::asio::io_service::work> multicast_work_;
    boost::thread_group thread_group_;
    std::list<boost::shared_ptr<ServerNotify> > server_list_;  // guarded by mutex_
    bool udp_server_enabled_;                                  // guarded by mutex_
    bool multicast_server_enabled_;                            // guarded by mutex_
    bool multicast_support_;                                   // guarded by mutex_
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
