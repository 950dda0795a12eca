/*
 * Climbs from a form field through its Parent links to build its full name or its chain of
 * ancestors, and lists the document's pages. The links come from the document and may form a loop,
 * so both climbs stop at a node already met and at a fixed number of steps. Stopping early is not
 * an error: what was gathered up to that point is still returned.
 */
#include "forms/field_tree.hpp"

#include "forms/form_field.hpp"

#include "annot/draw.hpp"
#include "content/pages.hpp"

#include <algorithm>
#include <utility>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {
// Both limits count the starting object as well as its ancestors.
constexpr std::size_t name_walk_limit = 65;
constexpr std::size_t parent_walk_limit = 64;
}  // namespace

// Names are gathered from the node upwards and joined in reverse, so a T of "city" under a parent
// with "address" gives "address.city". A node without a T adds no part and no dot. No result means
// that no T on the way could be read.
std::optional<std::string> field_name_from_parents(const pdf::CosDocument& document, CosObjectId id) {
  std::vector<std::string> parts;
  ObjectIdSet seen;
  std::optional<CosObjectId> at = id;
  while (at && seen.size() < name_walk_limit) {
    if (!seen.insert(*at).second) break;
    const SharedObject object = pdf::get_object(document, at->number, at->generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) break;
    if (const CosObject* t = dict->get("T")) {
      if (auto text = text_of_string_or_name(*pdf::resolve_object(document, *t))) parts.push_back(std::move(*text));
    }
    at = pdf::dict_get_reference(*dict, "Parent");
  }
  if (parts.empty()) return std::nullopt;
  std::string name;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!name.empty()) name.push_back('.');
    name += *it;
  }
  return name;
}

// A reference is first tried as a field, through its names, and then as a reference to a plain
// string or name. A direct object has no id to climb from, so its own text is all there is.
std::optional<std::string> field_name_of_reference(const pdf::CosDocument& document, const CosObject& object) {
  if (const CosObjectId* id = object.as_reference()) {
    if (auto name = field_name_from_parents(document, *id)) return name;
    return text_of_string_or_name(*pdf::get_object(document, id->number, id->generation));
  }
  return text_of_string_or_name(object);
}

// The id is returned only if it leads to a dictionary, so a dangling Parent looks the same as
// none.
std::optional<CosObjectId> parent_reference(const pdf::CosDocument& document, const CosDictionary& dict) {
  const auto parent = pdf::dict_get_reference(dict, "Parent");
  if (!parent) return std::nullopt;
  const SharedObject object = pdf::get_object(document, parent->number, parent->generation);
  if (object->dictionary_or_stream_dict() == nullptr) return std::nullopt;
  return parent;
}

std::vector<CosObjectId> page_ids_in_order(const pdf::CosDocument& document) {
  // The pages the renderer draws, each page object once.
  return content::list_page_ids(document);
}

std::expected<std::vector<CosObjectId>, FormError> numbered_pages(
    const pdf::CosDocument& document) {
  auto pages = annot::list_pages_as_numbered(document);
  if (!pages) return std::unexpected(FormError::refused(pages.error().text()));
  return std::move(*pages);
}

// The chain runs from nearest to farthest and starts with id itself, even when that object is no
// dictionary, so it is never empty.
std::vector<CosObjectId> walk_field_parents(const pdf::CosDocument& document, CosObjectId id) {
  std::vector<CosObjectId> chain{id};
  while (chain.size() < parent_walk_limit) {
    const SharedObject object = pdf::get_object(document, chain.back().number, chain.back().generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) break;
    const auto parent = pdf::dict_get_reference(*dict, "Parent");
    if (!parent || std::find(chain.begin(), chain.end(), *parent) != chain.end()) break;
    chain.push_back(*parent);
  }
  return chain;
}

}  // namespace varnosta::forms
