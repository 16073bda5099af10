#ifndef QND_SERVER_CP_MSCPSETTINGS_H
#define QND_SERVER_CP_MSCPSETTINGS_H

// The time-outs and sizes of the server control point, read in this one place. The defaults
// are the system's values; tests shorten them.

namespace lontavo {
namespace mscp {

/// Time-outs and sizes of the server control point.
struct MSCPSettings {
    /// Step of the manager's wait for answers in delivery when it is destroyed.
    int terminate_poll_ms = 50;
    /// Wait of a local-file upload for the first answer to its POST header.
    int post_answer_timeout_ms = 30000;
    /// Wait of a web-source upload for the next piece of its source.
    int get_piece_timeout_ms = 40000;
    /// Delay from the end of a local-file upload to the removal of its session.
    int post_destroy_delay_ms = 30000;
    /// Delay from the end of a web-source upload to the removal of its session.
    int get_destroy_delay_ms = 40000;
    /// Bytes of one piece of a local file.
    unsigned piece_size = 65536;
    /// Objects taken from one Browse or Search answer when its RequestedCount was 0 (and from
    /// any other Result); the rest of a larger answer is dropped.
    unsigned max_result_objects = 5000;
};

/// A copy of the settings in force.
MSCPSettings GetMSCPSettings();

/// Replaces the settings; later waits and pieces use them.
void SetMSCPSettings(MSCPSettings const& settings);

/// Puts the defaults back.
void ResetMSCPSettings();

}  // namespace mscp
}  // namespace lontavo

#endif
