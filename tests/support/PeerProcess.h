#ifndef QND_TESTS_SUPPORT_PEERPROCESS_H
#define QND_TESTS_SUPPORT_PEERPROCESS_H

#include <string>
#include <vector>

namespace qnd_test {

/// A peer program running in the background (for the peers of the upper layers: renderers,
/// media servers, small web servers). Its output goes to a log file; the destructor stops it
/// (SIGTERM, then SIGKILL after a bound) and reaps it.
class PeerProcess {
  public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(PeerProcess const&) = delete;
    PeerProcess& operator=(PeerProcess const&) = delete;

    /// Starts `args` (args[0] looked up in PATH) with stdout and stderr to `log_path`; false
    /// when it could not be spawned.
    bool Start(std::vector<std::string> const& args, std::string const& log_path);
    /// Waits until `ip`:`port` accepts a TCP connection from this namespace, or the process
    /// ends, or `timeout_ms` passes; true when it accepts.
    bool WaitForPort(std::string const& ip, int port, int timeout_ms);
    /// True while the process runs.
    bool Running();
    /// Stops the process and reaps it.
    void Stop();
    /// The log so far.
    std::string Log() const;
    /// Process id (0 when none runs).
    int Pid() const { return pid_; }

  private:
    int pid_ = 0;
    std::string log_path_;
};

/// Connects to `ip`:`port` from this namespace within `timeout_ms`; true when it connected.
bool CanConnectTo(std::string const& ip, int port, int timeout_ms = 500);

/// A fresh directory under /tmp named after `stem`; removed by RemoveTree.
std::string MakeTempDir(std::string const& stem);

/// Removes a directory tree made by MakeTempDir (paths outside /tmp are left alone).
void RemoveTree(std::string const& path);

}  // namespace qnd_test

#endif
