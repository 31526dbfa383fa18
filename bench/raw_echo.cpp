// The least a terminal program can do, the yardstick of the terminal
// benchmark: raw mode, the game's first prompt, and every byte read written
// back at once. Built to map the C library alone, so that its start is the
// least a program's start costs here.
#include <termios.h>
#include <unistd.h>

int main() {
  termios modes{};
  tcgetattr(STDIN_FILENO, &modes);
  cfmakeraw(&modes);
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  if (write(STDOUT_FILENO, "Wat is uw naam >", 16) < 0) return 1;
  char byte;
  while (read(STDIN_FILENO, &byte, 1) == 1)
    if (write(STDOUT_FILENO, &byte, 1) < 0) return 1;
  return 0;
}
