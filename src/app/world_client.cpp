/*
 * Each request to the world table is one blocking round trip: the url is joined, libcurl is bound
 * and run once, and the body is read as JSON into either a verdict or a text listing. Both public
 * functions go through the same exchange, which reports transport failures only; what an HTTP
 * status means is decided by its caller. Nothing is shared between calls, since each makes its own
 * handle and bindings. Text from the server is filtered to printable characters or mapped through
 * the caller's glyphs before it is passed on.
 */
#include "app/world_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "console/code_page.h"
#include "console/terminal/shared_library.h"

namespace vornakel {

namespace {

using nlohmann::json;

constexpr long connect_timeout_ms = 5000;
// Counts the connecting too, so the two limits do not add up to 25 seconds.
constexpr long whole_timeout_ms = 20000;
constexpr std::size_t answer_most = 64 * 1024;  // bytes of an answer read at most

// libcurl's entry points.
struct Curl {
  bool loaded = false;
  CURL* (*easy_init)() = nullptr;
  // Variadic, so the compiler converts nothing: a numeric option must be passed as a long, hence
  // 1L, the long constants and the cast of the body's size.
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
};

// libcurl loaded (the loader keeps it after the first time) and bound; false
// when it is not there.
bool curl_library(Curl& curl) {
  void* library = shared_library_load("libcurl.so.4");
  // The chain stops at the first name not found and leaves the later pointers null, so no pointer
  // may be called unless this came out true.
  curl.loaded = library != nullptr &&
                shared_library_bind(library, curl.easy_init, "curl_easy_init") &&
                shared_library_bind(library, curl.easy_setopt, "curl_easy_setopt") &&
                shared_library_bind(library, curl.easy_perform, "curl_easy_perform") &&
                shared_library_bind(library, curl.easy_getinfo, "curl_easy_getinfo") &&
                shared_library_bind(library, curl.easy_cleanup, "curl_easy_cleanup") &&
                shared_library_bind(library, curl.easy_strerror, "curl_easy_strerror") &&
                shared_library_bind(library, curl.slist_append, "curl_slist_append") &&
                shared_library_bind(library, curl.slist_free_all, "curl_slist_free_all");
  return curl.loaded;
}

// libcurl calls this for each piece of the body. Returning fewer bytes than it was given makes the
// transfer fail, so an answer over the limit fails the exchange instead of being cut short;
// exactly 65536 bytes still pass.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
  auto* answer = static_cast<std::string*>(into);
  const std::size_t n = size * count;
  if (answer->size() + n > answer_most) return 0;  // ends the transfer
  answer->append(data, n);
  return n;
}

// The url's root with `path` after it.
std::string joined(const std::string& url, const char* path) {
  std::string root = url;
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root + path;
}

// An HTTP exchange; false with why, else the status and the body.
bool exchange(const std::string& url, const std::vector<std::uint8_t>* body, long& status,
              std::string& answer, std::string& why) {
  Curl bound;
  const Curl* curl = &bound;
  if (!curl_library(bound)) {
    why = "libcurl ontbreekt (Debian: libcurl4)";
    return false;
  }
  CURL* c = curl->easy_init();
  if (c == nullptr) {
    why = "libcurl start niet";
    return false;
  }
  curl_slist* headers = nullptr;
  curl->easy_setopt(c, CURLOPT_URL, url.c_str());
  curl->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
  curl->easy_setopt(c, CURLOPT_TIMEOUT_MS, whole_timeout_ms);
  curl->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  // The body is appended to `answer`, so callers pass it in empty.
  curl->easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  curl->easy_setopt(c, CURLOPT_USERAGENT, "vornakel/1.1");
  // With a body the request becomes a POST, without one it stays a GET and `headers` stays null,
  // which the freeing below accepts.
  if (body != nullptr) {
    headers = curl->slist_append(headers, "Content-Type: application/octet-stream");
    curl->easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps only the pointer, so `body` must live until the transfer is over. The size has
    // to be given as well: a replay is binary, and a zero byte would otherwise end it.
    curl->easy_setopt(c, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body->data()));
    curl->easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  const CURLcode result = curl->easy_perform(c);
  status = 0;
  curl->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl->easy_cleanup(c);
  curl->slist_free_all(headers);
  // A 404 or 503 is still CURLE_OK here and returns true with its status.
  if (result != CURLE_OK) {
    why = result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST
              ? "niet bereikt"
              : std::string("niet bereikt (") + curl->easy_strerror(result) + ")";
    return false;
  }
  return true;
}

// A name as the world sends it (UTF-8 of code page 437's glyphs), each
// character as `glyph` shows that code; a character of no code (a control
// among them) or a byte that is no UTF-8 as "?".
std::string shown_name(const std::string& name, TextGlyph glyph) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    // The mask keeps the lead byte's payload bits. For C3 A9 the length is 2, the mask 1F, and (3
    // << 6) | 29 gives E9, "é".
    char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
    // Tested before the loop, so a sequence cut off by the end of the name is never read past.
    bool whole = length != 0 && i + length <= name.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(name[i + k]);
      whole = (next & 0xC0) == 0x80;
      ch = (ch << 6) | (next & 0x3F);
    }
    const int code = whole && ch >= 0x20 && ch != 0x7F ? unicode_to_cp437(ch) : -1;
    out += code > 0 ? glyph(static_cast<std::uint8_t>(code)) : std::string("?");
    // A broken sequence costs one byte only, and reading resumes at the next: C3 41 becomes "?A".
    i += whole ? length : 1;
  }
  return out;
}

// Characters (not bytes) of a UTF-8 text.
std::size_t glyphs(const std::string& text) {
  std::size_t n = 0;
  // Continuation bytes (10xxxxxx) are not counted, so the two bytes of "é" count once.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

WorldVerdict send_to_world(const std::string& url, const std::vector<std::uint8_t>& replay) {
  WorldVerdict verdict;
  long status = 0;
  std::string answer;
  // A failed exchange leaves the verdict at its default kind, unsent, with the reason filled in.
  if (!exchange(joined(url, "/api/uitslagen"), &replay, status, answer, verdict.reason))
    return verdict;
  // Without exceptions, text that is no JSON gives a discarded value, which is_object() below
  // turns away.
  const json body = json::parse(answer, nullptr, false);
  const std::string reason = body.is_object() && body.contains("reden") && body["reden"].is_string()
                                 ? world_printable(body["reden"].get<std::string>())
                                 : "";
  if (status == 201 && body.is_object() && body.value("genomen", false)) {
    verdict.kind = WorldVerdict::Kind::taken;
    verdict.place = body.value("plaats", std::int64_t{0});
    verdict.players = body.value("spelers", std::int64_t{0});
    return verdict;
  }
  // A refusal of the replay itself is final; the server busy or away is not.
  verdict.kind = status >= 400 && status < 500 && status != 429 ? WorldVerdict::Kind::refused
                                                                : WorldVerdict::Kind::unsent;
  // A 503 without a reason gives "de server antwoordt 503" and stays unsent; so does a 201 whose
  // body does not say it was taken.
  verdict.reason = !reason.empty() ? reason : "de server antwoordt " + std::to_string(status);
  return verdict;
}

bool world_listing(const std::string& url, std::string& listing, std::string& why,
                   TextGlyph glyph) {
  long status = 0;
  std::string answer;
  if (!exchange(joined(url, "/api/tabel?van=1&aantal=20"), nullptr, status, answer, why)) {
    why = "de wereldtabel: " + why;
    return false;
  }
  const json body = json::parse(answer, nullptr, false);
  // The order matters: `body` is const, and [] on a const object requires that the key exists.
  if (status != 200 || !body.is_object() || !body.contains("rijen") || !body["rijen"].is_array()) {
    why = "de wereldtabel antwoordt niet zoals verwacht (" + std::to_string(status) + ")";
    return false;
  }
  listing = " Nr  Naam                     Top   Gem.  Spellen\n";
  for (const json& row : body["rijen"]) {
    // value() throws on anything but an object.
    if (!row.is_object()) continue;
    char rank[16];
    std::snprintf(rank, sizeof rank, "%3lld  ",
                  static_cast<long long>(row.value("plaats", std::int64_t{0})));
    listing += rank;
    const std::string name = shown_name(row.value("naam", std::string()), glyph);
    listing += name;
    const std::size_t shown = glyphs(name);
    // Padded by characters, as a glyph may take several bytes. A name of 21 or more is not cut and
    // pushes its numbers to the right.
    if (shown < 21) listing.append(21 - shown, ' ');
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %7lld %6lld %4lld\n",
                  static_cast<long long>(row.value("top", std::int64_t{0})),
                  static_cast<long long>(row.value("gemiddelde", std::int64_t{0})),
                  static_cast<long long>(row.value("gespeeld", std::int64_t{0})));
    listing += numbers;
  }
  return true;
}

}  // namespace vornakel
