#ifndef QND_TESTS_SUPPORT_NGINXPEER_H
#define QND_TESTS_SUPPORT_NGINXPEER_H

#include <string>

namespace qnd_test {

/// A real HTTP server for tests and benchmarks: nginx (Debian nginx-light) in one process,
/// with its own configuration, logs and temporary files under a fresh directory, serving the
/// files of its `www` folder. It listens only where it is told (an address of the caller's
/// own network namespace); the destructor stops the process it started and removes the
/// directory.
class NginxPeer {
  public:
    /// Options of the configuration.
    struct Options {
        std::string ip = "127.0.0.1";  ///< listen address
        int port = 0;                  ///< listen port; 0 picks a free one
        bool keep_alive = true;        ///< keepalive_timeout 65 s, else 0 (close per request)
        bool sendfile = true;          ///< sendfile on or off
        int workers = 1;               ///< worker processes (1 runs without a master)
        bool workers_auto = false;     ///< worker_processes auto (one per core), as users run it
        std::string output_buffers;    ///< output_buffers value ("1 4m"); empty: nginx's own
        std::string root;              ///< serve this folder instead of an own www/ (benchmarks)
    };

    explicit NginxPeer(Options const& options);
    NginxPeer();
    ~NginxPeer();
    NginxPeer(NginxPeer const&) = delete;
    NginxPeer& operator=(NginxPeer const&) = delete;

    /// Writes a file of `size` bytes of a fixed pattern under www/ (before or after Start).
    bool AddFile(std::string const& name, unsigned long long size);
    /// The bytes AddFile writes for a file of that size (for checks).
    static std::string Pattern(unsigned long long size);
    /// Byte `index` of the pattern.
    static char PatternByte(unsigned long long index);
    /// Starts nginx and waits until it accepts connections; false with Error() on failure.
    bool Start();
    /// Stops the process (SIGQUIT, then SIGKILL after a bound).
    void Stop();

    int Port() const { return port_; }
    std::string const& Ip() const { return options_.ip; }
    std::string const& Root() const { return root_; }
    std::string const& Error() const { return error_; }
    /// Process id of the nginx started (0 when none runs).
    int Pid() const { return pid_; }

  private:
    Options options_;
    std::string dir_;
    std::string root_;
    std::string error_;
    int port_ = 0;
    int pid_ = 0;
};

/// A TCP port that was free on `ip` a moment ago.
int FreeTcpPort(std::string const& ip = "127.0.0.1");

}  // namespace qnd_test

#endif
