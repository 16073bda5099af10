#ifndef QND_DISCOVERY_CPDISCOVERYMANAGER_H
#define QND_DISCOVERY_CPDISCOVERYMANAGER_H

#include "discovery/DiscoverySettings.h"
#include "discovery/DiscoveryWorker.h"
#include "discovery/NowRequesting.h"
#include "discovery/Observable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

// The process-wide discovery manager: it starts and stops discovery (the SSDP receiver and the
// interface-event listener registered with the network layer, a reference on the streaming
// engine), sends the M-SEARCH requests, refuses a search that overlaps a running one, and runs
// the validity check five seconds after each search: devices of the search target that did not
// answer are probed over TCP and removed when unreachable. It runs the periodic rescan of the
// registered control points' device types, keeps the registry of description and SCPD
// requests (each waits until the limits in flight, overall, per host and per device, let it
// go), and, through Observable, the registered control points.
//
// Threads: timer callbacks only post to the manager's two workers ("qnd-disc-work" for
// description time-outs and periodic rescans, "qnd-disc-probe" for validity checks), so the
// timer thread never takes a lock of discovery and a Timer::Cancel made under one of discovery's
// locks never waits for work of discovery.
//
// Locks, each taken alone unless said: observer_mutex_ (Observable; recursive) before the
// device list's mutex; exchange_mutex_ before now_requesting_mutex_; connect_mutex_ before the
// device list's mutex; rescan_mutex_, auto_rescan_mutex_ and settings_mutex_ alone. No lock of
// the manager is held while a control point is called, except the observer lock.

namespace qnd_upnp {
namespace cp_discovery {

/// One search whose validity check has not finished.
struct RescanTimer {
    int timer_id = 0;           ///< the validity timer; 0 while the search is being sent
    std::string search_target;  ///< ST of the search
};

/// The discovery manager singleton.
class CPDiscoveryManager : public Observable {
  public:
    ~CPDiscoveryManager() override;

    /// The manager, created on first use.
    static boost::shared_ptr<CPDiscoveryManager> GetInstance();
    /// The manager when there is one; never creates one (timer callbacks, late events).
    static boost::shared_ptr<CPDiscoveryManager> GetInstanceIfAny();
    /// Registers the receivers, takes a streaming reference, searches for "ssdp:all". 0 or
    /// the failing step's code (earlier steps are not undone; Terminate undoes them).
    int Init();
    /// Stops discovery: releases the streaming reference, unregisters and ends the receivers,
    /// cancels the searches, cleans up and forgets the manager.
    static void Terminate();
    /// True once Init registered the receivers and took the streaming reference, until
    /// Terminate gives them back.
    static bool IsRunning() { return udp_handle_ >= 0 && streaming_taken_; }
    /// Cancels the periodic rescan, empties the lists, stops the probes and joins the workers.
    void CleanUp();

    /// Sends the M-SEARCH for `searchTarget` twice to each group. 0 sent; 1 refused while a
    /// search for it, "ssdp:all" or "upnp:rootdevice" has not finished its validity check;
    /// 2200 allocation failed; else the network layer's send error.
    int Rescan(const std::string& searchTarget);
    /// Drops every running search and its pending validity check.
    void CancelRescanTimers();
    /// Searches again for every registered device type but "upnp:rootdevice" and "ssdp:all".
    void RescanForRegisteredCP();
    /// Starts the periodic rescan (a search for the registered types now and every period);
    /// 0.
    int EnableAutoRescan();
    /// Stops the periodic rescan; 0.
    int DisableAutoRescan();
    /// The probe time of later validity checks, in seconds.
    void SetRescanConnectTimeout(int seconds);
    /// Replaces the default user agent (up to a first NUL).
    void SetDefaultUserAgent(const std::string& userAgent);
    /// The default user agent; empty until set.
    void GetDefaultUserAgent(std::string& userAgent);

    /// Files a worker under `id` in the worker map before it is started; nothing when the id
    /// is taken.
    void AddDiscoveryThread(const int& id, boost::shared_ptr<DiscoveryWorker> worker);
    /// The validity check of the search whose timer `timerId` expired (on the probe worker).
    void RescanTimerExpired(int timerId, void* unused);
    /// The time-out of the request whose timer `timerId` expired: resend once, else give up
    /// (on the request worker).
    void CheckNowRequesting(int timerId);
    /// Hands a timer's expiry to the workers: `probe` for a validity check. False when the
    /// manager stops.
    bool PostToWorker(bool probe, std::function<void()> task);

    /// Queues a request of an upper layer to `host` (the device list's capability questions),
    /// counted with the description and SCPD requests in the limits in flight, overall and per
    /// host, after them in turn. `send` runs on the request worker, with the ticket, once the
    /// limits let it go, and its owner ends it with EndOutsideRequest (answered, failed or
    /// given up). The ticket (more than 0), or 0 when the manager stops.
    int AddOutsideRequest(const std::string& host, std::function<void(int)> send);
    /// Ends an outside request, waiting or in flight; its place goes to the next request.
    void EndOutsideRequest(int ticket);

    /// Registers a request, waiting to be sent, unless one for the same key is registered
    /// (for a device description), or one for the same key and serviceId (for an SCPD), or
    /// the waiting requests (overall or to its host) are at their limit. 0, or 1 refused.
    int AddNowRequesting(boost::shared_ptr<NowRequesting> request);
    /// Marks the waiting requests that the limits in flight now allow (overall, per host, per
    /// device for SCPDs; SCPDs first, each kind in registration order) as in flight and
    /// returns them; the caller sends them.
    std::vector<boost::shared_ptr<NowRequesting> > TakeSendable();
    /// Sends every waiting request that the limits allow, until none is left that may go.
    void SendWaitingRequests();
    /// The request whose exchange has that id; empty when none.
    boost::shared_ptr<NowRequesting> GetNowRequesting(int sessionId);
    /// The request whose timer has that id; empty when none.
    boost::shared_ptr<NowRequesting> GetNowRequestingByTimerId(int timerId);
    /// Erases the request whose exchange has that id.
    void RemoveNowRequestingBySessionId(int sessionId);
    /// Erases every request for that device key.
    void RemoveNowRequestingByUdn(const std::string& udn);
    /// Erases every request.
    void RemoveNowRequestingAll();
    /// Number of requests registered, waiting or in flight.
    std::size_t NowRequestingCount();
    /// Number of requests in flight (outside requests included).
    std::size_t InFlightCount();

    /// Sends `text` for `request` to its host and port with the description listener, and
    /// stores the exchange id before an answer can be looked up; the network layer's result.
    int SendRequest(const boost::shared_ptr<NowRequesting>& request, const std::string& text);
    /// The request answered under `sessionId`, looked up once its send has stored the id.
    boost::shared_ptr<NowRequesting> FindAnsweredRequest(int sessionId);
    /// After a failed exchange (the network layer's canned 500 answer): arms the short pause
    /// before the request's second attempt; false when it had its second attempt already.
    bool RetryAfterFailure(const boost::shared_ptr<NowRequesting>& request);

    /// The settings this manager was created with.
    const DiscoverySettings& Settings() const { return settings_; }
    /// True once Terminate has begun on this manager.
    bool Terminating() const { return terminating_; }

  protected:
    int SearchForObserver(const std::string& deviceType) override { return Rescan(deviceType); }
    void DropRequestsOf(const std::string& deviceKey) override {
        RemoveNowRequestingByUdn(deviceKey);
    }
    std::string DefaultUserAgent() override;

  private:
    CPDiscoveryManager();

    friend void AutoRescanTimerExpiredCallback(int timerId, void* unused);

    /// Erases the requests that `match` selects and releases them after the registry lock;
    /// sends nothing.
    void __RemoveRequests(const std::function<bool(const NowRequesting&)>& match);
    /// The first attempt of a request that TakeSendable gave: arms its timer and sends it
    /// (a device description twice at once if need be); a request that cannot go is dropped
    /// with its device's other requests (and, for an SCPD, with its unready device).
    void __SendFirst(const boost::shared_ptr<NowRequesting>& request);
    /// TakeSendable's choice, and the sends of the outside requests it lets go.
    std::vector<boost::shared_ptr<NowRequesting> > __TakeSendable(
        std::vector<std::function<void()> >& outside);
    /// Removes the search record (by address) from rescan_timers_; true when it was there.
    bool __ForgetSearch(const boost::shared_ptr<RescanTimer>& record);

    /// One request of an upper layer counted in the limits in flight.
    struct OutsideRequest {
        int ticket;
        std::string host;
        std::function<void(int)> send;
        bool in_flight;
    };

    const DiscoverySettings settings_;
    std::list<boost::shared_ptr<NowRequesting> > now_requesting_list_;  // now_requesting_mutex_
    std::list<OutsideRequest> outside_requests_;  // guarded by now_requesting_mutex_
    int last_ticket_ = 0;                         // guarded by now_requesting_mutex_
    boost::mutex rescan_mutex_;
    boost::mutex now_requesting_mutex_;
    std::list<boost::shared_ptr<RescanTimer> > rescan_timers_;  // guarded by rescan_mutex_
    // The workers by id (0 requests, 1 probes); guarded by rescan_mutex_, filled before start.
    std::map<int, boost::shared_ptr<DiscoveryWorker> > discovery_threads_;
    boost::shared_ptr<DiscoveryWorker> request_worker_;  // set in the constructor only
    boost::shared_ptr<DiscoveryWorker> probe_worker_;    // set in the constructor only
    boost::mutex settings_mutex_;
    std::string default_user_agent_;  // guarded by settings_mutex_
    boost::mutex auto_rescan_mutex_;
    int auto_rescan_timer_id_ = 0;  // guarded by auto_rescan_mutex_
    boost::mutex connect_mutex_;
    std::atomic<int> rescan_connect_timeout_;
    boost::condition_variable connect_cond_;  // with connect_mutex_
    bool connect_stop_ = false;               // guarded by connect_mutex_; never reset
    boost::mutex exchange_mutex_;             // a send and its id, against the answer's lookup
    std::atomic<bool> terminating_;

    static boost::shared_ptr<CPDiscoveryManager> instance_;  // guarded by singleton_mutex_
    static boost::mutex singleton_mutex_;
    static std::atomic<int> network_handle_;    // registration of the interface-event listener
    static std::atomic<int> udp_handle_;        // registration of the SSDP receiver
    static std::atomic<bool> streaming_taken_;  // Init took a reference on the streaming engine
};

/// Timer callback of a search's validity delay: posts the check to the probe worker.
void RescanTimerExpiredCallBack(int timerId, void* unused);
/// Timer callback of the periodic rescan: arms the next period and posts the searches.
void AutoRescanTimerExpiredCallback(int timerId, void* unused);

/// The maker's file-transfer device type; a search target beginning with it also goes to the
/// second multicast group.
extern const char kFileTransferDeviceType[];

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
