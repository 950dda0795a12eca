#pragma once

#include "xfa/layout_state.hpp"
#include "xfa/page_item.hpp"
#include "xfa/template_model.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

// Page-level steps of laying out a form that need no open content area:
// the names unique field names must avoid, and the page count put into
// the text that waits for it.
namespace varnosta::xfa {

// Adds the names of every field, exclusion group and group member under
// the items (subforms, their page areas and areas searched; nothing below
// depth 64).
// (The layout state's set of template names has this type.)
using TemplateNameSet = decltype(LayoutState::template_names);
void collect_field_names(const std::vector<TemplateItem>& items, TemplateNameSet& names, std::uint32_t depth);

// The marks that stand for the page count (U+E000) and for the number of
// the page an item lands on (U+E001) until every page exists.
inline constexpr std::string_view page_count_text_mark = "\xEE\x80\x80";
inline constexpr std::string_view page_number_text_mark = "\xEE\x80\x81";

// Replaces every U+E000 in the text runs of the items (inside view-limited
// items and rotated groups too) with the page count's text.
void fill_page_count(std::vector<PageItem>& items, std::string_view count);

// The same for U+E000 and for U+E001 (the page's own number), in text runs
// and in the values of widgets.
void fill_page_numbers(std::vector<PageItem>& items, std::string_view number, std::string_view count);

}  // namespace varnosta::xfa
