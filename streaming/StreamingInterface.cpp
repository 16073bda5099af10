/*
 * Turns the engine's plain function calls into calls on the shared StreamingManager. Arguments are
 * checked before the manager is looked up, so a rejected call does not touch the engine. The
 * lookup and the forwarded call run together as one step inside Guarded, which turns an exception
 * into the failure code its caller chose. Functions that go through InvalidParams and
 * NotInitialized log those two errors, while the blocking-client functions return the same codes
 * silently.
 */
#include "streaming/StreamingInterface.h"

#include "streaming/IncomingSession.h"
#include "streaming/StreamingManager.h"
#include "utils/QNDLog.h"

#include <exception>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_STREAMING;

namespace qnd_upnp {
namespace streaming {
namespace {

// Logs and yields the code in one expression, so that an argument check fits in a single return
// statement.
int InvalidParams() {
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Invalid params.");
    return STREAMING_INVALID_PARAMS;
}

// Returns int, like the forwarded manager calls beside it. A lambda with several return statements
// needs the same type in each of them, which is also why the steps below cast their constants to
// int.
int NotInitialized() {
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Streaming manager not initialized.");
    return STREAMING_MANAGER_NOT_INITIALIZED;
}

// Runs one forwarding step; no exception leaves the engine.
template <typename Result, typename Step>
Result Guarded(Result failure, Step step) {
    // The step runs to its end before Guarded returns, so the lambdas can capture the caller's
    // parameters by reference, output references included. Result is deduced from the failure
    // argument alone, and the step's value is converted to it.
    try {
        return step();
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", e.what());
    } catch (...) {
        // Something thrown that is not a std::exception has no text to print, so a fixed word
        // stands in for it.
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", "unknown");
    }
    return failure;
}

}  // namespace

int InitializeStreamingManager() {
    // The cast makes Guarded return int instead of the constant's own type. An exception while the
    // manager is being built gives the same code as a refused reference.
    return Guarded(static_cast<int>(STREAMING_MANAGER_INIT_FAILED), [] {
        if (!StreamingManager::AddReference()) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Streaming manager initialization failed.");
            return static_cast<int>(STREAMING_MANAGER_INIT_FAILED);
        }
        return static_cast<int>(QND_SUCCESS);
    });
}

int TerminateStreamingManager() {
    return Guarded(static_cast<int>(STREAMING_MANAGER_TERMINATE_FAILED), [] {
        // A false result means that no reference was held, and the count is left as it was.
        if (!StreamingManager::DeleteReference()) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Streaming manager termination failed.");
            return static_cast<int>(STREAMING_MANAGER_TERMINATE_FAILED);
        }
        return static_cast<int>(QND_SUCCESS);
    });
}

int StartServers(ServerAppCallbacks const* callbacks, char const* ip, int port, stServer** servers,
                 int* configurationId) {
    // Port 0 passes this check, and so does a null ip, which the manager takes as a request for
    // every active interface. The two output pointers are checked here because the manager writes
    // through them without a check of its own.
    if (servers == nullptr || configurationId == nullptr || port < 0) return InvalidParams();
    // The callbacks are validated before the manager stores its own copy of them in the
    // configuration.
    if (ValidateServerCallbacks(callbacks) != QND_SUCCESS) return InvalidParams();
    return Guarded(static_cast<int>(QND_FAILURE), [&] {
        // The shared pointer keeps the manager alive for the length of this call, even if another
        // thread releases the last reference meanwhile. The same holds for the other functions
        // that look it up.
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return NotInitialized();
        return manager->StartServers(callbacks, ip, port, servers, configurationId);
    });
}

stServer* GetConfiguredServers(int listenerId) {
    // The result is a pointer, so a bad id, an unknown listener and an exception all come back as
    // null.
    if (listenerId < 0) return nullptr;
    return Guarded(static_cast<stServer*>(nullptr), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        return manager ? manager->GetConfiguredServerList(listenerId) : nullptr;
    });
}

int GetStreamingServerPort(int configurationId, char const* ip, int* port) {
    // Configuration ids are counted up from 100 by the manager, so a value below 1 cannot name
    // one.
    if (configurationId < 1 || ip == nullptr || port == nullptr) return InvalidParams();
    return Guarded(static_cast<int>(QND_FAILURE), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return NotInitialized();
        return manager->GetStreamingServerPort(configurationId, ip, port);
    });
}

int StopServers(int configurationId) {
    if (configurationId < 1) return InvalidParams();
    return Guarded(static_cast<int>(QND_FAILURE), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return NotInitialized();
        return manager->StopServers(configurationId);
    });
}

int StopServerTransfer(int listenerId, int sessionId) {
    if (listenerId < 0 || sessionId < 0) return InvalidParams();
    return Guarded(static_cast<int>(QND_FAILURE), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return NotInitialized();
        return manager->RemoveServerInstance(listenerId, sessionId);
    });
}

int GetServerSessionPeer(int listenerId, int sessionId, std::string& ip) {
    if (listenerId < 0 || sessionId < 0) return InvalidParams();
    return Guarded(static_cast<int>(QND_FAILURE), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return NotInitialized();
        // Receives a counted reference to the session, so it stays valid after the lookup has
        // finished, even if the session ends while its peer address is being read.
        boost::shared_ptr<IncomingSession> session;
        // An unknown listener and an unknown session both make the lookup fail, so they share one
        // code here.
        if (!manager->GetSessionInfo(listenerId, sessionId, session)) {
            return static_cast<int>(STREAMING_SESSION_NOT_FOUND);
        }
        return session->GetConnectedDeviceInfo(ip);
    });
}

int SendHTTPResponse(int listenerId, int sessionId, ResHeaderInfo const* response, bool close) {
    if (listenerId < 0 || sessionId < 0 || response == nullptr) return InvalidParams();
    return Guarded(static_cast<int>(QND_FAILURE), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return NotInitialized();
        return manager->SendResponse(listenerId, sessionId, response, close);
    });
}

int SendHTTPPayload(int id, int sessionId, void* data, unsigned int length, bool last) {
    // Only the ids are checked; data and length go on as they are. The id decides the route inside
    // the manager: the client handler id leads to an asynchronous client, another value to the
    // listener of that number.
    if (id < 0 || sessionId < 0) return InvalidParams();
    return Guarded(static_cast<int>(QND_FAILURE), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return NotInitialized();
        return manager->SendPayload(id, sessionId, data, length, last);
    });
}

int SendHTTPFilePayload(int listenerId, int sessionId, int fd, long long offset,
                        unsigned int length, bool last) {
    // A negative offset is refused here because the parameter is signed, while length is unsigned
    // and needs no such check.
    if (listenerId < 0 || sessionId < 0 || fd < 0 || offset < 0) return InvalidParams();
    return Guarded(static_cast<int>(QND_FAILURE), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return NotInitialized();
        return manager->SendFilePayload(listenerId, sessionId, fd, offset, length, last);
    });
}

int StartClient(ClientAppCallbacks const* callbacks, char const* host, int port, int* clientId) {
    if (host == nullptr || clientId == nullptr || port < 0) return InvalidParams();
    if (ValidateClientCallbacks(callbacks) != QND_SUCCESS) return InvalidParams();
    // An exception during the start is reported as a failed connection, so a caller handles it on
    // the same path as an unreachable host.
    return Guarded(static_cast<int>(STREAMING_CONNECT_FAILED), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return NotInitialized();
        return manager->StartClient(callbacks, host, port, clientId);
    });
}

int SendHTTPRequest(int clientId, ReqHeaderInfo const* request) {
    if (clientId < 0 || request == nullptr) return InvalidParams();
    return Guarded(static_cast<int>(QND_FAILURE), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return NotInitialized();
        return manager->SendRequest(clientId, request);
    });
}

int StartSyncClient(char const* host, int port, int* clientId) {
    // Returned without a log line, unlike StartClient; the other blocking-client functions do the
    // same.
    if (host == nullptr || clientId == nullptr || port < 0) return STREAMING_INVALID_PARAMS;
    return Guarded(static_cast<int>(STREAMING_CONNECT_FAILED), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return static_cast<int>(STREAMING_MANAGER_NOT_INITIALIZED);
        return manager->StartSyncClient(host, port, clientId);
    });
}

int StartSyncClient(char const* host, int port, int* clientId, unsigned connectTimeoutMs,
                    unsigned ioTimeoutMs) {
    if (host == nullptr || clientId == nullptr || port < 0) return STREAMING_INVALID_PARAMS;
    return Guarded(static_cast<int>(STREAMING_CONNECT_FAILED), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return static_cast<int>(STREAMING_MANAGER_NOT_INITIALIZED);
        // Both timeouts are handed on unchecked, because 0 is a valid value that leaves the
        // session's deadline from the settings in place.
        return manager->StartSyncClient(host, port, clientId, connectTimeoutMs, ioTimeoutMs);
    });
}

int SendSyncHTTPRequest(int clientId, ReqHeaderInfo const* request) {
    if (clientId < 0 || request == nullptr) return STREAMING_INVALID_PARAMS;
    // For the blocking calls an exception is given as a socket failure, the same kind of result as
    // a broken connection, so the caller's error path for a lost peer covers it too.
    return Guarded(static_cast<int>(NETWORK_SOCKET_FAILED), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return static_cast<int>(STREAMING_MANAGER_NOT_INITIALIZED);
        return manager->SendSyncRequest(clientId, request);
    });
}

int SendSyncHTTPPayload(int clientId, void* data, unsigned int length, bool last) {
    if (clientId < 0) return STREAMING_INVALID_PARAMS;
    return Guarded(static_cast<int>(NETWORK_SOCKET_FAILED), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return static_cast<int>(STREAMING_MANAGER_NOT_INITIALIZED);
        return manager->SendSyncPayload(clientId, data, length, last);
    });
}

int ReadHTTPHeader(int clientId, ResHeaderInfo** response, void** body, unsigned int& length,
                   bool& complete) {
    // The output parameters are not examined here. They reach the session as they came, and length
    // and complete are references, so the session's values appear directly in the caller's
    // variables.
    if (clientId < 0) return STREAMING_INVALID_PARAMS;
    return Guarded(static_cast<int>(NETWORK_SOCKET_FAILED), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return static_cast<int>(STREAMING_MANAGER_NOT_INITIALIZED);
        return manager->ReadResponseHeader(clientId, response, body, length, complete);
    });
}

int ReadHTTPData(int clientId, void** data, unsigned int& length, bool& complete) {
    if (clientId < 0) return STREAMING_INVALID_PARAMS;
    return Guarded(static_cast<int>(NETWORK_SOCKET_FAILED), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return static_cast<int>(STREAMING_MANAGER_NOT_INITIALIZED);
        return manager->ReadResponseData(clientId, data, length, complete);
    });
}

int StopClientTransfer(int clientId) {
    if (clientId < 0) return InvalidParams();
    return Guarded(static_cast<int>(QND_FAILURE), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) return NotInitialized();
        // The manager searches the asynchronous clients first and the blocking ones next, and
        // returns nothing. An id that has already ended is therefore a success too, which makes a
        // repeated stop harmless.
        manager->ClientSessionCompleted(clientId);
        return static_cast<int>(QND_SUCCESS);
    });
}

int GetRunningSessionInfo(stRunningSession** sessions) {
    // A null output pointer gives the general failure code here, not the invalid-parameter code of
    // the other functions.
    if (sessions == nullptr) return QND_FAILURE;
    return Guarded(static_cast<int>(QND_FAILURE), [&] {
        boost::shared_ptr<StreamingManager> manager = StreamingManager::GetInstance();
        if (!manager) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Streaming manager initialization failed.");
            return static_cast<int>(QND_FAILURE);
        }
        // The chain is collected in a local pointer first, so a failure result leaves the caller
        // with null and not with part of a list.
        stRunningSession* list = nullptr;
        if (manager->GetRunningSessionInfo(&list) != QND_SUCCESS) {
            *sessions = nullptr;
            return static_cast<int>(QND_FAILURE);
        }
        *sessions = list;
        return static_cast<int>(QND_SUCCESS);
    });
}

}  // namespace streaming
}  // namespace qnd_upnp
