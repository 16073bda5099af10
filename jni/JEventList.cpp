/*
 * Turns a chain of evented variables into a Java ArrayList and hands it to a callback method of
 * the wrapper. Delivery takes its environment from a scope, readies the callback and only then
 * builds the list, so no list is made when nobody can receive it. The native chain is only read on
 * the way and is released once, at the end.
 */
#include "jni/JEventList.h"

#include "jni/JDeviceActionArgument.h"
#include "jni/JString.h"
#include "jni/QuendaliJVM.h"
#include "utils/QNDLog.h"

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;
using qnd_utils::log::QNDPrintLog;

std::unique_ptr<JArrayList> JEventListConverter::createJEventList(JNIEnv* env, const EventVar* list,
                                                                  const char* function,
                                                                  const char* prefix) {
    std::unique_ptr<JArrayList> variables(new JArrayList(env));
    if (variables->getObject() == nullptr) {
        QNDPrintLog(function, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "%screate JArrayList failed!",
                    prefix);
        return nullptr;
    }
    for (const EventVar* variable = list; variable != nullptr; variable = variable->next) {
        // Scoped to one pass, so each wrapper is gone before the next is made and a long chain
        // does not pile them up.
        JDeviceActionArgument argument(env);
        if (argument.getObject() == nullptr) {
            QNDPrintLog(function, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR,
                        "%screate JDeviceActionArgument failed!", prefix);
            // One argument that cannot be created gives up the whole list; the unique_ptr destroys
            // the list wrapper on the way out.
            return nullptr;
        }
        argument.setActionName(variable->name);
        argument.setActionValue(variable->value);
        variables->add(argument.getObject());
    }
    return variables;
}

void JEventListConverter::deliverEvent(const char* function, const CallbackTexts& texts,
                                       const JavaMember& method, const char* listPrefix,
                                       const char* udn, EventVar* list) {
    {
        // Declared first in the block, so it is destroyed last: the callback, list and string
        // wrappers still have their environment when they go.
        QuendaliJVM::Scope scope;
        JNIEnv* env = scope.env();
        WrapperCallback callback(env, function, texts, method, WrapperCallback::kMethodFirst);
        if (env != nullptr && callback.ready()) {
            std::unique_ptr<JArrayList> variables =
                createJEventList(env, list, function, listPrefix);
            // A null list skips the call, so Java gets no event rather than a null list; an empty
            // chain is still delivered, with no entries.
            if (variables) {
                JString jUdn(env, udn);
                callback.call(jUdn.getObject(), variables->getObject());
            }
        }
    }
    // Must come after the block, because createJEventList reads names and values straight from the
    // chain. The UDN is not freed here.
    FreeEventList(list);
}

}  // namespace Quendali
