#ifndef QND_BENCH_RENDERERBENCHSUPPORT_H
#define QND_BENCH_RENDERERBENCHSUPPORT_H

// Shared pieces of the renderer benchmarks: the framework layers they run on, gmediarender
// listed as a renderer object of the renderer control point, and the load average of the
// machine printed beside the figures.

#include "renderer_cp/MediaRenderer.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/TwoHosts.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace qnd_bench {

/// Checks that the Node client is installed in `dir`'s node_modules and enters a network
/// namespace of the benchmark's own (before any thread starts); false, with a message on
/// stderr, when either fails.
bool ReadyToRun(std::string const& dir);

/// Starts the timer service, the network layer, the streaming engine and control and
/// eventing (in that order) and stops them in the reverse order when destroyed; the renderer
/// profile it leaves behind is destroyed first.
class FrameworkLayers {
  public:
    FrameworkLayers();
    ~FrameworkLayers();
    FrameworkLayers(FrameworkLayers const&) = delete;
    FrameworkLayers& operator=(FrameworkLayers const&) = delete;
};

/// Adds the near end of `host` as an active interface, lists `renderer` from its served
/// description and makes its renderer object; the renderer's key, or "" (with a message on
/// stderr) when it cannot be listed.
std::string ListRenderer(qnd_test::PeerHost& host, qnd_test::GmediarenderPeer& renderer,
                         boost::shared_ptr<lontavo::mrcp::MediaRenderer>& target);

/// The 1, 5 and 15 minute load averages, blank-separated.
std::string LoadAverage();

}  // namespace qnd_bench

#endif
