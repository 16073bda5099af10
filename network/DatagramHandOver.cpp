#include "network/DatagramHandOver.h"

#include "network/CallBackHandler.h"
#include "utils/HTTPInfo.h"
#include "utils/HTTPParser.h"
#include "utils/QNDLog.h"

#include <exception>

namespace qnd_upnp {
namespace network_layer {

using namespace qnd_utils::log;
using qnd_upnp::utils::HTTPInfo;

bool HandDatagramUp(char const* data, std::size_t bytes,
                    boost::asio::ip::udp::endpoint const& sender, std::string const& local_ip,
                    bool local_first, DatagramLogTexts const& texts) {
    boost::shared_ptr<HTTPInfo> message(new HTTPInfo());
    unsigned length = static_cast<unsigned>(bytes);
    int rc = qnd_upnp::utils::HTTPParser::ParseDatagram(data, length, message);
    message->SetParsingStatus(qnd_upnp::utils::PARSING_CONTINUE);
    if (rc != 0 || message->GetState() != 1) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, texts.parser_failure,
                message->GetStatus(), data);
        return false;
    }
    try {
        if (local_first) message->SetMyIpAddress(local_ip);
        message->SetClientIpAddress(sender.address().to_string());
        message->SetClientPort(sender.port());
        if (!local_first) message->SetMyIpAddress(local_ip);
    } catch (boost::system::system_error const& e) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, texts.exception, e.what());
    } catch (...) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "%s", texts.unknown_exception);
    }
    return CallBackHandler::GetInstance()->InvokeUDPRequestHandler(message) == 0;
}

}  // namespace network_layer
}  // namespace qnd_upnp
