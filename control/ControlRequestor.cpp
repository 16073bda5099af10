/*
 * Turns an action into an HTTP POST and follows it until it is pending with a time-out armed.
 * SendAction creates the record, lists it, sends the request, stores the network layer's id in the
 * record and then starts the timer. From the moment of the send, an answer on another thread may
 * take the record away, so later steps look it up again or use their own reference. Shared record
 * fields are touched only under the mutex of the ControlInfoList, which is never held while
 * sending, starting or cancelling a timer, or calling the listener.
 */
#include "control/ControlRequestor.h"

#include "control/ActionRequestTimerCallback.h"
#include "control/ControlInfoList.h"
#include "control/ControlResponseCallback.h"
#include "control/ControlSettings.h"
#include "network/NetworkLayer.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"
#include "utils/Timer.h"

#include <boost/thread/locks.hpp>

#include <cstdint>
#include <new>

namespace qnd_upnp {
namespace cp_control {

using namespace qnd_utils::log;

const char* const kBuiltInUserAgent = "DLNADOC/1.50 QOR_HHP_Corvane Mobile/1.0 UPnP/1.0";

void ControlRequestor::SetDefaultUserAgent(std::string const& userAgent) {
    boost::lock_guard<boost::mutex> lock(agent_mutex_);
    default_user_agent_ = userAgent;
}

void ControlRequestor::GetDefaultUserAgent(std::string& userAgent) {
    boost::lock_guard<boost::mutex> lock(agent_mutex_);
    userAgent = default_user_agent_;
}

int ControlRequestor::SendAction(std::string const& udn, std::string const& hostLine,
                                 std::string const& soapActionLine, std::string const& controlUrl,
                                 std::string const& body, std::string const& userAgent,
                                 ControlResponseListener* listener, void* context, int& actionId) {
    if (listener == nullptr) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Invalid argument - upperlayer_callback");
        return CONTROL_INVALID_ARGUMENT;
    }
    boost::shared_ptr<ControlInfo> record;
    try {
        record.reset(new ControlInfo(udn, listener, context));
    } catch (std::bad_alloc const&) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "malloc failed!");
        return UPNP_ALLOC_FAILED;
    }
    // On failure the record is already out of the list, so the listener hears nothing and the
    // context stays with the caller.
    if (!__SendActionRequestPacket(record, hostLine, soapActionLine, controlUrl, body, userAgent)) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Request registration failed!!!");
        return CONTROL_SEND_FAILED;
    }
    boost::shared_ptr<ControlInfoList> list = ControlInfoList::getInstance();
    int id;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        // Read through this function's own reference: the answer may already have taken the record
        // out of the list, and a lookup by id would then fail.
        id = record->actionId;
    }
    actionId = id;
    // Started only now because the timer carries the action id, which is not known before the send
    // returns.
    __RunTimer(id);
    return QND_SUCCESS;
}

bool ControlRequestor::FormRequest(std::string const& hostLine, std::string const& soapActionLine,
                                   std::string const& controlUrl, std::string const& body,
                                   std::string const& userAgent, std::string& host, int& port,
                                   std::string& request) {
    std::string path;
    // A control URL without a port names http's default port, 80.
    if (qnd_upnp::utils::StringUtils::ParseHttpURI(controlUrl, host, port, path) != 1) return false;
    // The caller's agent wins, then the default set at run time, then the built-in one. An empty
    // string counts as not given at each step.
    std::string agent = userAgent;
    if (agent.empty()) GetDefaultUserAgent(agent);
    if (agent.empty()) agent = kBuiltInUserAgent;
    request.clear();
    // The 256 is room for the fixed header text, path and agent. It only saves reallocations; a
    // longer path still fits because the string grows.
    request.reserve(256 + hostLine.size() + soapActionLine.size() + body.size());
    request += "POST " + path + " HTTP/1.1\r\n";
    // hostLine and soapActionLine are inserted as whole header lines, name included, and must come
    // without a line end, since it is added here.
    request += hostLine + "\r\n";
    request += "Accept: */*\r\n";
    // The length counts bytes, not characters: a body holding just "é" in UTF-8 gives 2.
    request += "CONTENT-LENGTH: " + std::to_string(body.size()) + "\r\n";
    request += "CONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n";
    request += "USER-AGENT: " + agent + "\r\n";
    request += soapActionLine + "\r\n";
    // The second line end makes the empty line that closes the headers; the body must follow it
    // directly.
    request += "Connection: close\r\n\r\n";
    request += body;
    return true;
}

bool ControlRequestor::__SendActionRequestPacket(boost::shared_ptr<ControlInfo> const& record,
                                                 std::string const& hostLine,
                                                 std::string const& soapActionLine,
                                                 std::string const& controlUrl,
                                                 std::string const& body,
                                                 std::string const& userAgent) {
    std::string host, request;
    int port = 0;
    if (!FormRequest(hostLine, soapActionLine, controlUrl, body, userAgent, host, port, request)) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                "Unable to form Absolute URI from Control URI");
        return false;
    }
    boost::shared_ptr<ControlInfoList> list = ControlInfoList::getInstance();
    boost::shared_ptr<qnd_upnp::network_layer::ResponseListener> callback =
        ControlResponseCallback::GetInstance();
    // Asked before the record is listed, while no other thread can see it.
    const qnd_upnp::network_layer::ResponseDelivery delivery =
        record->listener->RecordsOnly() ? qnd_upnp::network_layer::ResponseDelivery::kReadingThread
                                        : qnd_upnp::network_layer::ResponseDelivery::kDispatchPool;
    // The record is listed before the send and the list lock is not held across it; an
    // answer that comes before the id is stored waits for this send (SendTickets).
    std::uint64_t ticket;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        list->add(record);
        // The ticket is taken in the same locked section that lists the record, so an answer that
        // finds no matching id can tell that a send is still under way.
        ticket = list->tickets().Begin();
    }
    int id = 0;
    int rc = qnd_upnp::network_layer::SendTCPHTTPPacket(
        host, port, request, static_cast<int>(request.size()), callback, id, 0, delivery);
    {
        // Storing the id, dropping a refused record and ending the ticket happen under one lock. A
        // thread waiting on the ticket therefore sees either the record with its id or no record,
        // never one still lacking its id.
        boost::lock_guard<boost::mutex> lock(list->mutex());
        record->actionId = id;
        if (rc != QND_SUCCESS) list->remove(record);
        list->tickets().End(ticket);
    }
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Action Request packet sending failed!!!");
        return false;
    }
    return true;
}

void ControlRequestor::__RunTimer(int actionId) {
    // The id itself travels in the pointer argument, widened through intptr_t. No record address
    // is handed to the timer, so a late expiry cannot hold a dangling one.
    int timer = qnd_upnp::utils::Timer::Start(
        GetControlSettings().action_timeout_ms, &ActionRequestTimerCallback::OnTimerExpired,
        reinterpret_cast<void*>(static_cast<std::intptr_t>(actionId)));
    if (timer == 0) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "Timer start failed for action id %d",
                actionId);
        return;
    }
    boost::shared_ptr<ControlInfoList> list = ControlInfoList::getInstance();
    bool stored = false;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        // The answer or a cancellation may have ended the action since the send. Once the timer id
        // is stored in a record that is still listed, whoever takes that record must cancel the
        // timer.
        boost::shared_ptr<ControlInfo> record = list->get_by_action_id(actionId);
        if (record) {
            record->timerId = timer;
            stored = true;
        }
    }
    // The action ended before it could own the timer, so nobody else knows this timer id and it
    // has to be cancelled here.
    if (!stored) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR, "get_by_action_id failed!");
        qnd_upnp::utils::Timer::Cancel(timer, nullptr);
    }
}

// Competes with the answer for the record: taking it under the lock decides the winner. If the
// answer came first, nothing is found and the context is left to that path. The exchange is
// cancelled by the record's destructor when the last reference goes, here at the earliest on
// return, after DeleteContext.
void ControlRequestor::CancelActionInvocation(int const& actionId) {
    boost::shared_ptr<ControlInfoList> list = ControlInfoList::getInstance();
    boost::shared_ptr<ControlInfo> record;
    ControlResponseListener* listener = nullptr;
    void* context = nullptr;
    int timer = 0;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex());
        record = list->take_by_action_id(actionId, listener, context, timer);
        if (!record) return;
        record->listener = nullptr;
    }
    // Handed back after the list lock: DeleteContext may send or cancel other actions.
    if (listener != nullptr && context != nullptr) listener->DeleteContext(context);
    // Taking the record zeroed its timerId, so the destructor will not do this.
    if (timer != 0) qnd_upnp::utils::Timer::Cancel(timer, nullptr);
}

}  // namespace cp_control
}  // namespace qnd_upnp
