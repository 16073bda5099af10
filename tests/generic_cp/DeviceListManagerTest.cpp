// The device list without a network: listeners by type mask (each called once per change,
// whatever its masks), their registration and removal, the refusals before the start and after
// the stop, the translation of the generic control point's codes and the thread utilities.
#include "generic_cp/DeviceListUtilities.h"
#include "generic_cp/QuendaliDeviceListMgr.h"
#include "tests/generic_cp/DeviceListHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using lontavo::devicelistmanager::QuendaliDeviceListMgr;
using qnd_test::DlmLog;
using qnd_test::RecordingListener;

class DeviceListManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { DlmLog::Clear(); }
    void TearDown() override {
        QuendaliDeviceListMgr::destroyInstance();
        DlmLog::Clear();
    }
    // The listeners that hear a record of `mask`, in call order.
    std::vector<int> Heard(uint32_t mask) {
        DlmLog::Clear();
        QuendaliDevice* device = static_cast<QuendaliDevice*>(newQuendaliDevice());
        QuendaliCopyField(device->UDN, "uuid:probe");
        device->typeMask = mask;
        QuendaliDeviceListMgr::NotifyDeviceChange(device, DEVICE_CHANGE_ADDED);
        freeQuendaliDevice(device);
        std::vector<int> heard;
        for (qnd_test::DlmCall const& call : DlmLog::Calls()) heard.push_back(call.listener);
        return heard;
    }
};

TEST_F(DeviceListManagerTest, ListenersHearEachChangeOnceWhenAMaskMatches) {
    ASSERT_EQ(0, RegisterListener(0x20002, &RecordingListener<1>));
    ASSERT_EQ(0, RegisterListener(0x20004, &RecordingListener<1>));
    ASSERT_EQ(0, RegisterListener(0, &RecordingListener<2>));
    ASSERT_EQ(0, RegisterListener(0x80000000, &RecordingListener<3>));
    ASSERT_EQ(0, RegisterListener(0x10001, &RecordingListener<4>));
    ASSERT_EQ(0, RegisterListener(0x40010, &RecordingListener<5>));
    // The all-devices code with a subtype bit: every type with that bit.
    ASSERT_EQ(0, RegisterListener(0x80000002, &RecordingListener<6>));
    const struct {
        uint32_t mask;
        std::vector<int> heard;
    } rows[] = {
        {0x20006, {1, 2, 3, 6}},  // both masks of listener 1 match: one call
        {0x20002, {1, 2, 3, 6}},
        {0x20000, {2, 3}},
        {0x10001, {2, 3, 4}},
        {0x10000, {2, 3}},
        {0x40010, {2, 3, 5}},
        {0x40000, {2, 3}},
        {0, {2, 3}},  // a device of no known type too
        {0x80000000, {2, 3}},
        {0x80020000, {2, 3}},
    };
    for (auto const& row : rows) EXPECT_EQ(row.heard, Heard(row.mask)) << std::hex << row.mask;
}

TEST_F(DeviceListManagerTest, MasksAreAddedAndRemovedPerListener) {
    EXPECT_EQ(DLM_NULL_POINTER, RegisterListener(0x10000, nullptr));
    EXPECT_EQ(DLM_NULL_POINTER, RemoveListener(0x10000, nullptr));
    EXPECT_EQ(DLM_NOT_FOUND, RemoveListener(0x10000, &RecordingListener<1>));
    // The same mask twice, removed once: every occurrence goes, and with it the listener.
    ASSERT_EQ(0, RegisterListener(0x10000, &RecordingListener<1>));
    ASSERT_EQ(0, RegisterListener(0x10000, &RecordingListener<1>));
    EXPECT_EQ(std::vector<int>{1}, Heard(0x10000));
    EXPECT_EQ(0, RemoveListener(0x10000, &RecordingListener<1>));
    EXPECT_TRUE(Heard(0x10000).empty());
    EXPECT_EQ(DLM_NOT_FOUND, RemoveListener(0x10000, &RecordingListener<1>));
    // A mask the listener does not hold: -1020, the others kept.
    ASSERT_EQ(0, RegisterListener(0x20002, &RecordingListener<2>));
    ASSERT_EQ(0, RegisterListener(0x40010, &RecordingListener<2>));
    EXPECT_EQ(DLM_NOT_FOUND, RemoveListener(0x10000, &RecordingListener<2>));
    EXPECT_EQ(std::vector<int>{2}, Heard(0x40010));
    EXPECT_EQ(0, RemoveListener(0x20002, &RecordingListener<2>));
    EXPECT_TRUE(Heard(0x20002).empty());
    EXPECT_EQ(std::vector<int>{2}, Heard(0x40010));
    // The stop drops the listeners with the instance.
    EXPECT_EQ(DLM_NOT_STARTED, TerminateDeviceListMgr());
    EXPECT_TRUE(Heard(0x40010).empty());
}

TEST_F(DeviceListManagerTest, EveryRequestRefusesBeforeTheStart) {
    QuendaliList* list = nullptr;
    QuendaliDevice* device = nullptr;
    char udn[] = "uuid:nobody";
    EXPECT_EQ(DLM_NOT_STARTED, GetDeviceList(0x10000, &list));
    EXPECT_EQ(DLM_NOT_STARTED, GetDevice(0x10000, udn, &device));
    EXPECT_EQ(DLM_NOT_STARTED, RescanDevice());
    EXPECT_EQ(DLM_NOT_STARTED, RescanDeviceByType(0x40010));
    EXPECT_EQ(DLM_NULL_POINTER, GetDeviceList(0x10000, nullptr));
    EXPECT_EQ(DLM_NULL_POINTER, GetDevice(0x10000, nullptr, &device));
    EXPECT_EQ(DLM_NULL_POINTER, GetDevice(0x10000, udn, nullptr));
    boost::shared_ptr<QuendaliDeviceListMgr> manager = QuendaliDeviceListMgr::getInstance();
    char name[] = "qndv0a";
    EXPECT_EQ(DLM_NOT_STARTED, manager->getDeviceListforDomain(0x10000, 2, &list));
    EXPECT_EQ(DLM_NOT_STARTED, manager->getDeviceListforInterface(0x10000, name, &list));
    EXPECT_EQ(DLM_NOT_STARTED, manager->getDeviceListforNIC(0x10000, name, &list));
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(nullptr, device);
    // Without the framework core the generic control point does not start.
    EXPECT_EQ(DLM_FAILURE, IntializeDeviceListMgr());
    EXPECT_EQ(DLM_NOT_STARTED, GetDeviceList(0x10000, &list));
    EXPECT_EQ(nullptr, QuendaliDeviceListMgr::selectDevicesWithSubtype(-1, nullptr, 0));
}

TEST_F(DeviceListManagerTest, GenericCodesTranslateToTheDeviceListsOwn) {
    const struct {
        int code;
        int translated;
    } rows[] = {
        {0, 0},          {15000, -1},   {15001, -1012}, {15003, -1011}, {2001, -1000},
        {2200, -1000},   {15008, -1000}, {15002, -5000}, {1, -5000},     {15004, -5000},
    };
    for (auto const& row : rows)
        EXPECT_EQ(row.translated, lontavo::devicelistmanager::TranslateError(row.code)) << row.code;
}

std::atomic<int> g_ran(0);
unsigned Entry(void* argument) {
    g_ran = *static_cast<int*>(argument);
    return 0;
}

TEST_F(DeviceListManagerTest, ThreadUtilitiesRunTheEntryAndSleepTheMilliseconds) {
    long id = 0;
    int value = 42;
    ASSERT_EQ(1, lontavo::devicelistmanager::QuendaliCreateThread(&id, &Entry, &value));
    EXPECT_NE(0, id);
    EXPECT_EQ(0, lontavo::devicelistmanager::QuendaliCreateThread(nullptr, &Entry, &value));
    // The thread stays the caller's to join; destroying it neither joins nor cancels.
    lontavo::devicelistmanager::QuendaliDestroyThread(&id);
    ASSERT_EQ(0, pthread_join(static_cast<pthread_t>(id), nullptr));
    EXPECT_EQ(42, g_ran.load());
    const auto start = std::chrono::steady_clock::now();
    lontavo::devicelistmanager::QuendaliSleepMSecs(150);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

}  // namespace
