// Uploads: local files and web sources posted to a scripted destination (progress and failure
// table), stopped by the application, with unique transfer ids, and a sparse file above 4 GiB
// posted to a destination that counts bytes.
#include "server_cp/MSCPSettings.h"
#include "server_cp/MscpStreamingClient.h"
#include "streaming/StreamingInterface.h"
#include "streaming/StreamingSettings.h"
#include "tests/server_cp/ServerCpTestTools.h"
#include "tests/server_cp/UploadSink.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PythonHttpPeer.h"
#include "tests/support/Sha256.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace {

using lontavo::mscp::_TransportItemStatus;
using lontavo::mscp::MscpStreamingClient;
using qnd_test::UploadSink;

// Keeps every status report.
class TransportRecorder : public lontavo::mscp::MSCPTransportStatusListener {
  public:
    // The hook runs before the lock is taken, so a hook that blocks holds up the delivering thread
    // but not Reports or WaitForEnd. The status is stored as a copy, so later changes to the
    // shared object do not alter the record.
    void OnTransportStatusChanged(boost::shared_ptr<_TransportItemStatus> status) const override {
        if (before_) before_(*status);
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back(*status);
        changed_.notify_all();
    }
    std::vector<_TransportItemStatus> Reports() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    // Waits until a report of `id` has a status of 3 or 4.
    bool WaitForEnd(int id, int timeout_ms) const {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate scans the reports kept so far, so an end that came before this call is
        // found without waiting.
        return changed_.wait_for(lock, qnd_test::Scaled(timeout_ms), [&] {
            for (auto const& r : reports_)
                if (r.transfer_id == id && (r.status == 3 || r.status == 4)) return true;
            return false;
        });
    }

    // Runs before each report is kept (set before the upload starts).
    std::function<void(_TransportItemStatus const&)> before_;

  private:
    // Mutable because the listener callback is const and still has to record.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::vector<_TransportItemStatus> reports_;  // guarded by mutex_
};

// Fixture for the upload tests: it shortens the time-outs so that failures show quickly, registers
// the recorder as the transport listener and provides a temporary directory for source files.
// CheckSequence holds the rules that the report sequences of successful and failed uploads share.
class UploadTest : public qnd_test::MscpNetworkTest {
  protected:
    void SetUp() override {
        // The base class starts the network stack first; the settings below are changed on top of
        // that.
        qnd_test::MscpNetworkTest::SetUp();
        lontavo::mscp::MSCPSettings settings = lontavo::mscp::GetMSCPSettings();
        settings.post_answer_timeout_ms = 500;
        settings.get_piece_timeout_ms = 1000;
        settings.post_destroy_delay_ms = 200;
        settings.get_destroy_delay_ms = 200;
        lontavo::mscp::SetMSCPSettings(settings);
        // Kept as found, so that TearDown can put the streaming settings back even after a test
        // has changed them again.
        streaming_ = qnd_upnp::streaming::GetStreamingSettings();
        qnd_upnp::streaming::StreamingSettings shorter = streaming_;
        shorter.sync_io_timeout_ms = 800;
        shorter.sync_connect_timeout_ms = 800;
        qnd_upnp::streaming::SetStreamingSettings(shorter);
        // The listener is a plain pointer into this fixture, so it has to be unregistered before
        // the fixture goes away.
        MscpStreamingClient::SetTransportStatusListener(&recorder_);
        dir_ = qnd_test::MakeTempDir("qnd-upload");
    }
    void TearDown() override {
        // Sessions are stopped while the recorder is still registered. Then the listener is
        // removed, and after that the hook is cleared. Clearing the hook earlier could change it
        // while a report is using it.
        MscpStreamingClient::StopAllSession();
        MscpStreamingClient::SetTransportStatusListener(nullptr);
        recorder_.before_ = nullptr;
        qnd_upnp::streaming::SetStreamingSettings(streaming_);
        qnd_test::RemoveTempDir(dir_);
        qnd_test::MscpNetworkTest::TearDown();
    }
    // A file of `size` pattern bytes; its path.
    std::string File(unsigned long long size) {
        // The size is part of the name, so files of different sizes can exist side by side in one
        // test; asking for the same size again writes the same path.
        const std::string path = dir_ + "/source-" + std::to_string(size) + ".bin";
        qnd_test::WriteFile(path, qnd_test::NginxPeer::Pattern(size));
        return path;
    }
    // The reports of one upload.
    std::vector<_TransportItemStatus> ReportsOf(int id) {
        std::vector<_TransportItemStatus> out;
        for (auto const& r : recorder_.Reports())
            if (r.transfer_id == id) out.push_back(r);
        return out;
    }
    // Checks the rules every report sequence keeps; the final status (0 when none).
    int CheckSequence(int id) {
        // Progress (status 2) must rise strictly, stay at 99 or below and stop once an end was
        // seen. For example 0, 40, 99 followed by status 3 at 100 passes, while 40, 40 fails.
        // Other reports must be 3 or 4.
        std::vector<_TransportItemStatus> reports = ReportsOf(id);
        // Starting at -1 lets a first progress report of 0 percent pass the strict comparison.
        int last = -1, final = 0;
        for (auto const& r : reports) {
            if (r.status == 2) {
                EXPECT_GT(r.percentage, last);
                EXPECT_LE(r.percentage, 99) << "100 % before the destination's answer";
                EXPECT_EQ(0, final) << "progress after the end";
                last = r.percentage;
            } else {
                EXPECT_TRUE(r.status == 3 || r.status == 4) << r.status;
                if (r.status == 3) {
                    EXPECT_EQ(100, r.percentage);
                }
                // The first end decides the result. A repeated end is accepted, since a failed
                // upload reports its failure a second time when the session goes.
                if (final == 0) final = r.status;
            }
        }
        return final;
    }
    TransportRecorder recorder_;
    qnd_upnp::streaming::StreamingSettings streaming_;
    std::string dir_;
};

// One case of an upload from a local file: how the destination behaves, how many bytes the file
// has and which end the listener must see (3 for success, 4 for failure).
struct LocalRow {
    const char* name;
    UploadSink::Script script;
    unsigned long long size;
    int status;  // final status reported
};

// GoogleTest finds this overload by argument lookup and prints the row's name in messages in place
// of the raw bytes of the struct.
void PrintTo(LocalRow const& row, std::ostream* out) {
    *out << row.name;
}

class LocalUploadTest : public UploadTest, public ::testing::WithParamInterface<LocalRow> {};

// Starts from the default script and lets the caller change single fields, so a row spells out
// just what differs from a destination that continues and answers 200.
UploadSink::Script Sink(std::function<void(UploadSink::Script&)> edit) {
    UploadSink::Script script;
    edit(script);
    return script;
}

TEST_P(LocalUploadTest, StatusFollowsTheDestinationsAnswers) {
    QND_REQUIRE_PRIVATE_NETWORK();
    LocalRow const& row = GetParam();
    // Declared before the upload starts and destroyed at the end of the test, so the destination
    // is there for the whole transfer.
    UploadSink sink(row.script);
    const std::string source = File(row.size);
    int id = 0;
    ASSERT_EQ(0, MscpStreamingClient::PostObject(sink.Url(), source, "audio/mpeg", id));
    ASSERT_TRUE(recorder_.WaitForEnd(id, 10000));
    EXPECT_EQ(row.status, CheckSequence(id));
    std::vector<std::string> headers = sink.Headers();
    ASSERT_FALSE(headers.empty());
    const std::string& request = headers[0];
    // A result of 0 means that the request starts with this line, not merely that it contains it.
    EXPECT_EQ(0u, request.find("POST /upload/1 HTTP/1.1\r\n"));
    for (const char* line : {"Accept: */*\r\n", "Connection: close\r\n", "Expect: 100-continue\r\n",
                             "Content-Type: audio/mpeg\r\n", "User-Agent: DLNA-Host\r\n"})
        EXPECT_NE(std::string::npos, request.find(line)) << line << request;
    EXPECT_NE(std::string::npos, request.find("Host: 127.0.0.1:" + std::to_string(sink.Port())));
    // An empty file is posted without a Content-Length. The sink then takes the length as 0 and
    // answers right after the header, so this row still ends in success.
    if (row.size > 0)
        EXPECT_NE(std::string::npos, request.find("Content-Length: " + std::to_string(row.size)));
    else
        EXPECT_EQ(std::string::npos, request.find("Content-Length"));
    // Left out for a destination that answers early: it closes without reading a body, so there is
    // no byte count or digest to compare.
    if (row.status == 3 && !row.script.answer_before_body) {
        EXPECT_EQ(static_cast<long long>(row.size), sink.BodyBytes());
        EXPECT_EQ(qnd_test::Sha256Hex(qnd_test::NginxPeer::Pattern(row.size)), sink.BodySha());
        std::vector<_TransportItemStatus> reports = ReportsOf(id);
        // The last report of a success must carry the full size in both counters, also for the
        // empty file.
        EXPECT_EQ(row.size, reports.back().bytes_sent);
        EXPECT_EQ(static_cast<int64_t>(row.size), reports.back().file_size);
    }
    // The session goes after its delay, and an upload that did not complete says so again.
    EXPECT_TRUE(qnd_test::WaitUntil([] { return MscpStreamingClient::SessionCount() == 0; }, 3000));
}

// The rows at 65536 and 65537 bytes check both sides of a piece boundary. The silent destination
// keeps its connection open, so that failure has to come from the uploader's own time-out. A 200
// without a 100 Continue counts as success here although no body was read. The reset comes after
// about 100000 of 400000 bytes, well inside the body.
INSTANTIATE_TEST_SUITE_P(
    Destinations, LocalUploadTest,
    ::testing::Values(
        LocalRow{"ContinueThenOk", UploadSink::Script(), 300001, 3},
        LocalRow{"OnePieceExactly", UploadSink::Script(), 65536, 3},
        LocalRow{"OneBytePastAPiece", UploadSink::Script(), 65537, 3},
        LocalRow{"EmptyFile", UploadSink::Script(), 0, 3},
        LocalRow{"ContinueThenServerError",
                 Sink([](UploadSink::Script& s) { s.final_status = 500; }), 200000, 4},
        LocalRow{"NoContinueTimesOut", Sink([](UploadSink::Script& s) { s.silent = true; }), 1000,
                 4},
        LocalRow{"OkWithoutContinue",
                 Sink([](UploadSink::Script& s) { s.answer_before_body = true; }), 1000, 3},
        LocalRow{"RefusedAtOnce", Sink([](UploadSink::Script& s) {
                     s.answer_before_body = true;
                     s.final_status = 403;
                 }),
                 1000, 4},
        LocalRow{"ResetMidBody", Sink([](UploadSink::Script& s) { s.reset_after = 100000; }),
                 400000, 4}));

TEST_F(UploadTest, UnreachableDestinationEndsAtOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // A port that was just found free, with no server started on it.
    const int port = qnd_test::FreeTcpPort();
    int id = 0;
    const int rc = MscpStreamingClient::PostObject(
        "http://127.0.0.1:" + std::to_string(port) + "/upload", File(1000), "audio/mpeg", id);
    // Both outcomes are accepted: PostObject may refuse the upload directly, or take it and report
    // the failure through the listener. In the second case the end must come within the wait.
    if (rc == 0) {
        ASSERT_TRUE(recorder_.WaitForEnd(id, 3000));
        EXPECT_EQ(4, CheckSequence(id));
    }
    // These three are turned down by the call itself with 1: a destination without a port, a port
    // that is not a number and a source file that does not exist.
    EXPECT_EQ(
        1, MscpStreamingClient::PostObject("http://127.0.0.1/upload", File(10), "audio/mpeg", id));
    EXPECT_EQ(1, MscpStreamingClient::PostObject("http://127.0.0.1:8x/upload", File(10),
                                                 "audio/mpeg", id));
    EXPECT_EQ(1, MscpStreamingClient::PostObject("http://127.0.0.1:80/upload",
                                                 dir_ + "/missing.bin", "audio/mpeg", id));
}

// One case of an upload whose source is a URL. The size is the length of the source's body and,
// where chunked is false, also the Content-Length expected at the destination.
struct WebRow {
    const char* name;
    std::string source_path;
    UploadSink::Script script;
    int status;
    bool chunked;
    unsigned long long size;
};

void PrintTo(WebRow const& row, std::ostream* out) {
    *out << row.name;
}

class WebUploadTest : public UploadTest, public ::testing::WithParamInterface<WebRow> {};

TEST_P(WebUploadTest, WebSourcesAreForwardedPieceByPiece) {
    QND_REQUIRE_PRIVATE_NETWORK();
    WebRow const& row = GetParam();
    // The source is a separate HTTP server on its own port, so the uploader is a client on both
    // sides: it reads from this peer and posts to the sink.
    qnd_test::PythonHttpPeer source("127.0.0.1", qnd_test::FreeTcpPort());
    ASSERT_TRUE(source.Start()) << source.Error();
    UploadSink sink(row.script);
    int id = 0;
    ASSERT_EQ(0, MscpStreamingClient::PostObject(sink.Url(), source.Base() + row.source_path,
                                                 "video/mp4", id));
    ASSERT_TRUE(recorder_.WaitForEnd(id, 10000));
    EXPECT_EQ(row.status, CheckSequence(id));
    std::vector<std::string> got = source.Requests();
    ASSERT_FALSE(got.empty());
    // The source's Host carries no port.
    const std::string::size_type host = got[0].find("Host: 127.0.0.1");
    ASSERT_NE(std::string::npos, host) << got[0];
    EXPECT_TRUE(got[0][host + 15] == '\r' || got[0][host + 15] == '\n') << got[0];
    std::vector<std::string> headers = sink.Headers();
    // With a failing source the destination must not see a request header at all, so the checks on
    // the forwarded request do not apply.
    if (row.source_path.find("/status/") == 0) {
        EXPECT_TRUE(headers.empty()) << "a failed source is not forwarded";
        return;
    }
    ASSERT_FALSE(headers.empty());
    const std::string& request = headers[0];
    EXPECT_NE(std::string::npos, request.find("Expect: 100-continue\r\n"));
    EXPECT_NE(std::string::npos, request.find("Host: 127.0.0.1:" + std::to_string(sink.Port())));
    // The two framings exclude each other: a chunked request must not carry the expected
    // Content-Length, and a request with a length must not be chunked.
    EXPECT_EQ(row.chunked, request.find("Transfer-Encoding: chunked\r\n") != std::string::npos);
    EXPECT_EQ(!row.chunked,
              request.find("Content-Length: " + std::to_string(row.size)) != std::string::npos);
    if (row.status == 3) {
        // The sink removes the chunk framing before it hashes, so the same comparison serves both
        // kinds of source.
        EXPECT_EQ(qnd_test::Sha256Hex(qnd_test::NginxPeer::Pattern(row.size)), sink.BodySha());
        for (auto const& r : ReportsOf(id)) {
            if (row.chunked) {
                EXPECT_NE(2, r.status) << "a chunked source has no percentage";
            }
        }
    }
}

// The path selects how the source frames its body, and the number in it is the body size or the
// status code. The last row expects 4 for a destination that answers 200 before the body, whereas
// the same answer to a local file counts as success.
INSTANTIATE_TEST_SUITE_P(
    Sources, WebUploadTest,
    ::testing::Values(
        WebRow{"Plain", "/plain/300000", UploadSink::Script(), 3, false, 300000},
        WebRow{"Chunked", "/chunked/300000", UploadSink::Script(), 3, true, 300000},
        // No length and not chunked: the body ends with the connection, so
        // it can only be forwarded chunked.
        WebRow{"CloseDelimited", "/close/300000", UploadSink::Script(), 3, true, 300000},
        WebRow{"SourceNotFound", "/status/404", UploadSink::Script(), 4, false, 0},
        WebRow{"DestinationFails", "/plain/100000",
               Sink([](UploadSink::Script& s) { s.final_status = 500; }), 4, false, 100000},
        WebRow{"DestinationNeverContinues", "/plain/1000",
               Sink([](UploadSink::Script& s) { s.silent = true; }), 4, false, 1000},
        WebRow{"DestinationRefusesBeforeBody", "/plain/1000", Sink([](UploadSink::Script& s) {
                   s.answer_before_body = true;
                   s.final_status = 200;
               }),
               4, false, 1000}));

TEST_F(UploadTest, AStopReportsTheEndAndFreesTheSession) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // The pause before reads slows the destination down, so that the upload of 4000000 bytes is
    // still running when it is stopped.
    UploadSink sink(Sink([](UploadSink::Script& s) { s.read_delay_ms = 20; }));
    int id = 0;
    ASSERT_EQ(0, MscpStreamingClient::PostObject(sink.Url(), File(4000000), "audio/mpeg", id));
    // Waits for a first report, which shows that the transfer is under way before the stop.
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return !ReportsOf(id).empty(); }, 5000));
    ASSERT_EQ(0, MscpStreamingClient::StopStreamingClientSession(id));
    // Checked without waiting: after a stop the session must be gone when the call returns, not
    // after the destroy delay. A second stop with the same id therefore finds nothing and returns
    // 1.
    EXPECT_EQ(0u, MscpStreamingClient::SessionCount());
    EXPECT_EQ(1, MscpStreamingClient::StopStreamingClientSession(id));
    std::vector<_TransportItemStatus> reports = ReportsOf(id);
    ASSERT_FALSE(reports.empty());
    // Read straight after the stop, so the end must have been delivered before the call returned.
    EXPECT_EQ(4, reports.back().status);
    // The condition is constantly false, so this is a plain pause. It is longer than the 200 ms
    // destroy delay from SetUp, so a late report from the clean-up would show up in the count.
    qnd_test::WaitUntil([] { return false; }, 300);
    EXPECT_EQ(reports.size(), ReportsOf(id).size()) << "reports after the stop";
}

// A progress report the listener is still busy with when the application stops the upload:
// the stop returns only once that report was delivered, and the end comes after it.
TEST_F(UploadTest, AStopWaitsForAProgressReportUnderWayAndEndsTheReports) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Handshake between two threads: the listener sets held once it is inside a progress report,
    // and the test sets release to let it go on.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false, release = false;  // guarded by mutex
        void Release() {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
            changed.notify_all();
        }
    };
    // Shared with the listener, and released however the test ends.
    auto hold = std::make_shared<Hold>();
    // Owns no memory: its deleter just calls Release. A failed ASSERT leaves the test early, and
    // the listener thread would otherwise sit in its wait until the time-out. As hold is declared
    // before it, the pointer is still valid when the deleter runs.
    std::unique_ptr<Hold, std::function<void(Hold*)> > released(hold.get(),
                                                                [](Hold* h) { h->Release(); });
    // Captures the shared pointer by value, so the state outlives the test body for as long as the
    // hook is set.
    recorder_.before_ = [hold](_TransportItemStatus const& status) {
        if (status.status != 2) return;
        std::unique_lock<std::mutex> lock(hold->mutex);
        // The first progress report is the one that blocks; later ones pass straight through.
        if (hold->held) return;
        hold->held = true;
        hold->changed.notify_all();
        // Waiting gives up the mutex, which lets Release take it. The bound keeps the delivering
        // thread from hanging if no release comes.
        hold->changed.wait_for(lock, qnd_test::Scaled(10000), [&] { return hold->release; });
    };
    UploadSink sink(Sink([](UploadSink::Script& s) { s.read_delay_ms = 20; }));
    int id = 0;
    ASSERT_EQ(0, MscpStreamingClient::PostObject(sink.Url(), File(4000000), "audio/mpeg", id));
    {
        std::unique_lock<std::mutex> lock(hold->mutex);
        // The stop must not start before the listener is inside the report, or there would be
        // nothing for it to wait for.
        ASSERT_TRUE(
            hold->changed.wait_for(lock, qnd_test::Scaled(5000), [&] { return hold->held; }));
    }
    // Runs on its own thread because the call is expected to block until the report is released
    // below.
    std::future<int> stop = std::async(
        std::launch::async, [id] { return MscpStreamingClient::StopStreamingClientSession(id); });
    // Still being blocked after 300 ms is the wanted result here.
    EXPECT_EQ(std::future_status::timeout, stop.wait_for(std::chrono::milliseconds(300)))
        << "the stop returned while its upload's progress was still being delivered";
    hold->Release();
    ASSERT_EQ(0, stop.get());
    std::vector<_TransportItemStatus> reports = ReportsOf(id);
    // Exactly two: the held progress report, which is recorded after its hook returns, and the
    // end. Further progress between them would mean that the upload went on reporting during the
    // stop.
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ(2, reports.front().status);
    EXPECT_EQ(4, reports.back().status);
}

// The engine's client ids wrap from 999 to 101: with the engine started near the limit the
// uploads pass the wrap, and their transfer ids still only grow.
TEST_F(UploadTest, TransferIdsAreNeverHandedOutTwice) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_upnp::streaming::StreamingSettings nearTheLimit =
        qnd_upnp::streaming::GetStreamingSettings();
    // Counting on from 997 gives 997, 998, 999, 101, 102, so five ids in a row cross the wrap.
    // Transfer ids copied from them would fail the comparison below at the fourth upload.
    nearTheLimit.first_client_id = 997;
    qnd_upnp::streaming::SetStreamingSettings(nearTheLimit);
    // The engine is restarted so that it begins with the first id set above.
    qnd_upnp::streaming::TerminateStreamingManager();
    qnd_upnp::streaming::InitializeStreamingManager();
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i) {
        UploadSink sink{UploadSink::Script()};
        int id = 0;
        ASSERT_EQ(0, MscpStreamingClient::PostObject(sink.Url(), File(100), "audio/mpeg", id));
        ASSERT_TRUE(recorder_.WaitForEnd(id, 5000));
        if (!ids.empty()) {
            EXPECT_GT(id, ids.back());
        }
        ids.push_back(id);
        // Ends the session before the next upload and before this round's sink is destroyed.
        MscpStreamingClient::StopAllSession();
    }
}

// A sparse file above 4 GiB: the counters are 64-bit from the file size to the reports.
TEST_F(UploadTest, ASparseFileAboveFourGibIsPostedWhole) {
    QND_REQUIRE_PRIVATE_NETWORK();
    lontavo::mscp::MSCPSettings settings = lontavo::mscp::GetMSCPSettings();
    settings.piece_size = 1 << 20;  // fewer round trips; the piece logic is the same
    // Replaces the 500 ms from SetUp, which is short for a transfer of this size.
    settings.post_answer_timeout_ms = 5000;
    lontavo::mscp::SetMSCPSettings(settings);
    const std::string path = dir_ + "/sparse.bin";
    // 4294967296 + 12345 = 4294979641 bytes. A 32-bit counter would hold just 12345, so a
    // truncated size shows up clearly in the checks.
    const long long size = (4LL << 30) + 12345;
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Extends the empty file without writing data. The hole reads as zeros and takes up hardly any
    // disk space.
    ASSERT_EQ(0, ::ftruncate(fd, size));
    ::close(fd);
    // Hashing more than 4 GiB would slow the test down; the byte count is what matters here.
    UploadSink sink(Sink([](UploadSink::Script& s) { s.hash = false; }));
    int id = 0;
    ASSERT_EQ(0, MscpStreamingClient::PostObject(sink.Url(), path, "video/mp4", id));
    // The same 240 seconds as the sink's own deadline for one connection.
    ASSERT_TRUE(recorder_.WaitForEnd(id, 240000));
    EXPECT_EQ(3, CheckSequence(id));
    EXPECT_EQ(size, sink.BodyBytes());
    EXPECT_NE(std::string::npos, sink.Headers()[0].find("Content-Length: " + std::to_string(size)));
    std::vector<_TransportItemStatus> reports = ReportsOf(id);
    EXPECT_EQ(static_cast<uint64_t>(size), reports.back().bytes_sent);
    EXPECT_EQ(size, reports.back().file_size);
    // Beyond 4 GiB the percentage still grows: the 32-bit wrap would have reset it.
    EXPECT_GE(reports.size(), 90u);
}

// A file that shrinks while it is posted: the short read ends the upload as failed at once.
TEST_F(UploadTest, AShortReadEndsTheUploadAsFailed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    UploadSink sink(Sink([](UploadSink::Script& s) { s.read_delay_ms = 30; }));
    // Large enough that the first progress report comes well before the socket buffers hold
    // the rest of the file.
    const std::string path = File(40000000);
    int id = 0;
    // The upload starts with the full 40000000 bytes as its size, before the file is cut.
    ASSERT_EQ(0, MscpStreamingClient::PostObject(sink.Url(), path, "audio/mpeg", id));
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return !ReportsOf(id).empty(); }, 5000));
    // Cut while the upload is running: the file now ends at 200000 bytes, so the promised length
    // can no longer be read. The sink would go on waiting for the rest, so the failure has to come
    // from the uploader.
    ASSERT_EQ(0, ::truncate(path.c_str(), 200000));
    ASSERT_TRUE(recorder_.WaitForEnd(id, 10000));
    EXPECT_EQ(4, CheckSequence(id));
    // A failed upload must also give up its session after the destroy delay, without a stop from
    // the application.
    EXPECT_TRUE(qnd_test::WaitUntil([] { return MscpStreamingClient::SessionCount() == 0; }, 3000));
}

}  // namespace
