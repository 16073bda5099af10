#ifndef QND_DISCOVERY_DESCRIPTIONLISTENER_H
#define QND_DISCOVERY_DESCRIPTIONLISTENER_H

#include "discovery/Device.h"
#include "discovery/NowRequesting.h"
#include "network/ResponseListener.h"
#include "utils/CallbackSingleton.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <string>

// The answers of discovery's description and SCPD requests. A good device description is
// parsed, keyed by its UDN and the local interface it came through, listed with its embedded
// devices (not ready yet), and its services' SCPDs are requested; a device becomes ready, and
// is announced to the control points, when its last SCPD has arrived. Root and embedded
// devices are completed and announced one by one; a device whose SCPD fails is dropped
// without a notice. Answers that fail (the network layer's canned 500 answer) get one more
// attempt after a short pause; bodies are capped, and an answer whose Content-Encoding is
// not identity is refused.
//
// Threads: answers arrive on the network layer's response threads, several at once; the use
// count (utils::CallbackUseCount, its own mutex) lets DestroyInstance wait for callbacks in
// progress.

namespace qnd_upnp {
namespace utils {
class HTTPInfo;
}
namespace cp_discovery {

/// The response listener singleton of description and SCPD requests.
class DescriptionListener : public network_layer::ResponseListener, public utils::CallbackUseCount {
  public:
    ~DescriptionListener() override;

    /// The listener, created on first use.
    static boost::shared_ptr<DescriptionListener> GetInstance();
    /// Ends the listener once no callback is in progress; later answers are refused.
    static void DestroyInstance();

    /// One answer (or the canned failure) of the exchange `sessionId`.
    void OnResponseReceived(boost::shared_ptr<utils::HTTPInfo> response,
                            int const& sessionId) override;

    /// Lists `device` below `parent`: takes its addressing, adds it and recurses into its
    /// embedded devices. The caller holds the device list's mutex.
    void AddDevice(boost::shared_ptr<Device> device, boost::shared_ptr<Device> parent);

    /// Registers a request for the SCPD of every service whose SCPD is still missing and
    /// sends what the limits allow; `count` tells how many were registered. 0 (the device is
    /// made ready when it has no service), 1 (an unusable URL, or refused), 2200.
    int GetServiceDescription(boost::shared_ptr<Device>& device, int& count);
    /// The SCPD fetch of a newly listed device, then of each embedded device. 0.
    int PopulateServiceDescription(boost::shared_ptr<Device> device);
    /// Finds the device with that key in the hierarchy and lists, completes or announces it.
    void CheckEmbeddedDeviceExistance(const std::string& udn, boost::shared_ptr<Device> device,
                                      bool& found);
    /// Stores one SCPD and announces its device when it is complete.
    void ServiceDescriptionReceived(boost::shared_ptr<utils::HTTPInfo> answer,
                                    boost::shared_ptr<NowRequesting> request);

  private:
    DescriptionListener();

    /// The device description answer of `request`; true when the request is to stay
    /// registered (a second attempt is pending).
    bool __DeviceDescriptionReceived(boost::shared_ptr<utils::HTTPInfo>& response,
                                     const boost::shared_ptr<NowRequesting>& request);

    static boost::shared_ptr<DescriptionListener> m_instance_;  // guarded by singleton_mutex_
    static boost::mutex singleton_mutex_;
};

/// The name of the active selected interface whose address is `localIp`; `name` is left as it
/// was when there is none.
void getInterfaceName(const std::string& localIp, std::string& name);

/// The body of an answer that discovery may parse: 0 with `body` set; 4001 (logged) for an
/// answer whose Content-Encoding is not identity or whose body passes `maxBytes`.
int ReadAnswerBody(boost::shared_ptr<utils::HTTPInfo>& answer, std::size_t maxBytes,
                   std::string& body);

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
