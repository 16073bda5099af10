/*
 * Reads the headers and URIs of content requests and fills the response records that answer them.
 * Further headers live in singly linked lists of C-allocated nodes: both Add functions build a
 * node with copied texts and append it, and the lookups walk the same kind of list. Caption and
 * contentFeatures values are derived from a ContentInfo record and then go through that append
 * path. A refused request ends in SendErrorResponse, which gives up the request record before a
 * fresh response is built, sent and freed.
 */
#include "content_server/ContentHeaders.h"

#include "streaming/StreamingInterface.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include <cstdlib>
#include <cstring>
#include <list>

using qnd_upnp::streaming::ReqHeaderInfo;
using qnd_upnp::streaming::ResHeaderInfo;
using qnd_upnp::streaming::stArgument;
using qnd_upnp::utils::StringUtils;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

namespace lontavo {
namespace mrcp {

char const* const kRelayContentFeatures = "DLNA.ORG_OP=01;DLNA.ORG_CI=0";

namespace {

// The vendor's DIDL-S flags of generated documents, by media kind.
char const kDidlsImage[] =
    "CORVANE.COM_PN=QOR_DIDL_S_IMAGE;CORVANE.COM_DIDL_S_IMAGE=1;CORVANE.COM_DIDLSIMAGE=1";
char const kDidlsAudio[] =
    "DLNA.ORG_OP=01;CORVANE.COM_PN=QOR_DIDL_S_AUDIO;CORVANE.COM_DIDL_S_AUDIO=1;"
    "CORVANE.COM_DIDLSAUDIO=1";
char const kDidlsVideo[] =
    "DLNA.ORG_OP=01;CORVANE.COM_PN=QOR_DIDL_S_VIDEO;CORVANE.COM_DIDL_S_VIDEO=1;"
    "CORVANE.COM_DIDLSVIDEO=1";

// A new further-header node with copies of both texts, or null.
stArgument* NewArgument(std::string const& name, std::string const& value) {
    // An empty name is refused before anything is allocated, so there is nothing to undo.
    if (name.empty()) return nullptr;
    // The zeroed memory matters: next starts as null, which ends the list, and both text pointers
    // have a defined value for the cleanup below.
    stArgument* node = static_cast<stArgument*>(std::calloc(1, sizeof(stArgument)));
    if (node != nullptr) {
        node->name = StringUtils::StrDup(name.c_str());
        node->value = StringUtils::StrDup(value.c_str());
    }
    // One test covers a failed node and either failed copy. Free accepts null, so whichever copy
    // did succeed is released together with the node.
    if (node == nullptr || node->name == nullptr || node->value == nullptr) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Memory allocation failed!");
        if (node != nullptr) {
            std::free(node->name);
            std::free(node->value);
            std::free(node);
        }
        return nullptr;
    }
    return node;
}

// Moves along the addresses of the links rather than the nodes, so an empty list and the end of a
// long one are the same case: the null link found is overwritten. Order of insertion is kept, and
// the node then belongs to the list.
void Append(stArgument** list, stArgument* node) {
    while (*list != nullptr) list = &(*list)->next;
    *list = node;
}

}  // namespace

// Returns false with value untouched when there is no record or the item type has no rule; callers
// then leave the header out.
bool GetContentFeatures(boost::shared_ptr<ContentInfo> const& info,
                        profile_utils::Item::ItemType const& item_type, std::string& value) {
    if (!info) return false;
    std::string from_protocol;
    if (!info->protocol_info_.empty()) {
        // The last colon starts the fourth protocolInfo field:
        // "http-get:*:audio/mpeg:DLNA.ORG_OP=01" gives "DLNA.ORG_OP=01". A text without a colon is
        // taken whole for relay records and ignored for others, which then fall back to the
        // default of their type.
        std::string::size_type colon = info->protocol_info_.rfind(':');
        if (colon != std::string::npos) {
            from_protocol = info->protocol_info_.substr(colon + 1);
        } else if (info->content_type_ == MRCP_RELAY_CONTENT) {
            from_protocol = info->protocol_info_;
        }
    }
    // Searched as a substring, so a type with parameters such as "text/xml; charset=utf-8" also
    // counts as a document.
    bool document = info->mime_type_.find("text/xml") != std::string::npos;
    switch (item_type) {
        case profile_utils::Item::AUDIO:
            value = document ? kDidlsAudio
                             : (!from_protocol.empty() ? from_protocol : "DLNA.ORG_OP=01");
            return true;
        case profile_utils::Item::VIDEO:
            value = document ? kDidlsVideo
                             : (!from_protocol.empty() ? from_protocol : "DLNA.ORG_OP=01");
            return true;
        case profile_utils::Item::IMAGE:
            value = document ? kDidlsImage : (!from_protocol.empty() ? from_protocol : "*");
            return true;
        default:
            return false;
    }
}

// The result points into the node found, so it is valid only as long as the header list is. Null
// can mean that the header is absent or that it has no value.
char const* GetContentFeatures(stArgument const* headers) {
    for (; headers != nullptr; headers = headers->next) {
        if (headers->name != nullptr && std::strcmp(headers->name, "contentFeatures.dlna.org") == 0)
            return headers->value;
    }
    return nullptr;
}

// The header is optional: without a chosen value nothing is added, and a failed append is only
// logged, so the response can still be sent. The request is merely required to exist; none of its
// fields are read.
void AddContentFeaturesInResponseHeader(boost::shared_ptr<ContentInfo> const& info,
                                        ReqHeaderInfo const* request,
                                        profile_utils::Item::ItemType const& item_type,
                                        ResHeaderInfo* response) {
    if (request == nullptr || response == nullptr) return;
    std::string value;
    if (!GetContentFeatures(info, item_type, value)) return;
    if (!AddAdditionalHeaderInResponse("contentFeatures.dlna.org", value, response)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Adding addtional header in response failed!");
    }
}

// A request without the header passes. With it, "1" passes, "2" is logged but still passes, and
// "abc" fails because it can't be converted.
bool CheckCaptionInfo(ReqHeaderInfo const* request) {
    if (request == nullptr) return false;
    std::string value;
    if (!GetRequestDlnaHeaders(request->additional_headers, "getCaptionInfo.qor", value))
        return true;
    try {
        if (boost::lexical_cast<int>(value) != 1) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid header getCaptionInfo.qor");
        }
        return true;
    } catch (boost::bad_lexical_cast const&) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid Val, can not convert to int");
        return false;
    }
}

bool AddCaptionInfoInResponseHeader(std::string const& address, int const& port,
                                    boost::shared_ptr<ContentInfo> const& info,
                                    ReqHeaderInfo const* request, ResHeaderInfo* response) {
    if (request == nullptr || response == nullptr || !info) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Header info is empty.");
        return false;
    }
    // True here means that nothing went wrong, not that a header was added; the same holds for the
    // returns below for an empty list or token.
    if (info->item_type_ != profile_utils::Item::VIDEO) return true;
    if (!CheckCaptionInfo(request)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "CheckCaptionInfo failed.");
        return false;
    }
    std::list<std::string> captions;
    {
        // The caption list can change while the record is published, so it is copied under the
        // lock. The search, formatting and logging then run on the copy without holding up the
        // other users of the mutex.
        boost::mutex::scoped_lock lock(map_mutex_);
        captions = info->caption_list_;
    }
    if (captions.empty()) return true;
    // The first caption is the fallback. For "a.srt", "b.SMI", "c.smi" the loop picks "b.SMI", as
    // case is ignored and the first match ends it.
    std::string token = captions.front();
    for (std::string const& one : captions) {
        if (boost::algorithm::icontains(one, ".smi")) {
            token = one;
            break;
        }
    }
    if (token.empty()) return true;
    if (token[0] == '/') token.erase(0, 1);
    std::string uri = (boost::format("http://%s:%d/%s") % address % port % token).str();
    if (!AddAdditionalHeaderInResponse("CaptionInfo.qor", uri, response)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Adding addtional header in response failed!");
        return false;
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Caption URI %s", uri.c_str());
    return true;
}

// Sets status on every path, so the caller can pass it straight to an error answer when false is
// returned.
bool ValidateHeader(ReqHeaderInfo const* request, int& status) {
    if (request == nullptr || request->uri == nullptr) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "URI not found in header!");
        status = 400;
        return false;
    }
    if (!CheckHostField(request)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "CheckHostField failed!");
        status = 400;
        return false;
    }
    status = 200;
    return true;
}

bool CheckHostField(ReqHeaderInfo const* request) {
    if (request == nullptr) return false;
    if (request->host == nullptr && request->http_version != qnd_upnp::streaming::HTTP_1_0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                "There is no HOST field, even if it isn't HTTP 1.0 request");
        return false;
    }
    return true;
}

// On false, value keeps what the caller had in it. A header that is present without a value counts
// as found and gives an empty string.
bool GetRequestDlnaHeaders(stArgument const* headers, std::string const& name, std::string& value) {
    if (headers == nullptr || name.empty()) return false;
    for (; headers != nullptr; headers = headers->next) {
        if (headers->name != nullptr && boost::algorithm::iequals(headers->name, name)) {
            value = headers->value != nullptr ? headers->value : "";
            return true;
        }
    }
    return false;
}

bool AddAdditionalHeaderInRequest(std::string const& name, std::string const& value,
                                  ReqHeaderInfo* request) {
    if (request == nullptr || name.empty()) return false;
    stArgument* node = NewArgument(name, value);
    if (node == nullptr) return false;
    Append(&request->additional_headers, node);
    return true;
}

bool AddAdditionalHeaderInResponse(std::string const& name, std::string const& value,
                                   ResHeaderInfo* response) {
    if (response == nullptr || name.empty()) return false;
    stArgument* node = NewArgument(name, value);
    if (node == nullptr) return false;
    Append(&response->additional_headers, node);
    return true;
}

void AddConnectionInResponseHeader(ResHeaderInfo* response) {
    if (response == nullptr) return;
    // Releases an earlier value before the pointer is replaced, so repeated calls don't leak; free
    // does nothing for null.
    std::free(response->connection);
    response->connection = StringUtils::StrDup("close");
    if (response->connection == nullptr) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Memory allocation failed!");
    }
}

bool SetChunkedResponseIfAsked(qnd_upnp::streaming::ReqHeaderInfo const* request,
                               qnd_upnp::streaming::ResHeaderInfo* response) {
    // Both records must exist, as neither pointer is checked here. All three conditions must hold;
    // otherwise the response is left as it was.
    if (request->http_version != qnd_upnp::streaming::HTTP_1_1 ||
        request->transfer_encoding == nullptr ||
        !boost::algorithm::iequals(request->transfer_encoding, "chunked")) {
        return false;
    }
    // In HTTP a chunked body carries its own end, so no length is announced beside it.
    response->content_length = 0;
    response->transfer_encoding = StringUtils::StrDup("chunked");
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "Setting chunked response");
    return true;
}

int SendStatusResponse(int listener_id, int session_id, unsigned status,
                       char const* content_range) {
    ResHeaderInfo* response = static_cast<ResHeaderInfo*>(std::malloc(sizeof(ResHeaderInfo)));
    if (response == nullptr) return STREAMING_ALLOC_FAILED;
    // Malloc leaves the fields undefined, so the record must be initialized before any of them is
    // set or the free functions see it.
    qnd_upnp::streaming::InitializeResponseInfo(response);
    response->http_version = qnd_upnp::streaming::HTTP_1_1;
    response->status_code = status;
    AddConnectionInResponseHeader(response);
    // A Content-Range that can't be added is only logged; the status answer still goes out.
    if (content_range != nullptr &&
        !AddAdditionalHeaderInResponse("Content-Range", content_range, response)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Adding addtional header in response failed!");
    }
    int rc = qnd_upnp::streaming::SendHTTPResponse(listener_id, session_id, response, true);
    // The record is released whether or not the send succeeded, so the caller gets only the result
    // code.
    qnd_upnp::streaming::FreeResponseHeader(response);
    return rc;
}

bool SendErrorResponse(ReqHeaderInfo* request, int listener_id, int session_id, unsigned status,
                       char const* content_range) {
    // Freed first, so the record is gone on both return paths. Anything needed from it must be
    // read before the call, and content_range must not point into it, since it is used afterwards.
    qnd_upnp::streaming::FreeRequestHeader(request);
    if (SendStatusResponse(listener_id, session_id, status, content_range) != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Response Sending Failed");
        return false;
    }
    return true;
}

bool GetPath(std::string const& uri, std::string& path) {
    if (uri.empty()) return false;
    std::string rest = uri;
    if (boost::algorithm::istarts_with(rest, "http://")) {
        rest.erase(0, 7);
    } else if (boost::algorithm::istarts_with(rest, "https://")) {
        rest.erase(0, 8);
    } else if (rest[0] == '/') {
        rest.erase(0, 1);
    }
    std::string::size_type slash = rest.find('/');
    if (slash == std::string::npos) return false;
    path = rest.substr(slash);
    return true;
}

bool GetRelayId(char* uri, std::string& relay_id) {
    if (uri == nullptr) return false;
    // Cutting comes before decoding, so an escaped "%3F" inside a token survives as a character of
    // it instead of ending it. Without either mark, strcspn gives the length and the terminator is
    // just rewritten. The caller's buffer is changed and must be writable.
    uri[std::strcspn(uri, "?#")] = '\0';
    qnd_upnp::streaming::UnEscapeURI(uri);
    std::string text = uri;
    if (!text.empty() && text[0] == '/') {
        text.erase(0, 1);
    } else if (boost::algorithm::starts_with(text, "http://") ||
               boost::algorithm::starts_with(text, "https://")) {
        text.erase(0, text.find("//") + 2);
        std::string::size_type slash = text.find('/');
        if (slash == std::string::npos) return false;
        text.erase(0, slash + 1);
    }
    if (text.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Path is empty.");
        return false;
    }
    relay_id = text;
    return true;
}

bool GetDnsFromWebUri(std::string const& uri, std::string& host, int* port) {
    std::string::size_type scheme = uri.find("http://");
    std::string::size_type begin = std::string::npos;
    if (scheme != std::string::npos) {
        begin = scheme + 7;
    } else if ((scheme = uri.find("https://")) != std::string::npos) {
        begin = scheme + 8;
    }
    if (begin == std::string::npos || port == nullptr) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "protocol scheme not found...");
        return false;
    }
    // The authority runs up to the first slash after the scheme, or to the end of the text when
    // there is none.
    std::string::size_type slash = uri.find('/', begin);
    std::string authority =
        uri.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
    std::string::size_type colon = authority.find(':');
    int number = 80;
    if (colon != std::string::npos) {
        try {
            number = boost::lexical_cast<int>(authority.substr(colon + 1));
        } catch (boost::bad_lexical_cast const&) {
            number = -1;
        }
        if (number < 1 || number > 65535) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "atoi failed!");
            return false;
        }
        authority.erase(colon);
    }
    // Both outputs are written only after every check has passed, so a failed call leaves the
    // caller's host and port as they were.
    host = authority;
    *port = number;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "DNS :%s", host.c_str());
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Port :%d", *port);
    return true;
}

void MrcpTrimString(std::string& text) {
    StringUtils::TrimString(text);
}

void MrcpTrimStringOnLeft(std::string& text) {
    StringUtils::TrimStringOnLeft(text);
}

void MrcpTrimStringOnRight(std::string& text) {
    StringUtils::TrimStringOnRight(text);
}

}  // namespace mrcp
}  // namespace lontavo
