#include "jni/ServerNatives.h"

#include "flat_api/QuendaliFlatAPI.h"
#include "jni/JHolders.h"
#include "jni/JQuendaliObject.h"
#include "jni/JString.h"
#include "jni/MscpCallbacks.h"
#include "jni/NativeResults.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <cstdlib>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;
using qnd_utils::log::QNDPrintLog;
using Quendali::JRequestID;
using Quendali::JString;


    namespace {
    // The result of a flat function, logged as `native` when it failed: "<flat> failed! error code:
    // <rc>".
    int Logged(const char* native, const char* flat, int rc) {
        if (rc != QND_SUCCESS)
            QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "%s failed! error code: %d",
                        flat, rc);
        return rc;
    }

    // One server action answered under a request id: 1003 for a null holder, with nothing called;
    // otherwise the flat function with a local id that starts at 0, its failure logged, and the id
    // written into the holder whatever the result (0 when no request went out).
    template <class Call>
    jint RequestAction(const char* native, JNIEnv* env, jobject holder, const char* flat,
                       Call call) {
        if (Quendali::MissingHolder(native, holder)) return Quendali::JNI_MISSING_HOLDER;
        int id = 0;
        const int rc = Logged(native, flat, call(&id));
        JRequestID(env, holder).setRequestID(id);
        return rc;
    }

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL QND_NATIVE(startMSCP)(JNIEnv* env, jobject, jobject jProfileId) {
    if (Quendali::MissingHolder(__func__, jProfileId)) return Quendali::JNI_MISSING_HOLDER;
    int id = 0;
    // StartMscp copies the table.
    const int rc = StartMscp(const_cast<MscpInitCallbacks*>(&g_mscp_init_callbacks), &id);
    Quendali::JProfileID(env, jProfileId).setProfileID(id);
    return rc;
}

JNIEXPORT jint JNICALL QND_NATIVE(stopMSCP)(JNIEnv* env, jobject, jobject jProfileId) {
    if (Quendali::StopInsideCallback(__func__)) return Quendali::JNI_STOP_IN_CALLBACK;
    int id = 0;
    if (jProfileId == nullptr || !Quendali::JProfileID(env, jProfileId).getProfileID(id)) {
        QNDPrintLog(__func__, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "Get profile id failed!");
        return -1;
    }
    StopMscp(&id);
    return QND_SUCCESS;
}

JNIEXPORT jint JNICALL QND_NATIVE(getSearchCapabilities)(JNIEnv* env, jobject, jstring jUdn,
                                                         jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpGetSearchCapabilities", [&](int* id) {
        return MscpGetSearchCapabilities(JString(env, jUdn).orNull(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(getSortCapabilities)(JNIEnv* env, jobject, jstring jUdn,
                                                       jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpGetSortCapabilities", [&](int* id) {
        return MscpGetSortCapabilities(JString(env, jUdn).orNull(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(getSystemUpdateID)(JNIEnv* env, jobject, jstring jUdn,
                                                     jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpGetSystemUpdateID", [&](int* id) {
        return MscpGetSystemUpdateID(JString(env, jUdn).orNull(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(browse)(JNIEnv* env, jobject, jstring jUdn, jstring jObjectId,
                                          jint start, jint count, jint children,
                                          jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpBrowse", [&](int* id) {
        JString udn(env, jUdn);
        JString objectId(env, jObjectId);
        return MscpBrowse(udn.orNull(), objectId.orNull(), start, count, children, id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(search)(JNIEnv* env, jobject, jstring jUdn, jstring jContainerId,
                                          jstring jCriteria, jint start, jint count,
                                          jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpSearch", [&](int* id) {
        JString udn(env, jUdn);
        JString containerId(env, jContainerId);
        JString criteria(env, jCriteria);
        return MscpSearch(udn.orNull(), containerId.orNull(), criteria.orNull(), start, count, id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(creatObject)(JNIEnv* env, jobject, jstring jUdn,
                                               jstring jContainerId, jobject jObject,
                                               jobject jRequestId) {
    const char* const native = __func__;
    return RequestAction(native, env, jRequestId, "MscpCreateObject", [&](int* id) {
        iteminfo* item = jObject != nullptr
                             ? Quendali::JQuendaliObjectConverter::createCQuendaliObject(
                                   env, Quendali::JQuendaliObject(env, jObject))
                             : nullptr;
        if (item == nullptr) {
            QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR,
                        "The QuendaliObject cannot be converted: nothing sent");
            return -1;
        }
        JString udn(env, jUdn);
        JString containerId(env, jContainerId);
        const int rc = MscpCreateObject(udn.orNull(), containerId.orNull(), *item, id);
        Quendali::JQuendaliObjectConverter::freeCQuendaliObject(item);
        return rc;
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(destroyObject)(JNIEnv* env, jobject, jstring jUdn,
                                                 jstring jObjectId, jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpDestroyObject", [&](int* id) {
        JString udn(env, jUdn);
        JString objectId(env, jObjectId);
        return MscpDestroyObject(udn.orNull(), objectId.orNull(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(importResource)(JNIEnv* env, jobject, jstring jUdn,
                                                  jstring jSource, jstring jDestination,
                                                  jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpImportResource", [&](int* id) {
        JString udn(env, jUdn);
        JString source(env, jSource);
        JString destination(env, jDestination);
        return MscpImportResource(udn.orNull(), source.orNull(), destination.orNull(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(exportResource)(JNIEnv* env, jobject, jstring jUdn,
                                                  jstring jSource, jstring jDestination,
                                                  jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpExportResource", [&](int* id) {
        JString udn(env, jUdn);
        JString source(env, jSource);
        JString destination(env, jDestination);
        return MscpExportResource(udn.orNull(), source.orNull(), destination.orNull(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(deleteResource)(JNIEnv* env, jobject, jstring jUdn,
                                                  jstring jResourceUri, jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpDeleteResource", [&](int* id) {
        JString udn(env, jUdn);
        JString resourceUri(env, jResourceUri);
        return MscpDeleteResource(udn.orNull(), resourceUri.orNull(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(stopTransResource)(JNIEnv* env, jobject, jstring jUdn,
                                                     jstring jTransferId, jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpStopTransfer", [&](int* id) {
        JString udn(env, jUdn);
        JString transferId(env, jTransferId);
        return MscpStopTransfer(udn.orNull(), transferId.orNull(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(getTransferProgress)(JNIEnv* env, jobject, jstring jUdn,
                                                       jstring jTransferId, jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpGetTransferProgress", [&](int* id) {
        JString udn(env, jUdn);
        JString transferId(env, jTransferId);
        return MscpGetTransferProgress(udn.orNull(), transferId.orNull(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(getProtocolInfo)(JNIEnv* env, jobject, jstring jUdn,
                                                   jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpGetProtocolInfo", [&](int* id) {
        return MscpGetProtocolInfo(JString(env, jUdn).orNull(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(subscribeDMS)(JNIEnv* env, jobject, jstring jUdn) {
    return Logged(__func__, "MscpSubscribe", MscpSubscribe(JString(env, jUdn).orNull()));
}

JNIEXPORT jint JNICALL QND_NATIVE(unSubscribeDMS)(JNIEnv* env, jobject, jstring jUdn) {
    return Logged(__func__, "MscpUnSubscribe", MscpUnSubscribe(JString(env, jUdn).orNull()));
}

JNIEXPORT jint JNICALL QND_NATIVE(postObject)(JNIEnv* env, jobject, jstring jDestination,
                                              jstring jSource, jstring jMimeType,
                                              jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpPostObject", [&](int* transferId) {
        JString destination(env, jDestination);
        JString source(env, jSource);
        JString mimeType(env, jMimeType);
        return MscpPostObject(destination.orNull(), source.orNull(), mimeType.orNull(), transferId);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(postObjectStopTransfer)(JNIEnv*, jobject, jint transferId) {
    return Logged(__func__, "MscpPostObjectStopTransfer", MscpPostObjectStopTransfer(transferId));
}

JNIEXPORT void JNICALL QND_NATIVE(mscpSetUserAgent)(JNIEnv* env, jobject, jstring jUserAgent) {
    MscpSetUserAgent(JString(env, jUserAgent).orNull());
}

JNIEXPORT jstring JNICALL QND_NATIVE(mscpGetUserAgent)(JNIEnv* env, jobject) {
    char* userAgent = MscpGetUserAgent();
    if (userAgent == nullptr) return nullptr;
    JString text(env, userAgent);
    std::free(userAgent);
    text.detachObject();  // survives the wrapper as the return value
    return static_cast<jstring>(text.getObject());
}

}  // extern "C"
