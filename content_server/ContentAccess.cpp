/*
 * Decides from IPv4 texts and a Host value whether a request suits the content server. Addresses
 * are turned into host-order integers first, so that shifts and masks act on the dotted parts from
 * left to right.
 */
#include "content_server/ContentAccess.h"

#include <arpa/inet.h>

#include <boost/lexical_cast.hpp>

namespace lontavo {
namespace mrcp {
namespace {

bool ToAddress(std::string const& text, uint32_t& out) {
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    out = ntohl(address.s_addr);
    return true;
}

bool IsLoopback(uint32_t address) {
    return (address >> 24) == 127;
}

}  // namespace

bool IsPeerOnServerSubnet(std::string const& peer, std::string const& server,
                          std::string const& netmask) {
    uint32_t peer_address = 0;
    uint32_t server_address = 0;
    if (!ToAddress(peer, peer_address) || !ToAddress(server, server_address)) return false;
    if (IsLoopback(server_address)) return IsLoopback(peer_address);
    if (peer_address == server_address) return true;
    uint32_t mask = 0;
    if (!ToAddress(netmask, mask)) return false;
    return (peer_address & mask) == (server_address & mask);
}

bool IsHostOfServer(char const* host, std::string const& server, int port) {
    if (host == nullptr) return true;
    std::string text = host;
    std::string::size_type colon = text.rfind(':');
    std::string name = text.substr(0, colon);
    int given = 80;
    // Without a colon the name is the whole text and the port stays 80.
    if (colon != std::string::npos) {
        try {
            given = boost::lexical_cast<int>(text.substr(colon + 1));
        } catch (boost::bad_lexical_cast const&) {
            return false;
        }
    }
    return name == server && given == port;
}

}  // namespace mrcp
}  // namespace lontavo
