#ifndef QND_NETWORK_CLIENTMANAGER_H
#define QND_NETWORK_CLIENTMANAGER_H

#include "network/Notify.h"
#include "network/OutgoingSession.h"
#include "network/ResponseListener.h"
#include "network/ValidAddressInfo.h"

#include <boost/asio/io_service.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace qnd_upnp {
namespace utils {
class HTTPInfo;
}
namespace network_layer {

class LoopThreadBatch;

/// The network layer's outgoing side: asynchronous and blocking HTTP requests with handler
/// ids 1, 2, ..., datagrams, multicast on every active interface, cancellation and
/// reachability probes, on one event loop with its threads.
class ClientManager : public Notify {
  public:
    /// The instance, created on first use.
    static ClientManager* GetInstance();
    /// Destroys the instance (stopping its threads when they still run).
    static void DestroyInstance();
    /// True while an instance exists.
    static bool HasInstance();

    /// Stops and joins threads that still run.
    ~ClientManager() override;
    /// End report of an asynchronous session: stops it and drops it.
    void SessionCompleted(int const& id) override;

    /// Starts `count` threads on the event loop; with `batch` they enter it when the batch is
    /// committed. Throws what thread creation throws (no thread is left then).
    void StartClientThreads(int const& count, LoopThreadBatch* batch = nullptr);
    /// Stops the loop and every session, joins the threads and empties the session list.
    void StopClientThreads();

    /// Sends an HTTP request asynchronously; `handlerId` is set first; a response body above
    /// `maxBodyBytes` (0: the layer's cap) fails the exchange; `delivery` says on which thread
    /// the response reaches `listener`. 0, 1, 2000 or 2001.
    int SendTCPPacket(std::string const& ip, int const& port, std::string const& request,
                      boost::shared_ptr<ResponseListener> listener, int& handlerId,
                      std::size_t maxBodyBytes = 0,
                      ResponseDelivery delivery = ResponseDelivery::kDispatchPool);
    /// Sends an HTTP request and waits for the response (or the time-out).
    int SendSyncTCPPacket(std::string const& ip, int const& port, std::string const& request,
                          boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& response);
    /// Cancels an asynchronous request: 0 when its session was stopped; 1 otherwise.
    int CancelTcpPacket(int const& handlerId);
    /// Sends one datagram from a port the system chooses.
    int SendUnicastPacket(std::string const& ip, int const& port, std::string const& data);
    /// Sends one datagram to `group`:1900 from `local`, or from every active interface.
    int SendMulticastPacket(std::string const& group, std::string const& local,
                            std::string const& data);
    /// The multicast switch of the sending side. Always 0.
    int ConfigureMulticastSupport(bool enable);
    /// Probes every device at once and sets its valid flag after `seconds`; the wait releases
    /// `lock`, and ends early (result 1) when `stop` is set and `wake` notified.
    int IsReachable(std::map<std::string, boost::shared_ptr<valid_address_info> >& devices,
                    int seconds, boost::unique_lock<boost::mutex>& lock,
                    boost::condition_variable& wake, bool& stop);

  private:
    ClientManager();

    void __Remove(boost::shared_ptr<OutgoingSession> const& session);

    static ClientManager* instance_;
    static boost::mutex singleton_mutex_;

    std::list<boost::shared_ptr<OutgoingSession> > sessions_;  // guarded by list_mutex_
    boost::asio::io_service io_service_;
    std::unique_ptr<boost::asio::io_service::work> work_;
    boost::mutex list_mutex_;
    int last_handler_id_;  // guarded by list_mutex_
    boost::thread_group threads_;
    boost::mutex threads_mutex_;  // guards threads_ and running_
    bool running_;
    std::atomic<bool> multicast_enabled_;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
