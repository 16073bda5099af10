#include "streaming/HostResolver.h"

#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <boost/lexical_cast.hpp>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_STREAMING;

namespace qnd_upnp {
namespace streaming {

int ResolveHost(boost::asio::io_service& loop, std::string const& host, int port,
                boost::asio::ip::tcp::resolver::iterator& endpoints) {
    using boost::asio::ip::tcp;
    std::string port_text;
    try {
        port_text = boost::lexical_cast<std::string>(port);
    } catch (std::exception const&) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Error: input string was not valid!");
        return STREAMING_INVALID_HOST_OR_PORT;
    }
    try {
        // IPv4 only, without the "configured families" filter, which would refuse every
        // address on a host whose only configured address is loopback.
        tcp::resolver resolver(loop);
        tcp::resolver::query query(tcp::v4(), host, port_text, tcp::resolver::query::flags(0));
        endpoints = resolver.resolve(query);
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", e.what());
        return STREAMING_CONNECT_FAILED;
    }
    return QND_SUCCESS;
}

}  // namespace streaming
}  // namespace qnd_upnp
