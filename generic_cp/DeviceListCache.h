#ifndef QND_GENERIC_CP_DEVICELISTCACHE_H
#define QND_GENERIC_CP_DEVICELISTCACHE_H

#include "generic_cp/DeviceListListener.h"
#include "generic_cp/QuendaliDevice.h"
#include "utils/QNDUncopyable.h"
#include "utils/QuendaliList.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

namespace lontavo {
namespace devicelistmanager {

/// One known device of the capability cache.
struct DeviceInfoNode {
    char* udn;                        ///< owned device key
    unsigned long mask;               ///< type mask with its subtype bits
    unsigned long ability;            ///< ability word
    QuendaliDevice* pendingRecord;    ///< owned; the added notice held back, or null
    DeviceListListener pendingCallback;  ///< told when the pending record is released
    char* searchCaps;                 ///< owned search capabilities, or null
    unsigned long arrival;            ///< the arrival that made the node (0: not told)
};

/// List callbacks of the nodes.
void* newDeviceInfoNode();
int copyDeviceInfoNode(void* dst, void* src);
int freeDeviceInfoNode(void* node);
int compareDeviceInfoNode(void* a, void* b);

/// The capability cache: for every device the device list heard of, keyed by UDN, its type
/// mask, ability word and search capabilities; and, while its capability question is
/// unanswered, its added notice (the pending record). An answer completes the pending record
/// and releases it: the pending callback is called with it and change type 1, with no lock of
/// the cache held, then it is freed. Capabilities that answers set are only ever added to:
/// a later answer or a description refresh never clears them. A node belongs to one arrival
/// of its device: an answer names the arrival that asked it and touches no other (a device
/// that left and came back asks anew). One mutex guards the nodes.
class DeviceListCache : private QNDUncopyable {
  public:
    /// The instance, created on first use (the static mutex is locked on every call).
    static boost::shared_ptr<DeviceListCache> getInstance();
    /// Frees every node, pending records included, without releasing them; 1 when there was
    /// an instance.
    static int destroyInstance();

    /// A node for a UDN not cached yet (a copy of the pending record is kept); an existing
    /// node is left as it is. 1, or 0 for a null UDN.
    int addToDeviceInfoCache(const char* udn, unsigned long mask, unsigned long ability,
                             QuendaliDevice* pendingRecord, DeviceListListener pendingCallback);
    /// A node for arrival `arrival` of a UDN not cached yet (a copy of the pending record is
    /// kept): true; false (nothing changed) when the UDN is cached already, or for a null UDN.
    bool addArrival(const char* udn, unsigned long mask, unsigned long ability,
                    QuendaliDevice* pendingRecord, DeviceListListener pendingCallback,
                    unsigned long arrival);
    /// Deletes the node (a pending record is dropped unreleased); 1 when one was deleted.
    int removeFromDeviceInfoCache(const char* udn);
    /// Fills each non-null output (the search text as a malloc'd copy, untouched when the
    /// node has none); 1 when the UDN is cached, else 0.
    int getDeviceInfoFromCache(const char* udn, unsigned long* mask, unsigned long* ability,
                               char** searchCaps);
    /// Takes the record's description-made capabilities: the node's ability word (the bits
    /// answers set are kept) and the pending record's capability flags.
    void UpdateDeviceCapabilities(const QuendaliDevice* record, unsigned long ability);
    /// Adds a GetProtocolInfo answer's six values to a node's pending record, mask and ability
    /// word (no lock, no release); logged for a node without a pending record.
    static void updateDeviceCacheInfo(DeviceInfoNode* node, int image, int audio, int video,
                                      int vendorImage, int vendorAudio, int vendorVideo);
    /// A GetProtocolInfo answer of the UDN (asked by `arrival`; 0: whichever): added to its
    /// pending record, which is released. Nothing for a node without a pending record, of
    /// another arrival, or no node.
    void notifyDMRProtocalInfo(const char* udn, int image, int audio, int video, int vendorImage,
                               int vendorAudio, int vendorVideo, unsigned long arrival = 0);
    /// A GetSearchCapabilities answer (null or empty: none) of the UDN (asked by `arrival`;
    /// 0: whichever): stored, marks the pending record searchable when not empty, and releases
    /// it. Nothing for a node of another arrival.
    void notifyDeviceSearchCaps(const char* udn, const char* searchCaps, unsigned long arrival = 0);
    /// Releases the pending record of the UDN (of `arrival`; 0: whichever) as it is (its
    /// question could not be sent); true when there was one.
    bool releasePendingDevice(const char* udn, unsigned long arrival = 0);

    ~DeviceListCache();

  private:
    DeviceListCache();

    // The node of a UDN (of that arrival unless 0), or null; the caller holds mutex_.
    DeviceInfoNode* __Find(const char* udn, unsigned long arrival = 0);
    // Takes the pending record and callback out of a node; the caller holds mutex_.
    static void __TakePending(DeviceInfoNode* node, QuendaliDevice*& record,
                              DeviceListListener& callback);
    // Calls the callback with the record and frees it; no lock held.
    static void __Release(QuendaliDevice* record, DeviceListListener callback);

    boost::mutex mutex_;
    QuendaliList* nodes_;  // guarded by mutex_

    static boost::shared_ptr<DeviceListCache> m_pInstance;  // guarded by m_instanceMutex
    static boost::mutex m_instanceMutex;  // guards creation and destruction of m_pInstance
};

}  // namespace devicelistmanager
}  // namespace lontavo

#endif
