#include "organize/object_remap.hpp"

#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include "pdf/security_handler.hpp"

#include <fmt/format.h>

namespace varnosta::organize {
namespace {

using namespace detail;

// Destinations are followed through at most four indirections.
constexpr std::uint32_t destination_hop_limit = 5;

// One level of copy depth for as long as it lives.
class DepthLevel {
 public:
  explicit DepthLevel(std::uint64_t& depth) : depth_(depth) { ++depth_; }
  ~DepthLevel() {
    if (depth_ > 0) --depth_;
  }
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;

 private:
  std::uint64_t& depth_;
};

bool is_annotation(const CosDictionary& dict) {
  if (const CosObject* type = dict.get("Type")) return type->is_name("Annot");
  return dict.get("Subtype") != nullptr && dict.get("Rect") != nullptr;
}

bool is_form_field(const CosDictionary& dict) {
  return dict.get("FT") != nullptr || (dict.get("T") != nullptr && dict.get("Kids") != nullptr);
}

bool is_field_action(const CosDictionary& dict) {
  const CosObject* s = dict.get("S");
  return s != nullptr && (s->is_name("Hide") || s->is_name("ResetForm") || s->is_name("SubmitForm"));
}

// The elements an entry lists: the elements of the array it resolves to,
// or (when a single value counts) the value as it stands.
CosArray listed_values(const pdf::CosDocument& document, const CosObject& value,
                       bool single_value_counts) {
  const Held resolved = resolve_held(document, &value);
  if (const CosArray* array = resolved.array()) return *array;
  if (single_value_counts) return {value};
  return {};
}

// Non-references stay; a reference stays only when the kept set holds it.
CosArray keep_listed_references(const CosArray& items, const ObjectIdSet& kept) {
  CosArray out;
  for (const CosObject& item : items) {
    const CosObjectId* id = item.as_reference();
    if (id == nullptr || kept.contains(*id)) out.push_back(item);
  }
  return out;
}

OrganizeResult<CosDictionary> copy_dictionary_entries(ObjectRemap& remap, pdf::CosDocument& target,
                                                      const CosDictionary& dict,
                                                      std::optional<CosObjectId> own_id) {
  const bool annotation = is_annotation(dict);
  const bool field = is_form_field(dict);
  const bool action = is_field_action(dict);
  const CosObject* subtype = dict.get("Subtype");
  const bool popup = subtype != nullptr && subtype->is_name("Popup");
  const pdf::CosDocument& source = *remap.source;
  CosDictionary out;
  for (const pdf::DictEntry& entry : dict.entries()) {
    const std::string& key = entry.key;
    if (annotation && (key == "StructParent" || key == "P")) continue;
    // A reply to a comment of a page left behind, or a pop-up of one, would
    // bring that comment (its text, its own pop-up) along as an object no
    // page shows: the reply stands alone, the pop-up has no parent.
    if (annotation && (key == "IRT" || (popup && key == "Parent")) && remap.kept_objects) {
      const CosObjectId* aimed = entry.value.as_reference();
      if (aimed != nullptr && !remap.kept_objects->contains(*aimed)) {
        if (key == "IRT") ++remap.left_behind.replies;
        continue;
      }
    }
    if (annotation && (key == "A" || key == "Dest")) {
      pdf::dict_set(out, key, pdf::clone_object(entry.value));
      continue;
    }
    OrganizeResult<CosObject> copied;
    if (field && key == "Kids" && remap.kept_objects) {
      copied = copy_page_objects(
          remap, target,
          CosObject::array(keep_listed_references(listed_values(source, entry.value, false),
                                                  *remap.kept_objects)));
    } else if (action && (key == "T" || key == "Fields") && remap.kept_objects) {
      const CosArray listed = listed_values(source, entry.value, true);
      CosArray kept = keep_listed_references(listed, *remap.kept_objects);
      // A Hide whose every target stayed behind hides nothing now.
      if (key == "T" && kept.empty() && !listed.empty()) ++remap.left_behind.empty_hides;
      copied = copy_page_objects(remap, target, CosObject::array(std::move(kept)));
    } else {
      copied = copy_page_objects(remap, target, entry.value);
    }
    if (!copied) return std::unexpected(std::move(copied.error()));
    pdf::dict_set(out, key, std::move(*copied));
  }
  if (own_id) {
    if (annotation) remap.copied_annotations.push_back(*own_id);
    if (field && dict.get("Parent") == nullptr) remap.copied_root_fields.push_back(*own_id);
  }
  return out;
}

}  // namespace

ObjectRemap::ObjectRemap(const pdf::CosDocument& source_document, ObjectIdMap pages,
                         std::shared_ptr<const ObjectIdSet> kept)
    : source(&source_document), page_map(std::move(pages)), kept_objects(std::move(kept)) {}

std::vector<pdf::UnreadObject> placed_unread_objects(const pdf::CosDocument& source,
                                                     std::vector<pdf::UnreadObject> unread) {
  std::vector<pdf::UnreadObject> once;
  IdSet seen;
  for (pdf::UnreadObject& u : unread) {
    if (!already_visited(seen, u.id)) once.push_back(std::move(u));
  }
  pdf::place_unread_objects(source, once);
  return once;
}

std::uint32_t insert_new_object(pdf::CosDocument& document, CosObject object) {
  return pdf::add_new_object(document, std::move(object)).number;
}

namespace {

// A cut action told once: by its source id when it is an indirect object.
void count_cut_action(ObjectRemap& remap, const CosObject& value) {
  if (const CosObjectId* id = value.as_reference();
      id != nullptr && !remap.left_behind.counted.insert(*id).second) {
    return;
  }
  ++remap.left_behind.field_actions;
}

// A scratch state for copying one value: the state's source and kept
// objects, `pages` as its page map, and the state's object map and tally
// borrowed for as long as it lives.
class ScratchRemap {
 public:
  ScratchRemap(ObjectRemap& owner, ObjectIdMap pages)
      : owner_(owner), scratch_(*owner.source, std::move(pages), owner.kept_objects) {
    scratch_.object_map = std::move(owner_.object_map);
    scratch_.left_behind = std::move(owner_.left_behind);
    scratch_.unread = std::move(owner_.unread);
    scratch_.holder = owner_.holder;
  }
  ~ScratchRemap() {
    owner_.object_map = std::move(scratch_.object_map);
    owner_.left_behind = std::move(scratch_.left_behind);
    owner_.unread = std::move(scratch_.unread);
  }
  ScratchRemap(const ScratchRemap&) = delete;
  ScratchRemap& operator=(const ScratchRemap&) = delete;
  ObjectRemap& get() { return scratch_; }

 private:
  ObjectRemap& owner_;
  ObjectRemap scratch_;
};

}  // namespace

bool is_cut_action(const ObjectRemap& remap, const CosObject& value) {
  if (!remap.kept_objects) return false;
  const pdf::CosDocument& source = *remap.source;
  Held examined;
  if (const CosObjectId* id = value.as_reference()) {
    if (remap.object_map.contains(*id)) return false;
    examined = resolve_held(source, &value);
  } else if (value.as_dictionary() != nullptr) {
    examined = Held{nullptr, &value};
  } else {
    return false;
  }
  const CosDictionary* dict = examined.dict();
  if (dict == nullptr) return false;
  const CosObject* s = dict->get("S");
  if (s == nullptr || !(s->is_name("SubmitForm") || s->is_name("ResetForm"))) return false;
  if (const auto flags = pdf::dict_get_integer(*dict, "Flags"); flags && (*flags & 1) != 0) {
    return false;
  }
  const CosObject* fields = dict->get("Fields");
  if (fields == nullptr) return false;
  const CosArray listed = listed_values(source, *fields, true);
  if (listed.empty()) return false;
  for (const CosObject& item : listed) {
    const CosObjectId* id = item.as_reference();
    if (id == nullptr || remap.kept_objects->contains(*id)) return false;
  }
  return true;
}

OrganizeResult<CosObject> copy_page_objects(ObjectRemap& remap, pdf::CosDocument& target,
                                            const CosObject& object,
                                            std::optional<CosObjectId> own_id) {
  switch (object.kind()) {
    case pdf::CosKind::Array:
    case pdf::CosKind::Dictionary:
    case pdf::CosKind::Stream:
    case pdf::CosKind::Reference:
      break;
    default:
      return pdf::clone_object(object);
  }
  if (is_cut_action(remap, object)) {
    count_cut_action(remap, object);
    return CosObject::null();
  }
  if (remap.depth >= copy_depth_limit) {
    return std::unexpected(OrganizeError::with_message(fmt::format(
        "the pages refer to objects nested more than {} levels deep", copy_depth_limit)));
  }
  DepthLevel level(remap.depth);
  if (const CosArray* array = object.as_array()) {
    CosArray out;
    out.reserve(array->size());
    for (const CosObject& item : *array) {
      auto copied = copy_page_objects(remap, target, item);
      if (!copied) return copied;
      out.push_back(std::move(*copied));
    }
    return CosObject::array(std::move(out));
  }
  if (const CosDictionary* dict = object.as_dictionary()) {
    auto copied = copy_dictionary_entries(remap, target, *dict, own_id);
    if (!copied) return std::unexpected(std::move(copied.error()));
    return CosObject::dictionary(std::move(*copied));
  }
  if (const pdf::CosStream* stream = object.as_stream()) {
    if (pdf::stream_key_unavailable(*remap.source, *stream)) {
      return std::unexpected(OrganizeError::with_message(
          "an attached file is encrypted and the document was opened without its password: open "
          "it with the password to copy it"));
    }
    auto dict = copy_dictionary_entries(remap, target, stream->dict, std::nullopt);
    if (!dict) return std::unexpected(std::move(dict.error()));
    return CosObject::stream(pdf::CosStream{std::move(*dict), stream->data});
  }
  auto id = copy_referenced_object(remap, target, *object.as_reference());
  if (!id) return std::unexpected(std::move(id.error()));
  return CosObject::reference(id->number, id->generation);
}

OrganizeResult<CosObjectId> copy_referenced_object(ObjectRemap& remap, pdf::CosDocument& target,
                                                   CosObjectId source_id) {
  if (const auto found = remap.object_map.find(source_id); found != remap.object_map.end()) {
    return found->second;
  }
  // A page that comes over is named by its copy (a field's /P, a tag's
  // /Pg): copied again it would be a second, hidden page with all it holds.
  if (const auto page = remap.page_map.find(source_id); page != remap.page_map.end()) return page->second;
  const CosObjectId new_id{insert_new_object(target, CosObject::null()), 0};
  remap.object_map.emplace(source_id, new_id);
  auto loaded = pdf::get_object_by_id(*remap.source, source_id.number, source_id.generation);
  if (!loaded) {
    remap.unread.push_back(
        pdf::unread_object(*remap.source, source_id, remap.holder, loaded.error().text()));
    return new_id;
  }
  const SharedObject object = std::move(*loaded);
  if (const CosDictionary* dict = object->dictionary_or_stream_dict()) {
    const CosObject* type = dict->get("Type");
    if (type != nullptr && type->is_name("OCG")) remap.copied_ocgs.emplace_back(source_id, new_id);
  }
  OrganizeResult<CosObject> copied;
  {
    const CopiedFrom held(remap, source_id.number);
    copied = copy_page_objects(remap, target, *object, new_id);
  }
  if (!copied) return std::unexpected(std::move(copied.error()));
  pdf::set_object(target, new_id.number, new_id.generation, std::move(*copied));
  return new_id;
}

namespace {

// The source's page at a place counted from 0. Destinations of links within
// a file should name their page by reference, but some producers write its
// number, as for a page of another file, and readers follow it.
std::optional<CosObjectId> source_page_at(ObjectRemap& remap, std::int64_t number) {
  if (!remap.source_pages) {
    std::vector<CosObjectId> pages;
    if (auto listed = list_page_refs(*remap.source)) {
      pages.reserve(listed->size());
      for (const PageEntry& entry : *listed) pages.push_back(entry.id);
    }
    remap.source_pages = std::make_shared<const std::vector<CosObjectId>>(std::move(pages));
  }
  if (number < 0 || static_cast<std::uint64_t>(number) >= remap.source_pages->size()) return std::nullopt;
  return (*remap.source_pages)[static_cast<std::size_t>(number)];
}

}  // namespace

namespace {

// A destination's explicit array with the source page it names: names,
// dictionaries and references followed (at most four indirections); nothing
// when it names no page.
struct AimedPage {
  Held array;
  CosObjectId page;
};

std::optional<AimedPage> destination_page(ObjectRemap& remap, const CosObject& value,
                                          std::uint32_t hops) {
  const pdf::CosDocument& source = *remap.source;
  Held current{nullptr, &value};
  for (;; ++hops) {
    if (hops >= destination_hop_limit) return std::nullopt;
    if (const CosDictionary* dict = current->as_dictionary()) {
      const CosObject* d = dict->get("D");
      if (d == nullptr) return std::nullopt;
      current = Held{current.holder, d};
      continue;
    }
    std::optional<std::string_view> name;
    if (const pdf::CosString* s = current->as_string()) name = s->bytes;
    if (const pdf::CosName* n = current->as_name()) name = n->bytes;
    if (name) {
      if (!remap.named_destinations) {
        remap.named_destinations = std::make_shared<const NamedDestinations>(source);
      }
      std::optional<CosObject> found = remap.named_destinations->find(*name);
      if (!found) return std::nullopt;
      SharedObject held = pdf::share_object(std::move(*found));
      const CosObject* raw = held.get();
      current = Held{std::move(held), raw};
      continue;
    }
    if (current->as_reference() != nullptr) {
      current = resolve_held(source, current.value);
      continue;
    }
    const CosArray* array = current.array();
    if (array == nullptr || array->empty()) return std::nullopt;
    std::optional<CosObjectId> page;
    if (const CosObjectId* ref = (*array)[0].as_reference()) {
      page = *ref;
    } else if (const std::int64_t* number = (*array)[0].as_integer()) {
      page = source_page_at(remap, *number);
    }
    if (!page) return std::nullopt;
    return AimedPage{std::move(current), *page};
  }
}

// Whether a destination that could not be re-aimed named a page of the
// source that was not copied (rather than leading nowhere already).
bool aims_at_page_left_behind(ObjectRemap& remap, const CosObject& value) {
  const std::optional<AimedPage> aimed = destination_page(remap, value, 0);
  if (!aimed || remap.page_map.contains(aimed->page)) return false;
  const SharedObject page =
      pdf::get_object(*remap.source, aimed->page.number, aimed->page.generation);
  const CosDictionary* dict = page ? page->as_dictionary() : nullptr;
  const CosObject* type = dict != nullptr ? dict->get("Type") : nullptr;
  return type != nullptr && type->is_name("Page");
}

}  // namespace

std::optional<CosObject> rewrite_destination(ObjectRemap& remap, const CosObject& value,
                                             std::uint32_t hops) {
  const std::optional<AimedPage> aimed = destination_page(remap, value, hops);
  if (!aimed) return std::nullopt;
  const auto mapped = remap.page_map.find(aimed->page);
  if (mapped == remap.page_map.end()) return std::nullopt;
  CosArray out = pdf::clone_objects(*aimed->array.array());
  out[0] = CosObject::reference(mapped->second.number, mapped->second.generation);
  return CosObject::array(std::move(out));
}

namespace {

// The actions that follow a copied annotation's action (its /Next: one
// action or an array of them), copied for the target. A jump in the chain
// is aimed at the copy of its page, and one to a page that does not come
// over is left out with what follows it kept: copied as it stands, its
// destination would bring the source's page, and through it the whole
// page tree, along as hidden objects. Other entries are copied as the
// pages' objects are.
OrganizeResult<CosObject> copy_following_actions(ObjectRemap& remap, pdf::CosDocument& target, const CosObject& next,
                                                 int depth = 0) {
  constexpr int chain_limit = 64;
  if (depth > chain_limit) return CosObject::null();
  const pdf::CosDocument& source = *remap.source;
  const Held held = resolve_held(source, &next);
  if (!held) return CosObject::null();
  if (const CosArray* list = held.array()) {
    CosArray out;
    for (const CosObject& item : *list) {
      auto copied = copy_following_actions(remap, target, item, depth + 1);
      if (!copied) return copied;
      if (!copied->is_null()) out.push_back(std::move(*copied));
    }
    if (out.empty()) return CosObject::null();
    return out.size() == 1 ? std::move(out.front()) : CosObject::array(std::move(out));
  }
  const CosDictionary* action = held->as_dictionary();
  if (action == nullptr) return CosObject::null();
  if (is_cut_action(remap, next)) {
    count_cut_action(remap, next);
    return CosObject::null();
  }
  const CosObject* s = action->get("S");
  const bool go_to = s != nullptr && s->is_name("GoTo");
  if (!go_to && action->get("Next") == nullptr) {
    // Nothing in it to aim: copied as it stands, an object the source
    // shares stays one object.
    ScratchRemap scratch(remap, remap.page_map);
    return copy_page_objects(scratch.get(), target, next);
  }
  CosDictionary out;
  if (go_to) {
    const CosObject* d = action->get("D");
    std::optional<CosObject> aimed = d != nullptr ? rewrite_destination(remap, *d) : std::nullopt;
    if (!aimed) {
      const CosObject* after = action->get("Next");
      return after != nullptr ? copy_following_actions(remap, target, *after, depth + 1) : CosObject::null();
    }
    pdf::dict_set(out, "D", std::move(*aimed));
  }
  for (const pdf::DictEntry& e : action->entries()) {
    if (e.key == "Next" || (go_to && e.key == "D")) continue;
    OrganizeResult<CosObject> copied;
    {
      ScratchRemap scratch(remap, remap.page_map);
      copied = copy_page_objects(scratch.get(), target, e.value);
    }
    if (!copied) return copied;
    pdf::dict_set(out, e.key, std::move(*copied));
  }
  if (const CosObject* after = action->get("Next")) {
    auto copied = copy_following_actions(remap, target, *after, depth + 1);
    if (!copied) return copied;
    if (!copied->is_null()) pdf::dict_set(out, "Next", std::move(*copied));
  }
  return CosObject::dictionary(std::move(out));
}

}  // namespace

OrganizeResult<void> fix_copied_annotations(ObjectRemap& remap, pdf::CosDocument& target,
                                            const ObjectIdMap& annotation_pages) {
  const std::vector<CosObjectId> annotations = std::exchange(remap.copied_annotations, {});
  const pdf::CosDocument& source = *remap.source;
  for (const CosObjectId& id : annotations) {
    CosObject object = *load(target, id);
    CosDictionary* dict = object.as_dictionary();
    if (dict == nullptr) continue;
    std::optional<ObjectRemap::LeftBehind> counted_before;
    if (remap.repeated_copies.contains(id)) counted_before = remap.left_behind;
    if (const auto page = annotation_pages.find(id); page != annotation_pages.end()) {
      pdf::dict_set(*dict, "P", CosObject::reference(page->second.number, page->second.generation));
    }
    if (const CosObject* dest = dict->get("Dest")) {
      const SharedObject resolved = pdf::resolve_object(source, *dest);
      if (std::optional<CosObject> aimed = rewrite_destination(remap, *resolved)) {
        pdf::dict_set(*dict, "Dest", std::move(*aimed));
      } else {
        if (aims_at_page_left_behind(remap, *resolved)) ++remap.jumps_left_behind;
        pdf::dict_remove(*dict, "Dest");
      }
    }
    if (const CosObject* stored = dict->get("A")) {
      const CosObject action_value = *stored;
      const Held action = resolve_held(source, &action_value);
      const CosDictionary* action_dict = action->as_dictionary();
      if (action_dict == nullptr) {
        // Kept as it is, it would name an object of the source.
        pdf::dict_remove(*dict, "A");
      } else if (const CosObject* s = action_dict->get("S"); s != nullptr && s->is_name("GoTo")) {
        std::optional<CosObject> aimed;
        if (const CosObject* d = action_dict->get("D")) aimed = rewrite_destination(remap, *d);
        if (aimed) {
          CosDictionary go_to;
          pdf::dict_set(go_to, "S", CosObject::name("GoTo"));
          pdf::dict_set(go_to, "D", std::move(*aimed));
          // The actions that follow the jump come along with it.
          if (const CosObject* next = action_dict->get("Next")) {
            auto copied = copy_following_actions(remap, target, *next);
            if (!copied) return std::unexpected(std::move(copied.error()));
            if (!copied->is_null()) pdf::dict_set(go_to, "Next", std::move(*copied));
          }
          pdf::dict_set(*dict, "A", CosObject::dictionary(std::move(go_to)));
        } else {
          const CosObject* d = action_dict->get("D");
          if (d != nullptr && aims_at_page_left_behind(remap, *d)) ++remap.jumps_left_behind;
          pdf::dict_remove(*dict, "A");
        }
      } else if (is_cut_action(remap, action_value)) {
        count_cut_action(remap, action_value);
        pdf::dict_remove(*dict, "A");
      } else if (action_dict->get("Next") != nullptr) {
        // Jumps may follow it.
        auto copied = copy_following_actions(remap, target, action_value);
        if (!copied) return std::unexpected(std::move(copied.error()));
        if (copied->is_null()) {
          pdf::dict_remove(*dict, "A");
        } else {
          pdf::dict_set(*dict, "A", std::move(*copied));
        }
      } else {
        OrganizeResult<CosObject> copied;
        {
          ScratchRemap scratch(remap, {});
          copied = copy_page_objects(scratch.get(), target, action_value);
        }
        if (!copied) return std::unexpected(std::move(copied.error()));
        pdf::dict_set(*dict, "A", std::move(*copied));
      }
    }
    if (counted_before) remap.left_behind = std::move(*counted_before);
    pdf::set_object(target, id.number, id.generation, std::move(object));
  }
  return {};
}

}  // namespace varnosta::organize
