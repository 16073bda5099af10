#ifndef QND_TESTS_SUPPORT_FAKEPEERS_H
#define QND_TESTS_SUPPORT_FAKEPEERS_H

// Fake peers for network tests: a datagram peer, a raw TCP client and a scriptable HTTP peer.
// Each makes its sockets in the test's namespace, or inside a PeerHost's child namespace when
// one is given. Every wait is bounded by a time-out.

#include "tests/support/TwoHosts.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qnd_test {

/// A UDP socket that sends and receives datagrams.
class UdpPeer {
public:
    /// Binds to `ip`:`port` (port 0: any) in `host`'s namespace (null: the test's own).
    /// With `group`, joins that multicast group on the interface of `ip` and sends multicast
    /// from it.
    UdpPeer(std::string const& ip, int port, PeerHost const* host = nullptr,
            std::string const& group = std::string());
    ~UdpPeer();
    UdpPeer(UdpPeer const&) = delete;
    UdpPeer& operator=(UdpPeer const&) = delete;

    bool Ok() const { return fd_ >= 0; }
    /// The bound port.
    int Port() const { return port_; }
    /// Sends one datagram; true when all of it went.
    bool SendTo(std::string const& ip, int port, std::string const& payload);
    /// Waits up to `timeout_ms` for one datagram; false on time-out. The sender's address
    /// and port go to `from_ip` and `from_port` when given.
    bool Receive(std::string* payload, int timeout_ms, std::string* from_ip = nullptr,
                 int* from_port = nullptr);

private:
    int fd_ = -1;
    int port_ = 0;
};

/// The search targets (ST) of the M-SEARCHes `group` receives within `ms`.
std::multiset<std::string> SearchTargetsHeard(UdpPeer& group, int ms);

/// A raw TCP client: connect, write pieces with pauses, read what comes back.
class TcpClient {
public:
    /// Connects to `ip`:`port` from `host`'s namespace (null: the test's own), waiting up to
    /// `timeout_ms`.
    TcpClient(std::string const& ip, int port, PeerHost const* host = nullptr,
              int timeout_ms = 3000);
    ~TcpClient();
    TcpClient(TcpClient const&) = delete;
    TcpClient& operator=(TcpClient const&) = delete;

    bool Connected() const { return fd_ >= 0; }
    /// Writes all of `data`; false on error.
    bool Send(std::string const& data);
    /// Reads until the peer closes or `timeout_ms` passes; true when the peer closed
    /// (orderly or by reset) within the time.
    bool ReadUntilClosed(std::string* data, int timeout_ms);
    /// Closes the connection now.
    void Close();

private:
    int fd_ = -1;
};

/// A scriptable HTTP peer: listens, and for each accepted connection (up to a bound) reads
/// the request and then plays its script.
class HttpPeer {
public:
    /// One step of the script.
    struct Step {
        enum Kind { kWrite, kPause, kClose, kReset, kSilence, kAwaitRequest } kind;
        std::string text;  ///< kWrite: the bytes to write
        int ms = 0;        ///< kPause: how long; kSilence: longest hold before closing
    };
    static Step Write(std::string text) { return Step{Step::kWrite, std::move(text), 0}; }
    static Step Pause(int ms) { return Step{Step::kPause, std::string(), ms}; }
    static Step Close() { return Step{Step::kClose, std::string(), 0}; }
    static Step Reset() { return Step{Step::kReset, std::string(), 0}; }
    static Step Silence(int ms) { return Step{Step::kSilence, std::string(), ms}; }
    /// Reads until a complete request header (and its Content-Length body) has arrived.
    static Step AwaitRequest() { return Step{Step::kAwaitRequest, std::string(), 0}; }

    /// Listens on `ip`:`port` (0: any) in `host`'s namespace (null: the test's own) and plays
    /// `script` on each of up to `max_connections` connections. A script that does not end
    /// in kClose or kReset closes after its last step.
    HttpPeer(std::string const& ip, int port, std::vector<Step> script,
             PeerHost const* host = nullptr, int max_connections = 8);
    ~HttpPeer();
    HttpPeer(HttpPeer const&) = delete;
    HttpPeer& operator=(HttpPeer const&) = delete;

    bool Ok() const { return listen_fd_ >= 0; }
    int Port() const { return port_; }
    /// Connections accepted so far.
    int Accepted() const { return accepted_; }
    /// The requests read so far, one per connection.
    std::vector<std::string> Requests();
    /// Ends a kSilence step at once (and makes the peer stop).
    void Stop();

private:
    void Serve();
    void Play(int fd);

    int listen_fd_ = -1;
    int port_ = 0;
    std::vector<Step> script_;
    int max_connections_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<std::string> requests_;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace qnd_test

#endif
