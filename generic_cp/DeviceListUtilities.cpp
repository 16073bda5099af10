/*
 * Maps result codes of the layers below to the device list's own set and wraps a few thread calls.
 * QuendaliCreateThread packs the entry point and its argument into a heap record, which RunThread
 * unpacks on the new thread. Ownership of that record passes to the new thread once pthread_create
 * succeeds and stays with the creator when it fails.
 */
#include "generic_cp/DeviceListUtilities.h"

#include "generic_cp/DeviceListListener.h"
#include "utils/QNDLog.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

namespace lontavo {
namespace devicelistmanager {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

namespace {

struct ThreadStart {
    unsigned (*entry)(void*);
    void* argument;
};

void* RunThread(void* start) {
    pthread_setname_np(pthread_self(), "qnd-dlm-user");
    // Copied and freed before the entry runs, so the record does not leak even if the entry ends
    // the thread itself or never returns.
    ThreadStart what = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    what.entry(what.argument);
    return nullptr;
}

}  // namespace

int TranslateError(int code) {
    switch (code) {
        case QND_SUCCESS:
            return DLM_SUCCESS;
        case GCP_INVALID_PARAMS:
            return DLM_INVALID_PARAMS;
        case GCP_ALREADY_INITIALIZED:
            return DLM_ALREADY_INITIALIZED;
        case GCP_NOT_STARTED:
            return DLM_NOT_STARTED;
        case NETWORK_SESSION_ALLOC_FAILED:
        case UPNP_ALLOC_FAILED:
        case GCP_ALLOC_FAILED:
            return DLM_NO_MEMORY;
        default:
            return DLM_FAILURE;
    }
}

int QuendaliCreateThread(long* threadId, unsigned (*entry)(void*), void* argument) {
    if (!threadId || !entry) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "thread_id != NULL");
        return 0;
    }
    ThreadStart* start = new (std::nothrow) ThreadStart{entry, argument};
    pthread_t thread;
    // A failed allocation is given ENOMEM without trying to make a thread, so both failures share
    // the path below, where deleting a null record does nothing.
    const int rc = start ? pthread_create(&thread, nullptr, &RunThread, start) : ENOMEM;
    if (rc != 0) {
        delete start;
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "pthread_create fail! result = %d", rc);
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Create thread failed.");
        return 0;
    }
    *threadId = static_cast<long>(thread);
    return 1;
}

void QuendaliDestroyThread(long* threadId) {
    if (!threadId) QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "thread_id != NULL");
}

void QuendaliSleepMSecs(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace devicelistmanager
}  // namespace lontavo
