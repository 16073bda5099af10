/*
 * Turns play-request data into the text forms a renderer exchange needs and reads such text back,
 * with each function working on its arguments alone. Failure shows in different ways: a nonzero
 * code, false, an empty string, or an output left untouched, so a caller sets a default first
 * where the output may stay as it was. The two duration functions are near inverses, and the
 * attribute look-up simply forwards to the state-variable one. Only the URI check goes beyond text
 * handling, asking the network layer for a route.
 */
#include "renderer_cp/MrcpUtils.h"

#include "control/CPValueUtils.h"
#include "network/NetworkLayer.h"
#include "utils/ErrorCodes.h"
#include "utils/MimeTables.h"
#include "utils/QNDLog.h"
#include "utils/XmlEscape.h"

#include <boost/format.hpp>

#include <cstdlib>

namespace lontavo {
namespace mrcp {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_MRCP;

int EscapeMetaDataValue(const int& times, const std::string& value, std::string& out) {
    if (value.empty()) {
        out.clear();
        return QND_SUCCESS;
    }
    std::string current = value;
    // Each pass escapes the previous pass's result, so two passes turn "&" into "&amp;" and then
    // "&amp;amp;". A pass that changes nothing ends the loop, since later ones would change
    // nothing either.
    for (int pass = 0; pass < times; ++pass) {
        qnd_upnp::utils::XmlEscapeValue(current, out);
        if (out == current) break;
        current = out;
    }
    return QND_SUCCESS;
}

void DurationToString(long long& seconds, std::string& out) {
    // Each remainder is written back into the argument: 3723 gives 1 hour and leaves 123, then 2
    // minutes and leaves 3, hence "01:02:03".
    const long hours = static_cast<long>(seconds / 3600);
    seconds %= 3600;
    const long minutes = static_cast<long>(seconds / 60);
    seconds %= 60;
    out = (boost::format("%02ld:%02ld:%02ld") % hours % minutes % static_cast<long>(seconds)).str();
}

namespace {

// Reads one number as strtol does from `from`; where the reading stopped goes to `next`.
long NumberAt(const std::string& text, std::string::size_type from, std::string::size_type& next) {
    // The caller passes the last stop plus one, which lies beyond the end once the text is used
    // up; returning here keeps the pointer below inside the string.
    if (from >= text.size()) {
        next = text.size();
        return 0;
    }
    const char* start = text.c_str() + from;
    char* end = nullptr;
    const long value = std::strtol(start, &end, 10);
    // Without digits strtol sets the end to the start, so the stop is then the starting position
    // itself.
    next = from + static_cast<std::string::size_type>(end - start);
    return value;
}

}  // namespace

long SecondsOfDuration(const std::string& text) {
    std::string::size_type next = 0;
    const long hours = NumberAt(text, 0, next);
    // The added one steps over the separator, whatever character it is. For "1:02:03.500" the
    // readings start at 0, 2 and 5, and the last stops at the dot, dropping the fraction.
    const long minutes = NumberAt(text, next + 1, next);
    const long seconds = NumberAt(text, next + 1, next);
    return hours * 3600 + minutes * 60 + seconds;
}

void GetDLNAOrgFlag(const std::string& flag, const std::string& field, std::string& out) {
    if (field.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "4th field of protocol info empty!");
        return;
    }
    const std::string::size_type at = field.find(flag);
    if (at == std::string::npos) return;
    const std::string::size_type from = at + flag.size();
    const std::string::size_type end = field.find(';', from);
    out = field.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

int GetMatchedUri(const std::string& uri, std::string& out) {
    std::string host;
    if (qnd_upnp::cp_utils::GetIPFromResource(uri, host) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Getting IP from the resource failed..!");
        return QND_FAILURE;
    }
    std::string local;
    if (qnd_upnp::network_layer::GetOutgoingIPaddress(host, local) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Getting the IP address failed..!");
        return QND_FAILURE;
    }
    // The local address serves only as proof of a route; the URI is passed on unchanged.
    out = uri;
    return QND_SUCCESS;
}

bool GetStateVaribleValue(const std::string& name, const std::vector<std::string>& pairs,
                          std::string& out) {
    // Stepping by two compares names only, so a value equal to the wanted name never matches. A
    // matching name at the very end with no value after it counts as absent.
    for (std::vector<std::string>::size_type i = 0; i < pairs.size() && !pairs[i].empty(); i += 2) {
        if (pairs[i] != name) continue;
        if (i + 1 >= pairs.size()) return false;
        out = pairs[i + 1];
        return true;
    }
    return false;
}

bool GetAttributeValue(const std::string& name, const std::vector<std::string>& pairs,
                       std::string& out) {
    return GetStateVaribleValue(name, pairs, out);
}

void CompleteMimeType(const std::string& path, std::string& mimeType) {
    std::string kind;
    const std::string::size_type star = mimeType.rfind('*');
    if (star != std::string::npos && star >= 1) kind = mimeType.substr(0, star - 1);
    // A concrete type such as "audio/mpeg" has no star, so its kind is empty and it is kept as
    // given; a lone "*" is kept too.
    if (!mimeType.empty() && kind.empty()) return;
    const std::string::size_type dot = path.rfind('.');
    if (dot == std::string::npos) return;
    // Within a known kind the tables of that kind alone are searched (the wildcard stays in
    // the argument); any other wildcard ("*/*") searches every table.
    std::string mime = mimeType;
    if (kind != "image" && kind != "audio" && kind != "video") mime.clear();
    profile_utils::GetRepresentativeMimetypeFromFileExtension(path.substr(dot + 1), kind, mime);
    mimeType = mime;
}

std::string TitleOfContent(const std::string& title, const std::string& path) {
    if (!title.empty()) return title;
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

std::string UpnpClassOfMime(const std::string& mimeType) {
    if (mimeType.find("image") != std::string::npos) return "object.item.imageItem.photo";
    if (mimeType.find("audio") != std::string::npos) return "object.item.audioItem.musicTrack";
    if (mimeType.find("video") != std::string::npos) return "object.item.videoItem.movie";
    return std::string();
}

}  // namespace mrcp
}  // namespace lontavo
