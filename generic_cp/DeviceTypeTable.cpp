/*
 * Translates device type URNs to type codes and back by a linear search over one constant table.
 * CodeOf strips the version from both sides of the comparison, so a device of a newer version
 * still meets its row, while UrnOf hands out the row's text with the version in it.
 */
#include "generic_cp/DeviceTypeTable.h"

#include "generic_cp/DeviceListSettings.h"
#include "generic_cp/QuendaliDevice.h"

#include <vector>

namespace lontavo {
namespace devicelistmanager {

namespace {

std::string Maker(const char* word) {
    return std::string("urn:") + kMakerNamespace + ":device:" + word + ":1";
}

const std::vector<DeviceTypeRow>& Rows() {
    // Built on the first call, which the language makes thread-safe. No row is added or moved
    // later, so references and c_str() pointers given out stay valid.
    static const std::vector<DeviceTypeRow> rows = {
        {Maker("ZaziRAZedive"), QND_TYPE_TV},
        {Maker("ZaziRAZedive2"), QND_TYPE_TV},
        {"urn:schemas-upnp-org:device:CE:1", QND_TYPE_CE_OR_PRINTER},
        {Maker("Printer"), QND_TYPE_CE_OR_PRINTER},
        {"urn:schemas-upnp-org:device:MediaServer:1", QND_TYPE_MEDIA_SERVER},
        {"urn:schemas-upnp-org:device:MediaRenderer:1", QND_TYPE_MEDIA_RENDERER},
        {Maker("RemoteControlReceiver"), QND_TYPE_REMOTE_CONTROL_RECEIVER},
        {Maker("FileTransferServer"), QND_TYPE_FILE_TRANSFER_SERVER},
        {std::string("urn:") + kMakerDomainNamespace + ":device:SyncServer:1",
         QND_TYPE_SYNC_SERVER},
        {Maker("MediaPrinter"), QND_TYPE_MEDIA_PRINTER},
        {Maker("Personal"), QND_TYPE_PERSONAL_DEVICE},
        {"u", QND_TYPE_ALL},
    };
    return rows;
}

}  // namespace

int DeviceTypeTable::Size() {
    return static_cast<int>(Rows().size());
}

const DeviceTypeRow& DeviceTypeTable::Row(int index) {
    return Rows()[static_cast<std::size_t>(index)];
}

std::string DeviceTypeTable::WithoutVersion(const std::string& type) {
    const std::string::size_type colon = type.rfind(':');
    // At most nine digits count as a version: ":12" gives a difference of 3 and goes on, ten
    // digits give 11 and leave the text whole, as does a trailing colon.
    if (colon == std::string::npos || colon + 1 >= type.size() || type.size() - colon > 10)
        return type;
    bool zero = true;
    for (std::string::size_type i = colon + 1; i < type.size(); ++i) {
        if (type[i] < '0' || type[i] > '9') return type;
        if (type[i] != '0') zero = false;
    }
    return zero ? type : type.substr(0, colon);
}

uint16_t DeviceTypeTable::CodeOf(const char* deviceType) {
    if (!deviceType) return 0;
    const std::string wanted = WithoutVersion(deviceType);
    if (wanted.empty()) return 0;
    // Equal types only: a part of a type ("urn", ":1", a prefix) names no device class.
    for (const DeviceTypeRow& row : Rows())
        if (WithoutVersion(row.urn) == wanted) return row.code;
    return 0;
}

const char* DeviceTypeTable::UrnOf(uint16_t code, int index) {
    // The index falls only on rows of the wanted code, because && skips the decrement otherwise.
    // For QND_TYPE_TV and 1, the first TV row lowers it to 0 and the second is returned.
    for (const DeviceTypeRow& row : Rows())
        if (row.code == code && index-- == 0) return row.urn.c_str();
    return nullptr;
}

}  // namespace devicelistmanager
}  // namespace lontavo
