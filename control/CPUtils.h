#ifndef QND_CONTROL_CPUTILS_H
#define QND_CONTROL_CPUTILS_H

#include "control/CPUtilsArgument.h"
#include "utils/XmlParser.h"

#include <boost/shared_ptr.hpp>

#include <string>

// What every control point does around a SOAP action and a GENA event: build the request body
// from the input arguments, cut the body element out of an answer, list its output arguments,
// read the action and service names of an answer and the errorCode and errorDescription of a
// UPnP fault, and turn an event's property set or a LastChange document into name and value
// pairs. The functions keep no state and may run on any thread. Failures return 1 and log at
// module CP_UTILS; out-parameters are written only on success unless a function says otherwise.

namespace qnd_upnp {
namespace cp_utils {

/// Appends {name, value} (each up to a first zero byte) to `arguments`; nothing for an empty
/// name.
void SetListArgument(const std::string& name, const std::string& value,
                     CPUtilsArgumentList& arguments);

/// Resolves where an action for `serviceType` of the ready device `udn` goes: the host line
/// "HOST:ip:port" (no line end) and the absolute controlURL of the first service whose type
/// contains `serviceType`, ignoring case (empty: the first service), whose full type then
/// replaces `serviceType`. 0; 1 for an unknown or unready device, a device without address,
/// or no usable controlURL (also when no service matches); the host line is filled by then.
int GetHostAndControlUri(const std::string& udn, std::string& serviceType, std::string& hostLine,
                         std::string& controlUri);

/// Replaces `body` with the SOAP 1.1 envelope of `action` of `serviceType` with one element per
/// argument in list order (an empty value gives an empty element, an empty name none). Values
/// go in as they are: each control point escapes its caller's texts once before (a document
/// such as CurrentURIMetaData is text too), so nothing is escaped twice. Always 0.
int GenerateSoapRequestBody(const std::string& action, const std::string& serviceType,
                            const CPUtilsArgumentList& arguments, std::string& body);

/// The XML document of the first element inside the SOAP Body of `soap`, whatever the
/// envelope's prefix, headed by an XML declaration. 0; 1 without Body start or end tag, with
/// the end before the start, or with an empty Body.
int GetXMLFromSoap(const std::string& soap, std::string& xml);

/// Appends {name, text} for each child element of the root of `xml` (a response element), in
/// document order. 0; 1 when `xml` does not parse or the root has no child element.
int GetOutputArglist(const std::string& xml, CPUtilsArgumentList& arguments);

/// True when `xml` parses and its root (a response element) has no child element: an answer
/// without output arguments.
bool IsAnswerWithoutArguments(const std::string& xml);

/// The action name of an answer: the "u:" (else "m:") element's name before its "Response"
/// ending. 0; 1 when there is no such element or name.
int GetActionName(const std::string& body, std::string& actionName);

/// The service name of an answer: "control-1-0" for a UPnP fault, else the text between
/// "service:" and the next ':' ("ContentDirectory"). 0; 1 when there is none.
int GetServiceType(const std::string& body, std::string& serviceName);

/// Reads errorCode and errorDescription of the UPnP fault document `xml` (from GetXMLFromSoap),
/// whatever their prefix. Each is written only when its element is found (the code only when
/// it is a decimal number, blanks around it allowed). 0 once the document parsed and its root
/// has a child, found or not; 1 for an empty text, a parse failure or an empty root.
int GetErrCodeDescription(const std::string& xml, int& errorCode,
                          boost::shared_ptr<std::string>& description);

/// The walk behind GetErrCodeDescription: from `node` (under the parser's cursor) down first
/// children and along siblings, never back up, reading errorCode and errorDescription; an
/// errorCode that is no number ends the walk. Frees every node it passes; `node` is null after.
void _Extract_ErrorDescription(utils::XmlParser& parser, utils::NodeXml*& node, int& errorCode,
                               boost::shared_ptr<std::string>& description);

/// The error to report for an answer that is not a success, never none: errorCode and
/// errorDescription of the body's UPnP fault; without a usable code, `httpStatus` when it is an
/// error status (300 to 599) and else 501; without a description, "Action Failed". 0 when the
/// code came from a UPnP fault, 1 when it did not.
int GetActionErrorResult(const int& httpStatus, const std::string& body, int& errorCode,
                         std::string& description);

/// Appends {variable name, value} for every variable of every property of the GENA property
/// set `body`, in document order; the value is the variable's "val" attribute, else its text.
/// Properties without a variable are skipped. 0; 1 when the body does not parse or the property
/// set has no property.
int ParseEventNotification(const std::string& body, CPUtilsArgumentList& arguments);

/// Appends {name, value} for `node` (handed out by the caller's walk of `parser`) and the nodes
/// after it: down to first children, along siblings, and at the end of a sibling run on to the
/// children of the parent's next sibling. The value is the "val" attribute, else the text.
/// Frees `node` and destroys the parser's tree on every path (the parser can be filled again).
/// 0; 1 for a null node ("XML Parsing Failed").
int MakeArgumentList(utils::NodeXml* node, utils::XmlParser& parser,
                     CPUtilsArgumentList& arguments);

}  // namespace cp_utils
}  // namespace qnd_upnp

#endif
