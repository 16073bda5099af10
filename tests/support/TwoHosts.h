#ifndef QND_TESTS_SUPPORT_TWOHOSTS_H
#define QND_TESTS_SUPPORT_TWOHOSTS_H

#include <functional>
#include <string>
#include <vector>

namespace qnd_test {

/// A second host for network tests: a child network namespace joined to the test's own
/// namespace by a veth pair. The near end (in the test's namespace) and the far end (in the
/// child) get 10.x addresses inside those namespaces only. Everything is removed by the
/// destructor. Needs root inside the test's namespace (see QND_REQUIRE_PRIVATE_NETWORK).
class PeerHost {
  public:
    /// Makes the child namespace and a veth pair numbered `index` (0..200): the near end
    /// "qndv<index>a" gets 10.<60+index>.0.1/24, the far end "qndv<index>b" 10.<60+index>.0.2/24.
    explicit PeerHost(int index = 0);
    /// A host on the bridge `bridge` of the test's namespace (made by the caller, holding
    /// 10.70.0.1/24): the near end "qndb<index>a" is a bridge port without an address, the far
    /// end "qndb<index>b" gets 10.70.0.<index + 2>/24 (index 0..200).
    PeerHost(int index, std::string const& bridge);
    ~PeerHost();
    PeerHost(PeerHost const&) = delete;
    PeerHost& operator=(PeerHost const&) = delete;

    /// True when the namespace and the link were made; Error() says why not.
    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }

    /// Name of the child namespace (for `ip netns exec`).
    const std::string& Namespace() const { return ns_; }
    /// Name and address of the near end (this test's side).
    const std::string& NearName() const { return near_name_; }
    const std::string& NearIp() const { return near_ip_; }
    /// Name and address of the far end (the peer's side).
    const std::string& FarName() const { return far_name_; }
    const std::string& FarIp() const { return far_ip_; }
    /// The prefix length of both addresses (24) and its netmask text.
    std::string Netmask() const { return "255.255.255.0"; }

    /// Replaces the near end's address by `ip` (same /24 prefix length); true on success.
    bool ChangeNearAddress(std::string const& ip);
    /// Adds a static neighbour entry for `ip` with hardware address `mac` on the near end.
    bool AddNeighbour(std::string const& ip, std::string const& mac);

    /// Creates a socket inside the child namespace (the fd works from any thread); -1 on error.
    int Socket(int domain, int type, int protocol = 0) const;
    /// Runs `fn` on a thread that has entered the child namespace, and waits for it.
    void RunInside(std::function<void()> const& fn) const;
    /// The argument list that runs a program inside the child namespace.
    std::vector<std::string> ExecPrefix() const;

  private:
    // Runs the set-up commands in order; false (and the failing command in error_) at the first
    // that fails.
    bool _RunAll(std::vector<std::string> const& commands);

    bool ok_ = false;
    std::string error_;
    std::string ns_;
    std::string near_name_, near_ip_, far_name_, far_ip_;
};

/// Runs a shell command (for `ip`); true when it exits with 0. Its output goes to `output`.
bool RunCommand(std::string const& command, std::string* output = nullptr);

/// Polls `condition` every few milliseconds until it holds or `timeout_ms`, stretched by the
/// flavour and the caller's factor (see TestTime.h), has passed.
bool WaitUntil(std::function<bool()> const& condition, int timeout_ms);

}  // namespace qnd_test

#endif
