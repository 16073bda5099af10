/*
 * Converts one name and value pair between the flat record and its Java object, and releases what
 * either direction made. Towards Java, a content builder makes the object and a wrapper takes its
 * reference over; towards C, both texts are read and then copied into a zeroed record.
 */
#include "jni/JQuendaliAttributes.h"

#include "jni/JContentBuilder.h"
#include "jni/JRecordText.h"

namespace Quendali {

JQuendaliAttributes* JQuendaliAttributesConverter::createJQuendaliAttributes(
    JNIEnv* env, const attributes& pair) {
    if (env == nullptr) return nullptr;
    JContentBuilder builder(env);
    jobject made = builder.finish(builder.pair(pair));
    if (made == nullptr) return nullptr;
    JQuendaliAttributes* wrapper = new JQuendaliAttributes(env, made);
    // The two-argument constructor does not own its object, so without this the new local
    // reference would outlive the wrapper.
    wrapper->adoptObject();
    return wrapper;
}

attributes* JQuendaliAttributesConverter::createCQuendaliAttributes(
    const JQuendaliAttributes& pair) {
    std::string name, value;
    if (!pair.getName(name) || !pair.getValue(value)) return nullptr;
    attributes* record = NewRecord<attributes>();
    if (record == nullptr) return nullptr;
    record->name = DupText(name);
    record->value = DupText(value);
    return record;
}

void JQuendaliAttributesConverter::freeJQuendaliAttributes(JQuendaliAttributes* pair) {
    delete pair;
}

void JQuendaliAttributesConverter::freeCQuendaliAttribute(attributes* pair) {
    if (pair == nullptr) return;
    FreeText(pair->name);
    FreeText(pair->value);
    std::free(pair);
}

void JQuendaliAttributesConverter::freeCQuendaliAttributeList(attributes* list) {
    while (list != nullptr) {
        // The link is read first because the next call frees the record that holds it.
        attributes* next = list->next;
        freeCQuendaliAttribute(list);
        list = next;
    }
}

}  // namespace Quendali
