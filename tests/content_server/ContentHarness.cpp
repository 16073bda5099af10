/*
 * Runs a content server in the test process and talks to it over plain sockets. The fixture sets
 * up the streaming engine, the server and the owner in that order and takes them down starting
 * with the owner. A test then writes a file, publishes it to get a token, and sends a request for
 * that token, whose raw answer is split into status, headers and body. The owner passes interface
 * reports on to the server under test and records them under its own mutex, so that a test can
 * wait for them.
 */
#include "tests/content_server/ContentHarness.h"

#include "content_server/ContentInfo.h"
#include "content_server/ContentServerSettings.h"
#include "network/NetInfo.h"
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "streaming/StreamingInterface.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace content_test {

using lontavo::mrcp::MRCPServer;

// Marks the server down only when the report names the listener it currently uses; a report about
// another listener is just recorded. The hook and the server calls run before mutex_ is taken, so
// neither ever executes under the owner's lock.
void RecordingOwner::ServerShutdownNotification(int listener_id) {
    if (inside) inside();
    if (server != nullptr) {
        int current = -1;
        server->GetServerId(current);
        if (current == listener_id) server->SetServerStatus(false);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(Report{false, "", "", 0, listener_id});
    changed_.notify_all();
}

void RecordingOwner::ServerStartNotification(std::string interface_name, std::string address,
                                             int port, int listener_id) {
    if (inside) inside();
    if (server != nullptr) {
        std::string name;
        server->GetInterfaceName(name);
        if (name == interface_name) {
            // Address, port and listener id are stored before the status turns true, so the server
            // is not marked up with the previous listener's data.
            server->UpdateServerInfo(address, port, listener_id);
            server->SetServerStatus(true);
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(Report{true, interface_name, address, port, listener_id});
    changed_.notify_all();
}

std::vector<RecordingOwner::Report> RecordingOwner::Reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

bool RecordingOwner::WaitFor(std::size_t count, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count covers all reports since the owner was built, as none are ever removed. The
    // predicate is checked before sleeping, so reports that came earlier satisfy the wait at once.
    return changed_.wait_for(lock, qnd_test::Scaled(ms),
                             [&] { return reports_.size() >= count; });
}

// An absent header and an empty one both give "" here; Has tells them apart.
std::string Reply::Header(std::string const& name) const {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    auto it = headers.find(key);
    return it == headers.end() ? std::string() : it->second;
}

bool Reply::Has(std::string const& name) const {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    return headers.count(key) != 0;
}

// When the socket, the bind or the connect fails, the default Reply comes back, with status 0 and
// closed false.
Reply Exchange(std::string const& ip, int port, std::string const& request,
               std::string const& source_ip, int timeout_ms) {
    Reply reply;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return reply;
    if (!source_ip.empty()) {
        // The port stays 0, so the kernel picks a free one and only the source address is fixed.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source_ip.c_str(), &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return reply;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return reply;
    }
    // MSG_NOSIGNAL keeps a peer that has already closed from killing the test process with
    // SIGPIPE.
    ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    (void)sent;
    std::string raw;
    // One deadline covers the whole answer: each poll gets only the time left, so a server that
    // trickles bytes cannot stretch the exchange.
    auto deadline = std::chrono::steady_clock::now() + qnd_test::Scaled(timeout_ms);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Zero is an orderly close and a negative value an error such as a reset; both count as
        // closed. Running out of time leaves closed false.
        if (n <= 0) {
            reply.closed = true;
            break;
        }
        raw.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::string::size_type end = raw.find("\r\n\r\n");
    // Without a complete header block the status stays 0 even if bytes arrived, while closed keeps
    // what the read loop found.
    if (end == std::string::npos) return reply;
    reply.body = raw.substr(end + 4);
    std::string head = raw.substr(0, end);
    std::string::size_type line_end = head.find("\r\n");
    reply.status_line = head.substr(0, line_end);
    // The code starts after the nine characters of "HTTP/1.1 ": for "HTTP/1.1 206 Partial Content"
    // atoi reads 206 and stops at the space.
    if (reply.status_line.size() > 9) reply.status = std::atoi(reply.status_line.c_str() + 9);
    // line_end is the line break before the next header. For "HTTP/1.1 200 OK\r\nA: b" it is 15,
    // the line is taken from 17 to the end because no further break exists, "a" maps to "b", and
    // the loop ends.
    while (line_end != std::string::npos) {
        std::string::size_type next = head.find("\r\n", line_end + 2);
        std::string line = head.substr(
            line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
        std::string::size_type colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value[0] == ' ') value.erase(0, 1);
            // A header that occurs twice keeps its last value.
            reply.headers[name] = value;
        }
        line_end = next;
    }
    return reply;
}

// Extra lines are given without their line break. "Connection: close" asks the server to end the
// connection, which lets Exchange return before its timeout.
std::string GetRequest(std::string const& method, std::string const& target,
                       std::string const& host, std::vector<std::string> const& extra) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (std::string const& line : extra) request += line + "\r\n";
    return request + "Connection: close\r\n\r\n";
}

char FileByte(unsigned long long index) {
    // The second term keeps the pattern from repeating every 256 bytes: index 0 gives 0, while
    // index 256 gives 1792 + 1, masked to 1. Data served from an offset wrong by 256 therefore
    // differs.
    return static_cast<char>((index * 7 + index / 253) & 0xFF);
}

void ContentServerFixture::SetUp() {
    qnd_platform::SetLogCaptureEnabled(true);
    qnd_platform::ClearCapturedLog();
    engine_settings_ = qnd_upnp::streaming::StreamingSettings();
    qnd_upnp::streaming::SetStreamingSettings(engine_settings_);
    if (qnd_test::InPrivateNetwork()) {
        std::vector<qnd_upnp::network_layer::NetInfo> known;
        qnd_upnp::network_layer::GetNetworkInterfaces(&known);
        // Every interface but loopback is reported as removed before loopback is added, which
        // leaves the engine only 127.0.0.1.
        for (auto const& info : known) {
            if (info.name != "lo") qnd_upnp::network_layer::NotifyNICRemoved(info.name);
        }
        qnd_upnp::network_layer::NotifyNICAdded("lo", "127.0.0.1", "255.0.0.0");
    }
    dir_ = qnd_test::MakeTempDir("qnd-content");
    ASSERT_FALSE(dir_.empty());
    lontavo::mrcp::ContentServerSettings settings;
    settings.relay_dir = dir_ + "/relay";
    lontavo::mrcp::SetContentServerSettings(settings);
    // The result is kept before it is asserted, because TearDown also runs after a failed SetUp
    // and must terminate only an engine that started.
    engine_ = qnd_upnp::streaming::InitializeStreamingManager() == 0;
    ASSERT_TRUE(engine_);
    server_.reset(new MRCPServer());
    owner_.server = server_.get();
    lontavo::mrcp::SetContentServerOwner(&owner_);
    if (qnd_test::InPrivateNetwork()) {
        ASSERT_EQ(0, server_->StartMRCPServer(ip_, 3434));
        server_->GetIP(ip_);
    } else {
        // Outside the private network StartMRCPServer is not called; the server is only given an
        // address and port, with -1 as listener id.
        server_->UpdateServerInfo(ip_, 3434, -1);
    }
    port_ = 3434;
}

// The owner is unregistered first, since it holds a plain pointer to the server destroyed next.
// The settings are process-wide, so defaults are put back for the following tests.
void ContentServerFixture::TearDown() {
    lontavo::mrcp::SetContentServerOwner(nullptr);
    server_.reset();
    MRCPServer::ClearServerInfo();
    if (engine_) {
        EXPECT_EQ(0, qnd_upnp::streaming::TerminateStreamingManager());
    }
    qnd_upnp::streaming::SetStreamingSettings(qnd_upnp::streaming::StreamingSettings());
    lontavo::mrcp::SetContentServerSettings(lontavo::mrcp::ContentServerSettings());
    qnd_test::RemoveTempDir(dir_);
}

std::string ContentServerFixture::WriteFile(std::string const& name, unsigned long long size) {
    std::string path = dir_ + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return std::string();
    std::vector<char> block(1 << 20);
    for (unsigned long long done = 0; done < size;) {
        std::size_t n =
            static_cast<std::size_t>(std::min<unsigned long long>(size - done, block.size()));
        // The index is the position in the whole file, not in the block, so the pattern runs on
        // across block borders: the second block starts with FileByte(1048576).
        for (std::size_t i = 0; i < n; ++i) block[i] = FileByte(done + i);
        std::fwrite(block.data(), 1, n, file);
        done += n;
    }
    std::fclose(file);
    return path;
}

std::string ContentServerFixture::WriteText(std::string const& name, std::string const& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << text;
    return path;
}

std::string ContentServerFixture::Publish(std::string const& path, std::string const& mime,
                                          std::string const& protocol_info,
                                          std::string const& subtitle,
                                          MRCPServer::CaptionMap* captions) {
    lontavo::profile_utils::LocalContentInfo content;
    content.path = path;
    content.mime_type = mime;
    content.subtitle_path = subtitle;
    std::string uri;
    std::string art;
    MRCPServer::CaptionMap found;
    server_->GenerateURI(&content, lontavo::mrcp::MRCP_LOCAL_CONTENT, protocol_info, uri, found,
                         art);
    if (captions != nullptr) *captions = found;
    std::string prefix = "http://" + HostValue() + "/";
    if (uri.compare(0, prefix.size(), prefix) != 0) return std::string();
    return uri.substr(prefix.size());
}

std::string ContentServerFixture::HostValue() const {
    return ip_ + ":" + std::to_string(port_);
}

std::size_t ContentServerFixture::SessionCount() {
    // The map is shared by all servers, so its mutex is held for the whole walk; entries with a
    // null session map add nothing.
    boost::mutex::scoped_lock lock(lontavo::mrcp::map_mutex_);
    std::size_t count = 0;
    for (auto const& entry : MRCPServer::active_server_map_) {
        if (entry.second) count += entry.second->size();
    }
    return count;
}

}  // namespace content_test
