#pragma once

#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "edit/edit_error.hpp"
#include "edit/page_content.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// The content helpers of object edits: thin strokes widened, field trees
// pruned after flattening, operations turned into splices, free resource
// names.
namespace varnosta::edit {

// How wide a stroke of width 1 prints under a matrix in its thinnest
// direction: the smaller singular value of the linear part (a stroke is
// drawn as the pen, a unit circle, carried through the matrix; under
// `1 0 0 0.05 cm` a horizontal line is 0.05 of its width tall). 0 for a
// matrix that flattens everything or is not finite.
double hairline_scale(const content::Matrix& m);

// A Type 3 font's FontMatrix: six numbers, else [0.001 0 0 0.001 0 0].
content::Matrix type3_font_matrix(const pdf::CosDocument& document, const pdf::CosDictionary& font);

// For every Type 3 font (by the reference its resource entry holds) that
// text drew, the glyph space to user space matrix under which its glyphs
// print thinnest.
using Type3GlyphUses = std::map<pdf::CosObjectId, content::Matrix>;

// The text state the strokes of text and the glyphs of Type 3 fonts depend
// on: the render mode (Tr), the font set by Tf (whether it is a Type 3 font,
// whose glyphs are drawn by their own procedures, and then its reference
// and FontMatrix), the size and the horizontal scaling (Tz).
struct HairlineTextState {
  std::int64_t render_mode = 0;
  bool type3_font = false;
  std::optional<pdf::CosObjectId> type3_id;
  content::Matrix font_matrix;
  double font_size = 0;
  double horizontal_scale = 1;
  friend bool operator==(const HairlineTextState&, const HairlineTextState&) = default;
};

// What q saves of the hairline scan's state.
struct SavedHairlineState {
  content::Matrix ctm;
  double line_width = 1;
  HairlineTextState text;
};

struct HairlineState {
  content::Matrix ctm;
  double line_width = 1;
  HairlineTextState text;
  // Set by Tm, reset by BT; not saved by q.
  content::Matrix text_matrix;
  std::vector<SavedHairlineState> saved;
  bool path_open = false;
  // Where the Type 3 glyphs drawn are recorded, when the caller wants them.
  Type3GlyphUses* glyph_uses = nullptr;
};
inline constexpr std::size_t hairline_save_limit = 512;

struct HairlineWidths {
  double min_width = 0.25;
  double target_width = 0.25;
};

// A form drawn with the state in force at its `Do`, which it inherits.
struct FormUse {
  std::string name;
  pdf::CosObjectId id;
  content::Matrix ctm;
  double line_width = 1;
  HairlineTextState text;
};

// What a form's repair depends on of the state it is drawn in: the linear
// part of the matrix (the thinnest direction of a stroke inside follows
// the whole matrix, not one number), the width and the text state.
struct FormDrawing {
  std::string name;
  double a = 1, b = 0, c = 0, d = 1;
  double line_width = 1;
  bool stroked_text = false;
  bool type3_font = false;
  std::optional<pdf::CosObjectId> type3_id;
  double font_size = 0;
  double horizontal_scale = 1;
  auto operator<=>(const FormDrawing&) const = default;
};
FormDrawing form_drawing(const FormUse& use);

struct FormCopyTable {
  bool redirect = false;
  // How a form is drawn to the fixed copy's resource name.
  std::map<FormDrawing, std::string> copies;
};

struct HairlineResult {
  std::optional<pdf::ByteBuffer> content;  // when something changed
  std::uint64_t fixed = 0;
};

HairlineResult scan_content_hairlines(std::span<const std::uint8_t> content, HairlineState& state,
                                      const HairlineWidths& widths, const pdf::CosDictionary* resources,
                                      const pdf::CosDocument& document, std::vector<FormUse>& forms,
                                      const FormCopyTable* copies);
std::optional<double> last_number_operand(std::span<const pdf::CosObject> operands);

// Field tree pruning.
struct KidsMemoEntry {
  bool stays = true;
  bool cut_short = false;
  std::uint64_t depth = 0;
  std::uint64_t examinations = 0;  // times the node was loaded and walked
};
using KidsMemo = std::map<pdf::CosObjectId, KidsMemoEntry>;
inline constexpr std::uint64_t kids_depth_limit = 64;

std::vector<pdf::CosObject> prune_kids_entries(pdf::CosDocument& document, std::span<const pdf::CosObject> entries,
                                               const std::set<pdf::CosObjectId>& removed,
                                               const std::set<pdf::CosObjectId>* leaves, KidsMemo& memo);
struct KidsAnswer {
  bool stays = true;
  bool cut_short = false;
};
KidsAnswer kids_node_stays(pdf::CosDocument& document, pdf::CosObjectId id, const std::set<pdf::CosObjectId>& removed,
                           const std::set<pdf::CosObjectId>* leaves, KidsMemo& memo, std::uint64_t depth);

// Content splices of replaced operations.
struct ContentSplice {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;
  friend bool operator==(const ContentSplice&, const ContentSplice&) = default;
};
std::expected<std::vector<ContentSplice>, EditError> added_item_placement(
    const std::map<std::uint64_t, content::ContentOperation>& edits,
    std::span<const content::ContentOperation> operations);

std::optional<std::string> first_unused_resource_name(std::string_view prefix, std::uint64_t first,
                                                      std::uint64_t last, const pdf::CosDictionary& dict);
bool is_quote_text_op(std::span<const content::ContentOperation> operations, std::uint64_t index);
std::optional<std::string> first_named(std::span<const std::optional<std::string>> names);

// The paragraphs (with their positions) none of whose lines lies in an
// excluded content stream.
std::vector<std::pair<std::uint64_t, const TextParagraph*>> paragraphs_outside_streams(
    std::span<const TextParagraph> paragraphs, std::span<const TextLine> lines, std::span<const ContentPart> parts,
    const std::set<pdf::CosObjectId>& excluded);
struct PartParagraph {
  TextParagraph paragraph;
  std::uint64_t content_part = 0;
};
std::vector<std::pair<std::uint64_t, const PartParagraph*>> paragraphs_outside_streams(
    std::span<const PartParagraph> records, std::span<const ContentPart> parts,
    const std::set<pdf::CosObjectId>& excluded);

template <typename T>
struct SelectableRecord {
  bool selected = false;
  std::optional<T> value;
};
template <typename T>
std::optional<T> first_selected_record(std::span<const SelectableRecord<T>> records) {
  for (const auto& r : records) {
    if (r.selected && r.value) return r.value;
  }
  return std::nullopt;
}

}  // namespace varnosta::edit
