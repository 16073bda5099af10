#ifndef QND_FLAT_API_DEFERREDSTOPS_H
#define QND_FLAT_API_DEFERREDSTOPS_H

#include <functional>

// The stops that a caller asks for from inside one of its callbacks. The callback runs on a
// thread of the library that the stop would have to wait for (a control point's end waits for
// the results in delivery, the framework's end joins the network threads), so the stop hands
// its work here and returns. The work runs on one thread of its own ("qnd-flat-stop"), job
// after job in the order they came, and that thread ends when no job is left. Every start and
// stop called from outside a callback first waits for the jobs posted before it.

namespace lontavo {
namespace flatapi {

/// The jobs of stops asked for from inside callbacks.
class DeferredStops {
  public:
    /// Runs `job` after the jobs posted before it, on the stop thread (started when it does not
    /// run); false, with the job dropped and `what` logged, when no thread can be started.
    static bool Post(const char* what, std::function<void()> job);
    /// Waits until every job posted so far has run and joins the stop thread. Returns at once
    /// on the stop thread itself.
    static void Drain();
    /// True while a job waits or runs.
    static bool Pending();

    /// A stop: from inside a callback (FlatCallbackScope) `stop` is posted and true returned;
    /// otherwise the jobs before it are waited for, `stop` runs on the calling thread and false
    /// is returned.
    static bool RunOrHandOn(const char* what, std::function<void()> const& stop);
    /// Before a start: false when it must be refused because it is called from inside a
    /// callback while a stop handed on has not yet run (it would run after the start);
    /// otherwise true, once the jobs before it have run when called from outside a callback.
    static bool BeforeStart();

    DeferredStops() = delete;
};

}  // namespace flatapi
}  // namespace lontavo

#endif
