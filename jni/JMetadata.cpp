/*
 * Copies content metadata between a Java object and a flat record that holds its own copies of the
 * texts. Either direction gives a result the caller must release with the matching free method.
 */
#include "jni/JMetadata.h"

#include "jni/JRecordText.h"

namespace Quendali {

Metadata* JMetadataConverter::createCMetadata(const JMetadata& metadata) {
    std::string mimeType, title, subtitlePath, albumArtPath;
    // The two required texts are read before the record is allocated, so this return has nothing
    // to free.
    if (!metadata.getMimeType(mimeType) || !metadata.getTitle(title)) return nullptr;
    // The results are ignored because the paths are optional: an unreadable one leaves its string
    // empty, which DupNonEmpty then treats as absent.
    metadata.getSubtitlePath(subtitlePath);
    metadata.getAlbumArtPath(albumArtPath);
    Metadata* record = NewRecord<Metadata>();
    if (record == nullptr) return nullptr;
    record->title = DupText(title);
    record->mime_type = DupText(mimeType);
    record->subtitle_path = DupNonEmpty(subtitlePath);
    record->album_art_path = DupNonEmpty(albumArtPath);
    return record;
}

JMetadata* JMetadataConverter::createJMetadata(JNIEnv* env, const Metadata& metadata) {
    if (env == nullptr) return nullptr;
    JMetadata* wrapper = new JMetadata(env);
    if (wrapper->getObject() == nullptr) {
        // The wrapper exists even when its Java object does not, so it has to be deleted here.
        delete wrapper;
        return nullptr;
    }
    wrapper->setMimeType(metadata.mime_type);
    wrapper->setTitle(metadata.title);
    wrapper->setSubtitlePath(metadata.subtitle_path);
    wrapper->setAlbumArtPath(metadata.album_art_path);
    return wrapper;
}

void JMetadataConverter::freeCMetadata(Metadata* metadata) {
    if (metadata == nullptr) return;
    // The texts go before the record, which holds the pointers to them.
    FreeText(metadata->title);
    FreeText(metadata->mime_type);
    FreeText(metadata->subtitle_path);
    FreeText(metadata->album_art_path);
    std::free(metadata);
}

void JMetadataConverter::freeJMetadata(JMetadata* metadata) {
    delete metadata;
}

}  // namespace Quendali
