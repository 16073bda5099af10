/*
 * Keeps the books of running uploads and passes the engine's callbacks to their sessions.
 * PostObject leads to StartStreamingClientSession, which connects a client, registers session and
 * record, and only then sends the request. After that the engine drives: a callback's client id
 * leads through client_transfer_map to a transfer id and through active_session_map to the
 * session, whose result goes to UpdateProgress or, on failure, to UpdateTransferSatus. The state
 * is static and shared under map_mutex_, while the listener is called after its release. An end
 * changes the records first, then waits in __AwaitProgress before its report goes out.
 */
#include "server_cp/MscpStreamingClient.h"

#include "server_cp/HttpGetClientSession.h"
#include "server_cp/MscpHttpPostClientSession.h"
#include "streaming/StreamingInterface.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <boost/lexical_cast.hpp>
#include <boost/thread/locks.hpp>

#include <cstdint>
#include <vector>

namespace lontavo {
namespace mscp {

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MSCP;

namespace {

// StartStreamingClientSession compares with kWebSource only, so any other kind is handled as a
// local file.
constexpr int kLocalFile = 2;
constexpr int kWebSource = 8;

// Static storage matters here: StartClient gets the address of this table, which stays valid
// however long a client runs.
const qnd_upnp::streaming::ClientAppCallbacks kCallbacks = {
    &MscpStreamingClient::ExceptionNotificationClient, &MscpStreamingClient::HTTPResponseReceived,
    &MscpStreamingClient::ClientPayloadReceived, &MscpStreamingClient::POSTClientPayloadSent};

// Serves the log text only; an event outside 0 to 4 and 5 gives "N.A." and is handled like the
// others.
const char* ExceptionName(qnd_upnp::streaming::HTTPException event) {
    switch (static_cast<int>(event)) {
        case 0:
            return "NETWORK_DISABLED";
        case 1:
            return "SEND_FAILED";
        case 2:
            return "RECEIVE_FAILED";
        case 3:
            return "TIMEOUT";
        case 4:
            return "SOCKET_CLOSED";
        case 5:
            return "NETWORK_CHANGED";
        default:
            return "N.A.";
    }
}

}  // namespace

std::atomic<MscpStreamingClient*> MscpStreamingClient::instance_(nullptr);
boost::mutex MscpStreamingClient::singleton_lock_;
boost::mutex MscpStreamingClient::map_mutex_;
std::map<int, boost::shared_ptr<StreamingClientInterface> > MscpStreamingClient::active_session_map;
std::map<int, int> MscpStreamingClient::client_transfer_map;
std::list<boost::shared_ptr<_TransportItemStatus> > MscpStreamingClient::itemstatus_list;
std::atomic<const MSCPTransportStatusListener*> MscpStreamingClient::transport_status_callback(
    nullptr);
std::atomic<int> MscpStreamingClient::last_transfer_id_(0);
std::list<std::pair<int, boost::thread::id> > MscpStreamingClient::progress_deliveries_;
boost::condition_variable MscpStreamingClient::progress_delivered_;

// The first load avoids the lock once the instance exists. The second, under the lock, is needed
// because another thread may have created it between the first load and the locking.
MscpStreamingClient* MscpStreamingClient::GetInstance() {
    MscpStreamingClient* client = instance_.load();
    if (client) return client;
    boost::lock_guard<boost::mutex> lock(singleton_lock_);
    client = instance_.load();
    if (!client) {
        client = new MscpStreamingClient();
        instance_ = client;
    }
    return client;
}

// Pointers obtained from GetInstance earlier must not be used afterwards. Without an instance the
// delete does nothing.
void MscpStreamingClient::DestroyInstance() {
    boost::lock_guard<boost::mutex> lock(singleton_lock_);
    delete instance_.load();
    instance_ = nullptr;
}

// Stores the pointer only, so the listener must outlive its registration and any report already
// being delivered.
void MscpStreamingClient::SetTransportStatusListener(const MSCPTransportStatusListener* listener) {
    transport_status_callback = listener;
}

int MscpStreamingClient::PostObject(const std::string& destination, const std::string& source,
                                    const std::string& mimeType, int& transferId) {
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "PostObject source [%s] destination [%s]",
            source.c_str(), destination.c_str());
    // The text may stand anywhere in the source, not just at its start; a path such as
    // "/music/a.mp3" has none and is posted as a local file.
    const bool web = source.find("http://") != std::string::npos;
    if (StartStreamingClientSession(source, destination, web ? kWebSource : kLocalFile, mimeType,
                                    transferId) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR,
                web ? "Error: StartStreamingClientSession Failed for Relay content!"
                    : "Error: StartStreamingClientSession Failed for Local content!");
        return QND_FAILURE;
    }
    return QND_SUCCESS;
}

// Order matters: parse, connect, register, send. A failure before the registration leaves no trace
// in the maps, and transferId is written only on success.
int MscpStreamingClient::StartStreamingClientSession(const std::string& source,
                                                     const std::string& destination, int kind,
                                                     const std::string& mimeType, int& transferId) {
    // The first connection goes to where the first request goes: a web source is fetched from its
    // own server, while a local file is posted straight to the destination.
    const std::string& url = kind == kWebSource ? source : destination;
    std::string host, path;
    int port = 0;
    if (!ParseServerURL(url, host, port, path)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Invalid url.");
        return QND_FAILURE;
    }
    int clientId = -1;
    const int rc = qnd_upnp::streaming::StartClient(&kCallbacks, host.c_str(), port, &clientId);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "StartClient failed!");
        return rc;
    }
    // The engine's client ids wrap; the transfer id of an upload is never handed out twice.
    const int id = ++last_transfer_id_;
    boost::shared_ptr<StreamingClientInterface> session;
    if (kind == kWebSource)
        session.reset(new HttpGetClientSession(id, clientId, host, port, path, source, destination,
                                               mimeType));
    else
        session.reset(
            new MscpHttpPostClientSession(id, clientId, source, host, port, path, mimeType));
    {
        // Registered before the request is sent, because the engine may call back before
        // SendRequestPacket returns; without these entries that callback would find no session and
        // its answer would be dropped.
        boost::lock_guard<boost::mutex> lock(map_mutex_);
        active_session_map[id] = session;
        client_transfer_map[clientId] = id;
        boost::shared_ptr<_TransportItemStatus> record(new _TransportItemStatus());
        record->transfer_id = id;
        itemstatus_list.push_back(record);
    }
    if (!session->SendRequestPacket()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "SendRequestPacket failed for GET/POST client!");
        {
            // Undoes the registration as a whole. The caller learns of the failure by the return
            // value, so no status report is made here, and the id is not used again.
            boost::lock_guard<boost::mutex> lock(map_mutex_);
            active_session_map.erase(id);
            client_transfer_map.erase(clientId);
            itemstatus_list.remove_if([id](boost::shared_ptr<_TransportItemStatus> const& r) {
                return r->transfer_id == id;
            });
        }
        qnd_upnp::streaming::StopClientTransfer(clientId);
        return QND_FAILURE;
    }
    // The engine may already be at work, so the listener can hear of this id before PostObject has
    // returned it.
    transferId = id;
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "StartClient success!");
    return QND_SUCCESS;
}

bool MscpStreamingClient::ParseServerURL(const std::string& url, std::string& host, int& port,
                                         std::string& path) {
    const std::string::size_type scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const std::string::size_type from = scheme + 3;
    const std::string::size_type colon = url.find(':', from);
    if (colon == std::string::npos) return false;
    const std::string::size_type slash = url.find('/', colon);
    const std::string portText =
        url.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
    // lexical_cast takes the whole text or throws, so an empty port and "80a" both end in the
    // handler.
    try {
        port = boost::lexical_cast<int>(portText);
    } catch (const boost::bad_lexical_cast&) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Can not find Port Number from server url!");
        return false;
    }
    host = url.substr(from, colon - from);
    // Without a slash after the port the path becomes "/", so a request has a path to ask for.
    path = slash == std::string::npos ? std::string("/") : url.substr(slash);
    return true;
}

// The pointer is copied under the lock, so the session stays alive for the caller even if another
// thread removes its map entry right after.
boost::shared_ptr<StreamingClientInterface> MscpStreamingClient::FindSession(int transferId) {
    boost::lock_guard<boost::mutex> lock(map_mutex_);
    auto found = active_session_map.find(transferId);
    return found == active_session_map.end() ? boost::shared_ptr<StreamingClientInterface>()
                                             : found->second;
}

// Both lookups happen under one lock, so a removal cannot fall between them. transferId is written
// only when the client id is known; callers use it only with a non-empty result.
boost::shared_ptr<StreamingClientInterface> MscpStreamingClient::__SessionOfClient(
    int clientId, int& transferId) {
    boost::lock_guard<boost::mutex> lock(map_mutex_);
    auto client = client_transfer_map.find(clientId);
    if (client == client_transfer_map.end()) return boost::shared_ptr<StreamingClientInterface>();
    transferId = client->second;
    auto found = active_session_map.find(transferId);
    return found == active_session_map.end() ? boost::shared_ptr<StreamingClientInterface>()
                                             : found->second;
}

std::size_t MscpStreamingClient::SessionCount() {
    boost::lock_guard<boost::mutex> lock(map_mutex_);
    return active_session_map.size();
}

// Must be called without map_mutex_, since the listener may call back into this class, for example
// to stop an upload. The listener is read once, so a change meanwhile does not affect the current
// batch, and each report is a fresh copy that the listener may keep.
void MscpStreamingClient::__Report(std::list<_TransportItemStatus> const& reports) {
    const MSCPTransportStatusListener* listener = transport_status_callback;
    if (!listener) return;
    for (_TransportItemStatus const& report : reports)
        listener->OnTransportStatusChanged(
            boost::shared_ptr<_TransportItemStatus>(new _TransportItemStatus(report)));
}

// Callers first mark or remove the record, then wait: from then on UpdateProgress can register no
// new delivery for that upload, so the wait is for those already under way. The wait releases
// map_mutex_, so whatever must change together has to be changed before this call.
void MscpStreamingClient::__AwaitProgress(boost::unique_lock<boost::mutex>& lock, int transferId) {
    const boost::thread::id self = boost::this_thread::get_id();
    // A listener that stops its own upload from inside a progress report would otherwise wait for
    // the very delivery it is running in.
    for (auto const& delivery : progress_deliveries_)
        if (delivery.second == self) return;
    // The condition is tested again after each wake-up, since a notification may concern another
    // transfer.
    progress_delivered_.wait(lock, [&] {
        for (auto const& delivery : progress_deliveries_)
            if (transferId < 0 || delivery.first == transferId) return false;
        return true;
    });
}

// The record stays in the list with status 4, and that mark is what keeps UpdateProgress from
// reporting later progress. If the record is already gone, as after a completion or a stop,
// nothing is reported.
void MscpStreamingClient::UpdateTransferSatus(int transferId) {
    std::list<_TransportItemStatus> reports;
    {
        boost::unique_lock<boost::mutex> lock(map_mutex_);
        for (boost::shared_ptr<_TransportItemStatus> const& record : itemstatus_list) {
            if (record->transfer_id != transferId) continue;
            record->status = 4;
            reports.push_back(*record);
        }
        __AwaitProgress(lock, transferId);
    }
    __Report(reports);
}

// Stops the session before the listener is told of the end.
void MscpStreamingClient::__Fail(int transferId,
                                 boost::shared_ptr<StreamingClientInterface> const& session) {
    session->StopTransfer(TRANSFER_FAILED);
    UpdateTransferSatus(transferId);
}

// Runs after a callback its session has handled. With 150000 bytes, 65536 sent give 43 %, 131072
// give 87 %, and 150000 give 100, held at 99; the 100 comes from ReportCompleted once the status
// is TRANSFER_COMPLETED.
void MscpStreamingClient::UpdateProgress(int transferId) {
    boost::shared_ptr<StreamingClientInterface> session = FindSession(transferId);
    if (!session) return;
    if (session->GetStatus() == TRANSFER_COMPLETED) {
        ReportCompleted(transferId);
        return;
    }
    // Read before map_mutex_ is taken, so the session's own lock is not nested inside it here.
    const int64_t bytes = session->GetBytesSent();
    const int64_t size = session->GetFileSize();
    // Without a known size there is no percentage. This also avoids a division by zero for an
    // empty file, which is reported only when it completes.
    if (session->IsChunkedEncoding() || size <= 0) return;
    int64_t percentage = bytes * 100 / size;
    // 100 % means that the destination took the upload: until its answer, 99 at most.
    if (percentage > 99) percentage = 99;
    std::list<_TransportItemStatus> reports;
    std::list<std::pair<int, boost::thread::id> >::iterator delivery;
    {
        boost::lock_guard<boost::mutex> lock(map_mutex_);
        for (boost::shared_ptr<_TransportItemStatus> const& record : itemstatus_list) {
            if (record->transfer_id != transferId) continue;
            // An upload whose end was reported has no progress any more.
            if (record->status == 4) break;
            // Only growth counts: small pieces that leave the whole percentage unchanged stay
            // silent, and a thread arriving late with an older count cannot move the progress
            // back.
            if (percentage > record->percentage) {
                record->percentage = static_cast<int>(percentage);
                record->bytes_sent = static_cast<uint64_t>(bytes);
                record->file_size = size;
                _TransportItemStatus copy = *record;
                // Status 2 goes into the copy alone; the record's own status is left for the ends
                // to set.
                copy.status = 2;
                reports.push_back(copy);
            }
            break;
        }
        if (reports.empty()) return;
        // Registered under the same lock as the status check. An end therefore either came first,
        // and no progress was built, or comes later, finds this entry and waits for it. A list
        // keeps the iterator valid while other threads add and remove their entries.
        delivery = progress_deliveries_.insert(
            progress_deliveries_.end(), std::make_pair(transferId, boost::this_thread::get_id()));
    }
    // The delivery is given back however the listener leaves, so that no end waits forever.
    struct Delivered {
        std::list<std::pair<int, boost::thread::id> >::iterator delivery;
        ~Delivered() {
            boost::lock_guard<boost::mutex> lock(map_mutex_);
            progress_deliveries_.erase(delivery);
            // Wakes every waiter, because several ends may be waiting, each for a different
            // transfer.
            progress_delivered_.notify_all();
        }
    } delivered{delivery};
    __Report(reports);
}

// Taking the record out is what makes the completion a single report: a second call finds no
// record and reports nothing, and the later removal of the session has no status 4 to send.
void MscpStreamingClient::ReportCompleted(int transferId) {
    // Looked up before the lock below, because FindSession takes the same non-recursive mutex.
    boost::shared_ptr<StreamingClientInterface> session = FindSession(transferId);
    std::list<_TransportItemStatus> reports;
    {
        boost::unique_lock<boost::mutex> lock(map_mutex_);
        for (auto it = itemstatus_list.begin(); it != itemstatus_list.end();) {
            if ((*it)->transfer_id != transferId) {
                ++it;
                continue;
            }
            _TransportItemStatus copy = **it;
            copy.percentage = 100;
            copy.status = 3;
            if (session) {
                copy.bytes_sent = static_cast<uint64_t>(session->GetBytesSent());
                copy.file_size = session->GetFileSize();
            }
            // Should an id have several records, they are all removed but only one report goes
            // out.
            if (reports.empty()) reports.push_back(copy);
            it = itemstatus_list.erase(it);
        }
        __AwaitProgress(lock, transferId);
    }
    __Report(reports);
}

// Session, client mapping and record leave under one lock, so a second stop of the same id gets
// QND_FAILURE and later callbacks of the client find no session. A completed upload has no record
// left, so its stop reports nothing.
int MscpStreamingClient::StopStreamingClientSession(int transferId) {
    boost::shared_ptr<StreamingClientInterface> session;
    std::list<_TransportItemStatus> reports;
    {
        boost::unique_lock<boost::mutex> lock(map_mutex_);
        auto found = active_session_map.find(transferId);
        if (found == active_session_map.end()) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR,
                    "Get Client instance not found in Active session map!");
            return QND_FAILURE;
        }
        session = found->second;
        active_session_map.erase(found);
        // Matched by transfer id, not client id: if the engine has reused the client id, the entry
        // belongs to the newer upload and must stay.
        for (auto it = client_transfer_map.begin(); it != client_transfer_map.end();) {
            if (it->second == transferId)
                it = client_transfer_map.erase(it);
            else
                ++it;
        }
        for (auto it = itemstatus_list.begin(); it != itemstatus_list.end();) {
            if ((*it)->transfer_id != transferId) {
                ++it;
                continue;
            }
            (*it)->status = 4;
            if (reports.empty()) reports.push_back(**it);
            it = itemstatus_list.erase(it);
        }
        // After this wait no other thread is still delivering progress of this upload, so the
        // report below is not overtaken by an older one.
        __AwaitProgress(lock, transferId);
    }
    // The application learns of the end of its upload (unless it had completed already), and
    // the session goes now.
    session->StopTransfer(TRANSFER_STOPPED);
    __Report(reports);
    return QND_SUCCESS;
}

// The swap empties the map at once and keeps the sessions alive here, so they can be stopped after
// the lock is released.
int MscpStreamingClient::StopAllSession() {
    std::map<int, boost::shared_ptr<StreamingClientInterface> > sessions;
    {
        boost::unique_lock<boost::mutex> lock(map_mutex_);
        sessions.swap(active_session_map);
        client_transfer_map.clear();
        itemstatus_list.clear();
        // A negative id waits for the deliveries of every transfer.
        __AwaitProgress(lock, -1);
    }
    for (auto& entry : sessions) entry.second->StopTransfer(TRANSFER_ALL_STOPPED);
    sessions.clear();
    return QND_SUCCESS;
}

// The argument is the id itself packed into a pointer, not an address. A timer that fires for an
// upload already stopped finds neither session nor record and changes nothing.
void MscpStreamingClient::DestroyClientSessionCallback(int timerId, void* argument) {
    (void)timerId;
    const int transferId = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_STATUS, "Destroying Client ID = %d", transferId);
    boost::shared_ptr<StreamingClientInterface> session;
    std::list<_TransportItemStatus> reports;
    {
        boost::unique_lock<boost::mutex> lock(map_mutex_);
        // A completed upload lost its record in ReportCompleted, so status 4 is reported only for
        // one that still has a record.
        for (auto it = itemstatus_list.begin(); it != itemstatus_list.end();) {
            if ((*it)->transfer_id != transferId) {
                ++it;
                continue;
            }
            (*it)->status = 4;
            reports.push_back(**it);
            it = itemstatus_list.erase(it);
        }
        auto found = active_session_map.find(transferId);
        if (found != active_session_map.end()) {
            session = found->second;
            active_session_map.erase(found);
        }
        for (auto it = client_transfer_map.begin(); it != client_transfer_map.end();) {
            if (it->second == transferId)
                it = client_transfer_map.erase(it);
            else
                ++it;
        }
        __AwaitProgress(lock, transferId);
    }
    __Report(reports);
    // Gives up this reference outside map_mutex_ and after the report; if it is the last one, the
    // session is destroyed here.
    session.reset();
}

// Counts as a failure only while the transfer is running, for example when the socket closes
// before the final answer.
void MscpStreamingClient::ExceptionNotificationClient(int handlerId, int clientId,
                                                      qnd_upnp::streaming::HTTPException event) {
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Exception Notfication for client_id %d", clientId);
    int transferId = 0;
    boost::shared_ptr<StreamingClientInterface> session = __SessionOfClient(clientId, transferId);
    if (!session) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, " No matching session found in Active session map!");
        return;
    }
    // The end of the connection of an upload that has ended already changes nothing.
    if (session->GetStatus() != TRANSFER_RUNNING) return;
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_STATUS, "%s For client_handler_id = %d, client_id = %d",
            ExceptionName(event), handlerId, clientId);
    __Fail(transferId, session);
}

// Owns header and body: the session only borrows them during HandleResponsePacket, and each path
// out frees what it was given. The body is freed only when length is not 0.
void MscpStreamingClient::HTTPResponseReceived(int handlerId, int clientId,
                                               qnd_upnp::streaming::ResHeaderInfo* header,
                                               void* body, unsigned int length, bool complete) {
    if (!header) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Invalid response header");
        if (length) qnd_upnp::streaming::Free(body);
        return;
    }
    int transferId = 0;
    boost::shared_ptr<StreamingClientInterface> session = __SessionOfClient(clientId, transferId);
    if (!session) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO,
                "Get Client instance not found in Active session map!");
        qnd_upnp::streaming::FreeResponseHeader(header);
        if (length) qnd_upnp::streaming::Free(body);
        return;
    }
    const bool handled = session->HandleResponsePacket(handlerId, header, body, length, complete);
    qnd_upnp::streaming::FreeResponseHeader(header);
    if (length) qnd_upnp::streaming::Free(body);
    if (!handled) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "HandleResponsePacket failed!");
        // After a false return, a running transfer goes on and a stopped one needs no report. For
        // a failed one only the report is due, as the session has already set its status.
        if (session->GetStatus() == TRANSFER_RUNNING) return;
        if (session->GetStatus() == TRANSFER_FAILED) UpdateTransferSatus(transferId);
        return;
    }
    UpdateProgress(transferId);
}

void MscpStreamingClient::ClientPayloadReceived(int handlerId, int clientId, void* data,
                                                unsigned int length, bool complete) {
    (void)handlerId;
    // An empty piece means nothing unless it ends the body.
    if (length == 0 && !complete) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " Invalid payload!");
        return;
    }
    int transferId = 0;
    boost::shared_ptr<StreamingClientInterface> session = __SessionOfClient(clientId, transferId);
    if (!session) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR,
                " Get Client instance not found in Active session map!");
        if (length) qnd_upnp::streaming::Free(data);
        return;
    }
    // An empty last piece is passed on as a null pointer, so a session must look at the length
    // before it reads data.
    const bool handled = session->HandlePayload(length ? data : nullptr, length, complete);
    if (length) qnd_upnp::streaming::Free(data);
    if (!handled) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "HandlePayload failed!");
        // If the upload has already completed, its record is gone and this sends no status 4.
        __Fail(transferId, session);
        return;
    }
    UpdateProgress(transferId);
}

// Keeps a POST upload going: HandlePayloadSent hands over the next piece before the progress of
// the written one is reported. After the last piece the progress stays at 99 % at most until
// HTTPResponseReceived brings the 2xx answer.
void MscpStreamingClient::POSTClientPayloadSent(int handlerId, int clientId, unsigned int bytes) {
    int transferId = 0;
    boost::shared_ptr<StreamingClientInterface> session = __SessionOfClient(clientId, transferId);
    if (!session) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_STATUS, "Post client not found with id %d", clientId);
        return;
    }
    if (!session->HandlePayloadSent(handlerId, bytes)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "HandlePayloadSent failed for client id %d",
                clientId);
        __Fail(transferId, session);
        return;
    }
    UpdateProgress(transferId);
}

}  // namespace mscp
}  // namespace lontavo
