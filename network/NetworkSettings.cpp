/*
 * Keeps one set of network limits and time-outs for the process behind a mutex. Readers get a copy
 * and writers replace the whole structure, so no reader sees half of an update.
 */
#include "network/NetworkSettings.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace qnd_upnp {
namespace network_layer {
namespace {

boost::mutex g_settings_mutex;
NetworkSettings g_settings;  // guarded by g_settings_mutex

}  // namespace

NetworkSettings GetNetworkSettings() {
    boost::lock_guard<boost::mutex> lock(g_settings_mutex);
    return g_settings;
}

void SetNetworkSettings(NetworkSettings const& settings) {
    boost::lock_guard<boost::mutex> lock(g_settings_mutex);
    g_settings = settings;
}

void ResetNetworkSettings() { SetNetworkSettings(NetworkSettings()); }

}  // namespace network_layer
}  // namespace qnd_upnp
