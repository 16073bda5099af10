#include "renderer_cp/DidlLiteWriter.h"

#include "control/DIDLPropertyTable.h"
#include "renderer_cp/MRCPSettings.h"
#include "renderer_cp/Mrcp.h"
#include "renderer_cp/MrcpUtils.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <boost/algorithm/string/trim.hpp>

#include <cctype>
#include <string>

namespace lontavo {
namespace mrcp {

using profile_utils::ItemRes;
using profile_utils::MediaItem;
using profile_utils::PlayItem;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_MRCP;

namespace {

const char kCrLf[] = "\r\n";
const char kDidlNamespace[] = "urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/";
const char kDcNamespace[] = "http://purl.org/dc/elements/1.1/";
const char kUpnpNamespace[] = "urn:schemas-upnp-org:metadata-1-0/upnp/";
const char kDlnaNamespace[] = "urn:schemas-dlna-org:metadata-1-0/";
const char kFooter[] = "</DIDL-Lite>";
const char kItemEnd[] = "</item>\r\n";

// A record value as element text or attribute value: escaped once.
std::string Text(const std::string& value) {
    std::string out;
    EscapeMetaDataValue(1, value, out);
    return out;
}

// The start tag of documents that carry only standard elements.
std::string HeaderA() {
    return std::string("<DIDL-Lite xmlns=\"") + kDidlNamespace + "\" xmlns:dc=\"" + kDcNamespace +
           "\" xmlns:upnp=\"" + kUpnpNamespace + "\">";
}

// The start tag of documents that may carry the maker's extension elements.
std::string HeaderB() {
    return std::string("<DIDL-Lite xmlns=\"") + kDidlNamespace + "\" xmlns:dc=\"" + kDcNamespace +
           "\" xmlns:upnp=\"" + kUpnpNamespace + "\" xmlns:dlna=\"" + kDlnaNamespace +
           "\" xmlns:qor=\"" + Text(GetMRCPSettings().dlna_extension_namespace) + "\">" + kCrLf;
}

// name="value" with the value escaped, or nothing for an empty value.
std::string Attribute(const char* name, const std::string& value) {
    if (value.empty()) return std::string();
    return std::string(name) + "=\"" + Text(value) + "\"";
}

// One res element: the protocolInfo, then the places of resolution, size, duration, bitrate and
// importUri (each empty when the resource has no such value, the blanks kept), then the URI.
void AppendResource(const std::string& protocolInfo, const ItemRes& res, std::string& out) {
    out += "<res protocolInfo=\"" + Text(protocolInfo) + "\" ";
    out += Attribute("resolution", res.resolution) + " ";
    out += (res.size > 0 ? "size=\"" + std::to_string(res.size) + "\"" : std::string()) + " ";
    out += Attribute("duration", res.duration) + " ";
    out += Attribute("bitrate", res.bitrate) + " ";
    out += Attribute("importUri", res.importUri) + " >";
    out += Text(res.uri) + "</res>" + kCrLf;
}

// The protocolInfo a resource is written with: its own, or one formed from its MIME type.
std::string ProtocolInfoOf(const ItemRes& res) {
    if (!res.protocolInfo.empty()) return res.protocolInfo;
    return "http-get:*:" + res.mime_type +
           (res.mime_type.find("image") != std::string::npos ? ":*" : ":DLNA.ORG_OP=01");
}

// A property name that can stand as an element name: no blank, markup or quote in it.
bool IsElementName(const std::string& name) {
    return !name.empty() && name.find_first_of(" \t\r\n<>&\"'/=") == std::string::npos;
}

// The escaped title cut to what the property check allows, never inside an entity.
bool CutTitle(std::string& title) {
    if (qnd_upnp::cp_utils::ValidateDIDLProperty("dc:title", title) != QND_SUCCESS) return false;
    const std::string::size_type amp = title.rfind('&');
    if (amp != std::string::npos && title.find(';', amp) == std::string::npos) title.erase(amp);
    return true;
}

std::string UpperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The subtitle elements, one group per entry in key order.
void AppendCaptions(const CaptionUris& captions, std::string& out) {
    for (const CaptionUris::value_type& caption : captions) {
        const std::string kind = UpperCase(caption.first);
        const std::string uri = Text(caption.second);
        if (kind == "SMI") {
            out += "<qor:CaptionInfo>" + uri + "</qor:CaptionInfo>" + kCrLf;
            out += "<qor:CaptionInfoEx qor:type=\"SMI\">" + uri + "</qor:CaptionInfoEx>" + kCrLf;
        } else {
            out += "<qor:CaptionInfoEx qor:type=\"" + Text(kind) + "\">" + uri +
                   "</qor:CaptionInfoEx>" + kCrLf;
        }
    }
}

// The opening of the res element of local, web and relayed content, up to and including the
// protocolInfo value (unclosed) when there is a MIME type, or the whole start tag without one.
std::string ContentResourceStart(const ContentMetaData& content, bool* open) {
    const bool isPublic = content.content_kind == 2;
    *open = !content.mime_type.empty();
    if (content.mime_type.empty()) return isPublic ? "<res qor:URIType=\"public\">" : "<res>";
    const std::string mime = Text(content.mime_type);
    if (content.mime_type.find("image") != std::string::npos)
        return "<res qor:URIType=\"public\" protocolInfo=\"http-get:*:" + mime + ":*";
    if (isPublic)
        return "<res qor:URIType=\"public\" protocolInfo=\"http-get:*:" + mime + ":DLNA.ORG_OP=01";
    return "<res protocolInfo=\"http-get:*:" + mime + ":DLNA.ORG_OP=01";
}

// The item start and title (and class) of local, web and relayed content.
std::string ContentItemStart(const ContentMetaData& content) {
    std::string out = std::string("<item id=\"1\" parentID=\"0\">") + kCrLf + "<dc:title>" +
                      Text(content.title) + "</dc:title>" + kCrLf;
    if (!content.upnp_class.empty())
        out += "<upnp:class>" + Text(content.upnp_class) + "</upnp:class>" + kCrLf;
    return out;
}

}  // namespace

void GenerateThumbnailMetaData(const MediaItem& item, std::string& out) {
    if (item.thumbnails.empty()) return;
    const ItemRes& thumbnail = item.thumbnails.front();
    if (boost::algorithm::trim_copy(thumbnail.uri).empty()) return;
    if (item.item_type == profile_utils::Item::AUDIO) {
        out += "<upnp:albumArtURI>" + Text(thumbnail.uri) + "</upnp:albumArtURI>" + kCrLf;
        return;
    }
    const std::string protocolInfo = boost::algorithm::trim_copy(thumbnail.protocolInfo);
    if (protocolInfo.empty()) return;
    AppendResource(protocolInfo, thumbnail, out);
}

int GenerateItemMetadata(const MediaItem& item, const CaptionUris& captions, std::string& out) {
    std::string title = Text(item.title);
    if (!CutTitle(title)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                "checking of the DIDL Lite properties of the request failed..!");
        return QND_FAILURE;
    }
    out = "<item id=\"" + Text(item.objectID) + "\" parentID=\"" + Text(item.parentID) +
          "\" restricted=\"0\">" + kCrLf + "<dc:title>" + title + "</dc:title>" + kCrLf +
          "<upnp:class>" + Text(item.upnp_class) + "</upnp:class>" + kCrLf + "<dc:date>" +
          Text(item.date) + "</dc:date>" + kCrLf;
    for (const ItemRes& res : item.resources)
        if (!res.uri.empty()) AppendResource(ProtocolInfoOf(res), res, out);
    for (const profile_utils::Attribute& property : item.properties) {
        // A name that is no element name would turn into markup of its own.
        if (!IsElementName(property.name)) continue;
        out +=
            "<" + property.name + ">" + Text(property.value) + "</" + property.name + ">" + kCrLf;
    }
    if (item.item_type != profile_utils::Item::AUDIO ||
        out.find("upnp:albumArtURI") == std::string::npos)
        GenerateThumbnailMetaData(item, out);
    AppendCaptions(captions, out);
    out += kItemEnd;
    return QND_SUCCESS;
}

int GenerateServerIconInfo(const PlayItem& item, std::string& out) {
    for (const profile_utils::ServerIconInfo& icon : item.server_icons) {
        if (icon.url.empty()) continue;
        out += "<qor:deviceIcon mimetype=\"" + Text(icon.mime_type) + "\" width=\"" +
               Text(icon.width) + "\" height=\"" + Text(icon.height) + "\" depth=\"" +
               Text(icon.depth) + "\">" + Text(icon.url) + "</qor:deviceIcon>" + kCrLf;
    }
    std::string name = item.server_name;
    if (name.empty()) Mrcp::GetInstance()->GetUserAgent(name);
    if (!name.empty())
        out += "<qor:deviceFriendlyName>" + Text(name) + "</qor:deviceFriendlyName>" + kCrLf;
    return QND_SUCCESS;
}

int CreateMetaData(const MediaItem& item, std::string& out) {
    out = HeaderA();
    std::string text;
    if (GenerateItemMetadata(item, CaptionUris(), text) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "GenerateItemMetadata failed.!");
        return QND_FAILURE;
    }
    out += text + kFooter;
    return QND_SUCCESS;
}

int CreateMetaData(const std::list<MediaItem>& items, std::string& out) {
    out = HeaderA();
    for (const MediaItem& item : items) {
        std::string text;
        if (GenerateItemMetadata(item, CaptionUris(), text) == QND_SUCCESS) out += text;
    }
    out += kFooter;
    return QND_SUCCESS;
}

int CreateMetaDataWithDmsIcon(const PlayItem& item, const CaptionUris& captions, std::string& out) {
    out = HeaderB();
    for (const MediaItem& media : item.items) {
        std::string text;
        if (GenerateItemMetadata(media, captions, text) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "generation of metadata for item failed.!");
            return QND_FAILURE;
        }
        out += text;
    }
    GenerateServerIconInfo(item, out);
    out += kFooter;
    return QND_SUCCESS;
}

int CreateMetaDataWithDmsIcon(const std::list<PlayItem>&, std::string&) {
    return QND_SUCCESS;
}

void CreateContentMetaData(const ContentMetaData& content, std::string& out) {
    out = HeaderB() + ContentItemStart(content);
    const AlbumDetailsInformation& album = content.album;
    if (!album.date.empty()) out += "<dc:date>" + Text(album.date) + "</dc:date>" + kCrLf;
    if (!album.genre.empty()) out += "<upnp:genre>" + Text(album.genre) + "</upnp:genre>" + kCrLf;
    if (!album.album_artist.empty())
        out += "<upnp:artist role=\"AlbumArtist\">" + Text(album.album_artist) + "</upnp:artist>" +
               kCrLf;
    if (!album.album.empty()) out += "<upnp:album>" + Text(album.album) + "</upnp:album>" + kCrLf;
    bool open = false;
    out += ContentResourceStart(content, &open);
    if (open)
        out += album.duration.empty() ? "\">" : "\" duration=\"" + Text(album.duration) + "\">";
    out += Text(content.uri) + "</res>" + kCrLf;
    AppendCaptions(content.captions, out);
    if (!content.album_art_uri.empty())
        out += "<upnp:albumArtURI>" + Text(content.album_art_uri) + "</upnp:albumArtURI>" + kCrLf;
    out += std::string(kItemEnd) + kFooter;
}

void CreateNextContentMetaData(const ContentMetaData& content, std::string& out) {
    out = HeaderB() + ContentItemStart(content);
    bool open = false;
    out += ContentResourceStart(content, &open);
    if (open) out += "\">";
    out += Text(content.uri) + "</res></item>" + kFooter;
}

}  // namespace mrcp
}  // namespace lontavo
