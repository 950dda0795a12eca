// Fuzzes the line-break opportunities and the Unicode line breaks over any
// bytes: every offset lies strictly inside the text, on a character start,
// in ascending order without repeats.
#include "edit/line_breaks.hpp"

#include <cstdlib>
#include <string_view>

using namespace varnosta;

namespace {

void check(std::string_view text, const std::vector<std::size_t>& offsets) {
  std::size_t last = 0;
  for (std::size_t offset : offsets) {
    if (offset <= last || offset >= text.size()) std::abort();
    last = offset;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 65536));
  const auto opportunities = edit::line_break_opportunities(text);
  check(text, opportunities);
  for (std::size_t offset : opportunities) {
    if ((static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) std::abort();
  }
  check(text, edit::text_break_offsets(text));
  return 0;
}
