#ifndef QND_CONTROL_DIDLPROPERTYTABLE_H
#define QND_CONTROL_DIDLPROPERTYTABLE_H

#include <array>
#include <cstddef>
#include <string>

// The DIDL-Lite property table: the longest value the control points keep for each DIDL-Lite
// property they read or write, and the check that cuts a value to it. The table is constant
// data, fixed before any thread runs, and read without a lock.

namespace qnd_upnp {
namespace cp_utils {

/// One row of the table.
struct DIDLProperty {
    const char* m_name;       ///< property name as written in DIDL-Lite, prefix included
    const char* m_valueType;  ///< value type; kept with the row, read by nothing
    int m_maxLength;          ///< longest value kept, in bytes
    bool m_isUri;             ///< the value is a URI (or a namespace name): never cut
};

/// Number of rows.
constexpr std::size_t kDIDLPropertyCount = 39;

/// The table and its lookup.
class DIDLPropertyTable {
  public:
    /// Every row, in table order.
    static const std::array<DIDLProperty, kDIDLPropertyCount>& Rows();
    /// The first row whose name equals `name` exactly (case and prefix count); null when none.
    static const DIDLProperty* Find(const std::string& name);
};

/// Cuts `value` to the maximum length of the property `name`, at a UTF-8 character boundary;
/// URI-valued properties are never cut. 0 when the name is listed; 1 for an empty name ("Invalid
/// DIDL tag!" logged) or an unlisted one (value unchanged).
int ValidateDIDLProperty(const std::string& name, std::string& value);

}  // namespace cp_utils
}  // namespace qnd_upnp

#endif
