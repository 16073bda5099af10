#ifndef QND_JNI_JCONTENTBUILDER_H
#define QND_JNI_JCONTENTBUILDER_H

#include "flat_api/FlatRecords.h"
#include "jni/JavaBindings.h"
#include "jni/Utf16Buffer.h"
#include "utils/QNDUncopyable.h"

#include <jni.h>

namespace Quendali {

/// Makes the Java content objects of one conversion (a browse result with its QuendaliObjects,
/// or one object, resource, attribute pair, thumbnail or icon) on the calling thread, with the
/// mapping of the content converters (JQuendaliObjectConverter and its family, whose to-Java
/// functions are built on it). What it spares per object:
///  - every member id is looked up once, when the builder is made;
///  - texts are decoded in the thread's buffer, fetched once;
///  - a text equal to the one the same field (or attribute position) got last shares its Java
///    string, and every empty or missing text is one "" (strings cannot change, so the Java side
///    reads the same values); lists are made with room for their elements.
/// The builder works inside a local frame of its own: every reference it makes goes at
/// finish(), which hands one result out of the frame, or at its end. The texts it shares are
/// compared with the record texts they came from, so the records must outlive the builder.
/// A class without one of the fields is written through JSetter, which looks the field up by
/// name and logs it; objects that cannot be made are logged as the wrappers log them.
class JContentBuilder : private QNDUncopyable {
  public:
    /// Looks the ids up and opens the frame; nothing is made when `env` is null or the frame
    /// cannot be had (then every call gives null).
    explicit JContentBuilder(JNIEnv* env);
    /// Closes the frame if finish() did not.
    ~JContentBuilder();

    /// A new GetObjectsResponse of the record: counters, one QuendaliObject per item and one
    /// ServerDeviceIcon per icon, in chain order; elements that cannot be made are left out
    /// (objects logged). A local reference in the frame; null when it cannot be made.
    jobject response(const browselist& list);
    /// A new QuendaliObject: texts ("" for null), counts, a thumbnail (four empty texts when the
    /// record has none), the property chain as `attributes` and the resources; elements that
    /// cannot be made are logged and left out.
    jobject object(const iteminfo& item);
    /// A new QuendaliResource, QuendaliAttributes, QuendaliThumbnailInfo of the record.
    jobject resource(const resourceinfo& resource);
    jobject pair(const attributes& pair);
    jobject thumbnail(const ThumbnailInfo& thumbnail);
    /// A new ServerDeviceIcon; null (logged at debug level as the icon converter logs it) when
    /// it cannot be made.
    jobject icon(const server_device_icon& icon);

    /// Closes the frame, handing `result` (one of this builder's references, or null) out of it
    /// as a new local reference of the caller's. Later calls make nothing.
    jobject finish(jobject result);

  private:
    // The string fields, in the order of kTextFields (JContentBuilder.cpp); each is also the
    // slot of the text it got last.
    enum TextField {
        kObjectIdText,
        kParentIdText,
        kObjectNameText,
        kDateText,
        kUpnpClassText,
        kResourceUriText,
        kTransportText,
        kMimeTypeText,
        kBitrateText,
        kResolutionText,
        kProtocolInfoText,
        kDurationText,
        kExtensionText,
        kThumbnailResolutionText,
        kThumbnailProtocolinfoText,
        kThumbnailUriText,
        kThumbnailSizeText,
        kIconUrlText,
        kIconMimeTypeText,
        kIconWidthText,
        kIconHeightText,
        kIconDepthText,
        kPairNameText,
        kPairValueText,
        kTextFieldCount
    };
    // The other fields, in the order of kOtherFields.
    enum OtherField {
        kChildCountField,
        kTypeField,
        kAttributesField,
        kResourcesField,
        kThumbnailField,
        kResourceSizeField,
        kReturnedCountField,
        kMatchedCountField,
        kUpdateIdField,
        kObjectsField,
        kIconsField,
        kOtherFieldCount
    };
    // The classes made, in the order of kKinds.
    enum Kind {
        kObjectKind,
        kResourceKind,
        kPairKind,
        kThumbnailKind,
        kResponseKind,
        kIconKind,
        kKindCount
    };
    // Attribute pairs at these first positions of a chain share their texts with the pair at the
    // same position of the object before.
    static constexpr int kPairPositions = 8;
    static constexpr int kSlotCount = kTextFieldCount + 2 * kPairPositions;

    struct SharedText {
        const char* value = nullptr;  // the record text it was made of
        jstring text = nullptr;
    };

    jobject make(Kind kind);
    jobject newList(int count);
    bool add(jobject list, jobject element);
    // A new list of what `make` gives for the elements of a chain, in order; an element it gives
    // nothing for is logged with `failure` (unless null) and left out.
    template <class Record, class Make>
    jobject listOf(const Record* chain, Kind kind, Make make, const char* failure);
    // An array for the elements of a list of `count` (null: they go in one by one).
    jobjectArray newArray(int count, Kind kind);
    void addAll(jobject list, jobjectArray array, int filled, int count);
    jobject pairAt(const attributes& pair, int position);
    // The Java string of a text for `slot`, owned by the slot (the caller does not delete it).
    jstring shared(int slot, const char* value);
    jstring empty();
    void setText(jobject object, TextField field, const char* value, int slot = -1);
    void setInt(jobject object, OtherField field, jint value);
    // Writes an object field with one of the builder's references, which goes afterwards.
    void setHandedOver(jobject object, OtherField field, jobject value);

    JNIEnv* env_ = nullptr;
    bool framed_ = false;
    Utf16Buffer* buffer_ = nullptr;
    jclass classes_[kKindCount] = {};
    jmethodID creators_[kKindCount] = {};
    jclass list_class_ = nullptr;
    jmethodID list_sized_ = nullptr;
    jmethodID list_add_ = nullptr;
    bool add_all_looked_up_ = false;
    jclass collections_ = nullptr;
    jmethodID add_all_ = nullptr;
    jfieldID text_ids_[kTextFieldCount] = {};
    jfieldID other_ids_[kOtherFieldCount] = {};
    SharedText slots_[kSlotCount];
    jstring empty_ = nullptr;
};

}  // namespace Quendali

#endif
