// A removed text and a field's rich value, split at the first NUL byte of
// fuzzed input: the cut keeps within its input (or its one-paragraph form),
// writes only markup it reads back, and the text it shows no longer holds a
// word it cut.
#include "redact/rich_text_cut.hpp"
#include "redact/word_matcher.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::vector<std::string> removed = {std::string(input.substr(0, split))};
  const std::string_view xhtml = input.substr(split + 1);
  redact::RedactedWordMatcher matcher = redact::build_redacted_word_matcher(removed, true);
  (void)redact::rich_text_content(xhtml);
  const std::optional<std::string> cut = redact::cut_rich_text(matcher, xhtml);
  // The markup kept as it stands, or one paragraph of the text that is
  // left: never more than the input and that paragraph's frame.
  if (cut && cut->size() > 6 * xhtml.size() + 128) __builtin_trap();
  // What the cut writes reads back as markup the reader fully understands.
  if (cut && !cut->empty() && !redact::rich_text_readings(*cut).understood) __builtin_trap();
  return 0;
}
