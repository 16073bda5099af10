#ifndef QND_RENDERER_CP_PLAYLISTFILE_H
#define QND_RENDERER_CP_PLAYLISTFILE_H

#include <string>

// The playlist documents through which a list of media-server items is played: one file per
// renderer, in the relay directory of the content-server settings or, where that cannot be
// written, in the temporary directory ($TMPDIR, else /tmp). A file is replaced whole (written
// beside it and renamed), so a renderer that fetches it never reads half a document.

namespace lontavo {
namespace mrcp {

/// Result of a playlist file that cannot be made.
constexpr int kPlaylistOpenFailed = 6000;
/// Result of a playlist file that cannot be written.
constexpr int kPlaylistWriteFailed = 2007;

/// Writes `document` as the playlist file of the renderer `udn`: 0 and the file's absolute
/// path; kPlaylistOpenFailed (" Unable to make stream ") or kPlaylistWriteFailed (" Cannot
/// write stream!! ").
int WritePlaylistFile(const std::string& udn, const std::string& document, std::string& path);

}  // namespace mrcp
}  // namespace lontavo

#endif
