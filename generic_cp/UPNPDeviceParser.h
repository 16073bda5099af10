#ifndef QND_GENERIC_CP_UPNPDEVICEPARSER_H
#define QND_GENERIC_CP_UPNPDEVICEPARSER_H

#include "generic_cp/DeviceAbilityTable.h"
#include "generic_cp/GenericCPRecords.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <list>
#include <map>
#include <string>

namespace lontavo {
namespace devicelistmanager {

/// One capability question: the device, the action, and the arrival of the device that asks
/// it, waiting for its turn in discovery's limits in flight or sent.
struct DeviceActionRequestInfo {
    std::string udn;           ///< the device key
    std::string action;        ///< "GetProtocolInfo" or "GetSearchCapabilities"
    unsigned long arrival = 0; ///< the arrival that asks (0: whichever the cache holds)
    int handle = -1;           ///< the generic control point that asks
    int ticket = 0;            ///< its place in the limits in flight (0: none)
    int actionId = 0;          ///< the action id once sent (0 while it waits)
};

/// The capability checks of one device, for one use, on its user's stack: the rules of the
/// capability table answered by plain text searches over the device description and the
/// service descriptions (SCPD) that the generic control point holds; and the two capability
/// questions (GetProtocolInfo to a renderer, GetSearchCapabilities to a media server) with the
/// routing of their answers to the capability cache. A question waits for its turn in
/// discovery's limits in flight (shared with description requests, overall and per host) and
/// holds its place until its answer, error or time-out; it belongs to the arrival of its
/// device that asked it, and its answer touches that arrival only. The questions are kept in
/// statics under one mutex, held only while they change. An answer that overtakes its
/// sender's record of the action id is kept until the sender records it, so no answer is
/// lost.
class UPNPDeviceParser : private QNDUncopyable {
  public:
    /// Reads the device's details through the generic control point `handle` and keeps a
    /// copy of their description (empty when they cannot be read).
    UPNPDeviceParser(int handle, unsigned short typeCode, const char* udn);
    /// The same over a description already at hand (no details are read; service lookups
    /// read them when first needed).
    UPNPDeviceParser(int handle, unsigned short typeCode, const char* udn,
                     const char* description);
    /// The same over details already read (their description and services are kept).
    UPNPDeviceParser(int handle, unsigned short typeCode, const CPDetailedDeviceInfo& details);
    ~UPNPDeviceParser();

    /// The text of a description element as a new[] text in `value`: 1 found, 0 not (null).
    int getDeviceDescInfo(const char* name, char** value);
    /// Twin of getDeviceDescInfo.
    int getDeviceDesc(const char* name, char** value);
    /// The text of a description element (new[]), or null.
    char* getDevDescByFieldName(const char* name);
    /// 1 when the element's lower-cased text contains `value`.
    int checkDeviceDesc(const char* name, const char* value);
    /// The SCPD of the device's first service whose type contains `name`, malloc'd (the
    /// caller frees it), or null; fetched once per parser.
    char* getSerDescBySerName(const char* name);
    /// 1 when the named service lists `action` in its actionList.
    int checkActionDesc(const char* serviceName, const char* action);
    /// 1 when the named service's state variable of `spec` ("name:v1|v2") allows the values.
    int checkStateVarDesc(const char* serviceName, const char* spec);
    /// The name part of a state-variable spec (new[]), or null.
    static char* getNameFromStateVarHope(const char* spec);
    /// The `index`-th value of a spec (new[]), or null after the last or for an empty one.
    static char* getValueFromStateVarHope(const char* spec, int index);
    /// 1 when `text` holds `spec`'s values at or after its start and not after `limit`.
    static int checkValueFromStateVarDesc(const char* text, const char* limit, const char* spec);
    /// 1 when any row of the capability is proved (classify 1, 2, 3).
    int getDeviceAbilityInfo(AbilityTypeFlag flag);

    /// The action rule over an SCPD text.
    static int checkActionInScpd(const char* scpd, const char* action);
    /// The state-variable rule over an SCPD text.
    static int checkStateVarInScpd(const char* scpd, const char* spec);
    /// The element-text rule over a description: the text (new[]) or null.
    static char* elementText(const char* description, const char* name);

    /// GetProtocolInfo when the device is a renderer (type code 2), for the device's
    /// `arrival`, queued to `host`; 1 asked (a send that fails releases the arrival's record),
    /// else 0.
    int checkDMRProtocalReq(unsigned long arrival = 0, const std::string& host = std::string());
    /// GetSearchCapabilities when the device is a media server (type code 1); as above.
    int checkDMSSearchCapabilitiesReq(unsigned long arrival = 0,
                                      const std::string& host = std::string());
    /// GetProtocolInfo, whatever the type; 1 asked, else 0.
    int sendGetDMRProtocalReq(unsigned long arrival = 0, const std::string& host = std::string());
    /// GetSearchCapabilities, whatever the type; 1 asked, else 0.
    int sendGetDMSSearchCapabilities(unsigned long arrival = 0,
                                     const std::string& host = std::string());

    /// Records a question the generic control point accepted under its action id; an answer
    /// that came for the id before is routed now, as it would have been on arrival.
    static void recordQuestion(int actionId, const char* udn, const char* action);
    /// Drops the questions of a device that left: a waiting one is never sent, a sent one is
    /// cancelled; their places go to the next questions.
    static void dropQuestionsOf(const char* udn);
    /// Drops every question and every answer kept (at the device list's start and stop).
    static void forgetQuestions();
    /// The action-response callback of the device list's control point: routes the answer
    /// of a question to its handler by action id (an id not recorded yet keeps its answer).
    static void actionResponseHandler(int actionId, errorcodes code, CPArgument* outArgs,
                                      const char* errorDescription);
    /// A GetProtocolInfo answer for `arrival` (0: whichever): the six protocol values to the
    /// capability cache.
    static void getProtocalRspHandler(const char* udn, errorcodes code, CPArgument* outArgs,
                                      unsigned long arrival = 0);
    /// A GetSearchCapabilities answer: its SearchCaps (or none) to the capability cache.
    static void getSearchCapsHandler(const char* udn, errorcodes code, CPArgument* outArgs,
                                     unsigned long arrival = 0);

  private:
    // One answer that came before its sender recorded the id: the code and the arguments.
    struct EarlyAnswer {
        errorcodes code;
        std::list<std::pair<std::string, std::string> > arguments;
    };

    int __Ask(const char* action, unsigned long arrival, const std::string& host);
    static void __SendQueued(const boost::shared_ptr<DeviceActionRequestInfo>& request,
                             int ticket);
    static void __Record(const boost::shared_ptr<DeviceActionRequestInfo>& request, int actionId);
    void __KeepDetails(const CPDetailedDeviceInfo& details);
    void __KeepServices(const CPDetailedDeviceInfo& details);
    static void __Route(int actionId, const DeviceActionRequestInfo& request, errorcodes code,
                        CPArgument* outArgs);

    struct FetchedService {
        std::string reserved;     // first field of the service record
        std::string serviceType;  // its type
        std::string description;  // its SCPD
    };
    struct ListedService {
        std::string reserved;     // first field of the service record
        std::string serviceType;  // its type
    };

    int m_handle;
    unsigned short m_typeCode;
    char* m_pDeviceUDN;   // owned
    char* m_pDeviceDesc;  // owned; empty when the details could not be read
    std::list<FetchedService> m_services;
    // The device's services in description order, read with the details once.
    std::list<ListedService> m_listed;
    bool m_detailsRead = false;

    // The sent questions by action id, and every question not answered yet (waiting or sent).
    static std::map<int, boost::shared_ptr<DeviceActionRequestInfo> > m_pActionRequestMap;
    static std::list<boost::shared_ptr<DeviceActionRequestInfo> > m_questions;
    static std::map<int, EarlyAnswer> m_earlyAnswers;  // guarded by m_pActionResponseMutex
    static boost::mutex m_pActionResponseMutex;  // guards the maps and the list
};

}  // namespace devicelistmanager
}  // namespace lontavo

#endif
