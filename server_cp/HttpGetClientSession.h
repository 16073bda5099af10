#ifndef QND_SERVER_CP_HTTPGETCLIENTSESSION_H
#define QND_SERVER_CP_HTTPGETCLIENTSESSION_H

#include "server_cp/RelayClient.h"
#include "server_cp/StreamingClientInterface.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <string>

namespace lontavo {
namespace mscp {

/// Forwards a web source to the destination: the source is fetched by GET; when its 2xx answer
/// header arrives a blocking POST client is opened to the destination, the POST header sent
/// and the destination's 100 answer awaited; every piece of the source is then written on at
/// once on the worker thread that received it (chunked when the source answered chunked), and
/// after the last one the destination's answer is read: only 2xx completes the upload. The
/// blocking client has the engine's deadlines. `mutex_` guards the status, the counters and the
/// timer ids; it is never held across an engine call, a blocking forward or a timer call.
class HttpGetClientSession : public StreamingClientInterface, private QNDUncopyable {
  public:
    /// Stores its arguments; `clientId` is the engine client of the GET.
    HttpGetClientSession(int transferId, int clientId, const std::string& host, int port,
                         const std::string& path, const std::string& sourceUri,
                         const std::string& destinationUri, const std::string& mimeType);
    /// Cancels its timers and ends the forwarding client.
    ~HttpGetClientSession() override;

    bool SendRequestPacket() override;
    bool HandleResponsePacket(int handlerId, qnd_upnp::streaming::ResHeaderInfo* header, void* body,
                              const unsigned& length, const bool& complete) override;
    bool HandlePayload(void* data, const unsigned& length, const bool& last) override;
    bool StopTransfer(TransferStatus status) override;
    /// A GET session sends no body of its own (false).
    bool HandlePayloadSent(int handlerId, const unsigned& bytes) override;
    int64_t GetFileSize() override;
    int64_t GetBytesSent() override;
    bool IsChunkedEncoding() override;
    TransferStatus GetStatus() override;

    /// Timer callback of the wait for the next source piece (argument: the transfer id).
    static void OnTransactionTimeOut(int timerId, void* argument);

  private:
    bool __Forward(void* data, unsigned length, bool last);
    bool __Finish();
    void __ArmTransactionTimer();

    const int transfer_id_;
    const int client_id_;
    const std::string host_;
    const int port_;
    const std::string path_;
    const std::string source_uri_;
    const std::string destination_uri_;
    const std::string mime_type_;
    boost::mutex mutex_;
    int64_t file_size_ = 0;                        // guarded by mutex_
    bool chunked_ = false;                         // guarded by mutex_
    int64_t bytes_forwarded_ = 0;                  // guarded by mutex_
    TransferStatus status_ = TRANSFER_RUNNING;     // guarded by mutex_
    int transaction_timer_id_ = 0;                 // guarded by mutex_
    int destroy_timer_id_ = 0;                     // guarded by mutex_
    boost::shared_ptr<RelayClient> relay_client_;  // the engine's callbacks only, one at a time
};

}  // namespace mscp
}  // namespace lontavo

#endif
