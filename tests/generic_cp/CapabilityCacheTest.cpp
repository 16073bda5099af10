// The capability cache and the answers to the capability questions, without a network: an
// answer completes the held-back record and releases it once (the listener runs with no lock
// of the cache held, so it may read the cache), answers only ever add capabilities, a node
// that goes while its record is held back takes the notice with it, and the Sink texts and
// SearchCaps answers become the capabilities the table says.
#include "generic_cp/DeviceListCache.h"
#include "generic_cp/DeviceListInterface.h"
#include "generic_cp/GenericCPManager.h"
#include "generic_cp/QuendaliDeviceListMgr.h"
#include "generic_cp/UPNPDeviceParser.h"
#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

using lontavo::devicelistmanager::DeviceListCache;
using lontavo::devicelistmanager::QuendaliDeviceListMgr;
using lontavo::devicelistmanager::UPNPDeviceParser;

// Holds plain copies of the values a listener call carried, so the tests can check a record after
// the call has returned and need no pointer into it. The six support values stand in the order in
// which notifyDMRProtocalInfo takes them: image, audio, video, then the same three for the vendor
// playlists.
struct Released {
    std::string udn;
    int change;
    uint32_t mask;
    int image, audio, video, vendor_image, vendor_audio, vendor_video, searchable;
    std::string search;
    bool cached_during_call;  // the listener could read the cache
};

std::mutex g_mutex;
std::vector<Released> g_released;  // guarded by g_mutex

// The listener that Hold registers with each record. It asks the cache for the very device it is
// told about, which shows that the node is already in the cache while the notice runs. The lookup
// comes before g_mutex is taken, so the listener never calls into the cache while holding its own
// lock.
void Record(QuendaliDevice* device, DeviceChangeType change) {
    const bool cached = DeviceListCache::getInstance()->getDeviceInfoFromCache(
                            device->UDN, nullptr, nullptr, nullptr) == 1;
    std::lock_guard<std::mutex> lock(g_mutex);
    // A null search capability is logged as "<null>", because a std::string cannot be built from a
    // null pointer and the tests must tell null from an empty text.
    g_released.push_back({device->UDN, static_cast<int>(change), device->typeMask,
                          device->isSupportImage, device->isSupportAudio, device->isSupportVideo,
                          device->isSupportImagePlayList, device->isSupportAudioPlayList,
                          device->isSupportVideoPlayList, device->isSearchable,
                          device->searchCapability ? device->searchCapability : "<null>",
                          cached});
}

// Swapping empties the log under the lock, so each call returns only the notices since the one
// before. The tests rely on this: an empty result means that nothing new was released, not that
// nothing ever was.
std::vector<Released> TakeReleased() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Released> out;
    out.swap(g_released);
    return out;
}

// Builds a record with nothing but its UDN and mask filled in. The caller owns it and must give it
// back with freeQuendaliDevice.
QuendaliDevice* Pending(const char* udn, uint32_t mask) {
    QuendaliDevice* record = static_cast<QuendaliDevice*>(newQuendaliDevice());
    QuendaliCopyField(record->UDN, udn);
    record->typeMask = mask;
    return record;
}

class CapabilityCacheTest : public ::testing::Test {
  protected:
    // The cache is a singleton that outlives a test, so it is destroyed first and the log emptied
    // second. In this order a notice sent during the destruction would be thrown away too and
    // could not count in the next test.
    void SetUp() override {
        DeviceListCache::destroyInstance();
        TakeReleased();
    }
    void TearDown() override { DeviceListCache::destroyInstance(); }

    // Caches `udn` with a held-back record of `mask`.
    void Hold(const char* udn, uint32_t mask, unsigned long ability = 0) {
        // The record is freed as soon as it has been added, while the tests read its values from a
        // much later notice. They therefore count on the cache keeping a copy of its own. The
        // function returns void because ASSERT_EQ can only be used in such functions, and a failed
        // assertion leaves Hold, not the calling test.
        QuendaliDevice* record = Pending(udn, mask);
        ASSERT_EQ(1, DeviceListCache::getInstance()->addToDeviceInfoCache(udn, mask, ability,
                                                                          record, &Record));
        freeQuendaliDevice(record);
    }
    // Reads the cached mask, passing null for the outputs it does not want. It uses EXPECT_EQ
    // since a function with a return value cannot use ASSERT_EQ; for an unknown node the test is
    // marked failed and the result stays 0.
    unsigned long Mask(const char* udn) {
        unsigned long mask = 0;
        EXPECT_EQ(1, DeviceListCache::getInstance()->getDeviceInfoFromCache(udn, &mask, nullptr,
                                                                           nullptr));
        return mask;
    }
    unsigned long Ability(const char* udn) {
        unsigned long ability = 0;
        EXPECT_EQ(1, DeviceListCache::getInstance()->getDeviceInfoFromCache(udn, nullptr,
                                                                           &ability, nullptr));
        return ability;
    }
};

TEST_F(CapabilityCacheTest, AProtocolAnswerCompletesAndReleasesTheHeldRecordOnce) {
    boost::shared_ptr<DeviceListCache> cache = DeviceListCache::getInstance();
    Hold("uuid:r1", 0x20000, 0x1);
    // Image, video and vendor audio are 1. Image adds 0x2 to the mask and video adds 0x4, so
    // 0x20000 becomes 0x20006. The three answers also add three bits to the ability 0x1 given at
    // the start.
    cache->notifyDMRProtocalInfo("uuid:r1", 1, 0, 1, 0, 1, 0);
    std::vector<Released> released = TakeReleased();
    ASSERT_EQ(1u, released.size());
    EXPECT_EQ(1, released[0].change);
    EXPECT_EQ(0x20006u, released[0].mask);
    EXPECT_EQ(1, released[0].image);
    EXPECT_EQ(0, released[0].audio);
    EXPECT_EQ(1, released[0].video);
    EXPECT_EQ(1, released[0].vendor_audio);
    EXPECT_TRUE(released[0].cached_during_call);
    EXPECT_EQ(0x20006ul, Mask("uuid:r1"));
    EXPECT_EQ(0x1ul | 0x400 | 0x1000 | 0x4000, Ability("uuid:r1"));

    // Released: a later answer, and a description refresh, change nothing of it.
    cache->notifyDMRProtocalInfo("uuid:r1", 0, 1, 0, 0, 0, 0);
    cache->notifyDeviceSearchCaps("uuid:r1", "dc:title");
    // The refresh brings the ability 0x2 in place of 0x1. The expected value below has lost 0x1
    // but still has 0x400, 0x1000 and 0x4000: a refresh replaces what the description said and
    // keeps what the answers proved.
    QuendaliDevice* refreshed = Pending("uuid:r1", 0x20000);
    cache->UpdateDeviceCapabilities(refreshed, 0x2);
    freeQuendaliDevice(refreshed);
    EXPECT_TRUE(TakeReleased().empty());
    EXPECT_EQ(0x20006ul, Mask("uuid:r1"));
    EXPECT_EQ(0x2ul | 0x400 | 0x1000 | 0x4000, Ability("uuid:r1"));
    // A second add keeps the node as it was.
    Hold("uuid:r1", 0x10000);
    EXPECT_EQ(0x20006ul, Mask("uuid:r1"));
    // An answer for a device that is not cached must neither fail nor produce a notice.
    cache->notifyDMRProtocalInfo("uuid:unknown", 1, 1, 1, 1, 1, 1);
    EXPECT_TRUE(TakeReleased().empty());
}

TEST_F(CapabilityCacheTest, SearchAnswersMarkSearchableOnlyWithText) {
    boost::shared_ptr<DeviceListCache> cache = DeviceListCache::getInstance();
    // Null and empty text are separate rows because both must end the same way: the device is
    // released, is not searchable and has a null search capability, not an empty one.
    const struct {
        const char* udn;
        const char* caps;
        int searchable;
        const char* stored;
    } rows[] = {
        {"uuid:s1", "dc:title,upnp:class", 1, "dc:title,upnp:class"},
        {"uuid:s2", "", 0, "<null>"},
        {"uuid:s3", nullptr, 0, "<null>"},
    };
    // Each row has its own UDN, so no node has to be removed between the rounds.
    for (auto const& row : rows) {
        SCOPED_TRACE(row.udn);
        Hold(row.udn, 0x10000);
        cache->notifyDeviceSearchCaps(row.udn, row.caps);
        std::vector<Released> released = TakeReleased();
        ASSERT_EQ(1u, released.size());
        EXPECT_EQ(row.searchable, released[0].searchable);
        EXPECT_EQ(row.stored, released[0].search);
        // Search text sets the ability bit 0x4. Without text the ability stays at the 0 that Hold
        // passed.
        EXPECT_EQ(row.searchable ? 0x4ul : 0ul, Ability(row.udn));
        char* caps = nullptr;
        ASSERT_EQ(1, cache->getDeviceInfoFromCache(row.udn, nullptr, nullptr, &caps));
        EXPECT_EQ(row.stored, caps ? std::string(caps) : "<null>");
        // The text handed out belongs to the caller and is released with free, unlike the strings
        // of UPNPDeviceParser, which need delete[]. Freeing null does nothing, which covers the
        // rows without text.
        std::free(caps);
    }
}

TEST_F(CapabilityCacheTest, ANodeThatGoesTakesItsHeldNoticeAndTheEndTellsNobody) {
    boost::shared_ptr<DeviceListCache> cache = DeviceListCache::getInstance();
    Hold("uuid:gone", 0x20000);
    EXPECT_EQ(1, cache->getDeviceInfoFromCache("uuid:gone", nullptr, nullptr, nullptr));
    // The first removal finds the node and gives 1, the second gives 0. The answer that follows
    // must not bring the node back, as the lookup after it checks.
    EXPECT_EQ(1, cache->removeFromDeviceInfoCache("uuid:gone"));
    EXPECT_EQ(0, cache->removeFromDeviceInfoCache("uuid:gone"));
    cache->notifyDMRProtocalInfo("uuid:gone", 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(0, cache->getDeviceInfoFromCache("uuid:gone", nullptr, nullptr, nullptr));
    Hold("uuid:held", 0x10000);
    // The held record can be released without any answer, but only once: the second call has
    // nothing left to release and gives false.
    EXPECT_TRUE(cache->releasePendingDevice("uuid:held"));
    EXPECT_FALSE(cache->releasePendingDevice("uuid:held"));
    // The log was not emptied since the start of the test, so the single entry is that of
    // uuid:held. It also proves that uuid:gone produced none, neither on removal nor through its
    // late answer.
    EXPECT_EQ(1u, TakeReleased().size());
    Hold("uuid:dropped", 0x10000);
    // The test gives up its own shared pointer first; while it held one, the cache object would
    // live on past destroyInstance. The record of uuid:dropped is still held back at this point
    // and must vanish without a notice.
    cache.reset();
    EXPECT_EQ(1, DeviceListCache::destroyInstance());
    EXPECT_EQ(0, DeviceListCache::destroyInstance());
    EXPECT_TRUE(TakeReleased().empty());
    // getInstance makes a new cache after the old one was destroyed. A null UDN is refused with 0.
    EXPECT_EQ(0, DeviceListCache::getInstance()->addToDeviceInfoCache(nullptr, 0, 0, nullptr,
                                                                     nullptr));
}

// Links the name and value pairs into the list form in which the handlers take their arguments.
// The nodes point into both vectors, so the caller must keep these alive and unchanged while the
// list is used. An empty vector gives null, the empty list.
CPArgument* Chain(std::vector<std::pair<std::string, std::string> >& arguments,
                  std::vector<CPArgument>& nodes) {
    // The size is fixed before any link is made, because growing the vector later could move the
    // nodes and leave the links dangling. With two arguments the first node points to the second,
    // and the second ends the list with null.
    nodes.resize(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i)
        nodes[i] = CPArgument{&arguments[i].first[0], &arguments[i].second[0],
                              i + 1 < arguments.size() ? &nodes[i + 1] : nullptr};
    return nodes.empty() ? nullptr : &nodes[0];
}

TEST_F(CapabilityCacheTest, SinkTextsProveTheSixProtocolValuesOfTheTable) {
    // The six values are image, audio, video, vendor image, vendor audio and vendor video. The
    // rows include near misses: upper-case types, a lower-case "sink" argument and a good Sink
    // text under an error code all prove nothing.
    const struct {
        const char* name;
        int code;
        std::vector<std::pair<std::string, std::string> > arguments;
        int values[6];
    } rows[] = {
        {"images by MIME type", 0, {{"Source", ""}, {"Sink", "http-get:*:image/jpeg:*"}},
         {1, 0, 0, 0, 0, 0}},
        {"audio by DLNA profile only", 0,
         {{"Sink", "http-get:*:*:DLNA.ORG_PN=MP3"}}, {0, 1, 0, 0, 0, 0}},
        {"video and the vendor playlists", 0,
         {{"Sink", "http-get:*:video/mp4:*,http-get:*:*:corvane.com_DIDL_S_AUDIO=1;"
                   "corvane.com_DIDLS_VIDEO=1,http-get:*:*:corvane.com_PN=QOR_DIDL_S_IMAGE"}},
         {0, 0, 1, 1, 1, 1}},
        {"case counts", 0, {{"Sink", "http-get:*:IMAGE/JPEG:*,http-get:*:*:mp3"}},
         {0, 0, 0, 0, 0, 0}},
        {"an empty Sink", 0, {{"Sink", ""}}, {0, 0, 0, 0, 0, 0}},
        {"no Sink argument", 0, {{"sink", "http-get:*:image/jpeg:*"}}, {0, 0, 0, 0, 0, 0}},
        {"an error answer", GCP_ACTION_FAILED, {{"Sink", "http-get:*:image/jpeg:*"}},
         {0, 0, 0, 0, 0, 0}},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // Chain needs writable strings, and the rows are const, so each round works on a copy.
        auto arguments = row.arguments;
        std::vector<CPArgument> nodes;
        Hold("uuid:sink", 0x20000);
        UPNPDeviceParser::getProtocalRspHandler("uuid:sink", static_cast<errorcodes>(row.code),
                                                Chain(arguments, nodes));
        std::vector<Released> released = TakeReleased();
        // Empty, missing and failed answers release the device as well, with all six values 0.
        // Otherwise a renderer that answers badly would never be announced.
        ASSERT_EQ(1u, released.size());
        const int got[6] = {released[0].image,        released[0].audio,
                            released[0].video,        released[0].vendor_image,
                            released[0].vendor_audio, released[0].vendor_video};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(row.values[i], got[i]) << "value " << i;
        // Image adds 2, and audio or video adds 4 once. The row with video and the vendor
        // playlists therefore gives 0x20004: the vendor values do not enter the mask.
        EXPECT_EQ(0x20000u | (row.values[0] ? 2u : 0u) | (row.values[1] || row.values[2] ? 4u : 0u),
                  released[0].mask);
        // The rows share one UDN. If the node stayed, the next Hold would leave it in its released
        // state, no notice would come and the count above would be 0.
        DeviceListCache::getInstance()->removeFromDeviceInfoCache("uuid:sink");
    }
}

// The generic control point may hand over the answer before the sender has recorded the
// action id: the answer waits for the record and then releases the device as usual.
TEST_F(CapabilityCacheTest, AnAnswerThatOvertakesItsRecordIsRoutedWhenTheRecordComes) {
    std::vector<std::pair<std::string, std::string> > arguments{{"Sink", "http-get:*:image/png:*"}};
    std::vector<CPArgument> nodes;
    Hold("uuid:fast", 0x20000);
    // The handler gets an id, a code and the arguments but no UDN. Until the id is recorded it
    // cannot know the device, so nothing may be released yet.
    UPNPDeviceParser::actionResponseHandler(4101, QND_SUCCESS, Chain(arguments, nodes), nullptr);
    EXPECT_TRUE(TakeReleased().empty());
    // Recording the id supplies the missing UDN, and the waiting answer is handled within this
    // call: the notice is in the log right afterwards.
    UPNPDeviceParser::recordQuestion(4101, "uuid:fast", "GetProtocolInfo");
    std::vector<Released> released = TakeReleased();
    ASSERT_EQ(1u, released.size());
    EXPECT_EQ(1, released[0].image);
    EXPECT_EQ(0x20002u, released[0].mask);
    // Recorded first, answered later: routed on arrival; a second answer finds no record.
    Hold("uuid:slow", 0x10000);
    // The fixture resets only the cache and the log, so the tests use different action ids to keep
    // clear of each other's questions.
    UPNPDeviceParser::recordQuestion(4102, "uuid:slow", "GetSearchCapabilities");
    std::vector<std::pair<std::string, std::string> > caps{{"SearchCaps", "dc:title"}};
    UPNPDeviceParser::actionResponseHandler(4102, QND_SUCCESS, Chain(caps, nodes), nullptr);
    released = TakeReleased();
    ASSERT_EQ(1u, released.size());
    EXPECT_EQ(1, released[0].searchable);
    UPNPDeviceParser::actionResponseHandler(4102, QND_SUCCESS, Chain(caps, nodes), nullptr);
    EXPECT_TRUE(TakeReleased().empty());
}

TEST_F(CapabilityCacheTest, SearchAnswersAndUnknownActionIdsAreRoutedOrDropped) {
    // SearchCaps must be present by name and the code must be a success. A SortCaps text or an
    // error code still releases the device, but as not searchable.
    const struct {
        const char* name;
        int code;
        std::vector<std::pair<std::string, std::string> > arguments;
        int searchable;
    } rows[] = {
        {"SearchCaps", 0, {{"SearchCaps", "dc:title"}}, 1},
        {"another argument only", 0, {{"SortCaps", "dc:title"}}, 0},
        {"an error answer", GCP_ACTION_FAILED, {{"SearchCaps", "dc:title"}}, 0},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto arguments = row.arguments;
        std::vector<CPArgument> nodes;
        Hold("uuid:dms", 0x10000);
        UPNPDeviceParser::getSearchCapsHandler("uuid:dms", static_cast<errorcodes>(row.code),
                                               Chain(arguments, nodes));
        std::vector<Released> released = TakeReleased();
        ASSERT_EQ(1u, released.size());
        EXPECT_EQ(row.searchable, released[0].searchable);
        DeviceListCache::getInstance()->removeFromDeviceInfoCache("uuid:dms");
    }
    // An answer to no question of ours is dropped with a line; nobody is told.
    qnd_platform::LogCaptureScope capture;
    // A device is held back on purpose, so that an answer wrongly matched to it would show up as a
    // notice.
    Hold("uuid:dms", 0x10000);
    UPNPDeviceParser::actionResponseHandler(987654, QND_SUCCESS, nullptr, nullptr);
    EXPECT_TRUE(capture.Contains("Action ID not found"));
    EXPECT_TRUE(TakeReleased().empty());
}

// A question still unanswered when the device list stopped is forgotten by the next start,
// whose action ids begin again: an answer of the new run that overtakes its record finds no
// stale question of the same id and releases its own device.
TEST_F(CapabilityCacheTest, AQuestionOfAnEarlierRunMeetsNoAnswerOfTheNext) {
    // This question is left open for uuid:old, a device that is never put into the cache.
    UPNPDeviceParser::recordQuestion(4201, "uuid:old", "GetProtocolInfo");
    // Without the framework the start fails, after the questions of the earlier run are gone.
    EXPECT_NE(0, IntializeDeviceListMgr());
    // Both singletons are dropped, so that nothing the failed start may have set up reaches later
    // tests.
    QuendaliDeviceListMgr::destroyInstance();
    lontavo::genericcp::GenericCPManager::DestroyInstance();
    Hold("uuid:new", 0x20000);
    std::vector<std::pair<std::string, std::string> > arguments{{"Sink", "http-get:*:image/png:*"}};
    std::vector<CPArgument> nodes;
    // If the old question were still known, this answer would go to uuid:old at once and be used
    // up. Recording the id for uuid:new would then find nothing waiting, and the log would stay
    // empty instead of holding one notice.
    UPNPDeviceParser::actionResponseHandler(4201, QND_SUCCESS, Chain(arguments, nodes), nullptr);
    UPNPDeviceParser::recordQuestion(4201, "uuid:new", "GetProtocolInfo");
    std::vector<Released> released = TakeReleased();
    ASSERT_EQ(1u, released.size());
    EXPECT_EQ("uuid:new", released[0].udn);
    EXPECT_EQ(1, released[0].image);
}

}  // namespace
