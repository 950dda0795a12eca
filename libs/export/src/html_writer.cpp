/*
 * Turns pages into one HTML page held in memory. html_page writes the head, then walks the items
 * from reconstruct_layout in order and appends paragraphs, headings, tables, inline images or
 * rules to a single string. Blocks refer to text by page and run number, so the writer must look
 * them up in the same pages the layout was given. The plain flag is handed down and drops the
 * style sheet and colours, while emphasis, raised and lowered text and reading direction stay.
 * write_html returns the page as bytes.
 */
#include "export/html.hpp"
#include "export/docx.hpp"
#include "export/package_parts.hpp"
#include "export/text_helpers.hpp"
#include "export/writers.hpp"

#include "unicode_text.hpp"

#include "base/base64.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::exports {

namespace {

constexpr std::string_view style_sheet =
    "<style>body{max-width:46em;margin:2em auto;font-family:sans-serif;line-height:1.45}img{max-width:100%}"
    "hr{border:0;border-top:1px solid #ccc;margin:2em 0}table{border-collapse:collapse;margin:1em 0}td,th{border:1px "
    "solid #999;padding:2px 6px;vertical-align:top}</style>";

// The first run with visible text sets the colour of the whole paragraph, and runs of another
// colour get a span of their own. A black run in a red paragraph needs an explicit 000000, as it
// would otherwise inherit the red. A block without visible text writes nothing.
void write_block(std::span<const ExportPageObject> pages, const ExportBlock& block, bool plain, std::string& out) {
  const auto spans = escaped_spans(pages, block);
  const ExportTextItem* lead = nullptr;
  for (const auto& [run, text] : spans) {
    if (!base::is_blank(text)) {
      lead = run;
      break;
    }
  }
  if (lead == nullptr) return;
  const auto lead_colour = hex_colour(lead->colour);
  std::string content;
  for (const ExportSpan& span : block.spans) {
    if (span.page >= pages.size() || span.run >= pages[span.page].texts.size()) continue;
    const ExportTextItem& run = pages[span.page].texts[span.run];
    for (const StyledText& styled : styled_pieces(run, span.text)) {
      const std::string text = escape_html_text(styled.text);
      if (base::is_blank(text)) {
        content += text;
        continue;
      }
      // Headings skip the bold mark because browsers show them bold already; italics are kept.
      std::string piece = html_emphasis(text, block.heading_level == 0 && styled.bold, styled.italic);
      if (styled.position != 0) piece = (styled.position > 0 ? "<sup>" : "<sub>") + piece + (styled.position > 0 ? "</sup>" : "</sub>");
      const auto c = hex_colour(run.colour);
      if (!plain && c != lead_colour) {
        piece = fmt::format("<span style=\"color:#{:02X}{:02X}{:02X}\">{}</span>", c[0], c[1], c[2], piece);
      }
      content += piece;
    }
  }
  std::string text;
  // The direction is judged on the raw text, as tags and entities would add Latin letters to it.
  for (const ExportSpan& span : block.spans) text += span.text;
  // A paragraph that reads right to left is laid out so, its full stop and
  // numbers on the side its readers expect.
  const std::string colour =
      (detail::reads_right_to_left(text) ? " dir=\"rtl\"" : "") + html_colour_attribute(lead->colour, plain);
  if (block.heading_level == 0) {
    out += fmt::format("<p{}>{}</p>\n", colour, content);
  } else {
    // HTML has six heading levels, so a level of 8 is written as h6.
    const int m = std::min<int>(block.heading_level, 6);
    out += fmt::format("<h{}{}>{}</h{}>\n", m, colour, content, m);
  }
}

void write_table(const ExportTable& table, bool plain, std::string& out) {
  out += "<table>\n";
  for (const auto& row : table.rows) {
    out += "<tr>";
    for (const ExportCell& cell : row) {
      const std::string span = cell.column_span > 1 ? fmt::format(" colspan=\"{}\"", cell.column_span) : std::string();
      out += fmt::format("<td{}{}{}>{}</td>", span, detail::reads_right_to_left(cell.text) ? " dir=\"rtl\"" : "",
                         html_colour_attribute(cell.colour, plain),
                         html_emphasis(escape_html_text(cell.text), cell.bold, cell.italic));
    }
    out += "</tr>\n";
  }
  out += "</table>\n";
}

}  // namespace

// Expects text that is already escaped, since it puts tags around it. Blank text comes back
// unmarked; bold and italic together nest em inside strong.
std::string html_emphasis(std::string_view escaped, bool bold, bool italic) {
  if (base::is_blank(escaped)) return std::string(escaped);
  std::string out(escaped);
  if (italic) out = "<em>" + out + "</em>";
  if (bold) out = "<strong>" + out + "</strong>";
  return out;
}

// The result begins with a space so that it can directly follow a tag name. It is empty for a
// plain page and for black, the usual text colour.
std::string html_colour_attribute(const std::array<double, 3>& colour, bool plain) {
  if (plain) return {};
  const auto hex = colour_hex_unless_black(colour);
  if (!hex) return {};
  return " style=\"color:#" + *hex + "\"";
}

std::string html_page(std::span<const ExportPageObject> pages, std::string_view title, bool plain,
                      std::optional<std::string_view> language) {
  std::string out = "<!DOCTYPE html>\n<html";
  if (const auto tag = valid_language_tag(language)) out += " lang=\"" + escape_html_text(*tag) + "\"";
  out += ">\n<head>\n<meta charset=\"utf-8\">\n<title>" + escape_html_text(title) + "</title>\n";
  if (!plain) out += style_sheet;
  out += "\n</head>\n<body>\n";
  for (const ExportItem& item : reconstruct_layout(pages)) {
    if (const auto* block = std::get_if<ExportBlock>(&item)) {
      write_block(pages, *block, plain, out);
    } else if (const auto* table = std::get_if<ExportTable>(&item)) {
      write_table(*table, plain, out);
    } else if (const auto* image = std::get_if<ImageRef>(&item)) {
      const ExportImage& img = pages[image->page].images[image->image];
      const std::string_view type = std::string_view(img.format) == "jpg" ? "image/jpeg" : "image/png";
      out += fmt::format("<p><img alt=\"\" src=\"data:{};base64,{}\"></p>\n", type, base::base64_encode(image_bytes(img)));
    } else {
      out += "<hr>\n";
    }
  }
  out += "</body>\n</html>\n";
  return out;
}

ExportBytes write_html(std::span<const edit::ExportPageObject> pages, std::string_view title, std::uint8_t style_sheet_flag,
                       std::optional<std::string_view> language) {
  // A non-zero flag asks for the plain page, without style sheet and colours; 0 gives the styled
  // one.
  const std::string page = html_page(pages, title, style_sheet_flag != 0, language);
  return std::vector<std::uint8_t>(page.begin(), page.end());
}

}  // namespace varnosta::exports
