// Opens the input as a PDF and regenerates its widget appearances twice
// with one cache: every stream added to the copy must parse as content (but
// the fonts' programs and ToUnicode maps an appearance embeds), and the
// second call must build nothing new.
#include "forms/read_form_fields.hpp"
#include "forms/regenerate_appearances.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"
#include "tovrin-syntax/content_parser.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

namespace {

// The objects that a font's ToUnicode map, program or glyph map entries
// name, looking into the direct values of `object` (a font may stand in
// a resource dictionary, its descriptor in the font) down to a few levels.
void collect_font_data(const varnosta::pdf::CosObject& object, int depth,
                       std::set<std::uint32_t>& out) {
  using namespace varnosta;
  if (depth > 8) return;
  if (const pdf::CosArray* array = object.as_array()) {
    for (const pdf::CosObject& item : *array) collect_font_data(item, depth + 1, out);
    return;
  }
  const pdf::CosDictionary* dict = object.dictionary_or_stream_dict();
  if (dict == nullptr) return;
  for (const auto& entry : dict->entries()) {
    const bool font_data = entry.key == "ToUnicode" || entry.key == "FontFile" ||
                           entry.key == "FontFile2" || entry.key == "FontFile3" ||
                           entry.key == "CIDToGIDMap" || entry.key == "CIDSet";
    if (font_data && entry.value.as_reference() != nullptr)
      out.insert(entry.value.as_reference()->number);
    collect_font_data(entry.value, depth + 1, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  auto bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none(), 1 << 20);
  if (!document) return 0;
  const std::vector<std::uint32_t> listed = pdf::list_object_numbers(*document);
  const std::set<std::uint32_t> before(listed.begin(), listed.end());
  forms::AppearanceCache cache;
  std::optional<pdf::CosDocument> copy = forms::regenerate_appearances(*document, cache);
  if (copy) {
    // The streams that fonts and their descriptors name are not content;
    // they are looked for once a new stream does not read as content.
    std::optional<std::set<std::uint32_t>> font_data;
    const auto is_font_data = [&](std::uint32_t number) {
      if (!font_data) {
        font_data.emplace();
        for (std::uint32_t n : pdf::list_object_numbers(*copy)) {
          if (const pdf::SharedObject object = pdf::get_object(*copy, n, 0))
            collect_font_data(*object, 0, *font_data);
        }
      }
      return font_data->contains(number);
    };
    for (std::uint32_t number : pdf::list_object_numbers(*copy)) {
      if (before.contains(number)) continue;
      const pdf::SharedObject object = pdf::get_object(*copy, number, 0);
      const pdf::CosStream* stream = object->as_stream();
      if (stream == nullptr) continue;
      pdf::DecodeBudget budget = pdf::default_decode_budget();
      auto content = pdf::decode_stream_budgeted(budget, *copy, *stream);
      if (!content) __builtin_trap();
      tovrin::syntax::SyntaxContentParser parser(tovrin::syntax::ByteView(content->data(), content->size()));
      for (;;) {
        const tovrin::syntax::SyntaxOperation op = parser.parse_content_ops();
        if (op.kind == tovrin::syntax::SyntaxOpKind::End) break;
        if (op.kind == tovrin::syntax::SyntaxOpKind::Unrecognized) {
          if (is_font_data(number)) break;
          __builtin_trap();
        }
      }
    }
  }
  const std::uint64_t built = cache.build_count;
  (void)forms::regenerate_appearances(*document, cache);
  if (cache.build_count != built && cache.build_count != 0) {
    // Only an emptied cache (the size limit) may build again.
    if (cache.cached_bytes < forms::appearance_cache_limit / 2) __builtin_trap();
  }
  return 0;
}
