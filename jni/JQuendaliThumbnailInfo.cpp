/*
 * Converts a thumbnail between the flat record and its Java object, with the URI deciding whether
 * a C record is made at all. The other three texts are optional and are read only once a URI is
 * there.
 */
#include "jni/JQuendaliThumbnailInfo.h"

#include "jni/JContentBuilder.h"
#include "jni/JRecordText.h"

namespace Quendali {

JQuendaliThumbnailInfo* JQuendaliThumbnailInfoConverter::createJQuendaliThumbnailInfo(
    JNIEnv* env, const ThumbnailInfo& thumbnail) {
    if (env == nullptr) return nullptr;
    JContentBuilder builder(env);
    jobject made = builder.finish(builder.thumbnail(thumbnail));
    if (made == nullptr) return nullptr;
    JQuendaliThumbnailInfo* wrapper = new JQuendaliThumbnailInfo(env, made);
    wrapper->adoptObject();
    return wrapper;
}

ThumbnailInfo* JQuendaliThumbnailInfoConverter::createCQuendaliThumbnailInfo(
    const JQuendaliThumbnailInfo& thumbnail) {
    std::string uri, protocolInfo, resolution, size;
    // A thumbnail with a resolution but an empty URI gives null, which the media object converter
    // stores as no thumbnail.
    if (!thumbnail.getUri(uri) || uri.empty()) return nullptr;
    thumbnail.getProtocolinfo(protocolInfo);
    thumbnail.getResolution(resolution);
    thumbnail.getSize(size);
    ThumbnailInfo* record = NewRecord<ThumbnailInfo>();
    if (record == nullptr) return nullptr;
    record->uri = DupText(uri);
    // An empty optional text becomes null here, while the URI is known not to be empty and is
    // copied directly.
    record->protocol_info = DupNonEmpty(protocolInfo);
    record->resolution = DupNonEmpty(resolution);
    record->size = DupNonEmpty(size);
    return record;
}

void JQuendaliThumbnailInfoConverter::freeJQuendaliThumbnailInfo(
    JQuendaliThumbnailInfo* thumbnail) {
    delete thumbnail;
}

void JQuendaliThumbnailInfoConverter::freeCQuendaliThumbnailInfo(ThumbnailInfo* thumbnail) {
    // Null is an ordinary input: items without a thumbnail pass it when they are freed.
    if (thumbnail == nullptr) return;
    FreeText(thumbnail->resolution);
    FreeText(thumbnail->uri);
    FreeText(thumbnail->protocol_info);
    FreeText(thumbnail->size);
    std::free(thumbnail);
}

}  // namespace Quendali
