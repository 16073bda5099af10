/*
 * Builds the text of a description or SCPD GET and manages the two things such a request can
 * cancel, its timer and its network exchange. Both ids follow one pattern: zero means nothing to
 * cancel, and an atomic exchange takes the id out before the cancel call, so two threads closing
 * the same request cannot both cancel it.
 */
#include "discovery/NowRequesting.h"

#include "discovery/DiscoverySettings.h"
#include "network/NetworkLayer.h"
#include "utils/Timer.h"

namespace qnd_upnp {
namespace cp_discovery {

const char kDescriptionRequestFormat[] =
    "GET %s HTTP/1.1\r\nHOST: %s:%d\r\nACCEPT-ENCODING: deflate\r\nACCEPT-LANGUAGE: "
    "en-us\r\nConnection: close\r\nUSER-AGENT: %s\r\nContent-Length: 0\r\n\r\n";

std::string FormDescriptionRequest(const std::string& uri, const std::string& host, int port,
                                   const std::string& userAgent) {
    // The template's order, built without a fixed buffer: URI and user agent come from outside.
    return "GET " + uri + " HTTP/1.1\r\nHOST: " + host + ":" + std::to_string(port) +
           "\r\nACCEPT-ENCODING: deflate\r\nACCEPT-LANGUAGE: en-us\r\nConnection: "
           "close\r\nUSER-AGENT: " +
           userAgent + "\r\nContent-Length: 0\r\n\r\n";
}

NowRequesting::NowRequesting(const std::string& udn, const std::string& location,
                             const std::string& path, const std::string& host, int port,
                             const std::string& locationBase, const std::string& userAgent,
                             const std::string& senderIp)
    : udn_(udn),
      location_(location),
      request_path_(path),
      host_(host),
      port_(port),
      location_base_(locationBase),
      user_agent_(userAgent),
      sender_ip_(senderIp),
      session_id_(0),
      retries_(2),
      timer_id_(0) {}

NowRequesting::NowRequesting(const std::string& udn, const std::string& serviceId,
                             const std::string& location, const std::string& host, int port,
                             const std::string& userAgent)
    : udn_(udn),
      location_(location),
      request_path_(location),
      host_(host),
      port_(port),
      service_id_(serviceId),
      user_agent_(userAgent),
      session_id_(0),
      retries_(2),
      timer_id_(0) {}

NowRequesting::~NowRequesting() {
    CancelExchange();
    Stop();
}

bool NowRequesting::Start(int ms) {
    if (ms <= 0) ms = GetDiscoverySettings().request_timeout_ms;
    const int id = utils::Timer::Start(ms, &DescriptionRequestTimerExpiredCallback, nullptr);
    // The new timer is started before the old one is cancelled. When the start fails, id is 0: the
    // old timer is still cancelled, the request is left with none, and the caller gets false.
    const int old = timer_id_.exchange(id);
    if (old != 0) utils::Timer::Cancel(old, nullptr);
    return id != 0;
}

void NowRequesting::Stop() {
    const int id = timer_id_.exchange(0);
    if (id != 0) utils::Timer::Cancel(id, nullptr);
}

void NowRequesting::CancelExchange() {
    const int id = session_id_.exchange(0);
    if (id != 0) network_layer::CancelTCPHTTPPacket(id);
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
