/*
 * Carries the life of an upload session from running to its one final status, and builds the
 * requests such sessions send. A derived session arms the step timer while it waits and cancels it
 * when the awaited event comes; if the timer wins, FailTimedOut stops the session and reports it.
 * StopTransfer is the single way out of TRANSFER_RUNNING, and the first caller decides the status.
 * Timer ids are swapped under mutex_, but timers and the engine are called after it is released,
 * so a callback that needs the same lock cannot deadlock.
 */
#include "server_cp/UploadSession.h"

#include "server_cp/MscpStreamingClient.h"
#include "streaming/StreamingInterface.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"
#include "utils/Timer.h"

#include <cstdint>
#include <cstdlib>

namespace lontavo {
namespace mscp {

using qnd_upnp::utils::StringUtils;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_MSCP;

UploadSession::UploadSession(int transferId, int clientId, const std::string& host, int port,
                             const std::string& path, const std::string& mimeType)
    : transfer_id_(transferId),
      client_id_(clientId),
      host_(host),
      port_(port),
      path_(path),
      mime_type_(mimeType) {}

UploadSession::~UploadSession() {
    int step = 0, destroy = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        step = step_timer_id_;
        destroy = destroy_timer_id_;
    }
    qnd_upnp::utils::Timer::Cancel(step, nullptr);
    qnd_upnp::utils::Timer::Cancel(destroy, nullptr);
}

// The new timer is started before the old one is cancelled, and the exchange of ids under the lock
// leaves each old id to exactly one canceller. An id of 0 means that no step timer is armed.
void UploadSession::ArmStepTimer(int durationMs, qnd_upnp::utils::TimerCallback callback) {
    const int timer = qnd_upnp::utils::Timer::Start(durationMs, callback, TransferArgument());
    int previous = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        previous = step_timer_id_;
        step_timer_id_ = timer;
    }
    qnd_upnp::utils::Timer::Cancel(previous, nullptr);
}

void UploadSession::CancelStepTimer() {
    int step = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        step = step_timer_id_;
        step_timer_id_ = 0;
    }
    qnd_upnp::utils::Timer::Cancel(step, nullptr);
}

// The test and the taking of the id form one step against StopTransfer. Either the stop came first
// and the caller gets false, or this call takes the timer and a stop that follows finds id 0.
bool UploadSession::CancelStepTimerIfRunning() {
    int step = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (status_ != TRANSFER_RUNNING) return false;
        step = step_timer_id_;
        step_timer_id_ = 0;
    }
    qnd_upnp::utils::Timer::Cancel(step, nullptr);
    return true;
}

// A timer carries the id by value instead of a session pointer, so one that fires late holds no
// dangling address.
void* UploadSession::TransferArgument() const {
    return reinterpret_cast<void*>(static_cast<intptr_t>(transfer_id_));
}

int UploadSession::TransferIdOf(void* argument) {
    return static_cast<int>(reinterpret_cast<intptr_t>(argument));
}

void UploadSession::FailTimedOut(const boost::shared_ptr<StreamingClientInterface>& session,
                                 int transferId) {
    if (session->GetStatus() != TRANSFER_RUNNING) return;
    // If another stop gets in after the test above, StopTransfer keeps that earlier status.
    session->StopTransfer(TRANSFER_FAILED);
    MscpStreamingClient::UpdateTransferSatus(transferId);
}

bool UploadSession::StopTransfer(TransferStatus status) {
    int step = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // A repeated stop is no error: it returns true and changes neither the status nor the
        // timers.
        if (status_ != TRANSFER_RUNNING) return true;
        status_ = status;
        step = step_timer_id_;
        step_timer_id_ = 0;
    }
    qnd_upnp::utils::Timer::Cancel(step, nullptr);
    if (status == TRANSFER_STOPPED) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Transfer terminated.");
        // This path arms no destroy timer, so removing the session is left to whoever stopped it.
        qnd_upnp::streaming::StopClientTransfer(client_id_);
        return true;
    }
    // A completed transfer leaves the engine's client alone; a failed one, or one ended by
    // TRANSFER_ALL_STOPPED, must still have it stopped.
    if (status == TRANSFER_COMPLETED)
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Transfer completed.");
    else
        qnd_upnp::streaming::StopClientTransfer(client_id_);
    const int timer = qnd_upnp::utils::Timer::Start(
        DestroyDelayMs(), &MscpStreamingClient::DestroyClientSessionCallback, TransferArgument());
    boost::lock_guard<boost::mutex> lock(mutex_);
    destroy_timer_id_ = timer;
    return true;
}

int64_t UploadSession::GetFileSize() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return file_size_;
}

TransferStatus UploadSession::GetStatus() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return status_;
}

qnd_upnp::streaming::ReqHeaderInfo* NewUploadRequest(int requestType, const std::string& path) {
    qnd_upnp::streaming::ReqHeaderInfo* request = static_cast<qnd_upnp::streaming::ReqHeaderInfo*>(
        std::calloc(1, sizeof(qnd_upnp::streaming::ReqHeaderInfo)));
    if (!request) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "request info is empty.");
        return nullptr;
    }
    // Fields not set below stay zero, and the header writer skips null texts and a zero length.
    qnd_upnp::streaming::InitializeRequestHeaderInfo(request);
    request->request_type = requestType;
    request->uri = StringUtils::StrDup(path.c_str());
    request->http_version = qnd_upnp::streaming::HTTP_1_1;
    request->accept = StringUtils::StrDup("*/*");
    request->connection = StringUtils::StrDup("close");
    return request;
}

// Fills only the fields common to POSTs; the body's length or its chunked coding is left to the
// caller. The pointers are overwritten without being freed, so call it once, on a record fresh
// from NewUploadRequest.
void AddPostFields(qnd_upnp::streaming::ReqHeaderInfo* request, const std::string& host, int port,
                   const std::string& mimeType) {
    request->content_type = StringUtils::StrDup(mimeType.c_str());
    request->expect = StringUtils::StrDup("100-continue");
    request->host = StringUtils::StrDup((host + ":" + std::to_string(port)).c_str());
    request->user_agent = StringUtils::StrDup("DLNA-Host");
}

}  // namespace mscp
}  // namespace lontavo
