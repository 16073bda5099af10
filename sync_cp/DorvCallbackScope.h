#ifndef QND_SYNC_CP_DORVCALLBACKSCOPE_H
#define QND_SYNC_CP_DORVCALLBACKSCOPE_H

// Marks the calling thread while it runs one of the PC-sync callbacks that a lower layer makes
// with one of its locks held: a device notification (discovery's observer lock) or an event
// (control and eventing's delivery lock). Work that takes another of those locks, or waits for
// a thread that may need them, is handed on or skipped while the mark is set.

namespace lontavo {
namespace dorvcp {

/// The mark, for the life of the object (nested marks count).
class DorvCallbackScope {
  public:
    /// Sets the mark.
    DorvCallbackScope();
    /// Takes it back.
    ~DorvCallbackScope();
    DorvCallbackScope(DorvCallbackScope const&) = delete;
    DorvCallbackScope& operator=(DorvCallbackScope const&) = delete;

    /// True while the calling thread is inside such a callback.
    static bool Inside();
};

}  // namespace dorvcp
}  // namespace lontavo

#endif
