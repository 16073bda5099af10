#ifndef QND_CONTENT_SERVER_CONTENTHEADERS_H
#define QND_CONTENT_SERVER_CONTENTHEADERS_H

#include "content_server/ContentInfo.h"
#include "streaming/HeaderInfo.h"

#include <boost/shared_ptr.hpp>

#include <string>

// The request and response header functions of the content server's sessions: the DLNA
// contentFeatures value, the vendor caption header, request validation, the error answer, the
// further-header lists of the engine's records, and the URI functions of the relay. Texts put
// into a record are C-allocator copies, released with the record by the engine's free
// functions.

namespace lontavo {
namespace mrcp {

/// contentFeatures value for relayed content, whatever its protocolInfo.
extern char const* const kRelayContentFeatures;

/// Chooses the contentFeatures value of a record for an item type: the vendor DIDL-S flags
/// for "text/xml" documents, else the last field of the protocolInfo, else "DLNA.ORG_OP=01"
/// (audio, video) or "*" (image). False (nothing chosen) for other item types.
bool GetContentFeatures(boost::shared_ptr<ContentInfo> const& info,
                        profile_utils::Item::ItemType const& item_type, std::string& value);

/// The value of a further header named exactly "contentFeatures.dlna.org", or null.
char const* GetContentFeatures(qnd_upnp::streaming::stArgument const* headers);

/// Appends "contentFeatures.dlna.org" to the response when a value is chosen.
void AddContentFeaturesInResponseHeader(boost::shared_ptr<ContentInfo> const& info,
                                        qnd_upnp::streaming::ReqHeaderInfo const* request,
                                        profile_utils::Item::ItemType const& item_type,
                                        qnd_upnp::streaming::ResHeaderInfo* response);

/// False for a missing request or a "getCaptionInfo.qor" value that is not a number.
bool CheckCaptionInfo(qnd_upnp::streaming::ReqHeaderInfo const* request);

/// For video with subtitles, appends "CaptionInfo.qor" with the URI (formed with the server's
/// address and port) of the first smi subtitle, else of the first one. False on a missing
/// record, a refused getCaptionInfo.qor or a failed append.
bool AddCaptionInfoInResponseHeader(std::string const& address, int const& port,
                                    boost::shared_ptr<ContentInfo> const& info,
                                    qnd_upnp::streaming::ReqHeaderInfo const* request,
                                    qnd_upnp::streaming::ResHeaderInfo* response);

/// 200 and true for a usable request; 400 and false without URI, or without Host for a
/// version other than HTTP/1.0.
bool ValidateHeader(qnd_upnp::streaming::ReqHeaderInfo const* request, int& status);

/// False for an HTTP/1.1 request without Host.
bool CheckHostField(qnd_upnp::streaming::ReqHeaderInfo const* request);

/// True with the value of the first further header of that name (compared without case).
bool GetRequestDlnaHeaders(qnd_upnp::streaming::stArgument const* headers, std::string const& name,
                           std::string& value);

/// Appends a further header to a request; false for a missing record, an empty name or value.
bool AddAdditionalHeaderInRequest(std::string const& name, std::string const& value,
                                  qnd_upnp::streaming::ReqHeaderInfo* request);

/// Appends a further header to a response; false for a missing record, an empty name or value.
bool AddAdditionalHeaderInResponse(std::string const& name, std::string const& value,
                                   qnd_upnp::streaming::ResHeaderInfo* response);

/// Sets the response's Connection to "close".
void AddConnectionInResponseHeader(qnd_upnp::streaming::ResHeaderInfo* response);

/// For an HTTP/1.1 request that names "chunked" as its Transfer-Encoding, makes the response a
/// chunked one (no Content-Length); true then.
bool SetChunkedResponseIfAsked(qnd_upnp::streaming::ReqHeaderInfo const* request,
                               qnd_upnp::streaming::ResHeaderInfo* response);

/// Sends an answer with HTTP/1.1, the status and "Connection: close" only (and a
/// "Content-Range" of `content_range` when it is given), after which the engine closes the
/// connection; the engine's result.
int SendStatusResponse(int listener_id, int session_id, unsigned status,
                       char const* content_range = nullptr);

/// Frees the request record (the caller must not use it again) and sends the status answer;
/// false when the engine refused it.
bool SendErrorResponse(qnd_upnp::streaming::ReqHeaderInfo* request, int listener_id, int session_id,
                       unsigned status, char const* content_range = nullptr);

/// The request path of an absolute URI (from the '/' after the host, query kept); false
/// without one.
bool GetPath(std::string const& uri, std::string& path);

/// The registry token of a request URI: cut at '?' or '#' and decoded in place, one leading
/// '/' or the scheme and host dropped; false ("Path is empty.") when nothing is left.
bool GetRelayId(char* uri, std::string& relay_id);

/// Host and port of an "http://" or "https://" URI (port 80 when none is given); false
/// without a scheme or for a port that is not a number in 1..65535.
bool GetDnsFromWebUri(std::string const& uri, std::string& host, int* port);

/// Strips white space from both ends, in place.
void MrcpTrimString(std::string& text);
/// Strips white space from the start, in place.
void MrcpTrimStringOnLeft(std::string& text);
/// Strips white space from the end, in place.
void MrcpTrimStringOnRight(std::string& text);

}  // namespace mrcp
}  // namespace lontavo

#endif
