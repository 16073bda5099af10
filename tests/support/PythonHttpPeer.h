#ifndef QND_TESTS_SUPPORT_PYTHONHTTPPEER_H
#define QND_TESTS_SUPPORT_PYTHONHTTPPEER_H

#include "tests/support/PeerProcess.h"
#include "tests/support/TwoHosts.h"

#include <string>
#include <vector>

namespace qnd_test {

/// Small web sources and a proxy in python3 (standard library only), for the relay's tests.
/// Source paths (bodies are NginxPeer::Pattern bytes of the given size):
///   /plain/<n>        Content-Length, honours "Range: bytes=S-" with 206
///   /norange/<n>      Content-Length, ignores Range (always 200 with every byte)
///   /chunked/<n>      Transfer-Encoding chunked
///   /close/<n>        no length: the body ends when the connection closes
///   /redirect/<k>/<rest>  302 to /redirect/<k-1>/<rest>, and at k = 0 to /<rest>
///   /status/<code>    that status with a small text body
///   /failafter/<k>/<code>/<n>  as /plain/<n> for the first k requests, then that status with
///                     an HTML page
///   /stall            accepts and never answers
///   /stallbody/<n>    the header and 1000 bytes of <n>, then silence
/// In proxy mode it forwards absolute-form GET requests to their origin. Every request line
/// and its headers are appended to a log that Requests() reads.
class PythonHttpPeer {
  public:
    /// A source (or with `proxy`, a proxy) on `ip`:`port`, in `host`'s namespace when given.
    PythonHttpPeer(std::string const& ip, int port, bool proxy = false,
                   PeerHost const* host = nullptr);
    ~PythonHttpPeer();
    PythonHttpPeer(PythonHttpPeer const&) = delete;
    PythonHttpPeer& operator=(PythonHttpPeer const&) = delete;

    /// Starts it and waits until it accepts; false with Error().
    bool Start();
    /// The requests so far, each its request line and header lines.
    std::vector<std::string> Requests() const;
    /// What the peer wrote to its standard error (exceptions of its handlers).
    std::string Log() const;
    /// "http://ip:port".
    std::string Base() const;
    std::string const& Error() const { return error_; }

  private:
    std::string ip_;
    int port_;
    bool proxy_;
    PeerHost const* host_;
    std::string dir_;
    std::string error_;
    PeerProcess process_;
};

}  // namespace qnd_test

#endif
