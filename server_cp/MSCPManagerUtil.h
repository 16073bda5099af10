#ifndef QND_SERVER_CP_MSCPMANAGERUTIL_H
#define QND_SERVER_CP_MSCPMANAGERUTIL_H

#include "discovery/DeviceRecords.h"
#include "server_cp/BrowseItems.h"
#include "server_cp/FolderItem.h"
#include "utils/ProfileRecords.h"
#include "utils/XmlParser.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <string>

// The parsing of a media server's SOAP answers: the envelope (action name, service type,
// output arguments), the output arguments of the ContentDirectory and ConnectionManager
// actions, and the DIDL-Lite document of a Result. Resource URIs are made absolute against the
// answering server, and the server's name and icons are added to every parsed result. Every
// text and attribute value of a DIDL-Lite document is unescaped exactly once. The operations
// keep no state and may run on several threads at once; all XML goes through the pull
// interface of utils/XmlParser.h. Results are 0 for success, non-zero for failure.

namespace lontavo {
namespace mscp {

/// One output argument of a SOAP answer.
struct OutputResponse {
    std::string name;   ///< element name, trimmed
    std::string value;  ///< element text as it stands (still escaped)
};

/// Stateless parsing operations of the server control point.
class MSCPManagerUtil {
  public:
    /// Action name (without "Response"), service type and output arguments of an answer; 0,
    /// or the code of the step that failed (1 for the output arguments).
    static int ParseSoapBody(const std::string& body, std::string& actionName,
                             std::string& serviceType, std::list<OutputResponse>& outputs);
    /// The children of the answer's response element, in order (none for an action without
    /// output arguments); 0, or 1 when the envelope, Body or response element is missing.
    static int __GetOutputArglist(const std::string& body, std::list<OutputResponse>& outputs);
    /// Turns the output arguments into `items` (Result, counters, server name and icons) and
    /// three texts (SearchCaps/SortCaps/Id/TransferID/TransferStatus; TransferLength;
    /// TransferTotal), null where not given. 0; the Result's code when a Result was given that
    /// does not parse (the other values are filled all the same); 1 when the server's details
    /// are not known to discovery (nothing filled).
    static int ParsedResponse(const std::string& udn, const std::list<OutputResponse>& outputs,
                              profile_utils::BrowseItems& items,
                              boost::shared_ptr<std::string>& first,
                              boost::shared_ptr<std::string>& second,
                              boost::shared_ptr<std::string>& third);
    /// Parses the escaped DIDL-Lite text of a Result into `items` (appended). 0 (also for an
    /// empty document); 1 for an empty text, no root, or a malformed container (objects before
    /// it kept); 8007 when the text does not parse.
    static int ParseResultArgument(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info,
                                   const std::string& escaped,
                                   std::list<boost::shared_ptr<profile_utils::Item> >& items);
    /// Walks the children of the DIDL-Lite root under the cursor; 0, or 1 when a container or
    /// an item fails (the walk ends there).
    static int __ExtractObjects(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info,
                                qnd_upnp::utils::XmlParser& parser,
                                std::list<boost::shared_ptr<profile_utils::Item> >& items);
    /// Appends the container under the cursor; 0, 1 without id, dc:title or upnp:class, 8001
    /// when it cannot be allocated.
    static int __GetBrowseContainer(qnd_upnp::utils::XmlParser& parser,
                                    qnd_upnp::utils::NodeXml* node,
                                    std::list<boost::shared_ptr<profile_utils::Item> >& items);
    /// Appends the item under the cursor; 0, or 8001 when it cannot be allocated.
    static int __GetBrowseItem(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info,
                               qnd_upnp::utils::XmlParser& parser, qnd_upnp::utils::NodeXml* node,
                               std::list<boost::shared_ptr<profile_utils::Item> >& items);
    /// The first child of the cursor node named exactly `name` (the caller frees it); 0 found,
    /// 1 not. The cursor is back on the node afterwards.
    static int __GetXMLTagValue(qnd_upnp::utils::XmlParser& parser, const std::string& name,
                                qnd_upnp::utils::NodeXml*& found);
    /// id, childCount and parentID of a container; 0, or 1 without id.
    static int SetFolderItemValues(qnd_upnp::utils::NodeXml* node,
                                   profile_utils::FolderItem& folder);
    /// searchable and restricted of a container ("1" or "true").
    static void SetSearchandRestrictValues(qnd_upnp::utils::NodeXml* node,
                                           profile_utils::FolderItem& folder);
    /// id, parentID and the further attributes of an item element.
    static void AddItemAttributes(qnd_upnp::utils::NodeXml* node, profile_utils::MediaItem& item);
    /// Resources, thumbnails and properties of the item under the cursor.
    static void AddItemInfo(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info,
                            qnd_upnp::utils::XmlParser& parser, profile_utils::MediaItem& item);
    /// Appends one res element to the resources or (JPEG_TN) the thumbnails; 0, 1 without a
    /// usable protocolInfo, 8008 when the URI cannot be made absolute and there is no importUri.
    static int AddResItemToList(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info,
                                qnd_upnp::utils::NodeXml* node,
                                std::list<profile_utils::ItemRes>& resources,
                                std::list<profile_utils::ItemRes>& thumbnails);
    /// One property element of an item (a name with ':').
    static void AddTagValues(qnd_upnp::utils::NodeXml* node, profile_utils::MediaItem& item,
                             std::list<profile_utils::Attribute>& properties,
                             std::list<profile_utils::ItemRes>& thumbnails);
    /// A property whose name starts with 'd': dc:title, dc:date, or a further property.
    static void SetDIDLDCProperties(const std::string& name, qnd_upnp::utils::NodeXml* node,
                                    profile_utils::MediaItem& item,
                                    std::list<profile_utils::Attribute>& properties);
    /// The kind of an item from its upnp:class.
    static void SetItemType(const std::string& upnpClass, profile_utils::Item::ItemType& type);
    /// Sets the server name and appends the server's icons with absolute URLs.
    static void AddServerIconInfo(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info,
                                  profile_utils::BrowseItems& items);
};

}  // namespace mscp
}  // namespace lontavo

#endif
