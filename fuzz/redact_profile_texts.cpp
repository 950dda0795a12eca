// Fuzzed bytes read as an ICC profile's texts and as a Type 1 font
// program's texts, as the count of what still holds a redacted word reads
// them: neither may fail, and the profile's texts are its own bytes.
#include "fonts/type1_program.hpp"
#include "redact/profile_texts.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  const std::span<const std::uint8_t> bytes(data, size);
  std::size_t total = 0;
  for (const std::string& text : redact::icc_profile_texts(bytes)) total += text.size();
  // Each byte is in at most one ASCII run and two UTF-16 ones, each of
  // which writes a byte as at most two.
  if (total > 5 * size) std::abort();
  if (auto texts = fonts::type1_program_texts(bytes)) {
    if (texts->clear_text.size() > size || texts->trailer.size() > size) std::abort();
  }
  return 0;
}
