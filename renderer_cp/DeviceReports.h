#ifndef QND_RENDERER_CP_DEVICEREPORTS_H
#define QND_RENDERER_CP_DEVICEREPORTS_H

#include "utils/QNDUncopyable.h"

#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace lontavo {
namespace mrcp {

/// What the renderer control point's device listener has been told, renderer by renderer, so
/// that it hears of each renderer discovery lists once, whether from discovery's own notice or
/// from the walk over discovery's list that a start (or a new listener) makes, and hears of a
/// departure only for a renderer it heard of. Each operation decides under the object's mutex
/// whether the listener is to be told; the caller tells it afterwards, with no lock held.
///
/// A renderer listed when the walk reads discovery's list may have its own notice still on the
/// way: the walk's report stands for it, and that one notice is not told again. A departure
/// that comes while the walk's report of the renderer is being made is told by the walk, after
/// its report; one that comes while a walk runs keeps that walk from reporting the renderer.
/// A notice of a renderer that was already told otherwise is told again, as discovery sent it.
class DeviceReports : private QNDUncopyable {
  public:
    /// Forgets everything told (the listener changed).
    void Reset();
    /// Discovery reports the renderer added: true when the listener is to be told.
    bool Added(const std::string& udn);
    /// Discovery reports the renderer removed: true when the listener is to be told.
    bool Removed(const std::string& udn);
    /// A walk begins; to be called before it reads discovery's list.
    void BeginWalk();
    /// The walk ends.
    void EndWalk();
    /// The walk found the renderer listed: true when the listener is to be told of it (then
    /// WalkReported follows the call).
    bool WalkFound(const std::string& udn);
    /// The walk's report of the renderer returned: true when a departure that came meanwhile
    /// is to be told now.
    bool WalkReported(const std::string& udn);
    /// Renderers the listener was told of and not told gone.
    std::size_t Told();

  private:
    enum State {
        kWalkReporting,  // the walk's report is being made
        kWalkReported,   // told by the walk; discovery's own notice may follow
        kNoticed,        // told by a notice, or the walk's report met its notice
    };
    struct Entry {
        State state = kNoticed;
        bool confirmed = false;        // discovery's notice came during the walk's report
        bool removed_pending = false;  // a departure came during the walk's report
    };

    boost::mutex mutex_;
    std::map<std::string, Entry> told_;      // guarded by mutex_
    std::set<std::string> gone_in_walk_;     // guarded by mutex_: removed while a walk runs
    int walks_ = 0;                          // guarded by mutex_
};

}  // namespace mrcp
}  // namespace lontavo

#endif
