#include "server_cp/MSCPManagerUtil.h"

#include "control/CPUtils.h"
#include "control/CPValueUtils.h"
#include "control/DIDLPropertyTable.h"
#include "discovery/DiscoveryInterface.h"
#include "server_cp/MSCPSettings.h"
#include "utils/ErrorCodes.h"
#include "utils/MimeTables.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"
#include "utils/UriReference.h"
#include "utils/XMLDataParser.h"
#include "utils/XmlCharset.h"
#include "utils/XmlEscape.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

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

using qnd_upnp::utils::DomNode;

// Whether the zero-terminated `text` is `literal`, compared in line (no library call: each
// item asks this of every child and attribute). Bytes are read up to the first that differs,
// so no read passes the end of `text`.
template <std::size_t N>
inline bool Is(const char* text, const char (&literal)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (text[i] != literal[i]) return false;
    return true;
}

// An attribute of an element by exact name; NULL when absent.
const DomNode* FindAttribute(const DomNode* node, const char* name) {
    for (const DomNode* a = node->m_firstAttribute; a; a = a->m_firstAttribute) {
        if (a->m_name && std::strcmp(a->m_name, name) == 0) return a;
    }
    return nullptr;
}

// An attribute's value with its references resolved (the document keeps them as sent).
void AssignValue(const DomNode* attribute, std::string& value) {
    value.clear();
    if (attribute->m_value)
        qnd_upnp::utils::XmlUnescapeAppend(attribute->m_value,
                                           qnd_upnp::utils::DomValueLength(attribute), value);
}

bool ExactAttribute(const DomNode* node, const char* name, std::string& value) {
    const DomNode* attribute = FindAttribute(node, name);
    if (!attribute) return false;
    AssignValue(attribute, value);
    return true;
}

// An attribute by the beginning of its name (the first whose name begins with `name`).
bool PrefixAttribute(const DomNode* node, const char* name, std::string& value) {
    const std::size_t length = std::strlen(name);
    for (const DomNode* a = node->m_firstAttribute; a; a = a->m_firstAttribute) {
        if (a->m_name && std::strncmp(a->m_name, name, length) == 0) {
            AssignValue(a, value);
            return true;
        }
    }
    return false;
}

bool IsTrueFlag(const DomNode* node, const char* name) {
    std::string value;
    return ExactAttribute(node, name, value) && (value == "1" || value == "true");
}

inline bool IsElement(const DomNode* node) {
    return node->m_type == qnd_upnp::utils::DOM_ELEMENT_NODE;
}

// The text of an element with its references resolved: a DIDL-Lite value as the application
// sees it (the Result was decoded once before it was parsed, so "&amp;amp;" in the answer ends
// as "&").
std::string TextOf(const DomNode* element) {
    std::string text;
    qnd_upnp::utils::XmlAppendElementText(element, text);
    return text;
}

// The same text written into `out`.
void AssignText(const DomNode* element, std::string& out) {
    out.clear();
    qnd_upnp::utils::XmlAppendElementText(element, out);
}

// Appends the property {`prefix` and `local`, text of `element`}; the new entry.
Attribute& AppendProperty(std::list<Attribute>& properties, const char* prefix, const char* local,
                          const DomNode* element) {
    properties.emplace_back();
    Attribute& property = properties.back();
    property.name.append(prefix).append(local);
    qnd_upnp::utils::XmlAppendElementText(element, property.value);
    return property;
}

// The prefix of a property's name as the application sees it.
const char* PrefixOf(DidlNamespace ns) {
    return ns == DidlNamespace::kDc ? "dc:" : ns == DidlNamespace::kUpnp ? "upnp:" : "";
}

// The namespace a namespace name stands for.
DidlNamespace Classify(const char* uri) {
    if (!uri) return DidlNamespace::kOther;
    if (std::strcmp(uri, "urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/") == 0)
        return DidlNamespace::kDidl;
    if (std::strcmp(uri, "http://purl.org/dc/elements/1.1/") == 0) return DidlNamespace::kDc;
    if (std::strcmp(uri, "urn:schemas-upnp-org:metadata-1-0/upnp/") == 0)
        return DidlNamespace::kUpnp;
    // An empty default declaration puts the element back in no namespace.
    return *uri == 0 ? DidlNamespace::kDidl : DidlNamespace::kOther;
}

// The base against which the server's resource references are resolved: its URLBase, else the
// location of its description, else its address.
const std::string& ResourceBase(const DetailedDeviceInfo& info, std::string& made) {
    if (!info.urlBase.empty()) return info.urlBase;
    if (!info.location.empty()) return info.location;
    made = "http://" + info.deviceIp + ":" + std::to_string(info.port) + "/";
    return made;
}

// The declarations of an element in scope for as long as the guard lives.
struct ScopeGuard {
    ScopeGuard(DidlNamespaces& names, const DomNode* element)
        : names_(names), mark_(names.Enter(element)) {}
    ~ScopeGuard() { names_.Leave(mark_); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    DidlNamespaces& names_;
    std::size_t mark_;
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

// The property table's row of a name, found through an index made once from the table. The
// index is keyed by the name's length and two of its bytes (no hash of the whole name: this
// runs for nearly every property of every item), its few collisions taken in turn.
class PropertyIndex {
  public:
    PropertyIndex() {
        slots_.fill(nullptr);
        for (const qnd_upnp::cp_utils::DIDLProperty& row :
             qnd_upnp::cp_utils::DIDLPropertyTable::Rows()) {
            const std::size_t length = std::strlen(row.m_name);
            std::size_t at = Slot(row.m_name, length);
            bool known = false;
            for (; slots_[at]; at = (at + 1) % kSlots)
                known = known || std::strcmp(slots_[at]->m_name, row.m_name) == 0;
            if (!known) slots_[at] = &row;  // the first row of a name wins, as in Find
        }
    }
    const qnd_upnp::cp_utils::DIDLProperty* Find(const std::string& name) const {
        if (name.empty()) return nullptr;
        for (std::size_t at = Slot(name.data(), name.size()); slots_[at]; at = (at + 1) % kSlots) {
            const char* candidate = slots_[at]->m_name;
            if (std::strncmp(candidate, name.data(), name.size()) == 0 &&
                candidate[name.size()] == 0)
                return slots_[at];
        }
        return nullptr;
    }

  private:
    static constexpr std::size_t kSlots = 256;  // a power of two, far above the rows
    static std::size_t Slot(const char* name, std::size_t length) {
        const unsigned char last = static_cast<unsigned char>(name[length - 1]);
        const unsigned char middle = static_cast<unsigned char>(name[length / 2]);
        return (length * 37 + last * 7 + middle) % kSlots;
    }
    std::array<const qnd_upnp::cp_utils::DIDLProperty*, kSlots> slots_;
};

const qnd_upnp::cp_utils::DIDLProperty* PropertyRow(const std::string& name) {
    static const PropertyIndex* index = new PropertyIndex();
    return index->Find(name);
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

// The cut of a property value (the check's result is not needed): a value no longer than the
// table's shortest maximum is never cut, so its name is not even looked up.
void CutProperty(const std::string& name, std::string& value) {
    static const std::size_t shortest = [] {
        int limit = -1;
        for (const qnd_upnp::cp_utils::DIDLProperty& row :
             qnd_upnp::cp_utils::DIDLPropertyTable::Rows())
            if (limit < 0 || row.m_maxLength < limit) limit = row.m_maxLength;
        return static_cast<std::size_t>(limit < 0 ? 0 : limit);
    }();
    if (value.size() > shortest) CheckProperty(name, value);
}

// The reading of a Result's objects as the parse hands over the children of its root.
struct ObjectWalk {
    ObjectWalk(const DetailedDeviceInfo& device, std::list<boost::shared_ptr<Item> >& into,
               std::size_t most)
        : info(device), items(into), limit(most) {}
    const DetailedDeviceInfo& info;
    std::list<boost::shared_ptr<Item> >& items;
    std::size_t limit;
    DidlNamespaces names;
    bool rootEntered = false;  // the root's declarations are in `names`
    std::size_t taken = 0;
    std::size_t dropped = 0;
    int rc = QND_SUCCESS;  // 8001 once an object could not be allocated: nothing more is read
};

// One child element of the root, handed by the parse (its records are reused afterwards).
void TakeObject(void* context, DomNode* node) {
    ObjectWalk& walk = *static_cast<ObjectWalk*>(context);
    if (walk.rc != QND_SUCCESS) return;
    if (!walk.rootEntered) {
        walk.names.Enter(node->m_parent);  // stays in scope for every child
        walk.rootEntered = true;
    }
    walk.rc = MSCPManagerUtil::__ExtractObject(walk.info, walk.names, node, walk.items, walk.limit,
                                               walk.taken, walk.dropped);
}

// An output argument's text as the server meant it: its references decoded once.
boost::shared_ptr<std::string> Text(const std::string& value) {
    boost::shared_ptr<std::string> text(new std::string(value));
    if (text->find('&') != std::string::npos) qnd_upnp::utils::XmlUnescapeInPlace(*text);
    return text;
}

// The encoding the Result's own declaration names; the declaration is still escaped there
// ("&lt;?xml ...?&gt;"), so only its first bytes are decoded to read it.
qnd_upnp::utils::XmlCharset DeclaredCharset(const std::string& escaped, std::string& name) {
    std::size_t at = escaped.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < escaped.size() && std::strchr(" \t\r\n", escaped[at]) && escaped[at] != 0) ++at;
    if (escaped.compare(at, 5, "&lt;?") != 0 && escaped.compare(at, 2, "<?") != 0)
        return qnd_upnp::utils::XmlCharset::kUtf8;  // no declaration: UTF-8
    std::string head(escaped, 0, std::min<std::size_t>(escaped.size(), at + 512));
    qnd_upnp::utils::XmlUnescapeInPlace(head);
    return qnd_upnp::utils::XmlDeclaredCharset(head.data(), head.size(), &name);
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
    NodeXml* responseElement = nullptr;
    if (!qnd_upnp::utils::XmlParserGetChildNode(parser, responseElement)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "XmlParserGetChildNode grand child node failed");
        return QND_FAILURE;
    }
    qnd_upnp::utils::XmlParserFreeNode(responseElement);
    // A response element without children: an action without output arguments.
    const DomNode* response = qnd_upnp::utils::XmlParserCursorNode(parser);
    if (!response || !response->m_firstChild || !IsElement(response->m_firstChild))
        return QND_SUCCESS;
    // The longest value that is one text piece (a Result of megabytes) is cut out of the
    // parser's own text once the tree has been read, instead of being copied.
    std::string* longest = nullptr;
    const char* longestText = nullptr;
    std::size_t longestLength = 0;
    for (const DomNode* node = response->m_firstChild; node && IsElement(node);
         node = node->m_nextSibling) {
        OutputResponse output;
        output.name = node->m_name;
        const DomNode* text = node->m_firstChild;
        if (text && text == node->m_lastChild && text->m_type == qnd_upnp::utils::DOM_TEXT_NODE &&
            text->m_value) {
            const std::size_t length = qnd_upnp::utils::DomValueLength(text);
            outputs.push_back(std::move(output));
            if (length > longestLength) {
                if (longest) longest->assign(longestText, longestLength);
                longest = &outputs.back().value;
                longestText = text->m_value;
                longestLength = length;
            } else {
                outputs.back().value.assign(text->m_value, length);
            }
            continue;
        }
        NodeXml* copy = nullptr;
        qnd_upnp::utils::XMLDataParser::CreateNodeData(parser, const_cast<DomNode*>(node), &copy);
        if (copy) output.value.swap(copy->m_value);
        qnd_upnp::utils::XmlParserFreeNode(copy);
        outputs.push_back(std::move(output));
    }
    if (longest) {
        const std::size_t offset = static_cast<std::size_t>(longestText - parser.m_text.data());
        longest->swap(parser.m_text);
        longest->erase(0, offset);
        longest->resize(longestLength);
    }
    return QND_SUCCESS;
}

int MSCPManagerUtil::ParsedResponse(const std::string& udn,
                                    std::list<OutputResponse>& outputs, BrowseItems& items,
                                    boost::shared_ptr<std::string>& first,
                                    boost::shared_ptr<std::string>& second,
                                    boost::shared_ptr<std::string>& third, int requested) {
    DetailedDeviceInfo info;
    if (qnd_upnp::cp_discovery::GetDeviceDetailInfo(udn, &info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetDeviceDetailInfo failed");
        return QND_FAILURE;
    }
    int result = QND_SUCCESS;
    bool named = false;
    bool hasResult = false;
    const std::size_t limit = requested > 0 ? static_cast<std::size_t>(requested)
                                            : GetMSCPSettings().max_result_objects;
    for (OutputResponse& output : outputs) {
        if (output.name.empty()) continue;
        named = true;
        const std::string& name = output.name;
        if (name == "Result") {
            std::list<boost::shared_ptr<Item> > parsed;
            const int rc = ParseResultArgument(info, std::move(output.value), parsed, limit);
            output.value.clear();
            hasResult = true;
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
    // NumberReturned tells what was taken, whatever the server counted.
    if (hasResult) items.NumberReturned = static_cast<int32_t>(items.items.size());
    if (named) AddServerIconInfo(info, items);
    return result;
}

std::size_t DidlNamespaces::Enter(const DomNode* element) {
    const std::size_t mark = bindings_.size();
    // Every element asks: the declarations (nearly always on the root alone) are told by their
    // first bytes without a library call.
    for (const DomNode* a = element->m_firstAttribute; a; a = a->m_firstAttribute) {
        const char* name = a->m_name;
        if (!name || name[0] != 'x' || name[1] != 'm' || name[2] != 'l' || name[3] != 'n' ||
            name[4] != 's')
            continue;
        if (name[5] == 0)
            bindings_.push_back(Binding{"", 0, Classify(a->m_value)});
        else if (name[5] == ':')
            bindings_.push_back(Binding{name + 6, std::strlen(name + 6), Classify(a->m_value)});
    }
    return mark;
}

DidlNamespace DidlNamespaces::Resolve(const char* name, const char** local) const {
    // Names are short: the prefix is found and compared in line.
    const char* colon = name;
    while (*colon != 0 && *colon != ':') ++colon;
    const bool prefixed = *colon == ':';
    const std::size_t length = prefixed ? static_cast<std::size_t>(colon - name) : 0;
    *local = prefixed ? colon + 1 : name;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        if (it->length != length) continue;
        std::size_t i = 0;
        while (i < length && it->prefix[i] == name[i]) ++i;
        if (i == length) return it->ns;
    }
    if (length == 0) return DidlNamespace::kDidl;
    if (length == 2 && name[0] == 'd' && name[1] == 'c') return DidlNamespace::kDc;
    if (length == 4 && std::memcmp(name, "upnp", 4) == 0) return DidlNamespace::kUpnp;
    return DidlNamespace::kOther;
}

int MSCPManagerUtil::ParseResultArgument(const DetailedDeviceInfo& info, const std::string& escaped,
                                         std::list<boost::shared_ptr<Item> >& items,
                                         std::size_t limit) {
    return ParseResultArgument(info, std::string(escaped), items, limit);
}

int MSCPManagerUtil::ParseResultArgument(const DetailedDeviceInfo& info, std::string&& escaped,
                                         std::list<boost::shared_ptr<Item> >& items,
                                         std::size_t limit) {
    XmlParser parser;
    // The text becomes the parser's own and is decoded where it stands: a Result of megabytes
    // costs no second buffer.
    parser.m_text.swap(escaped);
    // Every text handed up is UTF-8: a document in ISO-8859-1 is widened before its references
    // are decoded (which give UTF-8), one in any other encoding is not read.
    std::string encoding;
    const qnd_upnp::utils::XmlCharset charset = DeclaredCharset(parser.m_text, encoding);
    if (charset == qnd_upnp::utils::XmlCharset::kOther) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "DIDL-Lite document in encoding %s refused",
                encoding.c_str());
        return MSCP_XML_PARSE_FAILED;
    }
    if (charset == qnd_upnp::utils::XmlCharset::kLatin1)
        qnd_upnp::utils::XmlLatin1ToUtf8(parser.m_text);
    bool utf8 = true;
    if (qnd_upnp::utils::XmlUnescapeInPlace(parser.m_text, &utf8) != QND_SUCCESS)
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Unescape Xml Value failed");
    if (parser.m_text.empty()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "unescapexmlstring empty");
        return QND_FAILURE;
    }
    if (!utf8) {
        const std::size_t replaced = qnd_upnp::utils::XmlRepairUtf8(parser.m_text);
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO,
                "DIDL-Lite document is not UTF-8: %zu broken sequences taken as U+FFFD", replaced);
    }
    // A value of white space alone is a value as sent (a title of blanks is no missing title).
    parser.m_keepBlankText = true;
    // The objects are read as the parse hands them, one child of the root at a time, and their
    // records given back at once: a Result of many objects costs the tree of one. The decoded
    // text becomes the parser's own, without another copy.
    ObjectWalk walk(info, items, limit);
    if (qnd_upnp::utils::XMLDataParser::XMLParserInitEach(parser, &TakeObject, &walk) != 0) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "XmlParserGetDomMA Failed");
        items.clear();  // a Result that is no document gives no objects
        return MSCP_XML_PARSE_FAILED;
    }
    ParserGuard tree(parser);
    NodeXml* root = nullptr;
    if (!qnd_upnp::utils::XmlParserGetFirstNode(parser, root)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR,
                " [MSCPManagerUtil::ParseResultArgument] XmlParserGetFirstNode failed");
        return QND_FAILURE;
    }
    qnd_upnp::utils::XmlParserFreeNode(root);
    if (walk.dropped > 0)
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Answer holds %zu objects beyond the %zu taken",
                walk.dropped, walk.taken);
    if (walk.rc != QND_SUCCESS) QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "__ExtractObjects failed");
    return walk.rc;
}

int MSCPManagerUtil::__ExtractObject(const DetailedDeviceInfo& info, DidlNamespaces& names,
                                     const DomNode* node,
                                     std::list<boost::shared_ptr<Item> >& items, std::size_t limit,
                                     std::size_t& taken, std::size_t& dropped) {
    ScopeGuard own(names, node);
    const char* local = nullptr;
    if (names.Resolve(node->m_name, &local) != DidlNamespace::kDidl) return QND_SUCCESS;
    const bool container = Is(local, "container");
    if (!container && !Is(local, "item")) return QND_SUCCESS;  // desc, for instance
    if (taken >= limit) {
        ++dropped;
        return QND_SUCCESS;
    }
    const int rc = container ? __GetBrowseContainer(names, node, items)
                             : __GetBrowseItem(info, names, node, items);
    if (rc == MSCP_ALLOC_FAILED) return rc;
    if (rc != QND_SUCCESS) {
        // A malformed object is left out alone: the objects after it are still read.
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetBrowse Container failed, object left out");
        return QND_SUCCESS;
    }
    ++taken;
    return QND_SUCCESS;
}

int MSCPManagerUtil::__GetBrowseContainer(DidlNamespaces& names, const DomNode* node,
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
    const DomNode* title = __GetXMLTagValue(names, node, DidlNamespace::kDc, "title");
    if (!title) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "XmlParserGetChildNode for dc:title failed");
        return QND_FAILURE;
    }
    folder->title = TextOf(title);
    const DomNode* upnpClass = __GetXMLTagValue(names, node, DidlNamespace::kUpnp, "class");
    if (!upnpClass) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "XmlParserGetChildNode for upnp:class failed");
        return QND_FAILURE;
    }
    folder->upnp_class = TextOf(upnpClass);
    SetSearchandRestrictValues(node, *folder);
    items.push_back(std::move(folder));
    return QND_SUCCESS;
}

const DomNode* MSCPManagerUtil::__GetXMLTagValue(DidlNamespaces& names, const DomNode* node,
                                                 DidlNamespace ns, const char* local) {
    for (const DomNode* child = node->m_firstChild; child; child = child->m_nextSibling) {
        if (!IsElement(child)) continue;
        ScopeGuard own(names, child);
        const char* name = nullptr;
        if (names.Resolve(child->m_name, &name) == ns && std::strcmp(name, local) == 0)
            return child;
    }
    return nullptr;
}

int MSCPManagerUtil::SetFolderItemValues(const DomNode* node, FolderItem& folder) {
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

void MSCPManagerUtil::SetSearchandRestrictValues(const DomNode* node, FolderItem& folder) {
    folder.searchable = IsTrueFlag(node, "searchable");
    folder.restricted = IsTrueFlag(node, "restricted");
}

int MSCPManagerUtil::__GetBrowseItem(const DetailedDeviceInfo& info, DidlNamespaces& names,
                                     const DomNode* node,
                                     std::list<boost::shared_ptr<Item> >& items) {
    boost::shared_ptr<MediaItem> item(new (std::nothrow) MediaItem());
    if (!item) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "memory allocation for mediaitem failed");
        return MSCP_ALLOC_FAILED;
    }
    AddItemAttributes(node, *item);
    AddItemInfo(info, names, node, *item);
    items.push_back(std::move(item));
    return QND_SUCCESS;
}

void MSCPManagerUtil::AddItemAttributes(const DomNode* node, MediaItem& item) {
    for (const DomNode* a = node->m_firstAttribute; a; a = a->m_firstAttribute) {
        if (!a->m_name) continue;
        if (Is(a->m_name, "id")) {
            AssignValue(a, item.objectID);
        } else if (Is(a->m_name, "parentID")) {
            AssignValue(a, item.parentID);
        } else {
            item.attributes.push_back(Attribute{a->m_name, std::string()});
            AssignValue(a, item.attributes.back().value);
        }
    }
}

void MSCPManagerUtil::AddItemInfo(const DetailedDeviceInfo& info, DidlNamespaces& names,
                                  const DomNode* node, MediaItem& item) {
    std::list<Attribute> properties;
    std::list<ItemRes> resources;
    std::list<ItemRes> thumbnails;
    for (const DomNode* child = node->m_firstChild; child; child = child->m_nextSibling) {
        if (!IsElement(child)) continue;
        ScopeGuard own(names, child);
        const char* local = nullptr;
        const DidlNamespace ns = names.Resolve(child->m_name, &local);
        if (ns == DidlNamespace::kDidl) {
            if (Is(local, "res") &&
                AddResItemToList(info, child, resources, thumbnails) != QND_SUCCESS)
                QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "AddResItemToList failed");
            continue;
        }
        // Elements of other namespaces without a prefix are no properties.
        if (ns == DidlNamespace::kOther && local == child->m_name) continue;
        AddTagValues(ns, local, child, item, properties, thumbnails);
    }
    item.properties.swap(properties);
    item.resources.swap(resources);
    item.thumbnails.swap(thumbnails);
}

int MSCPManagerUtil::AddResItemToList(const DetailedDeviceInfo& info, const DomNode* node,
                                      std::list<ItemRes>& resources,
                                      std::list<ItemRes>& thumbnails) {
    ItemRes res;
    // The attributes in one pass; a repeated name was already merged by the parse.
    const DomNode* protocolInfo = nullptr;
    const DomNode* size = nullptr;
    for (const DomNode* a = node->m_firstAttribute; a; a = a->m_firstAttribute) {
        const char* n = a->m_name;
        if (!n) continue;
        if (Is(n, "protocolInfo"))
            protocolInfo = a;
        else if (Is(n, "size"))
            size = a;
        else if (Is(n, "duration"))
            AssignValue(a, res.duration);
        else if (Is(n, "bitrate"))
            AssignValue(a, res.bitrate);
        else if (Is(n, "importUri"))
            AssignValue(a, res.importUri);
        else if (Is(n, "resolution"))
            AssignValue(a, res.resolution);
    }
    if (!protocolInfo) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "XmlGetAttributeChar failed : protocolInfo ");
        return QND_FAILURE;
    }
    AssignValue(protocolInfo, res.protocolInfo);
    if (size) {
        std::string text;
        AssignValue(size, text);
        // Blanks around the number are no part of it.
        qnd_upnp::utils::StringUtils::TrimString(text);
        try {
            res.size = boost::lexical_cast<int64_t>(text);
        } catch (const boost::bad_lexical_cast&) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Invalid string");
            res.size = 0;
        }
    }
    AssignText(node, res.uri);
    qnd_upnp::utils::StringUtils::TrimString(res.uri);
    // An absolute resource is its own target; any other reference is resolved against the
    // server.
    bool resolved = qnd_upnp::utils::UriReference::IsPlainAbsolute(res.uri);
    if (!resolved) {
        const std::string reference = std::move(res.uri);
        res.uri.clear();
        std::string made;
        resolved =
            qnd_upnp::utils::UriReference::Resolve(ResourceBase(info, made), reference, res.uri);
    }
    if (!resolved) {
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

void MSCPManagerUtil::AddTagValues(DidlNamespace ns, const char* local, const DomNode* node,
                                   MediaItem& item, std::list<Attribute>& properties,
                                   std::list<ItemRes>& thumbnails) {
    if (ns == DidlNamespace::kDc) {
        SetDIDLDCProperties(local, node, item, properties);
    } else if (ns == DidlNamespace::kUpnp && Is(local, "class")) {
        std::string value = TextOf(node);
        if (CheckProperty("upnp:class", value) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR,
                    "checking of the DIDL Lite properties of the request failed..!");
            return;
        }
        item.upnp_class.swap(value);
        SetItemType(item.upnp_class, item.item_type);
    } else if (ns == DidlNamespace::kUpnp && Is(local, "albumArtURI")) {
        Attribute& art = AppendProperty(properties, "upnp:", local, node);
        CutProperty("res", art.value);
        ItemRes thumbnail;
        thumbnail.uri = art.value;
        thumbnail.mime_type = "image/jpeg";
        thumbnails.push_back(std::move(thumbnail));
    } else if (ns == DidlNamespace::kUpnp || node->m_name[0] == 'u') {
        Attribute& property = AppendProperty(properties, PrefixOf(ns), ns == DidlNamespace::kUpnp
                                                                           ? local
                                                                           : node->m_name,
                                             node);
        CutProperty(property.name, property.value);
    } else if (node->m_name[0] == 'd') {
        // Another namespace whose prefix begins with 'd' (dlna:...): kept as it stands.
        AppendProperty(properties, "", node->m_name, node);
    }
}

void MSCPManagerUtil::SetDIDLDCProperties(const char* local, const DomNode* node,
                                          MediaItem& item, std::list<Attribute>& properties) {
    if (Is(local, "title")) {
        AssignText(node, item.title);
        if (item.title.empty()) item.title = "Unknown";
    } else if (Is(local, "date")) {
        AssignText(node, item.date);
    } else {
        AppendProperty(properties, "dc:", local, node);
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
        std::string made;
        if (!qnd_upnp::utils::UriReference::Resolve(ResourceBase(info, made), icon.url, out.url))
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetAbsoluteUri failed");
        items.icons.push_back(std::move(out));
    }
}

}  // namespace mscp
}  // namespace lontavo
