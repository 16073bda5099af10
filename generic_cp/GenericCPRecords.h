#ifndef QND_GENERIC_CP_GENERICCPRECORDS_H
#define QND_GENERIC_CP_GENERICCPRECORDS_H

#include "control/CPUtilsArgument.h"
#include "discovery/DeviceRecords.h"
#include "utils/ErrorCodes.h"

#include <cstddef>

// The plain records of the generic control-point interface, the functions that release them,
// and the converters that build them from discovery's device records and from argument lists.
// Every record and every text in one is allocated by the library from the C heap (records
// zero-filled, texts as zero-filled blocks of their length plus one) and released only through
// the free function of its kind; a chain ends with a null `next`. Records a caller hands in
// (type lists, input arguments, the callback table) stay the caller's: the library copies what
// it keeps. The functions keep no state and may run on any thread.

/// One device type a control point registers; a null `deviceType` is skipped.
struct CPDeviceTypeInfo {
    char* deviceType;        ///< a device type URN, or "upnp:rootdevice"
    CPDeviceTypeInfo* next;  ///< next type
};

/// A device of a registered type appearing (1) or leaving (2).
enum CPDeviceStatus {
    CP_DEVICE_ADDED = 1,    ///< the device is described and ready
    CP_DEVICE_REMOVED = 2,  ///< the device left
};

/// One action argument, output argument or evented state variable.
struct CPArgument {
    char* name;        ///< argument or variable name
    char* value;       ///< its value
    CPArgument* next;  ///< next argument
};

/// One icon of a device: the texts of its description.
struct CPDeviceIcon {
    char* mimetype;      ///< MIME type
    char* width;         ///< width
    char* height;        ///< height
    char* depth;         ///< colour depth
    char* url;           ///< URL
    CPDeviceIcon* next;  ///< next icon
};

/// One service of a device, its seven texts in discovery's order.
struct CPDeviceServiceInfo {
    char* reserved1;            ///< copied as discovery has it
    char* reserved2;            ///< copied as discovery has it
    char* serviceType;          ///< serviceType
    char* serviceId;            ///< serviceId
    char* SCPDURL;              ///< SCPDURL
    char* controlURL;           ///< controlURL
    char* eventSubURL;          ///< eventSubURL
    CPDeviceServiceInfo* next;  ///< next service
};

/// One device in brief: an element of a device list and the argument of a device callback.
struct CPDeviceInfo {
    char* friendlyName;   ///< friendlyName
    char* UDN;            ///< the device key
    char* displayName;    ///< composed display name (empty in device callbacks)
    char* deviceType;     ///< deviceType
    char* interfaceName;  ///< local interface the device was found on
    CPDeviceIcon* icons;  ///< icons in description order
    CPDeviceInfo* next;   ///< next device of a list
};

/// One device in full.
struct CPDetailedDeviceInfo {
    char* friendlyName;             ///< friendlyName
    char* UDN;                      ///< the device key
    char* displayName;              ///< composed display name
    char* deviceType;               ///< deviceType
    CPDeviceIcon* icons;            ///< icons with absolute URLs
    char* deviceIP;                 ///< the device's IP address
    char* localIP;                  ///< the local address on which the device is reached
    char* interfaceName;            ///< local interface name
    char* URLBase;                  ///< URLBase of the description
    int port;                       ///< the device's description port
    char* location;                 ///< LOCATION URL of the description
    char* serialNumber;             ///< serialNumber
    char* manufacturer;             ///< manufacturer
    char* modelName;                ///< modelName
    char* modelNumber;              ///< modelNumber
    char* locationBaseURL;          ///< base taken from LOCATION, to resolve relative URLs
    char* description;              ///< the raw device description document
    CPDeviceServiceInfo* services;  ///< services in description order
    int domain;                     ///< 1 this host, 2 same subnet, 3 elsewhere, 0 not known
};

/// Slot 0: a GENA event of a subscribed service; the UDN and the chain live for the call.
typedef void (*CPEventCallback)(const char* udn, errorcodes result, CPArgument* variables);
/// Slot 1: the result of an action; the chain and the description live for the call.
typedef void (*CPActionResponseCallback)(int actionId, errorcodes result,
                                         CPArgument* outputArguments,
                                         const char* errorDescription);
/// Slot 2: a device of a registered type appearing or leaving; the record lives for the call.
typedef void (*CPDeviceCallback)(CPDeviceStatus status, const CPDeviceInfo* device);
/// Slot 3: reserved; nothing calls it.
typedef void (*CPReservedCallback)(void);

/// The callback table of a control point (the name is the interface's own spelling); copied
/// slot by slot at registration. A null slot means the control point does not hear of that
/// kind of result.
struct ControlPointCalbacks {
    CPEventCallback eventCallback;                    ///< slot 0
    CPActionResponseCallback actionResponseCallback;  ///< slot 1
    CPDeviceCallback deviceCallback;                  ///< slot 2
    CPReservedCallback reservedCallback;              ///< slot 3, never called
};

/// Releases the whole chain with both texts of every element; 0 (also for null).
int FreeCPArgumentList(CPArgument* list);
/// Releases the whole chain, per record its five texts and its icon chain; 0, or 15000 for a
/// null list.
int FreeCPDeviceInfoList(CPDeviceInfo* list);
/// Releases one record (its `next` is not followed) with its texts and icon chain.
void FreeCPDeviceInfo(CPDeviceInfo* device);
/// Releases one icon node and its five texts (`next` not followed).
void FreeCPDeviceIcon(CPDeviceIcon* icon);
/// Releases one service node and its seven texts (`next` not followed).
void FreeCPDeviceServiceInfo(CPDeviceServiceInfo* service);
/// Releases every text, the icon chain and the service chain of a record, and the record.
void FreeCPDetailedDeviceInfo(CPDetailedDeviceInfo* device);

/// A chain of the arguments in list order (an empty list gives null); 0, 15000 for a null
/// out-pointer, 15008 when memory runs out (nothing is left allocated).
int GetCPArgumentListFromArgumentList(CPArgument** out,
                                      qnd_upnp::cp_utils::CPUtilsArgumentList& arguments);
/// One icon; 0, 15000 for a null out-pointer, 15008.
int GetCPDeviceIconFromDeviceIcon(CPDeviceIcon** out, qnd_upnp::cp_discovery::DeviceIconInfo& icon);
/// One service; 0, 15000, 15008.
int GetCPDeviceServiceFromDeviceService(CPDeviceServiceInfo** out,
                                        qnd_upnp::cp_discovery::DeviceServiceInfo& service);
/// One device in brief (`next` null); 0, 15000, 15008.
int GetCPDeviceInfoFromDeviceInfo(CPDeviceInfo** out, qnd_upnp::cp_discovery::DeviceInfo& device);
/// One device in full (the discovery record's modelDescription is not carried; a domain
/// outside 1..3 becomes 0); 0, 15000, 15008.
int GetCPDetailedDeviceInfoFromDetailedDeviceInfo(
    CPDetailedDeviceInfo** out, qnd_upnp::cp_discovery::DetailedDeviceInfo& device);

namespace lontavo {
namespace genericcp {

/// The zero-filling allocator of the records (calloc's form).
typedef void* (*CPRecordAllocator)(std::size_t count, std::size_t size);
/// The release of what that allocator gave (free's form).
typedef void (*CPRecordRelease)(void* block);
/// Replaces the allocator and the release of every record and text of this family (null puts
/// calloc and free back), so that tests can make any allocation fail and count what is left.
void SetCPRecordAllocator(CPRecordAllocator allocator, CPRecordRelease release);
/// A zero-filled block from the records' allocator; null when memory runs out.
void* CPRecordCalloc(std::size_t count, std::size_t size);
/// Releases a block of the records' allocator (null allowed).
void CPRecordFree(void* block);
/// A copy of `text` up to its first zero byte in a zero-filled block of that length plus one;
/// null when memory runs out.
char* CPRecordText(const char* text);

}  // namespace genericcp
}  // namespace lontavo

#endif
