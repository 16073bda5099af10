#ifndef QND_JNI_JSTRING_H
#define QND_JNI_JSTRING_H

#include "jni/JObject.h"
#include "jni/Utf16Buffer.h"

#include <jni.h>

#include <cstddef>
#include <string>

namespace Quendali {

/// A Java string with its text as UTF-8. Made from a Java string, it wraps it (not owned) and
/// copies its text; made from a text, it creates a new Java string (owned, deleted with the
/// wrapper unless detached) built from the text's bytes with the charset "utf-8", so bytes that
/// are not valid UTF-8 reach Java as replacement characters rather than breaking the VM.
class JString : public JObject {
  public:
    /// Wraps a Java string; a null string (or one whose characters cannot be read) gives an
    /// empty text and isNull().
    JString(JNIEnv* env, jstring text);
    /// A new Java string of the text (null counts as empty).
    JString(JNIEnv* env, const char* text);
    /// A new Java string of the text.
    JString(JNIEnv* env, const std::string& text);

    /// A new local Java string of the text, which the caller owns: "" for a null or empty
    /// text, null for a null env (or when the VM cannot make it).
    static jstring convertChar2JString(JNIEnv* env, const char* text);
    /// The same for `length` bytes (which may hold NUL bytes).
    static jstring convertChar2JString(JNIEnv* env, const char* text, std::size_t length);
    /// The same, decoding in `buffer` (the calling thread's, fetched once by a caller that makes
    /// many strings).
    static jstring convertChar2JString(JNIEnv* env, const char* text, std::size_t length,
                                       Utf16Buffer& buffer);

    /// Copies the text into `out`; true.
    bool getValue(std::string& out) const;
    /// The text.
    const char* c_str() const { return text_.c_str(); }
    /// True when the wrapped Java string was null or could not be read.
    bool isNull() const { return null_; }
    /// The text, or null for isNull(): how natives hand a missing Java string to the flat
    /// functions, which answer it with their argument error.
    const char* orNull() const { return null_ ? nullptr : text_.c_str(); }

  private:
    void create();

    std::string text_;
    bool null_ = false;
};

}  // namespace Quendali

#endif
