#ifndef QND_TESTS_SUPPORT_SHA256_H
#define QND_TESTS_SUPPORT_SHA256_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace qnd_test {

/// Incremental SHA-256 (FIPS 180-4), for checking bodies that tests and benchmarks receive.
class Sha256 {
  public:
    Sha256();
    /// Adds bytes.
    void Update(void const* data, std::size_t length);
    void Update(std::string const& data) { Update(data.data(), data.size()); }
    /// The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

  private:
    void Block(unsigned char const* block);
    uint32_t state_[8];
    unsigned char buffer_[64];
    std::size_t buffered_ = 0;
    uint64_t total_ = 0;
};

/// SHA-256 of a text, as hex.
std::string Sha256Hex(std::string const& data);

}  // namespace qnd_test

#endif
