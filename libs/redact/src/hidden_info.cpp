// The hidden-information survey: one count for each requested category.
#include "redact/hidden_info.hpp"

#include "annot/info.hpp"
#include "base/checked.hpp"
#include "content/content_operation.hpp"
#include "content/optional_content.hpp"
#include "content/pages.hpp"
#include "edit/page_text.hpp"
#include "edit/text_interpreter.hpp"
#include "forms/read_form_fields.hpp"
#include "image-codecs/metadata_removal.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/parser.hpp"
#include "pdf/revision_queries.hpp"
#include "pdf/text_string.hpp"
#include "pdf/xref_section.hpp"
#include "redact/marks.hpp"
#include "redact/metadata.hpp"
#include "redact/remaining_words.hpp"
#include "redact/sanitize.hpp"
#include "redact/structure.hpp"
#include "redact/word_matcher.hpp"

#include "document_changes.hpp"
#include "page_threads.hpp"
#include "postscript_operators.hpp"
#include "fonts/type1_program.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

constexpr std::uint64_t name_tree_depth_limit = 32;
constexpr std::uint64_t outline_depth_limit = 64;
constexpr std::uint64_t visit_limit = 100000;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void bump(std::uint64_t& counter) {
  if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

std::optional<CosDictionary> dictionary_copy(const CosObject& object) {
  if (const CosDictionary* d = object.dictionary_or_stream_dict()) return *d;
  return std::nullopt;
}

std::string subtype_of(const CosDictionary& annotation) {
  return std::string(pdf::dict_get_name(annotation, "Subtype").value_or(""));
}

using IdSet = std::unordered_set<CosObjectId, pdf::CosObjectIdHash>;

// `cut` is set when the depth or the visits end the count before the tree
// does.
std::uint64_t count_name_tree_entries(const pdf::CosDocument& document, const CosDictionary& node,
                                      std::uint64_t depth, IdSet& visited, std::uint64_t& visits,
                                      bool& cut) {
  bump(visits);
  if (depth > name_tree_depth_limit || visits > visit_limit) {
    cut = true;
    return 0;
  }
  std::uint64_t total = 0;
  if (const CosObject* names = node.get("Names")) {
    pdf::SharedObject resolved = pdf::resolve_object(document, *names);
    if (const auto* array = resolved->as_array()) total = array->size() / 2;
  }
  const CosObject* kids_value = node.get("Kids");
  if (kids_value == nullptr) return total;
  pdf::SharedObject kids = pdf::resolve_object(document, *kids_value);
  const auto* array = kids->as_array();
  if (array == nullptr) return total;
  for (const CosObject& kid : *array) {
    if (visits >= visit_limit + 1) {
      cut = true;
      break;
    }
    if (const CosObjectId* ref = kid.as_reference()) {
      if (!visited.insert(*ref).second) {
        bump(visits);
        continue;
      }
      pdf::SharedObject loaded = pdf::get_object(document, ref->number, ref->generation);
      const CosDictionary* d = loaded ? loaded->dictionary_or_stream_dict() : nullptr;
      if (d == nullptr) {
        bump(visits);
        continue;
      }
      total = add_saturating(
          total, count_name_tree_entries(document, *d, depth + 1, visited, visits, cut));
    } else if (const CosDictionary* d = kid.dictionary_or_stream_dict()) {
      total = add_saturating(
          total, count_name_tree_entries(document, *d, depth + 1, visited, visits, cut));
    } else {
      bump(visits);
    }
  }
  return total;
}

std::uint64_t count_outline_chain(const pdf::CosDocument& document, const CosObject* first, std::uint64_t depth,
                                  IdSet& visited, std::uint64_t& visits) {
  std::uint64_t total = 0;
  std::uint64_t counted = 0;
  // Each item is copied: the chain follows values of the item before.
  std::optional<CosObject> item;
  if (first != nullptr) item = *first;
  while (item) {
    if (depth > outline_depth_limit || counted >= visit_limit || visits > visit_limit - 1) break;
    if (const CosObjectId* ref = item->as_reference()) {
      if (!visited.insert(*ref).second) break;
    }
    pdf::SharedObject resolved = pdf::resolve_object(document, *item);
    const CosDictionary* d = resolved->dictionary_or_stream_dict();
    if (d == nullptr) break;
    bump(visits);
    const std::uint64_t children = count_outline_chain(document, d->get("First"), depth + 1, visited, visits);
    total = add_saturating(total, add_saturating(1, children));
    ++counted;
    const CosObject* next = d->get("Next");
    if (next == nullptr) break;
    item = *next;
  }
  return total;
}

}  // namespace

std::optional<ResolvedCatalog> resolve_catalog(const pdf::CosDocument& document) {
  const CosObject* root = document.trailer().get("Root");
  const CosObjectId* ref = root != nullptr ? root->as_reference() : nullptr;
  if (ref == nullptr) return std::nullopt;
  pdf::SharedObject catalog = pdf::get_object(document, ref->number, ref->generation);
  const CosDictionary* d = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  if (d == nullptr) return std::nullopt;
  return ResolvedCatalog{*ref, *d};
}

std::optional<CosDictionary> resolved_dictionary_entry(const pdf::CosDocument& document,
                                                       const CosDictionary& dictionary, std::string_view key) {
  const CosObject* value = dictionary.get(key);
  if (value == nullptr) return std::nullopt;
  return dictionary_copy(*pdf::resolve_object(document, *value));
}

DocumentAnnotations collect_document_annotations(const pdf::CosDocument& document) {
  DocumentAnnotations out;
  IdSet seen;
  std::vector<CosObjectId> parents;
  const auto take_parent = [&](const CosDictionary& d) {
    if (pdf::dict_get_name(d, "Subtype") == "Popup") {
      if (const auto parent = pdf::dict_get_reference(d, "Parent")) parents.push_back(*parent);
    }
  };
  const auto add_parents = [&] {
    for (const CosObjectId& parent : parents) {
      if (!seen.insert(parent).second) continue;
      const pdf::SharedObject loaded = pdf::get_object(document, parent.number, parent.generation);
      if (!loaded) continue;
      if (auto d = dictionary_copy(*loaded)) out.entries.push_back({parent, std::move(*d)});
    }
    parents.clear();
  };
  for (const content::PageEntry& page : content::list_pages(document)) {
    for (const CosObject& entry : read_page_annots(document, page.dictionary)) {
      const CosObjectId* ref = entry.as_reference();
      if (ref != nullptr) seen.insert(*ref);
      if (auto d = dictionary_copy(*pdf::resolve_object(document, entry))) {
        take_parent(*d);
        out.entries.push_back({ref != nullptr ? std::optional(*ref) : std::nullopt, std::move(*d)});
      }
    }
  }
  // A pop-up a page lists shows the annotation it belongs to, also when no
  // page lists that one.
  add_parents();
  // The structure tree tags annotations through object references; a tool
  // that lists the annotation only there still keeps it (and its texts) in
  // the file. An object reference may name a form or a picture too.
  auto tagged = structure_referenced_objects(document);
  if (!tagged) {
    out.structure_cut_off = std::move(tagged.error());
    return out;
  }
  std::vector<CosObjectId> unlisted;
  for (const CosObjectId& id : *tagged) {
    if (!seen.contains(id)) unlisted.push_back(id);
  }
  std::sort(unlisted.begin(), unlisted.end());
  for (const CosObjectId& id : unlisted) {
    if (!seen.insert(id).second) continue;
    const pdf::SharedObject loaded = pdf::get_object(document, id.number, id.generation);
    const CosDictionary* d = loaded ? loaded->as_dictionary() : nullptr;
    if (d == nullptr || d->get("Subtype") == nullptr || pdf::dict_get_name(*d, "Type") == "XObject") continue;
    take_parent(*d);
    out.entries.push_back({id, *d});
  }
  // And so does a pop-up the tree tags.
  add_parents();
  return out;
}

std::uint64_t count_name_tree(const pdf::CosDocument& document, const CosDictionary& root,
                              std::optional<CosObjectId> root_id) {
  IdSet visited;
  // A Kids array that names the root again leads to no entry of its own.
  if (root_id) visited.insert(*root_id);
  std::uint64_t visits = 0;
  bool cut = false;
  const std::uint64_t counted = count_name_tree_entries(document, root, 0, visited, visits, cut);
  // What lies past where the count ended may hold entries.
  return cut ? add_saturating(counted, 1) : counted;
}

std::uint64_t count_outline_items(const pdf::CosDocument& document, const CosObject* first) {
  IdSet visited;
  std::uint64_t visits = 0;
  return count_outline_chain(document, first, 0, visited, visits);
}

std::optional<std::uint64_t> strip_outline_actions(const pdf::CosDocument& document, CosDictionary& item,
                                                   std::vector<CosObjectId>& pending, std::uint64_t& visits,
                                                   std::uint64_t depth) {
  bump(visits);
  if (depth > outline_depth_limit || visits > visit_limit) return std::nullopt;
  std::uint64_t total = 0;
  if (const CosObject* action_value = item.get("A")) {
    if (auto action = dictionary_copy(*pdf::resolve_object(document, *action_value))) {
      const std::optional<std::string_view> s = pdf::dict_get_name(*action, "S");
      const CosObject* destination = action->get("D");
      // What a jump needs: its destination, in the page tree or in the
      // structure tree. Anything else beside them (a chain, a script or an
      // address no reader runs from a jump) goes with the rewrite.
      constexpr std::array<std::string_view, 4> jump_keys = {"Type", "S", "D", "SD"};
      const bool plain = std::all_of(
          action->entries().begin(), action->entries().end(), [&](const pdf::DictEntry& e) {
            return std::find(jump_keys.begin(), jump_keys.end(), e.key) != jump_keys.end();
          });
      if (s == "GoTo" && plain) {
        // A plain jump stays.
      } else if (s == "GoTo" && destination != nullptr) {
        CosDictionary jump;
        pdf::dict_set(jump, "S", CosObject::name("GoTo"));
        pdf::dict_set(jump, "D", *destination);
        if (const CosObject* structure = action->get("SD")) pdf::dict_set(jump, "SD", *structure);
        pdf::dict_set(item, "A", CosObject::dictionary(std::move(jump)));
        total = 1;
      } else {
        pdf::dict_remove(item, "A");
        total = 1;
      }
    }
  }
  for (std::string_view key : {"First", "Last", "Next", "Prev", "Parent"}) {
    CosObject* value = item.get_mut(key);
    if (value == nullptr) continue;
    if (CosDictionary* child = value->as_dictionary()) {
      auto count = strip_outline_actions(document, *child, pending, visits, depth + 1);
      if (!count) return std::nullopt;
      total = add_saturating(total, *count);
    } else if (const CosObjectId* ref = value->as_reference()) {
      pending.push_back(*ref);
    }
  }
  return total;
}

std::optional<RewrittenOutlineItems> strip_outline_actions_by_id(const pdf::CosDocument& document,
                                                                  std::vector<CosObjectId>& pending,
                                                                  std::uint64_t& visits) {
  RewrittenOutlineItems result;
  IdSet visited;
  while (!pending.empty()) {
    const CosObjectId id = pending.back();
    pending.pop_back();
    if (!visited.insert(id).second) continue;
    if (visited.size() > visit_limit) return std::nullopt;
    pdf::SharedObject loaded = pdf::get_object(document, id.number, id.generation);
    auto item = loaded ? dictionary_copy(*loaded) : std::nullopt;
    if (!item) continue;
    auto count = strip_outline_actions(document, *item, pending, visits, 0);
    if (!count) return std::nullopt;
    if (*count > 0) {
      result.items.emplace_back(id, std::move(*item));
      result.count = add_saturating(result.count, *count);
    }
  }
  return result;
}

std::vector<ThreadInformation> thread_information(const pdf::CosDocument& document, const CosDictionary& catalog) {
  std::vector<ThreadInformation> found;
  const CosObject* value = catalog.get("Threads");
  if (value == nullptr) return found;
  const pdf::SharedObject threads = pdf::resolve_object(document, *value);
  const pdf::CosArray* list = threads->as_array();
  if (list == nullptr) return found;
  for (std::uint64_t i = 0; i < list->size(); ++i) {
    const CosObject& thread = (*list)[i];
    pdf::SharedObject thread_holder, info_holder;
    const CosDictionary* d = pdf::resolve_to_dictionary(document, &thread, thread_holder);
    const CosDictionary* info = d != nullptr ? pdf::resolve_to_dictionary(document, d->get("I"), info_holder) : nullptr;
    if (info == nullptr || info->empty()) continue;
    const CosObjectId* id = thread.as_reference();
    found.push_back({id != nullptr ? std::optional(*id) : std::nullopt, i, info->size()});
  }
  return found;
}

bool is_destination_value(const pdf::CosDocument& document, const CosObject& value) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, value);
  if (resolved->as_array() != nullptr) return true;
  const CosDictionary* d = resolved->dictionary_or_stream_dict();
  return d != nullptr && d->get("D") != nullptr;
}

namespace {

// Each node of a name tree from its root, with the object that holds it
// (none for the root written in place): depth past 32 and more than 100000
// visits end the walk where it stands.
struct NameTreeNode {
  std::optional<CosObjectId> id;
  CosDictionary node;
};
std::vector<NameTreeNode> name_tree_nodes(const pdf::CosDocument& document, const CosObject& root) {
  std::vector<NameTreeNode> nodes;
  IdSet visited;
  std::vector<std::pair<CosObject, std::uint64_t>> pending = {{root, 0}};
  while (!pending.empty() && nodes.size() < visit_limit) {
    auto [value, depth] = std::move(pending.back());
    pending.pop_back();
    const CosObjectId* ref = value.as_reference();
    if (depth > name_tree_depth_limit || (ref != nullptr && !visited.insert(*ref).second)) continue;
    const pdf::SharedObject resolved = pdf::resolve_object(document, value);
    const CosDictionary* d = resolved->as_dictionary();
    if (d == nullptr) continue;
    nodes.push_back({ref != nullptr ? std::optional(*ref) : std::nullopt, *d});
    if (const CosObject* kids = d->get("Kids")) {
      const pdf::SharedObject list = pdf::resolve_object(document, *kids);
      if (const pdf::CosArray* a = list->as_array()) {
        for (const CosObject& kid : *a) pending.emplace_back(kid, depth + 1);
      }
    }
  }
  return nodes;
}

}  // namespace

std::uint64_t count_non_destinations(const pdf::CosDocument& document, const CosDictionary& catalog,
                                     const CosDictionary& names) {
  std::uint64_t n = 0;
  if (auto dests = resolved_dictionary_entry(document, catalog, "Dests")) {
    for (const pdf::DictEntry& e : dests->entries()) {
      if (!is_destination_value(document, e.value)) bump(n);
    }
  }
  if (const CosObject* tree = names.get("Dests")) {
    for (const NameTreeNode& node : name_tree_nodes(document, *tree)) {
      const CosObject* value = node.node.get("Names");
      const pdf::SharedObject list = value != nullptr ? pdf::resolve_object(document, *value) : nullptr;
      const pdf::CosArray* pairs = list ? list->as_array() : nullptr;
      for (std::size_t i = 1; pairs != nullptr && i < pairs->size(); i += 2) {
        if (!is_destination_value(document, (*pairs)[i])) bump(n);
      }
    }
  }
  return n;
}

std::expected<void, RedactionError> remove_non_destinations(pdf::CosDocument& document, CosDictionary& catalog,
                                                            std::optional<CosDictionary>& names) {
  const auto store = [&](const CosObjectId& id, CosObject object) -> std::expected<void, RedactionError> {
    if (auto r = pdf::replace_object(document, id.number, id.generation, std::move(object)); !r) {
      return std::unexpected(RedactionError::from_pdf(r.error()));
    }
    return {};
  };
  if (const CosObject* value = catalog.get("Dests")) {
    if (auto dests = resolved_dictionary_entry(document, catalog, "Dests")) {
      std::vector<std::string> gone;
      for (const pdf::DictEntry& e : dests->entries()) {
        if (!is_destination_value(document, e.value)) gone.push_back(e.key);
      }
      for (const std::string& key : gone) pdf::dict_remove(*dests, key);
      if (!gone.empty()) {
        if (const CosObjectId* id = value->as_reference()) {
          if (auto r = store(*id, CosObject::dictionary(std::move(*dests))); !r) return r;
        } else {
          pdf::dict_set(catalog, "Dests", CosObject::dictionary(std::move(*dests)));
        }
      }
    }
  }
  const CosObject* tree = names ? names->get("Dests") : nullptr;
  if (tree == nullptr) return {};
  for (NameTreeNode& node : name_tree_nodes(document, *tree)) {
    const CosObject* value = node.node.get("Names");
    if (value == nullptr) continue;
    const pdf::SharedObject list = pdf::resolve_object(document, *value);
    const pdf::CosArray* pairs = list->as_array();
    if (pairs == nullptr) continue;
    std::vector<CosObject> kept;
    for (std::size_t i = 0; i + 1 < pairs->size(); i += 2) {
      if (!is_destination_value(document, (*pairs)[i + 1])) continue;
      kept.push_back((*pairs)[i]);
      kept.push_back((*pairs)[i + 1]);
    }
    if (kept.size() + (pairs->size() % 2) == pairs->size()) continue;
    if (const CosObjectId* array_id = value->as_reference()) {
      if (auto r = store(*array_id, CosObject::array(std::move(kept))); !r) return r;
      continue;
    }
    pdf::dict_set(node.node, "Names", CosObject::array(std::move(kept)));
    if (node.id) {
      if (auto r = store(*node.id, CosObject::dictionary(std::move(node.node))); !r) return r;
    } else {
      pdf::dict_set(*names, "Dests", CosObject::dictionary(std::move(node.node)));
    }
  }
  return {};
}

bool opening_holds_action_or_text(const pdf::CosDocument& document, const CosObject& open) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, open);
  if (resolved->dictionary_or_stream_dict() != nullptr || resolved->as_string() != nullptr) return true;
  const pdf::CosArray* destination = resolved->as_array();
  return destination != nullptr &&
         std::any_of(destination->begin(), destination->end(), [](const CosObject& e) { return e.as_string() != nullptr; });
}

bool is_comment_subtype(std::string_view subtype) {
  if (subtype == "Redact" || subtype == "FileAttachment") return false;
  return annot::is_markup_subtype(subtype);
}

void annotations_to_remove(const pdf::CosDocument& document, std::span<const CosObject> annots,
                           std::span<const std::uint8_t> categories, bool widgets, ObjectIdSet& removed) {
  auto chosen = [&](std::uint8_t c) { return std::find(categories.begin(), categories.end(), c) != categories.end(); };
  for (const CosObject& entry : annots) {
    const CosObjectId* ref = entry.as_reference();
    if (ref == nullptr) continue;
    pdf::SharedObject loaded = pdf::get_object(document, ref->number, ref->generation);
    const CosDictionary* d = loaded ? loaded->dictionary_or_stream_dict() : nullptr;
    if (d == nullptr) continue;
    const std::string s = subtype_of(*d);
    if ((chosen(2) && is_comment_subtype(s)) || (widgets && s == "Widget") || (chosen(1) && s == "FileAttachment") ||
        (chosen(7) && s == "Link")) {
      removed.insert(*ref);
    }
  }
}

// ---- the survey ----

HiddenInfoSurvey::HiddenInfoSurvey(const pdf::CosDocument& document, std::span<const std::uint8_t> categories,
                                   HiddenInfoSurveyRecord* record, const HiddenInfoSurveyRecord* earlier,
                                   ContentUsages* content_usages)
    : document_(document),
      requested_(categories.begin(), categories.end()),
      record_(record),
      earlier_(earlier),
      content_usages_(content_usages) {
  if (auto refusal = whole_document_refusal(document)) {
    pages_cut_off_ = true;
    note(refusal->text());
  }
  if (auto catalog = resolve_catalog(document)) catalog_ = std::move(catalog->dictionary);
  if (pages_cut_off_) return;
  const bool content = std::any_of(requested_.begin(), requested_.end(), [](std::uint8_t c) { return c == 4 || c == 5; });
  if (!content) return;
  scratch_.emplace(document);
  // The count of hidden text reads only the scratch copy and what it is
  // given to fill; the probes of the categories before it read the
  // document meanwhile. Without a thread it runs when its category comes.
  if (std::find(requested_.begin(), requested_.end(), std::uint8_t{4}) == requested_.end()) return;
  try {
    text_walk_ = std::async(std::launch::async, [this] {
      return count_hidden_content(*scratch_, true, false, record_ != nullptr ? &record_->text : nullptr,
                                  earlier_ != nullptr ? &earlier_->text : nullptr, content_usages_);
    });
  } catch (const std::system_error&) {
  }
}

std::expected<HiddenContentResult, RedactionError> HiddenInfoSurvey::hidden_text_walk() {
  if (text_walk_.valid()) return text_walk_.get();
  return count_hidden_content(*scratch_, true, false, record_ != nullptr ? &record_->text : nullptr,
                              earlier_ != nullptr ? &earlier_->text : nullptr, content_usages_);
}

const CosDictionary& HiddenInfoSurvey::names() {
  if (!names_) names_ = resolved_dictionary_entry(document_, catalog_, "Names").value_or(CosDictionary{});
  return *names_;
}

const DocumentAnnotations& HiddenInfoSurvey::annotations() {
  if (!annotations_) {
    annotations_ = collect_document_annotations(document_);
    if (annotations_->structure_cut_off) note(annotations_->structure_cut_off->text());
  }
  return *annotations_;
}

// Metadata, PieceInfo, OPI, Alternates, AF, AA.
const std::vector<std::uint64_t>& HiddenInfoSurvey::key_counts() {
  if (!key_counts_) {
    const std::vector<std::string> keys = {"Metadata", "PieceInfo", "OPI", "Alternates", "AF", "AA"};
    auto found = search_document_keys(document_, keys);
    key_counts_ = found ? std::move(found->counts) : std::vector<std::uint64_t>(keys.size(), 1);
  }
  return *key_counts_;
}

namespace {

// The entries of the name tree a key of the Names dictionary holds.
std::uint64_t count_name_tree_under(const pdf::CosDocument& document, const CosDictionary& names,
                                    std::string_view key) {
  const std::optional<CosDictionary> tree = resolved_dictionary_entry(document, names, key);
  return tree ? count_name_tree(document, *tree, pdf::dict_get_reference(names, key)) : 0;
}

}  // namespace

bool counted_by_walk(PlaceKind kind) {
  switch (kind) {
    case PlaceKind::PageLabel:
    case PlaceKind::LayerCreator:
    case PlaceKind::EmbeddedFile:
    case PlaceKind::Rendition:
    case PlaceKind::AlternatePresentation:
    case PlaceKind::StrayComment:
    case PlaceKind::AnnotationAction:
    case PlaceKind::NavigationNode:
    case PlaceKind::Action:
    case PlaceKind::DestinationAction:
    case PlaceKind::NamedAction:
    case PlaceKind::ThreeDScript:
    case PlaceKind::XfaScript:
    case PlaceKind::PostScript:
    case PlaceKind::Thumbnail:
    case PlaceKind::UsageRights:
    case PlaceKind::WebCapture:
    case PlaceKind::WebCaptureId:
    case PlaceKind::ForeignEntry:
      return true;
    default:
      return false;
  }
}

const DocumentWalk& HiddenInfoSurvey::walk() {
  if (!walk_) {
    DocumentWalkOptions options;
    options.contents = false;
    walk_ = walk_document(document_, options);
  }
  return *walk_;
}

std::uint64_t HiddenInfoSurvey::walk_items(HiddenInfoCategory category) {
  walk();
  std::uint64_t n = 0;
  for (const DocumentPlace& place : walk_->places) {
    if (place.category == category && place.role == PlaceRole::Item && counted_by_walk(place.kind)) bump(n);
  }
  // A walk cut short may have missed some of any category it reports.
  if (!walk_->complete()) bump(n);
  return n;
}

std::uint64_t HiddenInfoSurvey::probe(HiddenInfoCategory category) {
  auto count_annotations = [&](auto&& test) {
    std::uint64_t n = 0;
    for (const DocumentAnnotation& a : annotations().entries) {
      if (test(a.dictionary)) ++n;
    }
    // Annotations the structure tree tags past where it could be followed
    // may be of any kind.
    if (annotations().structure_cut_off) bump(n);
    return n;
  };
  switch (category) {
    case HiddenInfoCategory::DocumentMetadata: {
      std::uint64_t n = 0;
      if (const CosObject* info = document_.trailer().get("Info")) {
        const pdf::SharedObject resolved = pdf::resolve_object(document_, *info);
        if (const CosDictionary* d = resolved->dictionary_or_stream_dict()) n = d->size();
      }
      for (const ThreadInformation& thread : thread_information(document_, catalog_)) n = add_saturating(n, thread.entries);
      // A photo's Exif (its camera, where and when it was taken) and the
      // other records its file keeps beside the pixels: one for each picture.
      n = add_saturating(n, pictures_with_metadata(document_).size());
      n = add_saturating(n, count_inline_pictures_with_metadata(document_));
      return add_saturating(add_saturating(n, key_counts()[0]), walk_items(category));
    }
    case HiddenInfoCategory::Attachments: {
      std::uint64_t n = 0;
      n = count_name_tree_under(document_, names(), "EmbeddedFiles");
      n = add_saturating(n, count_annotations([](const CosDictionary& a) {
                           const CosObject* s = a.get("Subtype");
                           return s != nullptr && s->is_name("FileAttachment");
                         }));
      // A portfolio's description of its files: the fields of its schema
      // and their names, the file it opens on.
      if (catalog_.get("Collection") != nullptr) bump(n);
      return add_saturating(add_saturating(n, key_counts()[4]), walk_items(category));
    }
    case HiddenInfoCategory::Comments: {
      std::uint64_t n = count_annotations(
          [](const CosDictionary& a) { return is_comment_subtype(subtype_of(a)); });
      // The comments of pages no page tree lists, but those the structure
      // tree tags, counted with the pages' already.
      IdSet counted;
      for (const DocumentAnnotation& a : annotations().entries) {
        if (a.id) counted.insert(*a.id);
      }
      walk();
      for (const DocumentPlace& place : walk_->places) {
        if (place.kind != PlaceKind::StrayComment || place.role != PlaceRole::Item) continue;
        const std::optional<CosObjectId> id = place_reference(document_, place);
        if (!id || !counted.contains(*id)) bump(n);
      }
      if (!walk_->complete()) bump(n);
      return n;
    }
    case HiddenInfoCategory::FormFields: {
      const forms::FormFields fields = forms::read_form_fields(document_);
      if (!fields.fields.empty()) return fields.fields.size();
      return catalog_.get("AcroForm") != nullptr ? 1 : 0;
    }
    case HiddenInfoCategory::HiddenText: {
      // Page templates: pages kept out of the page tree, that only a
      // script shows.
      std::uint64_t n = 0;
      n = count_name_tree_under(document_, names(), "Templates");
      if (!scratch_) return n;
      // Replacement text that says what the page does not draw, read while
      // the walk may still run.
      const std::uint64_t unshown = count_unshown_actual_texts(
          document_, record_ != nullptr ? &record_->actual_texts : nullptr,
          earlier_ != nullptr ? &earlier_->actual_texts : nullptr);
      // Content that could not be looked through may hide text.
      auto found = hidden_text_walk();
      if (!found) note(found.error().text());
      n = add_saturating(n, unshown);
      // Tagged text that says what the pages do not show; past where the
      // walk could look it may say anything.
      n = add_saturating(n, unshown_structure_texts(document_, walk().places).size());
      if (!walk().complete()) bump(n);
      return add_saturating(n, found ? found->count : 1);
    }
    case HiddenInfoCategory::HiddenLayers: {
      // The walk of hidden text reads the same scratch copy.
      if (text_walk_.valid()) text_walk_.wait();
      std::uint64_t n = content::hidden_optional_content_groups(document_).size();
      if (scratch_) {
        auto found = count_hidden_content(*scratch_, false, true, record_ != nullptr ? &record_->layers : nullptr,
                                          earlier_ != nullptr ? &earlier_->layers : nullptr, content_usages_);
        if (!found) note(found.error().text());
        n = add_saturating(n, found ? found->count : 1);
      }
      return n;
    }
    case HiddenInfoCategory::Bookmarks: {
      // Named destinations that name no place: what they hold is read by
      // no reader.
      std::uint64_t n = count_non_destinations(document_, catalog_, names());
      auto outlines = resolved_dictionary_entry(document_, catalog_, "Outlines");
      if (!outlines) return n;
      return add_saturating(n, count_outline_items(document_, outlines->get("First")));
    }
    case HiddenInfoCategory::LinksAndScripts: {
      std::uint64_t n = count_annotations([](const CosDictionary& a) {
        const CosObject* s = a.get("Subtype");
        return s != nullptr && s->is_name("Link");
      });
      if (const CosObject* open = catalog_.get("OpenAction")) {
        if (opening_holds_action_or_text(document_, *open)) n = add_saturating(n, 1);
      }
      // The base address the document's links resolve against: an address
      // of the author's (a server, or a javascript: one), read by any tool.
      if (catalog_.get("URI") != nullptr) n = add_saturating(n, 1);
      n = add_saturating(n, key_counts()[5]);
      n = add_saturating(n, count_annotations([](const CosDictionary& a) {
                           const CosObject* s = a.get("Subtype");
                           return a.get("AA") == nullptr && s != nullptr && s->is_name("Widget") && a.get("A") != nullptr;
                         }));
      // A RichMedia annotation is a program (its assets, the scripts its
      // activation runs): it goes with the scripts as with the attachments.
      n = add_saturating(n, count_annotations([](const CosDictionary& a) {
                           const CosObject* s = a.get("Subtype");
                           return s != nullptr && s->is_name("RichMedia");
                         }));
      n = add_saturating(n, count_name_tree_under(document_, names(), "JavaScript"));
      // PostScript a printer would run, written in content streams.
      n = add_saturating(n, detail::streams_with_postscript(document_).size());
      const CosObject* outlines = catalog_.get("Outlines");
      std::vector<CosObjectId> pending;
      std::uint64_t visits = 0;
      if (outlines != nullptr && outlines->as_dictionary() != nullptr) {
        CosDictionary copy = *outlines->as_dictionary();
        auto direct = strip_outline_actions(document_, copy, pending, visits, 0);
        n = add_saturating(n, direct.value_or(1));
        auto by_id = strip_outline_actions_by_id(document_, pending, visits);
        n = add_saturating(n, by_id ? by_id->count : 1);
      } else if (outlines != nullptr && outlines->as_reference() != nullptr) {
        pending.push_back(*outlines->as_reference());
        auto by_id = strip_outline_actions_by_id(document_, pending, visits);
        n = add_saturating(n, by_id ? by_id->count : 1);
      }
      return add_saturating(n, walk_items(category));
    }
    case HiddenInfoCategory::OtherAppData: {
      // Entries of other programs in the property lists the contents write
      // in place, which no walk of the objects meets.
      const std::uint64_t n = count_inline_property_list_entries(document_);
      return add_saturating(
          add_saturating(
              add_saturating(add_saturating(key_counts()[1], key_counts()[2]), key_counts()[3]), n),
          walk_items(category));
    }
  }
  return 0;
}

std::optional<HiddenInfoFinding> HiddenInfoSurvey::next_hidden_finding() {
  while (position_ < hidden_category_count) {
    const std::uint8_t c = position_++;
    if (std::find(requested_.begin(), requested_.end(), c) == requested_.end()) continue;
    const auto category = static_cast<HiddenInfoCategory>(c);
    // What lies past the pages the walk follows is unknown: every category
    // may hold something.
    if (pages_cut_off_) return HiddenInfoFinding{category, 1};
    return HiddenInfoFinding{category, probe(category)};
  }
  return std::nullopt;
}

void HiddenInfoSurvey::note(std::string text) {
  if (std::find(notes_.begin(), notes_.end(), text) == notes_.end()) notes_.push_back(std::move(text));
}

HiddenInfoSurveyResult survey_hidden_information(const pdf::CosDocument& document,
                                                 std::span<const std::uint8_t> categories,
                                                 HiddenInfoSurveyRecord* record,
                                                 const HiddenInfoSurveyRecord* earlier,
                                                 ContentUsages* content_usages) {
  HiddenInfoSurveyResult out;
  out.findings.reserve(4);
  HiddenInfoSurvey survey(document, categories, record, earlier, content_usages);
  while (auto finding = survey.next_hidden_finding()) out.findings.push_back(*finding);
  out.notes = survey.notes();
  return out;
}

std::vector<HiddenInfoFinding> find_hidden_information(const pdf::CosDocument& document,
                                                       std::span<const std::uint8_t> categories) {
  return survey_hidden_information(document, categories).findings;
}

std::optional<RedactionError> whole_document_refusal(const pdf::CosDocument& document,
                                                     const content::PageListLimits& limits) {
  const content::PageListCut cut = content::page_list_cut(document, limits);
  if (cut == content::PageListCut::Nodes) {
    return RedactionError(
        fmt::format("the document's page tree has more than {} nodes, more than the page walk "
                    "follows, so it can't be shown "
                    "that no page hides anything; the operation was refused",
                    limits.nodes));
  }
  if (cut != content::PageListCut::None) {
    return RedactionError(
        content::page_list_cut_text(cut, limits) +
        ", so it can't be shown that no page hides anything; the operation was refused");
  }
  if (content::list_page_ids(document).size() <= hidden_info_page_limit) return std::nullopt;
  return RedactionError(fmt::format(
      "the document has more than {} pages, more than one run looks through for hidden information, so it can't "
      "be shown that no page hides anything; the operation was refused",
      hidden_info_page_limit));
}

namespace {
std::set<std::uint32_t> named_object_streams(const pdf::CosDocument& document);
std::set<std::uint32_t> section_stream_numbers(const pdf::CosDocument& document);
std::size_t earlier_revisions_end(const pdf::CosDocument& document);

// The first offset from `at` on that is no white space: a section's offset
// may count the white space before its object.
std::uint64_t past_space(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  while (at < bytes.size() && pdf::is_pdf_whitespace(bytes[static_cast<std::size_t>(at)])) ++at;
  return at;
}

// A number, a name or an empty container holds nothing to read (and a
// stream's indirect Length is written into the stream when the file is
// saved whole).
bool holds_nothing(const CosObject& object) {
  return object.is_null() || object.as_integer() || object.as_real() || object.as_boolean() || object.as_name() ||
         (object.as_dictionary() && object.as_dictionary()->empty()) || (object.as_array() && object.as_array()->empty());
}

// What the file keeps only because resource entries no content uses list
// it: the objects reachable now that are not once those entries are taken
// out, as sanitising takes them (on a copy), and the entries that hold
// their value in place.
std::uint64_t count_unused_resources(const pdf::CosDocument& document,
                                     const std::unordered_set<std::uint32_t>& reachable,
                                     ContentUsages* content_usages) {
  pdf::CosDocument pruned = document;
  // The copy keeps what the document keeps.
  const auto removed = prune_unused_resources(pruned, content_usages, &reachable);
  if (!removed || removed->entries == 0) return 0;
  const auto still = pdf::reachable_object_set(pruned);
  if (!still) return 0;
  std::uint64_t count = removed->written_in_place;
  for (const std::uint32_t number : reachable) {
    if (still->contains(number)) continue;
    const pdf::SharedObject object = pdf::get_object(document, number, pdf::object_generation(document, number));
    if (object && !holds_nothing(*object)) bump(count);
  }
  return count;
}
}  // namespace

std::uint64_t count_unreferenced_objects(const pdf::CosDocument& document, ContentUsages* content_usages) {
  const auto reachable = pdf::reachable_object_set(document);
  if (!reachable) return 0;
  // An object stream serves the file only as long as an entry names a
  // member of it; one no entry names is data nothing reads but a tool that
  // lists the objects and decodes them. A file read from its object headers
  // has no entries to tell.
  // So does a cross-reference stream only while the chain of sections
  // reads it; one inside an earlier revision is that revision's, which is
  // counted whole.
  std::optional<std::set<std::uint32_t>> named;
  std::set<std::uint32_t> sections;
  std::size_t earlier_end = 0;
  if (!document.xref_links().empty()) {
    named = named_object_streams(document);
    sections = section_stream_numbers(document);
    earlier_end = earlier_revisions_end(document);
  }
  const auto read_as_section = [&](std::uint32_t number) {
    if (!named || sections.contains(number)) return true;
    const std::optional<pdf::XrefEntry> entry = pdf::find_xref_entry(document.xref(), number, document.bytes());
    const auto* in_use = entry ? std::get_if<pdf::XrefInUse>(&*entry) : nullptr;
    return in_use == nullptr || base::saturating_add(in_use->offset, document.header_offset()) < earlier_end;
  };
  std::vector<std::uint32_t> unreached;
  for (const std::uint32_t number : pdf::list_object_numbers(document)) {
    if (number != 0 && !reachable->contains(number)) unreached.push_back(number);
  }
  if (unreached.empty()) return count_unused_resources(document, *reachable, content_usages);
  pdf::ObjectIterator objects = pdf::iter_objects_of_list(document, std::move(unreached));
  std::uint64_t count = 0;
  while (const std::optional<std::uint32_t> number = objects.next()) {
    const pdf::CosDocument& fork = objects.fork().document();
    const pdf::SharedObject object = pdf::get_object(objects.fork(), *number, pdf::object_generation(fork, *number));
    if (!object || holds_nothing(*object)) continue;
    // What the file's own structure needs and nothing refers to: object
    // and cross-reference streams, the linearization dictionary and its
    // hint stream (a stream with the shared-object table's /S, no /Type).
    if (const CosDictionary* d = object->dictionary_or_stream_dict()) {
      const std::optional<std::string_view> type = pdf::dict_get_name(*d, "Type");
      if (type == "ObjStm" && (!named || named->contains(*number))) continue;
      if ((type == "XRef" && read_as_section(*number)) || pdf::dict_find(*d, "Linearized")) continue;
      if (object->as_stream() != nullptr && !type && pdf::dict_find(*d, "S")) continue;
    }
    bump(count);
  }
  return add_saturating(count, count_unused_resources(document, *reachable, content_usages));
}

namespace {

constexpr std::string_view startxref_keyword = "startxref";

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The offset after the keyword "startxref" at `at`, and where its digits
// end.
std::optional<std::pair<std::uint64_t, std::size_t>> startxref_offset_after(std::span<const std::uint8_t> bytes,
                                                                            std::size_t at) {
  const std::string_view text = text_of(bytes);
  std::size_t p = at + startxref_keyword.size();
  while (p < text.size() && pdf::is_pdf_whitespace(bytes[p])) ++p;
  const std::size_t digits = p;
  std::uint64_t offset = 0;
  while (p < text.size() && p - digits < 19 && text[p] >= '0' && text[p] <= '9') {
    offset = offset * 10 + static_cast<std::uint64_t>(text[p++] - '0');
  }
  if (p == digits) return std::nullopt;
  return std::pair{offset, p};
}

// Where the "%%EOF" that follows `p` (white space between) ends, when one
// does.
std::optional<std::size_t> end_marker_after(std::span<const std::uint8_t> bytes, std::size_t p) {
  constexpr std::string_view marker = "%%EOF";
  while (p < bytes.size() && pdf::is_pdf_whitespace(bytes[p])) ++p;
  if (!text_of(bytes).substr(p).starts_with(marker)) return std::nullopt;
  return p + marker.size();
}

// The letters and digits of a text, case and compatibility forms folded
// (a ligature reads as its letters): what a reader takes from it, its
// spacing and punctuation aside. None when the text cannot be folded.
std::optional<std::string> letters_of(std::string_view text) {
  const std::optional<std::string> folded = normalize_for_matching(text);
  if (!folded) return std::nullopt;
  std::string out;
  const auto* data = reinterpret_cast<const std::uint8_t*>(folded->data());
  const auto size = static_cast<std::int32_t>(std::min<std::size_t>(folded->size(), INT32_MAX));
  for (std::int32_t i = 0; i < size;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(data, i, size, c);
    if (c >= 0 && is_matching_word_char(static_cast<char32_t>(c))) {
      out.append(folded->data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

constexpr std::string_view actual_text_key = "ActualText";

// The property list a BDC opens with: its inline dictionary, or the entry of
// the page's Properties that its name gives.
const CosDictionary* opened_property_list(const pdf::CosDocument& document, const content::ContentOperation& operation,
                                          const CosDictionary& properties, pdf::SharedObject& holder) {
  if (operation.operands.size() < 2) return nullptr;
  const CosObject& last = operation.operands.back();
  if (const CosDictionary* inline_list = last.as_dictionary()) return inline_list;
  const pdf::CosName* name = last.as_name();
  if (name == nullptr) return nullptr;
  return pdf::resolve_to_dictionary(document, properties.get(name->bytes), holder);
}

// An operation that opens marked content (BDC) or marks a point (DP),
// written anew with `list` in place of its property list and a space after
// it, into content whose other operations keep their bytes.
void write_with_property_list(const content::ContentOperation& operation, CosDictionary list,
                              pdf::ByteBuffer& out) {
  std::vector<CosObject> operands = operation.operands;
  operands.back() = CosObject::dictionary(std::move(list));
  content::write_content_operation(
      content::new_content_operation(operation.op, std::move(operands)), out);
  out.push_back(' ');
}

// One content stream's ActualText spans that say what the glyphs they
// cover do not show: the page's content (its streams joined) or a form's,
// its operations, and the positions of the BDC operations that open such
// spans. The holder is the form's object; none for a page's content.
struct UnshownActualTexts {
  std::optional<CosObjectId> form;
  pdf::ByteBuffer content;
  content::ParsedContent parsed;
  CosDictionary properties;
  std::vector<std::size_t> openings;
  // The content reads, its text does not (past the text budget, say).
  bool text_unreadable = false;
};

// The forms the reading of the spans has followed, each once, in the order
// it first painted them.
struct FollowedForms {
  IdSet ids;
  std::vector<CosObjectId> order;

  bool add(const CosObjectId& id) {
    if (!ids.insert(id).second) return false;
    order.push_back(id);
    return true;
  }
};

// Whether content may open marked content with a property list or paint a
// form: only such content is read further.
bool may_hold_actual_text(std::span<const std::uint8_t> content) {
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  return text.find("BDC") != std::string_view::npos || text.find("Do") != std::string_view::npos;
}

// Whether content may open marked content with a property list: only then
// are its operations read whole (the forms it paints are found by their
// names alone).
bool opens_marked_content(std::span<const std::uint8_t> content) {
  const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
  return text.find("BDC") != std::string_view::npos;
}

// Forms inside forms are followed this deep.
constexpr std::uint64_t actual_text_form_depth = 16;

// The text the glyphs of a form show, with the forms it paints in their
// place, in the order they are drawn; whether the fonts tell the text of
// every glyph. None when the form, or one it paints, cannot be read (its
// data, its text, forms nested too deep or painting themselves).
struct FormGlyphs {
  std::string text;
  bool mapped = true;
};

class FormGlyphReader {
 public:
  FormGlyphReader(const pdf::CosDocument& document, edit::DocumentFontCache& fonts) : document_(document), fonts_(fonts) {}

  // The glyphs drawn by operations [from, to) of content with these runs
  // (sorted by operation) and its XObjects, the forms painted read in turn.
  std::optional<FormGlyphs> glyphs_between(std::span<const content::ContentOperation> operations,
                                           std::span<const edit::TextRun> runs, const CosDictionary* xobjects,
                                           const CosDictionary& resources, std::size_t from, std::size_t to,
                                           std::uint64_t depth) {
    FormGlyphs out;
    auto run = std::lower_bound(runs.begin(), runs.end(), from,
                                [](const edit::TextRun& r, std::uint64_t o) { return r.operation < o; });
    for (std::size_t i = from; i < to; ++i) {
      for (; run != runs.end() && run->operation <= i; ++run) {
        out.text += run->text;
        out.mapped = out.mapped && run->flags.all_codes_mapped;
      }
      if (operations[i].op != "Do" || operations[i].operands.empty()) continue;
      const pdf::CosName* name = operations[i].operands.front().as_name();
      const CosObject* entry = name != nullptr && xobjects != nullptr ? xobjects->get(name->bytes) : nullptr;
      if (entry == nullptr) continue;
      const CosObjectId* id = entry->as_reference();
      pdf::SharedObject holder;
      const CosDictionary* x = pdf::resolve_to_dictionary(document_, entry, holder);
      if (x != nullptr && pdf::dict_get_name(*x, "Subtype") == "Image") continue;
      // A form written in place or that is no stream paints nothing a
      // reader shows.
      if (id == nullptr) continue;
      const std::optional<FormGlyphs> form = form_glyphs(*id, resources, depth + 1);
      if (!form) return std::nullopt;
      out.text += form->text;
      out.mapped = out.mapped && form->mapped;
    }
    return out;
  }

 private:
  std::optional<FormGlyphs> form_glyphs(const CosObjectId& id, const CosDictionary& inherited, std::uint64_t depth) {
    if (const auto known = read_.find(id); known != read_.end()) return known->second;
    if (depth > actual_text_form_depth || !reading_.insert(id).second) return std::nullopt;
    std::optional<FormGlyphs> result = read_form(id, inherited, depth);
    reading_.erase(id);
    read_.emplace(id, result);
    return result;
  }

  std::optional<FormGlyphs> read_form(const CosObjectId& id, const CosDictionary& inherited, std::uint64_t depth) {
    const pdf::SharedObject object = pdf::get_object(document_, id.number, id.generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form") return FormGlyphs{};
    auto data = pdf::decode_stream(*stream, document_.decode_limit());
    if (!data) return std::nullopt;
    const content::ParsedContent parsed = content::parse_content(*data, {data->size()});
    pdf::SharedObject own_holder, xobjects_holder;
    const CosDictionary* own = pdf::resolve_to_dictionary(document_, stream->dict.get("Resources"), own_holder);
    const CosDictionary& resources = own != nullptr ? *own : inherited;
    edit::FontCache content_fonts;
    edit::TextInterpreterState state = edit::default_graphics_state();
    state.document_fonts = &fonts_;
    const auto runs = edit::interpret_page_text(document_, parsed.operations, resources, content_fonts, state, nullptr,
                                                nullptr);
    if (!runs) return std::nullopt;
    const CosDictionary* xobjects = pdf::resolve_to_dictionary(document_, resources.get("XObject"), xobjects_holder);
    return glyphs_between(parsed.operations, *runs, xobjects, resources, 0, parsed.operations.size(), depth);
  }

  const pdf::CosDocument& document_;
  edit::DocumentFontCache& fonts_;
  std::map<CosObjectId, std::optional<FormGlyphs>> read_;
  std::set<CosObjectId> reading_;
};

// Each ActualText span against the text of the glyphs drawn inside it
// (their letters and digits), those of the forms it paints among them. A
// span that draws no glyph says what the page does not show as text at all
// (a word over paths or a picture), and so does one whose forms cannot be
// read; one over glyphs the fonts cannot tell the text of (its ActualText
// is what gives their text) is left out, and so is one whose ActualText
// holds no letter or digit (an empty one takes text away rather than
// adding any). Then the same for every form the content paints, each form
// once.
void find_unshown_actual_texts(const pdf::CosDocument& document, UnshownActualTexts found,
                               const CosDictionary& resources, edit::DocumentFontCache& fonts,
                               FollowedForms& forms, std::uint64_t depth,
                               std::vector<UnshownActualTexts>& out) {
  const std::string_view text(reinterpret_cast<const char*>(found.content.data()), found.content.size());
  const std::vector<content::ContentOperation>& operations = found.parsed.operations;
  pdf::SharedObject properties_holder, xobjects_holder;
  if (const CosDictionary* p = pdf::resolve_to_dictionary(document, resources.get("Properties"), properties_holder)) {
    found.properties = *p;
  }
  const CosDictionary* xobjects = pdf::resolve_to_dictionary(document, resources.get("XObject"), xobjects_holder);
  FormGlyphReader form_glyphs(document, fonts);
  // The glyphs' own text, read without the property lists (no ActualText
  // stands for them), only where marked content opens with one.
  std::optional<std::expected<std::vector<edit::TextRun>, edit::EditError>> drawn;
  if (text.find("BDC") != std::string_view::npos) {
    edit::FontCache content_fonts;
    edit::TextInterpreterState state = edit::default_graphics_state();
    state.document_fonts = &fonts;
    drawn = edit::interpret_page_text(document, operations, resources, content_fonts, state, nullptr, nullptr);
    if (!*drawn) found.text_unreadable = true;
  }
  for (std::size_t at = 0; drawn && *drawn && at < operations.size(); ++at) {
    if (operations[at].op != "BDC") continue;
    pdf::SharedObject list_holder;
    const CosDictionary* list = opened_property_list(document, operations[at], found.properties, list_holder);
    const CosObject* value = list != nullptr ? list->get(actual_text_key) : nullptr;
    if (value == nullptr) continue;
    const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    const pdf::CosString* replacement = resolved->as_string();
    if (replacement == nullptr) continue;
    // The span ends at the EMC that closes it (or with the content).
    std::size_t end = at + 1;
    for (std::uint64_t open = 1; end < operations.size(); ++end) {
      const std::string& op = operations[end].op;
      if (op == "BDC" || op == "BMC") ++open;
      if (op == "EMC" && --open == 0) break;
    }
    const std::optional<FormGlyphs> glyphs =
        form_glyphs.glyphs_between(operations, **drawn, xobjects, resources, at + 1, end, depth);
    if (glyphs && !glyphs->mapped) continue;
    const std::optional<std::string> said = letters_of(pdf::decode_text_string(replacement->bytes));
    const std::optional<std::string> shown = glyphs ? letters_of(glyphs->text) : std::nullopt;
    if (!said || (glyphs && !shown) || (!said->empty() && (!glyphs || *said != *shown))) found.openings.push_back(at);
  }
  std::vector<CosObjectId> painted;
  if (xobjects != nullptr && depth < actual_text_form_depth && text.find("Do") != std::string_view::npos) {
    std::unordered_set<std::string> names;
    collect_do_names(found.content, names);
    for (const pdf::DictEntry& e : xobjects->entries()) {
      const CosObjectId* id = e.value.as_reference();
      if (id != nullptr && names.contains(e.key) && forms.add(*id)) painted.push_back(*id);
    }
  }
  if (found.text_unreadable || !found.openings.empty()) out.push_back(std::move(found));
  for (const CosObjectId& id : painted) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form") continue;
    UnshownActualTexts form;
    form.form = id;
    auto data = pdf::decode_stream_whole(*stream, document.decode_limit());
    if (!data) {
      form.text_unreadable = true;
      out.push_back(std::move(form));
      continue;
    }
    form.content = std::move(*data);
    if (!may_hold_actual_text(form.content)) continue;
    if (opens_marked_content(form.content)) form.parsed = content::parse_content(form.content, {form.content.size()});
    pdf::SharedObject own_holder;
    const CosDictionary* own = pdf::resolve_to_dictionary(document, stream->dict.get("Resources"), own_holder);
    find_unshown_actual_texts(document, std::move(form), own != nullptr ? *own : resources, fonts, forms, depth + 1,
                              out);
  }
}

// The spans of one page and of the forms it paints (those `forms` holds
// already are not read again); none when the page's content cannot be
// read: the hidden-text walk counts such a page.
std::optional<std::vector<UnshownActualTexts>> page_unshown_actual_texts(
    const pdf::CosDocument& document, const content::PageEntry& page, std::uint64_t index,
    edit::DocumentFontCache& fonts, FollowedForms& forms) {
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto streams = read_page_content_streams(document, page.dictionary, index, budget);
  if (!streams) return std::nullopt;
  UnshownActualTexts found;
  std::vector<std::uint64_t> part_ends;
  for (const pdf::ByteBuffer& bytes : streams->bytes) {
    found.content.insert(found.content.end(), bytes.begin(), bytes.end());
    found.content.push_back('\n');
    part_ends.push_back(found.content.size());
  }
  std::vector<UnshownActualTexts> out;
  if (!may_hold_actual_text(found.content)) return out;
  if (opens_marked_content(found.content)) found.parsed = content::parse_content(found.content, std::move(part_ends));
  pdf::SharedObject resources_holder;
  const CosDictionary empty;
  const CosDictionary* resources = pdf::resolve_to_dictionary(document, page.dictionary.get("Resources"), resources_holder);
  find_unshown_actual_texts(document, std::move(found), resources != nullptr ? *resources : empty, fonts, forms, 0, out);
  return out;
}

// Whether the spans of a page can count: its content reads, and opens
// marked content or paints a form its resources name. The reading of the
// spans passes over any other page without touching what the pages share
// (the fonts read, the forms followed), so that this can be told of each
// page apart, on any thread.
bool page_may_count_actual_texts(const pdf::CosDocument& document, const content::PageEntry& page,
                                 std::uint64_t index) {
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto streams = read_page_content_streams(document, page.dictionary, index, budget);
  if (!streams) return false;
  pdf::ByteBuffer content;
  for (const pdf::ByteBuffer& bytes : streams->bytes) {
    content.insert(content.end(), bytes.begin(), bytes.end());
    content.push_back('\n');
  }
  if (opens_marked_content(content)) return true;
  if (!may_hold_actual_text(content)) return false;
  pdf::SharedObject resources_holder, xobjects_holder;
  const CosDictionary* resources =
      pdf::resolve_to_dictionary(document, page.dictionary.get("Resources"), resources_holder);
  return resources != nullptr &&
         pdf::resolve_to_dictionary(document, resources->get("XObject"), xobjects_holder) != nullptr;
}

}  // namespace

std::uint64_t count_unshown_actual_texts(const pdf::CosDocument& document, ActualTextRecord* record,
                                         const ActualTextRecord* earlier) {
  edit::DocumentFontCache fonts;
  FollowedForms forms;
  std::uint64_t count = 0;
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  // The pages that read as they did for the earlier count. Such a page
  // counts what it counted then if the pages before it have followed the
  // same forms as they had then: a form is read for the first page that
  // paints it, and with that page's resources where it has none.
  const bool stepping = earlier != nullptr && earlier->document &&
                        earlier->counts.size() == pages.size() &&
                        earlier->pages.size() == pages.size();
  const std::vector<bool> unchanged =
      stepping ? pages_left_as_they_were(*earlier->document, earlier->pages, document, pages)
               : std::vector<bool>(pages.size(), false);
  if (record != nullptr) {
    record->document = document;
    record->pages = pages;
    record->counts.clear();
    record->counts.reserve(pages.size());
  }
  // The pages that cannot count are told several at a time; the others
  // are read in order, as the forms they share are followed once.
  const auto to_read =
      static_cast<std::size_t>(std::count(unchanged.begin(), unchanged.end(), false));
  const std::vector<std::optional<bool>> may_count =
      read_on_threads<bool>(document, pages.size(), reading_threads(to_read),
                            [&](pdf::CosDocument& copy, std::size_t i, std::size_t) {
                              return unchanged[i] || page_may_count_actual_texts(copy, pages[i], i);
                            });
  // The forms the earlier count had followed before the page at hand, and
  // whether those followed here are known to be the same.
  IdSet earlier_forms;
  bool in_step = true;
  for (std::size_t index = 0; index < pages.size(); ++index) {
    ActualTextPageCount page;
    if (unchanged[index] && !in_step) in_step = forms.ids == earlier_forms;
    if (unchanged[index] && in_step) {
      page = earlier->counts[index];
      for (const CosObjectId& id : page.first_painted) forms.add(id);
    } else {
      const std::size_t followed = forms.order.size();
      if (may_count[index] != false) {
        if (const auto found =
                page_unshown_actual_texts(document, pages[index], index, fonts, forms)) {
          for (const UnshownActualTexts& spans : *found) {
            page.count =
                add_saturating(page.count, spans.text_unreadable ? 1 : spans.openings.size());
          }
        }
      }
      page.first_painted.assign(forms.order.begin() + static_cast<std::ptrdiff_t>(followed),
                                forms.order.end());
    }
    if (stepping) {
      const std::vector<CosObjectId>& then = earlier->counts[index].first_painted;
      earlier_forms.insert(then.begin(), then.end());
      in_step = in_step && page.first_painted == then;
    }
    count = add_saturating(count, page.count);
    if (record != nullptr) record->counts.push_back(std::move(page));
  }
  return count;
}

std::expected<std::uint64_t, RedactionError> remove_unshown_actual_texts(pdf::CosDocument& document) {
  edit::DocumentFontCache fonts;
  FollowedForms forms;
  std::uint64_t removed = 0;
  std::uint64_t index = 0;
  for (const content::PageEntry& page : content::list_pages(document)) {
    // Content whose text cannot be read is left as it is: the survey
    // after the removal still counts it.
    const auto found = page_unshown_actual_texts(document, page, index++, fonts, forms);
    if (!found) continue;
    for (const UnshownActualTexts& spans : *found) {
      if (spans.text_unreadable || spans.openings.empty()) continue;
      // Each opening takes a copy of its list without the ActualText, in
      // place; the rest of the content keeps its bytes.
      pdf::ByteBuffer rewritten;
      std::uint64_t copied = 0;
      bool changed = false;
      for (const std::size_t at : spans.openings) {
        const content::ContentOperation& operation = spans.parsed.operations[at];
        // A named list that the resources hold in place would keep the
        // text there: such a span is left, and the survey after the
        // removal still counts it.
        const pdf::CosName* name = operation.operands.back().as_name();
        const CosObject* entry = name != nullptr ? spans.properties.get(name->bytes) : nullptr;
        const CosObjectId* named = entry != nullptr ? entry->as_reference() : nullptr;
        if (name != nullptr && named == nullptr) continue;
        pdf::SharedObject list_holder;
        CosDictionary list = *opened_property_list(document, operation, spans.properties, list_holder);
        pdf::dict_remove(list, actual_text_key);
        rewritten.insert(rewritten.end(), spans.content.begin() + static_cast<std::ptrdiff_t>(copied),
                         spans.content.begin() + static_cast<std::ptrdiff_t>(operation.start));
        write_with_property_list(operation, std::move(list), rewritten);
        copied = operation.end;
        changed = true;
        bump(removed);
        // A named list, an object of its own, loses the text there too,
        // for whatever else names it.
        if (named != nullptr) {
          pdf::CosObject object = *pdf::get_object(document, named->number, named->generation);
          if (CosDictionary* d = object.as_dictionary(); d != nullptr && pdf::dict_remove(*d, actual_text_key)) {
            if (auto stored = pdf::replace_object(document, named->number, named->generation, std::move(object));
                !stored) {
              return std::unexpected(RedactionError::from_pdf(stored.error()));
            }
          }
        }
      }
      if (!changed) continue;
      rewritten.insert(rewritten.end(), spans.content.begin() + static_cast<std::ptrdiff_t>(copied),
                       spans.content.end());
      // A form is written anew in its own object, for every page that
      // paints it; a page gets its content as one new stream.
      const CosObjectId holder = spans.form.value_or(page.id);
      pdf::CosObject object = *pdf::get_object(document, holder.number, holder.generation);
      if (spans.form) {
        pdf::CosStream* stream = object.as_stream();
        if (stream == nullptr) continue;
        CosDictionary dict = stream->dict;
        pdf::dict_remove(dict, "Length");
        object = CosObject::stream(pdf::new_flate_stream(std::move(dict), rewritten));
      } else {
        CosDictionary* dict = object.as_dictionary();
        if (dict == nullptr) return std::unexpected(RedactionError::from_pdf(pdf::PdfError::not_a_dictionary(holder)));
        const CosObjectId stream =
            pdf::add_new_object(document, CosObject::stream(pdf::new_flate_stream(CosDictionary{}, rewritten)));
        pdf::dict_set(*dict, "Contents", CosObject::reference(stream.number, stream.generation));
      }
      if (auto stored = pdf::replace_object(document, holder.number, holder.generation, std::move(object)); !stored) {
        return std::unexpected(RedactionError::from_pdf(stored.error()));
      }
    }
  }
  return removed;
}

namespace {

// Whether the fonts give the text of every glyph the page draws, those of
// the forms it paints among them; none when its content cannot be read.
std::optional<bool> page_glyphs_mapped(const pdf::CosDocument& document,
                                       const content::PageEntry& page, std::uint64_t index,
                                       edit::DocumentFontCache& fonts) {
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto streams = read_page_content_streams(document, page.dictionary, index, budget);
  if (!streams) return std::nullopt;
  pdf::ByteBuffer content;
  std::vector<std::uint64_t> part_ends;
  for (const pdf::ByteBuffer& bytes : streams->bytes) {
    content.insert(content.end(), bytes.begin(), bytes.end());
    content.push_back('\n');
    part_ends.push_back(content.size());
  }
  const content::ParsedContent parsed = content::parse_content(content, std::move(part_ends));
  pdf::SharedObject resources_holder, xobjects_holder;
  const CosDictionary empty;
  const CosDictionary* own =
      pdf::resolve_to_dictionary(document, page.dictionary.get("Resources"), resources_holder);
  const CosDictionary& resources = own != nullptr ? *own : empty;
  edit::FontCache content_fonts;
  edit::TextInterpreterState state = edit::default_graphics_state();
  state.document_fonts = &fonts;
  const auto runs = edit::interpret_page_text(document, parsed.operations, resources, content_fonts,
                                              state, nullptr, nullptr);
  if (!runs) return std::nullopt;
  FormGlyphReader reader(document, fonts);
  const std::optional<FormGlyphs> glyphs = reader.glyphs_between(
      parsed.operations, *runs,
      pdf::resolve_to_dictionary(document, resources.get("XObject"), xobjects_holder), resources, 0,
      parsed.operations.size(), 0);
  if (!glyphs) return std::nullopt;
  return glyphs->mapped;
}

// The words a page's glyphs show, each folded to its letters and digits,
// read without the property lists (no ActualText stands for a glyph); none
// when the page's text cannot be read.
std::optional<std::unordered_set<std::string>> page_shown_words(const pdf::CosDocument& document,
                                                                const content::PageEntry& page) {
  const auto lines = edit::build_page_text_blocks(document, page.dictionary, false, false);
  if (!lines) return std::nullopt;
  std::unordered_set<std::string> words;
  for (const edit::TextLine& line : *lines) {
    std::string_view text = line.text;
    while (!text.empty()) {
      const std::size_t end = text.find_first_of(" \t\r\n");
      if (const std::optional<std::string> word = letters_of(text.substr(0, end));
          word && !word->empty()) {
        words.insert(*word);
      }
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }
  return words;
}

// Elements above one another are followed this far for the page.
constexpr std::uint64_t structure_page_depth = 64;

}  // namespace

std::vector<DocumentPlace> unshown_structure_texts(const pdf::CosDocument& document,
                                                   std::span<const DocumentPlace> places) {
  std::vector<DocumentPlace> out;
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  std::unordered_map<CosObjectId, std::size_t, pdf::CosObjectIdHash> page_index;
  for (std::size_t i = 0; i < pages.size(); ++i) page_index.emplace(pages[i].id, i);
  // Each page's words, read the first time an element names the page, and
  // whether its fonts tell the text of its glyphs, read the first time a
  // word is not among them.
  std::vector<std::optional<std::optional<std::unordered_set<std::string>>>> shown(pages.size());
  std::vector<std::optional<std::optional<bool>>> mapped(pages.size());
  edit::DocumentFontCache fonts;
  auto words_of = [&](std::size_t i) -> const std::optional<std::unordered_set<std::string>>& {
    if (!shown[i]) shown[i] = page_shown_words(document, pages[i]);
    return *shown[i];
  };
  // A page whose content cannot be read tells nothing less than one that
  // reads: what its tags say counts.
  auto tells = [&](std::size_t i) {
    if (!mapped[i]) mapped[i] = page_glyphs_mapped(document, pages[i], i, fonts);
    return *mapped[i] != std::optional<bool>(false);
  };
  // The same for an element on no page, against every page.
  std::optional<std::unordered_set<std::string>> any_words;
  auto words_anywhere = [&]() -> const std::unordered_set<std::string>& {
    if (!any_words) {
      any_words.emplace();
      for (std::size_t i = 0; i < pages.size(); ++i) {
        if (const auto& words = words_of(i)) any_words->insert(words->begin(), words->end());
      }
    }
    return *any_words;
  };
  std::optional<bool> all_tell;
  auto tells_everywhere = [&] {
    if (!all_tell) {
      all_tell = true;
      for (std::size_t i = 0; i < pages.size() && *all_tell; ++i) all_tell = tells(i);
    }
    return *all_tell;
  };
  for (const DocumentPlace& place : places) {
    if (place.kind != PlaceKind::StructureText || place.address.path.empty()) continue;
    const PlaceStep& last = place.address.path.back();
    if (last.element || last.key != actual_text_key) continue;
    const std::optional<CosObject> value = place_value(document, place);
    const pdf::CosString* string = value ? value->as_string() : nullptr;
    if (string == nullptr) continue;
    // The element: the place's holder, the steps to it from there.
    DocumentPlace element_place = place;
    element_place.address.path.pop_back();
    std::optional<CosObject> element;
    if (element_place.address.path.empty()) {
      const pdf::SharedObject held =
          pdf::get_object(document, place.address.holder.number, place.address.holder.generation);
      if (held) element = *held;
    } else {
      element = place_value(document, element_place);
    }
    // The page: the element's, or its nearest ancestor's.
    std::optional<std::size_t> page;
    pdf::SharedObject holder;
    const CosDictionary* at = element ? element->dictionary_or_stream_dict() : nullptr;
    for (std::uint64_t depth = 0; at != nullptr && !page && depth < structure_page_depth; ++depth) {
      if (const std::optional<CosObjectId> pg = pdf::dict_get_reference(*at, "Pg")) {
        if (const auto found = page_index.find(*pg); found != page_index.end())
          page = found->second;
        break;
      }
      pdf::SharedObject parent;
      const CosDictionary* up = pdf::resolve_to_dictionary(document, at->get("P"), parent);
      holder = std::move(parent);
      at = up;
    }
    const std::string text = pdf::decode_text_string(string->bytes);
    bool unshown = false;
    bool untold = false;
    std::string_view rest = text;
    while (!rest.empty() && !unshown && !untold) {
      const std::size_t end = rest.find_first_of(" \t\r\n");
      const std::optional<std::string> word = letters_of(rest.substr(0, end));
      if (!word) {
        unshown = true;
      } else if (!word->empty()) {
        const bool found = page ? words_of(*page) && words_of(*page)->contains(*word)
                                : words_anywhere().contains(*word);
        // A page whose glyphs the fonts cannot tell the text of may show
        // the word all the same.
        untold = !found && (page ? !tells(*page) : !tells_everywhere());
        unshown = !found && !untold;
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    if (unshown) out.push_back(place);
  }
  return out;
}

std::expected<std::uint64_t, RedactionError> remove_unshown_structure_texts(
    pdf::CosDocument& document) {
  DocumentWalkOptions options;
  options.contents = false;
  const DocumentWalk walk = walk_document(document, options);
  if (!walk.complete()) return std::unexpected(walk_limit_error(walk.limit, options.limits));
  const std::vector<DocumentPlace> places = unshown_structure_texts(document, walk.places);
  if (auto removed = remove_places(document, places); !removed)
    return std::unexpected(removed.error());
  return places.size();
}

namespace {

// How many earlier revisions the bytes hold, and where the last of them
// ends (after its "%%EOF").
struct EarlierRevisions {
  std::uint64_t count = 0;
  std::size_t end = 0;
  // Where each of them ends, in the order of the file.
  std::vector<std::size_t> ends;
};

// Where the line ends of the bytes stand, listed when first asked for: a
// file whose line ends were converted (LF to CR LF, or CR LF to LF, by a
// transfer in text mode) has its offsets moved by one byte per line end
// before them.
class LineEnds {
 public:
  explicit LineEnds(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Where `offset` falls once every LF before it became CR LF, and once
  // every CR LF before it became LF; none where the bytes have no such
  // line ends.
  std::array<std::optional<std::uint64_t>, 2> converted(std::uint64_t offset) {
    if (!listed_) list();
    return {moved(pairs_, offset, true), moved(feeds_, offset, false)};
  }

 private:
  void list() {
    listed_ = true;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      if (bytes_[i] != '\n') continue;
      if (i > 0 && bytes_[i - 1] == '\r') pairs_.push_back(i);
      else feeds_.push_back(i);
    }
    // CR LF pairs in a file whose line ends are all LF came in with a
    // binary part; a file turned to LF keeps none.
    if (!pairs_.empty()) feeds_.clear();
  }

  // The place p whose offset was `offset` before each line end listed
  // before p grew by a byte (`grown`: p less the line ends before it) or
  // lost one (p and the line ends before it). Either count rises with p,
  // so p is found by halving.
  static std::optional<std::uint64_t> moved(const std::vector<std::size_t>& ends, std::uint64_t offset,
                                            bool grown) {
    if (ends.empty()) return std::nullopt;
    const auto original = [&](std::uint64_t p) {
      const auto before = static_cast<std::uint64_t>(std::lower_bound(ends.begin(), ends.end(), p) - ends.begin());
      return grown ? p - before : p + before;
    };
    std::uint64_t low = grown ? offset : 0;
    std::uint64_t high = grown ? offset + ends.size() : offset;
    while (low < high) {
      const std::uint64_t middle = low + (high - low) / 2;
      if (original(middle) < offset) low = middle + 1;
      else high = middle;
    }
    if (low == offset || original(low) != offset) return std::nullopt;
    return low;
  }

  std::span<const std::uint8_t> bytes_;
  bool listed_ = false;
  std::vector<std::size_t> pairs_;
  std::vector<std::size_t> feeds_;
};

EarlierRevisions earlier_revisions_in(const pdf::CosDocument& document) {
  const std::span<const std::uint8_t> bytes = document.bytes();
  const std::string_view text = text_of(bytes);
  constexpr std::string_view keyword = startxref_keyword;
  const auto offset_after = [&](std::size_t at) { return startxref_offset_after(bytes, at); };
  // A section starts right at the offset (white space aside, which some
  // writers count in): "xref", or the header "N G obj" of a stream. Only
  // such an offset is read, so that ends pointing anywhere else cost
  // nothing (the lexer would skip a run of comments there, each time).
  const auto starts_section = [&](std::uint64_t offset) {
    std::size_t p = static_cast<std::size_t>(offset);
    // At most a few bytes of white space, so that no test walks far.
    const auto skip_space = [&] {
      const std::size_t start = p;
      while (p < text.size() && p - start < 8 && pdf::is_pdf_whitespace(bytes[p])) ++p;
      return p > start;
    };
    skip_space();
    // A keyword inside a longer one ("startxref") starts nothing.
    if (p > 0 && pdf::is_pdf_regular(bytes[p - 1])) return false;
    if (text.substr(p).starts_with("xref")) {
      p += 4;
      return skip_space();
    }
    for (int number = 0; number < 2; ++number) {
      const std::size_t digits = p;
      while (p < text.size() && p - digits < 10 && text[p] >= '0' && text[p] <= '9') ++p;
      if (p == digits || !skip_space()) return false;
    }
    return text.substr(p).starts_with("obj");
  };
  const std::size_t last = text.rfind(keyword);
  if (last == std::string_view::npos) return {};
  const pdf::XrefSource source = document.xref_source();
  // The current revision's section: a linearized file's first-page
  // trailer names it too (or names offset 0), and is no earlier file.
  std::set<std::uint64_t> tried;
  if (const auto current = offset_after(last)) {
    tried.insert(current->first);
    tried.insert(current->first + source.header_offset);
  }
  EarlierRevisions found;
  LineEnds line_ends(bytes);
  for (std::size_t at = text.find(keyword); at < last; at = text.find(keyword, at + keyword.size())) {
    if (found.count >= source.limits.max_sections || tried.size() > 2 * source.limits.max_sections) break;
    const auto read = offset_after(at);
    if (!read) continue;
    const std::optional<std::size_t> marker = end_marker_after(bytes, read->second);
    if (!marker) continue;
    // Offsets count from the header when bytes come before it.
    const auto reads_section = [&](std::uint64_t candidate) {
      return candidate != 0 && candidate < at && starts_section(candidate) && tried.insert(candidate).second &&
             pdf::read_xref_section(source, candidate).has_value();
    };
    bool read_there = reads_section(read->first) || reads_section(read->first + source.header_offset);
    // A section none of whose offsets reads may be one whose line ends
    // were converted after it was written: its revision is still there to
    // be read by a repairing reader.
    if (!read_there) {
      for (const std::optional<std::uint64_t> moved : line_ends.converted(read->first)) {
        if (moved && reads_section(*moved)) read_there = true;
      }
    }
    if (read_there) {
      ++found.count;
      found.end = std::max(found.end, *marker);
      found.ends.push_back(*marker);
    }
  }
  return found;
}

std::size_t earlier_revisions_end(const pdf::CosDocument& document) { return earlier_revisions_in(document).end; }

}  // namespace

std::vector<std::size_t> earlier_revision_ends(const pdf::CosDocument& document) {
  std::vector<std::size_t> ends = earlier_revisions_in(document).ends;
  std::sort(ends.begin(), ends.end(), std::greater<>());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  return ends;
}

namespace {

// Where `keyword` ends when it follows `p`, white space (no comment) between.
std::optional<std::size_t> keyword_after_space(std::span<const std::uint8_t> bytes, std::size_t p,
                                               std::string_view keyword) {
  while (p < bytes.size() && pdf::is_pdf_whitespace(bytes[p])) ++p;
  if (!text_of(bytes).substr(p).starts_with(keyword)) return std::nullopt;
  const std::size_t after = p + keyword.size();
  if (after < bytes.size() && pdf::is_pdf_regular(bytes[after])) return std::nullopt;
  return after;
}

// Where the indirect object whose header starts at `at` ends: after its
// "endobj", its stream data taken at the length the reader uses; after its
// value when no "endobj" follows it. None when no object reads there. The
// value (a stream's dictionary) ends at `value_end`.
std::optional<std::size_t> indirect_object_end(const pdf::CosDocument& document, std::size_t at,
                                               std::size_t& value_end) {
  const std::span<const std::uint8_t> bytes = document.bytes();
  // "N G obj", white space alone around the numbers: a comment the offset
  // points at is none of the object's.
  pdf::CosLexer lexer(bytes, at);
  for (int number = 0; number < 2; ++number) {
    while (!lexer.at_end() && pdf::is_pdf_whitespace(bytes[static_cast<std::size_t>(lexer.pos)])) ++lexer.pos;
    const std::span<const std::uint8_t> digits = pdf::lex_take_while(lexer);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](std::uint8_t b) { return b >= '0' && b <= '9'; })) {
      return std::nullopt;
    }
  }
  const std::optional<std::size_t> header_end = keyword_after_space(bytes, static_cast<std::size_t>(lexer.pos), "obj");
  if (!header_end) return std::nullopt;
  lexer.pos = *header_end;
  // An object with nothing before its "endobj" reads as null.
  value_end = *header_end;
  if (const std::optional<std::size_t> empty = keyword_after_space(bytes, value_end, "endobj")) return empty;
  if (!pdf::parse_object(lexer)) return std::nullopt;
  std::size_t end = value_end = static_cast<std::size_t>(lexer.pos);
  if (keyword_after_space(bytes, end, "stream")) {
    auto object = pdf::read_object_at(document, at);
    const pdf::CosStream* stream = object ? object->object.as_stream() : nullptr;
    if (stream == nullptr || stream->data.buffer() != document.source() || !stream->data.valid_range()) {
      return std::nullopt;
    }
    end = static_cast<std::size_t>(stream->data.end());
    const std::optional<std::size_t> closed = keyword_after_space(bytes, end, "endstream");
    if (!closed) return end;
    end = *closed;
  }
  return keyword_after_space(bytes, end, "endobj").value_or(end);
}

bool is_writer_comment(std::string_view line);

// The comments in [from, to) that no writer puts there, strings read as
// strings: each from its "%" to the end of its line.
std::vector<std::pair<std::size_t, std::size_t>> comments_in(std::span<const std::uint8_t> bytes, std::size_t from,
                                                             std::size_t to) {
  std::vector<std::pair<std::size_t, std::size_t>> comments;
  for (std::size_t p = from; p < to;) {
    const std::uint8_t b = bytes[p];
    if (b == '(') {
      std::uint64_t depth = 0;
      for (; p < to; ++p) {
        if (bytes[p] == '\\') {
          ++p;
        } else if (bytes[p] == '(') {
          ++depth;
        } else if (bytes[p] == ')' && --depth == 0) {
          break;
        }
      }
      ++p;
    } else if (b == '<' && p + 1 < to && bytes[p + 1] == '<') {
      p += 2;
    } else if (b == '<') {
      while (p < to && bytes[p] != '>') ++p;
      ++p;
    } else if (b == '%') {
      std::size_t eol = p;
      while (eol < to && bytes[eol] != '\n' && bytes[eol] != '\r') ++eol;
      if (!is_writer_comment(text_of(bytes).substr(p, eol - p))) comments.emplace_back(p, eol);
      p = eol;
    } else {
      ++p;
    }
  }
  return comments;
}

// Adds [from, to) to `used` less the comments in it: the reader skips a
// comment inside an object as it skips one between objects.
void add_less_comments(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to,
                       std::vector<std::pair<std::size_t, std::size_t>>& used) {
  std::size_t start = from;
  for (const auto& [begin, end] : comments_in(bytes, from, to)) {
    if (begin > start) used.emplace_back(start, begin);
    start = end;
  }
  if (to > start) used.emplace_back(start, to);
}

// Where a classic section at `at` ends with its trailer dictionary; its
// rows (digits, "n", "f" and white space) and its trailer go to `used`.
std::optional<std::size_t> table_section_end(std::span<const std::uint8_t> bytes, std::size_t at,
                                             std::optional<std::uint64_t>& hybrid,
                                             std::vector<std::pair<std::size_t, std::size_t>>& used) {
  const std::optional<std::size_t> start = keyword_after_space(bytes, at, "xref");
  if (!start) return std::nullopt;
  const std::size_t trailer = text_of(bytes).find("trailer", *start);
  if (trailer == std::string_view::npos) return std::nullopt;
  pdf::CosLexer lexer(bytes, trailer + 7);
  auto dictionary = pdf::parse_object(lexer);
  if (!dictionary || !dictionary->as_dictionary()) return std::nullopt;
  const std::optional<std::int64_t> stream = pdf::dict_get_integer(*dictionary->as_dictionary(), "XRefStm");
  if (stream && *stream > 0) hybrid = static_cast<std::uint64_t>(*stream);
  used.emplace_back(at, *start);
  // Line by line: a line with anything else is none of the table's.
  const auto row_byte = [](std::uint8_t b) {
    return (b >= '0' && b <= '9') || b == 'n' || b == 'f' || pdf::is_pdf_whitespace(b);
  };
  for (std::size_t p = *start; p < trailer;) {
    std::size_t eol = p;
    while (eol < trailer && bytes[eol] != '\n' && bytes[eol] != '\r') ++eol;
    if (eol < trailer) ++eol;
    if (std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(p), bytes.begin() + static_cast<std::ptrdiff_t>(eol),
                    row_byte)) {
      used.emplace_back(p, eol);
    }
    p = eol;
  }
  add_less_comments(bytes, trailer, static_cast<std::size_t>(lexer.pos), used);
  return static_cast<std::size_t>(lexer.pos);
}

// After a section or its stream: "startxref N" and the "%%EOF" that ends
// that revision.
std::size_t revision_end_after(std::span<const std::uint8_t> bytes, std::size_t p) {
  const std::optional<std::size_t> keyword = keyword_after_space(bytes, p, startxref_keyword);
  if (!keyword) return p;
  const auto read = startxref_offset_after(bytes, *keyword - startxref_keyword.size());
  if (!read) return *keyword;
  return end_marker_after(bytes, read->second).value_or(read->second);
}

// A comment line writers put between or inside objects: a revision's end
// marker, the PCLm marker under the header, ReportLab's line in its
// trailer, cairo's page number in a page, Acrobat's in the blank layer of
// a signature's appearance, this engine's on the streams that wrap a page's
// content (which it reads again to know them), or qpdf's notes of the QDF
// form (its marker, and those that name objects and pages by number, also
// inside an object stream).
bool is_writer_comment(std::string_view line) {
  const auto digits = [](std::string_view rest) {
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= '0' && c <= '9') || c == ' '; });
  };
  if (line.starts_with("% ") && digits(line.substr(2))) return true;
  if (line == "%%EOF" || line == "%PCLm 1.0" || line == "%QDF-1.0" || line == "%QDF: ignore_newline" ||
      line == "% DSBlank" || line == "%Varnosta" ||
      line == "% ReportLab generated PDF document -- digest (http://www.reportlab.com)") {
    return true;
  }
  for (const std::string_view note :
       {"%% Original object ID: ", "%% Page ", "%% Contents for page ", "%% Thumbnail image for page "}) {
    if (line.starts_with(note)) return digits(line.substr(note.size()));
  }
  // Inside an object stream: "%% Object stream: object N, index I", then
  // "; original object ID: M" unless the file was written without them.
  constexpr std::string_view member = "%% Object stream: object ";
  if (!line.starts_with(member)) return false;
  std::string_view rest = line.substr(member.size());
  for (const std::string_view between : {", index ", "; original object ID: "}) {
    const std::size_t at = rest.find(between);
    if (at == std::string_view::npos) return digits(rest) && between.front() == ';';
    if (!digits(rest.substr(0, at))) return false;
    rest = rest.substr(at + between.size());
  }
  return digits(rest);
}

// The stretches of [from, to) that no range covers and that hold more
// than white space and writers' comments: how many, and their bytes.
void count_unused_stretches(std::span<const std::uint8_t> bytes, std::vector<std::pair<std::size_t, std::size_t>> used,
                            std::size_t from, std::size_t to, BytesOutsideDocument& out) {
  const std::string_view text = text_of(bytes);
  std::sort(used.begin(), used.end());
  const auto holds_data = [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end;) {
      if (pdf::is_pdf_whitespace(bytes[p])) {
        ++p;
        continue;
      }
      if (bytes[p] != '%') return true;
      std::size_t eol = p;
      while (eol < end && bytes[eol] != '\n' && bytes[eol] != '\r') ++eol;
      if (!is_writer_comment(text.substr(p, eol - p))) return true;
      p = eol;
    }
    return false;
  };
  std::size_t p = from;
  const auto gap_to = [&](std::size_t next) {
    if (next > p && holds_data(p, next)) {
      ++out.unused_stretches;
      out.unused_bytes = base::saturating_add<std::uint64_t>(out.unused_bytes, next - p);
    }
  };
  for (const auto& [begin, end] : used) {
    if (begin >= to) break;
    if (begin > p) gap_to(begin);
    p = std::max(p, std::min(end, to));
  }
  gap_to(to);
}

// Every entry of every section of the chain, oldest copies included (or
// of the map a file read from its object headers has), with its number.
template <class Visit>
void for_each_xref_entry(const pdf::CosDocument& document, Visit&& visit) {
  const std::span<const std::uint8_t> bytes = document.bytes();
  const pdf::XrefData& xref = document.xref();
  if (const auto* sections = std::get_if<pdf::XrefSections>(&xref)) {
    for (const pdf::XrefSectionPair& pair : sections->pairs) {
      for (const pdf::XrefSection* section : {&pair.main, pair.hybrid ? &*pair.hybrid : nullptr}) {
        if (section == nullptr) continue;
        for (const std::uint32_t number : pdf::section_object_numbers(*section)) {
          if (const std::optional<pdf::XrefEntry> entry = pdf::section_entry(*section, number, bytes)) {
            visit(number, *entry);
          }
        }
      }
    }
  } else if (const auto* map = std::get_if<pdf::XrefMapData>(&xref); map != nullptr && map->entries) {
    for (const auto& [number, entry] : *map->entries) visit(number, entry);
  }
}

// The object streams that an entry of some section names as holding its
// object.
std::set<std::uint32_t> named_object_streams(const pdf::CosDocument& document) {
  std::set<std::uint32_t> streams;
  for_each_xref_entry(document, [&](std::uint32_t, const pdf::XrefEntry& entry) {
    if (const auto* member = std::get_if<pdf::XrefCompressed>(&entry)) streams.insert(member->stream);
  });
  return streams;
}

// The object numbers of the cross-reference streams of the chain, as the
// headers at their offsets give them: its links that are streams, and the
// streams a table's trailer names under XRefStm.
std::set<std::uint32_t> section_stream_numbers(const pdf::CosDocument& document) {
  const std::span<const std::uint8_t> bytes = document.bytes();
  const std::uint64_t header = document.header_offset();
  std::set<std::uint64_t> offsets;
  for (const pdf::ChainLink& link : document.xref_links()) {
    const std::uint64_t at = link.relative_to_header ? base::saturating_add(link.offset, header) : link.offset;
    if (link.is_stream) {
      offsets.insert(past_space(bytes, at));
      continue;
    }
    if (at >= bytes.size()) continue;
    std::optional<std::uint64_t> hybrid;
    std::vector<std::pair<std::size_t, std::size_t>> ignored;
    table_section_end(bytes, static_cast<std::size_t>(at), hybrid, ignored);
    if (hybrid) {
      offsets.insert(past_space(bytes, *hybrid));
      offsets.insert(past_space(bytes, base::saturating_add(*hybrid, header)));
    }
  }
  std::set<std::uint32_t> numbers;
  for (std::uint64_t at : offsets) {
    std::uint64_t number = 0;
    const std::uint64_t digits = at;
    for (; at < bytes.size() && at - digits < 10 && bytes[at] >= '0' && bytes[at] <= '9'; ++at) {
      number = number * 10 + (bytes[at] - '0');
    }
    if (at > digits && number <= std::numeric_limits<std::uint32_t>::max()) {
      numbers.insert(static_cast<std::uint32_t>(number));
    }
  }
  return numbers;
}

// The ranges of the file the reader uses from the header to `end`: the
// header line and the binary comment under it, every object that a
// section of the chain lists in use (each to its "endobj"), and each
// section with its trailer and end marker.
std::vector<std::pair<std::size_t, std::size_t>> used_ranges(const pdf::CosDocument& document, std::size_t header) {
  const std::span<const std::uint8_t> bytes = document.bytes();
  std::vector<std::pair<std::size_t, std::size_t>> used;
  // "%PDF-x.y", then a comment of binary bytes alone on the next line (a
  // NUL among them; ReportLab names itself after them).
  std::size_t p = std::min(header + 8, bytes.size());
  used.emplace_back(header, p);
  while (p < bytes.size() && pdf::is_pdf_whitespace(bytes[p])) ++p;
  if (p < bytes.size() && bytes[p] == '%') {
    std::size_t eol = p + 1;
    while (eol < bytes.size() && (bytes[eol] >= 0x80 || bytes[eol] == 0)) ++eol;
    constexpr std::string_view reportlab = " ReportLab Generated PDF document http://www.reportlab.com";
    if (eol > p + 1 && text_of(bytes).substr(eol).starts_with(reportlab)) eol += reportlab.size();
    if (eol > p + 1 && (eol == bytes.size() || bytes[eol] == '\n' || bytes[eol] == '\r')) {
      used.emplace_back(p, eol);
      p = eol;
    }
  }
  // Ghostscript writes its command line under them, the values of paths
  // and names given as "?", continued on "%%+" lines.
  for (std::string_view prefix = "%%Invocation: ";; prefix = "%%+ ") {
    while (p < bytes.size() && pdf::is_pdf_whitespace(bytes[p])) ++p;
    if (!text_of(bytes).substr(p).starts_with(prefix)) break;
    std::size_t eol = p;
    while (eol < bytes.size() && bytes[eol] != '\n' && bytes[eol] != '\r') ++eol;
    used.emplace_back(p, eol);
    p = eol;
  }
  // The copy of each object that the reader takes: the older copy that an
  // update replaced in the same revision (one that ends without a readable
  // "startxref N %%EOF" of its own) is bytes nothing reads.
  std::set<std::uint32_t> numbers;
  for_each_xref_entry(document, [&](std::uint32_t number, const pdf::XrefEntry&) { numbers.insert(number); });
  std::set<std::uint64_t> offsets;
  for (const std::uint32_t number : numbers) {
    const std::optional<pdf::XrefEntry> entry = pdf::find_xref_entry(document.xref(), number, bytes);
    if (const auto* in_use = entry ? std::get_if<pdf::XrefInUse>(&*entry) : nullptr;
        in_use != nullptr && in_use->offset != 0) {
      offsets.insert(in_use->offset);
    }
  }
  const auto add_object = [&](std::uint64_t offset) -> std::optional<std::size_t> {
    // Offsets count from the header when bytes come before it.
    for (const std::uint64_t at : {offset, base::saturating_add(offset, std::uint64_t{header})}) {
      if (at >= bytes.size()) continue;
      std::size_t value_end = 0;
      if (const std::optional<std::size_t> end = indirect_object_end(document, static_cast<std::size_t>(at), value_end)) {
        add_less_comments(bytes, static_cast<std::size_t>(at), value_end, used);
        used.emplace_back(value_end, *end);
        return end;
      }
      if (header == 0) break;
    }
    return std::nullopt;
  };
  for (const std::uint64_t offset : offsets) add_object(offset);
  for (const pdf::ChainLink& link : document.xref_links()) {
    const std::uint64_t at = link.relative_to_header ? base::saturating_add(link.offset, std::uint64_t{header}) : link.offset;
    if (at >= bytes.size()) continue;
    std::optional<std::size_t> end;
    if (link.is_stream) {
      end = add_object(link.offset);
    } else {
      std::optional<std::uint64_t> hybrid;
      end = table_section_end(bytes, static_cast<std::size_t>(at), hybrid, used);
      if (hybrid) add_object(*hybrid);
    }
    if (end) used.emplace_back(*end, revision_end_after(bytes, *end));
  }
  return used;
}

// The stretches of the object streams' decoded data that no member the
// document reads takes: what lies between, after or before the members
// (past the header's pairs, before /First), a member no entry names as
// the current copy of its object (an older copy, one never listed), a
// comment. Only streams from `from` on are read, as in the file's bytes.
void count_object_stream_stretches(const pdf::CosDocument& document, std::size_t from, BytesOutsideDocument& out) {
  const std::span<const std::uint8_t> bytes = document.bytes();
  for (const std::uint32_t number : named_object_streams(document)) {
    const std::optional<pdf::XrefEntry> where = pdf::find_xref_entry(document.xref(), number, bytes);
    const auto* in_use = where ? std::get_if<pdf::XrefInUse>(&*where) : nullptr;
    if (in_use == nullptr || in_use->offset < from) continue;
    const auto loaded = pdf::load_object_stream(document, number);
    if (!loaded || !*loaded || !(*loaded)->index.data) continue;
    const pdf::ObjectStreamIndex& index = (*loaded)->index;
    const std::span<const std::uint8_t> data(*index.data);
    std::vector<std::pair<std::size_t, std::size_t>> used;
    // The header: its pairs, comments among them aside.
    pdf::CosLexer header(data);
    for (std::size_t i = 0; i < 2 * index.entries.size() && pdf::parse_object(header); ++i) header.objects = 0;
    add_less_comments(data, 0, static_cast<std::size_t>(header.pos), used);
    // Each member whose object's entry names this stream, to the end of its
    // value as the reader parses it.
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
      if (!index.entries[i]) continue;
      const auto [member, offset] = *index.entries[i];
      const std::optional<pdf::XrefEntry> entry = pdf::find_xref_entry(document.xref(), member, bytes);
      const auto* compressed = entry ? std::get_if<pdf::XrefCompressed>(&*entry) : nullptr;
      if (compressed == nullptr || compressed->stream != number ||
          pdf::object_stream_member_offset(index, member, compressed->index) != offset) {
        continue;
      }
      pdf::CosLexer lexer(data, offset);
      if (!pdf::parse_object(lexer)) continue;
      add_less_comments(data, static_cast<std::size_t>(offset), static_cast<std::size_t>(lexer.pos), used);
    }
    count_unused_stretches(data, std::move(used), 0, data.size(), out);
  }
}

// The streams whose comments no reader shows: the contents of the
// document, each as the streams read as one (every page's, the parts of
// its array together, every form's, an annotation's appearance also
// without its Subtype, every tiling pattern's and every Type 3 glyph's that
// is an object of its own); the Type 1 font programs; the XMP metadata
// streams.
struct CommentHolders {
  std::vector<std::vector<CosObjectId>> contents;
  std::vector<CosObjectId> font_programs;
  std::vector<CosObjectId> metadata;
};
CommentHolders comment_holders(const pdf::CosDocument& document) {
  std::set<std::vector<CosObjectId>> contents;
  std::set<CosObjectId> font_programs, metadata;
  for (const content::PageEntry& page : content::list_pages(document)) {
    const CosObject* value = page.dictionary.get("Contents");
    if (value == nullptr) continue;
    const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    if (const CosObjectId* ref = value->as_reference(); ref != nullptr && resolved->as_stream() != nullptr) {
      contents.insert({*ref});
    } else if (const auto* parts = resolved->as_array()) {
      std::vector<CosObjectId> ids;
      for (const CosObject& part : *parts) {
        if (const CosObjectId* id = part.as_reference()) ids.push_back(*id);
      }
      if (!ids.empty()) contents.insert(std::move(ids));
    }
  }
  for (const DocumentAnnotation& annotation : collect_document_annotations(document).entries) {
    pdf::SharedObject holder;
    const CosDictionary* appearances = pdf::resolve_to_dictionary(document, annotation.dictionary.get("AP"), holder);
    for (const std::string_view key : {"N", "R", "D"}) {
      const CosObject* value = appearances != nullptr ? appearances->get(key) : nullptr;
      if (value == nullptr) continue;
      const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
      if (const CosObjectId* id = value->as_reference(); id != nullptr && resolved->as_stream() != nullptr) {
        contents.insert({*id});
        continue;
      }
      // One appearance for each state.
      if (const CosDictionary* states = resolved->as_dictionary()) {
        for (const pdf::DictEntry& e : states->entries()) {
          if (const CosObjectId* id = e.value.as_reference()) contents.insert({*id});
        }
      }
    }
  }
  // Every object, read through a walk: it keeps an object stream decoded
  // while members of it lie ahead, so that members alternating between
  // large streams do not decode them again for each member.
  pdf::ObjectIterator walk = pdf::iter_all_objects(document);
  while (const std::optional<std::uint32_t> next = walk.next()) {
    const std::uint32_t number = *next;
    if (number == 0) continue;
    const std::uint16_t generation = pdf::object_generation(document, number);
    const pdf::SharedObject object = pdf::get_object(walk.fork(), number, generation);
    const CosDictionary* d = object ? object->dictionary_or_stream_dict() : nullptr;
    if (d == nullptr) continue;
    if (const auto program = pdf::dict_get_reference(*d, "FontFile")) font_programs.insert(*program);
    if (const auto packet = pdf::dict_get_reference(*d, "Metadata")) metadata.insert(*packet);
    if (object->as_stream() != nullptr && pdf::dict_get_name(*d, "Type") == "Metadata") {
      metadata.insert(CosObjectId{number, generation});
    }
    if (object->as_stream() != nullptr &&
        (pdf::dict_get_name(*d, "Subtype") == "Form" || pdf::dict_get_integer(*d, "PatternType") == 1)) {
      contents.insert({CosObjectId{number, generation}});
    } else if (pdf::dict_get_name(*d, "Subtype") == "Type3") {
      pdf::SharedObject holder;
      if (const CosDictionary* procs = pdf::resolve_to_dictionary(document, d->get("CharProcs"), holder)) {
        for (const pdf::DictEntry& e : procs->entries()) {
          if (const CosObjectId* id = e.value.as_reference()) contents.insert({*id});
        }
      }
    }
  }
  return {{contents.begin(), contents.end()},
          {font_programs.begin(), font_programs.end()},
          {metadata.begin(), metadata.end()}};
}

// One content's streams decoded and joined, a newline after each, with
// where each stream's data starts and ends in the whole; none when one of
// them is no stream or does not decode to its end (rewritten from what
// decoded before damage, it would lose the rest).
struct JoinedContent {
  pdf::ByteBuffer data;
  std::vector<std::pair<std::size_t, std::size_t>> parts;
};
std::optional<JoinedContent> join_content(const pdf::CosDocument& document, std::span<const CosObjectId> ids) {
  JoinedContent joined;
  for (const CosObjectId& id : ids) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) return std::nullopt;
    auto data = pdf::decode_stream_whole(*stream, document.decode_limit());
    if (!data) return std::nullopt;
    const std::size_t start = joined.data.size();
    joined.data.insert(joined.data.end(), data->begin(), data->end());
    joined.parts.emplace_back(start, joined.data.size());
    joined.data.push_back('\n');
  }
  return joined;
}

// A stream of a content stored anew with `data`, compressed, its
// dictionary kept but for its length.
std::expected<void, RedactionError> store_content_stream(pdf::CosDocument& document,
                                                         const CosObjectId& id,
                                                         std::span<const std::uint8_t> data) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  CosDictionary dict = object->as_stream()->dict;
  pdf::dict_remove(dict, "Length");
  if (auto stored =
          pdf::replace_object(document, id.number, id.generation,
                              CosObject::stream(pdf::new_flate_stream(std::move(dict), data)));
      !stored) {
    return std::unexpected(RedactionError::from_pdf(stored.error()));
  }
  return {};
}

// The comments of one content stream's data that no writer puts there, as
// ranges from the "%" to the end of its line: those between operations and
// those among an operation's operands (strings read as strings, an inline
// image's data as its own). None when the data reads only in part (past the
// operation limit, an inline image whose end is uncertain): `unsure` says
// so when it holds a comment sign at all.
std::vector<std::pair<std::size_t, std::size_t>> content_comments(std::span<const std::uint8_t> data, bool& unsure) {
  unsure = false;
  std::vector<std::pair<std::size_t, std::size_t>> comments;
  if (std::find(data.begin(), data.end(), '%') == data.end()) return comments;
  const content::ParsedContent parsed = content::parse_content(data, {data.size()});
  if (parsed.truncated || parsed.uncertain_inline_images != 0) {
    unsure = true;
    return comments;
  }
  std::vector<std::pair<std::size_t, std::size_t>> used;
  for (const content::ContentOperation& operation : parsed.operations) {
    const auto start = static_cast<std::size_t>(operation.start), end = static_cast<std::size_t>(operation.end);
    if (operation.inline_image) {
      used.emplace_back(start, end);
    } else {
      add_less_comments(data, start, end, used);
    }
  }
  std::sort(used.begin(), used.end());
  const std::string_view text = text_of(data);
  std::size_t p = 0;
  const auto gap_to = [&](std::size_t next) {
    for (; p < next; ++p) {
      if (data[p] != '%') continue;
      std::size_t eol = p;
      while (eol < next && data[eol] != '\n' && data[eol] != '\r') ++eol;
      if (!is_writer_comment(text.substr(p, eol - p))) comments.emplace_back(p, eol);
      p = eol;
    }
  };
  for (const auto& [begin, end] : used) {
    if (begin > p) gap_to(begin);
    p = std::max(p, end);
  }
  gap_to(data.size());
  return comments;
}

// The comments of a Type 1 font program's clear text that no writer puts
// there. The program opens with comment lines by nature (its "%!" line,
// the structuring comments with its date and version, its copyright
// notes), and a font tool reads and shows them: those stay. After them,
// where the program's code starts, a comment is read by no reader and
// shown by no tool, save a definition put out of use as MetaType1 writes
// "%/UniqueID 0 def". The clear text ends where the stream's Length1 says,
// at "eexec" when it says nothing that fits (a program with neither is not
// read, nor one in the segments of a PFB file, whose markers are binary).
// "%/UniqueID N def": a definition MetaType1 puts out of use.
bool is_unused_definition(std::string_view line) {
  constexpr std::string_view unused_id = "%/UniqueID ";
  if (!line.starts_with(unused_id) || !line.ends_with(" def")) return false;
  line = line.substr(unused_id.size(), line.size() - unused_id.size() - 4);
  return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::pair<std::size_t, std::size_t>> font_program_comments(std::span<const std::uint8_t> data,
                                                                       std::optional<std::int64_t> clear_length) {
  if (data.empty() || data[0] == 0x80) return {};
  std::size_t end = data.size();
  if (clear_length && *clear_length > 0 && static_cast<std::uint64_t>(*clear_length) <= data.size()) {
    end = static_cast<std::size_t>(*clear_length);
  } else if (const std::size_t eexec = text_of(data).find("eexec"); eexec != std::string_view::npos) {
    end = eexec;
  } else {
    return {};
  }
  std::size_t p = 0;
  while (p < end && (pdf::is_pdf_whitespace(data[p]) || data[p] == '%')) {
    if (data[p] != '%') {
      ++p;
      continue;
    }
    while (p < end && data[p] != '\n' && data[p] != '\r') ++p;
  }
  std::vector<std::pair<std::size_t, std::size_t>> comments;
  for (const auto& comment : comments_in(data, p, end)) {
    if (!is_unused_definition(text_of(data).substr(comment.first, comment.second - comment.first))) {
      comments.push_back(comment);
    }
  }
  return comments;
}

// The encrypted part of a Type 1 font program (its Length2 bytes after the
// clear text), decrypted as the eexec operator does: r = 55665, c1 = 52845,
// c2 = 22719. A part whose first four bytes are hex digits is written in
// hex (white space between the digits).
constexpr std::uint16_t eexec_key = 55665;

// The fonts library's cipher, in place over the bytes.
void eexec_decrypt(pdf::ByteBuffer& bytes) {
  const std::string plain = fonts::type1_decrypt(text_of(bytes), eexec_key);
  std::copy(plain.begin(), plain.end(), bytes.begin());
}

void eexec_encrypt(pdf::ByteBuffer& bytes) {
  const std::string cipher = fonts::type1_encrypt(text_of(bytes), eexec_key);
  std::copy(cipher.begin(), cipher.end(), bytes.begin());
}

int hex_value(std::uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

// The encrypted part as cipher bytes; for a part in hex, the positions of
// its digits in the program too. None when a hex part holds anything but
// digits and white space.
struct EncryptedPart {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool hex = false;
  std::vector<std::size_t> digits;
  // Offsets in the decrypted bytes.
  std::vector<std::pair<std::size_t, std::size_t>> comments;
  // The decrypted text could not be read through and holds a comment sign.
  bool unsure = false;
};

std::optional<pdf::ByteBuffer> cipher_bytes(std::span<const std::uint8_t> data, EncryptedPart& part) {
  const std::span<const std::uint8_t> bytes = data.subspan(part.begin, part.end - part.begin);
  part.digits.clear();
  part.hex = bytes.size() >= 4 && std::all_of(bytes.begin(), bytes.begin() + 4, [](std::uint8_t b) { return hex_value(b) >= 0; });
  if (!part.hex) return pdf::ByteBuffer(bytes.begin(), bytes.end());
  pdf::ByteBuffer out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (pdf::is_pdf_whitespace(bytes[i])) continue;
    if (hex_value(bytes[i]) < 0) return std::nullopt;
    part.digits.push_back(part.begin + i);
  }
  if (part.digits.size() % 2 != 0) part.digits.pop_back();
  for (std::size_t i = 0; i < part.digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(hex_value(data[part.digits[i]]) * 16 + hex_value(data[part.digits[i + 1]])));
  }
  return out;
}

// The notes of the flex and hint replacement procedures that Adobe gave for
// OtherSubrs, which writers copy into the private part of their fonts as
// they stand.
bool is_other_subrs_note(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '.')) line.remove_suffix(1);
  for (const std::string_view note :
       {"% Copyright (c) 1987-1990 Adobe Systems Incorporated", "% All Rights Reserved",
        "% This code to be used for Flex and hint replacement", "% This code to be used for hint replacement only",
        "% Version 1.1"}) {
    if (line == note) return true;
  }
  return false;
}

// The comments of a Type 1 program's decrypted part, past its four bytes of
// lead: strings read as strings, and the binary data that follows "n RD "
// (the Subrs and the CharStrings, encrypted again, which are left as they
// are) skipped, under each name the part defines to read it. Reading stops
// at "closefile", where the interpreter stops. None when a byte no text
// holds lies outside such data.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> private_part_comments(
    std::span<const std::uint8_t> plain) {
  const std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
  std::set<std::string, std::less<>> readers = {"RD", "-|"};
  // "/name {string currentfile exch readstring pop} executeonly def"
  for (std::size_t at = text.find("readstring"); at != std::string_view::npos; at = text.find("readstring", at + 1)) {
    const std::size_t brace = text.rfind('{', at);
    const std::size_t slash = brace == std::string_view::npos ? brace : text.rfind('/', brace);
    if (slash == std::string_view::npos || at - slash > 64) continue;
    std::size_t e = slash + 1;
    while (e < brace && pdf::is_pdf_regular(plain[e])) ++e;
    if (e > slash + 1) readers.emplace(text.substr(slash + 1, e - slash - 1));
  }
  std::vector<std::pair<std::size_t, std::size_t>> comments;
  std::optional<std::uint64_t> count;
  for (std::size_t p = std::min<std::size_t>(4, plain.size()); p < plain.size();) {
    const std::uint8_t b = plain[p];
    if (pdf::is_pdf_whitespace(b)) {
      ++p;
      continue;
    }
    if (b < 0x20 || b > 0x7E) return std::nullopt;
    if (b == '%') {
      std::size_t eol = p;
      while (eol < plain.size() && plain[eol] != '\n' && plain[eol] != '\r') ++eol;
      const std::string_view line = text.substr(p, eol - p);
      if (!is_writer_comment(line) && !is_unused_definition(line) && !is_other_subrs_note(line)) {
        comments.emplace_back(p, eol);
      }
      p = eol;
      continue;
    }
    if (b == '(') {
      for (std::uint64_t depth = 0; p < plain.size(); ++p) {
        if (plain[p] == '\\') {
          ++p;
        } else if (plain[p] == '(') {
          ++depth;
        } else if (plain[p] == ')' && --depth == 0) {
          break;
        }
      }
      ++p;
      count.reset();
      continue;
    }
    if (pdf::is_pdf_delimiter(b)) {
      ++p;
      count.reset();
      continue;
    }
    std::size_t e = p;
    while (e < plain.size() && pdf::is_pdf_regular(plain[e])) ++e;
    const std::string_view token = text.substr(p, e - p);
    if (token == "closefile") break;
    if (count && readers.contains(token)) {
      // One space, then the data.
      p = static_cast<std::size_t>(std::min<std::uint64_t>(plain.size(), e + 1 + *count));
      count.reset();
      continue;
    }
    count.reset();
    if (token.size() <= 9 && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      count = std::stoull(std::string(token));
    }
    p = e;
  }
  return comments;
}

// The encrypted part of a program whose Length1 and Length2 fit its data,
// read for comments; none when there is no such part, or when it does not
// decrypt to a private dictionary.
std::optional<EncryptedPart> encrypted_part_comments(std::span<const std::uint8_t> data,
                                                     std::optional<std::int64_t> clear_length,
                                                     std::optional<std::int64_t> encrypted_length) {
  if (!clear_length || !encrypted_length || *clear_length <= 0 || *encrypted_length <= 0) return std::nullopt;
  const auto clear = static_cast<std::uint64_t>(*clear_length), encrypted = static_cast<std::uint64_t>(*encrypted_length);
  if (clear > data.size() || encrypted > data.size() - clear) return std::nullopt;
  EncryptedPart part;
  part.begin = static_cast<std::size_t>(clear);
  part.end = static_cast<std::size_t>(clear + encrypted);
  auto plain = cipher_bytes(data, part);
  if (!plain) return std::nullopt;
  eexec_decrypt(*plain);
  // Data that does not decrypt to a program's private dictionary is no
  // part this reader can tell anything of.
  const std::string_view text = text_of(*plain);
  if (text.find("/Private") == std::string_view::npos && text.find("/CharStrings") == std::string_view::npos) {
    return std::nullopt;
  }
  if (auto comments = private_part_comments(*plain)) {
    part.comments = std::move(*comments);
  } else {
    part.unsure = text.find('%', std::min<std::size_t>(4, text.size())) != std::string_view::npos;
  }
  return part;
}

// The program with the encrypted part's comments turned into spaces and the
// part encrypted again, its length and its form (binary or hex) kept.
void blank_encrypted_comments(pdf::ByteBuffer& data, EncryptedPart& part) {
  auto plain = cipher_bytes(data, part);
  if (!plain) return;
  eexec_decrypt(*plain);
  for (const auto& [begin, end] : part.comments) {
    std::fill(plain->begin() + static_cast<std::ptrdiff_t>(begin), plain->begin() + static_cast<std::ptrdiff_t>(end), ' ');
  }
  eexec_encrypt(*plain);
  if (!part.hex) {
    std::copy(plain->begin(), plain->end(), data.begin() + static_cast<std::ptrdiff_t>(part.begin));
    return;
  }
  const bool lower = std::any_of(part.digits.begin(), part.digits.end(), [&](std::size_t at) { return data[at] >= 'a'; });
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  for (std::size_t i = 0; i < plain->size(); ++i) {
    data[part.digits[2 * i]] = static_cast<std::uint8_t>(digits[(*plain)[i] >> 4]);
    data[part.digits[2 * i + 1]] = static_cast<std::uint8_t>(digits[(*plain)[i] & 15]);
  }
}


// A stream's data decoded; none when it is no stream or does not decode
// to its end.
std::optional<pdf::ByteBuffer> decoded_stream(const pdf::CosDocument& document, const CosObjectId& id,
                                              CosDictionary* dictionary = nullptr) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
  if (stream == nullptr) return std::nullopt;
  auto data = pdf::decode_stream_whole(*stream, document.decode_limit());
  if (!data) return std::nullopt;
  if (dictionary != nullptr) *dictionary = stream->dict;
  return std::move(*data);
}

// The comments of the font programs and the XMP packets, each with its
// stream and data.
struct StreamComments {
  CosObjectId id;
  CosDictionary dictionary;
  pdf::ByteBuffer data;
  std::vector<std::pair<std::size_t, std::size_t>> comments;
  bool metadata = false;
  // A space in the packet's encoding.
  std::string space = " ";
  // A Type 1 program's encrypted part.
  std::optional<EncryptedPart> encrypted;
  bool holds_any() const {
    return !comments.empty() || (encrypted && (!encrypted->comments.empty() || encrypted->unsure));
  }
};
std::vector<StreamComments> program_and_metadata_comments(const pdf::CosDocument& document,
                                                          const CommentHolders& holders) {
  std::vector<StreamComments> found;
  for (const bool metadata : {false, true}) {
    for (const CosObjectId& id : metadata ? holders.metadata : holders.font_programs) {
      StreamComments stream{id, {}, {}, {}, metadata};
      auto data = decoded_stream(document, id, &stream.dictionary);
      if (!data) continue;
      stream.data = std::move(*data);
      if (metadata) {
        PacketComments packet = xmp_packet_comments(text_of(stream.data));
        stream.comments = std::move(packet.ranges);
        stream.space = std::move(packet.space);
      } else {
        const std::optional<std::int64_t> clear = pdf::dict_get_integer(stream.dictionary, "Length1");
        stream.comments = font_program_comments(stream.data, clear);
        // The encrypted part, then the clear text after it (its zeros and
        // cleartomark).
        stream.encrypted =
            encrypted_part_comments(stream.data, clear, pdf::dict_get_integer(stream.dictionary, "Length2"));
        if (stream.encrypted) {
          for (const auto& comment : comments_in(stream.data, stream.encrypted->end, stream.data.size())) {
            stream.comments.push_back(comment);
          }
        }
      }
      if (stream.holds_any()) found.push_back(std::move(stream));
    }
  }
  return found;
}

// The comments of a content made of the streams `ids`, and whether it
// reads only in part; none when a stream of it cannot be read.
struct ContentComments {
  std::vector<std::pair<std::size_t, std::size_t>> comments;
  bool unsure = false;
};
std::optional<ContentComments> comments_of_content(const pdf::CosDocument& document, std::span<const CosObjectId> ids) {
  const std::optional<JoinedContent> joined = join_content(document, ids);
  if (!joined) return std::nullopt;
  ContentComments found;
  found.comments = content_comments(joined->data, found.unsure);
  return found;
}

// read(copy, ids) for each content of `contents`, several at a time. None
// stands for a content no thread read: the caller reads it.
template <typename Answer, typename Read>
std::vector<std::optional<Answer>> read_contents_on_threads(
    const pdf::CosDocument& document, std::span<const std::vector<CosObjectId>> contents,
    const Read& read) {
  return read_on_threads<Answer>(
      document, contents.size(), reading_threads(contents.size()),
      [&](pdf::CosDocument& copy, std::size_t i, std::size_t) { return read(copy, contents[i]); });
}

// The contents none of whose streams another content shares, by their
// place in `contents`: rewriting any other content leaves their data as
// it is, so they can be read ahead, several at a time.
std::vector<std::size_t> contents_apart(std::span<const std::vector<CosObjectId>> contents) {
  std::map<CosObjectId, std::size_t> uses;
  for (const std::vector<CosObjectId>& ids : contents) {
    for (const CosObjectId& id : ids) ++uses[id];
  }
  std::vector<std::size_t> apart;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const std::vector<CosObjectId>& ids = contents[i];
    if (std::all_of(ids.begin(), ids.end(), [&](const CosObjectId& id) { return uses[id] == 1; }))
      apart.push_back(i);
  }
  return apart;
}

// read(copy, ids) for each content of `contents` that shares no stream with
// another, several at a time, by its place in `contents`. None stands for
// one that shares a stream, and for one no thread read.
template <typename Answer, typename Read>
std::vector<std::optional<Answer>> read_contents_apart(
    const pdf::CosDocument& document, std::span<const std::vector<CosObjectId>> contents,
    const Read& read) {
  std::vector<std::optional<Answer>> out(contents.size());
  const std::vector<std::size_t> apart_at = contents_apart(contents);
  std::vector<std::vector<CosObjectId>> apart;
  for (const std::size_t i : apart_at) apart.push_back(contents[i]);
  auto answers = read_contents_on_threads<Answer>(document, apart, read);
  for (std::size_t k = 0; k < apart.size(); ++k) out[apart_at[k]] = std::move(answers[k]);
  return out;
}

// The comments of each content of `contents`, several at a time. None
// stands for a content no thread read (the caller reads it) and for one
// that cannot be read.
std::vector<std::optional<std::optional<ContentComments>>> comments_of_contents(
    const pdf::CosDocument& document, std::span<const std::vector<CosObjectId>> contents) {
  return read_contents_on_threads<std::optional<ContentComments>>(document, contents,
                                                                  comments_of_content);
}

// Each content, font program or XMP packet that holds such comments counts
// one stretch, with their bytes; a content whose data reads only in part
// and holds a comment sign counts one too.
void count_content_comments(const pdf::CosDocument& document, BytesOutsideDocument& out) {
  const CommentHolders holders = comment_holders(document);
  const auto add = [&](const std::vector<std::pair<std::size_t, std::size_t>>& comments) {
    ++out.unused_stretches;
    for (const auto& [begin, end] : comments) {
      out.unused_bytes = base::saturating_add<std::uint64_t>(out.unused_bytes, end - begin);
    }
  };
  auto read = comments_of_contents(document, holders.contents);
  for (std::size_t i = 0; i < holders.contents.size(); ++i) {
    if (!read[i]) read[i] = comments_of_content(document, holders.contents[i]);
    const std::optional<ContentComments>& found = *read[i];
    if (!found || (found->comments.empty() && !found->unsure)) continue;
    add(found->comments);
  }
  for (const StreamComments& stream : program_and_metadata_comments(document, holders)) {
    add(stream.comments);
    if (!stream.encrypted) continue;
    for (const auto& [begin, end] : stream.encrypted->comments) {
      out.unused_bytes = base::saturating_add<std::uint64_t>(out.unused_bytes, end - begin);
    }
  }
}
}  // namespace

namespace detail {

std::vector<std::vector<CosObjectId>> content_stream_lists(const pdf::CosDocument& document) {
  return comment_holders(document).contents;
}

}  // namespace detail

BytesOutsideDocument bytes_outside_document(const pdf::CosDocument& document) {
  const std::span<const std::uint8_t> bytes = document.bytes();
  const std::string_view text = text_of(bytes);
  // White space alone (a last newline, NUL padding to a block) says nothing.
  const auto holds_data = [&](std::size_t from, std::size_t to) {
    return std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::uint8_t b) { return !pdf::is_pdf_whitespace(b); });
  };
  BytesOutsideDocument outside;
  const std::uint64_t header = document.header_offset();
  if (header != 0 && header <= bytes.size() && holds_data(0, static_cast<std::size_t>(header))) {
    outside.before_header = header;
  }
  // The document ends with the "startxref N %%EOF" that follows the last of
  // its cross-reference sections in the file (a linearized file's newest
  // section is its first-page one, near the start): a later "startxref"
  // does not move that end, for the reader has not read what lies between.
  std::optional<std::size_t> end;
  for (const pdf::ChainLink& link : document.xref_links()) {
    const std::uint64_t at = link.relative_to_header ? base::saturating_add(link.offset, header) : link.offset;
    if (at >= text.size()) continue;
    const std::size_t keyword = text.find(startxref_keyword, static_cast<std::size_t>(at));
    if (keyword == std::string_view::npos) continue;
    const auto read = startxref_offset_after(bytes, keyword);
    if (!read) continue;
    end = std::max(end.value_or(0), end_marker_after(bytes, read->second).value_or(read->second));
  }
  // A file read from its object headers ends at its last end marker.
  if (!end && document.xref_links().empty()) {
    constexpr std::string_view marker = "%%EOF";
    if (const std::size_t last = text.rfind(marker); last != std::string_view::npos) end = last + marker.size();
  }
  // The end-of-line after the end marker is the marker's own: what lies
  // outside starts after it.
  if (end && *end < text.size() && text[*end] == '\r') ++*end;
  if (end && *end < text.size() && text[*end] == '\n') ++*end;
  if (end && holds_data(*end, text.size())) outside.after_end = text.size() - *end;
  // Between the header and the end, what no object, section or trailer of
  // the revision the reader uses takes: an object no section lists, a
  // comment. Earlier revisions are counted whole as such, so the stretches
  // are looked for after the last of them.
  if (end && !document.xref_links().empty() && header < *end) {
    const std::size_t from = std::max(static_cast<std::size_t>(header), earlier_revisions_in(document).end);
    count_unused_stretches(bytes, used_ranges(document, static_cast<std::size_t>(header)), from, *end, outside);
    count_object_stream_stretches(document, from, outside);
  }
  // And the comments inside the content streams, wherever they lie.
  count_content_comments(document, outside);
  return outside;
}

std::uint64_t count_earlier_revisions(const pdf::CosDocument& document) {
  return earlier_revisions_in(document).count;
}

std::expected<std::uint64_t, RedactionError> remove_content_comments(pdf::CosDocument& document) {
  std::uint64_t removed = 0;
  const CommentHolders holders = comment_holders(document);
  // A font program or an XMP packet keeps its length, each comment turned
  // into spaces: the clear text's Length1 and the packet's padding stay
  // true. A packet is stored without a filter, as PDF/A wants it.
  for (StreamComments& stream : program_and_metadata_comments(document, holders)) {
    // What cannot be read through is left; the survey after still counts it.
    if (stream.comments.empty() && stream.encrypted && stream.encrypted->comments.empty()) continue;
    for (const auto& [begin, end] : stream.comments) {
      for (std::size_t at = begin; at < end; ++at) {
        stream.data[at] = static_cast<std::uint8_t>(stream.space[(at - begin) % stream.space.size()]);
      }
    }
    if (stream.encrypted && !stream.encrypted->comments.empty()) blank_encrypted_comments(stream.data, *stream.encrypted);
    pdf::dict_remove(stream.dictionary, "Length");
    CosObject rewritten;
    if (stream.metadata) {
      pdf::dict_remove(stream.dictionary, "Filter");
      pdf::dict_remove(stream.dictionary, "DecodeParms");
      rewritten = CosObject::stream(pdf::new_stream(std::move(stream.dictionary), std::move(stream.data)));
    } else {
      rewritten = CosObject::stream(pdf::new_flate_stream(std::move(stream.dictionary), stream.data));
    }
    if (auto stored = pdf::replace_object(document, stream.id.number, stream.id.generation, std::move(rewritten));
        !stored) {
      return std::unexpected(RedactionError::from_pdf(stored.error()));
    }
    bump(removed);
  }
  // The contents whose streams no other content shares are told several
  // at a time whether they hold a comment. A content that shares a stream
  // is read after those before it have been rewritten.
  const std::vector<std::size_t> apart_at = contents_apart(holders.contents);
  std::vector<std::vector<CosObjectId>> apart;
  for (const std::size_t i : apart_at) apart.push_back(holders.contents[i]);
  std::vector<std::optional<bool>> holds_comments(holders.contents.size());
  {
    const auto read = comments_of_contents(document, apart);
    for (std::size_t k = 0; k < apart.size(); ++k) {
      if (read[k]) holds_comments[apart_at[k]] = *read[k] && !(*read[k])->comments.empty();
    }
  }
  for (std::size_t index = 0; index < holders.contents.size(); ++index) {
    if (holds_comments[index] == false) continue;
    const std::vector<CosObjectId>& ids = holders.contents[index];
    const std::optional<JoinedContent> joined = join_content(document, ids);
    if (!joined) continue;
    bool unsure = false;
    const auto comments = content_comments(joined->data, unsure);
    if (comments.empty()) continue;
    // Each stream without the comments that lie in it; a comment that runs
    // from one stream into the next leaves the content as it is.
    std::vector<pdf::ByteBuffer> rewritten(ids.size());
    bool whole = true;
    auto comment = comments.begin();
    for (std::size_t i = 0; i < ids.size() && whole; ++i) {
      const auto [start, end] = joined->parts[i];
      std::size_t copied = start;
      for (; comment != comments.end() && comment->first < end; ++comment) {
        if (comment->first < start || comment->second > end) {
          whole = false;
          break;
        }
        // The end of the comment's line stays, and with it the separation
        // it made between the tokens around it.
        rewritten[i].insert(rewritten[i].end(), joined->data.begin() + static_cast<std::ptrdiff_t>(copied),
                            joined->data.begin() + static_cast<std::ptrdiff_t>(comment->first));
        copied = comment->second;
      }
      rewritten[i].insert(rewritten[i].end(), joined->data.begin() + static_cast<std::ptrdiff_t>(copied),
                          joined->data.begin() + static_cast<std::ptrdiff_t>(end));
    }
    if (!whole || comment != comments.end()) continue;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (rewritten[i].size() == joined->parts[i].second - joined->parts[i].first) continue;
      if (auto stored = store_content_stream(document, ids[i], rewritten[i]); !stored) {
        return std::unexpected(stored.error());
      }
      bump(removed);
    }
  }
  return removed;
}

namespace {

// A JPEG picture written inline in a content (BI … ID … EI, its only
// filter DCT) whose file holds metadata: where its data lies in the
// content's data, when that can be told, and the file without it.
struct InlinePicture {
  std::optional<std::pair<std::size_t, std::size_t>> data;
  image::PictureWithoutMetadata stripped;
};

bool jpeg_alone(const CosDictionary& entries) {
  const CosObject* filter = entries.get("F");
  if (filter == nullptr) filter = entries.get("Filter");
  if (filter == nullptr) return false;
  if (const pdf::CosArray* filters = filter->as_array()) {
    if (filters->size() != 1) return false;
    filter = &(*filters)[0];
  }
  return filter->is_name("DCT") || filter->is_name("DCTDecode");
}

// Those of one content's data. A picture whose data cannot be placed
// exactly (the content reads only in part, its length is written in its
// entries) is found without a place: counted, and left.
std::vector<InlinePicture> inline_pictures(std::span<const std::uint8_t> data) {
  std::vector<InlinePicture> found;
  const std::string_view text = text_of(data);
  if (text.find("BI") == std::string_view::npos) return found;
  const content::ParsedContent parsed = content::parse_content(data, {data.size()});
  const bool sure = !parsed.truncated && parsed.uncertain_inline_images == 0;
  for (const content::ContentOperation& operation : parsed.operations) {
    if (!operation.inline_image || !jpeg_alone(operation.inline_image->entries)) continue;
    auto stripped = image::jpeg_without_metadata(operation.inline_image->data);
    if (!stripped) continue;
    InlinePicture picture{std::nullopt, std::move(*stripped)};
    const CosDictionary& entries = operation.inline_image->entries;
    const std::size_t bi = text.find("BI", static_cast<std::size_t>(operation.start));
    if (sure && entries.get("L") == nullptr && entries.get("Length") == nullptr &&
        bi != std::string_view::npos) {
      const auto span = content::probe_inline_image(data, bi);
      const std::span<const std::uint8_t> image = operation.inline_image->data;
      // The data as read may leave out the white space before EI.
      if (span && span->end == operation.end && span->data_end - span->data_start >= image.size() &&
          std::equal(image.begin(), image.end(),
                     data.begin() + static_cast<std::ptrdiff_t>(span->data_start))) {
        const auto from = static_cast<std::size_t>(span->data_start);
        picture.data = std::pair{from, from + image.size()};
      }
    }
    found.push_back(std::move(picture));
  }
  return found;
}

// How many of those a content holds; none when it cannot be read.
std::size_t inline_pictures_of_content(const pdf::CosDocument& document,
                                       std::span<const CosObjectId> ids) {
  const std::optional<JoinedContent> joined = join_content(document, ids);
  return joined ? inline_pictures(joined->data).size() : 0;
}

}  // namespace

std::uint64_t count_inline_pictures_with_metadata(const pdf::CosDocument& document) {
  const std::vector<std::vector<CosObjectId>> contents = comment_holders(document).contents;
  const auto read =
      read_contents_on_threads<std::size_t>(document, contents, inline_pictures_of_content);
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    n = add_saturating(n, read[i] ? *read[i] : inline_pictures_of_content(document, contents[i]));
  }
  return n;
}

std::expected<std::uint64_t, RedactionError> remove_inline_picture_metadata(
    pdf::CosDocument& document) {
  std::uint64_t changed = 0;
  const std::vector<std::vector<CosObjectId>> contents = comment_holders(document).contents;
  // The contents whose streams no other content shares are told several
  // at a time whether they hold such a picture: only those that do, and
  // those that share a stream, are read again below.
  const std::vector<std::optional<std::size_t>> held =
      read_contents_apart<std::size_t>(document, contents, inline_pictures_of_content);
  for (std::size_t index = 0; index < contents.size(); ++index) {
    if (held[index] == std::size_t{0}) continue;
    const std::vector<CosObjectId>& ids = contents[index];
    // Read as it is now: an earlier content may have rewritten a stream
    // this one shares.
    const std::optional<JoinedContent> joined = join_content(document, ids);
    if (!joined) continue;
    const std::vector<InlinePicture> pictures = inline_pictures(joined->data);
    if (pictures.empty()) continue;
    // Each stream with its pictures' files cut; a picture that cannot be
    // placed, or whose data runs from one stream into the next, stays.
    std::vector<pdf::ByteBuffer> rewritten(ids.size());
    std::vector<std::vector<std::uint8_t>> expected_files;
    auto picture = pictures.begin();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto [start, end] = joined->parts[i];
      std::size_t copied = start;
      for (; picture != pictures.end(); ++picture) {
        if (!picture->data) continue;
        const auto [from, to] = *picture->data;
        if (from >= end) break;
        if (from < start || to > end) continue;
        rewritten[i].insert(rewritten[i].end(),
                            joined->data.begin() + static_cast<std::ptrdiff_t>(copied),
                            joined->data.begin() + static_cast<std::ptrdiff_t>(from));
        rewritten[i].insert(rewritten[i].end(), picture->stripped.file.begin(),
                            picture->stripped.file.end());
        copied = to;
      }
      rewritten[i].insert(rewritten[i].end(),
                          joined->data.begin() + static_cast<std::ptrdiff_t>(copied),
                          joined->data.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // The content must read as before but for those files: the same
    // operations, each cut picture now its file without the metadata.
    pdf::ByteBuffer all;
    std::vector<std::uint64_t> ends;
    for (const pdf::ByteBuffer& part : rewritten) {
      all.insert(all.end(), part.begin(), part.end());
      all.push_back('\n');
      ends.push_back(all.size());
    }
    const content::ParsedContent before =
        content::parse_content(joined->data, {joined->data.size()});
    const content::ParsedContent after = content::parse_content(all, {all.size()});
    if (after.truncated || after.uncertain_inline_images != 0 || after.skipped != before.skipped ||
        after.operations.size() != before.operations.size()) {
      continue;
    }
    bool same = true;
    for (std::size_t k = 0; k < after.operations.size() && same; ++k) {
      const content::ContentOperation& a = before.operations[k];
      const content::ContentOperation& b = after.operations[k];
      same = a.op == b.op && a.inline_image.has_value() == b.inline_image.has_value();
      if (same && b.inline_image && b.inline_image->data != a.inline_image->data) {
        const auto cut = image::jpeg_without_metadata(a.inline_image->data);
        same = cut && cut->file == b.inline_image->data;
      }
    }
    if (!same) continue;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto [start, end] = joined->parts[i];
      if (rewritten[i].size() == end - start &&
          std::equal(rewritten[i].begin(), rewritten[i].end(),
                     joined->data.begin() + static_cast<std::ptrdiff_t>(start))) {
        continue;
      }
      if (auto stored = store_content_stream(document, ids[i], rewritten[i]); !stored) {
        return std::unexpected(stored.error());
      }
      bump(changed);
    }
  }
  return changed;
}

namespace {

// The property lists a content writes in place (`/Tag <<…>> BDC`, and the
// same with DP) that hold entries of another program: by operation, each
// with the list as it stays, and how many entries go. Such a list is read
// by no reader, and no walk of the document's objects meets it. `unsure`
// says the content reads only in part, so that what lies past may hold more.
struct InlineLists {
  content::ParsedContent parsed;
  std::vector<std::pair<std::size_t, CosDictionary>> lists;
  std::uint64_t entries = 0;
  bool unsure = false;
};

InlineLists inline_property_lists(std::span<const std::uint8_t> data) {
  InlineLists found;
  const std::string_view text = text_of(data);
  if (text.find("BDC") == std::string_view::npos && text.find("DP") == std::string_view::npos)
    return found;
  found.parsed = content::parse_content(data, {data.size()});
  found.unsure = found.parsed.truncated || found.parsed.uncertain_inline_images != 0;
  for (std::size_t i = 0; i < found.parsed.operations.size(); ++i) {
    const content::ContentOperation& operation = found.parsed.operations[i];
    if (operation.inline_image || (operation.op != "BDC" && operation.op != "DP") ||
        operation.operands.size() < 2) {
      continue;
    }
    const CosDictionary* list = operation.operands.back().as_dictionary();
    if (list == nullptr) continue;
    CosDictionary kept = *list;
    std::uint64_t foreign = 0;
    for (const pdf::DictEntry& e : list->entries()) {
      if (property_list_entry_kept(*list, e.key)) continue;
      pdf::dict_remove(kept, e.key);
      bump(foreign);
    }
    if (foreign == 0) continue;
    found.entries = add_saturating(found.entries, foreign);
    found.lists.emplace_back(i, std::move(kept));
  }
  return found;
}

// How many such entries a content holds, one more when it reads only in
// part; none when it cannot be read.
std::uint64_t inline_list_entries_of_content(const pdf::CosDocument& document,
                                             std::span<const CosObjectId> ids) {
  const std::optional<JoinedContent> joined = join_content(document, ids);
  if (!joined) return 0;
  const InlineLists found = inline_property_lists(joined->data);
  return add_saturating(found.entries, found.unsure ? 1 : 0);
}

}  // namespace

std::uint64_t count_inline_property_list_entries(const pdf::CosDocument& document) {
  const std::vector<std::vector<CosObjectId>> contents = comment_holders(document).contents;
  const auto read =
      read_contents_on_threads<std::uint64_t>(document, contents, inline_list_entries_of_content);
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    n = add_saturating(n,
                       read[i] ? *read[i] : inline_list_entries_of_content(document, contents[i]));
  }
  return n;
}

std::expected<std::uint64_t, RedactionError> remove_inline_property_list_entries(
    pdf::CosDocument& document) {
  std::uint64_t removed = 0;
  const std::vector<std::vector<CosObjectId>> contents = comment_holders(document).contents;
  // The contents whose streams no other content shares are told several
  // at a time whether they hold such a list: only those that do, and those
  // that share a stream, are read again below.
  const std::vector<std::optional<std::uint64_t>> held =
      read_contents_apart<std::uint64_t>(document, contents, inline_list_entries_of_content);
  for (std::size_t index = 0; index < contents.size(); ++index) {
    if (held[index] == std::uint64_t{0}) continue;
    const std::vector<CosObjectId>& ids = contents[index];
    // Read as it is now: an earlier content may have rewritten a stream
    // this one shares.
    const std::optional<JoinedContent> joined = join_content(document, ids);
    if (!joined) continue;
    const InlineLists found = inline_property_lists(joined->data);
    if (found.lists.empty()) continue;
    // Each stream with its lists written anew; an operation that runs from
    // one stream into the next stays as it is, and the survey after the
    // removal still counts it.
    std::vector<pdf::ByteBuffer> rewritten(ids.size());
    std::vector<bool> changed(ids.size(), false);
    auto list = found.lists.begin();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto [start, end] = joined->parts[i];
      std::size_t copied = start;
      for (; list != found.lists.end(); ++list) {
        const content::ContentOperation& operation = found.parsed.operations[list->first];
        const auto from = static_cast<std::size_t>(operation.start),
                   to = static_cast<std::size_t>(operation.end);
        if (from >= end) break;
        if (from < start || to > end) continue;
        rewritten[i].insert(rewritten[i].end(),
                            joined->data.begin() + static_cast<std::ptrdiff_t>(copied),
                            joined->data.begin() + static_cast<std::ptrdiff_t>(from));
        write_with_property_list(operation, list->second, rewritten[i]);
        copied = to;
        changed[i] = true;
      }
      rewritten[i].insert(rewritten[i].end(),
                          joined->data.begin() + static_cast<std::ptrdiff_t>(copied),
                          joined->data.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // The content must read as before but for those lists: the same
    // operations, each list written anew now as it stays.
    pdf::ByteBuffer all;
    for (const pdf::ByteBuffer& part : rewritten) {
      all.insert(all.end(), part.begin(), part.end());
      all.push_back('\n');
    }
    const content::ParsedContent after = content::parse_content(all, {all.size()});
    const std::vector<content::ContentOperation>& before = found.parsed.operations;
    bool same = !after.truncated && after.skipped == found.parsed.skipped &&
                after.operations.size() == before.size();
    for (std::size_t k = 0; k < before.size() && same; ++k) {
      same = before[k].op == after.operations[k].op &&
             before[k].operands.size() == after.operations[k].operands.size();
    }
    if (!same) continue;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (!changed[i]) continue;
      if (auto stored = store_content_stream(document, ids[i], rewritten[i]); !stored) {
        return std::unexpected(stored.error());
      }
      bump(removed);
    }
  }
  return removed;
}

}  // namespace varnosta::redact
