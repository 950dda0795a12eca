/*
 * Builds a flat list of headings, in tree order, from the structure tree of a tagged PDF. One
 * recursive walk goes down from the root's K entry, carrying the current page and the number of
 * enclosing sections, and hands the kids of a heading to a second walk that gathers their marked
 * content. Both walks share one HeadingWalk, so its node count, visited references and limits
 * apply to them together. A heading is dropped when its page isn't in the page list or no title
 * source gives text that isn't blank.
 */
#include "a11y/structure_headings.hpp"

#include "a11y/structure_tree.hpp"
#include "base/utf8.hpp"
#include "pdf/text_string.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace varnosta::a11y {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

bool is_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0; }

// Empty text counts as blank, because the loop then meets no character that isn't a space.
bool blank(const std::string& text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!is_space(base::decode_utf8_lossy(text, pos))) return false;
  }
  return true;
}

// The element a node stands for: a direct dictionary with S, or the
// dictionary a reference names; with the id when it was a reference.
struct Element {
  std::optional<CosObjectId> id;
  // Keeps a referenced object alive while dict points into it. For a direct node it stays empty
  // and dict points into the caller's node, which must outlive this Element.
  pdf::SharedObject object;
  const CosDictionary* dict = nullptr;
};

std::optional<Element> resolve_element(const pdf::CosDocument& document, const CosObject& node) {
  Element element;
  if (const CosObjectId* ref = node.as_reference()) {
    element.id = *ref;
    element.object = pdf::get_object(document, ref->number, ref->generation);
    element.dict = element.object ? element.object->dictionary_or_stream_dict() : nullptr;
  } else {
    element.dict = node.as_dictionary();
  }
  // Only the presence of S is tested here; whether it gives a usable role is left to element_role.
  if (element.dict == nullptr || !pdf::dict_find(*element.dict, "S")) return std::nullopt;
  return element;
}

// 1 to 6 for H1 to H6, 0 for H, none for anything else.
std::optional<int> heading_level(const std::string& role) {
  if (role == "H") return 0;
  if (role.size() == 2 && role[0] == 'H' && role[1] >= '1' && role[1] <= '6') return role[1] - '0';
  return std::nullopt;
}

// Joins the text of the marked content items with single spaces, looking each up by page index and
// MCID. Page text is collected on first use and cached in the walk, so several headings on one
// page cost one collection. Items without text are skipped, and a blank result comes back empty so
// that the caller can try another title source.
std::string content_text(HeadingWalk& walk, const std::vector<HeadingContentItem>& items,
                         std::uint64_t page_index) {
  std::string joined;
  std::uint64_t total = 0;
  for (const HeadingContentItem& item : items) {
    // Tested before an item is added, so the last one may run over: items of 600 and 500 bytes
    // bring the total to 601 and then 1102, and a third isn't read.
    if (total > 1023) break;
    std::uint64_t index = page_index;
    if (item.page) {
      if (auto it = walk.page_numbers.find(*item.page); it != walk.page_numbers.end()) index = it->second;
    }
    auto texts = walk.page_texts.find(index);
    if (texts == walk.page_texts.end()) {
      McidTextMap map;
      // An index past the page list leaves the map empty, and that empty map is cached too.
      if (index < walk.pages.size()) map = collect_mcid_text(walk.document, walk.pages[index].dictionary);
      texts = walk.page_texts.emplace(index, std::move(map)).first;
    }
    const auto text = texts->second.find(item.mcid);
    if (text == texts->second.end()) continue;
    if (!joined.empty()) joined += ' ';
    joined += text->second;
    const std::uint64_t add = text->second.size() + 1;
    total = add > UINT64_MAX - total ? UINT64_MAX : total + add;
  }
  return blank(joined) ? std::string() : joined;
}

}  // namespace

// Drops leading and trailing white space, turns each inner run into one space and cuts at
// heading_title_characters, counted in decoded characters rather than bytes. A space is held back
// until another character follows it, so " A \n B " becomes "A B".
std::string normalise_heading_title(const std::string& text) {
  std::string out;
  std::size_t characters = 0;
  bool pending_space = false;
  for (std::size_t pos = 0; pos < text.size() && characters < heading_title_characters;) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (is_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out += ' ';
      pending_space = false;
      if (++characters == heading_title_characters) break;
    }
    // Copies the source bytes of the character, so a cut can't fall inside one.
    out.append(text, at, pos - at);
    ++characters;
  }
  return out;
}

// Gate that both walks pass for each node before reading it. The count goes up even for a refused
// node, so once heading_node_limit is passed all later calls fail and the recursion unwinds.
bool admit_node(HeadingWalk& walk, const CosObject& node, std::uint64_t depth) {
  ++walk.nodes;
  if (depth > heading_depth_limit || walk.nodes > heading_node_limit ||
      walk.found_headings.size() >= heading_count_limit) {
    return false;
  }
  // The insert returns true for an id already in the set. A reference is therefore entered once
  // over both walks, which also ends cycles.
  if (const CosObjectId* ref = node.as_reference()) return !pdf::object_id_set_insert(walk.visited, *ref);
  return true;
}

// Reads a text entry of an element as a title, or gives none when it is missing, not a string, too
// large for the remaining budget or blank. Blank text is still charged to the budget.
std::optional<std::string> read_title_text(HeadingWalk& walk, const CosDictionary& element, std::string_view key) {
  const CosObject* value = element.get(key);
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(walk.document, *value);
  const pdf::CosString* string = resolved->as_string();
  if (string == nullptr) return std::nullopt;
  const std::uint64_t stored = string->bytes.size();
  // Checked before decoding, with room for text that grows threefold: with 300 left, a string of
  // 100 bytes is decoded and one of 101 is refused.
  if (walk.text_budget / 3 < stored) return std::nullopt;
  std::string text = pdf::decode_text_string(std::string_view(string->bytes));
  const std::uint64_t cost = std::max<std::uint64_t>(text.size(), stored);
  walk.text_budget = cost > walk.text_budget ? 0 : walk.text_budget - cost;
  if (blank(text)) return std::nullopt;
  return text;
}

// Gathers the MCIDs below a heading in tree order, each with the nearest Pg above it or its own.
// Elements nested in the heading are searched as well, so their text becomes part of its title.
void collect_heading_content(HeadingWalk& walk, const CosObject& kids, std::optional<CosObjectId> page,
                             std::uint64_t depth, std::vector<HeadingContentItem>& items) {
  if (!admit_node(walk, kids, depth)) return;
  if (const auto* mcid = kids.as_integer()) {
    items.push_back({page, *mcid});
    return;
  }
  if (const auto* array = kids.as_array()) {
    for (const CosObject& entry : *array) collect_heading_content(walk, entry, page, depth + 1, items);
    return;
  }
  if (const auto* dict = kids.as_dictionary(); dict != nullptr && dict->get("Type") != nullptr &&
                                               dict->get("Type")->is_name("MCR")) {
    const CosObject* mcid = dict->get("MCID");
    const auto value = mcid ? pdf::object_as_integer(*mcid) : std::nullopt;
    if (!value) return;
    const auto own = pdf::dict_get_reference(*dict, "Pg");
    items.push_back({own ? own : page, *value});
    return;
  }
  const auto element = resolve_element(walk.document, kids);
  if (!element) return;
  const CosObject* inner = element->dict->get("K");
  if (inner == nullptr) return;
  const auto own = pdf::dict_get_reference(*element->dict, "Pg");
  collect_heading_content(walk, *inner, own ? own : page, depth + 1, items);
}

// Page and section are passed by value, so a change made for one element reaches its descendants
// but not its siblings.
void visit_heading_node(HeadingWalk& walk, const CosObject& node, std::optional<CosObjectId> page,
                        std::uint8_t section, std::uint64_t depth) {
  if (!admit_node(walk, node, depth)) return;
  if (const auto* array = node.as_array()) {
    for (const CosObject& entry : *array) visit_heading_node(walk, entry, page, section, depth + 1);
    return;
  }
  const auto element = resolve_element(walk.document, node);
  if (!element) return;
  const CosDictionary& dict = *element->dict;
  if (auto own = pdf::dict_get_reference(dict, "Pg")) page = own;
  const auto role = element_role(walk.document, walk.role_map, dict);
  const auto level = role ? heading_level(*role) : std::nullopt;
  if (!level) {
    // Counts nesting for plain H headings and stops at 255, where the byte would wrap to 0.
    if (role && (*role == "Part" || *role == "Art" || *role == "Sect") && section < 255) ++section;
    if (const CosObject* kids = dict.get("K")) visit_heading_node(walk, *kids, page, section, depth + 1);
    return;
  }
  std::vector<HeadingContentItem> items;
  if (const CosObject* kids = dict.get("K")) collect_heading_content(walk, *kids, page, depth + 1, items);
  std::optional<CosObjectId> heading_page = page;
  // Without a Pg on the heading or above it, the first content item that names a page decides.
  if (!heading_page) {
    for (const HeadingContentItem& item : items) {
      if (item.page) {
        heading_page = item.page;
        break;
      }
    }
  }
  if (!heading_page) return;
  const auto index = walk.page_numbers.find(*heading_page);
  if (index == walk.page_numbers.end()) return;
  // The sources are tried in order: ActualText, the marked content, Alt, then T. Page text is
  // collected only when ActualText gives nothing.
  std::optional<std::string> title = read_title_text(walk, dict, "ActualText");
  if (!title) {
    std::string text = content_text(walk, items, index->second);
    if (!text.empty()) title = std::move(text);
  }
  if (!title) title = read_title_text(walk, dict, "Alt");
  if (!title) title = read_title_text(walk, dict, "T");
  if (!title) return;
  // An H takes its level from the sections around it: inside Part and Sect it gets 2, and outside
  // any section 1. H1 to H6 keep their own number.
  const int heading = *level == 0 ? std::max<int>(section, 1) : *level;
  walk.found_headings.push_back(
      {normalise_heading_title(*title), index->second, element->id, static_cast<std::uint8_t>(heading)});
}

// A document without a structure tree gives an empty list, not an error.
std::expected<std::vector<StructureHeading>, std::string> headings_from_structure_tree(
    const pdf::CosDocument& document, const content::PageListLimits& limits) {
  const auto root = find_struct_tree_root(document);
  if (!root) return std::vector<StructureHeading>{};
  content::PageListCut cut = content::PageListCut::None;
  std::vector<content::PageEntry> pages = content::list_pages(document, limits, cut);
  // A shortened page list would make headings on the later pages vanish silently, so it is
  // reported as an error instead.
  if (cut != content::PageListCut::None) {
    return std::unexpected(content::page_list_cut_text(cut, limits) +
                           ", so the headings on the pages past it can't be found");
  }
  // The values are matched to the fields by position, so their order must follow the declaration
  // of HeadingWalk.
  HeadingWalk walk{document, struct_tree_role_map(document, *root), std::move(pages), {}, {}, 0,
                   heading_text_budget, {}, {}};
  for (std::size_t i = 0; i < walk.pages.size(); ++i) walk.page_numbers[walk.pages[i].id] = i;
  if (const CosObject* kids = root->get("K")) visit_heading_node(walk, *kids, std::nullopt, 0, 0);
  return std::move(walk.found_headings);
}

}  // namespace varnosta::a11y
