#ifndef QND_BENCH_SERVERCPPEERS_H
#define QND_BENCH_SERVERCPPEERS_H

// The peers of the browse benchmark's parse: a plain pugixml reader (default parse mode) and
// gupnp-av's DIDL-Lite parser (the envelope read with libxml2, as its users' SOAP layer does),
// each filling the same BrowseItems records as the server control point from one SOAP answer:
// counters, the server's name and icons, containers and items with their attributes,
// properties, resources and thumbnails. The rules that are not XML (the kind from the class,
// the suffix from the MIME type, the protocolInfo split) are the server control point's own
// functions on every side.

#include "discovery/DeviceRecords.h"
#include "server_cp/BrowseItems.h"

#include <string>

namespace qnd_bench {

/// The pugixml reader: 0, or 1 when the answer or its Result does not parse.
int PugixmlParse(qnd_upnp::cp_discovery::DetailedDeviceInfo const& info, std::string const& soap,
                 lontavo::profile_utils::BrowseItems& items);

/// gupnp-av's DIDL-Lite parser: 0, or 1 when the answer or its Result does not parse.
int GupnpAvParse(qnd_upnp::cp_discovery::DetailedDeviceInfo const& info, std::string const& soap,
                 lontavo::profile_utils::BrowseItems& items);

/// A canonical text of every field of a parsed result, to compare the sides.
std::string DumpRecords(lontavo::profile_utils::BrowseItems const& items);

}  // namespace qnd_bench

#endif
