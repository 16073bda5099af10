// Real media servers on a second host: minidlna, gerbera and rygel index a few files whose tags
// hold "&", "<" and non-ASCII text, a photo with an EXIF thumbnail and a track with album art;
// the server control point browses them through discovery's records and the listeners get the
// titles unescaped once, thumbnails, album art, several resources per item and containers.
// QND_RECORD_FIXTURES=<dir> also writes the raw answers and descriptions (addresses replaced by
// the recorded one) from which the golden table of ResultParserTest is made.
#include "network/NetworkLayer.h"
#include "server_cp/FolderItem.h"
#include "server_cp/MSCPDiscoveryHooks.h"
#include "server_cp/MSCPManager.h"
#include "server_cp/MSCPProfile.h"
#include "server_cp/MSCPSettings.h"
#include "server_cp/MediaServer.h"
#include "server_cp/MscpStreamingClient.h"
#include "tests/server_cp/ServerCpTestTools.h"
#include "tests/support/GerberaPeer.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Programs.h"
#include "tests/support/RygelPeer.h"
#include "tests/support/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

namespace {

using lontavo::mscp::MediaServer;
using lontavo::mscp::MSCPProfile;
using lontavo::profile_utils::FolderItem;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::MediaItem;

// Takes the place of the peer's address in recorded files, so that they do not depend on the
// network of the run.
const char kRecordedIp[] = "10.60.0.2";
// The literal is split because a hex escape takes in every hex digit that follows: "\xaf" before
// "c" would be read as "\xafc", and "\xb6" before "d" likewise.
const char kAmpTitle[] =
    "Tom & Jerry \xe2\x80\x94 \xc3\x9cn\xc3\xaf"
    "c\xc3\xb6"
    "d\xc3\xa9";

// Replaces each occurrence from left to right and goes on behind the inserted text, so a `to` that
// contains `from` is not expanded again: "aXb" with "X" to "XX" gives "aXXb". `from` must not be
// empty, since an empty string is found at every position and the loop would not end.
std::string Replace(std::string text, std::string const& from, std::string const& to) {
    for (std::string::size_type at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Hook that accepts a registration with the fixed id 7 and drops the callback, so no device events
// come this way; the tests list their servers through ListDescription instead.
int RegisterAccepted(const std::string&, const std::string&,
                     qnd_upnp::cp_discovery::DeviceEventCallback, int* id) {
    *id = 7;
    return 0;
}
// Counterpart of RegisterAccepted: accepts whatever id it is given.
int UnregisterAccepted(const int&) {
    return 0;
}

// Fills the media folder, and the tests call it before the server starts. Only the first track
// gets a cover, so album art can be expected of that one alone. The folder names Album and Photos
// are also steps of rygel's paths in the table below.
void WriteMedia(std::string const& dir) {
    qnd_test::RunCommand("mkdir -p '" + dir + "/Album' '" + dir + "/Photos'");
    const std::string cover = qnd_test::MakeJpeg(200, 200);
    qnd_test::WriteFile(
        dir + "/Album/01 Intro.mp3",
        qnd_test::MakeMp3("Intro & Overture", "Zo\xc3\xab Quartet", "Garden <Live>", 1, cover));
    qnd_test::WriteFile(dir + "/Album/02 Second.mp3",
                        qnd_test::MakeMp3(kAmpTitle, "Zo\xc3\xab Quartet", "Garden <Live>", 2));
    qnd_test::WriteFile(dir + "/Photos/photo.jpg", qnd_test::MakeJpeg(1280, 960, true));
}

// One server of the table.
struct LiveServer {
    // Chooses the branch that starts the peer, and also serves as the test's name suffix and the
    // prefix of recorded files.
    std::string name;
    // Outermost first and without the root itself: {"Music", "All Music"} means root, then Music,
    // then All Music.
    std::vector<std::string> audio_path;  // container titles from the root to the tracks
    std::vector<std::string> photo_path;  // and to the photo
};

// GoogleTest finds this overload by argument type and prints the name for a parameter instead of
// its raw bytes.
void PrintTo(LiveServer const& server, std::ostream* out) {
    *out << server.name;
}

// Runs once for each row of the table. Walk turns container titles into ids and BrowseUntil waits
// for content; both go through BrowseChildren, which turns the asynchronous Browse into a blocking
// call by way of recorder_.
class LiveServerTest : public qnd_test::MscpNetworkTest,
                       public ::testing::WithParamInterface<LiveServer> {
  protected:
    // Browses `id`'s children and waits for the answer; the result's objects (empty on failure).
    lontavo::profile_utils::BrowseItems BrowseChildren(MediaServer& server, std::string const& id) {
        int request = -1;
        // Counted before the request goes out, so an answer that arrives before WaitFor is entered
        // still counts as the new one.
        const std::size_t before = recorder_.Calls().size();
        // Asks for at most 100 children from index 0; a container with more is seen only in part.
        EXPECT_EQ(0, server.Browse(id, 0, 100, lontavo::mscp::BROWSE_DIRECT_CHILDREN, request));
        EXPECT_TRUE(recorder_.WaitFor(before + 1, 10000));
        // The count only tells that some new call has come, so the answer is picked by its request
        // id.
        for (qnd_test::MscpCall const& call : recorder_.Calls())
            if (call.id == request) {
                EXPECT_EQ("Browse", call.slot) << (call.texts.empty() ? "" : call.texts[0]);
                return call.items;
            }
        // Reached when no call carries the id. Callers cannot tell this from an empty container,
        // and the loops around it simply ask again.
        return lontavo::profile_utils::BrowseItems();
    }

    // Browses `id`'s children until `enough` holds for them (indexing may still run), a bounded
    // number of times; the last answer's objects.
    lontavo::profile_utils::BrowseItems BrowseUntil(
        MediaServer& server, std::string const& id,
        std::function<bool(lontavo::profile_utils::BrowseItems const&)> const& enough) {
        lontavo::profile_utils::BrowseItems items;
        // Up to 50 rounds with 200 ms between them give indexing about 10 seconds, not counting
        // the browses themselves.
        for (int round = 0; round < 50; ++round) {
            items = BrowseChildren(server, id);
            if (enough(items)) break;
            // A condition that never holds makes this a plain pause of 200 ms.
            qnd_test::WaitUntil([] { return false; }, 200);
        }
        // Also returned when `enough` never held, so the caller has to check the contents itself.
        return items;
    }

    // Follows container titles from the root; the id reached ("" when a title is missing).
    std::string Walk(MediaServer& server, std::vector<std::string> const& titles,
                     std::vector<std::string>& ids) {
        // "0" is the id that ContentDirectory fixes for the root. `ids` collects it first and then
        // each container reached; after a missing title it holds the part of the way that was
        // found.
        std::string id = "0";
        ids.push_back(id);
        for (std::string const& title : titles) {
            std::string next;
            // Indexing may still run: a missing container is looked for again, a bounded time.
            for (int round = 0; round < 50 && next.empty(); ++round) {
                // The type is tested before the cast, which is unchecked. The loop does not stop
                // at a match, so of several containers with the same title the last one is taken.
                for (auto const& object : BrowseChildren(server, id).items)
                    if (object->item_type == Item::CONTAINER &&
                        static_cast<FolderItem const&>(*object).title == title)
                        next = static_cast<FolderItem const&>(*object).id;
                if (next.empty()) qnd_test::WaitUntil([] { return false; }, 200);
            }
            if (next.empty()) return std::string();
            id = next;
            ids.push_back(id);
        }
        return id;
    }

    // Registered with the profile by address as both action and event listener.
    qnd_test::MscpRecorder recorder_;
};

// Starts the row's server, lists its description in discovery's records, and browses it through
// the profile. The key from ListDescription links the two halves: GetMediaServer finds the server
// by it. The last part repeats the browses as raw SOAP when fixtures are to be recorded.
TEST_P(LiveServerTest, BrowsedObjectsCarryUnescapedTextsThumbnailsArtAndResources) {
    QND_REQUIRE_PRIVATE_NETWORK();
    LiveServer const& row = GetParam();
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    StartEventServer(host.NearName(), host.NearIp(), host.Netmask());

    std::string ip, path, udn, serverName;
    int port = 0;
    std::string control;
    // Each branch hands its new peer over at once, before any ASSERT, because a failing ASSERT
    // returns from the test and would otherwise leak the peer. Being declared after host, the peer
    // is also destroyed before it.
    std::unique_ptr<qnd_test::UpnpPeer> peer;
    if (row.name == "minidlna") {
        qnd_test::MinidlnaPeer::Options options;
        options.host = &host;
        // The "&" has to come back unescaped in server_name, which is checked with the tracks
        // below.
        options.friendly_name = "Attic & Library";
        auto* minidlna = new qnd_test::MinidlnaPeer(options);
        peer.reset(minidlna);
        WriteMedia(minidlna->MediaDir());
        ASSERT_TRUE(minidlna->Start()) << minidlna->Error();
        path = "/rootDesc.xml";
        control = qnd_test::MinidlnaPeer::Service("ContentDirectory").control_path;
    } else if (row.name == "gerbera") {
        ASSERT_TRUE(qnd_test::ProgramInstalled("gerbera"));
        qnd_test::GerberaPeer::Options options;
        options.host = &host;
        options.disable_ipv6 = true;
        auto* gerbera = new qnd_test::GerberaPeer(options);
        peer.reset(gerbera);
        WriteMedia(gerbera->MediaDir());
        ASSERT_TRUE(gerbera->Start()) << gerbera->Error();
        path = "/description.xml";
        control = qnd_test::GerberaPeer::Service("ContentDirectory").control_path;
    } else {
        // Every name other than the two above ends up here; in the table that is rygel.
        ASSERT_TRUE(qnd_test::ProgramInstalled("rygel"));
        qnd_test::RygelPeer::Options options;
        options.host = &host;
        auto* rygel = new qnd_test::RygelPeer(options);
        peer.reset(rygel);
        WriteMedia(rygel->MediaDir());
        ASSERT_TRUE(rygel->Start()) << rygel->Error();
        path = rygel->DescriptionPath();
        control = qnd_test::RygelPeer::Service("ContentDirectory").control_path;
    }
    ip = peer->Ip();
    port = peer->Port();
    const std::string description = qnd_test::HttpGet(ip, port, path);
    ASSERT_FALSE(description.empty());
    const std::string location = "http://" + ip + ":" + std::to_string(port) + path;
    const std::string key =
        qnd_test::ListDescription(description, location, ip, port, host.NearIp(), host.NearName());
    ASSERT_FALSE(key.empty());

    // The hooks are in place before Start, so that its registration goes to the accepting
    // functions above.
    lontavo::mscp::MSCPDiscoveryHooks hooks;
    hooks.RegisterCP = RegisterAccepted;
    hooks.UnRegisterCP = UnregisterAccepted;
    lontavo::mscp::SetMSCPDiscoveryHooks(hooks);
    MSCPProfile* profile = MSCPProfile::GetInstance();
    // Both listeners are set before the first request, so no answer can come without a receiver.
    profile->SetActionResponseListener(&recorder_);
    profile->SetEventListener(&recorder_);
    int cp = 0;
    ASSERT_EQ(0, profile->Start("1", cp));
    boost::shared_ptr<MediaServer> server;
    ASSERT_EQ(0, profile->GetMediaServer(key, server));

    std::vector<std::string> audioIds, photoIds;
    const std::string audio = Walk(*server, row.audio_path, audioIds);
    const std::string photo = Walk(*server, row.photo_path, photoIds);
    ASSERT_FALSE(audio.empty());
    ASSERT_FALSE(photo.empty());

    // Tracks: titles unescaped once, the album with its "<", album art as a thumbnail.
    const lontavo::profile_utils::BrowseItems tracks = BrowseUntil(
        *server, audio,
        [](lontavo::profile_utils::BrowseItems const& b) { return b.items.size() >= 2; });
    bool sawAmp = false, sawArt = false;
    for (auto const& object : tracks.items) {
        // Guards the unchecked cast on the next line.
        ASSERT_NE(Item::CONTAINER, object->item_type);
        MediaItem const& item = static_cast<MediaItem const&>(*object);
        EXPECT_EQ(Item::AUDIO, item.item_type) << item.upnp_class;
        if (item.title == kAmpTitle) sawAmp = true;
        // The album is compared where a server sends one; a track without the property passes.
        for (auto const& property : item.properties)
            if (property.name == "upnp:album") {
                EXPECT_EQ("Garden <Live>", property.value);
            }
        // front() on an empty vector is undefined, so the test stops here if there is no resource.
        ASSERT_FALSE(item.resources.empty()) << item.title;
        // A position of 0 means that the URI begins with the peer's own address.
        EXPECT_EQ(0u, item.resources.front().uri.find("http://" + ip + ":"))
            << item.resources.front().uri;
        EXPECT_EQ("audio/mpeg", item.resources.front().mime_type);
        EXPECT_EQ("mp3", item.resources.front().suffix);
        // Only this track was written with a cover. The flag is checked after the loop, so the
        // order of the tracks does not matter.
        if (item.title == "Intro & Overture" && !item.thumbnails.empty()) sawArt = true;
    }
    EXPECT_TRUE(sawAmp) << qnd_test::DumpBrowseItems(tracks);
    EXPECT_TRUE(sawArt) << qnd_test::DumpBrowseItems(tracks);
    // minidlna and rygel must give a fixed name; for gerbera the value is compared with itself, so
    // any name is accepted.
    EXPECT_EQ(tracks.server_name, row.name == "minidlna" ? "Attic & Library"
                                  : row.name == "rygel"  ? "Porch Shelf"
                                                         : tracks.server_name);

    // The photo: several resources, of which the servers that make thumbnails name one JPEG_TN.
    // The photo folder is listed as soon as its scan begins, the photo only once it is read.
    const auto isPhoto = [](boost::shared_ptr<Item> const& object) {
        // Settles the type first, because the cast below is valid only for media items.
        if (object->item_type != Item::IMAGE) return false;
        std::string const& title = static_cast<MediaItem const&>(*object).title;
        // The title may be the file name with or without its extension, so both forms are
        // accepted.
        return title == "photo" || title == "photo.jpg";
    };
    const lontavo::profile_utils::BrowseItems photos =
        BrowseUntil(*server, photo, [&](lontavo::profile_utils::BrowseItems const& b) {
            // Waits for the photo itself: a non-empty list is not enough while the scan is still
            // running.
            return std::any_of(b.items.begin(), b.items.end(), isPhoto);
        });
    ASSERT_FALSE(photos.items.empty());
    bool sawPhoto = false;
    for (auto const& object : photos.items) {
        if (!isPhoto(object)) continue;
        MediaItem const& item = static_cast<MediaItem const&>(*object);
        sawPhoto = true;
        ASSERT_FALSE(item.resources.empty());
        EXPECT_EQ("image/jpeg", item.resources.front().mime_type);
        // rygel is not held to a second resource; one is enough for it.
        if (row.name != "rygel") {
            EXPECT_GE(item.resources.size(), 2u);
        }
        // A thumbnail is demanded of minidlna alone.
        if (row.name == "minidlna") {
            EXPECT_FALSE(item.thumbnails.empty());
        }
    }
    EXPECT_TRUE(sawPhoto) << qnd_test::DumpBrowseItems(photos);

    // The directory must already exist, since an ofstream does not create one. File names are
    // built from the row, for example minidlna-description.xml and minidlna-browse-root.xml.
    if (const char* dir = std::getenv("QND_RECORD_FIXTURES")) {
        std::ofstream(std::string(dir) + "/" + row.name + "-description.xml", std::ios::binary)
            << Replace(description, ip, kRecordedIp);
        // `ids` and `names` run in parallel, so the order of one must follow the other: "0" is
        // written as root, then audio, then photo.
        std::vector<std::string> ids = {"0", audio, photo};
        const char* names[] = {"root", "audio", "photo"};
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Uses the same range as BrowseChildren, 0 and 100, so the recorded answer covers the
            // objects checked above.
            const std::string body =
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Browse "
                "xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><ObjectID>" +
                ids[i] +
                "</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</"
                "Filter><StartingIndex>0</StartingIndex><RequestedCount>100</"
                "RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>";
            // Posted directly to the control URL, past the control point, so that the answer is
            // kept unparsed.
            const std::string answer = qnd_test::PostSoap(
                ip, port, control, "urn:schemas-upnp-org:service:ContentDirectory:1#Browse", body);
            std::ofstream(std::string(dir) + "/" + row.name + "-browse-" + names[i] + ".xml",
                          std::ios::binary)
                << Replace(qnd_test::BodyOf(answer), ip, kRecordedIp);
        }
    }
    // Stop comes before the reset, so that the profile still unregisters through
    // UnregisterAccepted.
    profile->Stop(cp);
    lontavo::mscp::ResetMSCPDiscoveryHooks();
}

// The lambda supplies the last part of each test's name, which must be unique and made of letters,
// digits or underscores. The minidlna and gerbera paths use the servers' own categories, while
// rygel's follow the folders that WriteMedia creates.
INSTANTIATE_TEST_SUITE_P(
    Servers, LiveServerTest,
    ::testing::Values(LiveServer{"minidlna", {"Music", "All Music"}, {"Pictures", "All Pictures"}},
                      LiveServer{"gerbera", {"Audio", "All Audio"}, {"Photos", "All Photos"}},
                      LiveServer{"rygel",
                                 {"Files & Folders", "media", "Album"},
                                 {"Files & Folders", "media", "Photos"}}),
    [](::testing::TestParamInfo<LiveServer> const& info) { return info.param.name; });

}  // namespace

namespace {

// rygel: Search finds a track by a title with "&", CreateObject makes an object whose title
// holds markup characters (read back exactly), the change is evented with the server's UDN,
// and DestroyObject removes the object again.
class RygelTest : public qnd_test::MscpNetworkTest {};

// The steps share one recorder and one server object. Each request's answer is recognised by the
// id the call handed out, since events are recorded in the same list.
TEST_F(RygelTest, SearchesCreatesEventsAndDestroys) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(qnd_test::ProgramInstalled("rygel"));
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    // Runs before Subscribe, because events need an address on the near side to be sent to.
    StartEventServer(host.NearName(), host.NearIp(), host.Netmask());
    qnd_test::RygelPeer::Options rygelOptions;
    rygelOptions.host = &host;
    qnd_test::RygelPeer rygel(rygelOptions);
    qnd_test::RunCommand("mkdir -p " + rygel.MediaDir());
    WriteMedia(rygel.MediaDir());
    ASSERT_TRUE(rygel.Start()) << rygel.Error();
    const std::string description =
        qnd_test::HttpGet(rygel.Ip(), rygel.Port(), rygel.DescriptionPath());
    const std::string key =
        qnd_test::ListDescription(description, rygel.Url(rygel.DescriptionPath()), rygel.Ip(),
                                  rygel.Port(), host.NearIp(), host.NearName());
    ASSERT_FALSE(key.empty());

    lontavo::mscp::MSCPDiscoveryHooks hooks;
    hooks.RegisterCP = RegisterAccepted;
    hooks.UnRegisterCP = UnregisterAccepted;
    lontavo::mscp::SetMSCPDiscoveryHooks(hooks);
    qnd_test::MscpRecorder recorder;
    MSCPProfile* profile = MSCPProfile::GetInstance();
    profile->SetActionResponseListener(&recorder);
    profile->SetEventListener(&recorder);
    int cp = 0;
    ASSERT_EQ(0, profile->Start("1", cp));
    boost::shared_ptr<MediaServer> server;
    ASSERT_EQ(0, profile->GetMediaServer(key, server));
    // Subscribed before anything is created, so that the change made by CreateObject is evented to
    // this test.
    ASSERT_EQ(0, server->Subscribe());

    // Indexing may still run: the search is repeated, a bounded number of times.
    std::vector<std::string> found;
    for (int round = 0; round < 50 && found.empty(); ++round) {
        int id = 0;
        const std::size_t before = recorder.Calls().size();
        ASSERT_EQ(0, server->Search("0", "dc:title contains \"Jerry\"", "*", 0, 10, "", id));
        ASSERT_TRUE(recorder.WaitFor(before + 1, 5000));
        for (qnd_test::MscpCall const& call : recorder.Calls()) {
            // Earlier rounds stay in the recorder, so calls with another id are passed over.
            if (call.id != id) continue;
            ASSERT_EQ("Search", call.slot);
            for (auto const& object : call.items.items)
                found.push_back(static_cast<MediaItem const&>(*object).title);
        }
        if (found.empty()) qnd_test::WaitUntil([] { return false; }, 200);
    }
    // Compares the whole list: the search must give the one matching track, exactly once, and not
    // the other track.
    EXPECT_EQ(std::vector<std::string>{kAmpTitle}, found);

    const std::string title = "Rock & <Roll> \xc3\x9cn\xc3\xaf";
    MediaItem item;
    item.item_type = Item::AUDIO;
    item.title = title;
    int createId = 0;
    // DLNA.ORG_AnyContainer leaves the choice of the parent container to the server. Only type and
    // title are set in the item.
    ASSERT_EQ(0, server->CreateObject("DLNA.ORG_AnyContainer", item, createId));
    // Waits for this id and not for a number of calls, because an event may arrive in between.
    ASSERT_TRUE(
        recorder.WaitUntil([&](qnd_test::MscpCall const& c) { return c.id == createId; }, 5000));
    boost::shared_ptr<Item> created;
    for (qnd_test::MscpCall const& call : recorder.Calls())
        if (call.id == createId) {
            ASSERT_EQ("CreateObject", call.slot) << (call.texts.empty() ? "" : call.texts[0]);
            created = call.item;
        }
    // A refused request leaves no item, and the next line dereferences it.
    ASSERT_TRUE(created);
    MediaItem const& made = static_cast<MediaItem const&>(*created);
    EXPECT_EQ(title, made.title);
    ASSERT_FALSE(made.resources.empty());
    // The import URI must point at the server, as the place where the object's content is to be
    // posted.
    EXPECT_EQ(0u, made.resources.front().importUri.find("http://" + rygel.Ip() + ":"));

    // The change is evented on the ContentDirectory's subscription.
    EXPECT_TRUE(recorder.WaitUntil(
        [&](qnd_test::MscpCall const& c) {
            // The first text of an event is the key of the server it came from; the variables
            // follow as name=value. Either of the two update variables is enough.
            if (c.slot != "Event" || c.texts.empty() || c.texts[0] != key) return false;
            for (std::string const& text : c.texts)
                if (text.find("SystemUpdateID=") == 0 || text.find("ContainerUpdateIDs=") == 0)
                    return true;
            return false;
        },
        10000));

    int destroyId = 0;
    // Uses the id the server gave the new object, so the indexed files are left alone.
    ASSERT_EQ(0, server->DestroyObject(made.objectID, destroyId));
    ASSERT_TRUE(
        recorder.WaitUntil([&](qnd_test::MscpCall const& c) { return c.id == destroyId; }, 5000));
    for (qnd_test::MscpCall const& call : recorder.Calls())
        if (call.id == destroyId) {
            EXPECT_EQ("DestroyObject", call.slot);
        }
    // Gives up the test's own reference before the profile is stopped.
    server.reset();
    profile->Stop(cp);
    lontavo::mscp::ResetMSCPDiscoveryHooks();
}

}  // namespace

namespace {

// Keeps the end of each upload.
class EndRecorder : public lontavo::mscp::MSCPTransportStatusListener {
  public:
    // The interface makes this method const, which is why the members it changes are mutable.
    void OnTransportStatusChanged(
        boost::shared_ptr<lontavo::mscp::_TransportItemStatus> status) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only 3 and 4 are kept as ends, other states are ignored; the upload test expects 3.
        if (status->status == 3 || status->status == 4) ends_[status->transfer_id] = status->status;
    }
    // Gives 0 while no end is known, which cannot be mistaken for a stored value, as those are 3
    // or 4. It uses find, so asking does not add an entry.
    int EndOf(int id) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = ends_.find(id);
        return found == ends_.end() ? 0 : found->second;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::map<int, int> ends_;  // guarded by mutex_
};

// Reads the whole file into memory, in binary so that no byte is changed. A file that cannot be
// opened gives the hash of empty content.
std::string FileSha(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return qnd_test::Sha256Hex(text.str());
}

// The SHA-256 of every regular file directly in `dir`.
std::set<std::string> ShasIn(std::string const& dir) {
    // A set, so files with equal content count once.
    std::set<std::string> shas;
    qnd_test::ProgramResult listing =
        qnd_test::RunProgram({"find", dir, "-maxdepth", "1", "-type", "f"}, 5000);
    std::istringstream lines(listing.out);
    // Expects one path per line, so a file name must not contain a line break.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) shas.insert(FileSha(line));
    return shas;
}

// rygel takes a local file and a web source posted to the import URIs of objects created for
// them; the files it stores hold exactly the bytes sent.
TEST_F(RygelTest, UploadsToTheImportUriOfCreatedObjects) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(qnd_test::ProgramInstalled("rygel"));
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    qnd_test::RygelPeer::Options rygelOptions;
    rygelOptions.host = &host;
    qnd_test::RygelPeer rygel(rygelOptions);
    qnd_test::RunCommand("mkdir -p " + rygel.MediaDir());
    ASSERT_TRUE(rygel.Start()) << rygel.Error();
    // Makes the near interface known without an event server, as this test subscribes to nothing.
    qnd_upnp::network_layer::NotifyNICAdded(host.NearName(), host.NearIp(), host.Netmask());
    const std::string key = qnd_test::ListDescription(
        qnd_test::HttpGet(rygel.Ip(), rygel.Port(), rygel.DescriptionPath()),
        rygel.Url(rygel.DescriptionPath()), rygel.Ip(), rygel.Port(), host.NearIp(),
        host.NearName());
    ASSERT_FALSE(key.empty());
    qnd_test::MscpRecorder recorder;
    // Works with the manager directly, so neither a profile Start nor discovery hooks are needed.
    lontavo::mscp::MSCPManager* manager = lontavo::mscp::MSCPManager::GetInstance();
    manager->SetActionResponseListener(&recorder);
    boost::shared_ptr<MediaServer> server;
    ASSERT_EQ(0, manager->CreateMediaServer(key, server));
    EndRecorder ends;
    lontavo::mscp::MscpStreamingClient::SetTransportStatusListener(&ends);

    // The import URI of a new object, created for `title` (rygel refuses until its media
    // export has started: asked again, a bounded number of times).
    auto importUri = [&](std::string const& title) {
        MediaItem item;
        item.item_type = Item::AUDIO;
        item.title = title;
        // 40 attempts with pauses of 250 ms leave about 10 seconds, besides the wait for each
        // answer.
        for (int attempt = 0; attempt < 40; ++attempt) {
            int id = 0;
            EXPECT_EQ(0, server->CreateObject("DLNA.ORG_AnyContainer", item, id));
            EXPECT_TRUE(
                recorder.WaitUntil([&](qnd_test::MscpCall const& c) { return c.id == id; }, 5000));
            for (qnd_test::MscpCall const& call : recorder.Calls())
                if (call.id == id && call.item) {
                    MediaItem const& made = static_cast<MediaItem const&>(*call.item);
                    if (!made.resources.empty()) return made.resources.front().importUri;
                }
            qnd_test::WaitUntil([] { return false; }, 250);
        }
        // An empty result fails the caller's check, since find on it gives npos and not 0.
        return std::string();
    };

    const qnd_test::ScopedTempDir local_dir("qnd-rygel-upload");
    const std::string local = local_dir.Path() + "/track.mp3";
    const std::string track = qnd_test::MakeMp3("Uploaded & Sent", "Zo\xc3\xab", "Porch", 3,
                                                qnd_test::MakeJpeg(64, 64), 400);
    ASSERT_TRUE(qnd_test::WriteFile(local, track));
    const std::string first = importUri("Uploaded & Sent");
    ASSERT_EQ(0u, first.find("http://" + rygel.Ip() + ":")) << first;
    int transfer = 0;
    ASSERT_EQ(0,
              lontavo::mscp::MscpStreamingClient::PostObject(first, local, "audio/mpeg", transfer));
    // The end is looked up by transfer id, so an upload that finished before PostObject returned
    // is still found.
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return ends.EndOf(transfer) != 0; }, 15000));
    EXPECT_EQ(3, ends.EndOf(transfer));

    qnd_test::NginxPeer nginx;
    // The size must be the same as in the Pattern call below, which rebuilds the expected bytes.
    ASSERT_TRUE(nginx.AddFile("web.mp3", 700001));
    ASSERT_TRUE(nginx.Start()) << nginx.Error();
    const std::string second = importUri("From the Web");
    int web = 0;
    // The source is on the loopback address of the test's own side, so the client has to fetch the
    // file and pass it on to the second host.
    ASSERT_EQ(0, lontavo::mscp::MscpStreamingClient::PostObject(
                     second, "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/web.mp3",
                     "audio/mpeg", web));
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return ends.EndOf(web) != 0; }, 15000));
    EXPECT_EQ(3, ends.EndOf(web));

    // Read only after both uploads have ended. Files are matched by hash, so the names the server
    // gives them do not matter.
    std::set<std::string> stored = ShasIn(rygel.MediaDir());
    EXPECT_EQ(1u, stored.count(qnd_test::Sha256Hex(track)));
    EXPECT_EQ(1u, stored.count(qnd_test::Sha256Hex(qnd_test::NginxPeer::Pattern(700001))));
    // Sessions are stopped before the listener is removed, and both happen before `ends`, a local
    // object, is destroyed.
    lontavo::mscp::MscpStreamingClient::StopAllSession();
    lontavo::mscp::MscpStreamingClient::SetTransportStatusListener(nullptr);
}

}  // namespace
