/*
 * Keeps subscriptions going from the timer thread: one handler sends a due renewal or retry, the
 * other gives up on an unanswered request. Both look the record up under the list mutex, check
 * that the timer is still the record's own and clear its id, then make the network and scheduling
 * calls after unlocking. A failed send or a missing answer leads to ScheduleRetry.
 */
#include "control/ResubscribeTimerCallback.h"

#include "control/SubscribeInfoList.h"
#include "control/SubscribeRequestor.h"
#include "network/NetworkLayer.h"
#include "utils/QNDLog.h"

#include <boost/thread/locks.hpp>

#include <cstdint>

namespace qnd_upnp {
namespace cp_control {

using namespace qnd_utils::log;

void ResubscribeTimerCallback::OnTimerExpired(int timerId, void* argument) {
    int handle = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    // Declared outside the locked block: if this turns out to be the last reference, the record is
    // destroyed after the mutex is released.
    boost::shared_ptr<SubscribeInfo> record;
    bool retry;
    std::string udn;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        record = handle != 0 ? list->get_by_handlerid(handle) : list->get_by_timerid(timerId);
        if (!record) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "subscribe info is null.");
            return;
        }
        // A timer replaced or cancelled meanwhile is not this record's any more.
        if (record->timerId != timerId) return;
        record->timerId = 0;
        handle = record->handlerId;
        retry = record->failures > 0;
        udn = record->deviceUdn;
    }
    // A fresh SUBSCRIBE after failures goes out only while discovery still lists the device.
    if (retry && !SubscribeRequestor::IsDeviceListed(udn)) return;
    // A result of 0 means that nothing was sent, so no answer will come to drive the next attempt.
    if (SubscribeRequestor::GetInstance()->Resubscribe(handle) == 0)
        SubscribeRequestor::ScheduleRetry(record);
}

void ResubscribeTimerCallback::OnAnswerTimeout(int timerId, void* argument) {
    int handle = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    boost::shared_ptr<SubscribeInfo> record;
    int exchange;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        record = list->get_by_handlerid(handle);
        // If the exchange or its timer was cleared or replaced before the mutex was taken, there
        // is nothing left to time out.
        if (!record || record->answerTimerId != timerId || record->nwSessionId == 0) return;
        record->answerTimerId = 0;
        exchange = record->nwSessionId;
        // With the id cleared, a late answer finds no record by it, and the record's destructor
        // does not cancel the exchange again.
        record->nwSessionId = 0;
        list->changed().notify_all();
    }
    QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "No answer to the SUBSCRIBE of subscription %d",
            handle);
    qnd_upnp::network_layer::CancelTCPHTTPPacket(exchange);
    SubscribeRequestor::ScheduleRetry(record);
}

}  // namespace cp_control
}  // namespace qnd_upnp
