#ifndef QND_SERVER_CP_TRANSPORTITEMSTATUS_H
#define QND_SERVER_CP_TRANSPORTITEMSTATUS_H

#include <cstdint>

namespace lontavo {
namespace mscp {

/// The state of one upload as the transport-status listener sees it.
struct _TransportItemStatus {
    int transfer_id = 0;      ///< the upload's transfer id
    int64_t file_size = 0;    ///< bytes to transfer; 0 until the first progress report
    uint64_t bytes_sent = 0;  ///< bytes sent (local file) or forwarded (web source)
    int percentage = 0;       ///< whole percentage of the last report
    int status = 0;           ///< 2 in progress, 3 complete, 4 ended without completion
};

}  // namespace mscp
}  // namespace lontavo

#endif
