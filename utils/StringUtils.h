#ifndef QND_UTILS_STRINGUTILS_H
#define QND_UTILS_STRINGUTILS_H

#include <string>

// Text helpers shared by every layer: URL resolution and splitting, percent-escaping, trimming,
// a bounded search over raw bytes, malloc'd C copies and a short decimal hash.
// White space, for the trimming functions: space, tab, form feed, vertical tab, LF and CR.

namespace qnd_upnp {
namespace utils {

class StringUtils {
  public:
    /// Makes `url` absolute: a url starting with "/" is joined to `base_url` (or, when that is
    /// empty, to "http://host:port"); a url starting with "http://" (any case) is kept; any other
    /// is joined with "/" to `base_url`, or to `fallback_base` when `base_url` is empty.
    /// 0 with `out` set; 3001 when `url` or `host` is empty.
    static int GetAbsoluteUri(const std::string& url, const std::string& base_url,
                              const std::string& host, const int& port,
                              const std::string& fallback_base, std::string& out);

    /// Splits "scheme://host:port/path": the port must be given in the authority and lie in
    /// 1..65535; the path is "/" when there is none. 1 on success, 0 on failure (`host` may be
    /// set already).
    static int ParseURI(const std::string& uri, std::string& host, int& port, std::string& path);

    /// As ParseURI, except that an "http://" URL (any case) whose authority has no port names
    /// port 80, the scheme's default. 1 on success, 0 on failure.
    static int ParseHttpURI(const std::string& uri, std::string& host, int& port,
                            std::string& path);

    /// Splits a relay URI (optional "http://", host, optional ":port", path): the port text is
    /// "80" and the path "/" when absent. 1 for an empty uri, else 0.
    static int ParseRelayURI(const std::string& uri, std::string& host, std::string& port,
                             std::string& path);

    /// Percent-escapes every printable non-alphanumeric byte (0x20-0x2F, 0x3A-0x40, 0x5B-0x60,
    /// 0x7B-0x7F) as "%XX"; other bytes are copied. An empty input leaves `out` unchanged.
    static void EscapeURI(const std::string& in, std::string& out);

    /// Strips white space from both ends, in place.
    static void TrimString(std::string& text);
    /// Strips white space from the start, in place.
    static void TrimStringOnLeft(std::string& text);
    /// Strips white space from the end, in place.
    static void TrimStringOnRight(std::string& text);
    /// True for a byte of the trimming functions' white-space set.
    static bool IsWhiteSpace(char c) {
        return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\n' || c == '\r';
    }

    /// First occurrence of `needle` (without its zero) lying wholly within the first `length`
    /// bytes of `haystack`, which need not end with a zero byte and is not read beyond `length`.
    /// Null when there is none or an argument is null, empty or too short.
    static const char* StrNStr(const char* haystack, unsigned length, const char* needle);

    /// malloc'd copy of `text` (the caller frees it); null for a null or empty text or when out
    /// of memory.
    static char* StrDup(const char* text);

    /// malloc'd C copy of `text` up to its first zero character; null for an empty text or when
    /// out of memory.
    static char* GetValue(const std::string& text);

    /// Decimal text of the 32-bit hash h = h * 33 ^ byte over the text's bytes taken as signed
    /// chars. 1 with `out` set; 0 for an empty text or a hash of 0 (`out` untouched).
    static int GetHashValue(const std::string& in, std::string& out);
};

}  // namespace utils
}  // namespace qnd_upnp

#endif
