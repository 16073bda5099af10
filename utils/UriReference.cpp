/*
 * Turns a base URI and a reference into one target URI by cutting both into parts, choosing each
 * part from one or the other, and joining the choice again. Resolve drives this: a reference that
 * needs no work is copied straight through, one with its own scheme never looks at the base, and
 * the rest borrow from it. Paths taken from the reference pass through RemoveDotSegments before
 * the join. Nothing is percent-decoded or changed in case, and no state is kept between calls.
 */
#include "utils/UriReference.h"

#include <cctype>

namespace qnd_upnp {
namespace utils {
namespace {

// The five parts of a URI reference; a part that is absent is not "defined" (an empty query
// "?" is defined and empty).
struct Parts {
    std::string scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

Parts Split(const std::string& text) {
    Parts parts;
    std::string::size_type at = 0;
    const std::string::size_type colon = text.find_first_of(":/?#");
    // The colon must come before any "/", "?" or "#", so "a/b:c" is all path. A bare "host:80/x"
    // does read as scheme "host" with path "80/x".
    if (colon != std::string::npos && colon > 0 && text[colon] == ':' &&
        std::isalpha(static_cast<unsigned char>(text[0]))) {
        bool scheme = true;
        for (std::string::size_type i = 1; i < colon && scheme; ++i) scheme = IsSchemeChar(text[i]);
        if (scheme) {
            parts.scheme = text.substr(0, colon);
            parts.hasScheme = true;
            at = colon + 1;
        }
    }
    // `at` is at most text.size(), which compare accepts; a larger position would throw.
    if (text.compare(at, 2, "//") == 0) {
        const std::string::size_type end = text.find_first_of("/?#", at + 2);
        parts.authority = text.substr(at + 2, end == std::string::npos ? end : end - at - 2);
        parts.hasAuthority = true;
        at = end == std::string::npos ? text.size() : end;
    }
    const std::string::size_type pathEnd = text.find_first_of("?#", at);
    parts.path = text.substr(at, pathEnd == std::string::npos ? pathEnd : pathEnd - at);
    at = pathEnd == std::string::npos ? text.size() : pathEnd;
    if (at < text.size() && text[at] == '?') {
        const std::string::size_type end = text.find('#', at);
        parts.query = text.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        parts.hasQuery = true;
        at = end == std::string::npos ? text.size() : end;
    }
    if (at < text.size() && text[at] == '#') {
        parts.fragment = text.substr(at + 1);
        parts.hasFragment = true;
    }
    return parts;
}

// The flags, not emptiness, decide which delimiters return, so "a?" keeps its "?".
std::string Join(const Parts& parts) {
    std::string out;
    if (parts.hasScheme) out += parts.scheme + ":";
    if (parts.hasAuthority) out += "//" + parts.authority;
    out += parts.path;
    if (parts.hasQuery) out += "?" + parts.query;
    if (parts.hasFragment) out += "#" + parts.fragment;
    return out;
}

}  // namespace

bool UriReference::IsPlainAbsolute(const std::string& reference) {
    const std::string::size_type colon = reference.find(':');
    // The "/." test is broader than dot segments: "/.x" or a match in the query only sends the
    // reference through the full split, which leaves such text unchanged.
    if (colon == std::string::npos || colon == 0 || reference.compare(colon, 3, "://") != 0 ||
        reference.find("/.") != std::string::npos)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(reference[0]))) return false;
    for (std::string::size_type i = 1; i < colon; ++i)
        if (!IsSchemeChar(reference[i])) return false;
    return true;
}

std::string UriReference::RemoveDotSegments(const std::string& path) {
    std::string input = path;
    std::string output;
    while (!input.empty()) {
        if (input.compare(0, 3, "../") == 0) {
            input.erase(0, 3);
        } else if (input.compare(0, 2, "./") == 0) {
            input.erase(0, 2);
        } else if (input.compare(0, 3, "/./") == 0) {
            // Erases two of the three characters, because the second slash begins the next
            // segment.
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.compare(0, 4, "/../") == 0 || input == "/..") {
            // Keeps a leading slash and drops the last output segment: "/a/b/../c" goes from
            // output "/a/b" to "/a", then ends as "/a/c". With output already empty, a surplus
            // ".." vanishes.
            input = input.size() == 3 ? std::string("/") : input.substr(3);
            const std::string::size_type last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // Searching from 1 skips the segment's own leading slash, so every pass consumes at
            // least one character and the loop ends.
            const std::string::size_type next = input.find('/', 1);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return output;
}

bool UriReference::Resolve(const std::string& base, const std::string& reference,
                           std::string& out) {
    if (reference.empty()) return false;
    if (IsPlainAbsolute(reference)) {
        out = reference;
        return true;
    }
    const Parts r = Split(reference);
    if (r.hasScheme) {
        Parts target = r;
        target.path = RemoveDotSegments(r.path);
        out = Join(target);
        return true;
    }
    const Parts b = Split(base);
    if (!b.hasScheme) return false;
    Parts target;
    target.scheme = b.scheme;
    target.hasScheme = true;
    if (r.hasAuthority) {
        target.authority = r.authority;
        target.hasAuthority = true;
        target.path = RemoveDotSegments(r.path);
        target.query = r.query;
        target.hasQuery = r.hasQuery;
    } else {
        target.authority = b.authority;
        target.hasAuthority = b.hasAuthority;
        if (r.path.empty()) {
            target.path = b.path;
            target.query = r.hasQuery ? r.query : b.query;
            target.hasQuery = r.hasQuery || b.hasQuery;
        } else {
            if (r.path[0] == '/') {
                target.path = RemoveDotSegments(r.path);
            } else if (b.hasAuthority && b.path.empty()) {
                target.path = RemoveDotSegments("/" + r.path);
            } else {
                // Drops what follows the base's last slash: "/d/e.xml" with "../c" merges to
                // "/d/../c", then "/c".
                const std::string::size_type slash = b.path.rfind('/');
                const std::string merged =
                    (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) +
                    r.path;
                target.path = RemoveDotSegments(merged);
            }
            target.query = r.query;
            target.hasQuery = r.hasQuery;
        }
    }
    // The base's fragment is never inherited.
    target.fragment = r.fragment;
    target.hasFragment = r.hasFragment;
    out = Join(target);
    return true;
}

}  // namespace utils
}  // namespace qnd_upnp
