#pragma once

#include "a11y/mcid_text.hpp"
#include "content/pages.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The tagged headings of a document's structure tree, which "New bookmarks
// from structure" makes bookmarks of: each with its title (its actual text,
// the text its marked content shows, its alternate text or its title entry),
// its page, the heading element and its level.
namespace varnosta::a11y {

struct StructureHeading {
  // At most 256 characters, white space runs made single spaces.
  std::string title;
  // The heading's page, from 0 in the page list.
  std::uint64_t page_index = 0;
  // The heading element, when it is an indirect object.
  std::optional<pdf::CosObjectId> element;
  // 1 to 6 for H1 to H6; a plain H takes the level of its section nesting.
  std::uint8_t level = 1;
  friend bool operator==(const StructureHeading&, const StructureHeading&) = default;
};

// The limits of one walk.
inline constexpr std::uint64_t heading_depth_limit = 256;
inline constexpr std::uint64_t heading_node_limit = 1000000;
inline constexpr std::size_t heading_count_limit = 10000;
inline constexpr std::uint64_t heading_text_budget = 33554432;
inline constexpr std::size_t heading_title_characters = 256;

// One heading's marked content: the page it names, if any, and the MCID.
struct HeadingContentItem {
  std::optional<pdf::CosObjectId> page;
  std::int64_t mcid = 0;
};

struct HeadingWalk {
  const pdf::CosDocument& document;
  pdf::CosDictionary role_map;
  std::vector<content::PageEntry> pages;
  std::map<pdf::CosObjectId, std::uint64_t> page_numbers;
  pdf::CosObjectIdSet visited;
  std::uint64_t nodes = 0;
  std::uint64_t text_budget = heading_text_budget;
  std::map<std::uint64_t, McidTextMap> page_texts;
  std::vector<StructureHeading> found_headings;
};

// The headings in the order the walk meets them; empty without a structure
// tree or tagged headings. Never changes the document. A page list cut
// short at its limits is refused (content::page_list_cut_text): the
// headings on the pages past the cut would be left out.
std::expected<std::vector<StructureHeading>, std::string> headings_from_structure_tree(
    const pdf::CosDocument& document, const content::PageListLimits& limits = {});

void visit_heading_node(HeadingWalk& walk, const pdf::CosObject& node, std::optional<pdf::CosObjectId> page,
                        std::uint8_t section, std::uint64_t depth);
bool admit_node(HeadingWalk& walk, const pdf::CosObject& node, std::uint64_t depth);
void collect_heading_content(HeadingWalk& walk, const pdf::CosObject& kids,
                             std::optional<pdf::CosObjectId> page, std::uint64_t depth,
                             std::vector<HeadingContentItem>& items);
std::optional<std::string> read_title_text(HeadingWalk& walk, const pdf::CosDictionary& element,
                                           std::string_view key);

// A title with its white space runs made single spaces, cut to 256
// characters.
std::string normalise_heading_title(const std::string& text);

}  // namespace varnosta::a11y
