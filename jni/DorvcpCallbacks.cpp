/*
 * Carries results from the control point's native callback table to the methods of one Java
 * singleton. DorvcpCallbackTable lists the functions, and each one hands ToJava its log prefix,
 * its Java method, the texts it cannot do without and a lambda that builds the Java arguments.
 * ToJava runs the shared checks and reaches the lambda only when all of them pass, so a lambda
 * uses the environment and its required texts without testing them again. The three callbacks that
 * deliver a result, an id and a code go through Result first. No state is kept here between calls.
 */
#include "jni/DorvcpCallbacks.h"

#include "jni/JEventList.h"
#include "jni/JString.h"
#include "jni/QuendaliJVM.h"
#include "jni/WrapperCallback.h"
#include "utils/QNDLog.h"

#include <initializer_list>
#include <memory>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;
using qnd_utils::log::QNDPrintLog;
using Quendali::CallbackTexts;
using Quendali::JString;
using Quendali::QuendaliJVM;
using Quendali::WrapperCallback;
namespace jbind = Quendali::jbind;

// Joins adjacent string literals at compile time, so the argument must itself be a literal:
// DORV_PREFIX("x") gives "[x]".
#define DORV_PREFIX(name) "[" name "]"

DorvcpInitCallbacks DorvcpCallbackTable() {
    // The empty braces zero the table, so a slot added to the struct but not assigned here is null
    // rather than indeterminate.
    DorvcpInitCallbacks table{};
    table.network_exception = dorvcpNetworkExceptionCallback;
    table.event = dorvcpEventCallback;
    table.device_info = dorvcpGetDorvDeviceInfoCallback;
    table.error = dorvcpErrorResponseCallback;
    table.set_sync_connection_info = dorvcpSetSyncConnectionInfoResponseCallback;
    table.set_auto_sync_connection_info = dorvcpSetAutoSyncConnectionInfoResponseCallback;
    table.optional_command = dorvcpOptionalCommandResponseCallback;
    table.device = dorvcpDeviceNotifyCallback;
    return table;
}

namespace {

// Every callback: the thread's environment (none: "Get JNIEnv failed!"), the required texts
// checked, the wrapper's class, singleton and method looked up, then `call` with them.
template <class Call>
void ToJava(const char* function, const char* prefix, const char* name,
            const Quendali::JavaMember& method, std::initializer_list<const char*> required,
            Call call) {
    // Declared first so that it is destroyed last: the environment has to stay usable until the
    // wrapper and the strings made by the lambda are gone.
    QuendaliJVM::Scope scope;
    JNIEnv* env = scope.env();
    if (env == nullptr) {
        QNDPrintLog(function, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "%sGet JNIEnv failed!",
                    prefix);
        return;
    }
    // Tests pointers only, so an empty text passes. The first null ends the call, which means two
    // nulls still give one log line.
    for (const char* text : required) {
        if (text == nullptr) {
            QNDPrintLog(function, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR,
                        "%sThe paramter of callback : %s contains NULL!", prefix, name);
            return;
        }
    }
    WrapperCallback callback(env, function, CallbackTexts{prefix}, method);
    if (callback.ready()) call(env, callback);
}

// Slots 4 to 6.
void Result(const char* function, const char* prefix, const char* name,
            const Quendali::JavaMember& method, const char* result, int id, int code) {
    // The required list is empty, so a null result does not stop the call. The order changes on
    // the way: result "ok", id 7 and code 0 arrive in Java as (7, 0, "ok").
    ToJava(function, prefix, name, method, {}, [&](JNIEnv* env, const WrapperCallback& callback) {
        JString jResult(env, result);
        callback.call(static_cast<jint>(id), static_cast<jint>(code), jResult.getObject());
    });
}

}  // namespace

void dorvcpNetworkExceptionCallback(const char* first, const char* second, const char* third) {
    ToJava(__func__, DORV_PREFIX("dorvcpNetworkExceptionCallback"),
           "dorvcpNetworkExceptionCallback", jbind::kDorvOnNetworkExcetption,
           {first, second, third}, [&](JNIEnv* env, const WrapperCallback& callback) {
               // The three wrappers are named locals because each releases its Java string when
               // destroyed; the references must last until the call has returned.
               JString a(env, first);
               JString b(env, second);
               JString c(env, third);
               callback.call(a.getObject(), b.getObject(), c.getObject());
           });
}

void dorvcpEventCallback(EventVar* list) {
    // ToJava checks texts, not lists, so the list is represented by a text pointer that is null
    // exactly when the list is.
    ToJava(__func__, DORV_PREFIX("dorvcpEventCallback"), "dorvcpEventCallback",
           jbind::kDorvOnEventNotify, {list != nullptr ? "" : nullptr},
           [&](JNIEnv* env, const WrapperCallback& callback) {
               // The unique_ptr keeps the converted list alive during the call and deletes its
               // wrapper afterwards. A null result means there is nothing to deliver, and Java is
               // not called.
               std::unique_ptr<Quendali::JArrayList> variables =
                   Quendali::JEventListConverter::createJEventList(
                       env, list, "dorvcpEventCallback", DORV_PREFIX("dorvcpEventCallback") "   ");
               if (variables) callback.call(variables->getObject());
           });
    // ToJava runs the lambda before it returns, so the conversion has finished reading the list by
    // now. Keep this outside the lambda: there it would be skipped whenever a check in ToJava ends
    // the call early.
    FreeEventList(list);
}

void dorvcpGetDorvDeviceInfoCallback(int first, const char* second, int third, const char* fourth) {
    ToJava(__func__, DORV_PREFIX("dorvcpGetDorvDeviceInfoCallback"),
           "dorvcpGetDorvDeviceInfoCallback", jbind::kDorvOnGetDorvDeviceInfo, {second, fourth},
           [&](JNIEnv* env, const WrapperCallback& callback) {
               JString b(env, second);
               JString d(env, fourth);
               callback.call(static_cast<jint>(first), b.getObject(), static_cast<jint>(third),
                             d.getObject());
           });
}

void dorvcpErrorResponseCallback(int id, int errorCode, const char* description) {
    // Listing the description as required would drop the whole error, id and code included,
    // whenever the text is null.
    ToJava(__func__, DORV_PREFIX("dorvcpErrorResponseCallback"), "dorvcpErrorResponseCallback",
           jbind::kDorvOnErrorResponse, {}, [&](JNIEnv* env, const WrapperCallback& callback) {
               JString jDescription(env, description);
               callback.call(static_cast<jint>(id), static_cast<jint>(errorCode),
                             jDescription.getObject());
           });
}

void dorvcpSetSyncConnectionInfoResponseCallback(const char* result, int id, int code) {
    // __func__ is taken here and passed down so that the log names this callback; used inside
    // Result it would read "Result".
    Result(__func__, DORV_PREFIX("dorvcpSetSyncConnectionInfoResponseCallback"),
           "dorvcpSetSyncConnectionInfoResponseCallback",
           jbind::kDorvOnSetSyncConnectionInfoResponse, result, id, code);
}

void dorvcpSetAutoSyncConnectionInfoResponseCallback(const char* result, int id, int code) {
    Result(__func__, DORV_PREFIX("dorvcpSetAutoSyncConnectionInfoResponseCallback"),
           "dorvcpSetAutoSyncConnectionInfoResponseCallback",
           jbind::kDorvOnSetAutoSyncConnectionInfoResponse, result, id, code);
}

void dorvcpOptionalCommandResponseCallback(const char* result, int id, int code) {
    Result(__func__, DORV_PREFIX("dorvcpOptionalCommandResponseCallback"),
           "dorvcpOptionalCommandResponseCallback", jbind::kDorvOnOptionalCommandResponse, result,
           id, code);
}

void dorvcpDeviceNotifyCallback(int state, const char* udn, const char* name) {
    // Only the UDN is listed: a null UDN drops the state and the name with it, while a null name
    // does not hold the notification back.
    ToJava(__func__, DORV_PREFIX("dorvcpDeviceNotifyCallback"), "dorvcpDeviceNotifyCallback",
           jbind::kDorvOnDeviceNotify, {udn}, [&](JNIEnv* env, const WrapperCallback& callback) {
               JString jUdn(env, udn);
               JString jName(env, name);
               callback.call(static_cast<jint>(state), jUdn.getObject(), jName.getObject());
           });
}
