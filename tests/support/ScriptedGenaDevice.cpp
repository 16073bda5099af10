/*
 * Acts as a small HTTP server for control and subscription requests, and as a client that sends
 * event notifications. The constructor binds the socket and starts one accept thread, which gives
 * each connection its own worker. A worker reads one request, records it, asks the current handler
 * for a reply, sends it and closes. The mutex guards the recorded requests, the handler and the
 * worker list, while the stop flag cuts short the delays and silent holds. SendNotify and SendRaw
 * open connections of their own and do not use the listener.
 */
#include "tests/support/ScriptedGenaDevice.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace qnd_test {
namespace {

// Limits the connections accepted over the object's whole life, since a finished worker keeps its
// entry in the list until the destructor joins it.
constexpr int kMaxConnections = 4096;

// The lambda takes an unsigned char because tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Reads within `timeout_ms` until the peer closes or, with `oneRequest`, until one request
// (header and Content-Length body) has arrived.
std::string Read(int fd, int timeout_ms, bool oneRequest) {
    // Timeout, close and error all return whatever has arrived, so the caller may get a partial or
    // empty text and cannot tell these cases apart.
    std::string data;
    auto deadline = std::chrono::steady_clock::now() + qnd_test::Scaled(timeout_ms);
    char buffer[8192];
    for (;;) {
        std::string::size_type end = oneRequest ? data.find("\r\n\r\n") : std::string::npos;
        if (end != std::string::npos) {
            std::string length = ScriptedGenaDevice::HeaderOf(data, "Content-Length");
            std::size_t body = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
            // 4 is the length of the blank-line mark. With the mark at 40 and Content-Length 5,
            // the request is complete at 49 bytes. A request without the header counts as having
            // no body.
            if (data.size() >= end + 4 + body) return data;
        }
        // The remaining time is worked out anew each round, so a peer that sends a few bytes at a
        // time cannot stretch the deadline.
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) return data;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) return data;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return data;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, std::string const& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the peer into a false result instead of a SIGPIPE that would end the test
        // process.
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ScriptedGenaDevice::ScriptedGenaDevice(std::string const& ip, int port, PeerHost const* host)
    : host_(host), ip_(ip) {
    // The lambda is needed because DefaultReply has a third parameter, which a Handler does not
    // pass.
    handler_ = [](std::string const& request, int index) { return DefaultReply(request, index); };
    // A socket belongs to the network namespace it was created in, so the host has to create it.
    int fd = host ? host->Socket(AF_INET, SOCK_STREAM)
                  : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 512) != 0) {
        ::close(fd);
        return;
    }
    // With port 0 the kernel picks a free port. Reading the address back gives the real number
    // that Url and HostLine report.
    socklen_t size = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
    // Set before the thread starts, because Serve polls this descriptor at once.
    listen_fd_ = fd;
    thread_ = std::thread([this] { Serve(); });
}

ScriptedGenaDevice::~ScriptedGenaDevice() {
    // The order matters. Stop ends the waits, and joining the accept thread ensures that no worker
    // is added after the swap. The workers are joined without the lock because Handle takes it.
    // The listening descriptor is closed last, so its number cannot be reused while Serve still
    // polls it.
    Stop();
    if (thread_.joinable()) thread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
    }
    for (std::thread& worker : workers) worker.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string ScriptedGenaDevice::HostLine() const {
    return "HOST:" + ip_ + ":" + std::to_string(port_);
}

std::string ScriptedGenaDevice::Url(std::string const& path) const {
    return "http://" + ip_ + ":" + std::to_string(port_) + path;
}

void ScriptedGenaDevice::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

ScriptedGenaDevice::Handler ScriptedGenaDevice::Delayed(int delay_ms) {
    return [delay_ms](std::string const& request, int index) {
        Reply reply = DefaultReply(request, index);
        reply.delay_ms = delay_ms;
        return reply;
    };
}

ScriptedGenaDevice::Reply ScriptedGenaDevice::DefaultReply(std::string const& request, int index,
                                                           int timeout) {
    Reply reply;
    if (request.compare(0, 10, "SUBSCRIBE ") == 0) {
        // A renewal carries its SID and gets the same one back. A first subscription gets one made
        // from the connection index, so index 3 gives "uuid:qnd-sid-3".
        std::string sid = HeaderOf(request, "SID");
        if (sid.empty()) sid = "uuid:qnd-sid-" + std::to_string(index);
        reply.text = "HTTP/1.1 200 OK\r\nSERVER: qnd-scripted/1.0 UPnP/1.0\r\nSID: " + sid +
                     "\r\nTIMEOUT: Second-" + std::to_string(timeout) +
                     "\r\nContent-Length: 0\r\n\r\n";
    } else if (request.compare(0, 12, "UNSUBSCRIBE ") == 0) {
        reply.text = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    } else {
        // Every other request, even an empty one, gets this SOAP answer.
        std::string body =
            "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
            "envelope/\"><s:Body><u:PingResponse xmlns:u=\"urn:schemas-upnp-org:service:"
            "Scripted:1\"><Result>pong</Result></u:PingResponse></s:Body></s:Envelope>";
        reply.text =
            "HTTP/1.1 200 OK\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    return reply;
}

std::vector<std::string> ScriptedGenaDevice::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int ScriptedGenaDevice::CountOf(std::string const& method) {
    int count = 0;
    for (std::string const& request : Requests()) {
        // The added space makes the whole method name match. The loop runs over the copy from
        // Requests, so the lock is not held while counting.
        if (request.compare(0, method.size() + 1, method + " ") == 0) ++count;
    }
    return count;
}

void ScriptedGenaDevice::Stop() {
    // The flag is set before the shutdown, so that a poll woken by it finds the flag. Shutdown
    // leaves the descriptor open for Serve, and the destructor closes it.
    stop_ = true;
    if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
}

void ScriptedGenaDevice::Serve() {
    while (!stop_ && served_ < kMaxConnections) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms limit makes the loop look at the stop flag regularly even when nobody
        // connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Taken in the single accept thread, so indexes follow the order of acceptance. The
        // recorded requests may be in another order, since workers finish reading at different
        // times.
        int index = served_++;
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.emplace_back([this, fd, index] { Handle(fd, index); });
    }
}

void ScriptedGenaDevice::Handle(int fd, int index) {
    // A connection that sends nothing in time is recorded as an empty request and still reaches
    // the handler.
    std::string request = Read(fd, 5000, true);
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        // The handler is copied under the lock and called outside it. It may therefore call
        // Requests or SetHandler without deadlock, and a slow one does not hold up other
        // connections.
        handler = handler_;
    }
    Reply reply = handler(request, index);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delay_ms);
    // Sleeps in short steps so that Stop ends the delay early. The reply is then still sent.
    while (!stop_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A silent reply writes nothing and runs neither hook.
    if (reply.silent) {
        // Bounded hold: until Stop or 120 s.
        auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!stop_ && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
        if (reply.before_answer) reply.before_answer();
        WriteAll(fd, reply.text);
        // Runs in the worker thread, even when the write failed.
        if (reply.after_answer) reply.after_answer();
    }
    ::shutdown(fd, SHUT_WR);
    // Waits briefly for the peer to close and reads what it still sends. Closing with unread data
    // could reset the connection and lose the answer before the peer has read it.
    Read(fd, 200, false);
    ::close(fd);
}

std::string ScriptedGenaDevice::SendRaw(std::string const& ip, int port, std::string const& bytes,
                                        std::string const& source_ip, int timeout_ms) const {
    int fd = host_ ? host_->Socket(AF_INET, SOCK_STREAM)
                   : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string();
    // The port stays 0 in this bind, so only the source address is fixed and the kernel chooses
    // the port.
    if (!source_ip.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source_ip.c_str(), &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return std::string();
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    std::string answer;
    // The answer is read until the other side closes, so a peer that keeps the connection open
    // costs the full timeout. A failed connect or write returns an empty text.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && WriteAll(fd, bytes))
        answer = Read(fd, timeout_ms, false);
    ::close(fd);
    return answer;
}

std::string ScriptedGenaDevice::SendNotify(std::string const& callbackUrl, std::string const& sid,
                                           int seq, std::string const& body,
                                           std::string const& extraHeaders,
                                           std::string const& source_ip, int timeout_ms) const {
    // callbackUrl: http://ip:port/path
    std::string rest = callbackUrl.substr(callbackUrl.find("//") + 2);
    std::string authority = rest.substr(0, rest.find('/'));
    // CallbackOf strips a final slash, so a callback at the root arrives here without a path and
    // gets "/" back.
    std::string path = rest.find('/') == std::string::npos ? "/" : rest.substr(rest.find('/'));
    std::string ip = authority.substr(0, authority.find(':'));
    int port = std::atoi(authority.substr(authority.find(':') + 1).c_str());
    // The extra headers must be whole lines, each ending in CRLF, because CONTENT-LENGTH follows
    // them directly.
    std::string request = "NOTIFY " + path + " HTTP/1.1\r\nHOST: " + authority +
                          "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nNT: upnp:event\r\n"
                          "NTS: upnp:propchange\r\nSID: " +
                          sid + "\r\nSEQ: " + std::to_string(seq) + "\r\n" + extraHeaders +
                          "CONTENT-LENGTH: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return SendRaw(ip, port, request, source_ip, timeout_ms);
}

std::string ScriptedGenaDevice::CallbackOf(std::string const& request) {
    std::string value = HeaderOf(request, "CALLBACK");
    // Only the first URL in angle brackets is used, even if the header lists several.
    std::string::size_type open = value.find('<');
    std::string::size_type close = value.find('>');
    if (open == std::string::npos || close == std::string::npos || close < open) return "";
    std::string url = value.substr(open + 1, close - open - 1);
    if (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string ScriptedGenaDevice::HeaderOf(std::string const& request, std::string const& name) {
    // Cutting at the blank line keeps text in the body from being taken for a header.
    std::string header = request.substr(0, request.find("\r\n\r\n"));
    std::string lower = Lower(header);
    // The leading CRLF ties the match to the start of a line, so "SID" is not found inside
    // "X-SID:". Lowering keeps the length, so positions found in the lowered copy also fit the
    // original text, whose case is returned.
    std::string key = "\r\n" + Lower(name) + ":";
    std::string::size_type at = lower.find(key);
    if (at == std::string::npos) return "";
    std::string::size_type start = at + key.size();
    // The last header has no CRLF after it, because the cut above removed it. Its value then runs
    // to the end.
    std::string::size_type end = header.find("\r\n", start);
    std::string value =
        header.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // For a value of blanks only, the search gives npos and everything is erased. The next line
    // then gets npos + 1 = 0 and leaves the text empty.
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
}

std::string ScriptedGenaDevice::PropertySet(std::string const& name, std::string const& value) {
    // The value is inserted as it is, so a value that itself holds XML must be escaped by the
    // caller to arrive as text.
    return "<?xml version=\"1.0\"?>\n<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">"
           "<e:property><" +
           name + ">" + value + "</" + name + "></e:property></e:propertyset>";
}

}  // namespace qnd_test
