#pragma once

#include "base/siphash.hpp"
#include "xfa/form_inputs.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/layout_text.hpp"
#include "xfa/page_item.hpp"
#include "xfa/template_model.hpp"
#include "xfa/xfa_error.hpp"
#include "xfa/xml.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The laid-out form handed to the writer, and the mutable record of one
// layout run that every layout step receives.
namespace varnosta::xfa {

struct LaidOutPage {
  std::vector<PageItem> items;  // drawing order
  std::optional<std::string> area_name;
  double width = 612, height = 792;
};

struct LaidOutForm {
  std::vector<LaidOutPage> pages;
  std::vector<std::string> warnings;
};

// A field value bound to the data, keyed by the field's id.
struct BoundValue {
  SomPath data_path;
  std::string fallback;
  std::string display;
  std::optional<std::string> display_picture;
  std::optional<std::string> data_picture;
};

using BoundValueTable = std::unordered_map<std::string, BoundValue, base::SipHasher>;
using NameCounts = std::unordered_map<std::string, std::uint64_t, base::SipHasher>;


// The current content area of the flow.
struct ContentAreaCursor {
  std::uint64_t page_area = 0;
  std::uint64_t content_area = 0;
  double x = 0, y = 0, w = 0, h = 0;
  double cursor_y = 0;
  std::uint8_t state = 2;  // 0 empty, 1 holds something, 2 no page started
};

// The items [first, end) of the last page, kept together between top and
// bottom when content is cut across content areas.
struct SplitCandidate {
  std::uint64_t first = 0, end = 0;
  double top = 0, bottom = 0;
};

// A piece of a container or of a split field on one content area: its
// border goes into that page beneath the items from `item` on.
struct BorderFragment {
  std::uint64_t page = 0, item = 0;
  double x = 0, y = 0, w = 0, h = 0;
};

// A flowing container whose border is drawn once its content is laid out.
struct OpenContainer {
  std::optional<Border> border;
  double x = 0, w = 0;
  double top_inset = 0, bottom_inset = 0;
  // Where its current fragment began: page count, page area, content area.
  std::uint64_t stamp_pages = 0, stamp_page_area = 0, stamp_content_area = 0;
  double fragment_top = 0;
  std::uint64_t item_count = 0;
  bool overflowed = false;
  bool has_content = false;
  std::vector<BorderFragment> fragments;
};

// The empty multi-line text field being continued across content areas.
struct SplitField {
  std::optional<std::string> name;
  std::vector<BorderFragment> fragments;
  double x = 0, y = 0, w = 0, h = 0;
};

// The page items of the border drawn around the field laid out last.
struct FieldBorderRange {
  bool set = false;
  std::uint64_t first = 0, end = 0;
};

inline constexpr std::uint64_t work_limit = 2'000'000;
inline constexpr std::uint64_t page_item_limit = 400'000;
inline constexpr std::uint64_t drawn_text_limit = 268'435'456;
inline constexpr std::uint64_t picture_bytes_limit = 268'435'456;
inline constexpr std::uint64_t warning_limit = 100;
inline constexpr std::uint32_t layout_depth_limit = 64;

// A subform or area measured under a style at a width (the key is the
// node, the width's bits, the depth and the SOM path).
struct MeasureCacheEntry {
  ParaSpec para;
  FontSpec font;
  double width = 0, height = 0;
};
using MeasureCache = std::unordered_map<std::string, MeasureCacheEntry, base::SipHasher>;

struct LayoutState {
  LayoutState();
  LayoutState(const LayoutState&) = delete;
  LayoutState& operator=(const LayoutState&) = delete;

  // Inputs.
  const XfaForm* form = nullptr;
  const XfaDataNode* data = nullptr;
  const XfaOverrides* overrides = nullptr;
  std::shared_ptr<const std::vector<PageArea>> page_areas;
  // The sibling indexes of the laid-out template's lists.
  std::shared_ptr<const SomNameIndexes> som_indexes;

  // Pages.
  std::vector<std::uint64_t> page_area_uses;
  std::vector<LaidOutPage> pages;
  ContentAreaCursor area;
  // The page area that a break target asks the next page to be (taken by
  // the next page started).
  std::optional<std::uint64_t> next_page_area;

  // Results.
  std::vector<std::string> warnings;
  std::set<std::string> warning_set;

  // Flow bookkeeping of the placing and splitting steps.
  std::vector<SplitCandidate> split_candidates;
  std::vector<OpenContainer> open_containers;
  std::optional<SplitField> split_field;
  FieldBorderRange field_border_range;

  // Copies of page-area items made when overrides apply to them.
  std::vector<std::shared_ptr<const std::vector<TemplateItem>>> page_area_copies;

  // Naming.
  NameCounts name_counts;
  std::unordered_map<std::string, bool, base::SipHasher> used_names;
  std::unordered_map<std::string, bool, base::SipHasher> template_names;

  BoundValueTable bound_values;
  MeasureCache measure_cache;

  // Counters (saturating).
  std::uint64_t work = 0;
  std::uint64_t page_items = 0;
  std::uint64_t drawn_chars = 0;
  std::uint64_t picture_bytes = 0;
  std::uint64_t field_widgets = 0;

  // View flags, narrowed by containers for their content.
  std::uint8_t screen = 1;
  std::uint8_t print = 1;
};

// Adds `units` of work; the nesting message once the run passes 2,000,000.
std::expected<void, XfaError> check_work_budget(LayoutState& state, std::uint64_t units);

}  // namespace varnosta::xfa
