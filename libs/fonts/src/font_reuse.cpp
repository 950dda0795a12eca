/*
 * Searches a document for an already embedded font equal to one the caller holds, so that it can
 * be used again. find_reusable_font wants a complete font resource with the same name, maps and
 * program, while find_font_program settles for the program stream alone. Both work through a
 * FontProgramMatch, which carries the wanted bytes, the answer for each object already tested and
 * the number of decodes spent. Passing the same match to both calls therefore avoids testing an
 * object twice.
 */
#include "base/utf8.hpp"
#include "fonts/font_embedding.hpp"
#include "pdf/filters.hpp"

#include <algorithm>

namespace varnosta::fonts {
namespace {

// Counts resources whose key passes is_candidate, including those that then fail a later check.
constexpr std::size_t max_candidates = 256;
constexpr std::size_t max_walked_objects = 8192;

// Holds copies of the dictionaries, because the objects they were read from are released when
// embedded_font_parts returns.
struct EmbeddedFontParts {
  std::string resource_name;
  pdf::CosDictionary font;
  pdf::CosDictionary cid_font;
  pdf::CosObjectId program;
};

// Tests the resource key alone, so other fonts are passed over without resolving them.
bool is_candidate(std::string_view key) { return key.size() >= 6 && key.starts_with("VNFull"); }

std::optional<EmbeddedFontParts> embedded_font_parts(const pdf::CosDocument& document,
                                                     const pdf::DictEntry& entry) {
  // Each holder keeps alive the object that the raw pointer beside it points into, so it must stay
  // in scope until the copies are made.
  pdf::SharedObject holder;
  const pdf::CosDictionary* font = pdf::resolve_to_dictionary(document, &entry.value, holder);
  if (font == nullptr) return std::nullopt;
  const pdf::CosObject* kids = font->get("DescendantFonts");
  if (kids == nullptr) return std::nullopt;
  const pdf::SharedObject array = pdf::resolve_object(document, *kids);
  const pdf::CosArray* items = array->as_array();
  if (items == nullptr || items->empty()) return std::nullopt;
  pdf::SharedObject cid_holder;
  const pdf::CosDictionary* cid_font =
      pdf::resolve_to_dictionary(document, &items->front(), cid_holder);
  if (cid_font == nullptr) return std::nullopt;
  pdf::SharedObject descriptor_holder;
  const pdf::CosDictionary* descriptor =
      pdf::resolve_to_dictionary(document, cid_font->get("FontDescriptor"), descriptor_holder);
  if (descriptor == nullptr) return std::nullopt;
  const pdf::CosObject* file = descriptor->get("FontFile2");
  if (file == nullptr) file = descriptor->get("FontFile3");
  // The program must be an indirect reference, since its object id is the key under which
  // match.results remembers the answer.
  if (file == nullptr || file->as_reference() == nullptr) return std::nullopt;
  return EmbeddedFontParts{base::utf8_lossy(entry.key), *font, *cid_font, *file->as_reference()};
}

bool stream_data_equals(const pdf::CosDocument& document, const pdf::CosObject* object,
                        std::span<const std::uint8_t> bytes) {
  if (object == nullptr) return false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *object);
  const pdf::CosStream* stream = resolved->as_stream();
  if (stream == nullptr) return false;
  const auto decoded = pdf::decode_stream(*stream, bytes.size());
  // std::equal with both ends given also compares lengths, so a stream that is only the beginning
  // of bytes does not match.
  return decoded && std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end());
}

// Runs the cheap tests first: the VNFullFont marker, then a Length1 equal to the wanted size, and
// only then a decode and byte comparison. Decodes are limited to max_program_decodes per match.
bool font_program_matches(FontProgramMatch& match, pdf::CosObjectId id,
                          const pdf::CosObject& object) {
  if (auto it = match.results.find(id); it != match.results.end()) return it->second;
  bool answer = false;
  const pdf::CosStream* stream = object.as_stream();
  if (stream != nullptr && stream->dict.get("VNFullFont") != nullptr) {
    const pdf::CosObject* length = stream->dict.get("Length1");
    const auto n = length != nullptr ? pdf::object_as_integer(*length) : std::nullopt;
    // The sign is checked before the cast, because -1 would turn into a huge unsigned size.
    if (n && *n >= 0 && static_cast<std::uint64_t>(*n) == match.program.size() &&
        match.decodes < max_program_decodes) {
      ++match.decodes;
      const auto decoded = pdf::decode_stream(*stream, match.program.size());
      answer = decoded && std::equal(decoded->begin(), decoded->end(), match.program.begin(),
                                     match.program.end());
    }
  }
  // Negative answers are kept too, including those given because the decodes had run out. False
  // thus means not shown to be equal, and it stays so for the life of this match.
  match.results[id] = answer;
  return answer;
}

bool font_file_matches(const pdf::CosDocument& document, FontProgramMatch& match,
                       const EmbeddedFontParts& parts) {
  // Asks the stored answers first, so a program shared by several fonts is fetched only once.
  if (auto it = match.results.find(parts.program); it != match.results.end()) return it->second;
  const pdf::SharedObject object =
      pdf::get_object(document, parts.program.number, parts.program.generation);
  return font_program_matches(match, parts.program, *object);
}

}  // namespace

std::optional<std::string> find_reusable_font(const pdf::CosDocument& document,
                                              const pdf::CosDictionary& font_resources,
                                              std::string_view cleaned_name,
                                              FontProgramMatch& match,
                                              std::span<const std::uint8_t> glyph_map_data,
                                              std::string_view unicode_cmap) {
  std::size_t considered = 0;
  for (const pdf::DictEntry& entry : font_resources.entries()) {
    if (!is_candidate(entry.key)) continue;
    // The count is raised after the comparison, so 256 candidates are examined and the next one
    // ends the loop.
    if (considered++ >= max_candidates) break;
    const auto parts = embedded_font_parts(document, entry);
    if (!parts) continue;
    const pdf::CosObject* glyph_map = parts->cid_font.get("CIDToGIDMap");
    // Without a CIDToGIDMap the glyph mapping is expected in the font's Encoding stream. A plain
    // name in either place is not a stream and fails the comparison below.
    if (glyph_map == nullptr) glyph_map = parts->font.get("Encoding");
    // A font without a BaseFont compares unequal as well and is skipped.
    if (pdf::dict_get_name(parts->font, "BaseFont") != cleaned_name) continue;
    const auto unicode = std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(unicode_cmap.data()), unicode_cmap.size());
    if (!stream_data_equals(document, parts->font.get("ToUnicode"), unicode)) continue;
    if (!stream_data_equals(document, glyph_map, glyph_map_data)) continue;
    // Comes last so that fonts already ruled out by name or maps spend none of the limited program
    // decodes.
    if (!font_file_matches(document, match, *parts)) continue;
    return parts->resource_name;
  }
  return std::nullopt;
}

std::optional<pdf::CosObjectId> find_font_program(const pdf::CosDocument& document,
                                                  const pdf::CosDictionary& font_resources,
                                                  FontProgramMatch& match) {
  std::size_t considered = 0;
  for (const pdf::DictEntry& entry : font_resources.entries()) {
    if (!is_candidate(entry.key)) continue;
    if (considered++ >= max_candidates) break;
    const auto parts = embedded_font_parts(document, entry);
    // Names and maps are not compared here; an equal program is enough.
    if (parts && font_file_matches(document, match, *parts)) return parts->program;
  }
  // No listed font had the program, so the document's objects are tried directly, up to
  // max_walked_objects of them. Programs tested in the first loop are answered from match.results.
  std::size_t walked = 0;
  for (const std::uint32_t number : pdf::list_object_numbers(document)) {
    if (walked++ >= max_walked_objects) break;
    // The id needs the real generation to equal the keys stored through font references.
    const std::uint16_t generation = pdf::object_generation(document, number);
    const pdf::SharedObject object = pdf::get_object(document, number, generation);
    const pdf::CosObjectId id{number, generation};
    if (font_program_matches(match, id, *object)) return id;
  }
  return std::nullopt;
}

}  // namespace varnosta::fonts
