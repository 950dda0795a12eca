#include "font_commands.hpp"

#include "edit/fallback_fonts.hpp"
#include "edit/font_asset_policy.hpp"
#include "edit/line_breaks.hpp"
#include "fonts/text_lines.hpp"
#include "mark_commands.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

namespace varnosta::edit_tool {
namespace {

// A Letter page with empty resources and no content.
std::expected<pdf::CosDocument, std::string> blank_page_document() {
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>",
  };
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, bodies[i]);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", bodies.size() + 1);
  for (std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", bodies.size() + 1, xref);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(out.begin(), out.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) return std::unexpected(document.error().text());
  return std::move(*document);
}

std::string offsets_line(const std::vector<std::size_t>& offsets) {
  std::string out;
  for (std::size_t offset : offsets) out += fmt::format("{}{}", out.empty() ? "" : " ", offset);
  return out + "\n";
}

}  // namespace

std::expected<std::string, std::string> fallback_line(std::string_view text, bool serif, bool bold,
                                                      const std::string& out_path) {
  auto document = blank_page_document();
  if (!document) return std::unexpected(document.error());
  pdf::CosDictionary fonts;
  auto set = edit::type3_fallback_font(*document, fonts, text, serif ? 1 : 0, bold, 240);
  if (!set) return std::unexpected(set.error().text());
  const auto pieces = edit::encode_with_fallback_fonts(*set, text);
  if (!pieces) return std::unexpected(fmt::format("\"{}\" can't be shown by the {} fallback", text, set->name));
  std::string content = "BT\n36 720 Td\n";
  std::string selected;
  for (const edit::EncodedPiece& piece : *pieces) {
    if (piece.font != selected) content += fmt::format("/{} 24 Tf\n", piece.font);
    selected = piece.font;
    const std::string shown = fonts::pdf_literal_string(piece.bytes);
    content += piece.own_spacing ? fmt::format("{} Tc {} Tj 0 Tc\n", piece.spacing, shown) : shown + " Tj\n";
  }
  content += "ET\n";
  const pdf::CosObjectId stream = pdf::add_new_object(
      *document, pdf::CosObject::stream(pdf::new_flate_stream({}, pdf::ByteBuffer(content.begin(), content.end()))));
  pdf::CosDictionary resources;
  pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(std::move(fonts)));
  pdf::CosDictionary page;
  pdf::dict_set(page, "Type", pdf::new_name_object("Page"));
  pdf::dict_set(page, "Parent", pdf::CosObject::reference(2, 0));
  pdf::dict_set(page, "MediaBox",
                pdf::CosObject::array({pdf::CosObject::integer(0), pdf::CosObject::integer(0),
                                       pdf::CosObject::integer(612), pdf::CosObject::integer(792)}));
  pdf::dict_set(page, "Resources", pdf::CosObject::dictionary(std::move(resources)));
  pdf::dict_set(page, "Contents", pdf::CosObject::reference(stream.number, stream.generation));
  if (auto replaced = pdf::replace_object(*document, 3, 0, pdf::CosObject::dictionary(std::move(page))); !replaced) {
    return std::unexpected(replaced.error().text());
  }
  if (auto written = write_file(*document, out_path); !written) return std::unexpected(written.error());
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
  const std::vector<std::uint8_t> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (page == 0) return std::unexpected(std::string("page 0 does not exist"));
  auto loaded = edit::load_document_font(document, page - 1, font);
  if (!loaded) return std::unexpected(loaded.error().text());
  if (auto written = write_file(document, out_path); !written) return std::unexpected(written.error());
  return *loaded + "\n";
}

}  // namespace varnosta::edit_tool
