#ifndef QND_CONTENT_SERVER_RELAYCLIENT_H
#define QND_CONTENT_SERVER_RELAYCLIENT_H

#include "streaming/HeaderInfo.h"

#include <atomic>
#include <map>
#include <string>

// The relay's blocking HTTP client: one object per exchange with a web source, wrapping one
// blocking client of the engine (with the relay's connect and read deadlines). Used by one
// thread at a time; only CloseClient may also come from another thread (a session's close),
// which ends a blocked read.

namespace lontavo {
namespace mrcp {

/// Where an exchange stands.
enum RelayClientState : int {
    RELAY_CLIENT_CLOSED = 0,
    RELAY_CLIENT_CREATED = -1,
    RELAY_CLIENT_CONNECTED = 1,
    RELAY_CLIENT_REQUEST_SENT = 2,
    RELAY_CLIENT_HEADER_READ = 3,
    RELAY_CLIENT_DATA_READ = 4,
};

/// One exchange with a web source (or with the proxy of the relay settings).
class RelayClient {
  public:
    /// A client for the source's host and port; connects nowhere yet.
    RelayClient(std::string const& host, int port);
    /// Stops the engine's client when one is held.
    virtual ~RelayClient();
    RelayClient(RelayClient const&) = delete;
    RelayClient& operator=(RelayClient const&) = delete;

    /// Reads the proxy settings and connects to the proxy (when enabled) or to the source;
    /// 0 or the engine's error.
    int StartClient();
    /// Sends the GET for `uri` with the headers and the range text; 0, or 1.
    int SendRequest(std::string const& uri, std::map<std::string, std::string> const& headers,
                    std::string const& range);
    /// Builds and sends the request; true when the engine accepted it.
    bool SendRequestPacket(std::string const& uri,
                           std::map<std::string, std::string> const& headers,
                           std::string const& range);
    /// Blocks until the response header is read; 0 or the engine's error.
    int ReadHeader(qnd_upnp::streaming::ResHeaderInfo** header, void** body, unsigned int& length,
                   bool& complete);
    /// Blocks until the next body bytes are read; 0 or the engine's error.
    int ReadData(void** data, unsigned int& length, bool& complete);
    /// The state.
    int GetState() const { return state_.load(); }
    /// Stops the engine's client; 0 or the engine's error.
    int CloseClient();

  private:
    std::atomic<int> client_id_;
    std::string const host_;
    int const port_;
    std::atomic<int> state_;
    bool proxied_;  // the owner's thread only
};

}  // namespace mrcp
}  // namespace lontavo

#endif
