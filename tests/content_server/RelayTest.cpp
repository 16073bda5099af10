// The web relay live: relay ids and records, the cache file, and renderer requests for relayed
// content against local web sources (python sources and a proxy, nginx) on loopback in the
// test's own namespace.

#include "content_server/ContentServerSettings.h"
#include "content_server/MRCPServer.h"
#include "content_server/RelayCache.h"
#include "content_server/RelayCacheWriter.h"
#include "content_server/RelayHandler.h"
#include "content_server/RelayServerSession.h"
#include "content_server/RelaySessionManager.h"
#include "platform/LogCapture.h"
#include "tests/content_server/ContentHarness.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/PythonHttpPeer.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace content_test {
namespace {

using namespace lontavo::mrcp;
using qnd_test::NginxPeer;

class RelayTest : public ContentServerFixture {
  protected:
    void SetUp() override {
        ContentServerFixture::SetUp();
        if (HasFatalFailure()) return;
        settings_ = GetContentServerSettings();
        settings_.relay_connect_timeout_ms = 1000;
        settings_.relay_read_timeout_ms = 600;
        settings_.relay_redirect_pause_ms = 1;
        SetContentServerSettings(settings_);
        RelayHandler::GetInstance()->ClearRelayCache();
    }
    // Registers the web URI and forms its content-server token.
    std::string Relay(std::string const& web_uri, std::string const& mime = "audio/mpeg",
                      std::map<std::string, std::string> const& headers = {}) {
        std::string id;
        EXPECT_EQ(0, RelayHandler::GetInstance()->GenerateRelayId(web_uri, headers, mime, id));
        lontavo::profile_utils::LocalContentInfo content;
        content.path = id;
        std::string uri, art;
        MRCPServer::CaptionMap captions;
        server_->GenerateURI(&content, MRCP_RELAY_CONTENT, "", uri, captions, art);
        EXPECT_EQ("http://" + HostValue() + "/" + id, uri);
        return id;
    }
    Reply Get(std::string const& id, std::vector<std::string> const& extra = {},
              std::string const& method = "GET") {
        return Exchange(ip_, port_, GetRequest(method, "/" + id, HostValue(), extra), "", 10000);
    }
    long long CacheLength(std::string const& id) {
        struct stat info {};
        std::string path = settings_.relay_dir + "/cache/" + id;
        return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
    }
    std::string CacheBytes(std::string const& id) {
        std::ifstream in((settings_.relay_dir + "/cache/" + id).c_str(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    ContentServerSettings settings_;
};

TEST_F(RelayTest, RelayIdsAndRecords) {
    RelayHandler* relay = RelayHandler::GetInstance();
    std::string a, b;
    ASSERT_EQ(0, relay->GenerateRelayId("http://cdn.example/my song.mp3", {{"Cookie", "k=1"}},
                                        "audio/*", a));
    ASSERT_EQ(0, relay->GenerateRelayId("http://cdn.example/my%20song.mp3", {{"Cookie", "k=2"}},
                                        "video/mp4", b));
    EXPECT_EQ(a, b);
    boost::shared_ptr<ContentInfo> info;
    ASSERT_TRUE(MRCPServer::GetContentInfo(a, info));
    RelaySnapshot copy;
    ASSERT_TRUE(RelaySessionManager::Snapshot(info, copy));
    EXPECT_EQ("http://cdn.example/my%20song.mp3", copy.web_uri);
    EXPECT_EQ("audio/mpeg", copy.mime_type);
    EXPECT_EQ((std::map<std::string, std::string>{{"Cookie", "k=1"}}), copy.request_headers);
    EXPECT_TRUE(copy.cache);
    EXPECT_EQ(MRCP_INVALID_ARGUMENT, relay->GenerateRelayId("", {}, "", a));

    std::string unset;
    relay->GenerateRelayId("http://cdn.example/other", {}, "", unset);
    ASSERT_TRUE(MRCPServer::GetContentInfo(unset, info));
    RelaySessionManager::Snapshot(info, copy);
    EXPECT_EQ("empty", copy.mime_type);
    // The placeholder counts as unset: the probed type replaces it.
    RelaySessionManager::UpdateRelaySessionInfo(unset, "audio/x-mpeg", 1234, nullptr);
    RelaySessionManager::Snapshot(info, copy);
    EXPECT_EQ("audio/mpeg", copy.mime_type);
    EXPECT_EQ(lontavo::profile_utils::Item::AUDIO, copy.item_type);
    EXPECT_EQ(1234, copy.content_length);
    // A set type is kept; the item type follows it.
    RelaySessionManager::UpdateRelaySessionInfo(unset, "video/mp4", 99, nullptr);
    RelaySessionManager::Snapshot(info, copy);
    EXPECT_EQ("audio/mpeg", copy.mime_type);
    EXPECT_EQ(lontavo::profile_utils::Item::AUDIO, copy.item_type);

    // One cache object per relay id, however often the URI is registered.
    boost::shared_ptr<RelayCache> first = copy.cache;
    RelaySessionManager::UpdateRelayUri(unset, nullptr);
    RelaySessionManager::Snapshot(info, copy);
    EXPECT_EQ(first.get(), copy.cache.get());
    // A local record is no relay record.
    std::string local = Publish(WriteFile("x.mp3", 10), "audio/mpeg");
    std::string found;
    EXPECT_FALSE(RelaySessionManager::IsRelaySessionInfoExists(dir_ + "/x.mp3", found));
}

TEST_F(RelayTest, CacheFileGrowsOnlyAtItsEndWithinTheBudget) {
    boost::shared_ptr<RelayCache> cache = RelayCache::ForRelayId("4711");
    std::string bytes = NginxPeer::Pattern(300);
    EXPECT_TRUE(cache->WriteToCache(0, bytes.data(), 100));
    EXPECT_TRUE(cache->WriteToCache(100, bytes.data() + 100, 100));
    EXPECT_FALSE(cache->WriteToCache(50, bytes.data(), 100));
    EXPECT_FALSE(cache->WriteToCache(300, bytes.data(), 100));
    EXPECT_EQ(200, CacheLength("4711"));
    std::vector<char> buffer(8 << 20);
    long long read = 0;
    EXPECT_TRUE(cache->ReadFromCache(150, 8 << 20, buffer.data(), &read));
    EXPECT_EQ(50, read);
    EXPECT_EQ(bytes.substr(150, 50), std::string(buffer.data(), 50));
    EXPECT_FALSE(cache->ReadFromCache(200, 10, buffer.data(), &read));
    // A span to send from the file: what the file holds there; none past its end.
    int fd = -1;
    long long available = 0;
    EXPECT_FALSE(cache->OpenForSending(200, 10, &fd, &available));
    ASSERT_TRUE(cache->OpenForSending(150, 8 << 20, &fd, &available));
    EXPECT_EQ(50, available);
    EXPECT_TRUE(cache->WriteToCache(0, bytes.data() + 100, 10));
    EXPECT_EQ(10, CacheLength("4711"));
    // The cache started anew in a new file: the descriptor still reads the old bytes.
    EXPECT_EQ(50, ::pread(fd, buffer.data(), 100, 150));
    EXPECT_EQ(bytes.substr(150, 50), std::string(buffer.data(), 50));
    ::close(fd);
    EXPECT_TRUE(cache->WriteToCache(0, bytes.data(), 10));
    EXPECT_EQ(10, CacheLength("4711"));
    EXPECT_EQ(10, RelayCache::CachedBytes());

    settings_.relay_cache_budget = 150;
    SetContentServerSettings(settings_);
    EXPECT_TRUE(cache->WriteToCache(10, bytes.data() + 10, 100));
    EXPECT_FALSE(cache->WriteToCache(110, bytes.data() + 110, 100));  // past the budget
    EXPECT_EQ(110, CacheLength("4711"));
    RelayHandler::GetInstance()->ClearRelayCache();
    EXPECT_EQ(-1, CacheLength("4711"));
    EXPECT_EQ(0, RelayCache::CachedBytes());
    EXPECT_FALSE(cache->WriteToCache(110, bytes.data(), 10));
    EXPECT_FALSE(cache->ReadFromCache(0, 10, buffer.data(), &read));
}

// Threads of this process with the cache writer's name.
int WriterThreads() {
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "qnd-relay-cache") ++count;
    }
    ::closedir(tasks);
    return count;
}

// A piece for the cache writer: its own buffer, which the writer holds until written.
boost::shared_ptr<char const> PieceOf(std::string const& bytes, long long offset,
                                      unsigned int length) {
    boost::shared_ptr<char> piece(new char[length], [](char* p) { delete[] p; });
    std::memcpy(piece.get(), bytes.data() + offset, length);
    return piece;
}

// The cache writer appends the pieces' own buffers in the order they came (holding each until
// it is written), refuses what would leave a gap, refuses at once what finds its queue full,
// ends its thread when idle, and at a cache clear drops what is queued and leaves no thread and
// no later write behind.
TEST_F(RelayTest, CacheWriterAppendsInOrderAndStopsClean) {
    RelayCacheWriter& writer = RelayCacheWriter::Instance();
    unsigned int const piece = 1024 * 1024;
    long long const room = static_cast<long long>(RelayCacheWriter::kQueuedBytes / piece);
    std::string bytes = NginxPeer::Pattern(40 * piece);
    boost::shared_ptr<RelayCache> cache = RelayCache::ForRelayId("4712");
    struct Row {
        long long offset;
        unsigned int length;
    } const rows[] = {{0, piece},
                      {piece, piece},
                      {3 * piece, piece} /* a gap: refused */,
                      {2 * piece, piece},
                      {piece, piece} /* behind the end: refused */};
    writer.Hold(true);
    std::vector<boost::shared_ptr<char const> > held;
    for (Row const& row : rows) {
        held.push_back(PieceOf(bytes, row.offset, row.length));
        ASSERT_TRUE(writer.Append(cache, row.offset, held.back(), row.length));
        EXPECT_EQ(2, held.back().use_count());  // the writer holds the buffer itself
    }
    // The queue holds as many pieces as it may; one more is refused at once, not waited for.
    for (long long offset = 3 * piece; offset < (3 + room - 5) * piece; offset += piece) {
        ASSERT_TRUE(writer.Append(cache, offset, PieceOf(bytes, offset, piece), piece));
    }
    long long const end = (room - 2) * piece;
    EXPECT_FALSE(writer.Append(cache, end, PieceOf(bytes, end, piece), piece));
    writer.Hold(false);
    writer.Flush();
    for (auto const& buffer : held) EXPECT_EQ(1, buffer.use_count());  // let go once written
    // The queue has room again: the rest goes on from the file's end.
    for (long long offset = end; offset < 40 * piece; offset += piece) {
        ASSERT_TRUE(writer.Append(cache, offset, PieceOf(bytes, offset, piece), piece));
        writer.Flush();
    }
    EXPECT_EQ(40LL * piece, CacheLength("4712"));
    EXPECT_TRUE(CacheBytes("4712") == bytes);
    EXPECT_EQ(40LL * piece, RelayCache::CachedBytes());
    EXPECT_TRUE(
        qnd_test::WaitUntil([&] { return !writer.Running() && WriterThreads() == 0; }, 3000));

    boost::shared_ptr<RelayCache> other = RelayCache::ForRelayId("4713");
    writer.Hold(true);
    for (long long offset = 0; offset < 4 * piece; offset += piece) {
        ASSERT_TRUE(writer.Append(other, offset, PieceOf(bytes, offset, piece), piece));
    }
    EXPECT_EQ(1, WriterThreads());
    ASSERT_EQ(0, RelayHandler::GetInstance()->ClearRelayCache());
    EXPECT_FALSE(writer.Running());
    EXPECT_EQ(0, WriterThreads());
    writer.Flush();  // returns at once: the queue was dropped
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(-1, CacheLength("4713"));
    EXPECT_EQ(-1, CacheLength("4712"));
    // The cache object's file went with the directory: a write where it had got to is refused.
    EXPECT_FALSE(cache->WriteToCache(40LL * piece, bytes.data(), piece));
    // Appends after the clear start the writer again.
    ASSERT_TRUE(writer.Append(other, 0, PieceOf(bytes, 0, piece), piece));
    writer.Flush();
    EXPECT_EQ(piece, CacheLength("4713"));
}

TEST_F(RelayTest, FirstPlayFromTheSourceThenFromTheCache) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PythonHttpPeer source("127.0.0.1", qnd_test::FreeTcpPort());
    ASSERT_TRUE(source.Start()) << source.Error();
    long long const size = 3000000;
    std::string id = Relay(source.Base() + "/plain/" + std::to_string(size));
    // The cache writer holds the first play's pieces: its renderer gets every byte all the same.
    RelayCacheWriter::Instance().Hold(true);
    Reply first = Get(id);
    EXPECT_EQ(200, first.status);
    EXPECT_EQ(std::to_string(size), first.Header("Content-Length"));
    EXPECT_EQ("DLNA.ORG_OP=01;DLNA.ORG_CI=0", first.Header("contentFeatures.dlna.org"));
    EXPECT_EQ("audio/mpeg", first.Header("Content-Type"));
    EXPECT_TRUE(first.body == NginxPeer::Pattern(size));
    std::vector<std::string> asked = source.Requests();
    ASSERT_EQ(2u, asked.size());  // the probe, then the fetch
    EXPECT_NE(std::string::npos, asked[1].find("getcontentFeatures.dlna.org: 1"));
    EXPECT_NE(std::string::npos, asked[1].find("User-Agent: DLNA-Host"));
    EXPECT_EQ(std::string::npos, asked[1].find("Range"));

    // Once the writer has written them, every byte comes from the cache, the last piece
    // included.
    EXPECT_EQ(-1, CacheLength(id));
    RelayCacheWriter::Instance().Hold(false);
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return CacheLength(id) == size; }, 3000));
    Reply second = Get(id);
    EXPECT_EQ(200, second.status);
    EXPECT_TRUE(second.body == first.body);
    EXPECT_EQ(size, CacheLength(id));
    EXPECT_TRUE(CacheBytes(id) == NginxPeer::Pattern(size));
    Reply middle = Get(id, {"Range: bytes=1000000-"});
    EXPECT_EQ(206, middle.status);
    EXPECT_EQ("bytes 1000000-2999999/3000000", middle.Header("Content-Range"));
    EXPECT_TRUE(middle.body == NginxPeer::Pattern(size).substr(1000000));
    Reply closed = Get(id, {"Range: bytes=0-99"});
    EXPECT_EQ(100u, closed.body.size());
    Reply head = Get(id, {}, "HEAD");
    EXPECT_EQ(200, head.status);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(2u, source.Requests().size());  // nothing more was asked of the source
}

// A cache writer that falls behind never holds a renderer up: the play whose piece finds the
// writer's queue full caches no more of itself and its renderer gets every byte at once; the
// record is left as it was, so the next play caches on from where the file ends, and the one
// after it comes wholly from the cache.
TEST_F(RelayTest, WriterBehindStopsCachingThatPlayOnly) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PythonHttpPeer source("127.0.0.1", qnd_test::FreeTcpPort());
    ASSERT_TRUE(source.Start()) << source.Error();
    long long const size = 10 * 1024 * 1024 + 1000;
    std::string expected = NginxPeer::Pattern(size);
    std::string id = Relay(source.Base() + "/plain/" + std::to_string(size));
    // The writer writes nothing while held: the queue fills up, and a session that waited for
    // room would never finish this play.
    RelayCacheWriter::Instance().Hold(true);
    Reply first = Exchange(ip_, port_, GetRequest("GET", "/" + id, HostValue()), "", 20000);
    RelayCacheWriter::Instance().Hold(false);
    EXPECT_EQ(200, first.status);
    EXPECT_TRUE(first.body == expected) << first.body.size();
    // What was queued before the writer fell behind is cached, and no more.
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return !RelayCacheWriter::Instance().Running(); }, 3000));
    long long const queued = CacheLength(id);
    EXPECT_GT(queued, 0);
    EXPECT_LE(queued, static_cast<long long>(RelayCacheWriter::kQueuedBytes));
    EXPECT_TRUE(CacheBytes(id) == expected.substr(0, static_cast<std::size_t>(queued)));
    boost::shared_ptr<ContentInfo> info;
    ASSERT_TRUE(MRCPServer::GetContentInfo(id, info));
    RelaySnapshot copy;
    RelaySessionManager::Snapshot(info, copy);
    EXPECT_EQ(size, copy.content_length);
    EXPECT_EQ("audio/mpeg", copy.mime_type);

    // The next play: the cached part from the file, the rest from the source, and cached.
    Reply second = Get(id);
    EXPECT_TRUE(second.body == expected) << second.body.size();
    std::vector<std::string> asked = source.Requests();
    ASSERT_EQ(3u, asked.size());  // the probe, the first fetch, the second from the file's end
    EXPECT_NE(std::string::npos, asked[2].find("Range: bytes=" + std::to_string(queued) + "-"));
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return CacheLength(id) == size; }, 3000));
    EXPECT_TRUE(CacheBytes(id) == expected);
    Reply third = Get(id);
    EXPECT_TRUE(third.body == expected);
    EXPECT_EQ(3u, source.Requests().size());
}

// A range past the cached bytes goes to the source with a Range; a source that ignores it
// still gives the right bytes, and none of them are cached at a wrong offset.
TEST_F(RelayTest, RangesPastTheCacheAndSourcesThatIgnoreRange) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PythonHttpPeer source("127.0.0.1", qnd_test::FreeTcpPort());
    ASSERT_TRUE(source.Start()) << source.Error();
    long long const size = 500000;
    for (char const* kind : {"plain", "norange"}) {
        SCOPED_TRACE(kind);
        std::string id = Relay(source.Base() + "/" + kind + "/" + std::to_string(size));
        std::size_t before = source.Requests().size();
        Reply tail = Get(id, {"Range: bytes=300000-"});
        EXPECT_EQ(206, tail.status);
        EXPECT_TRUE(tail.body == NginxPeer::Pattern(size).substr(300000));
        std::vector<std::string> asked = source.Requests();
        ASSERT_EQ(before + 2, asked.size());
        EXPECT_NE(std::string::npos, asked.back().find("Range: bytes=300000-"));
        EXPECT_EQ(-1, CacheLength(id));  // the file does not reach that offset
    }
}

TEST_F(RelayTest, ProbeOutcomes) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PythonHttpPeer source("127.0.0.1", qnd_test::FreeTcpPort());
    ASSERT_TRUE(source.Start()) << source.Error();
    std::string base = source.Base();
    struct Row {
        std::string uri;
        int status;
        std::size_t source_requests;  // for the first GET
    } const rows[] = {
        {base + "/redirect/2/plain/1000", 200, 5},  // three redirects, the probe, the fetch
        {base + "/redirect/6/plain/1000", 404, 6},  // five followed, then no content
        {base + "/status/404", 404, 1},
        {base + "/status/503", 404, 1},
        {base + "/chunked/1000", 404, 1},  // no length: not servable
        {base + "/close/1000", 404, 1},
        {"https://127.0.0.1:" + std::to_string(port_ + 1) + "/x", 400, 0},
        {"http://" + HostValue() + "/12345", 400, 0},  // the relay's own content server
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.uri);
        std::size_t before = source.Requests().size();
        std::string id = Relay(row.uri);
        Reply reply = Get(id);
        EXPECT_EQ(row.status, reply.status);
        EXPECT_EQ(row.source_requests, source.Requests().size() - before);
        boost::shared_ptr<ContentInfo> info;
        EXPECT_TRUE(MRCPServer::GetContentInfo(id, info));  // never dropped
        if (row.status == 404 && row.uri.find("/status/") != std::string::npos) {
            // An error answer leaves the record unprobed: the next request asks again.
            Get(id);
            EXPECT_EQ(2u, source.Requests().size() - before);
        }
        if (row.status == 200) {
            RelaySnapshot copy;
            RelaySessionManager::Snapshot(info, copy);
            EXPECT_EQ(base + "/plain/1000", copy.redirect_uri);
            EXPECT_TRUE(reply.body == NginxPeer::Pattern(1000));
        }
    }
}

// A source whose probe succeeded and that now answers 404 or 403 with an HTML page: the page is
// neither sent to the renderer as media nor cached, and the next play asks the source again.
TEST_F(RelayTest, ASourceThatFailsAfterItsProbeIsNotRelayedNorCached) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PythonHttpPeer source("127.0.0.1", qnd_test::FreeTcpPort());
    ASSERT_TRUE(source.Start()) << source.Error();
    struct Row {
        char const* code;
        std::vector<std::string> headers;  // of the renderer's request
    } const rows[] = {{"404", {}}, {"403", {}}, {"404", {"Range: bytes=100-"}},
                      {"403", {"Range: bytes=0-99"}}};
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.code) + (row.headers.empty() ? "" : " " + row.headers[0]));
        // Each row its own target: the source counts its requests per target.
        std::string id = Relay(source.Base() + "/failafter/1/" + row.code + "/5000?row=" +
                               std::to_string(&row - rows));
        std::size_t before = source.Requests().size();
        Reply first = Get(id, row.headers);
        EXPECT_EQ(std::string::npos, first.body.find("<html>"));
        EXPECT_TRUE(first.body.empty());
        RelayCacheWriter::Instance().Flush();
        EXPECT_EQ(-1, CacheLength(id));
        Reply again = Get(id, row.headers);
        EXPECT_EQ(std::string::npos, again.body.find("<html>"));
        EXPECT_EQ(before + 3, source.Requests().size());  // probe, fetch, fetch again
        RelayCacheWriter::Instance().Flush();
        EXPECT_EQ(-1, CacheLength(id));
    }
}

TEST_F(RelayTest, ThroughTheProxyOfTheSettingsFile) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PythonHttpPeer source("127.0.0.1", qnd_test::FreeTcpPort());
    qnd_test::PythonHttpPeer proxy("127.0.0.1", qnd_test::FreeTcpPort(), true);
    ASSERT_TRUE(source.Start()) << source.Error();
    ASSERT_TRUE(proxy.Start()) << proxy.Error();
    RelayHandler* relay = RelayHandler::GetInstance();
    std::string address;
    int port = 0;
    bool enabled = true;
    EXPECT_EQ(1, relay->GetProxy(address, port, enabled));
    int proxy_port = std::atoi(proxy.Base().c_str() + proxy.Base().rfind(':') + 1);
    ASSERT_EQ(0, relay->SetProxy("127.0.0.1", proxy_port, true));
    ASSERT_EQ(0, relay->GetProxy(address, port, enabled));
    EXPECT_EQ("127.0.0.1", address);
    EXPECT_EQ(proxy_port, port);
    EXPECT_TRUE(enabled);

    std::string path = "/plain/20000?session=7";
    std::string id = Relay(source.Base() + path);
    Reply reply = Get(id);
    EXPECT_EQ(200, reply.status);
    EXPECT_TRUE(reply.body == NginxPeer::Pattern(20000));
    std::vector<std::string> seen = proxy.Requests();
    ASSERT_EQ(2u, seen.size()) << proxy.Log() << source.Log();
    std::string host = source.Base().substr(7);
    EXPECT_EQ(0u, seen[0].find("GET " + source.Base() + path + " HTTP/1.1\n"));
    EXPECT_NE(std::string::npos, seen[0].find("Host: " + host));
    EXPECT_EQ(2u, source.Requests().size());

    // A file with only the enable key is incomplete: fetches go to the source directly.
    ASSERT_EQ(0, relay->EnableProxy(true));
    EXPECT_EQ(1, relay->GetProxy(address, port, enabled));
    std::string direct = Relay(source.Base() + "/plain/3000");
    EXPECT_EQ(200, Get(direct).status);
    EXPECT_EQ(2u, proxy.Requests().size());
    EXPECT_EQ(0u, source.Requests().back().find("GET /plain/3000 HTTP/1.1"));
}

// Two renderers on one relay id at once, from nginx (ranges, keep-alive): both get every
// byte, and the cache holds the resource's own bytes.
TEST_F(RelayTest, TwoRenderersOnOneRelayId) {
    QND_REQUIRE_PRIVATE_NETWORK();
    NginxPeer nginx;
    long long const size = 24 << 20;
    ASSERT_TRUE(nginx.AddFile("track.mp3", static_cast<unsigned long long>(size)));
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    std::string id = Relay("http://127.0.0.1:" + std::to_string(nginx.Port()) + "/track.mp3");
    auto fetch = [&] { return Get(id); };
    auto a = std::async(std::launch::async, fetch);
    auto b = std::async(std::launch::async, fetch);
    Reply first = a.get();
    Reply second = b.get();
    std::string expected = NginxPeer::Pattern(size);
    EXPECT_EQ(200, first.status);
    EXPECT_EQ(200, second.status);
    EXPECT_TRUE(first.body == expected);
    EXPECT_TRUE(second.body == expected);
    RelayCacheWriter::Instance().Flush();
    std::string cached = CacheBytes(id);
    EXPECT_GT(cached.size(), 0u);
    EXPECT_TRUE(cached == expected.substr(0, cached.size()));
}

// A stalled source costs at most the read deadline; past the limit of relay sessions a request
// gets 503 at once.
TEST_F(RelayTest, StalledSourcesDeadlinesAndTheSessionLimit) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PythonHttpPeer source("127.0.0.1", qnd_test::FreeTcpPort());
    ASSERT_TRUE(source.Start()) << source.Error();
    auto started = std::chrono::steady_clock::now();
    Reply silent = Get(Relay(source.Base() + "/stall"));
    EXPECT_EQ(400, silent.status);
    Reply stalled = Get(Relay(source.Base() + "/stallbody/100000"));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count();
    EXPECT_EQ(200, stalled.status);
    EXPECT_TRUE(stalled.closed);
    EXPECT_LT(stalled.body.size(), 100000u);
    EXPECT_LT(took, 8000);

    // A source whose accept queue is full never completes the connect: the connect deadline
    // ends the probe.
    int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(qnd_test::FreeTcpPort()));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ASSERT_EQ(0, ::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ASSERT_EQ(0, ::listen(listening, 0));
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    started = std::chrono::steady_clock::now();
    Reply unreachable =
        Get(Relay("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/a.mp3"));
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
               .count();
    EXPECT_EQ(400, unreachable.status);
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 5000);
    for (int fd : fillers) ::close(fd);
    ::close(listening);

    settings_.max_relay_sessions = 2;
    // The two stalled sessions must outlive the third request: at the short read deadline a
    // loaded TSan run saw one end before the third came (200, not 503).
    settings_.relay_read_timeout_ms = static_cast<unsigned>(qnd_test::ScaledMs(3000));
    SetContentServerSettings(settings_);
    std::string slow = Relay(source.Base() + "/stallbody/200000");
    auto one = std::async(std::launch::async, [&] { return Get(slow); });
    auto two = std::async(std::launch::async, [&] { return Get(slow); });
    ASSERT_TRUE(
        qnd_test::WaitUntil([] { return RelayServerSession::ActiveSessions() == 2; }, 3000));
    Reply refused = Get(slow);
    EXPECT_EQ(503, refused.status);
    one.get();
    two.get();
    EXPECT_TRUE(
        qnd_test::WaitUntil([] { return RelayServerSession::ActiveSessions() == 0; }, 3000));
}

}  // namespace
}  // namespace content_test
