/*
 * Plays the other side of a network exchange over raw IPv4 sockets: a UDP endpoint that can join a
 * multicast group, a TCP client, and an HTTP server that replays a list of steps on each
 * connection it accepts. Sockets come from the test's own process or, when a PeerHost is given,
 * from that host. A constructor that fails throws nothing and leaves a negative descriptor. The
 * server runs on its own thread, which shares stop_ and, under mutex_, the recorded requests with
 * the test.
 */
#include "tests/support/FakePeers.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace qnd_test {
namespace {

int MakeSocket(PeerHost const* host, int type) {
    if (host != nullptr) return host->Socket(AF_INET, type);
    return ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
}

sockaddr_in Endpoint(std::string const& ip, int port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.empty() ? "0.0.0.0" : ip.c_str(), &address.sin_addr);
    return address;
}

// Asks the kernel for the port really bound, which matters when port 0 was requested and the
// kernel picked a free one. Returns 0 on failure.
int BoundPort(int fd) {
    sockaddr_in address;
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

// Milliseconds left until `deadline`, at least 0.
int Remaining(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The floor of 0 matters because poll takes a negative timeout as "wait forever".
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Also true on a hang-up or socket error, which the recv that follows then reports. A negative fd
// is ignored by poll, so the call waits out its time and returns false.
bool WaitReadable(int fd, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, timeout_ms) > 0;
}

// True once `data` holds a header and as much body as its Content-Length announces.
bool RequestComplete(std::string const& data) {
    std::string::size_type end = data.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string header = data.substr(0, end);
    std::string lower = header;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::string::size_type at = lower.find("\ncontent-length:");
    if (at == std::string::npos) return true;
    // The offset 16 is the length of "\ncontent-length:", and it fits `header` because lowering
    // the case keeps positions. For "POST / HTTP/1.1", then "Content-Length: 4", the blank line is
    // found at 34, so the request is complete at 34 + 4 + 4 = 42 bytes.
    unsigned long length = std::strtoul(header.c_str() + at + 16, nullptr, 10);
    return data.size() >= end + 4 + length;
}

}  // namespace

UdpPeer::UdpPeer(std::string const& ip, int port, PeerHost const* host,
                 std::string const& group) {
    fd_ = MakeSocket(host, SOCK_DGRAM);
    if (fd_ < 0) return;
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Multicast datagrams are addressed to the group, so a socket bound to `ip` alone would not
    // get them. With a group the bind is to any address, and `ip` only selects the interface
    // below.
    sockaddr_in address = Endpoint(group.empty() ? ip : std::string("0.0.0.0"), port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    port_ = BoundPort(fd_);
    if (!group.empty()) {
        ip_mreq request;
        std::memset(&request, 0, sizeof request);
        ::inet_pton(AF_INET, group.c_str(), &request.imr_multiaddr);
        ::inet_pton(AF_INET, ip.c_str(), &request.imr_interface);
        ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
        in_addr local;
        ::inet_pton(AF_INET, ip.c_str(), &local);
        ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
    }
}

UdpPeer::~UdpPeer() {
    if (fd_ >= 0) ::close(fd_);
}

bool UdpPeer::SendTo(std::string const& ip, int port, std::string const& payload) {
    sockaddr_in address = Endpoint(ip, port);
    ssize_t sent = ::sendto(fd_, payload.data(), payload.size(), 0,
                            reinterpret_cast<sockaddr*>(&address), sizeof address);
    return sent == static_cast<ssize_t>(payload.size());
}

bool UdpPeer::Receive(std::string* payload, int timeout_ms, std::string* from_ip,
                      int* from_port) {
    if (!WaitReadable(fd_, timeout_ms)) return false;
    // Larger than the biggest UDP payload over IPv4, so no datagram is cut short.
    char buffer[65536];
    sockaddr_in address;
    socklen_t length = sizeof address;
    ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&address),
                             &length);
    if (got < 0) return false;
    payload->assign(buffer, static_cast<std::size_t>(got));
    char text[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    if (from_ip) *from_ip = text;
    if (from_port) *from_port = ntohs(address.sin_port);
    return true;
}

// A multiset keeps repeats, so a test can count how often each target was searched for. The short
// 20 ms waits keep the loop close to its end time, and datagrams without an M-SEARCH start or an
// ST line are passed over.
std::multiset<std::string> SearchTargetsHeard(UdpPeer& group, int ms) {
    std::multiset<std::string> targets;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string datagram;
    while (std::chrono::steady_clock::now() < end) {
        if (!group.Receive(&datagram, 20) || datagram.compare(0, 9, "M-SEARCH ") != 0) continue;
        std::string::size_type st = datagram.find("\r\nST: ");
        if (st == std::string::npos) continue;
        st += 6;
        targets.insert(datagram.substr(st, datagram.find("\r\n", st) - st));
    }
    return targets;
}

TcpClient::TcpClient(std::string const& ip, int port, PeerHost const* host, int timeout_ms) {
    fd_ = MakeSocket(host, SOCK_STREAM);
    if (fd_ < 0) return;
    // connect has no timeout of its own, so it is started non-blocking and awaited with poll. The
    // old flags are put back afterwards, since Send and ReadUntilClosed expect a blocking socket.
    int flags = ::fcntl(fd_, F_GETFL, 0);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    sockaddr_in address = Endpoint(ip, port);
    int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    bool ok = rc == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd entry{fd_, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // A refused connection also makes the socket writable, so only SO_ERROR tells success from
        // failure.
        ok = ::poll(&entry, 1, timeout_ms) > 0 &&
             ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::fcntl(fd_, F_SETFL, flags);
    if (!ok) Close();
}

TcpClient::~TcpClient() { Close(); }

bool TcpClient::Send(std::string const& data) {
    std::size_t done = 0;
    // send may take only part of the data, so the loop goes on from the first unsent byte.
    while (done < data.size()) {
        ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The deadline covers the whole read, not each recv. True means the peer closed or reset the
// connection; false means time ran out, with the bytes so far already appended. A null `data`
// drains and discards.
bool TcpClient::ReadUntilClosed(std::string* data, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + qnd_test::Scaled(timeout_ms);
    char buffer[8192];
    for (;;) {
        int left = Remaining(deadline);
        if (left == 0 || !WaitReadable(fd_, left)) return false;
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
        if (data) data->append(buffer, static_cast<std::size_t>(n));
    }
}

void TcpClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

HttpPeer::HttpPeer(std::string const& ip, int port, std::vector<Step> script,
                   PeerHost const* host, int max_connections)
    : script_(std::move(script)), max_connections_(max_connections) {
    listen_fd_ = MakeSocket(host, SOCK_STREAM);
    if (listen_fd_ < 0) return;
    int on = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Endpoint(ip, port);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return;
    }
    port_ = BoundPort(listen_fd_);
    // Started last, so the thread finds the listening socket ready and port_ set.
    thread_ = std::thread(&HttpPeer::Serve, this);
}

// The order matters: the flag ends Serve, the join waits for it, and only then is the socket it
// polls closed. The thread is not joinable if the setup failed.
HttpPeer::~HttpPeer() {
    Stop();
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void HttpPeer::Stop() { stop_ = true; }

std::vector<std::string> HttpPeer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Serves one connection at a time, each playing the full script, until max_connections_ is
// reached. The 20 ms wait bounds how long an idle server takes to notice stop_.
void HttpPeer::Serve() {
    while (!stop_ && accepted_ < max_connections_) {
        if (!WaitReadable(listen_fd_, 20)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        Play(fd);
    }
}

void HttpPeer::Play(int fd) {
    std::string request;
    for (Step const& step : script_) {
        // After Stop() the next step that is not a close or reset ends the script, and the socket
        // is closed below.
        if (stop_ && step.kind != Step::kClose && step.kind != Step::kReset) break;
        switch (step.kind) {
            case Step::kAwaitRequest: {
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                char buffer[8192];
                while (!RequestComplete(request) && Remaining(deadline) > 0 && !stop_) {
                    if (!WaitReadable(fd, std::min(20, Remaining(deadline)))) continue;
                    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                // One entry is recorded for each await step, even if the peer closed early, the 5
                // seconds ran out or Stop() cut the wait, so it may be partial or empty.
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
                break;
            }
            case Step::kWrite:
                ::send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL);
                break;
            case Step::kPause:
                // This sleep ignores stop_, so the destructor may wait it out; kSilence checks the
                // flag every 5 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                break;
            case Step::kSilence: {
                auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.ms);
                while (!stop_ && Remaining(deadline) > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                break;
            }
            case Step::kReset: {
                // Lingering for zero seconds makes the close below send a reset instead of an
                // orderly end.
                linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                break;
            }
            case Step::kClose:
                break;
        }
        if (step.kind == Step::kClose || step.kind == Step::kReset) break;
    }
    ::close(fd);
}

}  // namespace qnd_test
