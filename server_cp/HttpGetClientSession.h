#ifndef QND_SERVER_CP_HTTPGETCLIENTSESSION_H
#define QND_SERVER_CP_HTTPGETCLIENTSESSION_H

#include "server_cp/RelayClient.h"
#include "server_cp/UploadSession.h"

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
/// blocking client has the engine's deadlines. The step timer is the transaction timer, the wait
/// for the next source piece. `mutex_` guards the counters too; it is never held across a
/// blocking forward.
class HttpGetClientSession : public UploadSession {
  public:
    /// Stores its arguments; `clientId` is the engine client of the GET.
    HttpGetClientSession(int transferId, int clientId, const std::string& host, int port,
                         const std::string& path, const std::string& sourceUri,
                         const std::string& destinationUri, const std::string& mimeType);
    /// Ends the forwarding client (the timers are cancelled as the session goes).
    ~HttpGetClientSession() override;

    bool SendRequestPacket() override;
    bool HandleResponsePacket(int handlerId, qnd_upnp::streaming::ResHeaderInfo* header, void* body,
                              const unsigned& length, const bool& complete) override;
    bool HandlePayload(void* data, const unsigned& length, const bool& last) override;
    /// A GET session sends no body of its own (false).
    bool HandlePayloadSent(int handlerId, const unsigned& bytes) override;
    int64_t GetBytesSent() override;
    bool IsChunkedEncoding() override;

    /// Timer callback of the wait for the next source piece (argument: the transfer id).
    static void OnTransactionTimeOut(int timerId, void* argument);

  protected:
    int DestroyDelayMs() const override;

  private:
    bool __Forward(void* data, unsigned length, bool last);
    bool __Finish();
    void __ArmTransactionTimer();

    const std::string source_uri_;
    const std::string destination_uri_;
    bool chunked_ = false;                         // guarded by mutex_
    int64_t bytes_forwarded_ = 0;                  // guarded by mutex_
    boost::shared_ptr<RelayClient> relay_client_;  // the engine's callbacks only, one at a time
};

}  // namespace mscp
}  // namespace lontavo

#endif
