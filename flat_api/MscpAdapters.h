#ifndef QND_FLAT_API_MSCPADAPTERS_H
#define QND_FLAT_API_MSCPADAPTERS_H

#include "flat_api/MSCPAPIActionResponse.h"
#include "flat_api/MSCPAPIDeviceNotify.h"
#include "flat_api/MSCPAPIEventHandler.h"
#include "flat_api/MSCPAPITransportStatusNotify.h"

// The four server listener adapters that StartMscp installs. They hold no state (each call
// reads the callback table in force), so one set serves every start; it lives for the process,
// because the upload client, GENA and discovery may still be inside an adapter, or about to
// call one they loaded before the stop, when StopMscp returns, and a second start must not
// leave an earlier set behind.

namespace lontavo {
namespace flatapi {

/// The adapters of the server table.
struct MscpAdapters {
    MSCPAPIDeviceNotify device;              ///< server arrivals and departures
    MSCPAPIActionResponse response;          ///< action results
    MSCPAPIEventHandler event;               ///< server events
    MSCPAPITransportStatusNotify transport;  ///< upload reports

    /// The one set, made on first use and never freed.
    static MscpAdapters& Instance();
};

}  // namespace flatapi
}  // namespace lontavo

#endif
