#ifndef QND_SYNC_CP_DORVCPLISTENERS_H
#define QND_SYNC_CP_DORVCPLISTENERS_H

#include "sync_cp/DorvDeviceEvent.h"
#include "utils/ErrorCodes.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <string>

// The three interfaces through which the PC-sync control point reports to its user (the flat
// function API, which implements them with adapters). No lock of the control point is held
// while any of them is called; none may wait for the thread that calls it.

namespace lontavo {
namespace dorvcp {

/// Arrival or departure of a PC-sync device.
enum DORVCPDeviceStatus {
    DORVCP_DEVICE_ADDED = 0,    ///< a PC-sync device was added
    DORVCP_DEVICE_REMOVED = 1,  ///< a PC-sync device was removed
};

/// Results of the sync-manager actions of a device, on the thread that delivers SOAP answers.
/// Every action whose sending succeeded gets exactly one call, unless its device has no
/// listener or the control point was stopped first.
class DorvDeviceActionResponseListener {
  public:
    /// Not owned by the control point.
    virtual ~DorvDeviceActionResponseListener() = default;
    /// SetSyncConnectionInfo answered 200: its "Result" (empty without one); `code` is 0.
    virtual void OnSetSyncConnectionInfoResponseReceived(const std::string& result,
                                                         const int& requestId, errorcodes code) = 0;
    /// SetAutoSyncConnectionInfo answered 200: its "Result"; `code` is 0.
    virtual void OnSetAutoSyncConnectionInfoResponseReceived(const std::string& result,
                                                             const int& requestId,
                                                             errorcodes code) = 0;
    /// OptionalCommand answered 200: its "Result"; `code` is 0.
    virtual void OnOptionalCommandResponseReceived(const std::string& result, const int& requestId,
                                                   errorcodes code) = 0;
    /// Any failure of an action: the UPnP fault's code and description (the HTTP status or
    /// 501, and "Action Failed", when the answer carries no readable fault).
    virtual void OnErrorResponseReceived(const int& requestId, int errorCode,
                                         boost::shared_ptr<std::string>& description) = 0;
};

/// Events of the subscribed PC-sync devices, on the thread that received the NOTIFY (control
/// and eventing holds its delivery lock and answers the NOTIFY after the call).
class DorvDeviceEventListener {
  public:
    /// Not owned by the control point.
    virtual ~DorvDeviceEventListener() = default;
    /// Every evented variable of one NOTIFY, in document order; the list names no device.
    virtual void OnEventReceived(std::list<boost::shared_ptr<DorvDeviceEvent> > events) = 0;
};

/// Arrival and departure of PC-sync devices, on a discovery thread (discovery holds its
/// observer lock).
class DORVCPDeviceNotificationListener {
  public:
    /// Not owned by the control point.
    virtual ~DORVCPDeviceNotificationListener() = default;
    /// A device was added (after its object was listed) or removed (before it leaves the
    /// list). The friendly name comes before the UDN.
    virtual void OnDeviceStatusChanged(DORVCPDeviceStatus status,
                                       boost::shared_ptr<std::string> friendlyName,
                                       boost::shared_ptr<std::string> udn) = 0;
};

}  // namespace dorvcp
}  // namespace lontavo

#endif
