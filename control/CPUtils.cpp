/*
 * Translates between a control point's name and value lists and the XML of SOAP actions and GENA
 * events. An answer is first cut down by GetXMLFromSoap with plain string searches; the document
 * it yields, rooted at the response or fault element, is what GetOutputArglist and the fault
 * readers parse. The tree walks share one protocol: XmlParser keeps the cursor, a NodeXml handed
 * out is freed and its pointer nulled before the next one is fetched, and XmlParserDestroy
 * releases the tree at the end. GetActionName and GetServiceType skip parsing and search the raw
 * answer.
 */
#include "control/CPUtils.h"

#include "discovery/DiscoveryInterface.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <boost/algorithm/string/find.hpp>

#include <cstring>

using qnd_upnp::utils::NodeXml;
using qnd_upnp::utils::XmlParser;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_CP_UTILS;

namespace qnd_upnp {
namespace cp_utils {
namespace {

constexpr int kUpnpActionFailed = 501;
const char* const kActionFailed = "Action Failed";

// ---------------------------------------------------------------------------------------------
// SOAP answers

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The slash counts as an end so that "<Body/>" yields the name "Body". It also makes the name of
// an end tag such as "</s:Body>" empty, which FindBodyStart then rejects.
inline bool EndsTagName(char c) {
    return c == '>' || c == '/' || utils::StringUtils::IsWhiteSpace(c);
}

// The first start tag whose local name is "Body", with any prefix or none: its position, the
// end of its name and the name as written ("s:Body", "SOAP-ENV:Body"). False when none.
bool FindBodyStart(const std::string& soap, std::size_t& at, std::size_t& nameEnd,
                   std::string& qualifiedName) {
    // For "<s:Body>" at position 40, end stops on the '>' at 47, name is "s:Body" and local is
    // "Body". The prefix is kept in qualifiedName because FindBodyEnd must look for the same
    // spelling.
    for (std::size_t lt = soap.find('<'); lt != std::string::npos; lt = soap.find('<', lt + 1)) {
        std::size_t end = lt + 1;
        while (end < soap.size() && !EndsTagName(soap[end]) && soap[end] != '<') ++end;
        // A second '<' before the name ends means this one opened no tag; the loop goes on from
        // the next '<', so that second one gets its own turn.
        if (end >= soap.size() || soap[end] == '<') continue;
        const std::string name = soap.substr(lt + 1, end - lt - 1);
        const std::size_t colon = name.rfind(':');
        const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
        if (local != "Body" || name[0] == '/' || name[0] == '!' || name[0] == '?') continue;
        at = lt;
        nameEnd = end;
        qualifiedName = name;
        return true;
    }
    return false;
}

// The first end tag of `qualifiedName` ("</s:Body>", blanks allowed before ">"). False when
// none.
bool FindBodyEnd(const std::string& soap, const std::string& qualifiedName, std::size_t& at) {
    const std::string open = "</" + qualifiedName;
    // A hit may be the start of a longer name: "</s:BodyPart>" also begins with "</s:Body". Only
    // blanks and then '>' may follow, otherwise the search moves on.
    for (std::size_t p = soap.find(open); p != std::string::npos; p = soap.find(open, p + 1)) {
        std::size_t q = p + open.size();
        while (q < soap.size() && utils::StringUtils::IsWhiteSpace(soap[q])) ++q;
        if (q < soap.size() && soap[q] == '>') {
            at = p;
            return true;
        }
    }
    return false;
}

// Parses `text` and hands out the first child element of its root, the cursor on it. False
// with the parser emptied when the text does not parse ("XML Parsing Failed"), has no root
// ("ROOT node is empty in the XML") or the root has no child element.
bool FirstChildOfRoot(const std::string& text, XmlParser& parser, NodeXml*& node) {
    if (!utils::XmlParserGetDomMA(text, parser)) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "XML Parsing Failed");
        return false;
    }
    if (!utils::XmlParserGetFirstNode(parser, node)) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "ROOT node is empty in the XML");
        utils::XmlParserDestroy(parser);
        return false;
    }
    // The root's node is not needed, only the cursor standing on it, from which the child is
    // fetched. On success the caller owns both the child node and the parser's tree and must
    // release them.
    utils::XmlParserFreeNode(node);
    node = nullptr;
    if (!utils::XmlParserGetChildNode(parser, node)) {
        utils::XmlParserDestroy(parser);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Faults

// The whole of `text`, blanks around it allowed, as a decimal int with an optional sign. False
// when it is not one or does not fit.
bool ReadDecimal(std::string text, int& out) {
    // The text is a by-value parameter, so trimming leaves the caller's node value untouched.
    utils::StringUtils::TrimString(text);
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
    // Refuses an empty text and a lone sign, which would otherwise come out as 0.
    if (i >= text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
        // The bound is one above the largest int so that "-2147483648" gets through; the
        // unsigned-looking "2147483648" is refused after the loop instead. Testing after each
        // digit also keeps value far from overflowing long long, however long the text is.
        if (value > 2147483648LL) return false;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return false;
    out = static_cast<int>(value);
    return true;
}

// The walk of _Extract_ErrorDescription; `codeFound` tells whether a code was stored.
void ExtractFault(XmlParser& parser, NodeXml*& node, int& errorCode, bool& codeFound,
                  boost::shared_ptr<std::string>& description) {
    // In a fault like the time-out one, the walk passes faultcode and faultstring as siblings,
    // descends from detail to UPnPError and on to errorCode, then steps to errorDescription. With
    // no sibling left, node stays null and the loop ends.
    while (node) {
        // The name only has to contain the word, in either case, so a prefixed "e:errorCode"
        // matches as well.
        if (boost::algorithm::ifind_first(node->m_name, "errorCode")) {
            if (!ReadDecimal(node->m_value, errorCode)) {
                QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR,
                        "Input errorCode string was not valid!!!");
                // The node is freed here because the early return skips the regular release below;
                // callers rely on node being null afterwards. A description read before this point
                // is kept.
                utils::XmlParserFreeNode(node);
                node = nullptr;
                return;
            }
            codeFound = true;
        }
        if (boost::algorithm::ifind_first(node->m_name, "errorDescription")) {
            description.reset(new std::string(node->m_value));
        }
        utils::XmlParserFreeNode(node);
        node = nullptr;
        int children = 0;
        int firstType = 0;
        // An element holding just text has a child too, the text node, so a child count alone
        // would not do: the first child's type decides between going down and going sideways.
        if (utils::XmlGetCurrentNodeChildCount(parser, children) && children > 0 &&
            utils::XmlGetCurNodeFirstChildType(parser, firstType) &&
            firstType == utils::DOM_ELEMENT_NODE) {
            utils::XmlParserGetChildNode(parser, node);
        } else {
            utils::XmlParserGetNextNode(parser, node);
        }
    }
}

int ReadFault(const std::string& xml, int& errorCode, bool& codeFound,
              boost::shared_ptr<std::string>& description) {
    if (xml.empty()) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "GetErrCodeDescription :: xmldata is empty");
        return QND_FAILURE;
    }
    XmlParser parser;
    NodeXml* node = nullptr;
    if (!FirstChildOfRoot(xml, parser, node)) return QND_FAILURE;
    // The result of this walk does not affect the return value: success here means the document
    // could be walked, and codeFound tells separately whether errorCode was stored. That lets a
    // genuine code 0 be told from none.
    ExtractFault(parser, node, errorCode, codeFound, description);
    utils::XmlParserDestroy(parser);
    return QND_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Events

// The value of an evented variable or a LastChange element: its "val" attribute, else its text.
void AppendVariable(const NodeXml* node, CPUtilsArgumentList& arguments) {
    CPUtilsArgument argument;
    argument.m_name = node->m_name;
    if (!utils::XmlGetAttributeChar(const_cast<NodeXml*>(node), "val", argument.m_value)) {
        argument.m_value = node->m_value;
    }
    arguments.push_back(argument);
}

// True when the cursor node has children and the first is an element.
bool CursorHasElementChild(XmlParser& parser) {
    int children = 0;
    int firstType = 0;
    return utils::XmlGetCurrentNodeChildCount(parser, children) && children > 0 &&
           utils::XmlGetCurNodeFirstChildType(parser, firstType) &&
           firstType == utils::DOM_ELEMENT_NODE;
}

}  // namespace

void SetListArgument(const std::string& name, const std::string& value,
                     CPUtilsArgumentList& arguments) {
    if (name.empty()) return;
    CPUtilsArgument argument;
    // Copying through c_str() is what cuts the text at a zero byte: 'a', 'b', zero, 'c' becomes
    // "ab". Assigning the string itself would keep all four bytes.
    argument.m_name = name.c_str();
    argument.m_value = value.c_str();
    arguments.push_back(argument);
}

int GetHostAndControlUri(const std::string& udn, std::string& serviceType, std::string& hostLine,
                         std::string& controlUri) {
    cp_discovery::DetailedDeviceInfo device;
    if (cp_discovery::GetDeviceDetailInfo(udn, &device) != QND_SUCCESS) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "GetDeviceDetailInfo failed!");
        return QND_FAILURE;
    }
    if (device.deviceIp.empty()) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "ip address empty!");
        return QND_FAILURE;
    }
    // Written before the service is looked up, so it stays set when a later step fails.
    hostLine = "HOST:" + device.deviceIp + ":" + std::to_string(device.port);
    std::string path;
    for (const cp_discovery::DeviceServiceInfo& service : device.serviceList) {
        // "ContentDirectory" selects a service of type
        // "urn:schemas-upnp-org:service:ContentDirectory:1", and serviceType then holds that full
        // text, which GenerateSoapRequestBody needs as the namespace. The first match wins, so
        // list order matters when several versions are offered.
        if (serviceType.empty() ||
            boost::algorithm::ifind_first(service.serviceType, serviceType)) {
            serviceType = service.serviceType;
            path = service.controlURL;
            break;
        }
    }
    // When no service matched, path is still empty and the refusal is left to GetAbsoluteUri.
    // Resolving into a local keeps controlUri unchanged on failure.
    std::string absolute;
    if (utils::StringUtils::GetAbsoluteUri(path, device.urlBase, device.deviceIp, device.port,
                                           device.locationBase, absolute) != QND_SUCCESS) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "Error in Forming control URI");
        return QND_FAILURE;
    }
    controlUri = absolute;
    return QND_SUCCESS;
}

int GenerateSoapRequestBody(const std::string& action, const std::string& serviceType,
                            const CPUtilsArgumentList& arguments, std::string& body) {
    // The envelope is built aside and swapped in at the end, so the call still works when action
    // or serviceType refers to the same string as body. The reserved size is just an estimate;
    // longer argument lists make the string grow.
    std::string out;
    out.reserve(256 + action.size() * 2 + serviceType.size());
    out.append(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<s:Envelope "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n<s:Body>\r\n");
    out.append("<u:").append(action).append(" xmlns:u=\"").append(serviceType).append("\">\r\n");
    for (const CPUtilsArgument& argument : arguments) {
        if (argument.m_name.empty()) continue;
        // An argument named "Filter" with no value becomes "<Filter/>": the device still sees that
        // the argument was given.
        if (argument.m_value.empty()) {
            out.append("<").append(argument.m_name).append("/>\r\n");
            continue;
        }
        out.append("<").append(argument.m_name).append(">").append(argument.m_value);
        out.append("</").append(argument.m_name).append(">\r\n");
    }
    out.append("</u:").append(action).append(">\r\n");
    out.append("</s:Body>\r\n</s:Envelope>");
    body.swap(out);
    return QND_SUCCESS;
}

int GetXMLFromSoap(const std::string& soap, std::string& xml) {
    std::size_t start = 0;
    std::size_t nameEnd = 0;
    std::string bodyName;
    if (!FindBodyStart(soap, start, nameEnd, bodyName)) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "Soap body start tag is not present!");
        return QND_FAILURE;
    }
    std::size_t end = 0;
    if (!FindBodyEnd(soap, bodyName, end)) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "Soap body end tag is not present!");
        return QND_FAILURE;
    }
    // Both searches start at the beginning of the text, so an end tag can turn up ahead of the
    // start tag; the length computed below would then wrap around.
    if (start > end) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "Invalid Soap tags");
        return QND_FAILURE;
    }
    // Starting at the end of the tag name skips Body's own attributes and the blanks or text
    // before the first element.
    const std::size_t content = soap.find('<', nameEnd);
    if (content == std::string::npos) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, " Invalid Soap Response");
        return QND_FAILURE;
    }
    // In "<s:Body></s:Body>" the next '<' is that of the end tag itself, so content equals end and
    // there is nothing to cut out.
    if (content >= end) return QND_FAILURE;
    xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + soap.substr(content, end - content);
    return QND_SUCCESS;
}

int GetOutputArglist(const std::string& xml, CPUtilsArgumentList& arguments) {
    XmlParser parser;
    NodeXml* node = nullptr;
    // The first node is asked for only when the parse succeeded; either failure ends in the same
    // clean-up.
    if (!utils::XmlParserGetDomMA(xml, parser) || !utils::XmlParserGetFirstNode(parser, node)) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "XML Parsing Failed");
        utils::XmlParserDestroy(parser);
        return QND_FAILURE;
    }
    utils::XmlParserFreeNode(node);
    node = nullptr;
    if (!utils::XmlParserGetChildNode(parser, node)) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "GetChildNode Failed!");
        utils::XmlParserDestroy(parser);
        return QND_FAILURE;
    }
    // The first child is already in hand, hence the test at the bottom. Name and value are copied
    // before the node is freed, and only direct children of the root are listed: the walk goes
    // sideways and never down.
    do {
        CPUtilsArgument argument;
        argument.m_name = node->m_name;
        argument.m_value = node->m_value;
        arguments.push_back(argument);
        utils::XmlParserFreeNode(node);
        node = nullptr;
    } while (utils::XmlParserGetNextNode(parser, node));
    utils::XmlParserDestroy(parser);
    return QND_SUCCESS;
}

bool IsAnswerWithoutArguments(const std::string& xml) {
    XmlParser parser;
    NodeXml* node = nullptr;
    if (!utils::XmlParserGetDomMA(xml, parser) || !utils::XmlParserGetFirstNode(parser, node)) {
        utils::XmlParserDestroy(parser);
        return false;
    }
    utils::XmlParserFreeNode(node);
    node = nullptr;
    // GetOutputArglist reports a response such as "<u:StopResponse/>" as a failure, just like
    // unreadable XML. This check separates the two, since text that does not parse has already
    // returned false.
    const bool childless = !utils::XmlParserGetChildNode(parser, node);
    if (node) utils::XmlParserFreeNode(node);
    utils::XmlParserDestroy(parser);
    return childless;
}

namespace {

// Whether "control-1-0" occurs in `body`. A Browse answer of megabytes is searched to its end:
// found from its "-" bytes, which are few there, rather than from every "c".
bool HoldsControlNamespace(const std::string& body) {
    static const char kName[] = "control-1-0";
    const char* begin = body.data();
    const char* end = begin + body.size();
    // The first '-' of "control-1-0" has seven characters before it, so starting at offset 7 keeps
    // dash - 7 inside the text.
    for (const char* dash = begin + 7; dash < end;) {
        dash =
            static_cast<const char*>(std::memchr(dash, '-', static_cast<std::size_t>(end - dash)));
        if (!dash) return false;
        // The four bytes counted are "-1-0", from the dash to the end of the name; with them
        // present, the 11-byte comparison cannot run past the body. A hit on the name's second
        // dash compares unequal and is stepped over.
        if (end - dash >= 4 && std::memcmp(dash - 7, kName, sizeof kName - 1) == 0) return true;
        ++dash;
    }
    return false;
}

}  // namespace

int GetActionName(const std::string& body, std::string& actionName) {
    std::size_t element = body.find("<u:");
    if (element == std::string::npos) element = body.find("<m:");
    if (element == std::string::npos) return QND_FAILURE;
    std::size_t xmlns = body.find("xmlns:u");
    if (xmlns == std::string::npos) xmlns = body.find("xmlns:m");
    if (xmlns == std::string::npos) return QND_FAILURE;
    const std::size_t from = element + 3;
    // For "<u:StopResponse xmlns:u=...>" the piece is "StopResponse ", where "Response" is found
    // at 4, leaving "Stop". If the namespace is declared ahead of the element, on the envelope for
    // instance, it gives no right-hand limit and the rest of the body is searched.
    const std::string name = xmlns < from ? body.substr(from) : body.substr(from, xmlns - from);
    const std::size_t response = name.find("Response");
    // Position 0 means the element is called just "Response", which leaves no action name.
    if (response == std::string::npos || response == 0) return QND_FAILURE;
    actionName = name.substr(0, response);
    return QND_SUCCESS;
}

int GetServiceType(const std::string& body, std::string& serviceName) {
    // The fault namespace is tested first because it takes precedence over a "service:" text that
    // may also occur in the body.
    if (HoldsControlNamespace(body)) {
        serviceName = "control-1-0";
        return QND_SUCCESS;
    }
    const std::size_t service = body.find("service:");
    if (service == std::string::npos) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "Service not found");
        return QND_FAILURE;
    }
    const std::size_t from = service + std::strlen("service:");
    // In "urn:schemas-upnp-org:service:ContentDirectory:1" the name runs from behind "service:" to
    // the colon before the version. The first "service:" in the body decides.
    const std::size_t colon = body.find(':', from);
    if (colon == std::string::npos) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "Invalid index value");
        return QND_FAILURE;
    }
    if (colon == from) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "Service type is empty");
        return QND_FAILURE;
    }
    serviceName = body.substr(from, colon - from);
    return QND_SUCCESS;
}

int GetErrCodeDescription(const std::string& xml, int& errorCode,
                          boost::shared_ptr<std::string>& description) {
    // The flag is dropped, so a return of 0 does not prove that errorCode was written; a caller
    // that needs to know must preset it or use GetActionErrorResult.
    bool codeFound = false;
    return ReadFault(xml, errorCode, codeFound, description);
}

void _Extract_ErrorDescription(XmlParser& parser, NodeXml*& node, int& errorCode,
                               boost::shared_ptr<std::string>& description) {
    bool codeFound = false;
    ExtractFault(parser, node, errorCode, codeFound, description);
}

int GetActionErrorResult(const int& httpStatus, const std::string& body, int& errorCode,
                         std::string& description) {
    int code = 0;
    bool codeFound = false;
    boost::shared_ptr<std::string> text;
    std::string xml;
    // The result of ReadFault can be ignored: after a failure codeFound is still false and text
    // still null, which leads to the fallbacks below.
    if (GetXMLFromSoap(body, xml) == QND_SUCCESS) ReadFault(xml, code, codeFound, text);
    if (codeFound) {
        errorCode = code;
    } else {
        // A 500 with an empty body reports 500, a 200 without a fault code reports 501, and a 500
        // carrying UPnP code 801 never gets here and reports 801.
        errorCode = httpStatus >= 300 && httpStatus <= 599 ? httpStatus : kUpnpActionFailed;
    }
    // Code and description fall back independently, so a fault with a code but an empty
    // description gives that code with "Action Failed".
    description = text && !text->empty() ? *text : std::string(kActionFailed);
    return codeFound ? QND_SUCCESS : QND_FAILURE;
}

int ParseEventNotification(const std::string& body, CPUtilsArgumentList& arguments) {
    XmlParser parser;
    NodeXml* node = nullptr;
    if (!FirstChildOfRoot(body, parser, node)) return QND_FAILURE;
    // One pass over the properties; inside each, every variable (a property may carry several).
    do {
        // The property's own node carries nothing of interest; freeing it leaves the cursor on the
        // property, ready for the step down to its variables.
        utils::XmlParserFreeNode(node);
        node = nullptr;
        NodeXml* variable = nullptr;
        if (utils::XmlParserGetChildNode(parser, variable)) {
            do {
                AppendVariable(variable, arguments);
                utils::XmlParserFreeNode(variable);
                variable = nullptr;
            } while (utils::XmlParserGetNextNode(parser, variable));
        }
        // Back from the variables (or the missing one) to the property.
        utils::XmlParserStepBackToParentNode(parser);
    } while (utils::XmlParserGetNextNode(parser, node));
    utils::XmlParserDestroy(parser);
    return QND_SUCCESS;
}

int MakeArgumentList(NodeXml* node, XmlParser& parser, CPUtilsArgumentList& arguments) {
    if (!node) {
        QND_LOG(QND_MOD_CP_UTILS, QND_LEVEL_ERROR, "XML Parsing Failed");
        utils::XmlParserDestroy(parser);
        return QND_FAILURE;
    }
    while (node) {
        // Containers are listed as well as leaves: an InstanceID element with val "0" adds
        // {InstanceID, 0} ahead of its children.
        AppendVariable(node, arguments);
        utils::XmlParserFreeNode(node);
        node = nullptr;
        if (CursorHasElementChild(parser)) {
            utils::XmlParserGetChildNode(parser, node);
        } else if (!utils::XmlParserGetNextNode(parser, node)) {
            // End of a sibling run: on to the children of the parent's next sibling.
            utils::XmlParserStepBackToParentNode(parser);
            // The parent's sibling serves just as a way down and is freed without being appended.
            // With InstanceID 0 holding Volume and InstanceID 1 holding Mute, a walk begun at the
            // first gives InstanceID, Volume, Mute. If there is no such sibling, or it has no
            // child, node stays null and the walk ends.
            NodeXml* sibling = nullptr;
            if (utils::XmlParserGetNextNode(parser, sibling)) {
                utils::XmlParserFreeNode(sibling);
                utils::XmlParserGetChildNode(parser, node);
            }
        }
    }
    utils::XmlParserDestroy(parser);
    return QND_SUCCESS;
}

}  // namespace cp_utils
}  // namespace qnd_upnp
