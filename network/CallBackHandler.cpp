/*
 * Carries received HTTP messages from the network side to the listeners that upper layers
 * register. Requests and datagrams are queued and a job is posted to their loop; a loop thread
 * then takes the oldest message, matches its header against the registered patterns and calls the
 * first listener that fits. Responses are matched by handler id instead and go out either through
 * a third loop or directly on the caller's thread. Each kind has its own mutex for its
 * registrations and waiting messages, and listeners are called with none of these mutexes held.
 */
#include "network/CallBackHandler.h"

#include "network/CannedReplies.h"
#include "network/IncomingTCPSession.h"
#include "network/LoopThread.h"
#include "network/NetworkLayer.h"
#include "network/NetworkSettings.h"
#include "utils/ErrorCodes.h"
#include "utils/HTTPInfo.h"
#include "utils/QNDLog.h"

#include <boost/bind/bind.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <cctype>

namespace qnd_upnp {
namespace network_layer {

using namespace qnd_utils::log;
using qnd_upnp::utils::HTTPInfo;

namespace {

std::string Upper(std::string text) {
    // The unsigned char parameter matters: toupper is undefined for the negative values a plain
    // char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A pattern matches when every non-empty comma-separated token occurs in the (upper-case)
// header text, compared without regard to case.
bool PatternMatches(std::string const& pattern, std::string const& upperHeader) {
    std::string::size_type start = 0;
    while (start <= pattern.size()) {
        std::string::size_type comma = pattern.find(',', start);
        if (comma == std::string::npos) comma = pattern.size();
        // Empty tokens are skipped, so a pattern of "" or "," demands nothing and matches any
        // header given to it. For "A,,B" only A and B are looked for.
        if (comma > start) {
            if (upperHeader.find(Upper(pattern.substr(start, comma - start))) == std::string::npos)
                return false;
        }
        start = comma + 1;
    }
    return true;
}

template <typename Registration>
bool RegistrationMatches(Registration const& registration, std::string const& upperHeader) {
    // Patterns are alternatives, while the tokens within one pattern are all required:
    // {"GET,HOST", "POST"} accepts a POST header that has no HOST.
    for (std::string const& pattern : registration.patterns) {
        if (PatternMatches(pattern, upperHeader)) return true;
    }
    return false;
}

// An empty result stands for a missing message or header. Callers test for it before matching,
// because a pattern without tokens would match even an empty text.
std::string UpperHeaderText(boost::shared_ptr<HTTPInfo> const& message) {
    std::string header;
    if (!message || message->GetHeader(header) != 0) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Get Header failed.");
        return std::string();
    }
    return Upper(header);
}

}  // namespace

CallBackHandler* CallBackHandler::instance_ = nullptr;
boost::mutex CallBackHandler::singleton_mutex_;

CallBackHandler* CallBackHandler::GetInstance() {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished object. The second look under the lock keeps two first callers from each
    // creating one.
    CallBackHandler* instance = __atomic_load_n(&instance_, __ATOMIC_ACQUIRE);
    if (instance == nullptr) {
        boost::lock_guard<boost::mutex> lock(singleton_mutex_);
        instance = instance_;
        if (instance == nullptr) {
            instance = new CallBackHandler();
            __atomic_store_n(&instance_, instance, __ATOMIC_RELEASE);
        }
    }
    return instance;
}

void CallBackHandler::DestroyInstance() {
    CallBackHandler* instance = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(singleton_mutex_);
        instance = instance_;
    }
    if (instance == nullptr) return;
    // The threads are joined without the singleton lock and with the instance still in place:
    // a running callback that calls in (GetInstance) must neither wait for this lock nor make
    // a second instance.
    instance->StopCallbackThreads();
    {
        boost::lock_guard<boost::mutex> lock(singleton_mutex_);
        if (instance_ != instance) return;  // another destroy took it meanwhile
        __atomic_store_n(&instance_, static_cast<CallBackHandler*>(nullptr), __ATOMIC_RELEASE);
    }
    delete instance;
}

// Lets a caller ask without creating the instance, which GetInstance would do. The answer can be
// outdated as soon as it is returned.
bool CallBackHandler::HasInstance() {
    return __atomic_load_n(&instance_, __ATOMIC_ACQUIRE) != nullptr;
}

// The work objects keep the loops running while no job waits; without them a loop's run would
// return as soon as it was idle.
CallBackHandler::CallBackHandler()
    : last_pattern_id_(200),
      stopped_(false),
      queue_limit_(GetNetworkSettings().dispatch_queue_limit),
      request_work_(new boost::asio::io_service::work(request_loop_)),
      datagram_work_(new boost::asio::io_service::work(datagram_loop_)),
      response_work_(new boost::asio::io_service::work(response_loop_)) {
    // Each loop is served by several threads, so listeners of one kind can run at the same time
    // and messages can finish in another order than they came in.
    LoopThreadBatch threads;  // all nine or none
    threads.Add(threads_, request_loop_, "qnd-disp-req-1");
    threads.Add(threads_, request_loop_, "qnd-disp-req-2");
    threads.Add(threads_, datagram_loop_, "qnd-disp-udp-1");
    threads.Add(threads_, datagram_loop_, "qnd-disp-udp-2");
    for (int i = 1; i <= 5; ++i)
        threads.Add(threads_, response_loop_, "qnd-disp-rsp-" + std::to_string(i));
    threads.Commit();
}

CallBackHandler::~CallBackHandler() {
    // Threads still running here would touch freed members: stop them first in any case.
    StopCallbackThreads();
    {
        boost::lock_guard<boost::mutex> lock(udp_mutex_);
        datagram_queue_.clear();
        udp_registrations_.clear();
    }
    __ReleaseQueuedRequests();
    {
        boost::lock_guard<boost::mutex> lock(tcp_mutex_);
        tcp_registrations_.clear();
    }
    boost::lock_guard<boost::mutex> lock(response_mutex_);
    response_registrations_.clear();
}

int CallBackHandler::__NextPatternId() {
    boost::lock_guard<boost::mutex> lock(id_mutex_);
    // The first id is 202, then 204 and so on. UDP and TCP patterns share this counter, so an id
    // names at most one registration across both lists.
    last_pattern_id_ += 2;
    return last_pattern_id_;
}

int CallBackHandler::RegisterUDPPattern(std::vector<std::string> patterns,
                                        boost::shared_ptr<UDPRequestListener> listener, int& id) {
    if (patterns.empty() || !listener) {
        id = -1;
        return QND_FAILURE;
    }
    id = __NextPatternId();
    boost::lock_guard<boost::mutex> lock(udp_mutex_);
    // Appended at the end: dispatch takes the first match, so an earlier registration wins over a
    // later one whose patterns also fit.
    udp_registrations_.push_back(UDPPatternCallbackPair{id, patterns, listener});
    return QND_SUCCESS;
}

int CallBackHandler::RegisterTCPPattern(std::vector<std::string> patterns,
                                        boost::shared_ptr<TCPRequestListener> listener, int& id) {
    if (patterns.empty() || !listener) {
        id = -1;
        return QND_FAILURE;
    }
    id = __NextPatternId();
    boost::lock_guard<boost::mutex> lock(tcp_mutex_);
    tcp_registrations_.push_back(TCPPatternCallbackPair{id, patterns, listener});
    return QND_SUCCESS;
}

// Needs no hint of the kind, since an id lies in at most one of the two lists. A delivery that has
// already copied its listener still goes ahead, so the listener may be called once more after this
// returns.
int CallBackHandler::UnRegisterPattern(int const& id) {
    {
        boost::lock_guard<boost::mutex> lock(udp_mutex_);
        for (std::vector<UDPPatternCallbackPair>::iterator it = udp_registrations_.begin();
             it != udp_registrations_.end(); ++it) {
            if (it->id == id) {
                udp_registrations_.erase(it);
                return QND_SUCCESS;
            }
        }
    }
    boost::lock_guard<boost::mutex> lock(tcp_mutex_);
    for (std::vector<TCPPatternCallbackPair>::iterator it = tcp_registrations_.begin();
         it != tcp_registrations_.end(); ++it) {
        if (it->id == id) {
            tcp_registrations_.erase(it);
            return QND_SUCCESS;
        }
    }
    return QND_FAILURE;
}

int CallBackHandler::RegisterResponseListener(int const& handlerId,
                                              boost::shared_ptr<ResponseListener> listener,
                                              ResponseDelivery delivery) {
    if (handlerId < 1) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "Invalid Params for session %d!",
                handlerId);
        return QND_FAILURE;
    }
    boost::lock_guard<boost::mutex> lock(response_mutex_);
    // Neither a repeated id nor a null listener is refused. With a repeated id the oldest
    // registration is served first; with a null listener the response uses up the registration and
    // nobody is called.
    response_registrations_.push_back(
        stOutgoingContext{handlerId, boost::shared_ptr<HTTPInfo>(), listener, delivery});
    return QND_SUCCESS;
}

// Removes only the oldest registration of this id; an unknown id is ignored.
void CallBackHandler::UnRegisterResponseListener(int const& handlerId) {
    boost::lock_guard<boost::mutex> lock(response_mutex_);
    for (std::list<stOutgoingContext>::iterator it = response_registrations_.begin();
         it != response_registrations_.end(); ++it) {
        if (it->handler_id == handlerId) {
            response_registrations_.erase(it);
            return;
        }
    }
}

// On QND_FAILURE the session has not been touched and stays with the caller. On success the queue
// entry holds it until a job hands it on or the shutdown releases it.
int CallBackHandler::InvokeTCPRequestHandler(boost::shared_ptr<HTTPInfo>& request, void* session) {
    boost::lock_guard<boost::mutex> lock(tcp_mutex_);
    // stopped_ is read under the mutex that StopCallbackThreads holds when setting it, so no
    // request can slip into the queue after the final release. With a limit of 3, three requests
    // may wait and a fourth is refused.
    if (stopped_ || request_queue_.size() >= queue_limit_) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "incoming tcp packet dropped: %u requests waiting",
                static_cast<unsigned>(request_queue_.size()));
        return QND_FAILURE;
    }
    request_queue_.push_back(stIncomingContext{request, session});
    // One job is posted for each queued entry. post never runs the job inside the call, so holding
    // the mutex that the job will take cannot block here.
    request_loop_.post(boost::bind(&CallBackHandler::InvokeUpperLayerTCPRequestListener, this));
    return QND_SUCCESS;
}

int CallBackHandler::InvokeUDPRequestHandler(boost::shared_ptr<HTTPInfo>& datagram) {
    boost::lock_guard<boost::mutex> lock(udp_mutex_);
    if (stopped_ || datagram_queue_.size() >= queue_limit_) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "udp packet dropped: %u datagrams waiting",
                static_cast<unsigned>(datagram_queue_.size()));
        return QND_FAILURE;
    }
    datagram_queue_.push_back(datagram);
    datagram_loop_.post(boost::bind(&CallBackHandler::InvokeUpperLayerUDPRequestListener, this));
    return QND_SUCCESS;
}

int CallBackHandler::InvokeResponseHandler(int const& handlerId,
                                           boost::shared_ptr<HTTPInfo>& response) {
    boost::shared_ptr<ResponseListener> listener;
    {
        boost::lock_guard<boost::mutex> lock(response_mutex_);
        std::list<stOutgoingContext>::iterator it = response_registrations_.begin();
        while (it != response_registrations_.end() && it->handler_id != handlerId) ++it;
        // A response nobody waits for is dropped and still counts as success.
        if (it == response_registrations_.end()) return QND_SUCCESS;
        if (it->delivery == ResponseDelivery::kDispatchPool) {
            // The response waits inside its registration and the job carries only the id. If the
            // registration is removed before the job runs, the job finds nothing and the response
            // is dropped.
            it->response = response;
            response_loop_.post(
                boost::bind(&CallBackHandler::InvokeUpperLayerResponseHandler, this, handlerId));
            return QND_SUCCESS;
        }
        // Taken out as the pool's delivery takes it: one response per registration.
        listener = it->listener;
        response_registrations_.erase(it);
    }
    // Runs on the thread that brought the response, after the lock is released, so the listener
    // may itself register or unregister response listeners.
    if (listener) listener->OnResponseReceived(response, handlerId);
    return QND_SUCCESS;
}

void CallBackHandler::InvokeUpperLayerTCPRequestListener() {
    stIncomingContext entry;
    {
        // The job is not tied to the request that caused it; it takes the oldest one waiting.
        boost::lock_guard<boost::mutex> lock(tcp_mutex_);
        if (request_queue_.empty()) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO,
                    "[InvokeUpperLayerTCPRequestListener] empty incoming tcp packet list!");
            return;
        }
        entry = request_queue_.front();
        request_queue_.pop_front();
    }
    std::string header = UpperHeaderText(entry.request);
    boost::shared_ptr<TCPRequestListener> listener;
    if (!header.empty()) {
        // The lock is taken again just for the search. The copied shared pointer keeps the
        // listener alive if it is unregistered before the call below.
        boost::lock_guard<boost::mutex> lock(tcp_mutex_);
        for (TCPPatternCallbackPair const& registration : tcp_registrations_) {
            if (RegistrationMatches(registration, header)) {
                listener = registration.listener;
                break;
            }
        }
    }
    if (listener) {
        // The session goes to the listener along with the request; nothing here releases it
        // afterwards.
        listener->OnTCPRequestReceived(entry.request, entry.session);
        return;
    }
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "ERROR, no valid listeners found!!");
    // Reached also when the request had no readable header. The reply is deleted here only if
    // sending fails; once accepted, it belongs to the sending side.
    std::string* reply = new std::string(NoListenerReply());
    int length = static_cast<int>(reply->size());
    if (SendResponsePacket(reply, length, entry.session) != QND_SUCCESS) delete reply;
}

void CallBackHandler::InvokeUpperLayerUDPRequestListener() {
    boost::shared_ptr<HTTPInfo> datagram;
    {
        boost::lock_guard<boost::mutex> lock(udp_mutex_);
        if (datagram_queue_.empty()) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO,
                    "[InvokeUpperLayerUDPRequestListener] empty udp packet list!");
            return;
        }
        datagram = datagram_queue_.front();
        datagram_queue_.pop_front();
    }
    std::string header = UpperHeaderText(datagram);
    // Unlike a TCP request, a datagram without a header or a matching listener gets no reply and
    // is simply let go.
    if (header.empty()) return;
    boost::shared_ptr<UDPRequestListener> listener;
    {
        boost::lock_guard<boost::mutex> lock(udp_mutex_);
        for (UDPPatternCallbackPair const& registration : udp_registrations_) {
            if (RegistrationMatches(registration, header)) {
                listener = registration.listener;
                break;
            }
        }
    }
    if (listener) listener->OnUDPRequestReceived(datagram);
}

void CallBackHandler::InvokeUpperLayerResponseHandler(int handlerId) {
    boost::shared_ptr<HTTPInfo> response;
    boost::shared_ptr<ResponseListener> listener;
    {
        boost::lock_guard<boost::mutex> lock(response_mutex_);
        std::list<stOutgoingContext>::iterator it = response_registrations_.begin();
        while (it != response_registrations_.end() && it->handler_id != handlerId) ++it;
        if (it == response_registrations_.end()) return;
        response = it->response;
        listener = it->listener;
        // Erased before the listener is called, so a registration yields one response, and the
        // listener can register the same id again from within the call.
        response_registrations_.erase(it);
    }
    if (listener) listener->OnResponseReceived(response, handlerId);
}

// Runs twice in a teardown through DestroyInstance, there and again in the destructor, so each
// step must bear repeating. It must not be called from one of the loop threads, since it waits for
// all of them to end.
void CallBackHandler::StopCallbackThreads() {
    {
        // The TCP and UDP entry points each read stopped_ under their own mutex, so the write
        // holds both. Nowhere else in this class are two of these mutexes held together; new code
        // that needs both should keep this order.
        boost::lock_guard<boost::mutex> tcp(tcp_mutex_);
        boost::lock_guard<boost::mutex> udp(udp_mutex_);
        stopped_ = true;
    }
    // stop lets running callbacks finish but leaves jobs not yet started undone, so requests can
    // remain in the queue.
    request_loop_.stop();
    datagram_loop_.stop();
    response_loop_.stop();
    threads_.join_all();
    // Comes after the join, when no loop thread can still take a request and its session from the
    // queue.
    __ReleaseQueuedRequests();
}

void CallBackHandler::__ReleaseQueuedRequests() {
    std::list<stIncomingContext> queued;
    {
        boost::lock_guard<boost::mutex> lock(tcp_mutex_);
        // Swapping empties the queue under the lock while the sessions are released outside it. A
        // second call finds an empty list, so no session is released twice.
        queued.swap(request_queue_);
    }
    for (stIncomingContext const& entry : queued) IncomingTCPSession::ReleaseContext(entry.session);
}

}  // namespace network_layer
}  // namespace qnd_upnp
