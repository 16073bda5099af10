#ifndef QND_RENDERER_CP_SLIDESHOWDOCUMENTS_H
#define QND_RENDERER_CP_SLIDESHOWDOCUMENTS_H

#include "utils/ProfileRecords.h"

#include <functional>
#include <list>
#include <string>

// The documents of the vendor slideshow actions: the playlist of X_SetPlayList and
// X_UpdatePlayList, and the background-music list of X_SetBGM. Each writer gives the document
// itself, every value taken from a record (album title, pages, dates, URIs, names) XML-escaped
// once, as the renderer's parser must read it; the SOAP layer (MediaRendererImpl::_SendAction)
// escapes the whole document once more when it becomes the argument's text. Lines end in CR LF.
// Local files are published through `publish`; the functions keep no state and may run on any
// thread.

namespace lontavo {
namespace mrcp {

/// Publishes a local path of `mimeType` ("" for a directory) on the content server towards the
/// renderer; true with its URI.
typedef std::function<bool(const std::string& path, const std::string& mimeType,
                           std::string& uri)>
    LocalPublisher;

/// Appends the playlist document to `out`: 0; 1 at the first fault ("Empty playlist!",
/// "Invalid base uri!", "Invalid item size", "Invalid item date", "Invalid item type",
/// "Invalid item path"), `out` then holding what was appended before it. With `local` the album
/// title is the directory of the items, published as a folder whose URI is the base URI, and
/// items without a URI are named by their file name (escaped as a URI segment); otherwise such
/// items are published one by one. Empty pages and update texts write no attribute.
int GeneratePlayListXml(const std::list<profile_utils::PlaylistItem>& items,
                        const std::string& albumTitle, const std::string& currentPage,
                        const std::string& totalPage, const std::string& update, bool local,
                        const LocalPublisher& publish, std::string& out);

/// Appends the background-music document to `out`: 0; 1 for an empty list ("BGMList to set is
/// empty", nothing appended) or at an entry with neither URI nor a path that can be published
/// (nothing of it appended).
int GenerateBGMListXml(const std::list<profile_utils::BGMItem>& items,
                       const LocalPublisher& publish, std::string& out);

}  // namespace mrcp
}  // namespace lontavo

#endif
