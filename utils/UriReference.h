#ifndef QND_UTILS_URIREFERENCE_H
#define QND_UTILS_URIREFERENCE_H

#include <string>

namespace qnd_upnp {
namespace utils {

/// URI references resolved against a base URI as RFC 3986 (section 5.2) resolves them: a
/// reference with a scheme of its own ("https:", "rtsp:") stays absolute, a network-path,
/// absolute-path or relative-path reference takes the base's parts it lacks, and dot segments
/// are removed.
class UriReference {
  public:
    UriReference() = delete;

    /// The target URI of `reference` against the absolute URI `base` in `out`; false (out
    /// untouched) for an empty reference or a base without a scheme.
    static bool Resolve(const std::string& base, const std::string& reference, std::string& out);

    /// True for a reference that is its own target: a scheme, an authority and no dot
    /// segment ("http://host/a.mp3", "rtsp://host/live").
    static bool IsPlainAbsolute(const std::string& reference);

    /// `path` without its "." and ".." segments.
    static std::string RemoveDotSegments(const std::string& path);
};

}  // namespace utils
}  // namespace qnd_upnp

#endif
