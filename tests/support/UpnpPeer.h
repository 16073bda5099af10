#ifndef QND_TESTS_SUPPORT_UPNPPEER_H
#define QND_TESTS_SUPPORT_UPNPPEER_H

#include "tests/support/PeerProcess.h"
#include "tests/support/TwoHosts.h"

#include <signal.h>

#include <string>
#include <vector>

namespace qnd_test {

/// The control and event URL paths of one service of a UPnP peer.
struct PeerService {
    std::string type;          ///< full service type
    std::string control_path;  ///< controlURL
    std::string event_path;    ///< eventSubURL
};

/// Where and how a UPnP peer runs: the options every peer class shares.
struct UpnpPeerOptions {
    PeerHost const* host = nullptr;        ///< run inside this host (null: the test's namespace)
    std::string interface_name;            ///< interface to serve on (default: the host's far end,
                                           ///< else "lo")
    std::string ip;                        ///< its address (default: far end, else 127.0.0.1)
    int port = 0;                          ///< HTTP port (0: the peer's own default)
    bool disable_ipv6 = false;             ///< switch IPv6 off in `host` first (a faster bind)
    std::vector<std::string> media_files;  ///< small files put into the media folder
};

/// What the real UPnP peers (MinidlnaPeer, GmediarenderPeer, GerberaPeer) share: a fresh
/// directory for their files, their process (PeerProcess) and their address. The destructor
/// stops the process and removes the directory.
class UpnpPeer {
  public:
    virtual ~UpnpPeer();
    UpnpPeer(UpnpPeer const&) = delete;
    UpnpPeer& operator=(UpnpPeer const&) = delete;

    /// Stops the process (a UPnP peer sends its ssdp:byebye first).
    void Stop();
    /// Ends the process with SIGKILL: it says no goodbye.
    void Kill() { process_.Kill(SIGKILL); }
    /// Freezes and thaws the process (SIGSTOP, SIGCONT): the kernel still accepts its
    /// connections, nothing answers them while it is frozen.
    bool Pause() { return process_.Pause(); }
    bool Resume() { return process_.Resume(); }

    std::string const& Ip() const { return place_.ip; }
    int Port() const { return place_.port; }
    /// "HOST:<ip>:<port>", as a control point forms it for the device.
    std::string HostLine() const;
    /// The absolute URL of a path it serves.
    std::string Url(std::string const& path) const;
    /// The folder it serves media from (filled from the options' media_files at Start).
    std::string MediaDir() const { return dir_ + "/media"; }
    std::string const& Error() const { return error_; }

  protected:
    /// Resolves the address defaults and makes the directory (prefix "qnd-<name>").
    UpnpPeer(UpnpPeerOptions const& options, std::string const& name, int defaultPort);
    /// Switches IPv6 off when asked, writes the media files and runs `args` with a UTF-8 locale
    /// (output to Dir()/output.log) until a GET of `readyPath` is answered 200; false with
    /// Error().
    bool Launch(std::vector<std::string> const& args, std::string const& readyPath, int timeoutMs);
    /// The options with the defaults resolved.
    UpnpPeerOptions const& Place() const { return place_; }
    /// The peer's own directory; empty when it could not be made.
    std::string const& Dir() const { return dir_; }

    std::string error_;

  private:
    UpnpPeerOptions place_;
    std::string dir_;
    PeerProcess process_;
};

}  // namespace qnd_test

#endif
