/*
 * Converts between bytes and URL base64 text with a bit accumulator, filled eight bits and emptied
 * six at a time when encoding, and the other way round when decoding.
 */
#include "console/replay/base64url.h"

namespace vornakel {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The six bits of `c`, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string base64url_encode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // Bits divided by six, rounded up: 4 bytes need (16 + 2) / 3 = 6 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const std::uint8_t b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += alphabet[(acc >> bits) & 0x3F];
    }
  }
  // The 2 or 4 bits left are filled up with zeros on the right: the single byte 0xFF becomes "_w".
  if (bits > 0) out += alphabet[(acc << (6 - bits)) & 0x3F];
  return out;
}

bool base64url_decode(const std::string& text, std::size_t max_bytes,
                      std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  // Padding goes first, so the size check counts only data: 6 characters hold 3 + 1 = 4 bytes.
  std::size_t length = text.size();
  while (length > 0 && text[length - 1] == '=') --length;
  // A last group of one character holds no whole byte.
  if (length % 4 == 1 || length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1) > max_bytes)
    return false;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const int v = sextet(text[i]);
    // Bytes decoded before the bad character stay in `bytes`, so callers must go by the result.
    if (v < 0) return false;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return true;
}

}  // namespace vornakel
