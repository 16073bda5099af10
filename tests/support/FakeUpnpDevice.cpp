/*
 * Plays a UPnP device on real sockets: one thread polls the HTTP listener and the multicast search
 * socket, and each accepted connection gets a thread of its own. Start must succeed before Notify
 * or a search answer can go out, since both use the send socket and the port it sets up. A request
 * is read whole, recorded, matched to a scripted route and then answered, held silent or given a
 * 404. The routes, the recorded requests and the connection list are shared under one mutex, while
 * the counters are atomics. Stop raises a flag that the loops check at short intervals, then joins
 * the threads before the sockets are closed.
 */
#include "tests/support/FakeUpnpDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace qnd_test {
namespace {

// The SSDP multicast group; it is used with port 1900 both to listen for searches and to send
// announcements.
const char kGroup[] = "239.255.255.250";

// With a host the socket belongs to that host's namespace, otherwise to the test's own.
// SOCK_CLOEXEC keeps the descriptor from being inherited by programs the test process starts.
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

// Finds a header without regard to case and returns its value, or an empty string when it is
// absent. The search runs on a lower-case copy of equal length, so the offsets found there also
// fit the original text, from which the value is cut with its case kept.
std::string Header(std::string const& text, std::string const& name) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The leading line feed ties the match to the start of a line: "ST" does not match inside
    // "HOST:", and the request line itself cannot match.
    std::string key = "\n" + name + ":";
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    std::string::size_type at = lower.find(key);
    if (at == std::string::npos) return std::string();
    std::string::size_type start = at + key.size();
    std::string::size_type end = text.find("\r\n", start);
    std::string value =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Drops leading spaces; a value of spaces only becomes empty, because find_first_not_of then
    // returns npos and the whole string is erased.
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

// Builds the service list, or nothing at all when there are no paths, so that no empty serviceList
// element appears. The strings are inserted as they are, so the paths must already be valid XML
// text.
std::string Services(std::vector<std::string> const& scpd_paths) {
    if (scpd_paths.empty()) return std::string();
    std::string out = "<serviceList>";
    for (std::size_t i = 0; i < scpd_paths.size(); ++i) {
        // Numbering starts at 1: the first path gets Fake1, S1, /ctl/1 and /evt/1. A test that
        // scripts control answers has to set its routes on these paths.
        std::string n = std::to_string(i + 1);
        out += "<service><serviceType>urn:schemas-upnp-org:service:Fake" + n +
               ":1</serviceType><serviceId>urn:upnp-org:serviceId:S" + n + "</serviceId><SCPDURL>" +
               scpd_paths[i] + "</SCPDURL><controlURL>/ctl/" + n +
               "</controlURL><eventSubURL>/evt/" + n + "</eventSubURL></service>";
    }
    return out + "</serviceList>";
}

}  // namespace

// The arguments go into the XML unescaped, so the caller passes text that is already valid there.
std::string MakeEmbeddedDevice(std::string const& udn, std::string const& type,
                               std::string const& friendly_name,
                               std::vector<std::string> const& scpd_paths) {
    return "<device><deviceType>" + type + "</deviceType><friendlyName>" + friendly_name +
           "</friendlyName><manufacturer>Quendali Test</manufacturer><modelName>Fake "
           "Unit</modelName><UDN>" +
           udn + "</UDN>" + Services(scpd_paths) + "</device>";
}

// The embedded elements are joined unchanged inside one deviceList, which is left out when there
// are none. As in MakeEmbeddedDevice, no argument is escaped.
std::string MakeDescription(std::string const& udn, std::string const& type,
                            std::string const& friendly_name,
                            std::vector<std::string> const& scpd_paths,
                            std::vector<std::string> const& embedded) {
    std::string devices;
    if (!embedded.empty()) {
        devices = "<deviceList>";
        for (std::string const& e : embedded) devices += e;
        devices += "</deviceList>";
    }
    return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
           "<specVersion><major>1</major><minor>0</minor></specVersion><device><deviceType>" +
           type + "</deviceType><friendlyName>" + friendly_name +
           "</friendlyName><manufacturer>Quendali Test</manufacturer><modelDescription>Fake "
           "device</modelDescription><modelName>Fake Unit</modelName><modelNumber>QND-1.0"
           "</modelNumber><UDN>" +
           udn + "</UDN>" + Services(scpd_paths) + devices + "</device></root>\r\n";
}

std::string MakeScpd(std::string const& action) {
    return "<?xml version=\"1.0\"?>\r\n<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"
           "<specVersion><major>1</major><minor>0</minor></specVersion><actionList><action>"
           "<name>" +
           action +
           "</name></action></actionList><serviceStateTable><stateVariable sendEvents=\"no\">"
           "<name>A_ARG_TYPE_X</name><dataType>string</dataType></stateVariable>"
           "</serviceStateTable></scpd>\r\n";
}

// The address is settled here, once, so that Ip() and the binds in Start see the same value: the
// given one, else the host's far end, else loopback.
FakeUpnpDevice::FakeUpnpDevice(Options const& options) : options_(options) {
    if (options_.ip.empty())
        options_.ip = options_.host != nullptr ? options_.host->FarIp() : "127.0.0.1";
}

FakeUpnpDevice::~FakeUpnpDevice() {
    Stop();
}

// Replaces an earlier route for the same path. __Answer copies the route under the same mutex, so
// a change made while serving affects later lookups and not a request already matched.
void FakeUpnpDevice::SetRoute(std::string const& path, FakeRoute const& route) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = route;
}

// Opens the sockets in order and starts the thread last, so the thread finds the descriptors and
// the port settled. A failed step returns with the earlier sockets still open; Stop, also run by
// the destructor, closes them.
bool FakeUpnpDevice::Start() {
    listen_fd_ = MakeSocket(options_.host, SOCK_STREAM);
    send_fd_ = MakeSocket(options_.host, SOCK_DGRAM);
    if (listen_fd_ < 0 || send_fd_ < 0) {
        error_ = "socket failed";
        return false;
    }
    // Lets a fixed port be bound again while connections from an earlier run are still in
    // TIME_WAIT.
    int on = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Endpoint(options_.ip, options_.port);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 128) != 0) {
        error_ = std::string("bind/listen: ") + std::strerror(errno);
        return false;
    }
    // With port 0 the system picks the port at bind time; reading it back gives Location() and
    // Port() the real number.
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Datagrams leave from the device's address (its own port), to the group or to a searcher.
    sockaddr_in local = Endpoint(options_.ip, 0);
    ::bind(send_fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    // The device's own address selects the interface, both for outgoing multicast here and for the
    // group membership below.
    in_addr interface_address;
    ::inet_pton(AF_INET, options_.ip.c_str(), &interface_address);
    ::setsockopt(send_fd_, IPPROTO_IP, IP_MULTICAST_IF, &interface_address,
                 sizeof interface_address);
    if (options_.answer_search) {
        // Address and port reuse let several sockets share port 1900, for example two fake devices
        // in one namespace.
        ssdp_fd_ = MakeSocket(options_.host, SOCK_DGRAM);
        ::setsockopt(ssdp_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(ssdp_fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        // Binding to the group address instead of the device's address limits this socket to
        // datagrams sent to the group.
        sockaddr_in any = Endpoint(kGroup, 1900);
        if (::bind(ssdp_fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            error_ = std::string("bind 1900: ") + std::strerror(errno);
            return false;
        }
        ip_mreq request;
        std::memset(&request, 0, sizeof request);
        ::inet_pton(AF_INET, kGroup, &request.imr_multiaddr);
        request.imr_interface = interface_address;
        ::setsockopt(ssdp_fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
    }
    server_ = std::thread([this] { __Serve(); });
    return true;
}

// The order matters: the serving thread is joined first, so no connection can be added after the
// list is taken. A second call finds no joinable thread, an empty list and descriptors of -1, and
// so does nothing.
void FakeUpnpDevice::Stop() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    // The list is swapped out so that the joins happen without the mutex; a connection thread may
    // still need it to record its request, and joining under the lock would deadlock.
    std::vector<Connection> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections.swap(connections_);
    }
    for (Connection& c : connections) c.thread.join();
    for (int* fd : {&listen_fd_, &ssdp_fd_, &send_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

// Without a location in the options the result depends on port_, so with port 0 it is usable only
// after Start has bound the listener.
std::string FakeUpnpDevice::Location() const {
    if (!options_.location.empty()) return options_.location;
    return "http://" + options_.ip + ":" + std::to_string(port_) + options_.description_path;
}

// Returns a copy, since connection threads may append at any time. Each entry has the same index
// as its request text in Requests(), because both are appended under one lock.
std::vector<std::string> FakeUpnpDevice::Paths() {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
}

std::vector<std::string> FakeUpnpDevice::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Sends from the device's own socket, so Start must have run; before it the descriptor is -1 and
// the result is false. True means the whole datagram was handed to the system, not that a listener
// received it.
bool FakeUpnpDevice::Notify(std::string const& nts, std::string const& location,
                            std::string const& usn) {
    std::string text =
        "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: "
        "max-age=1800\r\nLOCATION: " +
        (location.empty() ? Location() : location) + "\r\nNT: upnp:rootdevice\r\nNTS: " + nts +
        "\r\nSERVER: Linux/5 UPnP/1.0 FakeUnit/1.0\r\nUSN: " +
        (usn.empty() ? Udn() + "::upnp:rootdevice" : usn) + "\r\n\r\n";
    sockaddr_in group = Endpoint(kGroup, 1900);
    return ::sendto(send_fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&group),
                    sizeof group) == static_cast<ssize_t>(text.size());
}

void FakeUpnpDevice::__AnswerSearch(std::string const& request, std::string const& from_ip,
                                    int from_port) {
    // The group also carries NOTIFY messages, possibly this device's own, and they are dropped
    // here.
    if (request.compare(0, 8, "M-SEARCH") != 0) return;
    const std::string st = Header(request, "ST");
    // Targets match exactly and with case. A search for anything else gets no reply, as an SSDP
    // searcher expects from a device that does not match.
    if (st != "ssdp:all" && st != "upnp:rootdevice" && st != options_.device_type && st != Udn())
        return;
    // A search for ssdp:all gets a single answer, as the root device, not one for each target the
    // device would match.
    const std::string answered = st == "ssdp:all" ? std::string("upnp:rootdevice") : st;
    // A search by uuid gets the bare "uuid:..." as USN; any other gets the target appended, such
    // as "uuid:...::upnp:rootdevice".
    const std::string usn = answered == Udn() ? Udn() : Udn() + "::" + answered;
    std::string text =
        "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: " + Location() +
        "\r\nSERVER: Linux/5 UPnP/1.0 FakeUnit/1.0\r\nST: " + answered + "\r\nUSN: " + usn +
        "\r\n\r\n";
    sockaddr_in to = Endpoint(from_ip, from_port);
    if (::sendto(send_fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) == static_cast<ssize_t>(text.size())) {
        ++searches_answered_;
        std::lock_guard<std::mutex> lock(mutex_);
        last_answer_ = std::chrono::steady_clock::now();
    }
}

std::chrono::steady_clock::time_point FakeUpnpDevice::LastSearchAnswer() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_answer_;
}

void FakeUpnpDevice::__Serve() {
    while (!stop_) {
        // The 20 ms limit on the poll bounds how long Stop waits for this loop. The search socket
        // is the second entry, so that it can be left out by count when searches are not answered.
        pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {ssdp_fd_, POLLIN, 0}};
        const int count = ssdp_fd_ >= 0 ? 2 : 1;
        if (::poll(entries, count, 20) <= 0) continue;
        if (count == 2 && (entries[1].revents & POLLIN) != 0) {
            char buffer[4096];
            sockaddr_in from;
            socklen_t length = sizeof from;
            ssize_t got = ::recvfrom(ssdp_fd_, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
            if (got > 0) {
                char ip[INET_ADDRSTRLEN] = {0};
                ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
                __AnswerSearch(std::string(buffer, static_cast<std::size_t>(got)), ip,
                               ntohs(from.sin_port));
            }
        }
        {
            // The threads whose connection is done are joined now, so that a long run under
            // steady load keeps no ended threads (each holds its stack until joined, which a
            // 32-bit process runs out of after a few hundred).
            std::vector<Connection> ended;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Moves the unfinished connections to the front; the tail from `kept` on holds the
                // finished ones, which move to `ended` and are joined after the lock is released.
                auto kept = std::partition(connections_.begin(), connections_.end(),
                                           [](Connection const& c) { return !c.done->load(); });
                std::move(kept, connections_.end(), std::back_inserter(ended));
                connections_.erase(kept, connections_.end());
            }
            for (Connection& c : ended) c.thread.join();
        }
        if ((entries[0].revents & POLLIN) == 0) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Connections turned away at the limit below count as accepted too.
        ++accepted_;
        if (open_ >= options_.max_connections) {
            ::close(fd);
            continue;
        }
        // Raised here and not in the new thread, so that the limit check for the next connection
        // already includes this one.
        ++open_;
        const int serving = ++serving_;
        // Raises the recorded maximum to `serving` if it is higher. A failed exchange reloads
        // `most`, so the loop ends once the stored value is at least as large: with 2 stored and 3
        // serving it stores 3.
        for (int most = most_open_;
             serving > most && !most_open_.compare_exchange_weak(most, serving);) {
        }
        // The flag is shared between the thread and the list entry, so it stays valid while the
        // entry is moved between vectors.
        auto done = std::make_shared<std::atomic<bool> >(false);
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.push_back(Connection{std::thread([this, fd, done] {
                                              bool served = false;
                                              __Answer(fd, served);
                                              // __Answer lowers the count itself just before it
                                              // sends; this covers its early returns, so each
                                              // connection is subtracted exactly once.
                                              if (!served) --serving_;
                                              ::close(fd);
                                              // Lowered after the close, so a connection missing
                                              // from Open() has already given up its descriptor.
                                              --open_;
                                              *done = true;
                                          }),
                                          done});
    }
}

// Serves one request on `fd`, which the caller closes. `served` turns true once this method has
// lowered serving_, telling the caller not to do so again.
void FakeUpnpDevice::__Answer(int fd, bool& served) {
    std::string request;
    // One limit of five seconds covers both header and body, so a slow client cannot hold the
    // thread longer while reading.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (request.find("\r\n\r\n") == std::string::npos && !stop_ &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) continue;
        char buffer[4096];
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // A client that leaves before its header is complete is neither recorded nor answered.
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // The body announced by Content-Length is read too (bounded), so that it is recorded and
    // the close after the answer does not reset the connection over unread bytes.
    const std::string::size_type header_end = request.find("\r\n\r\n");
    const std::string length = Header(request, "Content-Length");
    if (header_end != std::string::npos && !length.empty()) {
        // The end of the request: a header ending at offset 100 with a Content-Length of 20 gives
        // 100 + 4 + 20 = 124 bytes. The announced length is capped at 8 MiB.
        const std::size_t wanted =
            header_end + 4 + std::min<std::size_t>(std::strtoul(length.c_str(), nullptr, 10),
                                                   std::size_t(8) << 20);
        while (request.size() < wanted && !stop_ && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            char buffer[4096];
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // The path lies between the first two spaces: in "GET /desc.xml HTTP/1.1" they are at 3 and
    // 13, giving the 9 characters from 4 on. Without two spaces the path is empty.
    std::string::size_type space = request.find(' ');
    std::string::size_type second = request.find(' ', space + 1);
    std::string path = space == std::string::npos || second == std::string::npos
                           ? std::string()
                           : request.substr(space + 1, second - space - 1);
    // A request in absolute form names the whole URL: serve it by its path.
    if (path.compare(0, 7, "http://") == 0) {
        std::string::size_type slash = path.find('/', 7);
        path = slash == std::string::npos ? std::string("/") : path.substr(slash);
    }
    FakeRoute route;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paths_.push_back(path);
        requests_.push_back(request);
        // SOAPACTION: "urn:...:service:AVTransport:1#Play" names the action after its '#'.
        std::string action = Header(request, "SOAPACTION");
        const std::string::size_type hash = action.rfind('#');
        action = hash == std::string::npos ? std::string() : action.substr(hash + 1);
        action = action.substr(0, action.find('"'));
        // The route for the action is tried first, such as "/ctl/avt#Play", then the one for the
        // bare path. The route is copied so that delays and sending run without the lock.
        auto it = action.empty() ? routes_.end() : routes_.find(path + "#" + action);
        if (it == routes_.end()) it = routes_.find(path);
        if (it != routes_.end()) {
            route = it->second;
            known = true;
        }
    }
    if (!known) route.status = 404;
    // Sleeps in short slices so that Stop can cut a long scripted delay short.
    auto wait = [&](int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    if (route.silent) {
        // Holds the request unanswered; notes when the client gives the connection up.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 10) <= 0) continue;
            char byte;
            // Bytes the client still sends are read and dropped; only an end of stream or an error
            // counts as the client giving up.
            if (::recv(fd, &byte, 1, 0) <= 0) {
                ++closed_by_peer_;
                return;
            }
        }
        return;
    }
    if (route.delay_ms > 0) wait(route.delay_ms);
    // Served from here on: the client can have the answer only after this point.
    --serving_;
    served = true;
    std::string answer = "HTTP/1.1 " + std::to_string(route.status) +
                         (route.status == 200 ? " OK" : " Status") +
                         "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
                         std::to_string(route.body.size()) + "\r\n" + route.extra_headers +
                         "Connection: close\r\n\r\n" + route.body;
    std::size_t sent = 0;
    // A send may take only part of the answer, so the rest is sent from the new offset.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process.
    while (sent < answer.size() && !stop_) {
        ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
}

}  // namespace qnd_test
