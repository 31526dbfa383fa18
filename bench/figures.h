#pragma once
// The figures a benchmark reports: percentiles of samples, the median and the
// range of rounds, and bytes a terminal received shown readably.

#include <string>
#include <vector>

namespace vornakel::bench {

// The sample at fraction `p` (0 to 1) of the sorted samples; -1 when there are none.
double percentile(std::vector<double> samples, double p);
double median(const std::vector<double>& samples);
// "M (L-H)": the median of `rounds` and their lowest and highest, with `decimals`.
std::string spread(const std::vector<double>& rounds, int decimals);
// The bytes with escape sequences and controls shown by name, for reading in a note.
std::string decoded(const std::string& bytes);

}  // namespace vornakel::bench
