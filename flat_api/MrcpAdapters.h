#ifndef QND_FLAT_API_MRCPADAPTERS_H
#define QND_FLAT_API_MRCPADAPTERS_H

#include "flat_api/DeviceNotificationListener.h"
#include "flat_api/EventListener.h"
#include "flat_api/PlaybackResponseListener.h"
#include "flat_api/RCSResponseListener.h"

// The four renderer listener adapters that StartMrcp installs. They hold no state (each call
// reads the callback table in force), so one set serves every start; it lives for the process,
// because a response, event or discovery thread may still be inside an adapter, or about to
// call one it loaded before the stop, when StopMrcp returns, and every renderer object keeps
// the event adapter it was given.

namespace lontavo {
namespace flatapi {

/// The adapters of the renderer table.
struct MrcpAdapters {
    DeviceNotificationListener device;  ///< renderer arrivals and departures
    PlaybackResponseListener playback;  ///< transport results
    EventListener event;                ///< renderer events
    RCSResponseListener rendering;      ///< rendering-control and party results

    /// The one set, made on first use and never freed.
    static MrcpAdapters& Instance();
};

}  // namespace flatapi
}  // namespace lontavo

#endif
