/*
 * Takes apart protocolInfo strings, escaped XML text and resource URLs, and returns the pieces
 * through reference parameters. The functions keep nothing between calls. Their return conventions
 * differ: the protocolInfo split gives 1 on success, the other two give QND_SUCCESS, which is 0.
 */
#include "control/CPValueUtils.h"

#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/XmlEscape.h"

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_CP_UTILS;

namespace qnd_upnp {
namespace cp_utils {

int ParseProtocolInfo(const std::string& protocolInfo, std::string& protocol,
                      std::string& contentFormat, std::string& additionalInfo) {
    std::string network;
    return ParseProtocolInfo(protocolInfo, protocol, network, contentFormat, additionalInfo);
}

int ParseProtocolInfo(const std::string& protocolInfo, std::string& protocol, std::string& network,
                      std::string& contentFormat, std::string& additionalInfo) {
    const std::size_t first = protocolInfo.find(':');
    if (first == std::string::npos) return 0;
    protocol = protocolInfo.substr(0, first);
    const std::size_t second = protocolInfo.find(':', first + 1);
    if (second == std::string::npos) return 0;
    network = protocolInfo.substr(first + 1, second - first - 1);
    const std::size_t third = protocolInfo.find(':', second + 1);
    if (third == std::string::npos) return 0;
    contentFormat = protocolInfo.substr(second + 1, third - second - 1);
    // No fourth ':' is looked for, so later ones stay in this field: "http-get:*:audio/mpeg:a:b"
    // gives network "*", format "audio/mpeg" and additional info "a:b".
    additionalInfo = protocolInfo.substr(third + 1);
    return 1;
}

int UnescapeXmlValue(const std::string& input, std::string& output) {
    if (input.empty()) return QND_FAILURE;
    std::string decoded;
    // Decoded into a local first, so a failed decode leaves the caller's output as it was.
    if (utils::XmlUnescapeValue(input, decoded) != QND_SUCCESS) return QND_FAILURE;
    output.append(decoded);
    return QND_SUCCESS;
}

int GetIPFromResource(const std::string& url, std::string& address) {
    static const std::string kScheme = "http://";
    // A URL shorter than the scheme, even an empty one, compares unequal here and does not throw.
    if (url.compare(0, kScheme.size(), kScheme) != 0) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "URI empty!!!");
        return QND_FAILURE;
    }
    // The port's ':' must stand in the authority: a ':' further on, in the path or the query,
    // is no port, and the text before it no address.
    const std::size_t authorityEnd = url.find_first_of("/?#", kScheme.size());
    const std::size_t colon = url.find(':', kScheme.size());
    if (colon == std::string::npos || colon > authorityEnd) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "Error in the URL");
        return QND_FAILURE;
    }
    address = url.substr(kScheme.size(), colon - kScheme.size());
    return QND_SUCCESS;
}

}  // namespace cp_utils
}  // namespace qnd_upnp
