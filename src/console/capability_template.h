#pragma once
// A terminal capability with parameters (a cursor move, a colour), made into
// a template of bytes once per terminal: its literal bytes and the places
// where its parameters go as decimal numbers (with the one that terminfo adds
// to cursor places). Filling it in then asks terminfo nothing and allocates
// nothing. A capability that does more with its parameters (a character code,
// arithmetic, a choice between forms) is filled in by terminfo each time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vornakel {

// Fills in a parameterised capability (tparm).
using CapabilityExpander = std::string (*)(const std::string& capability, int p1, int p2);

// The capability's bytes without the padding marks ($<5>), which only a delay
// routine understands and which would show as text if written raw.
std::string strip_padding(const std::string& capability);

class CapabilityTemplate {
 public:
  // An absent capability: empty().
  CapabilityTemplate() = default;
  // `capability` as stored (padding allowed; empty when the terminal lacks
  // it), taking `params` parameters (1 or 2), filled in through `expand`.
  CapabilityTemplate(const std::string& capability, int params, CapabilityExpander expand);

  bool empty() const { return capability_.empty(); }
  // True when it is filled in from its template, without terminfo.
  bool templated() const { return templated_; }
  // Appends the capability with `p1` and `p2` (at least 0) filled in, without padding.
  void append(std::string& out, int p1, int p2 = 0) const;
  // How many bytes append() adds for these parameters.
  std::size_t size(int p1, int p2 = 0) const;

 private:
  // Where in `text_` a parameter's digits go.
  struct Slot {
    std::size_t at = 0;  // the digits go before text_[at]
    int param = 0;       // 0 for p1, 1 for p2
    int offset = 0;      // added to the parameter (1 where the capability counts from 1)
  };

  // Makes the template from a probe with unusual values, and keeps it only
  // when it gives what terminfo gives for a range of values.
  bool make_template(int params);

  std::string capability_;
  CapabilityExpander expand_ = nullptr;
  bool templated_ = false;
  std::string text_;             // the literal bytes, the parameters' digits left out
  std::array<Slot, 2> slots_{};  // in the order of their places
  int slot_count_ = 0;
};

}  // namespace vornakel
