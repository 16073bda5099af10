// Payload pieces sent straight from a file (SendHTTPFilePayload): the bytes of every span
// arrive exactly, behind the header, also to a slow reader and from a descriptor the caller
// closed at once; a file that ends inside a piece and a peer that goes mid-file end the
// session; what cannot be sent from a file is refused and the piece stays the caller's.
#include "tests/streaming/StreamingHarness.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace streaming_test {
namespace {

// A file whose every byte tells its offset apart from its neighbours'.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A connection to 127.0.0.1:`port` whose receive buffer is small (set before connecting, so
// that the window stays small): the server's socket fills and its writes wait.
int SmallWindowSocket(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int small = 8192;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class FilePieceTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        dir_ = qnd_test::MakeTempDir("qnd-file-piece");
    }
    void TearDown() override {
        EngineFixture::TearDown();
        qnd_test::RemoveTempDir(dir_);
    }
    std::string WriteFile(std::string const& name, std::string const& bytes) {
        std::string path = dir_ + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return std::string();
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }
    // Sends `request` and reads the answer until the server closes (at most 10 s); `slow`
    // reads through a small window, a little at a time; `keep` stops after that many bytes
    // (0: all) and leaves the socket to the caller in `*left`.
    std::string Fetch(std::string const& request, bool slow, bool* closed, std::size_t keep = 0,
                      int* left = nullptr) {
        *closed = false;
        int fd = slow ? SmallWindowSocket(port_) : ConnectTo(port_);
        std::string answer;
        if (fd < 0) return answer;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::vector<char> buffer(slow ? 4096 : 1 << 16);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (keep != 0 && answer.size() >= keep) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                *closed = true;
                break;
            }
            answer.append(buffer.data(), static_cast<std::size_t>(n));
            if (slow && answer.size() < 256 * 1024) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        if (left != nullptr) {
            *left = fd;
        } else {
            ::close(fd);
        }
        return answer;
    }
    std::string dir_;
};

std::string HeaderFor(long long length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Each row answers with a span of a file in pieces, every one handed in from PayloadSent: the
// first one goes out with the header; the body is that span, byte for byte.
TEST_F(FilePieceTest, SpansArriveExactlyBehindTheHeader) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string const content = Pattern((5u << 20) + 3);
    std::string const path = WriteFile("media.bin", content);
    ASSERT_FALSE(path.empty());
    struct Row {
        char const* name;
        long long offset;
        long long length;
        unsigned piece;
        bool slow;       // the peer reads slowly through a small window
        bool close_now;  // the caller opens the file for each piece and closes it at once
    } rows[] = {
        {"whole file, three pieces", 0, static_cast<long long>(content.size()), 2u << 20, false,
         false},
        {"middle span, one piece", 1000001, 100000, 4u << 20, false, false},
        {"one byte at the end", static_cast<long long>(content.size()) - 1, 1, 4096, false, false},
        {"slow reader", 12345, 3u << 20, 1u << 20, true, false},
        {"descriptor closed at once", 7, 300000, 65536, false, true},
    };
    for (Row const& row : rows) {
        ServerRecorder& r = ServerRecorder::Get();
        r.Reset();
        int shared = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(shared, 0);
        std::mutex mutex;
        long long next = row.offset;  // guarded by mutex
        std::vector<long long> sent;  // guarded by mutex
        r.on_request = [&](int listener, int session, ReqHeaderInfo*) {
            ResHeaderInfo response = Response(200, row.length);
            SendHTTPResponse(listener, session, &response, false);
        };
        r.on_sent = [&](int listener, int session, unsigned bytes) {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back(bytes);
            long long end = row.offset + row.length;
            if (next >= end) return;
            long long count = std::min<long long>(row.piece, end - next);
            int fd = row.close_now ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : shared;
            EXPECT_EQ(0, SendHTTPFilePayload(listener, session, fd, next,
                                             static_cast<unsigned>(count), next + count == end))
                << row.name;
            if (row.close_now) ::close(fd);
            next += count;
        };
        ASSERT_TRUE(StartLoopbackServer(3434));
        bool closed = false;
        std::string answer = Fetch("GET /media HTTP/1.1\r\nHost: x\r\n\r\n", row.slow, &closed);
        std::string header = HeaderFor(row.length);
        EXPECT_TRUE(closed) << row.name;
        ASSERT_GE(answer.size(), header.size()) << row.name;
        EXPECT_EQ(header, answer.substr(0, header.size())) << row.name;
        EXPECT_TRUE(answer.substr(header.size()) ==
                    content.substr(static_cast<std::size_t>(row.offset),
                                   static_cast<std::size_t>(row.length)))
            << row.name << ": " << answer.size() - header.size() << " body bytes";
        ASSERT_TRUE(r.Wait([&] { return r.Count(ServerRecorder::kException) == 1; }, 3000))
            << row.name;
        EXPECT_EQ(0, r.OrderFaults()) << row.name;
        EXPECT_EQ(0, StopServers(config_));
        ::close(shared);
        std::lock_guard<std::mutex> lock(mutex);
        // PayloadSent(0) for the header, then one per piece that was not the last.
        std::size_t pieces = static_cast<std::size_t>((row.length + row.piece - 1) / row.piece);
        ASSERT_EQ(pieces, sent.size()) << row.name;
        EXPECT_EQ(0, sent[0]) << row.name;
        for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(row.piece, sent[i]) << row.name;
    }
}

// A file that is shorter than the piece handed in ends the session: the peer sees the body
// cut short and the connection closed, and the session's end is reported once.
TEST_F(FilePieceTest, FileEndingInsideAPieceEndsTheSession) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string const content = Pattern(10000);
    std::string const path = WriteFile("short.bin", content);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ServerRecorder& r = ServerRecorder::Get();
    r.on_request = [](int listener, int session, ReqHeaderInfo*) {
        ResHeaderInfo response = Response(200, 50000);
        SendHTTPResponse(listener, session, &response, false);
    };
    r.on_sent = [fd](int listener, int session, unsigned bytes) {
        if (bytes == 0) {
            EXPECT_EQ(0, SendHTTPFilePayload(listener, session, fd, 0, 50000, true));
        }
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    bool closed = false;
    std::string answer = Fetch("GET / HTTP/1.1\r\nHost: x\r\n\r\n", false, &closed);
    EXPECT_TRUE(closed);
    std::string header = HeaderFor(50000);
    ASSERT_GE(answer.size(), header.size());
    EXPECT_TRUE(answer.substr(header.size()) == content) << answer.size() - header.size();
    ASSERT_TRUE(r.Wait([&] { return r.Count(ServerRecorder::kException) == 1; }, 3000));
    EXPECT_EQ(0, r.OrderFaults());
    EXPECT_EQ(0, StopServers(config_));
    ::close(fd);
}

// A peer that resets the connection in the middle of a file: the writes that follow fail
// without a signal ending the process, the session's end is reported once, and the next
// request is answered whole. A request whose body is still coming has a read armed beside the
// write, which may meet the reset first.
TEST_F(FilePieceTest, PeerGoingMidFileEndsOnlyItsSession) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string const content = Pattern(4u << 20);
    std::string const path = WriteFile("long.bin", content);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    long long const total = static_cast<long long>(content.size());
    unsigned const piece = 64 * 1024;
    std::mutex mutex;
    std::map<int, long long> next;  // by session; guarded by mutex
    ServerRecorder& r = ServerRecorder::Get();
    r.on_request = [&](int listener, int session, ReqHeaderInfo*) {
        ResHeaderInfo response = Response(200, total);
        SendHTTPResponse(listener, session, &response, false);
    };
    r.on_sent = [&](int listener, int session, unsigned) {
        std::lock_guard<std::mutex> lock(mutex);
        long long& at = next[session];
        if (at >= total) return;
        long long count = std::min<long long>(piece, total - at);
        // Refused once the session is ending: nothing to check then.
        SendHTTPFilePayload(listener, session, fd, at, static_cast<unsigned>(count),
                            at + count == total);
        at += count;
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    char const* const requests[] = {
        "GET /long HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /long HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc",
        "GET /long HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /long HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc",
    };
    int const rounds = static_cast<int>(sizeof requests / sizeof requests[0]);
    for (int round = 0; round < rounds; ++round) {
        bool closed = false;
        int left = -1;
        std::string part = Fetch(requests[round], true, &closed,
                                 100000 + static_cast<std::size_t>(round) * 300000, &left);
        EXPECT_FALSE(closed) << round;
        ASSERT_GE(left, 0);
        linger reset{1, 0};
        ::setsockopt(left, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(left);
        ASSERT_TRUE(r.Wait([&] { return r.Count(ServerRecorder::kException) == round + 1; }, 5000))
            << round;
    }
    bool closed = false;
    std::string whole = Fetch("GET /long HTTP/1.1\r\nHost: x\r\n\r\n", false, &closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(whole == HeaderFor(total) + content) << whole.size();
    ASSERT_TRUE(r.Wait([&] { return r.Count(ServerRecorder::kException) == rounds + 1; }, 3000));
    EXPECT_EQ(0, r.OrderFaults());
    EXPECT_EQ(0, StopServers(config_));
    ::close(fd);
}

// What cannot go out from a file is refused and changes nothing: a chunked answer (1012), a
// descriptor that is no regular file (1003), an unknown session (1011); the caller then sends
// the piece from memory as usual.
TEST_F(FilePieceTest, RefusedPiecesStayTheCallers) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string const path = WriteFile("four.bin", "four");
    int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    int pipe_fds[2];
    ASSERT_EQ(0, ::pipe(pipe_fds));
    std::atomic<int> chunked_rc{0}, pipe_rc{0}, unknown_rc{0};
    ServerRecorder& r = ServerRecorder::Get();
    r.on_request = [](int listener, int session, ReqHeaderInfo* request) {
        bool chunked = std::string(request->uri) == "/chunked";
        ResHeaderInfo response = Response(200, chunked ? 0 : 4);
        char coding[] = "chunked";
        if (chunked) response.transfer_encoding = coding;
        SendHTTPResponse(listener, session, &response, false);
    };
    r.on_sent = [&](int listener, int session, unsigned bytes) {
        if (bytes != 0) return;
        chunked_rc = SendHTTPFilePayload(listener, session, file, 0, 4, true);
        pipe_rc = SendHTTPFilePayload(listener, session, pipe_fds[0], 0, 4, true);
        unknown_rc = SendHTTPFilePayload(listener, session + 1000, file, 0, 4, true);
        SendHTTPPayload(listener, session, MallocCopy("four"), 4, true);
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    bool closed = false;
    std::string answer = Fetch("GET /chunked HTTP/1.1\r\nHost: x\r\n\r\n", false, &closed);
    EXPECT_EQ("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nfour\r\n0\r\n\r\n",
              answer);
    EXPECT_EQ(STREAMING_ALLOC_FAILED, chunked_rc.load());
    EXPECT_EQ(STREAMING_INVALID_PARAMS, pipe_rc.load());
    EXPECT_EQ(STREAMING_SESSION_NOT_FOUND, unknown_rc.load());
    EXPECT_EQ(STREAMING_INVALID_PARAMS, SendHTTPFilePayload(listener_, 1, -1, 0, 4, true));
    EXPECT_EQ(0, StopServers(config_));
    ::close(file);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace streaming_test
