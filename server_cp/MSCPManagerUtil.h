#ifndef QND_SERVER_CP_MSCPMANAGERUTIL_H
#define QND_SERVER_CP_MSCPMANAGERUTIL_H

#include "discovery/DeviceRecords.h"
#include "server_cp/BrowseItems.h"
#include "server_cp/FolderItem.h"
#include "utils/ProfileRecords.h"
#include "utils/XmlParser.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <list>
#include <string>
#include <vector>

// The parsing of a media server's SOAP answers: the envelope (action name, service type,
// output arguments), the output arguments of the ContentDirectory and ConnectionManager
// actions, and the DIDL-Lite document of a Result. DIDL-Lite is read by namespace and local
// name, whatever prefixes the document binds; resource references are resolved against the
// answering server (URI reference resolution), and the server's name and icons are added to
// every parsed result. Every text and attribute value of a DIDL-Lite document is unescaped
// exactly once. The operations keep no state and may run on several threads at once; all XML
// is parsed through utils/XmlParser.h, whose tree the DIDL-Lite reader reads without copies.
// Results are 0 for success, non-zero for failure.

namespace lontavo {
namespace mscp {

/// One output argument of a SOAP answer.
struct OutputResponse {
    std::string name;   ///< element name, trimmed
    std::string value;  ///< element text as it stands (still escaped)
};

/// The namespaces a DIDL-Lite reader tells apart.
enum class DidlNamespace {
    kDidl,   ///< DIDL-Lite, or no namespace at all (documents that declare none)
    kDc,     ///< http://purl.org/dc/elements/1.1/
    kUpnp,   ///< urn:schemas-upnp-org:metadata-1-0/upnp/
    kOther,  ///< any other
};

/// The namespace declarations in scope while a DIDL-Lite document is walked: each element's
/// own declarations are taken before its name is read and dropped after it. A prefix that is
/// not declared counts as "dc" or "upnp" when it is literally one of those (documents that
/// forget the declaration), as no namespace when empty, and as another namespace otherwise.
class DidlNamespaces {
  public:
    /// Takes the declarations of `element`; the mark to give back to Leave.
    std::size_t Enter(const qnd_upnp::utils::DomNode* element);
    /// Drops the declarations taken since `mark`.
    void Leave(std::size_t mark) { bindings_.resize(mark); }
    /// The namespace of an element name (or of "prefix:" alone) and its local part.
    DidlNamespace Resolve(const char* name, const char** local) const;

  private:
    struct Binding {
        const char* prefix;  ///< points into the parsed text
        std::size_t length;
        DidlNamespace ns;
    };
    std::vector<Binding> bindings_;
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
    /// The objects of a Result are taken up to `requested` (the RequestedCount of a Browse or
    /// Search; 0 for none, when the setting's maximum applies), and NumberReturned then tells
    /// how many were taken.
    /// The Result's value is taken out of `outputs` (its text becomes the parse's own).
    static int ParsedResponse(const std::string& udn, std::list<OutputResponse>& outputs,
                              profile_utils::BrowseItems& items,
                              boost::shared_ptr<std::string>& first,
                              boost::shared_ptr<std::string>& second,
                              boost::shared_ptr<std::string>& third, int requested = 0);
    /// Parses the escaped DIDL-Lite text of a Result into `items` (appended), at most `limit`
    /// objects (the rest is dropped with a log line). 0 (also for an empty document); 1 for an
    /// empty text or no root; 8007 when the text does not parse.
    static int ParseResultArgument(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info,
                                   const std::string& escaped,
                                   std::list<boost::shared_ptr<profile_utils::Item> >& items,
                                   std::size_t limit = static_cast<std::size_t>(-1));
    /// The same for a text the parse may take as its own (decoded in place, no copy).
    static int ParseResultArgument(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info,
                                   std::string&& escaped,
                                   std::list<boost::shared_ptr<profile_utils::Item> >& items,
                                   std::size_t limit = static_cast<std::size_t>(-1));
    /// Reads one child `node` of the DIDL-Lite root (the root's declarations already in
    /// `names`): a container or item of the DIDL-Lite namespace (or of none) is appended while
    /// fewer than `limit` were `taken`, else counted as `dropped`; a malformed container is
    /// left out alone, and other elements are passed over. 0, or 8001 when an object cannot be
    /// allocated.
    static int __ExtractObject(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info,
                               DidlNamespaces& names, const qnd_upnp::utils::DomNode* node,
                               std::list<boost::shared_ptr<profile_utils::Item> >& items,
                               std::size_t limit, std::size_t& taken, std::size_t& dropped);
    /// Appends the container `node`; 0, 1 without id, dc:title or upnp:class (nothing
    /// appended), 8001 when it cannot be allocated.
    static int __GetBrowseContainer(DidlNamespaces& names, const qnd_upnp::utils::DomNode* node,
                                    std::list<boost::shared_ptr<profile_utils::Item> >& items);
    /// Appends the item `node`; 0, or 8001 when it cannot be allocated.
    static int __GetBrowseItem(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info,
                               DidlNamespaces& names, const qnd_upnp::utils::DomNode* node,
                               std::list<boost::shared_ptr<profile_utils::Item> >& items);
    /// The first child element of `node` in namespace `ns` named `local`; NULL when none.
    static const qnd_upnp::utils::DomNode* __GetXMLTagValue(DidlNamespaces& names,
                                                            const qnd_upnp::utils::DomNode* node,
                                                            DidlNamespace ns, const char* local);
    /// id, childCount and parentID of a container; 0, or 1 without id.
    static int SetFolderItemValues(const qnd_upnp::utils::DomNode* node,
                                   profile_utils::FolderItem& folder);
    /// searchable and restricted of a container ("1" or "true").
    static void SetSearchandRestrictValues(const qnd_upnp::utils::DomNode* node,
                                           profile_utils::FolderItem& folder);
    /// id, parentID and the further attributes of an item element.
    static void AddItemAttributes(const qnd_upnp::utils::DomNode* node,
                                  profile_utils::MediaItem& item);
    /// Resources, thumbnails and properties of the item `node`.
    static void AddItemInfo(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info,
                            DidlNamespaces& names, const qnd_upnp::utils::DomNode* node,
                            profile_utils::MediaItem& item);
    /// Appends one res element to the resources or (JPEG_TN) the thumbnails; 0, 1 without a
    /// usable protocolInfo, 8008 when the URI cannot be resolved and there is no importUri.
    static int AddResItemToList(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info,
                                const qnd_upnp::utils::DomNode* node,
                                std::list<profile_utils::ItemRes>& resources,
                                std::list<profile_utils::ItemRes>& thumbnails);
    /// One property element `node` of an item, in namespace `ns` with local name `local`. A
    /// property is listed under its name as the application sees it: "dc:" or "upnp:" and the
    /// local name for those namespaces, the element's own name for others.
    static void AddTagValues(DidlNamespace ns, const char* local,
                             const qnd_upnp::utils::DomNode* node, profile_utils::MediaItem& item,
                             std::list<profile_utils::Attribute>& properties,
                             std::list<profile_utils::ItemRes>& thumbnails);
    /// A property of the dc namespace: title, date, or a further property.
    static void SetDIDLDCProperties(const char* local, const qnd_upnp::utils::DomNode* node,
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
