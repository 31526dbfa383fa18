#include "console/cursor_style.h"

#include <cstring>

namespace vornakel {

CursorStyle cursor_style(const CursorInfo& info) {
  if (info.attr == -1) return CursorStyle::hidden;
  if (info.start_line == 0 && info.end_line == 0) return CursorStyle::terminal_default;
  if (info.start_line == 0) return CursorStyle::block;
  return CursorStyle::underline;
}

ShapeProtocol shape_protocol(const char* term_name, bool has_ss, bool inside_tmux) {
  if (has_ss || inside_tmux) return ShapeProtocol::decscusr;
  if (term_name == nullptr) return ShapeProtocol::none;
  if (std::strncmp(term_name, "linux", 5) == 0) return ShapeProtocol::linux_console;
  // rxvt-unicode understands DECSCUSR although its entry does not say so.
  if (std::strncmp(term_name, "rxvt-unicode", 12) == 0) return ShapeProtocol::decscusr;
  return ShapeProtocol::none;
}

std::string cursor_shape_sequence(CursorStyle style, ShapeProtocol protocol) {
  if (style == CursorStyle::hidden) return "";
  switch (protocol) {
    case ShapeProtocol::decscusr:
      // A PC cursor blinks, so the blinking shapes: 1 block, 3 underline.
      if (style == CursorStyle::block) return "\x1b[1 q";
      if (style == CursorStyle::underline) return "\x1b[3 q";
      return "\x1b[0 q";
    case ShapeProtocol::linux_console:
      // The kernel's cursor types: 6 block, 2 underline, 0 its default.
      if (style == CursorStyle::block) return "\x1b[?6c";
      if (style == CursorStyle::underline) return "\x1b[?2c";
      return "\x1b[?0c";
    case ShapeProtocol::none:
      break;
  }
  return "";
}

}  // namespace vornakel
