// The script elements of a fuzzed XFA packet: each span starts with a
// start tag and lies inside the text, and spans do not overlap.
#include "redact/document_walk.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto scripts = varnosta::redact::find_xfa_scripts(text);
  if (!scripts) return 0;
  std::uint64_t end = 0;
  for (const auto& span : *scripts) {
    if (span.start < end || span.end <= span.start || span.end > text.size() || text[span.start] != '<') {
      __builtin_trap();
    }
    end = span.end;
  }
  return 0;
}
