// Reads any input as the answer to the device list's capability questions, as the device list
// does: the SOAP answer taken apart as the generic control point reports it (output arguments,
// or the fault of a failure status), routed by action id to the GetProtocolInfo handler (the
// Sink list matched against the capability table) and to the GetSearchCapabilities handler,
// and the device's held-back notice completed and released by the capability cache. An answer
// that comes before its question was recorded is kept and routed when it is.
#include "control/CPUtils.h"
#include "control/CPUtilsArgument.h"
#include "generic_cp/DeviceListCache.h"
#include "generic_cp/GenericCPRecords.h"
#include "generic_cp/QuendaliDevice.h"
#include "generic_cp/UPNPDeviceParser.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using lontavo::devicelistmanager::DeviceListCache;
using lontavo::devicelistmanager::UPNPDeviceParser;

volatile unsigned long g_seen = 0;  // what the released notices held, kept from the optimiser

// The released notice: every text and flag read.
void Released(QuendaliDevice* device, DeviceChangeType change) {
    unsigned long seen = static_cast<unsigned long>(change) + std::strlen(device->UDN);
    if (device->searchCapability) seen += std::strlen(device->searchCapability);
    seen += static_cast<unsigned long>(device->isSearchable + device->isImageSinkSupported +
                                       device->isAVSinkSupported + device->isSupportAudio +
                                       device->isSupportVideo + device->isSupportImage);
    g_seen = g_seen + seen;
}

// The answer of `body` with HTTP status `status`, reported to the device list's callback as the
// generic control point reports it.
void Report(int actionId, int status, const std::string& body) {
    std::string xml;
    if (qnd_upnp::cp_utils::GetXMLFromSoap(body, xml) != 0) {
        UPNPDeviceParser::actionResponseHandler(actionId, GCP_ACTION_FAILED, nullptr, nullptr);
        return;
    }
    if (status != 200) {
        int code = 0;
        boost::shared_ptr<std::string> description;
        qnd_upnp::cp_utils::GetErrCodeDescription(xml, code, description);
        UPNPDeviceParser::actionResponseHandler(actionId, GCP_ACTION_FAILED, nullptr,
                                                description ? description->c_str() : nullptr);
        return;
    }
    qnd_upnp::cp_utils::CPUtilsArgumentList outputs;
    if (qnd_upnp::cp_utils::GetOutputArglist(xml, outputs) != 0) {
        UPNPDeviceParser::actionResponseHandler(actionId, GCP_ACTION_FAILED, nullptr, nullptr);
        return;
    }
    CPArgument* chain = nullptr;
    const int rc = GetCPArgumentListFromArgumentList(&chain, outputs);
    UPNPDeviceParser::actionResponseHandler(actionId, static_cast<errorcodes>(rc), chain, nullptr);
    FreeCPArgumentList(chain);
}

// A device held back for its question, the question asked, and its answer.
void Ask(int actionId, const char* udn, unsigned long mask, const char* action, int status,
         const std::string& body, bool early) {
    boost::shared_ptr<DeviceListCache> cache = DeviceListCache::getInstance();
    QuendaliDevice* pending = static_cast<QuendaliDevice*>(newQuendaliDevice());
    if (!pending) return;
    QuendaliCopyField(pending->UDN, udn);
    pending->typeMask = static_cast<uint32_t>(mask);
    cache->addToDeviceInfoCache(udn, mask, 0, pending, &Released);
    freeQuendaliDevice(pending);
    if (early) {
        Report(actionId, status, body);
        UPNPDeviceParser::recordQuestion(actionId, udn, action);
    } else {
        UPNPDeviceParser::recordQuestion(actionId, udn, action);
        Report(actionId, status, body);
    }
    cache->removeFromDeviceInfoCache(udn);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int nextId = 1;
    const std::string body(reinterpret_cast<const char*>(data), size);
    Ask(nextId++, "uuid:qnd-fuzz-dmr+lo", 0x20000, "GetProtocolInfo", 200, body, false);
    Ask(nextId++, "uuid:qnd-fuzz-dms+lo", 0x10000, "GetSearchCapabilities", 200, body, false);
    Ask(nextId++, "uuid:qnd-fuzz-dmr+lo", 0x20000, "GetProtocolInfo", 500, body, false);
    Ask(nextId++, "uuid:qnd-fuzz-dms+lo", 0x10000, "GetSearchCapabilities", 200, body, true);
    if (nextId > 1000000) nextId = 1;
    return 0;
}
