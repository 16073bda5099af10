/*
 * Publishes local files, folders, subtitles and relayed web content under URI tokens and answers
 * the HTTP requests for them. The GenerateURI overloads put records into content_map_;
 * HTTPRequestReceived looks a token up there, creates a session and files it in active_server_map_
 * by listener and session id. PayloadSent then drives that session piece by piece until
 * SOCKET_CLOSED or the loss of the interface removes it. The engine's callbacks are static, so
 * they reach shared state through the static maps under map_mutex_, while each server's address,
 * port and id are guarded by its own mutex_.
 */
#include "content_server/MRCPServer.h"

#include "content_server/ContentAccess.h"
#include "content_server/ContentHeaders.h"
#include "content_server/ContentMime.h"
#include "content_server/ContentServerOwner.h"
#include "content_server/MrcpGetServerSession.h"
#include "content_server/RelayHandler.h"
#include "content_server/RelayServerSession.h"
#include "network/NetInfo.h"
#include "network/NetworkLayer.h"
#include "streaming/StreamingInterface.h"
#include "utils/MimeTables.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <sys/stat.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>
#include <set>
#include <utility>
#include <vector>

using qnd_upnp::streaming::HTTPException;
using qnd_upnp::streaming::ReqHeaderInfo;
using qnd_upnp::streaming::stServer;
using qnd_upnp::utils::StringUtils;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

namespace lontavo {
namespace mrcp {

// The registry and the session maps live in this one unit, so that their order of
// destruction at unload is fixed: the guard below empties both maps (under map_mutex_, the
// records destroyed after it is released) before either map or the mutex goes.
boost::mutex map_mutex_;
// Published records by token: the hash of a path, the same hash with '/' added for a folder, or
// "subtitle_N.ext". Guarded by map_mutex_.
std::map<std::string, boost::shared_ptr<ContentInfo> > content_map_;
// Sessions by listener id, then by session id, guarded by map_mutex_. The inner map is held by
// shared pointer so that a whole listener's sessions can be detached under the lock and closed
// after it.
MRCPServer::ServerSessionMap MRCPServer::active_server_map_;
// Number of the last subtitle token given out, guarded by map_mutex_. ClearServerInfo does not
// reset it, so an old subtitle URI cannot come to mean another file.
int MRCPServer::local_file_id_ = 0;
// Subtitle file path to its token, guarded by map_mutex_ and emptied together with content_map_.
std::map<std::string, std::string> MRCPServer::subtitle_tokens_;

namespace {

// Static objects of one unit are destroyed in the reverse order of their definition, so this
// object must stay below the maps and the mutex that its destructor uses.
struct UnloadGuard {
    ~UnloadGuard() { MRCPServer::ClearServerInfo(); }
} unload_guard;

// Filled by position: the entries must keep the order of the members of ServerAppCallbacks. The
// engine is handed the address of this table, which therefore has static lifetime.
qnd_upnp::streaming::ServerAppCallbacks const kCallbacks = {
    &MRCPServer::ConnectNotificationCallback,
    &MRCPServer::ExceptionNotification,
    &MRCPServer::HTTPRequestReceived,
    &MRCPServer::PayloadReceived,
    &MRCPServer::PayloadSent,
};

// The address and port of every running content server (for the relay's refusal of sources
// that are this process's own servers).
struct Endpoints {
    boost::mutex mutex;
    // A multiset, so that a pair entered twice is still listed after one of its entries is
    // removed.
    std::multiset<std::pair<std::string, int> > running;  // guarded by mutex
};

Endpoints& RunningEndpoints() {
    static Endpoints* endpoints = new Endpoints;  // never destroyed: servers may outlive it
    return *endpoints;
}

char const* EventName(HTTPException event) {
    switch (event) {
        case qnd_upnp::streaming::NETWORK_DISABLED:
            return "NETWORK_DISABLED";
        case qnd_upnp::streaming::SEND_FAILED:
            return "SEND_FAILED";
        case qnd_upnp::streaming::RECEIVE_FAILED:
            return "RECEIVE_FAILED";
        case qnd_upnp::streaming::TIMEOUT:
            return "TIMEOUT";
        case qnd_upnp::streaming::SOCKET_CLOSED:
            return "SOCKET_CLOSED";
        case qnd_upnp::streaming::NETWORK_CHANGED:
            return "NETWORK_CHANGED";
        case qnd_upnp::streaming::NETWORK_ENABLED:
            return "NETWORK_ENABLED";
        default:
            return "N.A.";
    }
}

// Releases a request body handed in by the engine, whatever way the request ends.
struct BodyRelease {
    void* body;
    unsigned int length;
    ~BodyRelease() {
        // A length of 0 means there is no buffer to give back, the same rule as in
        // PayloadReceived.
        if (length != 0) qnd_upnp::streaming::Free(body);
    }
};

// The netmask of the interface that holds `address`; a host mask when it is not known, so that
// only the server's own address passes.
std::string NetmaskOf(std::string const& address) {
    qnd_upnp::network_layer::NetInfo info;
    if (qnd_upnp::network_layer::GetNetworkInterfaceByIP(address, info) == 0 &&
        !info.netmask.empty()) {
        return info.netmask;
    }
    return "255.255.255.255";
}

// Stores a record under its token; the one it replaces is released after map_mutex_.
void Register(std::string const& token, boost::shared_ptr<ContentInfo> const& record) {
    // Declared before the lock, and so destroyed after it: the old record's destructor does not
    // run while map_mutex_ is held.
    boost::shared_ptr<ContentInfo> replaced;
    boost::mutex::scoped_lock lock(map_mutex_);
    boost::shared_ptr<ContentInfo>& slot = content_map_[token];
    replaced = slot;
    slot = record;
}

// The canonical form of a path (links resolved); false when it does not resolve.
bool RealPath(std::string const& path, std::string& out) {
    // With a null buffer realpath allocates the result itself, which is why it has to be freed
    // here. It also fails for a path that does not exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    out = resolved;
    std::free(resolved);
    return true;
}

// Value of one hexadecimal digit in either case, or -1 for any other character.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the %XX escapes of one path segment; false for a broken escape or an encoded NUL.
bool DecodeSegment(std::string const& raw, std::string& out) {
    out.clear();
    for (std::string::size_type i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        // An escape needs two characters after the '%'. For "%4" the size is 2 and i + 2 is 2, so
        // it is refused before anything past the end is read.
        if (i + 2 >= raw.size()) return false;
        int high = HexValue(raw[i + 1]);
        int low = HexValue(raw[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
        // "%2F" gives 2 * 16 + 15 = 47, the '/'. The output is not scanned again, so "%252F"
        // becomes the text "%2F" and stays that way.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

}  // namespace

// A configuration id of 0 marks a server that is not started; the destructor and UpdateServerInfo
// test for it.
MRCPServer::MRCPServer() : server_id_(-1), port_(0), running_(false), configuration_id_(0) {}

MRCPServer::~MRCPServer() {
    // Destructors are noexcept by default, so an exception escaping from the stop would terminate
    // the process.
    try {
        if (configuration_id_ != 0) StopMRCPServer();
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
}

// Starts the engine on the address and takes over the values it reports back, since the bound port
// and address may differ from those asked for. A failure leaves the object's fields as they were.
int MRCPServer::StartMRCPServer(std::string const& address, int port) {
    if (address.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "IP address is empty.");
        return QND_FAILURE;
    }
    stServer* servers = nullptr;
    int configuration = 0;
    int rc = qnd_upnp::streaming::StartServers(&kCallbacks, address.c_str(), port, &servers,
                                               &configuration);
    if (rc != QND_SUCCESS || servers == nullptr) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Creating MRCP server is failed!");
        qnd_upnp::streaming::FreeServerInfoList(servers);
        // The engine can report success and yet list no server. The configuration then exists and
        // is stopped here, because its id is not kept for a later StopMRCPServer.
        if (rc == QND_SUCCESS) qnd_upnp::streaming::StopServers(configuration);
        return QND_FAILURE;
    }
    configuration_id_ = configuration;
    {
        boost::mutex::scoped_lock lock(mutex_);
        server_id_ = servers->serverId;
        ip_ = servers->ip != nullptr ? servers->ip : address;
        port_ = servers->port;
        running_ = true;
    }
    interface_name_ = servers->interfaceName != nullptr ? servers->interfaceName : "";
    std::string bound_ip = servers->ip != nullptr ? servers->ip : address;
    // The empty old address means there is no entry to remove, only one to add.
    _SetEndpoint(std::string(), 0, bound_ip, servers->port);
    // The strings in the list belong to the engine, so this has to follow the last use of
    // `servers`; bound_ip is a copy.
    qnd_upnp::streaming::FreeServerInfoList(servers);
    RelayHandler::GetInstance()->ClearRelayCache();
    return QND_SUCCESS;
}

// Stops the engine first, then forgets the sessions and the endpoint. If the engine refuses,
// nothing here has changed yet and the configuration id is kept, so the call can be repeated.
int MRCPServer::StopMRCPServer() {
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Stopping mrcp server with config id %d @759",
            configuration_id_.load());
    int rc = qnd_upnp::streaming::StopServers(configuration_id_);
    if (rc != QND_SUCCESS) return rc;
    boost::shared_ptr<SessionMap> dropped;
    std::string address;
    int port = 0;
    {
        boost::mutex::scoped_lock lock(mutex_);
        address = ip_;
        port = port_;
        {
            // The one place where both locks are held: mutex_ first, then map_mutex_. Code that
            // holds map_mutex_ must therefore not call anything that takes mutex_, such as
            // _FormURI, or two threads could block each other.
            boost::mutex::scoped_lock map_lock(map_mutex_);
            auto it = active_server_map_.find(server_id_);
            if (it != active_server_map_.end()) {
                dropped = it->second;
                active_server_map_.erase(it);
            }
        }
        running_ = false;
    }
    // Runs after both locks are released, because closing a session calls into code that may need
    // time or locks of its own.
    _DropSessions(dropped);
    _SetEndpoint(address, port, std::string(), 0);
    // Marks the server as stopped, so the destructor does not stop the same configuration a second
    // time.
    configuration_id_ = 0;
    RelayHandler::GetInstance()->ClearRelayCache();
    return QND_SUCCESS;
}

// Follows a listener that the engine restarted. The listener id has to change along with the
// address, because StopMRCPServer uses it to find this server's sessions. The running flag is left
// alone; SetServerStatus sets it.
void MRCPServer::UpdateServerInfo(std::string const& address, int port, int listener_id) {
    std::string old_address;
    int old_port = 0;
    {
        boost::mutex::scoped_lock lock(mutex_);
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS,
                "Updating server info. old data: %d %s %d new data: %d %s %d @759", server_id_,
                ip_.c_str(), port_, listener_id, address.c_str(), port);
        old_address = ip_;
        old_port = port_;
        ip_ = address;
        port_ = port;
        server_id_ = listener_id;
    }
    // Only a started server has an entry among the endpoints. The call comes after mutex_ is
    // released, so that lock and the endpoints' lock are not nested.
    if (configuration_id_ != 0) _SetEndpoint(old_address, old_port, address, port);
}

void MRCPServer::_SetEndpoint(std::string const& old_address, int old_port,
                              std::string const& address, int port) {
    Endpoints& endpoints = RunningEndpoints();
    boost::mutex::scoped_lock lock(endpoints.mutex);
    auto it = endpoints.running.find(std::make_pair(old_address, old_port));
    // Erasing by iterator removes a single entry; erasing by value would remove every equal one
    // from the multiset.
    if (!old_address.empty() && it != endpoints.running.end()) endpoints.running.erase(it);
    if (!address.empty()) endpoints.running.insert(std::make_pair(address, port));
}

// Compares the host as text and requires the same port. For a server on a loopback address,
// "localhost" and any host text starting with "127." count as the same machine: with one running
// on port 8080, "localhost" with 8080 matches and with 8081 does not.
bool MRCPServer::IsContentServerEndpoint(std::string const& host, int port) {
    Endpoints& endpoints = RunningEndpoints();
    boost::mutex::scoped_lock lock(endpoints.mutex);
    for (auto const& endpoint : endpoints.running) {
        if (endpoint.second != port) continue;
        if (endpoint.first == host) return true;
        bool loopback_server = endpoint.first.compare(0, 4, "127.") == 0;
        if (loopback_server && (host == "localhost" || host.compare(0, 4, "127.") == 0))
            return true;
    }
    return false;
}

// Takes mutex_, which is not recursive, so the caller must not hold it. The URI carries the
// address and port of this moment; one formed before UpdateServerInfo keeps the old ones.
void MRCPServer::_FormURI(std::string const& token, std::string& uri) {
    boost::mutex::scoped_lock lock(mutex_);
    uri = (boost::format("http://%s:%d/%s") % ip_ % port_ % token).str();
}

// Gives a subtitle file a token and a record and adds its URI to `captions` under the extension.
// If the counter stands at 2, a new "srt" file gets "subtitle_3.srt". False only when the record
// cannot be allocated.
bool MRCPServer::_PublishSubtitle(std::string const& extension, std::string const& file,
                                  CaptionMap& captions, std::string& token) {
    {
        // One record per subtitle file: a video played again finds its subtitle's token.
        boost::mutex::scoped_lock lock(map_mutex_);
        auto known = subtitle_tokens_.find(file);
        if (known != subtitle_tokens_.end()) {
            token = known->second;
        } else {
            ++local_file_id_;
            token = (boost::format("%s_%d.%s") % "subtitle" % local_file_id_ % extension).str();
            subtitle_tokens_[file] = token;
        }
    }
    std::string uri;
    // Called between the two locked sections and not inside one, since it takes mutex_.
    _FormURI(token, uri);
    captions.insert(std::make_pair(extension, uri));
    boost::shared_ptr<ContentInfo> record;
    try {
        record = boost::make_shared<ContentInfo>("text/plain", MRCP_LOCAL_CONTENT,
                                                 profile_utils::Item::UNKNOWN);
    } catch (std::bad_alloc const&) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Alloc failed!");
        return false;
    }
    // The path is filled in before the record enters the map, so a request cannot find it without
    // one.
    record->path_ = file;
    boost::mutex::scoped_lock lock(map_mutex_);
    content_map_[token] = record;
    return true;
}

// Publishes one item and returns its URI, with subtitle URIs by extension in `captions` and, for
// audio, the cover's URI. Nothing is returned as a status: running out of memory for the item's or
// a subtitle's record clears `uri`, while other early returns leave it as it was set so far.
void MRCPServer::GenerateURI(profile_utils::LocalContentInfo const* content,
                             MrcpContentType const& kind, std::string const& protocol_info,
                             std::string& uri, CaptionMap& captions, std::string& album_art_uri) {
    captions.clear();
    if (content == nullptr) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Uri Creation Failed");
        return;
    }
    if (kind == MRCP_RELAY_CONTENT) {
        // For relay content the path field already is the token of a registered record, so it is
        // not hashed. The URI is valid without a subtitle, which is why the returns below keep it.
        _FormURI(content->path, uri);
        if (content->subtitle_path.empty()) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Subtitle Path is empty!");
            return;
        }
        std::string::size_type dot = content->subtitle_path.rfind('.');
        if (dot == std::string::npos) return;
        boost::shared_ptr<ContentInfo> relay;
        if (!GetContentInfo(content->path, relay)) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Retrieving content info failed for path %s!",
                    content->path.c_str());
            return;
        }
        std::string token;
        if (!_PublishSubtitle(content->subtitle_path.substr(dot + 1), content->subtitle_path,
                              captions, token)) {
            uri.clear();
            return;
        }
        boost::mutex::scoped_lock lock(map_mutex_);
        std::list<std::string>& list = relay->caption_list_;
        // The record outlives one playback, and _PublishSubtitle returns the same token for the
        // same file, so without this test each replay would add the token again.
        if (std::find(list.begin(), list.end(), token) == list.end()) list.push_back(token);
        return;
    }
    if (kind != MRCP_LOCAL_CONTENT) return;
    struct stat folder {};
    // A directory is published as a base URI and needs none of the steps below. A path that stat
    // cannot read goes on as a file.
    if (::stat(content->path.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
        _PublishFolder(content->path, uri);
        return;
    }

    std::string token;
    // The token depends on the path alone: publishing the same file again yields the same URI and
    // replaces its record.
    if (!StringUtils::GetHashValue(content->path, token)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Uri Creation Failed");
        return;
    }
    _FormURI(token, uri);
    try {
        // The cover becomes a record of its own under the hash of its path, always served as
        // "image/jpeg". If hashing it fails, the audio item is still published, just without a
        // cover.
        if (content->mime_type.find("audio") != std::string::npos &&
            !content->album_art_path.empty()) {
            std::string art_token;
            if (StringUtils::GetHashValue(content->album_art_path, art_token)) {
                _FormURI(art_token, album_art_uri);
                boost::shared_ptr<ContentInfo> art = boost::make_shared<ContentInfo>(
                    "image/jpeg", MRCP_LOCAL_CONTENT, profile_utils::Item::IMAGE);
                art->path_ = content->album_art_path;
                boost::mutex::scoped_lock lock(map_mutex_);
                content_map_[art_token] = art;
            }
        }
        profile_utils::Item::ItemType item_type = profile_utils::Item::UNKNOWN;
        GetItemTypeFromMime(content->mime_type, item_type);

        CaptionMap candidates;
        if (!content->subtitle_path.empty()) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Subtitle path %s",
                    content->subtitle_path.c_str());
            std::string::size_type dot = content->subtitle_path.rfind('.');
            if (dot == std::string::npos) {
                QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Dot not found in subtitle path!!!");
            } else {
                candidates[content->subtitle_path.substr(dot + 1)] = content->subtitle_path;
            }
        } else if (item_type == profile_utils::Item::VIDEO) {
            GetSubtitleFilePath(content->path, candidates);
        }

        boost::shared_ptr<ContentInfo> record =
            boost::make_shared<ContentInfo>(content->mime_type, MRCP_LOCAL_CONTENT, item_type);
        record->path_ = content->path;
        record->protocol_info_ = protocol_info;
        // Captions belong to video records only; a subtitle path given for another type is
        // collected above but not published.
        if (item_type == profile_utils::Item::VIDEO) {
            for (auto const& candidate : candidates) {
                std::string subtitle_token;
                if (!_PublishSubtitle(candidate.first, candidate.second, captions,
                                      subtitle_token)) {
                    uri.clear();
                    return;
                }
                record->caption_list_.push_back(subtitle_token);
            }
        }
        // The item goes in last, after its subtitles have their records. The lock cannot be taken
        // earlier, because _PublishSubtitle locks map_mutex_ itself.
        boost::mutex::scoped_lock lock(map_mutex_);
        content_map_[token] = record;
    } catch (std::bad_alloc const&) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Alloc failed!");
        uri.clear();
    }
}

// Publishes a directory so that the files directly in it can be requested without a record each.
// On failure `uri` stays as the caller passed it.
void MRCPServer::_PublishFolder(std::string const& path, std::string& uri) {
    std::string canonical, token;
    if (!RealPath(path, canonical) || !StringUtils::GetHashValue(path, token)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Uri Creation Failed");
        return;
    }
    // The token ends in '/': the folder's URI is a base to which a renderer appends file names.
    token += '/';
    boost::shared_ptr<ContentInfo> record;
    try {
        record = boost::make_shared<ContentInfo>("", MRCP_FOLDER_CONTENT,
                                                 profile_utils::Item::UNKNOWN);
    } catch (std::bad_alloc const&) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Alloc failed!");
        return;
    }
    // The token comes from the path as given, but the record keeps the canonical one, because
    // GetFolderEntry compares it with the canonical path of the requested file.
    record->path_ = canonical;
    _FormURI(token, uri);
    Register(token, record);
}

// Finds a file by name in a published folder. Returns 200 with `info` filled, 404 when the folder
// is known but the name is refused or is no regular file there, and 0 when the URI does not lead
// to a published folder, so the caller can choose its own error.
int MRCPServer::GetFolderEntry(std::string const& raw_uri, boost::shared_ptr<ContentInfo>& info) {
    // The path as the request wrote it, each segment decoded on its own: a '/' that was
    // escaped stays inside its segment, where it is refused.
    std::string path = raw_uri.substr(0, raw_uri.find_first_of("?#"));
    // A request may carry the absolute form of the URI; scheme and host are cut off so that the
    // path begins with '/' in both forms.
    if (boost::algorithm::starts_with(path, "http://") ||
        boost::algorithm::starts_with(path, "https://")) {
        std::string::size_type slash = path.find('/', path.find("//") + 2);
        if (slash == std::string::npos) return 0;
        path.erase(0, slash);
    }
    if (path.size() < 2 || path[0] != '/') return 0;
    std::string::size_type cut = path.find('/', 1);
    std::string first;
    // For "/abc/x.jpg" the cut is at 4, so three characters from position 1 give "abc". Without a
    // second '/' the whole rest is the segment.
    if (!DecodeSegment(path.substr(1, cut == std::string::npos ? cut : cut - 1), first)) return 0;
    // A folder's token followed by an escaped '/' is one segment, not the folder and a name.
    std::string::size_type escaped = first.find('/');
    boost::shared_ptr<ContentInfo> folder;
    if (!GetContentInfo(first.substr(0, escaped) + "/", folder) || !folder ||
        folder->content_type_ != MRCP_FOLDER_CONTENT) {
        return 0;
    }
    // Using "/" as the name leads straight to the 404 below. It covers "/abc%2Fx.jpg", whose first
    // segment decodes to "abc/x.jpg", and "/abc", which names no file.
    std::string const raw_name =
        escaped != std::string::npos || cut == std::string::npos ? "/" : path.substr(cut + 1);
    std::string name;
    // The raw text is tested for '/' before decoding, which rules out subfolders; the decoded name
    // is tested again for separators that were escaped.
    if (raw_name.find('/') != std::string::npos || !DecodeSegment(raw_name, name) ||
        name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Refused in a published folder: %s",
                raw_name.c_str());
        return 404;
    }
    std::string file;
    struct stat status {};
    std::string::size_type last = std::string::npos;
    // Links are resolved first, then the file's directory must be exactly the folder. For the
    // folder "/m/a", "/m/a/x.jpg" has its last '/' at 4, the length of the folder's path, and
    // passes; a link leading to "/m/b/x.jpg" has it at 4 too but fails the text comparison. `last`
    // is assigned inside the condition, so the order of the terms matters.
    if (!RealPath(folder->path_ + "/" + name, file) || ::stat(file.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode) || (last = file.rfind('/')) == std::string::npos ||
        file.compare(0, last, folder->path_) != 0 || last != folder->path_.size()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "No file of the published folder: %s",
                raw_name.c_str());
        return 404;
    }
    std::string mime;
    // The type follows the extension of the requested name, not that of a link's target. A name
    // without a dot is looked up with an empty extension.
    std::string::size_type dot = name.rfind('.');
    profile_utils::GetRepresentativeMimetypeFromFileExtension(
        dot == std::string::npos ? std::string() : name.substr(dot + 1), "", mime);
    profile_utils::Item::ItemType item_type = profile_utils::Item::UNKNOWN;
    GetItemTypeFromMime(mime, item_type);
    try {
        // This record is made for one request and not stored in content_map_. Its kind is local
        // content, so the session treats it like any single published file.
        info = boost::make_shared<ContentInfo>(mime, MRCP_LOCAL_CONTENT, item_type);
    } catch (std::bad_alloc const&) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Alloc failed!");
        return 404;
    }
    info->path_ = file;
    return 200;
}

// Publishes a file by its path alone, without subtitles or cover. `item_type` is only read, and
// kinds other than local content leave `uri` untouched.
void MRCPServer::GenerateURI(std::string const& content_id, std::string const& mime_type,
                             MrcpContentType const& kind, profile_utils::Item::ItemType& item_type,
                             std::string& uri) {
    if (kind != MRCP_LOCAL_CONTENT) return;
    std::string token;
    if (!StringUtils::GetHashValue(content_id, token)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Uri Creation Failed");
        return;
    }
    _FormURI(token, uri);
    bool playlist = content_id.find("playlist.xml") != std::string::npos;
    {
        boost::mutex::scoped_lock lock(map_mutex_);
        // An existing record is kept, and the URI formed above already leads to it. A path
        // containing "playlist.xml" goes on to get a new record on each call.
        if (!playlist && content_map_.count(token) != 0) return;
    }
    boost::shared_ptr<ContentInfo> record;
    try {
        record = boost::make_shared<ContentInfo>(mime_type, MRCP_LOCAL_CONTENT, item_type);
    } catch (std::bad_alloc const&) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Alloc failed!");
        uri.clear();
        return;
    }
    record->path_ = content_id;
    // Register locks map_mutex_ itself, hence the closed block around the test above.
    Register(token, record);
}

// Hands out a shared pointer, so a request keeps its record even when the token is registered anew
// or the map is cleared meanwhile. `info` is left untouched when the token is unknown.
bool MRCPServer::GetContentInfo(std::string const& token, boost::shared_ptr<ContentInfo>& info) {
    boost::mutex::scoped_lock lock(map_mutex_);
    auto it = content_map_.find(token);
    if (it == content_map_.end()) return false;
    info = it->second;
    return true;
}

// Empties the maps by swapping them into locals, which keeps the time under the lock short.
// Sessions are closed and records released afterwards, without map_mutex_. The engine's listeners
// are not stopped here.
void MRCPServer::ClearServerInfo() {
    std::map<std::string, boost::shared_ptr<ContentInfo> > records;
    ServerSessionMap sessions;
    {
        boost::mutex::scoped_lock lock(map_mutex_);
        records.swap(content_map_);
        sessions.swap(active_server_map_);
        subtitle_tokens_.clear();
    }
    for (auto const& entry : sessions) _DropSessions(entry.second);
}

void MRCPServer::GetSubtitleFilePath(std::string const& video_path, CaptionMap& found) {
    std::string::size_type dot = video_path.rfind('.');
    if (dot == std::string::npos) return;
    // The dot is kept: "/v/film.mkv" gives "/v/film.", to which each extension is appended as it
    // is.
    std::string base = video_path.substr(0, dot + 1);
    for (char const* extension : {"srt", "smi", "sub", "idx", "txt", "ttxt"}) {
        CheckSubtitleExistance(extension, base, found);
    }
}

void MRCPServer::CheckSubtitleExistance(std::string const& extension, std::string const& base,
                                        CaptionMap& found) {
    if (extension.empty() || base.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid path!");
        return;
    }
    std::string path = base + extension;
    // A file counts as present when it can be opened for reading; the temporary stream closes it
    // again at once.
    if (std::ifstream(path.c_str(), std::ios::binary).is_open()) {
        found[extension] = path;
        return;
    }
    std::string upper = extension;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF. Only the all-capitals form is tried, and only when the lower-case file is absent:
    // "film.SRT" is found and filed under "SRT", "film.Srt" is not.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    path = base + upper;
    if (std::ifstream(path.c_str(), std::ios::binary).is_open()) found[upper] = path;
}

void MRCPServer::GetIP(std::string& address) {
    boost::mutex::scoped_lock lock(mutex_);
    address = ip_;
}

void MRCPServer::GetServerId(int& listener_id) {
    boost::mutex::scoped_lock lock(mutex_);
    listener_id = server_id_;
}

bool MRCPServer::IsServerRunning() {
    boost::mutex::scoped_lock lock(mutex_);
    return running_;
}

// Changes only the flag that IsServerRunning reports; the engine's listener is neither started nor
// stopped.
void MRCPServer::SetServerStatus(bool running) {
    boost::mutex::scoped_lock lock(mutex_);
    running_ = running;
}

void MRCPServer::GetInterfaceName(std::string& name) {
    name = interface_name_;
}

int MRCPServer::StopAllActiveSessions() {
    return QND_SUCCESS;
}

void MRCPServer::ConnectNotificationCallback(int listener_id, int session_id, errorcodes result) {
    (void)result;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS,
            "Connection established for server_id = %d, session_id = %d\n", listener_id,
            session_id);
}

// Handles the engine's events for a listener or a single connection. There is no server object
// here, so a lost or returned interface is passed on through ContentServerOwner. Failed sends and
// receives and time-outs are only logged, and their sessions stay in the map until SOCKET_CLOSED
// or another cleanup removes them.
void MRCPServer::ExceptionNotification(int listener_id, int session_id, HTTPException event) {
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "%s For server_id = %d, session_id = %d\n",
            EventName(event), listener_id, session_id);
    switch (event) {
        case qnd_upnp::streaming::NETWORK_DISABLED: {
            boost::shared_ptr<SessionMap> dropped;
            {
                boost::mutex::scoped_lock lock(map_mutex_);
                auto it = active_server_map_.find(listener_id);
                if (it != active_server_map_.end()) {
                    // Taking the sessions out under the lock means that later callbacks for this
                    // listener no longer find them while they are being closed.
                    dropped = it->second;
                    active_server_map_.erase(it);
                }
            }
            _DropSessions(dropped);
            NotifyServerShutdown(listener_id);
            break;
        }
        case qnd_upnp::streaming::NETWORK_ENABLED: {
            stServer* server = qnd_upnp::streaming::GetConfiguredServers(listener_id);
            if (server == nullptr) {
                QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Server info not found for server id %d\n",
                        listener_id);
                break;
            }
            std::string name = server->interfaceName != nullptr ? server->interfaceName : "";
            std::string address = server->ip != nullptr ? server->ip : "";
            int port = server->port;
            int id = server->serverId;
            // Name, address, port and id are copied out before this, as they live in the engine's
            // record.
            qnd_upnp::streaming::FreeServerInfoList(server);
            NotifyServerStart(name, address, port, id);
            break;
        }
        case qnd_upnp::streaming::SOCKET_CLOSED:
            StopMRCPServerSession(listener_id, session_id);
            break;
        default:
            break;
    }
}

// Entry point of a request: checks the peer and the Host header, resolves the URI to a record,
// creates the session for its kind and lets it answer. Each refusal sends an error status and
// returns before a session is filed. The body is not used; the guard object releases it on every
// way out.
void MRCPServer::HTTPRequestReceived(int listener_id, int session_id, ReqHeaderInfo* request,
                                     void* body, unsigned int body_length, bool complete) {
    (void)complete;
    BodyRelease release{body, body_length};
    if (request == nullptr) return;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "HTTPRequestReceived for %d %s", request->request_type,
            request->uri != nullptr ? request->uri : "");

    stServer* server = qnd_upnp::streaming::GetConfiguredServers(listener_id);
    if (server == nullptr) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Server %d is not available !", listener_id);
        // The qualified name is required: the member SendErrorResponse hides the namespace's
        // function, and the member takes no request record.
        lontavo::mrcp::SendErrorResponse(request, listener_id, session_id, 500);
        return;
    }
    std::string address = server->ip != nullptr ? server->ip : "";
    int port = server->port;
    qnd_upnp::streaming::FreeServerInfoList(server);

    // Only peers of the serving interface's subnet, asking for this server by its address.
    std::string peer;
    if (qnd_upnp::streaming::GetServerSessionPeer(listener_id, session_id, peer) != 0 ||
        !IsPeerOnServerSubnet(peer, address, NetmaskOf(address)) ||
        !IsHostOfServer(request->host, address, port)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Request refused: peer [%s] Host [%s]", peer.c_str(),
                request->host != nullptr ? request->host : "");
        lontavo::mrcp::SendErrorResponse(request, listener_id, session_id, 403);
        return;
    }

    // GetPath decodes the URI in place; a file of a published folder is found from the URI as
    // it came.
    std::string const raw_uri = request->uri != nullptr ? request->uri : "";
    // Copied before GetPath runs, for afterwards the buffer no longer shows which slashes were
    // escaped.
    std::string token;
    if (!GetPath(request->uri, token)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Extracting physical path failed!");
        lontavo::mrcp::SendErrorResponse(request, listener_id, session_id, 400);
        return;
    }
    boost::shared_ptr<ContentInfo> info;
    // A registered token wins; only an unknown one is tried as a file in a folder. From
    // GetFolderEntry, 404 is passed on as it is and 0 becomes 400.
    if (!GetContentInfo(token, info)) {
        int const entry = GetFolderEntry(raw_uri, info);
        if (entry == 404) {
            lontavo::mrcp::SendErrorResponse(request, listener_id, session_id, 404);
            return;
        }
        if (entry != 200) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Retrieving content info failed for path %s!",
                    token.c_str());
            lontavo::mrcp::SendErrorResponse(request, listener_id, session_id, 400);
            return;
        }
    } else if (info && info->content_type_ == MRCP_FOLDER_CONTENT) {
        // A folder itself is not listed.
        lontavo::mrcp::SendErrorResponse(request, listener_id, session_id, 404);
        return;
    }
    if (!info) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Content info  not available for path %s!",
                token.c_str());
        lontavo::mrcp::SendErrorResponse(request, listener_id, session_id, 500);
        return;
    }

    boost::shared_ptr<HTTPGetSessionInterface> session;
    try {
        if (info->content_type_ == MRCP_LOCAL_CONTENT) {
            session = boost::make_shared<MrcpGetServerSession>(listener_id, session_id, address,
                                                               port, info->path_, info);
        } else if (info->content_type_ == MRCP_RELAY_CONTENT) {
            // Each relay session may hold a worker in blocking web reads: a bounded number
            // runs at once, so that stalled sources cannot take every worker.
            boost::shared_ptr<RelayServerSession> relay = boost::make_shared<RelayServerSession>(
                listener_id, session_id, address, port, info);
            // The slot is taken before the session is filed. When none is free, the relay object
            // goes away on return without having entered the map.
            if (!relay->TakeSlot()) {
                QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Too many relay sessions, refusing %s",
                        token.c_str());
                lontavo::mrcp::SendErrorResponse(request, listener_id, session_id, 503);
                return;
            }
            session = relay;
        }
    } catch (std::bad_alloc const&) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Alloc failed!");
    }
    // Reached without a session when allocation failed or when the record's kind is neither local
    // nor relay content.
    if (!session) {
        lontavo::mrcp::SendErrorResponse(request, listener_id, session_id, 500);
        return;
    }
    {
        boost::mutex::scoped_lock lock(map_mutex_);
        // The index operator creates the listener's entry on its first request, with a null
        // pointer that the next line fills.
        boost::shared_ptr<SessionMap>& sessions = active_server_map_[listener_id];
        if (!sessions) sessions = boost::make_shared<SessionMap>();
        sessions->insert(std::make_pair(session_id, session));
    }
    // The session has to be in the map before this call: once the header is out, PayloadSent may
    // look it up from another thread. The local shared pointer keeps it alive should the
    // connection close meanwhile. A false result is only logged, and the entry stays until the
    // socket closes.
    if (!session->HandleHeader(request)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "HandleHeader failed: server %d session %d",
                listener_id, session_id);
    }
}

void MRCPServer::PayloadReceived(int listener_id, int session_id, void* data, unsigned int length,
                                 bool last) {
    (void)listener_id;
    (void)session_id;
    (void)last;
    // Incoming payload is discarded, but the buffer was handed over by the engine and has to be
    // given back.
    if (length != 0) qnd_upnp::streaming::Free(data);
}

// Keeps the body flowing: the engine reports a written piece, the session sends the next one, and
// that write brings the next report.
void MRCPServer::PayloadSent(int listener_id, int session_id, unsigned int bytes) {
    (void)bytes;
    boost::shared_ptr<HTTPGetSessionInterface> session;
    {
        boost::mutex::scoped_lock lock(map_mutex_);
        auto server = active_server_map_.find(listener_id);
        if (server == active_server_map_.end() || !server->second) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Server not found!");
            return;
        }
        auto it = server->second->find(session_id);
        if (it == server->second->end()) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Session not found!");
            return;
        }
        // The pointer is copied so that SendResponse runs without map_mutex_. A relay session may
        // block there on a web read, which would otherwise hold up requests and callbacks of every
        // server.
        session = it->second;
    }
    if (session && !session->SendResponse()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Send response failed!");
    }
}

// Ends one session after its connection closed. Lookup and removal happen under one lock, so of
// two calls for the same session only the first gets to close it; the second returns
// STREAMING_SESSION_NOT_FOUND.
int MRCPServer::StopMRCPServerSession(int listener_id, int session_id) {
    boost::shared_ptr<HTTPGetSessionInterface> session;
    {
        boost::mutex::scoped_lock lock(map_mutex_);
        auto server = active_server_map_.find(listener_id);
        if (server == active_server_map_.end() || !server->second) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Server not found");
            return STREAMING_SERVER_NOT_FOUND;
        }
        auto it = server->second->find(session_id);
        if (it == server->second->end()) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Session not found!");
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Session not found.");
            return STREAMING_SESSION_NOT_FOUND;
        }
        session = it->second;
        server->second->erase(it);
    }
    // Closed and released with no lock held: a relay session's close stops its web client.
    if (session) session->CloseSession();
    return QND_SUCCESS;
}

// Walks the map without a lock, so it must be given one that was already taken out of
// active_server_map_, as its callers do. The sessions themselves are destroyed when their last
// holder lets go.
void MRCPServer::_DropSessions(boost::shared_ptr<SessionMap> const& sessions) {
    if (!sessions) return;
    for (auto const& entry : *sessions) {
        if (entry.second) entry.second->CloseSession();
    }
}

void MRCPServer::SendErrorResponse(unsigned status, int listener_id, int session_id) {
    if (SendStatusResponse(listener_id, session_id, status) != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "response sent failed!");
    }
}

// Writes into `uri` while decoding, so the buffer must be writable, and callers that need the
// original text copy it first.
bool MRCPServer::GetPath(char* uri, std::string& token) {
    return GetRelayId(uri, token);
}

}  // namespace mrcp
}  // namespace lontavo
