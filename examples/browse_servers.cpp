/*
 * Lists the media servers found and prints, for those that answer, the root containers and the
 * first items of one of them. Browse answers arrive through a listener, so BrowseWaiter turns them
 * into a blocking call: BrowseChildren sends a request, then waits for the answer bearing the same
 * id. There is one slot for an answer, so requests are made one at a time. Teardown runs in the
 * reverse order of start-up.
 */
#include "examples/browse_servers.h"

#include "control/CPControl.h"
#include "server_cp/FolderItem.h"
#include "server_cp/MSCPProfile.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>

namespace {

using lontavo::mscp::MediaServer;
using lontavo::profile_utils::BrowseItems;
using lontavo::profile_utils::FolderItem;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::MediaItem;

// Hands each Browse answer to the waiting thread; every other slot is unused here.
class BrowseWaiter : public lontavo::mscp::MediaServerActionResponseListener {
  public:
    // The answer of `id`, waited for at most `seconds`; false on time-out or error.
    bool Wait(int id, int seconds, BrowseItems& items) {
        // The id is checked under the mutex before sleeping, so an answer that came before this
        // call is found at once. An answer with another id wakes the thread but does not end the
        // wait.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return done_id_ == id; });
        // Time-out and error both end here: after a time-out done_id_ still holds another id,
        // after an error it matches but ok_ is false. In both cases the caller's items are left
        // untouched.
        if (done_id_ != id || !ok_) return false;
        items = items_;
        return true;
    }
    void OnBrowseResponseReceived(const int& id, int, const BrowseItems& items) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied into the member so that the waiting thread can read the items after this callback
        // has returned.
        items_ = items;
        ok_ = true;
        done_id_ = id;
        changed_.notify_all();
    }
    void OnErrorResponseReceived(const int& id, int code,
                                 boost::shared_ptr<std::string>& text) override {
        // The text pointer may be empty, and %s needs a valid string, hence the fallback.
        std::printf("    browse failed: %d %s\n", code, text ? text->c_str() : "");
        std::lock_guard<std::mutex> lock(mutex_);
        ok_ = false;
        done_id_ = id;
        changed_.notify_all();
    }
    void OnSearchResponseReceived(const int&, int, const BrowseItems&) override {}
    void OnCreateObjectResponseReceived(const int&, int, boost::shared_ptr<Item>) override {}
    void OnImportResourceResponseReceived(const int&, int,
                                          boost::shared_ptr<std::string>&) override {}
    void OnExportResourceResponseReceived(const int&, int,
                                          boost::shared_ptr<std::string>&) override {}
    void OnSearchCapabilitiesResponseReceived(const int&, int,
                                              boost::shared_ptr<std::string>&) override {}
    void OnSortCapabilitiesResponseReceived(const int&, int,
                                            boost::shared_ptr<std::string>&) override {}
    void OnSystemUpdateIDResponseReceived(const int&, int,
                                          boost::shared_ptr<std::string>&) override {}
    void OnDestroyObjectResponseReceived(const int&, int) override {}
    void OnDeleteResourceResponseReceived(const int&, int) override {}
    void OnStopTransferResponseReceived(const int&, int) override {}
    void OnTransferProgressResponseReceived(const int&, int, boost::shared_ptr<std::string>&,
                                            boost::shared_ptr<std::string>&,
                                            boost::shared_ptr<std::string>&) override {}
    void OnProtocoInfoResponseReceived(const int&, int, boost::shared_ptr<std::string>&,
                                       boost::shared_ptr<std::string>&) override {}
    void OnXSetBookMarkResponseReceived(const int&, int) override {}

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int done_id_ = 0;    // guarded by mutex_
    bool ok_ = false;    // guarded by mutex_
    BrowseItems items_;  // guarded by mutex_
};

// The children of `id` (at most `count`); false when the server did not answer.
bool BrowseChildren(MediaServer& server, BrowseWaiter& waiter, std::string const& id, int count,
                    BrowseItems& items) {
    int request = 0;
    // A non-zero result returns without waiting, so a refused request does not cost the ten
    // seconds below.
    if (server.Browse(id, 0, count, lontavo::mscp::BROWSE_DIRECT_CHILDREN, request) != 0)
        return false;
    return waiter.Wait(request, 10, items);
}

}  // namespace

void BrowseMediaServers(int items) {
    qnd_upnp::cp_control::Initialize();
    BrowseWaiter waiter;
    lontavo::mscp::MSCPProfile* profile = lontavo::mscp::MSCPProfile::GetInstance();
    // The profile is given the address of a local, so it must be stopped and destroyed before this
    // function returns.
    profile->SetActionResponseListener(&waiter);
    int cp = 0;
    std::list<boost::shared_ptr<MediaServer> > servers;
    // A failed Start leaves the list empty: the count printed is 0, the loop is skipped and the
    // teardown below still runs.
    if (profile->Start("1", cp) == 0) profile->GetServerList(servers);
    std::printf("%zu media server(s):\n", servers.size());
    for (boost::shared_ptr<MediaServer> const& server : servers) {
        std::string name, udn;
        server->GetDeviceName(name);
        server->GetUID(udn);
        std::printf("  %s (%s)\n", name.c_str(), udn.c_str());
        BrowseItems root;
        // In the UPnP ContentDirectory service 0 is the id of the root container. A server that
        // fails or times out is skipped and the rest are still listed.
        if (!BrowseChildren(*server, waiter, "0", 50, root)) continue;
        std::string first;
        for (boost::shared_ptr<Item> const& object : root.items) {
            if (object->item_type != Item::CONTAINER) continue;
            // The cast is unchecked; the item_type test before it is what makes it valid.
            FolderItem const& folder = static_cast<FolderItem const&>(*object);
            std::printf("    container %s: %s (%s children)\n", folder.id.c_str(),
                        folder.title.c_str(), folder.childCount.c_str());
            if (first.empty()) first = folder.id;
        }
        if (first.empty()) continue;
        BrowseItems children;
        if (!BrowseChildren(*server, waiter, first, items, children)) continue;
        std::printf("    first items of container %s:\n", first.c_str());
        for (boost::shared_ptr<Item> const& object : children.items) {
            if (object->item_type == Item::CONTAINER) {
                FolderItem const& folder = static_cast<FolderItem const&>(*object);
                std::printf("      container %s | %s\n", folder.title.c_str(),
                            folder.upnp_class.c_str());
                continue;
            }
            // Whatever is not a container is taken as a MediaItem here, so a further item type
            // would need its own branch before this cast.
            MediaItem const& item = static_cast<MediaItem const&>(*object);
            std::printf("      %s | %s\n", item.title.c_str(), item.upnp_class.c_str());
            for (lontavo::profile_utils::ItemRes const& res : item.resources)
                std::printf("        %s | %s\n", res.uri.c_str(), res.protocolInfo.c_str());
        }
    }
    std::fflush(stdout);
    // The server pointers are released before the profile is torn down, so none held here outlives
    // it.
    servers.clear();
    profile->Stop(cp);
    lontavo::mscp::MSCPProfile::DestroyInstance();
    qnd_upnp::cp_control::Terminate();
}
