/*
 * Turns numbers into bytes and bits and back: varints through the byte classes, Exp-Golomb codes
 * through the bit classes, with signed values folded to unsigned first. Writer and reader mirror
 * each other step by step, so a change to one needs the same change in the other, and a reader
 * must ask with the order k the writer used.
 */
#include "console/replay/replay_bits.h"

namespace vornakel {

namespace {

constexpr int max_varint_bytes = 10;  // 64 bits in seven-bit groups
constexpr int max_exp_golomb_order = 31;

// Puts the sign in the lowest bit so that small negative numbers get short codes: -3 becomes 5,
// and unzigzag(5) gives 2 with all bits flipped, which is -3.
std::uint32_t zigzag(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return (u << 1) ^ (v < 0 ? 0xFFFFFFFFu : 0u);
}

std::int32_t unzigzag(std::uint32_t z) {
  const std::uint32_t u = (z >> 1) ^ (0u - (z & 1u));
  return static_cast<std::int32_t>(u);
}

// Bits needed for w (above 0).
int bit_length(std::uint64_t w) {
  int n = 0;
  while (w != 0) {
    ++n;
    w >>= 1;
  }
  return n;
}

}  // namespace

// For 300 the first byte is 0xAC, the low seven bits with the top bit set, and the second is 0x02.
void ByteWriter::varint(std::uint64_t value) {
  while (value >= 0x80) {
    bytes_.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  bytes_.push_back(static_cast<std::uint8_t>(value));
}

void ByteWriter::raw(const std::uint8_t* data, std::size_t size) {
  bytes_.insert(bytes_.end(), data, data + size);
}

bool ByteReader::byte(std::uint8_t& b) {
  b = 0;
  if (at_ >= size_) return false;
  b = data_[at_++];
  return true;
}

bool ByteReader::varint(std::uint64_t& value, std::uint64_t max) {
  value = 0;
  for (int i = 0; i < max_varint_bytes; ++i) {
    std::uint8_t b = 0;
    if (!byte(b)) return false;
    const std::uint64_t part = b & 0x7F;
    // The tenth byte holds the 64th bit alone.
    if (i == max_varint_bytes - 1 && part > 1) return false;
    value |= part << (7 * i);
    if ((b & 0x80) == 0) return value <= max;
  }
  return false;
}

const std::uint8_t* ByteReader::take(std::size_t size) {
  // Compared with what is left, because at_ + size could overflow. When too little is left, the
  // position does not move.
  if (size > size_ - at_) return nullptr;
  const std::uint8_t* out = data_ + at_;
  at_ += size;
  return out;
}

void BitWriter::bits(std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (count_ % 8));
    ++count_;
  }
}

// For value 5 and k = 2, w is 9, or 1001 in four bits; one zero goes before it, giving 01001.
void BitWriter::exp_golomb(std::uint32_t value, int k) {
  const std::uint64_t w = static_cast<std::uint64_t>(value) + (std::uint64_t{1} << k);
  const int n = bit_length(w);
  bits(0, n - k - 1);
  // Up to 33 bits: the top one first, then the rest.
  if (n > 32) {
    bits(static_cast<std::uint32_t>(w >> 32), n - 32);
    bits(static_cast<std::uint32_t>(w), 32);
  } else {
    bits(static_cast<std::uint32_t>(w), n);
  }
}

void BitWriter::signed_exp_golomb(std::int32_t value, int k) { exp_golomb(zigzag(value), k); }

int exp_golomb_length(std::uint32_t value, int k) {
  // The n bits of w and the n - k - 1 zeros before them: for value 5 and k = 2 that is 4 + 1 = 5.
  const int n = bit_length(static_cast<std::uint64_t>(value) + (std::uint64_t{1} << k));
  return 2 * n - k - 1;
}

bool BitReader::bits(std::uint32_t& value, int count) {
  value = 0;
  if (count < 0 || static_cast<std::uint64_t>(count) > left()) {
    // Jumping to the end makes later reads of one or more bits fail too, so a caller may check
    // once after several.
    at_ = count_;
    return false;
  }
  for (int i = 0; i < count; ++i, ++at_) {
    const std::uint8_t byte = data_[at_ / 8];
    value = (value << 1) | ((byte >> (7 - at_ % 8)) & 1u);
  }
  return true;
}

bool BitReader::bit(bool& b) {
  std::uint32_t v = 0;
  const bool ok = bits(v, 1);
  b = v != 0;
  return ok;
}

bool BitReader::exp_golomb(std::uint32_t& value, int k) {
  value = 0;
  if (k < 0 || k > max_exp_golomb_order) return false;
  int zeros = 0;
  for (;;) {
    bool b = false;
    if (!bit(b)) return false;
    if (b) break;
    // More zeros than any value up to 2^32 - 1 needs.
    if (++zeros > 32 - k) return false;
  }
  // The leading 1 has been read: n - 1 = zeros + k bits follow.
  const int rest = zeros + k;
  // Starts with the 1 that ended the zeros. Reading 01001 with k = 2 gives one zero, three more
  // bits, w = 9 and the value 5. With at most 32 bits to follow, w fits easily in 64.
  std::uint64_t w = 1;
  for (int i = 0; i < rest; ++i) {
    bool b = false;
    if (!bit(b)) return false;
    w = (w << 1) | (b ? 1u : 0u);
  }
  const std::uint64_t v = w - (std::uint64_t{1} << k);
  // The limit on zeros does not rule this out: for k = 0, 32 zeros may be followed by a w of up to
  // 2^33 - 1.
  if (v > 0xFFFFFFFFu) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool BitReader::signed_exp_golomb(std::int32_t& value, int k) {
  std::uint32_t z = 0;
  const bool ok = exp_golomb(z, k);
  // After a failed read z is 0, so the value is 0 as well.
  value = unzigzag(z);
  return ok;
}

}  // namespace vornakel
