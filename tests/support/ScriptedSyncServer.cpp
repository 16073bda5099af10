/*
 * Plays a UPnP sync device for tests by joining an SSDP responder to a scripted HTTP server, both
 * bound to one address. Start opens HTTP first, because the SSDP location needs its port. Requests
 * then reach __Answer on the HTTP side's connection threads, which serves descriptions, records
 * subscriptions and hands POSTs to __AnswerAction, where the action is logged and a scripted reply
 * looked up. Test threads use SetReply, Actions, SendEvent and the counters at the same time, so
 * mutex_ guards the scripts, logs and subscriptions they share.
 */
#include "tests/support/ScriptedSyncServer.h"

#include <chrono>
#include <thread>

namespace qnd_test {

const char ScriptedSyncServer::kDeviceType[] = "urn:qor-com:device:SyncServer:1";
const char ScriptedSyncServer::kServiceType[] = "urn:qor-com:service:SyncManager:1";
const char ScriptedSyncServer::kControlPath[] = "/sync/control";
const char ScriptedSyncServer::kEventPath[] = "/sync/event";

namespace {

const char kDescriptionPath[] = "/sync/description.xml";
const char kScpdPath[] = "/sync/scpd.xml";

// Content-Length is the byte count of the body, so an empty body still gives a complete message:
// Answer(404, "") has status line "HTTP/1.1 404 Error" and Content-Length 0. Statuses other than
// 200 share the reason word "Error", so tests should look at the number.
std::string Answer(int status, std::string const& body) {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
           "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nSERVER: Linux/5 UPnP/1.0 "
           "SyncBox/2.0\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Method and path of a request's first line.
void StartLine(std::string const& request, std::string& method, std::string& path) {
    const std::string::size_type space = request.find(' ');
    // When no space was found, space is npos and npos + 1 wraps to 0, so this search finds nothing
    // either. The early return then leaves both outputs untouched, and the empty method takes
    // __Answer to its 404 branch.
    const std::string::size_type second = request.find(' ', space + 1);
    if (space == std::string::npos || second == std::string::npos) return;
    method = request.substr(0, space);
    path = request.substr(space + 1, second - space - 1);
}

std::string BodyOf(std::string const& request) {
    const std::string::size_type end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

// The related state variable is derived from the argument name: PortNumber refers to
// A_ARG_TYPE_PortNumber. A new argument in SyncManagerScpd therefore needs a matching Variable
// entry in the state table, or the SCPD refers to a variable it doesn't declare.
std::string Argument(std::string const& name, std::string const& direction) {
    return "<argument><name>" + name + "</name><direction>" + direction +
           "</direction><relatedStateVariable>A_ARG_TYPE_" + name +
           "</relatedStateVariable></argument>";
}

// The single output Result is appended after the inputs, matching the Result element that
// __AnswerAction puts in its default success answer.
std::string Action(std::string const& name, std::vector<std::string> const& inputs) {
    std::string out = "<action><name>" + name + "</name><argumentList>";
    for (std::string const& input : inputs) out += Argument(input, "in");
    return out + Argument("Result", "out") + "</argumentList></action>";
}

std::string Variable(std::string const& name, bool evented) {
    return std::string("<stateVariable sendEvents=\"") + (evented ? "yes" : "no") + "\"><name>" +
           name + "</name><dataType>string</dataType></stateVariable>";
}

}  // namespace

// Matches the bare tag text, so a start tag with attributes doesn't count as a match.
// "<PortNumber>80</PortNumber>" gives "80", while "<PortNumber/>" and "<PortNumber></PortNumber>"
// both give "". A start tag without its end tag also reads as "<absent>", which lets a test tell a
// missing value from an empty one.
std::string SyncRequest::Argument(std::string const& name) const {
    const std::string open = "<" + name + ">";
    const std::string empty = "<" + name + "/>";
    const std::string::size_type at = body.find(open);
    if (at == std::string::npos) return body.find(empty) == std::string::npos ? "<absent>" : "";
    const std::string::size_type from = at + open.size();
    const std::string::size_type to = body.find("</" + name + ">", from);
    return to == std::string::npos ? "<absent>" : body.substr(from, to - from);
}

std::vector<std::string> SyncRequest::ArgumentNames() const {
    // The children of the action element: after "<u:Action ...>" up to "</u:Action>".
    std::vector<std::string> names;
    std::string::size_type at = body.find("<u:");
    if (at == std::string::npos) return names;
    // Moves to the end of the action's start tag, so its namespace attribute isn't scanned as a
    // child. For "<u:X><A>1</A><B/></u:X>" the loop takes A, jumps past "</A>", takes B, then
    // meets "</u:" at end and stops with {A, B}.
    at = body.find('>', at);
    const std::string::size_type end = body.find("</u:");
    // The guard bounds the scan at 64 names, so a malformed body can't keep a test busy.
    for (int guard = 0; guard < 64 && at != std::string::npos; ++guard) {
        const std::string::size_type lt = body.find('<', at);
        if (lt == std::string::npos || lt >= end) break;
        std::string::size_type stop = body.find_first_of("/> ", lt + 1);
        if (stop == std::string::npos) break;
        names.push_back(body.substr(lt + 1, stop - lt - 1));
        // Past this element: its empty form or its end tag.
        const std::string::size_type close =
            body[stop] == '/' ? body.find('>', stop) : body.find("</" + names.back() + ">", stop);
        if (close == std::string::npos) break;
        // For an empty element, close is already its '>', so at stays there. For a full element,
        // this moves from the start of the end tag to its '>', which skips the text and anything
        // nested inside.
        at = body.find('>', close);
    }
    return names;
}

// The address is settled here once, so both listeners, Location and Ip agree. options_ isn't
// changed afterwards, which is why Description can read it on a connection thread without the
// lock.
ScriptedSyncServer::ScriptedSyncServer(Options const& options) : options_(options) {
    if (options_.ip.empty())
        options_.ip = options_.host != nullptr ? options_.host->FarIp() : "127.0.0.1";
}

// mutex_, the scripts and the logs are declared after http_, so default member destruction would
// remove them while http_ still existed. Its handler captures this and uses them, hence the
// explicit reset.
ScriptedSyncServer::~ScriptedSyncServer() {
    Stop();
    // Joined before the members their handlers use go.
    http_.reset();
    ssdp_.reset();
}

bool ScriptedSyncServer::Start() {
    // Port 0 lets the system choose a free port, so several servers can run side by side. Location
    // reads that port back through Port, so it is valid only from here on.
    http_.reset(new ScriptedGenaDevice(options_.ip, 0, options_.host));
    if (!http_->Ok()) {
        error_ = "the HTTP side could not listen on " + options_.ip;
        return false;
    }
    // Installed before the SSDP side exists, so the handler is in place by the time a control
    // point can learn the location from a search answer or an announcement.
    http_->SetHandler(
        [this](std::string const& request, int index) { return __Answer(request, index); });
    FakeUpnpDevice::Options ssdp;
    ssdp.host = options_.host;
    ssdp.ip = options_.ip;
    ssdp.uuid = options_.uuid;
    ssdp.device_type = kDeviceType;
    ssdp.answer_search = options_.answer_search;
    ssdp.location = Location();
    ssdp_.reset(new FakeUpnpDevice(ssdp));
    if (!ssdp_->Start()) {
        error_ = "SSDP side: " + ssdp_->Error();
        // The HTTP side is already listening at this point and stays up after this failure until
        // Stop or the destructor ends it.
        return false;
    }
    return true;
}

// Discovery ends first, so the device doesn't go on advertising a location whose HTTP side has
// gone. The null checks allow a call before Start or after a Start that failed halfway. The
// objects are kept, so Port still answers afterwards.
void ScriptedSyncServer::Stop() {
    if (ssdp_) ssdp_->Stop();
    if (http_) http_->Stop();
}

// False before Start has created the SSDP side, as well as when the notification itself fails.
bool ScriptedSyncServer::Announce() {
    return ssdp_ && ssdp_->Notify("ssdp:alive");
}

bool ScriptedSyncServer::SayByeBye() {
    return ssdp_ && ssdp_->Notify("ssdp:byebye");
}

int ScriptedSyncServer::Port() const {
    return http_ ? http_->Port() : 0;
}

std::string ScriptedSyncServer::Location() const {
    return "http://" + options_.ip + ":" + std::to_string(Port()) + kDescriptionPath;
}

// Replaces any earlier script for the action. __AnswerAction copies the script under the same
// lock, so a request already past its lookup keeps the old answer.
void ScriptedSyncServer::SetReply(std::string const& action, SyncReply const& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[action] = reply;
}

// Output texts go into the XML unescaped and in the given order, so a caller that needs "&" or "<"
// in a value must pass it already escaped.
SyncReply ScriptedSyncServer::Success(
    std::string const& action, std::vector<std::pair<std::string, std::string> > const& outputs) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
        action + "Response xmlns:u=\"" + kServiceType + "\">";
    for (auto const& output : outputs)
        body += "<" + output.first + ">" + output.second + "</" + output.first + ">";
    body += "</u:" + action + "Response></s:Body></s:Envelope>";
    return Raw(200, body);
}

// The UPnP error code and the HTTP status are independent: Fault(501, "Action Failed") sends HTTP
// status 500 with errorCode 501 inside the detail element.
SyncReply ScriptedSyncServer::Fault(int code, std::string const& description, int status) {
    const std::string text = description.empty()
                                 ? std::string("<errorDescription/>")
                                 : "<errorDescription>" + description + "</errorDescription>";
    return Raw(status,
               "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
               "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
               "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
               "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
                   std::to_string(code) + "</errorCode>" + text +
                   "</UPnPError></detail></s:Fault></s:Body></s:Envelope>");
}

SyncReply ScriptedSyncServer::Raw(int status, std::string const& body) {
    SyncReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// Returns a copy, because connection threads may append to actions_ while the test examines the
// result.
std::vector<SyncRequest> ScriptedSyncServer::Actions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return actions_;
}

int ScriptedSyncServer::Subscribes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return subscribes_;
}

int ScriptedSyncServer::Unsubscribes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return unsubscribes_;
}

// Cancelled subscriptions stay in the list with live false, so they are filtered out here rather
// than erased on UNSUBSCRIBE. SendEvent relies on the kept entries for its cancelled mode.
std::vector<std::string> ScriptedSyncServer::SubscribedPaths() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> paths;
    for (Subscription const& s : subscriptions_)
        if (s.live) paths.push_back(s.path);
    return paths;
}

std::string ScriptedSyncServer::SendEvent(std::string const& eventPath, std::string const& body,
                                          bool cancelled) {
    std::string callback, sid;
    int seq = 0;
    bool live = false;
    {
        // The lock covers just the lookup. Sending while holding it would block __Answer, and a
        // subscriber that sends a SUBSCRIBE or UNSUBSCRIBE before answering the NOTIFY would then
        // stall both sides.
        std::lock_guard<std::mutex> lock(mutex_);
        for (Subscription& s : subscriptions_) {
            // There is no break after a match, so with several entries for one path the latest
            // subscription supplies the callback, SID and SEQ.
            if ((!s.live && !cancelled) || s.path != eventPath) continue;
            callback = s.callback;
            sid = s.sid;
            // SEQ advances once per call, not per attempt, so the retries below resend the same
            // number and a subscriber that first answered 412 sees no gap.
            seq = s.seq++;
            live = s.live;
        }
    }
    if (callback.empty() || !http_) return std::string();
    std::string answer;
    // The SUBSCRIBE answer may still be on its way to the control point (bounded retries).
    for (int attempt = 0; attempt < (live ? 20 : 1); ++attempt) {
        answer = http_->SendNotify(callback, sid, seq, body);
        // Twelve characters cover the version and the status code. An empty answer, meaning a
        // time-out, differs from this too and ends the loop without a retry.
        if (answer.compare(0, 12, "HTTP/1.1 412") != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return answer;
}

// Probes are real events and use up sequence numbers: if the first one on a new subscription is
// accepted with SEQ 0, the test's next SendEvent carries SEQ 1. With no subscriber yet, SendEvent
// returns "" and the wait goes on.
bool ScriptedSyncServer::WaitSubscribed(std::string const& eventPath, int timeout_ms) {
    const std::string empty =
        "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property/></e:propertyset>";
    return WaitUntil(
        [&] { return SendEvent(eventPath, empty).compare(0, 12, "HTTP/1.1 200") == 0; },
        timeout_ms);
}

// Values are inserted as given, so markup nested inside a variable must be escaped by the caller.
std::string ScriptedSyncServer::PropertySet(
    std::vector<std::pair<std::string, std::string> > const& vars) {
    std::string body =
        "<?xml version=\"1.0\"?>\n<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">";
    for (auto const& var : vars)
        body +=
            "<e:property><" + var.first + ">" + var.second + "</" + var.first + "></e:property>";
    return body + "</e:propertyset>";
}

std::string ScriptedSyncServer::Description() const {
    std::string services = "<service><serviceType>" + std::string(kServiceType) +
                           "</serviceType><serviceId>urn:qor-com:serviceId:SyncManager"
                           "</serviceId><SCPDURL>" +
                           kScpdPath + "</SCPDURL><controlURL>" + kControlPath +
                           "</controlURL><eventSubURL>" + kEventPath + "</eventSubURL></service>";
    int n = 0;
    for (SyncService const& extra : options_.extra_services) {
        // Numbering starts at 1, so the first extra service gets the id Extra1 and the SCPD path
        // /extra/1/scpd.xml. __Answer recognises these paths by their "/extra/" prefix, which must
        // stay in step with this text.
        const std::string id = std::to_string(++n);
        services += "<service><serviceType>" + extra.type +
                    "</serviceType><serviceId>urn:qor-com:serviceId:Extra" + id +
                    "</serviceId><SCPDURL>/extra/" + id + "/scpd.xml</SCPDURL><controlURL>" +
                    extra.control_path + "</controlURL><eventSubURL>" + extra.event_path +
                    "</eventSubURL></service>";
    }
    std::string identity;
    // An empty name drops the whole element instead of writing an empty one, so tests can present
    // a device that lacks it.
    if (!options_.friendly_name.empty())
        identity += "<friendlyName>" + options_.friendly_name + "</friendlyName>";
    identity += "<manufacturer>Quendali Test</manufacturer>";
    if (!options_.model_name.empty())
        identity += "<modelName>" + options_.model_name + "</modelName>";
    return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
           "<specVersion><major>1</major><minor>0</minor></specVersion><device><deviceType>" +
           std::string(kDeviceType) + "</deviceType>" + identity +
           "<modelDescription>Scripted sync server</modelDescription><modelNumber>2.0"
           "</modelNumber><UDN>" +
           Udn() +
           "</UDN><iconList><icon><mimetype>image/png</mimetype><width>48</width><height>48"
           "</height><depth>24</depth><url>/icons/sync.png</url></icon></iconList><serviceList>" +
           services + "</serviceList></device></root>\r\n";
}

std::string ScriptedSyncServer::SyncManagerScpd() {
    return "<?xml version=\"1.0\"?>\r\n<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"
           "<specVersion><major>1</major><minor>0</minor></specVersion><actionList>" +
           Action("SetSyncConnectionInfo",
                  {"IPAddress", "PortNumber", "DeviceModel", "ConnectionType"}) +
           Action("SetAutoSyncConnectionInfo",
                  {"UniqueDeviceID", "IPAddress", "PortNumber", "DeviceModel", "ConnectionType"}) +
           Action("OptionalCommand", {"IPAddress", "CommandName", "Argument1", "Argument2"}) +
           "</actionList><serviceStateTable>" + Variable("SyncState", true) +
           Variable("LastSyncResult", true) + Variable("A_ARG_TYPE_IPAddress", false) +
           Variable("A_ARG_TYPE_PortNumber", false) + Variable("A_ARG_TYPE_DeviceModel", false) +
           Variable("A_ARG_TYPE_ConnectionType", false) +
           Variable("A_ARG_TYPE_UniqueDeviceID", false) +
           Variable("A_ARG_TYPE_CommandName", false) + Variable("A_ARG_TYPE_Argument1", false) +
           Variable("A_ARG_TYPE_Argument2", false) + Variable("A_ARG_TYPE_Result", false) +
           "</serviceStateTable></scpd>\r\n";
}

// Runs on a connection thread of the HTTP side, and the returned reply is written after this
// method ends. State recorded here is therefore visible to the test before the client has its
// answer.
ScriptedGenaDevice::Reply ScriptedSyncServer::__Answer(std::string const& request, int index) {
    std::string method, path;
    StartLine(request, method, path);
    ScriptedGenaDevice::Reply reply;
    if (method == "GET" && path == kDescriptionPath) {
        reply.text = Answer(200, Description());
    } else if (method == "GET" && path == kScpdPath) {
        reply.text = Answer(200, SyncManagerScpd());
    } else if (method == "GET" && path.compare(0, 7, "/extra/") == 0) {
        // The number in the path isn't examined, so all extra services share one SCPD.
        reply.text = Answer(200, MakeScpd("Ping"));
    } else if (method == "POST") {
        reply = __AnswerAction(request, path);
    } else if (method == "SUBSCRIBE") {
        // The default reply is built first because it assigns the SID, which is then read back
        // from its text so that later NOTIFYs carry the value the subscriber was given.
        reply = ScriptedGenaDevice::DefaultReply(request, index);
        const std::string callback = ScriptedGenaDevice::CallbackOf(request);
        // A renewal carries a SID and no CALLBACK, so it gets its answer but adds no entry and
        // isn't counted in subscribes_.
        if (!callback.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++subscribes_;
            Subscription s;
            s.path = path;
            s.callback = callback;
            s.sid = ScriptedGenaDevice::HeaderOf(reply.text, "SID");
            subscriptions_.push_back(s);
        }
    } else if (method == "UNSUBSCRIBE") {
        reply = ScriptedGenaDevice::DefaultReply(request, index);
        const std::string sid = ScriptedGenaDevice::HeaderOf(request, "SID");
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted even when the SID matches no entry, so the total reflects requests received, not
        // subscriptions ended.
        ++unsubscribes_;
        for (Subscription& s : subscriptions_)
            if (s.sid == sid) s.live = false;
    } else {
        reply.text = Answer(404, std::string());
    }
    return reply;
}

ScriptedGenaDevice::Reply ScriptedSyncServer::__AnswerAction(std::string const& request,
                                                             std::string const& path) {
    SyncRequest received;
    received.path = path;
    received.request = request;
    received.body = BodyOf(request);
    received.soap_action = ScriptedGenaDevice::HeaderOf(request, "SOAPACTION");
    // The header has the form "service-type#action" in quotes, so the name is what follows the
    // last '#', less the closing quote. Without a '#' the action stays empty, and the request is
    // still logged.
    const std::string::size_type hash = received.soap_action.rfind('#');
    if (hash != std::string::npos) {
        received.action = received.soap_action.substr(hash + 1);
        if (!received.action.empty() && received.action.back() == '"') received.action.pop_back();
    }
    // The default is built before the lock is taken and replaced if a script exists, so an action
    // nobody scripted succeeds with Result "Accepted".
    SyncReply script = Success(received.action, {{"Result", "Accepted"}});
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Logged before the path check, so a POST to a wrong control path shows up in Actions
        // although it gets a 404. That 404 ignores the script's delay, silence and callback.
        actions_.push_back(received);
        auto it = replies_.find(received.action);
        if (it != replies_.end()) script = it->second;
    }
    ScriptedGenaDevice::Reply reply;
    if (path != kControlPath) {
        reply.text = Answer(404, std::string());
        return reply;
    }
    reply.text = Answer(script.status, script.body);
    reply.delay_ms = script.delay_ms;
    reply.silent = script.silent;
    reply.before_answer = script.before_answer;
    return reply;
}

}  // namespace qnd_test
