/*
 * Checks how ValidateDIDLProperty shortens a property value in place, and what DIDLPropertyTable
 * finds for a name. The parameterised rows each pass a name and a value, then compare the return
 * code, the length left over and the kept start, and scan the result with a local UTF-8 check.
 * Separate tests cover values that must stay whole, an empty name, and the table's order and
 * lookups.
 */
#include "control/DIDLPropertyTable.h"

#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using qnd_upnp::cp_utils::DIDLPropertyTable;
using qnd_upnp::cp_utils::ValidateDIDLProperty;

namespace {

// True when `text` is well-formed UTF-8 (no cut sequence, no stray continuation byte).
bool IsValidUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the sequence length: 0xED >> 4 is 0xE, so three
        // bytes. A continuation byte such as 0x95 fits no pattern and gives 0.
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        // Refusing a sequence that runs past the end also keeps text[i + k] below within the
        // string.
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// `result` is the expected return code: 0 for a known name, 1 for a refused one. `expectedLength`
// counts bytes, not characters.
struct CutRow {
    const char* name;
    std::string value;
    int result;
    std::size_t expectedLength;
};

// GoogleTest calls this to show a row in its messages; the size stands in for values of up to 400
// bytes.
void PrintTo(const CutRow& row, std::ostream* os) {
    *os << row.name << " (" << row.value.size() << " bytes)";
}

class CutToLimit : public ::testing::TestWithParam<CutRow> {};

TEST_P(CutToLimit, KeepsAtMostTheLimitAndEndsOnACharacter) {
    const CutRow& row = GetParam();
    // The call shortens its argument, so it gets a copy and the row keeps the original for the
    // prefix check.
    std::string value = row.value;
    EXPECT_EQ(row.result, ValidateDIDLProperty(row.name, value));
    EXPECT_EQ(row.expectedLength, value.size());
    EXPECT_EQ(row.value.substr(0, value.size()), value) << "a cut keeps the value's start";
    EXPECT_TRUE(IsValidUtf8(value));
}

// "한" is three bytes (ED 95 9C): 100 of them are the 300-byte title; 256 is no multiple of
// three, so the cut backs off to 255. "😀" is four bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, CutToLimit,
    ::testing::Values(CutRow{"dc:title", std::string(300, 'a'), 0, 256},
                      CutRow{"dc:title", std::string(256, 'a'), 0, 256},
                      CutRow{"dc:date", "2026-12-27T19:13:42.123+01:00", 0, 29},
                      CutRow{"dc:date", "2026-12-27T19:13:42.1234+01:00", 0, 29},
                      CutRow{"upnp:channelNr", "123456789012", 0, 11},
                      CutRow{"dc:title", Repeat("\xED\x95\x9C", 100), 0, 255},
                      CutRow{"dc:title", std::string(254, 'a') + "\xF0\x9F\x98\x80", 0, 254},
                      CutRow{"dc:title", std::string(252, 'a') + "\xF0\x9F\x98\x80", 0, 256},
                      CutRow{"upnp:genre", Repeat("\xC3\xA9", 200), 0, 256},
                      CutRow{"DC:TITLE", std::string(300, 'a'), 1, 300},
                      CutRow{"title", std::string(300, 'a'), 1, 300}));

// URL-valued properties name a resource: a cut one names another resource or none.
TEST(DIDLPropertyTable, UriValuesAreNeverCut) {
    // 33 + 1500 + 4 = 1537 bytes, longer than the 256 and 1024 limits seen elsewhere in these
    // tests.
    const std::string url = "http://10.60.0.2:8200/MediaItems/" + std::string(1500, 'x') + ".mp3";
    for (const char* name :
         {"res", "importUri", "upnp:albumArtURI", "dlna:importIfoFileURI", "xmlns:dlna"}) {
        std::string value = url;
        EXPECT_EQ(0, ValidateDIDLProperty(name, value)) << name;
        EXPECT_EQ(url, value) << name;
    }
}

TEST(DIDLPropertyTable, EmptyNameIsRefusedAndLogged) {
    qnd_platform::LogCaptureScope capture;
    std::string value = "kept";
    EXPECT_EQ(1, ValidateDIDLProperty("", value));
    EXPECT_EQ("kept", value);
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Invalid DIDL tag!"));
}

TEST(DIDLPropertyTable, HoldsItsRowsInOrder) {
    const auto& rows = DIDLPropertyTable::Rows();
    EXPECT_STREQ("xmlns", rows.front().m_name);
    EXPECT_STREQ("none", rows.back().m_name);
    // Must not be null, as the next line dereferences the same lookup. The prefix is part of the
    // key: "creator" and "dc:creator" are separate rows with their own limits.
    ASSERT_NE(nullptr, DIDLPropertyTable::Find("creator"));
    EXPECT_EQ(256, DIDLPropertyTable::Find("creator")->m_maxLength);
    EXPECT_EQ(1024, DIDLPropertyTable::Find("dc:creator")->m_maxLength);
    EXPECT_EQ(nullptr, DIDLPropertyTable::Find("upnp:Class"));
}

}  // namespace
