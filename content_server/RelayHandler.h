#ifndef QND_CONTENT_SERVER_RELAYHANDLER_H
#define QND_CONTENT_SERVER_RELAYHANDLER_H

#include <boost/thread/mutex.hpp>

#include <atomic>

#include <map>
#include <string>

// The relay singleton: relay ids for web URIs, the probe of a new record (type and length,
// redirects followed), the relay directory with its cache directory, the normalisation of
// wildcard MIME types and the proxy settings file. It keeps no state of its own.

namespace lontavo {
namespace mrcp {

/// Results of the probe.
enum RelayProbeResult : int {
    RELAY_PROBE_OK = 0,          ///< the record holds the source's type and length
    RELAY_PROBE_FAILED = 1,      ///< no usable answer (unreachable, refused URI, ...)
    RELAY_PROBE_NO_CONTENT = 2,  ///< an error answer, or a redirect chain without content
};

/// The relay.
class RelayHandler {
  public:
    /// The singleton, made on first use.
    static RelayHandler* GetInstance();
    /// Deletes the singleton.
    static void DestroyInstance();

    /// The relay id of a web URI (the hash of it with blanks as "%20"); registers the record
    /// or finds the one registered. 0, or 9000 for an empty URI.
    int GenerateRelayId(std::string const& web_uri,
                        std::map<std::string, std::string> const& headers,
                        std::string const& mime_type, std::string& relay_id);
    /// Asks the source for the resource once, following up to five redirects 10 ms apart, and
    /// stores type, length and final URI in the record; a RelayProbeResult.
    int UpdateRelaySessionInfo(std::string const& web_uri, std::string const& relay_id,
                               std::map<std::string, std::string> const& headers, int depth);
    /// The relay directory (a setting, "/sdcard/relay" by default); 0.
    int GetRelayBaseDir(std::string& dir);
    /// Creates the cache directory and its parents; 0, or 1.
    int CreateRelayCacheDir();
    /// Empties the cache directory (made again, empty); 0, or 1.
    int ClearRelayCache();
    /// Normalises "audio/*", "video/*" and "image/*"; 1 for an empty type, else 0.
    int MimetypeVerify(std::string const& mime_type, std::string& normalised);
    /// Reads address, port and enable flag of the settings file; 0, or 1.
    int GetProxy(std::string& address, int& port, bool& enabled);
    /// Writes a settings file with all three keys; 0, or 1.
    int SetProxy(std::string const& address, int const& port, bool enabled);
    /// Writes a settings file holding only the enable key; 0, or 1.
    int EnableProxy(bool enabled);

  private:
    RelayHandler() = default;
    static std::atomic<RelayHandler*> instance_;  // changed under singleton_mutex_
    static boost::mutex singleton_mutex_;  // held only inside GetInstance and DestroyInstance
};

}  // namespace mrcp
}  // namespace lontavo

#endif
