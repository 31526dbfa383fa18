#pragma once
// Taking over the terminal and giving it back: its modes (termios), the text
// that undoes what the program showed, and the signals. One teardown undoes it
// all; every way out (the end, exit(), a terminate, a fatal signal, a terminal
// that went away) calls it, and it may run twice. No terminfo, no ncurses: the
// texts come from the caller as bytes.

#include <cstddef>
#include <string>

namespace vornakel {

// Takes over the terminal on `tty_fd` (a terminal, in the foreground): saves its
// modes, sets the program's (keys one by one, unechoed, Enter as CR, output
// untranslated; Ctrl+C and Ctrl+Z still signal, Ctrl+\ is a key), puts in the
// signal handlers and the wake-up pipe. Answers false, touching nothing, with a
// Dutch reason in `failure`. One terminal at a time.
bool setup_take_terminal(int tty_fd, std::string& failure);
// Writes all of `bytes` to `fd`, going on after signals; gives up on an error.
// Safe inside a signal handler.
void write_all(int fd, const char* bytes, std::size_t length);
// True between setup_take_terminal() and the teardown.
bool setup_is_taken();
// True when the terminal taken over is the Linux virtual console (where tones
// and the console mouse server are its own).
bool setup_on_linux_console();

// The bytes that undo what the program showed (attributes, cursor, modes,
// alternate screen); sent by every way out. At most 1 KB is kept.
void setup_set_leave_text(const std::string& text);

// Gives the terminal back: the leave text and the modes as found (safe inside a
// signal handler). Harmless when already done. The handlers stay.
void setup_restore();
// The whole teardown: setup_restore(), the signal handlers as they were and the
// wake-up pipe closed. Harmless when already done, or twice.
void setup_teardown();

// The read end of the pipe that a signal wakes a wait through (-1 when none).
int setup_wake_fd();
// Empties the wake-up pipe.
void setup_drain_wake();

// What the signals asked for since the last call; each answer is taken once.
bool setup_take_suspend();   // Ctrl+Z (SIGTSTP)
bool setup_take_continue();  // continued after a stop from outside (SIGCONT)
bool setup_take_resize();    // the window's size changed (SIGWINCH)

// Stops the process as Ctrl+Z asks: the terminal given back, stopped until
// `fg`, then the program's modes again and the keys typed meanwhile dropped.
// The caller then writes its screen anew. However many SIGTSTP came, one `fg`
// brings the program back.
void setup_suspend();
// After a stop from outside: the program's modes again.
void setup_reenter_modes();

// Ends the process by `sig` as if no handler had been installed, after the restore.
[[noreturn]] void setup_die_by(int sig);

// The module's state as at the program's start (for tests); gives back nothing.
void reset_terminal_setup();

}  // namespace vornakel
