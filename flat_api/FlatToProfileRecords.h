#ifndef QND_FLAT_API_FLATTOPROFILERECORDS_H
#define QND_FLAT_API_FLATTOPROFILERECORDS_H

#include "flat_api/FlatRecords.h"
#include "utils/ProfileRecords.h"

// From the flat records that callers pass in to the profile records of the control points.
// The conversions only read the flat records; the profile records they fill are the caller's,
// and output lists are appended to in input order.

/// The item to create on a media server: its kind, its title (empty for a NULL name) and one
/// resource per flat resource with its protocolInfo and URI only. Replaces all of `out`.
void QuendaliItemToMediaItem(iteminfo item, lontavo::profile_utils::MediaItem& out);

#endif
