#ifndef QND_TESTS_SUPPORT_UPNPPEERPROCESS_H
#define QND_TESTS_SUPPORT_UPNPPEERPROCESS_H

#include "tests/support/TwoHosts.h"

#include <string>
#include <vector>

namespace qnd_test {

/// One UPnP peer program (gmediarender, minidlnad, gerbera ...) run inside a PeerHost's
/// namespace on its far end, with a fresh working directory. The namespace gets IPv6 switched
/// off first (the peers' UPnP library fails to bind while the veth's IPv6 address is still
/// tentative). Start waits until the peer's HTTP port accepts connections. The destructor
/// stops the process and removes the directory.
class UpnpPeerProcess {
  public:
    explicit UpnpPeerProcess(PeerHost const& host, std::string const& name);
    ~UpnpPeerProcess();
    UpnpPeerProcess(UpnpPeerProcess const&) = delete;
    UpnpPeerProcess& operator=(UpnpPeerProcess const&) = delete;

    /// Runs `args` in the namespace (output to Dir()/output.log) and waits up to `timeout_ms`
    /// until a GET of `ready_path` on `port` of the far address is answered 200 (the UPnP
    /// library listens before its device is registered and answers 404 until then); false
    /// with Error() otherwise.
    bool Launch(std::vector<std::string> const& args, int port, std::string const& ready_path,
                int timeout_ms = 15000);
    /// Ends the process (SIGTERM, then SIGKILL after a bound); harmless when none runs.
    void Stop();
    /// Freezes the process (SIGSTOP): connections are accepted by the kernel, never answered.
    bool Pause();
    /// Thaws a paused process (SIGCONT).
    bool Resume();

    /// The working directory (config, media, database, logs).
    std::string const& Dir() const { return dir_; }
    /// The peer's address.
    std::string const& Ip() const { return host_.FarIp(); }
    /// The namespace host.
    PeerHost const& Host() const { return host_; }
    /// Why the last Launch failed (with the tail of the program's output).
    std::string const& Error() const { return error_; }
    /// Process id (0 when none runs).
    int Pid() const { return pid_; }

  private:
    PeerHost const& host_;
    std::string name_;
    std::string dir_;
    std::string error_;
    int pid_ = 0;
};

/// True when a TCP connection to ip:port can be made from the caller's namespace.
bool TcpPortAccepts(std::string const& ip, int port);

/// True when a GET of `path` on ip:port is answered with status 200 within a second.
bool HttpGetAnswers200(std::string const& ip, int port, std::string const& path);

}  // namespace qnd_test

#endif
