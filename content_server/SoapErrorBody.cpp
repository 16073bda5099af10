/*
 * Turns a service and an error code into a SOAP fault fragment by a linear search of a constant
 * table, then fills a format template with the code and the text found. The table and the template
 * are never modified after they are built, so calls share no changing state.
 */
#include "content_server/SoapErrorBody.h"

#include <boost/format.hpp>

namespace lontavo {
namespace mrcp {
namespace {

// Service and code together form the key, because services reuse numbers: 701 is "No such object"
// for service 1 but "Incompatible protocol info" for service 2.
struct FaultRow {
    int service;
    int code;
    char const* text;
};

// The first column holds MRCPServiceType values, so renumbering that enum means changing these
// rows too. Each pair occurs once, so row order does not affect the result.
FaultRow const kFaults[] = {
    {0, 401, "Invalid Action"},
    {0, 402, "Invalid Arguments"},
    {0, 412, "precondition failed"},
    {0, 501, "Action Failed"},
    {0, 600, "Argument Value Invalid"},
    {0, 601, "Argument Value Out of Range"},
    {0, 602, "Optional Action Not implemented"},
    {0, 603, "Out of Memory"},
    {0, 604, "Human Intervention Required"},
    {0, 605, "String Argument Too Long"},
    {0, 606, "Action not authorized"},
    {0, 607, "Signature failure"},
    {0, 608, "Signature missing"},
    {0, 609, "Not encrypted"},
    {0, 610, "Invalid Sequence"},
    {0, 611, "Invalid control URL"},
    {0, 612, "No such session"},
    {1, 701, "No such object"},
    {1, 702, "Invalid CurrentTagValue"},
    {1, 703, "Invalid NewTagValue"},
    {1, 704, "Required tag"},
    {1, 705, "Read only tag"},
    {1, 706, "Parameter Mismatch"},
    {1, 708, "Unsupported or invalid search criteria"},
    {1, 709, "Unsupported or invalid sort criteria"},
    {1, 710, "No such container"},
    {1, 711, "Restricted object"},
    {1, 712, "Bad metadata"},
    {1, 713, "Restricted parent object"},
    {1, 714, "No such source resource"},
    {1, 715, "Source resource access denied"},
    {1, 716, "Transfer busy"},
    {1, 717, "No such file transfer"},
    {1, 718, "No such destination resource"},
    {1, 719, "Destination resource access denied"},
    {1, 720, "Cannot process the request"},
    {1, 721, "Restricted source parent object"},
    {1, 722, "Incompatible parent class"},
    {1, 723, "Illegal destination"},
    {2, 701, "Incompatible protocol info"},
    {2, 702, "Incompatible directions"},
    {2, 703, "Insufficient network resources"},
    {2, 704, "Local restrictions"},
    {2, 705, "Access denied"},
    {2, 706, "Invalid connection reference"},
    {2, 707, "Not in network"},
    {2, 708, "Connection Table overflow"},
    {2, 709, "Internal processing resources exceeded"},
    {2, 710, "Internal memory resources exceeded"},
    {2, 711, "Internal storage system capabilities exceeded"},
};

// Built once, on first use.
boost::format const& FaultTemplate() {
    // The texts go into the XML without escaping, so a table text must not contain characters such
    // as "<" or "&".
    static boost::format const kTemplate(
        "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>%d</errorCode>"
        "<errorDescription>%s</errorDescription></UPnPError></detail></s:Fault>");
    return kTemplate;
}

}  // namespace

int GenerateSOAPErrorBody(MRCPServiceType const& service, int const& code, std::string& body) {
    for (FaultRow const& row : kFaults) {
        if (row.service == static_cast<int>(service) && row.code == code) {
            // Works on a copy, because feeding arguments changes a boost::format object. Service 2
            // with code 702 gives errorCode 702 and "Incompatible directions".
            body = (boost::format(FaultTemplate()) % code % row.text).str();
            return 1;
        }
    }
    // There is no fallback to the common rows: code 401 with service 1 ends here, though service 0
    // has it.
    return 0;
}

}  // namespace mrcp
}  // namespace lontavo
