#ifndef QND_SERVER_CP_RELAYCLIENT_H
#define QND_SERVER_CP_RELAYCLIENT_H

#include "streaming/HeaderInfo.h"

#include <cstdint>
#include <string>

namespace lontavo {
namespace mscp {

/// The blocking POST client through which a web-source upload forwards its source to the
/// destination. Its reads and writes have the engine's blocking deadlines, so a stalled
/// destination ends the upload instead of holding the worker.
class RelayClient {
  public:
    /// A relay over the blocking client `clientId` connected to host:port.
    RelayClient(int clientId, const std::string& host, int port, const std::string& sourceUri,
                const std::string& path, const std::string& mimeType);
    /// Ends the blocking client.
    virtual ~RelayClient();
    RelayClient(const RelayClient&) = delete;
    RelayClient& operator=(const RelayClient&) = delete;

    /// Writes the forwarding POST header (chunked, without Content-Length, when `chunked`);
    /// false when it cannot be sent.
    bool SendSyncRequestPacket(const int64_t& length, bool chunked, int transferId);
    /// Reads the destination's next answer header; 0 or the engine's code.
    int ReadHeader(qnd_upnp::streaming::ResHeaderInfo** header, void** body, unsigned& length,
                   bool& complete);
    /// Writes one piece (may be empty with `last`); 0, or 1.
    int SendRelayData(int transferId, void* data, unsigned length, bool last);
    /// Ends the blocking client; 0 or the engine's code (the id is then -1).
    int CloseClient();

  private:
    int client_id_;  // used by the one worker thread of the upload at a time
    std::string host_;
    std::string source_uri_;
    std::string path_;
    std::string mime_type_;
    int port_;
};

}  // namespace mscp
}  // namespace lontavo

#endif
