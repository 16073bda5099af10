/*
 * Builds a content record from its three describing values; length starts at 0, and path, captions
 * and protocolInfo start empty.
 */
#include "content_server/ContentInfo.h"

namespace lontavo {
namespace mrcp {

ContentInfo::ContentInfo(std::string const& mime_type, MrcpContentType const& content_type,
                         profile_utils::Item::ItemType const& item_type)
    : mime_type_(mime_type),
      content_type_(content_type),
      item_type_(item_type),
      content_length_(0) {}

}  // namespace mrcp
}  // namespace lontavo
