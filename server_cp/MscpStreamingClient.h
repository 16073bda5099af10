#ifndef QND_SERVER_CP_MSCPSTREAMINGCLIENT_H
#define QND_SERVER_CP_MSCPSTREAMINGCLIENT_H

#include "server_cp/MSCPListeners.h"
#include "server_cp/StreamingClientInterface.h"
#include "server_cp/TransportItemStatus.h"
#include "streaming/StreamingRecords.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <list>
#include <map>
#include <string>

namespace lontavo {
namespace mscp {

/// Uploads to media servers by HTTP POST: a local file posted piece by piece, or a web source
/// fetched by GET and forwarded piece by piece. Each upload has a transfer id of its own
/// (unique for the life of the process) and runs on one asynchronous engine client whose four
/// callbacks are routed here to its session. The transport-status listener hears of an upload
/// whenever its whole percentage grows (status 2; at most 99 until the destination answered
/// 2xx, then 100 and status 3) and of its end without completion (status 4). Locks:
/// `map_mutex_` guards the session maps and the status records and is held for their lookups
/// and changes only: no session, engine, timer or listener call runs under it. A progress
/// report is built under it and delivered after it; an end (stop, completion, failure, removal)
/// waits for the progress deliveries of its transfer that other threads have under way, so no
/// progress reaches the listener after the end's report or after a stop returned. A thread
/// that is itself inside a progress delivery waits for none (two listeners stopping each
/// other's uploads would wait for each other).
class MscpStreamingClient : private QNDUncopyable {
  public:
    /// The singleton, created on first use.
    static MscpStreamingClient* GetInstance();
    /// Deletes the singleton (sessions and records are not touched).
    static void DestroyInstance();
    /// The listener of status reports (null stops them).
    static void SetTransportStatusListener(const MSCPTransportStatusListener* listener);
    /// Starts one upload of `source` (a local path, or any text holding "http://") to
    /// `destination`; 0 and the transfer id, or 1.
    static int PostObject(const std::string& destination, const std::string& source,
                          const std::string& mimeType, int& transferId);
    /// Stops one upload as the application asks: its end is reported (status 4 unless it
    /// completed) and its session freed; 0, or 1 when no upload has that id.
    static int StopStreamingClientSession(int transferId);
    /// Stops every upload and forgets all sessions and records, reporting nothing; 0.
    static int StopAllSession();
    /// The work behind PostObject (kind 2 local file, 8 web source); 0 or non-zero.
    static int StartStreamingClientSession(const std::string& source,
                                           const std::string& destination, int kind,
                                           const std::string& mimeType, int& transferId);
    /// Splits "scheme://host:port[/path]"; false without "://", without a port or with a port
    /// that is no number.
    static bool ParseServerURL(const std::string& url, std::string& host, int& port,
                               std::string& path);
    /// Reports the upload's end without completion (status 4) for every record of the id.
    static void UpdateTransferSatus(int transferId);
    /// Timer callback: removes a stopped upload (argument: its transfer id).
    static void DestroyClientSessionCallback(int timerId, void* argument);
    /// The session of a transfer id (empty when none); for the sessions' own lookups.
    static boost::shared_ptr<StreamingClientInterface> FindSession(int transferId);
    /// Progress of a session: reports when the whole percentage grew.
    static void UpdateProgress(int transferId);
    /// The completion of an upload: 100 % with status 3, its record then removed.
    static void ReportCompleted(int transferId);
    /// Number of uploads with a session (tests).
    static std::size_t SessionCount();

    /// Engine callback: a failure or end of a client's connection.
    static void ExceptionNotificationClient(int handlerId, int clientId,
                                            qnd_upnp::streaming::HTTPException event);
    /// Engine callback: a response header with the body bytes that came with it.
    static void HTTPResponseReceived(int handlerId, int clientId,
                                     qnd_upnp::streaming::ResHeaderInfo* header, void* body,
                                     unsigned int length, bool complete);
    /// Engine callback: a further piece of a response body.
    static void ClientPayloadReceived(int handlerId, int clientId, void* data, unsigned int length,
                                      bool complete);
    /// Engine callback: bytes of a request body were written.
    static void POSTClientPayloadSent(int handlerId, int clientId, unsigned int bytes);

  private:
    MscpStreamingClient() = default;

    static boost::shared_ptr<StreamingClientInterface> __SessionOfClient(int clientId,
                                                                         int& transferId);
    static void __Report(std::list<_TransportItemStatus> const& reports);
    static void __Fail(int transferId, boost::shared_ptr<StreamingClientInterface> const& session);
    /// With `lock` on map_mutex_: waits until no other thread delivers progress of `transferId`
    /// (of any transfer when negative); returns at once inside a progress delivery.
    static void __AwaitProgress(boost::unique_lock<boost::mutex>& lock, int transferId);

    static std::atomic<MscpStreamingClient*> instance_;  // written under singleton_lock_
    static boost::mutex singleton_lock_;                 // guards creation and deletion
    static boost::mutex map_mutex_;                      // guards the three containers below
    static std::map<int, boost::shared_ptr<StreamingClientInterface> > active_session_map;
    static std::map<int, int> client_transfer_map;  // engine client id -> transfer id
    static std::list<boost::shared_ptr<_TransportItemStatus> > itemstatus_list;
    static std::atomic<const MSCPTransportStatusListener*> transport_status_callback;  // atomic
    // Progress deliveries under way: transfer id and delivering thread (guarded by map_mutex_).
    static std::list<std::pair<int, boost::thread::id> > progress_deliveries_;
    static boost::condition_variable progress_delivered_;  // with map_mutex_
    static std::atomic<int> last_transfer_id_;             // raised once per upload
};

}  // namespace mscp
}  // namespace lontavo

#endif
