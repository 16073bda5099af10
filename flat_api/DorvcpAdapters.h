#ifndef QND_FLAT_API_DORVCPADAPTERS_H
#define QND_FLAT_API_DORVCPADAPTERS_H

#include "flat_api/DORVCPAPIActionResponse.h"
#include "flat_api/DORVCPAPIDeviceNotify.h"
#include "flat_api/DORVCPAPIEventHandler.h"

// The three PC-sync listener adapters that StartDorvcp installs. They hold no state (each call
// reads the callback table in force), so one set serves every start; it lives for the process,
// because device objects keep the adapters they were given and a response, event or discovery
// thread may be inside one when StopDorvcp returns.

namespace lontavo {
namespace flatapi {

/// The adapters of the PC-sync table.
struct DorvcpAdapters {
    DORVCPAPIDeviceNotify device;      ///< device arrivals and departures
    DORVCPAPIActionResponse response;  ///< action results
    DORVCPAPIEventHandler event;       ///< device events

    /// The one set, made on first use and never freed.
    static DorvcpAdapters& Instance();
};

}  // namespace flatapi
}  // namespace lontavo

#endif
