/*
 * Ends a subscription locally and then tells the device. Unsubscribe first withdraws the record
 * together with its SID, and __SendPacket builds the request from these. A failed send does not
 * bring the subscription back. No response listener is passed on, so the device's answer is not
 * looked at.
 */
#include "control/UnsubscribeRequestor.h"

#include "control/SubscribeInfoList.h"
#include "network/NetworkLayer.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

namespace qnd_upnp {
namespace cp_control {

using namespace qnd_utils::log;

std::string UnsubscribeRequestor::FormUnsubscribe(std::string const& path,
                                                  std::string const& hostLine,
                                                  std::string const& sid) {
    return "UNSUBSCRIBE " + path + " HTTP/1.1\r\n" + hostLine + "\r\nSID: " + sid + "\r\n\r\n";
}

int UnsubscribeRequestor::Unsubscribe(int const& handle, std::string const& hostLine) {
    std::string sid;
    // The returned reference keeps the record alive for its eventUrl after it has left the list. A
    // second call with the same handle gets null and ends in CONTROL_INVALID_ARGUMENT.
    boost::shared_ptr<SubscribeInfo> record =
        SubscribeInfoList::getInstance()->Withdraw(handle, &sid);
    if (!record) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "There is no matched subscription %d!",
                handle);
        return CONTROL_INVALID_ARGUMENT;
    }
    // The subscription is gone even when this fails, so repeating the call with the same handle
    // cannot send the request again.
    if (!__SendPacket(record, sid, hostLine)) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "subscription cannot be canceled for SID %d!",
                handle);
        return CONTROL_SEND_FAILED;
    }
    return QND_SUCCESS;
}

bool UnsubscribeRequestor::__SendPacket(boost::shared_ptr<SubscribeInfo> const& record,
                                        std::string const& sid, std::string const& hostLine) {
    // UNSUBSCRIBE names the subscription by its SID alone. Without one, before the first accepted
    // answer or after a failed renewal, there is nothing to send.
    if (sid.empty()) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_INFO, "Subscription is invalid.");
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_STATUS, "Subscription is invalid %s!!!",
                record->eventUrl.c_str());
        return false;
    }
    std::string host, path;
    int port = 0;
    if (qnd_upnp::utils::StringUtils::ParseHttpURI(record->eventUrl, host, port, path) != 1) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "URI parsing error.");
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_STATUS, "URI parsing error %s!!!",
                record->eventUrl.c_str());
        return false;
    }
    std::string request = FormUnsubscribe(path, hostLine, sid);
    int id = 0;
    if (qnd_upnp::network_layer::SendTCPHTTPPacket(
            host, port, request, static_cast<int>(request.size()),
            boost::shared_ptr<qnd_upnp::network_layer::ResponseListener>(), id) != QND_SUCCESS) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "unsubscribe packet sending failed!");
        return false;
    }
    return true;
}

}  // namespace cp_control
}  // namespace qnd_upnp
