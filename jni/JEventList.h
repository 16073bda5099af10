#ifndef QND_JNI_JEVENTLIST_H
#define QND_JNI_JEVENTLIST_H

#include "flat_api/FlatRecords.h"
#include "jni/JArrayList.h"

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
};

}  // namespace Quendali

#endif
