/*
 * Gathers the embedded font programs named by one page's Font resources, as decoded bytes with the
 * resource key and the font's names. The page, its resources and its Font dictionary are looked up
 * in turn, and a miss at any of them gives an empty list, not an error. A helper then follows a
 * font's descriptor to its stream. One decode budget is shared by all fonts of a call, while a
 * separate allowance bounds the bytes kept in the result.
 */
#include "engine/page_font_resources.hpp"
#include "engine/session_document.hpp"

#include "base/utf8.hpp"
#include "content/pages.hpp"
#include "fonts/font_reader.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/stream_decode.hpp"

namespace varnosta::engine {

namespace {

constexpr std::size_t font_entry_limit = 128;
constexpr std::uint64_t program_bytes_limit = 33554432;
constexpr std::uint64_t decode_bytes_limit = 67108864;

// The FontFile2 or FontFile3 stream of the font's descriptor (through its
// first descendant for a composite font), decoded as it stands: the bytes a
// reader of the file finds, with no table rebuilt.
std::optional<pdf::ByteBuffer> embedded_program(const pdf::CosDocument& cos, const pdf::CosDictionary& font,
                                                pdf::DecodeBudget& budget, std::uint64_t cap) {
  const pdf::CosDictionary* holder = &font;
  // Declared outside the branch because the dictionary taken from the descendant is still read
  // after it ends; without a usable descendant, the font's own dictionary is used.
  pdf::SharedObject descendant_holder;
  if (const pdf::CosObject* kids = font.get("DescendantFonts")) {
    const pdf::SharedObject array = pdf::resolve_object(cos, *kids);
    if (const pdf::CosArray* items = array->as_array(); items != nullptr && !items->empty()) {
      if (const pdf::CosDictionary* d = pdf::resolve_to_dictionary(cos, &items->front(), descendant_holder)) holder = d;
    }
  }
  pdf::SharedObject descriptor_holder;
  const pdf::CosDictionary* descriptor = pdf::resolve_to_dictionary(cos, holder->get("FontDescriptor"), descriptor_holder);
  if (descriptor == nullptr) return std::nullopt;
  // A key that is missing, is no stream or fails to decode passes the turn to the next one, so
  // FontFile3 counts only when FontFile2 gave nothing.
  for (const char* key : {"FontFile2", "FontFile3"}) {
    const pdf::CosObject* entry = descriptor->get(key);
    if (entry == nullptr) continue;
    const pdf::SharedObject resolved = pdf::resolve_object(cos, *entry);
    const pdf::CosStream* stream = resolved->as_stream();
    if (stream == nullptr) continue;
    auto decoded = pdf::decode_stream_capped(budget, cos, *stream, cap);
    if (decoded) return std::move(decoded->data);
  }
  return std::nullopt;
}

}  // namespace

std::vector<PageFontProgram> page_font_resources(const SessionDocument& document, std::uint64_t page_index) {
  std::vector<PageFontProgram> out;
  if (!document.document) return out;
  const pdf::CosDocument& cos = *document.document;
  const std::vector<content::PageNode> pages = content::list_page_nodes(cos);
  if (page_index >= pages.size()) return out;
  pdf::SharedObject resources_holder;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(cos, pages[page_index].inherited("Resources"), resources_holder);
  if (resources == nullptr) return out;
  pdf::SharedObject fonts_holder;
  const pdf::CosDictionary* fonts = pdf::resolve_to_dictionary(cos, resources->get("Font"), fonts_holder);
  if (fonts == nullptr) return out;
  pdf::DecodeBudget budget = pdf::new_decode_budget(decode_bytes_limit, pdf::default_decode_budget_streams);
  std::uint64_t allowance = program_bytes_limit;
  std::size_t examined = 0;
  for (const pdf::DictEntry& entry : fonts->entries()) {
    // Entries are counted before they are resolved, so fonts without a program use up the limit
    // too; the 129th entry ends the loop.
    if (examined++ == font_entry_limit) break;
    pdf::SharedObject font_holder;
    const pdf::CosDictionary* font = pdf::resolve_to_dictionary(cos, &entry.value, font_holder);
    if (font == nullptr) continue;
    // Decoded up to one byte past what may still be kept, so that a larger program is seen as such.
    std::optional<pdf::ByteBuffer> program = embedded_program(cos, *font, budget, allowance + 1);
    if (!program || program->empty()) continue;
    // Left out without spending the allowance: a smaller one later may fit.
    if (program->size() > allowance) continue;
    // The size check above keeps this unsigned subtraction from wrapping. After a program of
    // 30000000 bytes, 3554432 remain: one of 4000000 is skipped, and a later one of 1000000 is
    // kept.
    allowance -= program->size();
    std::string name = fonts::font_base_name(cos, *font);
    // Cuts after the last plus sign: "ABCDEF+Sample" gives "Sample", and a name without one is
    // used whole.
    const std::size_t plus = name.rfind('+');
    std::string base = plus == std::string::npos ? name : name.substr(plus + 1);
    out.push_back(PageFontProgram{base::utf8_lossy(entry.key), std::move(base), std::move(name), std::move(*program)});
  }
  return out;
}

}  // namespace varnosta::engine
