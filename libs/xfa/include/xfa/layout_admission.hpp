#pragma once

#include "xfa/layout_state.hpp"
#include "xfa/page_item.hpp"
#include "xfa/template_model.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How laid-out items enter their page: the object limit, the views an item
// shows in, unique field names, the run's warnings and the drawn-text limit.
namespace varnosta::xfa {

struct ViewFlags {
  std::uint8_t screen = 1;
  std::uint8_t print = 1;
  friend bool operator==(const ViewFlags&, const ViewFlags&) = default;
};

// The object's views from its presence and relevant, within the inherited.
ViewFlags object_view_flags(const NodeProperties& node, ViewFlags inherited);
// Warns once when relevant names views other than print.
void warn_view_relevance(LayoutState& state, const NodeProperties& node);

// Admits one item onto the last page under the current view flags.
std::expected<void, XfaError> push_page_item(LayoutState& state, PageItem item);

// Kept once, at most 100 in all.
void add_warning(LayoutState& state, std::string message);
void add_warning_text(LayoutState& state, std::string_view message);

std::string sanitize_field_name(std::string_view name);
std::string unique_field_name(LayoutState& state, std::string_view name, bool always_suffix);

std::expected<void, XfaError> check_text_budget(std::uint64_t count);
// The text an embedded reference shows in a drawn text, counted against the
// drawn-text limit.
std::string count_display_text(LayoutState& state, std::optional<std::string_view> context, std::string_view reference,
                               std::uint64_t budget);

struct DrawnTextRun {
  TextRun run;
  bool underline = false;
};
// Each run's underline, then the run itself unless it is blank.
std::expected<void, XfaError> draw_text_runs(LayoutState& state, std::vector<DrawnTextRun> runs);

}  // namespace varnosta::xfa
