// A fuzzed file read by the count of what still holds a word after a
// redaction (the shared document walk and the raw scan of every string and
// stream) and by the listing of every glyph its first page shows: neither
// may fail, and the listing stays within its limit.
#include "pdf/open_document.hpp"
#include "redact/remaining_words.hpp"
#include "redact/shown_glyphs.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data, data + size),
                                     pdf::SecurityCredentials::none());
  if (!document) return 0;
  const std::vector<std::string> removed = {"Maria Souza", "123.456.789-09"};
  const redact::RemainingRedactedWords left = redact::find_remaining_redacted_words(*document, removed, true);
  (void)redact::remaining_total(left);
  if (auto glyphs = redact::list_shown_glyphs(*document, 0, 20000); glyphs && glyphs->size() > 20000) std::abort();
  return 0;
}
