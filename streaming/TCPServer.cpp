#include "streaming/TCPServer.h"

#include "streaming/StreamingManager.h"
#include "streaming/StreamingSettings.h"
#include "utils/QNDLog.h"

#include <boost/bind/bind.hpp>
#include <boost/lexical_cast.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_STREAMING;

namespace qnd_upnp {
namespace streaming {

using boost::asio::ip::tcp;
using namespace boost::placeholders;

namespace {

constexpr int kPortAttempts = 100;
// Binds of the shared sockets on a port the probe found free, before the next port is taken.
constexpr int kSharedBindTries = 10;
constexpr int kBacklog = 128;
// Accepted connections take these options over from the listening socket (Linux copies the
// Nagle setting and the buffer sizes into each), so they are set once, on the acceptor.
constexpr int kSocketBufferSize = 0x200000;
constexpr std::size_t kAcceptBatch = 32;

constexpr long kSweepBatchMs = 2;  // closes due within this step are taken by one firing

// How often request header, body and response deadlines are checked: a quarter of the
// shortest one, 10 ms to 1 s.
long InputCheckMs(StreamingSettings const& settings) {
    unsigned timeout_ms = 0;
    for (unsigned limit : {settings.header_timeout_ms, settings.body_stall_timeout_ms,
                           settings.send_stall_timeout_ms}) {
        if (limit != 0 && (timeout_ms == 0 || limit < timeout_ms)) timeout_ms = limit;
    }
    long step = static_cast<long>(timeout_ms / 4);
    return step < 10 ? 10 : step > 1000 ? 1000 : step;
}

void SweepCallback(boost::system::error_code const& error, boost::weak_ptr<TCPServer> const& ref) {
    boost::shared_ptr<TCPServer> server = ref.lock();
    if (server) server->SweepDone(error);
}

void AcceptRetryCallback(boost::system::error_code const& error,
                         boost::weak_ptr<TCPServer> const& ref, std::size_t acceptor) {
    boost::shared_ptr<TCPServer> server = ref.lock();
    if (server) server->AcceptRetryDone(error, acceptor);
}

// Held while a listener finds and binds its port. Listening sockets that share a port
// (SO_REUSEPORT) would let a second listener of this process bind a port that one holds
// already; so a port is first bound alone (which fails while anyone listens there), and the
// shared sockets are bound while no other listener of the process can look for a port.
std::mutex& PortMutex() {
    static std::mutex* m = new std::mutex;  // never destroyed: listeners may start at exit
    return *m;
}

}  // namespace

TCPServer::TCPServer(ServerAppCallbacks const* callbacks, std::string const& ip,
                     std::string const& interfaceName, int const& port,
                     boost::asio::io_service& loop, int const& serverId, StreamingManager* manager)
    : io_service_(loop),
      stopped_(false),
      callbacks_(DupServerCallbacks(callbacks)),
      ip_(ip),
      interface_name_(interfaceName),
      server_id_(serverId),
      port_(port),
      manager_(manager),
      next_session_id_(serverId + 1),
      listed_(0),
      counted_sessions_(0),
      settings_(GetStreamingSettings()),
      max_sessions_(settings_.max_sessions_per_listener),
      max_sessions_per_peer_(settings_.max_sessions_per_peer),
      accept_retry_ms_(settings_.accept_retry_ms),
      sweep_timer_(loop),
      sweep_armed_(false),
      check_pending_(false) {}

TCPServer::Acceptor::Acceptor(boost::asio::io_service& on)
    : loop(on), socket(new tcp::acceptor(on)), retry(new boost::asio::deadline_timer(on)) {}

TCPServer::~TCPServer() {
    std::free(callbacks_);
    callbacks_ = nullptr;
    _CloseAcceptors();
}

void TCPServer::_CloseAcceptors() {
    boost::mutex::scoped_lock started(start_mutex_);
    for (auto& acceptor : acceptors_) {
        boost::mutex::scoped_lock lock(acceptor->mutex);
        boost::system::error_code ec;
        if (acceptor->retry) acceptor->retry->cancel(ec);
        if (acceptor->socket && acceptor->socket->is_open()) {
            acceptor->socket->close(ec);
            if (ec) QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Error in closing TCP acceptor!");
        }
        acceptor->socket.reset();
        acceptor->retry.reset();
        // The waiting session is never closed here: its loop may be completing an accept into
        // its socket at this moment, and an asio socket is not for two threads at once. The
        // pending accept holds it; it ends on its loop with that accept's completion (or, with
        // no accept armed, when this reference goes).
        acceptor->waiting.reset();
    }
}

bool TCPServer::_Listen(tcp::acceptor& socket, tcp::endpoint const& endpoint, bool shared) {
    boost::system::error_code ec;
    socket.open(endpoint.protocol(), ec);
    if (ec) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Acceptor error %s!", ec.message().c_str());
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS,
                "acceptor open error %s: for IP [%s] and port[%d]", ec.message().c_str(),
                ip_.c_str(), port_);
        return false;
    }
    socket.set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec) QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "Error in setting reuse address option!");
    if (shared) {
        int one = 1;
        if (::setsockopt(socket.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Error in setting reuse port option!");
            return false;
        }
    }
    socket.set_option(boost::asio::socket_base::receive_buffer_size(kSocketBufferSize), ec);
    if (ec) QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "Error in setting receive buffer size!");
    socket.set_option(boost::asio::socket_base::send_buffer_size(kSocketBufferSize), ec);
    if (ec) QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "Error in setting send buffer size!");
    socket.set_option(tcp::no_delay(true), ec);
    if (ec) QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "Error in setting no deplay option!");
    socket.bind(endpoint, ec);
    if (ec) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Bind error %s!", ec.message().c_str());
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS,
                "acceptor bind error %s: for IP [%s] and port[%d]", ec.message().c_str(),
                ip_.c_str(), port_);
        return false;
    }
    socket.listen(kBacklog, ec);
    if (ec) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Error in listening TCP acceptor!");
        return false;
    }
    socket.non_blocking(true, ec);
    return true;
}

int TCPServer::Start(int& boundPort) {
    if (ValidateServerCallbacks(callbacks_) != 0) return STREAMING_INCOMPLETE_SERVER_CALLBACKS;
    std::vector<boost::asio::io_service*> loops =
        manager_ != nullptr ? manager_->ServingLoops()
                            : std::vector<boost::asio::io_service*>(1, &io_service_);
    bool shared = loops.size() > 1;
    bool listening = false;
    {
        boost::mutex::scoped_lock lock(start_mutex_);
        std::unique_lock<std::mutex> ports(PortMutex(), std::defer_lock);
        if (shared) ports.lock();
        for (int attempt = 0; attempt < kPortAttempts && !listening; ++attempt) {
            if (attempt > 0) ++port_;
            acceptors_.clear();  // closes the sockets of the attempt before
            std::string port_text;
            try {
                port_text = boost::lexical_cast<std::string>(port_);
            } catch (std::exception const&) {
                QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Port is invalid!");
                return STREAMING_INVALID_HOST_OR_PORT;
            }
            boost::system::error_code ec;
            // The address is always dotted text, so it is resolved numerically: the system's
            // default lookup flags would refuse it on a host whose only address is loopback.
            tcp::resolver resolver(io_service_);
            tcp::resolver::query query(
                ip_, port_text,
                tcp::resolver::query::numeric_host | tcp::resolver::query::numeric_service);
            tcp::resolver::iterator it = resolver.resolve(query, ec);
            if (ec || it == tcp::resolver::iterator()) {
                QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Resolver error %s!",
                        ec ? ec.message().c_str() : "no endpoint");
                continue;
            }
            tcp::endpoint endpoint = *it;
            if (shared) {
                // The port must be free: bound alone first, and let go for the shared sockets.
                tcp::acceptor alone(io_service_);
                if (!_Listen(alone, endpoint, false)) continue;
                alone.close(ec);
            }
            // The port was free a moment ago: a shared socket that still finds it in use is
            // tried again a few times before the next port is taken (seen now and then right
            // after the probe's close, with only this process on the port).
            bool all = false;
            for (int tries = 0; tries < (shared ? kSharedBindTries : 1) && !all; ++tries) {
                if (tries > 0) {
                    acceptors_.clear();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                all = true;
                for (boost::asio::io_service* loop : loops) {
                    acceptors_.emplace_back(new Acceptor(*loop));
                    if (!_Listen(*acceptors_.back()->socket, endpoint, shared)) {
                        all = false;
                        break;
                    }
                }
            }
            listening = all;
        }
        if (!listening) {
            acceptors_.clear();
            ++port_;
            return STREAMING_LISTEN_FAILED;
        }
        for (auto& acceptor : acceptors_) {
            boost::mutex::scoped_lock own(acceptor->mutex);
            _NewWaitingLocked(*acceptor);
        }
    }
    boundPort = port_;
    for (std::size_t i = 0; i < acceptors_.size(); ++i) _StartAccept(i);
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "TCP Server Started.");
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "TCP Server Started %s, Port :%d", ip_.c_str(),
            port_);
    return QND_SUCCESS;
}

boost::shared_ptr<IncomingSession> TCPServer::_NewWaitingLocked(Acceptor& acceptor) {
    // Its id comes with the connection, so that ids follow the order of the connections
    // whichever listening socket takes them.
    acceptor.waiting.reset(
        new IncomingSession(acceptor.loop, callbacks_, shared_from_this(), server_id_, 0));
    return acceptor.waiting;
}

std::vector<boost::shared_ptr<IncomingSession> > TCPServer::_SessionsInOrder(bool take) {
    std::vector<std::pair<int, boost::shared_ptr<IncomingSession> > > entries;
    if (take) _CloseAcceptors();
    for (SessionShard& shard : shards_) {
        boost::mutex::scoped_lock lock(shard.mutex);
        entries.insert(entries.end(), shard.sessions.begin(), shard.sessions.end());
        if (take) {
            listed_ -= static_cast<int>(shard.sessions.size());
            shard.sessions.clear();
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](std::pair<int, boost::shared_ptr<IncomingSession> > const& a,
                 std::pair<int, boost::shared_ptr<IncomingSession> > const& b) {
                  return a.first < b.first;
              });
    std::vector<boost::shared_ptr<IncomingSession> > sessions;
    sessions.reserve(entries.size());
    for (auto& entry : entries) sessions.push_back(std::move(entry.second));
    return sessions;
}

void TCPServer::_StartAccept(std::size_t index) {
    Acceptor& acceptor = *acceptors_[index];
    boost::mutex::scoped_lock lock(acceptor.mutex);
    boost::shared_ptr<IncomingSession> waiting = acceptor.waiting;
    if (!waiting || stopped_ || !acceptor.socket || !acceptor.socket->is_open()) return;
    // The accept holds the session it accepts into until its completion has run, so that
    // the socket is assigned and, after a stop, closed on this loop alone.
    acceptor.socket->async_accept(
        waiting->Socket(), waiting->PeerEndpoint(),
        boost::bind(&HandleAcceptCallback, boost::asio::placeholders::error,
                    boost::weak_ptr<TCPServer>(shared_from_this()), server_id_, index, waiting));
}

void TCPServer::AcceptRetryDone(boost::system::error_code const& error, std::size_t acceptor) {
    if (error) return;
    _StartAccept(acceptor);
}

void HandleAcceptCallback(boost::system::error_code const& error,
                          boost::weak_ptr<TCPServer> const& ref, int serverId, std::size_t acceptor,
                          boost::shared_ptr<IncomingSession> const& into) {
    (void)into;  // kept alive for the accept; let go on this loop when the handler goes
    boost::shared_ptr<TCPServer> server = ref.lock();
    if (!server) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Server %d not found", serverId);
        return;
    }
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "Incoming connection");
    server->handle_accept(error, acceptor);
}

void TCPServer::handle_accept(boost::system::error_code const& error, std::size_t index) {
    Acceptor& acceptor = *acceptors_[index];
    if (error) {
        boost::mutex::scoped_lock lock(acceptor.mutex);
        if (stopped_ || error == boost::asio::error::operation_aborted || !acceptor.socket ||
            !acceptor.socket->is_open()) {
            return;
        }
        // Out of descriptors and the like: the pending connection stays queued, so accepting
        // again at once would spin. Back off and try again; the listener must not stop for good.
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Accept failed on server %d: %s, retrying",
                server_id_, error.message().c_str());
        acceptor.retry->expires_from_now(boost::posix_time::milliseconds(accept_retry_ms_));
        acceptor.retry->async_wait(
            boost::bind(&AcceptRetryCallback, boost::asio::placeholders::error,
                        boost::weak_ptr<TCPServer>(shared_from_this()), index));
        return;
    }
    // Take the connection just accepted and, without waiting, those queued behind it: one
    // completion per connection would cost a wake-up each.
    struct Accepted {
        boost::shared_ptr<IncomingSession> session;
        int id;
        bool busy;
    };
    std::vector<Accepted> batch;
    boost::mutex::scoped_lock lock(acceptor.mutex);
    for (;;) {
        Accepted taken{acceptor.waiting, 0, false};
        if (!taken.session || stopped_) break;  // the listener stopped meanwhile
        taken.id = next_session_id_++;
        taken.session->AssignId(taken.id);
        {
            // The address the accept reported: no system call to ask for it again.
            boost::system::error_code ec;
            std::string peer = taken.session->PeerEndpoint().address().to_string(ec);
            if (ec) peer.clear();
            {
                // One host on the network must not take every session of the listener.
                boost::mutex::scoped_lock peers(peer_mutex_);
                unsigned& of_peer = peer_sessions_[peer];
                taken.busy = counted_sessions_.load() >= static_cast<int>(max_sessions_) ||
                             of_peer >= max_sessions_per_peer_;
                if (!taken.busy) {
                    ++counted_sessions_;
                    ++of_peer;
                    taken.session->MarkAccepted(peer);
                }
                if (of_peer == 0) peer_sessions_.erase(peer);
            }
        }
        {
            SessionShard& shard = _ShardOf(taken.id);
            boost::mutex::scoped_lock listed(shard.mutex);
            shard.sessions[taken.id] = taken.session;
            ++listed_;
        }
        boost::shared_ptr<IncomingSession> next = _NewWaitingLocked(acceptor);
        batch.push_back(taken);
        if (batch.size() >= kAcceptBatch || !acceptor.socket || !acceptor.socket->is_open()) break;
        boost::system::error_code ec;
        // The listening socket does not block.
        acceptor.socket->accept(next->Socket(), next->PeerEndpoint(), ec);
        if (ec) break;  // nothing queued, or a failure that the next accept reports again
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "Incoming connection");
    }
    lock.unlock();
    _StartAccept(index);
    for (Accepted const& a : batch) {
        if (a.busy) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR,
                    "Server %d is at its session limits (%u, %u per peer), refusing session %d",
                    server_id_, max_sessions_, max_sessions_per_peer_, a.id);
        }
        // Accepted on the loop that serves the connection: its first steps run here at once.
        a.session->Begin(a.busy, true);
    }
}

bool TCPServer::FindSession(int const& sessionId, boost::shared_ptr<IncomingSession>& out) {
    {
        SessionShard& shard = _ShardOf(sessionId);
        boost::mutex::scoped_lock lock(shard.mutex);
        auto it = shard.sessions.find(sessionId);
        if (it != shard.sessions.end()) {
            out = it->second;
            return true;
        }
    }
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS,
            "[TCPServer::FindSession] session not found with id %d", sessionId);
    return false;
}

boost::shared_ptr<IncomingSession> TCPServer::_Lookup(int sessionId) {
    SessionShard& shard = _ShardOf(sessionId);
    boost::mutex::scoped_lock lock(shard.mutex);
    auto it = shard.sessions.find(sessionId);
    if (it != shard.sessions.end()) return it->second;
    lock.unlock();
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "session not found with id %d", sessionId);
    return boost::shared_ptr<IncomingSession>();
}

int TCPServer::SendResponse(int const& sessionId, ResHeaderInfo const*& response,
                            bool const& close) {
    boost::shared_ptr<IncomingSession> session = _Lookup(sessionId);
    if (!session) return STREAMING_SESSION_NOT_FOUND;
    return session->RegisterWrite(response, close);
}

int TCPServer::SendPayload(int const& sessionId, void* data, unsigned int const& length,
                           bool const& last) {
    boost::shared_ptr<IncomingSession> session = _Lookup(sessionId);
    if (!session) return STREAMING_SESSION_NOT_FOUND;
    return session->RegisterWrite(data, length, last);
}

int TCPServer::SendFilePayload(int const& sessionId, int fd, long long offset, unsigned int length,
                               bool last) {
    boost::shared_ptr<IncomingSession> session = _Lookup(sessionId);
    if (!session) return STREAMING_SESSION_NOT_FOUND;
    return session->RegisterFileWrite(fd, offset, length, last);
}

void TCPServer::SessionCompleted(int const& sessionId) {
    boost::shared_ptr<IncomingSession> session;
    {
        if (listed_.load() <= 0) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "incoming_session_list_ is empty!");
            return;
        }
        // Sessions waiting for a connection are not listed: only Stop takes them away.
        SessionShard& shard = _ShardOf(sessionId);
        boost::mutex::scoped_lock lock(shard.mutex);
        auto it = shard.sessions.find(sessionId);
        if (it == shard.sessions.end()) {
            lock.unlock();
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "session not found with id %d", sessionId);
            return;
        }
        session = it->second;
        shard.sessions.erase(it);
        --listed_;
    }
    // Closed outside the list lock: the session's own lock is never taken under it here, so a
    // session that removes itself from one of its handlers cannot deadlock.
    session->CloseConnection();
}

void TCPServer::SessionEnded(int const& sessionId) {
    SessionShard& shard = _ShardOf(sessionId);
    boost::mutex::scoped_lock lock(shard.mutex);
    auto it = shard.sessions.find(sessionId);
    if (it != shard.sessions.end()) {
        shard.sessions.erase(it);
        --listed_;
    }
}

int TCPServer::GetAllConnectedDeviceInfo(stRunningSession** out) {
    std::vector<boost::shared_ptr<IncomingSession> > sessions = _SessionsInOrder(false);
    stRunningSession* head = nullptr;
    stRunningSession** tail = &head;
    for (auto const& session : sessions) {
        std::string ip;
        session->GetConnectedDeviceInfo(ip);
        if (ip.empty()) continue;
        if (!AppendRunningSession(tail, ip.c_str(), 0)) {
            FreeRunningSession(head);
            return QND_FAILURE;
        }
    }
    if (out != nullptr) {
        stRunningSession** end = out;
        while (*end != nullptr) end = &(*end)->next;
        *end = head;
    } else {
        FreeRunningSession(head);
    }
    return QND_SUCCESS;
}

int TCPServer::Stop() {
    // Accepting ends first (the listening sockets close under their locks), then the accepted
    // sessions are closed; the sessions waiting for a connection end on their own loops.
    stopped_ = true;
    {
        boost::mutex::scoped_lock lock(sweep_mutex_);
        boost::system::error_code ec;
        sweep_timer_.cancel(ec);
        closing_.clear();
    }
    std::vector<boost::shared_ptr<IncomingSession> > sessions = _SessionsInOrder(true);
    for (auto const& session : sessions) session->CloseConnection();
    return QND_SUCCESS;
}

void TCPServer::_ArmSweepLocked(boost::posix_time::ptime const& at) {
    if (sweep_armed_ && sweep_at_ <= at) return;  // it fires early enough already
    boost::system::error_code ec;
    sweep_timer_.expires_at(at, ec);
    sweep_armed_ = true;
    sweep_at_ = at;
    sweep_timer_.async_wait(boost::bind(&SweepCallback, boost::asio::placeholders::error,
                                        boost::weak_ptr<TCPServer>(shared_from_this())));
}

void TCPServer::SessionLeftLimit(std::string const& peer) {
    --counted_sessions_;
    boost::mutex::scoped_lock lock(peer_mutex_);
    std::map<std::string, unsigned>::iterator it = peer_sessions_.find(peer);
    if (it != peer_sessions_.end() && --it->second == 0) peer_sessions_.erase(it);
}

void TCPServer::WatchDeadlines() {
    // A check is due already (within one step): it sees this deadline, and the sweep goes on
    // checking while any session is under one. Written for every response write, so no lock.
    if (check_pending_.load()) return;
    boost::posix_time::ptime now = boost::posix_time::microsec_clock::universal_time();
    boost::posix_time::ptime at = now + boost::posix_time::milliseconds(InputCheckMs(settings_));
    boost::mutex::scoped_lock lock(sweep_mutex_);
    if (next_header_check_.is_not_a_date_time() || next_header_check_ > at) {
        next_header_check_ = at;
    }
    check_pending_ = true;
    _ArmSweepLocked(next_header_check_);
}

void TCPServer::ScheduleClose(boost::shared_ptr<IncomingSession> const& session) {
    if (settings_.linger_ms == 0) {
        session->Loop().post(boost::bind(&IncomingSession::LingerDone, session));
        return;
    }
    boost::posix_time::ptime due = boost::posix_time::microsec_clock::universal_time() +
                                   boost::posix_time::milliseconds(settings_.linger_ms);
    boost::mutex::scoped_lock lock(sweep_mutex_);
    closing_.emplace_back(due, session);
    _ArmSweepLocked(closing_.front().first);
}

void TCPServer::SweepDone(boost::system::error_code const& error) {
    if (error) return;  // cancelled: moved to another time, or the listener stopped
    boost::posix_time::ptime now = boost::posix_time::microsec_clock::universal_time();
    std::vector<boost::shared_ptr<IncomingSession> > due;
    bool check_headers = false;
    {
        boost::mutex::scoped_lock lock(sweep_mutex_);
        sweep_armed_ = false;
        while (!closing_.empty() && closing_.front().first <= now) {
            boost::shared_ptr<IncomingSession> session = closing_.front().second.lock();
            if (session) due.push_back(session);
            closing_.pop_front();
        }
        if (!next_header_check_.is_not_a_date_time() && next_header_check_ <= now) {
            check_headers = true;
            next_header_check_ = boost::posix_time::ptime();
            check_pending_ = false;  // a deadline armed from now on arms the next check itself
        }
    }
    for (auto const& session : due) session->LingerDone();
    bool still_waiting = false;
    if (check_headers) {
        std::vector<boost::shared_ptr<IncomingSession> > sessions;
        {
            for (SessionShard& shard : shards_) {
                boost::mutex::scoped_lock lock(shard.mutex);
                for (auto const& entry : shard.sessions) sessions.push_back(entry.second);
            }
        }
        for (auto const& session : sessions) {
            if (session->Overdue(now)) {
                session->DeadlineMissed();
            } else if (session->UnderDeadline()) {
                still_waiting = true;
            }
        }
    }
    boost::mutex::scoped_lock lock(sweep_mutex_);
    if (still_waiting) {
        boost::posix_time::ptime at =
            now + boost::posix_time::milliseconds(InputCheckMs(settings_));
        if (next_header_check_.is_not_a_date_time() || next_header_check_ > at) {
            next_header_check_ = at;
        }
        check_pending_ = true;
    }
    boost::posix_time::ptime next;
    if (!closing_.empty()) {
        // Closes that fall due close together are taken by one firing; none comes early.
        next =
            std::max(closing_.front().first, now + boost::posix_time::milliseconds(kSweepBatchMs));
    }
    if (!next_header_check_.is_not_a_date_time() &&
        (next.is_not_a_date_time() || next_header_check_ < next)) {
        next = next_header_check_;
    }
    if (!next.is_not_a_date_time()) _ArmSweepLocked(next);
}

}  // namespace streaming
}  // namespace qnd_upnp
