/*
 * Works out what a UPnP device can do, partly by plain text searches and partly by asking the
 * device. For the searches, getDeviceAbilityInfo walks the rows of DeviceAbilityTable and hands
 * them to checks over the device description or a service description fetched on demand. For the
 * questions, __Ask lists and queues a request, __SendQueued sends it, __Record files it under its
 * action id, and actionResponseHandler passes the answer through __Route to a handler that
 * notifies DeviceListCache. Requests live in static containers under one mutex and outlive the
 * parser that asked. A request must be in m_questions before it is queued or recorded, since
 * absence from that list means it was dropped.
 */
#include "generic_cp/UPNPDeviceParser.h"

#include "generic_cp/DeviceListCache.h"
#include "generic_cp/GenericCPInterface.h"
#include "discovery/DiscoveryInterface.h"
#include "generic_cp/QuendaliDevice.h"
#include "utils/QNDLog.h"

#include <boost/thread/locks.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lontavo {
namespace devicelistmanager {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_JNI;

namespace {

// These two names are both sent as the action and compared in __Route to choose the handler, so
// one constant serves both ends.
const char kGetProtocolInfo[] = "GetProtocolInfo";
const char kGetSearchCapabilities[] = "GetSearchCapabilities";
// Answers kept for ids not recorded yet: more means they are no answers to a question of ours.
const std::size_t kEarlyAnswerLimit = 64;

// Copies exactly `length` bytes and adds the terminator, so it can cut a piece out of the middle
// of a longer text. The result must be released with delete[], not free.
char* NewText(const char* begin, std::size_t length) {
    char* text = new char[length + 1];
    std::memcpy(text, begin, length);
    text[length] = '\0';
    return text;
}

// The value of the output argument named exactly `name`, or null.
const char* Argument(const CPArgument* arguments, const char* name) {
    // An argument that is present with a null value gives the same null as one that is missing, so
    // callers cannot tell the two apart.
    for (; arguments; arguments = arguments->next)
        if (arguments->name && std::strcmp(arguments->name, name) == 0) return arguments->value;
    return nullptr;
}

// Whether a Sink list proves the row's value: every '|' piece of the part after its first ':'
// occurs in it (case counting). A value without that part holds at once.
bool SinkHolds(const std::string& sink, const char* value) {
    // With the value "x:a|b" the pieces are "a" and "b", and the sink must contain both. With
    // "x:a||b" the empty middle piece is skipped. "x" and "x:" prove themselves without a look at
    // the sink.
    const char* colon = std::strchr(value, ':');
    if (!colon || !colon[1]) return true;
    std::string pieces(colon + 1);
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type bar = pieces.find('|', start);
        const std::string piece = pieces.substr(start, bar == std::string::npos ? bar : bar - start);
        if (!piece.empty() && sink.find(piece) == std::string::npos) return false;
        if (bar == std::string::npos) return true;
        start = bar + 1;
    }
}

}  // namespace

// An id in this map has its request in m_questions too, but a question that waits or is just being
// sent is in the list alone. Code that removes a request has to clear both under the mutex.
std::map<int, boost::shared_ptr<DeviceActionRequestInfo> > UPNPDeviceParser::m_pActionRequestMap;
std::list<boost::shared_ptr<DeviceActionRequestInfo> > UPNPDeviceParser::m_questions;
std::map<int, UPNPDeviceParser::EarlyAnswer> UPNPDeviceParser::m_earlyAnswers;
boost::mutex UPNPDeviceParser::m_pActionResponseMutex;

// Delegates first, so the description is already an owned empty text and stays that way when the
// details cannot be read.
UPNPDeviceParser::UPNPDeviceParser(int handle, unsigned short typeCode, const char* udn)
    : UPNPDeviceParser(handle, typeCode, udn, nullptr) {
    if (!m_pDeviceUDN) return;
    CPDetailedDeviceInfo* details = nullptr;
    // Set before the read, so that a failure counts as done and getSerDescBySerName does not try
    // the details again.
    m_detailsRead = true;
    if (::GetDetailedDeviceInfo(m_handle, m_pDeviceUDN, &details) != 0 || !details) return;
    __KeepDetails(*details);
    ::FreeDetailedDeviceInfo(details);
}

// A null `udn` stays null, and the methods that need the device key test for it. The description
// is never null after this: a null argument becomes an owned empty text.
UPNPDeviceParser::UPNPDeviceParser(int handle, unsigned short typeCode, const char* udn,
                                   const char* description)
    : m_handle(handle),
      m_typeCode(typeCode),
      m_pDeviceUDN(udn ? NewText(udn, std::strlen(udn)) : nullptr),
      m_pDeviceDesc(NewText(description ? description : "",
                            description ? std::strlen(description) : 0)) {}

UPNPDeviceParser::UPNPDeviceParser(int handle, unsigned short typeCode,
                                   const CPDetailedDeviceInfo& details)
    : UPNPDeviceParser(handle, typeCode, details.UDN, nullptr) {
    // The services are taken from `details` here, so getSerDescBySerName has no need to read them
    // again.
    m_detailsRead = true;
    __KeepDetails(details);
}

void UPNPDeviceParser::__KeepDetails(const CPDetailedDeviceInfo& details) {
    // Without a description in the details, the text from the constructor stays in place, so
    // m_pDeviceDesc remains valid either way.
    if (details.description) {
        delete[] m_pDeviceDesc;
        m_pDeviceDesc = NewText(details.description, std::strlen(details.description));
    }
    __KeepServices(details);
}

void UPNPDeviceParser::__KeepServices(const CPDetailedDeviceInfo& details) {
    // Keeps the order of the linked list, on which the first-match rule of getSerDescBySerName
    // depends. Null fields become empty texts because a std::string cannot be built from null.
    for (const CPDeviceServiceInfo* service = details.services; service; service = service->next)
        m_listed.push_back({service->reserved1 ? service->reserved1 : "",
                            service->serviceType ? service->serviceType : ""});
}

UPNPDeviceParser::~UPNPDeviceParser() {
    delete[] m_pDeviceUDN;
    delete[] m_pDeviceDesc;
}

// Finds the name twice and returns what lies between the tags, without parsing XML. For
// "<a>hi</a>" and "a", the name is found at 1, so the value starts at 1 + 1 + 1 = 3; the next "a"
// is at 7, so it ends at 7 - 2 = 5, giving "hi". An empty element "<a></a>" gives an empty text,
// not null.
char* UPNPDeviceParser::elementText(const char* description, const char* name) {
    if (!description || !name || !*name) return nullptr;
    const std::size_t length = std::strlen(description);
    const std::size_t nameLength = std::strlen(name);
    const char* first = std::strstr(description, name);
    if (!first) return nullptr;
    // The value starts after the character that follows the name (taken to be the '>').
    const std::size_t start = static_cast<std::size_t>(first - description) + nameLength + 1;
    // When the name ends the description, `start` is one past the terminator, and searching from
    // there would read outside the text.
    if (start > length) return nullptr;
    const char* next = std::strstr(description + start, name);
    if (!next) return nullptr;
    // It ends before the "</" of the next occurrence.
    const std::size_t at = static_cast<std::size_t>(next - description);
    // The positions are unsigned, so both tests come before the subtraction below, which would
    // otherwise wrap to a huge length. In "a>a" the value would start at 2 but end at 0, and the
    // result is null.
    if (at < 2 || start > at - 2) return nullptr;
    return NewText(description + start, at - 2 - start);
}

int UPNPDeviceParser::getDeviceDescInfo(const char* name, char** value) {
    if (!value) return 0;
    *value = elementText(m_pDeviceDesc, name);
    return *value ? 1 : 0;
}

int UPNPDeviceParser::getDeviceDesc(const char* name, char** value) {
    return getDeviceDescInfo(name, value);
}

char* UPNPDeviceParser::getDevDescByFieldName(const char* name) {
    return elementText(m_pDeviceDesc, name);
}

// Only the device's text is lowered, and only its ASCII letters; `value` is compared as given. An
// element holding "MediaBox" matches "mediabox" but not "Media". An empty `value` matches whenever
// the element is found.
int UPNPDeviceParser::checkDeviceDesc(const char* name, const char* value) {
    if (!name || !value) return 0;
    char* text = elementText(m_pDeviceDesc, name);
    if (!text) return 0;
    for (char* c = text; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    const int found = std::strstr(text, value) ? 1 : 0;
    delete[] text;
    return found;
}

// Picks the service from the kept list, then answers from m_services or fetches the SCPD and
// remembers it. Null means no name, no device key, no matching service or a failed fetch; a failed
// fetch is not remembered, so the next call asks again.
char* UPNPDeviceParser::getSerDescBySerName(const char* name) {
    if (!name) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid service name.");
        return nullptr;
    }
    if (!m_pDeviceUDN) return nullptr;
    if (!m_detailsRead) {
        // Marked before the read, so the details are requested at most once per parser even if the
        // call fails.
        m_detailsRead = true;
        CPDetailedDeviceInfo* details = nullptr;
        if (::GetDetailedDeviceInfo(m_handle, m_pDeviceUDN, &details) == 0 && details) {
            __KeepServices(*details);
            ::FreeDetailedDeviceInfo(details);
        }
    }
    // The first service, in description order, whose type contains the name.
    const ListedService* service = nullptr;
    for (const ListedService& listed : m_listed) {
        // A case-sensitive substring match, so a short name such as "ConnectionManager" finds the
        // full service type with its prefix and version.
        if (listed.serviceType.find(name) != std::string::npos) {
            service = &listed;
            break;
        }
    }
    if (!service) return nullptr;
    const std::string type = service->serviceType;
    const std::string reserved = service->reserved;
    // Each service's description is fetched once per parser.
    for (const FetchedService& fetched : m_services)
        if (fetched.serviceType == type) return QuendaliStrDup(fetched.description.c_str());
    char* text = nullptr;
    if (::GetServiceDescription(m_handle, m_pDeviceUDN, type.c_str(), &text) != 0 || !text)
        return nullptr;
    // The list keeps its own copy as a std::string, while the fetched buffer itself goes to the
    // caller to free. Later calls for this type get a fresh duplicate, so the caller frees the
    // result in either case.
    m_services.push_back({reserved, type, text});
    return text;
}

int UPNPDeviceParser::checkActionInScpd(const char* scpd, const char* action) {
    if (!scpd || !action) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid service name or action.");
        return 0;
    }
    // The brackets make the match cover a whole element text: "Play" becomes ">Play<", which does
    // not match ">PlayNext<".
    const std::string needle = std::string(">") + action + "<";
    const char* list = std::strstr(scpd, "actionList");
    if (!list) return 0;
    // The 10 is the length of "actionList", which steps over the opening tag's name so that the
    // search finds the next occurrence, the end of the list.
    const char* end = std::strstr(list + 10, "actionList");
    if (!end) return 0;
    const char* found = std::strstr(list, needle.c_str());
    // The search for the action is not bounded by itself, so the position is compared with `end`:
    // the same text further down, for instance in the state table, does not count.
    return found && found < end ? 1 : 0;
}

int UPNPDeviceParser::checkActionDesc(const char* serviceName, const char* action) {
    if (!serviceName || !action) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid service name or action.");
        return 0;
    }
    char* scpd = getSerDescBySerName(serviceName);
    if (!scpd) return 0;
    const int holds = checkActionInScpd(scpd, action);
    // The SCPD is a malloc'd text, unlike the new[] texts of elementText and the state-variable
    // helpers, so it needs free rather than delete[].
    std::free(scpd);
    return holds;
}

// "Mode:a|b" gives "Mode", and a spec without a colon gives the whole text. ":a" gives an empty
// text rather than null, so callers have to test for both.
char* UPNPDeviceParser::getNameFromStateVarHope(const char* spec) {
    if (!spec) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid state variable hope.");
        return nullptr;
    }
    const char* colon = std::strchr(spec, ':');
    return NewText(spec, colon ? static_cast<std::size_t>(colon - spec) : std::strlen(spec));
}

// For "Mode:a|b", index 0 gives "a", index 1 gives "b" and index 2 gives null. That null is what
// ends the loop in checkStateVarInScpd.
char* UPNPDeviceParser::getValueFromStateVarHope(const char* spec, int index) {
    if (!spec || index < 0) return nullptr;
    const char* colon = std::strchr(spec, ':');
    if (!colon) return nullptr;
    const char* start = colon + 1;
    for (int k = 0; k < index; ++k) {
        start = std::strchr(start, '|');
        if (!start) return nullptr;
        ++start;
    }
    const char* bar = std::strchr(start, '|');
    const std::size_t length = bar ? static_cast<std::size_t>(bar - start) : std::strlen(start);
    return length ? NewText(start, length) : nullptr;
}

// `limit` must point into the same text as `text`, as the two are compared by address. It bounds
// where the value starts, not where it ends.
int UPNPDeviceParser::checkValueFromStateVarDesc(const char* text, const char* limit,
                                                 const char* spec) {
    if (!text || !limit || !spec) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid state variable description.");
        return 0;
    }
    const char* found = std::strstr(text, spec);
    return found && found <= limit ? 1 : 0;
}

// Looks for the values in the stretch between the first and the second occurrence of the
// variable's name, both inside the state table. With "Mode:a|b", both "a" and "b" must start in
// that stretch; a name that occurs once gives 0.
int UPNPDeviceParser::checkStateVarInScpd(const char* scpd, const char* spec) {
    if (!scpd || !spec) return 0;
    const char* table = std::strstr(scpd, "serviceStateTable");
    if (!table) return 0;
    // The 17 is the length of "serviceStateTable", so the search starts behind the first
    // occurrence and finds the one that closes the table.
    const char* end = std::strstr(table + 17, "serviceStateTable");
    if (!end) return 0;
    char* name = getNameFromStateVarHope(spec);
    // An empty name, as from ":a", has to stop here because strstr finds an empty text at any
    // position.
    if (!name || !*name) {
        delete[] name;
        return 0;
    }
    const char* first = std::strstr(table, name);
    const char* second = first ? std::strstr(first + std::strlen(name), name) : nullptr;
    // `first` and `second` point into `scpd`, not into `name`, so they stay usable after this.
    delete[] name;
    if (!first || !second || first >= end || second >= end) return 0;
    for (int k = 0;; ++k) {
        char* value = getValueFromStateVarHope(spec, k);
        // Running out of values means that none was missing. A spec without values, such as
        // "Mode", therefore holds as soon as the name is found twice.
        if (!value) return 1;
        const int present = checkValueFromStateVarDesc(first, second, value);
        delete[] value;
        if (!present) return 0;
    }
}

int UPNPDeviceParser::checkStateVarDesc(const char* serviceName, const char* spec) {
    if (!serviceName || !spec) return 0;
    char* scpd = getSerDescBySerName(serviceName);
    if (!scpd) return 0;
    const int holds = checkStateVarInScpd(scpd, spec);
    std::free(scpd);
    return holds;
}

// The rows of a capability are alternatives: the first one proved ends the walk, and 0 means that
// none was. Without a device key the answer is 0 even for rows that need only the description.
int UPNPDeviceParser::getDeviceAbilityInfo(AbilityTypeFlag flag) {
    if (!m_pDeviceUDN) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "(m_pDeviceUDN == NULL)");
        return 0;
    }
    AbilityClassify classify;
    char* tag = nullptr;
    char* value = nullptr;
    for (int index = 0; DeviceAbilityTable::getAbilityStrByFlag(index, flag, &classify, &tag, &value);
         ++index) {
        int proved = 0;
        switch (classify) {
            case CLASSIFY_DESCRIPTION_FIELD:
                proved = checkDeviceDesc(tag, value);
                break;
            case CLASSIFY_SERVICE_ACTION:
                proved = checkActionDesc(tag, value);
                break;
            case CLASSIFY_STATE_VARIABLE:
                proved = checkStateVarDesc(tag, value);
                break;
            // Other kinds of row prove nothing here; CLASSIFY_SINK_PROTOCOL rows are judged in
            // getProtocalRspHandler, once the device has answered.
            default:
                break;
        }
        if (proved) return 1;
    }
    return 0;
}

int UPNPDeviceParser::checkDMRProtocalReq(unsigned long arrival, const std::string& host) {
    if (!m_pDeviceUDN) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "(m_pDeviceUDN == NULL)");
        return 0;
    }
    return m_typeCode == QND_TYPE_MEDIA_RENDERER ? sendGetDMRProtocalReq(arrival, host) : 0;
}

int UPNPDeviceParser::checkDMSSearchCapabilitiesReq(unsigned long arrival,
                                                    const std::string& host) {
    if (!m_pDeviceUDN) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "checkDMSSearchCapabilitiesReq Error!, m_pDeviceUDN is NULL!");
        return 0;
    }
    return m_typeCode == QND_TYPE_MEDIA_SERVER ? sendGetDMSSearchCapabilities(arrival, host) : 0;
}

int UPNPDeviceParser::sendGetDMRProtocalReq(unsigned long arrival, const std::string& host) {
    return __Ask(kGetProtocolInfo, arrival, host);
}

int UPNPDeviceParser::sendGetDMSSearchCapabilities(unsigned long arrival,
                                                   const std::string& host) {
    return __Ask(kGetSearchCapabilities, arrival, host);
}

// Returns 1 once the question is listed, even if the send then fails; that failure is handled in
// __SendQueued. The request copies everything it needs and the callback holds a shared pointer, so
// this parser may be gone by the time the turn comes.
int UPNPDeviceParser::__Ask(const char* action, unsigned long arrival, const std::string& host) {
    if (!m_pDeviceUDN) return 0;
    boost::shared_ptr<DeviceActionRequestInfo> request(new DeviceActionRequestInfo());
    request->udn = m_pDeviceUDN;
    request->action = action;
    request->arrival = arrival;
    request->handle = m_handle;
    {
        // Listed before it is queued, because the callback may run at once and treats a request
        // that is not in the list as dropped.
        boost::lock_guard<boost::mutex> lock(m_pActionResponseMutex);
        m_questions.push_back(request);
    }
    // The question waits for its turn with the description requests; without discovery
    // (nothing to share the limits with) it goes at once.
    const int ticket = qnd_upnp::cp_discovery::QueueCountedRequest(
        host, [request](int turn) { __SendQueued(request, turn); });
    // Ticket 0 means the question holds no place, so no turn will be announced and it is sent from
    // here.
    if (ticket == 0) {
        __SendQueued(request, 0);
        return 1;
    }
    boost::lock_guard<boost::mutex> lock(m_pActionResponseMutex);
    // The callback may already have run and stored the ticket of its turn, which must not be
    // overwritten. For a question still waiting, the ticket is stored here so that dropQuestionsOf
    // and forgetQuestions can give its place back.
    if (request->ticket == 0) request->ticket = ticket;
    return 1;
}

// Runs when the question's turn comes. It ends in one of three ways: dropped while waiting,
// refused by SendAction, or sent and passed to __Record.
void UPNPDeviceParser::__SendQueued(const boost::shared_ptr<DeviceActionRequestInfo>& request,
                                    int ticket) {
    bool dropped = false;
    {
        boost::lock_guard<boost::mutex> lock(m_pActionResponseMutex);
        request->ticket = ticket;
        // Dropped while it waited (its device left, or the device list stopped)?
        dropped = std::find(m_questions.begin(), m_questions.end(), request) == m_questions.end();
    }
    if (dropped) {
        // The turn was granted all the same, so its ticket is handed back even though nothing is
        // sent.
        qnd_upnp::cp_discovery::EndCountedRequest(ticket);
        return;
    }
    // The mutex is free during the send, so an answer that comes before the call returns can take
    // it in actionResponseHandler.
    int actionId = 0;
    const int rc = ::SendAction(request->handle, request->udn.c_str(),
                                request->action == kGetProtocolInfo
                                    ? "urn:schemas-upnp-org:service:ConnectionManager"
                                    : "urn:schemas-upnp-org:service:ContentDirectory",
                                request->action.c_str(), nullptr, &actionId);
    if (rc != 0) {
        if (request->action == kGetProtocolInfo)
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "send action request fail! errorCode=%d", rc);
        else
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                    "sendGetDMSSearchCapabilities Error! send action request fail for [%s]! "
                    "errorCode=%d",
                    request->udn.c_str(), rc);
        // Stays false when the question was removed from the list during the send. The pending
        // device is then not released from here, as the question no longer stands.
        bool asked = false;
        {
            boost::lock_guard<boost::mutex> lock(m_pActionResponseMutex);
            auto it = std::find(m_questions.begin(), m_questions.end(), request);
            if (it != m_questions.end()) {
                m_questions.erase(it);
                asked = true;
            }
        }
        qnd_upnp::cp_discovery::EndCountedRequest(ticket);
        // Not asked: the device is told now, without the capabilities it would have answered.
        if (asked)
            DeviceListCache::getInstance()->releasePendingDevice(request->udn.c_str(),
                                                                 request->arrival);
        return;
    }
    if (request->action == kGetProtocolInfo)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_INFO,
                "sendGetDMRProtocalReq Action Req Sent, UDN = [%s] errorCode=%d actionID=%d",
                request->udn.c_str(), rc, actionId);
    __Record(request, actionId);
}

// The request carries only the key and the action: arrival 0, ticket 0 and handle -1 keep their
// defaults. It is listed first because __Record takes an unlisted request for a dropped one.
void UPNPDeviceParser::recordQuestion(int actionId, const char* udn, const char* action) {
    boost::shared_ptr<DeviceActionRequestInfo> request(new DeviceActionRequestInfo());
    request->udn = udn ? udn : "";
    request->action = action ? action : "";
    {
        boost::lock_guard<boost::mutex> lock(m_pActionResponseMutex);
        m_questions.push_back(request);
    }
    __Record(request, actionId);
}

// Settles under one lock whether the question was dropped, already answered or still open.
// actionResponseHandler looks up the id and stores early answers under the same mutex, so an
// answer is found in one place or the other and cannot slip between them. Cancelling and routing
// follow after the lock is released.
void UPNPDeviceParser::__Record(const boost::shared_ptr<DeviceActionRequestInfo>& request,
                                int actionId) {
    EarlyAnswer early;
    bool answered = false;
    bool dropped = false;
    int ticket = 0;
    {
        boost::lock_guard<boost::mutex> lock(m_pActionResponseMutex);
        // A non-zero id tells dropQuestionsOf that the question was sent and needs cancelling, not
        // just removing.
        request->actionId = actionId;
        ticket = request->ticket;
        auto it = std::find(m_questions.begin(), m_questions.end(), request);
        if (it == m_questions.end()) {
            dropped = true;  // its device left while it was being sent
        } else {
            auto found = m_earlyAnswers.find(actionId);
            if (found != m_earlyAnswers.end()) {
                early = found->second;
                m_earlyAnswers.erase(found);
                m_questions.erase(it);
                answered = true;
            } else {
                m_pActionRequestMap[actionId] = request;
            }
        }
    }
    if (dropped) {
        ::CancelAction(request->handle, actionId);
        qnd_upnp::cp_discovery::EndCountedRequest(ticket);
        return;
    }
    if (!answered) return;
    qnd_upnp::cp_discovery::EndCountedRequest(ticket);
    // The answer overtook this record: routed now, as it would have been on arrival.
    std::vector<CPArgument> chain(early.arguments.size());
    // Rebuilds the linked list that the handlers expect. `chain` has its full size from the start,
    // so the addresses stored in `next` stay valid, and the texts belong to `early`, which lives
    // until __Route returns.
    std::size_t i = 0;
    for (auto& argument : early.arguments) {
        chain[i].name = &argument.first[0];
        chain[i].value = &argument.second[0];
        chain[i].next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
        ++i;
    }
    __Route(actionId, *request, early.code, chain.empty() ? nullptr : &chain[0]);
}

// Removes the device's questions under the mutex and collects copies, then cancels and gives back
// places with the mutex free.
void UPNPDeviceParser::dropQuestionsOf(const char* udn) {
    if (!udn) return;
    // Copied under the mutex: a sender may be recording its id meanwhile.
    std::vector<DeviceActionRequestInfo> dropped;
    {
        boost::lock_guard<boost::mutex> lock(m_pActionResponseMutex);
        for (auto it = m_questions.begin(); it != m_questions.end();) {
            if ((*it)->udn != udn) {
                ++it;
                continue;
            }
            dropped.push_back(**it);
            // Id 0 means the question is not in the map yet, so there is nothing to erase.
            if ((*it)->actionId != 0) m_pActionRequestMap.erase((*it)->actionId);
            it = m_questions.erase(it);
        }
    }
    // A question being sent right now finds itself dropped when it records its id.
    for (const DeviceActionRequestInfo& request : dropped) {
        if (request.actionId != 0) ::CancelAction(request.handle, request.actionId);
        qnd_upnp::cp_discovery::EndCountedRequest(request.ticket);
    }
}

// Collects the tickets before clearing, as the list is the only place they can be read from. Sent
// actions are not cancelled here: an answer that still comes finds no id and is kept as an early
// one, within the limit.
void UPNPDeviceParser::forgetQuestions() {
    std::vector<int> tickets;
    {
        boost::lock_guard<boost::mutex> lock(m_pActionResponseMutex);
        for (const boost::shared_ptr<DeviceActionRequestInfo>& request : m_questions)
            tickets.push_back(request->ticket);
        m_questions.clear();
        m_pActionRequestMap.clear();
        m_earlyAnswers.clear();
    }
    for (int ticket : tickets) qnd_upnp::cp_discovery::EndCountedRequest(ticket);
}

// Takes the question out of both containers under the mutex, then gives its place back and routes
// the answer with the mutex free. An error code goes the same way as a success, so the cache hears
// of either outcome.
void UPNPDeviceParser::actionResponseHandler(int actionId, errorcodes code, CPArgument* outArgs,
                                             const char* errorDescription) {
    (void)errorDescription;
    if (code != QND_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "actionResponseHandler response error, actionID = [%d], errorCode=%d", actionId,
                static_cast<int>(code));
    boost::shared_ptr<DeviceActionRequestInfo> request;
    int ticket = 0;
    {
        // Lookup and keeping form one step under this lock. If it were released between them,
        // __Record could file the id in the gap and the kept answer would never be picked up.
        boost::lock_guard<boost::mutex> lock(m_pActionResponseMutex);
        auto it = m_pActionRequestMap.find(actionId);
        if (it == m_pActionRequestMap.end()) {
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                    "Error, Action ID not found in getSearchCapsHandler!!, actionID=%u",
                    static_cast<unsigned>(actionId));
            // Kept for a sender that has not recorded the id yet (bounded: anything else is
            // no answer of ours).
            if (m_earlyAnswers.size() >= kEarlyAnswerLimit) m_earlyAnswers.erase(m_earlyAnswers.begin());
            // The map is ordered by id, so the entry removed at the limit is the one with the
            // lowest id, not the one that came first. A second answer for the same id replaces the
            // first. The arguments are copied, so nothing refers to the caller's list after the
            // return.
            EarlyAnswer& early = m_earlyAnswers[actionId];
            early.code = code;
            early.arguments.clear();
            for (const CPArgument* a = outArgs; a; a = a->next)
                early.arguments.emplace_back(a->name ? a->name : "", a->value ? a->value : "");
            return;
        }
        // The shared pointer is copied before the erasures below, which keeps the request alive
        // for __Route.
        request = it->second;
        ticket = request->ticket;
        m_pActionRequestMap.erase(it);
        auto listed = std::find(m_questions.begin(), m_questions.end(), request);
        if (listed != m_questions.end()) m_questions.erase(listed);
    }
    // Answered (or timed out): its place goes to the next question.
    qnd_upnp::cp_discovery::EndCountedRequest(ticket);
    __Route(actionId, *request, code, outArgs);
}

void UPNPDeviceParser::__Route(int actionId, const DeviceActionRequestInfo& request,
                               errorcodes code, CPArgument* outArgs) {
    (void)actionId;
    // An action other than the two known ones, which recordQuestion can bring in, is only logged
    // and does not reach the cache.
    if (request.action == kGetProtocolInfo)
        getProtocalRspHandler(request.udn.c_str(), code, outArgs, request.arrival);
    else if (request.action == kGetSearchCapabilities)
        getSearchCapsHandler(request.udn.c_str(), code, outArgs, request.arrival);
    else
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "Error, In actionResponseHandler, invalid action name received!");
}

// Notifies the cache in every case: on an error or without a Sink argument, all six values go out
// as 0.
void UPNPDeviceParser::getProtocalRspHandler(const char* udn, errorcodes code,
                                             CPArgument* outArgs, unsigned long arrival) {
    int values[6] = {0, 0, 0, 0, 0, 0};
    const char* sink = code == QND_SUCCESS ? Argument(outArgs, "Sink") : nullptr;
    if (code != QND_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "protocol response error! errorCode=[%d], UDN=[%s]",
                static_cast<int>(code), udn ? udn : "");
    if (sink) {
        const std::string text(sink);
        // The flags from ABILITY_SINK_IMAGE to ABILITY_SINK_VENDOR_VIDEO index `values` by their
        // distance from the first, so the flag two above it sets values[2]. The array size and the
        // arguments of the notification must change along with this range.
        for (int flag = ABILITY_SINK_IMAGE; flag <= static_cast<int>(ABILITY_SINK_VENDOR_VIDEO); ++flag) {
            AbilityClassify classify;
            char* tag = nullptr;
            char* value = nullptr;
            for (int index = 0;
                 DeviceAbilityTable::getAbilityStrByFlag(index, static_cast<AbilityTypeFlag>(flag),
                                                         &classify, &tag, &value);
                 ++index) {
                // One matching row is enough for a flag, while within a row SinkHolds wants all
                // the pieces.
                if (classify == CLASSIFY_SINK_PROTOCOL && SinkHolds(text, value)) {
                    values[flag - ABILITY_SINK_IMAGE] = 1;
                    break;
                }
            }
        }
    }
    DeviceListCache::getInstance()->notifyDMRProtocalInfo(udn, values[0], values[1], values[2],
                                                          values[3], values[4], values[5],
                                                          arrival);
}

// Passes null when the answer is an error or has no SearchCaps, so the cache is notified either
// way. On success the text still belongs to `outArgs`.
void UPNPDeviceParser::getSearchCapsHandler(const char* udn, errorcodes code,
                                            CPArgument* outArgs, unsigned long arrival) {
    const char* caps = nullptr;
    if (code != QND_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "GetSearchCapabilities response error! errorCode=[%d], UDN=[%s]",
                static_cast<int>(code), udn ? udn : "");
    else
        caps = Argument(outArgs, "SearchCaps");
    DeviceListCache::getInstance()->notifyDeviceSearchCaps(udn, caps, arrival);
}

}  // namespace devicelistmanager
}  // namespace lontavo
