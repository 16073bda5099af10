#include "flat_api/FlatToProfileRecords.h"

using lontavo::profile_utils::ItemRes;
using lontavo::profile_utils::MediaItem;

namespace {

std::string TextOf(const char* text) {
    return text ? std::string(text) : std::string();
}

}  // namespace

void QuendaliItemToMediaItem(iteminfo item, MediaItem& out) {
    MediaItem made;
    made.item_type = static_cast<lontavo::profile_utils::Item::ItemType>(item.type);
    made.title = TextOf(item.object_name);
    for (const resourceinfo* resource = item.resources; resource; resource = resource->next) {
        ItemRes res;
        res.size = 0;
        res.protocolInfo = TextOf(resource->protocol_info);
        res.uri = TextOf(resource->uri);
        made.resources.push_back(res);
    }
    out = made;
}
