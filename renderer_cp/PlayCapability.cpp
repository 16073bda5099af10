/*
 * Compares the protocolInfo of media resources with a renderer's Sink entries to decide what can
 * be sent to it. Both matchers go through ReadResource first and hand back its refusal unchanged,
 * then walk the entries in list order. CheckPlayCapability puts a reachability test in front of
 * MatchProtocolInfo and stops at the first resource that passes both. Playlists take another path:
 * DidlSMaskOf turns a Sink text into kind bits, and CheckPlaylistKind tests a kind against such a
 * mask. An empty entry list means no restriction to CheckPlayCapability and
 * CheckLocalPlayCapability, but no match to MatchProtocolInfo.
 */
#include "renderer_cp/PlayCapability.h"

#include "control/CPValueUtils.h"
#include "network/NetworkLayer.h"
#include "renderer_cp/MrcpUtils.h"
#include "utils/ErrorCodes.h"
#include "utils/MimeTables.h"
#include "utils/QNDLog.h"

namespace lontavo {
namespace mrcp {

using profile_utils::ItemRes;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_MRCP;

namespace {

struct ResourceFields {
    std::string protocol, network, content_format, additional_info;
};

// Steps shared by both matchers: the resource's fields, and whether it is to be considered at
// all (thumbnails and converted copies are not). 9010 to go on, else 9009.
int ReadResource(const ItemRes& res, ResourceFields& fields) {
    // This parser reports success as 1, not as QND_SUCCESS. The two flag checks below read
    // additional_info, so they depend on this call having filled it.
    if (qnd_upnp::cp_utils::ParseProtocolInfo(res.protocolInfo, fields.protocol, fields.network,
                                              fields.content_format, fields.additional_info) != 1) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "Parsing of protocol info failed.. ");
        return MRCP_PROTOCOLINFO_PARSE_FAILED;
    }
    std::string profile;
    GetDLNAOrgFlag("DLNA.ORG_PN=", fields.additional_info, profile);
    if (profile == "JPEG_TN") {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Parsing of protocol info failed!");
        return MRCP_PROTOCOLINFO_PARSE_FAILED;
    }
    std::string converted;
    GetDLNAOrgFlag("DLNA.ORG_CI=", fields.additional_info, converted);
    if (converted == "1") {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Parsing of protocol info failed.. ");
        return MRCP_PROTOCOLINFO_PARSE_FAILED;
    }
    return MRCP_PROTOCOLINFO_MATCH;
}

// The text up to the first `separator` (the whole text without one).
std::string UpTo(const std::string& text, char separator) {
    return text.substr(0, text.find(separator));
}

// Parameters are cut off before the lookup, so "audio/L16;rate=44100" is looked up as "audio/L16".
// Both sides of a comparison must pass through here, or two spellings of one type would not
// compare equal.
std::string Representative(const std::string& mime) {
    std::string out;
    profile_utils::GetRepresentativeMimetype(UpTo(mime, ';'), out);
    return out;
}

// True when an entry's content format takes a resource of the MIME major type `major`.
bool TakesMajorType(const std::string& format, const std::string& major) {
    if (format == "*") return true;
    // The character after the prefix must be '/', so "image" takes "image/jpeg" but not
    // "imagex/jpeg". The size test comes first and keeps the index inside the string.
    return format.compare(0, major.size(), major) == 0 &&
           (format.size() == major.size() || format[major.size()] == '/');
}

}  // namespace

int MatchProtocolInfo(const std::list<ProtocolInfo>& entries, const ItemRes& res,
                      std::string& uri) {
    ResourceFields fields;
    const int read = ReadResource(res, fields);
    if (read != MRCP_PROTOCOLINFO_MATCH) return read;
    // CheckPlayCapability deals with an empty list before it calls this function, so this result
    // does not stop a renderer without entries from playing there.
    if (entries.empty()) return MRCP_PROTOCOLINFO_NO_MATCH;
    const std::string major = UpTo(fields.content_format, '/');
    for (const ProtocolInfo& entry : entries) {
        if (entry.protocol != fields.protocol) continue;
        // The wildcard counts on the entry's side only: a resource whose own network is "*" still
        // needs an entry with "*".
        if (entry.network != fields.network && entry.network != "*") continue;
        // Subtypes are not compared. A resource of "image/png" is taken by an entry of
        // "image/jpeg", because both have the major type "image".
        if (!TakesMajorType(entry.content_format, major)) continue;
        uri = res.uri;
        return MRCP_PROTOCOLINFO_MATCH;
    }
    return MRCP_PROTOCOLINFO_NO_MATCH;
}

// The three strings are not cleared on entry, and what they already hold steers the walk, so pass
// them empty to judge a resource by itself. Unlike MatchProtocolInfo, this function does not
// compare the network field.
int MatchProtocolInfoCandidates(const std::list<ProtocolInfo>& entries, const ItemRes& res,
                                std::string& exact, std::string& mimeMatch,
                                std::string& protocolMatch) {
    ResourceFields fields;
    const int read = ReadResource(res, fields);
    if (read != MRCP_PROTOCOLINFO_MATCH) return read;
    const std::string mime = Representative(fields.content_format);
    int result = MRCP_PROTOCOLINFO_NO_MATCH;
    for (const ProtocolInfo& entry : entries) {
        if (entry.protocol != fields.protocol) continue;
        std::string profile;
        GetDLNAOrgFlag("DLNA.ORG_PN=", entry.additional_info, profile);
        if (!profile.empty()) {
            // An entry with a profile outranks what earlier entries left, so the weaker candidates
            // are dropped and the walk ends here.
            mimeMatch.clear();
            protocolMatch.clear();
            exact = res.uri;
            return MRCP_PROTOCOLINFO_MATCH;
        }
        if (!mimeMatch.empty() && !protocolMatch.empty()) continue;
        if (entry.additional_info == "*") result = MRCP_PROTOCOLINFO_MATCH;
        if (entry.content_format == "*" || Representative(entry.content_format) == mime ||
            mime == "*") {
            // A MIME match displaces a protocol match, never the reverse. If the first entry
            // differs in type and the second agrees, the first sets protocolMatch, and the second
            // clears it and sets mimeMatch.
            if (mimeMatch.empty()) {
                protocolMatch.clear();
                mimeMatch = res.uri;
            }
        } else if (mimeMatch.empty() && protocolMatch.empty()) {
            protocolMatch = res.uri;
        }
    }
    return result;
}

bool CheckPlayCapability(const std::string& rendererIp, const std::list<ProtocolInfo>& entries,
                         const std::list<ItemRes>& resources, std::string& playUri) {
    for (const ItemRes& res : resources) {
        // A resource without a URI gives the renderer nothing to fetch.
        if (res.uri.empty()) continue;
        std::string host;
        // A failure here is only logged; the subnet test below still decides, with whatever host
        // was obtained.
        if (qnd_upnp::cp_utils::GetIPFromResource(res.uri, host) != QND_SUCCESS)
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Getting IP from Resource failed.");
        std::string netmask;
        if (!qnd_upnp::network_layer::IsSameSubnet(host, rendererIp, netmask) &&
            rendererIp != "127.0.0.1")
            continue;
        // Without entries the first reachable resource wins and its protocolInfo is not read, so
        // thumbnails and converted copies are not filtered out on this path.
        if (entries.empty()) {
            playUri = res.uri;
            return true;
        }
        if (res.uri.find("127.0.0.1") != std::string::npos) continue;
        std::string uri;
        // A resource that no entry takes leaves the later ones to be tried.
        if (MatchProtocolInfo(entries, res, uri) != MRCP_PROTOCOLINFO_MATCH || uri.empty())
            continue;
        playUri = uri;
        return true;
    }
    return false;
}

// The full mask is answered before the switch, so it also accepts a kind the switch does not know.
// Otherwise the kind's own bit must be set: mask 3 (image and audio) against VIDEO gives 3 & 4 =
// 0, hence 9004.
int CheckPlaylistKind(int mask, profile_utils::Item::ItemType kind) {
    if (mask == DIDL_S_ALL) return QND_SUCCESS;
    bool taken = false;
    switch (kind) {
        case profile_utils::Item::IMAGE:
            taken = (mask & DIDL_S_IMAGE) != 0;
            break;
        case profile_utils::Item::AUDIO:
            taken = (mask & DIDL_S_AUDIO) != 0;
            break;
        case profile_utils::Item::VIDEO:
            taken = (mask & DIDL_S_VIDEO) != 0;
            break;
        default:
            break;
    }
    if (taken) return QND_SUCCESS;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
            "Selected Renderer does not support playlist of this type.");
    return MRCP_PLAYLIST_NOT_SUPPORTED;
}

// Only "http-get" entries count, and their network field is not looked at. A list that has entries
// but none for "http-get" gives false, while an empty list gives true.
bool CheckLocalPlayCapability(const std::list<ProtocolInfo>& entries, const std::string& mimeType) {
    if (entries.empty()) return true;
    const std::string mime = Representative(mimeType);
    for (const ProtocolInfo& entry : entries) {
        if (entry.protocol != "http-get") continue;
        if (entry.content_format == "*" || Representative(entry.content_format) == mime)
            return true;
    }
    return false;
}

// Each token adds its bit, so a Sink value with the image and video tokens gives 1 | 4 = 5. The
// searches cover the whole text, so "text/xml" and the tokens need not stand in the same entry. A
// result of 0 makes CheckPlaylistKind refuse every kind.
int DidlSMaskOf(const std::string& sink, const std::string& vendorPrefix) {
    if (sink.find("text/xml") == std::string::npos) return 0;
    int mask = 0;
    if (sink.find(vendorPrefix + "_DIDL_S_IMAGE=1") != std::string::npos) mask |= DIDL_S_IMAGE;
    if (sink.find(vendorPrefix + "_DIDL_S_AUDIO=1") != std::string::npos) mask |= DIDL_S_AUDIO;
    if (sink.find(vendorPrefix + "_DIDL_S_VIDEO=1") != std::string::npos) mask |= DIDL_S_VIDEO;
    return mask;
}

}  // namespace mrcp
}  // namespace lontavo
