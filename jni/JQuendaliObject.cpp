/*
 * Converts a media object, with its thumbnail, attributes and resources, between the flat record
 * and Java. Towards Java, one content builder makes the whole object. Towards C, the plain fields
 * are read first, the nested parts become records through their own converters, and the item
 * record is allocated last and takes them all over. Freeing an item therefore releases the nested
 * records too.
 */
#include "jni/JQuendaliObject.h"

#include "jni/JContentBuilder.h"
#include "jni/JQuendaliAttributes.h"
#include "jni/JQuendaliResource.h"
#include "jni/JRecordText.h"
#include "utils/QNDLog.h"

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

// A null field still succeeds: the new wrapper then holds no object, and adoptObject leaves it
// owning nothing. On false the output pointer is not touched.
bool JQuendaliObject::getThumbnail(JQuendaliThumbnailInfo*& thumbnail) const {
    jobject value = nullptr;
    if (!readObject(jbind::kObjectThumbnail, value)) return false;
    thumbnail = new JQuendaliThumbnailInfo(env_, value);
    thumbnail->adoptObject();
    return true;
}

namespace {

// Walks a Java list and chains, in order, the records `toRecord` makes of its elements
// (elements that give none are left out). Every element's local reference goes at once.
template <class Record, class Wrapper, class ToRecord>
Record* ChainOf(JNIEnv* env, JArrayList& list, ToRecord toRecord) {
    Record* head = nullptr;
    // Points at the link to fill next, first the head and then the last record's next, so the
    // first record needs no special case. If A and C give records and B gives none, head leads to
    // A and A's next to C.
    Record** tail = &head;
    const int count = list.size();
    for (int i = 0; i < count; ++i) {
        jobject element = list.get(i);
        if (element == nullptr) continue;
        Wrapper wrapper(env, element);
        // The wrapper lives for one pass, so its destructor drops the element's reference on the
        // continue path too. Without this a long list would pile up local references until the
        // native call returns.
        wrapper.adoptObject();
        Record* record = toRecord(wrapper);
        if (record == nullptr) continue;
        *tail = record;
        // NewRecord zeroes the record, so the last one's next is already null and ends the chain.
        tail = &record->next;
    }
    return head;
}

}  // namespace

JQuendaliObject* JQuendaliObjectConverter::createJQuendaliObject(JNIEnv* env,
                                                                 const iteminfo& item) {
    if (env == nullptr) return nullptr;
    JContentBuilder builder(env);
    jobject made = builder.finish(builder.object(item));
    if (made == nullptr) return nullptr;
    JQuendaliObject* object = new JQuendaliObject(env, made);
    object->adoptObject();
    return object;
}

iteminfo* JQuendaliObjectConverter::createCQuendaliObject(JNIEnv* env,
                                                          const JQuendaliObject& object) {
    int type = 0, childCount = 0;
    std::string objectId, objectName, parentId, date, upnpClass;
    // The results of these reads are ignored: one unreadable field does not stop the conversion.
    object.getType(type);
    object.getChildCount(childCount);
    object.getObjectID(objectId);
    object.getObjectName(objectName);
    object.getParentID(parentId);
    object.getDate(date);
    object.getUpnpClass(upnpClass);

    ThumbnailInfo* thumbnail = nullptr;
    JQuendaliThumbnailInfo* jthumbnail = nullptr;
    // False means the field could not be read at all. A field that is merely null takes the other
    // branch with an empty wrapper.
    if (!object.getThumbnail(jthumbnail)) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "j_thumbnail is NULL !!");
    } else {
        thumbnail = JQuendaliThumbnailInfoConverter::createCQuendaliThumbnailInfo(*jthumbnail);
        // The record has its own copies of the texts, so the wrapper and its Java reference can go
        // now.
        delete jthumbnail;
    }

    attributes* properties = nullptr;
    JArrayList* list = nullptr;
    if (object.getAttributes(list)) {
        properties = ChainOf<attributes, JQuendaliAttributes>(
            env, *list, &JQuendaliAttributesConverter::createCQuendaliAttributes);
        delete list;
    }
    resourceinfo* resources = nullptr;
    // Cleared because it still holds the address of the attributes wrapper, which may just have
    // been deleted.
    list = nullptr;
    if (object.getResources(list)) {
        resources = ChainOf<resourceinfo, JQuendaliResource>(
            env, *list, &JQuendaliResourceConverter::createCQuendaliResource);
        delete list;
    }

    iteminfo* item = NewRecord<iteminfo>();
    // The nested records have no owner yet, so they are released here; each of these free
    // functions accepts null.
    if (item == nullptr) {
        JQuendaliThumbnailInfoConverter::freeCQuendaliThumbnailInfo(thumbnail);
        JQuendaliAttributesConverter::freeCQuendaliAttributeList(properties);
        JQuendaliResourceConverter::freeCQuendaliResourceList(resources);
        return nullptr;
    }
    item->type = type;
    item->child_count = childCount;
    item->object_id = DupNonEmpty(objectId);
    item->parent_id = DupNonEmpty(parentId);
    item->object_name = DupNonEmpty(objectName);
    item->date = DupNonEmpty(date);
    item->upnp_class = DupNonEmpty(upnpClass);
    item->thumbnail = thumbnail;
    // From here the item owns both chains. Its attribute_list and next stay null from the zeroed
    // allocation.
    item->property_list = properties;
    item->resources = resources;
    return item;
}

void JQuendaliObjectConverter::freeJQuendaliObject(JQuendaliObject* object) {
    delete object;
}

// When items are chained, read next before this call, since the record that holds it is freed.
void JQuendaliObjectConverter::freeCQuendaliObject(iteminfo* item) {
    if (item == nullptr) return;
    FreeText(item->object_id);
    FreeText(item->parent_id);
    FreeText(item->object_name);
    FreeText(item->date);
    FreeText(item->upnp_class);
    JQuendaliThumbnailInfoConverter::freeCQuendaliThumbnailInfo(item->thumbnail);
    JQuendaliAttributesConverter::freeCQuendaliAttributeList(item->property_list);
    JQuendaliAttributesConverter::freeCQuendaliAttributeList(item->attribute_list);
    JQuendaliResourceConverter::freeCQuendaliResourceList(item->resources);
    std::free(item);
}

}  // namespace Quendali
