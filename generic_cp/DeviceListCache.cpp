/*
 * Keeps a list of nodes, one per UDN, and holds back a device's added notice until its capability
 * question is settled. addArrival stores a deep copy of the notice; an answer, or
 * releasePendingDevice when there will be none, finds the node under mutex_, moves the notice out
 * of it and calls the listener after unlocking. Whichever comes first announces the device, and
 * later ones find no notice left. The node itself stays until it is removed, so its mask, ability
 * word and search text can still be read.
 */
#include "generic_cp/DeviceListCache.h"

#include "generic_cp/DeviceAbilityWord.h"
#include "utils/QNDLog.h"

#include <boost/thread/locks.hpp>

#include <cstdlib>
#include <cstring>

namespace lontavo {
namespace devicelistmanager {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

boost::shared_ptr<DeviceListCache> DeviceListCache::m_pInstance;
boost::mutex DeviceListCache::m_instanceMutex;

// Zeroed memory matters here: copyDeviceInfoNode sets pendingRecord only when the source has one
// and otherwise relies on it being null already.
void* newDeviceInfoNode() {
    return std::calloc(1, sizeof(DeviceInfoNode));
}

// Makes a deep copy, so source and copy can be freed independently. The destination must be a
// fresh node, since its old pointers are overwritten without being freed.
int copyDeviceInfoNode(void* dst, void* src) {
    DeviceInfoNode* to = static_cast<DeviceInfoNode*>(dst);
    const DeviceInfoNode* from = static_cast<const DeviceInfoNode*>(src);
    if (!to || !from) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid source and destination device pointer.");
        return 0;
    }
    to->mask = from->mask;
    to->ability = from->ability;
    to->arrival = from->arrival;
    to->pendingCallback = from->pendingCallback;
    to->udn = QuendaliStrDup(from->udn);
    to->searchCaps = QuendaliStrDup(from->searchCaps);
    // A null text in the source is a valid copy; only a text that was there and could not be
    // duplicated counts as failure.
    if ((from->udn && !to->udn) || (from->searchCaps && !to->searchCaps)) return 0;
    if (from->pendingRecord) {
        to->pendingRecord = static_cast<QuendaliDevice*>(newQuendaliDevice());
        if (!to->pendingRecord || !copyQuendaliDevice(to->pendingRecord, from->pendingRecord))
            return 0;
    }
    return 1;
}

// Frees all that the node owns. A pending record goes without its callback being called, so
// deleting a node never announces a device.
int freeDeviceInfoNode(void* node) {
    DeviceInfoNode* record = static_cast<DeviceInfoNode*>(node);
    if (!record) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid device info node.");
        return 0;
    }
    std::free(record->udn);
    if (record->pendingRecord) freeQuendaliDevice(record->pendingRecord);
    std::free(record->searchCaps);
    std::free(record);
    return 1;
}

// Returns 1 for equal and 0 for different, unlike strcmp. Only the UDN counts, and a node without
// one equals nothing.
int compareDeviceInfoNode(void* a, void* b) {
    const DeviceInfoNode* first = static_cast<const DeviceInfoNode*>(a);
    const DeviceInfoNode* second = static_cast<const DeviceInfoNode*>(b);
    if (!first || !second) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid device info node pointers.");
        return 0;
    }
    return first->udn && second->udn && std::strcmp(first->udn, second->udn) == 0 ? 1 : 0;
}

DeviceListCache::DeviceListCache()
    : nodes_(QuendaliListCreate(&newDeviceInfoNode, &copyDeviceInfoNode, &freeDeviceInfoNode,
                                &compareDeviceInfoNode)) {}

DeviceListCache::~DeviceListCache() {
    if (nodes_) QuendaliListDestroy(nodes_);
}

// The shared pointer keeps the cache alive for a caller that still uses it after destroyInstance;
// the next call here then creates a new, empty cache.
boost::shared_ptr<DeviceListCache> DeviceListCache::getInstance() {
    boost::lock_guard<boost::mutex> lock(m_instanceMutex);
    if (!m_pInstance) m_pInstance.reset(new DeviceListCache());
    return m_pInstance;
}

int DeviceListCache::destroyInstance() {
    // Swapped out under the lock but let go at the end of the function, so the destructor never
    // runs with m_instanceMutex held.
    boost::shared_ptr<DeviceListCache> ended;
    {
        boost::lock_guard<boost::mutex> lock(m_instanceMutex);
        ended.swap(m_pInstance);
    }
    // Freed (with every pending record, unannounced) by its last user.
    return ended ? 1 : 0;
}

DeviceInfoNode* DeviceListCache::__Find(const char* udn, unsigned long arrival) {
    for (ListNode* node = QuendaliListGetHead(nodes_); node;
         node = QuendaliListGetNext(nodes_, node)) {
        DeviceInfoNode* entry = static_cast<DeviceInfoNode*>(QuendaliListGetElementByPtr(node));
        // A UDN occurs at most once in the list, so the search ends here even if the arrival
        // differs. For a node of arrival 7, asking for 7 or 0 returns it, while 6 gives null: a
        // late answer to an earlier arrival is ignored.
        if (entry->udn && std::strcmp(entry->udn, udn) == 0)
            return arrival == 0 || entry->arrival == arrival ? entry : nullptr;
    }
    return nullptr;
}

// Moves ownership to the caller. Clearing both fields while mutex_ is held ensures that a record
// is released only once, even when two answers race.
void DeviceListCache::__TakePending(DeviceInfoNode* node, QuendaliDevice*& record,
                                    DeviceListListener& callback) {
    record = node->pendingRecord;
    callback = node->pendingCallback;
    node->pendingRecord = nullptr;
    node->pendingCallback = nullptr;
}

// The callback may call back into the cache, which would deadlock if mutex_ were held, as
// boost::mutex is not recursive. The record is valid only during the callback. A null record is
// the normal case of a notice already released.
void DeviceListCache::__Release(QuendaliDevice* record, DeviceListListener callback) {
    if (!record) return;
    if (callback) callback(record, DEVICE_CHANGE_ADDED);
    freeQuendaliDevice(record);
}

int DeviceListCache::addToDeviceInfoCache(const char* udn, unsigned long mask,
                                          unsigned long ability, QuendaliDevice* pendingRecord,
                                          DeviceListListener pendingCallback) {
    if (!udn) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "pDeviceUDN can not be NULL ");
        return 0;
    }
    // With arrival 0 the node is found only by calls that pass arrival 0 themselves.
    addArrival(udn, mask, ability, pendingRecord, pendingCallback, 0);
    return 1;
}

bool DeviceListCache::addArrival(const char* udn, unsigned long mask, unsigned long ability,
                                 QuendaliDevice* pendingRecord, DeviceListListener pendingCallback,
                                 unsigned long arrival) {
    if (!udn) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "pDeviceUDN can not be NULL ");
        return false;
    }
    // This node on the stack only borrows the caller's UDN and record. The list stores a copy made
    // by copyDeviceInfoNode, so the caller still owns both, and the UDN is not written to despite
    // the const_cast.
    DeviceInfoNode node{const_cast<char*>(udn), mask,    ability, pendingRecord, pendingCallback,
                        nullptr,                arrival};
    boost::lock_guard<boost::mutex> lock(mutex_);
    // Checking and inserting under one lock keeps two threads from both adding the same UDN.
    if (__Find(udn)) return false;
    return QuendaliListInsertToTail(nodes_, &node) != 0;
}

int DeviceListCache::removeFromDeviceInfoCache(const char* udn) {
    if (!udn) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "pDeviceUDN can not be NULL ");
        return 0;
    }
    // Only the UDN of this key is compared; the other fields are fillers.
    DeviceInfoNode key{const_cast<char*>(udn), 0, 0, nullptr, nullptr, nullptr, 0};
    boost::lock_guard<boost::mutex> lock(mutex_);
    for (ListNode* node = QuendaliListGetHead(nodes_); node;
         node = QuendaliListGetNext(nodes_, node)) {
        if (compareDeviceInfoNode(QuendaliListGetElementByPtr(node), &key)) {
            QuendaliListDeleteByPointer(nodes_, node);
            // The loop must end here, because the list node needed to step on has just been
            // deleted.
            return 1;
        }
    }
    return 0;
}

int DeviceListCache::getDeviceInfoFromCache(const char* udn, unsigned long* mask,
                                            unsigned long* ability, char** searchCaps) {
    if (!udn) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "pDeviceUDN can not be NULL ");
        return 0;
    }
    boost::lock_guard<boost::mutex> lock(mutex_);
    DeviceInfoNode* node = __Find(udn);
    if (!node) return 0;
    if (mask) *mask = node->mask;
    if (ability) *ability = node->ability;
    // Copied under the lock, because notifyDeviceSearchCaps may free and replace the node's text
    // at any later time. The caller frees the copy and should set its pointer to null beforehand
    // to recognise a node without text.
    if (searchCaps && node->searchCaps) *searchCaps = QuendaliStrDup(node->searchCaps);
    return 1;
}

void DeviceListCache::UpdateDeviceCapabilities(const QuendaliDevice* record,
                                               unsigned long ability) {
    if (!record) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "pDeviceUDN can not be NULL ");
        return;
    }
    boost::lock_guard<boost::mutex> lock(mutex_);
    DeviceInfoNode* node = __Find(record->UDN);
    if (!node) return;
    // What the descriptions say now, with what earlier answers added.
    node->ability = ability | (node->ability & kAnswerAbilityBits);
    if (node->pendingRecord) CopyCapabilityFlags(*node->pendingRecord, *record);
}

// Takes no lock itself, so for a node in the cache the caller must hold mutex_, as
// notifyDMRProtocalInfo does.
void DeviceListCache::updateDeviceCacheInfo(DeviceInfoNode* node, int image, int audio,
                                            int video, int vendorImage, int vendorAudio,
                                            int vendorVideo) {
    if (!node || !node->pendingRecord) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid device cache or device info.");
        return;
    }
    QuendaliDevice& record = *node->pendingRecord;
    // Only ever added to: an answer never clears what another set.
    record.isSupportImage |= image ? 1 : 0;
    record.isImageSinkSupported |= image ? 1 : 0;
    record.isSupportAudio |= audio ? 1 : 0;
    record.isSupportVideo |= video ? 1 : 0;
    record.isSupportImagePlayList |= vendorImage ? 1 : 0;
    record.isSupportAudioPlayList |= vendorAudio ? 1 : 0;
    record.isSupportVideoPlayList |= vendorVideo ? 1 : 0;
    // Either plain value is enough for the AV sink; the vendor values set only the playlist flags.
    record.isAVSinkSupported |= audio || video ? 1 : 0;
    if (image) record.typeMask |= QND_SUBTYPE_IMAGE_SINK;
    if (audio || video) record.typeMask |= QND_SUBTYPE_AV_SINK;
    node->mask |= record.typeMask;
    // The order must follow bits 10 to 15 of the ability word. An answer with only audio and
    // vendorVideo set adds 0x400 << 1 and 0x400 << 5, that is 0x8800.
    const int values[] = {image, audio, video, vendorImage, vendorAudio, vendorVideo};
    for (int i = 0; i < 6; ++i)
        if (values[i]) node->ability |= 0x400ul << i;
}

void DeviceListCache::notifyDMRProtocalInfo(const char* udn, int image, int audio, int video,
                                            int vendorImage, int vendorAudio, int vendorVideo,
                                            unsigned long arrival) {
    if (!udn) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "pDeviceUDN or pDeviceType can not be NULL ");
        return;
    }
    QuendaliDevice* record = nullptr;
    DeviceListListener callback = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        DeviceInfoNode* node = __Find(udn, arrival);
        // Without a pending record the answer's values are not stored at all, so a second answer
        // changes nothing.
        if (!node || !node->pendingRecord) return;
        updateDeviceCacheInfo(node, image, audio, video, vendorImage, vendorAudio, vendorVideo);
        __TakePending(node, record, callback);
    }
    __Release(record, callback);
}

void DeviceListCache::notifyDeviceSearchCaps(const char* udn, const char* searchCaps,
                                             unsigned long arrival) {
    if (!udn) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "Error!, In notifyDeviceSearchCaps, pDeviceUDN is NULL!");
        return;
    }
    const bool text = searchCaps && *searchCaps;
    QuendaliDevice* record = nullptr;
    DeviceListListener callback = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        DeviceInfoNode* node = __Find(udn, arrival);
        if (!node) return;
        // The text is kept even when the pending record has already been released. The old text is
        // freed only once the new copy exists, so failed memory allocation leaves it in place.
        if (text) {
            char* copy = QuendaliStrDup(searchCaps);
            if (copy) {
                std::free(node->searchCaps);
                node->searchCaps = copy;
            }
        }
        if (node->pendingRecord && text) {
            // A second copy is needed because node and record each free their own text.
            char* copy = QuendaliStrDup(searchCaps);
            if (copy) {
                std::free(node->pendingRecord->searchCapability);
                node->pendingRecord->searchCapability = copy;
            }
            node->pendingRecord->isSearchable = 1;
            node->ability |= 0x4;
        }
        // Also done for an empty answer: it settles the question, and the device must still be
        // announced.
        __TakePending(node, record, callback);
    }
    __Release(record, callback);
}

bool DeviceListCache::releasePendingDevice(const char* udn, unsigned long arrival) {
    if (!udn) return false;
    QuendaliDevice* record = nullptr;
    DeviceListListener callback = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        DeviceInfoNode* node = __Find(udn, arrival);
        if (!node) return false;
        __TakePending(node, record, callback);
    }
    // Read before __Release frees the record. It is false when an answer has already released the
    // notice, although the node is still cached.
    const bool released = record != nullptr;
    __Release(record, callback);
    return released;
}

}  // namespace devicelistmanager
}  // namespace lontavo
