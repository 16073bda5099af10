#ifndef QND_SERVER_CP_UPLOADSESSION_H
#define QND_SERVER_CP_UPLOADSESSION_H

#include "server_cp/StreamingClientInterface.h"
#include "streaming/HeaderInfo.h"
#include "utils/QNDUncopyable.h"
#include "utils/TimerHandler.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <string>

namespace lontavo {
namespace mscp {

/// What the two upload sessions share: the peer and path they were made for, the status with
/// its stop (the same for both kinds), the size, the timer of the step the session waits for
/// (POST: the first answer; GET: the next source piece) and the deferred destruction. `mutex_`
/// guards the status, the size and the timer ids; it is never held across an engine or timer
/// call.
class UploadSession : public StreamingClientInterface, private QNDUncopyable {
  public:
    /// Cancels both timers.
    ~UploadSession() override;

    /// Stores the first stop's status: 4 ends the engine's client, 3 arms the destroy timer,
    /// any other status does both. Always true.
    bool StopTransfer(TransferStatus status) override;
    int64_t GetFileSize() override;
    TransferStatus GetStatus() override;

  protected:
    /// Stores its arguments; `clientId` is the engine client of the session.
    UploadSession(int transferId, int clientId, const std::string& host, int port,
                  const std::string& path, const std::string& mimeType);

    /// The delay after which a stopped session is destroyed.
    virtual int DestroyDelayMs() const = 0;

    /// Arms the step timer with the transfer id as argument, cancelling the one before.
    void ArmStepTimer(int durationMs, qnd_upnp::utils::TimerCallback callback);
    /// Cancels the step timer.
    void CancelStepTimer();
    /// Cancels the step timer if the session still runs (tested under the same lock); false
    /// and nothing cancelled once it has stopped.
    bool CancelStepTimerIfRunning();
    /// The transfer id as the argument of a timer.
    void* TransferArgument() const;
    /// The transfer id of a timer's argument.
    static int TransferIdOf(void* argument);
    /// A step that timed out: a running session fails and its status is reported.
    static void FailTimedOut(const boost::shared_ptr<StreamingClientInterface>& session,
                             int transferId);

    const int transfer_id_;
    const int client_id_;
    const std::string host_;
    const int port_;
    const std::string path_;
    const std::string mime_type_;
    boost::mutex mutex_;
    int64_t file_size_ = 0;                     // guarded by mutex_
    TransferStatus status_ = TRANSFER_RUNNING;  // guarded by mutex_

  private:
    int step_timer_id_ = 0;     // guarded by mutex_
    int destroy_timer_id_ = 0;  // guarded by mutex_
};

/// A request header for an upload's engine client, to be freed with FreeRequestHeader: the
/// request type (0 GET, 2 POST), the path, HTTP/1.1, Accept "*/*" and Connection "close".
/// Null (logged) when it cannot be allocated.
qnd_upnp::streaming::ReqHeaderInfo* NewUploadRequest(int requestType, const std::string& path);

/// The fields of a POST to an upload destination: Content-Type, "Expect: 100-continue", the
/// Host "host:port" and User-Agent "DLNA-Host".
void AddPostFields(qnd_upnp::streaming::ReqHeaderInfo* request, const std::string& host, int port,
                   const std::string& mimeType);

}  // namespace mscp
}  // namespace lontavo

#endif
