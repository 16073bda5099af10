#include "content_server/ContentServerOwner.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

namespace lontavo {
namespace mrcp {
namespace {

// The registered owner and the reports in progress; a change of owner waits until the
// reports to the old one are over, so an owner may go away right after unregistering.
struct OwnerSlot {
    boost::mutex mutex;
    boost::condition_variable idle;
    ContentServerOwner* owner = nullptr;  // guarded by mutex
    int calls = 0;                        // guarded by mutex
};

OwnerSlot& Slot() {
    static OwnerSlot* slot = new OwnerSlot;  // never destroyed: reports may come late
    return *slot;
}

// The owner, counted as called until Release.
ContentServerOwner* Acquire() {
    OwnerSlot& slot = Slot();
    boost::mutex::scoped_lock lock(slot.mutex);
    if (slot.owner != nullptr) ++slot.calls;
    return slot.owner;
}

void Release() {
    OwnerSlot& slot = Slot();
    boost::mutex::scoped_lock lock(slot.mutex);
    if (--slot.calls == 0) slot.idle.notify_all();
}

}  // namespace

void SetContentServerOwner(ContentServerOwner* owner) {
    OwnerSlot& slot = Slot();
    boost::mutex::scoped_lock lock(slot.mutex);
    slot.owner = owner;
    while (slot.calls > 0) slot.idle.wait(lock);
}

void NotifyServerShutdown(int listener_id) {
    ContentServerOwner* owner = Acquire();
    if (owner == nullptr) return;
    owner->ServerShutdownNotification(listener_id);
    Release();
}

void NotifyServerStart(std::string const& interface_name, std::string const& address, int port,
                       int listener_id) {
    ContentServerOwner* owner = Acquire();
    if (owner == nullptr) return;
    owner->ServerStartNotification(interface_name, address, port, listener_id);
    Release();
}

}  // namespace mrcp
}  // namespace lontavo
