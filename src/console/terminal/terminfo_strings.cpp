/*
 * Looks a terminal type up in the terminfo database and copies what the backend needs into plain
 * strings, numbers and flags. The lookup makes the entry current inside the library, and the
 * capability queries after it read that current entry, so the order is fixed. An absent string
 * becomes an empty one, and a gap the frame writer cannot live with becomes a Dutch sentence for
 * the player.
 */
#include "console/terminal/terminfo_strings.h"

#include <term.h>

namespace vornakel {

namespace {

std::string string_capability(const char* name) {
  const char* value = ::tigetstr(name);
  // tigetstr answers null for a capability the entry lacks and -1 for a name that is no string
  // capability; both come out empty.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
  return value;
}

// What a terminal without the frame writer's capability `name` cannot do, in Dutch.
std::string lack_of(const std::string& name) {
  if (name == "cup") return "kan de cursor niet plaatsen";
  if (name == "clear") return "kan het scherm niet wissen";
  if (name == "sgr0") return "kan zijn kleuren en letterstijlen niet uitzetten";
  if (name == "rmacs") return "kan zijn lijntekens niet uitzetten";
  // A name without a sentence of its own still gives a readable message.
  return "mist de mogelijkheid " + name;
}

}  // namespace

bool load_terminfo(const char* type, int fd, TerminfoEntry& entry, std::string& failure) {
  int status = 0;
  // With a status pointer given, setupterm returns an error; with a null one it would print a
  // message and end the process.
  if (::setupterm(type, fd, &status) != 0) {
    failure = std::string("het terminaltype \"") + type + "\" is onbekend";
    return false;
  }
  TerminalStrings& s = entry.frame;
  s.cup = string_capability("cup");
  s.cuf = string_capability("cuf");
  s.cub = string_capability("cub");
  s.cud = string_capability("cud");
  s.cuu = string_capability("cuu");
  s.cuf1 = string_capability("cuf1");
  s.cub1 = string_capability("cub1");
  s.cud1 = string_capability("cud1");
  s.cuu1 = string_capability("cuu1");
  s.cr = string_capability("cr");
  s.clear = string_capability("clear");
  s.setaf = string_capability("setaf");
  s.setab = string_capability("setab");
  s.op = string_capability("op");
  s.sgr0 = string_capability("sgr0");
  s.bold = string_capability("bold");
  s.rev = string_capability("rev");
  s.smacs = string_capability("smacs");
  s.rmacs = string_capability("rmacs");
  // Checked before the rest is read, so on this failure only the strings in entry.frame have been
  // filled in.
  if (const char* missing = missing_capability(s)) {
    failure = std::string("het terminaltype \"") + type + "\" " + lack_of(missing);
    return false;
  }
  const int colours = ::tigetnum("colors");
  // Colour needs both setters: an entry with 256 colours but no setab counts as 0, as does a
  // negative answer (no such number).
  s.colours = (s.setaf.empty() || s.setab.empty() || colours < 0) ? 0 : colours;
  s.auto_margins = ::tigetflag("am") > 0;
  s.eats_newline = ::tigetflag("xenl") > 0;
  s.back_colour_erase = ::tigetflag("bce") > 0;
  // The terminal's own output: full blocks as blanks in their colour wherever
  // it can, as fonts draw U+2588 and the line-drawing block short of the cell.
  s.solid_blocks = true;
  entry.smcup = string_capability("smcup");
  entry.rmcup = string_capability("rmcup");
  entry.civis = string_capability("civis");
  entry.cnorm = string_capability("cnorm");
  entry.bel = string_capability("bel");
  entry.enacs = string_capability("enacs");
  entry.acsc = string_capability("acsc");
  entry.has_ss = !string_capability("Ss").empty();
  entry.has_kmous = !string_capability("kmous").empty();
  return true;
}

// tiparm's result lies in the library's own buffer, so it is copied at once. With xterm's cup,
// whose %i counts from 1, parameters 4 and 9 give ESC[5;10H.
std::string expand_capability(const std::string& capability, int p1, int p2) {
  const char* out = ::tiparm(capability.c_str(), p1, p2);
  return out != nullptr ? std::string(out) : std::string();
}

}  // namespace vornakel
