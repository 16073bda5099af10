#include "tests/support/RefusedCalls.h"

#include <arpa/inet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qnd_test {
namespace {

// errno values with which a kernel, or an emulator in its place, says that it does not know a
// call or an option (rather than that the call failed on its arguments).
bool Unknown(int error) {
    return error == ENOSYS || error == ENOTTY || error == ENOPROTOOPT || error == EOPNOTSUPP;
}

std::string TryMulticastInterface() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return std::string();
    in_addr loopback;
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    int rc = ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
    int error = errno;
    ::close(fd);
    return rc != 0 && Unknown(error) ? "setsockopt IP_MULTICAST_IF" : "";
}

std::string TryNeighbourLookup() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return std::string();
    arpreq request;
    std::memset(&request, 0, sizeof request);
    sockaddr_in* address = reinterpret_cast<sockaddr_in*>(&request.arp_pa);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::strncpy(request.arp_dev, "lo", sizeof request.arp_dev - 1);
    // A kernel that knows the call answers with the entry or "no such entry" (ENXIO). A family
    // error for an AF_INET request means that the request did not arrive as it was made (an
    // emulator that does not convert it).
    int rc = ::ioctl(fd, SIOCGARP, &request);
    int error = errno;
    ::close(fd);
    bool mangled = error == EAFNOSUPPORT || error == EPFNOSUPPORT;
    return rc != 0 && (Unknown(error) || mangled) ? "ioctl SIOCGARP" : "";
}

// Total size of the mappings that the program sees in /proc/self/maps, in bytes.
long long MappedBytes() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    long long total = 0;
    while (std::getline(maps, line)) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char dash = 0;
        std::istringstream fields(line);
        fields >> std::hex >> start >> dash >> end;
        if (fields && dash == '-' && end > start) total += static_cast<long long>(end - start);
    }
    return total;
}

std::string TryOwnMemoryFigures() {
    // statm's first figure is the size of every mapping of the process; the program's own list
    // of mappings adds up to the same but for a page or two ([vsyscall] is listed and not
    // counted). An emulator lists the program's mappings and reports its own size, which holds
    // its translation buffers and the whole reserved guest space.
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    statm >> pages;
    long long const reported = pages * ::sysconf(_SC_PAGESIZE);
    long long const listed = MappedBytes();
    if (reported <= 0 || listed <= 0) return "reading /proc/self/statm";
    long long const apart = reported > listed ? reported - listed : listed - reported;
    return apart > 64LL * 1024 * 1024 ? "reading /proc/self/statm (the emulator's own memory)"
                                      : "";
}

}  // namespace

std::string RefusedMulticastInterface() {
    static std::string const refused = TryMulticastInterface();
    return refused;
}

std::string RefusedNeighbourLookup() {
    static std::string const refused = TryNeighbourLookup();
    return refused;
}

std::string RefusedOwnMemoryFigures() {
    static std::string const refused = TryOwnMemoryFigures();
    return refused;
}

}  // namespace qnd_test
