#include "jni/JQuendaliObject.h"

#include "jni/JQuendaliAttributes.h"
#include "jni/JQuendaliResource.h"
#include "jni/JRecordText.h"
#include "utils/QNDLog.h"

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

bool JQuendaliObject::getThumbnail(JQuendaliThumbnailInfo*& thumbnail) const {
    jobject value = nullptr;
    if (!readObject(jbind::kObjectThumbnail, value)) return false;
    thumbnail = new JQuendaliThumbnailInfo(env_, value);
    thumbnail->adoptObject();
    return true;
}

namespace {

// Appends to a new Java list one object per element of a record chain, made by `toJava`
// (nullptr: logged with `failure` and left out); each element's local reference goes as soon
// as the list holds it.
template <class Record, class ToJava>
void AddChain(JArrayList& list, const Record* chain, ToJava toJava, const char* failure) {
    for (const Record* element = chain; element != nullptr; element = element->next) {
        JObject* wrapper = toJava(*element);
        if (wrapper == nullptr) {
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "%s", failure);
            continue;
        }
        list.add(wrapper->getObject());
        delete wrapper;
    }
}

// Walks a Java list and chains, in order, the records `toRecord` makes of its elements
// (elements that give none are left out). Every element's local reference goes at once.
template <class Record, class Wrapper, class ToRecord>
Record* ChainOf(JNIEnv* env, JArrayList& list, ToRecord toRecord) {
    Record* head = nullptr;
    Record** tail = &head;
    const int count = list.size();
    for (int i = 0; i < count; ++i) {
        jobject element = list.get(i);
        if (element == nullptr) continue;
        Wrapper wrapper(env, element);
        wrapper.adoptObject();
        Record* record = toRecord(wrapper);
        if (record == nullptr) continue;
        *tail = record;
        tail = &record->next;
    }
    return head;
}

}  // namespace

JQuendaliObject* JQuendaliObjectConverter::createJQuendaliObject(JNIEnv* env,
                                                                 const iteminfo& item) {
    if (env == nullptr) return nullptr;
    JQuendaliObject* object = new JQuendaliObject(env);
    if (object->getObject() == nullptr) {
        delete object;
        return nullptr;
    }
    object->setObjectName(item.object_name);
    object->setUpnpClass(item.upnp_class);
    object->setObjectID(item.object_id);
    object->setParentID(item.parent_id);
    object->setDate(item.date);
    object->setChildCount(item.child_count);
    object->setType(item.type);

    const ThumbnailInfo none{};
    JQuendaliThumbnailInfo* thumbnail =
        JQuendaliThumbnailInfoConverter::createJQuendaliThumbnailInfo(
            env, item.thumbnail != nullptr ? *item.thumbnail : none);
    if (thumbnail != nullptr) object->setThumbnail(*thumbnail);
    JQuendaliThumbnailInfoConverter::freeJQuendaliThumbnailInfo(thumbnail);

    // The property chain travels as `attributes`; the element's own XML attributes do not.
    JArrayList properties(env);
    AddChain(
        properties, item.property_list,
        [env](const attributes& pair) {
            return JQuendaliAttributesConverter::createJQuendaliAttributes(env, pair);
        },
        "JQuendaliAttributesConverter::createJQuendaliAttributes failed!");
    object->setAttributes(properties);

    JArrayList resources(env);
    AddChain(
        resources, item.resources,
        [env](const resourceinfo& resource) {
            return JQuendaliResourceConverter::createJQuendaliResource(env, resource);
        },
        "JQuendaliResourceConverter::createJQuendaliResource failed!");
    object->setResources(resources);
    return object;
}

iteminfo* JQuendaliObjectConverter::createCQuendaliObject(JNIEnv* env,
                                                          const JQuendaliObject& object) {
    int type = 0, childCount = 0;
    std::string objectId, objectName, parentId, date, upnpClass;
    object.getType(type);
    object.getChildCount(childCount);
    object.getObjectID(objectId);
    object.getObjectName(objectName);
    object.getParentID(parentId);
    object.getDate(date);
    object.getUpnpClass(upnpClass);

    ThumbnailInfo* thumbnail = nullptr;
    JQuendaliThumbnailInfo* jthumbnail = nullptr;
    if (!object.getThumbnail(jthumbnail)) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "j_thumbnail is NULL !!");
    } else {
        thumbnail = JQuendaliThumbnailInfoConverter::createCQuendaliThumbnailInfo(*jthumbnail);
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
    list = nullptr;
    if (object.getResources(list)) {
        resources = ChainOf<resourceinfo, JQuendaliResource>(
            env, *list, &JQuendaliResourceConverter::createCQuendaliResource);
        delete list;
    }

    iteminfo* item = NewRecord<iteminfo>();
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
    item->property_list = properties;
    item->resources = resources;
    return item;
}

void JQuendaliObjectConverter::freeJQuendaliObject(JQuendaliObject* object) {
    delete object;
}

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
