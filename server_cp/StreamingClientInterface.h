#ifndef QND_SERVER_CP_STREAMINGCLIENTINTERFACE_H
#define QND_SERVER_CP_STREAMINGCLIENTINTERFACE_H

#include "streaming/HeaderInfo.h"

#include <cstdint>

namespace lontavo {
namespace mscp {

/// Why an upload session stopped.
enum TransferStatus {
    TRANSFER_RUNNING = 0,      ///< not stopped
    TRANSFER_ALL_STOPPED = 1,  ///< every upload was stopped
    TRANSFER_FAILED = 2,       ///< failed
    TRANSFER_COMPLETED = 3,    ///< the destination answered 2xx
    TRANSFER_STOPPED = 4,      ///< stopped by the application
};

/// One upload on one asynchronous client of the streaming engine, driven by the upload client
/// with the engine's callbacks of that client. Buffers handed in stay the caller's.
class StreamingClientInterface {
  public:
    /// Held by shared pointers of the upload client.
    virtual ~StreamingClientInterface() = default;
    /// Sends the upload's first request; false when it could not be sent.
    virtual bool SendRequestPacket() = 0;
    /// A response header with the body bytes that came with it; false when the upload ends
    /// here as failed.
    virtual bool HandleResponsePacket(int handlerId, qnd_upnp::streaming::ResHeaderInfo* header,
                                      void* body, const unsigned& length, const bool& complete) = 0;
    /// A further piece of a response body; false when the upload ends here as failed.
    virtual bool HandlePayload(void* data, const unsigned& length, const bool& last) = 0;
    /// Stops the upload for that reason (true).
    virtual bool StopTransfer(TransferStatus status) = 0;
    /// The engine wrote `bytes` of this client's request body; false when the upload fails.
    virtual bool HandlePayloadSent(int handlerId, const unsigned& bytes) = 0;
    /// Bytes to transfer (0 when unknown).
    virtual int64_t GetFileSize() = 0;
    /// Bytes transferred so far.
    virtual int64_t GetBytesSent() = 0;
    /// Whether the source streams chunked (no size known).
    virtual bool IsChunkedEncoding() = 0;
    /// The reason the session stopped (TRANSFER_RUNNING while it runs).
    virtual TransferStatus GetStatus() = 0;
};

}  // namespace mscp
}  // namespace lontavo

#endif
