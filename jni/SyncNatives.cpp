/*
 * Serves the Dorvcp functions of the flat API to Java in two layers: plain functions do the work,
 * and exported natives at the end forward to them unchanged. Actions answered under an id go
 * through RequestAction and description texts through TextQuery; both turn away a null holder
 * before the flat function is called. The profile id links start and stop by way of the Java
 * ProfileID object. Failures are logged under the name of the working function, so an entry looks
 * the same whichever layer was called.
 */
#include "jni/SyncNatives.h"

#include "flat_api/QuendaliFlatAPI.h"
#include "jni/DorvcpCallbacks.h"
#include "jni/JHolders.h"
#include "jni/JString.h"
#include "jni/JavaBindings.h"
#include "jni/NativeResults.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <cstdlib>

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;
using qnd_utils::log::QNDPrintLog;
using Quendali::JRequestID;
using Quendali::JString;


    namespace {
    // A Java Message: its "value" receives a text.
    class JMessage : public Quendali::JObject {
      public:
        JMessage(JNIEnv* env, jobject object) : JObject(env, object) {}
        // The target is given by the shared binding kMessageValue, so a renamed Java field is a
        // matter for the bindings and not for this class.
        bool setValue(const char* value) const {
            return writeString(Quendali::jbind::kMessageValue, value);
        }
    };

    // 1003 (logged with `line`) for a null holder.
    bool NoHolder(const char* native, jobject holder, const char* line) {
        // The answer is only a yes or no: true means that the holder is null and has been logged,
        // and each caller then returns JNI_MISSING_HOLDER itself.
        if (holder != nullptr) return false;
        // The text is passed as an argument to "%s" and not as the format, so a percent sign in it
        // would be printed as it stands.
        QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "%s", line);
        return true;
    }

    // Passes rc through unchanged and logs a failure on the way. Unlike the helper of the same
    // name in the server natives, it takes the whole message, logs at debug level and leaves the
    // code out, so the number is found only in the returned value. Both helpers sit in unnamed
    // namespaces and do not clash.
    int Logged(const char* native, const char* failure, int rc) {
        if (rc != QND_SUCCESS)
            QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_DEBUG, "%s", failure);
        return rc;
    }

    // A PC-sync action under a request id: 1003 for a null holder (logged with `noHolder`), else
    // the flat function with a local id that starts at 0, its failure logged, and the id written
    // only when the request went out (result 0).
    template <class Call>
    jint RequestAction(const char* native, JNIEnv* env, jobject holder, const char* noHolder,
                       const char* failure, Call call) {
        // The server natives send the request even without a holder; here nothing goes out, so no
        // request is started whose id the caller could not learn.
        if (NoHolder(native, holder, noHolder)) return Quendali::JNI_MISSING_HOLDER;
        int id = 0;
        const int rc = Logged(native, failure, call(&id));
        // No null test is needed, as the check at the top has already returned for a null holder.
        if (rc == QND_SUCCESS) JRequestID(env, holder).setRequestID(id);
        return rc;
    }

    // A document or text of the flat API into a Message ("value"), the copy freed.
    template <class Call>
    jint TextQuery(const char* native, JNIEnv* env, jobject holder, const char* noHolder,
                   const char* failure, Call call) {
        if (NoHolder(native, holder, noHolder)) return Quendali::JNI_MISSING_HOLDER;
        // Starts as null so that the free below is harmless when the flat function leaves it
        // untouched.
        char* text = nullptr;
        const int rc = Logged(native, failure, call(&text));
        // A success without a text leaves the Message as it was and still returns success, so the
        // caller cannot tell from the code alone that a value was written.
        if (rc == QND_SUCCESS && text != nullptr) JMessage(env, holder).setValue(text);
        // Runs on both outcomes, so a text handed over along with a failure code is released too.
        // It has to follow setValue, which reads the buffer.
        std::free(text);
        return rc;
    }

}  // namespace

extern "C" {

jint startDorvCPJNI(JNIEnv* env, jobject, jobject jProfileId) {
    // Checked before StartDorvcp so that nothing is started whose profile id could not be handed
    // back for the later stop.
    if (NoHolder(__func__, jProfileId, "(profileID == NULL) IN startDorvCPJNI"))
        return Quendali::JNI_MISSING_HOLDER;
    const DorvcpInitCallbacks table = DorvcpCallbackTable();  // StartDorvcp copies it
    int id = 0;
    const int rc = Logged(__func__, "Call StartDorvcp failed in JNI!", StartDorvcp(&table, &id));
    // After a failed start the ProfileID object keeps its earlier content.
    if (rc == QND_SUCCESS) Quendali::JProfileID(env, jProfileId).setProfileID(id);
    return rc;
}

// Goes on where stopMSCP gives up: an id that cannot be read does not end the call, and StopDorvcp
// is still requested, with 0. Only a null holder yields something other than QND_SUCCESS.
jint stopDorvCPJNI(JNIEnv* env, jobject, jobject jProfileId) {
    if (NoHolder(__func__, jProfileId, "(profileID == NULL) IN stopDorvCPJNI"))
        return Quendali::JNI_MISSING_HOLDER;
    int id = 0;
    Quendali::JProfileID(env, jProfileId).getProfileID(id);  // 0 when it cannot be read
    Quendali::RunStop(__func__, [&id] { StopDorvcp(&id); });
    return QND_SUCCESS;
}

jint setDorvUserAgentJNI(JNIEnv* env, jobject, jstring jUserAgent) {
    // Texts in these functions go through orNull(), where the server natives use c_str(). Swapping
    // one for the other can change what the flat function receives for a null String.
    DorvcpSetUserAgent(JString(env, jUserAgent).orNull());
    return QND_SUCCESS;
}

jint getDorvUserAgentJNI(JNIEnv* env, jobject, jobject jMessage) {
    if (NoHolder(__func__, jMessage, "(userAgent == NULL) IN getDorvUserAgentJNI"))
        return Quendali::JNI_MISSING_HOLDER;
    // TextQuery does not fit here, because this flat function returns the text itself and gives no
    // result code. A null pointer is therefore the only sign of failure and is turned into
    // QND_FAILURE.
    char* userAgent = DorvcpGetUserAgent();
    if (userAgent == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "Call DorvcpGetUserAgent failed in JNI!");
        return QND_FAILURE;
    }
    JMessage(env, jMessage).setValue(userAgent);
    // The buffer is released only after its text has gone into the Message.
    std::free(userAgent);
    return QND_SUCCESS;
}

jint setDorvSyncConnectionInfoJNI(JNIEnv* env, jobject, jstring jUdn, jstring jIp, jstring jPort,
                                  jstring jModel, jstring jConnectionType, jobject jRequestId) {
    return RequestAction(
        __func__, env, jRequestId, "(requestID == NULL) IN setDorvSyncConnectionInfoJNI",
        "Call DorvcpSetSyncConnectionInfo failed in JNI!", [&](int* id) {
            // Each text has its own named wrapper, so all five pointers stay valid until the flat
            // call has returned.
            JString udn(env, jUdn);
            JString ip(env, jIp);
            JString port(env, jPort);
            JString model(env, jModel);
            JString type(env, jConnectionType);
            return DorvcpSetSyncConnectionInfo(udn.orNull(), ip.orNull(), port.orNull(),
                                               model.orNull(), type.orNull(), id);
        });
}

jint getDorvDeviceDescriptionJNI(JNIEnv* env, jobject, jstring jUdn, jobject jMessage) {
    return TextQuery(
        __func__, env, jMessage, "(description == NULL) IN getDorvDeviceDescriptionJNI",
        "Call DorvcpGetDeviceDescription failed in JNI!",
        [&](char** text) { return DorvcpGetDeviceDescription(JString(env, jUdn).orNull(), text); });
}

jint getDorvServiceDescriptionJNI(JNIEnv* env, jobject, jstring jUdn, jstring jServiceType,
                                  jobject jMessage) {
    return TextQuery(
        __func__, env, jMessage, "(description == NULL) IN getDorvServiceDescriptionJNI",
        "Call DorvcpGetServiceDescription failed in JNI!", [&](char** text) {
            JString udn(env, jUdn);
            JString serviceType(env, jServiceType);
            return DorvcpGetServiceDescription(udn.orNull(), serviceType.orNull(), text);
        });
}

jint subscribeDorvDeviceJNI(JNIEnv* env, jobject, jstring jUdn) {
    // Subscribing involves no holder, so there is no null check and the flat function's code is
    // the whole answer.
    return Logged(__func__, "Call DorvcpSubscribe failed in JNI!",
                  DorvcpSubscribe(JString(env, jUdn).orNull()));
}

jint unsubscribeDorvDeviceJNI(JNIEnv* env, jobject, jstring jUdn) {
    return Logged(__func__, "Call DorvcpUnSubscribe failed in JNI!",
                  DorvcpUnSubscribe(JString(env, jUdn).orNull()));
}

jint dorvOptionalCommand(JNIEnv* env, jobject, jstring jUdn, jstring jIp, jstring jCommand,
                         jstring jArgument1, jstring jArgument2, jobject jRequestId) {
    // The log text carries this function's own name and not that of DorvcpOptionalCommand, which
    // matters when searching the log.
    return RequestAction(__func__, env, jRequestId, "(requestID == NULL) IN dorvOptionalCommand",
                         "Call dorvOptionalCommand failed in JNI!", [&](int* id) {
                             JString udn(env, jUdn);
                             JString ip(env, jIp);
                             JString command(env, jCommand);
                             JString argument1(env, jArgument1);
                             JString argument2(env, jArgument2);
                             return DorvcpOptionalCommand(udn.orNull(), ip.orNull(),
                                                          command.orNull(), argument1.orNull(),
                                                          argument2.orNull(), id);
                         });
}

// The second String is accepted and dropped, so the later ones move up by one place in the flat
// call. With the Strings a, b, c, d, e, f the flat function receives a, c, d, e, f. The parameter
// keeps the argument positions in step with the Java call and must not be removed on its own.
jint setDorvAutoSyncConnectionInfo(JNIEnv* env, jobject, jstring jUdn, jstring /*unused*/,
                                   jstring jIp, jstring jPort, jstring jModel,
                                   jstring jConnectionType, jobject jRequestId) {
    return RequestAction(
        __func__, env, jRequestId, "(requestID == NULL) IN setDorvAutoSyncConnectionInfo",
        "Call setDorvAutoSyncConnectionInfo failed in JNI!", [&](int* id) {
            JString udn(env, jUdn);
            JString ip(env, jIp);
            JString port(env, jPort);
            JString model(env, jModel);
            JString type(env, jConnectionType);
            return DorvcpSetAutoSyncConnectionInfo(udn.orNull(), ip.orNull(), port.orNull(),
                                                   model.orNull(), type.orNull(), id);
        });
}

// This and the exported natives below hold no logic, so a change in behaviour belongs in the
// function they forward to. Several take a row of Strings of the same type, where the compiler
// would not notice two swapped arguments.
JNIEXPORT jint JNICALL QND_NATIVE(startDorvCP)(JNIEnv* env, jobject object, jobject profileId) {
    return startDorvCPJNI(env, object, profileId);
}

JNIEXPORT jint JNICALL QND_NATIVE(stopDorvCP)(JNIEnv* env, jobject object, jobject profileId) {
    return stopDorvCPJNI(env, object, profileId);
}

JNIEXPORT jint JNICALL QND_NATIVE(setDorvUserAgent)(JNIEnv* env, jobject object,
                                                    jstring userAgent) {
    return setDorvUserAgentJNI(env, object, userAgent);
}

JNIEXPORT jint JNICALL QND_NATIVE(getDorvUserAgent)(JNIEnv* env, jobject object, jobject message) {
    return getDorvUserAgentJNI(env, object, message);
}

JNIEXPORT jint JNICALL QND_NATIVE(setDorvSyncConnectionInfo)(JNIEnv* env, jobject object,
                                                             jstring udn, jstring ip, jstring port,
                                                             jstring model, jstring type,
                                                             jobject requestId) {
    return setDorvSyncConnectionInfoJNI(env, object, udn, ip, port, model, type, requestId);
}

JNIEXPORT jint JNICALL QND_NATIVE(getDorvDeviceDescription)(JNIEnv* env, jobject object,
                                                            jstring udn, jobject message) {
    return getDorvDeviceDescriptionJNI(env, object, udn, message);
}

JNIEXPORT jint JNICALL QND_NATIVE(getDorvServiceDescription)(JNIEnv* env, jobject object,
                                                             jstring udn, jstring serviceType,
                                                             jobject message) {
    return getDorvServiceDescriptionJNI(env, object, udn, serviceType, message);
}

JNIEXPORT jint JNICALL QND_NATIVE(subscribeDorvDevice)(JNIEnv* env, jobject object, jstring udn) {
    return subscribeDorvDeviceJNI(env, object, udn);
}

JNIEXPORT jint JNICALL QND_NATIVE(unsubscribeDorvDevice)(JNIEnv* env, jobject object, jstring udn) {
    return unsubscribeDorvDeviceJNI(env, object, udn);
}

JNIEXPORT jint JNICALL QND_NATIVE(dorvOptionalCommand)(JNIEnv* env, jobject object, jstring udn,
                                                       jstring ip, jstring command,
                                                       jstring argument1, jstring argument2,
                                                       jobject requestId) {
    // Calls the plain function above and not itself: QND_NATIVE gives the exported native a
    // different, longer name.
    return dorvOptionalCommand(env, object, udn, ip, command, argument1, argument2, requestId);
}

JNIEXPORT jint JNICALL QND_NATIVE(setDorvAutoSyncConnectionInfo)(JNIEnv* env, jobject object,
                                                                 jstring udn, jstring second,
                                                                 jstring ip, jstring port,
                                                                 jstring model, jstring type,
                                                                 jobject requestId) {
    // second is passed along only to fill its position; the function called ignores it.
    return setDorvAutoSyncConnectionInfo(env, object, udn, second, ip, port, model, type,
                                         requestId);
}

}  // extern "C"
