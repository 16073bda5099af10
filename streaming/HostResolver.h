#ifndef QND_STREAMING_HOSTRESOLVER_H
#define QND_STREAMING_HOSTRESOLVER_H

#include <boost/asio.hpp>

#include <string>

namespace qnd_upnp {
namespace streaming {

/// Resolves the host and port of a client session to IPv4 stream endpoints, on the caller's
/// thread. 0 with `endpoints` set (possibly empty); 1009 when the port has no text ("Error:
/// input string was not valid!"); 1006 when the lookup fails ("Exception: %s").
int ResolveHost(boost::asio::io_service& loop, std::string const& host, int port,
                boost::asio::ip::tcp::resolver::iterator& endpoints);

}  // namespace streaming
}  // namespace qnd_upnp

#endif
