/*
 * Edits relay entries in the shared content_map_, with map_mutex_ held around each lookup and the
 * change that depends on it. The updating operations go through FindLocked, which hides entries of
 * other kinds, so an update for an id without a relay record does nothing; UpdateRelaySessionInfo
 * instead creates the record when the id is free. Snapshot copies the fields out under the same
 * mutex, so readers can work on them unlocked. Pointers about to be dropped are parked in locals
 * declared before the lock and are therefore released after it.
 */
#include "content_server/RelaySessionManager.h"

#include "content_server/ContentMime.h"
#include "utils/QNDLog.h"

#include <boost/make_shared.hpp>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_MRCP;

namespace lontavo {
namespace mrcp {

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be private to this unit.
char const* const kUnsetRelayMime = "empty";

bool IsUnsetRelayMime(std::string const& mime_type) {
    return mime_type.empty() || mime_type == kUnsetRelayMime;
}

namespace {

// The relay record under the id, or null (also for an entry of another kind).
RelaySessionInfo* FindLocked(std::string const& relay_id) {
    // The caller must hold map_mutex_ and keep holding it while using the returned raw pointer,
    // since a concurrent removal could otherwise free the record.
    auto it = content_map_.find(relay_id);
    if (it == content_map_.end() || !it->second ||
        it->second->content_type_ != MRCP_RELAY_CONTENT) {
        return nullptr;
    }
    return static_cast<RelaySessionInfo*>(it->second.get());
}

}  // namespace

void RelaySessionManager::AddRelaySessionInfo(std::string const& relay_id,
                                              std::string const& mime_type) {
    boost::shared_ptr<ContentInfo> record = boost::make_shared<RelaySessionInfo>(mime_type);
    // Declared before the lock, so a displaced record loses this reference only after the mutex is
    // released.
    boost::shared_ptr<ContentInfo> replaced;
    boost::mutex::scoped_lock lock(map_mutex_);
    // For a new id operator[] creates a null pointer, and the swap then simply leaves `replaced`
    // null.
    boost::shared_ptr<ContentInfo>& slot = content_map_[relay_id];
    replaced.swap(slot);
    slot = record;
}

bool RelaySessionManager::IsRelaySessionInfoExists(std::string const& web_uri,
                                                   std::string& relay_id) {
    boost::mutex::scoped_lock lock(map_mutex_);
    for (auto const& entry : content_map_) {
        if (!entry.second || entry.second->content_type_ != MRCP_RELAY_CONTENT) continue;
        // Compares the exact text; relay_id stays untouched when nothing matches.
        if (static_cast<RelaySessionInfo*>(entry.second.get())->web_uri_ == web_uri) {
            relay_id = entry.first;
            return true;
        }
    }
    return false;
}

void RelaySessionManager::UpdateRelayUri(std::string const& relay_id, char const* web_uri) {
    // Fetched before locking, so that the cache lookup does not run under map_mutex_.
    boost::shared_ptr<RelayCache> cache = RelayCache::ForRelayId(relay_id);
    boost::mutex::scoped_lock lock(map_mutex_);
    RelaySessionInfo* record = FindLocked(relay_id);
    if (record == nullptr) return;
    if (web_uri != nullptr) record->web_uri_ = web_uri;
    // The swap moves the former cache pointer into the local, which outlives the lock.
    record->cache_.swap(cache);
}

void RelaySessionManager::UpdateRelayRedirectUri(std::string const& relay_id,
                                                 char const* redirect_uri) {
    boost::mutex::scoped_lock lock(map_mutex_);
    RelaySessionInfo* record = FindLocked(relay_id);
    if (record != nullptr && redirect_uri != nullptr) record->redirect_uri_ = redirect_uri;
}

void RelaySessionManager::AddAuthHeaders(std::string const& relay_id,
                                         std::map<std::string, std::string> headers) {
    boost::mutex::scoped_lock lock(map_mutex_);
    RelaySessionInfo* record = FindLocked(relay_id);
    if (record == nullptr) return;
    // insert keeps a value already stored under the same name: with "Cookie" set to "a", adding
    // "Cookie" as "b" leaves "a".
    for (auto const& header : headers) record->request_headers_.insert(header);
}

void RelaySessionManager::UpdateRelaySessionInfo(std::string const& relay_id,
                                                 char const* content_type, long long content_length,
                                                 char const* protocol_info) {
    std::string mime = content_type != nullptr ? content_type : "";
    SetRepresentativeMimeType(mime);
    profile_utils::Item::ItemType item_type = profile_utils::Item::UNKNOWN;
    GetItemTypeFromMime(mime, item_type);
    if (item_type == profile_utils::Item::UNKNOWN) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Unknown MIME type [%s] !!!",
                content_type != nullptr ? content_type : "");
    }
    boost::shared_ptr<ContentInfo> made;
    boost::mutex::scoped_lock lock(map_mutex_);
    auto it = content_map_.find(relay_id);
    if (it == content_map_.end()) {
        // The record is built with the mutex off, so `it` must not be used after relocking. If
        // another thread stores the id in that gap, insert keeps that entry and `made` is dropped.
        lock.unlock();
        made = boost::make_shared<RelaySessionInfo>(mime);
        made->item_type_ = item_type;
        made->content_length_ = content_length;
        if (protocol_info != nullptr) made->protocol_info_ = protocol_info;
        lock.lock();
        content_map_.insert(std::make_pair(relay_id, made));
        return;
    }
    RelaySessionInfo* record = FindLocked(relay_id);
    if (record == nullptr) return;
    // A MIME type already set wins over the reported one: a record with "video/mp4" keeps it when
    // "application/octet-stream" arrives, and its item type is looked up from "video/mp4". A
    // record holding "empty" takes the new type.
    if (IsUnsetRelayMime(record->mime_type_) && !mime.empty()) {
        record->mime_type_ = mime;
    } else {
        GetItemTypeFromMime(record->mime_type_, item_type);
    }
    record->content_length_ = content_length;
    record->item_type_ = item_type;
    if (protocol_info != nullptr) record->protocol_info_ = protocol_info;
}

void RelaySessionManager::RemoveRelaySessionInfo(std::string const& relay_id) {
    boost::shared_ptr<ContentInfo> removed;
    boost::mutex::scoped_lock lock(map_mutex_);
    auto it = content_map_.find(relay_id);
    if (it == content_map_.end()) return;
    // Only the registry's reference goes; a session that still shares the record keeps it alive.
    removed.swap(it->second);
    content_map_.erase(it);
}

void RelaySessionManager::SetRelayMimeType(std::string const& relay_id,
                                           std::string const& mime_type) {
    boost::mutex::scoped_lock lock(map_mutex_);
    RelaySessionInfo* record = FindLocked(relay_id);
    if (record == nullptr) return;
    record->mime_type_ = mime_type;
    // Starts from the current item type, which therefore stays if the lookup leaves its argument
    // unchanged.
    profile_utils::Item::ItemType item_type = record->item_type_;
    GetItemTypeFromMime(mime_type, item_type);
    record->item_type_ = item_type;
}

bool RelaySessionManager::Snapshot(boost::shared_ptr<ContentInfo> const& info,
                                   RelaySnapshot& copy) {
    if (!info || info->content_type_ != MRCP_RELAY_CONTENT) return false;
    RelaySessionInfo const* record = static_cast<RelaySessionInfo const*>(info.get());
    // One lock spans all the copies, so the length, URIs and headers belong to the same state. The
    // cache object itself is shared, not duplicated.
    boost::mutex::scoped_lock lock(map_mutex_);
    copy.mime_type = record->mime_type_;
    copy.item_type = record->item_type_;
    copy.content_length = record->content_length_;
    copy.web_uri = record->web_uri_;
    copy.redirect_uri = record->redirect_uri_;
    copy.cache = record->cache_;
    copy.request_headers = record->request_headers_;
    copy.captions = record->caption_list_;
    copy.protocol_info = record->protocol_info_;
    return true;
}

}  // namespace mrcp
}  // namespace lontavo
