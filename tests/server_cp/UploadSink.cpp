/*
 * Plays the receiving end of HTTP uploads on a loopback port picked by the system. The constructor
 * binds and listens before it starts the thread, so a client may connect once the object exists.
 * The thread runs Serve, which hands accepted connections one by one to Handle; Handle collects
 * the header, follows the script and decodes the body. Results reach the test thread through a
 * mutex (headers, digest) and atomics (byte count, answered flag). The destructor raises a stop
 * flag that the polling and reading loops check.
 */
#include "tests/server_cp/UploadSink.h"

#include "tests/support/Sha256.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace qnd_test {

namespace {

// Loops because send may take part of the text. MSG_NOSIGNAL turns a closed peer into an error
// return, where SIGPIPE would end the test process.
void WriteAll(int fd, std::string const& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Searches a lower-cased copy, whose offsets match the original, and cuts the value from the
// original so its case survives. The line break in the key keeps Content-Length from matching
// inside X-Content-Length.
std::string Header(std::string const& request, const char* name) {
    std::string lower = request;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::string key = std::string("\r\n") + name + ":";
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    std::string::size_type at = lower.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    std::string::size_type end = request.find("\r\n", at);
    std::string value = request.substr(at, end - at);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    return value;
}

}  // namespace

UploadSink::UploadSink(Script const& script) : script_(script) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return;
    }
    // The bind asked for port 0, so the port the system chose has to be read back.
    socklen_t size = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
    listen_fd_ = fd;
    thread_ = std::thread([this] { Serve(); });
}

UploadSink::~UploadSink() {
    stop_ = true;
    // Joined before the listening socket is closed, so Serve does not poll a descriptor that is
    // gone.
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string UploadSink::Url(std::string const& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> UploadSink::Headers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return headers_;
}

std::string UploadSink::BodySha() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sha_;
}

void UploadSink::Serve() {
    // Connections are served one after another, each to its end or to the stop.
    for (int round = 0; round < 100000 && !stop_; ++round) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms limit bounds how long an idle thread takes to notice the stop.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        Handle(fd);
    }
}

void UploadSink::Handle(int fd) {
    // A receive gives up after 100 ms, which lets the loop below look at the stop flag and the
    // deadline again.
    timeval limit{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string data;
    std::vector<char> buffer(1 << 20);
    // As long as the longest wait of a test for an upload's end (a sparse file above 4 GiB
    // through a sanitizer build on a loaded machine takes more than a minute).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    // Reads more bytes into `data`; false at the end, on an error, at the stop or the deadline.
    auto more = [&]() {
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                data.append(buffer.data(), static_cast<std::size_t>(n));
                return true;
            }
            if (n == 0) return false;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        }
        return false;
    };
    std::string::size_type end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos)
        if (!more()) {
            ::close(fd);
            return;
        }
    const std::string header = data.substr(0, end + 4);
    // What remains are body bytes that arrived together with the header.
    data.erase(0, end + 4);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        headers_.push_back(header);
        // Empties the digest of the previous request, so BodySha stays empty until this body is
        // complete.
        sha_.clear();
    }
    body_bytes_ = 0;
    const std::string final = "HTTP/1.1 " + std::to_string(script_.final_status) +
                              " Final\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    if (script_.silent) {
        // Keeps the connection open and drains it, so the client has to end the wait itself.
        while (!stop_ && more()) {
        }
        ::close(fd);
        return;
    }
    if (script_.answer_before_body) {
        WriteAll(fd, final);
        answered_ = true;
        ::close(fd);
        return;
    }
    if (script_.send_continue) WriteAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    const bool chunked = strcasecmp(Header(header, "Transfer-Encoding").c_str(), "chunked") == 0;
    const std::string lengthText = Header(header, "Content-Length");
    const long long length = lengthText.empty() ? 0 : std::atoll(lengthText.c_str());
    Sha256 sha;
    auto consume = [&](std::size_t n) {
        if (script_.hash) sha.Update(data.data(), n);
        body_bytes_ += static_cast<long long>(n);
        data.erase(0, n);
    };
    bool complete = false;
    bool reset = false;
    while (!complete && !reset) {
        if (script_.reset_after >= 0 && body_bytes_ >= script_.reset_after) {
            reset = true;
            break;
        }
        if (chunked) {
            // One chunk: its size line, its bytes and their line end.
            std::string::size_type line = data.find("\r\n");
            if (line == std::string::npos) {
                if (!more()) break;
                continue;
            }
            const std::size_t size = std::strtoul(data.substr(0, line).c_str(), nullptr, 16);
            // Waits until the whole chunk is buffered. For "5\r\nhello\r\n" line is 1 and size is
            // 5, so 1 + 2 + 5 + 2 = 10 bytes are needed.
            if (data.size() < line + 2 + size + 2) {
                if (!more()) break;
                continue;
            }
            data.erase(0, line + 2);
            if (size == 0) {
                complete = true;
                break;
            }
            consume(size);
            data.erase(0, 2);
        } else {
            // Without a Content-Length the length is 0, so the body counts as complete at once.
            if (body_bytes_ >= length) {
                complete = true;
                break;
            }
            if (data.empty()) {
                if (script_.read_delay_ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(script_.read_delay_ms));
                if (!more()) break;
                continue;
            }
            std::size_t take =
                std::min<long long>(static_cast<long long>(data.size()), length - body_bytes_);
            // Lets the count pass the limit by one byte at most: with a limit of 100000 and 65536
            // counted, up to 34465 more are taken.
            if (script_.reset_after >= 0)
                take = std::min<long long>(take, script_.reset_after - body_bytes_ + 1);
            consume(take);
        }
    }
    if (reset) {
        // Lingering with a zero time makes close send a reset instead of an orderly end.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
        return;
    }
    if (complete) {
        {
            // The digest is stored before the answer goes out, so a client that has seen the
            // answer can already read it.
            std::lock_guard<std::mutex> lock(mutex_);
            sha_ = sha.HexDigest();
        }
        WriteAll(fd, final);
        answered_ = true;
    }
    ::close(fd);
}

}  // namespace qnd_test
