#ifndef QND_SERVER_CP_BROWSEITEMS_H
#define QND_SERVER_CP_BROWSEITEMS_H

#include "utils/ProfileRecords.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <list>
#include <string>

namespace lontavo {
namespace profile_utils {

/// A parsed browse, search or create answer: the counters, the answering server's name and
/// icons, and the objects of the Result in document order (a FolderItem for each container,
/// whose kind is CONTAINER; a MediaItem for each item).
struct BrowseItems {
    int32_t UpdateID = 0;                       ///< "UpdateID", 0 when not given
    int32_t TotalMatches = 0;                   ///< "TotalMatches"
    int32_t NumberReturned = 0;                 ///< "NumberReturned"
    std::string server_name;                    ///< the server's friendlyName
    std::list<ServerIconInfo> icons;            ///< its icons in description order
    std::list<boost::shared_ptr<Item> > items;  ///< containers and items
};

}  // namespace profile_utils
}  // namespace lontavo

#endif
