#ifndef QND_STREAMING_STREAMINGSETTINGS_H
#define QND_STREAMING_STREAMINGSETTINGS_H

// The limits and time-outs of the streaming engine, read in this one place. The defaults are
// the engine's design values; tests shorten them.

namespace qnd_upnp {
namespace streaming {

/// Limits and time-outs of the engine.
struct StreamingSettings {
    /// A request header must have arrived this long after the connection was accepted.
    unsigned header_timeout_ms = 30000;
    /// A request body being read ends its session when no byte of it arrives for this long.
    unsigned body_stall_timeout_ms = 30000;
    /// A response being written ends its session when none of its bytes leave for this long
    /// (a peer that stopped reading); 0: no limit.
    unsigned send_stall_timeout_ms = 30000;
    /// Sessions of one listener that may be open at once; a connection beyond gets 503.
    unsigned max_sessions_per_listener = 64;
    /// Sessions of one listener that one peer address may hold at once; beyond, 503.
    unsigned max_sessions_per_peer = 16;
    /// Pause before a listener accepts again after an accept failed (EMFILE and the like).
    unsigned accept_retry_ms = 100;
    /// After the end of a response (its FIN), the session reads and discards what the peer
    /// still sends until the peer closes, at most this long, and then closes: a close with
    /// unread bytes would be a reset that costs the peer the response's last bytes.
    unsigned linger_ms = 2000;
    /// Bytes the lingering session discards at most before it closes anyway.
    unsigned linger_max_bytes = 65536;
    /// First size of a session's read buffer; it grows on demand up to max_read_buffer.
    unsigned initial_read_buffer = 4096;
    /// Largest read buffer of a session, and the most one read delivers.
    unsigned max_read_buffer = 0x80000;
    /// Deadline of a blocking client's connect.
    unsigned sync_connect_timeout_ms = 30000;
    /// Deadline of a blocking client's whole response header, of each later read and of each
    /// write.
    unsigned sync_io_timeout_ms = 30000;
    /// Workers that share one event loop (the 20 workers make 20 / this many loops; each
    /// connection stays on one loop). The first of a loop runs it; the others stand by and
    /// keep the loop going while a worker of it waits in the blocking client.
    unsigned worker_threads_per_loop = 2;
    /// The first id the engine gives a client (they run up to 999 and wrap to 101); read when
    /// the engine is made. Tests start it near the limit to reach the wrap.
    unsigned first_client_id = 101;
};

/// The settings in force.
StreamingSettings GetStreamingSettings();

/// Replaces the settings; sessions started later use them.
void SetStreamingSettings(StreamingSettings const& settings);

}  // namespace streaming
}  // namespace qnd_upnp

#endif
