/*
 * A background thread copies IPv4 TCP segments from a packet socket bound to one interface, and
 * two free functions cut the resulting byte streams into HTTP responses. The constructor opens the
 * socket and starts the thread, which files outgoing payload by peer port and offset as it comes.
 * Nothing is joined until Streams() is called. The thread and the public readers share the
 * connections and the first request time under one mutex, so a test can read or reset the tap
 * while it runs.
 */
#include "tests/renderer_cp/TcpTap.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qnd_test {

TcpTap::TcpTap(std::string const& interfaceName, int port) : port_(port) {
    // Index 0 means that no such interface exists. Returning here leaves fd_ at -1 and the thread
    // not started, a state the destructor handles.
    const unsigned index = ::if_nametoindex(interfaceName.c_str());
    if (index == 0) {
        error_ = "no interface " + interfaceName;
        return;
    }
    // Only sockets of every protocol see what the host sends itself.
    fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd_ < 0) {
        error_ = std::string("packet socket: ") + std::strerror(errno);
        return;
    }
    int buffer = 16 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_ALL);
    where.sll_ifindex = static_cast<int>(index);
    // Until it is bound, the socket is not tied to the one interface. On failure fd_ goes back to
    // -1, so Ok() is false and the destructor does not close the descriptor again.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        error_ = std::string("bind: ") + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    reader_ = std::thread([this] { __Run(); });
}

TcpTap::~TcpTap() {
    // The thread still uses fd_, so it is joined before the descriptor is closed. It notices stop_
    // after at most one poll timeout of 20 ms.
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
}

void TcpTap::__Run() {
    // An IPv4 packet has at most 65535 bytes, so none is cut off. With SOCK_DGRAM the link header
    // is already removed and the IP header is at index 0.
    std::string packet(70000, '\0');
    while (!stop_) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) continue;
        sockaddr_ll from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(fd_, &packet[0], packet.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        // A failed receive gives -1. The cast keeps the comparison signed, so -1 is dropped here
        // too.
        if (got < static_cast<ssize_t>(sizeof(iphdr)) || from.sll_protocol != htons(ETH_P_IP))
            continue;
        // What this namespace sends out on the interface is kept; of what arrives, only the
        // time of the first request.
        const bool outgoing = from.sll_pkttype == PACKET_OUTGOING;
        if (!outgoing && from.sll_pkttype != PACKET_HOST) continue;
        iphdr ip;
        std::memcpy(&ip, packet.data(), sizeof ip);
        const std::size_t ipLength = ip.ihl * 4u;
        // The IP length leaves out link padding: a 40-byte packet padded to 46 bytes counts as 40.
        // The minimum keeps a larger declared length within the bytes received.
        const std::size_t total =
            std::min<std::size_t>(ntohs(ip.tot_len), static_cast<std::size_t>(got));
        if (ip.protocol != IPPROTO_TCP || total < ipLength + sizeof(tcphdr)) continue;
        tcphdr tcp;
        std::memcpy(&tcp, packet.data() + ipLength, sizeof tcp);
        const std::size_t tcpLength = tcp.doff * 4u;
        if (!outgoing) {
            // Handshake segments and bare acknowledgements carry no payload, so they do not count
            // as a request.
            if (ntohs(tcp.dest) != port_ || total <= ipLength + tcpLength) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (!requested_) first_request_ = now;
            requested_ = true;
            continue;
        }
        if (ntohs(tcp.source) != port_) continue;
        const unsigned sequence = ntohl(tcp.seq);
        std::lock_guard<std::mutex> lock(mutex_);
        Connection& connection = connections_[ntohs(tcp.dest)];
        if (tcp.syn) {
            // A SYN starts the stream afresh, also when the peer's port is used again. It takes
            // one sequence number itself: with SYN 1000, the first payload byte is 1001.
            connection = Connection();
            connection.started = true;
            connection.first = sequence + 1;
            connection.order = ++count_;
            continue;
        }
        if (!connection.started || total <= ipLength + tcpLength) continue;
        // Unsigned subtraction follows sequence numbers across their wrap: first 4294967290 and
        // sequence 4 give offset 10. A segment sent again from the same offset replaces the
        // earlier piece.
        const unsigned offset = sequence - connection.first;
        connection.pieces[offset] =
            packet.substr(ipLength + tcpLength, total - ipLength - tcpLength);
    }
}

bool TcpTap::FirstRequest(std::chrono::steady_clock::time_point& at) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (requested_) at = first_request_;
    return requested_;
}

void TcpTap::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.clear();
    count_ = 0;
    requested_ = false;
}

std::vector<std::string> TcpTap::Streams() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<int, std::string> > ordered;
    for (auto const& entry : connections_) {
        Connection const& connection = entry.second;
        if (!connection.started) continue;
        std::string stream;
        for (auto const& piece : connection.pieces) {
            if (piece.first > stream.size()) break;  // a gap: what follows is not known
            // Overlapping bytes are taken once: with 100 bytes joined, a 50-byte piece at offset
            // 80 skips 20 and adds 30. A piece already covered adds nothing.
            const std::size_t skip = stream.size() - piece.first;
            if (skip < piece.second.size()) stream.append(piece.second, skip, std::string::npos);
        }
        ordered.emplace_back(connection.order, stream);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](std::pair<int, std::string> const& a, std::pair<int, std::string> const& b) {
                  return a.first < b.first;
              });
    std::vector<std::string> streams;
    for (auto const& entry : ordered) streams.push_back(entry.second);
    return streams;
}

namespace {

// The response that starts at `from`: false for another answer or an unfinished header;
// `next` is where the following response starts (the end without a Content-Length).
bool ResponseAt(std::string const& stream, std::string::size_type from, HttpResponsePiece& piece,
                std::string::size_type& next) {
    const std::string::size_type end = stream.find("\r\n\r\n", from);
    if (end == std::string::npos) return false;
    const std::string header = stream.substr(from, end - from);
    if (header.compare(0, 12, "HTTP/1.1 200") != 0 && header.compare(0, 12, "HTTP/1.1 206") != 0)
        return false;
    piece.offset = 0;
    const std::string::size_type range = header.find("Content-Range: bytes ");
    // The prefix is 21 characters long and atoll stops at the dash, so "bytes 500-999/1000" gives
    // 500.
    if (range != std::string::npos) piece.offset = std::atoll(header.c_str() + range + 21);
    std::string::size_type length = std::string::npos;
    const std::string::size_type declared = header.find("\r\nContent-Length: ");
    if (declared != std::string::npos)
        length = static_cast<std::string::size_type>(std::atoll(header.c_str() + declared + 18));
    // A body cut short by the end of the stream is returned as far as it goes, and `next` is held
    // to the stream's size.
    piece.body = stream.substr(end + 4, length);
    next = length == std::string::npos ? stream.size() : std::min(stream.size(), end + 4 + length);
    return true;
}

}  // namespace

bool HttpResponseBody(std::string const& stream, std::string& body, long long& offset) {
    HttpResponsePiece piece;
    std::string::size_type next = 0;
    if (!ResponseAt(stream, 0, piece, next)) return false;
    body.swap(piece.body);
    offset = piece.offset;
    return true;
}

std::vector<HttpResponsePiece> HttpResponseBodies(std::string const& stream) {
    std::vector<HttpResponsePiece> pieces;
    std::string::size_type at = 0;
    HttpResponsePiece piece;
    std::string::size_type next = 0;
    // Each response takes at least its header: bounded by the stream's length.
    while (at < stream.size() && ResponseAt(stream, at, piece, next)) {
        pieces.push_back(piece);
        // `next` lies past the header just read, so the loop moves forward even when the body is
        // empty.
        at = next;
    }
    return pieces;
}

}  // namespace qnd_test
