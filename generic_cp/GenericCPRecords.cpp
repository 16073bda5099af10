/*
 * Turns discovery's C++ device, icon and service objects and argument lists into C records linked
 * by `next`, and releases such records. Each converter checks its out-pointer, takes a zero-filled
 * block, copies the texts into it, hangs any child chains on it, and stores the result through the
 * out-pointer only when all of that has worked. Zero filling keeps failure simple: fields not
 * reached yet are null, so a half-built record goes to the same free function as a finished one.
 * Allocation and release go through one replaceable pair of function pointers, the only state the
 * functions share.
 */
#include "generic_cp/GenericCPRecords.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace lontavo {
namespace genericcp {

namespace {

// A block goes to whatever g_release holds when it is freed, not to the partner of the allocator
// that made it, so the pair may change only while no record is outstanding and no thread is
// building one.
std::atomic<CPRecordAllocator> g_allocator(&std::calloc);
std::atomic<CPRecordRelease> g_release(&std::free);

}  // namespace

// The two are taken together or not at all: if either is null, both defaults come back, so a
// custom allocator is not left paired with free, nor calloc with a custom release.
void SetCPRecordAllocator(CPRecordAllocator allocator, CPRecordRelease release) {
    g_allocator = allocator && release ? allocator : &std::calloc;
    g_release = allocator && release ? release : &std::free;
}

// Null is filtered here, so a replacement release function never sees it.
void CPRecordFree(void* block) {
    if (block) g_release.load()(block);
}

void* CPRecordCalloc(std::size_t count, std::size_t size) {
    return g_allocator.load()(count, size);
}

// Null is treated as an empty text, so a null result can only mean that memory ran out. For "abc"
// the length is 3, the block has 4 bytes, 3 are copied, and the fourth is still the allocator's
// zero, which ends the text. For null or "" the block is a single zero byte and nothing is copied.
char* CPRecordText(const char* text) {
    const std::size_t length = text ? std::strlen(text) : 0;
    char* copy = static_cast<char*>(CPRecordCalloc(length + 1, 1));
    if (copy && length) std::memcpy(copy, text, length);
    return copy;
}

}  // namespace genericcp
}  // namespace lontavo

using lontavo::genericcp::CPRecordCalloc;
using lontavo::genericcp::CPRecordFree;
using lontavo::genericcp::CPRecordText;
using qnd_upnp::cp_discovery::DetailedDeviceInfo;
using qnd_upnp::cp_discovery::DeviceIconInfo;
using qnd_upnp::cp_discovery::DeviceInfo;
using qnd_upnp::cp_discovery::DeviceServiceInfo;

namespace {

// Copies each source text into its field; false (every field copied so far left for the
// record's free function) when memory runs out.
bool CopyTexts(std::initializer_list<std::pair<char**, const std::string*> > fields) {
    // A field is written before it is tested, so the failing one holds null and the later ones
    // keep the null of the zero-filled record. The record's free function can then be run over all
    // of them.
    for (auto const& field : fields) {
        *field.first = CPRecordText(field.second->c_str());
        if (!*field.first) return false;
    }
    return true;
}

// Null entries are fine, because CPRecordFree skips them; records with unfilled fields rely on
// this.
void FreeTexts(std::initializer_list<char*> texts) {
    for (char* text : texts) CPRecordFree(text);
}

void FreeIconChain(CPDeviceIcon* icon) {
    while (icon) {
        // The link is read before the node is freed, since it lies inside the node.
        CPDeviceIcon* next = icon->next;
        FreeCPDeviceIcon(icon);
        icon = next;
    }
}

void FreeServiceChain(CPDeviceServiceInfo* service) {
    while (service) {
        CPDeviceServiceInfo* next = service->next;
        FreeCPDeviceServiceInfo(service);
        service = next;
    }
}

// Builds one icon per source icon, in order, behind `head`; 15008 with the chain built so far
// left on `head` for the caller's free.
int AppendIcons(CPDeviceIcon** head, std::list<DeviceIconInfo>& icons) {
    // `tail` is the address of the link to fill next: first `head` itself, then the `next` field
    // of the icon just added. With icons A and B, A is stored in `*head` and B in A's `next`; B's
    // own zero-filled `next` ends the chain.
    CPDeviceIcon** tail = head;
    for (DeviceIconInfo& icon : icons) {
        const int rc = GetCPDeviceIconFromDeviceIcon(tail, icon);
        // A failed conversion leaves `*tail` untouched, so the chain built so far still ends in
        // null and can be walked when it is freed.
        if (rc != QND_SUCCESS) return rc;
        tail = &(*tail)->next;
    }
    return QND_SUCCESS;
}

}  // namespace

// Null runs no turn of the loop, which lets the argument converter call this even when its very
// first allocation fails.
int FreeCPArgumentList(CPArgument* list) {
    while (list) {
        CPArgument* next = list->next;
        FreeTexts({list->name, list->value});
        CPRecordFree(list);
        list = next;
    }
    return QND_SUCCESS;
}

int FreeCPDeviceInfoList(CPDeviceInfo* list) {
    if (!list) return GCP_INVALID_PARAMS;
    while (list) {
        CPDeviceInfo* next = list->next;
        FreeCPDeviceInfo(list);
        list = next;
    }
    return QND_SUCCESS;
}

void FreeCPDeviceInfo(CPDeviceInfo* device) {
    if (!device) return;
    // Everything reached through the record goes first and the record last, as its fields are
    // needed to find the rest.
    FreeTexts({device->friendlyName, device->UDN, device->displayName, device->deviceType,
               device->interfaceName});
    FreeIconChain(device->icons);
    CPRecordFree(device);
}

void FreeCPDeviceIcon(CPDeviceIcon* icon) {
    if (!icon) return;
    FreeTexts({icon->mimetype, icon->width, icon->height, icon->depth, icon->url});
    CPRecordFree(icon);
}

void FreeCPDeviceServiceInfo(CPDeviceServiceInfo* service) {
    if (!service) return;
    FreeTexts({service->reserved1, service->reserved2, service->serviceType, service->serviceId,
               service->SCPDURL, service->controlURL, service->eventSubURL});
    CPRecordFree(service);
}

// Also the cleanup of the detailed converter: a chain that was not begun is null and its loop runs
// no turn.
void FreeCPDetailedDeviceInfo(CPDetailedDeviceInfo* device) {
    if (!device) return;
    FreeTexts({device->friendlyName, device->UDN, device->displayName, device->deviceType,
               device->deviceIP, device->localIP, device->interfaceName, device->URLBase,
               device->location, device->serialNumber, device->manufacturer, device->modelName,
               device->modelNumber, device->locationBaseURL, device->description});
    FreeIconChain(device->icons);
    FreeServiceChain(device->services);
    CPRecordFree(device);
}

int GetCPArgumentListFromArgumentList(CPArgument** out,
                                      qnd_upnp::cp_utils::CPUtilsArgumentList& arguments) {
    if (!out) return GCP_INVALID_PARAMS;
    // The chain grows on a local head and is handed over whole, so on failure `*out` keeps
    // whatever it held before.
    CPArgument* head = nullptr;
    CPArgument** tail = &head;
    for (qnd_upnp::cp_utils::CPUtilsArgument& argument : arguments) {
        CPArgument* made = static_cast<CPArgument*>(CPRecordCalloc(1, sizeof(CPArgument)));
        if (!made) {
            FreeCPArgumentList(head);
            return GCP_ALLOC_FAILED;
        }
        *tail = made;
        // The element is already part of the chain when its texts are copied, so if that copy
        // fails, freeing from `head` releases it together with the earlier ones. Linking it only
        // afterwards would leak it.
        tail = &made->next;
        if (!CopyTexts({{&made->name, &argument.m_name}, {&made->value, &argument.m_value}})) {
            FreeCPArgumentList(head);
            return GCP_ALLOC_FAILED;
        }
    }
    *out = head;
    return QND_SUCCESS;
}

// The new node's `next` is null from the zero fill and `*out` is written only on success.
// AppendIcons depends on both when it passes a link of its chain as `out`.
int GetCPDeviceIconFromDeviceIcon(CPDeviceIcon** out, DeviceIconInfo& icon) {
    if (!out) return GCP_INVALID_PARAMS;
    CPDeviceIcon* made = static_cast<CPDeviceIcon*>(CPRecordCalloc(1, sizeof(CPDeviceIcon)));
    if (!made) return GCP_ALLOC_FAILED;
    // The source order {mimetype, url, width, height, depth} becomes the record's order.
    if (!CopyTexts({{&made->mimetype, &icon.mimetype},
                    {&made->width, &icon.width},
                    {&made->height, &icon.height},
                    {&made->depth, &icon.depth},
                    {&made->url, &icon.url}})) {
        FreeCPDeviceIcon(made);
        return GCP_ALLOC_FAILED;
    }
    *out = made;
    return QND_SUCCESS;
}

// `out` may be a link inside a chain, as in the detailed converter, under the same terms as for an
// icon.
int GetCPDeviceServiceFromDeviceService(CPDeviceServiceInfo** out, DeviceServiceInfo& service) {
    if (!out) return GCP_INVALID_PARAMS;
    CPDeviceServiceInfo* made =
        static_cast<CPDeviceServiceInfo*>(CPRecordCalloc(1, sizeof(CPDeviceServiceInfo)));
    if (!made) return GCP_ALLOC_FAILED;
    if (!CopyTexts({{&made->reserved1, &service.reserved1},
                    {&made->reserved2, &service.reserved2},
                    {&made->serviceType, &service.serviceType},
                    {&made->serviceId, &service.serviceId},
                    {&made->SCPDURL, &service.SCPDURL},
                    {&made->controlURL, &service.controlURL},
                    {&made->eventSubURL, &service.eventSubURL}})) {
        FreeCPDeviceServiceInfo(made);
        return GCP_ALLOC_FAILED;
    }
    *out = made;
    return QND_SUCCESS;
}

int GetCPDeviceInfoFromDeviceInfo(CPDeviceInfo** out, DeviceInfo& device) {
    if (!out) return GCP_INVALID_PARAMS;
    CPDeviceInfo* made = static_cast<CPDeviceInfo*>(CPRecordCalloc(1, sizeof(CPDeviceInfo)));
    if (!made) return GCP_ALLOC_FAILED;
    // The `||` keeps AppendIcons from running once a text has failed. Its own code is not passed
    // on: the links it hands down are not null, so running out of memory is the one failure it can
    // meet.
    if (!CopyTexts({{&made->friendlyName, &device.friendlyName},
                    {&made->UDN, &device.udn},
                    {&made->displayName, &device.displayName},
                    {&made->deviceType, &device.deviceType},
                    {&made->interfaceName, &device.interfaceName}}) ||
        AppendIcons(&made->icons, device.iconList) != QND_SUCCESS) {
        FreeCPDeviceInfo(made);
        return GCP_ALLOC_FAILED;
    }
    *out = made;
    return QND_SUCCESS;
}

int GetCPDetailedDeviceInfoFromDetailedDeviceInfo(CPDetailedDeviceInfo** out,
                                                  DetailedDeviceInfo& device) {
    if (!out) return GCP_INVALID_PARAMS;
    CPDetailedDeviceInfo* made =
        static_cast<CPDetailedDeviceInfo*>(CPRecordCalloc(1, sizeof(CPDetailedDeviceInfo)));
    if (!made) return GCP_ALLOC_FAILED;
    made->port = device.port;
    // Read as the integer it holds: a value outside the enumeration is mapped, not trusted.
    int domain = 0;
    // The memcpy below reads as many bytes as an int has, so a change in the enumeration's width
    // must stop the build rather than read past the field or miss part of it.
    static_assert(sizeof domain == sizeof device.domain, "domain is an int-sized enumeration");
    std::memcpy(&domain, &device.domain, sizeof domain);
    // For example, 2 stays 2, while 4 and -1 both become 0.
    made->domain = domain >= 1 && domain <= 3 ? domain : 0;
    // `copied` carries the outcome through texts, icons and services, so one cleanup serves all
    // three stages. The `&&` skips the icons when a text could not be copied.
    bool copied = CopyTexts({{&made->friendlyName, &device.friendlyName},
                             {&made->UDN, &device.udn},
                             {&made->displayName, &device.displayName},
                             {&made->deviceType, &device.deviceType},
                             {&made->deviceIP, &device.deviceIp},
                             {&made->localIP, &device.localIp},
                             {&made->interfaceName, &device.interfaceName},
                             {&made->URLBase, &device.urlBase},
                             {&made->location, &device.location},
                             {&made->serialNumber, &device.serialNumber},
                             {&made->manufacturer, &device.manufacturer},
                             {&made->modelName, &device.modelName},
                             {&made->modelNumber, &device.modelNumber},
                             {&made->locationBaseURL, &device.locationBase},
                             {&made->description, &device.description}}) &&
                   AppendIcons(&made->icons, device.iconList) == QND_SUCCESS;
    CPDeviceServiceInfo** tail = &made->services;
    // Testing `copied` first ends the loop at the first failure, and skips it altogether when the
    // texts or icons already failed.
    for (auto it = device.serviceList.begin(); copied && it != device.serviceList.end(); ++it) {
        copied = GetCPDeviceServiceFromDeviceService(tail, *it) == QND_SUCCESS;
        // After a failure `*tail` is still null, so it may be followed only on success.
        if (copied) tail = &(*tail)->next;
    }
    if (!copied) {
        FreeCPDetailedDeviceInfo(made);
        return GCP_ALLOC_FAILED;
    }
    *out = made;
    return QND_SUCCESS;
}
