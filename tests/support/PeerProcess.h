#ifndef QND_TESTS_SUPPORT_PEERPROCESS_H
#define QND_TESTS_SUPPORT_PEERPROCESS_H

#include "tests/support/TwoHosts.h"

#include <string>
#include <vector>

namespace qnd_test {

/// A peer program run for a test: started in the test's network namespace or inside a
/// PeerHost's, its output in a log file, ready once its HTTP server answers a GET with 200
/// and a body (a UPnP peer's library listens before its device is registered and answers 404
/// until then), frozen and thawed on demand, and stopped (SIGTERM, then SIGKILL after a
/// bound) by Stop or the destructor. The real UPnP peers (UpnpPeer) run through it.
class PeerProcess {
  public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(PeerProcess const&) = delete;
    PeerProcess& operator=(PeerProcess const&) = delete;

    /// Runs `args` (args[0] looked up in PATH) inside `host` (null: the test's namespace),
    /// writing its output to `log`, and waits up to `timeout_ms` until a GET of `path` from
    /// `ip`:`port` is answered with 200 and a body (with an empty `path`, until a TCP
    /// connection is accepted). False with Error() when it exits or does not answer in time.
    bool Start(std::vector<std::string> const& args, PeerHost const* host, std::string const& log,
               std::string const& ip, int port, std::string const& path, int timeout_ms);
    /// Stops the process when it runs (a frozen one is thawed first).
    void Stop();
    /// Freezes the process (SIGSTOP) and returns once all its threads have stopped: the
    /// kernel still accepts its connections, nothing answers them. False when none runs or
    /// it did not stop within 2 s.
    bool Pause();
    /// Thaws a frozen process (SIGCONT). False when none runs.
    bool Resume();
    /// Sends `signal` (SIGKILL: no goodbye) and reaps the process.
    void Kill(int signal);

    /// Process id (0 when none runs).
    int Pid() const { return pid_; }
    std::string const& Error() const { return error_; }

  private:
    int pid_ = 0;
    std::string error_;
};

/// Where `program` is: looked for in PATH, then in the system's program folders; "" when absent.
std::string ProgramPath(std::string const& program);

/// True when ProgramPath finds `program` (the peers come from scripts/install-deps.sh).
bool ProgramInstalled(std::string const& program);

/// True when a TCP connection to `ip`:`port` is accepted within a short time.
bool AcceptsTcp(std::string const& ip, int port);

/// A fresh directory under /tmp with that prefix; empty when it cannot be made.
std::string MakeTempDir(std::string const& prefix);

/// Removes a directory made by MakeTempDir with everything in it.
void RemoveTempDir(std::string const& dir);

/// A directory made by MakeTempDir for one scope and removed with everything in it when the
/// scope ends, however it ends (a failed assertion leaves the test early).
class ScopedTempDir {
  public:
    explicit ScopedTempDir(std::string const& prefix) : path_(MakeTempDir(prefix)) {}
    ~ScopedTempDir() {
        if (!path_.empty()) RemoveTempDir(path_);
    }
    ScopedTempDir(ScopedTempDir const&) = delete;
    ScopedTempDir& operator=(ScopedTempDir const&) = delete;
    std::string const& Path() const { return path_; }

  private:
    const std::string path_;
};

/// The whole text of a file (a peer's log), empty when it cannot be read.
std::string ReadTextFile(std::string const& path);

/// One HTTP/1.0 GET of `path` from `ip`:`port`: the body of a 200 answer, else empty.
std::string HttpGet(std::string const& ip, int port, std::string const& path);

}  // namespace qnd_test

#endif
