#pragma once

#include "content/content_operation.hpp"
#include "edit/edit_error.hpp"
#include "edit/styled_layout.hpp"
#include "edit/styled_line_layout.hpp"
#include "edit/styled_request.hpp"
#include "edit/text_model.hpp"
#include "edit/thai_rows.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// What of a paragraph a styled rewrite keeps in the page content, which
// operations it replaces, and the measured and shaped runs of the lines it
// writes anew.
namespace varnosta::edit {

// Output lines that show the same characters at the same positions as the
// paragraph's row of the same number; none when the paragraph's text has
// another number of rows than the paragraph.
std::vector<bool> unchanged_line_flags(const TextParagraph& paragraph, std::string_view new_text,
                                       std::span<const std::pair<std::size_t, std::size_t>> ranges,
                                       std::size_t line_count);

// Unchanged lines whose characters all come from the page's own lines and
// whose hard paragraph keeps its own alignment.
std::vector<bool> keepable_line_flags(const std::vector<bool>& unchanged, const StyledLines& lines,
                                      std::uint64_t own_line_count, const StyledTextRequest& request);

// The lines of both lists and of the paragraph rows (from `first_row`) of
// the keepable lines.
std::unordered_set<std::uint64_t> kept_run_indices(std::span<const std::uint64_t> before,
                                                   std::span<const std::uint64_t> after,
                                                   const std::vector<bool>& keepable, std::size_t first_row,
                                                   const TextParagraph& paragraph);

struct RewriteSpan {
  std::uint64_t anchor = 0;                 // the line after whose operations new text goes
  std::unordered_set<std::uint64_t> removed;  // content operation indices
  std::uint64_t first_operation = 0;        // the anchor's first operation, or its BT
  bool text_shown_before = false;           // a kept text-showing operation between the BT and it
};

// The lines not kept are removed, unless one is shown by a quote operator
// or nothing is kept: then every line is (and no line stays keepable).
RewriteSpan rewrite_operation_span(std::span<const std::uint64_t> paragraph_lines, std::span<const TextLine> lines,
                                   std::uint64_t fallback_anchor,
                                   std::span<const content::ContentOperation> operations,
                                   const std::unordered_set<std::uint64_t>& kept, std::vector<bool>& keepable);

inline constexpr std::string_view mixed_contextual_message =
    "contextual/bidi text across font or style boundaries needs a uniform full-face row; mixed contextual runs are "
    "not yet supported";

// A rewritten line with text that needs shaping or bidirectional layout
// must be of one style source and one font resource, unless its complex
// text stands in runs of its own drawn by the build's script faces (the
// outline aliases).
std::expected<void, EditError> check_contextual_rows(
    const StyledLines& lines, const std::vector<bool>& keepable,
    const std::map<std::string, fonts::ShapingScript>* outline_aliases = nullptr);

struct RunKey {
  std::uint64_t line = 0;
  std::uint64_t start = 0;  // the run's first character in the line
  friend bool operator==(const RunKey&, const RunKey&) = default;
};
struct RunKeyHash {
  std::size_t operator()(const RunKey& k) const noexcept {
    return std::hash<std::uint64_t>()(k.line * 0x9e3779b97f4a7c15ULL ^ k.start);
  }
};

struct PreparedRuns {
  std::unordered_map<RunKey, ShapedThaiRow, RunKeyHash> shaped;
  std::unordered_map<RunKey, double, RunKeyHash> widths;
  std::unordered_map<RunKey, std::vector<double>, RunKeyHash> advances;
};

// Every run (one style source, one font resource) of the lines written
// anew: its characters' advances, their sum, and its shaped Thai row when
// shaping gives one.
std::expected<PreparedRuns, EditError> measure_and_shape_runs(const pdf::CosDocument& document,
                                                              const pdf::CosDictionary& font_resources,
                                                              ThaiShapingContext& shaping, const StyledLines& lines,
                                                              const std::vector<bool>& keepable,
                                                              const StyledMeasureContext& widths);

}  // namespace varnosta::edit
