#ifndef QND_DISCOVERY_URLRULES_H
#define QND_DISCOVERY_URLRULES_H

#include <string>

// What discovery accepts of the URLs that datagrams and descriptions name, checked before
// anything is fetched: http only, a dotted IPv4 host (no name is looked up on the datagram and
// response threads), an explicit port 1..65535, never 0.0.0.0/8, a multicast group or the
// broadcast address, and loopback only for a datagram that itself came from loopback. The
// URLs of a device's services (SCPD, control, events) must name the host of its LOCATION;
// control and event URLs may leave the port out (80).

namespace qnd_upnp {
namespace cp_discovery {

/// True for four decimal parts 0..255 without leading zeros ("10.0.0.1").
bool IsDottedIPv4(const std::string& text);

/// True for an address in 127.0.0.0/8.
bool IsLoopbackAddress(const std::string& ip);

/// Checks a LOCATION URL announced by `senderIp` and splits it: 0 with host, port and path
/// set; 4001 (the reason logged) when it is not acceptable.
int CheckLocationUrl(const std::string& url, const std::string& senderIp, std::string& host,
                     int& port, std::string& path);

/// Checks the absolute URL of a service (SCPD, control or event URL) of a device whose
/// LOCATION named `locationHost`, and splits it: 0, or 4001 (logged). With `portOptional`
/// (control and event URLs) a URL without a port names port 80; an SCPD URL needs one.
int CheckServiceUrl(const std::string& url, const std::string& locationHost, std::string& host,
                    int& port, std::string& path, bool portOptional = false);

/// The absolute URL of a service's SCPD (or control or event) URL: a URL beginning with "/"
/// is joined to the URLBase with one "/" between them, or to "http://<ip>:<port>" without a
/// URLBase; an "http://" URL (any case) is kept; any other is joined with one "/" to the
/// URLBase, or to the location base without one.
std::string FormServiceUrl(const std::string& url, const std::string& urlBase,
                           const std::string& deviceIp, int port, const std::string& locationBase);

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
