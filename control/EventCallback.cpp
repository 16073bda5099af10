#include "control/EventCallback.h"

#include "control/ControlSettings.h"
#include "control/SubscribeInfoList.h"
#include "network/NetworkLayer.h"
#include "utils/HTTPInfo.h"
#include "utils/QNDLog.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/thread_time.hpp>

#include <cstdlib>

namespace qnd_upnp {
namespace cp_control {

using namespace qnd_utils::log;
using qnd_upnp::utils::HTTPInfo;

namespace {

const char kOk[] = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
const char kBadRequest[] = "HTTP/1.1 400 Bad Request";
const char kPreconditionFailed[] = "HTTP/1.1 412 Precondition Failed";

}  // namespace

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
    while (end < path.size() && path[end] >= '0' && path[end] <= '9' && end - prefix.size() < 9)
        ++end;
    if (end == prefix.size()) return 0;
    std::string rest = path.substr(end);
    if (!rest.empty() && rest != "/") return 0;
    return std::atoi(path.substr(prefix.size(), end - prefix.size()).c_str());
}

void EventCallback::OnTCPRequestReceived(boost::shared_ptr<HTTPInfo> request, void* session) {
    Use use(*this);
    if (!use.Entered()) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Received after CP termination");
        // No answer, but the connection is released (closed with nothing written).
        qnd_upnp::network_layer::SendSyncResponsePacket(std::string(), 0, session);
        return;
    }
    if (!request || !__ValidatePacket(request)) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Invalid Event => error response !!!");
        __SendErrorResponse(kBadRequest, session);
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
    if (!__LookupAndNotfiy(sid, body, HandleOfPath(target), request->GetClientIpAddress())) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                "__LookupAndNotfiy failed for event, SID=%s !!!", sid.c_str());
        __SendErrorResponse(kPreconditionFailed, session);
        return;
    }
    __SendResponse(session);
}

bool EventCallback::__ValidatePacket(boost::shared_ptr<HTTPInfo> const& request) {
    std::string value;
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
        return false;
    }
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
    return !sid.empty() && !body.empty();
}

// Finds the subscription of the callback path, holds a NOTIFY that came before the answer to
// its SUBSCRIBE (devices send the initial event right after answering) until the SID is known,
// checks SID and sender, and calls the listener without the list lock.
bool EventCallback::__LookupAndNotfiy(std::string const& sid, std::string const& body, int handle,
                                      std::string const& sender) {
    boost::shared_ptr<SubscribeInfoList> list = SubscribeInfoList::getInstance();
    boost::shared_ptr<SubscribeInfo> record;
    {
        boost::unique_lock<boost::mutex> lock(list->mutex());
        record = list->get_by_handlerid(handle);
        if (!record) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "info is null.");
            return false;
        }
        boost::system_time deadline =
            boost::get_system_time() +
            boost::posix_time::milliseconds(GetControlSettings().early_event_hold_ms);
        while (record->sid != sid && (record->nwSessionId != 0 || record->sending) &&
               !list->closing() && list->contains(record)) {
            if (!list->changed().timed_wait(lock, deadline)) break;
        }
        if (!list->contains(record) || record->sid != sid) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "info is null.");
            return false;
        }
        if (record->eventHost != sender) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                    "Event for subscription %d from %s refused (expected from %s)", handle,
                    sender.c_str(), record->eventHost.c_str());
            return false;
        }
    }
    boost::lock_guard<boost::recursive_mutex> delivery(list->delivery_mutex());
    DeviceEventListener* listener = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        if (!list->contains(record) || record->sid != sid) return false;
        listener = record->listener;
    }
    if (listener == nullptr) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Event callback is null!!!");
        return true;
    }
    QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_INFO, "Event Received, notifying OnEventReceived");
    listener->OnEventReceived(body);
    return true;
}

void EventCallback::__SendResponse(void* session) {
    std::string* answer = new std::string(kOk);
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
