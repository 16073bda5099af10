/*
 * Turns a received datagram into a parsed message for CallBackHandler's datagram queue, and sizes
 * the sockets such datagrams arrive on. HandDatagramUp parses, stamps and queues in one call and
 * keeps nothing between datagrams. SetDatagramReceiveBuffer applies the configured size and judges
 * the outcome by reading it back through DatagramReceiveBuffer.
 */
#include "network/DatagramHandOver.h"

#include "network/CallBackHandler.h"
#include "network/NetworkSettings.h"
#include "utils/HTTPInfo.h"
#include "utils/HTTPParser.h"
#include "utils/QNDLog.h"

#include <sys/socket.h>

#include <climits>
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
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, texts.parser_failure, message->GetStatus(),
                data);
        return false;
    }
    // An exception while stamping is logged and the message is still queued with the fields set so
    // far. With `local_first` the local address is already in place if formatting the sender's
    // address throws; otherwise it is not.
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

std::size_t DatagramReceiveBuffer(int fd) {
    int size = 0;
    socklen_t length = sizeof size;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0 || size < 0) return 0;
    return static_cast<std::size_t>(size);
}

std::size_t SetDatagramReceiveBuffer(int fd) {
    const std::size_t wanted = GetNetworkSettings().datagram_receive_buffer_bytes;
    // A setting of 0 leaves the system's own size in place.
    if (wanted == 0) return DatagramReceiveBuffer(fd);
    // Capped at INT_MAX / 2 so that the doubled size still fits an int: with a 32-bit int,
    // 3000000000 becomes 1073741823.
    const int asked =
        wanted > static_cast<std::size_t>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(wanted);
    // The system keeps twice the size asked for (half of it for its own bookkeeping) and
    // caps SO_RCVBUF at its maximum; a privileged process may pass the cap.
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    std::size_t got = DatagramReceiveBuffer(fd);
    // The size read back decides, not the setsockopt results. Asking for 1048576 under a cap of
    // 262144 reads back 524288, below 2097152, so the forced option is tried. If that fails too,
    // the log shows 262144 of 1048576, while the return value stays doubled.
    if (got < 2 * static_cast<std::size_t>(asked)) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked);
        got = DatagramReceiveBuffer(fd);
    }
    if (got < 2 * static_cast<std::size_t>(asked))
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO,
                "datagram receive buffer of %u bytes, %u asked for", static_cast<unsigned>(got / 2),
                static_cast<unsigned>(asked));
    return got;
}

}  // namespace network_layer
}  // namespace qnd_upnp
