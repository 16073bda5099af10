#ifndef QND_TESTS_UTILS_HTTPFEED_H
#define QND_TESTS_UTILS_HTTPFEED_H

// Test helpers: feed bytes to HTTPParser as a receiver does (packet by packet, resetting the
// per-packet verdict) and take a comparable snapshot of the resulting message.

#include "utils/HTTPInfo.h"
#include "utils/HTTPParser.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qnd_test {

/// What a listener can read from a parsed message, plus the parse result.
struct Parsed {
    int rc = 0;
    int state = 0;
    int stage = 0;
    int encoding = 0;
    std::string start_line;
    bool is_request = false;
    int method = 7;
    std::string uri;
    unsigned status_code = 0;
    int major = 0;
    int minor = 0;
    std::uint64_t content_length = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;

    bool operator==(const Parsed& o) const {
        return rc == o.rc && state == o.state && stage == o.stage && encoding == o.encoding &&
               start_line == o.start_line && is_request == o.is_request && method == o.method &&
               uri == o.uri && status_code == o.status_code && major == o.major &&
               minor == o.minor && content_length == o.content_length && fields == o.fields &&
               body == o.body;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Parsed& p) {
    os << "{rc " << p.rc << ", state " << p.state << ", stage " << p.stage << ", encoding "
       << p.encoding << ", start '" << p.start_line << "', req " << p.is_request << ", method "
       << p.method << ", uri '" << p.uri << "', status " << p.status_code << ", HTTP/" << p.major
       << "." << p.minor << ", length " << p.content_length << ", " << p.fields.size()
       << " fields, body " << p.body.size() << " bytes}";
    return os;
}

/// Snapshot of a message; takes its body.
inline Parsed Snapshot(int rc, boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& info) {
    Parsed p;
    p.rc = rc;
    p.state = info->GetState();
    p.stage = info->GetStatus();
    p.encoding = info->GetEncodingType();
    info->GetStartLine(p.start_line);
    p.is_request = info->IsRequest();
    p.method = info->GetRequestType();
    info->GetURI(p.uri);
    p.status_code = info->GetStatusCode();
    info->GetHTTPVersion(p.major, p.minor);
    p.content_length = info->GetContentLength();
    std::vector<qnd_upnp::utils::NameValue*> fields;
    info->GetHeader(fields);
    for (const qnd_upnp::utils::NameValue* f : fields) p.fields.emplace_back(f->name, f->value);
    info->ReadBody(p.body);
    return p;
}

/// Feeds `bytes` cut at the given offsets (ascending, inside the text) into `info` as a
/// receiver does: parse, reset the verdict, stop at the first failure. Returns the last result.
inline int FeedInto(const std::string& bytes, const std::vector<std::size_t>& cuts,
                    boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& info) {
    int rc = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
        if (to <= from) continue;
        unsigned length = static_cast<unsigned>(to - from);
        rc = qnd_upnp::utils::HTTPParser::Parse(bytes.data() + from, length, info);
        info->SetParsingStatus(qnd_upnp::utils::PARSING_CONTINUE);
        if (rc != 0) break;
        from = to;
    }
    return rc;
}

/// Feeds into a fresh message and takes its snapshot.
inline Parsed Feed(const std::string& bytes, const std::vector<std::size_t>& cuts = {}) {
    boost::shared_ptr<qnd_upnp::utils::HTTPInfo> info(new qnd_upnp::utils::HTTPInfo);
    int rc = FeedInto(bytes, cuts, info);
    return Snapshot(rc, info);
}

/// Offsets that cut `bytes` into packets of `size` bytes.
inline std::vector<std::size_t> EveryNBytes(std::size_t total, std::size_t size) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = size; at < total; at += size) cuts.push_back(at);
    return cuts;
}

/// Contents of a file under the test data folder.
inline std::string ReadDataFile(const std::string& name) {
    std::ifstream in(std::string(QND_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace qnd_test

#endif
