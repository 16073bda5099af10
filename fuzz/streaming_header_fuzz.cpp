// Peer bytes through the streaming engine's header records: a parsed request or response
// becomes a record (FormRequestHeaderInfo, FormResponseHeaderInfo), and the record is formed
// back into header text. Whatever the peer sent, forming either refuses the record or gives a
// header whose only empty line is its end, with every field a line of its own (nothing a peer
// sends can inject a line), and a length that is never negative. The request target also goes
// through UnEscapeURI, and the body through chunk framing, whose size stays within its bound.
//
// Input: byte 0 bit 0 chooses request (0) or response (1); the rest is the message.

#include "streaming/HeaderInfo.h"
#include "streaming/StreamingRecords.h"
#include "utils/HTTPInfo.h"
#include "utils/HTTPParser.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace qnd_upnp::streaming;
using qnd_upnp::utils::HTTPInfo;
using qnd_upnp::utils::HTTPParser;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// A formed header: lines end in CR LF, no CR or LF elsewhere, one empty line, at the end.
void CheckFormed(std::string const& text) {
    Check(text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0);
    Check(text.find("\r\n\r\n") == text.size() - 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') Check(i + 1 < text.size() && text[i + 1] == '\n');
        if (text[i] == '\n') Check(i > 0 && text[i - 1] == '\r');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    bool response = (data[0] & 1) != 0;
    std::string message(reinterpret_cast<const char*>(data + 1), size - 1);
    boost::shared_ptr<HTTPInfo> info(new HTTPInfo());
    if (HTTPParser::Parse(message.data(), static_cast<unsigned>(message.size()), info) != 0) {
        return 0;
    }
    if (info->GetStatus() < 2) return 0;
    if (response) {
        ResHeaderInfo* record = FormResponseHeaderInfo(info);
        Check(record != nullptr);
        Check(record->content_length >= 0);
        record->http_version = HTTP_1_1;
        if (GetStatusString(record->status_code) == nullptr) record->status_code = 200;
        ResHeaderInfo const* formed = record;
        std::string text;
        if (FormResHeader(formed, text) == 0) CheckFormed(text);
        std::string value;
        GetResponseAdditionalHeaders(record->additional_headers, "contentFeatures.dlna.org", value);
        FreeResponseHeader(record);
    } else {
        ReqHeaderInfo* record = FormRequestHeaderInfo(info);
        if (record == nullptr) return 0;  // a request line without a target
        Check(record->content_length >= 0);
        if (record->request_type > 2) record->request_type = 0;
        ReqHeaderInfo const* formed = record;
        std::string text;
        if (FormReqHeader(formed, text) == 0) CheckFormed(text);
        std::size_t length = std::strlen(record->uri);
        UnEscapeURI(record->uri);
        Check(std::strlen(record->uri) <= length);
        FreeRequestHeader(record);
    }
    unsigned body_length = 0;
    char* body = info->GetBody(body_length);
    if (body != nullptr) {
        unsigned long long framed = 0;
        char* chunks = FormChunkedPayload(body, body_length, true, framed);
        Check(chunks != nullptr);
        Check(framed <= CalculateChunkedBufferLength(body_length, true));
        Check(framed >= static_cast<unsigned long long>(body_length) + 5);
        std::free(chunks);
        std::free(body);
    }
    return 0;
}
