#ifndef QND_RENDERER_CP_MRCPUTILS_H
#define QND_RENDERER_CP_MRCPUTILS_H

#include <string>
#include <vector>

// Small text helpers of the renderer objects: repeated XML escaping of metadata values, the
// "hh:mm:ss" form of Seek targets, DLNA flags of a protocolInfo's fourth field, the MIME type
// and title of a local file to play, and three look-ups kept for callers outside the control
// point. They keep no state and may run on any thread.

namespace lontavo {
namespace mrcp {

/// Escapes `value` up to `times` times, stopping early when a pass changes nothing; an empty
/// value gives an empty `out`, and `times` below 1 leaves `out` as it was. Always 0.
int EscapeMetaDataValue(const int& times, const std::string& value, std::string& out);

/// "%02ld:%02ld:%02ld" of whole seconds (the hours take as many digits as they need). The
/// argument is left holding the seconds part: callers pass a copy.
void DurationToString(long long& seconds, std::string& out);

/// Seconds of a "h:mm:ss" text as renderers write positions and durations ("1:02:03.500" is
/// 3723): three numbers read as far as digits go, each one character after the previous one; a
/// part without digits counts 0 ("NOT_IMPLEMENTED" is 0).
long SecondsOfDuration(const std::string& text);

/// The value of `flag` ("DLNA.ORG_PN=", "DLNA.ORG_CI=") in a protocolInfo's fourth field, up to
/// the next ';'; `out` stays as it was for an empty field or an absent flag.
void GetDLNAOrgFlag(const std::string& flag, const std::string& field, std::string& out);

/// `out` becomes `uri` when its host is reached through a local interface: 0; 1 when the host
/// cannot be read or no interface reaches it.
int GetMatchedUri(const std::string& uri, std::string& out);

/// Looks `name` up in a vector of alternating names and values (up to the end or the first
/// empty name): true and the value that follows it, false when absent.
bool GetStateVaribleValue(const std::string& name, const std::vector<std::string>& pairs,
                          std::string& out);

/// The same look-up as GetStateVaribleValue.
bool GetAttributeValue(const std::string& name, const std::vector<std::string>& pairs,
                       std::string& out);

/// Completes the MIME type of a local file (or web URI) to play: an empty type, or a wildcard
/// one ("audio/*"), becomes the representative type of the extension after the last '.' of
/// `path` (within the wildcard's kind); without a '.' it stays as it is.
void CompleteMimeType(const std::string& path, std::string& mimeType);

/// The title of a local file to play: `title`, else the text after the last '/' of `path`
/// (empty when the path has no '/').
std::string TitleOfContent(const std::string& title, const std::string& path);

/// The UPnP class of a MIME type ("image", "audio", "video" as substrings, in this order);
/// empty for another or an empty type.
std::string UpnpClassOfMime(const std::string& mimeType);

}  // namespace mrcp
}  // namespace lontavo

#endif
