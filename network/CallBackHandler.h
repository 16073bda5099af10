#ifndef QND_NETWORK_CALLBACKHANDLER_H
#define QND_NETWORK_CALLBACKHANDLER_H

#include "network/ResponseListener.h"
#include "network/TCPRequestListener.h"
#include "network/UDPRequestListener.h"
#include "utils/QNDUncopyable.h"

#include <boost/asio/io_service.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace qnd_upnp {
namespace utils {
class HTTPInfo;
}
namespace network_layer {

/// Hands everything the network layer receives to the upper layers: incoming requests and
/// datagrams by token patterns, responses by handler id, each kind on its own thread pool
/// (2 request, 2 datagram, 5 response threads). Receivers hand in and return at once.
class CallBackHandler : private QNDUncopyable {
public:
    /// One pattern registration of a request listener.
    struct TCPPatternCallbackPair {
        int id;
        std::vector<std::string> patterns;
        boost::shared_ptr<TCPRequestListener> listener;
    };
    /// One pattern registration of a datagram listener.
    struct UDPPatternCallbackPair {
        int id;
        std::vector<std::string> patterns;
        boost::shared_ptr<UDPRequestListener> listener;
    };
    /// One queued request with its session context.
    struct stIncomingContext {
        boost::shared_ptr<qnd_upnp::utils::HTTPInfo> request;
        void* session;
    };
    /// One response registration.
    struct stOutgoingContext {
        int handler_id;
        boost::shared_ptr<qnd_upnp::utils::HTTPInfo> response;
        boost::shared_ptr<ResponseListener> listener;
        ResponseDelivery delivery;
    };

    /// The instance, created on first use (starting its 9 threads).
    static CallBackHandler* GetInstance();
    /// Destroys the instance; its threads must have been stopped.
    static void DestroyInstance();
    /// True while an instance exists.
    static bool HasInstance();

    /// Registers a datagram listener: 0 and the id (202, 204, ...), or 1 and id -1.
    int RegisterUDPPattern(std::vector<std::string> patterns,
                           boost::shared_ptr<UDPRequestListener> listener, int& id);
    /// Registers a request listener: 0 and the id, or 1 and id -1.
    int RegisterTCPPattern(std::vector<std::string> patterns,
                           boost::shared_ptr<TCPRequestListener> listener, int& id);
    /// Removes a pattern registration: 0, or 1 when no registration has the id.
    int UnRegisterPattern(int const& id);
    /// Registers the receiver of one response: 0, or 1 for an id below 1. With
    /// kReadingThread the response is handed to the listener on the thread that hands it in.
    int RegisterResponseListener(int const& handlerId, boost::shared_ptr<ResponseListener> listener,
                                 ResponseDelivery delivery = ResponseDelivery::kDispatchPool);
    /// Removes the first response registration with that id.
    void UnRegisterResponseListener(int const& handlerId);

    /// Queues a complete request with its session context: 0, or 1 when the queue is full
    /// or the threads have stopped (the caller keeps the context).
    int InvokeTCPRequestHandler(boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& request,
                                void* session);
    /// Queues a datagram: 0, or 1 when it was dropped (full queue, stopped threads).
    int InvokeUDPRequestHandler(boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& datagram);
    /// Stores a response for its registration and posts its delivery, or hands it to the
    /// listener at once when the registration asked for the reading thread; dropped when no
    /// registration has the id. 0.
    int InvokeResponseHandler(int const& handlerId,
                              boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& response);

    /// Dispatch task of the request pool.
    void InvokeUpperLayerTCPRequestListener();
    /// Dispatch task of the datagram pool.
    void InvokeUpperLayerUDPRequestListener();
    /// Delivery task of the response pool.
    void InvokeUpperLayerResponseHandler(int handlerId);

    /// Stops the three loops, joins the 9 threads and releases the session contexts of
    /// requests still queued.
    void StopCallbackThreads();

private:
    CallBackHandler();
    ~CallBackHandler() override;

    void __ReleaseQueuedRequests();
    int __NextPatternId();

    static CallBackHandler* instance_;
    static boost::mutex singleton_mutex_;

    std::vector<TCPPatternCallbackPair> tcp_registrations_;   // guarded by tcp_mutex_
    std::list<stIncomingContext> request_queue_;              // guarded by tcp_mutex_
    std::vector<UDPPatternCallbackPair> udp_registrations_;   // guarded by udp_mutex_
    std::list<boost::shared_ptr<qnd_upnp::utils::HTTPInfo> > datagram_queue_;  // udp_mutex_
    std::list<stOutgoingContext> response_registrations_;     // guarded by response_mutex_
    boost::mutex id_mutex_;
    boost::mutex tcp_mutex_;
    boost::mutex udp_mutex_;
    boost::mutex response_mutex_;
    int last_pattern_id_;  // guarded by id_mutex_
    bool stopped_;         // guarded by tcp_mutex_ and udp_mutex_ (written under both)
    std::size_t queue_limit_;
    boost::asio::io_service request_loop_;
    boost::asio::io_service datagram_loop_;
    boost::asio::io_service response_loop_;
    std::unique_ptr<boost::asio::io_service::work> request_work_;
    std::unique_ptr<boost::asio::io_service::work> datagram_work_;
    std::unique_ptr<boost::asio::io_service::work> response_work_;
    boost::thread_group threads_;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
