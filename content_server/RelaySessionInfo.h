#ifndef QND_CONTENT_SERVER_RELAYSESSIONINFO_H
#define QND_CONTENT_SERVER_RELAYSESSIONINFO_H

#include "content_server/ContentInfo.h"
#include "content_server/RelayCache.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <map>
#include <string>

// The registry record of one relayed web resource (content kind 1), stored in content_map_
// under its relay id as a shared pointer to ContentInfo. Its fields change only under
// map_mutex_; sessions read them through RelaySessionManager::Snapshot.

namespace lontavo {
namespace mrcp {

/// One relayed web resource.
class RelaySessionInfo : public ContentInfo {
  public:
    /// A new relay record: kind 1, item type unknown, length 0, no URIs, cache or headers.
    explicit RelaySessionInfo(std::string const& mime_type);

    std::string web_uri_;                                 ///< the URI given, blanks as "%20"
    std::string redirect_uri_;                            ///< the URI the probe's answer came from
    boost::shared_ptr<RelayCache> cache_;                 ///< the relay id's cache object
    std::map<std::string, std::string> request_headers_;  ///< sent with every source request
};

/// A consistent copy of a relay record's fields, taken under map_mutex_.
struct RelaySnapshot {
    std::string mime_type;
    profile_utils::Item::ItemType item_type = profile_utils::Item::UNKNOWN;
    long long content_length = 0;
    std::string web_uri;
    std::string redirect_uri;
    boost::shared_ptr<RelayCache> cache;
    std::map<std::string, std::string> request_headers;
    std::list<std::string> captions;
    std::string protocol_info;
};

}  // namespace mrcp
}  // namespace lontavo

#endif
