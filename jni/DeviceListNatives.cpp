/*
 * Carries device-list requests from Java to the native device list and generic control point, and
 * device changes back to Java. Requests turn Java strings and type codes into C strings and masks,
 * call the lower layer, and return its code or fill a Java object. A search target is registered
 * by reserving its id, making the control point and then storing the handle, so that another
 * thread may unregister it in between. Changes come in through two listeners, which are registered
 * at start and removed at stop before the remaining search targets are unregistered.
 */
#include "jni/DeviceListNatives.h"

#include "generic_cp/DeviceListInterface.h"
#include "generic_cp/DeviceListUtilities.h"
#include "generic_cp/GenericCPInterface.h"
#include "jni/ApplicationIDMgr.h"
#include "jni/JArrayList.h"
#include "jni/JDeviceConverter.h"
#include "jni/JNIUtil.h"
#include "jni/JavaBindings.h"
#include "jni/JniClassTable.h"
#include "jni/NativeResults.h"
#include "jni/QuendaliJVM.h"
#include "jni/TypeTranslater.h"
#include "utils/QNDLog.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

using lontavo::devicelistmanager::TranslateError;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;
using Quendali::ApplicationIDMgr;
using Quendali::JNIUtil;
using Quendali::TypeTranslater;
namespace jbind = Quendali::jbind;


    namespace {
    // An application id from Java, released with delete[].
    struct AppId {
        // text is null when the conversion yields nothing; the natives test it before use, and
        // delete[] accepts null.
        AppId(JNIEnv* env, jstring text) : text(JNIUtil::convertJStringToChar(env, text)) {}
        ~AppId() { delete[] text; }
        // Two copies would delete the same buffer, so the object stays in the native that made it
        // and frees the text on every return path.
        AppId(const AppId&) = delete;
        AppId& operator=(const AppId&) = delete;
        char* text;
    };

    // The masks of an ArrayList of Integer type codes, in order: 0, or -1004 for a null or empty
    // list or an element that is null or not an Integer.
    int ReadTypes(JNIEnv * env, jobject types, std::vector<unsigned long> & masks) {
        if (types == nullptr) return Quendali::DLM_JNI_NO_DEVICE_TYPES;
        Quendali::JArrayList list(env, types);
        const int count = list.size();
        if (count <= 0) return Quendali::DLM_JNI_NO_DEVICE_TYPES;
        jclass integer = env->FindClass(jbind::kIntegerIntValue.classPath);
        jmethodID intValue = JNIUtil::methodID(env, integer, jbind::kIntegerIntValue);
        // Without intValue no element can be read: the loop is skipped and the general failure
        // code is returned instead of the one for a bad list.
        int rc = intValue != nullptr ? Quendali::DLM_JNI_SUCCESS : Quendali::DLM_JNI_FAILURE;
        // Stops at the first bad element, which can leave masks partly filled, so callers use them
        // only on success.
        for (int i = 0; i < count && rc == Quendali::DLM_JNI_SUCCESS; ++i) {
            jobject element = list.get(i);
            // The null test is needed beside IsInstanceOf, which answers true for a null
            // reference. The class test must precede the call, because using a method id on an
            // object of another class is undefined.
            if (element == nullptr || !env->IsInstanceOf(element, integer)) {
                QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                        "Element %d of the type list is not an Integer", i);
                rc = Quendali::DLM_JNI_NO_DEVICE_TYPES;
            } else {
                const jint code = env->CallIntMethod(element, intValue);
                // A false result counts as a failed call, in which case code holds no usable value
                // and is not turned into a mask.
                if (!JNIUtil::getEnvException(env))
                    rc = Quendali::DLM_JNI_NO_DEVICE_TYPES;
                else
                    masks.push_back(TypeTranslater::maskOfJavaType(code));
            }
            // Released on each pass, so a long list does not fill the VM's table of local
            // references.
            if (element != nullptr) env->DeleteLocalRef(element);
        }
        // A failed FindClass leaves an exception pending, and most JNI calls are not allowed until
        // it is cleared.
        if (integer != nullptr)
            env->DeleteLocalRef(integer);
        else
            JNIUtil::clearException(env);
        return rc;
    }

    // The device-type list of the masks (newest first), one node per URN of each mask.
    CPDeviceTypeInfo* DeviceTypes(const unsigned long* masks, int count) {
        CPDeviceTypeInfo* head = nullptr;
        for (int m = 0; m < count; ++m) {
            // One mask can stand for several URNs, fetched by index until null comes back: with
            // two URNs, indexes 0 and 1 make nodes and index 2 ends the loop.
            for (int index = 0;; ++index) {
                char* urn = TypeTranslater::transDeviceTypeToStr(masks[m], index);
                if (urn == nullptr) break;
                QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG,
                        "--------> createDeviceDescList: pDeviceTypeStr= %s", urn);
                // The node takes over urn, which FreeDeviceTypes later deletes. Nodes go on the
                // front, so a mask with URNs a and b followed by a mask with c gives c, b, a.
                CPDeviceTypeInfo* node = new (std::nothrow) CPDeviceTypeInfo{urn, head};
                if (node == nullptr) {
                    QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                            "One malloc error occurs in createDeviceDescList");
                    delete[] urn;
                    // Only this URN is dropped; the next index is still tried. The caller sees
                    // null only when not a single node was made.
                    continue;
                }
                head = node;
            }
        }
        return head;
    }

    // Releases the nodes and the URN strings they own; next is read before its node is deleted.
    void FreeDeviceTypes(CPDeviceTypeInfo * list) {
        while (list != nullptr) {
            CPDeviceTypeInfo* next = list->next;
            delete[] list->deviceType;
            delete list;
            list = next;
        }
    }

    // A device change to Java: a new Device of the record, handed to the static
    // DeviceListManagerWrapper.onDeviceChandedEvent with the change type.
    void DeviceChangeToJava(QuendaliDevice * device, DeviceChangeType change, int av) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "JNIDeviceChangeListener, changeType=%d",
                static_cast<int>(change));
        // The environment belongs to this scope, which has to outlive the last JNI call below,
        // including the release of the Device.
        Quendali::QuendaliJVM::Scope scope;
        JNIEnv* env = scope.env();
        if (env == nullptr) {
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "JEnv == NULL");
            return;
        }
        jobject jdevice = nullptr;
        transDeviceToJobject(env, GetJClass(jbind::kDeviceNew.classPath), device, av, &jdevice);
        // FindClass on a thread attached from native code searches with the system class loader,
        // which does not know the application's classes, so the class is taken from GetJClass.
        jclass wrapper = GetJClass(jbind::kDeviceListOnDeviceChandedEvent.classPath);
        jmethodID method = JNIUtil::methodID(env, wrapper, jbind::kDeviceListOnDeviceChandedEvent);
        if (jdevice == nullptr || method == nullptr) {
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "%s.%s cannot be called",
                    jbind::kDeviceListOnDeviceChandedEvent.classPath,
                    jbind::kDeviceListOnDeviceChandedEvent.name);
        } else {
            env->CallStaticVoidMethod(wrapper, method, jdevice, static_cast<jint>(change));
            // The Java method may throw, and a pending exception restricts further JNI use on this
            // thread, so it is checked straight after the call.
            JNIUtil::getEnvException(env);
        }
        // The listener may run many times on one thread without a return to Java to release local
        // references, so the Device is released here.
        if (jdevice != nullptr) env->DeleteLocalRef(jdevice);
    }

    // The bridge's masks and the listener each is registered with, in registration order.
    struct ListenerMask {
        unsigned long mask;
        DeviceListListener listener;
    };

    // Start and stop both walk this table, so a row added here is registered and removed with the
    // same mask and listener pair.
    const ListenerMask kListenerMasks[] = {
        {0x20002, JNIDeviceChangeListenerAV}, {0x20004, JNIDeviceChangeListener},
        {0x10000, JNIDeviceChangeListener},   {0x10001, JNIDeviceChangeListenerAV},
        {0x80020, JNIDeviceChangeListener},   {0x40010, JNIDeviceChangeListener},
        {0x100000, JNIDeviceChangeListener},  {0x200000, JNIDeviceChangeListener},
        {0x400000, JNIDeviceChangeListener},  {0x800000, JNIDeviceChangeListener},
        {0x1000000, JNIDeviceChangeListener},
    };

}  // namespace

// The listener signature has no place for the AV flag, so the choice of function carries it: this
// one passes 1 and its twin 0.
void JNIDeviceChangeListenerAV(QuendaliDevice* device, DeviceChangeType change) {
    DeviceChangeToJava(device, change, 1);
}

void JNIDeviceChangeListener(QuendaliDevice* device, DeviceChangeType change) {
    DeviceChangeToJava(device, change, 0);
}

int IntializeDeviceListMgrJNI() {
    int rc = DLM_SUCCESS;
    for (const ListenerMask& row : kListenerMasks) rc = RegisterListener(row.mask, row.listener);
    return rc;
}

void TerminateDeviceListMgrJNI() {
    // The listeners go first, so they are already removed when the control points of the search
    // targets are unregistered.
    for (const ListenerMask& row : kListenerMasks) RemoveListener(row.mask, row.listener);
    ApplicationIDMgr::earseAllAppIDInfo(unregisterAppToGenericCP);
}

// Has the signature earseAllAppIDInfo expects. A failure is logged and not returned, so one bad
// handle does not stop the clean-up of the others.
void unregisterAppToGenericCP(int handle) {
    if (UnRegisterCP(handle) != QND_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "Call UnRegisterCP failed in unregisterAppToGenericCP!");
}

extern "C" {

int rescanDeviceByAppID(char* applicationId) {
    if (applicationId == nullptr) return Quendali::DLM_JNI_FAILURE;
    const int handle = ApplicationIDMgr::translateAppIDToInt(applicationId);
    // -1 is the registry's answer for an id without an entry. The request then widens to a rescan
    // of everything instead of failing.
    if (handle == -1) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Meet unregister app id when rescan !");
        return RescanDevice();
    }
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "--------> rescanDeviceByAppID: pApplicationId = %s",
            applicationId);
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "--------> rescanDeviceByAppID: nApplicationID = %d",
            handle);
    // RescanNetwork answers in the generic control point's codes, which are translated here; the
    // result of RescanDevice above is returned as it comes.
    const int rc = TranslateError(RescanNetwork(handle, nullptr));
    if (rc != DLM_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "Call rescanDeviceByAppID failed in rescanDeviceByAppIDJNI!");
    return rc;
}

int registerSearchTarget(unsigned long* masks, int count, char* applicationId) {
    if (masks == nullptr || applicationId == nullptr || count < 1) return Quendali::DLM_JNI_FAILURE;
    // Built before the id is reserved, so masks without URNs fail with nothing to undo in the
    // registry.
    CPDeviceTypeInfo* types = DeviceTypes(masks, count);
    if (types == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "No device type for the application %s",
                applicationId);
        return Quendali::DLM_JNI_FAILURE;
    }
    // The id is taken before the control point is made, in one step with the check that no
    // other registration has it.
    if (!ApplicationIDMgr::reserveAppIDInfo(applicationId)) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "The application %s is registered already",
                applicationId);
        FreeDeviceTypes(types);
        return Quendali::DLM_JNI_FAILURE;
    }
    int handle = 0;
    // The registry lock is not held during this call, so other ids can be looked up and registered
    // meanwhile, and this id can be unregistered.
    const int registered = RegisterCP(types, nullptr, &handle);
    if (registered != QND_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Call RegisterCP failed in registerSearchTarget!");
    // The list still belongs to this function whether or not RegisterCP succeeded, so it is
    // released before the result is acted on.
    FreeDeviceTypes(types);
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "--------> registerSearchTarget: pApplicationId = %s",
            applicationId);
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "--------> registerSearchTarget: nApplicationID = %d",
            handle);
    // False means the reserved entry was removed meanwhile. It held handle 0, so whoever removed
    // it did not learn this handle, and only this call can still release the control point.
    if (!ApplicationIDMgr::setAppIDHandle(applicationId, handle)) {
        // Unregistered while its control point was being made: that one goes too.
        if (registered == QND_SUCCESS) unregisterAppToGenericCP(handle);
        return Quendali::DLM_JNI_FAILURE;
    }
    return TranslateError(registered);
}

int unregisterSearchTarget(JNIEnv* env, jobject, char* applicationId) {
    if (env == nullptr || applicationId == nullptr) return Quendali::DLM_JNI_FAILURE;
    // Taken out of the registry first, so that the id can be registered again whatever the
    // generic control point answers.
    const int handle = ApplicationIDMgr::earseAppIDInfo(applicationId);
    // Look-up and removal are one locked step, so when two threads unregister the same id, one
    // gets the handle and the other ends here; UnRegisterCP is not called twice for one entry.
    if (handle == -1) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "The application %s is not registered",
                applicationId);
        return Quendali::DLM_JNI_FAILURE;
    }
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG,
            "--------> unregisterSearchTarget: pApplicationId before = %s", applicationId);
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG,
            "--------> unregisterSearchTarget: nApplicationID before = %d", handle);
    const int rc = UnRegisterCP(handle);
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                "Call UnRegisterCP failed in unregisterSearchTarget!");
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG,
            "--------> unregisterSearchTarget: pApplicationId after = %s", applicationId);
    // The entry is gone by now, so this normally logs -1; another value means the id was
    // registered again in the meantime.
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG,
            "--------> unregisterSearchTarget: nApplicationID after = %d",
            ApplicationIDMgr::translateAppIDToInt(applicationId));
    return TranslateError(rc);
}

jint rescanDeviceJNI(JNIEnv*, jobject) {
    return RescanDevice();
}

jint rescanDeviceByTypeJNI(JNIEnv*, jobject, jint type) {
    // Java passes its own type codes while the device list works with masks, so the code is mapped
    // first.
    return RescanDeviceByType(TypeTranslater::maskOfJavaType(type));
}

jint rescanDeviceByAppIDJNI(JNIEnv* env, jobject, jstring jApplicationId) {
    AppId id(env, jApplicationId);
    // Tested before the id reaches rescanDeviceByAppID, so a string that cannot be converted gets
    // its own code and not the general failure.
    if (id.text == nullptr) return Quendali::DLM_JNI_NO_MEMORY;
    return rescanDeviceByAppID(id.text);
}

jint registerSearchTargetJNI(JNIEnv* env, jobject, jstring jApplicationId, jobject jTypes) {
    AppId id(env, jApplicationId);
    if (id.text == nullptr) return Quendali::DLM_JNI_NO_MEMORY;
    std::vector<unsigned long> masks;
    int rc = ReadTypes(env, jTypes, masks);
    // Success from ReadTypes means at least one mask, one for each list element, so three Integers
    // pass a count of 3 and the count check in registerSearchTarget holds.
    if (rc == Quendali::DLM_JNI_SUCCESS)
        rc = registerSearchTarget(masks.data(), static_cast<int>(masks.size()), id.text);
    if (rc != Quendali::DLM_JNI_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "registerSearchTarget failed, result = %d", rc);
    return rc;
}

jint unregisterSearchTargetJNI(JNIEnv* env, jobject object, jstring jApplicationId,
                               jobject jTypes) {
    AppId id(env, jApplicationId);
    if (id.text == nullptr) return Quendali::DLM_JNI_NO_MEMORY;
    std::vector<unsigned long> masks;  // read to check them; the registration knows its types
    // A missing, empty or malformed list ends the call here, and the id stays registered.
    int rc = ReadTypes(env, jTypes, masks);
    if (rc == Quendali::DLM_JNI_SUCCESS) rc = unregisterSearchTarget(env, object, id.text);
    if (rc != Quendali::DLM_JNI_SUCCESS)
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "unregisterSearchTarget failed, result = %d", rc);
    return rc;
}

jint getDeviceListJNI(JNIEnv* env, jobject, jint type, jobject jDevices) {
    // Checked before the device list is asked, so no record list exists yet that would have to be
    // destroyed.
    if (Quendali::MissingHolder(__func__, jDevices)) return Quendali::JNI_MISSING_HOLDER;
    QuendaliList* records = nullptr;
    const int rc = GetDeviceList(TypeTranslater::maskOfJavaType(type), &records);
    // The list decides, not rc: records that arrive with another code than success are still
    // handed to Java and then destroyed.
    if (records == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "pDeviceList == NULL");
        return rc;
    }
    addDevicesToJavaList(env, jDevices, records, TypeTranslater::isAvJavaType(type) ? 1 : 0);
    // Destroyed only after the Java objects are built, since the loop reads its nodes and records
    // from this list.
    QuendaliListDestroy(records);
    return rc;
}

int addDevicesToJavaList(JNIEnv* env, jobject jDevices, QuendaliList* records, int av) {
    Quendali::JArrayList devices(env, jDevices);
    jclass clazz = GetJClass(jbind::kDeviceNew.classPath);
    int added = 0;
    for (ListNode* node = QuendaliListGetHead(records); node != nullptr;
         node = QuendaliListGetNext(records, node)) {
        // Starts as null on each pass to ask for a new Device; the reference from the pass before
        // has already been deleted.
        jobject device = nullptr;
        transDeviceToJobject(env, clazz,
                             static_cast<QuendaliDevice*>(QuendaliListGetElementByPtr(node)), av,
                             &device);
        // The ArrayList keeps its own reference to an added Device, so the local one can be
        // dropped afterwards.
        const bool listed = device != nullptr && devices.add(device);
        // One local reference at a time, however long the list (a VM holds a few hundred).
        if (device != nullptr) env->DeleteLocalRef(device);
        // Devices added so far stay in the list: if the third of five records fails, the list
        // keeps two and 2 is returned.
        if (!listed) break;
        ++added;
    }
    return added;
}

jint getDeviceJNI(JNIEnv* env, jobject, jint type, jstring jUdn, jobject jDevice) {
    if (Quendali::MissingHolder(__func__, jDevice)) return Quendali::JNI_MISSING_HOLDER;
    char* udn = JNIUtil::convertJStringToChar(env, jUdn);
    if (udn == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "pDeviceUDN == NULL");
        return Quendali::DLM_JNI_NO_MEMORY;
    }
    QuendaliDevice* record = nullptr;
    const int rc = GetDevice(TypeTranslater::maskOfJavaType(type), udn, &record);
    if (record != nullptr) {
        // Unlike in the list code, the object already exists: no class is passed, and the record's
        // values go into the Device supplied by Java. jDevice is only a local copy of the
        // reference, so replacing it would not reach the caller.
        transDeviceToJobject(env, nullptr, record, TypeTranslater::isAvJavaType(type) ? 1 : 0,
                             &jDevice);
        // The record is owned here once GetDevice has delivered it, and is released after its
        // values are copied.
        freeQuendaliDevice(record);
    } else {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "pDevice == NULL");
    }
    delete[] udn;
    return rc;
}

// The exported functions only pass their arguments on, so behaviour belongs in the C forms, where
// both ways of binding reach it.
JNIEXPORT jint JNICALL QND_NATIVE(rescanDevice)(JNIEnv* env, jobject object) {
    return rescanDeviceJNI(env, object);
}

JNIEXPORT jint JNICALL QND_NATIVE(rescanDeviceByType)(JNIEnv* env, jobject object, jint type) {
    return rescanDeviceByTypeJNI(env, object, type);
}

JNIEXPORT jint JNICALL QND_NATIVE(rescanDeviceByAppID)(JNIEnv* env, jobject object,
                                                       jstring applicationId) {
    return rescanDeviceByAppIDJNI(env, object, applicationId);
}

JNIEXPORT jint JNICALL QND_NATIVE(registerSearchTarget)(JNIEnv* env, jobject object,
                                                        jstring applicationId, jobject types) {
    return registerSearchTargetJNI(env, object, applicationId, types);
}

JNIEXPORT jint JNICALL QND_NATIVE(unregisterSearchTarget)(JNIEnv* env, jobject object,
                                                          jstring applicationId, jobject types) {
    return unregisterSearchTargetJNI(env, object, applicationId, types);
}

// The returned code does not tell how many devices were added; Java reads that from the list
// itself.
JNIEXPORT jint JNICALL QND_NATIVE(getDeviceList)(JNIEnv* env, jobject object, jint type,
                                                 jobject devices) {
    return getDeviceListJNI(env, object, type, devices);
}

// When no record is found, the Device is left untouched, so the caller has to go by the code and
// not by the object's contents.
JNIEXPORT jint JNICALL QND_NATIVE(getDevice)(JNIEnv* env, jobject object, jint type, jstring udn,
                                             jobject device) {
    return getDeviceJNI(env, object, type, udn, device);
}

}  // extern "C"
