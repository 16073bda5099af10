#ifndef QND_STREAMING_WRITEBUFFERS_H
#define QND_STREAMING_WRITEBUFFERS_H

#include "utils/QNDUncopyable.h"

#include <cstdlib>

namespace qnd_upnp {
namespace streaming {

/// The buffers of one payload write that the engine owns: the framed copy of a chunked piece
/// and the caller's buffer of a piece marked last. It travels with the write's completion
/// handler, so the buffers are freed when the write completes, also when its session is gone
/// or the event loop drops the handler unrun.
class WriteBuffers : private QNDUncopyable {
  public:
    /// Takes over `framed` and `owned` (either may be NULL); both are freed with free.
    WriteBuffers(char* framed, void* owned) : framed_(framed), owned_(owned) {}
    ~WriteBuffers() override {
        std::free(framed_);
        std::free(owned_);
    }

  private:
    char* framed_;  // set once at construction
    void* owned_;   // set once at construction
};

}  // namespace streaming
}  // namespace qnd_upnp

#endif
