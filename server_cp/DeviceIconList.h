#ifndef QND_SERVER_CP_DEVICEICONLIST_H
#define QND_SERVER_CP_DEVICEICONLIST_H

#include "discovery/DeviceRecords.h"
#include "server_cp/GenericDevice.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <new>

namespace lontavo {
namespace profile_utils {

/// The icons of discovery's full device record as the profile devices hold them, in order
/// (MIME type, width, height, depth, URL); false, with `icons` partly filled, when an icon
/// cannot be allocated.
inline bool MakeDeviceIconList(const std::list<qnd_upnp::cp_discovery::DeviceIconInfo>& found,
                               std::list<boost::shared_ptr<CPDeviceIcon> >& icons) {
    for (const qnd_upnp::cp_discovery::DeviceIconInfo& icon : found) {
        boost::shared_ptr<CPDeviceIcon> made(new (std::nothrow) CPDeviceIcon(
            icon.mimetype, icon.width, icon.height, icon.depth, icon.url));
        if (!made) return false;
        icons.push_back(made);
    }
    return true;
}

}  // namespace profile_utils
}  // namespace lontavo

#endif
