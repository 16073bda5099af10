/*
 * Turns each result the server control point reports into one call on a Java method. Apart from
 * the event callback, which passes its work to JEventListConverter, every callback takes the
 * thread's environment from a QuendaliJVM::Scope, binds a WrapperCallback to a method, converts
 * its texts to JString objects and makes the call. When the scope gives no environment, the result
 * is dropped without a call. The callbacks keep no state between calls; the table below is
 * constant. Ownership differs by record: the browse list is freed here, while the transport status
 * is only read.
 */
#include "jni/MscpCallbacks.h"

#include "jni/JEventList.h"
#include "jni/JGetObjectsResponse.h"
#include "jni/JString.h"
#include "jni/QuendaliJVM.h"
#include "jni/WrapperCallback.h"
#include "utils/QNDLog.h"

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;
using Quendali::CallbackTexts;
using Quendali::JString;
using Quendali::QuendaliJVM;
using Quendali::WrapperCallback;
namespace jbind = Quendali::jbind;

// The pieces are joined as adjacent string literals, so name has to be a literal itself; __func__
// is a variable and would not compile here. MSCP_PREFIX("X") gives "[JNIMscpCallbackAdapter][X]
// ".
#define MSCP_PREFIX(name) "[JNIMscpCallbackAdapter][" name "]  "

// The slots are filled by position. Slots 2 and 4 take functions of the same signature, so
// swapping those two would still compile and send answers to the wrong Java method. The extern
// declaration in the header gives this const object external linkage.
const MscpInitCallbacks g_mscp_init_callbacks = {
    JniMscpNetworkExceptionCallback,   JniMscpEventCallback,
    JniMscpGetDMSInfoCallback,         JniMscpGetObjectListCallback,
    JniMscpObjectOperationCallback,    JniMscpGetTransferProgressCallback,
    JniMscpGetProtocolInfoCallback,    JniMscpErrorResponseCallback,
    JniMscpCommonResponseCallback,     JniMscpDeviceNotifyCallback,
    JniMscpGetTransportStatusCallback,
};

namespace {

// The (id, action, code, text) callbacks of slots 2 and 4.
void CallWithValue(const char* function, const char* prefix, const Quendali::JavaMember& method,
                   unsigned int id, const char* action, errorcodes code, const char* value) {
    // Declared first so that it is destroyed last: the callback and the Java strings below go
    // while the environment is still held, and releaseEnv runs after them.
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    if (env == nullptr) return;
    WrapperCallback callback(env, function, CallbackTexts{prefix}, method);
    // Tested before the strings are made, so that no Java object is created for a call that cannot
    // take place.
    if (!callback.ready()) return;
    JString jAction(env, action);
    JString jValue(env, value);
    // Both methods served here take their parameters in this order: id, action, code, value. A
    // method with another order needs its own sequence.
    callback.call(Quendali::JavaInt(id), jAction.getObject(), static_cast<jint>(code),
                  jValue.getObject());
}

}  // namespace

// The three texts are read and passed on in the order received; this function does not free them.
void JniMscpNetworkExceptionCallback(char* first, char* second, char* third) {
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    if (env == nullptr) return;
    WrapperCallback callback(
        env, __func__, CallbackTexts{MSCP_PREFIX("JniMscpNetworkExceptionCallback")},
        jbind::kFrameworkOnNetworkExceptionNotify, WrapperCallback::kMethodFirst);
    if (!callback.ready()) return;
    JString a(env, first);
    JString b(env, second);
    JString c(env, third);
    callback.call(a.getObject(), b.getObject(), c.getObject());
}

void JniMscpEventCallback(const char* udn, EventVar* list) {
    // No scope is opened and the list is not freed here: both are left to deliverEvent, so a free
    // added after this call would release the list a second time. The fourth argument is the same
    // prefix with one more space.
    Quendali::JEventListConverter::deliverEvent(
        __func__, CallbackTexts{MSCP_PREFIX("JniMscpEventCallback")}, jbind::kMscpOnEventNotify,
        MSCP_PREFIX("JniMscpEventCallback") " ", udn, list);
}

void JniMscpGetDMSInfoCallback(unsigned int id, const char* action, errorcodes code,
                               const char* value) {
    // __func__ is taken here and not in the helper, so that the log names this callback.
    CallWithValue(__func__, MSCP_PREFIX("JniMscpGetDMSInfoCallback"),
                  jbind::kMscpOnGetDMSInfoResponse, id, action, code, value);
}

void JniMscpGetObjectListCallback(unsigned int id, const char* action, errorcodes code,
                                  browselist* list) {
    {
        // The inner block closes the scope before the list is freed. Nothing in it may return
        // early, because the free after it has to be reached even without an environment.
        QuendaliJVM::Scope scope;
        JNIEnv* env = scope.env();
        if (env != nullptr) {
            WrapperCallback callback(env, __func__,
                                     CallbackTexts{MSCP_PREFIX("JniMscpGetObjectListCallback")},
                                     jbind::kMscpOnGetObjectListResponse);
            // Conversion needs both a usable callback and a list; otherwise response stays null
            // and Java is not called.
            Quendali::JGetObjectsResponse* response =
                callback.ready() && list != nullptr
                    ? Quendali::JGetObjectsResponseConverter::createJGetObjectsResponse(env, *list)
                    : nullptr;
            // ready() is asked again so that this error is logged just for a result without a
            // response object. With a ready callback and a null list, for example, the message
            // appears and the call is skipped.
            if (callback.ready() && response == nullptr)
                QND_LOG(
                    QND_MOD_JNI, QND_LEVEL_ERROR,
                    MSCP_PREFIX("JniMscpGetObjectListCallback") " createJGetObjectsResponse fail!");
            if (response != nullptr) {
                JString jAction(env, action);
                callback.call(Quendali::JavaInt(id), jAction.getObject(), static_cast<jint>(code),
                              response->getObject());
            }
            // Released after the call that uses its object and while the scope still holds the
            // environment. A null response comes this way too.
            Quendali::JGetObjectsResponseConverter::freeJGetObjectsResponse(response);
        }
    }
    // Comes last because response was built from *list: the list stays valid until the response is
    // gone. It runs on every path, with a null list as well.
    FreeBrowseItemsList(list);
}

void JniMscpObjectOperationCallback(unsigned int id, const char* action, errorcodes code,
                                    const char* value) {
    // A created object without resources has no import URI: the result still reaches Java, so
    // that every request hears its answer.
    CallWithValue(__func__, MSCP_PREFIX("JniMscpObjectOperationCallback"),
                  jbind::kMscpOnObjectOperationResponse, id, action, code, value);
}

void JniMscpGetTransferProgressCallback(unsigned int id, errorcodes code, const char* status,
                                        unsigned int length, unsigned int total) {
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    if (env == nullptr) return;
    WrapperCallback callback(env, __func__,
                             CallbackTexts{MSCP_PREFIX("JniMscpGetTransferProgressCallback")},
                             jbind::kMscpOnGetTransferProgressResponse);
    if (!callback.ready()) return;
    JString jStatus(env, status);
    // There is no action text, and the code comes before the status, so the order used by
    // CallWithValue does not fit.
    callback.call(Quendali::JavaInt(id), static_cast<jint>(code), jStatus.getObject(),
                  Quendali::JavaInt(length), Quendali::JavaInt(total));
}

void JniMscpGetProtocolInfoCallback(unsigned int id, errorcodes code, const char* source,
                                    const char* sink) {
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    if (env == nullptr) return;
    WrapperCallback callback(env, __func__,
                             CallbackTexts{MSCP_PREFIX("JniMscpGetProtocolInfoCallback")},
                             jbind::kMscpOnGetProtocolInfoResponse);
    if (!callback.ready()) return;
    JString jSource(env, source);
    JString jSink(env, sink);
    // Source and sink are both strings, so exchanging them would compile and go unnoticed until
    // Java reads them.
    callback.call(Quendali::JavaInt(id), static_cast<jint>(code), jSource.getObject(),
                  jSink.getObject());
}

void JniMscpErrorResponseCallback(unsigned int id, unsigned int error, const char* description) {
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    if (env == nullptr) return;
    WrapperCallback callback(env, __func__,
                             CallbackTexts{MSCP_PREFIX("JniMscpErrorResponseCallback"), ""},
                             jbind::kMscpOnErrorResponse);
    if (!callback.ready()) return;
    JString jDescription(env, description);
    // error is a plain unsigned int and not an errorcodes value, hence JavaInt where the other
    // callbacks cast their code.
    callback.call(Quendali::JavaInt(id), Quendali::JavaInt(error), jDescription.getObject());
}

void JniMscpCommonResponseCallback(unsigned int id, errorcodes code) {
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    if (env == nullptr) return;
    WrapperCallback callback(env, __func__,
                             CallbackTexts{MSCP_PREFIX("JniMscpCommonResponseCallback")},
                             jbind::kMscpOnCommonResponse);
    // Both arguments are numbers, so no Java string has to be made before the call.
    callback.call(Quendali::JavaInt(id), static_cast<jint>(code));
}

void JniMscpDeviceNotifyCallback(DEVICE_STATE state, const char* udn, const char* name) {
    // Logged before the scope is opened, so the state change is recorded even when Java cannot be
    // reached. Null texts are replaced because %s with a null pointer is undefined. The log gives
    // name before udn, the Java call udn before name.
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG,
            MSCP_PREFIX("JniMscpDeviceNotifyCallback") "state: %d, name: %s, udn: %s",
            static_cast<int>(state), name != nullptr ? name : "", udn != nullptr ? udn : "");
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    if (env == nullptr) return;
    WrapperCallback callback(env, __func__,
                             CallbackTexts{MSCP_PREFIX("JniMscpDeviceNotifyCallback")},
                             jbind::kMscpOnDeviceNotify);
    if (!callback.ready()) return;
    JString jUdn(env, udn);
    JString jName(env, name);
    callback.call(static_cast<jint>(state), jUdn.getObject(), jName.getObject());
}

void JniMscpGetTransportStatusCallback(int transferId, transportitemstatus* status) {
    // The fields of status are read without another check below, so a null record ends here,
    // before the thread is given an environment.
    if (status == nullptr) return;
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    if (env == nullptr) return;
    // The log names it after the transfer status it reports.
    WrapperCallback callback(env, __func__,
                             CallbackTexts{MSCP_PREFIX("JniMscpGetTransferStatusCallback")},
                             jbind::kMscpOnGetTransportStatusResponse);
    // The text parameter is passed as a null jstring; the cast gives it a Java reference type,
    // which a bare nullptr lacks. The sizes go as jlong because a jint ends at 2147483647: a file
    // of 3000000000 bytes would not fit.
    callback.call(static_cast<jint>(transferId), static_cast<jstring>(nullptr),
                  static_cast<jint>(status->status), static_cast<jlong>(status->file_size),
                  static_cast<jlong>(status->bytes_sent));
}
