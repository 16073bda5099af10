/*
 * Turns a SOAP browse response into a BrowseItems record by two routes, one on pugixml and one on
 * libxml2 with gupnp-av, and prints a record as text so that two results can be compared. Each
 * route opens the envelope, walks down to the response element, passes the plain arguments to
 * Counter, copies the device data with Server, then parses the Result argument, which is itself an
 * XML document carried as text. Separate builders read the nodes through their own library, but
 * share Property, FinishResource and Trimmed so that the same rules decide what goes where. Both
 * routes append to the caller's record, so it must start empty for the counts to describe one
 * response.
 */
#include "bench/ServerCpPeers.h"

#include "control/CPValueUtils.h"
#include "server_cp/FolderItem.h"
#include "server_cp/MSCPManagerUtil.h"
#include "utils/MimeTables.h"

#include <libgupnp-av/gupnp-av.h>
#include <libxml/parser.h>
#include <pugixml.hpp>

#include <boost/lexical_cast.hpp>

#include <cstring>
#include <sstream>

using lontavo::profile_utils::Attribute;
using lontavo::profile_utils::BrowseItems;
using lontavo::profile_utils::FolderItem;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::ItemRes;
using lontavo::profile_utils::MediaItem;
using qnd_upnp::cp_discovery::DetailedDeviceInfo;

namespace qnd_bench {
namespace {

// The parts of a record that are not XML, the same on every side.
void Counter(const char* name, const char* value, BrowseItems& items) {
    int32_t* field = std::strcmp(name, "NumberReturned") == 0 ? &items.NumberReturned
                     : std::strcmp(name, "TotalMatches") == 0 ? &items.TotalMatches
                     : std::strcmp(name, "UpdateID") == 0     ? &items.UpdateID
                                                              : nullptr;
    // Arguments with other names are ignored. A value that does not convert, such as an empty text
    // or 3000000000, which is too large for int32_t, leaves the field as it was.
    if (!field) return;
    try {
        *field = boost::lexical_cast<int32_t>(value);
    } catch (boost::bad_lexical_cast const&) {
    }
}

// Appends the icons instead of replacing them, so a second call on the same record would list them
// twice.
void Server(DetailedDeviceInfo const& info, BrowseItems& items) {
    items.server_name = info.friendlyName;
    for (auto const& icon : info.iconList) {
        lontavo::profile_utils::ServerIconInfo out;
        out.mime_type = icon.mimetype;
        out.url = icon.url;
        out.width = icon.width;
        out.height = icon.height;
        out.depth = icon.depth;
        items.icons.push_back(out);
    }
}

void Size(const char* text, ItemRes& res) {
    try {
        res.size = boost::lexical_cast<int64_t>(text);
    } catch (boost::bad_lexical_cast const&) {
        // Text that is not a whole number in range counts as size 0, so one bad attribute does not
        // lose the resource.
        res.size = 0;
    }
}

// MIME type, suffix and thumbnail choice of a resource; false without a usable protocolInfo.
bool FinishResource(ItemRes& res, MediaItem& item) {
    // The protocolInfo has to be split first, because the suffix is looked up from the MIME type
    // that the split yields. On failure the resource joins neither list, and callers ignore the
    // result, so it is simply dropped.
    std::string protocol, additional;
    if (!qnd_upnp::cp_utils::ParseProtocolInfo(res.protocolInfo, protocol, res.mime_type,
                                               additional))
        return false;
    lontavo::profile_utils::GetRepresentativeSuffix(res.mime_type, res.suffix);
    // A resource whose additional info contains JPEG_TN, as in DLNA.ORG_PN=JPEG_TN, becomes a
    // thumbnail instead of a playable resource. Either way res is moved from, so the caller must
    // not read it afterwards.
    if (additional.find("JPEG_TN") != std::string::npos)
        item.thumbnails.push_back(std::move(res));
    else
        item.resources.push_back(std::move(res));
    return true;
}

// Strips spaces, tabs and line breaks at both ends only: " a b \n" gives "a b". For text that is
// all blanks, begin stops at the terminator, end equals it, and the result is empty. The text must
// not be null.
std::string Trimmed(const char* text) {
    const char* begin = text;
    while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r') ++begin;
    const char* end = begin + std::strlen(begin);
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r'))
        --end;
    return std::string(begin, end);
}

// One property element of an item, by its name as the document writes it.
void Property(std::string const& name, std::string value, MediaItem& item) {
    if (name == "dc:title") {
        item.title = value.empty() ? std::string("Unknown") : value;
    } else if (name == "dc:date") {
        item.date = value;
    } else if (name == "upnp:class") {
        item.upnp_class = value;
        // The item type is derived from the class just stored, so the assignment above has to come
        // first.
        lontavo::mscp::MSCPManagerUtil::SetItemType(item.upnp_class, item.item_type);
    } else if (name == "upnp:albumArtURI") {
        // Album art is recorded twice, as a thumbnail and as an ordinary property. The thumbnail
        // takes a copy of the value because the property moves it away afterwards. Its MIME type
        // is set here since the element passes through no protocolInfo parsing.
        ItemRes art;
        art.uri = value;
        art.mime_type = "image/jpeg";
        item.thumbnails.push_back(std::move(art));
        item.properties.push_back(Attribute{name, std::move(value)});
    } else if (name[0] == 'd' || name[0] == 'u') {
        item.properties.push_back(Attribute{name, std::move(value)});
    }
}

// ---- pugixml ---------------------------------------------------------------------------

void PugiItem(pugi::xml_node node, BrowseItems& items) {
    boost::shared_ptr<MediaItem> item(new MediaItem());
    for (pugi::xml_attribute a : node.attributes()) {
        // The two ids have fields of their own; the remaining attributes keep their document order
        // in the list.
        if (std::strcmp(a.name(), "id") == 0)
            item->objectID = a.value();
        else if (std::strcmp(a.name(), "parentID") == 0)
            item->parentID = a.value();
        else
            item->attributes.push_back(Attribute{a.name(), a.value()});
    }
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const char* name = child.name();
        if (std::strcmp(name, "res") == 0) {
            pugi::xml_attribute protocol = child.attribute("protocolInfo");
            // Without the attribute the resource is skipped before anything is built. The other
            // attributes are optional, since pugixml gives an empty string for a missing one.
            if (!protocol) continue;
            ItemRes res;
            res.protocolInfo = protocol.value();
            res.duration = child.attribute("duration").value();
            res.bitrate = child.attribute("bitrate").value();
            res.importUri = child.attribute("importUri").value();
            res.resolution = child.attribute("resolution").value();
            if (pugi::xml_attribute size = child.attribute("size")) Size(size.value(), res);
            res.uri = Trimmed(child.child_value());
            FinishResource(res, *item);
        } else if (std::strchr(name, ':')) {
            Property(name, child.child_value(), *item);
        }
    }
    items.items.push_back(item);
}

void PugiContainer(pugi::xml_node node, BrowseItems& items) {
    pugi::xml_attribute id = node.attribute("id");
    pugi::xml_node title = node.child("dc:title");
    pugi::xml_node upnpClass = node.child("upnp:class");
    // A container needs all three of these or it is left out of the record, whereas an item is
    // added whatever it lacks. The test is for presence, so an empty title element passes and,
    // unlike an item's, is not replaced by "Unknown".
    if (!id || !title || !upnpClass) return;
    boost::shared_ptr<FolderItem> folder(new FolderItem());
    folder->item_type = Item::CONTAINER;
    folder->id = id.value();
    folder->parentID = node.attribute("parentID").value();
    folder->childCount = node.attribute("childCount").value();
    // The comparison is case-sensitive and a missing attribute reads as empty, so anything but "1"
    // or "true" means false.
    auto flag = [&](const char* name) {
        const char* v = node.attribute(name).value();
        return std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0;
    };
    folder->searchable = flag("searchable");
    folder->restricted = flag("restricted");
    folder->title = title.child_value();
    folder->upnp_class = upnpClass.child_value();
    items.items.push_back(folder);
}

// ---- gupnp-av --------------------------------------------------------------------------

std::string NodeName(xmlNode const* node) {
    std::string name;
    if (node->ns && node->ns->prefix) name.append(reinterpret_cast<const char*>(node->ns->prefix)).push_back(':');
    name.append(reinterpret_cast<const char*>(node->name));
    return name;
}

// The libxml2 call returns an allocated copy or null, so the text is copied into a string before
// it is freed, and null becomes empty.
std::string Content(xmlNode* node) {
    xmlChar* text = xmlNodeGetContent(node);
    std::string out = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

// A missing attribute comes back as an empty string, matching what the pugixml side sees.
std::string Prop(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
}

void GupnpItem(GUPnPDIDLLiteObject* object, BrowseItems& items) {
    boost::shared_ptr<MediaItem> item(new MediaItem());
    if (const char* id = gupnp_didl_lite_object_get_id(object)) item->objectID = id;
    if (const char* parent = gupnp_didl_lite_object_get_parent_id(object)) item->parentID = parent;
    xmlNode* node = gupnp_didl_lite_object_get_xml_node(object);
    for (xmlAttr* a = node->properties; a; a = a->next) {
        const char* name = reinterpret_cast<const char*>(a->name);
        if (std::strcmp(name, "id") == 0 || std::strcmp(name, "parentID") == 0) continue;
        std::string full = a->ns && a->ns->prefix
                               ? std::string(reinterpret_cast<const char*>(a->ns->prefix)) + ":" + name
                               : std::string(name);
        // The value is a list of child nodes that must be joined into one allocated string. It can
        // be null for an empty attribute, hence the fallback below.
        xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
        item->attributes.push_back(Attribute{full, value ? reinterpret_cast<const char*>(value) : ""});
        xmlFree(value);
    }
    // The resources through the parser's own objects, in document order among the children.
    GList* resources = gupnp_didl_lite_object_get_resources(object);
    // A separate cursor walks the list, so that the head stays available for freeing at the end.
    GList* next = resources;
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>("res")) == 0) {
            if (!next) continue;
            GUPnPDIDLLiteResource* resource = GUPNP_DIDL_LITE_RESOURCE(next->data);
            // The cursor advances before any check can skip the resource. Otherwise a res without
            // protocolInfo would be paired again with the next res element, and each later one
            // would be off by one.
            next = next->next;
            xmlNode* resNode = gupnp_didl_lite_resource_get_xml_node(resource);
            ItemRes res;
            res.protocolInfo = Prop(resNode, "protocolInfo");
            if (res.protocolInfo.empty()) continue;
            res.duration = Prop(resNode, "duration");
            res.bitrate = Prop(resNode, "bitrate");
            if (const char* import = gupnp_didl_lite_resource_get_import_uri(resource))
                res.importUri = import;
            res.resolution = Prop(resNode, "resolution");
            const gint64 size = gupnp_didl_lite_resource_get_size64(resource);
            // A negative size, which the library uses for an absent attribute, is stored as 0.
            res.size = size > 0 ? size : 0;
            if (const char* uri = gupnp_didl_lite_resource_get_uri(resource)) res.uri = Trimmed(uri);
            FinishResource(res, *item);
        } else {
            std::string name = NodeName(child);
            if (name.find(':') == std::string::npos) continue;
            if (name == "dc:title") {
                const char* title = gupnp_didl_lite_object_get_title(object);
                Property(name, title ? title : "", *item);
            } else if (name == "upnp:class") {
                const char* upnpClass = gupnp_didl_lite_object_get_upnp_class(object);
                Property(name, upnpClass ? upnpClass : "", *item);
            } else {
                Property(name, Content(child), *item);
            }
        }
    }
    // The caller owns both the list and a reference on each resource. The loop above leaves early
    // only through continue, so this line is reached for each item.
    g_list_free_full(resources, g_object_unref);
    items.items.push_back(item);
}

void GupnpContainer(GUPnPDIDLLiteObject* object, BrowseItems& items) {
    const char* id = gupnp_didl_lite_object_get_id(object);
    const char* title = gupnp_didl_lite_object_get_title(object);
    const char* upnpClass = gupnp_didl_lite_object_get_upnp_class(object);
    if (!id || !title || !upnpClass) return;
    boost::shared_ptr<FolderItem> folder(new FolderItem());
    folder->item_type = Item::CONTAINER;
    folder->id = id;
    if (const char* parent = gupnp_didl_lite_object_get_parent_id(object)) folder->parentID = parent;
    xmlNode* node = gupnp_didl_lite_object_get_xml_node(object);
    folder->childCount = Prop(node, "childCount");
    auto flag = [&](const char* name) {
        std::string v = Prop(node, name);
        return v == "1" || v == "true";
    };
    folder->searchable = flag("searchable");
    folder->restricted = flag("restricted");
    folder->title = title;
    folder->upnp_class = upnpClass;
    items.items.push_back(folder);
}

// Runs once for each object while the parser is still inside its parse call, which is why data can
// point at the caller's record without any ownership.
void OnObject(GUPnPDIDLLiteParser*, GUPnPDIDLLiteObject* object, gpointer data) {
    BrowseItems& items = *static_cast<BrowseItems*>(data);
    if (GUPNP_IS_DIDL_LITE_CONTAINER(object))
        GupnpContainer(object, items);
    else
        GupnpItem(object, items);
}

}  // namespace

int PugixmlParse(DetailedDeviceInfo const& info, std::string const& soap, BrowseItems& items) {
    pugi::xml_document envelope;
    if (!envelope.load_buffer(soap.data(), soap.size())) return 1;
    // Steps from Envelope to Body to the response element, and so expects Body to be the first
    // child. By default pugixml drops the declaration, comments and blank text, so no filtering is
    // needed. If a level is missing, the null node has no children and the loop below does
    // nothing.
    pugi::xml_node response = envelope.first_child().first_child().first_child();
    const char* result = nullptr;
    for (pugi::xml_node argument : response.children()) {
        // Reading the value already undoes the escaping, so result is ready to parse as XML. It
        // points into envelope, which must stay alive until the second document is loaded.
        if (std::strcmp(argument.name(), "Result") == 0)
            result = argument.child_value();
        else
            Counter(argument.name(), argument.child_value(), items);
    }
    Server(info, items);
    // A response without Result is still a success: the record then holds the counters and device
    // data, and NumberReturned keeps the figure the server sent.
    if (!result) return 0;
    pugi::xml_document didl;
    if (!didl.load_string(result)) return 1;
    for (pugi::xml_node node : didl.first_child().children()) {
        if (std::strcmp(node.name(), "item") == 0)
            PugiItem(node, items);
        else if (std::strcmp(node.name(), "container") == 0)
            PugiContainer(node, items);
    }
    // Replaces the server's figure with the number of records kept. If it reported 5 and one
    // container had no title, the result is 4.
    items.NumberReturned = static_cast<int32_t>(items.items.size());
    return 0;
}

int GupnpAvParse(DetailedDeviceInfo const& info, std::string const& soap, BrowseItems& items) {
    // XML_PARSE_NONET keeps libxml2 from fetching anything over the network while it reads the
    // envelope.
    xmlDoc* envelope = xmlReadMemory(soap.data(), static_cast<int>(soap.size()), nullptr, nullptr,
                                     XML_PARSE_NONET);
    if (!envelope) return 1;
    xmlNode* node = xmlDocGetRootElement(envelope);
    // Two steps down: Envelope to Body, then Body to the response element. libxml2 keeps blank
    // text between tags as nodes, so each step skips forward to the first element. A missing level
    // leaves node null and ends the walk.
    for (int depth = 0; depth < 2 && node; ++depth) {
        node = node->children;
        while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    }
    xmlChar* result = nullptr;
    for (xmlNode* argument = node ? node->children : nullptr; argument; argument = argument->next) {
        if (argument->type != XML_ELEMENT_NODE) continue;
        xmlChar* value = xmlNodeGetContent(argument);
        if (xmlStrcmp(argument->name, reinterpret_cast<const xmlChar*>("Result")) == 0) {
            // Ownership passes to result, which is freed after the inner parse; the other values
            // are freed within the loop. Being a copy, it also outlives the envelope document.
            result = value;
            continue;
        }
        Counter(reinterpret_cast<const char*>(argument->name),
                value ? reinterpret_cast<const char*>(value) : "", items);
        xmlFree(value);
    }
    xmlFreeDoc(envelope);
    Server(info, items);
    if (!result) return 0;
    GUPnPDIDLLiteParser* parser = gupnp_didl_lite_parser_new();
    // The handler must be connected before parsing starts, because objects are delivered only
    // through this signal.
    g_signal_connect(parser, "object-available", G_CALLBACK(OnObject), &items);
    GError* error = nullptr;
    const gboolean parsed =
        gupnp_didl_lite_parser_parse_didl(parser, reinterpret_cast<const char*>(result), &error);
    g_object_unref(parser);
    xmlFree(result);
    if (error) g_error_free(error);
    // Unlike the pugixml route, this sets the count even when the inner parse failed. The parser's
    // return value alone decides the status, and the error object is only released.
    items.NumberReturned = static_cast<int32_t>(items.items.size());
    return parsed ? 0 : 1;
}

// Writes header, icons and objects in a fixed order, so equal records give equal text. Values are
// written raw, without escaping '|' or line breaks, so the output suits comparison, not reading
// back.
std::string DumpRecords(BrowseItems const& items) {
    std::ostringstream out;
    out << items.UpdateID << ' ' << items.TotalMatches << ' ' << items.NumberReturned << ' '
        << items.server_name << '\n';
    for (auto const& icon : items.icons)
        out << "icon " << icon.mime_type << ' ' << icon.url << ' ' << icon.width << 'x'
            << icon.height << 'x' << icon.depth << '\n';
    auto res = [&](const char* kind, ItemRes const& r) {
        out << "  " << kind << ' ' << r.size << '|' << r.protocolInfo << '|' << r.uri << '|'
            << r.importUri << '|' << r.duration << '|' << r.bitrate << '|' << r.resolution << '|'
            << r.mime_type << '|' << r.suffix << '\n';
    };
    for (auto const& object : items.items) {
        // The type tag picks the cast, which is unchecked: a FolderItem in the list must carry
        // CONTAINER and a MediaItem must not.
        if (object->item_type == Item::CONTAINER) {
            auto const& f = static_cast<FolderItem const&>(*object);
            out << "container " << f.id << '|' << f.parentID << '|' << f.childCount << '|'
                << f.searchable << f.restricted << '|' << f.title << '|' << f.upnp_class << '\n';
            continue;
        }
        auto const& m = static_cast<MediaItem const&>(*object);
        out << "item " << m.item_type << '|' << m.objectID << '|' << m.parentID << '|' << m.title
            << '|' << m.date << '|' << m.upnp_class << '\n';
        for (auto const& a : m.attributes) out << "  attribute " << a.name << '=' << a.value << '\n';
        for (auto const& p : m.properties) out << "  property " << p.name << '=' << p.value << '\n';
        // Both lists share one line format and differ in the leading word, so a resource filed
        // under the wrong kind shows up as a difference.
        for (auto const& r : m.resources) res("res", r);
        for (auto const& r : m.thumbnails) res("thumbnail", r);
    }
    return out.str();
}

}  // namespace qnd_bench
