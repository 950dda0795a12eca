// A fuzzed file's comment list, its comments read by the comment readers,
// and their entries copied by the deep resolver with a budget taken from
// the input.
#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "annot/info.hpp"
#include "annot/redraw.hpp"
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace varnosta;

// The file after a two-byte header is opened, and each page's annotation entries are resolved and
// handed to the readers one by one. Nothing is edited and the results are dropped, so a malformed
// entry only has to be survived.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  // Big-endian, so 0 to 65535: bytes 0x01 and 0x2C give 300. Byte 0 also picks the depth passed to
  // resolve_deep, so the two vary together.
  const std::uint64_t budget = (std::uint64_t{data[0]} << 8) | data[1];
  auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(data + 2, data + size),
                                   pdf::SecurityCredentials::none());
  if (!opened) return 0;
  const pdf::CosDocument& document = *opened;
  (void)annot::list_annotations(document);
  const auto pages = annot::list_pages_in_order(document);
  if (!pages) return 0;
  for (const pdf::CosObjectId& page : *pages) {
    for (const pdf::CosObject& entry : annot::page_annotation_refs(document, page)) {
      const pdf::SharedObject object = pdf::resolve_object(document, entry);
      const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr) continue;
      (void)annot::classify_annotation_kind(document, *dict);
      (void)annot::read_annotation_text(document, *dict, "Contents");
      (void)annot::read_annotation_flags(document, *dict);
      (void)annot::read_annotation_rect(document, *dict);
      (void)annot::read_comment_line_endings(*dict);
      (void)annot::read_rgb_colour(document, *dict);
      (void)annot::read_popup_state(document, std::nullopt, *dict);
      // Set anew for each entry, so what one comment uses up does not shorten the copy of the
      // next.
      std::uint64_t left = budget;
      (void)annot::resolve_deep(document, entry, data[0] % 6, left);
      std::uint64_t entries = budget;
      (void)annot::resolve_annotation_entries(document, *dict, entries);
    }
  }
  return 0;
}
