/*
 * Converts one resource between the flat record and its Java object, and frees single records or
 * whole chains. Towards C, all fields are read into local strings before the record is allocated,
 * so giving up on a required field leaves nothing to release.
 */
#include "jni/JQuendaliResource.h"

#include "jni/JContentBuilder.h"
#include "jni/JRecordText.h"

namespace Quendali {

JQuendaliResource* JQuendaliResourceConverter::createJQuendaliResource(
    JNIEnv* env, const resourceinfo& resource) {
    if (env == nullptr) return nullptr;
    JContentBuilder builder(env);
    jobject made = builder.finish(builder.resource(resource));
    if (made == nullptr) return nullptr;
    JQuendaliResource* wrapper = new JQuendaliResource(env, made);
    wrapper->adoptObject();
    return wrapper;
}

resourceinfo* JQuendaliResourceConverter::createCQuendaliResource(
    const JQuendaliResource& resource) {
    std::string protocolInfo, resolution, transport, mimeType, duration, bitrate, extension, uri;
    long long size = 0;
    // The first of these four that cannot be read ends the conversion, and a resource inside a
    // media object is then left out of its chain.
    if (!resource.getProtocolInfo(protocolInfo) || !resource.getResolution(resolution) ||
        !resource.getMimeType(mimeType) || !resource.getFileExtension(extension))
        return nullptr;
    // The default replaces only a failed read; a transport that was read is kept as it is, even
    // when empty.
    if (!resource.getTransport(transport)) transport = "http-get";
    resource.getDuration(duration);
    resource.getBitrate(bitrate);
    resource.getURI(uri);
    resource.getSize(size);
    resourceinfo* record = NewRecord<resourceinfo>();
    if (record == nullptr) return nullptr;
    // DupText copies empty strings too, so an absent duration arrives as "" and not as null,
    // unlike the empty texts of item and thumbnail records.
    record->protocol_info = DupText(protocolInfo);
    record->resolution = DupText(resolution);
    record->transport = DupText(transport);
    record->mime_type = DupText(mimeType);
    record->duration = DupText(duration);
    record->bitrate = DupText(bitrate);
    record->extension = DupText(extension);
    record->uri = DupText(uri);
    record->size = size;
    return record;
}

void JQuendaliResourceConverter::freeJQuendaliResource(JQuendaliResource* resource) {
    delete resource;
}

// A record that precedes this one in a chain keeps its old next pointer, so unlink the record
// before freeing it alone.
void JQuendaliResourceConverter::freeCQuendaliResource(resourceinfo* resource) {
    if (resource == nullptr) return;
    FreeText(resource->uri);
    FreeText(resource->transport);
    FreeText(resource->mime_type);
    FreeText(resource->resolution);
    FreeText(resource->duration);
    FreeText(resource->bitrate);
    FreeText(resource->protocol_info);
    FreeText(resource->extension);
    std::free(resource);
}

void JQuendaliResourceConverter::freeCQuendaliResourceList(resourceinfo* list) {
    while (list != nullptr) {
        resourceinfo* next = list->next;
        freeCQuendaliResource(list);
        list = next;
    }
}

}  // namespace Quendali
