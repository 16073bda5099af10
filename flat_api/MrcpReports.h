#ifndef QND_FLAT_API_MRCPREPORTS_H
#define QND_FLAT_API_MRCPREPORTS_H

#include "flat_api/QuendaliFlatAPI.h"

#include <boost/shared_ptr.hpp>

#include <string>

// The calls of the renderer table's response slots that the renderer adapters share: each
// reads the table in force (MrcpCallbackTable) with the thread marked as inside a callback,
// does nothing when the slot is NULL, and otherwise fills the record's UDN with the renderer's
// (borrowed for the call) and calls the slot with the request id, the fixed action name and the
// code.

namespace lontavo {
namespace flatapi {

/// A playback record as the transport results carry it: position -1, state 4.
QuendaliAVSResponse TransportRecord();

/// Slot 2 with `record`.
void ReportPlayback(const std::string& udn, int requestId, const char* action, errorcodes code,
                    QuendaliAVSResponse record);
/// Slot 0 with `record`.
void ReportRendering(const std::string& udn, int requestId, const char* action, errorcodes code,
                     QuendaliRCSResponse record);
/// Slot 1 with `record`.
void ReportParty(const std::string& udn, int requestId, const char* action, errorcodes code,
                 QuendaliWHAResponse record);
/// Slot 5 with the UPnP error code and the description (NULL when there is none).
void ReportRendererFault(int requestId, const std::string& action, int errorCode,
                         boost::shared_ptr<std::string> const& description);

}  // namespace flatapi
}  // namespace lontavo

#endif
