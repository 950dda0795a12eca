/*
 * Turns the content of a page into lines of text. The content is interpreted into runs in drawing
 * order, and each run either extends the last line or opens a new one, depending on style, font,
 * colour and position measured from the run drawn just before. That previous run is carried
 * between calls in the anchor, so runs must be fed in the order they were drawn. Runs that stand
 * left of their line are collected apart and joined only at the end, so the lines are complete
 * only after the finishing pass, which also puts the text in logical order and drops blank lines.
 */
#include "edit/page_text.hpp"

#include "base/utf8.hpp"
#include "content/joined_content.hpp"
#include "content/operands.hpp"
#include "edit/logical_order.hpp"
#include "edit/content_core.hpp"
#include "edit/page_content.hpp"
#include "edit/text_geometry.hpp"
#include "edit/text_interpreter.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace varnosta::edit {

std::string_view strip_subset_tag(std::string_view name) {
  // Six capitals and a plus sign mark a font subset, so "ABCDEF+Serif" gives "Serif", while
  // "Abcdef+Serif" is returned whole. The size test comes first because it guards the reads of the
  // first seven characters. The result is a view into the argument and lives no longer than it.
  if (name.size() >= 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return name.substr(7);
  }
  return name;
}

bool same_base_font(std::string_view a, std::string_view b) {
  a = strip_subset_tag(a);
  b = strip_subset_tag(b);
  // Two fonts without a name, or with nothing after the tag, do not count as the same font.
  if (a.empty() || a.size() != b.size()) return false;
  return a == b;
}

bool compatible_font(std::string_view resource_a, std::string_view base_a,
                     const std::optional<std::string>& fallback_a, std::string_view resource_b,
                     std::string_view base_b, const std::optional<std::string>& fallback_b) {
  // Any one match is enough: the resource name, the base name without its subset tag, or a
  // fallback that both sides have.
  if (resource_a == resource_b) return true;
  if (same_base_font(base_a, base_b)) return true;
  return fallback_a && fallback_b && *fallback_a == *fallback_b;
}

std::array<double, 3> fill_colour_rgb(const Operations& operations) {
  // Searched from the end because the last colour operator is the one in force. Other operators,
  // such as one that only selects a colour space, are passed over.
  for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
    const std::string& op = it->op;
    if (op != "scn" && op != "sc" && op != "rg" && op != "g" && op != "k") continue;
    const std::size_t given = it->operands.size();
    // The colour space is not looked up: one operand is read as grey, three as RGB and four as
    // CMYK. Any other count, as a pattern name alongside several tints can give, becomes black.
    if ((op == "sc" || op == "scn") && given != 1 && given != 3 && given != 4) return {0, 0, 0};
    // At most four operands are read: a colour of a million operands is
    // shared by every run drawn in it and must not be read again for each.
    std::array<double, 4> v{};
    for (std::size_t i = 0; i < std::min<std::size_t>(given, 4); ++i) {
      const auto n = content::operand_number(it->operands[i]);
      v[i] = n ? *n : 0.0;
    }
    // Missing operands read as zero, so an "rg" with a single operand of 1 gives {1, 0, 0}.
    auto at = [&](std::size_t i) { return i < given ? v[i] : 0.0; };
    auto clamp = [](double x) { return std::clamp(x, 0.0, 1.0); };
    std::size_t count = given;
    if (op == "g") count = 1;
    if (op == "rg") count = 3;
    if (op == "k") count = 4;
    if (count == 1) {
      const double g = clamp(at(0));
      return {g, g, g};
    }
    if (count == 3) return {clamp(at(0)), clamp(at(1)), clamp(at(2))};
    // CMYK to RGB by simple multiplication: 0 1 1 0 gives {1, 0, 0}, and 0 0 0 1 gives {0, 0, 0}.
    return {(1 - at(0)) * (1 - at(3)), (1 - at(1)) * (1 - at(3)), (1 - at(2)) * (1 - at(3))};
  }
  return {0, 0, 0};
}

namespace {

// Compares scale, rotation and skew but leaves out the translation, so text that has only moved
// still matches.
bool close4(const content::Matrix& a, const content::Matrix& b) {
  return std::abs(a.a - b.a) < 1e-6 && std::abs(a.b - b.b) < 1e-6 && std::abs(a.c - b.c) < 1e-6 &&
         std::abs(a.d - b.d) < 1e-6;
}

bool close6(const content::Matrix& a, const content::Matrix& b) {
  return close4(a, b) && std::abs(a.e - b.e) < 1e-6 && std::abs(a.f - b.f) < 1e-6;
}

// Everything here must match whatever the run's text is: even a blank run does not join a line
// with another structure parent, optional content, transparency or soft mask.
bool same_context(const TextLine& line, const TextRun& run) {
  return line.structure_parent == run.structure_parent && line.optional_content == run.optional_content &&
         line.fill_alpha == run.fill_alpha && line.stroke_alpha == run.stroke_alpha &&
         line.blend_mode == run.blend_mode && same_soft_mask(line.soft_mask, run.soft_mask);
}

// Stricter than same_operations: equal operations must also have the same start and end, so the
// same colour set at two places in the content counts as different. The loop indexes b by the size
// of a and so relies on same_operations refusing lists of different length.
bool same_placed_operations(const SharedOperations& a, const SharedOperations& b) {
  if (!same_operations(a, b)) return false;
  if (a == b || !a || !b) return true;
  for (std::size_t i = 0; i < a->size(); ++i) {
    if ((*a)[i].start != (*b)[i].start || (*a)[i].end != (*b)[i].end) return false;
  }
  return true;
}

bool starts_with_space(std::string_view s) { return !s.empty() && s.front() == ' '; }
bool ends_with_space(std::string_view s) { return !s.empty() && s.back() == ' '; }

// Entries 0 and 1 hold the low corner and 2 and 3 the high one: {0, 0, 5, 10} united with {4, -1,
// 9, 10} gives {0, -1, 9, 10}.
void unite(Box& into, const Box& b) {
  into[0] = std::min(into[0], b[0]), into[1] = std::min(into[1], b[1]);
  into[2] = std::max(into[2], b[2]), into[3] = std::max(into[3], b[3]);
}

// The decoder moves pos forward itself, which is what ends the loop. Empty text is not
// right-to-left.
bool all_rtl(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_rtl_char(base::decode_utf8_lossy(text, pos))) return false;
  }
  return true;
}

// Both state and text_object_state of the run must be set, as they are dereferenced unchecked.
// Font, size, colour and matrices come from this first run, and later runs are compared with them.
TextLine line_from_run(const TextRun& run, std::uint64_t part) {
  TextLine line;
  line.style = summarize_text_state(*run.state);
  line.text_object_style = summarize_text_state(*run.text_object_state);
  line.text_matrix = run.text_matrix;
  line.line_matrix = run.line_matrix;
  const content::Matrix m = content::concat_matrix(run.text_matrix, run.state->ctm);
  // Length of the text's upward unit vector once both matrices are applied, so it holds for
  // rotated text too. A text matrix scaling by 12 under a page matrix scaling by 2 gives 24.
  line.scale = std::hypot(m.c, m.d);
  line.ctm = run.state->ctm;
  // The baseline stores y before x.
  line.start_y = run.baseline[0];
  line.start_x = run.baseline[1];
  line.text_object_operation = run.text_object_operation;
  line.structure_parent = run.structure_parent;
  line.edit_line_parent = run.edit_line_parent;
  line.text = run.text;
  line.glyph_texts = run.glyph_texts;
  line.word_boxes = run.word_boxes;
  line.font_resource = run.font_resource;
  line.font_base_name = run.font_base_name;
  line.operations.push_back(run.operation);
  line.operations.insert(line.operations.end(), run.further_operations.begin(), run.further_operations.end());
  line.optional_content = run.optional_content;
  line.blend_mode = run.blend_mode;
  line.soft_mask = run.soft_mask;
  line.fill_alpha = run.fill_alpha;
  line.stroke_alpha = run.stroke_alpha;
  line.pieces.push_back(TextPiece{run.text, run.word_boxes.size(), false});
  line.fallback_font_name = run.fallback_font_name;
  if (run.state->font_encoding_error) line.font_encoding_error = *run.state->font_encoding_error;
  line.page_box = run.page_box;
  line.font_size = run.font_size;
  line.fill_colour = fill_colour_rgb(run.state->fill_operations());
  line.frame_box = run.frame_box;
  line.content_part = part;
  line.soft_break_count = run.soft_break_count;
  line.flags.bold = run.flags.bold;
  line.flags.italic = run.flags.italic;
  line.flags.all_codes_mapped = run.flags.all_codes_mapped;
  line.flags.indic = run.flags.indic;
  line.flags.rtl_actual_text = run.flags.rtl_actual_text;
  line.flags.has_actual_text = run.flags.has_actual_text;
  // Render modes 4 to 7 add the glyphs to the clipping path.
  line.flags.clip_text = run.state->render_mode >= 4;
  line.flags.in_soft = run.flags.in_soft;
  line.flags.in_hard = run.flags.in_hard;
  line.flags.base_rtl = run.flags.base_rtl;
  return line;
}

}  // namespace

// Asked only when the run comes from another text object than the previous run. The text matrix
// may differ in its translation, but the ctm must match in full.
bool same_text_style(const TextLine& line, const TextRun& run) {
  if (!same_context(line, run)) return false;
  if (!close4(line.text_matrix, run.text_matrix) || !close6(line.ctm, run.state->ctm)) return false;
  // The spacing tolerance grows with the font size: 0.012 at size 12, and never below 1e-6.
  const double tol = std::max(std::abs(run.state->font_size) / 1000.0, 1e-6);
  // Written as "not less than" so that a NaN difference also counts as a mismatch.
  if (!(std::abs(line.style.char_spacing - run.state->char_spacing) < tol) ||
      !(std::abs(line.style.word_spacing - run.state->word_spacing) < tol)) {
    return false;
  }
  if (!(std::abs(line.style.horizontal_scale - run.state->horizontal_scale) < 1e-6) ||
      !(std::abs(line.style.rise - run.state->rise) < 1e-6)) {
    return false;
  }
  return same_operations(line.style.fill_ops, run.state->fill_ops);
}

bool same_font_or_edit_line(const TextLine& line, const TextRun& run) {
  if (compatible_font(line.font_resource, line.font_base_name, line.fallback_font_name, run.font_resource,
                      run.font_base_name, run.fallback_font_name)) {
    return true;
  }
  // Runs under one edit line parent stay together even when their fonts differ. The first test
  // keeps two absent parents from counting as a match.
  return run.edit_line_parent && line.edit_line_parent == run.edit_line_parent;
}

bool same_stroke_state(const TextLine& line, const TextRun& run) {
  const auto a = static_cast<std::uint32_t>(line.style.render_mode);
  const auto b = static_cast<std::uint32_t>(run.state->render_mode);
  // Filled, stroked and filled-and-stroked text (modes 0, 1 and 2) do not mix. Invisible and
  // clipping modes pass this test against any other mode.
  if (a <= 2 && b <= 2 && a != b) return false;
  // Stroke colour and pen settings matter only when both sides paint an outline, so a filled line
  // ignores a change of line width.
  if ((a == 1 || a == 2) && (b == 1 || b == 2)) {
    return same_placed_operations(line.style.stroke_ops, run.state->stroke_ops) &&
           line.style.line_width == run.state->line_width && line.style.dash_array == run.state->dash_array() &&
           line.style.dash_phase == run.state->dash_phase() && line.style.line_cap == run.state->line_cap;
  }
  return true;
}

// A line under an edit line parent that began with a "VNEd" font takes the font of the first
// joining run that has another. After that its name no longer has the prefix, so later runs leave
// it alone.
void adopt_source_font(TextLine& line, const TextRun& run) {
  if (line.edit_line_parent && line.font_resource.size() > 3 && line.font_resource.starts_with("VNEd") &&
      !run.font_resource.starts_with("VNEd")) {
    line.font_resource = run.font_resource;
    line.font_base_name = run.font_base_name;
    line.fallback_font_name = run.fallback_font_name;
  }
}

namespace {

// The run's operations and flags taken into the line it joins.
void take_run(TextLine& line, const TextRun& run) {
  line.operations.push_back(run.operation);
  line.operations.insert(line.operations.end(), run.further_operations.begin(), run.further_operations.end());
  // One unmapped code in any run clears this for the whole line, whereas the flags below are set
  // by a single run.
  line.flags.all_codes_mapped = line.flags.all_codes_mapped && run.flags.all_codes_mapped;
  line.flags.indic = line.flags.indic || run.flags.indic;
  line.flags.has_actual_text = line.flags.has_actual_text || run.flags.has_actual_text;
  line.flags.clip_text = line.flags.clip_text || run.state->render_mode >= 4;
  if (!line.font_encoding_error && run.state->font_encoding_error) {
    line.font_encoding_error = *run.state->font_encoding_error;
  }
  adopt_source_font(line, run);
}

// The line as it reads is the runs put in front, the last drawn first, then
// `text`.
bool line_starts_with_space(const TextLine& line) {
  return line.in_front.starts_with_space.value_or(starts_with_space(line.text));
}

bool line_ends_with_space(const TextLine& line) {
  // When the line has no text of its own, its right end is that of the runs put in front.
  return line.text.empty() ? line.in_front.ends_with_space.value_or(false) : ends_with_space(line.text);
}

// The run goes in front of the line: its text waits with the others put in
// front, to be joined to the line once.
void put_in_front(TextLine& line, const TextRun& run, bool space_after) {
  TextInFront& front = line.in_front;
  const std::size_t start = front.text.size();
  front.text += run.text;
  if (space_after) front.text.push_back(' ');
  if (front.text.size() > start) {
    // Each further run stands left of the earlier ones, so the start is overwritten every time,
    // while the end is kept from the first run that brought text, the one next to the line.
    front.starts_with_space = front.text[start] == ' ';
    if (!front.ends_with_space) front.ends_with_space = front.text.back() == ' ';
  }
  front.glyph_texts.insert(front.glyph_texts.end(), run.glyph_texts.begin(), run.glyph_texts.end());
  front.word_boxes.insert(front.word_boxes.end(), run.word_boxes.begin(), run.word_boxes.end());
  // Running totals rather than lengths: the slice of run i begins where that of run i - 1 ends.
  front.ends.push_back({front.text.size(), front.glyph_texts.size(), front.word_boxes.size()});
}

// The runs waiting in front of the line joined to it, the last drawn first.
void join_runs_in_front(TextLine& line) {
  TextInFront& front = line.in_front;
  if (front.ends.empty()) return;
  std::string text;
  text.reserve(front.text.size() + line.text.size());
  std::vector<GlyphText> glyph_texts;
  glyph_texts.reserve(front.glyph_texts.size() + line.glyph_texts.size());
  std::vector<Box> word_boxes;
  word_boxes.reserve(front.word_boxes.size() + line.word_boxes.size());
  // With "c" as the line and "b" then "a" put in front, the waiting text is "ba" with ends 1 and
  // 2. Going backwards takes "a", then "b", and the line's own text follows, giving "abc".
  // Building it once avoids moving the whole text for each run.
  for (std::size_t i = front.ends.size(); i-- > 0;) {
    const TextInFront::End begin = i == 0 ? TextInFront::End{} : front.ends[i - 1];
    const TextInFront::End end = front.ends[i];
    const std::size_t at = text.size();
    text.append(front.text, begin.text, end.text - begin.text);
    for (std::size_t g = begin.glyph_texts; g < end.glyph_texts; ++g) {
      // Glyph ranges are kept relative to their own run and are shifted here by the text already
      // written.
      glyph_texts.push_back({at + front.glyph_texts[g].begin, at + front.glyph_texts[g].end});
    }
    word_boxes.insert(word_boxes.end(), front.word_boxes.begin() + static_cast<std::ptrdiff_t>(begin.word_boxes),
                      front.word_boxes.begin() + static_cast<std::ptrdiff_t>(end.word_boxes));
  }
  const std::size_t at = text.size();
  for (const GlyphText& g : line.glyph_texts) glyph_texts.push_back({at + g.begin, at + g.end});
  word_boxes.insert(word_boxes.end(), line.word_boxes.begin(), line.word_boxes.end());
  text += line.text;
  line.text = std::move(text);
  line.glyph_texts = std::move(glyph_texts);
  line.word_boxes = std::move(word_boxes);
  line.in_front = {};
}

}  // namespace

void add_run_to_lines(std::vector<TextLine>& lines, std::optional<LineAnchor>& anchor, TextRun& run,
                      std::uint64_t part, bool split_invisible) {
  if (run.flags.rtl_actual_text && run.code_count == 1 && all_rtl(run.text)) {
    // One glyph's replacement text reads as the glyph's own letters do.
    run.glyph_texts = {GlyphText{0, run.text.size()}};
    // Must be cleared before the comparison below, since a run joins only a line with the same
    // value of this flag.
    run.flags.rtl_actual_text = false;
  }
  const bool blank = base::is_blank(run.text);
  bool fresh = !anchor || lines.empty() || part != anchor->content_part;
  double gap = 0;
  // The run stands before the line (a glyph set to the left of the one
  // drawn before it): it goes in front.
  bool before = false;
  if (!fresh) {
    const TextLine& last = lines.back();
    // Style is compared only across text objects; within one, spacing or matrix may change. A
    // blank run skips the checks on font, size, colour and stroke, so a space set in another font
    // does not break the line.
    fresh = !same_context(last, run) || last.flags.rtl_actual_text != run.flags.rtl_actual_text ||
            (run.text_object_ordinal != anchor->ordinal && !same_text_style(last, run)) ||
            (!blank && !same_font_or_edit_line(last, run));
    if (!fresh && !blank) {
      fresh = !(std::abs(run.font_size - last.font_size) < 0.01) || run.flags.bold != last.flags.bold ||
              run.flags.italic != last.flags.italic ||
              fill_colour_rgb(run.state->fill_operations()) != last.fill_colour || !same_stroke_state(last, run);
    }
    if (!fresh) {
      const double factor = run.text_object_ordinal == anchor->ordinal ? 3.0 : 1.5;
      Continuation c;
      // Standing in front is considered only for single glyphs following each other in one text
      // object. Longer runs are tested only as a continuation.
      if (run.code_count == 1 && anchor->reference.code_count == 1 && run.text_object_ordinal == anchor->ordinal) {
        c = precedes_on_baseline(anchor->reference, run, factor);
        before = c.continues;
      }
      if (!before) c = continues_baseline(anchor->reference, run, factor);
      gap = c.gap;
      fresh = !c.continues;
      // Invisible text is split at each run on request, and otherwise at a gap of 0.6 of the
      // previous run's size, which is 6 units at size 10.
      if (!fresh && run.state->render_mode == 3) {
        fresh = split_invisible || gap >= 0.6 * anchor->reference.size;
      }
    }
  }
  if (fresh) {
    lines.push_back(line_from_run(run, part));
  } else if (before) {
    TextLine& line = lines.back();
    // The gap lies between this run and the text to its right, so the space goes after the run,
    // unless either side already has one there.
    put_in_front(line, run,
                 gap > word_space_share * std::abs(run.state->horizontal_scale) * line.font_size &&
                     !ends_with_space(run.text) && !line_starts_with_space(line));
    unite(line.page_box, run.page_box);
    unite(line.frame_box, run.frame_box);
    // The pieces follow the order of drawing, which the text no longer does.
    line.pieces.clear();
    // The line now begins at this run, so its start and matrices follow.
    line.start_y = run.baseline[0];
    line.start_x = run.baseline[1];
    line.text_matrix = run.text_matrix;
    line.line_matrix = run.line_matrix;
    take_run(line, run);
  } else {
    TextLine& line = lines.back();
    bool space_before = false;
    // The run's usual distance between glyphs is taken off first, so that widely spaced letters
    // are not read as separate words.
    if (gap - run.typical_glyph_gap > word_space_share * std::abs(run.state->horizontal_scale) * line.font_size &&
        !line_ends_with_space(line) && !starts_with_space(run.text)) {
      line.text.push_back(' ');
      space_before = true;
    }
    // Taken after the space is added: "ab" plus a space gives 3, and a glyph range of 0 to 1
    // becomes 3 to 4.
    const std::size_t at = line.text.size();
    for (const GlyphText& g : run.glyph_texts) line.glyph_texts.push_back({at + g.begin, at + g.end});
    line.text += run.text;
    unite(line.page_box, run.page_box);
    unite(line.frame_box, run.frame_box);
    line.word_boxes.insert(line.word_boxes.end(), run.word_boxes.begin(), run.word_boxes.end());
    line.pieces.push_back(TextPiece{run.text, line.in_front.word_boxes.size() + line.word_boxes.size(), space_before});
    take_run(line, run);
  }
  // Updated for every run, blank or not, so the next gap is measured from the run drawn last and
  // not from the start of the line.
  anchor = LineAnchor{run_reference(run), run.text_object_ordinal, part};
}

// Call once after the last run. It empties the glyph ranges, which serve only the reordering done
// here.
void finish_text_lines(std::vector<TextLine>& lines) {
  for (TextLine& line : lines) {
    join_runs_in_front(line);
    std::vector<GlyphText> glyph_texts = std::move(line.glyph_texts);
    line.glyph_texts.clear();
    // Text flagged this way keeps the order it came in.
    if (line.flags.rtl_actual_text) continue;
    std::string text = line.text;
    if (line.flags.indic && !line.flags.has_actual_text) {
      text = indic_visual_to_logical(text);
      glyph_texts.clear();  // the places moved with the vowel signs
    }
    text = logical_text_from_visual(text, glyph_texts, line.flags.base_rtl);
    // Pieces were recorded in the order before reordering and no longer fit a changed text.
    if (text != line.text) {
      line.text = std::move(text);
      line.pieces.clear();
    }
  }
  // Blank lines go only now, because while lines are being built a blank run may still be joined
  // by text.
  std::erase_if(lines, [](const TextLine& line) { return base::is_blank(line.text); });
}

std::expected<std::vector<TextLine>, EditError> build_page_text_blocks(const pdf::CosDocument& document,
                                                                       const pdf::CosDictionary& page,
                                                                       bool use_properties, bool split_invisible) {
  // The holders stay in scope for the whole function because the dictionary pointers may refer to
  // what they keep.
  pdf::SharedObject resources_holder;
  const pdf::CosDictionary empty;
  const pdf::CosDictionary* resources = pdf::resolve_to_dictionary(document, page.get("Resources"), resources_holder);
  if (resources == nullptr) resources = &empty;
  auto parts = read_page_content(document, page);
  if (!parts) return std::unexpected(std::move(parts.error()));
  const content::JoinedContent joined = read_content_parts(*parts);
  parts->clear();
  content::ContentLexer lexer = content::new_content_lexer(joined.bytes, joined.part_ends);
  pdf::SharedObject properties_holder;
  const pdf::CosDictionary* properties = nullptr;
  if (use_properties) {
    properties = pdf::resolve_to_dictionary(document, resources->get("Properties"), properties_holder);
    // A null pointer tells the interpreter that properties are not in use; a page that lacks them
    // gets the empty dictionary instead.
    if (properties == nullptr) properties = &empty;
  }
  FontCache fonts;
  TextInterpreterState state = default_graphics_state();
  std::vector<std::uint64_t> starts;
  auto runs = interpret_content_text(document, lexer, *resources, fonts, state, nullptr, properties, starts);
  if (!runs) return std::unexpected(std::move(runs.error()));

  std::vector<TextLine> lines;
  std::optional<LineAnchor> anchor;
  for (TextRun& run : *runs) {
    std::uint64_t part = 0;
    // The operation's start offset in the joined bytes tells which content part it came from. An
    // operation without a recorded start counts as part 0.
    if (run.operation < starts.size()) part = content::content_part_index(joined.part_ends, starts[run.operation]);
    add_run_to_lines(lines, anchor, run, part, split_invisible);
  }
  finish_text_lines(lines);
  return lines;
}

std::expected<std::vector<TextLine>, EditError> page_text_blocks(const pdf::CosDocument& document,
                                                                 std::uint64_t page_index) {
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  // Properties are used, and invisible runs may join into lines when the gaps between them are
  // small.
  return build_page_text_blocks(document, page->dictionary, true, false);
}

}  // namespace varnosta::edit
