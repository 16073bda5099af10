#ifndef QND_GENERIC_CP_DEVICETYPETABLE_H
#define QND_GENERIC_CP_DEVICETYPETABLE_H

#include <cstdint>
#include <string>

// The device type table of the device list: twelve rows of {device type URN, type code},
// searched in order. A device type gives the code of the first row whose URN, its version left
// out, equals the type, its version left out; a code gives the URNs of all its rows, in order
// (for searches and lists by type). Built once, read without a lock.

namespace lontavo {
namespace devicelistmanager {

/// One row of the table.
struct DeviceTypeRow {
    std::string urn;  ///< device type URN
    uint16_t code;    ///< type code
};

class DeviceTypeTable {
  public:
    /// Number of rows.
    static int Size();
    /// The row at `index` (0 .. Size()-1).
    static const DeviceTypeRow& Row(int index);
    /// The code of a device type (0 when no row matches or for null).
    static uint16_t CodeOf(const char* deviceType);
    /// The URN of the `index`-th row (from 0) with that code, or null.
    static const char* UrnOf(uint16_t code, int index);
    /// The text without its version: cut before the last ':' when what follows is a whole
    /// decimal number other than 0; otherwise the whole text.
    static std::string WithoutVersion(const std::string& type);
};

}  // namespace devicelistmanager
}  // namespace lontavo

#endif
