/*
 * Turns web URIs into relay records and fills those records by asking the source. GenerateRelayId
 * registers a record under a hash of the URI; UpdateRelaySessionInfo later fetches the response
 * header through a RelayClient, follows redirects by calling itself, and stores type and length
 * with RelaySessionManager. The remaining methods look after the directory that holds the cache
 * and the proxy settings file, which RelayClient reads back through GetProxy on each connect.
 * Filesystem and parsing exceptions are caught here and become return codes.
 */
#include "content_server/RelayHandler.h"

#include "content_server/ContentHeaders.h"
#include "content_server/ContentServerSettings.h"
#include "content_server/MRCPServer.h"
#include "content_server/RelayCache.h"
#include "content_server/RelayCacheWriter.h"
#include "content_server/RelayClient.h"
#include "content_server/RelaySessionManager.h"
#include "streaming/StreamingInterface.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

using qnd_upnp::streaming::ResHeaderInfo;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

namespace lontavo {
namespace mrcp {

std::atomic<RelayHandler*> RelayHandler::instance_{nullptr};
boost::mutex RelayHandler::singleton_mutex_;

namespace {

// Compared with the depth of the recursion, which starts at 0: depths 0 to 4 may follow a
// redirect, and a redirect answered at depth 5 ends the probe, so one probe sends at most six
// requests.
int const kMaxRedirects = 5;

// Replaces blanks only and leaves an existing "%20" alone, so a second pass changes nothing: "a b"
// and "a%20b" both end as "a%20b". The id depends on this, since both spellings must hash alike.
std::string WithEscapedBlanks(std::string const& uri) {
    std::string out;
    for (char c : uri) {
        if (c == ' ') {
            out += "%20";
        } else {
            out += c;
        }
    }
    return out;
}

// Any other 3xx status, such as 304, is not followed and ends the probe as an answer without
// content.
bool IsRedirect(unsigned status) {
    return status == 300 || status == 301 || status == 302 || status == 307 || status == 308;
}

std::string SettingsPath() {
    return GetContentServerSettings().relay_dir + "/ProxySettings.ini";
}

std::string CacheDir() {
    return GetContentServerSettings().relay_dir + "/cache";
}

// Releases what ReadHeader handed out.
struct HeaderRelease {
    ResHeaderInfo* header = nullptr;
    void* body = nullptr;
    // Runs on every return after the read, including a failed ReadHeader that had already filled
    // one of the two pointers.
    ~HeaderRelease() {
        qnd_upnp::streaming::FreeResponseHeader(header);
        qnd_upnp::streaming::Free(body);
    }
};

}  // namespace

// The first load avoids the mutex once the singleton exists. The second one, under the lock, keeps
// two threads that both saw null from creating two handlers.
RelayHandler* RelayHandler::GetInstance() {
    RelayHandler* handler = instance_.load();
    if (handler != nullptr) return handler;
    boost::mutex::scoped_lock lock(singleton_mutex_);
    if (instance_.load() == nullptr) instance_ = new RelayHandler();
    return instance_.load();
}

// Pointers obtained earlier are invalid after this, and the next GetInstance makes a new handler.
// The exchange under the lock means that of two simultaneous calls one deletes the object and the
// other deletes null, which does nothing.
void RelayHandler::DestroyInstance() {
    if (instance_.load() == nullptr) return;
    boost::mutex::scoped_lock lock(singleton_mutex_);
    delete instance_.exchange(nullptr);
}

int RelayHandler::GenerateRelayId(std::string const& web_uri,
                                  std::map<std::string, std::string> const& headers,
                                  std::string const& mime_type, std::string& relay_id) {
    if (web_uri.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid webUri!");
        return MRCP_INVALID_ARGUMENT;
    }
    std::string copy = WithEscapedBlanks(web_uri);
    // A URI that is already registered keeps its record as it is: the headers and the MIME type
    // passed in this call are not applied to it.
    if (RelaySessionManager::IsRelaySessionInfoExists(copy, relay_id)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Content Info Already Present: %s ",
                relay_id.c_str());
        return QND_SUCCESS;
    }
    qnd_upnp::utils::StringUtils::GetHashValue(copy, relay_id);
    // With no type given, the record keeps this marker, and the marker makes the first request for
    // the record probe the source.
    std::string mime = kUnsetRelayMime;
    if (!mime_type.empty()) {
        MimetypeVerify(mime_type, mime);
    } else {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "Invalid mimetype");
    }
    // The record has to exist before the two calls below, which find it by its id.
    RelaySessionManager::AddRelaySessionInfo(relay_id, mime);
    RelaySessionManager::UpdateRelayUri(relay_id, copy.c_str());
    RelaySessionManager::AddAuthHeaders(relay_id, headers);
    return QND_SUCCESS;
}

// Each redirect re-enters at the top with the new location, so the checks on scheme, host and own
// endpoint apply to every hop and not just to the first URI. The record is written only by the
// call that gets a 2xx answer; every other outcome leaves it untouched.
int RelayHandler::UpdateRelaySessionInfo(std::string const& web_uri, std::string const& relay_id,
                                         std::map<std::string, std::string> const& headers,
                                         int depth) {
    std::string copy = WithEscapedBlanks(web_uri);
    // There is no TLS here: an https source is refused rather than fetched in clear.
    if (boost::algorithm::istarts_with(copy, "https://")) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "https source refused: %s", copy.c_str());
        return RELAY_PROBE_FAILED;
    }
    std::string host;
    int port = 0;
    if (!GetDnsFromWebUri(copy, host, &port)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "DNS fetching Failed !");
        return RELAY_PROBE_FAILED;
    }
    // Relaying from this very server would make the relay send requests to itself.
    if (MRCPServer::IsContentServerEndpoint(host, port)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Source on the relay's own content server refused");
        return RELAY_PROBE_FAILED;
    }
    RelayClient client(host, port);
    if (client.StartClient() != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "StartClient failed!");
        return RELAY_PROBE_FAILED;
    }
    // The empty range text leaves the Range header out, so that the length in the answer is that
    // of the whole resource.
    if (client.SendRequest(copy, headers, std::string()) != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SendHTTPRequest failed!");
        return RELAY_PROBE_FAILED;
    }
    HeaderRelease answer;
    unsigned int length = 0;
    bool complete = false;
    if (client.ReadHeader(&answer.header, &answer.body, length, complete) != 0 ||
        answer.header == nullptr) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Read Http Header failed!");
        return RELAY_PROBE_FAILED;
    }
    unsigned status = answer.header->status_code;
    if (IsRedirect(status)) {
        if (depth >= kMaxRedirects) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Too many redirects for %s", relay_id.c_str());
            return RELAY_PROBE_NO_CONTENT;
        }
        std::string location;
        // A redirect that names no target cannot be followed, which counts as a failed probe and
        // not as missing content.
        if (!GetRequestDlnaHeaders(answer.header->additional_headers, "Location", location)) {
            return RELAY_PROBE_FAILED;
        }
        // The connection is given up before the pause, so none stays open while this thread sleeps
        // or while the next hop runs. The body of the answer is never read to its end.
        client.CloseClient();
        std::this_thread::sleep_for(
            std::chrono::milliseconds(GetContentServerSettings().relay_redirect_pause_ms));
        return UpdateRelaySessionInfo(location, relay_id, headers, depth + 1);
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Response Received: content-type:%s",
            answer.header->content_type != nullptr ? answer.header->content_type : "");
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "content_length:%lld", answer.header->content_length);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "status_code:%d", static_cast<int>(status));
    client.CloseClient();
    // Only content makes a record usable; an error answer leaves it unprobed for later.
    if (status < 200 || status > 299) return RELAY_PROBE_NO_CONTENT;
    RelaySessionManager::UpdateRelaySessionInfo(relay_id, answer.header->content_type,
                                                answer.header->content_length, nullptr);
    // Stores the address that finally answered, so that later transfers can go there without
    // repeating the redirects. At depth 0 there was none and the field stays as it is.
    if (depth > 0) RelaySessionManager::UpdateRelayRedirectUri(relay_id, copy.c_str());
    return RELAY_PROBE_OK;
}

int RelayHandler::GetRelayBaseDir(std::string& dir) {
    dir = GetContentServerSettings().relay_dir;
    return QND_SUCCESS;
}

// Directories that exist already are no error, so this can be called again at any time.
int RelayHandler::CreateRelayCacheDir() {
    try {
        boost::filesystem::create_directories(CacheDir());
        return QND_SUCCESS;
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Create Relay Cache Dir Failed");
    return QND_FAILURE;
}

int RelayHandler::ClearRelayCache() {
    try {
        // No queued or running cache write outlives the directory.
        RelayCacheWriter::Instance().Stop();
        boost::filesystem::path dir(CacheDir());
        // Looks at the path itself without following a symbolic link: if the cache path is a link,
        // the link is removed and its target stays.
        boost::filesystem::file_status status = boost::filesystem::symlink_status(dir);
        if (boost::filesystem::exists(status)) boost::filesystem::remove_all(dir);
        boost::filesystem::create_directories(dir);
        // Reached only when the old files are gone and the directory is back; an exception before
        // this point leaves the budget as it was.
        RelayCache::ResetBudget();
        return QND_SUCCESS;
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Clear Relay Cache Failed");
    return QND_FAILURE;
}

int RelayHandler::MimetypeVerify(std::string const& mime_type, std::string& normalised) {
    if (mime_type.empty()) return QND_FAILURE;
    if (mime_type == "audio/*") {
        normalised = "audio/mpeg";
    } else if (mime_type == "video/*") {
        normalised = "video/mp4";
    } else if (mime_type == "image/*") {
        normalised = "image/jpeg";
    } else {
        normalised = mime_type;
    }
    return QND_SUCCESS;
}

// All failures share one path, because a missing file, a missing key, a port that is no number and
// an unknown flag all throw. Address and port may already be overwritten by then, so the outputs
// count only when the result is 0.
int RelayHandler::GetProxy(std::string& address, int& port, bool& enabled) {
    try {
        boost::property_tree::ptree tree;
        boost::property_tree::ini_parser::read_ini(SettingsPath(), tree);
        address = tree.get<std::string>("ProxySettings.ip");
        port = boost::lexical_cast<int>(tree.get<std::string>("ProxySettings.port"));
        std::string flag = tree.get<std::string>("ProxySettings.enable");
        if (flag == "true" || flag == "1") {
            enabled = true;
        } else if (flag == "false" || flag == "0") {
            enabled = false;
        } else {
            throw std::invalid_argument("enable");
        }
        return QND_SUCCESS;
    } catch (std::exception const&) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Get Proxy Failed");
    }
    return QND_FAILURE;
}

int RelayHandler::SetProxy(std::string const& address, int const& port, bool enabled) {
    try {
        // The settings file lies in the parent of the cache directory, so creating the cache
        // directory also creates the place for the file. If that fails, write_ini throws and the
        // failure is reported from there.
        CreateRelayCacheDir();
        boost::property_tree::ptree tree;
        tree.put("ProxySettings.ip", address);
        tree.put("ProxySettings.port", std::to_string(port));
        tree.put("ProxySettings.enable", std::string(enabled ? "true" : "false"));
        boost::property_tree::ini_parser::write_ini(SettingsPath(), tree);
        return QND_SUCCESS;
    } catch (std::exception const&) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Set Proxy Failed");
    }
    return QND_FAILURE;
}

int RelayHandler::EnableProxy(bool enabled) {
    try {
        boost::property_tree::ptree tree;
        tree.put("ProxySettings.enable", std::string(enabled ? "true" : "false"));
        boost::property_tree::ini_parser::write_ini(SettingsPath(), tree);
        return QND_SUCCESS;
    } catch (std::exception const&) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Enable Proxy Failed");
    }
    return QND_FAILURE;
}

}  // namespace mrcp
}  // namespace lontavo
