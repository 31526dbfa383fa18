// The vornakel program. The game itself is not playable yet: until the
// terminal backend exists this says so instead of pretending.
#include <cstdio>

int main() {
  std::fputs("vornakel: het spel is nog niet speelbaar (de terminal ontbreekt nog)\n", stderr);
  return 1;
}
