#ifndef QND_JNI_JEVENTLIST_H
#define QND_JNI_JEVENTLIST_H

#include "flat_api/FlatRecords.h"
#include "jni/JArrayList.h"
#include "jni/WrapperCallback.h"

#include <jni.h>

#include <memory>

namespace Quendali {

/// Evented variables on their way to Java, as the renderer, server and PC-sync event callbacks
/// hand them over: a java.util.ArrayList of DeviceActionArgument.
class JEventListConverter {
  public:
    /// A new ArrayList (owned by the wrapper) with one DeviceActionArgument per variable in
    /// chain order, its actionName and actionValue the variable's name and value ("" for a
    /// null text, so that an empty value reaches Java too); empty for a null chain. Null when
    /// the list or an argument cannot be created, logged as `function` with
    /// "<prefix>create JArrayList failed!" or "<prefix>create JDeviceActionArgument failed!".
    static std::unique_ptr<JArrayList> createJEventList(JNIEnv* env, const EventVar* list,
                                                        const char* function, const char* prefix);
    /// The event callback of the renderer and server tables, on the delivering thread: the
    /// wrapper's `method` (looked up before the singleton, failures logged with `texts`)
    /// called with the UDN and the list made with `listPrefix`; the chain, which the callback
    /// owns, is freed on every path.
    static void deliverEvent(const char* function, const CallbackTexts& texts,
                             const JavaMember& method, const char* listPrefix, const char* udn,
                             EventVar* list);
};

}  // namespace Quendali

#endif
