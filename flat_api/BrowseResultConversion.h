#ifndef QND_FLAT_API_BROWSERESULTCONVERSION_H
#define QND_FLAT_API_BROWSERESULTCONVERSION_H

#include "flat_api/FlatRecords.h"
#include "server_cp/BrowseItems.h"
#include "server_cp/FolderItem.h"
#include "utils/ProfileRecords.h"

#include <list>

// From the server control point's parsed results to the flat records: one pass, each text
// copied once with malloc (an empty text becomes NULL). The exported functions end a chain at
// the first record that cannot be allocated; the forms in lontavo::flatapi also tell the
// caller that something was lost, so that a browse result is never delivered short as if it
// were complete.

/// An attributes chain {name, value} in list order; NULL for an empty list.
attributes* GetExtraAttributes(std::list<lontavo::profile_utils::Attribute> const& list);
/// A resourceinfo chain in list order (transport NULL, the import URI not carried); NULL for
/// an empty list.
resourceinfo* GetResources(std::list<lontavo::profile_utils::ItemRes> const& list);
/// A server_device_icon chain in list order; NULL for an empty list.
server_device_icon* GetIconInfo(std::list<lontavo::profile_utils::ServerIconInfo> const& list);
/// A thumbnail made from the last entry (its size as decimal text); NULL for an empty list.
ThumbnailInfo* GetThumbnail(std::list<lontavo::profile_utils::ItemRes> const& list);

namespace lontavo {
namespace flatapi {

/// GetExtraAttributes; `failed` is set when a record or a text could not be allocated.
attributes* GetExtraAttributes(std::list<profile_utils::Attribute> const& list, bool& failed);
/// GetResources; `failed` as above.
resourceinfo* GetResources(std::list<profile_utils::ItemRes> const& list, bool& failed);
/// GetIconInfo; `failed` as above.
server_device_icon* GetIconInfo(std::list<profile_utils::ServerIconInfo> const& list, bool& failed);
/// GetThumbnail; `failed` as above.
ThumbnailInfo* GetThumbnail(std::list<profile_utils::ItemRes> const& list, bool& failed);

/// An iteminfo of one browse object: a container (child count parsed, 0 when missing or no
/// number; no date, lists or resources) or a media item (child count -1). NULL with `failed`
/// set when the record or a part of it could not be allocated (nothing is left allocated).
iteminfo* ConvertBrowseObject(profile_utils::Item const& object, bool& failed);

}  // namespace flatapi
}  // namespace lontavo

#endif
