#ifndef QND_STREAMING_WRITEBUFFERS_H
#define QND_STREAMING_WRITEBUFFERS_H

#include "utils/QNDUncopyable.h"

#include <unistd.h>

#include <cstdlib>

namespace qnd_upnp {
namespace streaming {

/// The buffers of one payload write that the engine owns: the framed copy of a chunked piece,
/// the caller's buffer of a piece marked last, and the engine's own descriptor of a piece sent
/// from a file. It travels with the write's completion handler, so they are released when the
/// write completes, also when its session is gone or the event loop drops the handler unrun.
class WriteBuffers : private QNDUncopyable {
  public:
    /// Takes over `framed` and `owned` (either may be NULL), both freed with free, and `fd`
    /// (-1 for none), closed.
    WriteBuffers(char* framed, void* owned, int fd = -1)
        : framed_(framed), owned_(owned), fd_(fd) {}
    ~WriteBuffers() override {
        std::free(framed_);
        std::free(owned_);
        if (fd_ >= 0) ::close(fd_);
    }

  private:
    char* framed_;  // set once at construction
    void* owned_;   // set once at construction
    int fd_;        // set once at construction
};

}  // namespace streaming
}  // namespace qnd_upnp

#endif
