#include "control/DIDLPropertyTable.h"

#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_CP_UTILS;

namespace qnd_upnp {
namespace cp_utils {
namespace {

// The namespace names, res, importUri, albumArtURI and importIfoFileURI hold URIs: a cut one
// names another resource (or nothing), so they keep their whole value.
constexpr std::array<DIDLProperty, kDIDLPropertyCount> kRows = {{
    {"xmlns", "none", 256, true},
    {"xmlns:dc", "none", 256, true},
    {"xmlns:upnp", "none", 256, true},
    {"xmlns:dlna", "none", 256, true},
    {"dc:creator", "string", 1024, false},
    {"creator", "dc:title", 256, false},
    {"dc:date", "dateTime.tz", 29, false},
    {"dc:title", "dc:title", 256, false},
    {"res", "string", 1024, true},
    {"colorDepth", "unsigned integer", 10, false},
    {"bitrate", "unsigned integer", 10, false},
    {"duration", "string", 1024, false},
    {"size", "unsigned long", 20, false},
    {"resolution", "string", 1024, false},
    {"importUri", "none", 256, true},
    {"protocolInfo", "string", 1024, false},
    {"childCount", "string", 1024, false},
    {"id", "string", 1024, false},
    {"includeDerived", "boolean", 5, false},
    {"parentID", "string", 1024, false},
    {"searchable", "boolean", 5, false},
    {"refID", "string", 1024, false},
    {"restricted", "boolean", 5, false},
    {"upnp:album", "string", 1024, false},
    {"upnp:albumArtURI", "string", 1024, true},
    {"upnp:artist", "string", 1024, false},
    {"artist", "string", 1024, false},
    {"upnp:author", "string", 1024, false},
    {"upnp:class", "none", 256, false},
    {"upnp:channelName", "string", 1024, false},
    {"upnp:channelNr", "integer", 11, false},
    {"upnp:genre", "dc:title", 256, false},
    {"upnp:writeStatus", "string", 1024, false},
    {"role", "string", 1024, false},
    {"upnp:storageMedium", "string", 1024, false},
    {"dlna:importIfoFileURI", "none", 256, true},
    {"dlna:resumeUpload", "none", 256, false},
    {"dlna:dlnaManaged", "none", 256, false},
    {"none", "none", 256, false},
}};

// The longest prefix of `value` of at most `limit` bytes that does not end inside a UTF-8
// sequence: the cut backs off over the continuation bytes (10xxxxxx) of the character it would
// split, at most three of them, so text that is not UTF-8 is still cut near the limit.
std::size_t Utf8CutLength(const std::string& value, std::size_t limit) {
    std::size_t cut = limit;
    for (int back = 0; back < 3 && cut > 0; ++back) {
        if ((static_cast<unsigned char>(value[cut]) & 0xC0) != 0x80) break;
        --cut;
    }
    if ((static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) return limit;
    return cut;
}

}  // namespace

const std::array<DIDLProperty, kDIDLPropertyCount>& DIDLPropertyTable::Rows() {
    return kRows;
}

const DIDLProperty* DIDLPropertyTable::Find(const std::string& name) {
    for (const DIDLProperty& row : kRows) {
        if (name == row.m_name) return &row;
    }
    return nullptr;
}

int ValidateDIDLProperty(const std::string& name, std::string& value) {
    if (name.empty()) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "Invalid DIDL tag!");
        return QND_FAILURE;
    }
    const DIDLProperty* row = DIDLPropertyTable::Find(name);
    if (!row) return QND_FAILURE;
    const std::size_t limit = static_cast<std::size_t>(row->m_maxLength);
    if (!row->m_isUri && value.size() > limit) value.resize(Utf8CutLength(value, limit));
    return QND_SUCCESS;
}

}  // namespace cp_utils
}  // namespace qnd_upnp
