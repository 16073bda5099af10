#ifndef QND_TESTS_STREAMING_STREAMINGHARNESS_H
#define QND_TESTS_STREAMING_STREAMINGHARNESS_H

// Test harness of the streaming engine: recorders behind the two callback tables (the tables
// are plain function pointers, so each recorder is one process-wide object), a small content
// responder, a fixture that gives the engine the loopback interface, and a runner for real
// clients (curl, wrk) with a bounded time.

#include "streaming/HeaderInfo.h"
#include "streaming/StreamingInterface.h"
#include "streaming/StreamingRecords.h"
#include "streaming/StreamingSettings.h"
#include "tests/support/Programs.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace streaming_test {

using namespace qnd_upnp::streaming;

/// One request as HTTPRequestReceived delivered it.
struct SeenRequest {
    int listener = 0;
    int session = 0;
    int method = 7;
    std::string uri;
    int version = 0;
    std::string host, expect, transfer_encoding, connection;
    long long content_length = 0;
    std::vector<std::pair<std::string, std::string> > extra;
    std::string body;  ///< the body bytes that came with the header
    bool complete = false;
};

/// Everything the server callbacks report, with hooks that tests set before traffic starts.
class ServerRecorder {
  public:
    enum Kind { kConnect, kException, kRequest, kPayload, kSent };
    struct Event {
        Kind kind;
        int listener;
        int session;
        long long value;  ///< result, HTTPException, bytes (kSent) or length (kPayload)
        bool complete;    ///< kPayload
    };

    static ServerRecorder& Get();
    /// The table that reports here.
    static ServerAppCallbacks Callbacks();
    /// Forgets events and hooks.
    void Reset();

    std::function<void(int, int, ReqHeaderInfo*)> on_request;  ///< record freed afterwards
    std::function<void(int, int, bool)> on_payload;            ///< (listener, session, complete)
    std::function<void(int, int, unsigned)> on_sent;
    std::function<void(int, int, HTTPException)> on_exception;

    std::vector<Event> Events();
    std::vector<SeenRequest> Requests();
    int Count(Kind kind);
    int Count(Kind kind, int session);
    /// Body bytes of a session received through PayloadReceived.
    std::string Payload(int session);
    /// SOCKET_CLOSED reports of a session.
    int Ends(int session);
    /// Breaches of the end-report rule seen so far: a SOCKET_CLOSED while another callback of
    /// the same session was still running, or a callback of a session after its SOCKET_CLOSED.
    int OrderFaults();
    /// Callbacks of a session that began while another callback of the same session was
    /// still running (a callback the user's engine call makes inline counts too).
    int Overlaps();
    /// Callbacks that ran on a thread other than the engine's workers ("qnd-stream-NN").
    int ForeignThreads();
    /// Waits until `condition` holds (checked after every event); false after `ms`.
    bool Wait(std::function<bool()> const& condition, int ms);

  private:
    friend struct ServerThunks;
    friend struct ContentResponder;
    friend struct Running;
    void Add(Event const& event);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;            // guarded by mutex_
    std::vector<SeenRequest> requests_;    // guarded by mutex_
    std::map<int, std::string> payloads_;  // guarded by mutex_
    std::map<int, int> running_;           // callbacks in progress per session; mutex_
    std::map<int, bool> ended_;            // sessions that had their SOCKET_CLOSED; mutex_
    int order_faults_ = 0;                 // guarded by mutex_
    int overlaps_ = 0;                     // guarded by mutex_
    int foreign_threads_ = 0;              // guarded by mutex_
    void Enter(int session);
    void Leave(int session);
};

/// Everything the client callbacks report.
class ClientRecorder {
  public:
    enum Kind { kException, kResponse, kPayload, kSent };
    struct Event {
        Kind kind;
        int handler;
        int client;
        long long value;  ///< HTTPException, status (kResponse), length (kPayload), bytes (kSent)
        bool complete;
    };

    static ClientRecorder& Get();
    static ClientAppCallbacks Callbacks();
    void Reset();

    std::function<void(int, int, unsigned)> on_sent;            ///< (handler, client, bytes)
    std::function<void(int, int, unsigned, bool)> on_response;  ///< (handler, client, status,
                                                                ///< complete)
    std::function<void(int, int, bool)> on_payload;             ///< (handler, client, complete)

    std::vector<Event> Events();
    /// Response body bytes of a client (header callback and payload callbacks).
    std::string Body(int client);
    /// Reports that ended the exchange: a callback with complete true for a final response,
    /// and every ExceptionNotificationClient.
    int Ends(int client);
    int Completes(int client);
    int Exceptions(int client);
    /// Status of the last response header of a client (0 before one).
    unsigned Status(int client);
    /// Extra headers of the last response header, by name.
    std::string Header(int client, std::string const& name);
    bool Wait(std::function<bool()> const& condition, int ms);

  private:
    friend struct ClientThunks;
    void Add(Event const& event, int client, char const* data, unsigned length);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;                                   // guarded by mutex_
    std::map<int, std::string> bodies_;                           // guarded by mutex_
    std::map<int, unsigned> status_;                              // guarded by mutex_
    std::map<int, std::map<std::string, std::string> > headers_;  // guarded by mutex_
};

/// A malloc'd copy of `bytes` (the engine frees the buffer of a last piece).
void* MallocCopy(std::string const& bytes);

/// An HTTP/1.1 response record with that status and Content-Length (0: none), no texts.
ResHeaderInfo Response(unsigned status, long long length = 0);

/// Answers every request with `content`: status 200, Content-Length or chunked coding, in
/// pieces of `piece` bytes, each sent when the previous one is reported written; the last
/// piece is a malloc'd copy that the engine frees. Pieces not last point into the responder's
/// own copy of the content, which the hooks keep as long as they are installed.
struct ContentResponder {
    std::string content;
    std::size_t piece = 4096;
    bool chunked = false;
    HTTPVersion version = HTTP_1_1;
    bool close = false;  ///< header sent with the close flag (no payload)
    unsigned status = 200;
    /// Installs the hooks on the server recorder.
    void Install();
};

/// The engine with the loopback interface active and short settings.
class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    /// Starts a configuration on 127.0.0.1; fills listener_ and port_. False on failure.
    bool StartLoopbackServer(int port);
    /// Settings for this test (applied in SetUp; tests may change and Apply again).
    void ApplySettings();

    /// A text that stays in place until the engine has been stopped (payload buffers that
    /// worker threads may still read).
    std::string& Keep(std::string text);

    StreamingSettings settings_;
    std::deque<std::string> kept_;
    int config_ = 0;
    int listener_ = 0;
    int port_ = 0;
    bool initialised_ = false;
};

using qnd_test::ProgramResult;
using qnd_test::RunProgram;

/// A raw socket request: connects to 127.0.0.1:`port`, writes each piece of `pieces` with
/// `gap_ms` between them and reads until the peer closes (at most `timeout_ms`).
std::string RawExchange(int port, std::vector<std::string> const& pieces, int gap_ms,
                        int timeout_ms, bool* closed = nullptr);

/// A listening socket on `ip`:`port` (address reuse on, so that connections of earlier tests in
/// TIME_WAIT do not stand in the way); -1 on failure.
int ListenOn(std::string const& ip, int port, bool share_port = false);

/// A connected socket to 127.0.0.1:`port`; -1 on failure.
int ConnectTo(int port);

/// Resident memory of this process in bytes (from /proc/self/statm).
long long ResidentBytes();

}  // namespace streaming_test

#endif
