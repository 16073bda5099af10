// The content server live: refusals and who may fetch, the DLNA and caption headers, HTTP
// versions and chunked answers, the interface events reported to the owner, the session map,
// and the lock order against the engine's interface reports.

#include "content_server/ContentHeaders.h"
#include "content_server/ContentInfo.h"
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "streaming/StreamingInterface.h"
#include "tests/content_server/ContentHarness.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TwoHosts.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace content_test {
namespace {

using lontavo::mrcp::MRCPServer;
namespace nl = qnd_upnp::network_layer;

// The tests share the fixture's running server_ at ip_ and port_ and its recording owner_. Tests
// that need a real subnet or an interface that can go away start a second MRCPServer on the near
// end of a PeerHost link instead.
class ServerTest : public ContentServerFixture {};

// A refusal is more than its status: the connection is closed, and the reply carries neither a
// body nor a Content-Type. The log line checked at the end comes from the rows whose path leads to
// no published content.
TEST_F(ServerTest, UnusableRequestsAreRefusedWithClose) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string token = Publish(WriteFile("clip.mp4", 10), "video/mp4");
    // With an empty token the row without a Host header would ask for "/", which gets 400 anyway,
    // so it would pass without testing the missing header.
    ASSERT_FALSE(token.empty());
    // The last row asks for bytes from offset 10 of a 10-byte file. Its valid offsets are 0 to 9,
    // so the range cannot be satisfied and the answer is 416 rather than 400.
    struct Row {
        std::string request;
        int status;
    } const rows[] = {
        {GetRequest("GET", "/4242424242", HostValue()), 400},
        {GetRequest("GET", "/", HostValue()), 400},
        {GetRequest("GET", "http://" + HostValue(), HostValue()), 400},
        {"GET /" + token + " HTTP/1.1\r\nConnection: close\r\n\r\n", 400},  // no Host
        // (Range values an origin server ignores are rows of the live range table.)
        {GetRequest("GET", "/" + token, HostValue(), {"Range: bytes=10-"}), 416},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.request);
        Reply reply = Exchange(ip_, port_, row.request);
        EXPECT_EQ(row.status, reply.status);
        EXPECT_EQ("close", reply.Header("Connection"));
        EXPECT_TRUE(reply.closed);
        EXPECT_TRUE(reply.body.empty());
        EXPECT_FALSE(reply.Has("Content-Type"));
    }
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Retrieving content info failed for path"));
}

// Three spellings of one resource must reach the same token: with a query and fragment appended,
// with a percent escape inside, and as an absolute URI.
TEST_F(ServerTest, QueryAndEscapesFindTheToken) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string token = Publish(WriteFile("clip.mp4", 10), "video/mp4");
    // Escapes the first character of the token. This needs a decimal digit there, since the digits
    // are 0x30 to 0x39 in ASCII: a token starting with 7 becomes "%37" plus the rest, which
    // decodes to the same token.
    std::string escaped = "%3" + token.substr(0, 1) + token.substr(1);
    for (std::string target :
         {"/" + token + "?start=0#frag", "/" + escaped, "http://" + HostValue() + "/" + token}) {
        Reply reply = Exchange(ip_, port_, GetRequest("GET", target, HostValue()));
        EXPECT_EQ(200, reply.status) << target;
        EXPECT_EQ(10u, reply.body.size()) << target;
    }
}

// Only the serving interface's subnet, and only by the server's own address and port.
TEST_F(ServerTest, StrangersAndForeignHostsGet403) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost peer(0);
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    // The engine is told of the link before the server starts on its address; the same order is
    // used wherever a test brings up a LAN server.
    ASSERT_EQ(0, nl::NotifyNICAdded(peer.NearName(), peer.NearIp(), peer.Netmask()));
    MRCPServer lan;
    ASSERT_EQ(0, lan.StartMRCPServer(peer.NearIp(), 3434));
    std::string lan_ip;
    lan.GetIP(lan_ip);
    ASSERT_EQ(peer.NearIp(), lan_ip);
    lontavo::profile_utils::LocalContentInfo content;
    content.path = WriteFile("film.mp4", 1000);
    content.mime_type = "video/mp4";
    std::string uri, art;
    MRCPServer::CaptionMap captions;
    lan.GenerateURI(&content, lontavo::mrcp::MRCP_LOCAL_CONTENT, "", uri, captions, art);
    std::string target = uri.substr(uri.find('/', 7));
    std::string host = lan_ip + ":3434";

    // The far end of the link is on the subnet: served.
    std::string served;
    // Runs the request from the far end of the link. Status and body size are folded into one
    // string, so a single comparison outside the lambda checks both.
    peer.RunInside([&] {
        Reply reply = Exchange(lan_ip, 3434, GetRequest("GET", target, host));
        served = std::to_string(reply.status) + " " + std::to_string(reply.body.size());
    });
    EXPECT_EQ("200 1000", served);
    // The rows reuse the target that has just been served, so a 403 can come only from the source
    // address or the Host value, not from a bad token.
    struct Row {
        std::string source;
        std::string host;
        int status;
    } const rows[] = {
        {"127.0.0.1", host, 403},                  // a loopback peer at a LAN address
        {"", lan_ip + ":80", 403},                 // another port
        {"", "media.attacker.example:3434", 403},  // a name (DNS rebinding)
        {"", "10.60.0.99:3434", 403},              // another address
        {"", host, 200},                           // this host itself, asking properly
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.source + " " + row.host);
        Reply reply = Exchange(lan_ip, 3434, GetRequest("GET", target, row.host), row.source);
        EXPECT_EQ(row.status, reply.status);
        EXPECT_EQ("close", reply.Header("Connection"));
        // The row that is served carries the film in its body, so emptiness is asked of the
        // refusals alone.
        if (row.status == 403) {
            EXPECT_TRUE(reply.body.empty());
        }
    }
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Request refused: peer [127.0.0.1]"));
}

// contentFeatures for each media kind, the vendor flags of a playlist document, and the caption
// URI of a video with an .srt and an .smi beside it.
TEST_F(ServerTest, DlnaAndCaptionHeaders) {
    QND_REQUIRE_PRIVATE_NETWORK();
    WriteText("film.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
    WriteText("film.smi", "<SAMI><BODY><SYNC Start=1000><P>Hello</SAMI>");
    MRCPServer::CaptionMap captions;
    // Both subtitle files must exist before the video is published, because the caption map is
    // filled by that call. It gets one entry per subtitle, which is why two are expected.
    std::string video = Publish(WriteFile("film.mp4", 100), "video/mp4", "", "", &captions);
    ASSERT_EQ(2u, captions.size());
    // Of the two caption URIs it is the .smi one that the CaptionInfo.qor header must carry, as
    // the rows below expect.
    std::string smi_uri = captions["smi"];
    std::string audio = Publish(WriteFile("song.mp3", 100), "audio/mpeg",
                                "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01");
    std::string image = Publish(WriteFile("photo.jpg", 100), "image/jpeg");
    lontavo::profile_utils::Item::ItemType image_kind = lontavo::profile_utils::Item::IMAGE;
    std::string playlist_uri;
    std::string playlist_path = WriteText("slides-playlist.xml", "<playlist/>");
    // This overload takes a path, a MIME type and an item kind. The kind matters here: the
    // document is text/xml, yet IMAGE leads to the DIDL_S_IMAGE flags expected below.
    server_->GenerateURI(playlist_path, "text/xml", lontavo::mrcp::MRCP_LOCAL_CONTENT, image_kind,
                         playlist_uri);
    // The token is whatever follows the last slash of the URI, and the rows put the leading slash
    // back when they build their requests.
    std::string playlist = playlist_uri.substr(playlist_uri.rfind('/') + 1);

    // The audio row's features are the fourth field of the protocol info it was published with,
    // the part after the third colon. The caption is sent when getCaptionInfo.qor is absent or 1
    // and left out when it is "no". The image was published without protocol info and gets "*".
    struct Row {
        std::string token;
        std::vector<std::string> extra;
        char const* type;
        char const* features;
        std::string caption;  // "" for none
    } const rows[] = {
        {video, {}, "video/mp4", "DLNA.ORG_OP=01", smi_uri},
        {video, {"getCaptionInfo.qor: 1"}, "video/mp4", "DLNA.ORG_OP=01", smi_uri},
        {video, {"getCaptionInfo.qor: no"}, "video/mp4", "DLNA.ORG_OP=01", ""},
        {audio,
         {"getcontentFeatures.dlna.org: 1"},
         "audio/mpeg",
         "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01",
         ""},
        {image, {}, "image/jpeg", "*", ""},
        {playlist,
         {},
         "text/xml",
         "CORVANE.COM_PN=QOR_DIDL_S_IMAGE;CORVANE.COM_DIDL_S_IMAGE=1;CORVANE.COM_DIDLSIMAGE=1",
         ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.type);
        // HEAD gives the same headers without the content, so a body in the reply would be an
        // error here.
        Reply reply =
            Exchange(ip_, port_, GetRequest("HEAD", "/" + row.token, HostValue(), row.extra));
        EXPECT_EQ(200, reply.status);
        EXPECT_EQ(row.type, reply.Header("Content-Type"));
        EXPECT_EQ(row.features, reply.Header("contentFeatures.dlna.org"));
        EXPECT_EQ(row.caption, reply.Header("CaptionInfo.qor"));
        EXPECT_TRUE(reply.body.empty());
    }
    // The caption URI serves the subtitle itself.
    std::string smi_token = smi_uri.substr(smi_uri.rfind('/') + 1);
    Reply subtitle = Exchange(ip_, port_, GetRequest("GET", "/" + smi_token, HostValue()));
    EXPECT_EQ(200, subtitle.status);
    EXPECT_EQ("text/plain", subtitle.Header("Content-Type"));
    EXPECT_EQ("<SAMI><BODY><SYNC Start=1000><P>Hello</SAMI>", subtitle.body);
}

TEST_F(ServerTest, VersionsAndChunkedAnswers) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string token = Publish(WriteFile("clip.mp4", 5000), "video/mp4");
    // An HTTP/1.0 request is served without a Host header, while the same omission under HTTP/1.1
    // is refused with 400. The plain answer keeps the client's version in its status line.
    Reply old = Exchange(ip_, port_, "GET /" + token + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ("HTTP/1.0 200 OK", old.status_line);
    EXPECT_EQ(5000u, old.body.size());
    Reply ranged = Exchange(ip_, port_, "GET /" + token + " HTTP/1.0\r\nRange: bytes=0-9\r\n\r\n");
    // A range changes the version of the answer: even to a 1.0 client the 206 goes out as
    // HTTP/1.1. Position 0 makes the search a prefix check, and bytes 0-9 are inclusive, hence 10
    // bytes.
    EXPECT_EQ(0u, ranged.status_line.find("HTTP/1.1 206"));
    EXPECT_EQ(10u, ranged.body.size());

    // The request's own Transfer-Encoding header is what asks for a chunked answer. It also
    // announces a chunked request body, so the zero-size chunk appended after the headers is
    // needed to end the request.
    Reply chunked = Exchange(
        ip_, port_,
        GetRequest("GET", "/" + token, HostValue(), {"Transfer-Encoding: chunked"}) + "0\r\n\r\n");
    EXPECT_EQ(200, chunked.status);
    EXPECT_EQ("chunked", chunked.Header("Transfer-Encoding"));
    // A chunked message carries its length in the chunks, so a Content-Length beside them would
    // contradict HTTP framing.
    EXPECT_FALSE(chunked.Has("Content-Length"));
    // Decode the chunks and compare with the file.
    std::string body;
    std::string::size_type at = 0;
    // Each turn reads a hexadecimal size, skips its CRLF, copies the data and skips the CRLF after
    // it. If the whole file came as one chunk, its size line would be "1388" (5000): line is 4,
    // the data starts at 6 and the next chunk at 5008. The zero-size chunk ends the loop.
    while (at < chunked.body.size()) {
        std::string::size_type line = chunked.body.find("\r\n", at);
        ASSERT_NE(std::string::npos, line);
        // strtoul stops at the carriage return or at a chunk extension, so the size line needs no
        // trimming first.
        unsigned long size = std::strtoul(chunked.body.c_str() + at, nullptr, 16);
        if (size == 0) break;
        body += chunked.body.substr(line + 2, size);
        at = line + 2 + size + 2;
    }
    ASSERT_EQ(5000u, body.size());
    // Compares with the generated content at each offset, so pieces that are swapped or repeated
    // are found although the total is right. ASSERT stops at the first wrong byte instead of
    // reporting thousands.
    for (std::size_t i = 0; i < body.size(); ++i) ASSERT_EQ(FileByte(i), body[i]) << i;
}

// A file that disappears or shrinks after it was published: the request is answered, and a
// file that ends early ends the response instead of sending garbage.
TEST_F(ServerTest, VanishedAndShrunkenFiles) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string gone_path = WriteFile("gone.mp4", 10);
    std::string gone = Publish(gone_path, "video/mp4");
    ::unlink(gone_path.c_str());
    Reply missing = Exchange(ip_, port_, GetRequest("GET", "/" + gone, HostValue()));
    // The token is still registered, so the answer is 404 for the missing file, not the 400 that
    // an unknown token gets.
    EXPECT_EQ(404, missing.status);
    EXPECT_TRUE(missing.closed);

    // 12 MiB is 12,582,912 bytes, far more than the client will have taken when the file is cut to
    // 1 MiB. Most of the response is then still to be read from the file.
    long long const size = 12LL << 20;
    std::string path = WriteFile("shrinks.mp4", static_cast<unsigned long long>(size));
    std::string token = Publish(path, "video/mp4");
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The small receive buffer is set before connect so that the connection starts with a small
    // window. The server then cannot push the whole film out before the truncation.
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, ip_.c_str(), &addr.sin_addr);
    ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    std::string request = GetRequest("GET", "/" + token, HostValue());
    ASSERT_EQ(static_cast<ssize_t>(request.size()), ::send(fd, request.data(), request.size(), 0));
    char first[64];
    pollfd p{fd, POLLIN, 0};
    // Waiting for the first bytes proves that the response has begun, so the truncation below hits
    // a transfer under way. Truncating earlier would test a shorter file instead.
    ASSERT_EQ(1, ::poll(&p, 1, 3000));
    ASSERT_GT(::recv(fd, first, sizeof first, 0), 0);
    ASSERT_EQ(0, ::truncate(path.c_str(), 1 << 20));
    // Counts the first read as a full 64 bytes. If it was shorter, the total is only higher, which
    // makes the later check against size stricter.
    long long received = static_cast<long long>(sizeof first);
    std::vector<char> buffer(1 << 16);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool closed = false;
    // A poll that times out is tried again until the deadline, so a slow server is tolerated while
    // one that keeps the connection open leaves closed false. An orderly end (0) and a reset (-1)
    // both count as closing.
    while (std::chrono::steady_clock::now() < deadline) {
        if (::poll(&p, 1, 1000) <= 0) continue;
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            closed = true;
            break;
        }
        received += n;
    }
    ::close(fd);
    EXPECT_TRUE(closed);
    // The count includes the response headers, so staying below the original size shows that the
    // missing part was not filled up with other bytes.
    EXPECT_LT(received, size);
    // Found between pieces by the session, or inside a piece by the engine sending the file.
    EXPECT_TRUE(qnd_platform::CapturedLogContains("ending response") ||
                qnd_platform::CapturedLogContains("ended before its piece"));
}

// The engine's interface events reach the owner; the registry outlives the listener, so every
// token is served again from the restarted listener.
TEST_F(ServerTest, InterfaceLossAndReturnReachTheOwner) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost peer(0);
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    ASSERT_EQ(0, nl::NotifyNICAdded(peer.NearName(), peer.NearIp(), peer.Netmask()));
    MRCPServer lan;
    // Points the recording owner at the local server for the length of this test; the last line
    // gives it back.
    owner_.server = &lan;
    ASSERT_EQ(0, lan.StartMRCPServer(peer.NearIp(), 3434));
    int first_id = 0;
    lan.GetServerId(first_id);
    std::string name;
    lan.GetInterfaceName(name);
    // The server was started by address, so the name it returns is the one announced for that
    // address in NotifyNICAdded.
    EXPECT_EQ(peer.NearName(), name);
    lontavo::profile_utils::LocalContentInfo content;
    content.path = WriteFile("film.mp4", 1000);
    content.mime_type = "video/mp4";
    std::string uri, art;
    MRCPServer::CaptionMap captions;
    lan.GenerateURI(&content, lontavo::mrcp::MRCP_LOCAL_CONTENT, "", uri, captions, art);
    std::string target = uri.substr(uri.find('/', 7));

    // Losing the interface must produce one report with start false and the old listener id, and
    // leave the server not running. The return is then the second report, which is why the waits
    // ask for 1 and 2.
    ASSERT_EQ(0, nl::NotifyNICRemoved(peer.NearName()));
    ASSERT_TRUE(owner_.WaitFor(1, 3000));
    EXPECT_FALSE(owner_.Reports()[0].start);
    EXPECT_EQ(first_id, owner_.Reports()[0].listener_id);
    EXPECT_FALSE(lan.IsServerRunning());

    ASSERT_EQ(0, nl::NotifyNICAdded(peer.NearName(), peer.NearIp(), peer.Netmask()));
    ASSERT_TRUE(owner_.WaitFor(2, 3000));
    RecordingOwner::Report back = owner_.Reports()[1];
    EXPECT_TRUE(back.start);
    EXPECT_EQ(peer.NearName(), back.interface_name);
    EXPECT_EQ(peer.NearIp(), back.address);
    // The restart gives a new listener id, so an owner that stored the old one must take the new
    // one from the report or from GetServerId.
    EXPECT_NE(first_id, back.listener_id);
    EXPECT_TRUE(lan.IsServerRunning());
    int second_id = 0;
    lan.GetServerId(second_id);
    EXPECT_EQ(back.listener_id, second_id);
    // Address and port come from the report rather than from the first start, while target is the
    // path generated before the loss.
    Reply reply =
        Exchange(back.address, back.port,
                 GetRequest("GET", target, back.address + ":" + std::to_string(back.port)));
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ(1000u, reply.body.size());
    // lan is destroyed when the test returns, and owner_ belongs to the fixture, so it must not
    // keep pointing there.
    owner_.server = server_.get();
}

TEST_F(ServerTest, SessionRemovalResults) {
    int listener = 0;
    server_->GetServerId(listener);
    // The two failures are told apart: an unknown listener id gives the server error, and a known
    // listener without that session gives the session error.
    EXPECT_EQ(STREAMING_SERVER_NOT_FOUND, MRCPServer::StopMRCPServerSession(424242, 1));
    {
        // map_mutex_ guards active_server_map_. The empty session map makes the listener known,
        // and the block releases the mutex before the next server call, because a boost::mutex
        // cannot be taken twice by one thread.
        boost::mutex::scoped_lock lock(lontavo::mrcp::map_mutex_);
        MRCPServer::active_server_map_[listener] = boost::make_shared<MRCPServer::SessionMap>();
    }
    // Clears what earlier calls logged, so both messages must come from the removal below. They
    // differ only in their last character and are both required.
    qnd_platform::ClearCapturedLog();
    EXPECT_EQ(STREAMING_SESSION_NOT_FOUND, MRCPServer::StopMRCPServerSession(listener, 999));
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Session not found!"));
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Session not found."));

    // A session's close runs with no registry lock held: it may use the registry itself (a
    // relay session's close stops its web client, which may take a while).
    struct Closing : lontavo::mrcp::HTTPGetSessionInterface {
        // The session has to release the request header it is handed, so even a stub that ignores
        // the request frees it.
        bool HandleHeader(qnd_upnp::streaming::ReqHeaderInfo* request) override {
            qnd_upnp::streaming::FreeRequestHeader(request);
            return true;
        }
        bool SendResponse() override { return true; }
        // The lookup's result does not matter. What counts is that the call returns: if the
        // registry lock were still held, closed would stay false.
        bool CloseSession() override {
            boost::shared_ptr<lontavo::mrcp::ContentInfo> info;
            MRCPServer::GetContentInfo("anything", info);
            closed = true;
            return true;
        }
        bool closed = false;
    };
    // The test keeps its own reference, so closed can still be read after the session has left the
    // map.
    boost::shared_ptr<Closing> closing = boost::make_shared<Closing>();
    {
        boost::mutex::scoped_lock lock(lontavo::mrcp::map_mutex_);
        (*MRCPServer::active_server_map_[listener])[5] = closing;
    }
    // The removal runs on another thread so that a deadlock shows as a timeout here instead of
    // hanging the test.
    auto removal = std::async(std::launch::async,
                              [&] { return MRCPServer::StopMRCPServerSession(listener, 5); });
    if (removal.wait_for(qnd_test::Scaled(3000)) != std::future_status::ready) {
        ADD_FAILURE() << "CloseSession ran under the registry lock";
        // The destructor of a future from std::async waits for its task, so returning from the
        // test would hang on the blocked removal. _Exit ends the process without running
        // destructors.
        std::_Exit(1);
    }
    EXPECT_EQ(0, removal.get());
    EXPECT_TRUE(closing->closed);
    EXPECT_EQ(0u, SessionCount());
}

// When the engine refuses to stop the listeners, nothing of the server changes.
TEST_F(ServerTest, RefusedStopChangesNothing) {
    QND_REQUIRE_PRIVATE_NETWORK();
    int listener = 0;
    server_->GetServerId(listener);
    struct Idle : lontavo::mrcp::HTTPGetSessionInterface {
        bool HandleHeader(qnd_upnp::streaming::ReqHeaderInfo* request) override {
            qnd_upnp::streaming::FreeRequestHeader(request);
            return true;
        }
        bool SendResponse() override { return true; }
        bool CloseSession() override { return true; }
    };
    {
        // The session is placed in the map by hand, giving the refused stop something it could
        // wrongly remove.
        boost::mutex::scoped_lock lock(lontavo::mrcp::map_mutex_);
        boost::shared_ptr<MRCPServer::SessionMap> sessions =
            boost::make_shared<MRCPServer::SessionMap>();
        (*sessions)[7] = boost::make_shared<Idle>();
        MRCPServer::active_server_map_[listener] = sessions;
    }
    // With the streaming manager terminated first, the engine can no longer stop the listeners,
    // which is how the refusal is provoked.
    ASSERT_EQ(0, qnd_upnp::streaming::TerminateStreamingManager());
    // Keeps the fixture's flag in step with the engine that has just been terminated.
    engine_ = false;
    // The caller learns of the refusal from the nonzero result. The server still counts as running
    // and session 7 stays in the map.
    EXPECT_NE(0, server_->StopMRCPServer());
    EXPECT_TRUE(server_->IsServerRunning());
    EXPECT_EQ(1u, SessionCount());
}

// Every served request leaves the session map when its connection ends (the engine reports
// SOCKET_CLOSED once per finished connection, a normal end included).
TEST_F(ServerTest, FinishedRequestsLeaveTheSessionMap) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string token = Publish(WriteFile("clip.mp4", 5 << 20), "video/mp4");
    for (char const* method : {"GET", "HEAD", "GET"}) {
        Reply reply = Exchange(ip_, port_, GetRequest(method, "/" + token, HostValue()));
        EXPECT_EQ(200, reply.status);
    }
    // The client may have its whole reply before the engine reports the closed socket, so the
    // count is polled for a while rather than read once.
    EXPECT_TRUE(qnd_test::WaitUntil([] { return SessionCount() == 0; }, 3000))
        << SessionCount() << " sessions left in the map";
}

// The owner's lock order: it holds its own lock while it calls the server (which calls the
// engine), and takes that lock inside the server's reports. With requests being served and
// the interface going and coming back, nothing may block for good.
TEST_F(ServerTest, OwnerLockAndInterfaceEventsDoNotDeadlock) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost peer(0);
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    ASSERT_EQ(0, nl::NotifyNICAdded(peer.NearName(), peer.NearIp(), peer.Netmask()));
    std::mutex owner_lock;  // stands for the owner's server-map lock
    MRCPServer lan;
    owner_.server = &lan;
    // Called inside the server's reports, this takes the owner's lock and drops it again. That is
    // the second half of the lock order under test.
    owner_.inside = [&] { std::lock_guard<std::mutex> hold(owner_lock); };
    {
        // Starts the server with the owner's lock held. std::mutex is not recursive, so a report
        // delivered on this thread during the start would block on itself.
        std::lock_guard<std::mutex> hold(owner_lock);
        ASSERT_EQ(0, lan.StartMRCPServer(peer.NearIp(), 3434));
    }
    std::string path = WriteFile("film.mp4", 256 << 10);
    std::string token = Publish(path, "video/mp4");
    std::atomic<bool> stop{false};
    // The workers are started and joined inside one asynchronous task, so the test thread stays
    // free to notice that they no longer finish.
    auto run = std::async(std::launch::async, [&] {
        std::vector<std::thread> workers;
        workers.emplace_back([&] {  // the owner publishing under its lock
            for (int i = 0; i < 200 && !stop; ++i) {
                // The guard lives until the end of the loop body, so the lock is also held during
                // the 2 ms sleep. This makes it likely that a report arrives while the owner is
                // busy: 200 rounds take at least 400 ms, as do the 10 interface rounds of 40 ms.
                std::lock_guard<std::mutex> hold(owner_lock);
                lontavo::profile_utils::LocalContentInfo content;
                content.path = path;
                content.mime_type = "video/mp4";
                std::string uri, art;
                MRCPServer::CaptionMap captions;
                lan.GenerateURI(&content, lontavo::mrcp::MRCP_LOCAL_CONTENT, "", uri, captions,
                                art);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        workers.emplace_back([&] {  // renderers fetching from the loopback server
            for (int i = 0; i < 100 && !stop; ++i) {
                // The reply is not looked at, since this worker is there to keep requests running
                // beside the other two.
                Exchange(ip_, port_, GetRequest("GET", "/" + token, HostValue()), "", 2000);
            }
        });
        workers.emplace_back([&] {  // the interface going and coming back
            for (int i = 0; i < 10 && !stop; ++i) {
                nl::NotifyNICRemoved(peer.NearName());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                nl::NotifyNICAdded(peer.NearName(), peer.NearIp(), peer.Netmask());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        for (std::thread& worker : workers) worker.join();
    });
    // Blocked workers cannot be joined, and the future's destructor would wait for them, so a
    // timeout ends the process at once.
    if (run.wait_for(qnd_test::Scaled(20000)) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock: the owner, the server and the engine block each other";
        std::_Exit(1);
    }
    // Quick changes may fold into fewer reports; what matters is that they were made at all.
    EXPECT_TRUE(owner_.WaitFor(2, 5000)) << owner_.Reports().size() << " reports";
    // The callback refers to owner_lock, a local of this test, so it is removed before that mutex
    // goes away.
    owner_.inside = nullptr;
    owner_.server = server_.get();
}

}  // namespace
}  // namespace content_test
