/*
 * Copies a native device record, with its icons, into Java Device and DeviceIcon objects.
 * transDeviceToJobject() fills the caller's object or creates one, writing single fields directly
 * and the longer runs of texts and flags from two constant tables that pair a Java field with a
 * member of the record. SetIcons() walks the icon list and has transIconToJobject() make each Java
 * icon. No state is kept between calls, and the record is only read.
 */
#include "jni/JDeviceConverter.h"

#include "jni/JArrayList.h"
#include "jni/JNIUtil.h"
#include "jni/JObject.h"
#include "jni/JavaBindings.h"
#include "jni/JniClassTable.h"
#include "jni/TypeTranslater.h"
#include "utils/QNDLog.h"
#include "utils/QuendaliList.h"

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;
using qnd_utils::log::QNDPrintLog;
namespace jbind = Quendali::jbind;

namespace {

// Field access on a Device or DeviceIcon of the caller's.
class JRecordFields : public Quendali::JObject {
  public:
    // Wraps a reference without taking it over: both converters return the wrapped object after
    // this wrapper has gone, so its destruction must leave the reference usable.
    JRecordFields(JNIEnv* env, jobject object) : JObject(env, object) {}
    void text(const Quendali::JavaMember& field, const char* value) const {
        writeString(field, value);
    }
    void number(const Quendali::JavaMember& field, int value) const { writeInt(field, value); }
    // The record keeps flags as int; any nonzero value, not just 1, becomes true.
    void flag(const Quendali::JavaMember& field, int value) const { writeBool(field, value != 0); }
    void object(const Quendali::JavaMember& field, jobject value) const {
        writeObject(field, value);
    }
};

// Pairs a Java field with a pointer to a char* member of the record, so one loop can copy them all
// and a further text needs only a new row.
struct TextField {
    const Quendali::JavaMember* field;
    char* QuendaliDevice::*owned;
};

// The texts from boundInterfaceName to searchCapability, in the order they are set.
const TextField kTexts[] = {
    {&jbind::kDeviceBoundInterface, &QuendaliDevice::boundInterfaceName},
    {&jbind::kDeviceModelName, &QuendaliDevice::modelName},
    {&jbind::kDeviceId, &QuendaliDevice::deviceID},
    {&jbind::kDeviceFirmware, &QuendaliDevice::firmwareVer},
    {&jbind::kDevicePort, &QuendaliDevice::portNumber},
    {&jbind::kDeviceProductType, &QuendaliDevice::productType},
    {&jbind::kDeviceProductCap, &QuendaliDevice::productCap},
    {&jbind::kDeviceSearchCapability, &QuendaliDevice::searchCapability},
};

// The same pairing for the int flags, kept apart because a pointer to member is tied to the
// member's type.
struct FlagField {
    const Quendali::JavaMember* field;
    int QuendaliDevice::*flag;
};

// The flags in the order they are set.
const FlagField kFlags[] = {
    {&jbind::kDeviceIsLocalDevice, &QuendaliDevice::isLocalDevice},
    {&jbind::kDeviceIsSearchable, &QuendaliDevice::isSearchable},
    {&jbind::kDeviceIsDownloadable, &QuendaliDevice::isDownloadable},
    {&jbind::kDeviceIsSupportImage, &QuendaliDevice::isSupportImage},
    {&jbind::kDeviceIsSupportAudio, &QuendaliDevice::isSupportAudio},
    {&jbind::kDeviceIsSupportVideo, &QuendaliDevice::isSupportVideo},
    {&jbind::kDeviceIsSupportImagePlayList, &QuendaliDevice::isSupportImagePlayList},
    {&jbind::kDeviceIsSupportAudioPlayList, &QuendaliDevice::isSupportAudioPlayList},
    {&jbind::kDeviceIsSupportVideoPlayList, &QuendaliDevice::isSupportVideoPlayList},
    {&jbind::kDeviceIsZoomable, &QuendaliDevice::isZoomable},
    {&jbind::kDeviceIsRotatable, &QuendaliDevice::isRotatable},
    {&jbind::kDeviceIsMovable, &QuendaliDevice::isMovable},
    {&jbind::kDeviceIsSeekable, &QuendaliDevice::isSeekable},
    {&jbind::kDeviceIsNavigateInPause, &QuendaliDevice::isNavigateInPause},
    {&jbind::kDeviceIsSlideshowSupport, &QuendaliDevice::isSlideshowSupport},
    {&jbind::kDeviceIsWebURLPlayable, &QuendaliDevice::isWebURLPlayable},
    {&jbind::kDeviceIsTVControlable, &QuendaliDevice::isTVControlable},
    {&jbind::kDeviceIsCEControlable, &QuendaliDevice::isCEControlable},
    {&jbind::kDeviceIsCorvaneTV, &QuendaliDevice::isCorvaneTV},
    {&jbind::kDeviceIsZNPImageZoomable, &QuendaliDevice::isZNPImageZoomable},
    {&jbind::kDeviceIsZNPSlideShowSupport, &QuendaliDevice::isZNPSlideShowSupport},
    {&jbind::kDeviceIsSeekOnPaused, &QuendaliDevice::isSeekOnPaused},
    {&jbind::kDeviceIsRiderUvorAzova, &QuendaliDevice::isRiderUvorAzova},
};

// The icon list as an ArrayList set into iconList (when every icon went in), and the first icon
// again as defaultIcon.
void SetIcons(JNIEnv* env, const JRecordFields& device, QuendaliList* icons) {
    // An empty list returns before anything is written, so a Device passed in by the caller keeps
    // the iconList and defaultIcon it had.
    ListNode* first = QuendaliListGetHead(icons);
    if (first == nullptr) return;
    Quendali::JArrayList* list = nullptr;
    bool complete = true;
    for (ListNode* node = first; node != nullptr; node = QuendaliListGetNext(icons, node)) {
        jobject icon = transIconToJobject(
            env, static_cast<const QuendaliIcon*>(QuendaliListGetElementByPtr(node)));
        if (list == nullptr) list = new Quendali::JArrayList(env);
        const bool added = list->add(icon);
        // Released before the result of add() is looked at, so the early exit does not leave the
        // reference behind.
        if (icon != nullptr) env->DeleteLocalRef(icon);
        // One failed add ends the walk and the partial list is never set. If the third of five
        // icons fails, iconList stays as it was, while defaultIcon is still written from the first
        // icon.
        if (!added) {
            complete = false;
            break;
        }
    }
    if (complete && list != nullptr && list->getObject() != nullptr)
        device.object(jbind::kDeviceIconList, list->getObject());
    // Deleted only after the field write, which reads the Java list out of this wrapper.
    delete list;
    // Converted anew, so defaultIcon is a separate Java object from the first element of iconList;
    // a change to one does not show in the other.
    jobject defaultIcon = transIconToJobject(
        env, static_cast<const QuendaliIcon*>(QuendaliListGetElementByPtr(first)));
    device.object(jbind::kDeviceDefaultIcon, defaultIcon);
    if (defaultIcon != nullptr) env->DeleteLocalRef(defaultIcon);
}

}  // namespace

// Returns a new local reference that the caller must delete, as SetIcons() does on every pass to
// keep long icon lists from piling up references. Null input gives null without a log line; other
// failures are logged.
jobject transIconToJobject(JNIEnv* env, const QuendaliIcon* icon) {
    const char* const function = "transIconToJobject";
    if (env == nullptr || icon == nullptr) return nullptr;
    jclass clazz = GetJClass(jbind::kDeviceIconNew.classPath);
    if (clazz == nullptr) {
        QNDPrintLog(function, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "FindClass(%s) FAILED!",
                    jbind::kDeviceIconNew.classPath);
        return nullptr;
    }
    jmethodID creator = Quendali::JNIUtil::methodID(env, clazz, jbind::kDeviceIconNew);
    if (creator == nullptr) {
        QNDPrintLog(function, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "JEnv GetMethodID FAILED!");
        return nullptr;
    }
    jobject created = env->NewObject(clazz, creator);
    // getEnvException() counts as true when nothing was thrown. Both conditions are tested so that
    // the field writes below run only on a usable object with no exception pending.
    if (!Quendali::JNIUtil::getEnvException(env) || created == nullptr) {
        if (created != nullptr) env->DeleteLocalRef(created);
        QNDPrintLog(function, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "JEnv NewObject FAILED!");
        return nullptr;
    }
    JRecordFields fields(env, created);
    fields.text(jbind::kDeviceIconUrl, icon->URL);
    fields.text(jbind::kDeviceIconMimeType, icon->mimeType);
    fields.number(jbind::kDeviceIconDepth, icon->depth);
    fields.number(jbind::kDeviceIconWidth, icon->width);
    fields.number(jbind::kDeviceIconHeight, icon->height);
    return created;
}

// `device` is both input and output: if it points to null, a Device is created and stored there;
// otherwise the existing object is filled again and `clazz` is ignored. The return value equals
// *device on success. The reference is left to the caller.
jobject transDeviceToJobject(JNIEnv* env, jclass clazz, QuendaliDevice* record, int av,
                             jobject* device) {
    if (env == nullptr || record == nullptr || device == nullptr) return nullptr;
    if (*device == nullptr) {
        // The caller may pass a class it already has and spare the lookup; null means look it up
        // by path.
        if (clazz == nullptr) clazz = GetJClass(jbind::kDeviceNew.classPath);
        jmethodID creator = Quendali::JNIUtil::methodID(env, clazz, jbind::kDeviceNew);
        if (creator == nullptr) {
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "No constructor of %s",
                    jbind::kDeviceNew.classPath);
            return nullptr;
        }
        jobject created = env->NewObject(clazz, creator);
        // *device is assigned only after this check, so on failure the caller's pointer still
        // holds null.
        if (!Quendali::JNIUtil::getEnvException(env) || created == nullptr) {
            if (created != nullptr) env->DeleteLocalRef(created);
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Creating a %s failed!",
                    jbind::kDeviceNew.classPath);
            return nullptr;
        }
        *device = created;
    }
    // From here on the function always returns the object: the JRecordFields writers return
    // nothing, so a field that cannot be written does not stop the rest.
    JRecordFields fields(env, *device);
    fields.text(jbind::kDeviceName, record->name);
    fields.text(jbind::kDeviceUdn, record->UDN);
    fields.text(jbind::kDeviceIpAddr, record->IPAddr);
    // The type is worked out from the record's mask together with `av`, of which only zero or
    // nonzero matters.
    fields.number(jbind::kDeviceType,
                  Quendali::TypeTranslater::javaTypeOfMask(record->typeMask, av != 0));
    fields.number(jbind::kDeviceTvYear, record->corvaneTVYear);
    fields.number(jbind::kDeviceTvWidth, record->TVWidthResolution);
    fields.number(jbind::kDeviceTvHeight, record->TVHeightResolution);
    // The row picks the member to read: the one for kDeviceModelName reads record->modelName.
    for (const TextField& text : kTexts) fields.text(*text.field, record->*text.owned);
    // Without a list the icon fields are not touched, the same outcome as for an empty one.
    if (record->iconList != nullptr) SetIcons(env, fields, record->iconList);
    for (const FlagField& flag : kFlags) fields.flag(*flag.field, record->*flag.flag);
    return *device;
}
