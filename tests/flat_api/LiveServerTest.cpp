// The server table end to end against real media servers on a second host: minidlna and rygel
// are found by SSDP through StartMscp, listed, asked for their capabilities and protocolInfo,
// browsed down to their tracks and searched through the flat functions, subscribed (rygel's
// events reach the event slot with the server's UDN) and unsubscribed; rygel also creates an
// object whose import URI takes an upload reported through the transport-status slot, and a
// stop while one of its upload reports is held in the slot returns with nothing after it.
#include "flat_api/QuendaliFlatAPI.h"
#include "tests/flat_api/FlatTestTools.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RygelPeer.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using qnd_test::FlatCall;
using qnd_test::FlatRecorder;

// Runs the same sequence against each server in the parameter list, from discovery to teardown,
// and addresses the device calls by one key. A peer process is started on a second host, and the
// key joins its UDN to the near interface's name. Run sends an action, takes the request id it
// yields and waits in the recorder for the answer with that id; BrowseChildren and Walk are built
// on it. The order matters: media files come before the server's start, and the device must be
// reported before the first action.
const char kAmpTitle[] = "Tom & Jerry \xc3\x9cn\xc3\xaf";

// Writes two tracks into one folder, which is the count the test later insists on. Titles, artist
// and album carry ampersands, angle brackets and UTF-8 letters, so each must survive XML escaping
// on its way back through a browse.
void WriteMedia(std::string const& dir) {
    qnd_test::RunCommand("mkdir -p '" + dir + "/Album'");
    const std::string cover = qnd_test::MakeJpeg(120, 120);
    qnd_test::WriteFile(
        dir + "/Album/01 Intro.mp3",
        qnd_test::MakeMp3("Intro & Overture", "Zo\xc3\xab Quartet", "Garden <Live>", 1, cover));
    qnd_test::WriteFile(dir + "/Album/02 Second.mp3",
                        qnd_test::MakeMp3(kAmpTitle, "Zo\xc3\xab Quartet", "Garden <Live>", 2));
}

// One test parameter. The name both picks the peer to start and becomes the test's suffix, so it
// may hold only characters googletest accepts in a test name.
struct LiveServer {
    std::string name;
    std::vector<std::string> audio_path;  // container titles from the root to the tracks
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LiveServer; a failure then shows the name instead of raw bytes.
void PrintTo(LiveServer const& server, std::ostream* out) {
    *out << server.name;
}

class FlatLiveServerTest : public qnd_test::FlatNetworkTest,
                           public ::testing::WithParamInterface<LiveServer> {
  protected:
    // One action through the flat function, waited for in `slot` under its request id.
    std::shared_ptr<FlatCall> Run(std::string const& slot,
                                  std::function<int(const char*, int*)> const& action) {
        int id = 0;
        const int rc = action(key_.c_str(), &id);
        EXPECT_EQ(0, rc) << slot;
        // A refused call has no answer to wait for. An empty record is returned in place of a null
        // pointer, so callers can read its members without a check of their own.
        if (rc != 0) return std::make_shared<FlatCall>();
        std::shared_ptr<FlatCall> call = FlatRecorder::WaitFor(
            [&](FlatCall const& c) {
                // The error slot is accepted as well, so a fault ends the wait at once instead of
                // using up the 10 seconds; the slot comparison below then reports it with the
                // fault's text.
                return c.id == static_cast<unsigned>(id) && (c.slot == slot || c.slot == "error");
            },
            10000);
        EXPECT_TRUE(call) << slot << " " << id;
        if (!call) return std::make_shared<FlatCall>();
        EXPECT_EQ(slot, call->slot) << (call->texts.empty() ? "" : call->texts[0]);
        return call;
    }

    std::shared_ptr<FlatCall> BrowseChildren(std::string const& id) {
        return Run("object_list", [&](const char* u, int* request) {
            return MscpBrowse(u, id.c_str(), 0, 100, 1, request);
        });
    }

    // Follows container titles from the root (indexing may still run: bounded retries).
    std::string Walk(std::vector<std::string> const& titles) {
        // "0" is the id UPnP's ContentDirectory gives the root container. For the titles Music and
        // All Music the id goes from "0" to that of Music, then to that of All Music.
        std::string id = "0";
        for (std::string const& title : titles) {
            std::string next;
            // Every title gets up to 50 rounds with a 200 ms pause after each miss, so about 10
            // seconds of pauses per level besides the browses themselves.
            for (int round = 0; round < 50 && next.empty(); ++round) {
                std::shared_ptr<FlatCall> call = BrowseChildren(id);
                if (call->list)
                    for (iteminfo const* o = call->list->items; o; o = o->next)
                        if (o->type == 3 && o->object_name && title == o->object_name)
                            next = o->object_id;
                // The condition is never true, which makes WaitUntil a plain pause.
                if (next.empty()) qnd_test::WaitUntil([] { return false; }, 200);
            }
            // An empty id tells the caller that a title never appeared; it must be checked before
            // it is browsed.
            if (next.empty()) return std::string();
            id = next;
        }
        return id;
    }

    // Set by the test once the peer's UDN is known. Run passes it to every action, so it has to be
    // filled before the first one.
    std::string key_;
};

TEST_P(FlatLiveServerTest, TheServerTableDrivesARealServer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    LiveServer const& row = GetParam();
    // Declared ahead of peer so that it is destroyed after it: the peer's options hold a pointer
    // to this host.
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    std::unique_ptr<qnd_test::UpnpPeer> peer;
    std::string udn, friendlyName;
    if (row.name == "minidlna") {
        qnd_test::MinidlnaPeer::Options options;
        options.host = &host;
        options.friendly_name = "Attic & Library";
        auto* minidlna = new qnd_test::MinidlnaPeer(options);
        // Ownership passes to peer before the first assertion that can leave the test, so an early
        // return still destroys the server object. The raw pointer stays for the calls made on the
        // concrete type.
        peer.reset(minidlna);
        WriteMedia(minidlna->MediaDir());
        ASSERT_TRUE(minidlna->Start()) << minidlna->Error();
        udn = minidlna->Udn();
        friendlyName = options.friendly_name;
    } else {
        ASSERT_TRUE(qnd_test::ProgramInstalled("rygel"));
        qnd_test::RygelPeer::Options options;
        options.host = &host;
        auto* rygel = new qnd_test::RygelPeer(options);
        peer.reset(rygel);
        WriteMedia(rygel->MediaDir());
        ASSERT_TRUE(rygel->Start()) << rygel->Error();
        udn = rygel->Udn();
        friendlyName = options.friendly_name;
    }
    Activate(host.NearName(), host.NearIp(), host.Netmask());
    StartServerCp();
    // With UDN uuid:x and near name n0 the key is uuid:x+n0. The device callback, the device list
    // and the events are all compared with this whole string.
    key_ = udn + "+" + host.NearName();
    std::shared_ptr<FlatCall> added = FlatRecorder::WaitFor(
        [&](FlatCall const& c) {
            return c.slot == "device" && c.code == QND_DEVICE_ADDED && c.texts[0] == key_;
        },
        15000);
    ASSERT_TRUE(added) << "not found: " << key_;
    EXPECT_EQ(friendlyName, added->texts[1]);

    deviceinfo* list = nullptr;
    ASSERT_EQ(0, MSCPGetDeviceList(&list));
    bool listed = false;
    for (deviceinfo const* d = list; d; d = d->next)
        if (key_ == d->udn && friendlyName == d->device_name) listed = true;
    // The list belongs to the caller and is freed once the answer is in a local flag, so a failing
    // expectation cannot leak it.
    FreeDeviceInfoList(list);
    EXPECT_TRUE(listed);

    struct InfoRow {
        const char* action;
        std::function<int(const char*, int*)> call;
    };
    for (InfoRow const& info : {InfoRow{"GetSearchCapabilities", MscpGetSearchCapabilities},
                                InfoRow{"GetSortCapabilities", MscpGetSortCapabilities},
                                InfoRow{"GetSystemUpdateID", MscpGetSystemUpdateID}}) {
        std::shared_ptr<FlatCall> call = Run("server_info", info.call);
        EXPECT_EQ(info.action, call->action);
        EXPECT_EQ(0, call->code);
    }
    std::shared_ptr<FlatCall> protocols = Run("protocol_info", MscpGetProtocolInfo);
    // Run may have returned an empty record, so the size is asserted before the first text is
    // read.
    ASSERT_EQ(2u, protocols->texts.size());
    EXPECT_NE(std::string::npos, protocols->texts[0].find("audio/mpeg")) << protocols->texts[0];

    std::shared_ptr<FlatCall> root = BrowseChildren("0");
    ASSERT_NE(nullptr, root->list);
    EXPECT_EQ(friendlyName, qnd_test::TextOrNull(root->list->server_name));
    EXPECT_NE(nullptr, root->list->icons);
    EXPECT_NE(nullptr, root->list->items);

    const std::string audio = Walk(row.audio_path);
    ASSERT_FALSE(audio.empty());
    std::shared_ptr<FlatCall> tracks;
    int titles = 0;
    for (int round = 0; round < 50; ++round) {
        // Kept outside the loop because the last answer's items are read further down. The server
        // may still be indexing, so fewer than two titles means another round.
        tracks = BrowseChildren(audio);
        titles = 0;
        if (tracks->list)
            for (iteminfo const* o = tracks->list->items; o; o = o->next) ++titles;
        if (titles >= 2) break;
        qnd_test::WaitUntil([] { return false; }, 200);
    }
    // More than two is a failure too. A count of two also proves that the list is not null, which
    // the next loop relies on.
    ASSERT_EQ(2, titles);
    bool sawAmp = false;
    for (iteminfo const* o = tracks->list->items; o; o = o->next) {
        EXPECT_EQ(1, o->type);
        EXPECT_EQ(-1, o->child_count);
        if (o->object_name && std::string(o->object_name) == kAmpTitle) sawAmp = true;
        ASSERT_NE(nullptr, o->resources);
        // Position 0 means that the URI starts with the peer's own address, not merely that it
        // contains it.
        EXPECT_EQ(0u, std::string(o->resources->uri).find("http://" + peer->Ip() + ":"));
        EXPECT_NE(
            std::string::npos,
            std::string(qnd_test::TextOrNull(o->resources->protocol_info)).find("audio/mpeg"));
        EXPECT_EQ(nullptr, o->resources->transport);
        EXPECT_GT(o->resources->size, 0);
    }
    EXPECT_TRUE(sawAmp);

    std::vector<std::string> found;
    for (int round = 0; round < 50 && found.empty(); ++round) {
        std::shared_ptr<FlatCall> call = Run("object_list", [](const char* u, int* id) {
            return MscpSearch(u, "0", "dc:title contains \"Jerry\"", 0, 10, id);
        });
        EXPECT_EQ("Search", call->action);
        if (call->list) {
            // A search answer carries no server name, unlike the browse of the root above.
            EXPECT_EQ(nullptr, call->list->server_name);
            for (iteminfo const* o = call->list->items; o; o = o->next)
                found.push_back(qnd_test::TextOrNull(o->object_name));
        }
        if (found.empty()) qnd_test::WaitUntil([] { return false; }, 200);
    }
    // The whole list is compared, so a second hit or a duplicate fails as well; "Intro & Overture"
    // must not match.
    EXPECT_EQ(std::vector<std::string>{kAmpTitle}, found);

    // Subscribed: the server's first event arrives with its UDN; then no longer subscribed.
    // minidlna 1.3.0 connects to the callback for its first event but never writes it (seen
    // with strace), so its subscription is only made and ended.
    ASSERT_EQ(0, MscpSubscribe(key_.c_str()));
    if (row.name == "rygel") {
        std::shared_ptr<FlatCall> event = FlatRecorder::WaitFor(
            [&](FlatCall const& c) { return c.slot == "event" && c.texts[0] == key_; }, 10000);
        ASSERT_TRUE(event);
        ASSERT_NE(nullptr, event->events);
        EXPECT_NE(nullptr, event->events->name);
    }
    EXPECT_EQ(0, MscpUnSubscribe(key_.c_str()));

    // Here the error slot is the expected one: the call itself is accepted with 0 and the server's
    // refusal arrives later under the request id.
    std::shared_ptr<FlatCall> missing = Run("error", [](const char* u, int* id) {
        return MscpDestroyObject(u, "no-such-object-9", id);
    });
    EXPECT_GT(missing->code, 0);

    if (row.name != "rygel") return;

    // rygel: a created object's import URI takes an upload, reported to its end.
    auto importUri = [&](const char* title) {
        // The item only points at this buffer, so it has to outlive every attempt below. A title
        // over 63 bytes would be cut.
        char text[64];
        std::snprintf(text, sizeof text, "%s", title);
        iteminfo item{};
        item.type = 1;
        item.object_name = text;
        for (int attempt = 0; attempt < 40; ++attempt) {
            std::shared_ptr<FlatCall> call = Run("object_operation", [&](const char* u, int* id) {
                return MscpCreateObject(u, "DLNA.ORG_AnyContainer", item, id);
            });
            // "<null>" is the recorder's text for a NULL string, so an answer without an import
            // URI leads to another attempt, up to 40 with 250 ms between them.
            if (call->slot == "object_operation" && !call->texts.empty() &&
                call->texts[0] != "<null>")
                return call->texts[0];
            qnd_test::WaitUntil([] { return false; }, 250);
        }
        return std::string();
    };
    const qnd_test::ScopedTempDir scoped_dir("qnd-flat-rygel");
    const std::string dir = scoped_dir.Path();
    const std::string local = dir + "/track.mp3";
    const std::string track = qnd_test::MakeMp3("Uploaded & Sent", "Zo\xc3\xab", "Porch", 3,
                                                qnd_test::MakeJpeg(64, 64), 400);
    ASSERT_TRUE(qnd_test::WriteFile(local, track));
    const std::string first = importUri("Uploaded & Sent");
    ASSERT_EQ(0u, first.find("http://" + peer->Ip() + ":")) << first;
    int transfer = 0;
    ASSERT_EQ(0, MscpPostObject(first.c_str(), local.c_str(), "audio/mpeg", &transfer));
    std::shared_ptr<FlatCall> done = FlatRecorder::WaitFor(
        [&](FlatCall const& c) {
            // Both 3 and 4 end the wait, so a transfer that ends badly is seen at once; the check
            // below then accepts 3 only.
            return c.slot == "transport_status" && c.id == static_cast<unsigned>(transfer) &&
                   (c.status.status == 3 || c.status.status == 4);
        },
        15000);
    ASSERT_TRUE(done);
    EXPECT_EQ(3, done->status.status);
    EXPECT_EQ(static_cast<int64_t>(track.size()), done->status.file_size);
    EXPECT_EQ(static_cast<int64_t>(track.size()), done->status.bytes_sent);

    // A second upload: its first report is held inside the slot while the stop runs.
    const std::string big = dir + "/big.mp3";
    ASSERT_TRUE(qnd_test::WriteFile(
        big, qnd_test::MakeMp3("Long One", "Zo\xc3\xab", "Porch", 4, std::string(), 12000)));
    const std::string second = importUri("Long One");
    ASSERT_FALSE(second.empty());
    // The hold's state is shared with the hook, which may still be returning on the upload
    // thread when the test ends.
    struct Hold {
        // The hook fulfils entered to tell the test that a report is held, and the test fulfils
        // release to let it go. The promise must be declared before released, which is initialised
        // from it.
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> stopped{false}, holding{false};
        std::atomic<int> late{0};
    };
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();
    std::future<void> entered = hold->entered.get_future();
    FlatRecorder::OnCall([hold](FlatCall const& call) {
        if (call.slot != "transport_status") return;
        // Counted before the check for the first report, so any report that begins after the stop
        // has returned is seen, whether or not it would be held.
        if (hold->stopped) ++hold->late;
        // Only the first report gets past this line. A second set_value on the same promise would
        // throw.
        if (hold->holding.exchange(true)) return;
        hold->entered.set_value();
        // The wait is bounded so that the upload thread gets free even when an assertion ends the
        // test before the release.
        hold->released.wait_for(std::chrono::seconds(3));
    });
    int held = 0;
    ASSERT_EQ(0, MscpPostObject(second.c_str(), big.c_str(), "audio/mpeg", &held));
    ASSERT_EQ(std::future_status::ready, entered.wait_for(qnd_test::Scaled(15000)));
    // The stop runs on its own thread because it may have to wait for the held report, which this
    // thread releases. The flag is set only after StopMscp returns, so reports during the stop are
    // not counted as late.
    std::future<void> stop = std::async(std::launch::async, [&] {
        StopMscp(&profile_id_);
        hold->stopped = true;
    });
    // Gives the stop a second to meet the held report; the result is not looked at. The release
    // then comes well inside the hook's 3 second limit.
    stop.wait_for(std::chrono::seconds(1));
    hold->release.set_value();
    ASSERT_EQ(std::future_status::ready, stop.wait_for(qnd_test::Scaled(15000)));
    started_ = false;
    // Leaves 300 ms in which a stray report could still raise the counter before it is read.
    qnd_test::WaitUntil([] { return false; }, 300);
    EXPECT_EQ(0, hold->late.load());
    FlatRecorder::OnCall(nullptr);
}

// The last argument names each case after its server, so a single one can be picked with a test
// filter. The paths differ because each server lays out its own container tree.
INSTANTIATE_TEST_SUITE_P(
    Servers, FlatLiveServerTest,
    ::testing::Values(LiveServer{"minidlna", {"Music", "All Music"}},
                      LiveServer{"rygel", {"Files & Folders", "media", "Album"}}),
    [](::testing::TestParamInfo<LiveServer> const& info) { return info.param.name; });

}  // namespace
