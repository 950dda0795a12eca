/*
 * Turns a request to restyle or replace one paragraph's text into input for the writer, after
 * checking it. apply_styled_text leads: it checks the ranges and the style sources, cuts the text
 * into pieces with one style apiece, gathers the page's fonts, settles position and width, and
 * calls write_styled_text. The pieces name their styling by an index into a list of lines that
 * starts with the page's own lines and goes on with restyled copies. The write runs on a copy of
 * the document, which replaces the caller's after success.
 */
#include "edit/styled_text.hpp"

#include "content/operands.hpp"
#include "content/pages.hpp"
#include "edit/content_core.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "edit/style_sources.hpp"
#include "styled_writer.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace varnosta::edit {
namespace {

// Compared with >=, so the longest text let through is 4,000,000 bytes.
constexpr std::size_t text_limit = 4'000'001;
constexpr std::size_t range_limit = 1024;

// A byte of the form 10xxxxxx continues a UTF-8 character, so a cut before it would split that
// character. An offset past the end gives false without reading the text.
bool on_boundary(std::string_view text, std::size_t at) {
  if (at == 0 || at == text.size()) return true;
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) != 0x80;
}

bool finite_if_set(const std::optional<double>& v) { return !v || std::isfinite(*v); }

// Ranges are half open, so an empty one (start equal to end) is refused, and on_boundary refuses
// an end beyond the text. A font size has to be above 0 and at most 14400, and colour parts lie in
// 0 to 1.
bool range_is_sound(std::string_view text, const StyleRange& r) {
  if (r.start >= r.end || !on_boundary(text, r.start) || !on_boundary(text, r.end)) return false;
  if (!finite_if_set(r.font_size) || !finite_if_set(r.char_spacing) || !finite_if_set(r.horizontal_scale)) return false;
  if (r.font_size && !(*r.font_size > 0 && *r.font_size <= 14400)) return false;
  if (r.fill_color) {
    for (const double c : *r.fill_color) {
      if (!(std::isfinite(c) && c >= 0 && c <= 1)) return false;
    }
  }
  return true;
}

}  // namespace

// Gives the ranges back sorted by start. The result holds references into request.ranges, so the
// request has to outlive it and its range list must stay as it is meanwhile.
std::expected<std::vector<std::reference_wrapper<const StyleRange>>, EditError> checked_style_ranges(
    std::string_view text, const StyledTextRequest& request) {
  std::vector<std::reference_wrapper<const StyleRange>> ranges(request.ranges.begin(), request.ranges.end());
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const StyleRange& a, const StyleRange& b) { return a.start < b.start; });
  bool sound = ranges.size() <= range_limit;
  for (std::size_t i = 0; sound && i < ranges.size(); ++i) {
    // With the ranges in order of start and none empty, comparing neighbours is enough to prove
    // them disjoint. 0..5 and 5..9 pass because touching is allowed; 0..5 and 4..9 fail because 5
    // > 4.
    sound = range_is_sound(text, ranges[i]) && (i + 1 == ranges.size() || ranges[i].get().end <= ranges[i + 1].get().start);
  }
  if (!sound) {
    return std::unexpected(EditError::with_message(
        "text style ranges must be disjoint UTF-8 boundaries with finite formatting (at most 1024 ranges)"));
  }
  return ranges;
}

// Says which old line lends its style to which stretch of the new text. Without sources in the
// request they come from a word diff against the old text. Given sources must tile the text
// without gap or overlap: for 10 bytes, 0..4 and 4..10 pass, while 0..4 and 5..10 stop at the
// second, whose start is not 4.
std::expected<std::vector<StyleSource>, EditError> checked_style_sources(const TextParagraph& paragraph,
                                                                         std::string_view text,
                                                                         const StyledTextRequest& request) {
  if (request.sources.empty()) return word_diff_style_sources(paragraph, text);
  std::size_t expected = 0;
  bool sound = true;
  for (const StyleSource& s : request.sources) {
    sound = s.start == expected && s.start < s.end && on_boundary(text, s.start) && on_boundary(text, s.end) &&
            std::find(paragraph.lines.begin(), paragraph.lines.end(), s.line) != paragraph.lines.end();
    if (!sound) break;
    expected = s.end;
  }
  // The loop proves that the sources join up; this comparison also catches a list that stops short
  // of the text's end.
  if (!sound || expected != text.size()) {
    return std::unexpected(
        EditError::with_message("the text's style sources must cover it in order with the paragraph's own runs"));
  }
  return request.sources;
}

// Cuts each source at the range edges inside it, so a piece lies either wholly within a range or
// wholly outside. A piece that needs its own style gets a copy of its line appended to out.lines.
// own_line_count marks where the page's lines end and the copies begin, and the writer relies on
// it to leave the copies out when it looks for operations on the page.
StyledPieces styled_text_pieces(std::span<const TextLine> lines, const TextParagraph& paragraph,
                                std::span<const StyleSource> sources,
                                std::span<const std::reference_wrapper<const StyleRange>> ranges,
                                const StyledTextRequest& request) {
  StyledPieces out;
  out.lines.assign(lines.begin(), lines.end());
  out.own_line_count = lines.size();
  const bool chooses_font = request.font_choice || request.bold;
  for (const StyleSource& source : sources) {
    // For a source 0..10 and a range 3..6 the bounds become 0, 3, 6, 10, which makes three pieces.
    std::vector<std::size_t> bounds = {source.start, source.end};
    for (const StyleRange& r : ranges) {
      if (r.start >= source.start && r.start < source.end) bounds.push_back(r.start);
      if (r.end >= source.start && r.end < source.end) bounds.push_back(r.end);
    }
    std::sort(bounds.begin(), bounds.end());
    // A range that starts where the source starts adds the same offset twice. Without this step it
    // would yield a piece of zero length.
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      const std::size_t a = bounds[i], b = bounds[i + 1];
      const StyleRange* range = nullptr;
      for (const StyleRange& r : ranges) {
        // Testing the piece's first byte is enough, as no range edge falls inside a piece, and the
        // first match is the sole one since the ranges are disjoint.
        if (r.start <= a && a < r.end) {
          range = &r;
          break;
        }
      }
      // Text-wide size, colour and spacing need no copy here: the writer reads them from the
      // request when it draws. A text-wide font or bold setting does, because it changes the
      // line's font name.
      if (range == nullptr && !chooses_font) {
        out.pieces.push_back({a, b, source.line});
        continue;
      }
      // A source index beyond the lines falls back to the paragraph's first line. That lookup is
      // unchecked and relies on apply_styled_text having refused a paragraph whose first line is
      // out of range.
      TextLine copy = source.line < lines.size() ? lines[source.line] : lines[paragraph.lines.front()];
      std::optional<FontChoice> choice;
      // The range's font beats the request's font, which beats the bare bold switch. Bold alone
      // keeps the class and the slant of the line's present font.
      if (range != nullptr && range->font_choice) choice = range->font_choice;
      else if (request.font_choice) choice = request.font_choice;
      else if (request.bold) choice = FontChoice{*request.bold, standard14_class(copy.font_base_name), copy.flags.italic};
      if (choice) {
        copy.font_base_name = standard14_name(choice->family, choice->bold, choice->italic);
        // The prefix is what collect_styled_text_fonts looks for when it adds font entries, so the
        // two must change together. A base name such as Helvetica-Bold gives VNRangeHelveticaBold,
        // and pieces with the same choice share one resource.
        copy.font_resource = "VNRange" + remove_char(copy.font_base_name, '-');
        copy.flags.bold = choice->bold;
        copy.flags.italic = choice->italic;
      }
      if (range != nullptr) {
        if (range->font_resource) copy.font_resource = *range->font_resource;
        if (range->font_size) copy.font_size = *range->font_size;
        if (range->fill_color) {
          const Rgb& c = *range->fill_color;
          copy.style.fill_ops = std::make_shared<const Operations>(Operations{content::new_content_operation(
              "rg", {content::number_operand(c[0]), content::number_operand(c[1]), content::number_operand(c[2])})});
          copy.fill_colour = c;
        }
        // The request's spacing is divided by the line's scale, and scaling brings it back on the
        // page: 2 at scale 2 is stored as 1. The floor keeps a zero scale from dividing by zero.
        if (range->char_spacing) copy.style.char_spacing = *range->char_spacing / std::max(copy.scale, 0.000001);
        // The request gives a percentage and the line stores a factor: 80 becomes 0.8, held
        // between 0.1 and 10.
        if (range->horizontal_scale) copy.style.horizontal_scale = std::clamp(*range->horizontal_scale / 100, 0.1, 10.0);
      }
      // Taken before the push, so it is the position the copy is about to get. The piece, its
      // range and its underline setting are all tied together by this index.
      const std::uint64_t index = out.lines.size();
      out.lines.push_back(std::move(copy));
      out.pieces.push_back({a, b, index});
      if (range != nullptr) {
        out.styles.emplace(index, *range);
        if (range->underline) out.underlines.emplace(index, *range->underline);
      }
    }
  }
  return out;
}

// Starts from a copy of the page's font dictionary, adds an entry for the fonts chosen in
// styled_text_pieces, and then loads the fonts. The additions come first so that the loading
// passes find them too.
StyledTextFonts collect_styled_text_fonts(const pdf::CosDocument& document, const pdf::CosDictionary& resources,
                                          std::span<const std::uint64_t> paragraph_lines,
                                          std::span<const TextLine> working_lines) {
  StyledTextFonts out;
  if (const pdf::CosObject* value = resources.get("Font")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    if (const pdf::CosDictionary* fonts = resolved ? resolved->as_dictionary() : nullptr) out.font_entries = *fonts;
  }
  for (const TextLine& line : working_lines) {
    if (!line.font_resource.starts_with("VNRange")) continue;
    pdf::CosDictionary font;
    pdf::dict_set(font, "Type", pdf::CosObject::name("Font"));
    pdf::dict_set(font, "Subtype", pdf::CosObject::name("Type1"));
    pdf::dict_set(font, "BaseFont", pdf::CosObject::name(line.font_base_name));
    pdf::dict_set(font, "Encoding", pdf::CosObject::name("WinAnsiEncoding"));
    pdf::dict_set(out.font_entries, line.font_resource, pdf::CosObject::dictionary(std::move(font)));
  }
  const auto load = [&](const std::string& name, const pdf::CosDictionary& dict) {
    out.fonts.emplace(name, std::make_shared<const fonts::PdfFont>(fonts::load_pdf_font(document, dict)));
  };
  std::size_t seen = 0;
  for (const pdf::DictEntry& entry : out.font_entries.entries()) {
    // The cap counts entries looked at, including those that do not resolve to a dictionary, which
    // bounds the work on a page with a huge font dictionary.
    if (seen == 256) break;
    ++seen;
    pdf::SharedObject entry_holder;
    if (const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, &entry.value, entry_holder)) {
      load(entry.key, *dict);
    }
  }
  // The paragraph's own fonts are needed for measuring even if they stand beyond the first 256
  // entries. The contains test avoids loading a font twice.
  for (const std::uint64_t index : paragraph_lines) {
    if (index >= working_lines.size()) continue;
    const std::string& name = working_lines[index].font_resource;
    if (out.fonts.contains(name)) continue;
    pdf::SharedObject entry_holder;
    if (const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, out.font_entries.get(name), entry_holder)) {
      load(name, *dict);
    }
  }
  return out;
}

std::expected<StyledTextGeometry, EditError> resolve_styled_text_geometry(
    const pdf::CosDocument& document, const pdf::CosDictionary& page,
    const TextParagraph& paragraph, const StyledTextRequest& request,
    std::span<const TextLine> lines) {
  bool finite = finite_if_set(request.font_size) && finite_if_set(request.line_spacing) &&
                finite_if_set(request.char_spacing) && finite_if_set(request.horizontal_scale) &&
                finite_if_set(request.width);
  if (request.fill_color) {
    for (const double c : *request.fill_color) finite = finite && std::isfinite(c);
  }
  if (!finite) return std::unexpected(EditError::with_message("the paragraph's formatting must use finite numbers"));
  StyledTextGeometry g;
  if (request.offset) std::tie(g.dx, g.dy) = *request.offset;
  if (!std::isfinite(g.dx) || !std::isfinite(g.dy)) {
    return std::unexpected(EditError::with_message("the paragraph's position and width must be finite"));
  }
  const Box& box = paragraph.page_box;
  const double own = box[2] - box[0];
  double natural = own;
  // A visible paragraph of several rows keeps its own width, so its text wraps within the old box.
  // A single row has no wrapping to keep and may grow.
  if (paragraph.all_invisible || paragraph.rows.size() == 1) {
    const content::Rect page_box = content::page_box(page, document);
    const TextLine* first = !paragraph.lines.empty() && paragraph.lines.front() < lines.size()
                                ? &lines[paragraph.lines.front()]
                                : nullptr;
    // It grows to its text column's right edge, or to the page's less half
    // an inch when the page shows no column.
    std::optional<double> column;
    if (first != nullptr) column = text_column_right(paragraph, lines, first->font_size);
    // The room is counted from the moved left edge. With a page right edge of 612, no column, a
    // box starting at 72 and no offset, it is 612 - 36 - 72 = 504. A row 200 wide may then grow to
    // 504, while one 520 wide keeps 520.
    const double room = column.value_or(page_box.x1 - 36) - (g.dx + box[0]);
    natural = room < own ? own : room;
    // A centred title stays one row centred where it stands, as wide as
    // its column lets it.
    if (first != nullptr && !paragraph.all_invisible &&
        paragraph_is_centred(paragraph, lines, (page_box.x0 + page_box.x1) / 2, first->font_size)) {
      if (const auto width =
              centred_row_width(paragraph, lines, page_box.x0, page_box.x1, first->font_size)) {
        natural = *width;
      }
    }
  }
  g.width = std::clamp(request.width.value_or(natural), 1.0, 14400.0);
  // Comparisons with NaN are false, so the clamp can hand a NaN through; this turns it into the
  // smallest width.
  if (std::isnan(g.width)) g.width = 1;
  return g;
}

// Returns nullopt at once when neither text nor formatting changes; otherwise it passes on what
// the writer returns. On an error the caller's document is left as it was.
std::expected<std::optional<std::string>, EditError> apply_styled_text(pdf::CosDocument& document,
                                                                       std::uint64_t page_index,
                                                                       const TextParagraph& paragraph,
                                                                       std::span<const TextLine> lines,
                                                                       std::string_view new_text,
                                                                       const StyledTextRequest& request,
                                                                       std::uint64_t fallback_glyphs_per_font) {
  // Later steps here and in the writer index lines with paragraph.lines.front() without a check,
  // so this has to come first.
  if (paragraph.lines.empty() || paragraph.lines.front() >= lines.size()) {
    return std::unexpected(EditError::with_message("the paragraph has no source runs"));
  }
  // The paragraph's flowing text stands for its own rows.
  const std::string_view text = new_text == paragraph.flowing_text ? std::string_view(paragraph.text) : new_text;
  if (text.size() >= text_limit) return std::unexpected(EditError::with_message("the replacement text is too large"));
  // Compared after the flowing text has been mapped to the paragraph's text, so handing back the
  // flowing text unchanged also counts as no edit.
  if (text == paragraph.text && styled_requests_equal(request, StyledTextRequest{})) return std::nullopt;
  auto ranges = checked_style_ranges(text, request);
  if (!ranges) return std::unexpected(std::move(ranges.error()));
  auto sources = checked_style_sources(paragraph, text, request);
  if (!sources) return std::unexpected(std::move(sources.error()));
  StyledPieces pieces = styled_text_pieces(lines, paragraph, *sources, *ranges, request);

  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  pdf::CosDictionary resources;
  if (const pdf::CosObject* value = page->dictionary.get("Resources")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    if (const pdf::CosDictionary* dict = resolved ? resolved->as_dictionary() : nullptr) resources = *dict;
  }
  StyledTextFonts fonts = collect_styled_text_fonts(document, resources, paragraph.lines, pieces.lines);
  // Takes the page's own lines and not the restyled copies, so the column and the centring are
  // judged by the page as it stands.
  auto geometry =
      resolve_styled_text_geometry(document, page->dictionary, paragraph, request, lines);
  if (!geometry) return std::unexpected(std::move(geometry.error()));
  // Holds mostly pointers to locals and parameters of this call, valid until write_styled_text
  // returns. pieces and fonts are passed for writing too: the writer adds loaded fonts to the
  // latter.
  StyledWriteInput write;
  write.page_index = page_index;
  write.page = &*page;
  write.paragraph = &paragraph;
  write.text = text;
  write.request = &request;
  write.resources = &resources;
  write.pieces = &pieces;
  write.fonts = &fonts;
  write.geometry = *geometry;
  write.fallback_glyphs_per_font = fallback_glyphs_per_font;
  // Fonts are added to the document on the way; a refusal past them must
  // leave the caller's document as it was.
  pdf::CosDocument working = document;
  auto written = write_styled_text(working, write);
  if (written) document = std::move(working);
  return written;
}

}  // namespace varnosta::edit
