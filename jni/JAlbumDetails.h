#ifndef QND_JNI_JALBUMDETAILS_H
#define QND_JNI_JALBUMDETAILS_H

#include "flat_api/FlatRecords.h"
#include "jni/JObject.h"

#include <string>

namespace Quendali {

/// A Java AlbumDetails (artist, genre, album title, date and duration of web or relayed
/// content). Getters are true when the field was read and not null; setters write a text, ""
/// for null.
class JAlbumDetails : public JObject {
  public:
    /// Creates a new AlbumDetails.
    explicit JAlbumDetails(JNIEnv* env) : JObject(env, jbind::kAlbumDetailsNew) {}
    /// Wraps one of the caller's.
    JAlbumDetails(JNIEnv* env, jobject object) : JObject(env, object) {}

    bool getArtist(std::string& v) const { return readString(jbind::kAlbumArtist, v); }
    bool getGenre(std::string& v) const { return readString(jbind::kAlbumGenre, v); }
    bool getAlbumTitle(std::string& v) const { return readString(jbind::kAlbumTitle, v); }
    bool getDate(std::string& v) const { return readString(jbind::kAlbumDate, v); }
    bool getDuration(std::string& v) const { return readString(jbind::kAlbumDuration, v); }
    bool setArtist(const char* v) const { return writeString(jbind::kAlbumArtist, v); }
    bool setGenre(const char* v) const { return writeString(jbind::kAlbumGenre, v); }
    bool setAlbumTitle(const char* v) const { return writeString(jbind::kAlbumTitle, v); }
    bool setDate(const char* v) const { return writeString(jbind::kAlbumDate, v); }
    bool setDuration(const char* v) const { return writeString(jbind::kAlbumDuration, v); }
};

/// AlbumDetails between Java and the flat record. Records are the caller's until
/// freeCAlbumDetails; wrappers until freeJAlbumDetails. Release functions ignore null.
class JAlbumDetailsConverter {
  public:
    /// A new record; each text copied only when not empty (a field that cannot be read counts
    /// as empty); null only when the allocation fails.
    static AlbumDetails* createCAlbumDetails(const JAlbumDetails& album);
    /// A new Java AlbumDetails of the record (null texts as ""); null for a null env or when the
    /// object cannot be made (logged).
    static JAlbumDetails* createJAlbumDetails(JNIEnv* env, const AlbumDetails& album);
    static void freeCAlbumDetails(AlbumDetails* album);
    static void freeJAlbumDetails(JAlbumDetails* album);
};

}  // namespace Quendali

#endif
