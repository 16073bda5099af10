// The marks of renderers that left while subscribed: taken when they come back in time,
// forgotten when they do not, and bounded however many come and go.
#include "renderer_cp/MRCPSettings.h"
#include "renderer_cp/ResubscriptionMarks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lontavo::mrcp::ResubscriptionMarks;
typedef ResubscriptionMarks::Clock Clock;

std::string Key(int n) {
    return "uuid:5a1e0000-0000-4000-8000-" + std::to_string(100000000000LL + n) + "+wlan0";
}

class ResubscriptionMarksTest : public ::testing::Test {
  protected:
    void TearDown() override { lontavo::mrcp::ResetMRCPSettings(); }
};

// 10,000 subscribed renderers come and go, most never back: the marks stay within the limit,
// and those that come back in time are subscribed again.
TEST_F(ResubscriptionMarksTest, TenThousandRenderersComingAndGoingKeepTheMarksBounded) {
    const std::size_t limit = lontavo::mrcp::GetMRCPSettings().resubscribe_limit;
    ResubscriptionMarks marks;
    Clock::time_point now = Clock::now();
    std::size_t most = 0;
    int back = 0;
    for (int n = 0; n < 10000; ++n) {
        now += std::chrono::milliseconds(50);
        marks.Mark(Key(n), now);
        most = std::max(most, marks.Size());
        // Every tenth comes back a moment later.
        if (n % 10 == 9 && marks.Take(Key(n - 3), now + std::chrono::milliseconds(20))) ++back;
    }
    EXPECT_LE(most, limit);
    EXPECT_EQ(1000, back);
    // After the keep time nothing is left to be subscribed again, and nothing is kept.
    const Clock::time_point later =
        now + std::chrono::milliseconds(lontavo::mrcp::GetMRCPSettings().resubscribe_keep_ms);
    EXPECT_FALSE(marks.Take(Key(9999), later));
    EXPECT_EQ(0u, marks.Size());
}

TEST_F(ResubscriptionMarksTest, AMarkIsTakenOnceWithinItsTimeAndTheOldestGoesFirst) {
    lontavo::mrcp::MRCPSettings settings = lontavo::mrcp::GetMRCPSettings();
    settings.resubscribe_keep_ms = 1000;
    settings.resubscribe_limit = 3;
    lontavo::mrcp::SetMRCPSettings(settings);
    ResubscriptionMarks marks;
    const Clock::time_point t = Clock::now();
    const std::chrono::milliseconds ms(1);
    marks.Mark(Key(1), t);
    EXPECT_TRUE(marks.Take(Key(1), t + 999 * ms));
    EXPECT_FALSE(marks.Take(Key(1), t + 999 * ms));  // once
    marks.Mark(Key(2), t);
    EXPECT_FALSE(marks.Take(Key(2), t + 1000 * ms));  // too late
    for (int n = 3; n <= 6; ++n) marks.Mark(Key(n), t + n * ms);
    EXPECT_EQ(3u, marks.Size());
    EXPECT_FALSE(marks.Take(Key(3), t + 10 * ms));  // the oldest made room
    EXPECT_TRUE(marks.Take(Key(4), t + 10 * ms));
    // Marked again, a mark starts afresh; forgotten, it is gone.
    marks.Mark(Key(5), t + 900 * ms);
    EXPECT_TRUE(marks.Take(Key(5), t + 1500 * ms));
    marks.Forget(Key(6));
    EXPECT_FALSE(marks.Take(Key(6), t + 10 * ms));
    EXPECT_EQ(0u, marks.Size());
}

}  // namespace
