/*
 * Reduces measurements to figures and text: a percentile is picked from a sorted copy, the median
 * is the 0.5 percentile, and the spread prints that median with the extremes.
 */
#include "figures.h"

#include <algorithm>
#include <cstdio>

namespace vornakel::bench {

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return -1;
  std::sort(samples.begin(), samples.end());
  // Adding 0.5 before the cast rounds to the nearest rank, with no interpolation: four samples at
  // 0.5 give 1.5 + 0.5 = 2, the upper of the middle two.
  return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5)];
}

double median(const std::vector<double>& samples) { return percentile(samples, 0.5); }

std::string spread(const std::vector<double>& rounds, int decimals) {
  if (rounds.empty()) return "-";
  const auto [low, high] = std::minmax_element(rounds.begin(), rounds.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, median(rounds), decimals, *low,
                decimals, *high);
  return text;
}

std::string decoded(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for controls below 0x20.
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x1b) {
      out += "ESC";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\b') {
      out += "\\b";
    } else if (b < 0x20 || b == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vornakel::bench
