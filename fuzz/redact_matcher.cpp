// Removed texts and a candidate, split at NUL bytes from fuzzed input (the
// first byte's low bit says whether the removed text is complete): building
// the matcher, answering and cutting must stay within their limits, and a cut
// only takes away. The candidate is read as a ToUnicode map's text too.
#include "redact/font_maps.hpp"
#include "redact/word_matcher.hpp"

#include <cstddef>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  if (size == 0) return 0;
  const bool complete = (data[0] & 1) != 0;
  std::vector<std::string> pieces(1);
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(static_cast<char>(data[i]));
    }
  }
  const std::string candidate = pieces.back();
  pieces.pop_back();
  redact::RedactedWordMatcher matcher = redact::build_redacted_word_matcher(pieces, complete);
  if (matcher.terms.size() > redact::matcher_term_limit) __builtin_trap();
  const bool first = redact::term_matches(matcher, candidate);
  (void)redact::term_matches(matcher, redact::decode_pdf_text_string(candidate));
  if (const auto kept = redact::cut_redacted_terms(matcher, candidate); kept && kept->size() > candidate.size()) {
    __builtin_trap();
  }
  (void)redact::font_map_word_texts(candidate);
  // A removed text that is the candidate itself, with two word characters
  // or more, always matches.
  if (complete && pieces.size() == 1 && pieces[0] == candidate && !first) {
    auto normal = redact::normalize_for_matching(candidate);
    std::size_t words = 0;
    if (normal) {
      for (unsigned char c : *normal) words += (c < 0x80 && std::isalnum(c)) ? 1 : 0;
    }
    if (words >= 2) __builtin_trap();
  }
  return 0;
}
