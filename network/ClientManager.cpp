/*
 * Sends HTTP requests and datagrams through OutgoingSession objects that share one io_service and
 * its threads. An asynchronous request gets an id, enters sessions_, has its listener registered
 * with CallBackHandler and then connects; SessionCompleted, CancelTcpPacket and StopClientThreads
 * find it through that list. A blocking request is listed only while its caller waits, and
 * datagram sessions and reachability probes are not listed. list_mutex_ guards the list and the id
 * counter, threads_mutex_ the thread group, and the two are not held together.
 */
#include "network/ClientManager.h"

#include "network/CallBackHandler.h"
#include "network/LoopThread.h"
#include "network/NetworkInterface.h"
#include "network/NetworkSettings.h"
#include "utils/ErrorCodes.h"
#include "utils/HTTPInfo.h"
#include "utils/QNDLog.h"
#include "utils/Timer.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <exception>
#include <new>
#include <vector>

namespace qnd_upnp {
namespace network_layer {

using namespace qnd_utils::log;
using qnd_upnp::utils::HTTPInfo;

namespace {

constexpr int kMulticastPort = 1900;

}  // namespace

ClientManager* ClientManager::instance_ = nullptr;
boost::mutex ClientManager::singleton_mutex_;

// The acquire load pairs with the release store, so a thread that sees the pointer without locking
// also sees the finished object. The second look is needed because another thread may have created
// the instance while this one waited for the mutex.
ClientManager* ClientManager::GetInstance() {
    ClientManager* instance = __atomic_load_n(&instance_, __ATOMIC_ACQUIRE);
    if (instance == nullptr) {
        boost::lock_guard<boost::mutex> lock(singleton_mutex_);
        instance = instance_;
        if (instance == nullptr) {
            instance = new ClientManager();
            __atomic_store_n(&instance_, instance, __ATOMIC_RELEASE);
        }
    }
    return instance;
}

// Clearing the pointer before the delete makes HasInstance answer false while the destructor still
// joins threads. The mutex stays held, so a GetInstance call in that time waits and then builds a
// new instance.
void ClientManager::DestroyInstance() {
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    ClientManager* instance = instance_;
    __atomic_store_n(&instance_, static_cast<ClientManager*>(nullptr), __ATOMIC_RELEASE);
    try {
        delete instance;
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "ClientManager::DestroyInstance:Exception: %s", e.what());
    }
}

bool ClientManager::HasInstance() {
    return __atomic_load_n(&instance_, __ATOMIC_ACQUIRE) != nullptr;
}

// The loop's handlers never block (blocking exchanges run on their caller's thread), so one of
// its threads runs it at a time: a completion and what it starts stay on that thread instead of
// waking another one for the reactor at every step.
ClientManager::ClientManager()
    : io_service_(1),
      work_(new boost::asio::io_service::work(io_service_)),
      last_handler_id_(0),
      running_(false),
      multicast_enabled_(true) {}

// The threads must be joined before the members go, since a handler still running can call
// SessionCompleted, which uses list_mutex_ and sessions_.
ClientManager::~ClientManager() {
    StopClientThreads();
    work_.reset();
}

// Without a caller's batch, the local one is committed only after the last Add, so an exception on
// the way leaves it uncommitted. A caller's batch is only filled here. A count below 1 adds no
// thread and leaves running_ as it was.
void ClientManager::StartClientThreads(int const& count, LoopThreadBatch* batch) {
    LoopThreadBatch own;
    LoopThreadBatch& threads = batch != nullptr ? *batch : own;
    boost::lock_guard<boost::mutex> lock(threads_mutex_);
    for (int i = 1; i <= count; ++i) {
        threads.Add(threads_, io_service_, "qnd-client-" + std::to_string(i));
        running_ = true;
    }
    if (batch == nullptr) own.Commit();
}

void ClientManager::StopClientThreads() {
    // stop() makes run() return even though work_ still counts as pending work.
    io_service_.stop();
    {
        boost::lock_guard<boost::mutex> lock(list_mutex_);
        for (boost::shared_ptr<OutgoingSession> const& session : sessions_) session->stop();
    }
    {
        // list_mutex_ must be free during the join: a handler may be waiting for it in
        // SessionCompleted, and the join would then never end.
        boost::lock_guard<boost::mutex> lock(threads_mutex_);
        threads_.join_all();
        running_ = false;
    }
    // Declared outside the lock so that the list's references are dropped after list_mutex_ is
    // released.
    std::list<boost::shared_ptr<OutgoingSession> > sessions;
    {
        boost::lock_guard<boost::mutex> lock(list_mutex_);
        for (boost::shared_ptr<OutgoingSession> const& session : sessions_) session->reset();
        sessions.swap(sessions_);
    }
}

void ClientManager::__Remove(boost::shared_ptr<OutgoingSession> const& session) {
    boost::lock_guard<boost::mutex> lock(list_mutex_);
    sessions_.remove(session);
}

// The local reference keeps the session alive past its removal and is dropped after the lock is
// released. stop() runs under list_mutex_, which is not recursive, so it must not report back here
// on the same thread. An id that is not listed is ignored.
void ClientManager::SessionCompleted(int const& id) {
    boost::shared_ptr<OutgoingSession> ended;
    {
        boost::lock_guard<boost::mutex> lock(list_mutex_);
        for (boost::shared_ptr<OutgoingSession> const& session : sessions_) {
            if (session->get_handler_id() == id) {
                ended = session;
                break;
            }
        }
        if (!ended) return;
        ended->stop();
        sessions_.remove(ended);
    }
}

int ClientManager::SendTCPPacket(std::string const& ip, int const& port, std::string const& request,
                                 boost::shared_ptr<ResponseListener> listener, int& handlerId,
                                 std::size_t maxBodyBytes, ResponseDelivery delivery) {
    int id;
    {
        boost::lock_guard<boost::mutex> lock(list_mutex_);
        // The counter starts at 0, so the first id is 1; blocking requests draw from it too. The
        // caller has its id before a response can arrive, and a failed send still uses one up.
        id = ++last_handler_id_;
        handlerId = id;
    }
    boost::shared_ptr<OutgoingSession> session;
    try {
        session.reset(new OutgoingSession(io_service_, this, qnd_upnp::utils::TCP));
    } catch (std::exception const&) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "malloc failed!");
        return NETWORK_SESSION_ALLOC_FAILED;
    }
    session->set_handler_id(id);
    if (maxBodyBytes > 0) session->set_max_body_bytes(maxBodyBytes);
    {
        boost::lock_guard<boost::mutex> lock(list_mutex_);
        sessions_.push_back(session);
    }
    // Registration must precede Connect, because a response can arrive on another thread before
    // Connect returns and is dropped when its id has no registration. Each failure from here on
    // undoes the steps already taken.
    if (CallBackHandler::GetInstance()->RegisterResponseListener(id, listener, delivery) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_PRINT, "Registration failed for packet\n%s",
                request.c_str());
        __Remove(session);
        return QND_FAILURE;
    }
    int result = session->Connect("INADDR_ANY", ip, port, request);
    if (result == QND_SUCCESS) return QND_SUCCESS;
    CallBackHandler::GetInstance()->UnRegisterResponseListener(id);
    __Remove(session);
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "TCP Unicasting failed!");
    return result;
}

int ClientManager::SendSyncTCPPacket(std::string const& ip, int const& port,
                                     std::string const& request,
                                     boost::shared_ptr<HTTPInfo>& response) {
    boost::shared_ptr<OutgoingSession> session;
    try {
        session.reset(new OutgoingSession(io_service_, this, qnd_upnp::utils::TCP));
    } catch (std::exception const&) {
        return NETWORK_SESSION_ALLOC_FAILED;
    }
    int id;
    {
        boost::lock_guard<boost::mutex> lock(list_mutex_);
        id = ++last_handler_id_;
        session->set_handler_id(id);
        sessions_.push_back(session);
    }
    // The timer gets a bare pointer, so it must be cancelled while the local shared_ptr still owns
    // the session.
    int timer =
        qnd_upnp::utils::Timer::Start(GetNetworkSettings().sync_request_timeout_ms,
                                      &OutgoingSession::OnSyncRequestTimeOut, session.get());
    int result = session->SyncRequest(ip, port, request, response);
    qnd_upnp::utils::Timer::Cancel(timer, nullptr);
    __Remove(session);
    return result;
}

// The listener goes first, so a response that still comes in finds no registration and is dropped.
// The stopped session stays in sessions_ until SessionCompleted or StopClientThreads removes it.
// HasInstance is asked so that a cancellation does not create the handler and its threads.
int ClientManager::CancelTcpPacket(int const& handlerId) {
    if (handlerId < 1) return QND_FAILURE;
    if (CallBackHandler::HasInstance())
        CallBackHandler::GetInstance()->UnRegisterResponseListener(handlerId);
    boost::lock_guard<boost::mutex> lock(list_mutex_);
    for (boost::shared_ptr<OutgoingSession> const& session : sessions_) {
        if (session->get_handler_id() == handlerId) {
            session->stop();
            return QND_SUCCESS;
        }
    }
    return QND_FAILURE;
}

int ClientManager::SendUnicastPacket(std::string const& ip, int const& port,
                                     std::string const& data) {
    boost::shared_ptr<OutgoingSession> session;
    try {
        session.reset(new OutgoingSession(io_service_, nullptr, qnd_upnp::utils::UDP));
    } catch (std::exception const&) {
        return NETWORK_SESSION_ALLOC_FAILED;
    }
    int result = session->Connect("INADDR_ANY", ip, port, data);
    if (result != QND_SUCCESS)
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "UDP Unicasting failed!");
    return result;
}

int ClientManager::SendMulticastPacket(std::string const& group, std::string const& local,
                                       std::string const& data) {
    if (!multicast_enabled_) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Multicasting is disabled by application");
        return QND_FAILURE;
    }
    std::vector<std::string> sources;
    if (local != "0.0.0.0") {
        sources.push_back(local);
    } else {
        if (!NetworkInterface::HasInstance()) return QND_FAILURE;
        std::vector<NetInfo> active;
        NetworkInterface::GetInstance()->GetActiveSelectedNetworkInterfaces(&active);
        if (active.empty()) return QND_FAILURE;
        for (NetInfo const& info : active) sources.push_back(info.ip);
    }
    // At least one source exists here, so this initial value is not what a caller gets back. Each
    // source has its own session, and a failed Connect is logged before the next source is tried.
    int result = QND_SUCCESS;
    for (std::string const& source : sources) {
        boost::shared_ptr<OutgoingSession> session;
        try {
            session.reset(new OutgoingSession(io_service_, nullptr, qnd_upnp::utils::UDP));
        } catch (std::exception const&) {
            return NETWORK_SESSION_ALLOC_FAILED;
        }
        result = session->Connect(source, group, kMulticastPort, data);
        if (result != QND_SUCCESS)
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Multicasting failed!");
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS,
                "sent mulicast packet to %s, interface addr %s", group.c_str(), source.c_str());
    }
    return result;
}

// Senders read the flag without a lock, which its atomic type allows; a send already past the
// check is not held back.
int ClientManager::ConfigureMulticastSupport(bool enable) {
    multicast_enabled_ = enable;
    return QND_SUCCESS;
}

// The probes run side by side, so ten devices with `seconds` at 5 take about 5 seconds, not 50; an
// empty map waits just as long. The caller must hold `lock` on entry. Since the wait releases it,
// the map's keys must stay unchanged until the return. A stop or failed allocation leaves the
// valid flags as they were.
int ClientManager::IsReachable(
    std::map<std::string, boost::shared_ptr<valid_address_info> >& devices, int seconds,
    boost::unique_lock<boost::mutex>& lock, boost::condition_variable& wake, bool& stop) {
    std::vector<boost::shared_ptr<OutgoingSession> > probes;
    for (std::map<std::string, boost::shared_ptr<valid_address_info> >::const_iterator it =
             devices.begin();
         it != devices.end(); ++it) {
        boost::shared_ptr<OutgoingSession> probe;
        try {
            probe.reset(new OutgoingSession(io_service_, this, qnd_upnp::utils::TCP));
        } catch (std::exception const&) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "memory allocation failed.");
            for (boost::shared_ptr<OutgoingSession> const& made : probes) made->stop();
            return NETWORK_SESSION_ALLOC_FAILED;
        }
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Initiating connection to udn:%s %s:%d",
                it->first.c_str(), it->second->ip.c_str(), it->second->port);
        probe->InitiateConnection(it->second->ip, it->second->port);
        probes.push_back(probe);
    }
    // A fixed end time keeps wake-ups without a stop request from lengthening the wait. If `stop`
    // is already set, the wait ends at once.
    boost::posix_time::ptime deadline =
        boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(seconds);
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "Sleeping for %d sec", seconds);
    // Waits until the deadline, ending early only when the caller asks to stop.
    bool stopped = wake.timed_wait(lock, deadline, [&stop] { return stop; });
    if (stopped) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Stop requested for IsReachable check");
        for (boost::shared_ptr<OutgoingSession> const& probe : probes) probe->stop();
        return QND_FAILURE;
    }
    // Probes are matched to devices by position: keys "a" and "b" meet probes 0 and 1 because both
    // passes follow the map's order.
    std::size_t index = 0;
    for (std::map<std::string, boost::shared_ptr<valid_address_info> >::iterator it =
             devices.begin();
         it != devices.end(); ++it, ++index) {
        it->second->valid = probes[index]->IsRemoteAddressValid();
        probes[index]->stop();
    }
    return QND_SUCCESS;
}

}  // namespace network_layer
}  // namespace qnd_upnp
