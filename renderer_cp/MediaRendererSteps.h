#ifndef QND_RENDERER_CP_MEDIARENDERERSTEPS_H
#define QND_RENDERER_CP_MEDIARENDERERSTEPS_H

// Names and small steps that the renderer object's source files share (MediaRendererPlay,
// MediaRendererSeek, MediaRendererState, ...); not part of the folder's public face.

#include "control/CPUtils.h"
#include "control/CPUtilsArgument.h"
#include "utils/QNDLog.h"

#include <boost/algorithm/string/predicate.hpp>

#include <cstdint>
#include <string>

namespace lontavo {
namespace mrcp {

// The names every one of those files writes its actions and log lines with.
using qnd_upnp::cp_utils::CPUtilsArgument;
using qnd_upnp::cp_utils::CPUtilsArgumentList;
using qnd_upnp::cp_utils::SetListArgument;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

inline constexpr char kRelTime[] = "REL_TIME";
inline constexpr char kTrackNr[] = "TRACK_NR";
inline constexpr char kPlaylistMime[] = "text/xml; charset=\"utf-8\"";
inline constexpr char kNoItemFits[] =
    "Device does not support this file or Device and MediaItem are not in the same subnet";

/// True for an image MIME type ("image/...", any case).
inline bool IsImageMime(const std::string& mime) {
    return boost::algorithm::istarts_with(mime, "image");
}

/// InstanceID 0, then a URI and its metadata under the given argument names.
inline qnd_upnp::cp_utils::CPUtilsArgumentList UriArguments(const char* uriName,
                                                            const std::string& uri,
                                                            const char* metadataName,
                                                            const std::string& metadata) {
    qnd_upnp::cp_utils::CPUtilsArgumentList arguments;
    qnd_upnp::cp_utils::SetListArgument("InstanceID", "0", arguments);
    qnd_upnp::cp_utils::SetListArgument(uriName, uri, arguments);
    qnd_upnp::cp_utils::SetListArgument(metadataName, metadata, arguments);
    return arguments;
}

/// The pending seek of a play request: REL_TIME `start` for content that is not an image and
/// starts later than 0, none otherwise.
inline std::string StartOffsetUnit(bool image, int64_t start) {
    return !image && start > 0 ? kRelTime : "";
}

}  // namespace mrcp
}  // namespace lontavo

#endif
