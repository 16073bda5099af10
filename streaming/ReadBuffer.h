#ifndef QND_STREAMING_READBUFFER_H
#define QND_STREAMING_READBUFFER_H

#include "streaming/StreamingSettings.h"
#include "utils/QNDUncopyable.h"

#include <cstddef>

namespace qnd_upnp {
namespace streaming {

/// The read buffer of a session: allocated at the first read, so that a connection that sends
/// nothing costs none of it, and doubled after each read that filled it, up to the largest
/// size of the settings. Guarded by its session.
class ReadBuffer : private QNDUncopyable {
  public:
    /// Sizes from the settings (initial_read_buffer, max_read_buffer).
    explicit ReadBuffer(StreamingSettings const& settings);
    ~ReadBuffer() override;

    /// Allocates the first buffer when there is none; false when that fails.
    bool Ready();
    /// Grows the buffer after a read of `filled` bytes that filled it; a growth that cannot be
    /// had keeps the buffer there is.
    void GrowAfter(std::size_t filled);
    /// The bytes (NULL before Ready).
    char* Data() const { return data_; }
    /// Its size.
    std::size_t Capacity() const { return capacity_; }

  private:
    char* data_;
    std::size_t capacity_;
    std::size_t initial_;
    std::size_t max_;
};

}  // namespace streaming
}  // namespace qnd_upnp

#endif
