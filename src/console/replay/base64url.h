#pragma once
// Bytes as text for a web address: base64 with the URL's alphabet (A-Z a-z 0-9
// - _), without padding, as a replay travels in the page's ?replay= link.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vornakel {

// The text of `bytes`.
std::string base64url_encode(const std::vector<std::uint8_t>& bytes);
// The bytes of `text` (padding '=' at its end allowed); false for any other
// character, a length no encoding has, or more than `max_bytes` bytes.
bool base64url_decode(const std::string& text, std::size_t max_bytes,
                      std::vector<std::uint8_t>& bytes);

}  // namespace vornakel
