// The plain functions of the generic control point when memory runs out: an allocation made on
// the calling thread fails at each point in turn (FailingNew.h), and no exception ever leaves
// the function: it answers with an error code or its usual result, and the control point still
// works afterwards (skipped where operator new cannot be replaced).
#include "tests/generic_cp/FailingNew.h"
#include "tests/generic_cp/GenericHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using qnd_test::GcpLog;

const char kFullService[] = "urn:schemas-upnp-org:service:Fake1:1";

class GenericAllocationTest : public qnd_test::GenericStackTest {
  protected:
    void TearDown() override {
        qnd_test::AllocationsBeforeFailure() = -1;
        qnd_test::GenericStackTest::TearDown();
    }
};

// Runs `call` with the n-th allocation of this thread failing, for n = 0, 1, ... until a run
// makes no allocation fail (bounded); every run must return without an exception.
// Gives the number of failing points tried.
int FailEachAllocation(const char* name, std::function<void()> const& call) {
    constexpr long kMostPoints = 4000;
    long point = 0;
    for (; point < kMostPoints; ++point) {
        qnd_test::AllocationsBeforeFailure() = point;
        bool escaped = false;
        try {
            call();
        } catch (...) {
            escaped = true;
        }
        const bool reached = qnd_test::AllocationsBeforeFailure() < 0;
        qnd_test::AllocationsBeforeFailure() = -1;
        EXPECT_FALSE(escaped) << name << ": an exception left the function at allocation " << point;
        if (escaped || !reached) break;
    }
    EXPECT_LT(point, kMostPoints) << name;
    return static_cast<int>(point);
}

TEST_F(GenericAllocationTest, NoExceptionLeavesAPlainFunction) {
    QND_REQUIRE_PRIVATE_NETWORK();
    if (!qnd_test::FailingNewAvailable())
        GTEST_SKIP() << "operator new belongs to the address sanitizer";
    ASSERT_NO_FATAL_FAILURE(StartScriptedDevice("5a1e0000-0000-4000-8000-0000000000b7",
                                                "Scripted Fakeable",
                                                {{kFullService, {"Ping"}, "", ""}}));
    const std::string udn = key_;
    ControlPointCalbacks table = qnd_test::RecordingCallbacks<2>();
    qnd_test::TypeList types({qnd_test::kScriptedType});

    struct Row {
        const char* name;
        std::function<void()> call;
    };
    const std::vector<Row> rows = {
        {"GenericCPSetUserAgent", [] { GenericCPSetUserAgent("QND-Alloc-Test/1.0"); }},
        {"GenericCPGetUserAgent", [] { std::free(GenericCPGetUserAgent()); }},
        {"RegisterCP and UnRegisterCP",
         [&] {
             int handle = -1;
             if (RegisterCP(types.Head(), &table, &handle) == 0) UnRegisterCP(handle);
         }},
        {"GetDeviceList",
         [&] {
             CPDeviceInfo* list = nullptr;
             if (GetDeviceList(cp_, qnd_test::kScriptedType, &list) == 0) FreeDeviceList(list);
         }},
        {"GetDetailedDeviceInfo",
         [&] {
             CPDetailedDeviceInfo* info = nullptr;
             if (GetDetailedDeviceInfo(cp_, udn.c_str(), &info) == 0) FreeDetailedDeviceInfo(info);
         }},
        {"GetServiceDescription",
         [&] {
             char* text = nullptr;
             if (GetServiceDescription(cp_, udn.c_str(), kFullService, &text) == 0) std::free(text);
         }},
        {"SendAction and CancelAction",
         [&] {
             int id = -1;
             if (SendAction(cp_, udn.c_str(), "urn:schemas-upnp-org:service:Fake1", "Ping", nullptr,
                            &id) == 0)
                 CancelAction(cp_, id);
         }},
    };
    for (Row const& row : rows) {
        const int points = FailEachAllocation(row.name, row.call);
        EXPECT_GT(points, 0) << row.name << " allocates nothing: the row tests nothing";
    }

    // The control point still answers as before.
    CPDeviceInfo* list = nullptr;
    ASSERT_EQ(0, GetDeviceList(cp_, qnd_test::kScriptedType, &list));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(udn, list->UDN);
    FreeDeviceList(list);
    int id = -1;
    ASSERT_EQ(0, SendAction(cp_, udn.c_str(), "urn:schemas-upnp-org:service:Fake1", "Ping", nullptr,
                            &id));
    qnd_test::GcpActionCall call;
    EXPECT_TRUE(GcpLog::WaitAction(1, id, call, 10000));
}

}  // namespace
