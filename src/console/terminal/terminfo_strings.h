#pragma once
// The terminal's capabilities from its terminfo entry (ncurses' terminfo
// library: setupterm, tigetstr, tiparm), and nothing of ncurses' screen layer.

#include <string>

#include "console/frame_writer.h"

namespace vornakel {

// What the backend needs beyond the frame writer's strings; empty when absent.
struct TerminfoEntry {
  TerminalStrings frame;   // what the frame writer draws with
  std::string smcup;       // to the alternate screen
  std::string rmcup;       // back from it
  std::string civis;       // cursor hidden
  std::string cnorm;       // cursor shown, as normal
  std::string bel;         // the bell
  std::string enacs;       // makes the line-drawing set available
  std::string acsc;        // pairs of (VT100 line-drawing key, the terminal's own character)
  bool has_ss = false;     // Ss: the entry says the cursor takes shapes
  bool has_kmous = false;  // kmous: the entry names the key a mouse report starts with
};

// Reads the entry for terminal type `type` (for the terminal on `fd`).
// Answers false, with a Dutch reason in `failure`, when there is no such entry
// or it lacks a capability that the frame writer relies on (missing_capability).
bool load_terminfo(const char* type, int fd, TerminfoEntry& entry, std::string& failure);

// A parameterised capability with its parameters filled in (tiparm).
std::string expand_capability(const std::string& capability, int p1, int p2);

}  // namespace vornakel
