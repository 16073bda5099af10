/*
 * Parses and vets URLs by their text alone. Both URL checks go through one splitter, which tests
 * scheme, port and host in turn and hands back the four address parts; the location check then
 * looks at the sender, the service check at the LOCATION host. FormServiceUrl only joins strings
 * and checks nothing, so judging its result is left to CheckServiceUrl.
 */
#include "discovery/UrlRules.h"

#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <boost/algorithm/string/predicate.hpp>

namespace qnd_upnp {
namespace cp_discovery {

using namespace qnd_utils::log;

namespace {

// The four parts of a dotted address; false when `text` is not one.
bool Parts(const std::string& text, unsigned parts[4]) {
    std::string::size_type at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
        std::string::size_type start = at;
        unsigned value = 0;
        // At most three digits are taken, so value stays at or below 999 and cannot overflow. Of a
        // part written 1234 the 4 is left over, and fails the test for a dot in the next round or
        // the end test after the last part.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        const std::string::size_type digits = at - start;
        // No digits means an empty part, as between two adjacent dots. A lone 0 passes, while 010,
        // which some parsers read as octal 8, is refused.
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        parts[i] = value;
    }
    // Text left after the fourth part, such as a trailing letter or a fifth part, makes the whole
    // address invalid.
    return at == text.size();
}

// Splits an http URL with a dotted host and a port (an explicit one unless `portOptional`,
// where a missing port means 80); logs and fails otherwise.
bool SplitHttpUrl(const std::string& url, std::string& host, int& port, std::string& path,
                  unsigned parts[4], bool portOptional = false) {
    if (!boost::algorithm::istarts_with(url, "http://")) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Not an http URL [%s] refused", url.c_str());
        return false;
    }
    std::string h, p;
    int n = 0;
    const int split = portOptional ? utils::StringUtils::ParseHttpURI(url, h, n, p)
                                   : utils::StringUtils::ParseURI(url, h, n, p);
    if (split != 1) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "URL without a usable port [%s] refused",
                url.c_str());
        return false;
    }
    if (!Parts(h, parts)) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "URL host is no IPv4 address [%s] refused",
                url.c_str());
        return false;
    }
    // The first part decides alone: 223 passes, while 224, 239 and 255 are all caught by the one
    // upper bound.
    if (parts[0] == 0 || parts[0] >= 224) {
        // 0.0.0.0/8, multicast groups, the reserved block and the broadcast address.
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "URL host cannot be a device [%s] refused",
                url.c_str());
        return false;
    }
    // Host, port and path are written only when all tests have passed, so a failed call leaves the
    // caller's values as they were.
    host = h;
    port = n;
    path = p;
    return true;
}

}  // namespace

bool IsDottedIPv4(const std::string& text) {
    unsigned parts[4];
    return Parts(text, parts);
}

bool IsLoopbackAddress(const std::string& ip) {
    unsigned parts[4];
    return Parts(ip, parts) && parts[0] == 127;
}

int CheckLocationUrl(const std::string& url, const std::string& senderIp, std::string& host,
                     int& port, std::string& path) {
    unsigned parts[4];
    std::string h, p;
    int n = 0;
    if (!SplitHttpUrl(url, h, n, p, parts)) return DISCOVERY_PARSE_FAILED;
    // A loopback URL from another machine would point back at this one and not at the sender. A
    // sender text that is not a dotted address counts as non-loopback, so the URL is refused then
    // too.
    if (parts[0] == 127 && !IsLoopbackAddress(senderIp)) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                "Loopback LOCATION [%s] from non-loopback sender [%s] refused", url.c_str(),
                senderIp.c_str());
        return DISCOVERY_PARSE_FAILED;
    }
    host = h;
    port = n;
    path = p;
    return QND_SUCCESS;
}

int CheckServiceUrl(const std::string& url, const std::string& locationHost, std::string& host,
                    int& port, std::string& path, bool portOptional) {
    unsigned parts[4];
    std::string h, p;
    int n = 0;
    if (!SplitHttpUrl(url, h, n, p, parts, portOptional)) return DISCOVERY_PARSE_FAILED;
    // Comparing text is enough for the URL's host, because Parts accepts just one spelling of an
    // address. A loopback service URL therefore passes only when the LOCATION host was that same
    // address.
    if (h != locationHost) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                "Service URL [%s] names another host than [%s], refused", url.c_str(),
                locationHost.c_str());
        return DISCOVERY_PARSE_FAILED;
    }
    host = h;
    port = n;
    path = p;
    return QND_SUCCESS;
}

std::string FormServiceUrl(const std::string& url, const std::string& urlBase,
                           const std::string& deviceIp, int port, const std::string& locationBase) {
    // Decides who supplies the slash in the joins below. With URLBase B/ the URL /s.xml loses its
    // own slash and gives B/s.xml; with URLBase B the URL s.xml gains one and gives the same.
    const bool baseEndsInSlash = !urlBase.empty() && urlBase[urlBase.size() - 1] == '/';
    if (!url.empty() && url[0] == '/') {
        if (urlBase.empty()) return "http://" + deviceIp + ":" + std::to_string(port) + url;
        return baseEndsInSlash ? urlBase + url.substr(1) : urlBase + url;
    }
    if (boost::algorithm::istarts_with(url, "http://")) return url;
    // One "/" between base and URL, also when the URLBase already ends with one.
    if (!urlBase.empty()) return baseEndsInSlash ? urlBase + url : urlBase + "/" + url;
    return locationBase + "/" + url;
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
