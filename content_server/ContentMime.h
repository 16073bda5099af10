#ifndef QND_CONTENT_SERVER_CONTENTMIME_H
#define QND_CONTENT_SERVER_CONTENTMIME_H

#include "utils/ProfileRecords.h"

#include <string>

// The two MIME functions that classify registered content (local files and relay records).

namespace lontavo {
namespace mrcp {

/// Sets `item_type` from the beginning of `mime_type` (case-sensitive): "image" 0, "audio" 1,
/// "video" and the octet-stream and flash types 2; unchanged for an empty or other type.
void GetItemTypeFromMime(std::string const& mime_type, profile_utils::Item::ItemType& item_type);

/// Replaces "audio/x-mpeg" by "audio/mpeg" and "binary/octet-stream" by "video/mp4" (exact
/// texts); every other value stays.
void SetRepresentativeMimeType(std::string& mime_type);

}  // namespace mrcp
}  // namespace lontavo

#endif
