#ifndef QND_NETWORK_LOOPTHREAD_H
#define QND_NETWORK_LOOPTHREAD_H

#include <boost/asio/io_service.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include <string>
#include <utility>
#include <vector>

namespace qnd_upnp {
namespace network_layer {

/// Threads that run event loops, started all or none: each thread is made at once but enters
/// its loop only when the batch is committed. A batch that goes without a commit (thread
/// creation threw on the way) ends and joins the threads it made and takes them out of their
/// groups again, so that a failed start leaves nothing behind.
class LoopThreadBatch {
  public:
    LoopThreadBatch();
    /// Without a commit: the threads made so far end without running their loops.
    ~LoopThreadBatch();
    LoopThreadBatch(LoopThreadBatch const&) = delete;
    LoopThreadBatch& operator=(LoopThreadBatch const&) = delete;

    /// Adds to `group` one thread named `name` (at most 15 characters) that will run `loop`
    /// until the loop is stopped. An exception that escapes a handler is logged ("Exception:
    /// %s") and the thread goes back into the loop, so no exception leaves a component's
    /// thread. Throws what thread creation throws.
    void Add(boost::thread_group& group, boost::asio::io_service& loop, std::string const& name);
    /// Lets every thread of the batch enter its loop.
    void Commit();

    /// The shared word that lets the threads in or sends them away.
    struct Gate;

  private:
    boost::shared_ptr<Gate> gate_;
    std::vector<std::pair<boost::thread_group*, boost::thread*> > made_;
    bool committed_;
};

/// Names the calling thread (at most 15 characters are kept).
void NameCurrentThread(std::string const& name);

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
