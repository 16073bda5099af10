/*
 * Reads an XML device description into Device records in one walk with a single parser cursor.
 * MakeDeviceInfo owns the parser, checks that there is a root element and destroys the parser on
 * each way out. Below it, the walks nest: a helper expects the cursor on the element whose
 * children it reads and gives it back there, so the walk around it can go on. Embedded devices
 * come from __ParseDeviceElement and __AddEmbeddedDevice calling each other, with one Walk count
 * passed through the whole recursion. A non-zero result ends the walks from the inside out.
 */
#include "discovery/DeviceDescriptionParser.h"

#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"
#include "utils/XmlEscape.h"

#include <cstddef>
#include <list>
#include <memory>
#include <new>

namespace qnd_upnp {
namespace cp_discovery {

using qnd_upnp::utils::NodeXml;
using qnd_upnp::utils::XmlParser;
using namespace qnd_utils::log;

namespace {

// Lets a unique_ptr release parser nodes through XmlParserFreeNode, so a node is also freed when a
// walk breaks off or a visit throws.
struct NodeFree {
    void operator()(NodeXml* node) const { utils::XmlParserFreeNode(node); }
};
using NodeHolder = std::unique_ptr<NodeXml, NodeFree>;

// Visits each element child of the node under the cursor in document order and puts the
// cursor back on that node. A visit may walk the child's own children (that leaves the cursor
// on the child again). The first non-zero result of a visit ends the walk and is returned.
template <typename Visit>
int WalkChildren(XmlParser& parser, Visit&& visit) {
    NodeXml* raw = nullptr;
    int result = QND_SUCCESS;
    bool more = utils::XmlParserGetChildNode(parser, raw);
    while (more) {
        NodeHolder node(raw);
        // The holder owns the node now; clearing the raw pointer keeps a stale address from being
        // taken up again in the next round.
        raw = nullptr;
        result = visit(*node);
        if (result != QND_SUCCESS) break;
        more = utils::XmlParserGetNextNode(parser, raw);
    }
    // This also runs after a visit has failed. An exception skips it, but that ends the whole
    // parse in MakeDeviceInfo, where the cursor no longer matters.
    utils::XmlParserStepBackToParentNode(parser);
    return result;
}

// A child element that sets a text field of a record.
template <typename Record>
struct FieldRule {
    // The name is compared whole and with case; the member pointer lets one loop fill different
    // record types.
    const char* name;
    std::string Record::*field;
};

// Walks the children of the element under the cursor into the fields their names select;
// other children are ignored.
template <typename Record, std::size_t N>
void FillFromChildren(XmlParser& parser, const FieldRule<Record> (&rules)[N], Record& record) {
    WalkChildren(parser, [&](const NodeXml& node) {
        for (const FieldRule<Record>& rule : rules) {
            if (node.m_name == rule.name) {
                // An element that occurs twice overwrites the first text, so the last one in the
                // document wins.
                record.*rule.field = node.m_value;
                break;
            }
        }
        // The visit cannot fail, so all children are seen and the result of WalkChildren can be
        // ignored above.
        return QND_SUCCESS;
    });
}

template <typename Record>
int Append(std::list<Record>& list, const Record& record) {
    // Turns a failed allocation into a result code, which stops the surrounding list walk in the
    // ordinary way instead of by an exception.
    try {
        list.push_back(record);
    } catch (std::bad_alloc const&) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "memory allocation failed");
        return UPNP_ALLOC_FAILED;
    }
    return QND_SUCCESS;
}

// "dlna:X_DLNACAP" and the like: the name carries X_DLNACAP behind a five-character prefix.
bool IsPrefixedDlnaCap(const std::string& name) {
    // "dlna:X_DLNACAP" has 14 characters: 5 of prefix and 9 of name. The size test makes sure that
    // positions 5 to 13 exist before they are compared. The prefix itself is not checked, and text
    // after the name is accepted too, so "dlna:X_DLNACAP2" also matches.
    return name.size() > 13 && name.compare(5, 9, "X_DLNACAP") == 0;
}

// The text field of a device that an element of that name sets, or NULL. `decoded` tells
// whether a root device unescapes the text first.
std::string* TextField(Device& device, const std::string& name, bool& decoded) {
    struct Rule {
        const char* name;
        std::string Device::*field;
        bool decoded;
    };
    static const Rule kRules[] = {
        {"deviceType", &Device::deviceType, false},
        {"friendlyName", &Device::friendlyName, true},
        {"manufacturerURL", &Device::manufacturerURL, false},
        {"manufacturer", &Device::manufacturer, true},
        {"modelDescription", &Device::modelDescription, true},
        {"modelName", &Device::modelName, true},
        {"modelNumber", &Device::modelNumber, true},
        {"modelURL", &Device::modelURL, false},
        {"serialNumber", &Device::serialNumber, false},
        {"UDN", &Device::udn, false},
        {"UPC", &Device::UPC, false},
        {"presentationURL", &Device::presentationURL, false},
        {"URLBase", &Device::urlBase, false},
    };
    for (const Rule& rule : kRules) {
        // Whole names are compared, so "manufacturer" cannot catch "manufacturerURL" and the order
        // of the table does not matter. `decoded` is written only on a match; the caller has to
        // give it a starting value.
        if (name == rule.name) {
            decoded = rule.decoded;
            return &(device.*rule.field);
        }
    }
    return nullptr;
}

}  // namespace

int DeviceDescriptionParser::MakeDeviceInfo(const std::string& description,
                                            boost::shared_ptr<Device>& device) {
    if (!device) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Invalid input");
        return DISCOVERY_PARSE_FAILED;
    }
    XmlParser parser;
    try {
        if (!utils::XmlParserGetDomMA(description, parser)) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "XmlParserGetDomMA failed");
            utils::XmlParserDestroy(parser);
            return DISCOVERY_PARSE_FAILED;
        }
        // The root node is fetched only to learn that the document has one. Its name is not
        // checked, and the node is freed at once because __ParseDescription works from the cursor.
        NodeXml* root = nullptr;
        if (!utils::XmlParserGetFirstNode(parser, root)) {
            utils::XmlParserDestroy(parser);
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "No Root Node");
            return DISCOVERY_PARSE_FAILED;
        }
        utils::XmlParserFreeNode(root);
        int result = __ParseDescription(parser, device);
        if (result != QND_SUCCESS)
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "__ParseDescription failed");
        utils::XmlParserDestroy(parser);
        return result;
    } catch (std::bad_alloc const&) {
        // This handler has to stand before the one for std::exception, the base class of
        // bad_alloc, or the allocation code would never be returned.
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "memory allocation failed");
        utils::XmlParserDestroy(parser);
        return UPNP_ALLOC_FAILED;
    } catch (std::exception const& e) {
        // Control falls out of the handler to the common exit below, which destroys the parser and
        // reports a parse failure.
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
    utils::XmlParserDestroy(parser);
    return DISCOVERY_PARSE_FAILED;
}

int DeviceDescriptionParser::__ParseDescription(XmlParser& parser,
                                                boost::shared_ptr<Device>& device) {
    NodeXml* first = nullptr;
    if (!utils::XmlParserGetChildNode(parser, first)) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Child Node empty");
        return DISCOVERY_PARSE_FAILED;
    }
    // The first child is visited by hand: the cursor already stands on it.
    Walk walk;
    int result = QND_SUCCESS;
    NodeHolder node(first);
    // The walk stops at the first failure and does not step back to the root element, since
    // nothing reads from the cursor afterwards.
    while (node && result == QND_SUCCESS) {
        const std::string& name = node->m_name;
        if (name == "specVersion") {
            __ParseSpecVersion(parser, device);
        } else if (name == "URLBase") {
            // A "URLBase" inside the device element sets the same field, so whichever comes later
            // in the document is kept.
            device->urlBase = node->m_value;
        } else if (name == "device") {
            // Depth 0 selects the rules of the root device. The count lives outside the loop, so a
            // second top-level "device" element would fill the same record and go on counting from
            // the first.
            result = __ParseDeviceElement(parser, device, 0, walk);
        }
        // `name` refers into this node and must not be used after the reset.
        node.reset();
        NodeXml* next = nullptr;
        if (result == QND_SUCCESS && utils::XmlParserGetNextNode(parser, next)) node.reset(next);
    }
    if (result != QND_SUCCESS) return result;
    if (device->udn.empty()) {
        // Without a UDN the device has no key: it could never be found or removed again.
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Device UDN is empty");
        return DISCOVERY_PARSE_FAILED;
    }
    return QND_SUCCESS;
}

void DeviceDescriptionParser::__ParseSpecVersion(XmlParser& parser,
                                                 boost::shared_ptr<Device>& device) {
    WalkChildren(parser, [&](const NodeXml& node) {
        if (node.m_name == "major") {
            device->specVersionMajor = node.m_value;
        } else if (node.m_name == "minor") {
            device->specVersionMinor = node.m_value;
        }
        return QND_SUCCESS;
    });
}

int DeviceDescriptionParser::__ParseIcon(XmlParser& parser, boost::shared_ptr<Device>& device) {
    static const FieldRule<DeviceIcon> kFields[] = {
        {"mimetype", &DeviceIcon::mimetype}, {"width", &DeviceIcon::width},
        {"height", &DeviceIcon::height},     {"depth", &DeviceIcon::depth},
        {"url", &DeviceIcon::url},
    };
    // Children that are missing leave their texts empty; the icon is appended all the same.
    DeviceIcon icon;
    FillFromChildren(parser, kFields, icon);
    return Append(device->icons, icon);
}

int DeviceDescriptionParser::__ParseService(XmlParser& parser, boost::shared_ptr<Device>& device) {
    static const FieldRule<ServiceInfo> kFields[] = {
        {"serviceType", &ServiceInfo::serviceType}, {"serviceId", &ServiceInfo::serviceId},
        {"SCPDURL", &ServiceInfo::SCPDURL},         {"controlURL", &ServiceInfo::controlURL},
        {"eventSubURL", &ServiceInfo::eventSubURL},
    };
    // No rule fills `scpd`. It stays empty, which marks the service as one whose description still
    // has to be fetched.
    ServiceInfo service;
    FillFromChildren(parser, kFields, service);
    return Append(device->services, service);
}

// Depth 8 is still accepted and 9 is refused. The count starts at 1 for the root, so 63 embedded
// devices fit and the 64th is refused. The new record hangs on its parent only after its own
// subtree has been parsed completely.
int DeviceDescriptionParser::__AddEmbeddedDevice(XmlParser& parser,
                                                 boost::shared_ptr<Device>& parent, int depth,
                                                 Walk& walk) {
    // Both bounds are checked before the element is walked, so a hostile document can drive
    // neither the recursion nor the record count beyond them.
    if (depth > kMaxEmbeddedDepth) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                "Embedded devices nested deeper than %d levels", kMaxEmbeddedDepth);
        return DISCOVERY_PARSE_FAILED;
    }
    if (walk.devices >= kMaxDevices) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "More than %d devices in one description",
                kMaxDevices);
        return DISCOVERY_PARSE_FAILED;
    }
    // Counted before the element is walked, so devices nested inside this one already see the
    // higher number. The count covers the whole document, not one branch, and is never lowered.
    ++walk.devices;
    boost::shared_ptr<Device> device(new (std::nothrow) Device());
    if (!device) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "memory not available");
        return UPNP_ALLOC_FAILED;
    }
    int result = __ParseDeviceElement(parser, device, depth, walk);
    if (result != QND_SUCCESS) return result;
    // The UDN was trimmed while it was read, so one of only white space is refused here as well.
    // One such embedded device fails the whole description.
    if (device->udn.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Device UDN is empty");
        return DISCOVERY_PARSE_FAILED;
    }
    // Reached only on success: a record that failed is released with the local pointer and never
    // shows up in the parent's list.
    parent->embeddedDevices.push_back(device);
    return QND_SUCCESS;
}

int DeviceDescriptionParser::__ParseDeviceElement(XmlParser& parser,
                                                  boost::shared_ptr<Device>& device, int depth,
                                                  Walk& walk) {
    const bool root = depth == 0;
    // One visitor serves root and embedded devices; `root` switches the differences. The tests run
    // from the special name through the text fields to the three lists, and what is left over is
    // an additional field.
    return WalkChildren(parser, [&](const NodeXml& node) -> int {
        const std::string& name = node.m_name;
        if (name.empty()) return QND_SUCCESS;
        // Tested before the table and the final fallback, so on a root device this element does
        // not end up among the additional fields.
        if (root && IsPrefixedDlnaCap(name)) {
            device->dlnaCap = node.m_value;
            return QND_SUCCESS;
        }
        bool decoded = false;
        if (std::string* field = TextField(*device, name, decoded)) {
            // Emptied first, so a repeated element replaces the earlier text whichever branch
            // below fills the field.
            field->clear();
            // Embedded devices keep the text as the parser delivered it, even for fields marked as
            // decoded.
            if (root && decoded) {
                utils::XmlUnescapeValue(node.m_value, *field);
            } else {
                *field = node.m_value;
            }
            // Descriptions often put line breaks around the UDN; the key must not carry them.
            if (field == &device->udn) utils::StringUtils::TrimString(*field);
            return QND_SUCCESS;
        }
        if (name == "iconList") {
            // The cursor stands on the "iconList" element, so this nested walk sees its children
            // and returns there before the outer walk asks for the next sibling. Children with
            // other names are passed over.
            int result = WalkChildren(parser, [&](const NodeXml& child) {
                return child.m_name == "icon" ? __ParseIcon(parser, device) : QND_SUCCESS;
            });
            if (result == QND_SUCCESS) return QND_SUCCESS;
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "%s",
                    root ? "Icon Parsing Failed" : " ParseIcon failed \n");
            return DISCOVERY_PARSE_FAILED;
        }
        if (name == "serviceList") {
            int result = WalkChildren(parser, [&](const NodeXml& child) {
                return child.m_name == "service" ? __ParseService(parser, device) : QND_SUCCESS;
            });
            // Any failure within the list goes up as DISCOVERY_PARSE_FAILED, whatever code the
            // inner walk gave.
            if (result == QND_SUCCESS) return QND_SUCCESS;
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "%s",
                    root ? "Parsing Service Failed" : " Parse service failed \n");
            return DISCOVERY_PARSE_FAILED;
        }
        if (name == "deviceList") {
            int result = WalkChildren(parser, [&](const NodeXml& child) {
                // The depth grows by one for each "deviceList" entered: children of the root get
                // 1, their children 2. `walk` is passed by reference, so all branches share one
                // count.
                return child.m_name == "device"
                           ? __AddEmbeddedDevice(parser, device, depth + 1, walk)
                           : QND_SUCCESS;
            });
            if (result == QND_SUCCESS) return QND_SUCCESS;
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "%s",
                    root ? "Adding Embedded Device Failed" : "Device failed \n");
            return DISCOVERY_PARSE_FAILED;
        }
        // Embedded devices keep no elements beyond the named ones.
        if (root) device->additionalFields.push_back(AdditionalFieldInfo{name, node.m_value});
        return QND_SUCCESS;
    });
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
