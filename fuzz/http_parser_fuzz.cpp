// Feeds arbitrary bytes to HTTPParser in arbitrary packets and checks that the message comes out
// the same as when the bytes arrive in one packet, and that a complete message holds exactly the
// body its delimitation gives.
//
// Input: byte 0 chooses the receiver (bits 0-1: 0 stream, 1 stream whose response runs until
// close, 2 datagram, 3 stream that never resets the per-packet verdict); byte 1 is a count k;
// the next k bytes are packet lengths minus one, used in turn (k == 0: one byte per packet); the
// rest is the message.

#include "utils/HTTPInfo.h"
#include "utils/HTTPParser.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using qnd_upnp::utils::HTTPInfo;
using qnd_upnp::utils::HTTPParser;
using qnd_upnp::utils::NameValue;

namespace {

typedef boost::shared_ptr<HTTPInfo> InfoPtr;

struct Outcome {
    int rc = 0;
    int state = 0;
    int encoding = 0;
    std::string start_line;
    unsigned status_code = 0;
    int method = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
    std::uint64_t content_length = 0;
};

void Check(bool ok) {
    if (!ok) std::abort();
}

Outcome Take(int rc, InfoPtr& info) {
    Outcome o;
    o.rc = rc;
    o.state = info->GetState();
    o.encoding = info->GetEncodingType();
    info->GetStartLine(o.start_line);
    o.status_code = info->GetStatusCode();
    o.method = info->GetRequestType();
    o.content_length = info->GetContentLength();
    std::vector<NameValue*> fields;
    info->GetHeader(fields);
    for (const NameValue* f : fields) o.fields.emplace_back(f->name, f->value);
    // GetBody takes every piece; ReadBody afterwards must find none.
    unsigned size = 0;
    std::uint64_t held = info->GetProcessedBodySize();
    char* body = info->GetBody(size);
    Check(size == held);
    if (body != nullptr) {
        o.body.assign(body, size);
        std::free(body);
    }
    info->ReadBody(o.body);
    Check(o.body.size() == held);
    return o;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reference reading of a chunked body: the sum of the chunk sizes up to the last chunk, or -1
// when the chunks do not end properly within the bytes.
long long ChunkedBodyLength(const std::string& body) {
    std::size_t pos = 0;
    long long total = 0;
    for (;;) {
        std::size_t eol = body.find("\r\n", pos);
        if (eol == std::string::npos) return -1;
        unsigned long long size = 0;
        std::size_t i = pos;
        for (; i < eol && HexValue(body[i]) >= 0; ++i) {
            if (size >> 56) return -1;
            size = size * 16 + static_cast<unsigned>(HexValue(body[i]));
        }
        if (i == pos) return -1;
        if (size == 0) return total;
        pos = eol + 2;
        if (body.size() - pos < size + 2) return -1;
        if (body.compare(pos + size, 2, "\r\n") != 0) return -1;
        total += static_cast<long long>(size);
        pos += size + 2;
    }
}

// The body a complete message must hold, from the whole message text.
void CheckDelimitation(const Outcome& o, const std::string& message) {
    if (o.rc != 0 || o.state != 1) return;
    std::size_t header_end = message.find("\r\n\r\n");
    Check(header_end != std::string::npos);
    std::string after = message.substr(header_end + 4);
    switch (o.encoding) {
        case qnd_upnp::utils::BODY_NONE:
            Check(o.body.empty());
            break;
        case qnd_upnp::utils::BODY_CONTENT_LENGTH:
            Check(o.body.size() == o.content_length);
            Check(after.compare(0, o.body.size(), o.body) == 0);
            break;
        case qnd_upnp::utils::BODY_CHUNKED:
            Check(ChunkedBodyLength(after) == static_cast<long long>(o.body.size()));
            break;
        case qnd_upnp::utils::BODY_UNTIL_CLOSE:
            Check(o.body == after);
            break;
        default:
            Check(false);
    }
}

Outcome Run(const std::string& message, int mode, const std::vector<unsigned>& lengths) {
    InfoPtr info(new HTTPInfo);
    if (mode == 1) info->SetBodyUntilClose(true);
    int rc = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; at < message.size(); ++i) {
        unsigned n = lengths.empty() ? 1u : lengths[i % lengths.size()];
        if (n > message.size() - at) n = static_cast<unsigned>(message.size() - at);
        rc = HTTPParser::Parse(message.data() + at, n, info);
        Check(info->GetParsingStatus() == qnd_upnp::utils::PARSING_DONE);
        if (mode != 3) info->SetParsingStatus(qnd_upnp::utils::PARSING_CONTINUE);
        at += n;
        if (rc != 0) break;
    }
    if (rc == 0 && mode == 1) HTTPParser::CompleteAtEndOfStream(info);
    return Take(rc, info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    int mode = data[0] & 3;
    std::size_t count = data[1];
    if (size < 2 + count) return 0;
    std::vector<unsigned> lengths;
    for (std::size_t i = 0; i < count; ++i) lengths.push_back(data[2 + i] + 1u);
    std::string message(reinterpret_cast<const char*>(data) + 2 + count, size - 2 - count);
    if (message.empty()) return 0;

    if (mode == 2) {
        InfoPtr info(new HTTPInfo);
        int rc =
            HTTPParser::ParseDatagram(message.data(), static_cast<unsigned>(message.size()), info);
        Outcome o = Take(rc, info);
        // A datagram is complete or failed.
        Check((rc == 0 && o.state == 1) || (rc != 0 && o.state == 2));
        CheckDelimitation(o, message);
        return 0;
    }

    Outcome whole = Run(message, mode, {static_cast<unsigned>(message.size())});
    CheckDelimitation(whole, message);
    Outcome split = Run(message, mode, lengths);
    CheckDelimitation(split, message);
    Check(whole.rc == split.rc);
    Check(whole.state == split.state);
    if (whole.rc == 0) {
        Check(whole.encoding == split.encoding);
        Check(whole.start_line == split.start_line);
        Check(whole.status_code == split.status_code);
        Check(whole.method == split.method);
        Check(whole.fields == split.fields);
        Check(whole.body == split.body);
    }
    return 0;
}
