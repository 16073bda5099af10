/*
 * Classifies a MIME text by prefix into an item type and swaps two odd spellings for usual ones.
 * The two functions are independent and keep no state.
 */
#include "content_server/ContentMime.h"

namespace lontavo {
namespace mrcp {
namespace {

bool StartsWith(std::string const& text, char const* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

// Unlisted types such as "text/plain" leave the argument as it was, so callers set a default
// first; MRCPServer passes in UNKNOWN.
void GetItemTypeFromMime(std::string const& mime_type, profile_utils::Item::ItemType& item_type) {
    if (mime_type.empty()) return;
    if (StartsWith(mime_type, "image")) {
        item_type = profile_utils::Item::IMAGE;
    } else if (StartsWith(mime_type, "audio")) {
        item_type = profile_utils::Item::AUDIO;
    } else if (StartsWith(mime_type, "video") ||
               StartsWith(mime_type, "application/octet-stream") ||
               StartsWith(mime_type, "application/x-shockwave-flash") ||
               StartsWith(mime_type, "flv-application/octet-stream")) {
        item_type = profile_utils::Item::VIDEO;
    }
}

void SetRepresentativeMimeType(std::string& mime_type) {
    if (mime_type == "audio/x-mpeg") {
        mime_type = "audio/mpeg";
    } else if (mime_type == "binary/octet-stream") {
        mime_type = "video/mp4";
    }
}

}  // namespace mrcp
}  // namespace lontavo
