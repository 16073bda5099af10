#include "server_cp/MSCPManagerUtil.h"

#include "control/CPUtils.h"
#include "control/CPValueUtils.h"
#include "control/DIDLPropertyTable.h"
#include "discovery/DiscoveryInterface.h"
#include "utils/ErrorCodes.h"
#include "utils/MimeTables.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <boost/lexical_cast.hpp>

#include <cstring>
#include <new>
#include <unordered_map>

namespace lontavo {
namespace mscp {

using qnd_utils::log::QND_LEVEL_ALL;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_MSCP;

using profile_utils::Attribute;
using profile_utils::BrowseItems;
using profile_utils::FolderItem;
using profile_utils::Item;
using profile_utils::ItemRes;
using profile_utils::MediaItem;
using qnd_upnp::cp_discovery::DetailedDeviceInfo;
using qnd_upnp::utils::NodeXml;
using qnd_upnp::utils::XmlParser;

namespace {

// A DIDL-Lite text or attribute value as the application sees it: the document keeps its
// values escaped, and each is decoded here once (the Result itself was decoded once before it
// was parsed, so "&amp;amp;" in the answer ends as "&").
std::string Unescaped(const std::string& raw) {
    if (raw.find('&') == std::string::npos) return raw;
    std::string out;
    if (qnd_upnp::cp_utils::UnescapeXmlValue(raw, out) != QND_SUCCESS) return raw;
    return out;
}

// An attribute of a node by exact name, unescaped; false when it is absent.
bool ExactAttribute(NodeXml* node, const std::string& name, std::string& value) {
    std::string raw;
    if (!qnd_upnp::utils::XmlGetAttributeChar(node, name, raw)) return false;
    value = Unescaped(raw);
    return true;
}

// An attribute of a node by the beginning of its name, unescaped; false when it is absent.
bool PrefixAttribute(NodeXml* node, std::string name, std::string& value) {
    std::string raw;
    if (!qnd_upnp::utils::XmlGetAttribute(node, name, raw)) return false;
    value = Unescaped(raw);
    return true;
}

bool IsTrueFlag(NodeXml* node, const char* name) {
    std::string value;
    return ExactAttribute(node, name, value) && (value == "1" || value == "true");
}

// Frees the node a walk handed out when the scope ends.
struct NodeGuard {
    explicit NodeGuard(NodeXml* node) : node_(node) {}
    ~NodeGuard() { qnd_upnp::utils::XmlParserFreeNode(node_); }
    NodeGuard(const NodeGuard&) = delete;
    NodeGuard& operator=(const NodeGuard&) = delete;
    NodeXml* node_;
};

// Destroys a parser's tree when the scope ends.
struct ParserGuard {
    explicit ParserGuard(XmlParser& parser) : parser_(parser) {}
    ~ParserGuard() { qnd_upnp::utils::XmlParserDestroy(parser_); }
    ParserGuard(const ParserGuard&) = delete;
    ParserGuard& operator=(const ParserGuard&) = delete;
    XmlParser& parser_;
};

// Whether `text` contains `part` (ASCII letters compared without regard to case): the class
// test of every item, kept free of locale lookups.
bool ContainsNoCase(const std::string& text, const char* part) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const std::size_t n = std::strlen(part);
    if (n == 0) return true;
    for (std::size_t at = 0; at + n <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < n && lower(text[at + i]) == lower(part[i])) ++i;
        if (i == n) return true;
    }
    return false;
}

// The property table's row of a name, found through an index made once from the table.
const qnd_upnp::cp_utils::DIDLProperty* PropertyRow(const std::string& name) {
    static const std::unordered_map<std::string, const qnd_upnp::cp_utils::DIDLProperty*>* index =
        [] {
            auto* made =
                new std::unordered_map<std::string, const qnd_upnp::cp_utils::DIDLProperty*>();
            for (const qnd_upnp::cp_utils::DIDLProperty& row :
                 qnd_upnp::cp_utils::DIDLPropertyTable::Rows())
                made->emplace(row.m_name, &row);  // the first row of a name wins, as in Find
            return made;
        }();
    auto found = index->find(name);
    return found == index->end() ? nullptr : found->second;
}

// ValidateDIDLProperty, called only when the value may need the cut: 0 for a listed name.
int CheckProperty(const std::string& name, std::string& value) {
    const qnd_upnp::cp_utils::DIDLProperty* row = PropertyRow(name);
    if (!row)
        return name.empty() ? qnd_upnp::cp_utils::ValidateDIDLProperty(name, value) : QND_FAILURE;
    if (row->m_isUri || value.size() <= static_cast<std::size_t>(row->m_maxLength))
        return QND_SUCCESS;
    return qnd_upnp::cp_utils::ValidateDIDLProperty(name, value);
}

boost::shared_ptr<std::string> Text(const std::string& value) {
    return boost::shared_ptr<std::string>(new std::string(value));
}

bool ToInt32(const std::string& value, int32_t& out) {
    try {
        out = boost::lexical_cast<int32_t>(value);
        return true;
    } catch (const boost::bad_lexical_cast&) {
        return false;
    }
}

}  // namespace

int MSCPManagerUtil::ParseSoapBody(const std::string& body, std::string& actionName,
                                   std::string& serviceType, std::list<OutputResponse>& outputs) {
    int rc = qnd_upnp::cp_utils::GetActionName(body, actionName);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetActionName failed for %s", actionName.c_str());
        return rc;
    }
    rc = qnd_upnp::cp_utils::GetServiceType(body, serviceType);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetServiceType failed for %s", serviceType.c_str());
        return rc;
    }
    if (__GetOutputArglist(body, outputs) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetOutputArglist failed");
        return QND_FAILURE;
    }
    return QND_SUCCESS;
}

int MSCPManagerUtil::__GetOutputArglist(const std::string& body,
                                        std::list<OutputResponse>& outputs) {
    XmlParser parser;
    if (!qnd_upnp::utils::XmlParserGetDomMA(body, parser)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "XmlParserGetDomMA Failed");
        return QND_FAILURE;
    }
    ParserGuard tree(parser);
    NodeXml* envelope = nullptr;
    if (!qnd_upnp::utils::XmlParserGetFirstNode(parser, envelope)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "XmlParserGetFirstNode failed");
        return QND_FAILURE;
    }
    qnd_upnp::utils::XmlParserFreeNode(envelope);
    NodeXml* soapBody = nullptr;
    if (!qnd_upnp::utils::XmlParserGetChildNode(parser, soapBody)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "XmlParserGetChildNode child node Failed");
        return QND_FAILURE;
    }
    qnd_upnp::utils::XmlParserFreeNode(soapBody);
    NodeXml* response = nullptr;
    if (!qnd_upnp::utils::XmlParserGetChildNode(parser, response)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "XmlParserGetChildNode grand child node failed");
        return QND_FAILURE;
    }
    qnd_upnp::utils::XmlParserFreeNode(response);
    NodeXml* argument = nullptr;
    // A response element without children: an action without output arguments.
    if (!qnd_upnp::utils::XmlParserGetChildNode(parser, argument)) return QND_SUCCESS;
    while (argument) {
        OutputResponse output;
        output.name = argument->m_name;
        output.value.swap(argument->m_value);
        outputs.push_back(std::move(output));
        qnd_upnp::utils::XmlParserFreeNode(argument);
        argument = nullptr;
        if (!qnd_upnp::utils::XmlParserGetNextNode(parser, argument)) break;
    }
    return QND_SUCCESS;
}

int MSCPManagerUtil::ParsedResponse(const std::string& udn,
                                    const std::list<OutputResponse>& outputs, BrowseItems& items,
                                    boost::shared_ptr<std::string>& first,
                                    boost::shared_ptr<std::string>& second,
                                    boost::shared_ptr<std::string>& third) {
    DetailedDeviceInfo info;
    if (qnd_upnp::cp_discovery::GetDeviceDetailInfo(udn, &info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetDeviceDetailInfo failed");
        return QND_FAILURE;
    }
    int result = QND_SUCCESS;
    bool named = false;
    for (const OutputResponse& output : outputs) {
        if (output.name.empty()) continue;
        named = true;
        const std::string& name = output.name;
        if (name == "Result") {
            std::list<boost::shared_ptr<Item> > parsed;
            const int rc = ParseResultArgument(info, output.value, parsed);
            if (rc != QND_SUCCESS) {
                QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "ParseResultArgument failed");
                // A Result that is no XML document fails the answer; a walk that stopped at a
                // malformed object keeps what came before it, and an empty Result has none.
                if (rc == MSCP_XML_PARSE_FAILED) result = rc;
            }
            items.items.swap(parsed);
        } else if (name == "TransferLength") {
            second = Text(output.value);
        } else if (name == "TransferTotal") {
            third = Text(output.value);
        } else if (name == "NumberReturned" || name == "TotalMatches" || name == "UpdateID") {
            int32_t value = 0;
            if (!ToInt32(output.value, value)) {
                QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Invalid string");
                continue;
            }
            if (name == "NumberReturned")
                items.NumberReturned = value;
            else if (name == "TotalMatches")
                items.TotalMatches = value;
            else
                items.UpdateID = value;
        } else if (name == "SearchCaps" || name == "SortCaps" || name == "Id" ||
                   name == "TransferID" || name == "TransferStatus") {
            first = Text(output.value);
        }
    }
    if (named) AddServerIconInfo(info, items);
    return result;
}

int MSCPManagerUtil::ParseResultArgument(const DetailedDeviceInfo& info, const std::string& escaped,
                                         std::list<boost::shared_ptr<Item> >& items) {
    std::string didl;
    if (qnd_upnp::cp_utils::UnescapeXmlValue(escaped, didl) != QND_SUCCESS)
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Unescape Xml Value failed for %s", escaped.c_str());
    if (didl.empty()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "unescapexmlstring empty");
        return QND_FAILURE;
    }
    XmlParser parser;
    if (!qnd_upnp::utils::XmlParserGetDomMA(didl, parser)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "XmlParserGetDomMA Failed");
        return MSCP_XML_PARSE_FAILED;
    }
    ParserGuard tree(parser);
    didl.clear();
    didl.shrink_to_fit();
    NodeXml* root = nullptr;
    if (!qnd_upnp::utils::XmlParserGetFirstNode(parser, root)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR,
                " [MSCPManagerUtil::ParseResultArgument] XmlParserGetFirstNode failed");
        return QND_FAILURE;
    }
    qnd_upnp::utils::XmlParserFreeNode(root);
    const int rc = __ExtractObjects(info, parser, items);
    if (rc != QND_SUCCESS) QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "__ExtractObjects failed");
    return rc;
}

int MSCPManagerUtil::__ExtractObjects(const DetailedDeviceInfo& info, XmlParser& parser,
                                      std::list<boost::shared_ptr<Item> >& items) {
    NodeXml* node = nullptr;
    if (!qnd_upnp::utils::XmlParserGetChildNode(parser, node)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO, "XmlParserGetChildNode for first node failed");
        return QND_SUCCESS;
    }
    while (node) {
        NodeGuard guard(node);
        if (node->m_name == "container") {
            if (__GetBrowseContainer(parser, node, items) != QND_SUCCESS) {
                QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetBrowse Container failed for %s",
                        node->m_value.c_str());
                return QND_FAILURE;
            }
        } else if (node->m_name == "item") {
            if (__GetBrowseItem(info, parser, node, items) != QND_SUCCESS) {
                QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Get Browse Item failed for %s",
                        node->m_value.c_str());
                return QND_FAILURE;
            }
        }
        node = nullptr;
        if (!qnd_upnp::utils::XmlParserGetNextNode(parser, node)) break;
    }
    return QND_SUCCESS;
}

int MSCPManagerUtil::__GetBrowseContainer(XmlParser& parser, NodeXml* node,
                                          std::list<boost::shared_ptr<Item> >& items) {
    boost::shared_ptr<FolderItem> folder(new (std::nothrow) FolderItem());
    if (!folder) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "memory allocation for folderitem failed");
        return MSCP_ALLOC_FAILED;
    }
    if (SetFolderItemValues(node, *folder) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "SetFolderItemValues failed");
        return QND_FAILURE;
    }
    NodeXml* found = nullptr;
    if (__GetXMLTagValue(parser, "dc:title", found) != QND_SUCCESS) return QND_FAILURE;
    folder->title = Unescaped(found->m_value);
    qnd_upnp::utils::XmlParserFreeNode(found);
    found = nullptr;
    if (__GetXMLTagValue(parser, "upnp:class", found) != QND_SUCCESS) return QND_FAILURE;
    folder->upnp_class = Unescaped(found->m_value);
    qnd_upnp::utils::XmlParserFreeNode(found);
    SetSearchandRestrictValues(node, *folder);
    items.push_back(folder);
    return QND_SUCCESS;
}

int MSCPManagerUtil::__GetXMLTagValue(XmlParser& parser, const std::string& name, NodeXml*& found) {
    NodeXml* child = nullptr;
    if (!qnd_upnp::utils::XmlParserGetChildNode(parser, child)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "XmlParserGetChildNode for %s failed", name.c_str());
        qnd_upnp::utils::XmlParserStepBackToParentNode(parser);
        return QND_FAILURE;
    }
    while (child) {
        if (child->m_name == name) {
            found = child;
            qnd_upnp::utils::XmlParserStepBackToParentNode(parser);
            return QND_SUCCESS;
        }
        qnd_upnp::utils::XmlParserFreeNode(child);
        child = nullptr;
        if (!qnd_upnp::utils::XmlParserGetNextNode(parser, child)) break;
    }
    qnd_upnp::utils::XmlParserStepBackToParentNode(parser);
    return QND_FAILURE;
}

int MSCPManagerUtil::SetFolderItemValues(NodeXml* node, FolderItem& folder) {
    std::string id, childCount, parentID;
    const bool hasId = PrefixAttribute(node, "id", id);
    if (!hasId) QND_LOG(QND_MOD_MSCP, QND_LEVEL_ALL, "XmlGetAttribute for objectid failed");
    if (!PrefixAttribute(node, "childCount", childCount))
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ALL, "XmlGetAttribute for childCount failed");
    if (!PrefixAttribute(node, "parentID", parentID))
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ALL, "XmlGetAttribute for parentID failed");
    if (!id.empty()) folder.id = id;
    if (!childCount.empty()) folder.childCount = childCount;
    if (!parentID.empty()) folder.parentID = parentID;
    folder.item_type = Item::CONTAINER;
    return hasId ? QND_SUCCESS : QND_FAILURE;
}

void MSCPManagerUtil::SetSearchandRestrictValues(NodeXml* node, FolderItem& folder) {
    folder.searchable = IsTrueFlag(node, "searchable");
    folder.restricted = IsTrueFlag(node, "restricted");
}

int MSCPManagerUtil::__GetBrowseItem(const DetailedDeviceInfo& info, XmlParser& parser,
                                     NodeXml* node, std::list<boost::shared_ptr<Item> >& items) {
    boost::shared_ptr<MediaItem> item(new (std::nothrow) MediaItem());
    if (!item) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "memory allocation for mediaitem failed");
        return MSCP_ALLOC_FAILED;
    }
    AddItemAttributes(node, *item);
    AddItemInfo(info, parser, *item);
    qnd_upnp::utils::XmlParserStepBackToParentNode(parser);
    items.push_back(item);
    return QND_SUCCESS;
}

void MSCPManagerUtil::AddItemAttributes(NodeXml* node, MediaItem& item) {
    std::vector<std::string> attributes;
    if (!qnd_upnp::utils::XmlGetAllNodeAttributes(node, attributes)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "XmlGetAllNodeAttributes failed");
        return;
    }
    for (std::size_t i = 0; i + 1 < attributes.size(); i += 2) {
        const std::string& name = attributes[i];
        if (name == "id")
            item.objectID = Unescaped(attributes[i + 1]);
        else if (name == "parentID")
            item.parentID = Unescaped(attributes[i + 1]);
        else
            item.attributes.push_back(Attribute{name, Unescaped(attributes[i + 1])});
    }
}

void MSCPManagerUtil::AddItemInfo(const DetailedDeviceInfo& info, XmlParser& parser,
                                  MediaItem& item) {
    std::list<Attribute> properties;
    std::list<ItemRes> resources;
    std::list<ItemRes> thumbnails;
    NodeXml* child = nullptr;
    bool more = qnd_upnp::utils::XmlParserGetChildNode(parser, child);
    while (more && child) {
        NodeGuard guard(child);
        if (child->m_name == "res") {
            if (AddResItemToList(info, child, resources, thumbnails) != QND_SUCCESS)
                QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "AddResItemToList failed");
        } else if (child->m_name.find(':') != std::string::npos) {
            AddTagValues(child, item, properties, thumbnails);
        }
        child = nullptr;
        more = qnd_upnp::utils::XmlParserGetNextNode(parser, child);
    }
    item.properties.swap(properties);
    item.resources.swap(resources);
    item.thumbnails.swap(thumbnails);
}

int MSCPManagerUtil::AddResItemToList(const DetailedDeviceInfo& info, NodeXml* node,
                                      std::list<ItemRes>& resources,
                                      std::list<ItemRes>& thumbnails) {
    ItemRes res;
    if (!ExactAttribute(node, "protocolInfo", res.protocolInfo)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "XmlGetAttributeChar failed : protocolInfo ");
        return QND_FAILURE;
    }
    ExactAttribute(node, "duration", res.duration);
    ExactAttribute(node, "bitrate", res.bitrate);
    ExactAttribute(node, "importUri", res.importUri);
    ExactAttribute(node, "resolution", res.resolution);
    std::string size;
    if (ExactAttribute(node, "size", size)) {
        try {
            res.size = boost::lexical_cast<int64_t>(size);
        } catch (const boost::bad_lexical_cast&) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Invalid string");
            res.size = 0;
        }
    }
    std::string uri = Unescaped(node->m_value);
    qnd_upnp::utils::StringUtils::TrimString(uri);
    if (qnd_upnp::utils::StringUtils::GetAbsoluteUri(uri, info.urlBase, info.deviceIp, info.port,
                                                     info.locationBase, res.uri) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "[AddResItemToList] GetAbsoluteUri Failed");
        // A resource that is only an import target has no URI yet.
        if (res.importUri.empty()) return MSCP_DEVICE_OR_URI_FAILED;
    }
    std::string protocol, additional;
    if (!qnd_upnp::cp_utils::ParseProtocolInfo(res.protocolInfo, protocol, res.mime_type,
                                               additional)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "[AddResItemToList] ParseProtocolInfo failed");
        return QND_FAILURE;
    }
    profile_utils::GetRepresentativeSuffix(res.mime_type, res.suffix);
    if (additional.find("JPEG_TN") != std::string::npos)
        thumbnails.push_back(std::move(res));
    else
        resources.push_back(std::move(res));
    return QND_SUCCESS;
}

void MSCPManagerUtil::AddTagValues(NodeXml* node, MediaItem& item, std::list<Attribute>& properties,
                                   std::list<ItemRes>& thumbnails) {
    const std::string& name = node->m_name;
    if (name.empty()) return;
    if (name[0] == 'd') {
        SetDIDLDCProperties(name, node, item, properties);
    } else if (name == "upnp:class") {
        std::string value = Unescaped(node->m_value);
        if (CheckProperty(name, value) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR,
                    "checking of the DIDL Lite properties of the request failed..!");
            return;
        }
        item.upnp_class = value;
        SetItemType(item.upnp_class, item.item_type);
    } else if (name == "upnp:albumArtURI") {
        std::string uri = Unescaped(node->m_value);
        CheckProperty("res", uri);
        ItemRes art;
        art.uri = uri;
        art.mime_type = "image/jpeg";
        thumbnails.push_back(std::move(art));
        properties.push_back(Attribute{name, uri});
    } else if (name[0] == 'u') {
        std::string value = Unescaped(node->m_value);
        CheckProperty(name, value);
        properties.push_back(Attribute{name, value});
    }
}

void MSCPManagerUtil::SetDIDLDCProperties(const std::string& name, NodeXml* node, MediaItem& item,
                                          std::list<Attribute>& properties) {
    if (name == "dc:title") {
        item.title = node->m_value.empty() ? std::string("Unknown") : Unescaped(node->m_value);
    } else if (name == "dc:date") {
        item.date = Unescaped(node->m_value);
    } else {
        properties.push_back(Attribute{name, Unescaped(node->m_value)});
    }
}

void MSCPManagerUtil::SetItemType(const std::string& upnpClass, Item::ItemType& type) {
    if (ContainsNoCase(upnpClass, "object.item.imageItem"))
        type = Item::IMAGE;
    else if (ContainsNoCase(upnpClass, "object.item.audioItem"))
        type = Item::AUDIO;
    else if (ContainsNoCase(upnpClass, "object.item.videoItem"))
        type = Item::VIDEO;
    else if (ContainsNoCase(upnpClass, "object.item"))
        type = Item::VIDEO;
    else
        type = Item::UNKNOWN;
}

void MSCPManagerUtil::AddServerIconInfo(const DetailedDeviceInfo& info, BrowseItems& items) {
    items.server_name = info.friendlyName;
    for (const qnd_upnp::cp_discovery::DeviceIconInfo& icon : info.iconList) {
        profile_utils::ServerIconInfo out;
        out.mime_type = icon.mimetype;
        out.width = icon.width;
        out.height = icon.height;
        out.depth = icon.depth;
        if (qnd_upnp::utils::StringUtils::GetAbsoluteUri(icon.url, info.urlBase, info.deviceIp,
                                                         info.port, info.locationBase,
                                                         out.url) != QND_SUCCESS)
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetAbsoluteUri failed");
        items.icons.push_back(std::move(out));
    }
}

}  // namespace mscp
}  // namespace lontavo
