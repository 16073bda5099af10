/*
 * Carries calls from Java to the server functions of the flat API and hands the outcome back,
 * mostly as a plain result code. A request native converts its Java arguments inside a lambda and
 * gives that to RequestAction, which runs it, lets Logged report a failure and puts the new id
 * into the caller's holder. Starting yields a profile id that Java keeps in its ProfileID object,
 * and stopping reads it back from there, so a start has to come first. The natives keep no
 * variables of their own between calls. The user agent pair stands apart and returns no code.
 */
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
        // __LINE__ is the line of this helper, the same for each caller, so the native's name and
        // the flat function's name are what tell log entries apart.
        if (rc != QND_SUCCESS)
            QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "%s failed! error code: %d",
                        flat, rc);
        return rc;
    }

    // One server action answered under a request id: the flat function with a local id that
    // starts at 0, its failure logged; the id goes into the holder only when the request went out
    // (result 0), and a missing holder receives nothing (the call is made all the same).
    template <class Call>
    jint RequestAction(const char* native, JNIEnv* env, jobject holder, const char* flat,
                       Call call) {
        // The lambda runs exactly once and before this function returns, which is what lets the
        // natives capture their parameters by reference. If the call sets id to 7 and returns 0,
        // the holder receives 7 and Java gets 0. If it sets id to 7 but returns -1, the holder
        // keeps its old content and Java gets -1.
        int id = 0;
        const int rc = Logged(native, flat, call(&id));
        if (rc == QND_SUCCESS && holder != nullptr) JRequestID(env, holder).setRequestID(id);
        return rc;
    }

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL QND_NATIVE(startMSCP)(JNIEnv* env, jobject, jobject jProfileId) {
    // The holder is checked before anything is started: the id is needed for a later stopMSCP, and
    // without a holder there would be nowhere to put it.
    if (Quendali::MissingHolder(__func__, jProfileId)) return Quendali::JNI_MISSING_HOLDER;
    int id = 0;
    // StartMscp copies the table.
    const int rc = StartMscp(const_cast<MscpInitCallbacks*>(&g_mscp_init_callbacks), &id);
    // Written only on success, so a failed start leaves an id already in the ProfileID object as
    // it was.
    if (rc == QND_SUCCESS) Quendali::JProfileID(env, jProfileId).setProfileID(id);
    return rc;
}

JNIEXPORT jint JNICALL QND_NATIVE(stopMSCP)(JNIEnv* env, jobject, jobject jProfileId) {
    int id = 0;
    // The null test has to stay first, as the wrapper is built around the object only when there
    // is one. A null holder and an id that cannot be read end the same way: one log entry, -1 and
    // no call to StopMscp.
    if (jProfileId == nullptr || !Quendali::JProfileID(env, jProfileId).getProfileID(id)) {
        QNDPrintLog(__func__, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "Get profile id failed!");
        return -1;
    }
    // The lambda passes no result back, so from here on the native reports QND_SUCCESS.
    Quendali::RunStop(__func__, [&id] { StopMscp(&id); });
    return QND_SUCCESS;
}

JNIEXPORT jint JNICALL QND_NATIVE(getSearchCapabilities)(JNIEnv* env, jobject, jstring jUdn,
                                                         jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpGetSearchCapabilities", [&](int* id) {
        // The temporary JString lives until the end of the full expression, so the text behind
        // c_str() stays valid for the whole flat call. Storing the pointer in a variable first
        // would leave it dangling.
        return MscpGetSearchCapabilities(JString(env, jUdn).c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(getSortCapabilities)(JNIEnv* env, jobject, jstring jUdn,
                                                       jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpGetSortCapabilities", [&](int* id) {
        return MscpGetSortCapabilities(JString(env, jUdn).c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(getSystemUpdateID)(JNIEnv* env, jobject, jstring jUdn,
                                                     jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpGetSystemUpdateID", [&](int* id) {
        return MscpGetSystemUpdateID(JString(env, jUdn).c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(browse)(JNIEnv* env, jobject, jstring jUdn, jstring jObjectId,
                                          jint start, jint count, jint children,
                                          jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpBrowse", [&](int* id) {
        // Named wrappers keep both texts alive until the flat function has returned. They are
        // destroyed when the lambda ends, before RequestAction logs or writes the id.
        JString udn(env, jUdn);
        JString objectId(env, jObjectId);
        return MscpBrowse(udn.c_str(), objectId.c_str(), start, count, children, id);
    });
}

// Takes the same path as browse with a third text and one number fewer; start and count go on
// unchanged.
JNIEXPORT jint JNICALL QND_NATIVE(search)(JNIEnv* env, jobject, jstring jUdn, jstring jContainerId,
                                          jstring jCriteria, jint start, jint count,
                                          jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpSearch", [&](int* id) {
        JString udn(env, jUdn);
        JString containerId(env, jContainerId);
        JString criteria(env, jCriteria);
        return MscpSearch(udn.c_str(), containerId.c_str(), criteria.c_str(), start, count, id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(creatObject)(JNIEnv* env, jobject, jstring jUdn,
                                               jstring jContainerId, jobject jObject,
                                               jobject jRequestId) {
    // Taken outside the lambda because __func__ inside it would name the lambda's call operator,
    // and the log entry below would no longer show which native failed.
    const char* const native = __func__;
    return RequestAction(native, env, jRequestId, "MscpCreateObject", [&](int* id) {
        // A null Java object and a failed conversion both end as a null item, so the one test
        // below covers them.
        iteminfo* item = jObject != nullptr
                             ? Quendali::JQuendaliObjectConverter::createCQuendaliObject(
                                   env, Quendali::JQuendaliObject(env, jObject))
                             : nullptr;
        if (item == nullptr) {
            QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR,
                        "The QuendaliObject cannot be converted: nothing sent");
            // This -1 goes back through Logged like a code from the flat function. The log
            // therefore gets two entries, the one above and "MscpCreateObject failed! error code:
            // -1", although MscpCreateObject was not called. The holder stays untouched.
            return -1;
        }
        JString udn(env, jUdn);
        JString containerId(env, jContainerId);
        const int rc = MscpCreateObject(udn.c_str(), containerId.c_str(), *item, id);
        // The converted item belongs to this lambda and is released whether or not the call
        // succeeded. The result is kept in rc so that the release can come between the call and
        // the return; an added early return would have to free the item too.
        Quendali::JQuendaliObjectConverter::freeCQuendaliObject(item);
        return rc;
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(destroyObject)(JNIEnv* env, jobject, jstring jUdn,
                                                 jstring jObjectId, jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpDestroyObject", [&](int* id) {
        JString udn(env, jUdn);
        JString objectId(env, jObjectId);
        return MscpDestroyObject(udn.c_str(), objectId.c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(importResource)(JNIEnv* env, jobject, jstring jUdn,
                                                  jstring jSource, jstring jDestination,
                                                  jobject jRequestId) {
    // Source comes before destination, here and in exportResource alike; the two natives differ in
    // the flat function they call, not in argument order.
    return RequestAction(__func__, env, jRequestId, "MscpImportResource", [&](int* id) {
        JString udn(env, jUdn);
        JString source(env, jSource);
        JString destination(env, jDestination);
        return MscpImportResource(udn.c_str(), source.c_str(), destination.c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(exportResource)(JNIEnv* env, jobject, jstring jUdn,
                                                  jstring jSource, jstring jDestination,
                                                  jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpExportResource", [&](int* id) {
        JString udn(env, jUdn);
        JString source(env, jSource);
        JString destination(env, jDestination);
        return MscpExportResource(udn.c_str(), source.c_str(), destination.c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(deleteResource)(JNIEnv* env, jobject, jstring jUdn,
                                                  jstring jResourceUri, jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpDeleteResource", [&](int* id) {
        JString udn(env, jUdn);
        JString resourceUri(env, jResourceUri);
        return MscpDeleteResource(udn.c_str(), resourceUri.c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(stopTransResource)(JNIEnv* env, jobject, jstring jUdn,
                                                     jstring jTransferId, jobject jRequestId) {
    // The log names MscpStopTransfer, which differs from the Java method's name. The transfer is
    // identified by a text here, whereas postObjectStopTransfer takes a number.
    return RequestAction(__func__, env, jRequestId, "MscpStopTransfer", [&](int* id) {
        JString udn(env, jUdn);
        JString transferId(env, jTransferId);
        return MscpStopTransfer(udn.c_str(), transferId.c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(getTransferProgress)(JNIEnv* env, jobject, jstring jUdn,
                                                       jstring jTransferId, jobject jRequestId) {
    // Two ids are in play: transferId is the text that goes in, while id is the output that ends
    // up in the holder.
    return RequestAction(__func__, env, jRequestId, "MscpGetTransferProgress", [&](int* id) {
        JString udn(env, jUdn);
        JString transferId(env, jTransferId);
        return MscpGetTransferProgress(udn.c_str(), transferId.c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(getProtocolInfo)(JNIEnv* env, jobject, jstring jUdn,
                                                   jobject jRequestId) {
    return RequestAction(__func__, env, jRequestId, "MscpGetProtocolInfo", [&](int* id) {
        return MscpGetProtocolInfo(JString(env, jUdn).c_str(), id);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(subscribeDMS)(JNIEnv* env, jobject, jstring jUdn) {
    // No request id is involved, so the result code is all that the caller gets back from this
    // call.
    return Logged(__func__, "MscpSubscribe", MscpSubscribe(JString(env, jUdn).c_str()));
}

JNIEXPORT jint JNICALL QND_NATIVE(unSubscribeDMS)(JNIEnv* env, jobject, jstring jUdn) {
    return Logged(__func__, "MscpUnSubscribe", MscpUnSubscribe(JString(env, jUdn).c_str()));
}

JNIEXPORT jint JNICALL QND_NATIVE(postObject)(JNIEnv* env, jobject, jstring jDestination,
                                              jstring jSource, jstring jMimeType,
                                              jobject jRequestId) {
    // The number that MscpPostObject writes is delivered through the RequestID holder, just as a
    // request id is.
    return RequestAction(__func__, env, jRequestId, "MscpPostObject", [&](int* transferId) {
        JString destination(env, jDestination);
        JString source(env, jSource);
        JString mimeType(env, jMimeType);
        return MscpPostObject(destination.c_str(), source.c_str(), mimeType.c_str(), transferId);
    });
}

JNIEXPORT jint JNICALL QND_NATIVE(postObjectStopTransfer)(JNIEnv*, jobject, jint transferId) {
    // The number needs no conversion, which is why the JNI environment goes unused.
    return Logged(__func__, "MscpPostObjectStopTransfer", MscpPostObjectStopTransfer(transferId));
}

JNIEXPORT void JNICALL QND_NATIVE(mscpSetUserAgent)(JNIEnv* env, jobject, jstring jUserAgent) {
    MscpSetUserAgent(JString(env, jUserAgent).c_str());
}

JNIEXPORT jstring JNICALL QND_NATIVE(mscpGetUserAgent)(JNIEnv* env, jobject) {
    // The text is this function's to release with std::free. A null pointer becomes a Java null,
    // with no log entry.
    char* userAgent = MscpGetUserAgent();
    if (userAgent == nullptr) return nullptr;
    JString text(env, userAgent);
    // The Java string must be built from the buffer before this point, as the characters are gone
    // afterwards.
    std::free(userAgent);
    text.detachObject();  // survives the wrapper as the return value
    return static_cast<jstring>(text.getObject());
}

}  // extern "C"
