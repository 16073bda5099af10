#ifndef QND_SYNC_CP_DORVDEVICEIMPL_H
#define QND_SYNC_CP_DORVDEVICEIMPL_H

#include "sync_cp/DorvDevice.h"
#include "sync_cp/DorvEventListener.h"
#include "utils/QNDUncopyable.h"

#include <boost/thread/mutex.hpp>

#include <atomic>
#include <list>
#include <string>
#include <vector>

namespace lontavo {
namespace dorvcp {

/// One discovered PC-sync device: its identity from discovery, the three sync-manager actions
/// formed as argument lists and handed to the PC-sync manager, and its GENA subscriptions
/// (one per evented service of its description, each with its own handle) with the embedded
/// receiver. The identity is filled once before the object is shared and only read afterwards;
/// actions may run on several threads at once. The handle list has its own mutex, never held
/// while control and eventing is called.
class DorvDeviceImpl : public DorvDevice, private QNDUncopyable {
  public:
    /// Empty identity, domain undetermined, no listener.
    DorvDeviceImpl();
    /// Cancels what is still subscribed (normally nothing: the device is unsubscribed before
    /// it leaves the manager's list), so control and eventing never keeps its receiver.
    ~DorvDeviceImpl() override;

    /// Fills the identity: an empty UDN or address leaves it as it was (logged), an empty
    /// name gives "Dorv", an empty model name "NA".
    void SetDeviceInfo(const std::string& udn, const std::string& friendlyName,
                       const std::string& modelName, const std::string& ipAddress, int port,
                       const std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> >& icons);
    /// The listener of this device's action results: the one set on the device, else the
    /// PC-sync manager's in force now.
    void GetActionResponseListener(DorvDeviceActionResponseListener** listener);

    /// Stores the model name ("NA" when empty); 0.
    int SetModelName(const std::string& modelName);
    /// Stores the address; 1 for an empty one (unchanged), else 0.
    int SetIPAddress(const std::string& ipAddress);
    /// Stores the port.
    void SetPort(const int& port);
    /// Stores the friendly name ("Dorv" when empty); 0.
    int SetDeviceName(const std::string& name);
    /// Stores the UDN; 1 for an empty one (unchanged), else 0.
    int SetDeviceUID(const std::string& udn);
    /// Stores the domain.
    void SetDeviceDomain(profile_utils::DeviceDomain domain);
    /// Stores the manufacturer ("NA" when empty); 0.
    int SetManufacturer(const std::string& manufacturer);
    /// Stores the model description ("NA" when empty); 0.
    int SetModelDescription(const std::string& description);
    /// Replaces the icon list; 0.
    int SetIconList(const std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> >& icons);

    void GetModelName(std::string& modelName) override;
    void GetIPAdress(std::string& ip) override;
    void GetPort(int& port) override;
    void GetDeviceName(std::string& name) override;
    void GetIconList(std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> >& icons) override;
    void GetUID(std::string& udn) override;
    void GetDeviceDomain(profile_utils::DeviceDomain& domain) override;
    void GetManufacturer(std::string& manufacturer) override;
    void GetModelDescription(std::string& description) override;
    int GetDeviceDescription(boost::shared_ptr<std::string>& description) override;
    int GetServiceDescription(const std::string& serviceType,
                              boost::shared_ptr<std::string>& description) override;

    int SetSyncConnectionInfo(const std::string& ipAddress, const std::string& portNumber,
                              const std::string& deviceModel, const std::string& connectionType,
                              int& requestId) override;
    int SetAutoSyncConnectionInfo(const std::string& uniqueDeviceId, const std::string& ipAddress,
                                  const std::string& portNumber, const std::string& deviceModel,
                                  const std::string& connectionType, int& requestId) override;
    int OptionalCommand(const std::string& ipAddress, const std::string& commandName,
                        const std::string& argument1, const std::string& argument2,
                        int& requestId) override;
    void SetActionResponseListener(DorvDeviceActionResponseListener* listener) override;
    void SetEventResponseListener(DorvDeviceEventListener* listener) override;
    /// Subscribes every service with an event URL that is not subscribed yet, in description
    /// order; 0; 1 when no local address reaches the device, discovery does not know it, an
    /// event URL cannot be made absolute or a SUBSCRIBE fails (the services subscribed before
    /// stay subscribed); 8004 when no TCP server runs on the local address.
    int Subscribe() override;
    /// Takes every handle out and unsubscribes each; 0.
    int UnSubscribe() override;

  private:
    /// One subscription: its absolute event URL, its handle (0 while being made) and the
    /// number of the Subscribe call that made it.
    struct Subscription {
        std::string event_url;
        int handle;
        unsigned long serial;
    };

    int __Invoke(const char* action, const std::list<std::pair<const char*, std::string> >& args,
                 int& requestId);
    int __SubscribeService(const std::string& hostLine, const std::string& userAgent,
                           const std::string& callbackUri, const std::string& eventUrl);
    std::string __HostLine();

    std::string model_name_;                                            // set before sharing
    std::string ip_address_;                                            // set before sharing
    int port_;                                                          // set before sharing
    std::string device_name_;                                           // set before sharing
    std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> > icons_;  // set before sharing
    std::string udn_;                                                   // set before sharing
    std::string manufacturer_;                                          // set before sharing
    std::string model_description_;                                     // set before sharing
    boost::mutex subscription_mutex_;
    std::vector<Subscription> subscriptions_;  // guarded by subscription_mutex_
    unsigned long next_serial_;                // guarded by subscription_mutex_
    profile_utils::DeviceDomain domain_;       // set before sharing
    DorvEventListener event_listener_;
    std::atomic<DorvDeviceActionResponseListener*> action_listener_;  // read on answers
    std::atomic<bool> own_action_listener_;  // set on the device (else the manager's counts)
};

}  // namespace dorvcp
}  // namespace lontavo

#endif
