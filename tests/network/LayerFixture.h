#ifndef QND_TESTS_NETWORK_LAYERFIXTURE_H
#define QND_TESTS_NETWORK_LAYERFIXTURE_H

#include "network/NetworkLayer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TwoHosts.h"
#include "utils/HTTPInfo.h"
#include "utils/Timer.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qnd_test {

/// A datagram listener that keeps what it gets.
class DatagramCollector : public qnd_upnp::network_layer::UDPRequestListener {
public:
    void OnUDPRequestReceived(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> datagram) override {
        std::lock_guard<std::mutex> lock(mutex_);
        datagrams_.push_back(datagram);
    }
    std::vector<boost::shared_ptr<qnd_upnp::utils::HTTPInfo> > Datagrams() {
        std::lock_guard<std::mutex> lock(mutex_);
        return datagrams_;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return datagrams_.size();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        datagrams_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<boost::shared_ptr<qnd_upnp::utils::HTTPInfo> > datagrams_;
};

/// The name of the calling thread.
inline std::string ThreadName() {
    char name[32] = {0};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

/// A response listener that keeps what it gets, with the handler ids and the names of the
/// threads that delivered them.
class ResponseCollector : public qnd_upnp::network_layer::ResponseListener {
public:
    void OnResponseReceived(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> response,
                            int const& handlerId) override {
        std::string thread = ThreadName();
        std::lock_guard<std::mutex> lock(mutex_);
        responses_.push_back(response);
        ids_.push_back(handlerId);
        threads_.push_back(thread);
    }
    std::vector<std::string> Threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    std::vector<boost::shared_ptr<qnd_upnp::utils::HTTPInfo> > Responses() {
        std::lock_guard<std::mutex> lock(mutex_);
        return responses_;
    }
    std::vector<int> Ids() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return responses_.size();
    }

private:
    std::mutex mutex_;
    std::vector<boost::shared_ptr<qnd_upnp::utils::HTTPInfo> > responses_;
    std::vector<int> ids_;
    std::vector<std::string> threads_;
};

/// The body of a message as text.
inline std::string BodyOf(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> const& message) {
    std::string body;
    message->ReadBody(body);
    return body;
}

/// The whole network layer, initialised and started, with the timer service. Tests add
/// interfaces (host reports or peers) and configure servers through the free functions.
class LayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qnd_upnp::utils::Timer::InitializeManager();
        qnd_upnp::network_layer::InitializeNetworkLayer();
        qnd_upnp::network_layer::StartNetworkLayer();
    }
    void TearDown() override {
        qnd_upnp::network_layer::StopNetworkLayer();
        qnd_upnp::network_layer::TerminateNetworkLayer();
        qnd_upnp::utils::Timer::TerminateManager();
    }
    /// Makes the near end of `peer` active (as the host would report it).
    void Activate(PeerHost const& peer) {
        ASSERT_EQ(0, qnd_upnp::network_layer::NotifyNICAdded(peer.NearName(), peer.NearIp(),
                                                             peer.Netmask()));
    }
    /// The framework's server configuration: TCP 8187, SSDP 1900, UDP 3942.
    void ConfigureServers() {
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, true));
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUPnPMulticastServer(1900, true));
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUDPServer(3942, true));
    }
    ShortTimes times_;
};

}  // namespace qnd_test

#endif
