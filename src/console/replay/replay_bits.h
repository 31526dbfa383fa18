#pragma once
// The two ways a replay file writes numbers: whole bytes for its header
// (unsigned LEB128 varints: seven bits a byte, the low ones first, the top bit
// set on every byte but the last) and single bits for its events (Exp-Golomb
// codes, most significant bit of each byte first). Plain code, no I/O; a reader
// never reads past the end it was given and says so instead.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vornakel {

// Bytes written one after another.
class ByteWriter {
 public:
  void byte(std::uint8_t b) { bytes_.push_back(b); }
  // An unsigned LEB128 varint.
  void varint(std::uint64_t value);
  void raw(const std::uint8_t* data, std::size_t size);
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Bytes read one after another from a buffer that the reader does not own.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // False (and 0) at the end.
  bool byte(std::uint8_t& b);
  // False for an end inside the number, a number of more than ten bytes, or one
  // above `max`.
  bool varint(std::uint64_t& value, std::uint64_t max);
  // The next `size` bytes, left in place; null when fewer are left.
  const std::uint8_t* take(std::size_t size);
  std::size_t at() const { return at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Bits written one after another, the first in the top bit of the first byte.
class BitWriter {
 public:
  // The low `count` bits of `value` (up to 32), the highest first.
  void bits(std::uint32_t value, int count);
  void bit(bool b) { bits(b ? 1u : 0u, 1); }
  // Exp-Golomb of order k: v + 2^k written in n bits after n - k - 1 zeros.
  void exp_golomb(std::uint32_t value, int k);
  // A signed value as Exp-Golomb of order k of its zigzag form (0, -1, 1, -2, ...).
  void signed_exp_golomb(std::int32_t value, int k);
  std::uint64_t bit_count() const { return count_; }
  // The bits so far, the last byte filled up with zeros.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t count_ = 0;
};

// The length in bits of exp_golomb(value, k).
int exp_golomb_length(std::uint32_t value, int k);

// Bits read one after another from `bit_count` bits of a buffer the reader does
// not own. Every read answers false, and reads nothing more, once the bits run out.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::uint64_t bit_count) : data_(data), count_(bit_count) {}
  bool bits(std::uint32_t& value, int count);
  bool bit(bool& b);
  // False also for a code of a value above 2^32 - 1.
  bool exp_golomb(std::uint32_t& value, int k);
  bool signed_exp_golomb(std::int32_t& value, int k);
  std::uint64_t at() const { return at_; }
  std::uint64_t left() const { return count_ - at_; }

 private:
  const std::uint8_t* data_;
  std::uint64_t count_;
  std::uint64_t at_ = 0;
};

}  // namespace vornakel
