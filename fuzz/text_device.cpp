// Fuzzes page text extraction: the input is a file; its first two pages go
// through the text device and the layout, whose results must line up.
#include <render/extraction_session.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  using namespace varnosta::render;
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  ExtractionSession session(bytes, {});
  for (std::uint64_t p = 0; p < 2 && p < session.page_count(); ++p) {
    ExtractedPageResult r = extract_page_text_on(session, text_job(p));
    if (r.error.has_value() == (r.text != nullptr)) std::abort();
    if (r.text && (r.text->line_ids.size() != r.text->spans.size() ||
                   r.text->space_before.size() != r.text->spans.size())) {
      std::abort();
    }
  }
  return 0;
}
