#ifndef QND_CONTENT_SERVER_RELAYSESSIONMANAGER_H
#define QND_CONTENT_SERVER_RELAYSESSIONMANAGER_H

#include "content_server/RelaySessionInfo.h"

#include <map>
#include <string>

// The operations through which the relay creates, finds, updates and removes its records in
// the shared registry. Each holds map_mutex_ from its lookup to the end of its change and
// calls nothing under it but map operations and copies; entries of other kinds are never
// changed (only Add and Remove act on whatever is stored under an id).

namespace lontavo {
namespace mrcp {

/// Placeholder MIME type of a relay record registered without one; it counts as unset.
extern char const* const kUnsetRelayMime;

/// True for a MIME type that is empty or the placeholder.
bool IsUnsetRelayMime(std::string const& mime_type);

/// Static operations on relay records.
class RelaySessionManager {
  public:
    /// Stores a new relay record under the id, replacing whatever was there.
    static void AddRelaySessionInfo(std::string const& relay_id, std::string const& mime_type);
    /// True with the id of the first relay record whose web URI equals the text.
    static bool IsRelaySessionInfoExists(std::string const& web_uri, std::string& relay_id);
    /// Sets the web URI (when given) and gives the record the relay id's cache object.
    static void UpdateRelayUri(std::string const& relay_id, char const* web_uri);
    /// Sets the redirect URI when given.
    static void UpdateRelayRedirectUri(std::string const& relay_id, char const* redirect_uri);
    /// Adds the headers that are not there yet.
    static void AddAuthHeaders(std::string const& relay_id,
                               std::map<std::string, std::string> headers);
    /// Sets MIME type (when the record has none), item type, length and protocolInfo, or
    /// stores a new record with them when the id holds no entry.
    static void UpdateRelaySessionInfo(std::string const& relay_id, char const* content_type,
                                       long long content_length, char const* protocol_info);
    /// Removes the entry under the id.
    static void RemoveRelaySessionInfo(std::string const& relay_id);
    /// Sets the MIME type the content is played with (the renderer control point).
    static void SetRelayMimeType(std::string const& relay_id, std::string const& mime_type);
    /// True with a copy of the record's fields when `info` is a relay record.
    static bool Snapshot(boost::shared_ptr<ContentInfo> const& info, RelaySnapshot& copy);
};

}  // namespace mrcp
}  // namespace lontavo

#endif
