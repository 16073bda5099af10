// The asynchronous and blocking clients against nginx (keep-alive on, ranges, HEAD), small
// scripted peers and the engine's own server, on loopback inside the test's namespace.
#include "tests/streaming/StreamingHarness.h"
#include "tests/support/FakePeers.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/TwoHosts.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <list>
#include <mutex>
#include <thread>

namespace streaming_test {
namespace {

using qnd_test::HttpPeer;
using qnd_test::NginxPeer;

// A request record whose texts live as long as the object.
struct Request {
    // The record points straight into uri_ and host_, so a Request is used where it was built and
    // passed by reference. A copy would still point at the first object's texts and would free the
    // same header list again.
    explicit Request(int method, std::string uri, std::string host = "127.0.0.1")
        : uri_(std::move(uri)), host_(std::move(host)) {
        // Runs before the assignments below, because resetting the record after them would wipe
        // the type, version, uri and host.
        InitializeRequestHeaderInfo(&record);
        record.request_type = method;
        record.http_version = HTTP_1_1;
        record.uri = &uri_[0];
        record.host = &host_[0];
    }
    ~Request() { FreeAdditionalHeaders(record.additional_headers); }
    // Appends a header to the record's linked list, keeping call order. The node and its two texts
    // are heap copies, so the arguments may be temporaries. The list is released as a whole by the
    // destructor. calloc leaves next null, which is what ends the list.
    Request& Extra(std::string const& name, std::string const& value) {
        stArgument* node = static_cast<stArgument*>(std::calloc(1, sizeof(stArgument)));
        node->name = strdup(name.c_str());
        node->value = strdup(value.c_str());
        // tail addresses the pointer to be written, not a node, so an empty list and a filled one
        // take the same path: with no headers yet, the loop does not run and the record's own
        // pointer is set.
        stArgument** tail = &record.additional_headers;
        while (*tail) tail = &(*tail)->next;
        *tail = node;
        return *this;
    }
    // The member pointer picks which text field of the record to fill, for example
    // &ReqHeaderInfo::connection. The value is copied first, so the field stays valid for as long
    // as the Request does.
    Request& Set(char* ReqHeaderInfo::*field, std::string const& value) {
        texts_.push_back(value);
        record.*field = &texts_.back()[0];
        return *this;
    }
    ReqHeaderInfo record;

  private:
    std::string uri_, host_;
    // A list, because adding an element never moves the others. In a vector, growth would move
    // short strings and leave fields set by earlier Set calls pointing at freed memory.
    std::list<std::string> texts_;
};

class ClientTest : public EngineFixture {
  protected:
    // files_ has to be filled before this call, since its entries are registered with nginx before
    // it starts. Each test that uses nginx calls this itself, so the file sizes can differ per
    // test.
    void StartNginx(bool keep_alive = true) {
        NginxPeer::Options options;
        options.keep_alive = keep_alive;
        nginx_.reset(new NginxPeer(options));
        for (auto const& file : files_) ASSERT_TRUE(nginx_->AddFile(file.first, file.second));
        ASSERT_TRUE(nginx_->Start()) << nginx_->Error();
    }
    // Starts the session and sends the request without waiting for an answer. The outcome is read
    // from ClientRecorder under the returned id. The checks are EXPECT and not ASSERT because a
    // function that returns a value cannot use ASSERT.
    int AsyncRequest(int port, Request& request) {
        ClientAppCallbacks callbacks = ClientRecorder::Callbacks();
        int id = 0;
        EXPECT_EQ(0, StartClient(&callbacks, "127.0.0.1", port, &id));
        EXPECT_EQ(0, SendHTTPRequest(id, &request.record));
        return id;
    }
    // A blocking exchange: header and then data until complete; the body goes to `body`.
    int BlockingExchange(int port, Request& request, std::string* body, unsigned* status,
                         int max_reads = 100000) {
        // Returns the first non-zero code met, or 0. *status is written only once a header was
        // read, and body keeps whatever arrived before a failure. Running out of max_reads is no
        // error, so with max_reads 0 the call ends after the header with 0.
        int id = 0;
        int rc = StartSyncClient("127.0.0.1", port, &id);
        if (rc != 0) return rc;
        rc = SendSyncHTTPRequest(id, &request.record);
        ResHeaderInfo* header = nullptr;
        void* data = nullptr;
        unsigned length = 0;
        bool complete = false;
        // This read may already bring the first body bytes, or all of them. In the latter case
        // complete is set here and the loop below does not run at all.
        if (rc == 0) rc = ReadHTTPHeader(id, &header, &data, length, complete);
        if (rc == 0) {
            *status = header->status_code;
            FreeResponseHeader(header);
            if (data) body->append(static_cast<char*>(data), length);
            Free(data);
        }
        for (int reads = 0; rc == 0 && !complete && reads < max_reads; ++reads) {
            // Cleared before each read because the previous piece has been freed. If a failing
            // read left the pointer alone, the old address would otherwise be appended and freed
            // again.
            data = nullptr;
            rc = ReadHTTPData(id, &data, length, complete);
            if (data) body->append(static_cast<char*>(data), length);
            Free(data);
        }
        // Reached after success and after failure alike, so a session that was started is ended on
        // both paths.
        StopClientTransfer(id);
        return rc;
    }

    // File name and size in bytes. Only the size is chosen by a test; the expected content is
    // rebuilt with NginxPeer::Pattern(size) when bodies are compared.
    std::vector<std::pair<std::string, unsigned long long> > files_;
    std::unique_ptr<NginxPeer> nginx_;
};

struct SizeRow {
    unsigned long long size;
    const char* name;
};

class ClientGetTest : public ClientTest, public ::testing::WithParamInterface<SizeRow> {};

TEST_P(ClientGetTest, AsyncGetFromKeepAliveNginxEndsOncePromptly) {
    QND_REQUIRE_PRIVATE_NETWORK();
    files_ = {{"f", GetParam().size}};
    StartNginx(true);
    Request get(0, "/f");
    auto start = std::chrono::steady_clock::now();
    int id = AsyncRequest(nginx_->Port(), get);
    ClientRecorder& r = ClientRecorder::Get();
    // The wait allows 5000 ms although the limit checked below is 3000, so an end that comes late
    // fails on its measured time and only a missing one fails here.
    ASSERT_TRUE(r.Wait([&] { return r.Ends(id) >= 1; }, 5000)) << "no end report";
    long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    EXPECT_LT(took, 3000);  // the tail never waits for the peer's keep-alive close
    // Gives a second, unwanted end report time to arrive. Without the pause the counts below could
    // be taken too early to notice it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(200u, r.Status(id));
    EXPECT_EQ(1, r.Completes(id));
    // One end report: the completing body piece, or SOCKET_CLOSED after a response that was
    // complete in the first read.
    int payload_ends = 0;
    for (auto const& e : r.Events()) {
        payload_ends += e.client == id && e.kind == ClientRecorder::kPayload && e.complete;
    }
    EXPECT_EQ(1, payload_ends + r.Exceptions(id));
    EXPECT_TRUE(r.Body(id) == NginxPeer::Pattern(GetParam().size)) << r.Body(id).size() << " bytes";
    for (auto const& e : r.Events()) EXPECT_EQ(kClientHandlerId, e.handler);
}

// The sizes straddle 0x80000 (524288): 0x7FFFF is one byte below and 0x80001 one above. Ten MiB is
// exactly twenty times that value, and 0 covers an answer with no body piece to carry the end.
INSTANTIATE_TEST_SUITE_P(Sizes, ClientGetTest,
                         ::testing::Values(SizeRow{0, "empty"}, SizeRow{100, "hundred"},
                                           SizeRow{0x7FFFF, "below_buffer"},
                                           SizeRow{0x80001, "above_buffer"},
                                           SizeRow{10 << 20, "ten_mib"}),
                         [](const ::testing::TestParamInfo<SizeRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ClientTest, CloseDelimitedBodyIsReadToTheEnd) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string first(3000, 'a');
    std::string second(70000, 'b');
    // The answer has neither Content-Length nor chunked framing, so only the close marks its end.
    // The 80 ms pause after 3000 body bytes checks that a gap in the data is not taken for the
    // end. Both clients below connect to this peer and expect the same 73000 bytes.
    HttpPeer peer("127.0.0.1", 0,
                  {HttpPeer::AwaitRequest(), HttpPeer::Write("HTTP/1.1 200 OK\r\n\r\n" + first),
                   HttpPeer::Pause(80), HttpPeer::Write(second), HttpPeer::Close()},
                  nullptr, 4);
    ASSERT_TRUE(peer.Ok());
    Request get(0, "/stream");
    get.Set(&ReqHeaderInfo::connection, "close");
    int id = AsyncRequest(peer.Port(), get);
    ClientRecorder& r = ClientRecorder::Get();
    ASSERT_TRUE(r.Wait([&] { return r.Ends(id) >= 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1, r.Completes(id));
    // Here the close is the regular end of the body, so it has to show up as completion and not
    // also as an exception.
    EXPECT_EQ(0, r.Exceptions(id));
    EXPECT_TRUE(r.Body(id) == first + second) << r.Body(id).size();

    std::string body;
    unsigned status = 0;
    Request again(0, "/stream");
    again.Set(&ReqHeaderInfo::connection, "close");
    EXPECT_EQ(0, BlockingExchange(peer.Port(), again, &body, &status));
    EXPECT_EQ(200u, status);
    EXPECT_TRUE(body == first + second) << body.size();
}

TEST_F(ClientTest, HeadAnd204And304CompleteAtTheirHeader) {
    QND_REQUIRE_PRIVATE_NETWORK();
    files_ = {{"big", 5 << 20}};
    StartNginx(true);
    Request head(1, "/big");
    int id = AsyncRequest(nginx_->Port(), head);
    ClientRecorder& r = ClientRecorder::Get();
    ASSERT_TRUE(r.Wait([&] { return r.Ends(id) >= 1; }, 3000));
    EXPECT_EQ(1, r.Completes(id));
    // The header still announces 5242880 bytes while the body stays empty, so completion cannot
    // have come from counting received bytes.
    EXPECT_EQ(std::to_string(5 << 20), r.Header(id, "Content-Length"));
    EXPECT_EQ("", r.Body(id));
    std::string body;
    unsigned status = 0;
    Request blocking_head(1, "/big");
    // max_reads is 0, so the exchange stops after the header. A data read would otherwise be able
    // to wait for the announced 5 MiB that a HEAD answer never carries.
    EXPECT_EQ(0, BlockingExchange(nginx_->Port(), blocking_head, &body, &status, 0));
    EXPECT_EQ(200u, status);

    for (unsigned code : {204u, 304u}) {
        std::string line =
            "HTTP/1.1 " + std::to_string(code) + " Empty\r\nContent-Length: 5\r\n\r\n";
        // The peer closes only a while later: a client that waited for the five bytes would
        // see the close, not a complete answer.
        HttpPeer peer("127.0.0.1", 0,
                      {HttpPeer::AwaitRequest(), HttpPeer::Write(line), HttpPeer::Pause(300),
                       HttpPeer::Close()},
                      nullptr, 4);
        Request get(0, "/");
        int client = AsyncRequest(peer.Port(), get);
        // Requires completion, not just an end: the peer's close after 300 ms falls well inside
        // this wait, and an end caused by it must not pass.
        EXPECT_TRUE(r.Wait([&] { return r.Completes(client) == 1; }, 2000)) << code;
        bool complete = false;
        int sync_id = 0;
        ASSERT_EQ(0, StartSyncClient("127.0.0.1", peer.Port(), &sync_id));
        ASSERT_EQ(0, SendSyncHTTPRequest(sync_id, &get.record));
        ResHeaderInfo* header = nullptr;
        void* data = nullptr;
        unsigned length = 0;
        // complete has to be set by the header read itself, with no data read following, although
        // the header claims five bytes.
        ASSERT_EQ(0, ReadHTTPHeader(sync_id, &header, &data, length, complete));
        EXPECT_TRUE(complete) << code;
        EXPECT_EQ(code, header->status_code);
        FreeResponseHeader(header);
        Free(data);
        StopClientTransfer(sync_id);
        peer.Stop();
    }
}

// chunked picks between Transfer-Encoding and Content-Length framing. expect makes the first piece
// wait for the server's 100 answer instead of following the request header directly.
struct UploadRow {
    bool chunked;
    bool expect;
    const char* name;
};

class ClientUploadTest : public ClientTest, public ::testing::WithParamInterface<UploadRow> {};

// A POST of three pieces to the engine's own server, each piece handed in from inside the
// sent callback of the one before; the peer checks the body it received.
TEST_P(ClientUploadTest, ThreePiecesReachThePeerWhole) {
    QND_REQUIRE_PRIVATE_NETWORK();
    UploadRow const row = GetParam();
    std::vector<std::string> pieces = {std::string(10, '1'), std::string(0x80001, '2'),
                                       std::string(777, '3')};
    // Marks every 4099th byte with the low byte of its offset. As 4099 is 16 * 256 + 3, the marks
    // run 0, 3, 6 and so on, so a block that is lost, repeated or moved shows in the comparison,
    // which a run of equal bytes could hide.
    for (std::size_t i = 0; i < pieces[1].size(); i += 4099) pieces[1][i] = static_cast<char>(i);
    std::string whole = pieces[0] + pieces[1] + pieces[2];
    // Both server callbacks are in place before the server starts. This one answers 100 only to a
    // request with Expect; the others get no interim answer and their client is driven by its sent
    // reports alone.
    ServerRecorder::Get().on_request = [](int listener, int session, ReqHeaderInfo* request) {
        if (request->expect == nullptr) return;
        ResHeaderInfo r;
        InitializeResponseInfo(&r);
        r.http_version = HTTP_1_1;
        r.status_code = 100;
        SendHTTPResponse(listener, session, &r, false);
    };
    ServerRecorder::Get().on_payload = [](int listener, int session, bool complete) {
        // Pieces before the last are passed over, so the 201 goes out only after the whole upload
        // has been received.
        if (!complete) return;
        ResHeaderInfo r;
        InitializeResponseInfo(&r);
        r.http_version = HTTP_1_1;
        r.status_code = 201;
        SendHTTPResponse(listener, session, &r, true);
    };
    ASSERT_TRUE(StartLoopbackServer(3434));

    // Pieces before the last go out of one reused buffer, as the upload client does; the
    // last is a buffer of its own that passes to the engine.
    std::atomic<std::size_t> next{0};
    // Sized for the second piece, the larger of the two that pass through it.
    char* reused = static_cast<char*>(std::malloc(pieces[1].size()));
    std::vector<unsigned> sent_bytes;
    std::mutex sent_mutex;
    // Hands in one piece per call. Without Expect, the header's sent report of 0 bytes starts
    // piece 0, and the report for each piece starts the next. With Expect, the 100 answer starts
    // piece 0. The report for the third piece calls once more with index 3, which returns at once.
    auto send_next = [&](int handler, int client) {
        std::size_t index = next++;
        if (index >= pieces.size()) return;
        bool last = index + 1 == pieces.size();
        void* data = last ? MallocCopy(pieces[index]) : reused;
        // Overwriting the buffer is allowed here because this runs only after the previous piece
        // was reported sent.
        if (!last) std::memcpy(reused, pieces[index].data(), pieces[index].size());
        EXPECT_EQ(0, SendHTTPPayload(handler, client, data,
                                     static_cast<unsigned>(pieces[index].size()), last));
    };
    ClientRecorder::Get().on_sent = [&](int handler, int client, unsigned bytes) {
        {
            // The lock covers only the push and is released before send_next, since a sent report
            // raised from within that call would need the same mutex.
            std::lock_guard<std::mutex> lock(sent_mutex);
            sent_bytes.push_back(bytes);
        }
        send_next(handler, client);
    };
    ClientRecorder::Get().on_response = [&](int handler, int client, unsigned status, bool) {
        // The final 201 arrives through this callback too and must not start another piece.
        if (status == 100) send_next(handler, client);
    };
    Request post(2, "/upload");
    post.Set(&ReqHeaderInfo::content_type, "application/octet-stream");
    if (row.chunked) {
        post.Set(&ReqHeaderInfo::transfer_encoding, "chunked");
    } else {
        post.record.content_length = static_cast<long long>(whole.size());
    }
    if (row.expect) post.Set(&ReqHeaderInfo::expect, "100-continue");
    int id = AsyncRequest(port_, post);
    ClientRecorder& r = ClientRecorder::Get();
    ASSERT_TRUE(r.Wait([&] { return r.Ends(id) >= 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(201u, r.Status(id));
    EXPECT_EQ(1, r.Completes(id));
    EXPECT_EQ(1, r.Exceptions(id));  // SOCKET_CLOSED after the complete answer
    auto requests = ServerRecorder::Get().Requests();
    ASSERT_EQ(1u, requests.size());
    // Body bytes can come with the request header or in later payload reports, so both parts are
    // joined before comparing.
    std::string received = requests[0].body + ServerRecorder::Get().Payload(requests[0].session);
    EXPECT_TRUE(received == whole) << received.size() << " of " << whole.size();
    // The session keeps the caller's most recent unframed piece not marked last; a framed
    // one was copied, so the buffer is still the caller's.
    if (row.chunked) std::free(reused);
    std::lock_guard<std::mutex> lock(sent_mutex);
    if (row.chunked) {
        // Chunked counts include the framing. Ten bytes gain "A", two line ends and make 15. The
        // 14 extra on 0x80001 match two chunks, of 0x80000 and 1 byte, adding 9 and 5; a single
        // chunk would add 9. The last piece gains 7 for its own chunk and 5 for the closing zero
        // chunk.
        std::vector<unsigned> expected = {15, 0x80001 + 14, 777 + 12};
        // Without Expect, the header's own report of 0 bytes comes first. With Expect, no such
        // report is expected before the pieces.
        if (!row.expect) expected.insert(expected.begin(), 0);
        EXPECT_EQ(expected, sent_bytes);
    } else {
        std::vector<unsigned> expected = {10, 0x80001, 777};
        if (!row.expect) expected.insert(expected.begin(), 0);
        EXPECT_EQ(expected, sent_bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Uploads, ClientUploadTest,
                         ::testing::Values(UploadRow{false, false, "length"},
                                           UploadRow{true, false, "chunked"},
                                           UploadRow{false, true, "length_expect"},
                                           UploadRow{true, true, "chunked_expect"}),
                         [](const ::testing::TestParamInfo<UploadRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ClientTest, BlockingRangeGetsAndUnsatisfiableRange) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // 536633 bytes. The offsets ask for the whole file, all but the first byte, the last 12346
    // bytes and the final single byte, so the answers fall on both sides of 0x80000.
    unsigned long long size = 0x80000 + 12345;
    files_ = {{"media", size}};
    StartNginx(true);
    std::string whole = NginxPeer::Pattern(size);
    for (unsigned long long offset : {0ULL, 1ULL, 0x7FFFFULL, size - 1}) {
        // A new Request for each offset, because Extra appends: reusing one would send several
        // Range headers.
        Request get(0, "/media");
        get.Extra("Range", "bytes=" + std::to_string(offset) + "-");
        std::string body;
        unsigned status = 0;
        EXPECT_EQ(0, BlockingExchange(nginx_->Port(), get, &body, &status)) << offset;
        EXPECT_EQ(206u, status) << offset;
        EXPECT_TRUE(body == whole.substr(static_cast<std::size_t>(offset))) << offset;
    }
    Request past(0, "/media");
    // The last valid offset is size - 1, so a range starting at size holds no byte and is refused
    // with 416.
    past.Extra("Range", "bytes=" + std::to_string(size) + "-");
    std::string body;
    unsigned status = 0;
    // The result is still 0: an HTTP error status is a complete exchange, and only transport
    // failures give a non-zero code.
    EXPECT_EQ(0, BlockingExchange(nginx_->Port(), past, &body, &status));
    EXPECT_EQ(416u, status);
}

TEST_F(ClientTest, InterimAndFinalAnswerInOneRead) {
    QND_REQUIRE_PRIVATE_NETWORK();
    HttpPeer peer("127.0.0.1", 0,
                  {HttpPeer::AwaitRequest(),
                   HttpPeer::Write("HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n"
                                   "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                   HttpPeer::Pause(200), HttpPeer::Close()},
                  nullptr, 4);
    ASSERT_TRUE(peer.Ok());
    Request get(0, "/");
    int id = AsyncRequest(peer.Port(), get);
    ClientRecorder& r = ClientRecorder::Get();
    // The interim 103 must not count as the completing answer. Status and body are then those of
    // the 200 that came in the same write.
    ASSERT_TRUE(r.Wait([&] { return r.Completes(id) == 1; }, 3000));
    EXPECT_EQ(200u, r.Status(id));
    EXPECT_EQ("ok", r.Body(id));

    int sync_id = 0;
    ASSERT_EQ(0, StartSyncClient("127.0.0.1", peer.Port(), &sync_id));
    ASSERT_EQ(0, SendSyncHTTPRequest(sync_id, &get.record));
    ResHeaderInfo* header = nullptr;
    void* data = nullptr;
    unsigned length = 0;
    bool complete = false;
    // The blocking client returns one header per call. This call gives the 103; the bytes of the
    // 200 behind it have to be kept for the next call, as the peer sends nothing more.
    ASSERT_EQ(0, ReadHTTPHeader(sync_id, &header, &data, length, complete));
    EXPECT_EQ(103u, header->status_code);
    FreeResponseHeader(header);
    // Cleared so that the check below can pass only on what the second call reports.
    complete = false;
    ASSERT_EQ(0, ReadHTTPHeader(sync_id, &header, &data, length, complete));
    EXPECT_EQ(200u, header->status_code);
    EXPECT_TRUE(complete);
    EXPECT_EQ("ok", std::string(static_cast<char*>(data), length));
    FreeResponseHeader(header);
    Free(data);
    StopClientTransfer(sync_id);
    peer.Stop();
}

TEST_F(ClientTest, StalledPeerMeetsTheDeadlineOrAStopFromAnotherThread) {
    QND_REQUIRE_PRIVATE_NETWORK();
    HttpPeer peer("127.0.0.1", 0, {HttpPeer::AwaitRequest(), HttpPeer::Silence(20000)}, nullptr, 8);
    ASSERT_TRUE(peer.Ok());
    Request get(0, "/");
    // The blocking read of a header ends at its deadline with a failure, also when the peer
    // keeps sending it a byte at a time: the deadline bounds the whole header, not each read.
    settings_.sync_io_timeout_ms = 300;
    // Applied before the sessions below are started, so that both run under the 300 ms deadline.
    ApplySettings();
    std::vector<HttpPeer::Step> trickle = {HttpPeer::AwaitRequest()};
    // The header has 38 characters (17 + 19 + 2), each followed by 50 ms, which makes 1.9 s in
    // all. No single gap comes near 300 ms, so a deadline restarted by each read would never fire.
    for (char c : std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")) {
        trickle.push_back(HttpPeer::Write(std::string(1, c)));
        trickle.push_back(HttpPeer::Pause(50));
    }
    HttpPeer trickling("127.0.0.1", 0, trickle, nullptr, 2);
    ASSERT_TRUE(trickling.Ok());
    for (int port : {peer.Port(), trickling.Port()}) {
        std::string body;
        unsigned status = 0;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(NETWORK_SOCKET_FAILED, BlockingExchange(port, get, &body, &status)) << port;
        long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
        // The lower bound shows that the failure came from the deadline and not from an early
        // error; 50 ms are left for timer tolerance.
        EXPECT_GE(took, 250) << port;
        EXPECT_LT(took, 1200) << port;  // the trickled header would take 1.9 s
    }
    trickling.Stop();

    // A long deadline, and another thread ends the session: the reader wakes at once.
    settings_.sync_io_timeout_ms = 30000;
    ApplySettings();
    int sync_id = 0;
    ASSERT_EQ(0, StartSyncClient("127.0.0.1", peer.Port(), &sync_id));
    ASSERT_EQ(0, SendSyncHTTPRequest(sync_id, &get.record));
    // std::launch::async forces a thread of its own. A deferred task would not run until get, and
    // there would be no blocked reader to wake.
    std::future<int> reader = std::async(std::launch::async, [&] {
        ResHeaderInfo* header = nullptr;
        void* data = nullptr;
        unsigned length = 0;
        bool complete = false;
        return ReadHTTPHeader(sync_id, &header, &data, length, complete);
    });
    // Lets the reader get into its blocking read before the session is stopped under it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(0, StopClientTransfer(sync_id));
    // Checked before get, which would wait without a limit. A reader that missed the stop would
    // stay until its 30 s deadline and fail here.
    ASSERT_EQ(std::future_status::ready, reader.wait_for(qnd_test::Scaled(2000)));
    EXPECT_NE(0, reader.get());

    // The asynchronous client waits without a deadline until it is stopped; nothing follows.
    int id = AsyncRequest(peer.Port(), get);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::thread stopper([&] { EXPECT_EQ(0, StopClientTransfer(id)); });
    stopper.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A stop asked for by the caller produces no end report, and afterwards the id is unknown to
    // the engine.
    EXPECT_EQ(0, ClientRecorder::Get().Ends(id));
    EXPECT_EQ(STREAMING_SESSION_NOT_FOUND, SendHTTPRequest(id, &get.record));
    peer.Stop();
}

TEST_F(ClientTest, BlockingConnectHasADeadline) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // A listener whose queue is full drops further connection attempts without an answer.
    int full = ListenOn("127.0.0.1", 4300);
    ASSERT_GE(full, 0);
    // A second listen on the same socket shrinks its queue. On Linux a backlog of 0 still admits
    // one connection, which the first socket below takes.
    ASSERT_EQ(0, ::listen(full, 0));
    std::vector<int> queued;
    for (int i = 0; i < 3; ++i) {  // started without waiting: only the first is queued
        // Non-blocking, so that connect returns at once even for the attempts that get no answer.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(4300);
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // Kept open until the end of the test, so that the queue is still full when the client
        // under test connects.
        queued.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    settings_.sync_connect_timeout_ms = 300;
    ApplySettings();
    auto start = std::chrono::steady_clock::now();
    int id = 0;
    EXPECT_EQ(STREAMING_CONNECT_FAILED, StartSyncClient("127.0.0.1", 4300, &id));
    long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    EXPECT_GE(took, 250);  // it waited for its deadline, not for a refusal
    EXPECT_LT(took, 2500);
    for (int fd : queued) {
        if (fd >= 0) ::close(fd);
    }
    ::close(full);
}

TEST_F(ClientTest, LastPieceInFlightIsFreedAfterAStop) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // The peer reads the header and nothing else, so a large last piece stays in flight while
    // the session is stopped; the sanitizer build reports the buffer if it leaks.
    HttpPeer peer("127.0.0.1", 0, {HttpPeer::Silence(20000)}, nullptr, 4);
    ASSERT_TRUE(peer.Ok());
    // Set in the callback once the payload call has returned and read by the test, so the stop
    // below cannot come before the piece was handed in.
    std::atomic<bool> handed{false};
    ClientRecorder::Get().on_sent = [&](int handler, int client, unsigned bytes) {
        // Only the header's report of 0 bytes hands in the piece. A report for the piece itself
        // must not start a second one.
        if (bytes != 0) return;
        // 48 MiB, far more than the peer's unread socket is meant to take. It is passed as the
        // last piece, so it belongs to the engine and the test does not free it.
        void* big = std::calloc(48 << 20, 1);
        EXPECT_EQ(0, SendHTTPPayload(handler, client, big, 48 << 20, true));
        handed = true;
    };
    for (bool chunked : {false, true}) {
        handed = false;
        Request post(2, "/upload");
        if (chunked) {
            post.Set(&ReqHeaderInfo::transfer_encoding, "chunked");
        } else {
            post.record.content_length = 48 << 20;
        }
        int id = AsyncRequest(peer.Port(), post);
        ASSERT_TRUE(ClientRecorder::Get().Wait([&] { return handed.load(); }, 3000));
        // Gives the write time to start and stall, so the stop meets a piece that is partly sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(0, StopClientTransfer(id));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    peer.Stop();
}

TEST_F(ClientTest, AsyncGetFromTheEnginesOwnChunkedServer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // 1048675 bytes, 99 past two times 0x80000. With piece at 300000, no multiple of the piece
    // size inside the body falls on a multiple of 0x80000.
    std::string content(0x80000 * 2 + 99, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13);
    ContentResponder responder;
    responder.content = content;
    responder.piece = 300000;
    responder.chunked = true;
    responder.Install();
    ASSERT_TRUE(StartLoopbackServer(3434));
    Request get(0, "/file");
    int id = AsyncRequest(port_, get);
    ClientRecorder& r = ClientRecorder::Get();
    ASSERT_TRUE(r.Wait([&] { return r.Ends(id) >= 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1, r.Completes(id));
    EXPECT_EQ("chunked", r.Header(id, "Transfer-Encoding"));
    EXPECT_TRUE(r.Body(id) == content) << r.Body(id).size();
    stRunningSession* sessions = nullptr;
    ASSERT_EQ(0, GetRunningSessionInfo(&sessions));
    EXPECT_EQ(nullptr, sessions);  // the client forgot itself, the server session is gone
    FreeRunningSession(sessions);
}

TEST_F(ClientTest, RunningSessionsListTheClientFirst) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(StartLoopbackServer(3434));
    HttpPeer peer("127.0.0.1", 0, {HttpPeer::AwaitRequest(), HttpPeer::Silence(5000)}, nullptr, 4);
    Request get(0, "/");
    int id = AsyncRequest(peer.Port(), get);
    int server_side = ConnectTo(port_);
    ::send(server_side, "GET / HTTP/1.1\r\n\r\n", 18, 0);
    // Waits until the server has seen the request, so that its session exists before the list is
    // taken.
    ASSERT_TRUE(ServerRecorder::Get().Wait(
        [] { return ServerRecorder::Get().Count(ServerRecorder::kRequest) == 1; }, 3000));
    stRunningSession* sessions = nullptr;
    ASSERT_EQ(0, GetRunningSessionInfo(&sessions));
    ASSERT_NE(nullptr, sessions);
    EXPECT_EQ(1, sessions->sessionType);
    EXPECT_STREQ("127.0.0.1", sessions->peerIp);
    ASSERT_NE(nullptr, sessions->next);
    EXPECT_EQ(0, sessions->next->sessionType);
    // Exactly two entries, the client session (type 1) and the server's session (type 0); the
    // listening server adds none of its own.
    EXPECT_EQ(nullptr, sessions->next->next);
    FreeRunningSession(sessions);
    StopClientTransfer(id);
    ::close(server_side);
    peer.Stop();
}

// A body delimited by its length is received straight into the pieces handed out: what
// follows the body on the connection is never handed out, a body cut short by the close
// fails, and the pieces carry the bytes whole wherever the peer's writes split them.
TEST_F(ClientTest, BlockingLengthBodyPiecesStopAtTheLength) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string first(1500, 'x');
    std::string second(40000, 'y');
    std::string body = first + second;
    std::string header =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // result is the code BlockingExchange has to return, and expected is the body collected up to
    // then, also when the exchange fails.
    struct {
        char const* name;
        std::vector<HttpPeer::Step> script;
        int result;
        std::string expected;
    } rows[] = {
        {"split, then bytes after the body",
         {HttpPeer::AwaitRequest(), HttpPeer::Write(header + first), HttpPeer::Pause(50),
          HttpPeer::Write(second + "HTTP/1.1 200 OK\r\n\r\nnot this"), HttpPeer::Pause(300),
          HttpPeer::Close()},
         0,
         body},
        {"header alone, body in one write",
         {HttpPeer::AwaitRequest(), HttpPeer::Write(header), HttpPeer::Pause(50),
          HttpPeer::Write(body), HttpPeer::Pause(300), HttpPeer::Close()},
         0,
         body},
        {"closed before the length",
         {HttpPeer::AwaitRequest(), HttpPeer::Write(header + first), HttpPeer::Pause(50),
          HttpPeer::Write(second.substr(0, 100)), HttpPeer::Close()},
         NETWORK_SOCKET_FAILED,
         first + second.substr(0, 100)},
    };
    // In the first row 40000 bytes are still due when more than that arrives, and the surplus must
    // stay out. In the third, 1600 of 41500 bytes arrive: the exchange fails, yet those bytes and
    // the status 200 were already delivered.
    for (auto& row : rows) {
        HttpPeer peer("127.0.0.1", 0, row.script, nullptr, 2);
        ASSERT_TRUE(peer.Ok()) << row.name;
        Request get(0, "/piece");
        std::string got;
        unsigned status = 0;
        EXPECT_EQ(row.result, BlockingExchange(peer.Port(), get, &got, &status)) << row.name;
        EXPECT_EQ(200u, status) << row.name;
        EXPECT_TRUE(got == row.expected) << row.name << ": " << got.size() << " bytes";
        peer.Stop();
    }
}

// The blocking client's pieces grow while a download keeps filling them, up to the largest
// read of the settings, and never past it; the body arrives whole either way.
TEST_F(ClientTest, BlockingPiecesGrowUpToTheLargestRead) {
    QND_REQUIRE_PRIVATE_NETWORK();
    files_ = {{"f", 8u << 20}};
    StartNginx(true);
    struct {
        // In the second row both bounds are 16384, so the largest piece must reach that size
        // exactly. In the first, growth to 65536 is enough and 0x80000 is the ceiling.
        unsigned max_read;
        unsigned at_least;  // the largest piece seen must reach this
    } rows[] = {{0x80000, 64 * 1024}, {16 * 1024, 16 * 1024}};
    for (auto const& row : rows) {
        settings_.max_read_buffer = row.max_read;
        ApplySettings();
        int id = 0;
        ASSERT_EQ(0, StartSyncClient("127.0.0.1", nginx_->Port(), &id));
        Request get(0, "/f");
        ASSERT_EQ(0, SendSyncHTTPRequest(id, &get.record));
        ResHeaderInfo* header = nullptr;
        void* data = nullptr;
        unsigned length = 0;
        bool complete = false;
        ASSERT_EQ(0, ReadHTTPHeader(id, &header, &data, length, complete));
        FreeResponseHeader(header);
        std::string body(static_cast<char*>(data), data ? length : 0);
        Free(data);
        // Counts pieces from the data reads only; the bytes that came with the header are part of
        // the body but not of this measure.
        unsigned largest = 0;
        for (int reads = 0; !complete && reads < 100000; ++reads) {
            data = nullptr;
            ASSERT_EQ(0, ReadHTTPData(id, &data, length, complete));
            if (data) body.append(static_cast<char*>(data), length);
            Free(data);
            if (length > largest) largest = length;
        }
        StopClientTransfer(id);
        EXPECT_TRUE(body == NginxPeer::Pattern(8u << 20)) << row.max_read << ": " << body.size();
        EXPECT_LE(largest, row.max_read);
        EXPECT_GE(largest, row.at_least) << row.max_read;
    }
}

}  // namespace
}  // namespace streaming_test
