/*
 * Gives the test process its own network namespace and brings up the loopback interface in it.
 * EnterPrivateNetwork records the outcome in two plain globals, which the other two functions only
 * read, so it has to run before any threads start.
 */
#include "tests/support/NetNamespace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qnd_test {
namespace {

bool g_private = false;
// Holds a reason from the start, so a skipped test can report one even if EnterPrivateNetwork was
// never called.
std::string g_failure = "not attempted";

bool WriteFile(const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    // The text goes out in one write, because the kernel accepts an id map only as a single write.
    ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    return n == static_cast<ssize_t>(text.size());
}

bool BringLoopbackUp(std::string* why) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        *why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first, so that setting IFF_UP keeps the others.
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
        ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    // The message is built before close, which could change errno.
    if (!ok) *why = std::string("bringing lo up: ") + std::strerror(errno);
    ::close(fd);
    return ok;
}

}  // namespace

bool EnterPrivateNetwork(std::string* why) {
    std::string reason;
    if (::unshare(CLONE_NEWNET) != 0) {
        // Not root: a user namespace of our own may still allow a network namespace.
        uid_t uid = ::getuid();
        // The ids are read before unshare; in a new user namespace without a map they would read
        // as the overflow id.
        gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            reason = std::string("unshare: ") + std::strerror(errno);
            if (why) *why = reason;
            g_failure = reason;
            return false;
        }
        // An unprivileged process may write gid_map only after setgroups is denied, so this comes
        // first.
        WriteFile("/proc/self/setgroups", "deny");
        // The fields are inside id, outside id and count: "1000 1000 1" keeps user 1000 as itself.
        WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    if (!BringLoopbackUp(&reason)) {
        if (why) *why = reason;
        g_failure = reason;
        return false;
    }
    g_private = true;
    g_failure.clear();
    return true;
}

bool InPrivateNetwork() { return g_private; }

const std::string& PrivateNetworkFailure() { return g_failure; }

}  // namespace qnd_test
