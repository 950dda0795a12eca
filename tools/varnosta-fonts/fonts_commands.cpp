/*
 * Reports on the fonts of PDF documents and checks, embeds and shapes font files, giving results
 * back as text, JSON or PDF bytes. Listing goes from the page list to each page's resources, then
 * to its font dictionaries, and loads each font for one line of output. Embedding works the other
 * way: it builds a new document, puts the font in, reads it back and encodes the text through what
 * was read. Failures travel as message strings in std::expected, and nothing here prints or
 * touches files.
 */
#include "fonts_commands.hpp"

#include "fonts/font_embedding.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/thai_shaping.hpp"
#include "organize/page_tree.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/save_options.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>

namespace varnosta::fonts_tool {

namespace {
// Counts the page itself as the first step, so at most 63 ancestors are looked at.
constexpr std::size_t max_parent_steps = 64;
}

// The nearest node with a Resources dictionary wins as a whole; its entries are not merged with
// those higher up. When no node on the way has one, the result is an empty dictionary, so callers
// need no separate check.
pdf::CosDictionary page_resources(const pdf::CosDocument& document, pdf::CosObjectId page) {
  pdf::SharedObject node = pdf::get_object(document, page.number, page.generation);
  std::set<pdf::CosObjectId> seen{page};
  for (std::size_t step = 0; step < max_parent_steps; ++step) {
    const pdf::CosDictionary* dict = node->dictionary_or_stream_dict();
    if (dict == nullptr) break;
    if (auto resources = fonts::resolve_optional_dictionary(document, dict->get("Resources"))) {
      return *resources;
    }
    const pdf::CosObject* parent = dict->get("Parent");
    // Only an indirect parent is followed, since the loop check below needs its object number.
    if (parent == nullptr || parent->as_reference() == nullptr) break;
    // Stops at a node already visited: with a page whose parent A names B and B names A again, the
    // walk ends when A turns up the second time.
    if (!seen.insert(*parent->as_reference()).second) break;
    // dict and parent point into the object node held until now, so the next round fetches both
    // anew.
    node = pdf::resolve_object(document, *parent);
  }
  return {};
}

std::vector<PageFont> resource_fonts(const pdf::CosDocument& document,
                                     const pdf::CosDictionary& resources) {
  std::vector<PageFont> fonts;
  const auto font_dict = fonts::resolve_optional_dictionary(document, resources.get("Font"));
  if (!font_dict) return fonts;
  for (const pdf::DictEntry& entry : font_dict->entries()) {
    // Entries that do not resolve to a dictionary are left out, so the result may be shorter than
    // the Font dictionary.
    if (auto dict = fonts::resolve_optional_dictionary(document, &entry.value)) {
      fonts.push_back({entry.key, std::move(*dict)});
    }
  }
  return fonts;
}

// A font shared by several pages is loaded and listed once for each page, with the page number
// counted from 1.
std::expected<std::string, std::string> list_fonts(const pdf::CosDocument& document) {
  const auto pages = organize::list_page_refs(document);
  if (!pages) return std::unexpected(pages.error().text());
  std::string out;
  for (std::size_t i = 0; i < pages->size(); ++i) {
    const pdf::CosDictionary resources = page_resources(document, (*pages)[i].id);
    for (const PageFont& font : resource_fonts(document, resources)) {
      const fonts::PdfFont f = fonts::load_pdf_font(document, font.dictionary);
      // A font without a Subtype is listed as Type1.
      const std::string_view kind =
          pdf::dict_get_name(font.dictionary, "Subtype").value_or("Type1");
      std::string flags;
      // Joins the words of the flags that are set: a bold subset gives "subset,bold", and a font
      // with none of them shows "-" in its column.
      for (const auto& [set, word] :
           {std::pair{f.is_subset, "subset"}, {f.is_bold, "bold"}, {f.is_italic, "italic"},
            {f.is_legacy_indic, "legacy-indic"}, {f.budget_exhausted, "budget-exhausted"}}) {
        if (!set) continue;
        if (!flags.empty()) flags += ',';
        flags += word;
      }
      // Values from no_standard_font upwards have no name to look up, so the comparison must come
      // before the call.
      const std::string_view standard =
          f.standard_font < fonts::no_standard_font ? fonts::standard_font_name(f.standard_font)
                                                    : std::string_view("-");
      // Columns are separated by tabs, and an empty name becomes "-" so that no column vanishes
      // for a reader splitting the line. The widths figure adds up three tables: simple widths,
      // single CID widths and CID ranges, each range counting as one.
      out += fmt::format(
          "{}\t{}\t{}\t{}\tcode-length {}\twidths {}\tsingles {}\tranges {}\tencoding {}\t"
          "reverse {}\tstandard {}\tascent {}\tdescent {}\t{}\n",
          i + 1, font.resource, f.name.empty() ? "-" : f.name, kind, f.code_length,
          f.widths.size() + f.cid_widths.size() + f.cid_width_ranges.values.size(),
          f.unicode_map.singles.size(), f.unicode_map.ranges.size(),
          f.unicode_map.encoding_texts.size(), f.reverse_map.size(), standard, f.ascent,
          f.descent, flags.empty() ? "-" : flags);
    }
  }
  return out;
}

// The embedding check returns a message only when it refuses the font, so a value there means
// failure. On success the two names are joined by a tab without a line end, which the caller adds.
std::expected<std::string, std::string> check_font(std::span<const std::uint8_t> font) {
  if (auto message = fonts::check_font_for_embedding(font)) return std::unexpected(*message);
  auto names = fonts::font_family_name(font);
  if (!names) return std::unexpected(names.error());
  return fmt::format("{}\t{}", names->first, names->second);
}

// The order matters: the font is embedded first, because the text can only be encoded through the
// font as read back, and the page comes last, since it takes over the font resources and the
// finished content. Any failure gives up the whole document.
std::expected<pdf::ByteBuffer, std::string> embed_text_page(std::span<const std::uint8_t> font,
                                                            std::string_view text) {
  auto names = fonts::font_family_name(font);
  if (!names) return std::unexpected(names.error());
  pdf::CosDocument document = pdf::new_document();
  pdf::CosDictionary font_resources;
  auto resource = fonts::check_and_embed_font(document, font_resources, font, names->first);
  if (!resource) return std::unexpected(resource.error());
  // The text is encoded through the font as the reader reads it back.
  const auto written = fonts::resolve_optional_dictionary(document, font_resources.get(*resource));
  if (!written) return std::unexpected(std::string("the embedded font cannot be read back"));
  const fonts::PdfFont read_back = fonts::load_pdf_font(document, *written);
  // The text starts 72 points from the left edge and, on a page 792 high, 72 below the top. With a
  // leading of 22, T* puts the second line at 698. Long lines are not wrapped.
  std::string content = fmt::format("BT\n/{} 18 Tf\n22 TL\n72 720 Td\n", *resource);
  std::size_t start = 0;
  // The <= lets a final line break produce an empty last line: for "a\n" the second round starts
  // at 2, the size of the text, and takes an empty piece. Setting start to end + 1 then ends the
  // loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto codes = fonts::encode_text_for_font(read_back, text.substr(start, end - start));
    if (!codes) {
      return std::unexpected(fmt::format("the font cannot show the text \"{}\"",
                                         text.substr(start, end - start)));
    }
    content += "<";
    // Codes are written as hex, two digits a byte, so 10 becomes 0A and no code needs escaping as
    // a parenthesis or backslash would. The unsigned type keeps bytes above 127 from turning
    // negative.
    for (unsigned char b : *codes) content += fmt::format("{:02X}", b);
    content += "> Tj T*\n";
    start = end + 1;
  }
  content += "ET\n";
  pdf::CosDictionary resources;
  // Moves font_resources away, so the lookup of the embedded font has to be done before this.
  pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(std::move(font_resources)));
  const pdf::CosObjectId contents = pdf::add_new_object(
      document, pdf::CosObject::stream(pdf::new_stream({}, pdf::ByteBuffer(content.begin(), content.end()))));
  pdf::CosDictionary page;
  pdf::dict_set(page, "Type", pdf::new_name_object("Page"));
  pdf::dict_set(page, "MediaBox",
                pdf::CosObject::array({pdf::CosObject::integer(0), pdf::CosObject::integer(0),
                                       pdf::CosObject::integer(612), pdf::CosObject::integer(792)}));
  pdf::dict_set(page, "Resources", pdf::CosObject::dictionary(std::move(resources)));
  pdf::dict_set(page, "Contents", pdf::CosObject::reference(contents.number, contents.generation));
  const pdf::CosObjectId page_id = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(page)));
  // Keeps the resolved catalog alive while the pointers below look into it.
  pdf::SharedObject holder;
  const pdf::CosDictionary* catalog =
      pdf::resolve_to_dictionary(document, document.trailer().get("Root"), holder);
  const pdf::CosObject* pages = catalog != nullptr ? catalog->get("Pages") : nullptr;
  if (pages == nullptr || pages->as_reference() == nullptr) {
    return std::unexpected(std::string("the new document has no page tree"));
  }
  // The page dictionary above sets no Parent; the page is handed to the tree by its object id.
  const std::vector<organize::PageEntry> kids{organize::PageEntry{page_id, {}}};
  if (auto filled = organize::rebuild_page_tree(document, kids); !filled) {
    return std::unexpected(filled.error().text());
  }
  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  if (!saved) return std::unexpected(saved.error().text());
  return std::move(*saved);
}

std::expected<std::string, std::string> shape_json(std::span<const std::uint8_t> font,
                                                   std::string_view text, bool full_font) {
  auto row = fonts::shape_thai_text(font, text, full_font);
  if (!row) return std::unexpected(row.error());
  nlohmann::json glyphs = nlohmann::json::array();
  for (const fonts::ThaiShapedGlyph& g : row->glyphs) {
    glyphs.push_back({{"glyph", g.glyph}, {"text", g.text}, {"x", g.x}, {"y", g.y}});
  }
  // Written compactly on a single line, with the line end included, so the caller can print it
  // unchanged.
  return nlohmann::json{{"advance", row->advance}, {"glyphs", glyphs}}.dump() + "\n";
}

}  // namespace varnosta::fonts_tool
