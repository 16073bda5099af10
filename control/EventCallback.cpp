/*
 * Takes a NOTIFY from the network layer through header checks, body read and lookup by callback
 * path, then delivers it, refuses it or parks it in the subscription record. The record is guarded
 * by the list mutex; its held events, hold timer id and releasing flag settle whether the release,
 * the timer or the arming code may take the parked connections. Whoever swaps the held events out
 * under that mutex answers them after dropping it. Listener calls, timer calls and answers
 * likewise run without the mutex.
 */
#include "control/EventCallback.h"

#include "control/ControlSettings.h"
#include "control/SubscribeInfoList.h"
#include "network/NetworkLayer.h"
#include "utils/HTTPInfo.h"
#include "utils/QNDLog.h"
#include "utils/Timer.h"

#include <boost/thread/locks.hpp>

#include <cstdint>
#include <cstdlib>

namespace qnd_upnp {
namespace cp_control {

using namespace qnd_utils::log;
using qnd_upnp::utils::HTTPInfo;

namespace {

const char kOk[] = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
// Status line only, unlike kOk, which is a complete answer: __SendErrorResponse appends the header
// and the blank line.
const char kBadRequest[] = "HTTP/1.1 400 Bad Request";
const char kPreconditionFailed[] = "HTTP/1.1 412 Precondition Failed";

}  // namespace

// An absolute URL is first cut down to its path. For "/eventing_12/" the prefix takes 10
// characters, the digits end at 12, the rest is "/" and the result is 12; "/eventing_" and
// "/eventing_12x" give 0.
int EventCallback::HandleOfPath(std::string const& target) {
    std::string path = target;
    std::string::size_type scheme = path.find("://");
    if (scheme != std::string::npos) {
        std::string::size_type slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string("/") : path.substr(slash);
    }
    const std::string prefix = "/eventing_";
    if (path.compare(0, prefix.size(), prefix) != 0) return 0;
    std::string::size_type end = prefix.size();
    // At most nine digits are taken, so the number stays below 1,000,000,000 and atoi cannot
    // overflow a 32-bit int. A tenth digit is left in the rest, which makes the target invalid.
    while (end < path.size() && path[end] >= '0' && path[end] <= '9' && end - prefix.size() < 9)
        ++end;
    if (end == prefix.size()) return 0;
    std::string rest = path.substr(end);
    if (!rest.empty() && rest != "/") return 0;
    return std::atoi(path.substr(prefix.size(), end - prefix.size()).c_str());
}

void EventCallback::OnTCPRequestReceived(boost::shared_ptr<HTTPInfo> request, void* session) {
    Use use(*this);
    if (use.Refused()) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Received after CP termination");
        // No answer, but the connection is released (closed with nothing written).
        qnd_upnp::network_layer::SendSyncResponsePacket(std::string(), 0, session);
        return;
    }
    bool refused = false;
    // The null test has to come first, since __ValidatePacket dereferences the request. A null
    // request leaves refused false and is answered 400.
    if (!request || !__ValidatePacket(request, refused)) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Invalid Event => error response !!!");
        // A header that is there but names another notification is a failed precondition;
        // a missing one is a malformed request.
        __SendErrorResponse(refused ? kPreconditionFailed : kBadRequest, session);
        return;
    }
    std::string sid, body;
    if (!__ProcessPacket(request, sid, body)) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Invalid Event => ignore !!!");
        __SendErrorResponse(kBadRequest, session);
        return;
    }
    std::string target;
    request->GetURI(target);
    // The lookup goes by the handle in the target rather than by the SID, because a NOTIFY may
    // arrive before the SUBSCRIBE's answer has given the record its SID.
    const Outcome outcome =
        __LookupAndNotfiy(sid, body, HandleOfPath(target), request->GetClientIpAddress(), session);
    // The session now belongs to the record and may already have been answered by another thread,
    // so nothing may be sent on it here.
    if (outcome == kHeld) return;
    if (outcome == kRefused) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                "__LookupAndNotfiy failed for event, SID=%s !!!", sid.c_str());
        __SendErrorResponse(kPreconditionFailed, session);
        return;
    }
    __SendResponse(session);
}

bool EventCallback::__ValidatePacket(boost::shared_ptr<HTTPInfo> const& request, bool& refused) {
    std::string value;
    refused = false;
    if (request->GetHeaderValue("NT", value) != 0) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "No NT header of event!!! ");
        return false;
    }
    if (value != "upnp:event") {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Invalid NT header of event!!! ");
        return false;
    }
    if (request->GetHeaderValue("NTS", value) != 0) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "No NTS header of event!!!");
        return false;
    }
    if (value != "upnp:propchange") {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Invalid NTS header of event!!! ");
        refused = true;
        return false;
    }
    // Presence is enough at this point; the value is compared with the record's SID after the
    // lookup.
    if (request->GetHeaderValue("SID", value) != 0) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "No SID header of event!!! ");
        return false;
    }
    if (request->GetHeaderValue("SEQ", value) != 0) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, " No SEQ header of event!!! ");
        return false;
    }
    return true;
}

bool EventCallback::__ProcessPacket(boost::shared_ptr<HTTPInfo> const& request, std::string& sid,
                                    std::string& body) {
    request->GetHeaderValue("SID", sid);
    request->ReadBody(body);
    // An empty SID must not get further: a record without a SID would compare equal to it and the
    // event would be delivered.
    return !sid.empty() && !body.empty();
}

// Finds the subscription of the callback path and checks the sender before anything else. A
// NOTIFY from the subscription's host while its SUBSCRIBE is unanswered (or while held ones
// are being released, so that the order is kept) is held; any other is delivered when its SID
// is the subscription's, else refused. Nothing here waits.
EventCallback::Outcome EventCallback::__LookupAndNotfiy(std::string const& sid,
                                                        std::string const& body, int handle,
                                                        std::string const& sender, void* session) {
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    boost::shared_ptr<SubscribeInfo> record;
    bool hold = false, arm = false;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        record = list->get_by_handlerid(handle);
        if (!record) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "info is null.");
            return kRefused;
        }
        // Tested before the hold, so a NOTIFY from another host takes no place in the held queue.
        if (record->eventHost != sender) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                    "Event for subscription %d from %s refused (expected from %s)", handle,
                    sender.c_str(), record->eventHost.c_str());
            return kRefused;
        }
        // A session id or the sending flag means a SUBSCRIBE is under way whose answer can still
        // release the event. With neither of them, or with the list closing, a missing SID is no
        // ground to hold.
        const bool awaiting = record->sid.empty() &&
                              (record->nwSessionId != 0 || record->sending) && !list->closing();
        // A matching SID does not let a NOTIFY pass the queue: with event 0 still held, event 1 is
        // queued too, or its listener call could come first.
        if (awaiting || record->releasing || !record->heldEvents.empty()) {
            // The size is tested before the push: with a limit of 2, the first two NOTIFYs are
            // held and the third is refused.
            if (record->heldEvents.size() >= GetControlSettings().max_held_events) {
                QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                        "Too many events held for subscription %d", handle);
                return kRefused;
            }
            // From here on the connection belongs to the hold: the SUBSCRIBE's answer or the
            // hold's end answers it.
            record->heldEvents.push_back(HeldEvent{sid, body, session});
            hold = true;
            // One timer covers the whole hold, so later NOTIFYs do not prolong it. None is needed
            // during a release, whose loop comes back for whatever was queued.
            arm = record->holdTimerId == 0 && !record->releasing;
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_STATUS,
                    "Event for subscription %d held until its SUBSCRIBE is answered", handle);
        } else if (record->sid != sid) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "info is null.");
            return kRefused;
        }
    }
    if (hold) {
        // Called after the lock's block has ended, because __ArmHold locks the same non-recursive
        // mutex.
        if (arm) __ArmHold(record);
        return kHeld;
    }
    // The mutex was dropped after the SID matched, so __Deliver compares again and refuses the
    // event if the subscription ended in between.
    return __Deliver(record, sid, body) ? kDelivered : kRefused;
}

bool EventCallback::__Deliver(boost::shared_ptr<SubscribeInfo> const& record,
                              std::string const& sid, std::string const& body) {
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    // Counted on the record, not under a lock: other subscriptions' events and withdrawals go on.
    SubscribeInfoList::Delivery delivery(*list);
    DeviceEventListener* listener = nullptr;
    {
        boost::unique_lock<boost::mutex> lock(list->mutex());
        if (!list->contains(record) || record->sid != sid) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "info is null.");
            return false;
        }
        listener = delivery.Begin(lock, record);
        // A null listener has two meanings, told apart by asking the list again: a record that has
        // left it is refused, while one still listed simply has no listener.
        if (listener == nullptr && !list->contains(record)) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "info is null.");
            return false;
        }
    }
    // The event did match its subscription, so the device gets 200 although nobody is called.
    if (listener == nullptr) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Event callback is null!!!");
        return true;
    }
    QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_INFO, "Event Received, notifying OnEventReceived");
    // The mutex is free here, but delivery is still in scope, so the count on the record spans the
    // whole listener call.
    listener->OnEventReceived(body);
    return true;
}

// Checks, starts and stores in separate steps, since the mutex cannot be held across the timer
// call. Two threads may both pass the first check and start a timer; the one that stores second
// finds holdTimerId set and cancels its own.
void EventCallback::__ArmHold(boost::shared_ptr<SubscribeInfo> const& record) {
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    int handle;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        if (record->holdTimerId != 0) return;
        handle = record->handlerId;
    }
    // The timer service is called without the list lock (its lock comes first).
    const int timer = qnd_upnp::utils::Timer::Start(
        GetControlSettings().early_event_hold_ms, &EventCallback::OnHoldExpired,
        reinterpret_cast<void*>(static_cast<std::intptr_t>(handle)));
    bool stored = false;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        if (timer != 0 && record->holdTimerId == 0 && list->contains(record)) {
            record->holdTimerId = timer;
            stored = true;
        }
    }
    if (stored) return;
    // This timer was not stored because another one already covers the hold or the record has left
    // the list.
    if (timer != 0) qnd_upnp::utils::Timer::Cancel(timer, nullptr);
    if (timer == 0) {
        // Without its end a hold would keep its connections: they are refused now.
        std::vector<HeldEvent> refused;
        {
            boost::lock_guard<boost::mutex> lock(list->mutex());
            // During a release the queue belongs to ReleaseHeldEvents, which answers these events
            // itself.
            if (!record->releasing) refused.swap(record->heldEvents);
        }
        RefuseHeldEvents(refused);
    }
}

void EventCallback::OnHoldExpired(int timerId, void* argument) {
    // The argument carries the handle as a number, not a pointer to the record, so a late timer
    // cannot reach a record that is gone; the handle is looked up again below.
    const int handle = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
    if (!SubscribeInfoList::HasInstance()) return;
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    std::vector<HeldEvent> refused;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        boost::shared_ptr<SubscribeInfo> record = list->get_by_handlerid(handle);
        // A release clears holdTimerId before it cancels, so a timer that fires at that moment no
        // longer matches and leaves the record alone.
        if (!record || record->holdTimerId != timerId) return;
        // Back to 0, so that the next NOTIFY to be held can arm a new timer.
        record->holdTimerId = 0;
        // An answer that is releasing them decides them itself.
        if (!record->releasing) refused.swap(record->heldEvents);
    }
    RefuseHeldEvents(refused);
}

// Expects events already taken out of their record, which is what keeps a session from being
// answered twice. No lock is needed, as the vector is the caller's own.
void EventCallback::RefuseHeldEvents(std::vector<HeldEvent> const& events) {
    for (HeldEvent const& event : events) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "info is null.");
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                "__LookupAndNotfiy failed for event, SID=%s !!!", event.sid.c_str());
        __SendErrorResponse(kPreconditionFailed, event.session);
    }
}

// Works in batches until a pass finds the queue empty. If events 0 and 1 are taken first and event
// 2 arrives during their delivery, the second pass takes event 2 and the third ends the release.
void EventCallback::ReleaseHeldEvents(boost::shared_ptr<SubscribeInfo> const& record) {
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    int timer = 0;
    for (;;) {
        std::vector<HeldEvent> taken;
        {
            boost::lock_guard<boost::mutex> lock(list->mutex());
            taken.swap(record->heldEvents);
            // Set in the same locked step as the swap: a NOTIFY arriving now sees an empty queue,
            // and this flag alone tells it that earlier events are still being delivered.
            record->releasing = !taken.empty();
            if (taken.empty()) {
                timer = record->holdTimerId;
                record->holdTimerId = 0;
                break;
            }
        }
        // In the order they came; NOTIFYs arriving meanwhile queue behind them.
        for (HeldEvent const& event : taken) {
            // The SID is compared here for the first time for a held event. A mismatch costs that
            // event a 412 and the rest of the batch goes on.
            if (__Deliver(record, event.sid, event.body)) {
                __SendResponse(event.session);
            } else {
                QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                        "__LookupAndNotfiy failed for event, SID=%s !!!", event.sid.c_str());
                __SendErrorResponse(kPreconditionFailed, event.session);
            }
        }
    }
    // Cancelled after the mutex is released, keeping the lock order that __ArmHold follows.
    if (timer != 0) qnd_upnp::utils::Timer::Cancel(timer, nullptr);
}

void EventCallback::__SendResponse(void* session) {
    std::string* answer = new std::string(kOk);
    // A result of 0 hands the string over to the network layer; after any other result it still
    // belongs to this function and is deleted.
    if (qnd_upnp::network_layer::SendResponsePacket(answer, static_cast<int>(answer->size()),
                                                    session) != 0) {
        delete answer;
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, " Event response packet sending error!!!");
    }
}

void EventCallback::__SendErrorResponse(std::string const& statusLine, void* session) {
    std::string* answer = new std::string(statusLine + "\r\nConnection: close\r\n\r\n");
    if (qnd_upnp::network_layer::SendResponsePacket(answer, static_cast<int>(answer->size()),
                                                    session) != 0) {
        delete answer;
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                "Error Event response packet sending error!!!");
    }
}

}  // namespace cp_control
}  // namespace qnd_upnp
