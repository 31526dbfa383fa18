#include "console/terminal/key_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "console/code_page.h"

namespace vornakel {

namespace {

constexpr std::uint8_t esc = 0x1B;
// The mark of a grey (cursor block) key on an enhanced keyboard.
constexpr std::uint8_t grey_key = 0xE0;
// Longest escape sequence taken as one key; anything longer is dropped.
constexpr std::size_t max_sequence = 64;
// Longest terminal report (OSC, DCS, ...) consumed before it is given up on.
constexpr std::size_t max_report = 512;
// Mouse events kept for a reader that does not take them.
constexpr std::size_t max_mouse_events = 64;

constexpr KeyStroke escape_key{27, 0x01};
constexpr KeyStroke enter_key{13, 0x1C};
constexpr KeyStroke backspace_key{8, 0x0E};
constexpr KeyStroke tab_key{9, 0x0F};

// The scan code of each printable ASCII key on a US keyboard (shifted symbols
// share their key's code), 0x20 to 0x7E.
constexpr std::uint8_t ascii_scan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

std::uint8_t scan_of(std::uint8_t ch) {
  return (ch >= 0x20 && ch <= 0x7E) ? ascii_scan[ch - 0x20] : 0;
}

// A key that terminals send as a sequence, with its PC scan codes plain and
// with each modifier (DOSBox / HelpPC tables).
struct NamedKey {
  std::uint8_t plain, shift, ctrl, alt;
  bool grey;  // a cursor-block key: character code 0xE0 unless Alt is held
};

enum KeyId {
  up,
  down,
  right,
  left,
  home,
  end,
  insert,
  del,
  page_up,
  page_down,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  shift_tab,
  key_id_count
};

constexpr NamedKey named_keys[key_id_count] = {
    {0x48, 0x48, 0x8D, 0x98, true},  {0x50, 0x50, 0x91, 0xA0, true},   // Up, Down
    {0x4D, 0x4D, 0x74, 0x9D, true},  {0x4B, 0x4B, 0x73, 0x9B, true},   // Right, Left
    {0x47, 0x47, 0x77, 0x97, true},  {0x4F, 0x4F, 0x75, 0x9F, true},   // Home, End
    {0x52, 0x52, 0x92, 0xA2, true},  {0x53, 0x53, 0x93, 0xA3, true},   // Insert, Delete
    {0x49, 0x49, 0x84, 0x99, true},  {0x51, 0x51, 0x76, 0xA1, true},   // Page Up, Page Down
    {0x3B, 0x54, 0x5E, 0x68, false}, {0x3C, 0x55, 0x5F, 0x69, false},  // F1, F2
    {0x3D, 0x56, 0x60, 0x6A, false}, {0x3E, 0x57, 0x61, 0x6B, false},  // F3, F4
    {0x3F, 0x58, 0x62, 0x6C, false}, {0x40, 0x59, 0x63, 0x6D, false},  // F5, F6
    {0x41, 0x5A, 0x64, 0x6E, false}, {0x42, 0x5B, 0x65, 0x6F, false},  // F7, F8
    {0x43, 0x5C, 0x66, 0x70, false}, {0x44, 0x5D, 0x67, 0x71, false},  // F9, F10
    {0x85, 0x87, 0x89, 0x8B, false}, {0x86, 0x88, 0x8A, 0x8C, false},  // F11, F12
    {0x0F, 0x0F, 0x94, 0xA5, false},                                   // Shift+Tab
};

// Modifier bits as xterm numbers them: the parameter is 1 + the sum.
constexpr int mod_shift = 1;
constexpr int mod_alt = 2;
constexpr int mod_ctrl = 4;
constexpr int mod_meta = 8;  // taken as Alt

KeyStroke named(KeyId id, int mods) {
  const NamedKey& k = named_keys[id];
  const bool alt = (mods & (mod_alt | mod_meta)) != 0;
  std::uint8_t scan = k.plain;
  if (mods & mod_ctrl)
    scan = k.ctrl;
  else if (alt)
    scan = k.alt;
  else if (mods & mod_shift)
    scan = k.shift;
  return KeyStroke{static_cast<std::uint8_t>(k.grey && !alt ? grey_key : 0), scan};
}

// A key typed with Alt held: character 0 and the Alt scan code.
KeyStroke with_alt(KeyStroke key) {
  if (key.ch == 27) return KeyStroke{0, 0x01};  // Alt+Esc
  if (key.ch == 13) return KeyStroke{0, 0x1C};  // Alt+Enter
  if (key.ch == 8) return KeyStroke{0, 0x0E};   // Alt+Backspace
  if (key.ch == 9) return KeyStroke{0, 0xA5};   // Alt+Tab
  if (key.ch == grey_key || key.ch == 0) {
    for (const NamedKey& k : named_keys)
      if (key.scan == k.plain || key.scan == k.shift) return KeyStroke{0, k.alt};
    return KeyStroke{0, key.scan};
  }
  if (key.ch >= 0x20 && key.ch <= 0x7E) {
    if (key.ch == ' ') return KeyStroke{' ', 0x39};
    const std::uint8_t scan = scan_of(key.ch);
    // The digit row: Alt+1 to Alt+0 are 0x78 to 0x81, Alt+- 0x82, Alt+= 0x83.
    if (scan >= 0x02 && scan <= 0x0D) return KeyStroke{0, static_cast<std::uint8_t>(scan + 0x76)};
    return KeyStroke{0, scan};
  }
  return key;
}

// A single byte that is not ESC and not part of a longer character.
KeyStroke single_byte(std::uint8_t b) {
  switch (b) {
    case 0x00:
      return KeyStroke{0, 0x03};  // Ctrl+Space, Ctrl+@
    case 0x08:
      return backspace_key;  // ^H
    case 0x09:
      return tab_key;
    case 0x0A:
      return enter_key;  // LF: tmux's keypad Enter, Ctrl+J
    case 0x0D:
      return enter_key;
    case 0x1C:
      return KeyStroke{0x1C, 0x2B};  // Ctrl+backslash
    case 0x1D:
      return KeyStroke{0x1D, 0x1B};  // Ctrl+]
    case 0x1E:
      return KeyStroke{0x1E, 0x07};  // Ctrl+^
    case 0x1F:
      return KeyStroke{0x1F, 0x0C};  // Ctrl+_
    case 0x7F:
      return backspace_key;  // DEL, what Backspace sends
    default:
      break;
  }
  if (b < 0x20) return KeyStroke{b, scan_of(static_cast<std::uint8_t>('a' + b - 1))};
  return KeyStroke{b, scan_of(b)};
}

// A typed character outside ASCII: its code page 437 code, or nothing. The
// pictures of codes 1 to 31 and 127 ("←" is 27) are not taken: as codes they
// are control keys (Escape, Enter, Backspace), which typing a picture is not.
std::optional<KeyStroke> typed_char(char32_t ch) {
  const int code = unicode_to_cp437(ch);
  if (code < 32 || code == 127) return std::nullopt;
  return KeyStroke{static_cast<std::uint8_t>(code), 0};
}

// The numbers of a sequence's parameters ("1;5" gives 1, 5); empty ones count
// as 1, as a terminal means them. False for parameters no key uses (private
// markers, sub-parameters).
bool parse_params(const std::string& text, std::vector<int>& out) {
  out.clear();
  if (text.empty()) return true;
  int value = -1;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) return false;
    } else if (c == ';') {
      out.push_back(value < 0 ? 1 : value);
      value = -1;
    } else {
      return false;
    }
  }
  out.push_back(value < 0 ? 1 : value);
  return true;
}

// Modifier bits from an xterm modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...).
int mods_from(int param) { return param >= 2 ? (param - 1) & 0x0F : 0; }

// `CSI n ~` and rxvt's `CSI n ^` / `CSI n $` / `CSI n @`: the key numbered n.
std::optional<KeyId> tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return home;  // tmux, screen, Linux / rxvt
    case 2:
      return insert;
    case 3:
      return del;
    case 4:
    case 8:
      return end;
    case 5:
      return page_up;
    case 6:
      return page_down;
    case 11:
      return f1;  // rxvt F1 to F4
    case 12:
      return f2;
    case 13:
      return f3;
    case 14:
      return f4;
    case 15:
      return f5;
    case 17:
      return f6;
    case 18:
      return f7;
    case 19:
      return f8;
    case 20:
      return f9;
    case 21:
      return f10;
    case 23:
      return f11;
    case 24:
      return f12;
    default:
      return std::nullopt;
  }
}

// The key of a final letter shared by CSI and SS3 (A-D arrows, H/F Home/End,
// P-S F1 to F4).
std::optional<KeyId> letter_key(char final) {
  switch (final) {
    case 'A':
      return up;
    case 'B':
      return down;
    case 'C':
      return right;
    case 'D':
      return left;
    case 'H':
      return home;
    case 'F':
      return end;
    case 'P':
      return f1;
    case 'Q':
      return f2;
    case 'R':
      return f3;
    case 'S':
      return f4;
    default:
      return std::nullopt;
  }
}

// `ESC [ params intermediates final`: the key it names, if any.
std::optional<KeyStroke> csi_key(const std::string& params, const std::string& inter, char final) {
  std::vector<int> p;
  if (!inter.empty() || !parse_params(params, p)) return std::nullopt;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    if (p.empty() || p.size() > 2) return std::nullopt;
    const std::optional<KeyId> id = tilde_key(p[0]);
    if (!id) return std::nullopt;
    int mods = p.size() == 2 ? mods_from(p[1]) : 0;
    if (final == '^') mods |= mod_ctrl;              // rxvt: Ctrl
    if (final == '$') mods |= mod_shift;             // rxvt: Shift
    if (final == '@') mods |= mod_ctrl | mod_shift;  // rxvt: Ctrl+Shift
    return named(*id, mods);
  }
  if (final == 'Z' && p.size() <= 1) return named(shift_tab, 0);
  if (final >= 'a' && final <= 'd' && p.empty()) {  // rxvt: Shift+arrows
    constexpr KeyId arrows[] = {up, down, right, left};
    return named(arrows[final - 'a'], mod_shift);
  }
  const std::optional<KeyId> id = letter_key(final);
  if (!id || p.size() > 2) return std::nullopt;
  // `CSI 1;5D` is xterm's modified form; `CSI 5D` an old one with the modifier alone.
  int mods = 0;
  if (p.size() == 2) {
    if (p[0] != 1) return std::nullopt;
    mods = mods_from(p[1]);
  } else if (p.size() == 1) {
    mods = mods_from(p[0]);
  }
  return named(*id, mods);
}

// `ESC O [modifier] final`: application-mode cursor keys, F1 to F4, the keypad.
std::optional<KeyStroke> ss3_key(const std::string& params, char final) {
  std::vector<int> p;
  if (!parse_params(params, p) || p.size() > 2) return std::nullopt;
  const int mods = p.empty() ? 0 : mods_from(p.back());
  if (const std::optional<KeyId> id = letter_key(final)) return named(*id, mods);
  if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl+arrows
    constexpr KeyId arrows[] = {up, down, right, left};
    return named(arrows[final - 'a'], mod_ctrl);
  }
  if (final == 'M') return KeyStroke{13, grey_key};  // keypad Enter
  // The keypad in application mode: SS3 j..y and X stand for * + , - . / 0-9 =.
  struct Pad {
    char final;
    std::uint8_t ch, scan;
  };
  constexpr Pad pad[] = {{'j', '*', 0x37}, {'k', '+', 0x4E}, {'l', ',', 0x33}, {'m', '-', 0x4A},
                         {'n', '.', 0x53}, {'o', '/', 0xE0}, {'p', '0', 0x52}, {'q', '1', 0x4F},
                         {'r', '2', 0x50}, {'s', '3', 0x51}, {'t', '4', 0x4B}, {'u', '5', 0x4C},
                         {'v', '6', 0x4D}, {'w', '7', 0x47}, {'x', '8', 0x48}, {'y', '9', 0x49},
                         {'X', '=', 0x0D}};
  for (const Pad& k : pad)
    if (k.final == final) return KeyStroke{k.ch, k.scan};
  return std::nullopt;
}

// One step of decoding: `used` bytes taken (0: the bytes so far are unfinished
// and must wait for more), giving `key` when `has_key`. A sequence too long to
// keep is dropped as far as it came, and `skip` says what of it is still to
// come and to be dropped as it arrives.
struct Step {
  std::size_t used = 0;
  bool has_key = false;
  KeyStroke key{};
  KeyDecoder::Skip skip = KeyDecoder::Skip::none;
};

Step key_step(std::size_t used, KeyStroke key) {
  return Step{used, true, key, KeyDecoder::Skip::none};
}
Step drop_step(std::size_t used) { return Step{used, false, {}, KeyDecoder::Skip::none}; }
Step skip_step(std::size_t used, KeyDecoder::Skip skip) { return Step{used, false, {}, skip}; }
Step key_step(std::size_t used, std::optional<KeyStroke> key) {
  return key ? key_step(used, *key) : drop_step(used);
}

bool is_param(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// After `ESC [` (at p[start]): a CSI sequence up to its final byte (0x40 to
// 0x7E), whatever parameter (0x30 to 0x3F) and intermediate bytes (0x20 to
// 0x2F) come before it and in whatever order; one no key has is dropped whole.
Step csi_step(const std::uint8_t* p, std::size_t n, std::size_t start, bool timed_out) {
  std::size_t i = start;
  if (i == n) return timed_out ? key_step(start, with_alt(single_byte('['))) : Step{};
  // The Linux console's F1 to F5: ESC [ [ A to E.
  if (p[i] == '[') {
    if (i + 1 == n) return timed_out ? drop_step(n) : Step{};
    const std::uint8_t f = p[i + 1];
    if (f >= 'A' && f <= 'E') return key_step(i + 2, named(static_cast<KeyId>(f1 + (f - 'A')), 0));
    return is_final(f) ? drop_step(i + 2) : drop_step(i + 1);
  }
  std::string params, inter;
  while (i < n && is_param(p[i])) params += static_cast<char>(p[i++]);
  // rxvt's Shift forms end in '$', which the grammar calls an intermediate.
  if (i < n && p[i] == '$' && all_digits(params)) return key_step(i + 1, csi_key(params, "", '$'));
  // Intermediates, and parameter bytes after them (no key has those: they go
  // with the intermediates, so that the sequence is known as none).
  while (i < n && (is_intermediate(p[i]) || is_param(p[i]))) inter += static_cast<char>(p[i++]);
  if (i - start > max_sequence) return skip_step(i, KeyDecoder::Skip::csi);
  if (i == n) return timed_out ? drop_step(n) : Step{};
  // A control byte (a new ESC above all) breaks the sequence off; it is read anew.
  if (!is_final(p[i])) return drop_step(i);
  return key_step(i + 1, csi_key(params, inter, static_cast<char>(p[i])));
}

// After `ESC O` (at p[start]): an SS3 key, with old xterms' optional modifier
// digits; the byte after them ends it, whatever it is, unless it is a control.
Step ss3_step(const std::uint8_t* p, std::size_t n, std::size_t start, bool timed_out) {
  std::size_t i = start;
  if (i == n) return timed_out ? key_step(start, with_alt(single_byte('O'))) : Step{};
  std::string params;
  while (i < n && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';') && i - start < 8)
    params += static_cast<char>(p[i++]);
  if (i == n) return timed_out ? drop_step(n) : Step{};
  if (p[i] < 0x20 || p[i] > 0x7E) return drop_step(i);
  return key_step(i + 1, ss3_key(params, static_cast<char>(p[i])));
}

// After `ESC ]`, `ESC P` and kin: a terminal report or string, consumed up to
// BEL or the string terminator ESC \. Any other ESC ends it too and is read
// anew (a key's sequence after a broken string); one too long to keep is
// dropped as it comes until its end.
Step report_step(const std::uint8_t* p, std::size_t n, bool timed_out) {
  for (std::size_t i = 2; i < n; ++i) {
    if (p[i] == 0x07) return drop_step(i + 1);
    if (p[i] == esc) {
      if (i + 1 == n) break;  // a terminator's first half: wait for the second
      return drop_step(p[i + 1] == '\\' ? i + 2 : i);
    }
    if (i >= max_report) return skip_step(i, KeyDecoder::Skip::string);
  }
  if (!timed_out) return Step{};
  // Nothing followed: it was Alt with that key.
  if (n == 2) return key_step(2, with_alt(single_byte(p[1])));
  // An ESC alone at the end is a key of its own.
  return drop_step(p[n - 1] == esc ? n - 1 : n);
}

// The part of a dropped sequence that is still arriving, from p[at]: taken
// until the sequence's end, and `skip` ended there. A byte that can be no part
// of it ends the skip and is read anew.
std::size_t skip_through(KeyDecoder::Skip& skip, const std::uint8_t* p, std::size_t at,
                         std::size_t n, bool timed_out) {
  if (skip == KeyDecoder::Skip::csi) {
    while (at < n && (is_param(p[at]) || is_intermediate(p[at]))) ++at;
    if (at < n) {
      if (is_final(p[at])) ++at;
      skip = KeyDecoder::Skip::none;
    }
    return at;
  }
  for (; at < n; ++at) {
    if (p[at] == 0x07) {
      skip = KeyDecoder::Skip::none;
      return at + 1;
    }
    if (p[at] == esc) {
      if (at + 1 == n && !timed_out) return at;  // a terminator's first half: wait
      skip = KeyDecoder::Skip::none;
      return at + 1 < n && p[at + 1] == '\\' ? at + 2 : at;
    }
  }
  return at;
}

// A sequence that starts with ESC.
Step escape_step(const std::uint8_t* p, std::size_t n, bool timed_out);

// UTF-8 from p[0] (a byte of 0x80 or more): one character, or the bytes dropped.
Step utf8_step(const std::uint8_t* p, std::size_t n, bool timed_out) {
  const std::uint8_t lead = p[0];
  std::size_t length = 0;
  char32_t ch = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, ch = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, ch = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return drop_step(1);
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == n) return timed_out ? drop_step(n) : Step{};
    const std::uint8_t b = p[i];
    const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    // A bad byte ends the broken character; it is read anew, so a lead byte is not lost.
    if (!ok) return drop_step(i);
    ch = (ch << 6) | (b & 0x3F);
  }
  return key_step(length, typed_char(ch));
}

Step escape_step(const std::uint8_t* p, std::size_t n, bool timed_out) {
  if (n == 1) return timed_out ? key_step(1, escape_key) : Step{};
  const std::uint8_t c = p[1];
  if (c == '[') return csi_step(p, n, 2, timed_out);
  if (c == 'O') return ss3_step(p, n, 2, timed_out);
  if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') return report_step(p, n, timed_out);
  if (c == esc) {
    // rxvt sends Alt with a cursor key as ESC and the key's own sequence.
    if (n == 2) return timed_out ? key_step(1, escape_key) : Step{};
    if (p[2] == '[' || p[2] == 'O') {
      // A mouse report right behind an Escape (a mouse moved as the key was
      // pressed): the Escape is a key of its own, the report is read next.
      const MouseScan mouse = scan_mouse_report(p + 1, n - 1, timed_out);
      if (mouse.result == MouseScan::unfinished) return Step{};
      if (mouse.result == MouseScan::report) return key_step(1, escape_key);
      const Step inner = escape_step(p + 1, n - 1, timed_out);
      if (inner.used == 0) return inner;
      if (!inner.has_key) return drop_step(inner.used + 1);
      return key_step(inner.used + 1, with_alt(inner.key));
    }
    return key_step(1, escape_key);
  }
  if (c >= 0x20 && c <= 0x7E) return key_step(2, with_alt(single_byte(c)));
  if (c == 0x7F || c == 0x08 || c == 0x0D || c == 0x0A || c == 0x09)
    return key_step(2, with_alt(single_byte(c)));
  // Any other byte: the ESC was a key of its own.
  return key_step(1, escape_key);
}

}  // namespace

int escape_delay_from(const char* value) {
  if (value == nullptr || *value == '\0') return default_escape_delay_ms;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 10000) return default_escape_delay_ms;
  return static_cast<int>(ms);
}

KeyDecoder::KeyDecoder(int escape_delay_ms)
    : escape_delay_us_(static_cast<long long>(escape_delay_ms) * 1000) {}

void KeyDecoder::set_single_byte_charset(const std::array<char32_t, 128>& high_bytes) {
  utf8_ = false;
  high_bytes_ = high_bytes;
}

void KeyDecoder::feed(const std::uint8_t* bytes, std::size_t count, long long now_us) {
  if (count == 0) return;
  // The rest of a sequence comes at once; what comes after a pause is typed.
  if (skipping_ != Skip::none && now_us - last_byte_us_ > escape_delay_us_) skipping_ = Skip::none;
  pending_.append(reinterpret_cast<const char*>(bytes), count);
  last_byte_us_ = now_us;
  decode(false);
}

void KeyDecoder::expire(long long now_us) {
  if (!pending_.empty() && now_us >= deadline_us()) decode(true);
}

long long KeyDecoder::deadline_us() const {
  return pending_.empty() ? -1 : last_byte_us_ + escape_delay_us_;
}

MouseEvent KeyDecoder::take_mouse() {
  const MouseEvent event = mouse_.front();
  mouse_.pop_front();
  return event;
}

bool KeyDecoder::escape_waiting() const {
  return std::any_of(keys_.begin(), keys_.end(), [](const KeyStroke& k) { return k.ch == esc; });
}

KeyStroke KeyDecoder::take() {
  const KeyStroke key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::decode(bool timed_out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(pending_.data());
  const std::size_t n = pending_.size();
  std::size_t at = 0;
  while (at < n) {
    if (skipping_ != Skip::none) {
      const std::size_t to = skip_through(skipping_, p, at, n, timed_out);
      if (to == at && skipping_ != Skip::none) break;  // unfinished: wait for the rest
      at = to;
      continue;
    }
    const std::uint8_t b = p[at];
    Step step;
    if (b == esc) {
      const MouseScan mouse = scan_mouse_report(p + at, n - at, timed_out);
      if (mouse.result == MouseScan::unfinished) break;
      if (mouse.result == MouseScan::report) {
        if (mouse.has_event) {
          if (mouse_.size() == max_mouse_events) mouse_.pop_front();
          mouse_.push_back(mouse.event);
        }
        at += mouse.used;
        continue;
      }
      step = escape_step(p + at, n - at, timed_out);
    } else if (b < 0x80) {
      step = key_step(1, single_byte(b));
    } else if (utf8_) {
      step = utf8_step(p + at, n - at, timed_out);
    } else {
      const char32_t ch = high_bytes_[b - 0x80];
      step = ch == 0 ? drop_step(1) : key_step(1, typed_char(ch));
    }
    if (step.used == 0) break;  // unfinished: wait for the rest
    // A full buffer drops the key, as the console's own keyboard buffer does.
    if (step.has_key && keys_.size() < max_keys_waiting) keys_.push_back(step.key);
    skipping_ = step.skip;
    at += step.used;
  }
  pending_.erase(0, at);
}

}  // namespace vornakel
