/*
 * Carries the renderer control point's results from native code to the Java MRCP wrapper. The
 * three control callbacks share ControlResponse, which attaches to the VM, resolves the wrapper
 * method, converts the record and makes the call; they differ only in converter, method and log
 * texts. Device and error notices follow the same path without a record, passing just numbers and
 * strings, while events are handed whole to JEventListConverter. A step that fails ends the
 * callback early, and nothing is reported back to the native caller.
 */
#include "jni/MrcpCallbacks.h"

#include "jni/JAVSResponse.h"
#include "jni/JEventList.h"
#include "jni/JRCSResponse.h"
#include "jni/JString.h"
#include "jni/JWHAResponse.h"
#include "jni/QuendaliJVM.h"
#include "jni/WrapperCallback.h"
#include "utils/QNDLog.h"

#include <memory>

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;
using Quendali::CallbackTexts;
using Quendali::JString;
using Quendali::QuendaliJVM;
using Quendali::WrapperCallback;
namespace jbind = Quendali::jbind;

// `name` has to be a string literal, because the prefix is built by joining adjacent literals at
// compile time; the uses below append the message text the same way.
#define MRCP_PREFIX(name) "[JNIMrcpCallbackAdapter][" name "]  "

// Filled by position. The six signatures all differ, so two swapped entries would not compile.
const MrcpInitCallbacks g_mrcp_init_callbacks = {
    JniMrcpRCSControlCallback, JniMrcpWHAControlCallback,   JniMrcpAVSControlCallback,
    JniMrcpEventCallback,      JniMrcpDeviceNotifyCallback, JniMrcpErrorNotifyCallback,
};

namespace {

// One control response: the record through its converter into a new Java object, then the
// wrapper's method with the id, the action name, the code and the object. `missing` and
// `notMade` are the lines of a null record and of an object that could not be made.
template <class Record, class Converter>
void ControlResponse(const char* function, const CallbackTexts& texts,
                     const Quendali::JavaMember& method, unsigned int id, const char* action,
                     errorcodes code, const Record* response, const char* missing,
                     const char* notMade, Converter convert) {
    // Declared first so that it is destroyed last: the callback and the strings below are gone
    // before the scope that supplied their env ends.
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    if (env == nullptr) return;
    WrapperCallback callback(env, function, texts, method);
    // Checked before the conversion, so no Java object is built when there is no method to give it
    // to.
    if (!callback.ready()) return;
    // With a null record the Java method is not called at all, so `code` and `action` do not reach
    // Java either.
    if (response == nullptr) {
        // `function` is the __func__ of the calling callback, so the line names that callback and
        // not this shared template. The text goes through "%s" and is never read as a format.
        qnd_utils::log::QNDPrintLog(function, __LINE__, QND_MOD_JNI, QND_LEVEL_DEBUG, "%s",
                                    missing);
        return;
    }
    auto object = convert(env, *response);
    // The converter returns a heap object that this function owns; null means there is nothing to
    // delete.
    if (object == nullptr) {
        qnd_utils::log::QNDPrintLog(function, __LINE__, QND_MOD_JNI, QND_LEVEL_DEBUG, "%s",
                                    notMade);
        return;
    }
    JString jAction(env, action);
    callback.call(Quendali::JavaInt(id), jAction.getObject(), static_cast<jint>(code),
                  object->getObject());
    // Deleted only after the call, which still needs the Java object obtained from it.
    delete object;
}

}  // namespace

void JniMrcpRCSControlCallback(unsigned int id, const char* action, errorcodes code,
                               QuendaliRCSResponse* response) {
    // Record is deduced from `response`, and the lambda gives each converter the same (env,
    // record) shape for the template.
    ControlResponse(__func__, CallbackTexts{MRCP_PREFIX("JniMrcpRCSControlCallback")},
                    jbind::kMrcpOnRCSControlResponse, id, action, code, response,
                    MRCP_PREFIX("JniMrcpRCSControlCallback") "response == NULL !!!",
                    MRCP_PREFIX("JniMrcpRCSControlCallback") "j_response == NULL !!!",
                    [](JNIEnv* env, const QuendaliRCSResponse& r) {
                        return Quendali::JRCSResponseConverter::createJRCSResponse(env, r);
                    });
}

void JniMrcpWHAControlCallback(unsigned int id, const char* action, errorcodes code,
                               QuendaliWHAResponse* response) {
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG,
            "[JNIMrcpCallbackAdapter][JniMrcpWHAControlCallback]>>>>>>>>>>>>>>>> begin "
            "<<<<<<<<<<<<<<<");
    // This one's look-up lines carry no prefix.
    ControlResponse(__func__, CallbackTexts{"", "", false}, jbind::kMrcpOnWHAControlResponse, id,
                    action, code, response, ">>>>response == NULL !!!",
                    ">>>>j_response == NULL !!!", [](JNIEnv* env, const QuendaliWHAResponse& r) {
                        return Quendali::JWHAResponseConverter::createJWHAResponse(env, r);
                    });
    // Logged on every outcome, since the early exits inside ControlResponse merely return here; an
    // end line does not prove that Java was called.
    QND_LOG(
        QND_MOD_JNI, QND_LEVEL_DEBUG,
        "[JNIMrcpCallbackAdapter][JniMrcpWHAControlCallback]>>>>>>>>>>>>>>>> end <<<<<<<<<<<<<<<");
}

void JniMrcpAVSControlCallback(unsigned int id, const char* action, errorcodes code,
                               QuendaliAVSResponse* response) {
    // A null action is replaced by "" for the log alone, because "%s" must not get a null pointer;
    // the call below still passes the original pointer on.
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG,
            MRCP_PREFIX("JniMrcpAVSControlCallback") "action_name = %s",
            action != nullptr ? action : "");
    ControlResponse(__func__, CallbackTexts{MRCP_PREFIX("JniMrcpAVSControlCallback")},
                    jbind::kMrcpOnAVSControlResponse, id, action, code, response,
                    MRCP_PREFIX("JniMrcpAVSControlCallback") "j_response is NULL!",
                    MRCP_PREFIX("JniMrcpAVSControlCallback") "j_response is NULL!",
                    [](JNIEnv* env, const QuendaliAVSResponse& r) {
                        return Quendali::JAVSResponseConverter::createJAVSResponse(env, r);
                    });
}

void JniMrcpEventCallback(const char* udn, EventVar* list) {
    // No scope is opened and nothing returns before this call, because the converter takes over
    // `list` along with the delivery; an early exit added here would leave the list unfreed.
    Quendali::JEventListConverter::deliverEvent(
        __func__, CallbackTexts{MRCP_PREFIX("JniMrcpEventCallback"), nullptr, true},
        jbind::kMrcpOnEventNotify, MRCP_PREFIX("JniMrcpEventCallback"), udn, list);
}

void JniMrcpDeviceNotifyCallback(DEVICE_STATE state, const char* udn, const char* name) {
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    if (env == nullptr) return;
    WrapperCallback callback(env, __func__,
                             CallbackTexts{MRCP_PREFIX("JniMrcpDeviceNotifyCallback")},
                             jbind::kMrcpOnDeviceNotify);
    if (!callback.ready()) return;
    // Both strings are named locals, so their Java references outlive the call that uses them.
    JString jUdn(env, udn);
    JString jName(env, name);
    callback.call(static_cast<jint>(state), jUdn.getObject(), jName.getObject());
}

void JniMrcpErrorNotifyCallback(unsigned int id, const char* action, unsigned int errorCode,
                                const char* description) {
    // Written before the VM is reached, so the error is in the log even when Java cannot be
    // called. The code is printed as signed: 4294967295 shows as -1.
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG,
            MRCP_PREFIX("JniMrcpErrorNotifyCallback") "action_name = %s,  error_code = %d,  "
                                                      "error_description = %s",
            action != nullptr ? action : "", static_cast<int>(errorCode),
            description != nullptr ? description : "");
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    if (env == nullptr) return;
    WrapperCallback callback(env, __func__,
                             CallbackTexts{MRCP_PREFIX("JniMrcpErrorNotifyCallback")},
                             jbind::kMrcpOnErrorNotify);
    if (!callback.ready()) return;
    JString jAction(env, action);
    JString jDescription(env, description);
    // Arguments follow the Java method's order: request id, action, error code, description.
    callback.call(Quendali::JavaInt(id), jAction.getObject(), Quendali::JavaInt(errorCode),
                  jDescription.getObject());
}
