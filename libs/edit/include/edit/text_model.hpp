#pragma once

#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// The records of page text read for editing: runs (one text-showing
// operation each), lines (runs merged along one baseline) and paragraphs
// (lines grouped into rows). Geometry is in page space (default user space).
namespace varnosta::edit {

using Box = std::array<double, 4>;  // x0 y0 x1 y1, or along/across in a baseline frame
using Point = std::pair<double, double>;
using Polygon = std::vector<Point>;
using Operations = std::vector<content::ContentOperation>;
// Parts of the state that many states share; replaced whole, never changed.
using SharedOperations = std::shared_ptr<const Operations>;
using SharedObjectValue = std::shared_ptr<const pdf::CosObject>;

struct AppliedGraphicsState {
  bool has_soft_mask = false;
  content::Matrix ctm;  // when the ExtGState was applied (read with a soft mask)
  std::string name;
  friend bool operator==(const AppliedGraphicsState&, const AppliedGraphicsState&) = default;
};

struct DashPattern {
  std::vector<double> array;
  double phase = 0;
  friend bool operator==(const DashPattern&, const DashPattern&) = default;
};

struct FontRef {
  std::string name;
  std::shared_ptr<const fonts::PdfFont> font;
};

// The text and graphics state that text reading follows.
struct TextState {
  std::uint32_t writing_mode = 0;
  double vertical_advance = -1.0;
  std::optional<double> line_width;
  SharedOperations fill_ops;  // null: none
  std::string blend_mode = "Normal";
  SharedObjectValue soft_mask;  // null: none
  double fill_alpha = 1.0;
  double stroke_alpha = 1.0;
  SharedOperations stroke_ops;
  std::shared_ptr<const std::vector<AppliedGraphicsState>> applied_states;
  std::shared_ptr<const DashPattern> dash;
  // Absent when unclipped.
  std::shared_ptr<const std::vector<Polygon>> clip;
  std::optional<FontRef> font;
  std::optional<std::string> fallback_font_name;
  content::Matrix ctm;
  double font_size = 0;      // Tfs
  double char_spacing = 0;   // Tc
  double word_spacing = 0;   // Tw
  double horizontal_scale = 1.0;  // Th
  double leading = 0;        // TL
  double rise = 0;           // Ts
  std::int32_t render_mode = 0;   // -1 when unreadable
  std::shared_ptr<const std::string> font_encoding_error;
  std::uint32_t line_cap = 0;

  const Operations& fill_operations() const;
  const Operations& stroke_operations() const;
  const std::vector<AppliedGraphicsState>& applied() const;
  const std::vector<double>& dash_array() const;
  double dash_phase() const;
};

// A state many runs and saved states share: replaced whole when a
// change is drawn with, never changed in place.
using SharedTextState = std::shared_ptr<const TextState>;
// The state a page starts in, shared by everything drawn in it.
const SharedTextState& initial_text_state();

struct SavedTextState {
  SharedTextState state;
  content::Matrix text_matrix;
  content::Matrix line_matrix;
};

inline constexpr std::uint64_t default_text_budget = 16777216;

// What one page and the forms it draws share across interpretation calls.
struct FontEntry;
// Fonts by their object, kept over the pages of a document by a caller that
// reads many pages (see `TextInterpreterState::document_fonts`).
using DocumentFontCache = std::map<pdf::CosObjectId, FontEntry>;

struct TextInterpreterState {
  TextState state;
  std::vector<SavedTextState> saved;
  std::vector<std::optional<std::uint64_t>> structure_parents;
  std::vector<std::optional<std::string>> optional_content;
  std::uint64_t budget = default_text_budget;
  bool pending_space = false;
  // Whether runs keep where each of their glyphs lies (`TextRun::glyphs`).
  bool glyph_extents = false;
  // Where set, the fonts loaded by object are kept here, for the next pages
  // of the document, instead of for this call alone; the caller owns it.
  DocumentFontCache* document_fonts = nullptr;
};

struct XObjectInvocation {
  std::string name;
  std::uint64_t operation = 0;
  TextState state;
};

struct TextRunFlags {
  bool bold = false;
  bool italic = false;
  bool indic = false;
  bool all_codes_mapped = true;
  bool rtl_actual_text = false;
  bool has_actual_text = false;
  bool in_soft = false;
  bool in_hard = false;
  // The paragraph direction its writer laid the text out in, when a mark
  // said so (right to left when true).
  std::optional<bool> base_rtl;
};

// Where one glyph of a horizontal run lies: from `start` to `end` along its
// baseline in text space (the units of the run's text matrix), and the end
// of its text in the run's text, in bytes.
struct GlyphExtent {
  std::size_t text_end = 0;
  double start = 0;
  double end = 0;
};

// The bytes of a run's or a line's text that one glyph gives, where the
// glyph gives more than one character (a ligature: a font's one glyph for
// lam-alef maps to its two letters): the characters keep their order when
// the text is put in reading order.
struct GlyphText {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct TextRun {
  SharedTextState state = initial_text_state();
  SharedTextState text_object_state = initial_text_state();
  std::optional<std::uint64_t> structure_parent;
  std::optional<std::uint64_t> edit_line_parent;
  std::vector<std::uint64_t> further_operations;
  // The marked-content operations (BDC) whose ActualText gave the run its
  // text, innermost first.
  std::vector<std::uint64_t> actual_text_operations;
  std::string text;
  std::vector<Box> word_boxes;
  // One per glyph, in order, when the interpreter was asked for them and the
  // run is horizontal and its text is the glyphs' own (no ActualText).
  std::vector<GlyphExtent> glyphs;
  // In order, when the text is the glyphs' own.
  std::vector<GlyphText> glyph_texts;
  std::string font_resource;
  std::string font_base_name;
  std::vector<std::string> optional_content;
  std::string blend_mode;
  SharedObjectValue soft_mask;
  double fill_alpha = 1.0;
  double stroke_alpha = 1.0;
  std::optional<std::string> fallback_font_name;
  std::uint64_t operation = 0;
  std::uint64_t code_count = 0;
  double advance = 0;
  double typical_glyph_gap = 0;
  content::Matrix text_matrix;
  content::Matrix line_matrix;
  std::uint64_t text_object_operation = 0;
  Box page_box{};
  Box frame_box{};
  // start y, start x, end x, end y
  std::array<double, 4> baseline{};
  std::uint64_t text_object_ordinal = 0;
  double font_size = 0;
  std::uint64_t soft_break_count = 1;
  TextRunFlags flags;
};

struct TextStateSummary {
  std::optional<double> line_width;
  SharedOperations fill_ops;
  SharedOperations stroke_ops;
  std::vector<AppliedGraphicsState> applied_states;
  std::vector<double> dash_array;
  double dash_phase = 0;
  std::optional<std::string> font_resource;
  double font_size = 0, char_spacing = 0, word_spacing = 0, horizontal_scale = 1, leading = 0,
         rise = 0;
  std::int32_t render_mode = 0;
  std::uint32_t line_cap = 0;
};

struct TextPiece {
  std::string text;
  std::uint64_t word_box_count = 0;
  bool space_before = false;
};

struct TextLineFlags {
  bool bold = false;
  bool italic = false;
  bool all_codes_mapped = true;
  bool indic = false;
  bool rtl_actual_text = false;
  bool has_actual_text = false;
  bool clip_text = false;
  bool in_soft = false;
  bool in_hard = false;
  // The paragraph direction its writer laid the text out in, when a mark
  // said so (right to left when true).
  std::optional<bool> base_rtl;
};

// Runs waiting to go in front of a line's text, in the order they were
// drawn: their texts one after another (with the space each brings), each
// run's glyph places within its own text, their word boxes, and where each
// run's share of these ends.
struct TextInFront {
  struct End {
    std::size_t text = 0;
    std::size_t glyph_texts = 0;
    std::size_t word_boxes = 0;
  };
  std::string text;
  std::vector<GlyphText> glyph_texts;
  std::vector<Box> word_boxes;
  std::vector<End> ends;
  // Whether the text of these runs, as it reads, starts or ends with a
  // space; none while they hold no text.
  std::optional<bool> starts_with_space;
  std::optional<bool> ends_with_space;
};

struct TextLine {
  TextStateSummary style;
  TextStateSummary text_object_style;
  content::Matrix text_matrix;
  content::Matrix line_matrix;
  double scale = 0;
  content::Matrix ctm;
  double start_y = 0;
  double start_x = 0;
  std::uint64_t text_object_operation = 0;
  std::optional<std::uint64_t> structure_parent;
  std::optional<std::uint64_t> edit_line_parent;
  std::string text;
  // As the runs' (`TextRun::glyph_texts`), at their place in the line's text
  // as drawn; emptied once the text is put in reading order.
  std::vector<GlyphText> glyph_texts;
  std::vector<Box> word_boxes;
  std::string font_resource;
  std::string font_base_name;
  std::vector<std::uint64_t> operations;
  std::vector<std::string> optional_content;
  std::string blend_mode;
  SharedObjectValue soft_mask;
  double fill_alpha = 1.0;
  double stroke_alpha = 1.0;
  std::vector<TextPiece> pieces;
  std::optional<std::string> fallback_font_name;
  std::optional<std::string> font_encoding_error;
  Box page_box{};
  double font_size = 0;
  std::array<double, 3> fill_colour{};
  Box frame_box{};
  std::uint64_t content_part = 0;
  std::uint64_t soft_break_count = 1;
  TextLineFlags flags;
  // Runs set each to the left of the one before, put in front of `text`,
  // `glyph_texts` and `word_boxes` all at once when the line is finished:
  // one at a time would copy the whole line for each.
  TextInFront in_front;
};

struct LineSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t line = 0;
  friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

struct TextParagraph {
  std::string flowing_text;
  std::string font_base_name;
  std::vector<std::uint64_t> lines;
  std::vector<std::vector<std::uint64_t>> rows;
  std::string text;
  std::string reflowed_text;
  std::vector<LineSpan> line_spans;
  Box page_box{};
  double font_size = 0;
  std::array<double, 3> fill_colour{};
  double direction = 0;
  bool bold = false;
  bool italic = false;
  bool all_invisible = false;
};

TextInterpreterState default_graphics_state();
TextStateSummary summarize_text_state(const TextState& state);
// The shared parts stay shared; they are never changed in place.
TextState clone_text_state(const TextState& state);
// Both absent, or equal objects.
bool same_soft_mask(const SharedObjectValue& a, const SharedObjectValue& b);
// Same operators and operands.
bool same_operations(const SharedOperations& a, const SharedOperations& b);

}  // namespace varnosta::edit
