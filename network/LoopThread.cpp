#include "network/LoopThread.h"

#include "utils/QNDLog.h"

#include <pthread.h>

#include <exception>

namespace qnd_upnp {
namespace network_layer {
namespace {

void RunLoop(boost::asio::io_service* loop, std::string name) {
    NameCurrentThread(name);
    for (;;) {
        try {
            loop->run();
            return;
        } catch (std::exception const& e) {
            QND_LOG(qnd_utils::log::QND_MOD_NETWORK_LAYER, qnd_utils::log::QND_LEVEL_ERROR,
                    "Exception: %s", e.what());
        } catch (...) {
            QND_LOG(qnd_utils::log::QND_MOD_NETWORK_LAYER, qnd_utils::log::QND_LEVEL_ERROR,
                    "Exception: %s", "unknown");
        }
    }
}

}  // namespace

void NameCurrentThread(std::string const& name) {
    std::string shortName = name.substr(0, 15);
    pthread_setname_np(pthread_self(), shortName.c_str());
}

void StartLoopThread(boost::thread_group& group, boost::asio::io_service& loop,
                     std::string const& name) {
    group.create_thread(boost::bind(&RunLoop, &loop, name));
}

}  // namespace network_layer
}  // namespace qnd_upnp
