/*
 * Replaces repeated capability expansion with literal bytes and one or two number slots. The
 * constructor expands the capability with probe numbers, cuts their digits out of the result, and
 * compares what the template gives with the expander's own output for every pair in
 * checked_values. append() and size() then share the outcome: they use the slots where the
 * comparison held and call the expander each time where it did not. Both routes drop padding
 * marks, so size() agrees with append().
 */
#include "console/capability_template.h"

#include <algorithm>

namespace vornakel {

namespace {

// Values that no capability has among its literal bytes, for finding where
// the parameters go.
constexpr int probe_values[2] = {3917, 5279};

// The values a template is checked against: small and large, with one digit
// and with several, the two parameters different and equal.
constexpr int checked_values[][2] = {{0, 0},   {1, 1},   {2, 7},   {9, 9},     {10, 11},
                                     {23, 79}, {24, 80}, {99, 99}, {100, 101}, {998, 999}};

int digit_count(int value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

void append_decimal(std::string& out, int value) {
  // Twelve characters hold the ten digits of the largest 32-bit int. Digits are written from the
  // end backwards, and the do loop makes 0 come out as one digit.
  char digits[12];
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  out.append(first, static_cast<std::size_t>(digits + sizeof digits - first));
}

}  // namespace

std::string strip_padding(const std::string& capability) {
  std::string out;
  out.reserve(capability.size());
  for (std::size_t i = 0; i < capability.size(); ++i) {
    if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
      const std::size_t close = capability.find('>', i);
      if (close != std::string::npos) {
        // The loop's own step then passes the '>', so "a$<5>b" gives "ab"; a "$<" that is never
        // closed stays as text.
        i = close;
        continue;
      }
    }
    out += capability[i];
  }
  return out;
}

CapabilityTemplate::CapabilityTemplate(const std::string& capability, int params,
                                       CapabilityExpander expand)
    : capability_(capability), expand_(expand) {
  // An empty capability never reaches the expander, which may then be null.
  if (!capability_.empty()) templated_ = make_template(std::clamp(params, 1, 2));
}

bool CapabilityTemplate::make_template(int params) {
  const std::string probe =
      strip_padding(expand_(capability_, probe_values[0], params > 1 ? probe_values[1] : 0));
  // Each parameter's digits, where they are, as the value or the value plus one.
  struct Found {
    std::size_t at;
    std::size_t length;
    Slot slot;
  };
  Found found[2];
  for (int p = 0; p < params; ++p) {
    bool seen = false;
    for (const int offset : {0, 1}) {
      const std::string digits = std::to_string(probe_values[p] + offset);
      const std::size_t at = probe.find(digits);
      if (at == std::string::npos) continue;
      if (seen) return false;  // both forms: no telling which is meant
      found[p] = Found{at, digits.size(), Slot{0, p, offset}};
      seen = true;
    }
    if (!seen) return false;
  }
  // Slots must follow the order of the text, because append() copies forwards only; Slot::param
  // still tells which argument belongs there.
  if (params == 2 && found[1].at < found[0].at) std::swap(found[0], found[1]);
  if (params == 2 && found[0].at + found[0].length > found[1].at) return false;
  text_.clear();
  std::size_t from = 0;
  for (int i = 0; i < params; ++i) {
    text_.append(probe, from, found[i].at - from);
    slots_[static_cast<std::size_t>(i)] = found[i].slot;
    // The place counts in the text without digits: a probe of ESC "[3918;5280H" leaves ESC "[;H"
    // with slots at 2 and 3, both with offset 1.
    slots_[static_cast<std::size_t>(i)].at = text_.size();
    from = found[i].at + found[i].length;
  }
  text_.append(probe, from, std::string::npos);
  slot_count_ = params;
  // Kept only where it gives what terminfo gives.
  templated_ = true;
  std::string mine;
  for (const auto& values : checked_values) {
    mine.clear();
    // This takes the template route only because templated_ is already true; on a mismatch the
    // constructor's assignment puts it back to false.
    append(mine, values[0], values[1]);
    if (mine != strip_padding(expand_(capability_, values[0], values[1]))) return false;
  }
  return true;
}

void CapabilityTemplate::append(std::string& out, int p1, int p2) const {
  if (capability_.empty()) return;
  if (!templated_) {
    out += strip_padding(expand_(capability_, p1, p2));
    return;
  }
  // Both digit helpers count on values that are not negative.
  const int params[2] = {std::max(p1, 0), std::max(p2, 0)};
  std::size_t from = 0;
  for (int i = 0; i < slot_count_; ++i) {
    const Slot& slot = slots_[static_cast<std::size_t>(i)];
    out.append(text_.data() + from, slot.at - from);
    append_decimal(out, params[slot.param] + slot.offset);
    from = slot.at;
  }
  out.append(text_.data() + from, text_.size() - from);
}

std::size_t CapabilityTemplate::size(int p1, int p2) const {
  if (capability_.empty()) return 0;
  if (!templated_) return strip_padding(expand_(capability_, p1, p2)).size();
  const int params[2] = {std::max(p1, 0), std::max(p2, 0)};
  std::size_t total = text_.size();
  for (int i = 0; i < slot_count_; ++i) {
    const Slot& slot = slots_[static_cast<std::size_t>(i)];
    total += static_cast<std::size_t>(digit_count(params[slot.param] + slot.offset));
  }
  return total;
}

}  // namespace vornakel
