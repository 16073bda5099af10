#ifndef QND_JNI_UTF16BUFFER_H
#define QND_JNI_UTF16BUFFER_H

#include <jni.h>

#include <cstddef>
#include <memory>

namespace Quendali {

/// The UTF-16 form of a UTF-8 text on its way to a Java string, decoded into a buffer that the
/// calling thread keeps between texts (so a text costs no allocation once the buffer has grown
/// to it). Runs of ASCII are widened eight bytes at a time. Only well-formed UTF-8 is decoded:
/// anything else (overlong forms, surrogates, values past U+10FFFF, a cut sequence) is left to
/// the Java decoder, which replaces what it cannot read. Used on its own thread only.
class Utf16Buffer {
  public:
    /// The calling thread's buffer.
    static Utf16Buffer& ofThisThread();

    Utf16Buffer() = default;
    Utf16Buffer(const Utf16Buffer&) = delete;
    Utf16Buffer& operator=(const Utf16Buffer&) = delete;

    /// Decodes `length` bytes; true with the units in data()/size() when they are well-formed
    /// UTF-8, false otherwise (or when no room could be had), the units then undefined.
    bool decode(const char* text, std::size_t length);
    /// The units of the last successful decode.
    const jchar* data() const { return units_.get(); }
    /// Their number.
    std::size_t size() const { return size_; }

  private:
    bool reserve(std::size_t units);

    std::unique_ptr<jchar[]> units_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

}  // namespace Quendali

#endif
