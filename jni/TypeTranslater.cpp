#include "jni/TypeTranslater.h"

#include "generic_cp/DeviceListSettings.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace Quendali {

namespace {

using lontavo::devicelistmanager::kMakerDomainNamespace;
using lontavo::devicelistmanager::kMakerNamespace;

struct TypeRow {
    std::string urn;
    uint32_t mask;
};

std::string Maker(const char* word) {
    return std::string("urn:") + kMakerNamespace + ":device:" + word + ":1";
}

// The search targets of each mask. A TV is searched for as both of the maker's TV types; the
// two standard types appear once per mask their subtypes give.
const std::vector<TypeRow>& Rows() {
    static const std::vector<TypeRow> rows = {
        {Maker("ZaziRAZedive2"), 0x40010},
        {Maker("RemoteControlReceiver"), 0x40010},
        {"urn:schemas-upnp-org:device:CE:1", 0x80020},
        {Maker("Printer"), 0x80020},
        {"urn:schemas-upnp-org:device:MediaServer:1", 0x10000},
        {"urn:schemas-upnp-org:device:MediaServer:1", 0x10001},
        {"urn:schemas-upnp-org:device:MediaRenderer:1", 0x20002},
        {"urn:schemas-upnp-org:device:MediaRenderer:1", 0x20004},
        {Maker("RemoteControlReceiver"), 0x100000},
        {Maker("FileTransferServer"), 0x200000},
        {std::string("urn:") + kMakerDomainNamespace + ":device:SyncServer:1", 0x400000},
        {Maker("MediaPrinter"), 0x800000},
        {Maker("Personal"), 0x1000000},
    };
    return rows;
}

struct JavaTypeRow {
    int code;
    uint32_t mask;
    bool avOnly;  // the rule of the native-to-Java direction holds only with the AV flag
};

// In the order in which the native-to-Java rules are tried.
constexpr JavaTypeRow kJavaTypes[] = {
    {1, 0x20002, true},   {3, 0x10001, true},     {2, 0x10000, false},   {4, 0x20004, false},
    {5, 0x40010, false},  {6, 0x80020, false},    {7, 0x200000, false},  {8, 0x400000, false},
    {9, 0x100000, false}, {10, 0x1000000, false}, {11, 0x800000, false}, {255, 0x80000000u, false},
};

}  // namespace

char* TypeTranslater::transDeviceTypeToStr(unsigned long mask, int index) {
    if (index < 0) return nullptr;
    for (const TypeRow& row : Rows()) {
        if (row.mask != mask || index-- > 0) continue;
        char* copy = new (std::nothrow) char[row.urn.size() + 1];
        if (copy != nullptr) std::memcpy(copy, row.urn.c_str(), row.urn.size() + 1);
        return copy;
    }
    return nullptr;
}

uint32_t TypeTranslater::maskOfJavaType(int javaType) {
    for (const JavaTypeRow& row : kJavaTypes)
        if (row.code == javaType) return row.mask;
    return 0;
}

int TypeTranslater::javaTypeOfMask(uint32_t mask, bool av) {
    for (const JavaTypeRow& row : kJavaTypes) {
        if (row.avOnly && !av) continue;
        if ((mask & row.mask) == row.mask) return row.code;
    }
    return 0;
}

bool TypeTranslater::isAvJavaType(int javaType) {
    return javaType == 1 || javaType == 3;
}

}  // namespace Quendali
