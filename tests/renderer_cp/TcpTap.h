#ifndef QND_TESTS_RENDERER_CP_TCPTAP_H
#define QND_TESTS_RENDERER_CP_TCPTAP_H

// What a renderer really read from a server of this namespace: a packet socket on one
// interface of the test's own namespace keeps the TCP payload that leaves a local port, one
// byte stream per connection, put in order by sequence number, and notes when the first
// request towards that port arrived. Needs root in the namespace (the harness gives it); sees
// only this namespace's traffic.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qnd_test {

/// The bytes sent from one local TCP port, per connection.
class TcpTap {
  public:
    /// Taps `interfaceName` for segments from local port `port`.
    TcpTap(std::string const& interfaceName, int port);
    /// Stops tapping.
    ~TcpTap();
    TcpTap(TcpTap const&) = delete;
    TcpTap& operator=(TcpTap const&) = delete;

    /// True when the packet socket is open; Error() says why not.
    bool Ok() const { return fd_ >= 0; }
    std::string const& Error() const { return error_; }
    /// The streams seen so far, one per connection (by the peer's port), in order of their
    /// first segment: the bytes from the first one on, up to the first gap.
    std::vector<std::string> Streams();
    /// The steady-clock time at which the first segment with payload towards the port (a
    /// request) arrived since the tap started or was reset; false while none came.
    bool FirstRequest(std::chrono::steady_clock::time_point& at);
    /// Forgets the streams and the first request seen so far.
    void Reset();

  private:
    struct Connection {
        bool started = false;
        unsigned first = 0;                      // sequence number of the first payload byte
        std::map<unsigned, std::string> pieces;  // by offset from `first`
        int order = 0;
    };
    void __Run();

    int fd_ = -1;
    int port_;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<int, Connection> connections_;  // guarded by mutex_, by the peer's port
    int count_ = 0;                          // guarded by mutex_
    bool requested_ = false;                 // guarded by mutex_
    std::chrono::steady_clock::time_point first_request_;  // guarded by mutex_
    std::thread reader_;
};

/// The body of an HTTP response stream the tap kept (a 200 or 206) and the offset of its first
/// byte in the resource (its Content-Range); false for another answer or an unfinished header.
/// The body ends at its Content-Length, when the header gives one.
bool HttpResponseBody(std::string const& stream, std::string& body, long long& offset);

/// One response of a stream: its body and the offset of the body's first byte.
struct HttpResponsePiece {
    std::string body;
    long long offset = 0;
};

/// Every response of a stream the tap kept, in order: a connection kept alive carries one per
/// request (a renderer that seeks asks for a range again). Stops at another answer than 200 or
/// 206, or at an unfinished header.
std::vector<HttpResponsePiece> HttpResponseBodies(std::string const& stream);

}  // namespace qnd_test

#endif
