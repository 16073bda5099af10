#ifndef QND_JNI_APPLICATIONIDMGR_H
#define QND_JNI_APPLICATIONIDMGR_H

#include <boost/thread/mutex.hpp>

namespace Quendali {

/// The registry of search targets: each application id the Java side registered maps to the
/// handle of the generic control point registered for that application's device types. A
/// singly linked list, newest entry first, kept for the process. One mutex guards the list and
/// is held by every operation for its whole length (never across a call out of the registry,
/// unregister functions included), so search targets registered and unregistered from several
/// Java threads at once keep it whole.
class ApplicationIDMgr {
  public:
    /// One application's registration.
    struct AppIDInfo {
        char* applicationId;  ///< owned copy
        int handle;           ///< generic control point handle (0 while it is being made)
        AppIDInfo* next;
    };

    /// Puts a new entry {copy of id, handle} at the head (no duplicate check); the handle, or
    /// -1 for a null id or a failed allocation.
    static int addAppIDInfo(char* applicationId, int handle);
    /// The check and the insert of a registration in one step under the lock: a new entry with
    /// handle 0 when the id has none yet (true); false when it has one, for a null id or when
    /// the allocation fails.
    static bool reserveAppIDInfo(char* applicationId);
    /// Sets the handle of the id's entry; false when it has none (it was unregistered meanwhile).
    static bool setAppIDHandle(char* applicationId, int handle);
    /// Removes the first entry with that id (from the head); its handle, or -1 when none or for
    /// a null id.
    static int earseAppIDInfo(char* applicationId);
    /// The handle of the first entry with that id, or -1 (also for a null id).
    static int translateAppIDToInt(char* applicationId);
    /// A new[] copy of the id of the first entry with that handle (the caller deletes it), or
    /// null.
    static char* translateAppIDToStr(int handle);
    /// Empties the registry, then calls unregister(handle) for each entry it held, head first.
    static void earseAllAppIDInfo(void (*unregister)(int handle));

    ApplicationIDMgr() = delete;

  private:
    static AppIDInfo* m_pAppIDInfoList;  // guarded by m_mutex
    static boost::mutex m_mutex;
};

}  // namespace Quendali

#endif
