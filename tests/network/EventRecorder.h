/*
 * Keeps interface events in arrival order as name and kind pairs, so a test can poll the count
 * from its own thread and then compare the list. One mutex guards the list, which the notifying
 * thread fills.
 */
#ifndef QND_TESTS_NETWORK_EVENTRECORDER_H
#define QND_TESTS_NETWORK_EVENTRECORDER_H

#include "network/NetworkEventListener.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qnd_test {

/// An interface-event listener that records what it is told, with an optional hook run
/// inside the callback.
class EventRecorder : public qnd_upnp::network_layer::NetworkEventListener {
public:
    using Event = std::pair<std::string, qnd_upnp::network_layer::NicEvent>;

    void OnNetworkChanged(std::string& ifname, qnd_upnp::network_layer::NicEvent event) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.emplace_back(ifname, event);
        }
        // Runs after the lock is released and the event is stored, so a hook may sleep without
        // blocking readers.
        if (hook) hook(ifname, event);
    }

    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }

    std::function<void(std::string const&, qnd_upnp::network_layer::NicEvent)> hook;

private:
    std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace qnd_test

#endif
