// A fuzzed file read by the walk over every place where text can live, the
// count of what still holds a word and the listing of every glyph its first
// page shows: none may fail, and each stays within its limit.
#include "pdf/open_document.hpp"
#include "redact/document_walk.hpp"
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
  redact::DocumentWalkLimits limits;
  limits.max_objects = 2000;
  limits.stream_bytes = 1 << 20;
  limits.total_bytes = 1 << 24;
  std::uint64_t texts = 0;
  const redact::DocumentWalkResult walked = redact::walk_document_texts(
      *document, limits, [&](redact::DocumentPlace place, std::string_view text, pdf::CosObjectId, bool stream) {
        if (static_cast<std::size_t>(place) >= redact::document_place_count) std::abort();
        if (stream && text.size() > limits.stream_bytes) std::abort();
        ++texts;
      });
  if (walked.objects > limits.max_objects + 1) std::abort();
  const std::vector<std::string> removed = {"Maria Souza", "123.456.789-09"};
  const redact::RemainingRedactedWords left = redact::find_remaining_redacted_words(*document, removed, true);
  (void)redact::remaining_total(left);
  if (auto glyphs = redact::list_shown_glyphs(*document, 0, 20000); glyphs && glyphs->size() > 20000) std::abort();
  return 0;
}
