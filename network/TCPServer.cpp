/*
 * Accepts HTTP connections on one interface address and runs each in a session of its own. Start
 * binds a port, puts a fresh session at the back of sessions_ and arms an accept into it;
 * handle_accept starts that session, or closes it when a limit is passed, and arms the next
 * accept. Closing the acceptor in Stop ends this chain. ref_ and the pending completions keep the
 * server alive meanwhile. Where both mutexes are held, acceptor_mutex_ is taken before
 * sessions_mutex_; the reverse order could deadlock.
 */
#include "network/TCPServer.h"

#include "network/NetworkSettings.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/bind/bind.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <exception>

namespace qnd_upnp {
namespace network_layer {

using namespace qnd_utils::log;
using boost::asio::ip::tcp;

// The limits and the delay set here last until Start replaces them with the values from
// GetNetworkSettings.
TCPServer::TCPServer(std::string const& ip, std::string const& interface_name,
                     boost::asio::io_service& loop)
    : io_service_(loop),
      acceptor_(loop),
      ip_(ip),
      interface_name_(interface_name),
      port_(0),
      next_handler_id_(1),
      backoff_(loop),
      max_sessions_(64),
      max_sessions_per_peer_(16),
      backoff_ms_(100) {}

TCPServer::~TCPServer() {
    boost::system::error_code ignored;
    // The overload with an error code is used because an exception must not leave a destructor.
    if (acceptor_.is_open()) acceptor_.close(ignored);
}

void TCPServer::SessionCompleted(int const& id) {
    boost::lock_guard<boost::recursive_mutex> lock(sessions_mutex_);
    for (std::list<boost::shared_ptr<IncomingTCPSession> >::iterator it = sessions_.begin();
         it != sessions_.end(); ++it) {
        if ((*it)->get_handler_id_() == id) {
            // The copy keeps the session alive through the removal and gives remove a value that
            // is not itself an element of the list. The removal invalidates the iterator, so the
            // loop must end here. An id that is not found, as after Stop has emptied the list,
            // changes nothing.
            boost::shared_ptr<IncomingTCPSession> session = *it;
            sessions_.remove(session);
            return;
        }
    }
}

int TCPServer::Start(int& port) {
    NetworkSettings settings = GetNetworkSettings();
    max_sessions_ = settings.max_sessions_per_server;
    max_sessions_per_peer_ = settings.max_sessions_per_peer;
    backoff_ms_ = settings.accept_backoff_ms;
    boost::lock_guard<boost::mutex> lock(acceptor_mutex_);
    bool bound = false;
    // A failed attempt moves `port` up by one, so the caller's variable changes even when Start
    // fails. From 50000 the 100 attempts end with 50099; from 65500 there are at most 36, as the
    // loop stops once `port` reaches 65536.
    for (int attempt = 0; attempt < 100 && !bound && port <= 65535; ++attempt) {
        boost::system::error_code error;
        tcp::endpoint endpoint;
        // The interface address is numeric: it is used as it is, without the resolver.
        boost::asio::ip::address address = boost::asio::ip::make_address(ip_, error);
        if (!error) {
            endpoint = tcp::endpoint(address, static_cast<unsigned short>(port));
        } else {
            // Text that is not a numeric address is looked up, and the first result is taken. The
            // lookup blocks while acceptor_mutex_ is held.
            try {
                tcp::resolver resolver(io_service_);
                tcp::resolver::query query(ip_, std::to_string(port),
                                           tcp::resolver::query::address_configured);
                endpoint = *resolver.resolve(query);
                // `error` still holds the failed numeric parse; left set, it would make the check
                // below reject a good endpoint.
                error = boost::system::error_code();
            } catch (boost::system::system_error const& e) {
                error = e.code();
            }
        }
        if (error) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Accept Error : %s!",
                    error.message().c_str());
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS, "IP : %s and Port: %d", ip_.c_str(),
                    port);
            ++port;
            acceptor_.close(error);
            continue;
        }
        acceptor_.open(endpoint.protocol(), error);
        if (error) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Accept Error : %s!",
                    error.message().c_str());
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS,
                    "Accept Error : %s IP : %s and Port: %d", error.message().c_str(), ip_.c_str(),
                    port);
            ++port;
            acceptor_.close(error);
            continue;
        }
        boost::system::error_code ignored;
        // Set before the bind, as it has no effect on a bind already done: it lets the port be
        // taken again while old connections on it are still in TIME_WAIT.
        acceptor_.set_option(tcp::acceptor::reuse_address(true), ignored);
        acceptor_.bind(endpoint, error);
        if (error) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Bind Error : %s!",
                    error.message().c_str());
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS, "Bind Error : %s IP : %s and Port: %d",
                    error.message().c_str(), ip_.c_str(), port);
            ++port;
            // The next attempt opens the acceptor again, which fails on one that is still open.
            acceptor_.close(ignored);
            continue;
        }
        bound = true;
    }
    if (!bound) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Accept Failed!!!");
        return NETWORK_SERVER_SOCKET_FAILED;
    }
    // The port really bound (a request for port 0 gets the system's choice).
    boost::system::error_code error;
    tcp::endpoint local = acceptor_.local_endpoint(error);
    if (!error) port = local.port();
    port_ = port;
    acceptor_.listen(128, error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Socket listen Failed!!!");
        acceptor_.close(error);
        return NETWORK_SERVER_SOCKET_FAILED;
    }
    // From here the server lives on even if its outside owners let go, until a completion finds it
    // stopped or Reset is called.
    if (!ref_) ref_ = shared_from_this();
    // The session has to be in the list before the accept is armed, because __ArmAccept takes the
    // last one.
    __NewSession();
    __ArmAccept();
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS, "TCPServer Started: %s:%d", ip_.c_str(),
            port_);
    return QND_SUCCESS;
}

void TCPServer::__NewSession() {
    // The session holds the server and the list holds the session. This cycle is broken by taking
    // the session out of sessions_, in SessionCompleted or in Stop.
    boost::shared_ptr<IncomingTCPSession> session(
        new IncomingTCPSession(io_service_, shared_from_this(), next_handler_id_++));
    boost::lock_guard<boost::recursive_mutex> lock(sessions_mutex_);
    sessions_.push_back(session);
}

// Arms the accept into the last session; the caller holds acceptor_mutex_.
void TCPServer::__ArmAccept() {
    boost::shared_ptr<IncomingTCPSession> session;
    {
        boost::lock_guard<boost::recursive_mutex> lock(sessions_mutex_);
        if (sessions_.empty()) return;
        session = sessions_.back();
        // Tells Stop which session it must leave to the completion.
        accepting_ = session;
    }
    // The completion holds the session, whose socket the accept fills in.
    acceptor_.async_accept(session->socket(),
                           boost::bind(&TCPServer::handle_accept, shared_from_this(), session,
                                       boost::asio::placeholders::error));
}

void TCPServer::handle_accept(boost::shared_ptr<IncomingTCPSession> session,
                              boost::system::error_code const& error) {
    std::size_t open = 0;
    int of_peer = 0;  // sessions of the same peer, the one just accepted included
    bool listed = false;
    {
        // One locked step clears accepting_ and looks the session up, so exactly one side closes
        // it on a stop. If Stop swapped the list first, the session is not listed and is closed
        // below; if Stop comes later, accepting_ is empty and Stop shuts it down itself.
        boost::lock_guard<boost::recursive_mutex> lock(sessions_mutex_);
        if (accepting_.lock() == session) accepting_.reset();
        listed = std::find(sessions_.begin(), sessions_.end(), session) != sessions_.end();
        // The session for the next accept is not in the list yet, so the new connection is the
        // last one counted. With a limit of 64 the 64th connection is kept and the 65th closed;
        // the limit per peer works the same way.
        open = sessions_.size();
        if (listed && !error) {
            std::string peer = session->TakePeer();
            for (boost::shared_ptr<IncomingTCPSession> const& other : sessions_)
                of_peer += other->GetPeer() == peer;
        }
    }
    boost::lock_guard<boost::mutex> lock(acceptor_mutex_);
    if (!listed) {
        // Stop took the sessions meanwhile; a connection the accept still made is closed here,
        // on the thread that handed the socket over.
        session->ShutDown();
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "Incoming sessions cleared. returning handle_accept");
        // The running completion still holds the server, so this cannot destroy it while its mutex
        // is locked.
        ref_.reset();
        return;
    }
    if (!error) {
        // `open` counts the session just accepted and the ones still busy.
        if (static_cast<int>(open) > max_sessions_ || of_peer > max_sessions_per_peer_) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                    "too many sessions (%d, %d per peer), connection closed", max_sessions_,
                    max_sessions_per_peer_);
            session->ShutDown();
            // A refused session must leave the list at once, or it would count against the limits
            // for later connections.
            SessionCompleted(session->get_handler_id_());
        } else {
            session->RegisterRead();
        }
        if (!acceptor_.is_open()) return;
        __NewSession();
        __ArmAccept();
        return;
    }
    // A closed acceptor ends the chain: nothing is armed again and the server gives up its hold on
    // itself.
    if (error == boost::asio::error::operation_aborted ||
        error == boost::asio::error::bad_descriptor) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "[TCPServer::handle_accept] Acceptor closed [%s]", error.message().c_str());
        ref_.reset();
        return;
    }
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "[TCPServer::handle_accept] Accept Error [%s]",
            error.message().c_str());
    // Out of descriptors and the like: wait a little, then accept again into the same session.
    boost::system::error_code ignored;
    backoff_.expires_from_now(boost::posix_time::milliseconds(backoff_ms_), ignored);
    boost::shared_ptr<TCPServer> self = shared_from_this();
    // The lambda holds the server until the timer has run. During the wait accepting_ is empty, so
    // a Stop in that time shuts the waiting session down itself.
    backoff_.async_wait([self](boost::system::error_code const& waited) {
        if (waited == boost::asio::error::operation_aborted) return;
        boost::lock_guard<boost::mutex> again(self->acceptor_mutex_);
        // Cancelling comes too late for a timer that has already expired, and its wait then
        // reports no error; the acceptor's state shows whether Stop came in between.
        if (self->acceptor_.is_open()) self->__ArmAccept();
    });
}

// The acceptor is closed before the sessions are taken, so no completion can add a session after
// the swap.
int TCPServer::Stop() {
    {
        boost::lock_guard<boost::mutex> lock(acceptor_mutex_);
        boost::system::error_code error;
        backoff_.cancel(error);
        acceptor_.close(error);
        if (error)
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Error in closing TCP acceptor!");
    }
    std::list<boost::shared_ptr<IncomingTCPSession> > sessions;
    boost::shared_ptr<IncomingTCPSession> accepting;
    {
        boost::lock_guard<boost::recursive_mutex> lock(sessions_mutex_);
        // Swapping the list out lets the sessions be shut down without sessions_mutex_ held, and
        // leaves an empty list by which a late completion recognises the stop.
        sessions.swap(sessions_);
        accepting = accepting_.lock();
    }
    // The session of the armed accept is closed by the accept's completion, which the closed
    // acceptor brings on: shutting it here would race with the accept handing its socket over.
    for (boost::shared_ptr<IncomingTCPSession> const& session : sessions) {
        if (session != accepting) session->ShutDown();
    }
    return QND_SUCCESS;
}

void TCPServer::Reset() {
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "[TCPServer::Reset] ref reset");
    boost::lock_guard<boost::mutex> lock(acceptor_mutex_);
    ref_.reset();
}

std::string TCPServer::GetIP() {
    return ip_;
}

std::string TCPServer::GetInterfaceName() {
    return interface_name_;
}

int TCPServer::GetPort() {
    return port_;
}

}  // namespace network_layer
}  // namespace qnd_upnp
