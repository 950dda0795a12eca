#pragma once

#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "edit/edit_error.hpp"
#include "edit/page_content.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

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

// What q saves of the hairline scan's state.
struct SavedHairlineState {
  content::Matrix ctm;
  double line_width = 1;
  std::int64_t text_render_mode = 0;
  bool type3_font = false;
};

struct HairlineState {
  content::Matrix ctm;
  double line_width = 1;
  // The text state the strokes of text depend on: the render mode (Tr)
  // and whether the font set by Tf is a Type 3 font, whose glyphs are
  // drawn by their own procedures.
  std::int64_t text_render_mode = 0;
  bool type3_font = false;
  std::vector<SavedHairlineState> saved;
  bool path_open = false;
};
inline constexpr std::size_t hairline_save_limit = 512;

struct HairlineWidths {
  double min_width = 0.25;
  double target_width = 0.25;
};

struct FormUse {
  std::string name;
  pdf::CosObjectId id;
  content::Matrix ctm;
  double line_width = 1;
};

struct FormCopyTable {
  bool redirect = false;
  // (name, scale, line width) to the fixed copy's resource name.
  std::map<std::tuple<std::string, double, double>, std::string> copies;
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
