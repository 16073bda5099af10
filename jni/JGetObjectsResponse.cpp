#include "jni/JGetObjectsResponse.h"

#include "jni/JNIUtil.h"
#include "jni/JQuendaliObject.h"
#include "jni/JRecordText.h"
#include "jni/JSetter.h"
#include "jni/JniClassTable.h"
#include "utils/QNDLog.h"

namespace Quendali {

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

JGetObjectsResponse* JGetObjectsResponseConverter::createJGetObjectsResponse(
    JNIEnv* env, const browselist& list) {
    if (env == nullptr) return nullptr;
    JGetObjectsResponse* response = new JGetObjectsResponse(env);
    if (response->getObject() == nullptr) {
        delete response;
        return nullptr;
    }
    response->setReturnedCount(list.number_returned);
    response->setMatchedCount(list.total_matches);
    response->setUpddateID(list.update_id);

    JArrayList objects(env);
    for (const iteminfo* item = list.items; item != nullptr; item = item->next) {
        JQuendaliObject* object = JQuendaliObjectConverter::createJQuendaliObject(env, *item);
        if (object == nullptr) {
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                    "JQuendaliObjectConverter::createJQuendaliObject failed!");
            continue;
        }
        objects.add(object->getObject());
        JQuendaliObjectConverter::freeJQuendaliObject(object);
    }
    JArrayList icons(env);
    for (const server_device_icon* icon = list.icons; icon != nullptr; icon = icon->next) {
        jobject javaIcon = transServerDeviceIconToJobject(env, icon);
        if (javaIcon == nullptr) continue;
        icons.add(javaIcon);
        env->DeleteLocalRef(javaIcon);
    }
    response->setObjectList(objects);
    response->setIconList(icons);
    return response;
}

jobject JGetObjectsResponseConverter::transServerDeviceIconToJobject(
    JNIEnv* env, const server_device_icon* icon) {
    if (env == nullptr || icon == nullptr) return nullptr;
    jclass clazz = GetJClass(jbind::kServerIconNew.classPath);
    if (clazz == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "FindClass(%s) FAILED!",
                jbind::kServerIconNew.classPath);
        return nullptr;
    }
    jmethodID creator = JNIUtil::methodID(env, clazz, jbind::kServerIconNew);
    if (creator == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "JEnv GetMethodID FAILED!");
        return nullptr;
    }
    jobject object = env->NewObject(clazz, creator);
    if (JNIUtil::clearException(env) || object == nullptr) {
        if (object != nullptr) env->DeleteLocalRef(object);
        QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "JEnv NewObject FAILED!");
        return nullptr;
    }
    JSetter::setJStringField(env, object, jbind::kServerIconUrl.name, icon->url);
    JSetter::setJStringField(env, object, jbind::kServerIconMimeType.name, icon->mime_type);
    JSetter::setJStringField(env, object, jbind::kServerIconDepth.name, icon->depth);
    JSetter::setJStringField(env, object, jbind::kServerIconWidth.name, icon->width);
    JSetter::setJStringField(env, object, jbind::kServerIconHeight.name, icon->height);
    return object;
}

browselist* JGetObjectsResponseConverter::createCGetObjectsResponse(
    JNIEnv* env, const JGetObjectsResponse& response) {
    int returned = 0, matched = 0, updateId = 0;
    JArrayList* objects = nullptr;
    if (!response.getReturnedCount(returned) || !response.getMatchedCount(matched) ||
        !response.getUpddateID(updateId) || !response.getObjectList(objects))
        return nullptr;
    browselist* record = NewRecord<browselist>();
    if (record != nullptr) {
        record->number_returned = returned;
        record->total_matches = matched;
        record->update_id = updateId;
        iteminfo** tail = &record->items;
        const int count = objects->size();
        for (int i = 0; i < count; ++i) {
            jobject element = objects->get(i);
            if (element == nullptr) continue;
            JQuendaliObject object(env, element);
            object.adoptObject();
            iteminfo* item = JQuendaliObjectConverter::createCQuendaliObject(env, object);
            if (item == nullptr) continue;
            *tail = item;
            tail = &item->next;
        }
    }
    delete objects;
    return record;
}

JGetObjectsResponse* JGetObjectsResponseConverter::wrapJGetObjectsResponse(JNIEnv* env,
                                                                           jobject response) {
    return new JGetObjectsResponse(env, response);
}

void JGetObjectsResponseConverter::freeJGetObjectsResponse(JGetObjectsResponse* response) {
    delete response;
}

void JGetObjectsResponseConverter::freeCGetObjectsResponse(browselist* list) {
    if (list == nullptr) return;
    for (iteminfo* item = list->items; item != nullptr;) {
        iteminfo* next = item->next;
        JQuendaliObjectConverter::freeCQuendaliObject(item);
        item = next;
    }
    FreeText(list->server_name);
    std::free(list);
}

}  // namespace Quendali
