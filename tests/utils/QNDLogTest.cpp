/*
 * Checks what QNDPrintLog hands to the platform log and how the tag and the stored mask and level
 * can be set. A test turns the capture on with a LogCaptureScope, logs, and reads the records back
 * through CapturedLogLines or the scope. The tag outlives a single test, so the tests that replace
 * it put kDefaultLogTag back at their end. The last two tests need the capture off when they
 * begin, so no scope may stay alive between tests.
 */
#include "utils/QNDLog.h"

#include "platform/AndroidLog.h"
#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace qnd_utils::log;
using qnd_platform::CapturedLogLines;
using qnd_platform::ClearCapturedLog;

namespace {

// When written is false the test returns before priority and switchable are compared, so they are
// filler in those rows; letter is compared for all rows.
struct LevelRow {
    int level;
    bool written;
    int priority;
    bool switchable;
    const char* letter;
};

class LevelTest : public ::testing::TestWithParam<LevelRow> {};

TEST_P(LevelTest, PriorityAndPrintCallFollowTheLevel) {
    qnd_platform::LogCaptureScope capture;
    const LevelRow& row = GetParam();
    ClearCapturedLog();
    QNDPrintLog("Func", 42, QND_MOD_UTILS, row.level, "msg %d", 7);
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    EXPECT_STREQ(row.letter, GetDebugLevel(row.level));
    // A level is matched as a whole value, not bit by bit: 3 has the bits of 1 and 2 but gets no
    // letter and no line. A letter is not enough either, as 2 and 255 have one and print nothing.
    if (!row.written) {
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("[UTILS] Func: 42: msg 7\n", lines[0].text);
    EXPECT_EQ(row.priority, lines[0].priority);
    EXPECT_EQ(row.switchable, lines[0].switchable);
    EXPECT_EQ(GetLogTag(), lines[0].tag);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelTest,
    ::testing::Values(LevelRow{1, true, 2, true, "I"}, LevelRow{2, false, 0, false, "P"},
                      LevelRow{4, true, 6, false, "E"}, LevelRow{8, true, 4, false, "D"},
                      LevelRow{16, true, 3, true, "S"}, LevelRow{255, false, 0, false, "A"},
                      LevelRow{0, false, 0, false, ""}, LevelRow{3, false, 0, false, ""}),
    [](const ::testing::TestParamInfo<LevelRow>& info) {
        // GoogleTest needs a different name for each case, without signs such as a minus, so a
        // level can be listed only once.
        return "level" + std::to_string(info.param.level);
    });

TEST(QNDLog, ModuleNamesAndUnlistedValues) {
    qnd_platform::LogCaptureScope capture;
    struct {
        int module;
        const char* line;
    } rows[] = {
        {QND_MOD_NETWORK_LAYER, "[NETWORK_LAYER] F: 1: x\n"},
        {QND_MOD_STREAMING, "[STREAMING] F: 1: x\n"},
        {QND_MOD_TV, "[TV] F: 1: x\n"},
        {QND_MOD_ALL, "[ALL] F: 1: x\n"},
        {3, "[] F: 1: x\n"},
        {0, "[] F: 1: x\n"},
        {0x2000000, "[] F: 1: x\n"},
    };
    // The values 3, 0 and 0x2000000 have no module name: the brackets stay empty, but the line is
    // still written.
    for (const auto& row : rows) {
        ClearCapturedLog();
        QNDPrintLog("F", 1, row.module, QND_LEVEL_ERROR, "x");
        std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
        ASSERT_EQ(1u, lines.size()) << row.module;
        EXPECT_EQ(row.line, lines[0].text) << row.module;
    }
}

TEST(QNDLog, LongMessageIsCutAfter511Characters) {
    qnd_platform::LogCaptureScope capture;
    ClearCapturedLog();
    // Only the message is cut, from 600 to 511 characters; the prefix and the newline come on top
    // of that limit.
    std::string text(600, 'a');
    QNDPrintLog("F", 9, QND_MOD_UTILS, QND_LEVEL_ERROR, "%s", text.c_str());
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("[UTILS] F: 9: " + std::string(511, 'a') + "\n", lines[0].text);
}

TEST(QNDLog, MacroPassesFunctionAndLine) {
    qnd_platform::LogCaptureScope capture;
    ClearCapturedLog();
    // Must stay directly above the QND_LOG call, or the + 1 no longer gives that call's line.
    int line = __LINE__ + 1;
    QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "v=%s", "1");
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(1u, lines.size());
    // GoogleTest puts the body of a TEST into a method called TestBody, and that is the function
    // name the macro picks up.
    EXPECT_EQ("[UTILS] TestBody: " + std::to_string(line) + ": v=1\n", lines[0].text);
}

TEST(QNDLog, ShortFormHasNoModuleName) {
    qnd_platform::LogCaptureScope capture;
    ClearCapturedLog();
    // With a string as third argument the overload without module and level is chosen; it adds no
    // newline and uses the debug priority.
    QNDPrintLog("G", 5, "n=%d", 3);
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("G: 5: n=3", lines[0].text);
    EXPECT_EQ(qnd_platform::kLogPriorityDebug, lines[0].priority);
}

TEST(QNDLog, TagReplacement) {
    qnd_platform::LogCaptureScope capture;
    EXPECT_EQ(0, SetTagLevel("Quendali(QND_DMC)"));
    EXPECT_EQ(0, SetTagLevel(""));  // empty keeps the previous tag
    ClearCapturedLog();
    QNDPrintLog("F", 1, QND_MOD_UTILS, QND_LEVEL_DEBUG, "x");
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("Quendali(QND_DMC)", lines[0].tag);
    SetTagLevel(kDefaultLogTag);
    EXPECT_STREQ(kDefaultLogTag, GetLogTag());
}

TEST(QNDLog, SetDebugAndModuleLevelRanges) {
    qnd_platform::LogCaptureScope capture;
    struct {
        int mask;
        int level;
        int result;
    } rows[] = {
        {0x10000000, 1, 1},   {0, 1, 1},           {-1, 1, 1},         {0x0FFFFFFF, 0, 1},
        {0x0FFFFFFF, 256, 1}, {0x0FFFFFFF, -1, 1}, {0x0FFFFFFF, 1, 0}, {1, 255, 0},
    };
    // A result of 0 means stored, 1 refused. Masks 1 and 0x0FFFFFFF and levels 1 and 255 pass,
    // while one step outside is refused. A refused pair must change neither value, even if one
    // half of it was valid.
    for (const auto& row : rows) {
        int before_mask = GetStoredModuleMask();
        int before_level = GetStoredLevel();
        EXPECT_EQ(row.result, SetDebugAndModuleLevel(row.mask, row.level))
            << row.mask << " " << row.level;
        if (row.result != 0) {
            EXPECT_EQ(before_mask, GetStoredModuleMask());
            EXPECT_EQ(before_level, GetStoredLevel());
        } else {
            EXPECT_EQ(row.mask, GetStoredModuleMask());
            EXPECT_EQ(row.level, GetStoredLevel());
        }
    }
    // Nothing filters on the stored values.
    ClearCapturedLog();
    QNDPrintLog("F", 1, QND_MOD_TV, QND_LEVEL_INFO, "still");
    EXPECT_EQ(1u, CapturedLogLines().size());
}

// Threads log while the tag is replaced over and over; the sanitizer builds check that no line
// reads a tag being replaced, and every line carries one of the two tags whole.
TEST(QNDLog, TagReplacedWhileOtherThreadsLog) {
    qnd_platform::LogCaptureScope capture;
    // Replaces the default tag before any thread starts, so TagA and TagB are the only tags a line
    // can carry.
    SetTagLevel("TagB");
    const int kThreads = 4;
    const int kLines = 4000;  // all of them fit into the capture
    std::atomic<int> running{kThreads};
    // Holds the loggers back until the first replacement is done, so that logging and replacing
    // overlap.
    std::atomic<bool> replacing{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t) {
        loggers.emplace_back([&running, &replacing] {
            for (int spin = 0; spin < 1000000 && !replacing.load(); ++spin)
                std::this_thread::yield();
            for (int i = 0; i < kLines; ++i)
                QNDPrintLog("F", i, QND_MOD_UTILS, QND_LEVEL_ERROR, "line %d", i);
            --running;
        });
    }
    // Goes on until the last logger has counted itself out. This loop and the loggers' wait are
    // both bounded, so neither spins forever if the other side makes no progress.
    for (int i = 0; i < 1000000 && running.load() > 0; ++i) {
        SetTagLevel(i % 2 ? "TagA" : "TagB");
        replacing = true;
    }
    // Joined before the checks, so that all 4 * 4000 = 16000 lines are in, and because a failed
    // ASSERT returns at once and would destroy threads not yet joined, which ends the program.
    for (std::thread& t : loggers) t.join();
    std::vector<qnd_platform::LogRecord> lines = capture.Lines();
    ASSERT_EQ(static_cast<std::size_t>(kThreads * kLines), lines.size());
    std::size_t tag_a = 0;
    for (const qnd_platform::LogRecord& line : lines) {
        ASSERT_TRUE(line.tag == "TagA" || line.tag == "TagB") << "torn tag: " << line.tag;
        tag_a += line.tag == "TagA";
        ASSERT_EQ(0u, line.text.find("[UTILS] F: ")) << line.text;
    }
    EXPECT_GT(tag_a, 0u);  // the replacements did happen while lines were written
    SetTagLevel(kDefaultLogTag);
}

// The capture is off unless a test turns it on: lines written meanwhile are not kept.
TEST(QNDLog, CaptureIsOffUntilTurnedOn) {
    EXPECT_FALSE(qnd_platform::LogCaptureEnabled());
    QNDPrintLog("F", 1, QND_MOD_UTILS, QND_LEVEL_ERROR, "not kept");
    {
        qnd_platform::LogCaptureScope capture;
        EXPECT_TRUE(capture.Lines().empty());
        QNDPrintLog("F", 2, QND_MOD_UTILS, QND_LEVEL_ERROR, "kept");
        EXPECT_EQ(1, capture.Count("kept"));
    }
    EXPECT_FALSE(qnd_platform::LogCaptureEnabled());
    EXPECT_TRUE(CapturedLogLines().empty());
}

}  // namespace

// With nowhere to write a line (capture and stderr off, as the library ships), the message is
// not formatted at all: an argument that formatting would read through must stay untouched.
// The message goes out as before once the capture is on.
TEST(QNDLog, LineThatGoesNowhereIsNotFormatted) {
    ASSERT_FALSE(qnd_platform::LogCaptureEnabled());
    if (qnd_platform::LogWritten(qnd_platform::kLogPriorityError)) {
        GTEST_SKIP() << "QND_LOG_STDERR is set: every line is written";
    }
    // Address 16 is not readable in an ordinary process, so a %s that followed it would crash the
    // test.
    const char* unreadable = reinterpret_cast<const char*>(std::uintptr_t{16});
    for (int level : {QND_LEVEL_INFO, QND_LEVEL_ERROR, QND_LEVEL_DEBUG, QND_LEVEL_STATUS}) {
        EXPECT_EQ(0, QNDPrintLog("F", 1, QND_MOD_UTILS, level, "%s", unreadable)) << level;
    }
    EXPECT_EQ(0, QNDPrintLog("F", 1, "%s", unreadable));
    qnd_platform::LogCaptureScope capture;
    EXPECT_TRUE(qnd_platform::LogWritten(qnd_platform::kLogPriorityVerbose));
    QNDPrintLog("F", 2, QND_MOD_UTILS, QND_LEVEL_STATUS, "%s", "now");
    EXPECT_EQ(1, capture.Count("[UTILS] F: 2: now"));
}
