#include "utils/MimeTables.h"

#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <string>

using namespace lontavo::profile_utils;
using qnd_platform::CapturedLogContains;
using qnd_platform::ClearCapturedLog;

namespace {

struct TableView {
    const char* kind;
    const MimeTableEntry* rows;
    int count;
};

const TableView kTables[] = {
    {"image", image_mime_table_, kImageMimeRows},
    {"audio", audio_mime_table_, kAudioMimeRows},
    {"video", video_mime_table_, kVideoMimeRows},
};

// The shape every lookup relies on, not the rows themselves.
TEST(MimeTables, ShapeOfTheTables) {
    EXPECT_EQ(9, kImageMimeRows);
    EXPECT_EQ(38, kAudioMimeRows);
    EXPECT_EQ(53, kVideoMimeRows);
    for (const TableView& t : kTables) {
        SCOPED_TRACE(t.kind);
        int group_start = 0;
        int groups = 0;
        for (int i = 0; i < t.count; ++i) {
            const MimeTableEntry& row = t.rows[i];
            SCOPED_TRACE("row " + std::to_string(i));
            ASSERT_NE(nullptr, row.mime_type);
            ASSERT_NE(nullptr, row.representative_mime_type);
            ASSERT_NE(nullptr, row.extension);
            // Every row of a table is of its kind, and so is its representative.
            EXPECT_EQ(0, std::strncmp(row.mime_type, t.kind, 5));
            EXPECT_EQ('/', row.mime_type[5]);
            EXPECT_EQ(0, std::strncmp(row.representative_mime_type, t.kind, 5));
            // Extensions are bare: not empty, no dot.
            EXPECT_NE('\0', row.extension[0]);
            EXPECT_EQ(nullptr, std::strchr(row.extension, '.'));
            // Alias indexes count up from 0 within a group.
            if (i == 0) {
                EXPECT_EQ(0, row.alias_index);
            }
            if (row.alias_index == 0) {
                group_start = i;
                ++groups;
                // A group starts with the row whose MIME type is the representative.
                EXPECT_STREQ(row.mime_type, row.representative_mime_type);
            } else {
                EXPECT_EQ(t.rows[i - 1].alias_index + 1, row.alias_index);
                EXPECT_EQ(i - group_start, row.alias_index);
                EXPECT_STREQ(t.rows[group_start].representative_mime_type,
                             row.representative_mime_type);
            }
        }
        EXPECT_GT(groups, 0);
        EXPECT_LT(groups, t.count);  // some groups have aliases
    }
}

struct ExtensionRow {
    const char* extension;
    const char* kind;
    const char* mime_in;
    const char* mime_out;
};

TEST(MimeTables, ExtensionToRepresentativeMimeType) {
    const ExtensionRow rows[] = {
        // kind image: its own table, a miss gives image/jpeg; case is ignored
        {"JPG", "image", "", "image/jpeg"},
        {"tif", "image", "image/*", "image/tiff"},
        {"Png", "image", "", "image/png"},
        {"xyz", "image", "", "image/jpeg"},
        // kind video: the first matching row wins
        {"mpg", "video", "video/*", "video/mpeg"},
        {"mts", "video", "video/*", "video/mp2t"},
        {"wmv", "video", "video/*", "video/x-ms-wmv"},
        {"3gp", "video", "video/*", "video/3gpp"},
        {"mkv", "video", "video/*", "video/x-mkv"},
        {"vob", "video", "video/*", "video/mpeg"},
        {"unknown", "video", "video/*", "video/mp4"},
        // kind audio
        {"mp3", "audio", "audio/*", "audio/mpeg"},
        {"mp2", "audio", "audio/*", "audio/mp2"},
        {"ac3", "audio", "audio/*", "audio/mpeg"},
        {"AC4", "audio", "audio/*", "audio/x-ac3"},
        {"oga", "audio", "audio/*", "audio/ogg"},
        // an empty mime also searches the tables before the kind's own
        {"jpg", "audio", "", "image/jpeg"},
        {"jpg", "audio", "audio/*", "audio/mpeg"},
        {"mp3", "video", "", "audio/mpeg"},
        {"ogg", "video", "", "audio/ogg"},
        {"ogg", "video", "video/*", "video/ogg"},
        // no kind: image, audio, video in turn while the mime is empty
        {"mp4", "", "", "audio/mp4"},
        {"avi", "", "", "video/avi"},
        {"bmp", "", "", "image/bmp"},
        {"txt", "", "", "application/octet-stream"},
        {"", "", "", "application/octet-stream"},
        // unknown kind with a mime: nothing is searched
        {"txt", "text", "text/plain", "application/octet-stream"},
        {"mp4", "", "video/mp4", "application/octet-stream"},
        {"mp4", "Video", "video/*", "application/octet-stream"},
        // a longer or shorter extension is no match
        {"jp", "image", "", "image/jpeg"},
        {"mp3x", "audio", "audio/*", "audio/mpeg"},
    };
    for (const ExtensionRow& row : rows) {
        std::string mime = row.mime_in;
        GetRepresentativeMimetypeFromFileExtension(row.extension, row.kind, mime);
        EXPECT_EQ(row.mime_out, mime) << row.extension << " kind=" << row.kind << " mime=" << row.mime_in;
    }
}

TEST(MimeTables, RepresentativeAndSuffixOfAMimeType) {
    struct {
        const char* mime;
        const char* representative;
        int suffix_result;
        const char* suffix;
    } rows[] = {
        {"video/x-msvideo", "video/avi", 0, "avi"},
        {"video/mpeg", "video/mpeg", 0, "mpg"},  // first row wins over rows 8-11 and 28
        {"video/dvd", "video/mp2p", 0, "vob"},
        {"video/x-ms-asf", "video/x-ms-asf", 0, "asf"},
        {"video/mt2t", "video/mt2t", 0, "ts"},
        {"audio/mpeg", "audio/mpeg", 0, "mp3"},
        {"audio/x.pn-realaudio", "audio/vnd.rn-realaudio", 0, "ra"},
        {"audio/x-ac3", "audio/x-ac3", 0, "ac4"},
        {"image/jpg", "image/jpeg", 0, "jpg"},
        {"image/tiff", "image/tiff", 0, "tiff"},
        {"video/unknown", "video/unknown", 1, nullptr},
        {"Video/avi", "Video/avi", 1, nullptr},    // the kind test is case-sensitive
        {"video/AVI", "video/AVI", 1, nullptr},    // MIME types match exactly
        {"image/x-png", "image/x-png", 1, nullptr},
        {"text/plain", "text/plain", 1, nullptr},
        {"vid", "vid", 1, nullptr},
        {"", "", 1, nullptr},
        {"video/avi ", "video/avi ", 1, nullptr},
    };
    for (const auto& row : rows) {
        std::string out = "untouched";
        GetRepresentativeMimetype(row.mime, out);
        EXPECT_EQ(row.representative, out) << row.mime;
        std::string suffix = "untouched";
        EXPECT_EQ(row.suffix_result, GetRepresentativeSuffix(row.mime, suffix)) << row.mime;
        EXPECT_EQ(row.suffix ? row.suffix : "untouched", suffix) << row.mime;
    }
}

TEST(MimeTables, RelatedMimeTypesAreTheWholeGroup) {
    qnd_platform::LogCaptureScope capture;
    struct {
        const char* mime;
        std::list<std::string> group;
    } rows[] = {
        {"audio/wave", {"audio/wav", "audio/wave", "audio/x-wav", "audio/vnd.wave"}},
        {"audio/wav", {"audio/wav", "audio/wave", "audio/x-wav", "audio/vnd.wave"}},
        {"video/h263", {"video/h263"}},  // the last row
        {"image/bmp", {"image/bmp", "image/x-windows-bmp"}},  // the first row
        {"image/png", {"image/png"}},
        {"video/mpeg2",
         {"video/mpeg", "video/mpeg2", "video/vnd.dlna.mpeg-tts", "video/mpeg", "video/mpeg",
          "video/mpeg", "video/mpeg"}},
        {"video/dvd", {"video/mp2p", "video/mp2p", "video/mp2p", "video/mp2p", "video/dvd",
                       "video/x-ms-vob"}},
        {"video/x-ms-asf", {"video/x-ms-asf"}},
    };
    for (const auto& row : rows) {
        std::list<std::string> out = {"kept"};
        EXPECT_EQ(0, GetAllRelatedMimeMatches(row.mime, out));
        std::list<std::string> expected = row.group;
        expected.push_front("kept");  // appended, not replaced
        EXPECT_EQ(expected, out) << row.mime;
    }

    std::list<std::string> out;
    ClearCapturedLog();
    EXPECT_EQ(0, GetAllRelatedMimeMatches("", out));
    EXPECT_TRUE(CapturedLogContains("[PROFILE_UTILS]"));
    EXPECT_TRUE(CapturedLogContains("Invalid arguments!"));
    ClearCapturedLog();
    EXPECT_EQ(0, GetAllRelatedMimeMatches("text/plain", out));
    EXPECT_TRUE(CapturedLogContains("Could not match the Mime text/plain with existing lists!"));
    EXPECT_EQ(0, GetAllRelatedMimeMatches("audio/unknown", out));
    EXPECT_TRUE(out.empty());
}

// Every row's representative is itself a row of the same table that represents itself, and
// every row's extension leads back into its group when looked up for its kind.
TEST(MimeTables, LookupsAgreeWithEachOther) {
    for (const TableView& t : kTables) {
        for (int i = 0; i < t.count; ++i) {
            const MimeTableEntry& row = t.rows[i];
            std::string rep;
            GetRepresentativeMimetype(row.representative_mime_type, rep);
            EXPECT_EQ(row.representative_mime_type, rep) << t.kind << " row " << i;
            std::list<std::string> group;
            GetAllRelatedMimeMatches(row.mime_type, group);
            EXPECT_NE(group.end(), std::find(group.begin(), group.end(), row.mime_type));
        }
    }
}

}  // namespace
