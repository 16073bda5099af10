#ifndef QND_NETWORK_LOOPTHREAD_H
#define QND_NETWORK_LOOPTHREAD_H

#include <boost/asio/io_service.hpp>
#include <boost/thread/thread.hpp>

#include <string>

namespace qnd_upnp {
namespace network_layer {

/// Adds to `group` one thread named `name` (at most 15 characters) that runs `loop` until the
/// loop is stopped. An exception that escapes a handler is logged ("Exception: %s") and the
/// thread goes back into the loop, so no exception leaves a component's thread.
void StartLoopThread(boost::thread_group& group, boost::asio::io_service& loop,
                     std::string const& name);

/// Names the calling thread (at most 15 characters are kept).
void NameCurrentThread(std::string const& name);

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
