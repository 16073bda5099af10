#ifndef QND_GENERIC_CP_QUENDALIDEVICELISTMGR_H
#define QND_GENERIC_CP_QUENDALIDEVICELISTMGR_H

#include "generic_cp/DeviceListListener.h"
#include "generic_cp/GenericCPRecords.h"
#include "generic_cp/QuendaliDevice.h"
#include "generic_cp/UPNPDeviceParser.h"
#include "utils/QNDUncopyable.h"
#include "utils/QuendaliList.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lontavo {
namespace devicelistmanager {

/// One registered listener: its function and the type masks it registered, in order.
struct ListenerNode {
    DeviceListListener listener;  ///< the function
    uint32_t* masks;              ///< owned array of masks
    int count;                    ///< number of masks
};

/// The device list of the Java framework. It registers a generic control point of its own
/// for "upnp:rootdevice", so it hears of every device discovery reports; for each device it
/// works out a type mask and capabilities from the descriptions, asks a renderer or a media
/// server its one capability question, keeps the results per UDN in the capability cache, and
/// tells the listeners registered for matching masks (a device with a question when its answer,
/// error or time-out arrives, any other at once). Devices already known when it registers are
/// taken in the same way, once each however the start's walk and discovery's notices meet. Each
/// arrival of a device has its own question, which waits its turn in discovery's limits in
/// flight; its answer touches that arrival only, and a device that leaves takes its question
/// with it. A listener hears a device removed only when it heard it added. It keeps no device
/// list of its own: lists and single devices are built from the generic control point on each
/// request and completed from the cache. Locks: its mutex guards the listener list and who
/// heard which device, and is released before listeners run; the cache and the questions have
/// their own; the static instance mutex is held only while the instance is made or dropped,
/// never across a call that reaches discovery.
class QuendaliDeviceListMgr : private QNDUncopyable {
  public:
    /// The instance, created on first use (the static mutex is locked on every call).
    static boost::shared_ptr<QuendaliDeviceListMgr> getInstance();
    /// The instance, or null (never creates one).
    static boost::shared_ptr<QuendaliDeviceListMgr> peekInstance();
    /// Drops the instance (with its listeners); 1 when there was one.
    static int destroyInstance();

    /// Starts the generic control point and registers the device list's own control point;
    /// devices already found are taken as if they came now. 0, or the translated code.
    int Initialize();
    /// Unregisters the control point, stops the generic control point and ends the cache; the
    /// translated code of the last call made.
    int Terminate();
    /// A search for "ssdp:all": 0, -1011, or the translated code.
    int rescanDevice();
    /// A search for each device type of the mask's type code: 0, -1011, or the first failure.
    int rescanDeviceByType(unsigned long mask);
    /// The devices of the mask (type code and all its subtype bits) as a new list: 0, -1005,
    /// -1011, -1020 none, -1000.
    int getDeviceList(unsigned long mask, QuendaliList** out);
    /// The same, only devices of that domain.
    int getDeviceListforDomain(unsigned long mask, unsigned long domain, QuendaliList** out);
    /// The same, only devices found on that interface.
    int getDeviceListforInterface(unsigned long mask, char* interfaceName, QuendaliList** out);
    /// The same, only devices reached through that local address.
    int getDeviceListforNIC(unsigned long mask, char* localAddress, QuendaliList** out);
    /// One device by UDN, as a new record in `*inOut` (an old record there is freed first):
    /// 0, -1005, -1011, -1020, -1000.
    int getDevice(unsigned long mask, char* udn, QuendaliDevice** inOut);
    /// Adds a mask to the listener's registration (made when new): 0, or -1005.
    int addListener(unsigned long mask, DeviceListListener listener);
    /// Removes every occurrence of the mask from the listener's registration (the listener goes
    /// with its last mask): 0, -1020 when it had none, -1005.
    int removeListener(unsigned long mask, DeviceListListener listener);

    /// Added: calls each listener with a matching mask once, in registration order, no lock
    /// held (a mask of the all-devices code matches every type). Removed: calls the listeners
    /// that heard the device added and are still registered, after those calls have returned.
    static void NotifyDeviceChange(QuendaliDevice* device, DeviceChangeType change);
    /// The device callback of the device list's generic control point.
    static void UPNPDeviceListener(CPDeviceStatus status, const CPDeviceInfo* info);

    /// Every device of the mask's type code as records of the mask without its subtype bits.
    int getDeviceListFromGenericCP(unsigned long mask, QuendaliList** out);
    /// The device of that UDN as a one-record list.
    int getDevicesFromGenericCP(unsigned long mask, char* udn, QuendaliList** out);
    /// New list of the records whose subtype bits hold `subtype`, or null (none, or a null list).
    static QuendaliList* selectDevicesWithSubtype(int handle, QuendaliList* devices,
                                                  unsigned short subtype);
    /// The same, with that local address.
    static QuendaliList* selectDevicesWithSubtypeAndIPAddress(int handle, QuendaliList* devices,
                                                              unsigned short subtype,
                                                              char* localAddress);
    /// The same, on that interface.
    static QuendaliList* selectDevicesWithSubtypeAndInterface(int handle, QuendaliList* devices,
                                                              unsigned short subtype,
                                                              char* interfaceName);
    /// The same, in that domain.
    static QuendaliList* selectDevicesWithSubtypeAndDomain(int handle, QuendaliList* devices,
                                                           unsigned short subtype,
                                                           unsigned long domain);
    /// A record from a device's details with the type code: 1, or 0.
    static int createDevice(CPDetailedDeviceInfo* details, unsigned short typeCode,
                            QuendaliDevice** out);
    /// An icon list from an icon chain (none: 1 and no list): 1, or 0 for a null output.
    static int createIconList(CPDeviceIcon* icons, QuendaliList** out);
    /// One icon: 1, or 0.
    static int createIcon(CPDeviceIcon* icon, QuendaliIcon** out);

    /// The type code of a device type (0 when no row matches).
    static unsigned short transDeviceTypeToFlag(const char* deviceType);
    /// The URN of the index-th row with that code, or null.
    static const char* transDeviceFlagToType(unsigned short code, int index);
    /// The type code of a mask.
    static unsigned short parseDeviceUPNPType(unsigned long mask);
    /// The subtype bits of a mask.
    static unsigned short parseDeviceSubtype(unsigned long mask);
    /// The TV model year: 2012.
    static int parseCorvaneTVYear(char* productCap);
    /// The TV resolution from the product capability text (lower-cased in place): 1, or 0
    /// with the outputs unchanged.
    static int parseCorvaneTVHeightWidth(char* productCap, int* height, int* width);

    /// Subtype fields of a new record from the descriptions.
    static int formDeviceSubtype(int handle, UPNPDeviceParser* parser, QuendaliDevice* record);
    /// Capability fields of a new record from the descriptions.
    static int formDeviceAbility(int handle, UPNPDeviceParser* parser, QuendaliDevice* record);
    /// Subtype fields from the capability cache: 1, or 0 when the UDN is not cached.
    static int formDeviceSubtype(int handle, char* udn, QuendaliDevice* record);
    /// Capability fields from the capability cache: 1, or 0 when the UDN is not cached.
    static int formDeviceAbility(int handle, char* udn, QuendaliDevice* record);
    /// The vendor description fields and the TV size: 1, or 0 for a null record.
    static int formDeviceSpecialInfo(int handle, UPNPDeviceParser* parser, QuendaliDevice* record);
    /// All of it, from the cache and the descriptions, for every record of a list: 1, or 0.
    static int formDeviceListQuendaliInfo(int handle, QuendaliList* devices);
    /// The subtype bits of a record's flags.
    static unsigned short assembleSubType(QuendaliDevice* record);
    /// The ability word of a record's flags.
    static unsigned long assembleAbility(QuendaliDevice* record);

    /// Listener-node list callbacks.
    static void* newListenerNode();
    static int copyListenerNode(void* dst, void* src);
    static int freeListenerNode(void* node);
    static int compareListenerNode(void* a, void* b);

    ~QuendaliDeviceListMgr();

  private:
    QuendaliDeviceListMgr();

    // Who heard a device added, how many of those calls are running, and a removal that came
    // meanwhile (owned).
    struct Announcement {
        std::vector<DeviceListListener> listeners;
        int delivering = 0;
        QuendaliDevice* removal = nullptr;
    };

    // Works out a device that came (records, question, cache, notice); a UDN the cache knows
    // already is left alone.
    void __DeviceAdded(const CPDeviceInfo& info);
    void __DeviceRemoved(const CPDeviceInfo& info);
    void __NotifyRemoved(const std::string& udn, QuendaliDevice* device);
    // The listeners of the list that are still registered, in registration order; the caller
    // holds m_mutex.
    std::vector<DeviceListListener> __StillRegistered(
        const std::vector<DeviceListListener>& listeners);
    // The shared selection of the list functions: the full list filled, then `keep`.
    int __SelectedList(unsigned long mask, QuendaliList** out, const char* none,
                       bool (*keep)(const QuendaliDevice&, const void*), const void* argument);

    std::atomic<int> m_connectionId;
    boost::mutex m_mutex;
    QuendaliList* m_listeners;  // guarded by m_mutex
    std::map<std::string, Announcement> m_announced;  // guarded by m_mutex; by UDN

    static boost::shared_ptr<QuendaliDeviceListMgr> m_instance;  // guarded by m_instanceMutex
    static boost::mutex m_instanceMutex;  // guards creation and destruction of m_instance
};

}  // namespace devicelistmanager
}  // namespace lontavo

#endif
