#ifndef QND_SERVER_CP_FOLDERITEM_H
#define QND_SERVER_CP_FOLDERITEM_H

#include "utils/ProfileRecords.h"

#include <string>

namespace lontavo {
namespace profile_utils {

/// A DIDL-Lite container of a browse or search result.
class FolderItem : public Item {
  public:
    /// Kind UNKNOWN, empty texts, both flags false.
    FolderItem() : Item(UNKNOWN), searchable(false), restricted(false) {}

    std::string id;          ///< the container's id attribute
    std::string parentID;    ///< its parentID attribute
    std::string childCount;  ///< its childCount attribute, as given
    bool searchable;         ///< searchable is "1" or "true"
    bool restricted;         ///< restricted is "1" or "true"
    std::string title;       ///< dc:title
    std::string upnp_class;  ///< upnp:class
    std::string date;        ///< left empty by the reader
};

}  // namespace profile_utils
}  // namespace lontavo

#endif
