/*
 * Turns native browse records into Java objects through JNI, with member ids looked up once in the
 * constructor and reused for each object. Control runs from response() down: listOf() walks a
 * record chain and calls object(), resource(), pairAt() or icon() for each element, and these use
 * make() for the instance and the setters for its fields. The frame opened by the constructor
 * holds the references, and finish() or the destructor closes it; framed_ gates creation, so
 * nothing is made before the frame exists or after it is gone. The text slots and the one empty
 * string are shared by all objects of a builder.
 */
#include "jni/JContentBuilder.h"

#include "jni/JNIUtil.h"
#include "jni/JSetter.h"
#include "jni/JString.h"
#include "jni/JavaMemberIds.h"
#include "jni/JniClassTable.h"
#include "utils/QNDLog.h"

#include <cstring>

namespace Quendali {

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

namespace {

// Room in the frame: the shared texts, and what one object holds at a time besides (the result,
// its lists, the element being made and its texts).
constexpr jint kWorkingRefs = 32;

// The rows of JContentBuilder::TextField, OtherField and Kind, in their order.
const JavaMember* const kTextFields[] = {
    &jbind::kObjectId,           &jbind::kObjectParentId,       &jbind::kObjectName,
    &jbind::kObjectDate,         &jbind::kObjectUpnpClass,      &jbind::kResourceUri,
    &jbind::kResourceTransport,  &jbind::kResourceMimeType,     &jbind::kResourceBitrate,
    &jbind::kResourceResolution, &jbind::kResourceProtocolInfo, &jbind::kResourceDuration,
    &jbind::kResourceExtension,  &jbind::kThumbnailResolution,  &jbind::kThumbnailProtocolinfo,
    &jbind::kThumbnailUri,       &jbind::kThumbnailSize,        &jbind::kServerIconUrl,
    &jbind::kServerIconMimeType, &jbind::kServerIconWidth,      &jbind::kServerIconHeight,
    &jbind::kServerIconDepth,    &jbind::kAttributesName,       &jbind::kAttributesValue,
};
// Indexed by OtherField for both the cached id and the name used by the fallback through JSetter,
// so a row in the wrong place would write a value into another field: kResourceSizeField is 5 and
// must find kResourceSize at index 5.
const JavaMember* const kOtherFields[] = {
    &jbind::kObjectChildCount,     &jbind::kObjectType,          &jbind::kObjectAttributes,
    &jbind::kObjectResources,      &jbind::kObjectThumbnail,     &jbind::kResourceSize,
    &jbind::kObjectsReturnedCount, &jbind::kObjectsMatchedCount, &jbind::kObjectsUpdateId,
    &jbind::kObjectsObjects,       &jbind::kObjectsIcons,
};
// Each row supplies both the class path and the constructor of its Kind, so classes_[k] and
// creators_[k] belong together as long as both are filled from the same row.
const JavaMember* const kKinds[] = {
    &jbind::kObjectNew,    &jbind::kResourceNew,        &jbind::kAttributesNew,
    &jbind::kThumbnailNew, &jbind::kObjectsResponseNew, &jbind::kServerIconNew,
};

// Works on every record type that links its elements through a `next` pointer; a null chain counts
// as 0, which later gives an empty Java list rather than null.
template <class Record>
int Length(const Record* chain) {
    int count = 0;
    for (; chain != nullptr; chain = chain->next) ++count;
    return count;
}

}  // namespace

JContentBuilder::JContentBuilder(JNIEnv* env) {
    // These checks catch a row added on one side only. They compare counts, not order, so two
    // swapped rows still compile.
    static_assert(sizeof(kTextFields) / sizeof(kTextFields[0]) == kTextFieldCount, "text rows");
    static_assert(sizeof(kOtherFields) / sizeof(kOtherFields[0]) == kOtherFieldCount, "rows");
    static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == kKindCount, "class rows");
    if (env == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid input with NULL pointer!");
        return;
    }
    // Capacity is 24 text fields plus 2 texts for each of 8 pair positions, 40 slots in all, and
    // 32 working references on top: 72. A new code path that keeps more references alive at once
    // needs a larger kWorkingRefs.
    if (env->PushLocalFrame(kSlotCount + kWorkingRefs) != JNI_OK) {
        // A failed push leaves an OutOfMemoryError pending, which has to be dealt with before
        // other JNI calls. framed_ stays false, so the destructor will not pop a frame that was
        // never pushed.
        JNIUtil::getEnvException(env);
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "No room for the local references of a conversion");
        return;
    }
    env_ = env;
    framed_ = true;
    buffer_ = &Utf16Buffer::ofThisThread();
    // A class or constructor that is not found stays null here and is reported by make() when an
    // object of that kind is wanted, so the other kinds still work.
    for (int k = 0; k < kKindCount; ++k) {
        classes_[k] = GetJClass(kKinds[k]->classPath);
        creators_[k] = TableMethodID(env, *kKinds[k]);
    }
    list_class_ = GetJClass(jbind::kArrayListNew.classPath);
    list_sized_ = TableMethodID(env, jbind::kArrayListNewSized);
    // Either constructor does for newList(), because the capacity is only a hint.
    if (list_sized_ == nullptr) list_sized_ = TableMethodID(env, jbind::kArrayListNew);
    list_add_ = TableMethodID(env, jbind::kArrayListAdd);
    // A null id is kept as a marker: setText(), setInt() and setHandedOver() test it and go
    // through JSetter by field name instead.
    for (int f = 0; f < kTextFieldCount; ++f) text_ids_[f] = TableFieldID(env, *kTextFields[f]);
    for (int f = 0; f < kOtherFieldCount; ++f) other_ids_[f] = TableFieldID(env, *kOtherFields[f]);
}

JContentBuilder::~JContentBuilder() {
    // After an earlier finish() this does nothing; otherwise the frame is dropped with everything
    // in it and no result survives.
    finish(nullptr);
}

// The flag is cleared before the pop so that a second call, or the destructor, cannot pop a frame
// belonging to the caller. PopLocalFrame frees all the builder's references, shared texts
// included, and returns `result` as a new reference in the outer frame; the old value of `result`
// must not be used afterwards.
jobject JContentBuilder::finish(jobject result) {
    if (!framed_) return nullptr;
    framed_ = false;
    return env_->PopLocalFrame(result);
}

// Gives a local reference in the builder's frame, or null with the reason logged. The framed_ test
// comes first because env_ is null when the constructor gave up.
jobject JContentBuilder::make(Kind kind) {
    if (!framed_) return nullptr;
    const char* path = kKinds[kind]->classPath;
    if (classes_[kind] == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Get jclass of [ %s ] failed!", path);
        return nullptr;
    }
    if (creators_[kind] == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Get jmethodID of [ %s ] creator failed!", path);
        return nullptr;
    }
    const jvalue none{};
    jobject created = env_->NewObjectA(classes_[kind], creators_[kind], &none);
    // getEnvException() is read as true when no exception was pending, the opposite sense to
    // clearException() further down; mixing them up would turn successes into failures.
    if (!JNIUtil::getEnvException(env_) || created == nullptr) {
        if (created != nullptr) env_->DeleteLocalRef(created);
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Creating an object of [ %s ] failed!", path);
        return nullptr;
    }
    return created;
}

// The count sizes the list only; elements are added afterwards. The caller owns the returned
// reference and releases it, usually through setHandedOver().
jobject JContentBuilder::newList(int count) {
    const char* path = jbind::kArrayListNew.classPath;
    if (list_class_ == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Get jclass of [ %s ] failed!", path);
        return nullptr;
    }
    if (list_sized_ == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Get jmethodID of [ %s ] creator failed!", path);
        return nullptr;
    }
    // The no-argument constructor ignores the count, when it is the one found. (The argument
    // arrays spare the JNI the walk of a variable argument list.)
    jvalue size;
    size.i = count;
    jobject list = env_->NewObjectA(list_class_, list_sized_, &size);
    if (!JNIUtil::getEnvException(env_) || list == nullptr) {
        if (list != nullptr) env_->DeleteLocalRef(list);
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Creating an object of [ %s ] failed!", path);
        return nullptr;
    }
    return list;
}

// The list keeps its own hold on the element, so the caller still has to delete its local
// reference.
bool JContentBuilder::add(jobject list, jobject element) {
    if (list == nullptr) return false;
    if (list_add_ == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "JArrayList get the method id of [%s, %s] failed!",
                jbind::kArrayListAdd.name, jbind::kArrayListAdd.signature);
        return false;
    }
    jvalue arg;
    arg.l = element;
    const jboolean added = env_->CallBooleanMethodA(list, list_add_, &arg);
    // The exception is checked first, since the returned boolean means nothing when the Java call
    // threw.
    return JNIUtil::getEnvException(env_) && added == JNI_TRUE;
}

jobjectArray JContentBuilder::newArray(int count, Kind kind) {
    // With 0 or 1 element an array would not save a call, so null sends listOf() to add().
    if (count < 2 || classes_[kind] == nullptr) return nullptr;
    // The flag records the attempt, not its success, so a failed lookup is not repeated for every
    // list of the conversion.
    if (!add_all_looked_up_) {
        add_all_looked_up_ = true;
        collections_ = env_->FindClass(jbind::kCollectionsAddAll.classPath);
        if (collections_ == nullptr) JNIUtil::clearException(env_);
        add_all_ = JNIUtil::methodID(env_, collections_, jbind::kCollectionsAddAll);
    }
    if (add_all_ == nullptr) return nullptr;
    jobjectArray array = env_->NewObjectArray(count, classes_[kind], nullptr);
    // Here true means that an exception was pending and has been cleared. Falling back to null
    // costs only speed, as the elements then go in singly.
    if (JNIUtil::clearException(env_) && array != nullptr) {
        env_->DeleteLocalRef(array);
        array = nullptr;
    }
    return array;
}

void JContentBuilder::addAll(jobject list, jobjectArray array, int filled, int count) {
    // The array may go in whole only when it is full, because its unfilled tail holds nulls that
    // would become list elements. With a count of 3 and one element failed, `filled` is 2 and only
    // indexes 0 and 1 are added below.
    if (filled == count) {
        jvalue args[2];
        args[0].l = list;
        args[1].l = array;
        env_->CallStaticBooleanMethodA(collections_, add_all_, args);
        JNIUtil::getEnvException(env_);
        return;
    }
    // Elements were left out (rare): the others go in one by one.
    for (int i = 0; i < filled; ++i) {
        jobject element = env_->GetObjectArrayElement(array, i);
        add(list, element);
        if (element != nullptr) env_->DeleteLocalRef(element);
    }
}

template <class Record, class Make>
jobject JContentBuilder::listOf(const Record* chain, Kind kind, Make make, const char* failure) {
    // The chain is walked twice, first to size the list and array, then to convert, so it must not
    // change in between.
    const int count = Length(chain);
    jobject list = newList(count);
    if (list == nullptr) return nullptr;
    // Two elements or more go in with one call into Java rather than one each.
    jobjectArray array = newArray(count, kind);
    int filled = 0;
    for (const Record* element = chain; element != nullptr; element = element->next) {
        jobject made = make(*element);
        // `filled` does not advance for a skipped element, so the array stays packed from index 0
        // and chain order is kept.
        if (made == nullptr) {
            if (failure != nullptr) QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "%s", failure);
            continue;
        }
        if (array != nullptr)
            env_->SetObjectArrayElement(array, filled, made);
        else
            add(list, made);
        ++filled;
        // Released on each pass so that a long chain uses a constant number of references; the
        // array or list keeps the object alive.
        env_->DeleteLocalRef(made);
    }
    if (array != nullptr) {
        addAll(list, array, filled, count);
        env_->DeleteLocalRef(array);
    }
    return list;
}

jstring JContentBuilder::empty() {
    // Made on first use and owned by the builder until the frame closes. A failed creation leaves
    // it null, and the next call tries again.
    if (empty_ == nullptr) {
        empty_ = env_->NewStringUTF("");
        JNIUtil::clearException(env_);
    }
    return empty_;
}

jstring JContentBuilder::shared(int slot, const char* value) {
    if (value == nullptr || value[0] == '\0') return empty();
    SharedText& kept = slots_[slot];
    // Pointer equality is tried first as the cheap case. If successive resources carry
    // "video/mp4", the first call converts it and the next ones return the same string; a
    // following "audio/mpeg" replaces it in the slot.
    if (kept.text != nullptr && (kept.value == value || std::strcmp(kept.value, value) == 0))
        return kept.text;
    jstring made = JString::convertChar2JString(env_, value, std::strlen(value), *buffer_);
    // Java objects that already received the old string hold it themselves, so only the slot's
    // reference goes. This keeps each slot at one reference however many values pass through it.
    if (kept.text != nullptr) env_->DeleteLocalRef(kept.text);
    kept.value = made != nullptr ? value : nullptr;
    kept.text = made;
    return made;
}

void JContentBuilder::setText(jobject object, TextField field, const char* value, int slot) {
    if (text_ids_[field] == nullptr) {
        JSetter::setJStringField(env_, object, kTextFields[field]->name, value);
        return;
    }
    // A text from a slot is not deleted here, since the slot may hand it out again; the unshared
    // text below is deleted once the field holds it.
    if (slot >= 0) {
        env_->SetObjectField(object, text_ids_[field], shared(slot, value));
        return;
    }
    if (value == nullptr || value[0] == '\0') {
        env_->SetObjectField(object, text_ids_[field], empty());
        return;
    }
    jstring text = JString::convertChar2JString(env_, value, std::strlen(value), *buffer_);
    env_->SetObjectField(object, text_ids_[field], text);
    if (text != nullptr) env_->DeleteLocalRef(text);
}

void JContentBuilder::setInt(jobject object, OtherField field, jint value) {
    if (other_ids_[field] == nullptr) {
        JSetter::setJIntField(env_, object, kOtherFields[field]->name, value);
        return;
    }
    env_->SetIntField(object, other_ids_[field], value);
}

// Consumes `value`: the reference is deleted whichever way the field was written, so callers must
// not touch it afterwards. A null value is written as it is, as when a list could not be made.
void JContentBuilder::setHandedOver(jobject object, OtherField field, jobject value) {
    if (other_ids_[field] == nullptr)
        JSetter::setJObjectField(env_, object, kOtherFields[field]->name,
                                 kOtherFields[field]->signature, value);
    else
        env_->SetObjectField(object, other_ids_[field], value);
    if (value != nullptr) env_->DeleteLocalRef(value);
}

jobject JContentBuilder::response(const browselist& list) {
    jobject response = make(kResponseKind);
    if (response == nullptr) return nullptr;
    setInt(response, kReturnedCountField, list.number_returned);
    setInt(response, kMatchedCountField, list.total_matches);
    setInt(response, kUpdateIdField, list.update_id);

    jobject objects = listOf(
        list.items, kObjectKind, [this](const iteminfo& item) { return object(item); },
        "JQuendaliObjectConverter::createJQuendaliObject failed!");
    // No failure text is passed, since icon() logs its own failures at debug level.
    jobject icons = listOf(
        list.icons, kIconKind, [this](const server_device_icon& i) { return icon(i); }, nullptr);
    setHandedOver(response, kObjectsField, objects);
    setHandedOver(response, kIconsField, icons);
    return response;
}

jobject JContentBuilder::object(const iteminfo& item) {
    jobject object = make(kObjectKind);
    if (object == nullptr) return nullptr;
    setText(object, kObjectNameText, item.object_name, kObjectNameText);
    setText(object, kUpnpClassText, item.upnp_class, kUpnpClassText);
    setText(object, kObjectIdText, item.object_id, kObjectIdText);
    setText(object, kParentIdText, item.parent_id, kParentIdText);
    setText(object, kDateText, item.date, kDateText);
    setInt(object, kChildCountField, item.child_count);
    setInt(object, kTypeField, item.type);

    // A record without a thumbnail gets one built from null texts, each of which setText() turns
    // into "". If the object itself cannot be made, the field is left as the Java constructor set
    // it.
    const ThumbnailInfo none{};
    jobject thumb = thumbnail(item.thumbnail != nullptr ? *item.thumbnail : none);
    if (thumb != nullptr) setHandedOver(object, kThumbnailField, thumb);

    // The property chain travels as `attributes`; the element's own XML attributes do not.
    int position = 0;
    // The position advances for each pair of the chain, even one that fails, and starts again at 0
    // for the next object, so equal positions in neighbouring objects meet in the same slots.
    jobject properties = listOf(
        item.property_list, kPairKind,
        [this, &position](const attributes& pair) { return pairAt(pair, position++); },
        "JQuendaliAttributesConverter::createJQuendaliAttributes failed!");
    setHandedOver(object, kAttributesField, properties);

    jobject resources = listOf(
        item.resources, kResourceKind, [this](const resourceinfo& r) { return resource(r); },
        "JQuendaliResourceConverter::createJQuendaliResource failed!");
    setHandedOver(object, kResourcesField, resources);
    return object;
}

jobject JContentBuilder::resource(const resourceinfo& resource) {
    jobject made = make(kResourceKind);
    if (made == nullptr) return nullptr;
    setText(made, kProtocolInfoText, resource.protocol_info, kProtocolInfoText);
    setText(made, kResolutionText, resource.resolution, kResolutionText);
    setText(made, kTransportText, resource.transport, kTransportText);
    setText(made, kMimeTypeText, resource.mime_type, kMimeTypeText);
    setText(made, kDurationText, resource.duration, kDurationText);
    setText(made, kBitrateText, resource.bitrate, kBitrateText);
    setText(made, kExtensionText, resource.extension, kExtensionText);
    setText(made, kResourceUriText, resource.uri, kResourceUriText);
    // The size is a Java long, which setInt() cannot carry, so the choice between cached id and
    // lookup by name is repeated here.
    if (other_ids_[kResourceSizeField] == nullptr)
        JSetter::setJLongField(env_, made, jbind::kResourceSize.name, resource.size);
    else
        env_->SetLongField(made, other_ids_[kResourceSizeField], static_cast<jlong>(resource.size));
    return made;
}

jobject JContentBuilder::pair(const attributes& pair) {
    // The first position past the shared range, so a pair made on its own does not use the slots.
    return pairAt(pair, kPairPositions);
}

jobject JContentBuilder::pairAt(const attributes& pair, int position) {
    jobject made = make(kPairKind);
    if (made == nullptr) return nullptr;
    const bool kept = position < kPairPositions;
    // Position 0 uses slots 24 and 25 and position 7 uses 38 and 39, the last of the 40. From
    // position 8 on, -1 asks setText() for an unshared string, which keeps the index inside
    // slots_.
    setText(made, kPairNameText, pair.name, kept ? kTextFieldCount + 2 * position : -1);
    setText(made, kPairValueText, pair.value, kept ? kTextFieldCount + 2 * position + 1 : -1);
    return made;
}

jobject JContentBuilder::thumbnail(const ThumbnailInfo& thumbnail) {
    jobject made = make(kThumbnailKind);
    if (made == nullptr) return nullptr;
    setText(made, kThumbnailProtocolinfoText, thumbnail.protocol_info, kThumbnailProtocolinfoText);
    setText(made, kThumbnailResolutionText, thumbnail.resolution, kThumbnailResolutionText);
    setText(made, kThumbnailUriText, thumbnail.uri, kThumbnailUriText);
    setText(made, kThumbnailSizeText, thumbnail.size, kThumbnailSizeText);
    return made;
}

jobject JContentBuilder::icon(const server_device_icon& icon) {
    // Creation is spelled out here instead of calling make() because failures are logged at debug
    // level and an exception is cleared through clearException().
    if (!framed_) return nullptr;
    if (classes_[kIconKind] == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "FindClass(%s) FAILED!",
                kKinds[kIconKind]->classPath);
        return nullptr;
    }
    if (creators_[kIconKind] == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "JEnv GetMethodID FAILED!");
        return nullptr;
    }
    const jvalue none{};
    jobject made = env_->NewObjectA(classes_[kIconKind], creators_[kIconKind], &none);
    if (JNIUtil::clearException(env_) || made == nullptr) {
        if (made != nullptr) env_->DeleteLocalRef(made);
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "JEnv NewObject FAILED!");
        return nullptr;
    }
    setText(made, kIconUrlText, icon.url, kIconUrlText);
    setText(made, kIconMimeTypeText, icon.mime_type, kIconMimeTypeText);
    setText(made, kIconDepthText, icon.depth, kIconDepthText);
    setText(made, kIconWidthText, icon.width, kIconWidthText);
    setText(made, kIconHeightText, icon.height, kIconHeightText);
    return made;
}

}  // namespace Quendali
