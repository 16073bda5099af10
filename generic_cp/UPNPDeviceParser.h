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

/// One capability question in flight: the device and the action.
struct DeviceActionRequestInfo {
    std::string udn;     ///< the device key
    std::string action;  ///< "GetProtocolInfo" or "GetSearchCapabilities"
};

/// The capability checks of one device, for one use, on its user's stack: the rules of the
/// capability table answered by plain text searches over the device description and the
/// service descriptions (SCPD) that the generic control point holds; and the two capability
/// questions (GetProtocolInfo to a renderer, GetSearchCapabilities to a media server) with the
/// routing of their answers to the capability cache. The questions in flight are kept in a
/// static map under its own mutex, held only while the map changes. An answer that overtakes
/// its sender's record of the action id is kept until the sender records it, so no answer is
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

    /// GetProtocolInfo when the device is a renderer (type code 2); 1 sent and recorded.
    int checkDMRProtocalReq();
    /// GetSearchCapabilities when the device is a media server (type code 1); 1 sent.
    int checkDMSSearchCapabilitiesReq();
    /// GetProtocolInfo, whatever the type; 1 sent and recorded, else 0.
    int sendGetDMRProtocalReq();
    /// GetSearchCapabilities, whatever the type; 1 sent and recorded, else 0.
    int sendGetDMSSearchCapabilities();

    /// Records a question the generic control point accepted under its action id; an answer
    /// that came for the id before is routed now, as it would have been on arrival.
    static void recordQuestion(int actionId, const char* udn, const char* action);
    /// The action-response callback of the device list's control point: routes the answer
    /// of a question to its handler by action id (an id not recorded yet keeps its answer).
    static void actionResponseHandler(int actionId, errorcodes code, CPArgument* outArgs,
                                      const char* errorDescription);
    /// A GetProtocolInfo answer: the six protocol values to the capability cache.
    static void getProtocalRspHandler(const char* udn, errorcodes code, CPArgument* outArgs);
    /// A GetSearchCapabilities answer: its SearchCaps (or none) to the capability cache.
    static void getSearchCapsHandler(const char* udn, errorcodes code, CPArgument* outArgs);

  private:
    // One answer that came before its sender recorded the id: the code and the arguments.
    struct EarlyAnswer {
        errorcodes code;
        std::list<std::pair<std::string, std::string> > arguments;
    };

    int __Send(const char* serviceType, const char* action);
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

    static std::map<int, boost::shared_ptr<DeviceActionRequestInfo> > m_pActionRequestMap;
    static std::map<int, EarlyAnswer> m_earlyAnswers;  // guarded by m_pActionResponseMutex
    static boost::mutex m_pActionResponseMutex;  // guards both maps
};

}  // namespace devicelistmanager
}  // namespace lontavo

#endif
