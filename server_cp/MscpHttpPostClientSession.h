#ifndef QND_SERVER_CP_MSCPHTTPPOSTCLIENTSESSION_H
#define QND_SERVER_CP_MSCPHTTPPOSTCLIENTSESSION_H

#include "server_cp/UploadSession.h"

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
/// may still hold is written again. The step timer is the wait for the first answer. `mutex_`
/// guards the counters too; it is never held across a file read.
class MscpHttpPostClientSession : public UploadSession {
  public:
    /// Stores its arguments; `clientId` is the engine client of the upload.
    MscpHttpPostClientSession(int transferId, int clientId, const std::string& sourcePath,
                              const std::string& host, int port, const std::string& path,
                              const std::string& mimeType);
    /// Closes the file (the timers are cancelled as the session goes).
    ~MscpHttpPostClientSession() override;

    bool SendRequestPacket() override;
    bool HandleResponsePacket(int handlerId, qnd_upnp::streaming::ResHeaderInfo* header, void* body,
                              const unsigned& length, const bool& complete) override;
    /// A POST session takes no body data (false).
    bool HandlePayload(void* data, const unsigned& length, const bool& last) override;
    bool HandlePayloadSent(int handlerId, const unsigned& bytes) override;
    int64_t GetBytesSent() override;
    bool IsChunkedEncoding() override { return false; }

    /// Timer callback of the wait for the first answer (argument: the transfer id).
    static void OnTcpTimeout(int timerId, void* argument);

  protected:
    int DestroyDelayMs() const override;

  private:
    bool __SendNextPiece(int handlerId);

    const std::string source_path_;
    std::fstream file_stream_;    // used by the engine's callbacks of this client, one at a time
    int64_t bytes_sent_ = 0;      // guarded by mutex_
    bool continued_ = false;      // guarded by mutex_: the 100 answer came
    bool last_handed_ = false;    // guarded by mutex_: the last piece is out
    char* held_piece_ = nullptr;  // callbacks only: the engine's most recent piece not last
};

}  // namespace mscp
}  // namespace lontavo

#endif
