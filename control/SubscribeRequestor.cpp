/*
 * Sends GENA SUBSCRIBE requests and renewals and arms the timers that keep a subscription going.
 * Subscribe lists a record, registers its callback path and goes through __SendSubscribePacket to
 * __Send, which stores the exchange id that the answer is later matched by. The answer handler
 * then calls ScheduleRenewal or ScheduleRetry, and both end in __ArmTimer. Records are shared
 * through SubscribeInfoList, and a listed record is changed under the list's mutex. That mutex is
 * released around network and timer calls, so code that takes it again first checks whether the
 * record is still listed.
 */
#include "control/SubscribeRequestor.h"

#include "control/ControlRequestor.h"
#include "control/ControlSettings.h"
#include "control/EventCallback.h"
#include "control/GenaTimeout.h"
#include "control/ResubscribeTimerCallback.h"
#include "control/SubscribeInfoList.h"
#include "control/SubscribeResponseCallback.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"
#include "utils/Timer.h"

#include <boost/thread/locks.hpp>

#include <cstdint>
#include <list>
#include <new>

namespace qnd_upnp {
namespace cp_control {

using namespace qnd_utils::log;
using qnd_upnp::utils::StringUtils;
using qnd_upnp::utils::Timer;

namespace {

// Carries the int handle in the pointer argument of a timer callback. Widening through intptr_t
// makes the integer as wide as a pointer before the cast. The result is a number, not an address,
// and must not be dereferenced.
void* HandleArgument(int handle) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(handle));
}

}  // namespace

void SubscribeRequestor::TerminateInstance() {
    // HasInstance is asked first, so a shutdown that never used the list does not call getInstance
    // for it.
    if (SubscribeInfoList::HasInstance()) {
        // The local list ends with this block, so the references it holds are dropped before the
        // singleton itself is ended.
        std::list<boost::shared_ptr<SubscribeInfo> > released;
        SubscribeInfoList::getInstance()->WithdrawAll(released);
    }
    PlainSingleton<SubscribeRequestor>::TerminateInstance();
}

// Only the return code of the lookup counts; the details filled into info are thrown away. Any
// result other than QND_SUCCESS is taken as not listed.
bool SubscribeRequestor::IsDeviceListed(std::string const& udn) {
    qnd_upnp::cp_discovery::DetailedDeviceInfo info;
    if (qnd_upnp::cp_discovery::GetDeviceDetailInfo(udn, &info) == QND_SUCCESS) return true;
    QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
            "Device %s is no longer listed: subscription not renewed", udn.c_str());
    return false;
}

void SubscribeRequestor::SetDefaultUserAgent(std::string const& userAgent) {
    boost::lock_guard<boost::mutex> lock(agent_mutex_);
    default_user_agent_ = userAgent;
}

// Copies the text under the lock instead of handing out a reference, because another thread may
// replace the member as soon as the lock is free.
void SubscribeRequestor::GetDefaultUserAgent(std::string& userAgent) {
    boost::lock_guard<boost::mutex> lock(agent_mutex_);
    userAgent = default_user_agent_;
}

// hostLine is a complete header line without its CR LF, while the other arguments are bare values.
// The slash before the closing bracket is added here: a callbackUrl ending in /eventing_7 is sent
// ending in /eventing_7/. With requested_seconds at 1800 the header reads TIMEOUT: Second-1800.
std::string SubscribeRequestor::FormSubscribe(std::string const& path,
                                              std::string const& callbackUrl,
                                              std::string const& hostLine,
                                              std::string const& userAgent) {
    return "SUBSCRIBE " + path + " HTTP/1.1\r\nCALLBACK: <" + callbackUrl +
           "/>\r\nNT: upnp:event\r\nTIMEOUT: Second-" +
           std::to_string(GetControlSettings().requested_seconds) + "\r\n" + hostLine +
           "\r\nUSER-AGENT: " + userAgent + "\r\n\r\n";
}

// A renewal names the subscription by its SID and carries neither CALLBACK nor NT, since GENA does
// not allow those headers together with an SID.
std::string SubscribeRequestor::FormRenewal(std::string const& path, std::string const& hostLine,
                                            std::string const& sid, std::string const& userAgent) {
    return "SUBSCRIBE " + path + " HTTP/1.1\r\n" + hostLine + "\r\nSID: " + sid +
           "\r\nTIMEOUT: Second-" + std::to_string(GetControlSettings().requested_seconds) +
           "\r\nUSER-AGENT: " + userAgent + "\r\n\r\n";
}

// The callback path is built from the handle, so the record has to be listed before its path can
// be registered: handle 7 gives /eventing_7, appended to callbackBase. From then on a failure must
// withdraw the record again. Early returns leave handle untouched, but a failed registration or
// send leaves it set to a withdrawn subscription, so callers must go by the return value.
int SubscribeRequestor::Subscribe(std::string const& udn, std::string const& hostLine,
                                  std::string const& userAgent, std::string const& callbackBase,
                                  std::string const& eventUrl, DeviceEventListener* listener,
                                  int& handle) {
    if (listener == nullptr) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Invalid argument - upperlayer_callback");
        return CONTROL_INVALID_ARGUMENT;
    }
    // The caller's agent comes first, then the default, then the built-in one. The chosen text is
    // stored in the record, so later renewals send the same agent even if the default changes
    // meanwhile.
    std::string agent = userAgent;
    if (agent.empty()) GetDefaultUserAgent(agent);
    if (agent.empty()) agent = kBuiltInUserAgent;
    boost::shared_ptr<SubscribeInfo> record;
    try {
        record.reset(new SubscribeInfo(udn, eventUrl, agent, hostLine, listener));
    } catch (std::bad_alloc const&) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "malloc failed!");
        return UPNP_ALLOC_FAILED;
    }
    std::string host, path;
    int port = 0;
    // An event URL without a port names http's default port, 80.
    if (StringUtils::ParseHttpURI(eventUrl, host, port, path) == 1) record->eventHost = host;
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    int given;
    {
        // The limit check, the duplicate check and the add share one lock, so two callers cannot
        // both take the last place or both subscribe one listener to the same URL. With
        // max_subscriptions at 10, a call that finds 10 records is refused.
        boost::lock_guard<boost::mutex> lock(list->mutex());
        if (list->size() >= GetControlSettings().max_subscriptions) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Subscription limit of %u reached!",
                    static_cast<unsigned>(list->size()));
            return CONTROL_SEND_FAILED;
        }
        if (list->get_by_url_and_listener(eventUrl, listener)) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Already subscribed to %s!",
                    eventUrl.c_str());
            return CONTROL_INVALID_ARGUMENT;
        }
        given = list->add(record);
        record->callbackPath = "/eventing_" + std::to_string(given);
        record->callbackUrl = callbackBase + record->callbackPath;
    }
    // Written before the send, because the answer can reach the listener on another thread before
    // this method returns.
    handle = given;
    int result = QND_SUCCESS;
    // The path is registered before the SUBSCRIBE goes out, since a device may send its first
    // NOTIFY as soon as it accepts. The registered pattern has no leading slash, unlike
    // callbackPath.
    if (!__RegisterEventCallback(record, "eventing_" + std::to_string(given))) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Request registration failed!!!");
        result = QND_FAILURE;
    } else if (!__SendSubscribePacket(given, hostLine, agent, record->callbackUrl, eventUrl)) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, " Request registration failed!!!");
        result = CONTROL_SEND_FAILED;
    }
    // A failed Subscribe lists nothing: the record leaves and its release unregisters the
    // callback path.
    if (result != QND_SUCCESS) list->Withdraw(given, nullptr);
    return result;
}

bool SubscribeRequestor::__RegisterEventCallback(boost::shared_ptr<SubscribeInfo> const& record,
                                                 std::string const& path) {
    int id = -1;
    std::vector<std::string> patterns(1, path);
    if (qnd_upnp::network_layer::RegisterTCPRequestListener(patterns, EventCallback::GetInstance(),
                                                            id) != 0) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, " Event Callback registration failed!!!");
        return false;
    }
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    // The lock is taken only once the network layer has returned. The id must reach the record,
    // because the record's release uses it to unregister the path.
    boost::lock_guard<boost::mutex> lock(list->mutex());
    record->tcpListenerRegId = id;
    return true;
}

bool SubscribeRequestor::__SendSubscribePacket(int handle, std::string const& hostLine,
                                               std::string const& userAgent,
                                               std::string const& callbackUrl,
                                               std::string const& eventUrl) {
    std::string host, path, callbackHost, callbackPath;
    int port = 0, callbackPort = 0;
    // The callback URL is split only to check that it can be; its parts are not used, and the
    // request carries the URL as it was given.
    if (StringUtils::ParseHttpURI(eventUrl, host, port, path) != 1 ||
        StringUtils::ParseURI(callbackUrl, callbackHost, callbackPort, callbackPath) != 1) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_PRINT, "ParseURI failed.");
        return false;
    }
    if (!__Send(handle, host, port, FormSubscribe(path, callbackUrl, hostLine, userAgent))) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Subscribe packet sending failed!!!");
        return false;
    }
    return true;
}

bool SubscribeRequestor::__SendResubscribePacket(int handle, std::string const& hostLine,
                                                 std::string const& userAgent,
                                                 std::string const& eventUrl,
                                                 std::string const& sid) {
    std::string host, path;
    int port = 0;
    if (StringUtils::ParseHttpURI(eventUrl, host, port, path) != 1) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, " URI parsing error!");
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_STATUS, " URI parsing error %s!!!", eventUrl.c_str());
        return false;
    }
    if (!__Send(handle, host, port, FormRenewal(path, hostLine, sid, userAgent))) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "resubscribe packet sending failed!!!");
        return false;
    }
    return true;
}

// Sends a SUBSCRIBE or renewal of the subscription `handle` and arms its answer time-out.
// The list lock is not held across the network call; an answer that comes before the
// handler id is stored waits for this send (SendTickets).
bool SubscribeRequestor::__Send(int handle, std::string const& host, int port,
                                std::string const& request) {
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    boost::shared_ptr<SubscribeInfo> record;
    std::uint64_t ticket;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        record = list->get_by_handlerid(handle);
        // The record may have been withdrawn since the caller looked at it. No ticket has begun at
        // this point, so there is nothing to close.
        if (!record) return false;
        // From here to End, an answer whose id matches no record can wait for this send instead of
        // being dropped. A return between the two would leave the ticket open.
        ticket = list->tickets().Begin();
        record->sending = true;
    }
    int id = 0;
    int rc = qnd_upnp::network_layer::SendTCPHTTPPacket(
        host, port, request, static_cast<int>(request.size()),
        SubscribeResponseCallback::GetInstance(), id);
    bool listed;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        // Stored also when the record left meanwhile: its release cancels the exchange.
        if (rc == QND_SUCCESS) record->nwSessionId = id;
        // The id, the flag and the ticket change under one lock and before the notification, so a
        // woken thread that finds the ticket closed also finds the id.
        record->sending = false;
        list->tickets().End(ticket);
        list->changed().notify_all();
        listed = list->contains(record);
    }
    if (rc != QND_SUCCESS) return false;
    // Withdrawn during the send: the request did go out, so this counts as sent, but no answer
    // time-out is armed.
    if (!listed) return true;
    int timer = Timer::Start(GetControlSettings().subscribe_answer_timeout_ms,
                             &ResubscribeTimerCallback::OnAnswerTimeout, HandleArgument(handle));
    bool stored = false;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        // The answer may have been handled while the timer was being started. If id is 12 and the
        // answer has come, nwSessionId is 0 again, the test fails and the timer is cancelled
        // below. The answerTimerId test keeps a timer already stored from being overwritten, after
        // which its id would be lost for cancelling.
        if (timer != 0 && record->nwSessionId == id && record->answerTimerId == 0 &&
            list->contains(record)) {
            record->answerTimerId = timer;
            stored = true;
        }
    }
    if (!stored && timer != 0) Timer::Cancel(timer, nullptr);
    return true;
}

// Copies what the request needs and releases the lock before sending, because __Send locks the
// same non-recursive mutex and would deadlock otherwise.
int SubscribeRequestor::Resubscribe(int const& handle) {
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    std::string hostLine, eventUrl, sid, agent, callbackUrl;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        boost::shared_ptr<SubscribeInfo> record = list->get_by_handlerid(handle);
        if (!record) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, " subscribe info is null.");
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "No subscribe info!!!");
            return 0;
        }
        hostLine = record->hostLine;
        eventUrl = record->eventUrl;
        sid = record->sid;
        agent = record->userAgent;
        callbackUrl = record->callbackUrl;
    }
    // The SID is empty before the first accepted answer and after a failed one. The device then
    // has no subscription to renew, so a full SUBSCRIBE with the stored callback URL is sent.
    bool sent = sid.empty() ? __SendSubscribePacket(handle, hostLine, agent, callbackUrl, eventUrl)
                            : __SendResubscribePacket(handle, hostLine, agent, eventUrl, sid);
    if (!sent) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Resubscription failed!!!");
        return 0;
    }
    return 1;
}

void SubscribeRequestor::ScheduleRenewal(boost::shared_ptr<SubscribeInfo> const& record,
                                         long long seconds) {
    __ArmTimer(record, RenewalDelayMs(seconds));
}

// Arms the renewal or retry timer of a listed record that has none. The timer service is
// called without the list lock; a record that left the list or got a timer meanwhile does
// not keep the new one.
void SubscribeRequestor::__ArmTimer(boost::shared_ptr<SubscribeInfo> const& record,
                                    long long delayMs) {
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    int handle;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        if (!list->contains(record) || record->timerId != 0) return;
        handle = record->handlerId;
    }
    // The timer takes int milliseconds, so delayMs must not exceed 2147483647, about 24.8 days.
    int timer = Timer::Start(static_cast<int>(delayMs), &ResubscribeTimerCallback::OnTimerExpired,
                             HandleArgument(handle));
    bool stored = false;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        // The early test is repeated because the lock was free while the timer started. If two
        // threads armed the record at once, the first to store its id wins and the other cancels
        // its own timer.
        if (timer != 0 && record->timerId == 0 && list->contains(record)) {
            record->timerId = timer;
            stored = true;
        }
    }
    if (!stored && timer != 0) Timer::Cancel(timer, nullptr);
}

// The lock is taken twice, since discovery is asked between the two without it. The second block
// therefore tests again whether the record is listed.
void SubscribeRequestor::ScheduleRetry(boost::shared_ptr<SubscribeInfo> const& record) {
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    std::string udn;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        if (!list->contains(record)) return;
        udn = record->deviceUdn;
    }
    if (!IsDeviceListed(udn)) return;
    std::vector<int> backoff = GetControlSettings().resubscribe_backoff_ms;
    int handle, delay;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        // A timer or an open exchange means that an attempt is already under way. Going on would
        // raise failures twice for one failure and skip a back-off step.
        if (!list->contains(record) || record->timerId != 0 || record->nwSessionId != 0) return;
        // The old SID is void: its events are refused until a fresh SUBSCRIBE is answered.
        record->sid.clear();
        std::size_t step = static_cast<std::size_t>(record->failures);
        // The last entry repeats once the list is used up. With 5000, 30000 and 120000, failures
        // of 0, 1, 2 and 3 give 5000, 30000, 120000 and 120000 ms. An empty list gives a delay of
        // 0. An accepted answer sets failures back to 0.
        delay = backoff.empty() ? 0 : backoff[step < backoff.size() ? step : backoff.size() - 1];
        ++record->failures;
        handle = record->handlerId;
    }
    QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Subscription %d: new SUBSCRIBE in %d ms", handle,
            delay);
    __ArmTimer(record, delay);
}

}  // namespace cp_control
}  // namespace qnd_upnp
