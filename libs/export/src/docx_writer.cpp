/*
 * Writes a Word document from page objects, one section a page. Each page goes one of two ways:
 * docx_page_positioned sends a page whose runs must keep their places to write_positioned_page,
 * while the others are rebuilt by reconstruct_layout and written as flowing paragraphs, tables and
 * inline pictures. Both ways add their pictures to one DocxMedia, and a picture's place in that
 * list is its number in the markup, its file name and its relationship id. The package is
 * therefore put together only after the last page, by walking the same list in the same order.
 */
#include "export/docx.hpp"
#include "export/package_parts.hpp"
#include "export/text_helpers.hpp"
#include "export/writers.hpp"

#include "unicode_text.hpp"
#include "base/utf8.hpp"
#include "xml/xml_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>

namespace varnosta::exports {

namespace {

// Both limits are inclusive: a 1000th picture is still admitted, and so is one that brings the sum
// to exactly 512 MiB.
constexpr std::uint64_t media_entry_limit = 1000;
constexpr std::uint64_t media_byte_limit = 536870912;

// round(v) to a signed 64-bit integer: 0 for NaN, saturating.
std::int64_t to_int(double v) {
  const double r = std::round(v);
  if (std::isnan(r)) return 0;
  // The constant is 2 to the power 63 as a double, one past the largest signed value. Casting it
  // would be undefined, so equality has to saturate as well.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// The body size of this page alone, not of the document, with a floor of 1 so that the large-text
// threshold taken from it does not sink to nothing.
double page_body(const ExportPageObject& page) {
  return std::max(body_text_size(std::span<const ExportPageObject>(&page, 1)), 1.0);
}

std::string block_xml(const ExportPageObject& page, const ExportBlock& block) {
  std::string text;
  for (const ExportSpan& span : block.spans) text += span.text;
  // The direction is judged on the joined text of the block, since a single span may hold only
  // digits or punctuation.
  const std::string_view direction = docx_paragraph_direction(text);
  std::string out = "<w:p>";
  if (block.heading_level == 1 || block.heading_level == 2 || !direction.empty()) {
    out += "<w:pPr>";
    if (block.heading_level == 1) out += "<w:pStyle w:val=\"Heading1\"/>";
    if (block.heading_level == 2) out += "<w:pStyle w:val=\"Heading2\"/>";
    out += direction;
    out += "</w:pPr>";
  }
  for (const ExportSpan& span : block.spans) {
    const ExportTextItem& r = page.texts[span.run];
    // The span's text is passed, not the run's, because it may carry the space added where words
    // or lines were joined.
    for (const StyledText& piece : styled_pieces(r, span.text)) {
      out += docx_directed_runs_xml(piece.text, piece.bold, piece.italic, r.colour, piece.font_size, piece.position,
                                    !direction.empty());
    }
  }
  out += "</w:p>";
  return out;
}

std::string inline_picture(const ExportImage& image, double content_width, DocxMedia& media) {
  if (!media.admit(image)) return {};
  // Numbered from 1 and taken before the entry is appended, so that it matches the k + 1 from
  // which write_docx forms the relationship id.
  const std::uint64_t n = media.entries.size() + 1;
  const std::string name = media_file_name(n, image.format);
  // fmax passes over a NaN operand, so a box with a NaN, empty or reversed side counts as 1 point.
  double wi = std::fmax(image.x1 - image.x0, 1);
  double hi = std::fmax(image.y1 - image.y0, 1);
  // Pictures are only ever shrunk. One of 600 by 300 points in a column of 450 gets s = 0.75 and
  // becomes 450 by 225 points, or 5715000 by 2857500 EMU.
  double s = std::fmin(content_width / wi, 1);
  if (std::isnan(s)) s = 1;
  // The product is tested because a finite v can overflow once multiplied. An infinite side makes
  // s 0 and the scaled side NaN, which ends here as 0.
  const auto emu = [](double v) { return std::isfinite(v * 12700) ? points_to_emu(v) : 0; };
  const std::int64_t cx = emu(wi * s);
  const std::int64_t cy = emu(hi * s);
  // The list keeps a pointer, so the image must stay where it is until the package has been
  // filled.
  media.entries.emplace_back(name, &image);
  // admit only tests the limits. Whoever appends an entry must add its bytes too, or later
  // pictures would be measured against too small a sum.
  media.bytes += image_bytes(image).size();
  return fmt::format("<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"{}\" cy=\"{}\"/>{}</wp:inline></w:drawing></w:r></w:p>",
                     cx, cy, docx_picture_xml(n, name, cx, cy, std::nullopt));
}

// The page laid out alone, as flowing paragraphs; whether it ended on a table.
bool write_flow_page(const ExportPageObject& page, double content_width, DocxMedia& media, std::string& body) {
  const std::vector<ExportItem> items = reconstruct_layout(std::span<const ExportPageObject>(&page, 1));
  bool previous_table = false;
  for (const ExportItem& item : items) {
    bool table = false;
    if (const auto* block = std::get_if<ExportBlock>(&item)) {
      body += block_xml(page, *block);
    } else if (const auto* t = std::get_if<ExportTable>(&item)) {
      // Word joins two tables that follow each other directly into one, so an empty paragraph
      // keeps them apart.
      if (previous_table) body += "<w:p/>";
      body += docx_table_xml(*t);
      table = true;
    } else if (const auto* image = std::get_if<ImageRef>(&item)) {
      body += inline_picture(page.images[image->image], content_width, media);
    } else {
      body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
    previous_table = table;
  }
  return previous_table;
}

// Expects a tag that valid_language_tag has passed, or none, which leaves out the document
// defaults. Word keeps separate languages for Western, East Asian and right-to-left text, so the
// tag has to go into the matching attribute: w:val, w:eastAsia or w:bidi.
std::string styles_xml(const std::optional<std::string>& tag) {
  std::string defaults;
  if (tag) {
    std::vector<std::string> subtags;
    for (std::size_t start = 0;;) {
      const std::size_t dash = tag->find('-', start);
      // Without a further dash the count is npos - start, which still reaches past the end, and
      // substr cuts it there.
      subtags.push_back(base::ascii_lower(tag->substr(start, dash - start)));
      if (dash == std::string::npos) break;
      start = dash + 1;
    }
    std::string_view attribute = "w:val";
    std::size_t k = 1;
    // Steps over three-letter subtags between language and script: in zh-yue-Hant the script is
    // found at k = 2. A region such as 419 stops the loop because it is digits.
    while (k < subtags.size() && subtags[k].size() == 3 &&
           std::all_of(subtags[k].begin(), subtags[k].end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      ++k;
    }
    const auto in = [](std::string_view s, std::initializer_list<std::string_view> list) {
      return std::find(list.begin(), list.end(), s) != list.end();
    };
    bool decided = false;
    if (k < subtags.size() && subtags[k].size() == 4 &&
        std::all_of(subtags[k].begin(), subtags[k].end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      const std::string& script = subtags[k];
      if (in(script, {"arab", "hebr", "syrc", "thaa"})) {
        attribute = "w:bidi";
        decided = true;
      } else if (in(script, {"hans", "hant", "hani", "jpan", "kore", "hang", "hira", "kana"})) {
        attribute = "w:eastAsia";
        decided = true;
      } else if (in(script, {"latn", "cyrl", "grek"})) {
        // The attribute stays w:val, but the choice must be marked as made: ur-Latn would
        // otherwise be taken for right-to-left by its language below.
        decided = true;
      }
    }
    // A tag without a script, or with one on none of the lists, is judged by its primary language.
    if (!decided) {
      if (in(subtags[0], {"zh", "ja", "ko"})) attribute = "w:eastAsia";
      if (in(subtags[0], {"ar", "he", "fa", "ur"})) attribute = "w:bidi";
    }
    defaults = fmt::format("<w:docDefaults><w:rPrDefault><w:rPr><w:lang {}=\"{}\"/></w:rPr></w:rPrDefault></w:docDefaults>",
                           attribute, xml::xml_escape_text(*tag));
  }
  std::string out(xml::xml_declaration);
  out += '\n';
  out += "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
  out += defaults;
  // The style ids must match those block_xml writes. The heading styles set no size because each
  // run carries its own.
  out +=
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:pPr><w:spacing "
      "w:after=\"120\"/></w:pPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading "
      "1\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spacing "
      "w:before=\"240\"/><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:bCs/></w:rPr></w:style><w:style "
      "w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/><w:next "
      "w:val=\"Normal\"/><w:pPr><w:keepNext/><w:spacing w:before=\"200\"/><w:outlineLvl "
      "w:val=\"1\"/></w:pPr><w:rPr><w:b/><w:bCs/></w:rPr></w:style></w:styles>";
  return out;
}

// Word has one background for the whole document, so a colour is returned only when each page has
// one and all agree. White gives none, being what a page shows anyway.
std::optional<std::string> document_background(std::span<const ExportPageObject> pages) {
  // Without pages the loop would leave the colour unset, and the test for white would read an
  // empty optional.
  if (pages.empty()) return std::nullopt;
  std::optional<std::array<std::uint8_t, 3>> colour;
  for (const ExportPageObject& page : pages) {
    if (!page.background) return std::nullopt;
    // Compared as bytes, so components that differ by less than a byte step count as the same
    // colour.
    const auto c = hex_colour(*page.background);
    if (colour && *colour != c) return std::nullopt;
    colour = c;
  }
  if ((*colour)[0] == 255 && (*colour)[1] == 255 && (*colour)[2] == 255) return std::nullopt;
  return fmt::format("{:02X}{:02X}{:02X}", (*colour)[0], (*colour)[1], (*colour)[2]);
}

// Plain ASCII ranges, on which the locale has no influence, unlike std::isalnum.
bool is_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Column widths are worked out first, in twips (twentieths of a point), since both the grid and
// the cells draw on them. A row's cells are then laid along the grid by their spans, and a row
// that falls short is filled up.
std::string docx_table_xml(const ExportTable& table) {
  std::vector<std::int64_t> widths;
  for (std::size_t k = 0; k < table.column_edges.size(); ++k) {
    const double next = k + 1 < table.column_edges.size() ? table.column_edges[k + 1] : last_column_right(table, word_cell_padding);
    double d = next - table.column_edges[k];
    // std::max would pass a NaN on, and the column would end at the lower clamp of 60 twips
    // instead of 400.
    if (std::isnan(d)) d = 20.0;
    // Edges at 72 and 172 points give 2000 twips. Edges that are too close or out of order give 20
    // points, and an infinite distance saturates in to_int and is cut to 31680 twips, 22 inches.
    widths.push_back(std::clamp<std::int64_t>(to_int(std::max(d, 20.0) * 20), 60, 31680));
  }
  std::string out = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
  // An unruled table gets no lines at all. A ruled one always gets its inner lines, and its outer
  // ones only where the flag is 1. The list keeps the order the schema demands for these elements.
  const bool info = table.borders.top != 2;
  const std::pair<const char*, bool> borders[] = {
      {"top", info && table.borders.top == 1},     {"left", info && table.borders.left == 1},
      {"bottom", info && table.borders.bottom == 1}, {"right", info && table.borders.right == 1},
      {"insideH", info},                          {"insideV", info}};
  for (const auto& [name, ruled] : borders) {
    out += ruled ? fmt::format("<w:{} w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>", name)
                 : fmt::format("<w:{} w:val=\"nil\"/>", name);
  }
  out += "</w:tblBorders></w:tblPr><w:tblGrid>";
  for (const std::int64_t w : widths) out += fmt::format("<w:gridCol w:w=\"{}\"/>", w);
  out += "</w:tblGrid>";
  const std::uint64_t columns = widths.size();
  for (const auto& row : table.rows) {
    out += "<w:tr>";
    std::uint64_t index = 0;
    for (const ExportCell& cell : row) {
      const std::uint64_t span = cell.column_span;
      std::int64_t width = 0;
      if (index < columns) {
        // Counts only the columns inside the grid, so that a wide span does not read past the
        // widths: a span of 3 at index 2 of 4 columns adds up columns 2 and 3.
        const std::uint64_t n = std::min(span, columns - index);
        for (std::uint64_t k = index; k < index + n; ++k) width += widths[k];
      }
      const std::string span_xml = span > 1 ? fmt::format("<w:gridSpan w:val=\"{}\"/>", span) : std::string();
      const std::string_view direction = docx_paragraph_direction(cell.text);
      const std::string paragraph_xml = direction.empty() ? std::string() : fmt::format("<w:pPr>{}</w:pPr>", direction);
      out += fmt::format("<w:tc><w:tcPr><w:tcW w:w=\"{}\" w:type=\"dxa\"/>{}</w:tcPr><w:p>{}{}</w:p></w:tc>", width,
                         span_xml, paragraph_xml,
                         docx_directed_runs_xml(cell.text, cell.bold, cell.italic, cell.colour, cell.font_size, 0,
                                                !direction.empty()));
      // The sum saturates. If it wrapped round to a small index, the loop after the row would add
      // cells that do not belong there.
      index = span > std::numeric_limits<std::uint64_t>::max() - index ? std::numeric_limits<std::uint64_t>::max()
                                                                        : index + span;
    }
    // Each missing column gets its own empty cell, with a paragraph in it because a w:tc must
    // contain one.
    for (; index < columns; ++index) out += "<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr><w:p/></w:tc>";
    out += "</w:tr>";
  }
  out += "</w:tbl>";
  return out;
}

// A page of 612 by 792 points gives 12240 by 15840. The range runs from a tenth of an inch to the
// 22 inches Word allows, and a side that is not finite becomes 8.5 inches.
std::pair<std::int64_t, std::int64_t> page_size_twips(double width, double height) {
  const auto side = [](double v) {
    if (!std::isfinite(v)) return std::int64_t{12240};
    return std::clamp<std::int64_t>(to_int(v * 20), 144, 31680);
  };
  return {side(width), side(height)};
}

// Margins are an eighth of the side, at most an inch: 12240 by 15840 gets 1440 all round, a page
// 2880 wide gets 360 left and right. docx_page_positioned and write_docx repeat the formula for
// the left and right margins to find the column's width, so all three must change together.
std::string docx_section_properties(double width, double height) {
  const auto [w, h] = page_size_twips(width, height);
  const std::int64_t v = std::min<std::int64_t>(h / 8, 1440);
  const std::int64_t m = std::min<std::int64_t>(w / 8, 1440);
  const std::int64_t d = v / 2;
  return fmt::format(
      "<w:sectPr><w:type w:val=\"nextPage\"/><w:pgSz w:w=\"{}\" w:h=\"{}\"/><w:pgMar w:top=\"{}\" w:right=\"{}\" "
      "w:bottom=\"{}\" w:left=\"{}\" w:header=\"{}\" w:footer=\"{}\" w:gutter=\"0\"/></w:sectPr>",
      w, h, v, m, v, m, d, d);
}

std::string docx_run_xml(std::string_view text, bool bold, bool italic, const std::array<double, 3>& colour,
                         double font_size, std::int8_t position, bool rtl) {
  // For complex scripts Word reads the bCs, iCs and szCs properties in place of b, i and sz, so
  // both sets are written when the text holds right-to-left characters, even in a run not marked
  // rtl. The properties stand in the order the schema fixes.
  const bool complex = rtl || detail::has_right_to_left(text);
  std::string out = "<w:r><w:rPr>";
  if (bold) out += complex ? "<w:b/><w:bCs/>" : "<w:b/>";
  if (italic) out += complex ? "<w:i/><w:iCs/>" : "<w:i/>";
  if (const auto hex = colour_hex_unless_black(colour)) out += fmt::format("<w:color w:val=\"{}\"/>", *hex);
  // w:sz counts half points: 10.5 points gives 21. The range is 1 to 1638 points, and a size that
  // is not finite becomes 12 points.
  const std::int64_t half = std::isfinite(font_size) ? std::clamp<std::int64_t>(to_int(font_size * 2), 2, 3276) : 24;
  out += fmt::format("<w:sz w:val=\"{}\"/>", half);
  if (complex) out += fmt::format("<w:szCs w:val=\"{}\"/>", half);
  if (position != 0) out += position > 0 ? "<w:vertAlign w:val=\"superscript\"/>" : "<w:vertAlign w:val=\"subscript\"/>";
  if (rtl) out += "<w:rtl/>";
  // Without xml:space Word would drop blanks at either end of the text, and with them the spaces
  // between neighbouring runs.
  out += "</w:rPr><w:t xml:space=\"preserve\">";
  xml::xml_escape_text_into(out, text);
  out += "</w:t></w:r>";
  return out;
}

std::string docx_directed_runs_xml(std::string_view text, bool bold, bool italic, const std::array<double, 3>& colour,
                                   double font_size, std::int8_t position, bool rtl_paragraph) {
  // Empty text, as in an empty table cell, still gives one run, which carries the size and style.
  if (text.empty()) return docx_run_xml(text, bold, italic, colour, font_size, position, rtl_paragraph);
  std::string out;
  for (const auto& [stretch, rtl] : detail::direction_stretches(text, rtl_paragraph)) {
    out += docx_run_xml(stretch, bold, italic, colour, font_size, position, rtl);
  }
  return out;
}

// The result is a literal, so it outlives the text. Callers also use its emptiness as the test for
// a left-to-right paragraph.
std::string_view docx_paragraph_direction(std::string_view text) {
  return detail::reads_right_to_left(text) ? "<w:bidi/>" : "";
}

// The part that inline and anchored pictures share; the caller writes the extent before it and
// closes the element. n must be the picture's place in the media list, counted from 1, because the
// blip refers to rIdImg followed by n.
std::string docx_picture_xml(std::uint64_t n, std::string_view file_name, std::int64_t cx, std::int64_t cy,
                             std::optional<double> rotation) {
  // DrawingML measures angles in 60000ths of a degree, so 90 becomes 5400000.
  const std::string rot = rotation ? fmt::format(" rot=\"{}\"", to_int(*rotation * 60000)) : std::string();
  std::string name;
  xml::xml_escape_text_into(name, file_name);
  return fmt::format(
      "<wp:docPr id=\"{0}\" name=\"Picture {0}\"/><wp:cNvGraphicFramePr/><a:graphic "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic "
      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"{0}\" "
      "name=\"{1}\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdImg{0}\"/><a:stretch><a:fillRect/>"
      "</a:stretch></pic:blipFill><pic:spPr><a:xfrm{2}><a:off x=\"0\" y=\"0\"/><a:ext cx=\"{3}\" cy=\"{4}\"/></a:xfrm>"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>",
      n, name, rot, cx, cy);
}

// Returns the trimmed tag in its own letter case, or nothing if its form is wrong. Only the form
// is tested, not whether the language exists.
std::optional<std::string> valid_language_tag(std::optional<std::string_view> tag) {
  if (!tag) return std::nullopt;
  const std::string_view t = detail::trim(*tag);
  if (t.size() >= 256) return std::nullopt;
  std::vector<std::string_view> subtags;
  for (std::size_t start = 0;;) {
    const std::size_t dash = t.find('-', start);
    subtags.push_back(t.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  const std::string_view first = subtags[0];
  // This also turns away the empty tag, which splits into one empty subtag, and tags that begin
  // with a single letter.
  if (first.size() < 2 || first.size() > 3 || !std::all_of(first.begin(), first.end(), is_letter)) return std::nullopt;
  bool private_use = false;
  bool previous_singleton = false;
  for (std::size_t k = 1; k < subtags.size(); ++k) {
    const std::string_view s = subtags[k];
    if (s.empty() || s.size() > 8 || !std::all_of(s.begin(), s.end(), is_letter_or_digit)) return std::nullopt;
    // After an x the remaining subtags are free apart from their length and characters.
    if (private_use) continue;
    const bool singleton = s.size() == 1;
    // A single character opens an extension and needs a longer subtag after it: en-a-b fails here,
    // and en-a at the check after the loop.
    if (singleton && previous_singleton) return std::nullopt;
    if (singleton && (s[0] == 'x' || s[0] == 'X')) {
      private_use = true;
      previous_singleton = false;
      continue;
    }
    previous_singleton = singleton;
  }
  if (previous_singleton) return std::nullopt;
  // A tag may not end with the private-use singleton itself.
  if (subtags.size() > 1 && subtags.back().size() == 1 && (subtags.back()[0] == 'x' || subtags.back()[0] == 'X'))
    return std::nullopt;
  return std::string(t);
}

// Tests whether a picture may join the list but does not add it. One without bytes is turned away
// without counting as refused, so its page is not reported as left out. After a refusal for size a
// smaller picture may still fit.
bool DocxMedia::admit(const ExportImage& image) {
  const std::span<const std::uint8_t> data = image_bytes(image);
  if (data.empty()) return false;
  const std::uint64_t size = data.size();
  const std::uint64_t sum = bytes > std::numeric_limits<std::uint64_t>::max() - size
                                ? std::numeric_limits<std::uint64_t>::max()
                                : bytes + size;
  if (entries.size() < media_entry_limit && sum <= media_byte_limit) return true;
  ++refused;
  return false;
}

// The width of a run's widest word, its letters taken as equally wide and
// its lines as many as its height holds at a line's height of 1.15 sizes.
double widest_word(const ExportTextItem& r) {
  // fmax turns a NaN quotient into one line. A size of 0 under a real height gives infinity, which
  // the next test turns into a width of 0.
  const double lines = std::fmax(1.0, std::round((r.y1 - r.y0) / (1.15 * r.font_size)));
  if (!std::isfinite(lines)) return 0;
  std::size_t letters = 0, longest = 0, word = 0;
  for (std::size_t pos = 0; pos < r.text.size();) {
    // Decoding moves pos on, so the loop counts code points, not bytes.
    const bool space = base::is_white_space(base::decode_utf8_lossy(r.text, pos));
    ++letters;
    word = space ? 0 : word + 1;
    longest = std::max(longest, word);
  }
  if (letters == 0) return 0;
  // The run's width times its lines is the length of the whole text, and the longest word takes
  // its share by letters. A run 200 wide and 27.6 high at size 12 has 2 lines; in "export layout"
  // the longest word is 6 of 13 characters, giving about 185.
  const double width = (r.x1 - r.x0) * static_cast<double>(longest) * lines / static_cast<double>(letters);
  return std::isfinite(width) ? width : 0;
}

// A page is positioned when a run is turned, a word is wider than the column, a picture overlaps
// text, or large text overlaps another run. A page of pictures alone flows.
bool docx_page_positioned(const ExportPageObject& page) {
  for (const ExportTextItem& r : page.texts) {
    if (std::fabs(r.angle) > 0.1) return true;
  }
  if (page.texts.empty()) return false;
  // A word wider than the flowing page's column would be broken between its
  // letters: the page keeps its runs where they stand instead.
  const auto [w, h] = page_size_twips(page.view_width, page.view_height);
  (void)h;
  // In points, by the margins of docx_section_properties: a page 612 wide leaves 468.
  const double column = static_cast<double>(w - 2 * std::min<std::int64_t>(w / 8, 1440)) / 20;
  for (const ExportTextItem& r : page.texts) {
    if (widest_word(r) > column) return true;
  }
  const double threshold = 2 * page_body(page);
  // Shared by both searches below, whose work grows with the product of the counts. A page that
  // uses up its million comparisons without a hit is left to flow.
  std::uint64_t budget = 1000000;
  const auto overlaps = [](double ax0, double ay0, double ax1, double ay1, const ExportTextItem& r) {
    const double ox = std::fmin(ax1, r.x1) - std::fmax(ax0, r.x0);
    const double oy = std::fmin(ay1, r.y1) - std::fmax(ay0, r.y0);
    // Boxes must overlap by more than half a point both ways, so neighbours that merely touch do
    // not count.
    return std::isfinite(ox) && std::isfinite(oy) && ox > 0.5 && oy > 0.5;
  };
  for (const ExportImage& image : page.images) {
    for (const ExportTextItem& r : page.texts) {
      if (budget == 0) return false;
      --budget;
      // A scan with a text layer over it is caught here, so its text stays on the picture.
      if (overlaps(image.x0, image.y0, image.x1, image.y1, r)) return true;
    }
  }
  for (std::size_t i = 0; i < page.texts.size(); ++i) {
    const ExportTextItem& big = page.texts[i];
    // Written as a negation so that a NaN size is skipped too.
    if (!(big.font_size >= threshold)) continue;
    for (std::size_t j = 0; j < page.texts.size(); ++j) {
      if (j == i) continue;
      if (budget == 0) return false;
      --budget;
      if (overlaps(big.x0, big.y0, big.x1, big.y1, page.texts[j])) return true;
    }
  }
  return false;
}

namespace {

// Word's pages are at most 22 inches (1584 points) a side, and a positioned
// box is held to that range: a larger positioned page (a poster, a drawing in
// A1 or A0) would have every box past 22 inches piled up at the page's edge,
// beyond the page Word prints. Such a page is set smaller as a whole, its
// boxes, sizes and pictures with it, so that each keeps its place on it.
std::optional<ExportPageObject> page_fitted_to_word(const ExportPageObject& page) {
  constexpr double word_side = 1584;
  const double largest = std::fmax(page.view_width, page.view_height);
  if (!std::isfinite(largest) || !(largest > word_side)) return std::nullopt;
  // A page of 3168 by 2000 points gets s = 0.5 and becomes 1584 by 1000, its text of 12 points
  // becoming 6.
  const double s = word_side / largest;
  ExportPageObject fitted = page;
  fitted.view_width *= s;
  fitted.view_height *= s;
  for (ExportTextItem& r : fitted.texts) {
    r.x0 *= s, r.y0 *= s, r.x1 *= s, r.y1 *= s;
    r.font_size *= s;
    // Styles inside a run carry sizes of their own, and unscaled they would stand out at full size
    // among the shrunken text.
    for (edit::ExportTextStyle& style : r.styles) style.font_size *= s;
  }
  for (ExportImage& image : fitted.images) {
    image.x0 *= s, image.y0 *= s, image.x1 *= s, image.y1 *= s;
    // width and height are the picture's own sides, which write_positioned_page centres on the
    // box, so both must shrink alike.
    image.width *= s, image.height *= s;
  }
  for (RuledLine& rule : fitted.ruled_lines) rule.x0 *= s, rule.y0 *= s, rule.x1 *= s, rule.y1 *= s;
  return fitted;
}

}  // namespace

ExportBytes write_docx(std::span<const ExportPageObject> pages, std::string_view title,
                       std::optional<std::string_view> language, const packages::ZipEntryWriter& write_entry,
                       std::vector<std::uint32_t>* pages_left_out) {
  std::string body;
  DocxMedia media;
  // Runs on across the pages, which keeps the text boxes' ids distinct in the whole document.
  std::uint64_t shapes = 0;
  // A deque leaves its elements in place as it grows; a vector would move them and break the
  // pointers in the media list.
  std::deque<ExportPageObject> fitted;  // pages set smaller, alive as long as the media list
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const ExportPageObject* page_in = &pages[p];
    const auto [w, h] = page_size_twips(page_in->view_width, page_in->view_height);
    (void)h;
    const double content_width = static_cast<double>(w - 2 * std::min<std::int64_t>(w / 8, 1440)) / 20;
    bool ended_on_table = false;
    const std::uint64_t refused_before = media.refused;
    if (docx_page_positioned(*page_in)) {
      // The media list points at the pictures of the page it was given.
      if (std::optional<ExportPageObject> smaller = page_fitted_to_word(*page_in)) {
        page_in = &fitted.emplace_back(std::move(*smaller));
      }
      body += write_positioned_page(*page_in, media, shapes);
    } else {
      ended_on_table = write_flow_page(*page_in, content_width, media, body);
    }
    if (media.refused > refused_before && pages_left_out != nullptr) {
      // The page's index counted from 0, added once however many of its pictures were refused.
      pages_left_out->push_back(static_cast<std::uint32_t>(p));
    }
    const ExportPageObject& page = *page_in;
    // Taken from the page as written, so a page set smaller gets a section of the size its boxes
    // were scaled to.
    const std::string section = docx_section_properties(page.view_width, page.view_height);
    if (p + 1 < pages.size()) {
      // Every section but the last is closed by properties inside a paragraph. That paragraph is
      // one point high, so it hardly takes room from the page.
      body += "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/>" + section +
              "</w:pPr></w:p>";
    } else {
      // The last section's properties stand directly in the body. Word needs a paragraph after a
      // table, and a page without content needs one to exist at all.
      if (ended_on_table || (page.texts.empty() && page.images.empty())) {
        body += "<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/></w:pPr></w:p>";
      }
      body += section;
    }
  }
  const std::optional<std::string> background = document_background(pages);
  std::string document(xml::xml_declaration);
  document +=
      "\n<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:w10=\"urn:schemas-microsoft-com:office:word\">";
  // Must come before w:body. Word shows the colour only with the displayBackgroundShape setting,
  // so the settings part and its relationship are written under the same condition.
  if (background) document += fmt::format("<w:background w:color=\"{}\"/>", *background);
  document += "<w:body>";
  document += body;
  document += "</w:body></w:document>";

  packages::OpcPackage package = start_office_package("word/document.xml");
  packages::OpcRelationshipSet rels;
  rels.relationships.push_back({"rIdStyles", std::string(office_relationship_base) + "styles", "styles.xml"});
  for (std::size_t k = 0; k < media.entries.size(); ++k) {
    const auto& [name, image] = media.entries[k];
    rels.relationships.push_back(
        {fmt::format("rIdImg{}", k + 1), std::string(office_relationship_base) + "image", "media/" + name});
    packages::opc_add_media_part(package, "word/media/" + name, image_mime_type(image->format),
                                 std::vector<std::uint8_t>(image_bytes(*image).begin(), image_bytes(*image).end()));
  }
  if (background) {
    rels.relationships.push_back({"rIdSettings", std::string(office_relationship_base) + "settings", "settings.xml"});
  }
  packages::opc_set_part_relationships(package, "word/document.xml", rels.relationships);
  // Required, because the relationships made by start_office_package already point at this part.
  packages::opc_add_typed_part(package, "docProps/core.xml", core_properties_content_type,
                               write_core_properties(title));
  packages::opc_add_typed_part(package, "word/document.xml",
                               "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
                               std::move(document));
  // A language tag of the wrong form does not fail the export; the text is just left unmarked.
  packages::opc_add_typed_part(package, "word/styles.xml",
                               "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml",
                               styles_xml(valid_language_tag(language)));
  if (background) {
    xml::XmlWriter settings;
    const std::pair<std::string_view, std::string_view> ns[] = {
        {"xmlns:w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"}};
    xml::xml_writer_start_element(settings, "w:settings", std::span<const xml::XmlAttributeView>(ns));
    xml::xml_writer_empty_element(settings, "w:displayBackgroundShape");
    packages::opc_add_typed_part(package, "word/settings.xml",
                                 "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml",
                                 xml::xml_writer_finish(std::move(settings)));
  }
  return package_bytes(std::move(package), write_entry);
}

}  // namespace varnosta::exports
