#ifndef QND_STREAMING_STREAMINGMANAGER_H
#define QND_STREAMING_STREAMINGMANAGER_H

#include "network/NetworkEventListener.h"
#include "streaming/HeaderInfo.h"
#include "streaming/StreamingRecords.h"

#include <boost/asio.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qnd_upnp {
namespace streaming {

class TCPServer;
class IncomingSession;
class OutgoingSession;
class OutgoingSyncSession;

/// One StartServers call: its listeners follow the interfaces it names.
struct configuration_server_info {
    /// Copies the callback table.
    configuration_server_info(int const& id, std::string interface, int const& port,
                              ServerAppCallbacks const* callbacks);
    /// Stops every listener and frees the table copy.
    ~configuration_server_info();
    configuration_server_info(configuration_server_info const&) = delete;
    configuration_server_info& operator=(configuration_server_info const&) = delete;

    int id;                                            ///< configuration id
    std::string interface;                             ///< "ALL_INTERFACES" or one interface name
    int port;                                          ///< the port asked for
    ServerAppCallbacks* callbacks;                     ///< own copy of the caller's table
    std::list<boost::shared_ptr<TCPServer> > servers;  ///< listeners, one per interface address
};

/// The one object of the streaming engine: the event loop with its 20 worker threads, the
/// server configurations with their listeners, the client sessions, every id of the engine,
/// and the interface events that stop and restart listeners. It lives while references are
/// held; the release of the last one tears everything down and destroys it in one step.
class StreamingManager : public network_layer::NetworkEventListener {
  public:
    ~StreamingManager() override;

    /// The manager, created on first use.
    static boost::shared_ptr<StreamingManager> GetInstance();
    /// The manager when one exists (never creates one).
    static boost::shared_ptr<StreamingManager> GetExistingInstance();
    /// Adds a reference (creating the manager when there is none); false when it cannot be
    /// created.
    static bool AddReference();
    /// Removes a reference; at 0 the manager is torn down and destroyed. False, and nothing
    /// changes, when no reference was held.
    static bool DeleteReference();
    /// Destroys a manager that holds no reference.
    static void DestroyInstance();
    /// The number of references held.
    static int GetReferenceCount();

    /// Starts listeners for a configuration; 0, 1005 or 1007 (1000 once torn down).
    int StartServers(ServerAppCallbacks const* callbacks, char const* ip, int const& port,
                     stServer** servers, int* configurationId);
    /// Ends every listener of a configuration with its sessions; 0 or 1010.
    int StopServers(int const& configurationId);
    /// A new stServer node for the listener, or NULL.
    stServer* GetConfiguredServerList(int const& listenerId);
    /// The bound port of the configuration's listener on that address; 0 or 1010.
    int GetStreamingServerPort(int configurationId, char const* ip, int* port);
    /// The listener with that id.
    bool GetServer(int listenerId, boost::shared_ptr<TCPServer>& out);
    /// A session of a listener, kept alive by `out`.
    bool GetSessionInfo(int const& listenerId, int const& sessionId,
                        boost::shared_ptr<IncomingSession>& out);
    /// Forms the response of a server session; the listener's result or 1010.
    int SendResponse(int const& listenerId, int const& sessionId, ResHeaderInfo const* response,
                     bool const& close);
    /// A payload piece of a server session, or of an asynchronous client when id is 100.
    int SendPayload(int const& id, int const& sessionId, void* data, unsigned int const& length,
                    bool const& last);
    /// A file piece of a server session; the listener's result or 1010.
    int SendFilePayload(int const& listenerId, int const& sessionId, int fd, long long offset,
                        unsigned int length, bool last);
    /// Ends one server session; 0 or 1010.
    int RemoveServerInstance(int const& listenerId, int const& sessionId);
    /// The asynchronous clients, then the server sessions whose request was read; 0 or 1.
    int GetRunningSessionInfo(stRunningSession** sessions);

    /// Starts an asynchronous client; the connection's result, 1012 or 1000.
    int StartClient(ClientAppCallbacks const* callbacks, char const* host, int const& port,
                    int* clientId);
    /// Connects a blocking client on the caller's thread; the connection's result.
    int StartSyncClient(char const* host, int const& port, int* clientId,
                        unsigned connectTimeoutMs = 0, unsigned ioTimeoutMs = 0);
    /// Sends the request of an asynchronous client; the session's result or 1011.
    int SendRequest(int const& clientId, ReqHeaderInfo const* request);
    /// Writes the request of a blocking client; the session's result or 1011.
    int SendSyncRequest(int const& clientId, ReqHeaderInfo const* request);
    /// Writes a body piece of a blocking client; the session's result or 1011.
    int SendSyncPayload(int const& clientId, void* data, unsigned int const& length,
                        bool const& last);
    /// Reads the response header of a blocking client; the session's result or 1011.
    int ReadResponseHeader(int const& clientId, ResHeaderInfo** response, void** body,
                           unsigned int& length, bool& complete);
    /// Reads more body of a blocking client; the session's result or 1011.
    int ReadResponseData(int const& clientId, void** data, unsigned int& length, bool& complete);
    /// The asynchronous session with that id, kept alive by `out`.
    bool GetClientSessionInfo(int const& clientId, boost::shared_ptr<OutgoingSession>& out);
    /// Closes and forgets the client session with that id (asynchronous or blocking).
    void ClientSessionCompleted(int const& clientId);

    /// Starts `count` worker threads running the event loop; 0.
    int StartStreamingThreads(int const& count);
    /// Stops the event loop and joins the workers; 0.
    int StopStreamingThreads();
    /// Starts (count, 20 when 0) or stops the workers; 0.
    int ConfigureStreamingThreads(int const& count, bool const& start);

    /// An interface was added, removed or changed its address.
    void OnNetworkChanged(std::string& ifname, network_layer::NicEvent event) override;
    /// Ends the listeners on that interface and reports NETWORK_DISABLED for each.
    void StopStreamingServers(std::string const& ifname);
    /// Starts listeners on the interface of that address where configurations want them and
    /// reports NETWORK_ENABLED for each.
    void ConfigureStreamingServers(std::string const& ip);

    /// The first event loop (the listeners' acceptors and the blocking clients' sockets live
    /// on it).
    boost::asio::io_service& GetIoService() { return io_service_; }
    /// The event loop for a new connection: the loops that have workers take turns. Each
    /// loop is run by a few of the workers only, so a completion is mostly run by the thread
    /// that waited for it instead of being handed to one of twenty.
    boost::asio::io_service& NextLoop();
    /// The loops that have workers now (at least the first): a listener accepts on each of
    /// them, so that every connection is accepted where it is served.
    std::vector<boost::asio::io_service*> ServingLoops();
    /// The number of event loops (tests).
    int GetLoopCount() const { return static_cast<int>(loops_.size()); }
    /// A descriptor that becomes readable when the manager is torn down: blocking clients wait
    /// on it beside their socket, so that no worker stays blocked through the teardown.
    int GetWakeDescriptor() const { return wake_fd_; }
    /// The number of worker threads running (tests).
    int GetWorkerThreadCount();

    /// Marks a blocking call (a connect, read or write of the blocking client, a name lookup)
    /// on the calling thread: while it lasts, a worker of the thread's loop that stands by runs
    /// the loop, so that the loop's other connections go on. Does nothing on other threads.
    class BlockingCall {
      public:
        BlockingCall();
        ~BlockingCall();
        BlockingCall(BlockingCall const&) = delete;
        BlockingCall& operator=(BlockingCall const&) = delete;

      private:
        void* crew_;
    };

    /// The workers of one event loop. The first runs the loop: every completion of its
    /// connections and everything they post runs on that one thread, with no hand-off to
    /// another. The others stand by and run the loop only while one of its workers is held in a
    /// blocking call.
    struct LoopCrew {
        boost::asio::io_service* loop = nullptr;
        std::mutex mutex;              // guards the two below
        std::condition_variable wake;  // signalled when they change
        int blocked = 0;               // workers of the loop inside a blocking call
        bool stopping = false;         // the workers are being stopped
    };

  private:
    StreamingManager();

    struct Report {
        void (*notify)(int, int, HTTPException);
        int listener_id;
        HTTPException event;
    };

    int _StartWorkers();
    void _TearDown();
    int _TakeClientId(int* clientId);
    int _CreateServerOnAllNWInterfaces(ServerAppCallbacks const* callbacks, int const& port,
                                       boost::shared_ptr<configuration_server_info> configuration,
                                       stServer** servers);
    bool _IsServerRunning(boost::shared_ptr<configuration_server_info> configuration,
                          std::string const& ifname);
    void _WorkerMain(LoopCrew* crew, bool first);
    void _StandBy(LoopCrew* crew);
    void _RebuildServerIndexLocked();

    int event_listener_id_;
    boost::asio::io_service io_service_;
    // The further loops; with io_service_ first, every loop in loops_. Destroyed before
    // io_service_: a handler left in one of them holds only sessions of its own loop.
    std::vector<std::unique_ptr<boost::asio::io_service> > extra_loops_;  // set at construction
    std::vector<boost::asio::io_service*> loops_;                         // set at construction
    std::vector<std::unique_ptr<LoopCrew> > crews_;  // one per loop, set at construction
    std::atomic<unsigned> loops_in_use_;  // loops that have a worker; 0 before the first starts
    std::atomic<unsigned> next_loop_;     // the turn of NextLoop
    // guarded by thread_mutex_
    std::vector<std::unique_ptr<boost::asio::io_service::work> > works_;
    boost::thread_group thread_group_;     // guarded by thread_mutex_
    std::vector<boost::thread*> threads_;  // guarded by thread_mutex_
    bool threads_running_;                 // guarded by thread_mutex_
    bool torn_down_;                       // guarded by thread_mutex_
    boost::recursive_mutex thread_mutex_;
    int next_server_id_;  // guarded by m_server_list_mutex_
    // guarded by m_server_list_mutex_
    std::list<boost::shared_ptr<configuration_server_info> > server_config_list_;
    int next_config_id_;  // guarded by m_server_list_mutex_
    // Every listener by id, a copy replaced (under m_server_list_mutex_) whenever a listener
    // comes or goes: completions and the functions that answer requests find their listener in
    // it without taking the server-list lock. Read with boost::atomic_load.
    boost::shared_ptr<std::map<int, boost::shared_ptr<TCPServer> > const> server_index_;
    // guarded by m_client_list_mutex_
    std::map<int, boost::shared_ptr<OutgoingSession> > client_session_map_;
    int const client_handler_id_;
    int next_client_id_;  // guarded by m_client_list_mutex_
    // guarded by m_sync_client_list_mutex_
    std::map<int, boost::shared_ptr<OutgoingSyncSession> > sync_client_session_map_;
    int wake_fd_;  // set at construction
    std::atomic<bool> registered_;

    // The statics live until the process ends and are never destroyed: a manager still there
    // at exit (one made by a late call) must find its locks whole when its threads run on.
    static boost::shared_ptr<StreamingManager>& m_instance_;  // guarded by m_singleton_mutex_
    static int ref_count_;                                    // guarded by m_singleton_mutex_
    static boost::mutex& m_singleton_mutex_;
    static boost::recursive_mutex& m_server_list_mutex_;
    static boost::mutex& m_client_list_mutex_;
    static boost::mutex& m_sync_client_list_mutex_;
};

}  // namespace streaming
}  // namespace qnd_upnp

#endif
