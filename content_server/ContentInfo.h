#ifndef QND_CONTENT_SERVER_CONTENTINFO_H
#define QND_CONTENT_SERVER_CONTENTINFO_H

#include "utils/ProfileRecords.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <list>
#include <map>
#include <string>

// The record of one piece of content published by the content servers, and the one
// process-wide registry all servers share: token -> record, guarded by map_mutex_.

namespace lontavo {
namespace mrcp {

/// Kind of a published record (32-bit).
enum MrcpContentType : int {
    MRCP_LOCAL_CONTENT = 0,  ///< a local file (or a generated document)
    MRCP_RELAY_CONTENT = 1,  ///< web content relayed through the phone
    MRCP_FOLDER_CONTENT = 2,  ///< a local folder: its files are served by name below its URI
};

/// One registered piece of content; created on the heap and always held by shared pointer
/// (the registry, the sessions serving it and the relay share it). Apart from its caption list
/// (changed under map_mutex_) a local record is not changed once published.
class ContentInfo {
  public:
    /// A record with an empty path and protocolInfo, length 0 and no captions.
    ContentInfo(std::string const& mime_type, MrcpContentType const& content_type,
                profile_utils::Item::ItemType const& item_type);

    std::string path_;  ///< the file to serve (empty for relays; a folder's own path)
    std::string mime_type_;                    ///< sent as Content-Type
    MrcpContentType content_type_;             ///< local file or relay
    profile_utils::Item::ItemType item_type_;  ///< image, audio, video or unknown
    long long content_length_;                 ///< 0; relay records set the probed length
    std::list<std::string> caption_list_;      ///< subtitle tokens; guarded by map_mutex_
    std::string protocol_info_;                ///< DLNA protocolInfo, or empty
};

/// The registry: URI token -> record, keys compared bytewise; guarded by map_mutex_.
extern std::map<std::string, boost::shared_ptr<ContentInfo> > content_map_;

/// Guards content_map_, the servers' session maps, the subtitle counter and the caption lists
/// of published records. Nothing but map operations and record copies runs while it is held.
extern boost::mutex map_mutex_;

}  // namespace mrcp
}  // namespace lontavo

#endif
