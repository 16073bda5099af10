#ifndef QND_SYNC_CP_DORVDEVICE_H
#define QND_SYNC_CP_DORVDEVICE_H

#include "server_cp/GenericDevice.h"
#include "sync_cp/DORVCPListeners.h"

#include <string>

namespace lontavo {
namespace dorvcp {

/// A PC-sync device as the profile and the flat function API reach it. Each action returns 0
/// and its request id (the SOAP action id) through the last argument, or an errorcodes value
/// (the id untouched); its result arrives later, once, through the device's
/// DorvDeviceActionResponseListener under that id. Every value is a text (the port a decimal
/// one) and goes into the SOAP body escaped.
class DorvDevice : public profile_utils::GenericDevice {
  public:
    /// Held by the PC-sync manager's shared pointers.
    ~DorvDevice() override = default;
    /// SetSyncConnectionInfo(IPAddress, PortNumber, DeviceModel, ConnectionType).
    virtual int SetSyncConnectionInfo(const std::string& ipAddress, const std::string& portNumber,
                                      const std::string& deviceModel,
                                      const std::string& connectionType, int& requestId) = 0;
    /// SetAutoSyncConnectionInfo(UniqueDeviceID, IPAddress, PortNumber, DeviceModel,
    /// ConnectionType).
    virtual int SetAutoSyncConnectionInfo(const std::string& uniqueDeviceId,
                                          const std::string& ipAddress,
                                          const std::string& portNumber,
                                          const std::string& deviceModel,
                                          const std::string& connectionType, int& requestId) = 0;
    /// OptionalCommand(IPAddress, CommandName, Argument1, Argument2).
    virtual int OptionalCommand(const std::string& ipAddress, const std::string& commandName,
                                const std::string& argument1, const std::string& argument2,
                                int& requestId) = 0;
    /// The listener of this device's action results (null: results are not reported).
    virtual void SetActionResponseListener(DorvDeviceActionResponseListener* listener) = 0;
    /// The listener of this device's events (null: events are dropped).
    virtual void SetEventResponseListener(DorvDeviceEventListener* listener) = 0;
    /// Subscribes to every evented service of the device; 0, 1, or 8004 when no callback URL
    /// can be formed.
    virtual int Subscribe() = 0;
    /// Cancels every subscription of the device; 0.
    virtual int UnSubscribe() = 0;
};

}  // namespace dorvcp
}  // namespace lontavo

#endif
