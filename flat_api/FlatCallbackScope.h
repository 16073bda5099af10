#ifndef QND_FLAT_API_FLATCALLBACKSCOPE_H
#define QND_FLAT_API_FLATCALLBACKSCOPE_H

// Marks the calling thread while it runs a listener adapter of the flat interface, that is
// while the caller's callback may run on it. Such a thread is a thread of the library (a
// response dispatcher, the event receiver, a discovery or upload thread) that a control point's
// stop would have to wait for, so the stop functions hand their work on while the mark is set.

namespace lontavo {
namespace flatapi {

/// The mark, for the life of the object (nested marks count).
class FlatCallbackScope {
  public:
    /// Sets the mark.
    FlatCallbackScope();
    /// Takes it back.
    ~FlatCallbackScope();
    FlatCallbackScope(FlatCallbackScope const&) = delete;
    FlatCallbackScope& operator=(FlatCallbackScope const&) = delete;

    /// True while the calling thread is inside a listener adapter.
    static bool Inside();
};

}  // namespace flatapi
}  // namespace lontavo

#endif
