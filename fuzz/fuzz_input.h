#pragma once
// The fuzz targets' view of their input: bytes taken one field at a time from
// the front, zeros once the input is used up, so every input means something.

#include <cstddef>
#include <cstdint>

namespace vornakel {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Bytes not taken yet.
  std::size_t left() const { return size_ - at_; }
  // The rest of the input, for fields that take everything that is left.
  const std::uint8_t* rest() const { return data_ + at_; }
  // The next byte; 0 when none is left.
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The next four bytes, little-endian.
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return v;
  }

 private:
  const std::uint8_t* data_;  // the whole input
  std::size_t size_;          // its length in bytes
  std::size_t at_ = 0;        // bytes taken so far
};

}  // namespace vornakel
