#ifndef QND_NETWORK_NETWORKSETTINGS_H
#define QND_NETWORK_NETWORKSETTINGS_H

#include <cstddef>

namespace qnd_upnp {
namespace network_layer {

/// The network layer's limits and time-outs. The defaults are the system's values; tests
/// shorten the time constants through SetNetworkSettings.
struct NetworkSettings {
    /// Time an incoming TCP session has to deliver its complete request.
    int request_read_deadline_ms = 30000;
    /// Largest body an incoming request may carry (GENA events are far smaller).
    std::size_t max_request_body_bytes = 4u * 1024u * 1024u;
    /// Most sessions one TCP server keeps open at once; further connections are closed.
    int max_sessions_per_server = 64;
    /// Most sessions of one TCP server that one peer address may hold at once; further
    /// connections from it are closed, so that one host cannot lock the others out.
    int max_sessions_per_peer = 16;
    /// Pause before an accept is armed again after an accept error (EMFILE and the like).
    int accept_backoff_ms = 100;
    /// Receive buffer of each UDP and multicast server's socket: a burst of search answers
    /// from a large network waits there while the server's loop catches up.
    std::size_t datagram_receive_buffer_bytes = 1024u * 1024u;
    /// Most messages waiting in each dispatch queue; further ones are dropped and logged.
    std::size_t dispatch_queue_limit = 1024;
    /// Period of the interface monitor.
    int monitor_period_ms = 1000;
    /// Pause between NIC_REMOVED and NIC_IPCHANGED of an address change.
    int address_change_pause_ms = 500;
    /// Limit of a blocking outgoing exchange.
    int sync_request_timeout_ms = 30000;
    /// Largest response body an outgoing exchange accumulates.
    std::size_t max_response_body_bytes = 32u * 1024u * 1024u;
};

/// A copy of the settings in force.
NetworkSettings GetNetworkSettings();

/// Replaces the settings; components read them when they next need a value.
void SetNetworkSettings(NetworkSettings const& settings);

/// Puts the defaults back.
void ResetNetworkSettings();

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
