/*
 * Converts browse results between the flat record and the Java response. Towards Java, a
 * JContentBuilder makes the objects and a wrapper takes over the finished reference; from Java,
 * the counters and the list are read first and the items are then linked into a new chain. The two
 * free methods are not interchangeable: one deletes a wrapper, the other walks a record's chain.
 */
#include "jni/JGetObjectsResponse.h"

#include "jni/JContentBuilder.h"
#include "jni/JQuendaliObject.h"
#include "jni/JRecordText.h"

namespace Quendali {

JGetObjectsResponse* JGetObjectsResponseConverter::createJGetObjectsResponse(
    JNIEnv* env, const browselist& list) {
    if (env == nullptr) return nullptr;
    JContentBuilder builder(env);
    jobject made = builder.finish(builder.response(list));
    if (made == nullptr) return nullptr;
    JGetObjectsResponse* response = new JGetObjectsResponse(env, made);
    // The wrapping constructor leaves the object with its caller; adopting it makes the wrapper's
    // destructor release the reference.
    response->adoptObject();
    return response;
}

jobject JGetObjectsResponseConverter::transServerDeviceIconToJobject(
    JNIEnv* env, const server_device_icon* icon) {
    if (env == nullptr || icon == nullptr) return nullptr;
    JContentBuilder builder(env);
    return builder.finish(builder.icon(*icon));
}

browselist* JGetObjectsResponseConverter::createCGetObjectsResponse(
    JNIEnv* env, const JGetObjectsResponse& response) {
    int returned = 0, matched = 0, updateId = 0;
    JArrayList* objects = nullptr;
    // The list is read last because getObjectList allocates a wrapper: when a counter fails, the
    // return leaves nothing to delete.
    if (!response.getReturnedCount(returned) || !response.getMatchedCount(matched) ||
        !response.getUpddateID(updateId) || !response.getObjectList(objects))
        return nullptr;
    browselist* record = NewRecord<browselist>();
    // A failed allocation skips the filling but still reaches the delete below, then returns null.
    if (record != nullptr) {
        record->number_returned = returned;
        record->total_matches = matched;
        record->update_id = updateId;
        // Points at the link to fill next: first the record's items, then the next of the item
        // just added. A skipped element leaves it where it was, so A, null, B becomes the chain A,
        // B.
        iteminfo** tail = &record->items;
        const int count = objects->size();
        for (int i = 0; i < count; ++i) {
            jobject element = objects->get(i);
            if (element == nullptr) continue;
            JQuendaliObject object(env, element);
            // Hands the element's reference to the wrapper, which releases it at the end of the
            // pass; over a long list they would otherwise pile up.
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
    // Not adopted, so deleting this wrapper leaves the caller's reference alone.
    return new JGetObjectsResponse(env, response);
}

void JGetObjectsResponseConverter::freeJGetObjectsResponse(JGetObjectsResponse* response) {
    delete response;
}

void JGetObjectsResponseConverter::freeCGetObjectsResponse(browselist* list) {
    if (list == nullptr) return;
    for (iteminfo* item = list->items; item != nullptr;) {
        // Read before the item is freed, since the link lives inside it.
        iteminfo* next = item->next;
        JQuendaliObjectConverter::freeCQuendaliObject(item);
        item = next;
    }
    FreeText(list->server_name);
    std::free(list);
}

}  // namespace Quendali
