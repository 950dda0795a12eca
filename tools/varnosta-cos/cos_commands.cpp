#include "cos_commands.hpp"

#include "pdf/page_tree_walk.hpp"
#include "pdf/xref.hpp"

#include <fmt/format.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace varnosta::cos_tool {

using namespace varnosta::pdf;

// Sections are taken newest first; an entry of a number and generation
// already seen, or of a number that a newer section marked free, is passed
// over. qpdf keeps older generations of a number as objects of their own.
std::string xref_listing(const CosDocument& document) {
  std::map<std::pair<std::uint32_t, std::uint16_t>, XrefEntry> entries;
  std::set<std::uint32_t> freed;
  auto add = [&](std::uint32_t n, const XrefEntry& e) {
    if (const auto* free = std::get_if<XrefFree>(&e)) {
      if (!entries.contains({n, free->generation})) freed.insert(n);
      return;
    }
    std::uint16_t g = 0;
    if (const auto* in_use = std::get_if<XrefInUse>(&e)) g = in_use->generation;
    if (!entries.contains({n, g}) && !freed.contains(n)) entries.emplace(std::pair(n, g), e);
  };
  std::span<const std::uint8_t> bytes = document.bytes();
  if (const auto* map = std::get_if<XrefMapData>(&document.xref())) {
    for (const auto& [n, e] : *map->entries) add(n, e);
  } else {
    for (const auto& pair : std::get<XrefSections>(document.xref()).pairs) {
      std::set<std::uint32_t> numbers;
      for (std::uint32_t n : section_object_numbers(pair.main)) numbers.insert(n);
      if (pair.hybrid) {
        for (std::uint32_t n : section_object_numbers(*pair.hybrid)) numbers.insert(n);
      }
      for (std::uint32_t n : numbers) {
        if (auto e = section_pair_entry(pair, n, bytes)) add(n, *e);
      }
    }
  }
  std::string out;
  for (const auto& [id, entry] : entries) {
    if (const auto* in_use = std::get_if<XrefInUse>(&entry)) {
      out += fmt::format("{}/{}: uncompressed; offset = {}\n", id.first, id.second, in_use->offset);
    } else if (const auto* c = std::get_if<XrefCompressed>(&entry)) {
      out +=
          fmt::format("{}/0: compressed; stream = {}, index = {}\n", id.first, c->stream, c->index);
    }
  }
  return out;
}

std::expected<std::uint64_t, std::string> page_tree_count(const CosDocument& document) {
  const CosObject* root = document.trailer().get("Root");
  if (root == nullptr) return std::unexpected(std::string("the trailer has no /Root"));
  SharedObject catalog = resolve_object(document, *root);
  const CosDictionary* catalog_dict = catalog->as_dictionary();
  if (catalog_dict == nullptr || catalog_dict->get("Pages") == nullptr) {
    return std::unexpected(std::string("the catalog has no /Pages"));
  }
  std::set<CosObjectId> visited;
  std::uint64_t count = 0;
  std::uint64_t unreadable = 0;
  std::vector<CosObject> stack{*catalog_dict->get("Pages")};
  while (!stack.empty()) {
    CosObject node = std::move(stack.back());
    stack.pop_back();
    if (const CosObjectId* id = node.as_reference()) {
      if (!visited.insert(*id).second) continue;
    }
    SharedObject resolved = resolve_object(document, node);
    const CosDictionary* dict = resolved->dictionary_or_stream_dict();
    if (dict == nullptr) {
      ++unreadable;
      continue;
    }
    const CosObject* kids = dict->get("Kids");
    SharedObject kids_resolved = kids ? resolve_object(document, *kids) : nullptr;
    if (kids_resolved && kids_resolved->as_array() != nullptr) {
      const CosArray& items = *kids_resolved->as_array();
      for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(*it);
    } else {
      ++count;
    }
  }
  // A tree whose every entry is missing or unreadable (a file rebuilt from
  // the objects found, its pages not among them) holds nothing to count; a
  // tree read whole with no page in it has none.
  std::optional<std::string> cause;
  if (count == 0) cause = unread_page_tree_object(document);
  if (count == 0 && (unreadable != 0 || cause)) {
    std::string refusal = "the document has no pages";
    if (cause) refusal += ": " + *cause;
    return std::unexpected(std::move(refusal));
  }
  return count;
}

}  // namespace varnosta::cos_tool
