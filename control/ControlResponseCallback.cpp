/*
 * Ends a pending action with its answer. The network layer calls in with a handler id, which is
 * the action id; the matching record is taken out of the ControlInfoList, its listener gets
 * status, body and context with the mutex released, and the timer is cancelled last.
 */
#include "control/ControlResponseCallback.h"

#include "control/ControlInfoList.h"
#include "control/ControlSettings.h"
#include "utils/HTTPInfo.h"
#include "utils/QNDLog.h"
#include "utils/Timer.h"

#include <boost/thread/locks.hpp>

#include <string>

namespace qnd_upnp {
namespace cp_control {

using namespace qnd_utils::log;

void ControlResponseCallback::OnResponseReceived(
    boost::shared_ptr<qnd_upnp::utils::HTTPInfo> response, int const& handlerId) {
    // Lives until the function returns and so covers the listener call: TerminateInstance waits
    // for it, and a listener that terminated this singleton from its callback would wait for
    // itself.
    Use use(*this);
    if (!use.Entered()) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Received after CP termination");
        return;
    }
    // Stands, with an empty body, when the response pointer is null.
    int status = 500;
    std::string body;
    if (response) {
        status = static_cast<int>(response->GetStatusCode());
        response->ReadBody(body);
    }
    boost::shared_ptr<ControlInfoList> list = ControlInfoList::getInstance();
    boost::shared_ptr<ControlInfo> record;
    ControlResponseListener* listener = nullptr;
    void* context = nullptr;
    int timer = 0;
    {
        boost::unique_lock<boost::mutex> lock(list->mutex());
        record = list->take_by_action_id(handlerId, listener, context, timer);
        // A miss can mean that the answer overtook the send and the record still has id 0. The
        // wait needs the unique_lock because the sender must get the same mutex to store the id;
        // after it, the lookup is repeated.
        if (!record &&
            list->tickets().WaitForEarlierSends(lock, GetControlSettings().action_timeout_ms)) {
            record = list->take_by_action_id(handlerId, listener, context, timer);
        }
        // Still nothing: the action has already ended, for instance by cancellation, and the
        // answer is dropped.
        if (!record) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_INFO, "Invalid control info!");
            return;
        }
    }
    if (listener != nullptr) listener->OnResponseReceived(handlerId, status, body, context);
    if (timer != 0) qnd_upnp::utils::Timer::Cancel(timer, nullptr);
}

}  // namespace cp_control
}  // namespace qnd_upnp
