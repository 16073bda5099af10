#ifndef QND_SERVER_CP_MSCPHTTPPOSTCLIENTSESSION_H
#define QND_SERVER_CP_MSCPHTTPPOSTCLIENTSESSION_H

#include "server_cp/StreamingClientInterface.h"
#include "utils/QNDUncopyable.h"

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <fstream>
#include <string>

namespace lontavo {
namespace mscp {

/// Posts a local file: the POST header with "Expect: 100-continue", then, after the server's
/// 100 answer, the file in pieces (65536 bytes by default), each once the engine has reported
/// the previous one written; the upload completes with the server's 2xx answer. Every piece is
/// read into a buffer of its own: the engine owns a piece from its handing on (it frees the
/// last one after writing it and keeps the most recent other one until its session ends), and
/// a piece it no longer holds is freed here, so no buffer has two owners and none the engine
/// may still hold is written again. `mutex_` guards the status, the counters and the timer ids;
/// it is never held across a file read, an engine call or a timer call.
class MscpHttpPostClientSession : public StreamingClientInterface, private QNDUncopyable {
  public:
    /// Stores its arguments; `clientId` is the engine client of the upload.
    MscpHttpPostClientSession(int transferId, int clientId, const std::string& sourcePath,
                              const std::string& host, int port, const std::string& path,
                              const std::string& mimeType);
    /// Cancels its timers and closes the file.
    ~MscpHttpPostClientSession() override;

    bool SendRequestPacket() override;
    bool HandleResponsePacket(int handlerId, qnd_upnp::streaming::ResHeaderInfo* header, void* body,
                              const unsigned& length, const bool& complete) override;
    /// A POST session takes no body data (false).
    bool HandlePayload(void* data, const unsigned& length, const bool& last) override;
    bool StopTransfer(TransferStatus status) override;
    bool HandlePayloadSent(int handlerId, const unsigned& bytes) override;
    int64_t GetFileSize() override;
    int64_t GetBytesSent() override;
    bool IsChunkedEncoding() override { return false; }
    TransferStatus GetStatus() override;

    /// Timer callback of the wait for the first answer (argument: the transfer id).
    static void OnTcpTimeout(int timerId, void* argument);

  private:
    bool __SendNextPiece(int handlerId);

    const int transfer_id_;
    const int client_id_;
    const std::string host_;
    const int port_;
    const std::string path_;
    const std::string source_path_;
    const std::string mime_type_;
    std::fstream file_stream_;  // used by the engine's callbacks of this client, one at a time
    boost::mutex mutex_;
    int64_t file_size_ = 0;                     // guarded by mutex_
    TransferStatus status_ = TRANSFER_RUNNING;  // guarded by mutex_
    int step_timer_id_ = 0;                     // guarded by mutex_
    int destroy_timer_id_ = 0;                  // guarded by mutex_
    int64_t bytes_sent_ = 0;                    // guarded by mutex_
    bool continued_ = false;                    // guarded by mutex_: the 100 answer came
    bool last_handed_ = false;                  // guarded by mutex_: the last piece is out
    char* held_piece_ = nullptr;  // callbacks only: the engine's most recent piece not last
};

}  // namespace mscp
}  // namespace lontavo

#endif
