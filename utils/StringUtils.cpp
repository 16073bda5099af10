/*
 * Builds absolute URLs, splits URIs into host, port and path, escapes and trims text, and copies
 * or hashes strings. The functions keep no state between calls. The parsers write to reference
 * parameters and return a status whose meaning differs: ParseRelayURI answers 0 on success,
 * ParseURI and ParseHttpURI answer 1. ParseHttpURI settles http URIs without a port itself and
 * leaves the rest to ParseURI. StrDup and GetValue return malloc memory, which the caller must
 * release with free.
 */
#include "utils/StringUtils.h"

#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <boost/lexical_cast.hpp>

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace qnd_upnp {
namespace utils {

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_UTILS;

// A host is required even where the result does not use it, and refused input leaves out
// untouched. host and port serve only URLs that start with a slash and have no base; fallback_base
// serves only the other relative ones without a base.
int StringUtils::GetAbsoluteUri(const std::string& url, const std::string& base_url,
                                const std::string& host, const int& port,
                                const std::string& fallback_base, std::string& out) {
    if (url.empty() || host.empty()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_DEBUG, "Invalid input");
        return UTILS_INVALID_INPUT;
    }
    if (url[0] == '/') {
        if (base_url.empty()) {
            out = "http://" + host + ":" + std::to_string(port) + url;
        } else if (base_url.back() == '/') {
            out = base_url + url.substr(1);
        } else {
            out = base_url + url;
        }
    } else if (url.size() >= 7 && strncasecmp(url.c_str(), "http://", 7) == 0) {
        out = url;
    } else if (!base_url.empty()) {
        out = base_url + "/" + url;
    } else {
        out = fallback_base + "/" + url;
    }
    return QND_SUCCESS;
}

// The port is mandatory: "//h:8080/a" gives host h, port 8080 and path /a. host and path are set
// before the port is checked, so they may have changed when the answer is 0; port changes only on
// success.
int StringUtils::ParseURI(const std::string& uri, std::string& host, int& port, std::string& path) {
    std::string::size_type slashes = uri.find("//");
    if (slashes == std::string::npos) return 0;
    std::string::size_type authority = slashes + 2;
    // The port belongs to the authority only: a ":" in the path or query is not a port.
    std::string::size_type path_start = uri.find('/', authority);
    std::string::size_type authority_end =
        path_start == std::string::npos ? uri.size() : path_start;
    std::string::size_type colon = uri.find(':', authority);
    if (colon == std::string::npos || colon >= authority_end) return 0;
    host = uri.substr(authority, colon - authority);
    std::string port_text = uri.substr(colon + 1, authority_end - colon - 1);
    path = path_start == std::string::npos ? std::string("/") : uri.substr(path_start);
    int value = 0;
    try {
        // Converts only when the whole text is a number: "80x" or an empty port throws and ends in
        // 0.
        value = boost::lexical_cast<int>(port_text);
    } catch (const boost::bad_lexical_cast&) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid String");
        return 0;
    } catch (const std::exception& e) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Exception:%s", e.what());
        return 0;
    }
    if (value < 1 || value > 65535) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid port %d", value);
        return 0;
    }
    port = value;
    return 1;
}

int StringUtils::ParseHttpURI(const std::string& uri, std::string& host, int& port,
                              std::string& path) {
    // Must stay lower case, since the comparison lowers only the characters of uri. The length
    // test keeps std::equal from reading past the end of a shorter uri.
    const std::string scheme = "http://";
    if (uri.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), uri.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        std::string::size_type path_start = uri.find('/', scheme.size());
        std::string authority =
            uri.substr(scheme.size(), path_start == std::string::npos ? std::string::npos
                                                                      : path_start - scheme.size());
        // Port 80 is filled in only when none is written. With a colon or an empty authority
        // ParseURI decides, and it refuses an empty authority.
        if (!authority.empty() && authority.find(':') == std::string::npos) {
            host = authority;
            port = 80;
            path = path_start == std::string::npos ? std::string("/") : uri.substr(path_start);
            return 1;
        }
    }
    return ParseURI(uri, host, port, path);
}

// Success is 0 here and an empty uri gives 1, unlike ParseURI. The port stays text and is not
// checked: "h:90/x" gives h, 90 and /x.
int StringUtils::ParseRelayURI(const std::string& uri, std::string& host, std::string& port,
                               std::string& path) {
    if (uri.empty()) return 1;
    std::string::size_type start = uri.compare(0, 7, "http://") == 0 ? 7 : 0;
    std::string::size_type path_start = uri.find('/', start);
    std::string authority;
    if (path_start == std::string::npos) {
        authority = uri.substr(start);
        path = "/";
    } else {
        authority = uri.substr(start, path_start - start);
        path = uri.substr(path_start);
    }
    std::string::size_type colon = authority.find(':');
    if (colon == std::string::npos) {
        host = authority;
        port = "80";
    } else {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    return 0;
}

// Escapes the space, ASCII punctuation and byte 0x7F, so "/" becomes %2F and "%" becomes %25;
// escaping twice therefore changes the text again. Letters, digits, bytes below 0x20 and bytes
// from 0x80 pass unchanged.
void StringUtils::EscapeURI(const std::string& in, std::string& out) {
    if (in.empty()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Empty String");
        return;
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(in.size() * 3);
    for (char ch : in) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool escape = (c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
                      (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7F);
        if (escape) {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xF];
        } else {
            escaped += ch;
        }
    }
    // The result was built apart, so in and out may be the same string.
    out.swap(escaped);
}

void StringUtils::TrimString(std::string& text) {
    TrimStringOnRight(text);
    TrimStringOnLeft(text);
}

void StringUtils::TrimStringOnLeft(std::string& text) {
    std::string::size_type i = 0;
    while (i < text.size() && IsWhiteSpace(text[i])) ++i;
    text.erase(0, i);
}

void StringUtils::TrimStringOnRight(std::string& text) {
    std::string::size_type n = text.size();
    while (n > 0 && IsWhiteSpace(text[n - 1])) --n;
    text.resize(n);
}

// The haystack needs no terminating zero, and zero bytes inside it do not stop the search; the
// needle must be terminated. The result points into the haystack.
const char* StringUtils::StrNStr(const char* haystack, unsigned length, const char* needle) {
    if (haystack == nullptr || needle == nullptr || length == 0) return nullptr;
    std::size_t needle_length = std::strlen(needle);
    if (needle_length == 0 || length < needle_length) return nullptr;
    return static_cast<const char*>(memmem(haystack, length, needle, needle_length));
}

char* StringUtils::StrDup(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid input");
        return nullptr;
    }
    std::size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Memory allocation failed");
        return nullptr;
    }
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Copies up to the first zero byte, so text holding one comes back shorter. Unlike StrDup, it
// refuses empty text without a log line.
char* StringUtils::GetValue(const std::string& text) {
    if (text.empty()) return nullptr;
    std::size_t n = std::strlen(text.c_str());
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Memory allocation failed");
        return nullptr;
    }
    std::memcpy(copy, text.c_str(), n + 1);
    return copy;
}

int StringUtils::GetHashValue(const std::string& in, std::string& out) {
    if (in.empty()) return 0;
    std::uint32_t h = 0;
    for (char ch : in) {
        // Each byte as a signed char, widened with its sign: the names the content server
        // publishes are built from this value, so it must not change.
        std::int32_t widened = static_cast<signed char>(ch);
        // Unsigned arithmetic wraps at 32 bits. For "ab" the first step gives 97; then 97 * 33 =
        // 3201, and 3201 ^ 98 = 3299, so out becomes "3299".
        h = (h * 33u) ^ static_cast<std::uint32_t>(widened);
    }
    // A zero hash is reported like empty input, and out keeps its old value.
    if (h == 0) return 0;
    out = std::to_string(h);
    return 1;
}

}  // namespace utils
}  // namespace qnd_upnp
