/*
 * Answers MIME-type questions from three constant tables by linear search. Lookups by MIME type
 * pick a table with TableOfMime and hand it to FindMime, which turns both an unknown prefix and an
 * unlisted type into -1. The lookup by extension instead walks the tables in image, audio, video
 * order through FindExtension. Because the first match wins and a group is found by stepping from
 * row to row, moving or inserting a row can change results.
 */
#include "utils/MimeTables.h"

#include "utils/QNDLog.h"

#include <cctype>
#include <cstring>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_PROFILE_UTILS;

namespace lontavo {
namespace profile_utils {

// The rows are kept exactly as peers and the control points expect them, odd ones included
// ("ac4" for audio/x-ac3, "audio/x.pn-realaudio", "video/mt2t", "MTS", "wmv" for
// video/x-ms-asf). Their order decides every lookup.
constexpr MimeTableEntry image_mime_table_[] = {
    {"image/bmp", "image/bmp", "bmp", 0},
    {"image/x-windows-bmp", "image/bmp", "bmp", 1},
    {"image/jpeg", "image/jpeg", "jpg", 0},
    {"image/jpg", "image/jpeg", "jpg", 1},
    {"image/gif", "image/gif", "gif", 0},
    {"image/mpo", "image/mpo", "mpo", 0},
    {"image/tiff", "image/tiff", "tiff", 0},
    {"image/tiff", "image/tiff", "tif", 1},
    {"image/png", "image/png", "png", 0},
};

// The header's extern declaration fixes this array's bound, so a new row also needs kAudioMimeRows
// raised or the build fails. A group must stay contiguous, with alias_index counting up by one
// from 0, because GetAllRelatedMimeMatches steps back by that number and then forward to the next
// 0.
constexpr MimeTableEntry audio_mime_table_[] = {
    {"audio/ogg", "audio/ogg", "ogg", 0},
    {"audio/ogg", "audio/ogg", "oga", 1},
    {"audio/vnd.rn-realaudio", "audio/vnd.rn-realaudio", "ra", 0},
    {"audio/x.pn-realaudio", "audio/vnd.rn-realaudio", "ra", 1},
    {"audio/wav", "audio/wav", "wav", 0},
    {"audio/wave", "audio/wav", "wav", 1},
    {"audio/x-wav", "audio/wav", "wav", 2},
    {"audio/vnd.wave", "audio/wav", "wav", 3},
    {"audio/3gpp", "audio/3gpp", "3gp", 0},
    {"audio/3gpp", "audio/3gpp", "3gpp", 1},
    {"audio/3gpp", "audio/3gpp", "3ga", 2},
    {"audio/3gpp2", "audio/3gpp2", "3g2", 0},
    {"audio/amr", "audio/amr", "amr", 0},
    {"audio/x-ac3", "audio/x-ac3", "ac4", 0},
    {"audio/vnd.dlna.adts", "audio/vnd.dlna.adts", "adts", 0},
    {"audio/x-ape", "audio/x-ape", "ape", 0},
    {"audio/basic", "audio/basic", "au", 0},
    {"audio/x-flac", "audio/x-flac", "flac", 0},
    {"audio/L16", "audio/L16", "pcm", 0},
    {"audio/x-m4a", "audio/x-m4a", "m4a", 0},
    {"audio/mp4", "audio/mp4", "mp4", 0},
    {"audio/mp4", "audio/mp4", "f4a", 1},
    {"audio/mp4", "audio/mp4", "f4b", 2},
    {"audio/mp2", "audio/mp2", "mp2", 0},
    {"audio/mpeg", "audio/mpeg", "mp3", 0},
    {"audio/mpeg", "audio/mpeg", "mp2", 1},
    {"audio/mpeg", "audio/mpeg", "mp1", 2},
    {"audio/mpeg", "audio/mpeg", "m1a", 3},
    {"audio/mpeg", "audio/mpeg", "m2a", 4},
    {"audio/mpeg", "audio/mpeg", "mpa", 5},
    {"audio/vnd.dolby.dd-raw", "audio/vnd.dolby.dd-raw", "raw", 0},
    {"audio/vox", "audio/vox", "vox", 0},
    {"audio/x-ms-wma", "audio/x-ms-wma", "wma", 0},
    {"audio/aiff", "audio/aiff", "aif", 0},
    {"audio/aiff", "audio/aiff", "aiff", 1},
    {"audio/aiff", "audio/aiff", "aifc", 2},
    {"audio/x-mpegurl", "audio/x-mpegurl", "m3u", 0},
    {"audio/x-mpegurl", "audio/x-mpegurl", "m3u8", 1},
};

// Some types sit in two groups, and a search by type reaches just the earlier row: "video/dvd"
// resolves to "video/mp2p", not "video/mp1s". The later row still appears when its own group is
// listed.
constexpr MimeTableEntry video_mime_table_[] = {
    {"video/avi", "video/avi", "avi", 0},
    {"video/x-msvideo", "video/avi", "avi", 1},
    {"video/msvideo", "video/avi", "avi", 2},
    {"video/x-ms-avi", "video/avi", "avi", 3},
    {"video/vnd.avi", "video/avi", "avi", 4},
    {"video/mpeg", "video/mpeg", "mpg", 0},
    {"video/mpeg2", "video/mpeg", "mpg", 1},
    {"video/vnd.dlna.mpeg-tts", "video/mpeg", "mpg", 2},
    {"video/mpeg", "video/mpeg", "mpeg", 3},
    {"video/mpeg", "video/mpeg", "m1v", 4},
    {"video/mpeg", "video/mpeg", "mpv", 5},
    {"video/mpeg", "video/mpeg", "vob", 6},
    {"video/mp2t", "video/mp2t", "ts", 0},
    {"video/mp2t", "video/mp2t", "m2ts", 1},
    {"video/mp2t", "video/mp2t", "MTS", 2},
    {"video/mp2p", "video/mp2p", "ps", 0},
    {"video/mp2p", "video/mp2p", "m2p", 1},
    {"video/mp2p", "video/mp2p", "mpg", 2},
    {"video/mp2p", "video/mp2p", "mpeg", 3},
    {"video/dvd", "video/mp2p", "vob", 4},
    {"video/x-ms-vob", "video/mp2p", "vob", 5},
    {"video/mp1s", "video/mp1s", "ps", 0},
    {"video/mp1s", "video/mp1s", "m2p", 1},
    {"video/mp1s", "video/mp1s", "mpg", 2},
    {"video/mp1s", "video/mp1s", "mpeg", 3},
    {"video/dvd", "video/mp1s", "vob", 4},
    {"video/x-ms-vob", "video/mp1s", "vob", 5},
    {"video/mt2t", "video/mt2t", "ts", 0},
    {"video/mpeg", "video/mt2t", "ts", 1},
    {"video/x-mkv", "video/x-mkv", "mkv", 0},
    {"video/mkv", "video/x-mkv", "mkv", 1},
    {"video/x-matroska", "video/x-mkv", "mkv", 2},
    {"video/ogg", "video/ogg", "ogg", 0},
    {"video/ogg", "video/ogg", "ogv", 1},
    {"video/x-ms-asf", "video/x-ms-asf", "asf", 0},
    {"video/x-divx", "video/x-divx", "divx", 0},
    {"video/x-flv", "video/x-flv", "flv", 0},
    {"video/x-flv", "video/x-flv", "f4v", 1},
    {"video/x-flv", "video/x-flv", "f4p", 2},
    {"video/x-m4v", "video/x-m4v", "m4v", 0},
    {"video/mp4", "video/mp4", "mp4", 0},
    {"video/x-skm", "video/x-skm", "skm", 0},
    {"video/quicktime", "video/quicktime", "mov", 0},
    {"video/vnd.rn-realmedia", "video/vnd.rn-realmedia", "rm", 0},
    {"video/vnd.rn-realmedia-vbr", "video/vnd.rn-realmedia-vbr", "rmvb", 0},
    {"video/x-ms-wmv", "video/x-ms-wmv", "wmv", 0},
    {"video/x-ms-asf", "video/x-ms-asf", "wmv", 0},
    {"video/3gpp", "video/3gpp", "3gp", 0},
    {"video/mp4", "video/3gpp", "3gp", 1},
    {"video/3gpp2", "video/3gpp2", "3g2", 0},
    {"video/h261", "video/h261", "h261", 0},
    {"video/h262", "video/h262", "h262", 0},
    {"video/h263", "video/h263", "h263", 0},
};

namespace {

struct Table {
    const MimeTableEntry* rows;
    int count;
};

constexpr Table kImage = {image_mime_table_, kImageMimeRows};
constexpr Table kAudio = {audio_mime_table_, kAudioMimeRows};
constexpr Table kVideo = {video_mime_table_, kVideoMimeRows};

// The table of a MIME type, by its first five characters (case matters); NULL for none.
const Table* TableOfMime(const std::string& mime) {
    // compare clamps the count to the string's length, so an empty or short mime is simply
    // unequal. "Image/png" ends with NULL, while "imagex" gets a table and then fails in FindMime.
    if (mime.compare(0, 5, "image") == 0) return &kImage;
    if (mime.compare(0, 5, "audio") == 0) return &kAudio;
    if (mime.compare(0, 5, "video") == 0) return &kVideo;
    return nullptr;
}

// Index of the first row whose MIME type equals `mime` exactly, -1 when none.
int FindMime(const Table* table, const std::string& mime) {
    // Turning a NULL table into -1 means that a row of 0 or more implies a non-NULL table, which
    // the callers rely on when they dereference it.
    if (!table) return -1;
    for (int i = 0; i < table->count; ++i) {
        if (mime == table->rows[i].mime_type) return i;
    }
    return -1;
}

// Both sides are folded because the tables hold an upper-case "MTS", and the casts are needed
// because toupper is undefined for most negative char values. ".mp4" does not match "mp4", as the
// lengths differ.
bool SameExtension(const std::string& extension, const char* row) {
    if (extension.size() != std::strlen(row)) return false;
    for (size_t i = 0; i < extension.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(extension[i])) !=
            std::toupper(static_cast<unsigned char>(row[i]))) {
            return false;
        }
    }
    return true;
}

// The representative MIME type of the first row with the extension, NULL when none.
const char* FindExtension(const Table& table, const std::string& extension) {
    // Extensions repeat within a table, so row order picks the type: "mp2" gives "audio/mp2"
    // although "audio/mpeg" lists it too.
    for (int i = 0; i < table.count; ++i) {
        if (SameExtension(extension, table.rows[i].extension)) {
            return table.rows[i].representative_mime_type;
        }
    }
    return nullptr;
}

}  // namespace

// mime is input as well as output: whether it is empty on entry decides which tables are searched.
// For kind "video" and extension "3gp", a non-empty mime gives "video/3gpp", while an empty one
// gives "audio/3gpp", because the audio table comes first and has that extension.
void GetRepresentativeMimetypeFromFileExtension(const std::string& extension, std::string kind,
                                                std::string& mime) {
    struct Step {
        const char* kind;
        const Table* table;
        const char* fallback;
    };
    static constexpr Step kSteps[] = {
        {"image", &kImage, "image/jpeg"},
        {"audio", &kAudio, "audio/mpeg"},
        {"video", &kVideo, "video/mp4"},
    };
    // A known kind searches its own table; an empty mime also searches the tables before it.
    for (const Step& step : kSteps) {
        const bool own_kind = kind == step.kind;
        if (!own_kind && !mime.empty()) continue;
        mime.clear();
        if (const char* found = FindExtension(*step.table, extension)) {
            mime = found;
            return;
        }
        // The caller's kind ends the search even on a miss, so kind "image" with extension "mp3"
        // gives "image/jpeg" and the audio table is not consulted.
        if (own_kind) {
            mime = step.fallback;
            return;
        }
    }
    // Reached only without a known kind. With an empty mime all three tables have missed; with a
    // non-empty one every step was skipped, so even "png" ends here.
    mime = "application/octet-stream";
}

void GetRepresentativeMimetype(const std::string& mime, std::string& out) {
    const Table* table = TableOfMime(mime);
    int row = FindMime(table, mime);
    out = row < 0 ? mime : std::string(table->rows[row].representative_mime_type);
}

int GetRepresentativeSuffix(const std::string& mime, std::string& out) {
    const Table* table = TableOfMime(mime);
    int row = FindMime(table, mime);
    if (row < 0) return 1;
    // The extension comes from the matched row, not from the first row of its group: "video/dvd"
    // gives "vob", although the "video/mp2p" group starts with "ps".
    out = table->rows[row].extension;
    return 0;
}

int GetAllRelatedMimeMatches(const std::string& mime, std::list<std::string>& out) {
    if (mime.empty()) {
        QND_LOG(QND_MOD_PROFILE_UTILS, QND_LEVEL_ERROR, "Invalid arguments!");
        return 0;
    }
    const Table* table = TableOfMime(mime);
    int row = FindMime(table, mime);
    // A miss also returns 0, so a caller can tell it only by the list not having grown.
    if (row < 0) {
        QND_LOG(QND_MOD_PROFILE_UTILS, QND_LEVEL_ERROR,
                "Could not match the Mime %s with existing lists!", mime.c_str());
        return 0;
    }
    // Stepping back by alias_index lands on the group's first row. "audio/x-wav" is row 6 with
    // index 2, so first is 4 and rows 4 to 7 are appended; row 8 has index 0 and ends the loop.
    int first = row - table->rows[row].alias_index;
    out.push_back(table->rows[first].mime_type);
    // The count test ends a group that closes its table, such as "audio/x-mpegurl", where no
    // following 0 stops the walk.
    for (int i = first + 1; i < table->count && table->rows[i].alias_index != 0; ++i) {
        out.push_back(table->rows[i].mime_type);
    }
    return 0;
}

}  // namespace profile_utils
}  // namespace lontavo
