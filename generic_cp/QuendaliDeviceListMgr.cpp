/*
 * Runs a UPnP control point, answers queries for its devices and tells listeners when devices come
 * and go. A query turns the control point's data into records, completes them from DeviceListCache
 * and the device description, then filters them. Discovery notices enter at UPNPDeviceListener;
 * arrivals are filed in the cache and reach NotifyDeviceChange at once or after the answer to a
 * question. There m_announced pairs each removal with the listeners told of the arrival.
 * Initialize must come first, as a connection id of -1 turns queries and notices away. m_mutex
 * guards listeners and announcements and is released before listeners are called.
 */
#include "generic_cp/QuendaliDeviceListMgr.h"

#include "generic_cp/DeviceAbilityWord.h"
#include "generic_cp/DeviceListCache.h"
#include "generic_cp/DeviceListUtilities.h"
#include "generic_cp/DeviceTypeTable.h"
#include "generic_cp/GenericCPInterface.h"
#include "network/NetInfo.h"
#include "network/NetworkLayer.h"
#include "utils/QNDLog.h"

#include <boost/thread/locks.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lontavo {
namespace devicelistmanager {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_JNI;

namespace {

const char kRootDevice[] = "upnp:rootdevice";

// The device types whose devices make the list of a type code: every device for the "all"
// code, else the URNs of the code's rows.
std::vector<std::string> TypesOfCode(unsigned short code) {
    std::vector<std::string> types;
    // The all-devices bit wins over the other bits: 0x8002 asks for the root devices alone, with
    // no separate query for renderers.
    if (code & QND_TYPE_ALL) {
        types.push_back(kRootDevice);
        return types;
    }
    // The rows of a code are numbered from 0 and end with null. A code without rows gives an empty
    // vector, and the query built on it then ends as not found.
    for (int index = 0;; ++index) {
        const char* urn = DeviceTypeTable::UrnOf(code, index);
        if (!urn) break;
        types.push_back(urn);
    }
    return types;
}

// Replaces an owned text of a record by a malloc'd copy of a new[] text (null: none).
void TakeText(char*& field, char* value) {
    // The record's texts are released with free, so a new[] text cannot be stored as it is. It is
    // copied to the C heap and given back with delete[]; a null value passes through both steps
    // and leaves the field null.
    std::free(field);
    field = QuendaliStrDup(value);
    delete[] value;
}

// A missing text matches nothing here, not even another missing one: a record without an interface
// name is not selected, and a null filter text selects no record.
bool SameText(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

bool KeepAll(const QuendaliDevice&, const void*) {
    return true;
}
// The argument points to the wanted domain number and is read during the call, so the caller's
// variable has to outlive the selection.
bool KeepDomain(const QuendaliDevice& device, const void* domain) {
    return static_cast<unsigned long>(device.domain) == *static_cast<const unsigned long*>(domain);
}
bool KeepInterface(const QuendaliDevice& device, const void* name) {
    return SameText(device.boundInterfaceName, static_cast<const char*>(name));
}
bool KeepLocalAddress(const QuendaliDevice& device, const void* address) {
    return SameText(device.localIPAddr, static_cast<const char*>(address));
}

// The records of `devices` whose subtype bits hold `subtype` and that `keep` takes, as a new
// list; null when none is taken.
QuendaliList* Select(QuendaliList* devices, unsigned short subtype,
                     bool (*keep)(const QuendaliDevice&, const void*), const void* argument) {
    if (!devices) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid UPnP device list.");
        return nullptr;
    }
    QuendaliList* selected = nullptr;
    for (ListNode* node = QuendaliListGetHead(devices); node;
         node = QuendaliListGetNext(devices, node)) {
        QuendaliDevice* device = static_cast<QuendaliDevice*>(QuendaliListGetElementByPtr(node));
        // The wanted subtype bits must all be present: for 6 (image and AV sink) a device with 4
        // gives 4 & 6 = 4 and is passed over, one with 7 gives 6 and goes on to `keep`. A subtype
        // of 0 lets every device through to `keep`.
        if ((device->typeMask & subtype) != subtype || !keep(*device, argument)) continue;
        // The list is made at the first match, so null tells the caller that nothing was taken and
        // no empty list has to be destroyed.
        if (!selected) selected = createQuendaliDeviceList();
        if (selected) QuendaliListInsertToTail(selected, device);
    }
    return selected;
}

// Whether the record's IP address is this host's.
bool IsLocalAddress(const char* ip) {
    // The loopback names are settled without asking for the network interfaces.
    if (std::strcmp(ip, "127.0.0.1") == 0 || std::strcmp(ip, "localhost") == 0) return true;
    // A record whose address is unset or did not fit has an empty field and does not count as
    // local.
    if (!*ip) return false;
    std::vector<qnd_upnp::network_layer::NetInfo> interfaces;
    qnd_upnp::network_layer::GetNetworkInterfaces(&interfaces);
    for (const qnd_upnp::network_layer::NetInfo& entry : interfaces)
        if (entry.ip == ip) return true;
    return false;
}

}  // namespace

boost::shared_ptr<QuendaliDeviceListMgr> QuendaliDeviceListMgr::m_instance;
boost::mutex QuendaliDeviceListMgr::m_instanceMutex;

// An id of -1 marks the manager as not started; Initialize replaces it and Terminate sets it back.
QuendaliDeviceListMgr::QuendaliDeviceListMgr()
    : m_connectionId(-1),
      m_listeners(QuendaliListCreate(&newListenerNode, &copyListenerNode, &freeListenerNode,
                                     &compareListenerNode)) {}

QuendaliDeviceListMgr::~QuendaliDeviceListMgr() {
    if (m_listeners) QuendaliListDestroy(m_listeners);
    // A removal still waiting for the end of an added notice is an owned copy, which nobody else
    // would free.
    for (auto& told : m_announced)
        if (told.second.removal) freeQuendaliDevice(told.second.removal);
}

boost::shared_ptr<QuendaliDeviceListMgr> QuendaliDeviceListMgr::getInstance() {
    boost::lock_guard<boost::mutex> lock(m_instanceMutex);
    if (!m_instance) m_instance.reset(new QuendaliDeviceListMgr());
    return m_instance;
}

// Does not create a manager. The notice paths use it, so a notice that arrives after
// destroyInstance finds null and is dropped instead of bringing a new manager to life.
boost::shared_ptr<QuendaliDeviceListMgr> QuendaliDeviceListMgr::peekInstance() {
    boost::lock_guard<boost::mutex> lock(m_instanceMutex);
    return m_instance;
}

int QuendaliDeviceListMgr::destroyInstance() {
    boost::shared_ptr<QuendaliDeviceListMgr> ended;
    {
        // The pointer is moved out under the lock, while the manager itself goes after the lock is
        // released, once the last holder lets go. A notice in progress holds its own shared
        // pointer, so the object may outlive this call.
        boost::lock_guard<boost::mutex> lock(m_instanceMutex);
        ended.swap(m_instance);
    }
    return ended ? 1 : 0;
}

int QuendaliDeviceListMgr::Initialize() {
    // Questions and answers of an earlier run would meet the action ids of this one.
    UPNPDeviceParser::forgetQuestions();
    int rc = ::InitializeGenericCP();
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "InitializeGenericCP failed.");
        return TranslateError(rc);
    }
    ControlPointCalbacks* table =
        static_cast<ControlPointCalbacks*>(std::calloc(1, sizeof(ControlPointCalbacks)));
    if (!table) {
        ::TerminateGenericCP();
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Memory allocation failed.");
        return DLM_NO_MEMORY;
    }
    // These two functions are how the control point reaches the document's code: answers go to the
    // parser, arrivals and removals to UPNPDeviceListener.
    table->actionResponseCallback = &UPNPDeviceParser::actionResponseHandler;
    table->deviceCallback = &UPNPDeviceListener;
    // A writable array, because the type entry is built from a non-const text.
    char rootDevice[] = "upnp:rootdevice";
    CPDeviceTypeInfo types{rootDevice, nullptr};
    int handle = -1;
    rc = ::RegisterCP(&types, table, &handle);
    // The table is released whether or not the registration succeeded, so nothing may rely on this
    // block after RegisterCP returns.
    std::free(table);
    if (rc != QND_SUCCESS) return TranslateError(rc);
    // Set before the walk below, because __DeviceAdded reads it for its detail queries. Until now
    // UPNPDeviceListener turned notices away, so a device announced during the registration is
    // picked up by the walk too.
    m_connectionId = handle;
    // Devices that discovery found before the registration were never told to it.
    CPDeviceInfo* known = nullptr;
    if (::GetDeviceList(handle, kRootDevice, &known) == QND_SUCCESS) {
        for (const CPDeviceInfo* device = known; device; device = device->next)
            __DeviceAdded(*device);
        ::FreeDeviceList(known);
    }
    return DLM_SUCCESS;
}

// The order is: stop notices, mark the manager stopped, drop open questions, shut the control
// point down, discard the cache. If unregistering fails, the id is kept and the manager still
// counts as started; if the shutdown fails, the cache stays.
int QuendaliDeviceListMgr::Terminate() {
    int rc = ::UnRegisterCP(m_connectionId);
    if (rc != QND_SUCCESS) return TranslateError(rc);
    m_connectionId = -1;
    UPNPDeviceParser::forgetQuestions();
    rc = ::TerminateGenericCP();
    if (rc != QND_SUCCESS) return TranslateError(rc);
    DeviceListCache::destroyInstance();
    return DLM_SUCCESS;
}

int QuendaliDeviceListMgr::rescanDevice() {
    // Read once, so that the check and the call below work with the same id.
    const int handle = m_connectionId;
    if (handle == -1) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid connection id.");
        return DLM_NOT_STARTED;
    }
    const int rc = ::RescanNetwork(handle, "ssdp:all");
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "CALL METHOD FAIL: Rescan Fail for ssdp:all! ErrorCode = %d", rc);
    return TranslateError(rc);
}

int QuendaliDeviceListMgr::rescanDeviceByType(unsigned long mask) {
    const int handle = m_connectionId;
    if (handle == -1) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid connection id.");
        return DLM_NOT_STARTED;
    }
    // The subtype bits of the mask have no effect on a search, since the search targets are device
    // type URNs.
    const unsigned short code = parseDeviceUPNPType(mask);
    // Searches for one URN after another and gives up at the first failure, with the earlier
    // searches already sent. A code without rows sends nothing and still succeeds. The all-devices
    // code gets no special handling here, unlike in TypesOfCode.
    for (int index = 0;; ++index) {
        const char* urn = transDeviceFlagToType(code, index);
        if (!urn) break;
        const int rc = ::RescanNetwork(handle, urn);
        if (rc != QND_SUCCESS) {
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                    "CALL METHOD FAIL: Rescan Fail for device type %s! ErrorCode = %d", urn, rc);
            return TranslateError(rc);
        }
    }
    return DLM_SUCCESS;
}

// Makes raw records: the type mask holds the requested code, not the device's own, and the subtype
// bits are 0. __SelectedList completes them afterwards. `out` is written on success alone.
int QuendaliDeviceListMgr::getDeviceListFromGenericCP(unsigned long mask, QuendaliList** out) {
    if (!out) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "INVALID INPUT POINTER: pDeviceList == NULL! ");
        return DLM_NULL_POINTER;
    }
    const int handle = m_connectionId;
    if (handle == -1) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Control point not started yet.");
        return DLM_NOT_STARTED;
    }
    const unsigned short code = parseDeviceUPNPType(mask);
    QuendaliList* result = nullptr;
    // Remembers how the latest detail query ended, so that an empty result can be reported with
    // its error.
    int last = QND_SUCCESS;
    for (const std::string& type : TypesOfCode(code)) {
        CPDeviceInfo* devices = nullptr;
        // A type that cannot be listed is skipped, so the other types of the code can still fill
        // the result.
        if (::GetDeviceList(handle, type.c_str(), &devices) != QND_SUCCESS) continue;
        last = QND_SUCCESS;
        if (!result) result = createQuendaliDeviceList();
        if (!result) {
            ::FreeDeviceList(devices);
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Memory allocation failed.");
            return DLM_NO_MEMORY;
        }
        for (const CPDeviceInfo* device = devices; device; device = device->next) {
            CPDetailedDeviceInfo* details = nullptr;
            last = ::GetDetailedDeviceInfo(handle, device->UDN, &details);
            // A device can leave between the listing and this query; it is skipped and the rest of
            // the list goes on.
            if (last != QND_SUCCESS) continue;
            QuendaliDevice* record = nullptr;
            if (createDevice(details, code, &record)) {
                QuendaliListInsertToTail(result, record);
                // The record is freed right after the insert, so this relies on the list storing
                // its own copy, made with copyQuendaliDevice.
                freeQuendaliDevice(record);
            }
            ::FreeDetailedDeviceInfo(details);
        }
        if (devices) ::FreeDeviceList(devices);
    }
    // No list was made because none of the type queries succeeded.
    if (!result) return DLM_NOT_FOUND;
    if (QuendaliListGetLength(result) == 0) {
        QuendaliListDestroy(result);
        return TranslateError(last);
    }
    *out = result;
    return DLM_SUCCESS;
}

// The common path of the four public list queries, which differ in `keep`, its argument and the
// text `none` logged when nothing is selected. The caller owns the list it receives; on failure
// `out` is left alone.
int QuendaliDeviceListMgr::__SelectedList(unsigned long mask, QuendaliList** out,
                                          const char* none,
                                          bool (*keep)(const QuendaliDevice&, const void*),
                                          const void* argument) {
    if (!out) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "INVALID INPUT POINTER: pDeviceList == NULL! ");
        return DLM_NULL_POINTER;
    }
    QuendaliList* all = nullptr;
    const int rc = getDeviceListFromGenericCP(mask, &all);
    if (rc != DLM_SUCCESS) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "Error: getDeviceListFromGenericCP Failed, Error Code [%d]!", rc);
        return rc;
    }
    // Must come before the selection: it fills in the subtype bits that Select tests. A device the
    // cache does not know keeps subtype 0, so a mask with subtype bits leaves it out.
    formDeviceListQuendaliInfo(m_connectionId, all);
    QuendaliList* selected = Select(all, parseDeviceSubtype(mask), keep, argument);
    // The selection does not depend on this list any more, since its elements were inserted as
    // copies.
    QuendaliListDestroy(all);
    if (!selected) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "%s", none);
        return DLM_NOT_FOUND;
    }
    *out = selected;
    return DLM_SUCCESS;
}

int QuendaliDeviceListMgr::getDeviceList(unsigned long mask, QuendaliList** out) {
    return __SelectedList(mask, out, "Invalid device list pointer.", &KeepAll, nullptr);
}

int QuendaliDeviceListMgr::getDeviceListforDomain(unsigned long mask, unsigned long domain,
                                                  QuendaliList** out) {
    // The address of the parameter is enough, because the selection is finished when this call
    // returns.
    return __SelectedList(mask, out, "Cannot find device list.", &KeepDomain, &domain);
}

int QuendaliDeviceListMgr::getDeviceListforInterface(unsigned long mask, char* interfaceName,
                                                     QuendaliList** out) {
    return __SelectedList(mask, out, "Cannot find device list.", &KeepInterface, interfaceName);
}

int QuendaliDeviceListMgr::getDeviceListforNIC(unsigned long mask, char* localAddress,
                                               QuendaliList** out) {
    return __SelectedList(mask, out, "Invalid device list pointer.", &KeepLocalAddress,
                          localAddress);
}

// Gives a list with the one device of this UDN, so that getDevice can use the same completing and
// selecting steps as the list queries. The record is raw here too, and the requested type is not
// checked against the device.
int QuendaliDeviceListMgr::getDevicesFromGenericCP(unsigned long mask, char* udn,
                                                   QuendaliList** out) {
    const int handle = m_connectionId;
    if (handle == -1) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Control point not started yet.");
        return DLM_NOT_STARTED;
    }
    CPDetailedDeviceInfo* details = nullptr;
    if (::GetDetailedDeviceInfo(handle, udn, &details) != QND_SUCCESS) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Device not found!");
        return DLM_NOT_FOUND;
    }
    QuendaliList* list = createQuendaliDeviceList();
    QuendaliDevice* record = nullptr;
    // With no list there is no point in making a record; `record` then stays null and only the
    // list's absence is reported.
    const bool made = list && createDevice(details, parseDeviceUPNPType(mask), &record);
    ::FreeDetailedDeviceInfo(details);
    if (!list) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Memory allocation failed.");
        return DLM_NO_MEMORY;
    }
    if (!made || !QuendaliListInsertToTail(list, record)) {
        // A record that was made but could not be inserted still belongs to this method.
        if (record) freeQuendaliDevice(record);
        QuendaliListDestroy(list);
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Device not found!");
        return DLM_NOT_FOUND;
    }
    freeQuendaliDevice(record);
    *out = list;
    return DLM_SUCCESS;
}

// `*inOut` must be null or a record from newQuendaliDevice: on success the old record is freed and
// replaced by a new one the caller owns. On failure it is left as it was.
int QuendaliDeviceListMgr::getDevice(unsigned long mask, char* udn, QuendaliDevice** inOut) {
    if (!inOut || !udn) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "INVALID INPUT POINTER: pDevice or pDeviceUDN == NULL! ");
        return DLM_NULL_POINTER;
    }
    QuendaliList* one = nullptr;
    int rc = getDevicesFromGenericCP(mask, udn, &one);
    QuendaliList* selected = nullptr;
    if (rc == DLM_SUCCESS) {
        // As in __SelectedList, the cached subtype bits have to be in place before the selection
        // by subtype.
        formDeviceListQuendaliInfo(m_connectionId, one);
        selected = selectDevicesWithSubtype(m_connectionId, one, parseDeviceSubtype(mask));
        QuendaliListDestroy(one);
        if (!selected) {
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid device list pointer.");
            rc = DLM_NOT_FOUND;
        }
    }
    if (rc != DLM_SUCCESS) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "Can not get device list of this type>>>>type = %d, pDeviceUDN = %s",
                static_cast<int>(parseDeviceUPNPType(mask)), udn);
        return rc;
    }
    rc = DLM_NOT_FOUND;
    for (ListNode* node = QuendaliListGetHead(selected); node;
         node = QuendaliListGetNext(selected, node)) {
        QuendaliDevice* device = static_cast<QuendaliDevice*>(QuendaliListGetElementByPtr(node));
        if (!device->UDN || std::strcmp(device->UDN, udn) != 0) continue;
        // A separate copy is needed because the selected list, with the record found in it, is
        // destroyed before returning.
        QuendaliDevice* copy = static_cast<QuendaliDevice*>(newQuendaliDevice());
        if (!copy || !copyQuendaliDevice(copy, device)) {
            if (copy) freeQuendaliDevice(copy);
            rc = DLM_NO_MEMORY;
            break;
        }
        // The old record goes once the new copy is complete, so running out of memory does not
        // cost the caller the one it had.
        if (*inOut) freeQuendaliDevice(*inOut);
        *inOut = copy;
        rc = DLM_SUCCESS;
        break;
    }
    QuendaliListDestroy(selected);
    return rc;
}

// A listener has one node however often it is added, and further masks are appended to that node.
// Adding the same mask twice stores it twice; one removal takes both out.
int QuendaliDeviceListMgr::addListener(unsigned long mask, DeviceListListener listener) {
    if (!listener) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "pListener can not be NULL ");
        return DLM_NULL_POINTER;
    }
    // Masks are kept with 32 bits; removeListener narrows its argument in the same way, so the two
    // still compare equal where unsigned long is wider.
    const uint32_t added = static_cast<uint32_t>(mask);
    boost::lock_guard<boost::mutex> lock(m_mutex);
    bool known = false;
    for (ListNode* node = QuendaliListGetHead(m_listeners); node;
         node = QuendaliListGetNext(m_listeners, node)) {
        ListenerNode* entry = static_cast<ListenerNode*>(QuendaliListGetElementByPtr(node));
        if (entry->listener != listener) continue;
        // The result goes to a separate pointer, because a failed realloc leaves the old block
        // valid and the node must keep it.
        uint32_t* grown =
            static_cast<uint32_t*>(std::realloc(entry->masks, sizeof(uint32_t) * (entry->count + 1)));
        if (!grown) return DLM_NO_MEMORY;
        entry->masks = grown;
        entry->masks[entry->count++] = added;
        known = true;
    }
    if (!known) {
        // The node and its mask array live on the stack. The insert has to copy both, which is why
        // copyListenerNode duplicates the array.
        uint32_t masks[1] = {added};
        ListenerNode entry{listener, masks, 1};
        if (!QuendaliListInsertToTail(m_listeners, &entry)) return DLM_NO_MEMORY;
    }
    return DLM_SUCCESS;
}

// Takes out one exact mask, not the devices it covers: a listener added with 0x00020006 is not
// affected by removing 0x00020000.
int QuendaliDeviceListMgr::removeListener(unsigned long mask, DeviceListListener listener) {
    if (!listener) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "pListener can not be NULL ");
        return DLM_NULL_POINTER;
    }
    const uint32_t removed = static_cast<uint32_t>(mask);
    boost::lock_guard<boost::mutex> lock(m_mutex);
    for (ListNode* node = QuendaliListGetHead(m_listeners); node;
         node = QuendaliListGetNext(m_listeners, node)) {
        ListenerNode* entry = static_cast<ListenerNode*>(QuendaliListGetElementByPtr(node));
        if (entry->listener != listener) continue;
        int kept = 0;
        // Closes the gaps in place, keeping the order. With masks {5, 9, 5} and 5 removed, 9 moves
        // to index 0 and `kept` ends at 1; `kept` still equal to the old count means the mask was
        // not there.
        for (int i = 0; i < entry->count; ++i)
            if (entry->masks[i] != removed) entry->masks[kept++] = entry->masks[i];
        const bool any = kept != entry->count;
        entry->count = kept;
        // A listener without masks has no node. The method returns right after this, so the
        // deleted node is not used to step on.
        if (kept == 0) QuendaliListDeleteByPointer(m_listeners, node);
        return any ? DLM_SUCCESS : DLM_NOT_FOUND;
    }
    return DLM_NOT_FOUND;
}

// Borrows `device` for the length of the call and leaves it to the caller. Listeners get the same
// pointer, so one that needs the record later has to copy it.
void QuendaliDeviceListMgr::NotifyDeviceChange(QuendaliDevice* device, DeviceChangeType change) {
    // Holding the shared pointer keeps the manager and its mutex alive while listeners run, even
    // if destroyInstance is called meanwhile.
    boost::shared_ptr<QuendaliDeviceListMgr> manager = peekInstance();
    if (!manager || !device) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid instance.");
        return;
    }
    const std::string udn = device->UDN ? device->UDN : "";
    // A removal is not matched against masks: it goes to those who heard the device added,
    // whatever its record says by now.
    if (change == DEVICE_CHANGE_REMOVED) {
        manager->__NotifyRemoved(udn, device);
        return;
    }
    const unsigned short type = parseDeviceUPNPType(device->typeMask);
    const unsigned short subtype = parseDeviceSubtype(device->typeMask);
    std::vector<DeviceListListener> calls;
    {
        boost::lock_guard<boost::mutex> lock(manager->m_mutex);
        for (ListNode* node = QuendaliListGetHead(manager->m_listeners); node;
             node = QuendaliListGetNext(manager->m_listeners, node)) {
            const ListenerNode* entry =
                static_cast<const ListenerNode*>(QuendaliListGetElementByPtr(node));
            for (int i = 0; i < entry->count; ++i) {
                const unsigned short wantedType = parseDeviceUPNPType(entry->masks[i]);
                const unsigned short wantedSubtype = parseDeviceSubtype(entry->masks[i]);
                // The all-devices code takes every type, as the lists of that code do.
                const bool typeHeld =
                    (wantedType & QND_TYPE_ALL) || (type & wantedType) == wantedType;
                // All wanted bits must be present. For a mask of 0x00020004 (renderer with AV
                // sink), a device of 0x00020006 gives type 2 and subtype 6 & 4 = 4 and matches;
                // 0x00020002 gives 2 & 4 = 0 and does not. A mask of 0 matches every device.
                if (typeHeld && (subtype & wantedSubtype) == wantedSubtype) {
                    calls.push_back(entry->listener);
                    // One call per listener, however many of its masks match.
                    break;
                }
            }
        }
        if (calls.empty()) return;
        // Who heard it added hears it removed; a removal that comes meanwhile waits for the end
        // of these calls.
        Announcement& told = manager->m_announced[udn];
        // A device may be announced again before it is removed, so listeners are merged without
        // duplicates and each is told of the removal once.
        for (DeviceListListener listener : calls)
            if (std::find(told.listeners.begin(), told.listeners.end(), listener) ==
                told.listeners.end())
                told.listeners.push_back(listener);
        // Counts the threads that are telling listeners about this device; while it is above 0,
        // __NotifyRemoved stores the removal instead of delivering it.
        ++told.delivering;
    }
    // The lock is not held here. A listener may therefore add or remove listeners, which takes the
    // same mutex, without blocking itself.
    for (DeviceListListener listener : calls) listener(device, change);
    QuendaliDevice* removal = nullptr;
    std::vector<DeviceListListener> removedTo;
    {
        boost::lock_guard<boost::mutex> lock(manager->m_mutex);
        auto it = manager->m_announced.find(udn);
        // The count goes down inside this condition, so the order of the tests matters. With two
        // deliveries running, the first to end takes 2 to 1 and leaves; the second reaches 0 and
        // delivers a stored removal. Without one the entry stays, ready for a later removal.
        if (it == manager->m_announced.end() || --it->second.delivering > 0 ||
            !it->second.removal)
            return;
        removal = it->second.removal;
        // Read before the erase, which destroys the listener list.
        removedTo = manager->__StillRegistered(it->second.listeners);
        manager->m_announced.erase(it);
    }
    for (DeviceListListener listener : removedTo) listener(removal, DEVICE_CHANGE_REMOVED);
    // The stored copy changed hands when its entry was erased, so it is released here.
    freeQuendaliDevice(removal);
}

// Delivers a removal or, while an added notice for the device is still running, leaves it to the
// thread that finishes that notice.
void QuendaliDeviceListMgr::__NotifyRemoved(const std::string& udn, QuendaliDevice* device) {
    std::vector<DeviceListListener> calls;
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        auto it = m_announced.find(udn);
        // Nobody heard it added: nobody hears it removed.
        if (it == m_announced.end()) return;
        if (it->second.delivering > 0) {
            // Told added right now on another thread: told removed after that.
            QuendaliDevice* copy = static_cast<QuendaliDevice*>(newQuendaliDevice());
            // A copy is needed because the caller frees its record as soon as this returns.
            if (copy && !copyQuendaliDevice(copy, device)) {
                freeQuendaliDevice(copy);
                copy = nullptr;
            }
            // A later removal replaces a waiting one, so one removal is delivered at the end.
            if (it->second.removal) freeQuendaliDevice(it->second.removal);
            it->second.removal = copy;
            return;
        }
        calls = __StillRegistered(it->second.listeners);
        // Forgetting the entry makes a second removal of the same device silent and lets a new
        // arrival start afresh.
        m_announced.erase(it);
    }
    for (DeviceListListener listener : calls) listener(device, DEVICE_CHANGE_REMOVED);
}

// The caller must hold m_mutex, as this walks m_listeners without locking. Listeners removed since
// the arrival drop out, and their functions are not called any more.
std::vector<DeviceListListener> QuendaliDeviceListMgr::__StillRegistered(
    const std::vector<DeviceListListener>& listeners) {
    // In registration order, as every notice.
    std::vector<DeviceListListener> registered;
    for (ListNode* node = QuendaliListGetHead(m_listeners); node;
         node = QuendaliListGetNext(m_listeners, node)) {
        const DeviceListListener listener =
            static_cast<const ListenerNode*>(QuendaliListGetElementByPtr(node))->listener;
        if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
            registered.push_back(listener);
    }
    return registered;
}

// Called by the control point through the table set in Initialize, so it has no object and looks
// the manager up. `info` is only read during the call.
void QuendaliDeviceListMgr::UPNPDeviceListener(CPDeviceStatus status, const CPDeviceInfo* info) {
    boost::shared_ptr<QuendaliDeviceListMgr> manager = peekInstance();
    DeviceListCache::getInstance();
    if (!manager || manager->m_connectionId == -1 || !info) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Error, Invalid State in UPNPDeviceListener!!");
        return;
    }
    if (status == CP_DEVICE_ADDED)
        manager->__DeviceAdded(*info);
    else if (status == CP_DEVICE_REMOVED)
        manager->__DeviceRemoved(*info);
    else
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "Error, Invalid CPDeviceStatus value in UPNPDeviceListener!!");
}

// Builds the full record of a new device, files it in the cache and announces it, or leaves the
// announcement to the answer to a question about its protocols or search capabilities.
void QuendaliDeviceListMgr::__DeviceAdded(const CPDeviceInfo& info) {
    boost::shared_ptr<DeviceListCache> cache = DeviceListCache::getInstance();
    // Known already (the start's walk and discovery's notice may both bring one arrival).
    if (!info.UDN || cache->getDeviceInfoFromCache(info.UDN, nullptr, nullptr, nullptr)) return;
    const int handle = m_connectionId;
    CPDetailedDeviceInfo* details = nullptr;
    if (::GetDetailedDeviceInfo(handle, info.UDN, &details) != QND_SUCCESS) return;
    // The code comes from the device's own type, unlike in the queries, where it is the requested
    // one. The mask filed in the cache is therefore the device's own.
    const unsigned short code = transDeviceTypeToFlag(details->deviceType);
    QuendaliDevice* record = nullptr;
    const bool made = createDevice(details, code, &record);
    // Copied because the details are freed before the questions below need the address.
    const std::string host = details->deviceIP ? details->deviceIP : "";
    // The checks read the description and services of the details just read.
    UPNPDeviceParser parser(handle, code, *details);
    ::FreeDetailedDeviceInfo(details);
    if (!made) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Error, createDevice failed in UPNPDeviceListener!!");
        return;
    }
    // The order counts: the first call completes the type mask and the next one sets the ability
    // flags. assembleAbility below packs the flags, and both numbers go into the cache.
    formDeviceSubtype(handle, &parser, record);
    formDeviceAbility(handle, &parser, record);
    formDeviceSpecialInfo(handle, &parser, record);
    const unsigned long ability = assembleAbility(record);
    // Exactly these codes lead to a question. A TV (code 4) is not asked, so no notice is held
    // back and it is announced below.
    const bool asked = code == QND_TYPE_MEDIA_RENDERER || code == QND_TYPE_MEDIA_SERVER;
    // Each arrival has its own number: the answer to its question touches it alone. The node
    // and the held-back notice are in the cache before the question goes out, so an answer
    // that comes at once finds them; only the one that made the node goes on.
    static std::atomic<unsigned long> arrivals(0);
    const unsigned long arrival = ++arrivals;
    if (!cache->addArrival(record->UDN, record->typeMask, ability, asked ? record : nullptr,
                           asked ? &NotifyDeviceChange : nullptr, arrival)) {
        // Another call has filed this device first and will announce it, so this record is dropped
        // without a notice.
        freeQuendaliDevice(record);
        return;
    }
    cache->UpdateDeviceCapabilities(record, ability);
    const bool queued = code == QND_TYPE_MEDIA_RENDERER
                            ? parser.checkDMRProtocalReq(arrival, host) == 1
                        : code == QND_TYPE_MEDIA_SERVER
                            ? parser.checkDMSSearchCapabilitiesReq(arrival, host) == 1
                            : false;
    // Without a question the device is told now (its held-back notice, when it has one).
    if (!queued && !cache->releasePendingDevice(record->UDN, arrival))
        NotifyDeviceChange(record, DEVICE_CHANGE_ADDED);
    freeQuendaliDevice(record);
}

// The device can no longer be asked for its details, so the record is put together from the short
// notice and from what the cache kept. The notice gives it no IP address, and that field stays
// empty.
void QuendaliDeviceListMgr::__DeviceRemoved(const CPDeviceInfo& info) {
    QuendaliDevice* record = static_cast<QuendaliDevice*>(newQuendaliDevice());
    if (!record || !info.UDN) {
        if (record) freeQuendaliDevice(record);
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Error, createDevice failed in UPNPDeviceListener!!");
        return;
    }
    const unsigned short code = transDeviceTypeToFlag(info.deviceType);
    record->name = QuendaliStrDup(info.friendlyName);
    QuendaliCopyField(record->UDN, info.UDN);
    QuendaliCopyField(record->deviceType, info.deviceType);
    record->boundInterfaceName = QuendaliStrDup(info.interfaceName);
    createIconList(info.icons, &record->iconList);
    // A fallback: formDeviceSubtype replaces the whole mask with the cached one when the cache
    // knows the device.
    record->typeMask = static_cast<uint32_t>(code) << 16;
    const int handle = m_connectionId;
    UPNPDeviceParser parser(handle, code, record->UDN);
    // Passing the UDN chooses the overloads that read the cache. They must run before the device
    // is taken out of it below, or the removal notice would lack its subtype bits and ability
    // flags.
    formDeviceSubtype(handle, record->UDN, record);
    formDeviceAbility(handle, record->UDN, record);
    formDeviceSpecialInfo(handle, &parser, record);
    // Its question goes with it: unsent, or cancelled, its answer touches nothing.
    UPNPDeviceParser::dropQuestionsOf(info.UDN);
    DeviceListCache::getInstance()->removeFromDeviceInfoCache(info.UDN);
    NotifyDeviceChange(record, DEVICE_CHANGE_REMOVED);
    freeQuendaliDevice(record);
}

// The handle is unused in these four selections. They return a new list that the caller destroys,
// or null when nothing matches; `devices` is left as it was.
QuendaliList* QuendaliDeviceListMgr::selectDevicesWithSubtype(int handle, QuendaliList* devices,
                                                              unsigned short subtype) {
    (void)handle;
    return Select(devices, subtype, &KeepAll, nullptr);
}

QuendaliList* QuendaliDeviceListMgr::selectDevicesWithSubtypeAndIPAddress(int handle,
                                                                          QuendaliList* devices,
                                                                          unsigned short subtype,
                                                                          char* localAddress) {
    (void)handle;
    return Select(devices, subtype, &KeepLocalAddress, localAddress);
}

QuendaliList* QuendaliDeviceListMgr::selectDevicesWithSubtypeAndInterface(int handle,
                                                                          QuendaliList* devices,
                                                                          unsigned short subtype,
                                                                          char* interfaceName) {
    (void)handle;
    return Select(devices, subtype, &KeepInterface, interfaceName);
}

QuendaliList* QuendaliDeviceListMgr::selectDevicesWithSubtypeAndDomain(int handle,
                                                                       QuendaliList* devices,
                                                                       unsigned short subtype,
                                                                       unsigned long domain) {
    (void)handle;
    return Select(devices, subtype, &KeepDomain, &domain);
}

// Fills a new record that the caller has to free. Subtype bits, abilities and vendor texts are
// left at zero for the form methods.
int QuendaliDeviceListMgr::createDevice(CPDetailedDeviceInfo* details, unsigned short typeCode,
                                        QuendaliDevice** out) {
    if (!out || !details) return 0;
    QuendaliDevice* record = static_cast<QuendaliDevice*>(newQuendaliDevice());
    if (!record) return 0;
    record->name = QuendaliStrDup(details->friendlyName);
    QuendaliCopyField(record->UDN, details->UDN);
    QuendaliCopyField(record->deviceType, details->deviceType);
    QuendaliCopyField(record->IPAddr, details->deviceIP);
    QuendaliCopyField(record->localIPAddr, details->localIP);
    record->boundInterfaceName = QuendaliStrDup(details->interfaceName);
    // Widened before the shift, because the code would otherwise be shifted as an int and 0x8000
    // would not fit. Code 2 gives 0x00020000.
    record->typeMask = static_cast<uint32_t>(typeCode) << 16;
    record->domain = details->domain;
    // A text missing at the source is accepted, but one that exists and could not be copied makes
    // the whole record fail. A fixed field that was too small is no failure and is simply empty.
    if ((details->UDN && !record->UDN) || (details->friendlyName && !record->name) ||
        (details->interfaceName && !record->boundInterfaceName) ||
        !createIconList(details->icons, &record->iconList)) {
        freeQuendaliDevice(record);
        return 0;
    }
    *out = record;
    return 1;
}

int QuendaliDeviceListMgr::createIconList(CPDeviceIcon* icons, QuendaliList** out) {
    if (!out) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "QuendaliIcon list is null or empty.");
        return 0;
    }
    // No icons is a success, and `out` keeps its value, which is null in a new record.
    if (!icons) return 1;
    QuendaliList* list = createQuendaliIconList();
    if (!list) return 0;
    for (CPDeviceIcon* icon = icons; icon; icon = icon->next) {
        QuendaliIcon* made = nullptr;
        // All or nothing: if one icon fails, the list made so far is destroyed. An icon that was
        // made but not inserted is freed here, and one that was inserted is freed below because
        // the list holds a copy.
        if (!createIcon(icon, &made) || !QuendaliListInsertToTail(list, made)) {
            if (made) freeQuendaliIcon(made);
            QuendaliListDestroy(list);
            return 0;
        }
        freeQuendaliIcon(made);
    }
    *out = list;
    return 1;
}

int QuendaliDeviceListMgr::createIcon(CPDeviceIcon* icon, QuendaliIcon** out) {
    if (!icon || !out) return 0;
    QuendaliIcon* made = static_cast<QuendaliIcon*>(newQuendaliIcon());
    if (!made) return 0;
    QuendaliCopyField(made->mimeType, icon->mimetype);
    // The sizes arrive as text; a missing one, or one that does not start with a number, gives 0.
    made->width = icon->width ? std::atoi(icon->width) : 0;
    made->height = icon->height ? std::atoi(icon->height) : 0;
    made->depth = icon->depth ? std::atoi(icon->depth) : 0;
    made->URL = QuendaliStrDup(icon->url);
    if (icon->url && !made->URL) {
        freeQuendaliIcon(made);
        return 0;
    }
    *out = made;
    return 1;
}

// Returns 0 for a missing type, which is a code without any class bit.
unsigned short QuendaliDeviceListMgr::transDeviceTypeToFlag(const char* deviceType) {
    if (!deviceType) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid device type string.");
        return 0;
    }
    return DeviceTypeTable::CodeOf(deviceType);
}

const char* QuendaliDeviceListMgr::transDeviceFlagToType(unsigned short code, int index) {
    return DeviceTypeTable::UrnOf(code, index);
}

// 0x00020006 gives 2, the renderer bit; parseDeviceSubtype takes the 6, the image and AV sink
// bits.
unsigned short QuendaliDeviceListMgr::parseDeviceUPNPType(unsigned long mask) {
    return static_cast<unsigned short>((mask >> 16) & 0xFFFF);
}

unsigned short QuendaliDeviceListMgr::parseDeviceSubtype(unsigned long mask) {
    return static_cast<unsigned short>(mask & 0xFFFF);
}

int QuendaliDeviceListMgr::parseCorvaneTVYear(char* productCap) {
    (void)productCap;
    return 2012;
}

// Reads the screen size from the capability text and returns 1 when it is found; otherwise
// `height` and `width` keep their values. Either pointer may be null.
int QuendaliDeviceListMgr::parseCorvaneTVHeightWidth(char* productCap, int* height, int* width) {
    if (!productCap) return 0;
    // Lowers the caller's own text so that the search ignores case; the productCap of the record
    // therefore stays in lower case afterwards.
    for (char* c = productCap; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    const std::size_t length = std::strlen(productCap);
    const char* found = std::strstr(productCap, "resolution");
    if (!found) return 0;
    // Skips the ten letters of the word and one separator. For "Resolution:1920x1080,a" the number
    // starts at 11 and the x is at 15, so atoi reads 1920 up to the x and 1080 up to the comma.
    const std::size_t start = static_cast<std::size_t>(found - productCap) + 11;
    // When the word ends the text, the start would lie past the terminating zero.
    if (start >= length) return 0;
    const char* x = std::strchr(productCap + start, 'x');
    const char* comma = std::strchr(productCap + start, ',');
    // The comma is required and must follow the x, so a size at the very end of the text is not
    // accepted.
    if (!x || !comma || comma < x) return 0;
    if (width) *width = std::atoi(productCap + start);
    if (height) *height = std::atoi(x + 1);
    return 1;
}

// The variant for a new device: it asks the parser. The two sink flags are not set here, so a
// fresh record gets no sink bits from it.
int QuendaliDeviceListMgr::formDeviceSubtype(int handle, UPNPDeviceParser* parser,
                                             QuendaliDevice* record) {
    (void)handle;
    if (!record || !parser) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "Unexpected (pUPNPDevice == NULL || pDeviceParser == NULL)!");
        return 0;
    }
    const unsigned short code = parseDeviceUPNPType(record->typeMask);
    record->isDownloadable = parser->getDeviceAbilityInfo(ABILITY_CREATE_OBJECT);
    // The flag holds the bit itself, 4 for a TV and 8 below for the other class, so test it for
    // non-zero and do not compare it with 1.
    record->isTVControlable = code & QND_TYPE_TV;
    record->isCEControlable = code & QND_TYPE_CE_OR_PRINTER;
    // Adds the subtype to the type code already in the mask: a TV without uploads goes from
    // 0x00040000 to 0x00040010.
    record->typeMask |= assembleSubType(record);
    return 1;
}

int QuendaliDeviceListMgr::formDeviceAbility(int handle, UPNPDeviceParser* parser,
                                             QuendaliDevice* record) {
    (void)handle;
    if (!record || !parser) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "Unexpected (pUPNPDevice == NULL || pDeviceParser == NULL)!");
        return 0;
    }
    // Pairs each record field with the ability to ask for, so a further flag takes one more row.
    const struct {
        int QuendaliDevice::*field;
        AbilityTypeFlag flag;
    } fields[] = {
        {&QuendaliDevice::isSearchable, ABILITY_SEARCH},
        {&QuendaliDevice::isZoomable, ABILITY_IMAGE_ZOOM},
        {&QuendaliDevice::isRotatable, ABILITY_IMAGE_ROTATE},
        {&QuendaliDevice::isMovable, ABILITY_IMAGE_MOVE},
        {&QuendaliDevice::isSeekable, ABILITY_SEEK_TRACK},
        {&QuendaliDevice::isNavigateInPause, ABILITY_NAVIGATE_IN_PAUSE},
        {&QuendaliDevice::isSlideshowSupport, ABILITY_SLIDESHOW_EFFECT},
        {&QuendaliDevice::isWebURLPlayable, ABILITY_WEB_URI_PLAYABLE},
        {&QuendaliDevice::isZNPImageZoomable, ABILITY_IMAGE_VIEW_CONTROL},
        {&QuendaliDevice::isZNPSlideShowSupport, ABILITY_SLIDESHOW},
        {&QuendaliDevice::isSeekOnPaused, ABILITY_SEEK_ON_PAUSED},
        {&QuendaliDevice::isRiderUvorAzova, ABILITY_PARTY},
    };
    for (const auto& entry : fields) record->*entry.field = parser->getDeviceAbilityInfo(entry.flag);
    // Both answers are needed: the maker alone, or the TV check alone, leaves the flag at 0.
    record->isCorvaneTV = parser->getDeviceAbilityInfo(ABILITY_MAKER) &&
                          parser->getDeviceAbilityInfo(ABILITY_MAKER_TV);
    // Sets the flag but does not clear it, so a value set earlier stays.
    if (IsLocalAddress(record->IPAddr)) record->isLocalDevice = 1;
    return 1;
}

// The variant for a known device: it reads the cache instead of the parser. When the cache does
// not know the device, the record is left unchanged and 0 is returned.
int QuendaliDeviceListMgr::formDeviceSubtype(int handle, char* udn, QuendaliDevice* record) {
    (void)handle;
    if (!record || !udn) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid UPnP device or device udn.");
        return 0;
    }
    unsigned long mask = 0;
    char* search = nullptr;
    if (!DeviceListCache::getInstance()->getDeviceInfoFromCache(udn, &mask, nullptr, &search)) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_INFO,
                "Can not find device from the cache, pDeviceUDN = %s", udn);
        return 0;
    }
    // Replaces the whole mask, so the requested code that createDevice stored gives way to the
    // device's own.
    record->typeMask = static_cast<uint32_t>(mask);
    record->isDownloadable = (mask & (1ul << 0)) ? 1 : 0;
    record->isImageSinkSupported = (mask & (1ul << 1)) ? 1 : 0;
    record->isAVSinkSupported = (mask & (1ul << 2)) ? 1 : 0;
    // Bits 18 and 19 are the type codes 4 and 8 moved up by 16. The flag follows the type code
    // here, as it does in the parser variant.
    record->isTVControlable = (mask & (1ul << 18)) ? 1 : 0;
    record->isCEControlable = (mask & (1ul << 19)) ? 1 : 0;
    if (search) {
        // The record takes over the text from the cache and frees it later, so the one it held has
        // to go first.
        std::free(record->searchCapability);
        record->searchCapability = search;
    }
    return 1;
}

int QuendaliDeviceListMgr::formDeviceAbility(int handle, char* udn, QuendaliDevice* record) {
    (void)handle;
    if (!record || !udn) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid UPnP device or device udn.");
        return 0;
    }
    unsigned long ability = 0;
    char* search = nullptr;
    if (!DeviceListCache::getInstance()->getDeviceInfoFromCache(udn, nullptr, &ability, &search)) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_INFO,
                "Can not find device from the cache, pDeviceUDN = %s", udn);
        return 0;
    }
    // Unpacks the ability word that assembleAbility packed when the device arrived.
    SetAbilityFlags(*record, ability);
    if (search) {
        std::free(record->searchCapability);
        record->searchCapability = search;
    }
    if (IsLocalAddress(record->IPAddr)) record->isLocalDevice = 1;
    return 1;
}

// Reads the vendor texts from the device description, for new and known devices alike. A field the
// description lacks ends up null, even if the record held a text before.
int QuendaliDeviceListMgr::formDeviceSpecialInfo(int handle, UPNPDeviceParser* parser,
                                                 QuendaliDevice* record) {
    (void)handle;
    if (!record || !parser) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid UPnP device .");
        return 0;
    }
    TakeText(record->deviceID, parser->getDevDescByFieldName("qor:deviceID"));
    TakeText(record->modelName, parser->getDevDescByFieldName("modelName"));
    TakeText(record->firmwareVer, parser->getDevDescByFieldName("qnd:X_firmwareVersion"));
    TakeText(record->portNumber, parser->getDevDescByFieldName("qnd:X_portNumber"));
    TakeText(record->productType, parser->getDevDescByFieldName("qnd:X_productType"));
    TakeText(record->productCap, parser->getDevDescByFieldName("qor:ProductCap"));
    // Without a capability text the TV year and sizes keep their values, which are 0 in a new
    // record.
    if (record->productCap) {
        record->corvaneTVYear = parseCorvaneTVYear(record->productCap);
        parseCorvaneTVHeightWidth(record->productCap, &record->TVHeightResolution,
                                  &record->TVWidthResolution);
    }
    return 1;
}

// Completes the records in place. A device the cache does not know is still given its description
// texts, since the results of the single steps are not checked.
int QuendaliDeviceListMgr::formDeviceListQuendaliInfo(int handle, QuendaliList* devices) {
    if (!devices) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid UPnP device list.");
        return 0;
    }
    for (ListNode* node = QuendaliListGetHead(devices); node;
         node = QuendaliListGetNext(devices, node)) {
        QuendaliDevice* device = static_cast<QuendaliDevice*>(QuendaliListGetElementByPtr(node));
        // Created before the cached mask is applied, so the parser gets the type code that the
        // record carries at this point.
        UPNPDeviceParser parser(handle, parseDeviceUPNPType(device->typeMask), device->UDN);
        formDeviceSubtype(handle, device->UDN, device);
        formDeviceAbility(handle, device->UDN, device);
        formDeviceSpecialInfo(handle, &parser, device);
    }
    return 1;
}

// Turns the flags into the lower half of the mask, ready to be joined with the type code. Any
// non-zero flag counts: uploads, image sink and AV sink give 1 + 2 + 4 = 7.
unsigned short QuendaliDeviceListMgr::assembleSubType(QuendaliDevice* record) {
    if (!record) return 0;
    unsigned short bits = 0;
    if (record->isDownloadable) bits |= QND_SUBTYPE_DOWNLOADABLE;
    if (record->isImageSinkSupported) bits |= QND_SUBTYPE_IMAGE_SINK;
    if (record->isAVSinkSupported) bits |= QND_SUBTYPE_AV_SINK;
    if (record->isTVControlable) bits |= QND_SUBTYPE_TV_CONTROL;
    if (record->isCEControlable) bits |= QND_SUBTYPE_CE_CONTROL;
    return bits;
}

// A missing record gives 0, a word without abilities.
unsigned long QuendaliDeviceListMgr::assembleAbility(QuendaliDevice* record) {
    return record ? AbilityWordOf(*record) : 0;
}

void* QuendaliDeviceListMgr::newListenerNode() {
    // Zero-filled, so that the mask pointer is null and freeListenerNode can release a node whose
    // copy failed.
    return std::calloc(1, sizeof(ListenerNode));
}

// Expects a fresh destination, as its old masks are not released. The array is duplicated because
// each node frees its own.
int QuendaliDeviceListMgr::copyListenerNode(void* dst, void* src) {
    ListenerNode* to = static_cast<ListenerNode*>(dst);
    const ListenerNode* from = static_cast<const ListenerNode*>(src);
    if (!to || !from) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid source or destination listener info node.");
        return 0;
    }
    to->listener = from->listener;
    to->count = from->count;
    // Without masks the pointer stays null and nothing is allocated.
    if (from->count > 0) {
        to->masks = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * from->count));
        if (!to->masks) return 0;
        std::memcpy(to->masks, from->masks, sizeof(uint32_t) * from->count);
    }
    return 1;
}

int QuendaliDeviceListMgr::freeListenerNode(void* node) {
    ListenerNode* entry = static_cast<ListenerNode*>(node);
    if (!entry) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid listener info node.");
        return 0;
    }
    std::free(entry->masks);
    std::free(entry);
    return 1;
}

// The listener function alone identifies a node; the masks are not compared, in line with one node
// per listener.
int QuendaliDeviceListMgr::compareListenerNode(void* a, void* b) {
    const ListenerNode* first = static_cast<const ListenerNode*>(a);
    const ListenerNode* second = static_cast<const ListenerNode*>(b);
    if (!first || !second) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid listener info node.");
        return 0;
    }
    return first->listener == second->listener ? 1 : 0;
}

}  // namespace devicelistmanager
}  // namespace lontavo
