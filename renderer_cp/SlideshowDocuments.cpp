/*
 * Builds the playlist and background-music documents as text appended to the caller's string. For
 * each record a given URI is used as it is, and a local file is turned into one, either by
 * publishing it or, for a local playlist, by naming it relative to the published folder. Values
 * are escaped when they are put into the markup, after any percent-encoding of file names. Both
 * writers stop at the first record they cannot express, so the text is a complete document only
 * when they return QND_SUCCESS.
 */
#include "renderer_cp/SlideshowDocuments.h"

#include "renderer_cp/MrcpUtils.h"
#include "utils/ErrorCodes.h"
#include "utils/MimeTables.h"
#include "utils/QNDLog.h"

#include <boost/format.hpp>

namespace lontavo {
namespace mrcp {

using profile_utils::BGMItem;
using profile_utils::Item;
using profile_utils::PlaylistItem;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_MRCP;

namespace {

const char kNl[] = "\r\n";

// A record value as element text or attribute value: escaped once ("" stays "").
bool Escaped(const std::string& value, std::string& out) {
    return EscapeMetaDataValue(1, value, out) == QND_SUCCESS;
}

// This form drops the result of the escape. GeneratePlayListXml uses the checked form above for
// dates and URIs, where a failed escape must stop the document.
std::string Escaped(const std::string& value) {
    std::string out;
    Escaped(value, out);
    return out;
}

// ` name="value"`, or nothing for an empty value.
std::string OptionalAttribute(const char* name, const std::string& value) {
    if (value.empty()) return std::string();
    return std::string(" ") + name + "=\"" + Escaped(value) + "\"";
}

// Publishes a local file with the MIME type its extension gives (any kind).
bool PublishFile(const LocalPublisher& publish, const std::string& path, std::string& uri) {
    std::string mime;
    const std::string::size_type dot = path.rfind('.');
    profile_utils::GetRepresentativeMimetypeFromFileExtension(
        dot == std::string::npos ? std::string() : path.substr(dot + 1), "", mime);
    // Clearing first means that a publisher which returns true without setting a URI is still seen
    // as failed. An empty `publish` function is tested before it is called, since calling it would
    // throw.
    uri.clear();
    return publish && publish(path, mime, uri) && !uri.empty();
}

// A null result tells the caller that the type has no name in the playlist, and
// GeneratePlayListXml refuses the item.
const char* TypeText(Item::ItemType type) {
    switch (type) {
        case Item::IMAGE:
            return "image";
        case Item::AUDIO:
            return "audio";
        case Item::VIDEO:
            return "video";
        default:
            return nullptr;
    }
}

// The name of a file relative to its directory: the text after the last '/' or '\'.
std::string FileName(const std::string& path) {
    const std::string::size_type cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A file name as one segment of a relative URI: every byte but the unreserved ones as "%XX",
// so that a blank, '#', '%' or '?' in a name reaches the content server as that name.
std::string NameSegment(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : name) {
        // Where char is signed, a byte above 0x7F would be negative, and the shift below would
        // give an index outside kHex. With the cast, byte 0xC3 gives indexes 12 and 3, hence
        // "%C3"; a blank (0x20) becomes "%20".
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

// Checks and writes in one pass. Faults in the list or the base URI are found before anything is
// appended; a fault in an item leaves the XML head and the earlier items in `out`, without closing
// tags, so the caller must discard that text.
int GeneratePlayListXml(const std::list<PlaylistItem>& items, const std::string& albumTitle,
                        const std::string& currentPage, const std::string& totalPage,
                        const std::string& update, bool local, const LocalPublisher& publish,
                        std::string& out) {
    if (items.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Empty playlist!");
        return QND_FAILURE;
    }
    const std::string start = "<playlist version=\"1\" album=\"" + Escaped(albumTitle) + "\"" +
                              OptionalAttribute("currentpage", currentPage) +
                              OptionalAttribute("totalpage", totalPage) +
                              OptionalAttribute("update", update) + ">" + kNl;
    std::string base;
    if (local) {
        std::string published;
        // The empty MIME type marks the path as a directory for the publisher. This happens once
        // per document, since the items then need only their file names.
        if (!publish || !publish(albumTitle, "", published) || published.empty()) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid base uri!");
            return QND_FAILURE;
        }
        base = Escaped(published);
    }
    // Without `local` the baseuri attribute is still written, but empty.
    out += std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kNl + start +
           "<itemList baseuri=\"" + base + "\">" + kNl;
    for (const PlaylistItem& item : items) {
        if (item.size <= 0) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid item size");
            return QND_FAILURE;
        }
        if (item.date.empty()) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid item date");
            return QND_FAILURE;
        }
        const char* type = TypeText(item.type);
        if (!type) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid item type");
            return QND_FAILURE;
        }
        std::string uri = item.uri;
        // A URI in the record takes precedence, and the local path is not looked at then, even in
        // a local playlist.
        if (uri.empty()) {
            if (item.local_path.empty()) {
                QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid item path");
                return QND_FAILURE;
            }
            if (local) {
                // With `local`, "/photos/trip/a b.jpg" becomes "a%20b.jpg", to be read relative to
                // baseuri. Only the last part of the path is kept, so the file must lie directly
                // in the folder named by albumTitle.
                uri = NameSegment(FileName(item.local_path));
            } else if (!PublishFile(publish, item.local_path, uri)) {
                QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid item path");
                return QND_FAILURE;
            }
        }
        std::string date, escapedUri;
        if (!Escaped(item.date, date)) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Escaping media date failed!");
            return QND_FAILURE;
        }
        // The element must not be empty, so an empty result counts as a failure like a failed
        // escape.
        if (!Escaped(uri, escapedUri) || escapedUri.empty()) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Escaping URI failed!");
            return QND_FAILURE;
        }
        // The item is formatted as a whole before it is appended, so `out` never ends inside an
        // item. The cast matches the size to %llu, and the check above has ruled out negative
        // values that it would turn into huge ones.
        out += (boost::format("<item>%s<size>%llu</size>%s<type>%s</type>%s<date>%s</date>%s"
                              "<uri>%s</uri>%s</item>%s") %
                kNl % static_cast<unsigned long long>(item.size) % kNl % type % kNl % date % kNl %
                escapedUri % kNl % kNl)
                   .str();
    }
    out += std::string("</itemList>") + kNl + "</playlist>" + kNl;
    return QND_SUCCESS;
}

// Titles, albums and artists may be empty and then give empty elements; only a missing URI stops
// the document.
int GenerateBGMListXml(const std::list<BGMItem>& items, const LocalPublisher& publish,
                       std::string& out) {
    if (items.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "BGMList to set is empty");
        return QND_FAILURE;
    }
    out += std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kNl +
           "<bgmlist version=\"1\">" + kNl;
    for (const BGMItem& item : items) {
        std::string uri = item.uri;
        // The order of the tests matters: a record with a URI is not published, and a record
        // without a path never reaches the publisher. After a failure `out` still holds the head
        // and the earlier entries, without the closing tag.
        if (uri.empty() && (item.local_path.empty() || !PublishFile(publish, item.local_path, uri)))
            return QND_FAILURE;
        out += std::string("<bgm>") + kNl + "<title>" + Escaped(item.title) + "</title>" + kNl +
               "<album>" + Escaped(item.album) + "</album>" + kNl + "<artist>" +
               Escaped(item.artist) + "</artist>" + kNl + "<uri>" + Escaped(uri) + "</uri>" + kNl +
               "</bgm>" + kNl;
    }
    out += std::string("</bgmlist>") + kNl;
    return QND_SUCCESS;
}

}  // namespace mrcp
}  // namespace lontavo
