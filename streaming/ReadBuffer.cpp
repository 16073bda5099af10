/*
 * Keeps one malloc'ed block that Ready creates at the initial size and GrowAfter enlarges, so
 * Ready has to succeed before a caller reads into Data.
 */
#include "streaming/ReadBuffer.h"

#include <cstdlib>

namespace qnd_upnp {
namespace streaming {

ReadBuffer::ReadBuffer(StreamingSettings const& settings)
    : data_(nullptr),
      capacity_(0),
      initial_(settings.initial_read_buffer ? settings.initial_read_buffer : 4096),
      max_(settings.max_read_buffer > initial_ ? settings.max_read_buffer : initial_) {}

ReadBuffer::~ReadBuffer() {
    std::free(data_);
}

bool ReadBuffer::Ready() {
    if (data_ != nullptr) return true;
    data_ = static_cast<char*>(std::malloc(initial_));
    capacity_ = data_ != nullptr ? initial_ : 0;
    return data_ != nullptr;
}

void ReadBuffer::GrowAfter(std::size_t filled) {
    if (data_ == nullptr || filled < capacity_ || capacity_ >= max_) return;
    // With 4096 bytes and a maximum of 10000, full reads lead to 8192 and then 10000.
    std::size_t bigger = capacity_ * 2 < max_ ? capacity_ * 2 : max_;
    // realloc may move the block, which makes a pointer taken from Data earlier invalid.
    char* grown = static_cast<char*>(std::realloc(data_, bigger));
    if (grown == nullptr) return;
    data_ = grown;
    capacity_ = bigger;
}

}  // namespace streaming
}  // namespace qnd_upnp
