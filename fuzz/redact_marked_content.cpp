// Two fuzzed contents (split at the first NUL byte) compared identifier by
// identifier; the comparison of a content with itself finds no change.
#include "pdf/open_document.hpp"
#include "redact/interp.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  const pdf::CosDocument document = pdf::new_document();
  const std::span<const std::uint8_t> input(data, size);
  const auto split = std::find(input.begin(), input.end(), std::uint8_t{0});
  const auto before = input.first(static_cast<std::size_t>(split - input.begin()));
  const auto after = split == input.end() ? std::span<const std::uint8_t>{} : input.subspan(before.size() + 1);
  (void)redact::compare_marked_content(document, {}, before, after);
  const auto same = redact::compare_marked_content(document, {}, before, before);
  if (!same.changed.empty()) std::abort();
  return 0;
}
