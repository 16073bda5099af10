#ifndef QND_UTILS_MIMETABLES_H
#define QND_UTILS_MIMETABLES_H

#include <cstdint>
#include <list>
#include <string>

// The fixed MIME-type tables of images, audio and video: each row ties a MIME type to the
// representative MIME type of its group and to a file extension. The tables are constant data
// (no initialisation at load, so no static-initialisation order matters) and are read by any
// thread without a lock. Some MIME types and extensions occur in several rows: every lookup
// takes the first matching row in table order.

namespace lontavo {
namespace profile_utils {

/// One row of a MIME table.
struct MimeTableEntry {
    const char* mime_type;                 ///< the MIME type of the row
    const char* representative_mime_type;  ///< the MIME type used for every row of the group
    const char* extension;                 ///< a file extension without the dot
    int32_t alias_index;  ///< 0 for the first row of a group, then 1, 2, ... within the group
};

/// Rows of each table.
constexpr int kImageMimeRows = 9;
constexpr int kAudioMimeRows = 38;
constexpr int kVideoMimeRows = 53;

/// The three tables.
extern const MimeTableEntry image_mime_table_[kImageMimeRows];
extern const MimeTableEntry audio_mime_table_[kAudioMimeRows];
extern const MimeTableEntry video_mime_table_[kVideoMimeRows];

/// Sets `mime` from a file `extension` (compared without regard to case) for a `kind` of
/// "image", "audio" or "video": that kind's table is searched (and, while `mime` is empty,
/// the tables before it), a miss giving "image/jpeg", "audio/mpeg" or "video/mp4". With no
/// known kind and an empty `mime` the image, audio and video tables are searched in turn; any
/// other miss gives "application/octet-stream".
void GetRepresentativeMimetypeFromFileExtension(const std::string& extension, std::string kind,
                                                std::string& mime);

/// `out` becomes the representative MIME type of `mime`, or `mime` itself when no table
/// holds it. The table is chosen by the first five characters ("image", "audio", "video").
void GetRepresentativeMimetype(const std::string& mime, std::string& out);

/// 0 with the extension of `mime`'s first row in `out`; 1 (out untouched) when no table holds it.
int GetRepresentativeSuffix(const std::string& mime, std::string& out);

/// Appends the MIME types of `mime`'s group, in table order (repeats included). Always 0.
int GetAllRelatedMimeMatches(const std::string& mime, std::list<std::string>& out);

}  // namespace profile_utils
}  // namespace lontavo

#endif
