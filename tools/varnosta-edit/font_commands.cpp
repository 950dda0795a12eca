/*
 * Exercises the fonts and breaks used for rewritten text: a sample page in fallback fonts, the
 * break offsets of a text, and a font file loaded into a page. The sample page is built in a
 * document of its own, whereas the font is loaded into the caller's document. Both documents are
 * written only after every earlier step has succeeded.
 */
#include "font_commands.hpp"

#include "create/new_document.hpp"
#include "edit/fallback_fonts.hpp"
#include "edit/font_asset_policy.hpp"
#include "edit/line_breaks.hpp"
#include "fonts/text_lines.hpp"
#include "mark_commands.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

namespace varnosta::edit_tool {
namespace {

// Offsets 3 and 7 give "3 7"; an empty list still gives a bare newline, so break_offsets returns
// two lines for any text.
std::string offsets_line(const std::vector<std::size_t>& offsets) {
  std::string out;
  for (std::size_t offset : offsets) out += fmt::format("{}{}", out.empty() ? "" : " ", offset);
  return out + "\n";
}

}  // namespace

std::expected<std::string, std::string> fallback_line(std::string_view text, bool serif, bool bold,
                                                      const std::string& out_path) {
  pdf::CosDocument document = pdf::new_document();
  auto tree = create::new_document_page_tree(document);
  if (!tree) return std::unexpected(tree.error());
  // The same dictionary is passed to the font builder and later moved into the page's Resources,
  // where the names used by the Tf operators are looked up.
  pdf::CosDictionary fonts;
  auto set = edit::type3_fallback_font(document, fonts, text, serif ? 1 : 0, bold, 240);
  if (!set) return std::unexpected(set.error().text());
  const auto pieces = edit::encode_with_fallback_fonts(*set, text);
  if (!pieces) return std::unexpected(fmt::format("\"{}\" can't be shown by the {} fallback", text, set->name));
  // The text starts 36 points from the left edge and, on a page 792 points high, 72 points below
  // the top.
  std::string content = "BT\n36 720 Td\n";
  std::string selected;
  for (const edit::EncodedPiece& piece : *pieces) {
    // The chosen font stays in force within the text object, so Tf is written only when the
    // piece's font differs from the one before.
    if (piece.font != selected) content += fmt::format("/{} 24 Tf\n", piece.font);
    selected = piece.font;
    const std::string shown = fonts::pdf_literal_string(piece.bytes);
    // Character spacing also stays in force after Tj, so it is set back to 0 or it would spread
    // the pieces that follow.
    content += piece.own_spacing ? fmt::format("{} Tc {} Tj 0 Tc\n", piece.spacing, shown) : shown + " Tj\n";
  }
  content += "ET\n";
  pdf::CosDictionary resources;
  pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(std::move(fonts)));
  create::add_page_with_content(*tree, document, std::move(resources), pdf::ByteBuffer(content.begin(), content.end()),
                                612, 792);
  // The page tree is finished after its only page has been added and before the document is
  // written.
  if (auto finished = create::finish_page_tree(*tree, document); !finished) return std::unexpected(finished.error());
  if (auto written = write_file(document, out_path); !written) return std::unexpected(written.error());
  std::string out;
  for (const std::string& name : set->names) out += name + "\n";
  return out;
}

std::string break_offsets(std::string_view text) {
  return offsets_line(edit::line_break_opportunities(text)) + offsets_line(edit::text_break_offsets(text));
}

std::expected<std::string, std::string> load_font(pdf::CosDocument& document, std::uint64_t page,
                                                  const std::string& font_path, const std::string& out_path) {
  std::ifstream in(font_path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {}", font_path));
  // The file is opened in binary mode and read whole, so the font's bytes arrive without newline
  // translation.
  const std::vector<std::uint8_t> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (page == 0) return std::unexpected(std::string("page 0 does not exist"));
  auto loaded = edit::load_document_font(document, page - 1, font);
  if (!loaded) return std::unexpected(loaded.error().text());
  if (auto written = write_file(document, out_path); !written) return std::unexpected(written.error());
  return *loaded + "\n";
}

}  // namespace varnosta::edit_tool
