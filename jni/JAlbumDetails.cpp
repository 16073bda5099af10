/*
 * Copies album details between a Java object and a flat C record, and releases either form.
 * Reading from Java is lenient: a missing field does not stop the conversion.
 */
#include "jni/JAlbumDetails.h"

#include "jni/JRecordText.h"

namespace Quendali {

AlbumDetails* JAlbumDetailsConverter::createCAlbumDetails(const JAlbumDetails& album) {
    std::string artist, genre, date, title, duration;
    // The getters' results are ignored on purpose of this leniency; a field that cannot be read
    // simply counts as empty.
    album.getArtist(artist);
    album.getGenre(genre);
    album.getDate(date);
    album.getAlbumTitle(title);
    album.getDuration(duration);
    AlbumDetails* record = NewRecord<AlbumDetails>();
    if (record == nullptr) return nullptr;
    // An empty text is stored as null. With artist "A" and genre "", the record holds "A" and
    // null, and converting it back gives Java "A" and "" again.
    record->artist = DupNonEmpty(artist);
    record->genre = DupNonEmpty(genre);
    record->date = DupNonEmpty(date);
    record->album_title = DupNonEmpty(title);
    record->duration = DupNonEmpty(duration);
    return record;
}

JAlbumDetails* JAlbumDetailsConverter::createJAlbumDetails(JNIEnv* env, const AlbumDetails& album) {
    if (env == nullptr) return nullptr;
    JAlbumDetails* wrapper = new JAlbumDetails(env);
    if (wrapper->getObject() == nullptr) {
        delete wrapper;
        return nullptr;
    }
    wrapper->setArtist(album.artist);
    wrapper->setGenre(album.genre);
    wrapper->setDate(album.date);
    wrapper->setAlbumTitle(album.album_title);
    wrapper->setDuration(album.duration);
    return wrapper;
}

void JAlbumDetailsConverter::freeCAlbumDetails(AlbumDetails* album) {
    if (album == nullptr) return;
    // Members left null by the conversion pass through here too, as empty fields have no copy.
    FreeText(album->artist);
    FreeText(album->genre);
    FreeText(album->date);
    FreeText(album->album_title);
    FreeText(album->duration);
    std::free(album);
}

void JAlbumDetailsConverter::freeJAlbumDetails(JAlbumDetails* album) {
    delete album;
}

}  // namespace Quendali
