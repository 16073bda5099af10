/*
 * Runs the streaming engine as one reference-counted manager that owns the event loops, the worker
 * threads and the tables of listeners and clients. Calls arrive with an id, look up the listener
 * or session in its table and are forwarded with no table lock held. Workers start with the first
 * listener or asynchronous client and are dealt to the loops; one runs a loop while the others
 * stand by for blocking calls. Network events remove and add listeners inside the stored
 * configurations. Teardown closes the listeners and connections first, then stops and joins the
 * workers, and runs once per manager.
 */
#include "streaming/StreamingManager.h"

#include "network/NetworkLayer.h"
#include "streaming/OutgoingSession.h"
#include "streaming/OutgoingSyncSession.h"
#include "streaming/TCPServer.h"
#include "utils/QNDLog.h"

#include <boost/bind/bind.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_STREAMING;

namespace qnd_upnp {
namespace streaming {

namespace nl = network_layer;

// These objects are allocated and not deleted, so they outlive the destruction of statics at
// process exit. A thread that is still running then finds the pointer and the mutexes intact.
boost::shared_ptr<StreamingManager>& StreamingManager::m_instance_ =
    *new boost::shared_ptr<StreamingManager>();
int StreamingManager::ref_count_ = 0;
boost::mutex& StreamingManager::m_singleton_mutex_ = *new boost::mutex;
boost::recursive_mutex& StreamingManager::m_server_list_mutex_ = *new boost::recursive_mutex;
boost::mutex& StreamingManager::m_client_list_mutex_ = *new boost::mutex;
boost::mutex& StreamingManager::m_sync_client_list_mutex_ = *new boost::mutex;

namespace {

constexpr int kWorkerThreads = 20;
constexpr int kFirstConfigId = 100;
// Listener ids start where client ids end: clients stay below 1000 and listeners count up from
// 1000. An id passed to SendPayload can therefore not mean both the client handler and a listener.
constexpr int kFirstServerId = 1000;
constexpr int kClientIdLimit = 1000;
constexpr char kAllInterfaces[] = "ALL_INTERFACES";
// A worker that stands by runs its loop in steps of at most this long, and looks between them
// whether the blocking call it stands in for has ended.
constexpr std::chrono::milliseconds kStandByStep(20);

// The crew of the loop that the calling thread works for; null on other threads.
thread_local StreamingManager::LoopCrew* t_crew = nullptr;

// The first client id of the settings, kept within the ids the engine hands out.
int FirstClientId() {
    unsigned first = GetStreamingSettings().first_client_id;
    // Accepts values above the handler id and below 1000. With a handler id of 100, a setting of
    // 500 is kept, while 100 or 1000 falls back to 101.
    if (first <= static_cast<unsigned>(kClientHandlerId) || first >= kClientIdLimit)
        return kClientHandlerId + 1;
    return static_cast<int>(first);
}

}  // namespace

// Marks the calling worker as blocked for as long as the object lives, so that a standing-by
// worker runs the loop in its place. On a thread that belongs to no crew it does nothing, and code
// that may run on either kind of thread can use it freely. The count changes under the crew's
// mutex; otherwise a worker could test it, miss the change and then sleep through the wake-up.
StreamingManager::BlockingCall::BlockingCall() : crew_(t_crew) {
    LoopCrew* crew = static_cast<LoopCrew*>(crew_);
    if (crew == nullptr) return;
    std::lock_guard<std::mutex> lock(crew->mutex);
    ++crew->blocked;
    crew->wake.notify_all();
}

StreamingManager::BlockingCall::~BlockingCall() {
    LoopCrew* crew = static_cast<LoopCrew*>(crew_);
    if (crew == nullptr) return;
    // No wake-up is needed here: workers that stand in look at the count between their steps and
    // go back to waiting when it reaches zero.
    std::lock_guard<std::mutex> lock(crew->mutex);
    --crew->blocked;
}

// Keeps its own copy of the callbacks, so the caller's structure need not outlive the
// configuration. The port is the requested one, not the bound one, because listeners added later
// on other interfaces ask for it again.
configuration_server_info::configuration_server_info(int const& id_, std::string interface_,
                                                     int const& port_,
                                                     ServerAppCallbacks const* callbacks_)
    : id(id_), interface(interface_), port(port_), callbacks(DupServerCallbacks(callbacks_)) {}

// The listeners are stopped and released before the callbacks are freed, since listeners added
// after a network event were given this very copy. The last reference should be dropped without
// the server-list lock held, as the stops run here.
configuration_server_info::~configuration_server_info() {
    for (auto const& server : servers) server->Stop();
    servers.clear();
    std::free(callbacks);
}

namespace {

// Loops for the 20 workers: one per `per_loop` workers (at least one, at most one per worker).
unsigned LoopCount(unsigned per_loop) {
    if (per_loop == 0 || per_loop >= static_cast<unsigned>(kWorkerThreads)) return 1;
    // Rounds up: 8 workers per loop give (20 + 7) / 8 = 3 loops, and 1 per loop gives 20. A
    // setting of 0, or of 20 and more, gives a single loop.
    return (static_cast<unsigned>(kWorkerThreads) + per_loop - 1) / per_loop;
}

}  // namespace

// Builds the loops and their crews but starts no thread; that is left to _StartWorkers, so a
// process that uses blocking clients alone gets no workers.
StreamingManager::StreamingManager()
    : event_listener_id_(-1),
      // One thread runs a loop at a time (the others stand by): completions and posts stay on
      // it instead of waking a second thread for the reactor at every event.
      io_service_(1),
      loops_in_use_(0),
      next_loop_(0),
      threads_running_(false),
      torn_down_(false),
      next_server_id_(kFirstServerId),
      next_config_id_(kFirstConfigId),
      client_handler_id_(kClientHandlerId),
      next_client_id_(FirstClientId()),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      registered_(false) {
    unsigned per_loop = GetStreamingSettings().worker_threads_per_loop;
    unsigned count = LoopCount(per_loop);
    loops_.push_back(&io_service_);
    for (unsigned i = 1; i < count; ++i) {
        extra_loops_.emplace_back(new boost::asio::io_service(1));
        loops_.push_back(extra_loops_.back().get());
    }
    // Crew i belongs to loop i. StartStreamingThreads relies on this order when it counts how many
    // loops have a worker.
    for (boost::asio::io_service* loop : loops_) {
        crews_.emplace_back(new LoopCrew);
        crews_.back()->loop = loop;
    }
    // A work object keeps run() from returning while its loop has nothing to do, so idle workers
    // stay in place until StopStreamingThreads.
    for (boost::asio::io_service* loop : loops_) {
        works_.emplace_back(new boost::asio::io_service::work(*loop));
    }
}

// Hands out the served loops in turn: with three in use, successive calls give loops 0, 1, 2 and 0
// again. Before the workers start, or with one loop served, it is the first loop.
boost::asio::io_service& StreamingManager::NextLoop() {
    unsigned in_use = loops_in_use_.load(std::memory_order_acquire);
    if (in_use <= 1) return io_service_;
    return *loops_[next_loop_.fetch_add(1, std::memory_order_relaxed) % in_use];
}

std::vector<boost::asio::io_service*> StreamingManager::ServingLoops() {
    unsigned in_use = loops_in_use_.load(std::memory_order_acquire);
    if (in_use <= 1) return std::vector<boost::asio::io_service*>(1, &io_service_);
    // Just the leading loops are returned, because when fewer threads than loops could be created
    // the later loops have nobody to run them.
    return std::vector<boost::asio::io_service*>(loops_.begin(), loops_.begin() + in_use);
}

StreamingManager::~StreamingManager() {
    // Normally torn down already; a manager dropped without it must still not leave worker
    // threads running on a destroyed loop.
    _TearDown();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Unlike GetInstance, this does not create a manager and may return an empty pointer.
boost::shared_ptr<StreamingManager> StreamingManager::GetExistingInstance() {
    return boost::atomic_load(&m_instance_);
}

// Returns the current manager, creating one if there is none. The first check is an atomic load
// without the mutex, which keeps the common case cheap. The second check under the mutex ensures
// that two threads arriving together do not build two managers. Creating a manager does not take a
// reference; AddReference does that.
boost::shared_ptr<StreamingManager> StreamingManager::GetInstance() {
    boost::shared_ptr<StreamingManager> instance = boost::atomic_load(&m_instance_);
    if (instance) return instance;
    boost::mutex::scoped_lock lock(m_singleton_mutex_);
    if (!m_instance_) {
        boost::shared_ptr<StreamingManager> created(new StreamingManager());
        int id = -1;
        if (nl::RegisterNetworkEventListener(created.get(), id) != 0 || id < 0) {
            // A failed registration is not fatal: the manager still serves, but it gets no network
            // events and has nothing to unregister in _TearDown.
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_DEBUG, "Register Network Event Listener failed.");
        } else {
            created->event_listener_id_ = id;
            created->registered_ = true;
        }
        // Published after its registration fields are set, since other threads can pick the
        // pointer up without the mutex from this moment on.
        boost::atomic_store(&m_instance_, created);
    }
    return m_instance_;
}

bool StreamingManager::AddReference() {
    if (!GetInstance()) return false;
    boost::mutex::scoped_lock lock(m_singleton_mutex_);
    // The instance can have been released between the two steps; the reference then belongs
    // to a fresh one.
    if (!m_instance_) {
        // GetInstance locks the same mutex, which is not recursive, so it must be released around
        // the call.
        lock.unlock();
        if (!GetInstance()) return false;
        lock.lock();
    }
    ++ref_count_;
    return true;
}

// Works in two stages. Under the singleton mutex it lowers the count and, at zero, takes the
// manager out of the shared pointer. The teardown follows with that mutex released, because it
// joins workers whose callbacks may themselves call GetInstance and would wait for the mutex.
bool StreamingManager::DeleteReference() {
    boost::shared_ptr<StreamingManager> victim;
    {
        boost::mutex::scoped_lock lock(m_singleton_mutex_);
        if (ref_count_ <= 0) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR,
                    "StreamingManager::DeleteReference without a reference, nothing changed");
            return false;
        }
        --ref_count_;
        if (ref_count_ > 0) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_DEBUG,
                    "StreamingManager::DeleteReference Ref Count [%d]", ref_count_);
            return true;
        }
        // The count reaches 0 and the manager leaves in the same step: an initialise that comes
        // now creates a fresh manager instead of finding this one stopped.
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "Stopping streaming threads");
        victim = m_instance_;
        boost::atomic_store(&m_instance_, boost::shared_ptr<StreamingManager>());
    }
    if (!victim) return true;
    bool on_worker = false;
    {
        // The list of threads changes when workers start or stop, so the membership test needs the
        // thread mutex.
        boost::recursive_mutex::scoped_lock lock(victim->thread_mutex_);
        on_worker = victim->thread_group_.is_this_thread_in();
    }
    if (on_worker) {
        // A worker cannot join itself: the teardown runs on a thread of its own, which also
        // keeps the manager alive until every worker has left the loop.
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR,
                "Last reference released on a streaming worker thread");
        boost::thread reaper([victim]() {
            pthread_setname_np(pthread_self(), "qnd-stream-end");
            victim->_TearDown();
        });
        reaper.detach();
        return true;
    }
    victim->_TearDown();
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_DEBUG, "StreamingManager::DeleteReference Ref Count [%d]",
            0);
    return true;
}

// Ends a manager that nobody holds a reference on, such as one that GetInstance created by itself.
// With a count of 1 or more it leaves everything as it is.
void StreamingManager::DestroyInstance() {
    boost::shared_ptr<StreamingManager> victim;
    {
        boost::mutex::scoped_lock lock(m_singleton_mutex_);
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_DEBUG,
                "StreamingManager::DestroyInstance Ref Count [%d]", ref_count_);
        if (!m_instance_ || ref_count_ >= 1) return;
        victim = m_instance_;
        boost::atomic_store(&m_instance_, boost::shared_ptr<StreamingManager>());
    }
    victim->_TearDown();
}

int StreamingManager::GetReferenceCount() {
    boost::mutex::scoped_lock lock(m_singleton_mutex_);
    return ref_count_;
}

// Ends the manager's work for good. The first caller does the work; a later one, including the
// destructor, sees the flag and returns at once. The order matters: no new network events, then no
// listeners and sessions, then no threads.
void StreamingManager::_TearDown() {
    std::vector<boost::thread*> workers;
    {
        boost::recursive_mutex::scoped_lock lock(thread_mutex_);
        // _StartWorkers tests this flag under the same mutex, so it cannot start workers once the
        // teardown has begun.
        if (torn_down_) return;
        torn_down_ = true;
    }
    if (registered_.exchange(false)) nl::UnRegisterEventListener(event_listener_id_);

    // Every socket is shut down before the workers are joined, so that no worker stays blocked
    // on a connection (a blocking client reading on a worker among them).
    std::list<boost::shared_ptr<configuration_server_info> > configs;
    {
        boost::recursive_mutex::scoped_lock lock(m_server_list_mutex_);
        // The list is emptied by a swap and the configurations are destroyed after the lock is
        // released, so stopping their listeners does not happen under the server-list lock.
        // Rebuilding the index from the empty list makes later lookups by listener id fail.
        configs.swap(server_config_list_);
        _RebuildServerIndexLocked();
    }
    configs.clear();
    std::map<int, boost::shared_ptr<OutgoingSession> > clients;
    {
        boost::mutex::scoped_lock lock(m_client_list_mutex_);
        clients.swap(client_session_map_);
    }
    for (auto const& entry : clients) entry.second->CloseConnection();
    std::map<int, boost::shared_ptr<OutgoingSyncSession> > sync_clients;
    {
        boost::mutex::scoped_lock lock(m_sync_client_list_mutex_);
        sync_clients.swap(sync_client_session_map_);
    }
    for (auto const& entry : sync_clients) entry.second->CloseConnection();
    // A nonzero counter makes the eventfd readable, which wakes a thread polling it. The
    // descriptor is nonblocking, so this write cannot hold up the teardown.
    if (wake_fd_ >= 0) {
        uint64_t one = 1;
        ssize_t written = ::write(wake_fd_, &one, sizeof one);
        (void)written;
    }
    StopStreamingThreads();
    // The references taken from the tables are kept until the workers have been joined. A session
    // whose last reference they are is thus not destroyed while a worker may still be running its
    // handlers.
    clients.clear();
    sync_clients.clear();
}

// Adds count workers to those already there. It does not check for running workers itself;
// _StartWorkers does that with threads_running_.
int StreamingManager::StartStreamingThreads(int const& count) {
    boost::recursive_mutex::scoped_lock lock(thread_mutex_);
    // An empty list of work objects shows that StopStreamingThreads ran before. A stopped loop
    // returns from run() immediately until it is restarted, and the standing-by workers would
    // leave at once if the crews' stopping flags stayed set.
    if (works_.empty()) {
        for (boost::asio::io_service* loop : loops_) {
            if (loop->stopped()) loop->restart();
            works_.emplace_back(new boost::asio::io_service::work(*loop));
        }
        for (auto& crew : crews_) {
            std::lock_guard<std::mutex> guard(crew->mutex);
            crew->stopping = false;
        }
    }
    for (int i = 0; i < count; ++i) {
        int index = static_cast<int>(threads_.size()) + 1;
        // Workers are dealt to the loops in turn, so each loop gets as many; the first of each
        // runs it, the others stand by.
        LoopCrew* crew = crews_[threads_.size() % crews_.size()].get();
        bool first = threads_.size() < crews_.size();
        try {
            boost::thread* worker = thread_group_.create_thread(
                boost::bind(&StreamingManager::_WorkerMain, this, crew, first));
            char name[32];
            // Linux limits a thread name to 15 characters; the remainder by 100 keeps the number
            // at two digits and the name at 13.
            std::snprintf(name, sizeof name, "qnd-stream-%02d", index % 100);
            pthread_setname_np(worker->native_handle(), name);
            threads_.push_back(worker);
        } catch (std::exception const& e) {
            // If the system refuses another thread, the ones already created are kept and the
            // engine goes on with fewer.
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", e.what());
            break;
        }
    }
    threads_running_ = true;
    // The first workers go to different loops, so the smaller of the two sizes is the number of
    // loops that have a runner. Two threads for three loops give 2, and NextLoop then leaves the
    // third loop out. The release store pairs with the acquire loads in NextLoop and ServingLoops.
    std::size_t served = threads_.size() < loops_.size() ? threads_.size() : loops_.size();
    loops_in_use_.store(static_cast<unsigned>(served), std::memory_order_release);
    return QND_SUCCESS;
}

// The body of a worker thread. It records the crew in the thread-local pointer, which is how a
// BlockingCall made in a handler finds the right one. An exception thrown by a handler leaves
// run(), and the loop can be run again without a restart, so one bad handler does not cost a
// worker. A normal return means that the loop was stopped.
void StreamingManager::_WorkerMain(LoopCrew* crew, bool first) {
    t_crew = crew;
    if (!first) {
        _StandBy(crew);
        return;
    }
    for (;;) {
        try {
            crew->loop->run();
            return;
        } catch (std::exception const& e) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", e.what());
        }
    }
}

// Sleeps until a worker of the same loop enters a blocking call, runs the loop in short steps
// while that lasts, and then sleeps again. Several workers may stand in together, so a handler
// that blocks on one of them leaves others to continue.
void StreamingManager::_StandBy(LoopCrew* crew) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(crew->mutex);
            // The condition is tested before sleeping and after waking, so a notification sent
            // earlier is not lost and a spurious wake-up has no effect.
            crew->wake.wait(lock, [crew] { return crew->stopping || crew->blocked > 0; });
            if (crew->stopping) return;
        }
        // A worker of the loop is held in a blocking call: run the loop meanwhile.
        for (;;) {
            {
                // The lock covers just the test. A handler run below may create a BlockingCall,
                // which takes this same non-recursive mutex.
                std::lock_guard<std::mutex> lock(crew->mutex);
                if (crew->stopping || crew->blocked == 0) break;
            }
            try {
                // Runs at most one handler and waits up to 20 ms for it. The limit applies to the
                // waiting, not to the handler, so with an idle loop the end of the blocking call
                // is noticed within about that time.
                crew->loop->run_one_for(kStandByStep);
            } catch (std::exception const& e) {
                QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", e.what());
            }
            // A stopped loop returns from run_one_for immediately, so staying here would spin.
            // StopStreamingThreads sets the stopping flag before it stops the loops, and the outer
            // wait then ends this worker.
            if (crew->loop->stopped()) break;
        }
        // The loop's reactor may have been left queued while the first worker went to sleep:
        // a handler posted from outside the loop wakes that worker to take the loop again.
        crew->loop->post([] {});
    }
}

// Stops the loops and joins the workers. Handlers still queued are not run by these workers after
// the stop. It may be called from a worker, which is then left out of the join.
int StreamingManager::StopStreamingThreads() {
    std::vector<boost::thread*> workers;
    {
        boost::recursive_mutex::scoped_lock lock(thread_mutex_);
        // Also serves as the mark by which StartStreamingThreads knows that the loops need a
        // restart.
        works_.clear();
        for (auto& crew : crews_) {
            std::lock_guard<std::mutex> guard(crew->mutex);
            // Set before the loops are stopped, so that a standing-by worker that finds its loop
            // stopped also finds the reason to leave.
            crew->stopping = true;
            crew->wake.notify_all();
        }
        for (boost::asio::io_service* loop : loops_) loop->stop();
        loops_in_use_.store(0, std::memory_order_release);
        // Taking the list away under the lock means that a second stop finds nobody to join, and
        // that GetWorkerThreadCount gives 0 from here on.
        workers.swap(threads_);
        threads_running_ = false;
    }
    // Joined without the lock: a worker that is still in a callback may call into the
    // manager and must be able to get through.
    for (boost::thread* worker : workers) {
        if (worker->get_id() == boost::this_thread::get_id()) continue;
        try {
            worker->join();
        } catch (std::exception const& e) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", e.what());
        }
    }
    boost::recursive_mutex::scoped_lock lock(thread_mutex_);
    for (boost::thread* worker : workers) {
        if (worker->get_id() == boost::this_thread::get_id()) continue;
        // A thread_group deletes the threads it still holds when it is destroyed, so a thread must
        // leave the group before it is deleted here. The calling worker was not joined and
        // therefore stays in the group.
        thread_group_.remove_thread(worker);
        delete worker;
    }
    return QND_SUCCESS;
}

int StreamingManager::ConfigureStreamingThreads(int const& count, bool const& start) {
    // A count of 0 asks for the default of 20 workers. The count has no meaning when stopping.
    if (start) return StartStreamingThreads(count == 0 ? kWorkerThreads : count);
    return StopStreamingThreads();
}

int StreamingManager::GetWorkerThreadCount() {
    boost::recursive_mutex::scoped_lock lock(thread_mutex_);
    return static_cast<int>(threads_.size());
}

// Called before a listener or an asynchronous client is set up. The flag test and the start happen
// under one lock, so two first calls cannot both start 20 workers. The mutex is recursive because
// StartStreamingThreads locks it again.
int StreamingManager::_StartWorkers() {
    boost::recursive_mutex::scoped_lock lock(thread_mutex_);
    if (torn_down_) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Streaming manager not initialized.");
        return STREAMING_MANAGER_NOT_INITIALIZED;
    }
    if (!threads_running_) {
        StartStreamingThreads(kWorkerThreads);
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "Streaming threads initialized");
    }
    return QND_SUCCESS;
}

// Starts listeners in one of two ways. Without an address, the configuration is stored first and
// then filled with a listener per active interface. With an address, one listener is started first
// and the configuration is stored only if that worked. The index is rebuilt at the end in both
// cases, because lookups by listener id go through it.
int StreamingManager::StartServers(ServerAppCallbacks const* callbacks, char const* ip,
                                   int const& port, stServer** servers, int* configurationId) {
    int rc = _StartWorkers();
    if (rc != QND_SUCCESS) return rc;
    if (ip == nullptr) {
        boost::recursive_mutex::scoped_lock lock(m_server_list_mutex_);
        boost::shared_ptr<configuration_server_info> configuration =
            boost::make_shared<configuration_server_info>(next_config_id_, kAllInterfaces, port,
                                                          callbacks);
        // The configuration stays listed even if no interface yields a listener, so that an
        // interface which appears later can still get one from ConfigureStreamingServers.
        server_config_list_.push_back(configuration);
        *configurationId = next_config_id_;
        ++next_config_id_;
        int rc = _CreateServerOnAllNWInterfaces(callbacks, port, configuration, servers);
        _RebuildServerIndexLocked();
        return rc;
    }
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Got request to start on interface %s", ip);
    nl::NetInfo info;
    if (nl::GetNetworkInterfaceByIP(ip, info) != 0) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Network Info Not found for interface %s", ip);
        return STREAMING_NETWORK_INFO_NOT_FOUND;
    }
    // Held until the end, as it also guards the two id counters: the ids used below must still be
    // the current ones when they are raised.
    boost::recursive_mutex::scoped_lock lock(m_server_list_mutex_);
    boost::shared_ptr<TCPServer> server = boost::make_shared<TCPServer>(
        callbacks, ip, info.name, port, io_service_, next_server_id_, this);
    // Receives the port that the listener really got. The node given to the caller carries this
    // one, while the configuration keeps the requested port.
    int bound = 0;
    if (server->Start(bound) != QND_SUCCESS) {
        server->Stop();
        return STREAMING_LISTEN_FAILED;
    }
    boost::shared_ptr<configuration_server_info> configuration =
        boost::make_shared<configuration_server_info>(next_config_id_, info.name, port, callbacks);
    server_config_list_.push_back(configuration);
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Streaming server started on %s", ip);
    AddServerInfo(next_server_id_, ip, info.name, bound, servers);
    configuration->servers.push_back(server);
    *configurationId = next_config_id_;
    ++next_server_id_;
    ++next_config_id_;
    _RebuildServerIndexLocked();
    return QND_SUCCESS;
}

// Gives each active interface its own listener and skips those where the start fails, which is why
// the result is success even for an empty set. The caller holds the server-list lock and rebuilds
// the index afterwards.
int StreamingManager::_CreateServerOnAllNWInterfaces(
    ServerAppCallbacks const* callbacks, int const& port,
    boost::shared_ptr<configuration_server_info> configuration, stServer** servers) {
    std::vector<nl::NetInfo> interfaces;
    nl::GetActiveSelectedNetworkInterfaces(&interfaces);
    for (nl::NetInfo const& info : interfaces) {
        boost::shared_ptr<TCPServer> server = boost::make_shared<TCPServer>(
            callbacks, info.ip, info.name, port, io_service_, next_server_id_, this);
        int bound = 0;
        if (server->Start(bound) != QND_SUCCESS) {
            server->Stop();
            continue;
        }
        AddServerInfo(next_server_id_, info.ip, info.name, bound, servers);
        // Raised just for a listener that started. If the second of three interfaces fails on a
        // fresh manager, the other two get ids 1000 and 1001 with no gap.
        ++next_server_id_;
        configuration->servers.push_back(server);
    }
    return QND_SUCCESS;
}

// Compares interface names, not addresses. The caller holds the server-list lock, which protects
// the vector being walked.
bool StreamingManager::_IsServerRunning(boost::shared_ptr<configuration_server_info> configuration,
                                        std::string const& ifname) {
    for (auto const& server : configuration->servers) {
        if (server->GetInterfaceName() == ifname) return true;
    }
    return false;
}

int StreamingManager::StopServers(int const& configurationId) {
    // Declared outside the locked block, so that the listeners are stopped when this function
    // returns and the server-list lock is already free.
    boost::shared_ptr<configuration_server_info> removed;
    {
        boost::recursive_mutex::scoped_lock lock(m_server_list_mutex_);
        for (auto it = server_config_list_.begin(); it != server_config_list_.end(); ++it) {
            if ((*it)->id == configurationId) {
                removed = *it;
                server_config_list_.erase(it);
                _RebuildServerIndexLocked();
                break;
            }
        }
    }
    if (!removed) return STREAMING_SERVER_NOT_FOUND;
    return QND_SUCCESS;  // the configuration's destructor stops its listeners
}

// Builds a fresh map and publishes it with one atomic store, without touching the old one. A
// reader that loaded the previous map goes on using it undisturbed. The server-list lock must be
// held, and the rebuild has to follow a change of the listeners, or lookups would miss new
// listeners and keep removed ones alive.
void StreamingManager::_RebuildServerIndexLocked() {
    boost::shared_ptr<std::map<int, boost::shared_ptr<TCPServer> > > index(
        new std::map<int, boost::shared_ptr<TCPServer> >());
    for (auto const& configuration : server_config_list_) {
        for (auto const& server : configuration->servers) {
            index->insert(std::make_pair(server->GetServerId(), server));  // the first one wins
        }
    }
    boost::atomic_store(
        &server_index_,
        boost::shared_ptr<std::map<int, boost::shared_ptr<TCPServer> > const>(index));
}

// Looks a listener up without a lock, from the last published index. The copied pointer keeps the
// listener object alive for the caller, even if it is stopped and removed right afterwards.
bool StreamingManager::GetServer(int listenerId, boost::shared_ptr<TCPServer>& out) {
    boost::shared_ptr<std::map<int, boost::shared_ptr<TCPServer> > const> index =
        boost::atomic_load(&server_index_);
    if (!index) return false;
    auto it = index->find(listenerId);
    if (it == index->end()) return false;
    out = it->second;
    return true;
}

bool StreamingManager::GetSessionInfo(int const& listenerId, int const& sessionId,
                                      boost::shared_ptr<IncomingSession>& out) {
    boost::shared_ptr<TCPServer> server;
    if (GetServer(listenerId, server)) {
        // The listener is kept by its shared pointer, so its own lock is taken without the
        // server-list lock held.
        if (server->FindSession(sessionId, out)) return true;
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Session not found on the server.");
    }
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Server not found in the list.");
    return false;
}

stServer* StreamingManager::GetConfiguredServerList(int const& listenerId) {
    boost::shared_ptr<TCPServer> server;
    if (!GetServer(listenerId, server)) return nullptr;
    // Starts as an empty list, so AddServerInfo appends the one node of the result to it.
    stServer* node = nullptr;
    AddServerInfo(listenerId, server->GetIP(), server->GetInterfaceName(), server->GetPort(),
                  &node);
    return node;
}

int StreamingManager::GetStreamingServerPort(int configurationId, char const* ip, int* port) {
    if (ip == nullptr || port == nullptr) return STREAMING_SERVER_NOT_FOUND;
    // Walks the list under its lock instead of using the index, because the index knows listener
    // ids but not configuration ids.
    boost::recursive_mutex::scoped_lock lock(m_server_list_mutex_);
    for (auto const& configuration : server_config_list_) {
        if (configuration->id != configurationId) continue;
        for (auto const& server : configuration->servers) {
            if (server->GetIP() == ip) {
                *port = server->GetPort();
                return QND_SUCCESS;
            }
        }
        // Configuration ids are unique, so the search ends with the matching one even when no
        // listener of it has the address.
        return STREAMING_SERVER_NOT_FOUND;
    }
    return STREAMING_SERVER_NOT_FOUND;
}

int StreamingManager::SendResponse(int const& listenerId, int const& sessionId,
                                   ResHeaderInfo const* response, bool const& close) {
    boost::shared_ptr<TCPServer> server;
    if (!GetServer(listenerId, server)) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Server %d not found.", listenerId);
        return STREAMING_SERVER_NOT_FOUND;
    }
    return server->SendResponse(sessionId, response, close);
}

int StreamingManager::SendPayload(int const& id, int const& sessionId, void* data,
                                  unsigned int const& length, bool const& last) {
    // The handler id selects the asynchronous clients, and sessionId is then the client id. Other
    // values are listener ids, and sessionId names a session of that listener.
    if (id == client_handler_id_) {
        boost::shared_ptr<OutgoingSession> session;
        {
            boost::mutex::scoped_lock lock(m_client_list_mutex_);
            auto it = client_session_map_.find(sessionId);
            if (it != client_session_map_.end()) session = it->second;
        }
        if (!session) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Session id %d not found.", sessionId);
            return STREAMING_SESSION_NOT_FOUND;
        }
        // The list lock is already released here; the local reference keeps the session alive
        // during the call.
        return session->RegisterWrite(data, length, last);
    }
    boost::shared_ptr<TCPServer> server;
    if (!GetServer(id, server)) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Server not found with profile id %d.", id);
        return STREAMING_SERVER_NOT_FOUND;
    }
    return server->SendPayload(sessionId, data, length, last);
}

int StreamingManager::SendFilePayload(int const& listenerId, int const& sessionId, int fd,
                                      long long offset, unsigned int length, bool last) {
    boost::shared_ptr<TCPServer> server;
    if (!GetServer(listenerId, server)) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Server %d not found.", listenerId);
        return STREAMING_SERVER_NOT_FOUND;
    }
    return server->SendFilePayload(sessionId, fd, offset, length, last);
}

int StreamingManager::RemoveServerInstance(int const& listenerId, int const& sessionId) {
    boost::shared_ptr<TCPServer> server;
    if (!GetServer(listenerId, server)) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Server %d not found.", listenerId);
        return STREAMING_SERVER_NOT_FOUND;
    }
    // Nothing is reported back, so an unknown session id on a known listener counts as a success
    // as well.
    server->SessionCompleted(sessionId);
    return QND_SUCCESS;
}

int StreamingManager::GetRunningSessionInfo(stRunningSession** sessions) {
    // The sessions are copied out under the lock and questioned after it is released, so this lock
    // is not held while a session or listener takes its own. The listeners below are treated in
    // the same way.
    std::vector<boost::shared_ptr<OutgoingSession> > clients;
    {
        boost::mutex::scoped_lock lock(m_client_list_mutex_);
        for (auto const& entry : client_session_map_) clients.push_back(entry.second);
    }
    stRunningSession* head = nullptr;
    // Points at the link that receives the next node, so an empty list needs no special case.
    stRunningSession** tail = &head;
    for (auto const& client : clients) {
        std::string host;
        client->GetOutgoingSessionIp(host);
        // A client whose address is not known is left out of the list.
        if (host.empty()) continue;
        if (!AppendRunningSession(tail, host.c_str(), 1)) {
            FreeRunningSession(head);
            return QND_FAILURE;
        }
    }
    std::vector<boost::shared_ptr<TCPServer> > servers;
    {
        boost::recursive_mutex::scoped_lock lock(m_server_list_mutex_);
        for (auto const& configuration : server_config_list_) {
            for (auto const& server : configuration->servers) servers.push_back(server);
        }
    }
    for (auto const& server : servers) {
        stRunningSession* nodes = nullptr;
        if (server->GetAllConnectedDeviceInfo(&nodes) != QND_SUCCESS) continue;
        *tail = nodes;
        while (*tail != nullptr) tail = &(*tail)->next;
    }
    *sessions = head;
    return QND_SUCCESS;
}

int StreamingManager::_TakeClientId(int* clientId) {
    // Both client maps are locked by the caller. Ids wrap from 999 back to 101; an id still
    // held by a live session is skipped.
    for (int tries = 0; tries < kClientIdLimit - client_handler_id_ - 1; ++tries) {
        int id = next_client_id_;
        ++next_client_id_;
        if (next_client_id_ >= kClientIdLimit) next_client_id_ = client_handler_id_ + 1;
        // Both maps are checked because the two kinds of clients share one range of ids, and
        // ClientSessionCompleted gets nothing but the id to tell which session is meant.
        if (client_session_map_.count(id) == 0 && sync_client_session_map_.count(id) == 0) {
            *clientId = id;
            return QND_SUCCESS;
        }
    }
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "No free client id.");
    return STREAMING_ALLOC_FAILED;
}

int StreamingManager::StartClient(ClientAppCallbacks const* callbacks, char const* host,
                                  int const& port, int* clientId) {
    int rc = _StartWorkers();
    if (rc != QND_SUCCESS) return rc;
    // The session gets its own copy of the callbacks. Until the session is created this function
    // owns the copy and frees it on the early returns.
    ClientAppCallbacks* copy = DupClientCallbacks(callbacks);
    if (copy == nullptr || ValidateClientCallbacks(copy) != QND_SUCCESS) {
        std::free(copy);
        return STREAMING_ALLOC_FAILED;
    }
    boost::shared_ptr<OutgoingSession> session;
    {
        // Both maps have to stay still while an id is chosen. The blocking clients' mutex is taken
        // first here and in StartSyncClient; the opposite order in one of them could deadlock.
        boost::mutex::scoped_lock sync_lock(m_sync_client_list_mutex_);
        boost::mutex::scoped_lock lock(m_client_list_mutex_);
        int id = 0;
        rc = _TakeClientId(&id);
        if (rc != QND_SUCCESS) {
            std::free(copy);
            return rc;
        }
        *clientId = id;
        session = boost::make_shared<OutgoingSession>(NextLoop(), copy, id, this);
        // The session is stored and *clientId written before the connect, so the id can already be
        // used when the connection's result arrives. It is therefore set even if Connect then
        // fails.
        client_session_map_[id] = session;
    }
    // Done with the list locks released, so a slow connection does not hold up other clients.
    rc = session->Connect(host, port);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Unable to connect to the server %s", host);
    }
    return rc;
}

// Starts no workers, since a blocking session does its reading and writing on the caller's thread.
// It connects before it gets an id, so a failed connection uses none and leaves nothing in the
// map.
int StreamingManager::StartSyncClient(char const* host, int const& port, int* clientId,
                                      unsigned connectTimeoutMs, unsigned ioTimeoutMs) {
    {
        boost::recursive_mutex::scoped_lock lock(thread_mutex_);
        if (torn_down_) return STREAMING_MANAGER_NOT_INITIALIZED;
    }
    boost::shared_ptr<OutgoingSyncSession> session =
        boost::make_shared<OutgoingSyncSession>(io_service_, 0, this);
    session->SetTimeouts(connectTimeoutMs, ioTimeoutMs);
    int rc = session->Connect(host, port);
    if (rc != QND_SUCCESS) return rc;
    // Same order as in StartClient. If no id is free, the return drops the only reference and the
    // connected session goes with it.
    boost::mutex::scoped_lock sync_lock(m_sync_client_list_mutex_);
    boost::mutex::scoped_lock lock(m_client_list_mutex_);
    int id = 0;
    rc = _TakeClientId(&id);
    if (rc != QND_SUCCESS) return rc;
    // The id is the session's before anyone can find it.
    session->SetSessionId(id);
    sync_client_session_map_[id] = session;
    *clientId = id;
    return QND_SUCCESS;
}

int StreamingManager::SendRequest(int const& clientId, ReqHeaderInfo const* request) {
    boost::shared_ptr<OutgoingSession> session;
    {
        boost::mutex::scoped_lock lock(m_client_list_mutex_);
        auto it = client_session_map_.find(clientId);
        if (it != client_session_map_.end()) session = it->second;
    }
    if (!session) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Session not found for client id %d.",
                clientId);
        return STREAMING_SESSION_NOT_FOUND;
    }
    // The handler id is set before the request is registered, so that it is in place once the
    // session starts to work on it.
    session->SetClientHandlerId(client_handler_id_);
    return session->RegisterWrite(request);
}

namespace {

// Returns a counted copy of the entry, or an empty pointer. The lock ends with this function,
// which matters for the blocking clients: a read can last until its deadline, and
// ClientSessionCompleted must be able to take the lock meanwhile to end it.
template <typename Map>
typename Map::mapped_type FindIn(Map& map, boost::mutex& mutex, int id) {
    boost::mutex::scoped_lock lock(mutex);
    auto it = map.find(id);
    return it == map.end() ? typename Map::mapped_type() : it->second;
}

}  // namespace

int StreamingManager::SendSyncRequest(int const& clientId, ReqHeaderInfo const* request) {
    boost::shared_ptr<OutgoingSyncSession> session =
        FindIn(sync_client_session_map_, m_sync_client_list_mutex_, clientId);
    if (!session) return STREAMING_SESSION_NOT_FOUND;
    session->SetClientHandlerId(client_handler_id_);
    return session->Write(request);
}

int StreamingManager::SendSyncPayload(int const& clientId, void* data, unsigned int const& length,
                                      bool const& last) {
    boost::shared_ptr<OutgoingSyncSession> session =
        FindIn(sync_client_session_map_, m_sync_client_list_mutex_, clientId);
    if (!session) return STREAMING_SESSION_NOT_FOUND;
    return session->Write(data, length, last);
}

int StreamingManager::ReadResponseHeader(int const& clientId, ResHeaderInfo** response, void** body,
                                         unsigned int& length, bool& complete) {
    boost::shared_ptr<OutgoingSyncSession> session =
        FindIn(sync_client_session_map_, m_sync_client_list_mutex_, clientId);
    if (!session) return STREAMING_SESSION_NOT_FOUND;
    // May block until the header has arrived or the deadline passes. The local reference keeps the
    // session alive if its id is removed during that time.
    return session->ReadHeader(response, body, length, complete);
}

int StreamingManager::ReadResponseData(int const& clientId, void** data, unsigned int& length,
                                       bool& complete) {
    boost::shared_ptr<OutgoingSyncSession> session =
        FindIn(sync_client_session_map_, m_sync_client_list_mutex_, clientId);
    if (!session) return STREAMING_SESSION_NOT_FOUND;
    return session->ReadData(data, length, complete);
}

bool StreamingManager::GetClientSessionInfo(int const& clientId,
                                            boost::shared_ptr<OutgoingSession>& out) {
    out = FindIn(client_session_map_, m_client_list_mutex_, clientId);
    if (out) return true;
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Client Session not found in the list.");
    return false;
}

// Ends a client of either kind by its id. The entry is erased under the lock and the session
// closed after it, so of two simultaneous calls just one finds the session, and closing does not
// run with the map locked.
void StreamingManager::ClientSessionCompleted(int const& clientId) {
    boost::shared_ptr<OutgoingSession> session;
    {
        boost::mutex::scoped_lock lock(m_client_list_mutex_);
        auto it = client_session_map_.find(clientId);
        if (it != client_session_map_.end()) {
            session = it->second;
            client_session_map_.erase(it);
        }
    }
    if (session) {
        session->CloseConnection();
        return;
    }
    boost::shared_ptr<OutgoingSyncSession> sync_session;
    {
        boost::mutex::scoped_lock lock(m_sync_client_list_mutex_);
        auto it = sync_client_session_map_.find(clientId);
        if (it != sync_client_session_map_.end()) {
            sync_session = it->second;
            sync_client_session_map_.erase(it);
        }
    }
    // A blocking session that a reader is using is only shut down here; its socket is closed
    // once the reader has let go of it.
    if (sync_session) sync_session->CloseConnection();
}

// Reacts to an interface that goes, comes or changes its address; other events are ignored, as are
// those that arrive after the teardown has begun.
void StreamingManager::OnNetworkChanged(std::string& ifname, nl::NicEvent event) {
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "NW event arrived for interface name %s",
            ifname.c_str());
    {
        boost::recursive_mutex::scoped_lock lock(thread_mutex_);
        if (torn_down_) return;
    }
    if (event == nl::NIC_REMOVED) {
        StopStreamingServers(ifname);
        return;
    }
    if (event != nl::NIC_ADDED && event != nl::NIC_IPCHANGED) return;
    nl::NetInfo info;
    // The event carries the interface name alone, so its current address has to be looked up
    // before listeners can be started on it.
    if (nl::GetNetworkInterface(ifname, info) != 0) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Network Info Not found for interface %s",
                ifname.c_str());
        return;
    }
    ConfigureStreamingServers(info.ip);
}

// Stops the listeners on one interface and takes them out of their configurations. The
// configurations themselves stay, even when empty, so that the listeners can be started again when
// the interface returns.
void StreamingManager::StopStreamingServers(std::string const& ifname) {
    std::vector<Report> reports;
    std::vector<boost::shared_ptr<TCPServer> > stopped;
    {
        boost::recursive_mutex::scoped_lock lock(m_server_list_mutex_);
        for (auto const& configuration : server_config_list_) {
            for (auto it = configuration->servers.begin(); it != configuration->servers.end();) {
                if ((*it)->GetInterfaceName() != ifname) {
                    ++it;
                    continue;
                }
                (*it)->Stop();
                // The callback pointer is copied while the lock is held, because the configuration
                // may be gone by the time the reports are sent.
                reports.push_back(Report{configuration->callbacks->ExceptionNotification,
                                         (*it)->GetServerId(), NETWORK_DISABLED});
                stopped.push_back(*it);
                // erase gives the element after the removed one, so the loop must not step forward
                // itself in this case.
                it = configuration->servers.erase(it);
            }
        }
        if (!stopped.empty()) _RebuildServerIndexLocked();
    }
    // Reported with no engine lock held: a user that holds its own lock while it calls into
    // the engine, and takes that lock in this callback, would otherwise deadlock.
    for (Report const& report : reports) report.notify(report.listener_id, 0, report.event);
}

// Starts a listener on the interface of this address for the configurations that cover it: those
// for all interfaces and those bound to its name. New listeners are reported after the lock is
// released, for the same reason as in StopStreamingServers.
void StreamingManager::ConfigureStreamingServers(std::string const& ip) {
    nl::NetInfo info;
    if (nl::GetNetworkInterfaceByIP(ip, info) != 0) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Network Info Not found for interface %s",
                ip.c_str());
        return;
    }
    std::vector<Report> reports;
    {
        boost::recursive_mutex::scoped_lock lock(m_server_list_mutex_);
        for (auto const& configuration : server_config_list_) {
            if (configuration->interface != kAllInterfaces &&
                configuration->interface != info.name) {
                continue;
            }
            // Keeps a configuration to one listener per interface, so a repeated event does not
            // start a second one.
            if (_IsServerRunning(configuration, info.name)) continue;
            boost::shared_ptr<TCPServer> server = boost::make_shared<TCPServer>(
                configuration->callbacks, ip, info.name, configuration->port, io_service_,
                next_server_id_, this);
            int bound = 0;
            if (server->Start(bound) != QND_SUCCESS) {
                QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Not able to start TCP server!");
                QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS,
                        "Not able to start TCP on interface %s", ip.c_str());
                server->Stop();
                // A configuration that cannot listen here is skipped without a report, and the
                // remaining ones still get their turn.
                continue;
            }
            configuration->servers.push_back(server);
            reports.push_back(Report{configuration->callbacks->ExceptionNotification,
                                     next_server_id_, NETWORK_ENABLED});
            ++next_server_id_;
        }
        if (!reports.empty()) _RebuildServerIndexLocked();
    }
    for (Report const& report : reports) report.notify(report.listener_id, 0, report.event);
}

}  // namespace streaming
}  // namespace qnd_upnp
