/*
 * Lays out a paragraph's new text in rows and rewrites the page so that it shows them.
 * write_styled_text assigns fonts, breaks and measures rows, decides which old rows may stay, and
 * builds a block of operations in the coordinate space of an anchor line. That block is spliced in
 * where the old text stood, or, if something painted later would cover it, added as placed content
 * of its own. Pieces, runs and widths are tied together by line index and by row and first
 * character. Fonts enter the document along the way, so an error can leave it half changed and
 * callers should pass a copy.
 */
#include "styled_writer.hpp"

#include "base/utf8.hpp"
#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "content/operands.hpp"
#include "edit/content_core.hpp"
#include "edit/invisible_cover.hpp"
#include "edit/logical_order.hpp"
#include "edit/page_content.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "edit/place.hpp"
#include "edit/shaped_spans.hpp"
#include "edit/styled_fonts.hpp"
#include "edit/styled_line_layout.hpp"
#include "edit/styled_reuse.hpp"
#include "edit/styled_splice.hpp"
#include "edit/text_geometry.hpp"
#include "edit/thai_run_fonts.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace varnosta::edit {
namespace {

using content::ContentOperation;
using content::Matrix;
using content::new_content_operation;
using content::number_operand;

ContentOperation matrix_operation(std::string_view op, const Matrix& m) {
  return new_content_operation(op, {number_operand(m.a), number_operand(m.b), number_operand(m.c), number_operand(m.d),
                                    number_operand(m.e), number_operand(m.f)});
}

ContentOperation colour_operation(std::string_view op, const Rgb& c) {
  return new_content_operation(op, {number_operand(c[0]), number_operand(c[1]), number_operand(c[2])});
}

void append(std::vector<ContentOperation>& to, std::vector<ContentOperation> from) {
  for (auto& op : from) to.push_back(std::move(op));
}

// Drops what applies to parts of the text. If the rest equals a default request, no setting
// reaches the whole text, and untouched rows may stay on the page.
StyledTextRequest text_wide_part(StyledTextRequest request) {
  request.ranges.clear();
  request.row_alignments.clear();
  request.sources.clear();
  return request;
}

// The box the new text may take: the paragraph's, moved by the offset and
// grown to the box width and the rows' height (downwards from its top).
Box new_text_box(const Box& paragraph, double dx, double dy, double width, std::size_t rows, double line_height) {
  const double height = static_cast<double>(rows) * line_height;
  // For a paragraph box of 72, 700, 300, 712, no offset, width 400 and two rows of 14, the height
  // is 28. The result is 72, 684, 472, 726: the bottom drops to 712 - 28, the right edge goes to
  // 72 + 400, and one line height is added on top.
  Box box{std::min(paragraph[0], paragraph[0] + dx), std::min(paragraph[1], paragraph[3] + dy - height),
          std::max(paragraph[2], paragraph[0] + dx + width), std::max(paragraph[3], paragraph[3] + dy + line_height)};
  // A box that cannot be computed becomes the whole plane, so the test for later painting leaves
  // nothing out.
  if (!std::all_of(box.begin(), box.end(), [](double v) { return std::isfinite(v); })) {
    const double inf = std::numeric_limits<double>::infinity();
    box = {-inf, -inf, inf, inf};
  }
  return box;
}

// The line that gives a paragraph row its baseline: its largest line (the
// first of equal ones). A row that opens with a superscript, as a footnote
// number does, keeps the baseline of its text; the raised line's own start
// would lift the whole rewritten row into the row above.
const TextLine& baseline_line(std::span<const std::uint64_t> row, std::span<const TextLine> lines) {
  // The row must not be empty and its first index must be valid; the caller checks both. Later
  // indices are checked in the loop.
  const TextLine* best = &lines[row.front()];
  for (const std::uint64_t i : row) {
    if (i < lines.size() && lines[i].font_size > best->font_size) best = &lines[i];
  }
  return *best;
}

// The value 4 means "not set": a row's 4 falls back to the request's alignment, and if that is 4
// too, the caller uses the alignment it detected. As used below, 1 centres, 2 sets to the right
// and 3 justifies.
std::uint8_t row_alignment(const StyledTextRequest& request, std::uint64_t hard) {
  if (hard < request.row_alignments.size() && request.row_alignments[hard] != 4) return request.row_alignments[hard];
  return request.alignment;
}

}  // namespace

std::expected<std::optional<std::string>, EditError> write_styled_text(pdf::CosDocument& document,
                                                                       const StyledWriteInput& in) {
  const TextParagraph& paragraph = *in.paragraph;
  const StyledTextRequest& request = *in.request;
  StyledPieces& pieces = *in.pieces;
  // first_line and later anchor are references into this vector, so it must not grow while they
  // are in use.
  std::vector<TextLine>& lines = pieces.lines;
  pdf::CosDictionary& font_entries = in.fonts->font_entries;
  PageFonts& page_fonts = in.fonts->fonts;
  const TextLine& first_line = lines[paragraph.lines.front()];
  const auto refuse = [](std::string_view text) { return std::unexpected(EditError::with_message(std::string(text))); };

  // 1. Fonts.
  StyledFontsInput fonts_in;
  fonts_in.pieces = pieces.pieces;
  fonts_in.default_line = &first_line;
  fonts_in.lines = lines;
  fonts_in.text = in.text;
  fonts_in.request = &request;
  fonts_in.styles = &pieces.styles;
  fonts_in.fallback_glyphs_per_font = in.fallback_glyphs_per_font;
  // Has to come before line breaking, which works on the characters with their assigned fonts.
  auto assigned = assign_styled_text_fonts(document, font_entries, page_fonts, fonts_in);
  if (!assigned) return std::unexpected(std::move(assigned.error()));
  FontAssignment& assignment = *assigned;

  // 2. Fit factors.
  SpaceAdvanceCache spaces;
  spaces.document = &document;
  spaces.font_entries = &font_entries;
  const bool invisible = paragraph.all_invisible && std::isfinite(paragraph.font_size) && paragraph.font_size > 0;
  FitScales fit = fit_scale_by_line(lines, page_fonts, request, pieces.styles, spaces);
  apply_fit_scale_to_sizes(fit, lines, invisible, paragraph.font_size);

  StyledMeasureContext widths;
  widths.lines = lines;
  widths.default_line = &first_line;
  widths.fonts = &page_fonts;
  widths.ranges = pieces.styles;
  widths.request = &request;
  if (invisible) widths.paragraph_size = paragraph.font_size;
  widths.spaces = &spaces;
  widths.justified = request.alignment == 3;
  // Measuring gets the same factors that the drawing loop later looks up in fit. If the two
  // differed, rows would be broken for one width and drawn at another.
  for (const auto& [index, factor] : fit) widths.fit_scales[index] = factor;
  StyledCharsMeasure measure;
  measure.document = &document;
  measure.font_resources = &font_entries;
  measure.shaping = &assignment.shaping;
  measure.widths = &widths;

  // 3. Indents.
  const bool indents_allowed =
      !request.width && std::all_of(request.row_alignments.begin(), request.row_alignments.end(),
                                    [](std::uint8_t a) { return a == 4; });
  // For a justified request the indent serves twice: it narrows the rows while breaking and shifts
  // them when placed. For alignment 4 it stays at its default and the first-line indent affects
  // breaking alone, because those rows take their left edge from the old rows' boxes.
  ParagraphIndent indent;
  if (indents_allowed && request.alignment == 3) indent = detect_paragraph_indent(paragraph, lines, in.geometry.width);
  double first_indent = 0, break_indent = 0;
  if (indents_allowed && request.alignment == 3) {
    first_indent = indent.first_line_indented ? indent.amount : 0;
    break_indent = indent.amount;
  } else if (indents_allowed && request.alignment == 4) {
    const ParagraphIndent fresh = detect_paragraph_indent(paragraph, lines, in.geometry.width);
    first_indent = fresh.first_line_indented ? fresh.amount : 0;
  }

  // 4. Lines.
  const WriterHyphenation hyphenation = writer_hyphenation(paragraph.text);
  auto broken =
      break_styled_lines(assignment.chars, first_indent, break_indent, measure, in.geometry.width, &hyphenation);
  if (!broken) return std::unexpected(std::move(broken.error()));
  StyledLines& rows = *broken;

  // 5. Justify flags; 6. spaces in a neighbour's font.
  std::vector<std::vector<StyledChar>> row_chars;
  std::vector<std::uint64_t> hards;
  std::vector<bool> soft;
  for (const StyledLine& row : rows) {
    row_chars.push_back(row.chars);
    hards.push_back(row.hard);
    soft.push_back(row.soft);
  }
  const std::vector<bool> justify =
      justified_lines(row_chars, hards, request.row_alignments, request.alignment, soft);
  style_spaces_from_neighbours(row_chars, page_fonts);
  // The restyled spaces go back into the rows before anything is measured or shaped, because runs
  // are formed from the characters' fonts and styles.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].chars = row_chars[i];

  // 7. The page's operations.
  auto parts = read_page_content(document, in.page->dictionary);
  if (!parts) return std::unexpected(std::move(parts.error()));
  const content::JoinedContent joined = read_content_parts(*parts);
  // The operation indices used from here on (the span, the mark, the insertion point and the
  // removals) count in this list.
  const std::vector<ContentOperation> operations = content::parse_content(joined.bytes, joined.part_ends).operations;

  // 8. Rows that stay as they are.
  std::vector<bool> keepable(rows.size(), false);
  // With a text-wide setting every flag stays false and the whole paragraph is rewritten. With
  // ranges alone, rows that they do not touch can still qualify.
  if (styled_requests_equal(text_wide_part(request), StyledTextRequest{})) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const StyledLine& row : rows) ranges.emplace_back(row.start, row.end);
    const std::vector<bool> unchanged = unchanged_line_flags(paragraph, in.text, ranges, rows.size());
    keepable = keepable_line_flags(unchanged, rows, pieces.own_line_count, request);
  }

  // 9. The operations replaced and the runs prepared.
  const std::unordered_set<std::uint64_t> kept = kept_run_indices({}, {}, keepable, 0, paragraph);
  // Gets just the first own_line_count lines, since the restyled copies behind them have no
  // operations on the page.
  const RewriteSpan span = rewrite_operation_span(paragraph.lines, std::span<const TextLine>(lines.data(), pieces.own_line_count),
                                                  paragraph.lines.back(), operations, kept, keepable);
  if (auto checked = check_contextual_rows(rows, keepable, &assignment.shaping.outline_aliases); !checked) return std::unexpected(std::move(checked.error()));
  auto row_widths = measure_styled_lines(rows, measure);
  if (!row_widths) return std::unexpected(std::move(row_widths.error()));
  auto runs = measure_and_shape_runs(document, font_entries, assignment.shaping, rows, keepable, widths);
  if (!runs) return std::unexpected(std::move(runs.error()));
  auto run_glyphs = write_shaped_thai_run_fonts(document, font_entries, runs->shaped);
  if (!run_glyphs) return std::unexpected(std::move(run_glyphs.error()));
  // Earlier steps may have added fonts to font_entries. The drawing loop looks fonts up in
  // page_fonts and refuses a run whose font is missing there, so the new ones are loaded now.
  for (const auto& [name, value] : font_entries.entries()) {
    if (page_fonts.contains(name)) continue;
    pdf::SharedObject holder;
    if (const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, &value, holder)) {
      page_fonts[name] = std::make_shared<const fonts::PdfFont>(fonts::load_pdf_font(document, *dict));
    }
  }
  const TextLine& anchor = lines[span.anchor];

  // 10. Frame.
  std::vector<ContentOperation> ops;
  // Opens the block that the Q after the row loop closes, so the offset and the states set inside
  // do not leak into the rest of the page.
  ops.push_back(new_content_operation("q", {}));
  auto cover = cover_operations(paragraph, lines, request, anchor.ctm);
  if (!cover) return std::unexpected(std::move(cover.error()));
  append(ops, std::move(*cover));
  // 11, 12. The offset in the anchor's space.
  auto linear_inverse =
      paragraph_space_or_refuse(content::invert_matrix(Matrix{anchor.ctm.a, anchor.ctm.b, anchor.ctm.c, anchor.ctm.d, 0, 0}));
  if (!linear_inverse) return std::unexpected(std::move(linear_inverse.error()));
  const Matrix& li = *linear_inverse;
  const double dx = in.geometry.dx, dy = in.geometry.dy;
  // The offset is given in page units but the cm works inside the anchor's space, so it goes
  // through the inverse of the matrix's linear part. With an anchor scaled by 2, dx = 10 becomes
  // 5, which the outer scale turns back into 10.
  const Matrix offset{1, 0, 0, 1, dx * li.a + dy * li.c, dx * li.b + dy * li.d};
  ops.push_back(matrix_operation("cm", offset));
  const Matrix base = content::concat_matrix(offset, anchor.ctm);
  // 13. The paragraph's mark.
  const bool any_kept = std::find(keepable.begin(), keepable.end(), true) != keepable.end();
  // With no kept rows the block carries its own mark. If some stay, the mark has to enclose old
  // and new rows together, and the splice step sets it instead.
  const bool marking = !any_kept;
  push_paragraph_mark(ops, marking, "BMC");

  // 14 to 19. Alignment, row distance, sizes and where the text goes.
  const content::Rect page_box = content::page_box(in.page->dictionary, document);
  const std::uint8_t detected =
      paragraph_is_centred(paragraph, lines, (page_box.x0 + page_box.x1) / 2, first_line.font_size) ? 1 : 0;
  const double row_distance =
      rows_start_at_different_y(paragraph.rows, lines).value_or(1.5 * first_line.font_size);
  std::vector<StyleRange> range_list;
  for (const StyleRange& r : request.ranges) range_list.push_back(r);
  const double largest = largest_font_size(first_line.font_size, paragraph.lines, lines, range_list);
  const bool sized = request.font_size || request.line_spacing;
  double factor = 1.5;
  if (request.line_spacing) factor = std::clamp(*request.line_spacing, 0.5, 5.0);
  double line_height = row_distance;
  if (sized) {
    // At a requested size of 20 without line spacing, 20 * 1.5 = 30 is wanted; an old distance of
    // 14 gives way to it, while one of 32 would stay.
    const double wanted = request.font_size.value_or(largest) * factor;
    if (wanted > row_distance) line_height = wanted;
  }
  // This height serves to size the box for the painting test below. The baselines in the row loop
  // move by their own steps.
  line_height = std::max(line_height, 1.2 * largest);
  // A row that could not be broken to fit sticks out, so the widest row counts.
  double box_width = in.geometry.width;
  for (const double w : *row_widths) box_width = std::max(box_width, w);
  const Box box = new_text_box(paragraph.page_box, dx, dy, box_width, rows.size(), line_height);
  auto painted_over = later_painting_over(document, in.page_index, paragraph.all_invisible, box, operations,
                                          span.first_operation);
  if (!painted_over) return std::unexpected(std::move(painted_over.error()));

  auto anchor_inverse = paragraph_matrix_or_refuse(content::invert_matrix(anchor.ctm));
  if (!anchor_inverse) return std::unexpected(std::move(anchor_inverse.error()));
  const TextStateSummary& current = *painted_over ? anchor.text_object_style : anchor.style;
  // std::vector<bool> packs its bits and cannot back a span of bool, hence the plain arrays.
  std::unique_ptr<bool[]> later_hard(new bool[rows.size() + 1]()), after_wrap(new bool[rows.size() + 1]());
  std::vector<std::uint8_t> soft_bytes(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    later_hard[i] = rows[i].hard > 0;
    after_wrap[i] = rows[i].soft;
    soft_bytes[i] = rows[i].soft ? 1 : 0;
  }
  const auto to_anchor_space = [&](double x, double y) {
    // Together with the subtraction this is the full inverse of the anchor's matrix. The
    // paragraph's offset is left out on purpose, as the cm at the head of the block applies it.
    const double px = x - anchor.ctm.e, py = y - anchor.ctm.f;
    return std::pair{px * li.a + py * li.c, px * li.b + py * li.d};
  };

  // 20 to 25. The rows.
  double baseline = first_line.start_y;
  bool written_any = false;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const StyledLine& row = rows[r];
    const TextLine* row_line = &first_line;
    if (r < paragraph.rows.size() && !paragraph.rows[r].empty() && paragraph.rows[r].front() < lines.size()) {
      row_line = &baseline_line(paragraph.rows[r], lines);
      // Without a new size or spacing a row goes back to the old row's baseline, and rows beyond
      // the old ones continue at the row distance. With old rows at 700 and 686 and a distance of
      // 14, a third row lands at 672.
      if (!sized) baseline = row_line->start_y;
    }
    // A kept row draws nothing but still moves the baseline. Rows are kept only when no text-wide
    // setting is present, so the old distance is the right step.
    if (keepable[r]) {
      baseline -= row_distance;
      continue;
    }
    // A break is written between two written rows, so not before the first, nor for a row without
    // characters.
    if (written_any && !row.chars.empty()) write_break_span(ops, soft_bytes, {}, r);
    if (!row.chars.empty()) written_any = true;

    std::uint8_t alignment = row_alignment(request, row.hard);
    if (alignment == 4) alignment = detected;
    RowPlacement place;
    // With neither an alignment nor a width asked for, a row is placed in the box of the old row
    // it replaces, or in the paragraph's box if there are more rows than before. Otherwise it
    // starts at the paragraph's left edge and has the full new width.
    if (row_alignment(request, row.hard) == 4 && !request.width) {
      Box extent = paragraph.page_box;
      if (r < paragraph.rows.size()) {
        if (auto u = lines_bounding_box(paragraph.rows[r], lines)) extent = *u;
      }
      place.start_x = extent[0];
      place.width = extent[2] - extent[0];
    } else {
      place.start_x = paragraph.page_box[0];
      place.width = in.geometry.width;
    }
    indent_line_box(r, std::span<const bool>(later_hard.get(), rows.size()),
                    std::span<const bool>(after_wrap.get(), rows.size()), indent, place);
    if (place.centred && row.hard == 0) alignment = 1;
    const double row_width = (*row_widths)[r];
    double shift = 0;
    // In a place 200 wide, a row of 150 moves by 50 when set right and by 25 when centred. A row
    // wider than its place gets a negative shift and sticks out on the left, or evenly on both
    // sides.
    if (alignment == 2) shift = place.width - row_width;
    else if (alignment == 1) shift = (place.width - row_width) / 2;
    double gap = 0;
    if (r < justify.size() && justify[r]) {
      const std::uint64_t points = count_stretch_points(row.chars, [&](std::size_t first) {
        return runs->shaped.contains(RunKey{r, first});
      });
      if (points != 0) {
        // A place of 200, a row of 180 and four stretch points give 5 for each point. An overlong
        // row would give a negative gap and is not squeezed: the gap stays 0.
        gap = std::max((place.width - row_width) / static_cast<double>(points), 0.0);
        if (!std::isfinite(gap)) gap = 0;
      }
    }
    double pen = place.start_x + shift;
    // The stretch of the row's first run that keeps its line's font.
    std::optional<double> row_fit;

    // The row's runs, from the left: a row that reads right to left puts
    // its runs in their visual order, each one drawn in its own direction.
    std::vector<std::pair<std::size_t, std::size_t>> row_runs;
    for (std::size_t start = 0; start < row.chars.size();) {
      // Moves on by at least one character, so the loop ends even if the run end comes back equal
      // to start.
      const std::size_t end = std::max(styled_char_run_end(row.chars, row.chars.size(), start), start + 1);
      row_runs.emplace_back(start, end);
      start = end;
    }
    const bool right_to_left_row = row_runs.size() > 1 && text_is_mostly_rtl(styled_chars_text(row.chars));
    if (right_to_left_row) {
      std::vector<std::string> texts;
      for (const auto& [first, last] : row_runs) {
        texts.push_back(styled_chars_text(std::span<const StyledChar>(row.chars.data() + first, last - first)));
      }
      std::vector<std::pair<std::size_t, std::size_t>> visual;
      // Only the pairs change places. start remains the index in the row's logical order, which is
      // what RunKey uses, so the shaped runs and widths are still found.
      for (const std::size_t i : right_to_left_run_order(texts)) visual.push_back(row_runs[i]);
      row_runs = std::move(visual);
    }

    for (const auto& [start, end] : row_runs) {
      const std::span<const StyledChar> run(row.chars.data() + start, end - start);
      std::string run_text = styled_chars_text(run);
      const std::string& resource = run.front().font_resource;
      const std::uint64_t source = run.front().source;
      const TextLine& line = source < lines.size() ? lines[source] : first_line;
      const StyleRange* range = widths.range_of(source);
      const auto found_font = page_fonts.find(resource);
      auto font = paragraph_font_or_refuse(found_font == page_fonts.end() ? nullptr : found_font->second);
      if (!font) return std::unexpected(std::move(font.error()));
      const double s = std::max(line.scale, 1e-6);
      TextStateSummary state = line.style;
      state.font_resource = resource;
      // In a justified request the gap takes care of the space between words; the old word spacing
      // would come on top of it.
      if (request.alignment == 3) state.word_spacing = 0;
      const double size = line_font_size(line, range ? range->font_size : std::nullopt, request, paragraph);
      state.font_size = size;
      // The range's value goes before the request's, as for scaling and fill below. Without
      // either, the old line's own state stays in force.
      const std::optional<double> tc = range && range->char_spacing ? range->char_spacing : request.char_spacing;
      if (tc) state.char_spacing = *tc / s;
      const std::optional<double> th = range && range->horizontal_scale ? range->horizontal_scale : request.horizontal_scale;
      if (th) state.horizontal_scale = std::clamp(*th / 100, 0.1, 10.0);
      const RunKey key{r, start};
      const auto shaped = runs->shaped.find(key);
      // A run that keeps its line's font is stretched to the width its line
      // took on the page. The stretch goes into the text matrix's x axis, not
      // into Tz: the rows of one paragraph fit by different factors, and rows
      // of different horizontal scaling read back as separate paragraphs.
      double fit_factor = 1;
      // Shaped runs keep the factor 1 and do not set the row's factor.
      if (shaped == runs->shaped.end()) {
        if (const auto f = fit.find(source); f != fit.end()) fit_factor = f->second;
        // Runs of one row taken from different old lines would fit by
        // different factors, and a row whose runs differ in their x axis
        // reads back split (a closing full stop becomes a paragraph of its
        // own). A run takes the row's factor while that moves its end by
        // less than a quarter point.
        if (!row_fit) {
          row_fit = fit_factor;
        } else if (const auto w = runs->widths.find(key);
                   w != runs->widths.end() && fit_factor > 0 &&
                   std::abs(w->second * (*row_fit / fit_factor - 1)) < 0.25) {
          // A run 100 wide with factor 1 in a row of factor 1.002 would end 0.2 further on and
          // takes the row's factor. At 1.004 the shift is 0.4 and it keeps its own. run_width
          // stays as measured, so the pen may be off by less than that quarter point.
          fit_factor = *row_fit;
        }
      }
      const std::optional<Rgb> fill = range && range->fill_color ? range->fill_color : request.fill_color;
      if (fill) {
        state.fill_ops = std::make_shared<const Operations>(Operations{colour_operation("rg", *fill)});
      }
      // A run read left to right within a row read right to left has the
      // spaces at its ends on the other sides: the trailing ones stand
      // before it, between it and the run on its left.
      double lead_in = 0;
      if (right_to_left_row && shaped == runs->shaped.end() && !text_is_mostly_rtl(run_text)) {
        std::size_t first = 0, last = run.size();
        while (first < last && base::is_white_space(run[first].code)) ++first;
        while (last > first && base::is_white_space(run[last - 1].code)) --last;
        // A run of nothing but spaces is left whole. Spaces cut at the front need no lead-in: they
        // stand to the right of the text, and the pen still moves by the full run width.
        if (first < last && (first > 0 || last < run.size())) {
          const auto a = runs->advances.find(key);
          // For "abc" and one trailing space, the lead-in is that space's advance plus the
          // justification gap, and "abc" alone is drawn after it.
          for (std::size_t k = last; k < run.size(); ++k) {
            lead_in += (a != runs->advances.end() && k < a->second.size() ? a->second[k] : 0) + gap;
          }
          run_text = styled_chars_text(run.subspan(first, last - first));
        }
      }
      // Takes the old line's text matrix to page space and from there into the anchor's space, so
      // the run keeps its old slant and scale even if its line had a different matrix from the
      // anchor's.
      Matrix tm = content::concat_matrix(content::concat_matrix(line.text_matrix, line.ctm), *anchor_inverse);
      const auto [mx, my] = std::pair{pen + lead_in - line.start_x, baseline - line.start_y};
      // The old matrix already points to the line's start, so just the distance from there to the
      // new position is added, turned into the anchor's space.
      tm.e += mx * li.a + my * li.c;
      tm.f += mx * li.b + my * li.d;
      // Stretches the x axis alone. The origin in e and f stays, so the run still begins at the
      // pen.
      tm.a *= fit_factor;
      tm.b *= fit_factor;
      const auto measured = runs->widths.find(key);
      double run_width = measured == runs->widths.end() ? 0 : measured->second;

      // Each run has its own q and Q, so its colour, font and spacing do not reach the next run.
      ops.push_back(new_content_operation("q", {}));
      append(ops, write_stroke_state_change(state, current, base));
      if (shaped != runs->shaped.end()) {
        ShapedSpan spec;
        spec.document = &document;
        spec.font_resources = &font_entries;
        spec.row = &shaped->second;
        if (const auto g = run_glyphs->find(key); g != run_glyphs->end()) spec.glyphs = g->second;
        spec.text = run_text;
        spec.matrix = {tm.a, tm.b, tm.c, tm.d, tm.e, tm.f};
        spec.size = size;
        spec.thai = text_has_thai(run_text);
        TextStateSummary written = state;
        append(ops, text_state_operations(state, std::nullopt, size));
        auto advance = write_shaped_span(ops, spec, written);
        if (!advance) return std::unexpected(std::move(advance.error()));
        // The width really written replaces the measured one, converted to page units: an advance
        // of 10 at horizontal scale 0.8 and line scale 2 moves the pen by 16.
        run_width = *advance * state.horizontal_scale * s;
      } else {
        ops.push_back(new_content_operation("BT", {}));
        append(ops, text_state_operations(state, resource, size));
        ops.push_back(matrix_operation("Tm", tm));
        const double space = cached_space_advance(spaces, resource, **font);
        if (gap > 0) {
          const double g = baseline_scale(line);
          // In a TJ array the numbers are thousandths of the font size and are subtracted, so
          // widening needs a negative one. A gap of 5 at size 10 with all scales 1 gives -500.
          // Dividing by the scales cancels what they do to the number later, so the gap comes out
          // the same at any stretch.
          const double adjustment = -1000 * gap / (size * state.horizontal_scale * fit_factor * g);
          auto words = write_fallback_words(**font, run_text, size, space, state.char_spacing, state.word_spacing,
                                            adjustment);
          if (!words) return std::unexpected(std::move(words.error()));
          append(ops, std::move(*words));
          // Counts the whole run and not run_text, as spaces trimmed from a left-to-right run
          // still take up their stretched room.
          run_width += gap * static_cast<double>(count_white_space(styled_chars_text(run)));
        } else {
          auto glyphs = write_fallback_glyphs(**font, run_text, size, space, state.char_spacing, state.word_spacing);
          if (!glyphs) return std::unexpected(std::move(glyphs.error()));
          append(ops, std::move(*glyphs));
        }
        ops.push_back(new_content_operation("ET", {}));
      }

      // Underlines of the run's pieces.
      const auto underlined = [&](std::uint64_t src) {
        // A range's setting wins even when it is false, so part of an underlined text can go
        // without a line.
        if (const auto u = pieces.underlines.find(src); u != pieces.underlines.end()) return u->second;
        return request.underline.value_or(false);
      };
      std::vector<double> advances;
      std::vector<std::optional<std::string>> keys;
      if (const auto a = runs->advances.find(key); a != runs->advances.end()) advances = a->second;
      // Every character needs an advance to match its key; missing ones count as 0.
      advances.resize(run.size(), 0);
      // The source index travels as text and comes back in piece.key, which is why std::stoull can
      // read it below.
      for (const StyledChar& c : run) keys.push_back(std::to_string(c.source));
      for (const PieceRun& piece : scaled_piece_runs(advances, std::to_string(source), keys, run_width, pen)) {
        const std::uint64_t src = std::stoull(piece.key);
        if (!underlined(src) || !(piece.start < piece.end)) continue;
        const TextLine& piece_line = src < lines.size() ? lines[src] : first_line;
        const StyleRange* piece_range = widths.range_of(src);
        Rgb colour = piece_line.fill_colour;
        if (piece_range && piece_range->fill_color) colour = *piece_range->fill_color;
        else if (request.fill_color) colour = *request.fill_color;
        const double piece_size =
            line_font_size(piece_line, piece_range ? piece_range->font_size : std::nullopt, request, paragraph) *
            std::max(piece_line.scale, 1e-6);
        const double unit = std::max(std::hypot(anchor.ctm.c, anchor.ctm.d), 1e-6);
        ops.push_back(colour_operation("RG", colour));
        // The stroke is 6% of the size, divided by the anchor's vertical scale because w is read
        // in its space: size 12 under a scale of 2 gives 0.72 / 2 = 0.36. The line lies 12% of the
        // size below the baseline, here 1.44.
        ops.push_back(new_content_operation("w", {number_operand(piece_size * 0.06 / unit)}));
        const double y = baseline - 0.12 * piece_size;
        const auto [x0, y0] = to_anchor_space(piece.start, y);
        const auto [x1, y1] = to_anchor_space(piece.end, y);
        ops.push_back(new_content_operation("m", {number_operand(x0), number_operand(y0)}));
        ops.push_back(new_content_operation("l", {number_operand(x1), number_operand(y1)}));
        ops.push_back(new_content_operation("S", {}));
      }
      ops.push_back(new_content_operation("Q", {}));
      pen += run_width;
      // An unshaped run has its gaps in run_width already. A shaped run is not stretched inside,
      // so the gap for a space at its end is added here.
      if (shaped != runs->shaped.end() && !run.empty() && base::is_white_space(run.back().code)) pen += gap;
    }
    if (!sized) {
      baseline -= row_distance;
    } else {
      // With a requested size of 14 and no spacing the step is 14 * 1.5 = 21. With a spacing of 2
      // alone, a row of size 12 moves down by 24.
      baseline -= request.font_size.value_or(row_line->font_size) * factor;
    }
  }

  // 26 to 32. The splice and the write-back.
  push_paragraph_mark(ops, marking, "EMC");
  ops.push_back(new_content_operation("Q", {}));
  std::vector<ContentOperation> placed;
  std::vector<ContentOperation> inserted;
  // If later content covers the spot, the block is held back in placed and put on the page at the
  // end. inserted is used in both cases, since the state after the removed text has to be set up
  // again.
  if (*painted_over) {
    placed = std::move(ops);
  } else {
    inserted = std::move(ops);
  }
  // The text after the insertion point must find the font, size and spacing it relied on before,
  // so they are written out again behind the block.
  const TextStateSummary& following = span.text_shown_before ? anchor.style : anchor.text_object_style;
  append(inserted, text_state_operations(following, following.font_resource, following.font_size));
  // Here the insertion falls inside an open text object, where q and cm are not allowed. ET goes
  // in front of the block, and the object is opened again after it for the text that follows.
  if (span.text_shown_before) {
    inserted.insert(inserted.begin(), new_content_operation("ET", {}));
    append(inserted, reopen_text_object(anchor, anchor.style.font_resource.has_value(), anchor.style.font_size,
                                        anchor.style.horizontal_scale));
  }
  std::optional<ParagraphMarkPlacement> mark;
  if (any_kept) mark = paragraph_mark_span(paragraph.lines, lines, operations);
  // Takes the page's resources from before the edit, since the removed operations use the old font
  // names.
  auto replacements = removal_replacements(document, operations, *in.resources, span.removed);
  // When no text was shown before the span, the block can go in at the text object's own operation
  // and need not interrupt it.
  const std::uint64_t insertion = span.text_shown_before ? span.first_operation : anchor.text_object_operation;
  // The mark groups the kept rows with the new ones. New rows that would go
  // in before its start or after its end would read back as a paragraph of
  // their own, apart from the kept rows: such a paragraph gets no mark.
  if (mark && (insertion < mark->start || insertion >= mark->end)) mark.reset();
  std::vector<pdf::ByteBuffer> new_parts = splice_styled_text(joined, operations, mark, insertion, std::move(inserted),
                                                              span.removed, insertion, std::move(replacements));
  auto contents = write_page_content_checked(document, *parts, std::move(new_parts));
  if (!contents) return std::unexpected(std::move(contents.error()));
  pdf::CosDictionary resources = *in.resources;
  // font_entries began as a copy of the page's font dictionary, so the names used by the rest of
  // the page stay defined beside the new ones.
  pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(font_entries));
  if (auto stored = set_page_contents_and_resources(document, in.page->id, std::move(*contents), resources); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  // Comes after the new contents are stored, so it adds to the page as rewritten.
  if (!placed.empty()) {
    std::vector<ContentOperation> wrapped;
    wrapped.push_back(new_content_operation("q", {}));
    // The block was built for the anchor's space, which placed content does not start in, so the
    // anchor's matrix is set first.
    wrapped.push_back(matrix_operation("cm", anchor.ctm));
    append(wrapped, std::move(placed));
    wrapped.push_back(new_content_operation("Q", {}));
    auto put = wrap_placed_content(document, in.page->id, "Edited", content::write_content(wrapped), false);
    if (!put) return std::unexpected(std::move(put.error()));
  }
  (void)refuse;
  return assignment.substitute;
}

}  // namespace varnosta::edit
