/*
 * Maps application ids to generic control point handles in one linked list shared by all threads.
 * Adding and reserving push a copied entry on the head, while lookups and removals walk from
 * there. Each public operation takes the mutex itself, so none may call another while holding it,
 * as boost::mutex is not recursive. A two-step registration reserves its id with handle 0 and
 * fills in the handle later.
 */
#include "jni/ApplicationIDMgr.h"

#include <boost/thread/locks.hpp>

#include <cstdlib>
#include <cstring>
#include <new>

namespace Quendali {

ApplicationIDMgr::AppIDInfo* ApplicationIDMgr::m_pAppIDInfoList = nullptr;
boost::mutex ApplicationIDMgr::m_mutex;

namespace {

// The entry gets its own strdup copy, so the caller may release its buffer at once. Linking is
// left to the caller, which holds the lock; a failed allocation therefore leaves the list as it
// was.
ApplicationIDMgr::AppIDInfo* NewEntry(const char* applicationId, int handle,
                                      ApplicationIDMgr::AppIDInfo* next) {
    char* copy = strdup(applicationId);
    if (copy == nullptr) return nullptr;
    ApplicationIDMgr::AppIDInfo* entry =
        new (std::nothrow) ApplicationIDMgr::AppIDInfo{copy, handle, next};
    if (entry == nullptr) std::free(copy);
    return entry;
}

void FreeEntry(ApplicationIDMgr::AppIDInfo* entry) {
    // The id came from strdup and the entry from new, so each is released by its own counterpart.
    std::free(entry->applicationId);
    delete entry;
}

}  // namespace

int ApplicationIDMgr::addAppIDInfo(char* applicationId, int handle) {
    if (applicationId == nullptr) return -1;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    AppIDInfo* entry = NewEntry(applicationId, handle, m_pAppIDInfoList);
    if (entry == nullptr) return -1;
    m_pAppIDInfoList = entry;
    return handle;
}

bool ApplicationIDMgr::reserveAppIDInfo(char* applicationId) {
    if (applicationId == nullptr) return false;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    for (AppIDInfo* entry = m_pAppIDInfoList; entry != nullptr; entry = entry->next)
        if (std::strcmp(entry->applicationId, applicationId) == 0) return false;
    AppIDInfo* entry = NewEntry(applicationId, 0, m_pAppIDInfoList);
    if (entry == nullptr) return false;
    m_pAppIDInfoList = entry;
    return true;
}

bool ApplicationIDMgr::setAppIDHandle(char* applicationId, int handle) {
    if (applicationId == nullptr) return false;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    for (AppIDInfo* entry = m_pAppIDInfoList; entry != nullptr; entry = entry->next) {
        if (std::strcmp(entry->applicationId, applicationId) == 0) {
            entry->handle = handle;
            return true;
        }
    }
    return false;
}

int ApplicationIDMgr::earseAppIDInfo(char* applicationId) {
    if (applicationId == nullptr) return -1;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    // link addresses the pointer that leads to the entry, so the head needs no special case: in a
    // list A, B, erasing B stops with link at A's next, which becomes null.
    for (AppIDInfo** link = &m_pAppIDInfoList; *link != nullptr; link = &(*link)->next) {
        AppIDInfo* entry = *link;
        if (std::strcmp(entry->applicationId, applicationId) != 0) continue;
        const int handle = entry->handle;
        *link = entry->next;
        FreeEntry(entry);
        return handle;
    }
    return -1;
}

int ApplicationIDMgr::translateAppIDToInt(char* applicationId) {
    if (applicationId == nullptr) return -1;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    for (AppIDInfo* entry = m_pAppIDInfoList; entry != nullptr; entry = entry->next)
        if (std::strcmp(entry->applicationId, applicationId) == 0) return entry->handle;
    return -1;
}

char* ApplicationIDMgr::translateAppIDToStr(int handle) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    for (AppIDInfo* entry = m_pAppIDInfoList; entry != nullptr; entry = entry->next) {
        if (entry->handle != handle) continue;
        const std::size_t length = std::strlen(entry->applicationId);
        // Copied under the lock, since another thread could free the entry right after it is
        // released. "abc" takes 4 bytes with its terminator.
        char* copy = new (std::nothrow) char[length + 1];
        if (copy != nullptr) std::memcpy(copy, entry->applicationId, length + 1);
        return copy;
    }
    return nullptr;
}

void ApplicationIDMgr::earseAllAppIDInfo(void (*unregister)(int handle)) {
    AppIDInfo* list = nullptr;
    {
        // Detaching the whole list first lets unregister use the registry without deadlock.
        // Entries added meanwhile go into a new list and are not visited.
        boost::lock_guard<boost::mutex> lock(m_mutex);
        list = m_pAppIDInfoList;
        m_pAppIDInfoList = nullptr;
    }
    while (list != nullptr) {
        AppIDInfo* next = list->next;
        if (unregister != nullptr) unregister(list->handle);
        FreeEntry(list);
        list = next;
    }
}

}  // namespace Quendali
