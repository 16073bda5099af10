#ifndef QND_CONTENT_SERVER_SOAPERRORBODY_H
#define QND_CONTENT_SERVER_SOAPERRORBODY_H

#include <string>

// UPnP fault bodies from a fixed table of error codes per service.

namespace lontavo {
namespace mrcp {

/// Table selector of GenerateSOAPErrorBody.
enum MRCPServiceType : int {
    MRCP_COMMON_SERVICE = 0,              ///< common UPnP control errors
    MRCP_CONTENT_DIRECTORY_SERVICE = 1,   ///< ContentDirectory errors
    MRCP_CONNECTION_MANAGER_SERVICE = 2,  ///< ConnectionManager errors
};

/// 1 with `body` set to the s:Fault fragment of (service, code); 0 (body untouched) for a pair
/// that is not in the table.
int GenerateSOAPErrorBody(MRCPServiceType const& service, int const& code, std::string& body);

}  // namespace mrcp
}  // namespace lontavo

#endif
