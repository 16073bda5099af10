/*
 * Starts event-loop threads that wait at a shared gate until the whole batch exists. Add creates
 * each thread at once, but it sleeps in RunLoopWhenLetIn until Commit sets kRun or the destructor
 * of an uncommitted batch sets kQuit. Each thread holds the gate by shared pointer, so a committed
 * batch may be destroyed while its threads run on.
 */
#include "network/LoopThread.h"

#include "utils/QNDLog.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <pthread.h>

#include <exception>

namespace qnd_upnp {
namespace network_layer {

struct LoopThreadBatch::Gate {
    enum State { kWaiting, kRun, kQuit };
    boost::mutex mutex;
    boost::condition_variable changed;
    State state = kWaiting;  // guarded by mutex
};

namespace {

void RunLoop(boost::asio::io_service* loop, std::string name) {
    NameCurrentThread(name);
    for (;;) {
        try {
            // An exception from a handler leaves run(), which may simply be called again; a normal
            // return means the loop was stopped or has no work left, and ends the thread.
            loop->run();
            return;
        } catch (std::exception const& e) {
            QND_LOG(qnd_utils::log::QND_MOD_NETWORK_LAYER, qnd_utils::log::QND_LEVEL_ERROR,
                    "Exception: %s", e.what());
        } catch (...) {
            QND_LOG(qnd_utils::log::QND_MOD_NETWORK_LAYER, qnd_utils::log::QND_LEVEL_ERROR,
                    "Exception: %s", "unknown");
        }
    }
}

void RunLoopWhenLetIn(boost::shared_ptr<LoopThreadBatch::Gate> gate, boost::asio::io_service* loop,
                      std::string name) {
    {
        boost::unique_lock<boost::mutex> lock(gate->mutex);
        while (gate->state == LoopThreadBatch::Gate::kWaiting) gate->changed.wait(lock);
        if (gate->state == LoopThreadBatch::Gate::kQuit) return;
    }
    RunLoop(loop, name);
}

}  // namespace

LoopThreadBatch::LoopThreadBatch() : gate_(new Gate()), committed_(false) {}

LoopThreadBatch::~LoopThreadBatch() {
    if (committed_) return;
    {
        boost::lock_guard<boost::mutex> lock(gate_->mutex);
        gate_->state = Gate::kQuit;
    }
    gate_->changed.notify_all();
    for (std::pair<boost::thread_group*, boost::thread*> const& entry : made_) {
        entry.second->join();
        // Taken out of the group before the delete, because the group deletes the threads it still
        // holds.
        entry.first->remove_thread(entry.second);
        delete entry.second;
    }
}

void LoopThreadBatch::Add(boost::thread_group& group, boost::asio::io_service& loop,
                          std::string const& name) {
    made_.reserve(made_.size() + 1);  // nothing can throw once the thread exists
    boost::thread* thread = group.create_thread(boost::bind(&RunLoopWhenLetIn, gate_, &loop, name));
    made_.emplace_back(&group, thread);
}

void LoopThreadBatch::Commit() {
    {
        // The state changes under the mutex, so a thread between its test and its wait cannot miss
        // the wake-up.
        boost::lock_guard<boost::mutex> lock(gate_->mutex);
        gate_->state = Gate::kRun;
    }
    gate_->changed.notify_all();
    committed_ = true;
}

void NameCurrentThread(std::string const& name) {
    // Linux refuses a name longer than 15 characters plus the terminator instead of cutting it.
    std::string shortName = name.substr(0, 15);
    pthread_setname_np(pthread_self(), shortName.c_str());
}

}  // namespace network_layer
}  // namespace qnd_upnp
