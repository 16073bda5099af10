#include "network/ServerManager.h"

#include <boost/thread/locks.hpp>

namespace qnd_upnp {
namespace network_layer {

ServerManager* ServerManager::instance_ = nullptr;
boost::mutex ServerManager::singleton_mutex_;

bool ServerManager::HasInstance() {
    return __atomic_load_n(&instance_, __ATOMIC_ACQUIRE) != nullptr;
}

ServerManager* ServerManager::GetInstance() {
    ServerManager* instance = __atomic_load_n(&instance_, __ATOMIC_ACQUIRE);
    if (instance == nullptr) {
        boost::lock_guard<boost::mutex> lock(singleton_mutex_);
        instance = instance_;
        if (instance == nullptr) {
            instance = new ServerManager();
            __atomic_store_n(&instance_, instance, __ATOMIC_RELEASE);
        }
    }
    return instance;
}

void ServerManager::DestroyInstance() {
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    delete instance_;
    __atomic_store_n(&instance_, static_cast<ServerManager*>(nullptr), __ATOMIC_RELEASE);
}

ServerManager::ServerManager()
    : udp_server_enabled_(false), multicast_server_enabled_(false), multicast_support_(true) {}

ServerManager::~ServerManager() {}

void ServerManager::OnNetworkChanged(std::string const&, NicEvent const&) {}

}  // namespace network_layer
}  // namespace qnd_upnp
