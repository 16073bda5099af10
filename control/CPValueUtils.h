#ifndef QND_CONTROL_CPVALUEUTILS_H
#define QND_CONTROL_CPVALUEUTILS_H

#include <string>

// Value helpers of the control points' content side: protocolInfo strings of server resources
// and renderer sink lists, entity and character references in DIDL-Lite results and LastChange
// values, and the host address of a resource URL. They keep no state and may run on any thread.

namespace qnd_upnp {
namespace cp_utils {

/// Splits "protocol:network:contentFormat:additionalInfo", skipping the network field; the
/// additional info is everything after the third ':'. 1 on success, 0 on failure. The protocol
/// is written once the first ':' is found, the other two only on success.
int ParseProtocolInfo(const std::string& protocolInfo, std::string& protocol,
                      std::string& contentFormat, std::string& additionalInfo);

/// The same with the network field. 1 on success, 0 on failure; each field is written as soon
/// as the ':' that ends it is found, so a failure leaves the earlier fields written.
int ParseProtocolInfo(const std::string& protocolInfo, std::string& protocol, std::string& network,
                      std::string& contentFormat, std::string& additionalInfo);

/// Appends `input`, up to its first zero byte, to `output` with the predefined entities,
/// "&nbsp;" (a blank) and numeric references (as UTF-8) decoded, each once; a reference to 0
/// or to no valid code point, and any other "&", stay as they stand. 0; 1 for an empty input
/// (output unchanged).
int UnescapeXmlValue(const std::string& input, std::string& output);

/// The host of an "http://" URL (scheme in lower case): the text up to the port's ':'. 0; 1 for
/// an empty URL or another scheme ("URI empty!!!") or a URL without a port ("Error in the
/// URL"), address unchanged.
int GetIPFromResource(const std::string& url, std::string& address);

}  // namespace cp_utils
}  // namespace qnd_upnp

#endif
