/*
 * Searches for devices, drops those that stop answering, and limits how many description requests
 * run at once. Init registers the listeners and starts a first search; Rescan multicasts an
 * M-SEARCH and arms a timer whose expiry has unconfirmed devices checked and removed. Requests
 * wait in a registry from which TakeSendable picks what the limits allow, and removing finished
 * ones lets waiting ones go. Timer callbacks post the longer work to one of two workers, which are
 * stopped before the manager goes, as their tasks hold a plain pointer to it.
 */
#include "discovery/CPDiscoveryManager.h"

#include "discovery/CPNetworkStateListener.h"
#include "discovery/DescriptionListener.h"
#include "discovery/DeviceList.h"
#include "discovery/DiscoveryListener.h"
#include "network/NetworkLayer.h"
#include "streaming/StreamingInterface.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/Timer.h"

#include <boost/smart_ptr/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include <exception>
#include <new>
#include <vector>

namespace qnd_upnp {
namespace cp_discovery {

using namespace qnd_utils::log;

const char kFileTransferDeviceType[] = "urn:lontavo-com:device:FileTransferServer";

namespace {

typedef boost::lock_guard<boost::mutex> Lock;

const char kAllDevices[] = "ssdp:all";
const char kRootDevice[] = "upnp:rootdevice";
const char kStandardGroup[] = "239.255.255.250";
const char kSecondGroup[] = "239.255.255.177";
// Sent as MX, the number of seconds over which devices may spread their answers. A validity delay
// shorter than this would judge devices that still had time to answer.
const int kMx = 4;
const int kRequestWorkerId = 0;
// The ids are keys in discovery_threads_ and must differ, so that both workers are filed there and
// CleanUp stops both.
const int kProbeWorkerId = 1;

// The M-SEARCH datagram: six lines, each ended by CR LF.
std::string SearchDatagram(const std::string& target, const std::string& group) {
    // The quotes are part of the MAN value, and the last CR LF is the empty line that ends the
    // header.
    return "M-SEARCH * HTTP/1.1\r\nST: " + target + "\r\nMX: " + std::to_string(kMx) +
           "\r\nMAN: \"ssdp:discover\"\r\nHOST: " + group + ":1900\r\n\r\n";
}

}  // namespace

// Read with atomic_load where singleton_mutex_ is not held, and replaced with atomic_store while
// it is held. A plain read is allowed only under the mutex.
boost::shared_ptr<CPDiscoveryManager> CPDiscoveryManager::instance_;
boost::mutex CPDiscoveryManager::singleton_mutex_;
// -1 stands for not registered. The handles are static, so Init and Terminate can work on them
// whether or not a manager exists.
std::atomic<int> CPDiscoveryManager::network_handle_(-1);
std::atomic<int> CPDiscoveryManager::udp_handle_(-1);
std::atomic<bool> CPDiscoveryManager::streaming_taken_(false);

// Members are initialised in the order of their declaration, so settings_ must be declared before
// rescan_connect_timeout_, which reads it.
CPDiscoveryManager::CPDiscoveryManager()
    : settings_(GetDiscoverySettings()),
      request_worker_(boost::make_shared<DiscoveryWorker>("qnd-disc-work")),
      probe_worker_(boost::make_shared<DiscoveryWorker>("qnd-disc-probe")),
      rescan_connect_timeout_(settings_.probe_seconds),
      terminating_(false) {
    // The workers are filed before either starts (on the first task), so CleanUp joins all.
    AddDiscoveryThread(kRequestWorkerId, request_worker_);
    AddDiscoveryThread(kProbeWorkerId, probe_worker_);
}

CPDiscoveryManager::~CPDiscoveryManager() {
    {
        // The flag is set under the mutex, so a check that has just tested it and is about to wait
        // cannot miss the notification. This has to come before the probe worker is stopped, or
        // Stop could wait for a check that nobody ends.
        boost::lock_guard<boost::mutex> lock(connect_mutex_);
        connect_stop_ = true;
    }
    connect_cond_.notify_all();
    request_worker_->Stop();
    probe_worker_->Stop();
}

boost::shared_ptr<CPDiscoveryManager> CPDiscoveryManager::GetInstance() {
    // The common case needs no mutex. The test is repeated under the mutex because another thread
    // may have made the manager between the load and the lock.
    boost::shared_ptr<CPDiscoveryManager> instance = boost::atomic_load(&instance_);
    if (instance) return instance;
    Lock lock(singleton_mutex_);
    if (!instance_)
        boost::atomic_store(&instance_,
                            boost::shared_ptr<CPDiscoveryManager>(new CPDiscoveryManager()));
    return instance_;
}

boost::shared_ptr<CPDiscoveryManager> CPDiscoveryManager::GetInstanceIfAny() {
    // Lets timer callbacks look for the manager without making one, so a timer that fires after
    // Terminate does not bring discovery back.
    return boost::atomic_load(&instance_);
}

// Each of the three steps is skipped once it has succeeded. After a failure the earlier steps stay
// in force: if the UDP registration fails, the next Init keeps the network listener and goes on
// with UDP. Terminate undoes whichever steps were taken.
int CPDiscoveryManager::Init() {
    std::vector<std::string> patterns;
    patterns.push_back("HTTP/1.1,200,OK,LOCATION,SERVER,USN,ST");
    patterns.push_back("NOTIFY,HOST,NTS,NT,USN,1900");
    // Registered once per process run of discovery: a second registration of the listener
    // would outlive the one unregistration of Terminate.
    if (network_handle_ < 0) {
        int id = -1;
        int rc =
            network_layer::RegisterNetworkEventListener(CPNetworkStateListener::GetInstance(), id);
        if (rc != QND_SUCCESS) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "RegisterNetworkEventListener failed");
            return rc;
        }
        network_handle_ = id;
    }
    if (udp_handle_ < 0) {
        int id = -1;
        int rc = network_layer::RegisterUDPRequestListener(patterns,
                                                           DiscoveryListener::GetInstance(), id);
        if (rc != QND_SUCCESS) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "RegisterUDPRequestListener failed");
            return rc;
        }
        udp_handle_ = id;
    }
    if (!streaming_taken_) {
        int rc = streaming::InitializeStreamingManager();
        if (rc != QND_SUCCESS) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Initialize streaming manager failed");
            return rc;
        }
        streaming_taken_ = true;
    }
    // The search comes last, when the listener for its answers is registered. Its failure is only
    // logged, so Init also succeeds when such a search is already running.
    if (Rescan(kAllDevices) != QND_SUCCESS)
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_DEBUG, "Rescan failed.");
    return QND_SUCCESS;
}

// Sets terminating_ first, so that PostToWorker takes no new tasks and queued ones return early.
// The sources of events are unregistered next, then requests and listeners go, and the workers are
// stopped last.
void CPDiscoveryManager::Terminate() {
    boost::shared_ptr<CPDiscoveryManager> manager = GetInstanceIfAny();
    if (manager) manager->terminating_ = true;
    // Only a reference that Init took is given back: the engine may have other users.
    if (streaming_taken_.exchange(false) && streaming::TerminateStreamingManager() != QND_SUCCESS)
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Terminate streaming manager failed");
    // exchange hands the id to one caller only, so two overlapping calls do not unregister it
    // twice.
    const int udp = udp_handle_.exchange(-1);
    if (udp >= 0 && network_layer::UnRegisterRequestListener(udp) != QND_SUCCESS)
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_DEBUG, "Unregister Request Listener failed.");
    const int network = network_handle_.exchange(-1);
    if (network >= 0) network_layer::UnRegisterEventListener(network);
    {
        Lock lock(singleton_mutex_);
        manager = instance_;
    }
    // Requests are removed before the listener their exchanges report to, because releasing them
    // cancels those exchanges.
    if (manager) manager->RemoveNowRequestingAll();
    DiscoveryListener::Terminate();
    DescriptionListener::DestroyInstance();
    CPNetworkStateListener::DestroyInstance();
    if (manager) {
        manager->CancelRescanTimers();
        manager->CleanUp();
    }
    // The instance is cleared only after CleanUp has stopped the workers. manager was declared
    // before this lock and so is released after it: if it is the last reference, the destructor
    // runs with the mutex free.
    Lock lock(singleton_mutex_);
    boost::atomic_store(&instance_, boost::shared_ptr<CPDiscoveryManager>());
}

void CPDiscoveryManager::CleanUp() {
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "cleanup start");
    int autoTimer = 0;
    {
        // Setting the id to 0 under the lock also stops a callback that is already running. It
        // compares its own id with this one, finds them different and starts no further period.
        Lock lock(auto_rescan_mutex_);
        autoTimer = auto_rescan_timer_id_;
        auto_rescan_timer_id_ = 0;
    }
    if (autoTimer != 0) utils::Timer::Cancel(autoTimer, nullptr);
    {
        Lock lock(rescan_mutex_);
        // Only forgets the records. Their timers are cancelled by CancelRescanTimers, which
        // Terminate calls just before.
        rescan_timers_.clear();
    }
    RemoveNowRequestingAll();
    {
        // Declared before the lock, so the observers are released after observer_mutex_ is free
        // again.
        std::list<boost::shared_ptr<Observer> > observers;
        boost::lock_guard<boost::recursive_mutex> lock(observer_mutex_);
        observers.swap(observers_);
    }
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "joining rescan threads");
    {
        Lock lock(connect_mutex_);
        // Wakes a device check that is waiting on connect_cond_. Without it, stopping the probe
        // worker would last until the check's own time-out.
        connect_stop_ = true;
    }
    connect_cond_.notify_all();
    // Takes one worker at a time and stops it with rescan_mutex_ free. The task being waited for
    // may need that mutex, as RescanTimerExpired does, so holding it across Stop would deadlock.
    for (;;) {
        std::pair<int, boost::shared_ptr<DiscoveryWorker> > entry;
        {
            Lock lock(rescan_mutex_);
            if (discovery_threads_.empty()) break;
            entry = *discovery_threads_.begin();
        }
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Joining Thread for Timer Id [%d]",
                entry.first);
        entry.second->Stop();
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Finished Joining Thread for Timer Id [%d]",
                entry.first);
        Lock lock(rescan_mutex_);
        discovery_threads_.erase(entry.first);
    }
    // Requests registered by a task that ran while the workers stopped.
    RemoveNowRequestingAll();
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "cleanup done");
}

void CPDiscoveryManager::AddDiscoveryThread(const int& id,
                                            boost::shared_ptr<DiscoveryWorker> worker) {
    Lock lock(rescan_mutex_);
    discovery_threads_.insert(std::make_pair(id, worker));
}

// Device checks go to the probe worker, so a slow one does not hold up requests. Start is called
// each time because the constructor leaves both workers unstarted. On false the task has not been
// queued and will not run.
bool CPDiscoveryManager::PostToWorker(bool probe, std::function<void()> task) {
    if (terminating_) return false;
    DiscoveryWorker& worker = probe ? *probe_worker_ : *request_worker_;
    return worker.Start() && worker.Post(std::move(task));
}

// A search lasts from its record's entry in rescan_timers_ until its validity check is done, and
// during that time it blocks the searches it covers. The check is left to the timer, so success
// means only that the datagrams were sent.
int CPDiscoveryManager::Rescan(const std::string& searchTarget) {
    boost::shared_ptr<RescanTimer> record(new (std::nothrow) RescanTimer());
    if (!record) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "memory allocation failed");
        return UPNP_ALLOC_FAILED;
    }
    record->search_target = searchTarget;
    {
        // The check and the record are one step, so two callers cannot both pass it.
        Lock lock(rescan_mutex_);
        for (const boost::shared_ptr<RescanTimer>& running : rescan_timers_) {
            // While ssdp:all or upnp:rootdevice is being searched, any other search is refused.
            // While a single device type is being searched, only that type is refused; another
            // type or ssdp:all may start.
            if (running->search_target == kAllDevices || running->search_target == kRootDevice ||
                running->search_target == searchTarget) {
                QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_STATUS,
                        "Rescan already in progress for [%s]", searchTarget.c_str());
                return QND_FAILURE;
            }
        }
        rescan_timers_.push_back(record);
    }
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Sending Rescan.");
    {
        boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
        // Validity is reset before the first datagram goes out. Done later, it could wipe the mark
        // of a device that had already answered.
        boost::lock_guard<boost::recursive_mutex> lock(list->Mutex());
        list->ResetDeviceListValidity(searchTarget);
    }
    std::vector<std::string> groups(1, kStandardGroup);
    const std::string fileTransfer = kFileTransferDeviceType;
    // Compares only the beginning, so the type matches with a version behind it, such as :1. Such
    // a target goes to both groups, which makes four datagrams instead of two. A target shorter
    // than the type does not match.
    if (searchTarget.compare(0, fileTransfer.size(), fileTransfer) == 0)
        groups.push_back(kSecondGroup);
    for (const std::string& group : groups) {
        const std::string datagram = SearchDatagram(searchTarget, group);
        const int length = static_cast<int>(datagram.size());
        // UDP does not guarantee delivery, so each datagram is sent twice.
        for (int copy = 0; copy < 2; ++copy) {
            int rc = network_layer::SendMulticastPacket(group, "0.0.0.0", datagram, length);
            if (rc != QND_SUCCESS) {
                QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                        "SendMulticastPacket failed with error %d", rc);
                // One failed send ends the whole search, even if earlier copies went out. Dropping
                // the record lets the caller search the same target again at once.
                __ForgetSearch(record);
                return rc;
            }
        }
    }
    const int timer =
        utils::Timer::Start(settings_.validity_delay_ms, &RescanTimerExpiredCallBack, nullptr);
    if (timer == 0) {
        // Without its check the record would refuse every later search of the target.
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Validity timer not started for [%s]",
                searchTarget.c_str());
        __ForgetSearch(record);
        return QND_SUCCESS;
    }
    bool listed = false;
    {
        // The record was listed with a timer_id of 0 while the timer started, and
        // CancelRescanTimers skips such a record. If it has gone from the list, cancelling
        // therefore falls to this thread.
        Lock lock(rescan_mutex_);
        for (const boost::shared_ptr<RescanTimer>& running : rescan_timers_) {
            if (running == record) listed = true;
        }
        if (listed) record->timer_id = timer;
    }
    // Dropped meanwhile by CancelRescanTimers: its check must not run.
    if (!listed) utils::Timer::Cancel(timer, nullptr);
    return QND_SUCCESS;
}

// Compares the pointer and not the target, so a newer search for the same target stays listed.
bool CPDiscoveryManager::__ForgetSearch(const boost::shared_ptr<RescanTimer>& record) {
    Lock lock(rescan_mutex_);
    for (auto it = rescan_timers_.begin(); it != rescan_timers_.end(); ++it) {
        if (*it == record) {
            rescan_timers_.erase(it);
            return true;
        }
    }
    return false;
}

void CPDiscoveryManager::CancelRescanTimers() {
    std::list<boost::shared_ptr<RescanTimer> > cancelled;
    {
        Lock lock(rescan_mutex_);
        // Once swapped out, the records no longer change, as Rescan writes timer_id only into a
        // listed one. The timers can then be cancelled without the mutex.
        cancelled.swap(rescan_timers_);
    }
    for (const boost::shared_ptr<RescanTimer>& record : cancelled) {
        if (record->timer_id != 0) utils::Timer::Cancel(record->timer_id, nullptr);
    }
}

void RescanTimerExpiredCallBack(int timerId, void* unused) {
    (void)unused;
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstanceIfAny();
    if (!manager) return;
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO,
            "Creating new thread for invalid device removal. timer_id: %d", timerId);
    CPDiscoveryManager* raw = manager.get();
    // The workers are joined before the manager goes, so the task may hold a plain pointer.
    manager->PostToWorker(true, [raw, timerId] { raw->RescanTimerExpired(timerId, nullptr); });
}

// Runs on the probe worker. The record stays listed until the check has finished, so a new search
// for the same target cannot reset validity while devices are being judged.
void CPDiscoveryManager::RescanTimerExpired(int timerId, void* unused) {
    (void)unused;
    if (terminating_) return;
    boost::shared_ptr<RescanTimer> record;
    {
        Lock lock(rescan_mutex_);
        for (const boost::shared_ptr<RescanTimer>& running : rescan_timers_) {
            if (running->timer_id == timerId) record = running;
        }
    }
    if (!record) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Invalid timer id..!!");
        return;
    }
    const std::string target = record->search_target;
    std::unique_ptr<DeviceRecordList> removed;
    {
        // The check gets the lock, the condition and the stop flag, so that CleanUp or the
        // destructor can break it off. If the stop came first, no device is removed and only the
        // record is dropped.
        boost::unique_lock<boost::mutex> lock(connect_mutex_);
        if (connect_stop_) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                    "Rescan connect check has been stopped.");
        } else {
            removed = DeviceList::GetInstance()->RemoveAndGetInvalidDevicesByType(
                target, rescan_connect_timeout_, lock, connect_cond_, connect_stop_);
        }
    }
    if (removed) {
        // Each head of a removed hierarchy is reported as a byebye would report it.
        for (const boost::shared_ptr<Device>& device : *removed)
            NotifyRemovedDeviceHierarchy(device);
    }
    __ForgetSearch(record);
}

// Collects the types under the observer lock and searches after releasing it. The two broad
// targets are left out; a running search for one of them would make Rescan refuse the types that
// follow. Two observers of one type cause a single search, as the second is refused and logged.
void CPDiscoveryManager::RescanForRegisteredCP() {
    std::vector<std::string> types;
    {
        boost::lock_guard<boost::recursive_mutex> lock(observer_mutex_);
        for (const boost::shared_ptr<Observer>& observer : observers_) {
            std::string type;
            observer->GetDeviceType(type);
            if (type != kRootDevice && type != kAllDevices) types.push_back(type);
        }
    }
    for (const std::string& type : types) {
        if (Rescan(type) != QND_SUCCESS)
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_DEBUG, "Auto rescan failed for device type: %s",
                    type.c_str());
    }
}

int CPDiscoveryManager::EnableAutoRescan() {
    {
        Lock lock(auto_rescan_mutex_);
        if (auto_rescan_timer_id_ >= 1) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Auto rescan already enabled");
            return QND_SUCCESS;
        }
        // Started while the mutex is held. The callback takes the same mutex, so even a timer that
        // fires at once sees its id stored.
        auto_rescan_timer_id_ = utils::Timer::Start(settings_.rescan_period_ms,
                                                    &AutoRescanTimerExpiredCallback, nullptr);
    }
    // Searched with no lock of the manager held: a search takes the observer lock.
    RescanForRegisteredCP();
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Auto rescan started");
    return QND_SUCCESS;
}

void AutoRescanTimerExpiredCallback(int timerId, void* unused) {
    (void)unused;
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstanceIfAny();
    if (!manager) return;
    {
        Lock lock(manager->auto_rescan_mutex_);
        // Disabled (or replaced) meanwhile: no next period.
        if (manager->auto_rescan_timer_id_ != timerId) return;
        // Each period is a new timer with a new id, stored under the lock so that
        // DisableAutoRescan always has the current one to cancel.
        manager->auto_rescan_timer_id_ = utils::Timer::Start(
            manager->settings_.rescan_period_ms, &AutoRescanTimerExpiredCallback, nullptr);
    }
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Auto refreshing device list");
    CPDiscoveryManager* raw = manager.get();
    // The searches run on the request worker, so the timer callback returns without waiting for
    // the sends.
    manager->PostToWorker(false, [raw] {
        if (!raw->Terminating()) raw->RescanForRegisteredCP();
    });
}

int CPDiscoveryManager::DisableAutoRescan() {
    int timer = 0;
    {
        Lock lock(auto_rescan_mutex_);
        // The id is set to 0 before the cancel. A callback that has already started then finds a
        // different id and does not begin another period.
        timer = auto_rescan_timer_id_;
        auto_rescan_timer_id_ = 0;
    }
    if (timer < 1) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Auto rescan already stopped ");
        return QND_SUCCESS;
    }
    utils::Timer::Cancel(timer, nullptr);
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Auto rescan stopped ");
    return QND_SUCCESS;
}

void CPDiscoveryManager::SetRescanConnectTimeout(int seconds) {
    rescan_connect_timeout_ = seconds;
}

void CPDiscoveryManager::SetDefaultUserAgent(const std::string& userAgent) {
    Lock lock(settings_mutex_);
    // Assigning through c_str ends the stored text at the first NUL character.
    default_user_agent_ = userAgent.c_str();
}

void CPDiscoveryManager::GetDefaultUserAgent(std::string& userAgent) {
    Lock lock(settings_mutex_);
    userAgent = default_user_agent_;
}

std::string CPDiscoveryManager::DefaultUserAgent() {
    Lock lock(settings_mutex_);
    return default_user_agent_;
}

// Only files the request as waiting; nothing is sent until SendWaitingRequests runs. A null
// request, a duplicate and a full queue are all refused with QND_FAILURE.
int CPDiscoveryManager::AddNowRequesting(boost::shared_ptr<NowRequesting> request) {
    if (!request) return QND_FAILURE;
    Lock lock(now_requesting_mutex_);
    std::size_t waiting = 0, toHost = 0;
    for (const boost::shared_ptr<NowRequesting>& entry : now_requesting_list_) {
        // A description request, which has no service id, is refused while any request of the same
        // device is registered. An SCPD request is refused only if the same service is already
        // being fetched, so a device's services can queue side by side.
        if (entry->udn_ == request->udn_ &&
            (request->service_id_.empty() || entry->service_id_ == request->service_id_))
            return QND_FAILURE;
        // Requests in flight have limits of their own and do not count as waiting. With
        // max_requests_waiting_per_host at 8, a ninth waiting request to one host is dropped.
        if (entry->in_flight_) continue;
        ++waiting;
        if (entry->host_ == request->host_) ++toHost;
    }
    if (waiting >= settings_.max_requests_waiting ||
        toHost >= settings_.max_requests_waiting_per_host) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                "Too many requests waiting (%u, %u to %s): [%s] dropped",
                static_cast<unsigned>(waiting), static_cast<unsigned>(toHost),
                request->host_.c_str(), request->udn_.c_str());
        return QND_FAILURE;
    }
    request->in_flight_ = false;
    now_requesting_list_.push_back(request);
    return QND_SUCCESS;
}

// Lets other code share the request limits. send gets the ticket as its argument because it can
// run on the worker before this method has returned the ticket. Whoever gets a ticket must pass it
// to EndOutsideRequest, or its place stays taken. 0 means that the request was not accepted.
int CPDiscoveryManager::AddOutsideRequest(const std::string& host,
                                          std::function<void(int)> send) {
    if (terminating_ || !send) return 0;
    int ticket = 0;
    {
        Lock lock(now_requesting_mutex_);
        ticket = ++last_ticket_;
        if (ticket <= 0) ticket = last_ticket_ = 1;
        outside_requests_.push_back(OutsideRequest{ticket, host, std::move(send), false});
    }
    SendWaitingRequests();
    return ticket;
}

// An unknown ticket, or one already ended, changes nothing. Otherwise the freed place is offered
// to the waiting requests at once.
void CPDiscoveryManager::EndOutsideRequest(int ticket) {
    bool ended = false;
    {
        Lock lock(now_requesting_mutex_);
        for (auto it = outside_requests_.begin(); it != outside_requests_.end(); ++it) {
            if (it->ticket != ticket) continue;
            outside_requests_.erase(it);
            ended = true;
            break;
        }
    }
    if (ended) SendWaitingRequests();
}

// The returned requests are already marked in flight, so the caller must send or remove each of
// them, or they hold their places. Outside requests are posted here and are not part of the
// result.
std::vector<boost::shared_ptr<NowRequesting> > CPDiscoveryManager::TakeSendable() {
    std::vector<std::function<void()> > outside;
    std::vector<boost::shared_ptr<NowRequesting> > sendable = __TakeSendable(outside);
    // Sent on the request worker: never under a lock of whoever freed the place.
    for (std::function<void()>& send : outside) PostToWorker(false, std::move(send));
    return sendable;
}

// Counts what is in flight and then fills the free places in list order. Picks are marked under
// the same lock, so two threads cannot take one request. With 4 allowed in all, 2 per host and one
// running to host H, H gets one more and other hosts share the remaining two.
std::vector<boost::shared_ptr<NowRequesting> > CPDiscoveryManager::__TakeSendable(
    std::vector<std::function<void()> >& outside) {
    std::vector<boost::shared_ptr<NowRequesting> > sendable;
    if (terminating_) return sendable;
    Lock lock(now_requesting_mutex_);
    int inFlight = 0;
    std::map<std::string, int> toHost, ofDevice;
    for (const boost::shared_ptr<NowRequesting>& entry : now_requesting_list_) {
        if (!entry->in_flight_) continue;
        ++inFlight;
        ++toHost[entry->host_];
        // Only SCPD requests count towards the limit per device; they are the ones with a service
        // id.
        if (!entry->service_id_.empty()) ++ofDevice[entry->udn_];
    }
    for (const OutsideRequest& entry : outside_requests_) {
        if (!entry.in_flight) continue;
        ++inFlight;
        ++toHost[entry.host];
    }
    // SCPDs first: they complete devices that are listed already.
    for (const bool scpds : {true, false}) {
        for (const boost::shared_ptr<NowRequesting>& entry : now_requesting_list_) {
            if (inFlight >= settings_.max_requests_in_flight) return sendable;
            // In the first pass scpds is true and entries with an empty service id are skipped; in
            // the second it is false and those with a service id are skipped.
            if (entry->in_flight_ || entry->service_id_.empty() == scpds) continue;
            int& host = toHost[entry->host_];
            // A full host is passed over without ending the loop, so it does not hold up requests
            // to other hosts.
            if (host >= settings_.max_requests_per_host) continue;
            if (scpds) {
                int& device = ofDevice[entry->udn_];
                if (device >= settings_.max_scpd_requests_per_device) continue;
                ++device;
            }
            ++host;
            ++inFlight;
            entry->in_flight_ = true;
            sendable.push_back(entry);
        }
    }
    // Then the outside requests, in their order.
    for (OutsideRequest& entry : outside_requests_) {
        if (inFlight >= settings_.max_requests_in_flight) break;
        if (entry.in_flight) continue;
        int& host = toHost[entry.host];
        if (host >= settings_.max_requests_per_host) continue;
        ++host;
        ++inFlight;
        entry.in_flight = true;
        // The function and the ticket are copied into the task, because the entry may be erased
        // before the worker runs it.
        std::function<void(int)> send = entry.send;
        const int ticket = entry.ticket;
        outside.push_back([send, ticket] { send(ticket); });
    }
    return sendable;
}

// The loop comes to an end because a taken request is either in flight or removed by __SendFirst,
// so it is not offered again.
void CPDiscoveryManager::SendWaitingRequests() {
    // Each round sends what fits; a request that could not go frees its place for the next.
    for (std::vector<boost::shared_ptr<NowRequesting> > batch = TakeSendable(); !batch.empty();
         batch = TakeSendable()) {
        for (const boost::shared_ptr<NowRequesting>& request : batch) __SendFirst(request);
    }
}

// A description request gets a second try at once, an SCPD request does not. A final failure
// removes all requests of the device, since the others are of no use without this one. For an SCPD
// the device itself leaves the list too.
void CPDiscoveryManager::__SendFirst(const boost::shared_ptr<NowRequesting>& request) {
    const std::string text = FormDescriptionRequest(request->request_path_, request->host_,
                                                    request->port_, request->user_agent_);
    const bool scpd = !request->service_id_.empty();
    int rc = QND_FAILURE;
    // Without its time-out a request that is never answered would stay registered for good.
    if (request->Start()) {
        if (!scpd)
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Making description request for [%s]",
                    request->udn_.c_str());
        rc = SendRequest(request, text);
        if (rc != QND_SUCCESS && !scpd) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Retry for description request for [%s]",
                    request->udn_.c_str());
            request->CancelExchange();
            rc = SendRequest(request, text);
        }
    }
    if (rc == QND_SUCCESS) return;
    const std::string udn = request->udn_;
    __RemoveRequests([&](const NowRequesting& entry) { return entry.udn_ == udn; });
    if (!scpd) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "SendTCPHTTPPacket failed");
        return;
    }
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "SendTCPPacket failed !!!");
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
            "Unable to fetch service description for device %s ", udn.c_str());
    // The device was never announced: it leaves without a notice.
    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    boost::lock_guard<boost::recursive_mutex> lock(list->Mutex());
    list->RemoveByUdn(udn);
}

// 0 is the id of a request without an exchange, so callers should look up only positive ids. With
// 0 the first request not yet sent would match.
boost::shared_ptr<NowRequesting> CPDiscoveryManager::GetNowRequesting(int sessionId) {
    Lock lock(now_requesting_mutex_);
    for (const boost::shared_ptr<NowRequesting>& entry : now_requesting_list_) {
        if (entry->session_id_ == sessionId) return entry;
    }
    return boost::shared_ptr<NowRequesting>();
}

boost::shared_ptr<NowRequesting> CPDiscoveryManager::GetNowRequestingByTimerId(int timerId) {
    Lock lock(now_requesting_mutex_);
    for (const boost::shared_ptr<NowRequesting>& entry : now_requesting_list_) {
        if (entry->timer_id_ == timerId) return entry;
    }
    return boost::shared_ptr<NowRequesting>();
}

// match runs with the registry lock held, so it must not call methods that take that lock. Places
// are freed here but not refilled; callers that want the next requests sent call
// SendWaitingRequests afterwards.
void CPDiscoveryManager::__RemoveRequests(const std::function<bool(const NowRequesting&)>& match) {
    std::list<boost::shared_ptr<NowRequesting> > erased;
    {
        Lock lock(now_requesting_mutex_);
        for (auto it = now_requesting_list_.begin(); it != now_requesting_list_.end();) {
            if (match(**it)) {
                erased.push_back(*it);
                it = now_requesting_list_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Released here, outside the registry lock: the destructors cancel timers and exchanges.
}

// first stops the match after one hit, so at most one request is removed even if several carry the
// same id.
void CPDiscoveryManager::RemoveNowRequestingBySessionId(int sessionId) {
    bool first = true;
    __RemoveRequests([&](const NowRequesting& entry) {
        if (!first || entry.session_id_ != sessionId) return false;
        first = false;
        return true;
    });
    SendWaitingRequests();
}

void CPDiscoveryManager::RemoveNowRequestingByUdn(const std::string& udn) {
    __RemoveRequests([&](const NowRequesting& entry) { return entry.udn_ == udn; });
    SendWaitingRequests();
}

// Waiting requests are not started afterwards, as this serves the shutdown. ended is declared
// before the lock, so the stored send functions are destroyed after it is released.
void CPDiscoveryManager::RemoveNowRequestingAll() {
    __RemoveRequests([](const NowRequesting&) { return true; });
    std::list<OutsideRequest> ended;
    Lock lock(now_requesting_mutex_);
    ended.swap(outside_requests_);
}

std::size_t CPDiscoveryManager::NowRequestingCount() {
    Lock lock(now_requesting_mutex_);
    return now_requesting_list_.size();
}

// Counts both kinds of request, the same total that max_requests_in_flight limits.
std::size_t CPDiscoveryManager::InFlightCount() {
    Lock lock(now_requesting_mutex_);
    std::size_t count = 0;
    for (const boost::shared_ptr<NowRequesting>& entry : now_requesting_list_)
        count += entry->in_flight_ ? 1 : 0;
    for (const OutsideRequest& entry : outside_requests_) count += entry.in_flight ? 1 : 0;
    return count;
}

int CPDiscoveryManager::SendRequest(const boost::shared_ptr<NowRequesting>& request,
                                    const std::string& text) {
    boost::shared_ptr<DescriptionListener> listener = DescriptionListener::GetInstance();
    if (!listener) return UPNP_ALLOC_FAILED;
    // Held across the send and the storing of the id, so an answer arriving in between waits in
    // FindAnsweredRequest until its request can be found.
    Lock lock(exchange_mutex_);
    int id = 0;
    // The body cap is enforced while the answer is read, not after it is buffered.
    const int rc = network_layer::SendTCPHTTPPacket(request->host_, request->port_, text,
                                                    static_cast<int>(text.size()), listener, id,
                                                    settings_.max_body_bytes);
    // An id is stored whatever rc says, so an exchange that was given one can still be cancelled.
    if (id > 0) request->session_id_ = id;
    return rc;
}

boost::shared_ptr<NowRequesting> CPDiscoveryManager::FindAnsweredRequest(int sessionId) {
    // Waits for a send still storing its id: an immediate answer finds its request.
    Lock lock(exchange_mutex_);
    // Takes the registry lock while holding exchange_mutex_. Code that holds the registry lock
    // must therefore not ask for exchange_mutex_, or the two could deadlock.
    return GetNowRequesting(sessionId);
}

// Arms the pause as the request's timer; when it expires, CheckNowRequesting lowers retries_ and
// sends. With retries_ at 2 that leaves 1 and one more send. At 1 it would leave 0, so this
// returns false and the request stays registered for the caller to deal with.
bool CPDiscoveryManager::RetryAfterFailure(const boost::shared_ptr<NowRequesting>& request) {
    if (terminating_ || request->retries_ < 2) return false;
    // The failed exchange has ended; its id must not match a later answer.
    request->session_id_ = 0;
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Fetch failed for [%s], again in %d ms",
            request->udn_.c_str(), settings_.retry_pause_ms);
    return request->Start(settings_.retry_pause_ms);
}

void DescriptionRequestTimerExpiredCallback(int timerId, void* unused) {
    (void)unused;
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstanceIfAny();
    if (!manager) return;
    CPDiscoveryManager* raw = manager.get();
    manager->PostToWorker(false, [raw, timerId] { raw->CheckNowRequesting(timerId); });
}

// Handles both a missing answer and the end of a retry pause. A request that was answered or
// removed while this task was queued is no longer found.
void CPDiscoveryManager::CheckNowRequesting(int timerId) {
    if (terminating_) return;
    boost::shared_ptr<NowRequesting> request = GetNowRequestingByTimerId(timerId);
    if (!request) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Now requesting not found for %d", timerId);
        return;
    }
    // The count is lowered before it is tested. Starting from 3, two expiries send again and the
    // third gives up, which makes three attempts with the first.
    if (--request->retries_ >= 1 && DescriptionListener::GetInstance()) {
        // The replaced exchange is cancelled first: a retry leaks no socket or registration.
        request->CancelExchange();
        // The same request target as the first attempt: the path, not the whole LOCATION.
        const std::string text = FormDescriptionRequest(request->request_path_, request->host_,
                                                        request->port_, request->user_agent_);
        if (request->Start()) {
            // The result can be ignored because Start has just armed the time-out. A send that
            // fails now leads back here when it expires.
            SendRequest(request, text);
            return;
        }
        // No time-out could be armed for the retry: the request ends here as a failed one.
    }
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Description request failed for device %s",
            request->udn_.c_str());
    // The local reference keeps the request, and with it udn_, alive after the registry has
    // dropped it.
    RemoveNowRequestingByUdn(request->udn_);
    // An SCPD request belongs to a device that is already listed but not complete, so the device
    // is removed as well.
    if (!request->service_id_.empty()) {
        boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
        boost::lock_guard<boost::recursive_mutex> lock(list->Mutex());
        list->RemoveByUdn(request->udn_);
    }
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
