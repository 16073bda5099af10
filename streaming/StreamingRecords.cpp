/*
 * Checks callback tables before use, builds and releases the linked lists handed to callers, and
 * decodes percent escapes in place. The session list is built through a tail pointer that moves on
 * with each appended node, and a builder that fails midway releases what it has with the matching
 * list function. No state is kept between calls, so a list or buffer belongs to whoever holds it.
 */
#include "streaming/StreamingRecords.h"

#include "utils/QNDLog.h"

#include <cstdlib>
#include <cstring>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_STREAMING;

namespace qnd_upnp {
namespace streaming {
namespace {

// Returns -1 for a non-hex character, which lets the decoder tell a malformed escape from a digit
// of value 0.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

int ValidateServerCallbacks(ServerAppCallbacks const* callbacks) {
    // The table pointer is tested first, so short-circuiting keeps a null table from being
    // dereferenced.
    if (callbacks == nullptr || callbacks->ConnectNotificationCallback == nullptr ||
        callbacks->ExceptionNotification == nullptr || callbacks->HTTPRequestReceived == nullptr ||
        callbacks->PayloadReceived == nullptr || callbacks->PayloadSent == nullptr) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Invalid params.");
        return STREAMING_INVALID_PARAMS;
    }
    return QND_SUCCESS;
}

int ValidateClientCallbacks(ClientAppCallbacks const* callbacks) {
    if (callbacks == nullptr || callbacks->ExceptionNotificationClient == nullptr ||
        callbacks->HTTPResponseReceived == nullptr || callbacks->ClientPayloadReceived == nullptr ||
        callbacks->POSTClientPayloadSent == nullptr) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Invalid params.");
        return STREAMING_INVALID_PARAMS;
    }
    return QND_SUCCESS;
}

void FreeServerInfoList(stServer* list) {
    while (list != nullptr) {
        stServer* next = list->next;
        std::free(list->ip);
        std::free(list->interfaceName);
        // Nodes of this list must come from new, while their strings come from malloc; session
        // nodes below are malloc'd throughout.
        delete list;
        list = next;
    }
}

void FreeRunningSession(stRunningSession* list) {
    while (list != nullptr) {
        stRunningSession* next = list->next;
        std::free(list->peerIp);
        std::free(list);
        list = next;
    }
}

void Free(void* buffer) {
    std::free(buffer);
}

bool AppendRunningSession(stRunningSession**& tail, char const* peer, int sessionType) {
    std::size_t length = std::strlen(peer);
    stRunningSession* node = static_cast<stRunningSession*>(std::malloc(sizeof(stRunningSession)));
    char* text = static_cast<char*>(std::malloc(length + 1));
    if (node == nullptr || text == nullptr) {
        // Either allocation may have succeeded alone; free ignores the null one.
        std::free(node);
        std::free(text);
        return false;
    }
    std::memcpy(text, peer, length + 1);
    node->peerIp = text;
    node->sessionType = sessionType;
    node->next = nullptr;
    *tail = node;
    // Tail addresses the link to fill next, so an empty list needs no special case.
    tail = &node->next;
    return true;
}

void UnEscapeURI(char* text) {
    if (text == nullptr || *text == '\0') return;
    char* read = text;
    char* write = text;
    while (*read != '\0') {
        // Testing both characters in order stops a truncated escape from reading past the
        // terminator.
        if (read[0] == '%' && read[1] != '\0' && read[2] != '\0') {
            int high = HexValue(read[1]);
            int low = HexValue(read[2]);
            // "%2F" gives 2 * 16 + 15 = 47, a slash; "%zz" fails here and is copied unchanged, one
            // character at a time.
            if (high >= 0 && low >= 0) {
                *write++ = static_cast<char>(high * 16 + low);
                read += 3;
                continue;
            }
        }
        *write++ = *read++;
    }
    *write = '\0';
}

}  // namespace streaming
}  // namespace qnd_upnp
