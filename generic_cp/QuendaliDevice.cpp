/*
 * Supplies the new, copy, free and compare functions through which a QuendaliList handles device
 * and icon records it knows only as void pointers, plus the text helpers they share. The two list
 * creators pass these functions on, and copying a device with icons builds a second list and so
 * runs the icon functions in turn. Both copy functions expect a zero-filled destination from the
 * matching new function: they set its pointers without releasing what was there.
 */
#include "generic_cp/QuendaliDevice.h"

#include "utils/QNDLog.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

namespace {

// Two missing texts are equal, a missing and an empty one are not; strcmp is reached with two real
// texts.
bool SameText(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

// Copies an owned text that the source has; false (logged with `failure`) when the copy
// cannot be allocated.
bool CopyOwned(char*& destination, const char* source, const char* failure) {
    // A missing source text is a success and leaves the destination as it was, which is null in a
    // fresh record.
    if (!source) return true;
    destination = QuendaliStrDup(source);
    if (destination) return true;
    QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "%s", failure);
    return false;
}

}  // namespace

char* QuendaliStrDup(const char* text) {
    if (!text) return nullptr;
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

// A text that is too long is dropped whole, not cut: 99 characters fit with their terminating
// zero, 100 leave the field empty.
void QuendaliCopyField(char (&field)[kQuendaliFieldLength], const char* text) {
    field[0] = '\0';
    if (text && std::strlen(text) < static_cast<std::size_t>(kQuendaliFieldLength))
        std::strcpy(field, text);
}

// The old text is released before the new one is copied, so `text` must not point into the field's
// own text.
bool QuendaliCopyField(char*& field, const char* text) {
    std::free(field);
    field = QuendaliStrDup(text);
    return field || !text;
}

// The zero fill matters: null pointers let freeQuendaliDevice release a record that was filled in
// part.
void* newQuendaliDevice() {
    return std::calloc(1, sizeof(QuendaliDevice));
}

int copyQuendaliDevice(void* dst, void* src) {
    QuendaliDevice* to = static_cast<QuendaliDevice*>(dst);
    const QuendaliDevice* from = static_cast<const QuendaliDevice*>(src);
    if (!to || !from) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Source and Destination pointer are null.");
        return 0;
    }
    std::memcpy(to->deviceType, from->deviceType, sizeof to->deviceType);
    std::memcpy(to->IPAddr, from->IPAddr, sizeof to->IPAddr);
    std::memcpy(to->localIPAddr, from->localIPAddr, sizeof to->localIPAddr);
    // The chain stops at the first text that cannot be copied; the pointers after it stay null, so
    // the partly filled record can still be freed.
    if (!CopyOwned(to->UDN, from->UDN, "Destination device udn is null.") ||
        !CopyOwned(to->name, from->name, "Destination device name is null.") ||
        !CopyOwned(to->boundInterfaceName, from->boundInterfaceName,
                   "Destination interface name is null.") ||
        !CopyOwned(to->deviceID, from->deviceID, "Destination device id is null.") ||
        !CopyOwned(to->modelName, from->modelName, "Destination model name is null.") ||
        !CopyOwned(to->firmwareVer, from->firmwareVer, "Destination firmware version is null.") ||
        !CopyOwned(to->portNumber, from->portNumber, "Destination port number is null.") ||
        !CopyOwned(to->productType, from->productType, "Destination product type is null.") ||
        !CopyOwned(to->productCap, from->productCap, "Destination product capability is null.") ||
        !CopyOwned(to->searchCapability, from->searchCapability,
                   "Destination DMS Search caps is null."))
        return 0;
    // The copy gets its own list, since freeing either device destroys the list it points to.
    if (from->iconList) {
        to->iconList = createQuendaliIconList();
        if (!to->iconList || !QuendaliListCopyList(to->iconList, from->iconList)) return 0;
    }
    // Everything after the icon list is plain values: the mask, the domain and TV fields and
    // every flag, except the one owned text among them.
    char* search = to->searchCapability;
    // The block runs from `domain` to the end of the struct, so it depends on the field order in
    // the header. It overwrites searchCapability with the source's pointer; without the restore
    // below, both records would free the same text. An owned pointer added after `domain` needs
    // the same treatment.
    std::memcpy(&to->domain, &from->domain,
                sizeof(QuendaliDevice) - offsetof(QuendaliDevice, domain));
    to->searchCapability = search;
    return 1;
}

int freeQuendaliDevice(void* device) {
    QuendaliDevice* record = static_cast<QuendaliDevice*>(device);
    if (!record) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid device pointer.");
        return 0;
    }
    // The fixed fields are part of the record and go with it; a text that was not set is null,
    // which free ignores.
    for (char* text : {record->UDN, record->name, record->boundInterfaceName, record->modelName,
                       record->deviceID, record->firmwareVer, record->portNumber,
                       record->productType, record->productCap, record->searchCapability})
        std::free(text);
    if (record->iconList) QuendaliListDestroy(record->iconList);
    std::free(record);
    return 1;
}

// The flags, the icons and the remaining texts play no part, so two records can be equal while
// their abilities differ. A null record equals nothing, not even another null.
int compareQuendaliDevice(void* a, void* b) {
    const QuendaliDevice* first = static_cast<const QuendaliDevice*>(a);
    const QuendaliDevice* second = static_cast<const QuendaliDevice*>(b);
    if (!first || !second) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid devices.");
        return 0;
    }
    return first->typeMask == second->typeMask && SameText(first->name, second->name) &&
                   SameText(first->IPAddr, second->IPAddr) &&
                   SameText(first->deviceType, second->deviceType) &&
                   SameText(first->UDN, second->UDN)
               ? 1
               : 0;
}

QuendaliList* createQuendaliDeviceList() {
    return QuendaliListCreate(&newQuendaliDevice, &copyQuendaliDevice, &freeQuendaliDevice,
                              &compareQuendaliDevice);
}

void* newQuendaliIcon() {
    return std::calloc(1, sizeof(QuendaliIcon));
}

int copyQuendaliIcon(void* dst, void* src) {
    QuendaliIcon* to = static_cast<QuendaliIcon*>(dst);
    const QuendaliIcon* from = static_cast<const QuendaliIcon*>(src);
    if (!to || !from) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Source or Destination is null.");
        return 0;
    }
    // The URL goes first because it is the one step that can fail; after a failure the other
    // fields still hold zeros.
    if (from->URL) {
        to->URL = QuendaliStrDup(from->URL);
        if (!to->URL) {
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid icon url for destination.");
            return 0;
        }
    }
    std::memcpy(to->mimeType, from->mimeType, sizeof to->mimeType);
    to->depth = from->depth;
    to->height = from->height;
    to->width = from->width;
    return 1;
}

int freeQuendaliIcon(void* icon) {
    QuendaliIcon* record = static_cast<QuendaliIcon*>(icon);
    if (!record) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "QuendaliIcon pointer is null or empty.");
        return 0;
    }
    std::free(record->URL);
    std::free(record);
    return 1;
}

// Unlike the device comparison, this covers all the fields of the record.
int compareQuendaliIcon(void* a, void* b) {
    const QuendaliIcon* first = static_cast<const QuendaliIcon*>(a);
    const QuendaliIcon* second = static_cast<const QuendaliIcon*>(b);
    if (!first || !second) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "QuendaliIcon pointer is null.");
        return 0;
    }
    return SameText(first->URL, second->URL) && SameText(first->mimeType, second->mimeType) &&
                   first->depth == second->depth && first->height == second->height &&
                   first->width == second->width
               ? 1
               : 0;
}

QuendaliList* createQuendaliIconList() {
    return QuendaliListCreate(&newQuendaliIcon, &copyQuendaliIcon, &freeQuendaliIcon,
                              &compareQuendaliIcon);
}
