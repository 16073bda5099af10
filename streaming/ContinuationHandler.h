#ifndef QND_STREAMING_CONTINUATIONHANDLER_H
#define QND_STREAMING_CONTINUATIONHANDLER_H

#include <utility>

namespace qnd_upnp {
namespace streaming {

/// A completion handler marked as the continuation of the work that starts its operation. When
/// the operation completes at once (the socket could take the write, the bytes were there to
/// read), the event loop runs the handler on the same worker after the current one instead of
/// waking another thread for it; a session's chain of read, write and the next write then
/// costs no thread hand-off per step.
template <typename Handler>
class ContinuationHandler {
  public:
    explicit ContinuationHandler(Handler handler) : handler_(std::move(handler)) {}

    /// Runs the wrapped handler.
    template <typename... Args>
    void operator()(Args&&... args) {
        handler_(std::forward<Args>(args)...);
    }

    /// The event loop's hook: this handler continues the current one.
    friend bool asio_handler_is_continuation(ContinuationHandler*) { return true; }

  private:
    Handler handler_;
};

/// Wraps a handler as a continuation.
template <typename Handler>
ContinuationHandler<Handler> AsContinuation(Handler handler) {
    return ContinuationHandler<Handler>(std::move(handler));
}

}  // namespace streaming
}  // namespace qnd_upnp

#endif
