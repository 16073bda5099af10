/*
 * Checks the plain helpers of the streaming records without starting a server: decoding of escapes
 * in place, the check that a callback table is complete, and the release of linked lists. The
 * first two compare results and captured log lines. The release test asserts nothing, so a leak or
 * bad free shows only in a build that detects it.
 */
#include "platform/LogCapture.h"
#include "streaming/StreamingRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qnd_upnp::streaming;

namespace {

// Counts lines, not occurrences: a line holding the needle twice adds one.
int CountLines(std::string const& needle) {
    int n = 0;
    for (auto const& line : qnd_platform::CapturedLogLines()) {
        n += line.text.find(needle) != std::string::npos;
    }
    return n;
}

TEST(UnEscapeURI, DecodesPercentEscapesOnly) {
    struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"a%20b", "a b"}, {"%41%62", "Ab"}, {"%zz", "%zz"},   {"100%", "100%"}, {"%4", "%4"},
        {"%%41", "%A"},   {"a+b", "a+b"},   {"%2f%2F", "//"}, {"", ""},         {"x%00y", "x"},
    };
    for (auto const& row : rows) {
        // Decoding overwrites its argument, so each row gets a fresh writable copy; 32 bytes must
        // hold the longest input plus its terminator.
        char text[32];
        std::strcpy(text, row.in);
        UnEscapeURI(text);
        // In "%%41" the first percent sign has no two hex digits after it and stays, then %41
        // becomes A. "x%00y" decodes to an embedded zero byte, where this comparison stops,
        // leaving "x".
        EXPECT_STREQ(row.out, text) << row.in;
    }
    UnEscapeURI(nullptr);
}

void Noop5(int, int, errorcodes) {}
void NoopException(int, int, HTTPException) {}
void NoopRequest(int, int, ReqHeaderInfo*, void*, unsigned, bool) {}
void NoopPayload(int, int, void*, unsigned, bool) {}
void NoopSent(int, int, unsigned) {}
void NoopResponse(int, int, ResHeaderInfo*, void*, unsigned, bool) {}

TEST(CallbackTables, EverySlotIsRequired) {
    qnd_platform::LogCaptureScope capture;
    ServerAppCallbacks server{&Noop5, &NoopException, &NoopRequest, &NoopPayload, &NoopSent};
    EXPECT_EQ(0, ValidateServerCallbacks(&server));
    // Clearing here makes the count below cover only the call with the missing slot; it is taken
    // before the null call, which could add lines.
    qnd_platform::ClearCapturedLog();
    ServerAppCallbacks missing = server;
    missing.PayloadSent = nullptr;
    EXPECT_EQ(STREAMING_INVALID_PARAMS, ValidateServerCallbacks(&missing));
    EXPECT_EQ(1, CountLines("Invalid params."));
    EXPECT_EQ(STREAMING_INVALID_PARAMS, ValidateServerCallbacks(nullptr));

    ClientAppCallbacks client{&NoopException, &NoopResponse, &NoopPayload, &NoopSent};
    EXPECT_EQ(0, ValidateClientCallbacks(&client));
    EXPECT_EQ(STREAMING_INVALID_PARAMS, ValidateClientCallbacks(nullptr));
    // Changes the table in place, so the check of the complete table has to come first.
    client.HTTPResponseReceived = nullptr;
    EXPECT_EQ(STREAMING_INVALID_PARAMS, ValidateClientCallbacks(&client));
}

TEST(ReleaseFunctions, AcceptNullAndReleaseWholeLists) {
    FreeServerInfoList(nullptr);
    FreeRunningSession(nullptr);
    Free(nullptr);
    // Lists built the way the engine builds them; the sanitizer builds check the release.
    stServer* second = new stServer{1001, strdup("10.0.0.2"), strdup("eth1"), 3435, nullptr};
    // Built tail first because each node needs its successor's address. These nodes come from new,
    // the session nodes below from malloc, and each release must match.
    stServer* first = new stServer{1000, strdup("10.0.0.1"), strdup("eth0"), 3434, second};
    FreeServerInfoList(first);
    auto* b = static_cast<stRunningSession*>(std::malloc(sizeof(stRunningSession)));
    *b = stRunningSession{strdup("10.0.0.9"), 0, nullptr};
    auto* a = static_cast<stRunningSession*>(std::malloc(sizeof(stRunningSession)));
    *a = stRunningSession{strdup("media.host"), 1, b};
    FreeRunningSession(a);
}

}  // namespace
