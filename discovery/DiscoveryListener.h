#ifndef QND_DISCOVERY_DISCOVERYLISTENER_H
#define QND_DISCOVERY_DISCOVERYLISTENER_H

#include "network/UDPRequestListener.h"
#include "utils/CallbackSingleton.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <string>

// The SSDP receiver: discovery's datagram listener. For each search response, ssdp:alive and
// ssdp:byebye it works out the device key (the UDN of USN, "+", the local interface that
// reaches the sender) and then removes the device tree (byebye, only from the address the
// device was announced from), marks a listed device valid, or starts the description fetch of
// a new one. Of a datagram it reads only USN, NTS, NT and ST; LOCATION is read by the fetch,
// which checks it before anything is fetched (UrlRules.h). It never answers a datagram.
//
// Threads: datagrams arrive on the network layer's two datagram threads at once. The use
// count (utils::CallbackUseCount, its own mutex) lets Terminate wait for callbacks in progress.

namespace qnd_upnp {
namespace utils {
class HTTPInfo;
}
namespace cp_discovery {

/// The SSDP receiver singleton.
class DiscoveryListener : public network_layer::UDPRequestListener, public utils::CallbackUseCount {
  public:
    /// Message kinds of RetrieveResponse.
    enum Kind { kAlive = 1, kByebye = 2, kSearchResponse = 3, kUnrecognised = 4 };

    ~DiscoveryListener() override;

    /// The receiver, created on first use.
    static boost::shared_ptr<DiscoveryListener> GetInstance();
    /// Ends the receiver once no callback is in progress; later datagrams are refused.
    static void Terminate();

    /// One datagram.
    void OnUDPRequestReceived(boost::shared_ptr<utils::HTTPInfo> datagram) override;

    /// The kind of the message by NTS, and USN when NTS is neither alive nor byebye.
    int RetrieveResponse(boost::shared_ptr<utils::HTTPInfo>& message);
    /// The UDN of a USN (the text before "::", one leading blank dropped); 0, or 2200 for an
    /// empty USN.
    int RetrieveUDN(const std::string& usn, std::string& udn);
    /// Splits an absolute URL with an explicit port into host, port and path ("/" when none).
    bool ParseURI(const std::string& url, std::string& host, int& port, std::string& path);
    /// The location up to, not including, its last "/"; false (logged) without one.
    bool ParseLocationURL(const std::string& location, std::string& base);
    /// Starts the description fetch of a new device: checks LOCATION and registers the
    /// request, which is sent (its timer armed first) as soon as the limits in flight allow.
    /// 0 registered; 1 no LOCATION, list full or refused by the registry; 4001 an unusable
    /// LOCATION; 2200 no listener or record. A send that fails twice drops the request.
    int SendDeviceDescriptionRequest(boost::shared_ptr<utils::HTTPInfo>& message,
                                     const std::string& udn, const std::string& userAgent);

  private:
    DiscoveryListener();

    static boost::shared_ptr<DiscoveryListener> instance_;  // guarded by singleton_mutex_
    static boost::mutex singleton_mutex_;
};

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
