#ifndef QND_SYNC_CP_DORVSERVICETYPES_H
#define QND_SYNC_CP_DORVSERVICETYPES_H

#include <string>

// The names of the maker's PC-sync device and its sync-manager service: both open with the
// maker's domain-form URN namespace, so that a SyncServer of any version is matched by type.

namespace lontavo {
namespace dorvcp {

/// The maker's domain-form URN namespace token.
constexpr char kDorvVendorNamespace[] = "qor-com";

/// "urn:<namespace>:device:SyncServer:<version>".
inline std::string DorvDeviceType(const std::string& version) {
    return std::string("urn:") + kDorvVendorNamespace + ":device:SyncServer:" + version;
}

/// "urn:<namespace>:service:SyncManager:1".
inline std::string DorvSyncManagerServiceType() {
    return std::string("urn:") + kDorvVendorNamespace + ":service:SyncManager:1";
}

}  // namespace dorvcp
}  // namespace lontavo

#endif
