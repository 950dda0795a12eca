// Fuzzes the orderers of visual text: each keeps the characters of its
// input, less the directional marks it removes (brackets counted with
// their mirror partners); the order of a line's runs (the input cut at
// each line feed) names every run once.
#include "base/utf8.hpp"
#include "edit/logical_order.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <map>
#include <string>

namespace {

bool removed_mark(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::map<char32_t, std::size_t> characters(const std::string& text, bool drop_marks) {
  std::map<char32_t, std::size_t> out;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = base::decode_utf8_lossy(text, pos);
    if (drop_marks && removed_mark(c)) continue;
    const char32_t m = varnosta::edit::mirror_bracket(c);
    ++out[std::min(c, m)];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::edit;
  if (size > 4096) return 0;
  const std::string text = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto kept = characters(text, false);
  const auto cleaned = characters(text, true);
  if (characters(indic_visual_to_logical(text), false) != kept) std::abort();
  if (characters(indic_logical_to_visual(text), false) != kept) std::abort();
  if (characters(bidi_reorder_line(text), false) != cleaned) std::abort();
  const std::string logical = logical_text_from_visual(text);
  if (characters(logical, false) != kept) std::abort();
  std::vector<std::string> runs(1);
  for (const char c : text) {
    if (c == '\n') runs.emplace_back();
    else runs.back().push_back(c);
  }
  const std::vector<std::size_t> order = right_to_left_run_order(runs);
  std::vector<bool> seen(runs.size(), false);
  if (order.size() != runs.size()) std::abort();
  for (const std::size_t i : order) {
    if (i >= runs.size() || seen[i]) std::abort();
    seen[i] = true;
  }
  return 0;
}
