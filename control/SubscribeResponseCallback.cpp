/*
 * Turns the answer to a SUBSCRIBE or renewal into the next state of its subscription.
 * OnResponseReceived checks the answer before taking a lock, finds the record by exchange id and
 * updates it under the list mutex. It then tells the listener within a Delivery, releases held
 * events and arms the renewal or retry. The listener is called with the list mutex free, so it may
 * use the subscription calls itself.
 */
#include "control/SubscribeResponseCallback.h"

#include "control/ControlSettings.h"
#include "control/EventCallback.h"
#include "control/GenaTimeout.h"
#include "control/SubscribeInfoList.h"
#include "control/SubscribeRequestor.h"
#include "utils/HTTPInfo.h"
#include "utils/QNDLog.h"
#include "utils/Timer.h"

#include <boost/thread/locks.hpp>

#include <string>

namespace qnd_upnp {
namespace cp_control {

using namespace qnd_utils::log;

namespace {

// Checks an answer; on success `sid` and `seconds` are set.
bool AcceptAnswer(qnd_upnp::utils::HTTPInfo& answer, std::string& sid, long long& seconds) {
    unsigned status = answer.GetStatusCode();
    if (status < 200 || status > 299) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_DEBUG, "subscription failed with %d code!!!",
                static_cast<int>(status));
        return false;
    }
    // sid can already be filled when a later check fails, so the caller may use the outputs only
    // after a result of true.
    if (answer.GetHeaderValue("SID", sid) != 0 || sid.empty()) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "no SID!!!");
        return false;
    }
    std::string timeout;
    if (answer.GetHeaderValue("TIMEOUT", timeout) != 0) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "no TIMEOUT!!!");
        return false;
    }
    if (!ParseGrantedSeconds(timeout, seconds)) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Invalid TIMEOUT value = %s !!!",
                timeout.c_str());
        return false;
    }
    return true;
}

}  // namespace

void SubscribeResponseCallback::OnResponseReceived(
    boost::shared_ptr<qnd_upnp::utils::HTTPInfo> response, int const& handlerId) {
    Use use(*this);
    if (use.Refused()) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                "Subscribe response received after CP termination");
        return;
    }
    std::string sid, text = "error";
    long long seconds = 0;
    // A null response counts as a failed answer and keeps the text "error". A refused one hands
    // the listener its start line, for example HTTP/1.1 412 Precondition Failed.
    bool accepted = response && AcceptAnswer(*response, sid, seconds);
    if (response && !accepted) {
        response->GetStartLine(text);
        // If the line holds only blanks, find_last_not_of returns npos, and npos + 1 is 0. The
        // erase then empties the text and the next line restores "error".
        text.erase(text.find_last_not_of("\r\n \t") + 1);
        if (text.empty()) text = "error";
    }
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    boost::shared_ptr<SubscribeInfo> record;
    int answerTimer;
    bool retry = false;
    {
        boost::unique_lock<boost::mutex> lock(list->mutex());
        record = list->get_by_nwsession_id(handlerId);
        // An answer can arrive before __Send has stored its id. The lookup is repeated after the
        // sends begun earlier have ended, with the answer time-out as the limit of the wait.
        if (!record && list->tickets().WaitForEarlierSends(
                           lock, GetControlSettings().subscribe_answer_timeout_ms)) {
            record = list->get_by_nwsession_id(handlerId);
        }
        if (!record) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "There is no subscribe info!!!");
            return;
        }
        // With the id cleared, a second answer with the same id finds no record, and __Send sees
        // that the exchange is over and drops the timer it was about to store.
        record->nwSessionId = 0;
        answerTimer = record->answerTimerId;
        record->answerTimerId = 0;
        if (accepted) {
            record->sid = sid;
            // NOTIFYs must come from the address that answered (the event URL's host).
            std::string peer = response->GetClientIpAddress();
            if (!peer.empty()) record->eventHost = peer;
            record->established = true;
            record->failures = 0;
        } else {
            // established is set by the first accepted answer and not cleared here. A 503 to the
            // first SUBSCRIBE therefore ends the subscription, while a 412 to a later renewal
            // leads to a retry.
            retry = record->established;
            record->sid.clear();
        }
        list->changed().notify_all();
    }
    // The timer id was taken out of the record under the lock, so no other thread finds it there
    // to cancel.
    if (answerTimer != 0) qnd_upnp::utils::Timer::Cancel(answerTimer, nullptr);
    {
        SubscribeInfoList::Delivery delivery(*list);
        DeviceEventListener* listener = nullptr;
        int handle;
        {
            boost::unique_lock<boost::mutex> lock(list->mutex());
            listener = delivery.Begin(lock, record);
            handle = record->handlerId;
            // A subscription that never had an SID ends with its failed answer.
            if (!accepted && !retry) list->remove(record);
        }
        // Without a listener the outcome is only logged; held events are still released and the
        // next timer still considered.
        if (listener == nullptr) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Subscribe callback is null!!!");
        } else if (accepted) {
            listener->OnSubscribeResponseReceived(handle, QND_SUCCESS, "no error");
        } else {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                    "OnSubscribeResponseReceived Enter (OnError)");
            listener->OnSubscribeResponseReceived(handle, QND_FAILURE, text);
        }
    }
    // NOTIFYs that came before this answer: delivered under the SID it gave, else refused.
    EventCallback::ReleaseHeldEvents(record);
    // Scheduling comes after the listener's call, in which the listener may have unsubscribed.
    // Both schedulers check that the record is still listed, so an ended subscription gets no
    // timer.
    if (accepted) {
        SubscribeRequestor::ScheduleRenewal(record, seconds);
    } else if (retry) {
        SubscribeRequestor::ScheduleRetry(record);
    }
}

}  // namespace cp_control
}  // namespace qnd_upnp
