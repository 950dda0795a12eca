#include "sign/changes.hpp"

#include "content/annotation_appearance.hpp"
#include "content/pages.hpp"
#include "organize/attachments.hpp"
#include "pdf/revision_queries.hpp"
#include "pdf/text_string.hpp"
#include "sign/listing.hpp"
#include "sign/readers.hpp"
#include "sign/report_descriptions.hpp"

#include "covered_content.hpp"
#include "field_locks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace varnosta::sign {
namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosDocument;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;
namespace category = change_category;

using IdList = std::vector<CosObjectId>;

using detail::dict_of;

bool name_is(const CosDictionary& dict, std::string_view key, std::string_view value) {
  const auto name = pdf::dict_get_name(dict, key);
  return name && *name == value;
}

// The catalog of a document (a dictionary or a stream's dictionary) through
// the trailer's Root reference.
SharedObject catalog_object(const CosDocument& document) {
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return nullptr;
  SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  return catalog->dictionary_or_stream_dict() != nullptr ? catalog : nullptr;
}

std::optional<CosDictionary> resolve_dictionary(const CosDocument& document, const CosObject* value) {
  if (value == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  return pdf::clone_optional_dictionary(resolved->dictionary_or_stream_dict());
}

// --- comparison primitives -------------------------------------------------

std::vector<const pdf::DictEntry*> sorted_entries(const CosDictionary& dict,
                                                  std::initializer_list<std::string_view> excluded) {
  std::vector<const pdf::DictEntry*> entries;
  entries.reserve(dict.entries().size());
  for (const pdf::DictEntry& entry : dict.entries()) {
    if (std::find(excluded.begin(), excluded.end(), entry.key) != excluded.end()) continue;
    entries.push_back(&entry);
  }
  std::sort(entries.begin(), entries.end(),
            [](const pdf::DictEntry* a, const pdf::DictEntry* b) { return a->key < b->key; });
  return entries;
}

std::optional<IdList> reference_list_if_all(const CosArray& array) {
  IdList ids;
  ids.reserve(array.size());
  for (const CosObject& element : array) {
    const CosObjectId* id = element.as_reference();
    if (id == nullptr) return std::nullopt;
    ids.push_back(*id);
  }
  return ids;
}

IdList array_reference_list(const CosArray& array) {
  IdList ids;
  for (const CosObject& element : array) {
    if (const CosObjectId* id = element.as_reference()) ids.push_back(*id);
  }
  return ids;
}

IdList optional_array_references(const CosDocument& document, const CosObject* value) {
  if (value == nullptr) return {};
  const SharedObject resolved = pdf::resolve_object(document, *value);
  const CosArray* array = resolved->as_array();
  return array != nullptr ? array_reference_list(*array) : IdList{};
}

std::optional<IdList> budgeted_array_references(const CosDocument& document, const CosObject* value,
                                                std::uint64_t& budget) {
  if (value == nullptr) return IdList{};
  SharedObject holder;
  const CosArray* array = value->as_array();
  if (const CosObjectId* id = value->as_reference()) {
    holder = pdf::get_object(document, id->number, id->generation);
    array = holder->as_array();
    if (array == nullptr) return IdList{};
  }
  if (array == nullptr) return IdList{};
  if (budget < array->size()) return std::nullopt;
  budget -= array->size();
  return array_reference_list(*array);
}

IdList new_references(const IdList& current, const IdList& signed_list) {
  ObjectIdSet known(signed_list.begin(), signed_list.end());
  IdList added;
  for (const CosObjectId& id : current) {
    if (!known.contains(id)) added.push_back(id);
  }
  return added;
}

// Objects of the optional content properties noted at most.
constexpr std::size_t optional_content_limit = 100'000;

// Nodes of the signed form and annotations read at most when telling its
// dictionaries from others.
constexpr std::size_t form_walk_node_budget = 1'000'000;

// Resource map: object number to container flag.
using ResourceMap = ObjectNumberMap<std::uint8_t>;

SharedObject resolve_as_container(const CosDocument& document, const CosObject& value, ResourceMap& map) {
  if (const CosObjectId* id = value.as_reference()) {
    map.try_emplace(id->number, std::uint8_t{1});
    return pdf::get_object(document, id->number, id->generation);
  }
  return pdf::share_object(pdf::clone_object(value));
}

constexpr std::size_t resource_depth_limit = 32;
constexpr std::size_t resource_entry_limit = 50'000;

void collect_resource_objects(const CosDocument& document, const CosObject& value, std::size_t depth,
                              const ObjectNumberSet& stop, ResourceMap& map) {
  struct Item {
    const CosObject* value;
    SharedObject holder;
    std::size_t depth;
  };
  std::vector<Item> stack{{&value, nullptr, depth}};
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    if (item.depth > resource_depth_limit || map.size() >= resource_entry_limit) continue;
    const CosObject* object = item.value;
    SharedObject holder = item.holder;
    if (const CosObjectId* id = object->as_reference()) {
      if (stop.contains(id->number)) continue;
      const auto found = map.find(id->number);
      if (found != map.end()) {
        found->second = 0;
        continue;
      }
      map.emplace(id->number, std::uint8_t{0});
      holder = pdf::get_object(document, id->number, id->generation);
      object = holder.get();
    }
    if (const CosArray* array = object->as_array()) {
      for (auto it = array->rbegin(); it != array->rend(); ++it) stack.push_back({&*it, holder, item.depth + 1});
    } else if (const CosDictionary* dict = object->dictionary_or_stream_dict()) {
      for (auto it = dict->entries().rbegin(); it != dict->entries().rend(); ++it) {
        stack.push_back({&it->value, holder, item.depth + 1});
      }
    }
  }
}

// The keys by which the form, the pages' annotation lists, the structure
// tree and actions hold fields, widgets and comments: a reference reached
// through these keys alone, in an object that is no resource name map,
// holds the object as a node of the form or as an annotation.
bool form_holding_key(std::string_view key) {
  static constexpr std::string_view keys[] = {"AcroForm", "Fields", "Kids", "Parent", "Annots", "CO", "P", "Obj",
                                              "K",        "Popup",  "IRT",  "T",      "A",      "AA", "Next"};
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

bool resource_category_key(std::string_view key) {
  static constexpr std::string_view keys[] = {"Font",    "XObject", "ExtGState", "ColorSpace",
                                              "Pattern", "Shading", "Properties"};
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// The references a document holds: in its objects other than the catalog,
// in the catalog, and in the trailer and the cross-reference streams, whose
// dictionaries are trailers too. `elsewhere` holds the objects that the
// objects and the catalog also hold otherwise than a form or an annotation
// list does: through another key (a resource, an appearance, an optional
// content membership), from a resource name map, whose keys any name can
// be, or from an array object that is itself so held. An object that is a
// bare reference stands for its target, which viewers read in its place.
struct References {
  ObjectIdSet objects;
  ObjectIdSet catalog;
  ObjectIdSet trailer;
  ObjectIdSet elsewhere;

  bool contains(const CosObjectId& id) const {
    return objects.contains(id) || catalog.contains(id) || trailer.contains(id);
  }
};

std::optional<References> referenced_identifiers(const CosDocument& document,
                                                 std::optional<std::uint32_t> catalog) {
  References references;
  // References held through form keys alone, by their holder.
  std::vector<std::pair<std::uint32_t, CosObjectId>> held;
  ObjectNumberSet name_maps;
  ObjectNumberMap<IdList> array_elements;
  ObjectNumberMap<CosObjectId> aliases;
  // Read through a walk, which keeps an object stream decoded while members
  // of it lie ahead: members alternating between large streams would
  // otherwise decode them again for each member.
  pdf::ObjectIterator walk = pdf::iter_all_objects(document);
  while (const std::optional<std::uint32_t> next = walk.next()) {
    const std::uint32_t number = *next;
    auto loaded = pdf::get_object_by_id(walk.fork(), number, pdf::object_generation(document, number));
    if (!loaded) return std::nullopt;
    const pdf::CosStream* stream = (*loaded)->as_stream();
    if (stream != nullptr && name_is(stream->dict, "Type", "XRef")) {
      if (!collect_object_references(**loaded, 0, references.trailer)) return std::nullopt;
      continue;
    }
    const bool array = (*loaded)->as_array() != nullptr;
    if (const CosObjectId* target = (*loaded)->as_reference()) aliases.emplace(number, *target);
    const ReferenceHolding holding{
        form_holding_key, [&](const CosObjectId& id, std::string_view key, bool passes) {
          if (resource_category_key(key)) name_maps.insert(id.number);
          if (!passes) {
            references.elsewhere.insert(id);
          } else if ((array || aliases.contains(number)) && key.empty()) {
            array_elements[number].push_back(id);
          } else {
            held.emplace_back(number, id);
          }
        }};
    ObjectIdSet* set = number == catalog ? &references.catalog : &references.objects;
    if (!collect_object_references(**loaded, 0, *set, holding)) return std::nullopt;
  }
  std::vector<std::uint32_t> maps;
  for (const auto& [number, target] : aliases) {
    if (name_maps.contains(number)) maps.push_back(number);
  }
  while (!maps.empty()) {
    const auto found = aliases.find(maps.back());
    maps.pop_back();
    if (found == aliases.end()) continue;
    if (name_maps.insert(found->second.number).second) maps.push_back(found->second.number);
    aliases.erase(found);
  }
  for (const auto& [holder, id] : held) {
    if (name_maps.contains(holder)) references.elsewhere.insert(id);
  }
  std::vector<std::uint32_t> pending;
  for (const auto& [number, elements] : array_elements) {
    if (references.elsewhere.contains(CosObjectId{number, pdf::object_generation(document, number)})) {
      pending.push_back(number);
    }
  }
  while (!pending.empty()) {
    const auto found = array_elements.find(pending.back());
    pending.pop_back();
    if (found == array_elements.end()) continue;
    for (const CosObjectId& id : found->second) {
      if (references.elsewhere.insert(id).second && array_elements.contains(id.number)) pending.push_back(id.number);
    }
    array_elements.erase(found);
  }
  for (const pdf::DictEntry& entry : document.trailer().entries()) {
    if (!collect_object_references(entry.value, 0, references.trailer)) return std::nullopt;
  }
  return references;
}

std::optional<CosDictionary> catalog_acroform(const CosDocument& document) {
  const SharedObject catalog = catalog_object(document);
  if (!catalog) return std::nullopt;
  return resolve_dictionary(document, dict_of(catalog)->get("AcroForm"));
}

// The catalog's Perms value, resolved, with its references followed one
// level so that a changed permissions dictionary shows.
std::optional<CosObject> catalog_permissions(const CosDocument& document) {
  const SharedObject catalog = catalog_object(document);
  if (!catalog) return std::nullopt;
  const CosObject* perms = dict_of(catalog)->get("Perms");
  if (perms == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *perms);
  CosObject copy = pdf::clone_object(*resolved);
  if (CosDictionary* dict = copy.as_dictionary()) {
    CosDictionary deep;
    for (const pdf::DictEntry& entry : dict->entries()) {
      pdf::dict_set(deep, entry.key, pdf::clone_object(*pdf::resolve_object(document, entry.value)));
    }
    return CosObject::dictionary(std::move(deep));
  }
  return copy;
}

enum class StoreKind : std::uint8_t { Store, EvidenceArray, Evidence, ValidationMap, ValidationEntry };

struct StoreItem {
  CosObjectId id;
  StoreKind kind;
  SharedObject object;  // as the walk read it
};

constexpr std::size_t store_item_limit = 100'000;

std::vector<StoreItem> walk_security_store(const CosDocument& document) {
  std::vector<StoreItem> items;
  const SharedObject catalog = catalog_object(document);
  if (!catalog) return items;
  const CosObject* dss = dict_of(catalog)->get("DSS");
  if (dss == nullptr) return items;
  struct Pending {
    CosObject value;
    StoreKind kind;
  };
  std::vector<Pending> stack{{pdf::clone_object(*dss), StoreKind::Store}};
  std::size_t processed = 0;
  while (!stack.empty()) {
    Pending item = std::move(stack.back());
    stack.pop_back();
    if (processed >= store_item_limit) break;
    ++processed;
    const SharedObject resolved = pdf::resolve_object(document, item.value);
    if (const CosObjectId* id = item.value.as_reference()) items.push_back({*id, item.kind, resolved});
    auto push = [&](const CosDictionary& dict, std::string_view key, StoreKind kind) {
      if (const CosObject* value = dict.get(key)) stack.push_back({pdf::clone_object(*value), kind});
    };
    switch (item.kind) {
      case StoreKind::Store:
        if (const CosDictionary* dict = resolved->as_dictionary()) {
          push(*dict, "VRI", StoreKind::ValidationMap);
          push(*dict, "CRLs", StoreKind::EvidenceArray);
          push(*dict, "Certs", StoreKind::EvidenceArray);
          push(*dict, "OCSPs", StoreKind::EvidenceArray);
        }
        break;
      case StoreKind::EvidenceArray:
        if (const CosArray* array = resolved->as_array()) {
          for (const CosObject& element : *array) stack.push_back({pdf::clone_object(element), StoreKind::Evidence});
        }
        break;
      case StoreKind::Evidence:
        break;
      case StoreKind::ValidationMap:
        if (const CosDictionary* dict = resolved->as_dictionary()) {
          for (const pdf::DictEntry& entry : dict->entries()) {
            stack.push_back({pdf::clone_object(entry.value), StoreKind::ValidationEntry});
          }
        }
        break;
      case StoreKind::ValidationEntry:
        if (const CosDictionary* dict = resolved->as_dictionary()) {
          push(*dict, "TS", StoreKind::Evidence);
          push(*dict, "CRL", StoreKind::EvidenceArray);
          push(*dict, "Cert", StoreKind::EvidenceArray);
          push(*dict, "OCSP", StoreKind::EvidenceArray);
        }
        break;
    }
  }
  return items;
}

bool only_keys(const CosDictionary& dict, std::initializer_list<std::string_view> allowed) {
  for (const pdf::DictEntry& entry : dict.entries()) {
    if (std::find(allowed.begin(), allowed.end(), entry.key) == allowed.end()) return false;
  }
  return true;
}

bool is_xref_or_object_stream(const SharedObject& object) {
  const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
  return stream != nullptr && (name_is(stream->dict, "Type", "XRef") || name_is(stream->dict, "Type", "ObjStm"));
}

bool entry_same(const CosDictionary& a, const CosDictionary& b, std::string_view key) {
  const CosObject* x = a.get(key);
  const CosObject* y = b.get(key);
  if (x == nullptr || y == nullptr) return x == y;
  return same_object(*x, *y);
}

// The annotation flags of two dictionaries differ at most in those that
// lock it (ReadOnly, Locked, LockedContents), which change nothing drawn.
bool only_lock_flags_differ(const CosDictionary& a, const CosDictionary& b) {
  const auto flags = [](const CosDictionary& d) -> std::optional<std::int64_t> {
    const CosObject* f = d.get("F");
    if (f == nullptr) return 0;
    if (const std::int64_t* n = f->as_integer()) return *n;
    return std::nullopt;
  };
  const auto x = flags(a);
  const auto y = flags(b);
  constexpr std::int64_t locks = 64 | 128 | 512;
  return x && y && ((*x ^ *y) & ~locks) == 0;
}

// A field or widget of the signed form that changed: filling it writes its
// value (V, and RV, I and TI for rich text and list boxes), its look (AP,
// AS, and what fillers draw it from: DA, DS, Q, MK) and the widget's
// modification date, and a signature that locks it sets its read-only flag.
// Anything else (actions run on its events, its other flags, its choices,
// its name or format) changes what the form does, which a certification
// lets nobody change. The look may change freely with the value, so what
// it is drawn from may too.
std::string_view fill_verdict(const CosDictionary& c, const CosDictionary* s) {
  if (s == nullptr) return category::form_fill;
  if (!same_dictionary_except(c, *s, {"V", "RV", "I", "TI", "AP", "AS", "DA", "DS", "Q", "MK", "M", "Ff"})) {
    return category::form_settings;
  }
  if (entry_same(c, *s, "Ff")) return category::form_fill;
  const auto flags = [](const CosDictionary& d) -> std::optional<std::int64_t> {
    const CosObject* f = d.get("Ff");
    if (f == nullptr) return 0;
    if (const std::int64_t* n = f->as_integer()) return *n;
    return std::nullopt;
  };
  constexpr std::int64_t read_only = 1;
  const auto now = flags(c);
  const auto before = flags(*s);
  if (now && before && (*now & read_only) != 0 && (*now & ~read_only) == (*before & ~read_only)) {
    return category::form_fill;
  }
  return category::form_settings;
}

bool is_signature_type(const CosDictionary& dict) {
  const auto type = pdf::dict_get_name(dict, "Type");
  return type && (*type == "Sig" || *type == "SigRef" || *type == "DocTimeStamp" || *type == "TransformParams");
}

// --- the analysis ----------------------------------------------------------

class Analysis {
 public:
  Analysis(const CosDocument& current, const CosDocument& signed_revision, bool certification,
           std::uint8_t level, ChangeTrace* trace, std::span<const FieldLock> locks,
           const LaterSignatureCheck& later_signature)
      : current_(current),
        signed_(signed_revision),
        certification_(certification),
        level_(level),
        trace_(trace),
        locks_(locks),
        later_signature_(later_signature) {}

  ChangeAnalysis run() {
    index_signed_revision();
    if (annotation_index_incomplete_) route(category::other_changes);
    if (page_tree_incomplete_) route(category::pages_added_or_removed);
    security_store();
    cross_reference_conflicts();
    catalog_reference();
    page_templates();
    compare_objects();
    added_comments_over_content();
    deleted_objects();
    level_one_rule();
    permissions_entry();
    if (!locks_.empty()) locked_fields();
    ChangeAnalysis result;
    result.comments_removed = comments_removed_;
    result.comments_cover_content = comments_cover_content_;
    result.changed_comments_cover_content = changed_comments_cover_content_;
    if (!not_permitted_.empty() || !locked_changes_.empty()) {
      result.verdict = ChangeVerdict::NotPermitted;
      result.categories.assign(not_permitted_.begin(), not_permitted_.end());
      result.categories.insert(result.categories.end(), locked_changes_.begin(), locked_changes_.end());
    } else if (!permitted_.empty()) {
      result.verdict = ChangeVerdict::Permitted;
      result.categories.assign(permitted_.begin(), permitted_.end());
    } else {
      // Bytes were appended, but no object, entry or conflict that the
      // documents read changed: nothing to permit.
      result.verdict = ChangeVerdict::Unchanged;
    }
    return result;
  }

  bool extends_object(const CosObject& s, const CosObject& c, std::size_t depth);

 private:
  static void add_once(std::vector<std::string_view>& list, std::string_view text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
  }

  bool permits(std::string_view text) const {
    if (text == category::security_store || text == category::metadata || text == category::signature) return true;
    if (text == category::form_fill || text == category::page_templates) {
      return !certification_ || level_ == 2 || level_ == 3;
    }
    if (text == category::comments) return !certification_ || level_ == 3;
    // A certification lets only the fields it certified be filled.
    if (text == category::new_form_fields || text == category::form_settings || text == category::form_rendering) {
      return !certification_;
    }
    // A change of the page's look, as a comment is: only level 3 lets one
    // be added.
    if (text == category::unsigned_signature_appearance) return certification_ && level_ == 3;
    return false;
  }

  void route(std::string_view text) { add_once(permits(text) ? permitted_ : not_permitted_, text); }

  void found(std::uint32_t number, std::optional<std::string_view> text) {
    if (trace_ != nullptr) trace_->objects.emplace_back(number, text.value_or(std::string_view()));
    if (text) route(*text);
  }

  bool in_content_or_page(std::uint32_t n) const {
    return content_objects_.contains(n) || page_objects_.contains(n);
  }

  // Whether the signed pages draw from the object or list it: their
  // content, resources, annotations, page tree or optional content. Such an
  // object that the signed store also names (a content array given as its
  // list of certificates, say) grows what the pages show when it grows:
  // no evidence added.
  bool drawn_or_listed_by_pages(std::uint32_t n) const {
    return in_content_or_page(n) || resource_objects_.contains(n) ||
           annotation_arrays_.contains(n) || annotation_objects_.contains(n) ||
           page_tree_nodes_.contains(n) || kids_arrays_.contains(n) ||
           optional_content_objects_.contains(n);
  }
  bool reached_by_annotations(std::uint32_t n);
  // Where walks from the signed annotations stop: the pages, the
  // annotations and the catalog, which are judged on their own.
  ObjectNumberSet annotation_walk_stops() const {
    ObjectNumberSet stop(page_objects_.begin(), page_objects_.end());
    stop.insert(annotation_objects_.begin(), annotation_objects_.end());
    if (signed_catalog_) stop.insert(*signed_catalog_);
    return stop;
  }

  void index_signed_revision();
  void index_optional_content(const CosDictionary& catalog);
  void security_store();
  void cross_reference_conflicts();
  void catalog_reference();
  void page_templates();
  bool page_tree_grown(const std::vector<CosObjectId>& added);
  void compare_objects();
  bool unchanged_by_entries(std::uint32_t n);
  bool generation_check(std::uint32_t n);
  bool signed_revision_refers_to(const CosObjectId& id);
  const std::optional<References>& signed_references();
  bool shared_with_other_objects(std::uint32_t n, bool catalog_counts);
  bool held_outside_form(std::uint32_t n);
  bool entry_leads_to_object(std::uint32_t n);
  std::optional<std::string_view> classify(std::uint32_t n, const SharedObject& c, const SharedObject& s);
  std::optional<std::string_view> object_rules(std::uint32_t n, const CosDictionary& d, const CosDictionary& c,
                                               const CosDictionary* s, bool is_new, bool signature_related);
  void deleted_objects();
  void added_comments_over_content();
  void level_one_rule();
  void permissions_entry();
  void locked_fields();
  std::optional<std::string_view> form_settings_verdict(const CosDictionary& c, const CosDictionary& s);
  std::string_view added_fields_verdict(const IdList& added);
  bool signature_widget(const CosDictionary& widget) const;
  bool of_signed_signature_field(const CosDictionary& node) const;
  bool new_signature_value(const CosDictionary& field) const;
  bool copies_signed_signature(const CosDictionary& dict);
  bool borrows_signature(const CosDictionary& node) const;
  bool draws_unsigned_signature(const CosDictionary& widget) const;
  bool in_signed_form_or_annotations(std::uint32_t n);
  bool packet_held_otherwise(std::uint32_t n);
  bool look_redrawn_without_value(std::uint32_t n);
  bool drawn_by_comments_only(std::uint32_t n);
  bool same_drawing(const CosObjectId& look);

  std::optional<std::string_view> annotation_list_verdict(const IdList& signed_list, const IdList& current_list);
  std::optional<std::string_view> added_annotations_verdict(const IdList& added);
  std::optional<std::string_view> catalog_verdict(const CosDictionary& c, const CosDictionary& s);
  std::optional<std::string_view> acroform_verdict(const CosDictionary& c, const CosDictionary* s);

  const CosDocument& current_;
  const CosDocument& signed_;
  bool certification_;
  std::uint8_t level_;
  ChangeTrace* trace_;
  std::span<const FieldLock> locks_;
  const LaterSignatureCheck& later_signature_;

  ObjectNumberSet content_objects_;
  ObjectNumberSet page_objects_;
  ObjectNumberSet annotation_arrays_;
  ObjectNumberSet annotation_objects_;
  ObjectNumberSet page_tree_nodes_;
  ObjectNumberSet kids_arrays_;
  ResourceMap resource_objects_;
  ObjectNumberSet form_data_packets_;
  std::optional<std::uint32_t> xfa_array_object_;
  // The form data packets that the signed revision also refers to outside
  // its XFA array, once needed; none when not all references were read.
  std::optional<std::optional<ObjectNumberSet>> packets_held_otherwise_;
  ObjectNumberSet optional_content_objects_;
  std::optional<std::uint32_t> metadata_object_;
  std::optional<std::uint32_t> info_object_;
  std::optional<std::uint32_t> acroform_object_;
  std::optional<std::uint32_t> signed_catalog_;
  bool annotation_index_incomplete_ = false;
  bool comments_removed_ = false;
  bool comments_cover_content_ = false;
  bool changed_comments_cover_content_ = false;
  // The signed revision's pages, in order.
  std::vector<CosObjectId> signed_pages_;
  bool page_tree_incomplete_ = false;
  // The objects that a page template's instantiation since signing changed
  // or added, when every change of the page tree and the name trees is
  // that instantiation.
  ObjectNumberSet instantiation_objects_;
  bool templates_instantiated_ = false;
  std::uint64_t annotation_budget_ = 4'194'304;
  std::uint64_t comparison_budget_ = store_comparison_budget;
  ObjectNumberSet accepted_store_objects_;
  // What the signed revision's annotations reach (their appearances, the
  // resources and XObjects those draw), once needed; none when it ran past
  // the walk's limit.
  std::optional<std::optional<ResourceMap>> annotation_reach_;
  // The store's objects of both documents, held while the analysis reads
  // them again: a store larger than the document's object cache would
  // otherwise be parsed anew by every later reading of each of its objects.
  std::vector<StoreItem> signed_store_items_;
  std::vector<StoreItem> current_store_items_;
  std::vector<std::string_view> not_permitted_;
  std::vector<std::string_view> permitted_;
  std::vector<std::string> locked_changes_;
  bool referenced_done_ = false;
  std::optional<References> referenced_;
  // The signed revision's annotations and form: read on the first changed
  // dictionary that the object rules look at.
  std::optional<ObjectNumberSet> form_and_annotations_;
  // The appearance streams of the signed pages' widgets, to the widgets
  // that draw them, once needed.
  std::optional<ObjectNumberMap<std::vector<CosObjectId>>> field_looks_;
  // The streams that only the signed comments' appearances draw, once
  // needed; none when that could not be told.
  std::optional<std::optional<ObjectNumberSet>> comment_drawings_;
  // The signature values of the signed revision's fields, once needed.
  std::optional<std::vector<std::string>> signed_values_;
};

void Analysis::index_signed_revision() {
  const std::vector<CosObjectId> pages = content::list_page_ids(signed_);
  signed_pages_ = pages;
  std::vector<SharedObject> page_objects;
  page_objects.reserve(pages.size());
  for (const CosObjectId& page : pages) {
    page_objects.push_back(pdf::get_object(signed_, page.number, page.generation));
    const CosDictionary* dict = dict_of(page_objects.back());
    if (dict == nullptr) continue;
    const CosObject* contents = dict->get("Contents");
    if (contents == nullptr) continue;
    if (const CosArray* array = contents->as_array()) {
      for (const CosObjectId& id : array_reference_list(*array)) content_objects_.insert(id.number);
    } else if (const CosObjectId* id = contents->as_reference()) {
      const SharedObject target = pdf::get_object(signed_, id->number, id->generation);
      if (const CosArray* streams = target->as_array()) {
        for (const CosObjectId& element : array_reference_list(*streams)) content_objects_.insert(element.number);
      }
      content_objects_.insert(id->number);
    }
  }

  const SharedObject catalog = catalog_object(signed_);
  if (catalog) {
    signed_catalog_ = pdf::dict_get_reference(signed_.trailer(), "Root")->number;
    if (const auto metadata = pdf::dict_get_reference(*dict_of(catalog), "Metadata")) {
      metadata_object_ = metadata->number;
    }
    index_optional_content(*dict_of(catalog));
  }
  if (const auto form = catalog_acroform(signed_)) {
    if (const CosObject* xfa = form->get("XFA")) {
      if (const CosObjectId* id = xfa->as_reference()) xfa_array_object_ = id->number;
      const SharedObject packets = pdf::resolve_object(signed_, *xfa);
      if (const CosArray* array = packets->as_array()) {
        // A stream listed under another name as well (the template, say)
        // is that packet too: no mere form data.
        ObjectNumberSet other_packets;
        for (std::size_t i = 0; i + 1 < array->size(); i += 2) {
          const SharedObject name = pdf::resolve_object(signed_, (*array)[i]);
          const pdf::CosString* text = name->as_string();
          const CosObjectId* value = (*array)[i + 1].as_reference();
          if (text == nullptr || value == nullptr) continue;
          const std::string decoded = pdf::decode_text_string(std::string_view(text->bytes));
          if (decoded == "form" || decoded == "datasets") {
            form_data_packets_.insert(value->number);
          } else {
            other_packets.insert(value->number);
          }
        }
        for (const std::uint32_t number : other_packets) form_data_packets_.erase(number);
      }
    }
  }

  for (std::size_t i = 0; i < pages.size(); ++i) {
    page_objects_.insert(pages[i].number);
    const CosDictionary* dict = dict_of(page_objects[i]);
    if (dict == nullptr) continue;
    if (const auto annots = pdf::dict_get_reference(*dict, "Annots")) annotation_arrays_.insert(annots->number);
  }
  ObjectNumberSet visited_arrays;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const CosDictionary* dict = dict_of(page_objects[i]);
    if (dict == nullptr) continue;
    const CosObject* annots = dict->get("Annots");
    if (annots != nullptr) {
      if (const CosObjectId* id = annots->as_reference()) {
        if (!visited_arrays.insert(id->number).second) continue;
      }
    }
    const auto references = budgeted_array_references(signed_, annots, annotation_budget_);
    if (!references) {
      annotation_index_incomplete_ = true;
      break;
    }
    for (const CosObjectId& id : *references) annotation_objects_.insert(id.number);
  }

  if (catalog) {
    if (const auto root_pages = pdf::dict_get_reference(*dict_of(catalog), "Pages")) {
      std::vector<CosObjectId> stack{*root_pages};
      std::size_t recorded = 0;
      while (!stack.empty()) {
        if (recorded > 999'999) {
          page_tree_nodes_.clear();
          kids_arrays_.clear();
          page_tree_incomplete_ = true;
          break;
        }
        const CosObjectId node = stack.back();
        stack.pop_back();
        const SharedObject object = pdf::get_object(signed_, node.number, node.generation);
        const CosDictionary* dict = dict_of(object);
        if (dict == nullptr) continue;
        const CosObject* kids = dict->get("Kids");
        if (kids == nullptr) continue;
        if (!page_tree_nodes_.insert(node.number).second) continue;
        ++recorded;
        if (const CosObjectId* kids_id = kids->as_reference()) {
          if (!kids_arrays_.insert(kids_id->number).second) continue;
        }
        const SharedObject resolved = pdf::resolve_object(signed_, *kids);
        if (const CosArray* array = resolved->as_array()) {
          for (const CosObjectId& id : array_reference_list(*array)) stack.push_back(id);
        }
      }
    }
  }

  ObjectNumberSet stop(page_objects_.begin(), page_objects_.end());
  if (signed_catalog_) stop.insert(*signed_catalog_);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The page's resources, inherited through Parent references.
    SharedObject node = page_objects[i];
    ObjectNumberSet seen{pages[i].number};
    const CosObject* resources = nullptr;
    for (std::size_t visits = 1; visits <= 64 && node; ++visits) {
      const CosDictionary* dict = dict_of(node);
      if (dict == nullptr) break;
      resources = dict->get("Resources");
      if (resources != nullptr) break;
      const auto parent = pdf::dict_get_reference(*dict, "Parent");
      if (!parent || !seen.insert(parent->number).second) break;
      node = pdf::get_object(signed_, parent->number, parent->generation);
    }
    if (resources == nullptr) continue;
    const SharedObject holder = node;
    const SharedObject resolved = resolve_as_container(signed_, *resources, resource_objects_);
    const CosDictionary* dict = resolved->as_dictionary();
    if (dict == nullptr) continue;
    for (const std::string_view key : {"Font", "XObject", "ExtGState", "ColorSpace", "Pattern", "Shading", "Properties"}) {
      const CosObject* value = dict->get(key);
      if (value == nullptr) continue;
      const SharedObject category_object = resolve_as_container(signed_, *value, resource_objects_);
      const CosDictionary* category_dict = category_object->as_dictionary();
      if (category_dict == nullptr) continue;
      for (const pdf::DictEntry& entry : category_dict->entries()) {
        collect_resource_objects(signed_, entry.value, 0, stop, resource_objects_);
      }
    }
  }

  if (const auto info = pdf::dict_get_reference(signed_.trailer(), "Info")) info_object_ = info->number;
  if (catalog) {
    if (const auto form = pdf::dict_get_reference(*dict_of(catalog), "AcroForm")) acroform_object_ = form->number;
  }
}

// The optional content properties of the signed catalog, its groups and
// configurations, and the arrays and dictionaries those hold by reference:
// a change to them shows or hides page content, whatever else the same
// objects also are.
void Analysis::index_optional_content(const CosDictionary& catalog) {
  const auto note = [&](const CosObject* value) -> SharedObject {
    if (value == nullptr) return nullptr;
    if (const CosObjectId* id = value->as_reference()) {
      if (optional_content_objects_.size() >= optional_content_limit) return nullptr;
      optional_content_objects_.insert(id->number);
    }
    return pdf::resolve_object(signed_, *value);
  };
  const SharedObject properties = note(catalog.get("OCProperties"));
  const CosDictionary* dict = dict_of(properties);
  if (dict == nullptr) return;
  std::vector<SharedObject> configurations{note(dict->get("D"))};
  if (const SharedObject list = note(dict->get("Configs")); list && list->as_array() != nullptr) {
    for (const CosObject& element : *list->as_array()) configurations.push_back(note(&element));
  }
  if (const SharedObject groups = note(dict->get("OCGs")); groups && groups->as_array() != nullptr) {
    for (const CosObject& element : *groups->as_array()) note(&element);
  }
  for (const SharedObject& configuration : configurations) {
    const CosDictionary* entries = dict_of(configuration);
    if (entries == nullptr) continue;
    for (const pdf::DictEntry& entry : entries->entries()) note(&entry.value);
  }
}

bool Analysis::extends_object(const CosObject& s, const CosObject& c, std::size_t depth) {
  if (const CosArray* signed_array = s.as_array()) {
    const CosArray* current_array = c.as_array();
    if (current_array == nullptr || current_array->size() < signed_array->size()) return false;
    const auto signed_ids = reference_list_if_all(*signed_array);
    const auto current_ids = reference_list_if_all(*current_array);
    if (signed_ids && current_ids) {
      const ObjectIdSet signed_set(signed_ids->begin(), signed_ids->end());
      const ObjectIdSet current_set(current_ids->begin(), current_ids->end());
      if (current_set.size() < signed_set.size()) return false;
      return std::all_of(signed_set.begin(), signed_set.end(),
                         [&](const CosObjectId& id) { return current_set.contains(id); });
    }
    if (signed_array->size() > 10'000 || current_array->size() > 10'000) return false;
    for (const CosObject& element : *signed_array) {
      bool matched = false;
      for (const CosObject& candidate : *current_array) {
        if (comparison_budget_ == 0) return false;
        --comparison_budget_;
        if (same_object(element, candidate)) {
          matched = true;
          break;
        }
      }
      if (!matched) return false;
    }
    return true;
  }
  const CosDictionary* signed_dict = s.as_dictionary();
  const CosDictionary* current_dict = c.as_dictionary();
  if (signed_dict == nullptr || current_dict == nullptr) return same_object(s, c);
  for (const pdf::DictEntry& entry : signed_dict->entries()) {
    const CosObject* value = current_dict->get(entry.key);
    if (value == nullptr) return false;
    if (same_object(entry.value, *value)) continue;
    if (depth > 3) return false;
    const SharedObject signed_value = pdf::resolve_object(signed_, entry.value);
    const SharedObject current_value = pdf::resolve_object(current_, *value);
    if (!extends_object(*signed_value, *current_value, depth + 1)) return false;
  }
  return true;
}

void Analysis::security_store() {
  ObjectNumberSet signed_store;
  signed_store_items_ = walk_security_store(signed_);
  for (const StoreItem& item : signed_store_items_) signed_store.insert(item.id.number);
  current_store_items_ = walk_security_store(current_);
  for (const StoreItem& item : current_store_items_) {
    const SharedObject c = pdf::get_object(current_, item.id.number, item.id.generation);
    bool shape = false;
    switch (item.kind) {
      case StoreKind::Store:
        shape = c->as_dictionary() != nullptr && only_keys(*c->as_dictionary(), {"VRI", "OCSPs", "Certs", "CRLs", "Type"});
        break;
      case StoreKind::EvidenceArray:
        if (const CosArray* array = c->as_array()) {
          shape = std::all_of(array->begin(), array->end(), [&](const CosObject& element) {
            const CosObjectId* id = element.as_reference();
            return id != nullptr && pdf::get_object(current_, id->number, id->generation)->as_stream() != nullptr;
          });
        }
        break;
      case StoreKind::ValidationMap:
        if (const CosDictionary* dict = c->as_dictionary()) {
          shape = std::all_of(dict->entries().begin(), dict->entries().end(), [&](const pdf::DictEntry& entry) {
            return pdf::resolve_object(current_, entry.value)->as_dictionary() != nullptr;
          });
        }
        break;
      case StoreKind::ValidationEntry:
        shape = c->as_dictionary() != nullptr &&
                only_keys(*c->as_dictionary(), {"TS", "TU", "CRL", "OCSP", "Cert", "Type"});
        break;
      case StoreKind::Evidence:
        shape = false;
        break;
    }
    auto s = pdf::get_object_by_id(signed_, item.id.number, pdf::object_generation(signed_, item.id.number));
    if (!s || (*s)->is_null()) {
      if (shape) accepted_store_objects_.insert(item.id.number);
    } else if (signed_store.contains(item.id.number) && shape &&
               !drawn_or_listed_by_pages(item.id.number) &&
               !reached_by_annotations(item.id.number) && extends_object(**s, *c, 0)) {
      accepted_store_objects_.insert(item.id.number);
    }
  }
}

// Whether the signed revision's annotations reach the object through their
// entries: an appearance, the resources and XObjects it draws, a popup, the
// field a widget belongs to. An object of the store reached so grows what
// an annotation shows when it grows. Taken as reached when the walk ran
// past its limit.
bool Analysis::reached_by_annotations(std::uint32_t n) {
  if (!annotation_reach_) {
    const ObjectNumberSet stop = annotation_walk_stops();
    ResourceMap reached;
    for (const std::uint32_t number : annotation_objects_) {
      const SharedObject annotation =
          pdf::get_object(signed_, number, pdf::object_generation(signed_, number));
      const CosDictionary* dict = dict_of(annotation);
      if (dict == nullptr) continue;
      for (const pdf::DictEntry& entry : dict->entries()) {
        if (entry.key == "P") continue;
        collect_resource_objects(signed_, entry.value, 0, stop, reached);
      }
      if (reached.size() >= resource_entry_limit) break;
    }
    annotation_reach_.emplace();
    if (reached.size() < resource_entry_limit) annotation_reach_->emplace(std::move(reached));
  }
  return !*annotation_reach_ || (*annotation_reach_)->contains(n);
}

void Analysis::cross_reference_conflicts() {
  const auto signed_conflicts = pdf::xref_entry_conflicts(signed_);
  for (const auto& pair : pdf::xref_entry_conflicts(current_)) {
    if (std::find(signed_conflicts.begin(), signed_conflicts.end(), pair) != signed_conflicts.end()) continue;
    route(in_content_or_page(pair.second) ? category::page_content : category::other_changes);
  }
}

void Analysis::catalog_reference() {
  const auto c = pdf::dict_get_reference(current_.trailer(), "Root");
  const auto s = pdf::dict_get_reference(signed_.trailer(), "Root");
  if (c != s) route(category::document_structure);
}

// Whether an entry in use in both documents with the same offset and
// generation stands for the same object in both: the signed revision must
// read the object there itself, inside its own bytes, and read it as the
// current document does. Bytes appended after signing (an object at or past
// the signed end, or stream data running past it) cannot vouch for it.
bool same_object_at_entry(const CosDocument& signed_revision, const CosDocument& current, std::uint32_t n,
                          const pdf::XrefInUse& entry) {
  const std::uint64_t length = signed_revision.bytes().size();
  auto read = [&](const CosDocument& document, std::uint64_t offset) -> std::optional<pdf::ParsedIndirectObject> {
    if (&document == &signed_revision && offset >= length) return std::nullopt;
    auto parsed = pdf::read_object_at(document, offset);
    if (!parsed || parsed->id.number != n || parsed->id.generation != entry.generation) return std::nullopt;
    return std::move(*parsed);
  };
  auto at = [&](const CosDocument& document) {
    auto parsed = read(document, entry.offset);
    const std::uint64_t shift = document.header_offset();
    if (!parsed && shift != 0) {
      const std::uint64_t shifted = entry.offset > std::numeric_limits<std::uint64_t>::max() - shift
                                        ? std::numeric_limits<std::uint64_t>::max()
                                        : entry.offset + shift;
      parsed = read(document, shifted);
    }
    return parsed;
  };
  const auto in_signed = at(signed_revision);
  if (!in_signed) return false;
  const auto in_current = at(current);
  return in_current && same_variant_value(in_signed->object, in_current->object);
}

bool Analysis::unchanged_by_entries(std::uint32_t n) {
  if (pdf::is_edited_object(current_, n)) return false;
  const auto c = pdf::find_xref_entry(current_.xref(), n, current_.bytes());
  const auto s = pdf::find_xref_entry(signed_.xref(), n, signed_.bytes());
  if (!c || !s) return false;
  if (const auto* cu = std::get_if<pdf::XrefInUse>(&*c)) {
    const auto* su = std::get_if<pdf::XrefInUse>(&*s);
    // Bytes the signature does not cover cannot vouch for an object: the
    // signed revision must read it at that offset itself.
    return su != nullptr && *cu == *su && same_object_at_entry(signed_, current_, n, *su);
  }
  if (const auto* cc = std::get_if<pdf::XrefCompressed>(&*c)) {
    const auto* sc = std::get_if<pdf::XrefCompressed>(&*s);
    if (sc == nullptr || !(*cc == *sc)) return false;
    if (pdf::is_edited_object(current_, cc->stream)) return false;
    const auto cs = pdf::find_xref_entry(current_.xref(), cc->stream, current_.bytes());
    const auto ss = pdf::find_xref_entry(signed_.xref(), cc->stream, signed_.bytes());
    if (!cs && !ss) return true;
    if (!cs || !ss || !(*cs == *ss)) return false;
    if (const auto* stream_entry = std::get_if<pdf::XrefInUse>(&*ss)) {
      // As above: the object stream must be one the signed revision reads,
      // holding N at that index.
      if (!same_object_at_entry(signed_, current_, cc->stream, *stream_entry)) return false;
      const auto index = pdf::object_stream_index(signed_, cc->stream);
      return index && cc->index < index->size() && (*index)[cc->index] == n;
    }
    return true;
  }
  return false;
}

// Whether the signed revision holds a reference to the object. Unknown
// when the references cannot all be collected (nesting too deep, too many
// of them, an object that can't be read), and then taken as held: a
// revision that hides what it refers to proves no new object harmless.
bool Analysis::signed_revision_refers_to(const CosObjectId& id) {
  const std::optional<References>& referenced = signed_references();
  return !referenced || referenced->contains(id);
}

// Whether objects of the signed revision other than the catalog (and the
// catalog too when it counts) refer to the object: the document information
// or the metadata that is also something else, an optional content
// configuration or an appearance, is no mere description. Unknown when the
// references cannot all be collected, and then taken as shared.
bool Analysis::shared_with_other_objects(std::uint32_t n, bool catalog_counts) {
  const std::optional<References>& referenced = signed_references();
  if (!referenced) return true;
  const CosObjectId id{n, pdf::object_generation(signed_, n)};
  return referenced->objects.contains(id) || (catalog_counts && referenced->catalog.contains(id));
}

// Whether the signed revision also holds the object otherwise than as a
// node of its form or an annotation. Unknown when the references cannot all
// be collected (nesting too deep, too many of them), and then taken as so
// held: a revision that hides how its nodes are used proves no fill.
bool Analysis::held_outside_form(std::uint32_t n) {
  const std::optional<References>& referenced = signed_references();
  return !referenced || referenced->elsewhere.contains(CosObjectId{n, pdf::object_generation(signed_, n)});
}

// Every reference the signed revision holds, collected on the first need;
// none when they cannot all be collected.
const std::optional<References>& Analysis::signed_references() {
  if (!referenced_done_) {
    referenced_ = referenced_identifiers(signed_, signed_catalog_);
    referenced_done_ = true;
  }
  return referenced_;
}

bool Analysis::generation_check(std::uint32_t n) {
  const std::vector<std::uint16_t> s = pdf::object_generations(signed_, n);
  if (s.empty()) return true;
  const std::vector<std::uint16_t> c = pdf::object_generations(current_, n);
  if (s == c) return true;
  if (c.empty()) return false;
  for (const std::uint16_t g : c) {
    if (std::find(s.begin(), s.end(), g) == s.end()) return false;
  }
  for (const std::uint16_t g : s) {
    if (std::find(c.begin(), c.end(), g) != c.end()) continue;
    const std::optional<References>& referenced = signed_references();
    if (!referenced || referenced->contains(CosObjectId{n, g})) return false;
  }
  return true;
}

bool Analysis::entry_leads_to_object(std::uint32_t n) {
  if (pdf::is_edited_object(current_, n)) return true;
  const auto entry = pdf::find_xref_entry(current_.xref(), n, current_.bytes());
  if (!entry) return true;
  if (const auto* in_use = std::get_if<pdf::XrefInUse>(&*entry)) {
    auto matches = [&](std::uint64_t offset) {
      const auto parsed = pdf::read_object_at(current_, offset);
      return parsed && parsed->id.number == n && parsed->id.generation == in_use->generation;
    };
    if (matches(in_use->offset)) return true;
    const std::uint64_t shift = current_.header_offset();
    if (shift == 0) return false;
    const std::uint64_t shifted = in_use->offset > std::numeric_limits<std::uint64_t>::max() - shift
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : in_use->offset + shift;
    return matches(shifted);
  }
  if (const auto* compressed = std::get_if<pdf::XrefCompressed>(&*entry)) {
    const auto index = pdf::object_stream_index(current_, compressed->stream);
    return index && compressed->index < index->size() && (*index)[compressed->index] == n;
  }
  return true;
}

namespace {

// The depth of the page tree an added page's parents are followed up.
constexpr std::size_t template_parent_depth = 64;

// A name tree of the Names dictionary as names to the references they name,
// and the nodes it was read from; none when a name is given twice or to a
// direct value: such a tree names no page for sure.
struct NamedPages {
  std::map<std::string, CosObjectId> names;
  ObjectIdSet nodes;
};
std::optional<NamedPages> named_pages(const CosDocument& document, const std::optional<CosDictionary>& names,
                                      std::string_view key) {
  NamedPages out;
  if (!names) return out;
  const CosObject* tree = names->get(key);
  if (tree == nullptr) return out;
  std::vector<organize::NameTreeEntry> entries;
  organize::collect_name_tree_entries(document, *tree, 0, out.nodes, entries);
  for (const organize::NameTreeEntry& entry : entries) {
    const CosObjectId* id = entry.value.as_reference();
    if (id == nullptr || !out.names.emplace(entry.key, *id).second) return std::nullopt;
  }
  return out;
}

}  // namespace

// A page template of the signed revision made a page since (ISO 32000,
// Named pages: a template is a page named in the Templates name tree and
// kept out of the page tree; ISO 32000-2, 12.8.2.2.2: level 2 permits
// instantiating it). The change is taken as that only when it provably is:
// every signed page is still there in its order; every added page is named,
// in the Pages name tree, by a name the signed Templates tree gave to a
// template and the current one no longer holds, and is that template, or a
// new object, with the template's entries besides its parent; the name
// trees otherwise name what they named; and the page tree's nodes only gain
// the added pages in their kids and counts. Anything else stays pages added
// or removed.
void Analysis::page_templates() {
  if (!permits(category::page_templates) || page_tree_incomplete_) return;
  const SharedObject c_catalog = catalog_object(current_);
  const SharedObject s_catalog = catalog_object(signed_);
  const CosDictionary* c_cat = dict_of(c_catalog);
  const CosDictionary* s_cat = dict_of(s_catalog);
  if (c_cat == nullptr || s_cat == nullptr) return;
  const std::optional<CosDictionary> c_names = resolve_dictionary(current_, c_cat->get("Names"));
  const std::optional<CosDictionary> s_names = resolve_dictionary(signed_, s_cat->get("Names"));
  if (!c_names || !s_names || !same_dictionary_except(*c_names, *s_names, {"Templates", "Pages"})) return;
  const auto s_templates = named_pages(signed_, s_names, "Templates");
  const auto c_templates = named_pages(current_, c_names, "Templates");
  const auto s_named = named_pages(signed_, s_names, "Pages");
  const auto c_named = named_pages(current_, c_names, "Pages");
  if (!s_templates || !c_templates || !s_named || !c_named || s_templates->names.empty()) return;

  // The pages: the signed ones in their order, with the added ones among them.
  const std::vector<CosObjectId> current_pages = content::list_page_ids(current_);
  const ObjectIdSet signed_ids(signed_pages_.begin(), signed_pages_.end());
  std::vector<CosObjectId> kept;
  std::vector<CosObjectId> added;
  for (const CosObjectId& page : current_pages) (signed_ids.contains(page) ? kept : added).push_back(page);
  if (added.empty() || kept != signed_pages_) return;
  const ObjectIdSet added_ids(added.begin(), added.end());
  if (added_ids.size() != added.size()) return;

  // The templates still named stay as they were; the names that left name
  // the added pages, each its own, in the Pages tree.
  for (const auto& [name, id] : c_templates->names) {
    const auto was = s_templates->names.find(name);
    if (was == s_templates->names.end() || !(was->second == id)) return;
  }
  for (const auto& [name, id] : s_named->names) {
    const auto now = c_named->names.find(name);
    if (now == c_named->names.end() || !(now->second == id)) return;
  }
  ObjectIdSet instantiated;
  for (const auto& [name, page] : c_named->names) {
    if (s_named->names.contains(name)) continue;
    const auto from = s_templates->names.find(name);
    if (from == s_templates->names.end() || c_templates->names.contains(name)) return;
    if (!added_ids.contains(page) || !instantiated.insert(page).second) return;
    const CosObjectId& template_id = from->second;
    const SharedObject t = pdf::get_object(signed_, template_id.number, template_id.generation);
    const SharedObject p = pdf::get_object(current_, page.number, page.generation);
    const CosDictionary* t_dict = dict_of(t);
    const CosDictionary* p_dict = dict_of(p);
    if (t_dict == nullptr || p_dict == nullptr || !name_is(*t_dict, "Type", "Page")) return;
    // A template is no page of the signed tree, and a copy is a new object.
    if (signed_ids.contains(template_id)) return;
    if (!(page == template_id)) {
      auto before = pdf::get_object_by_id(signed_, page.number, pdf::object_generation(signed_, page.number));
      if (before && !(*before)->is_null()) return;
    }
    if (!same_dictionary_except(*p_dict, *t_dict, {"Parent"})) return;
  }
  if (instantiated.size() != added.size()) return;
  // A template name that left the Templates tree went to an added page:
  // a template dropped without being placed is no instantiation.
  for (const auto& [name, id] : s_templates->names) {
    if (c_templates->names.contains(name)) continue;
    if (s_named->names.contains(name) || !c_named->names.contains(name)) return;
  }

  // What the instantiation wrote besides the page tree: the pages, the name
  // trees and the Names dictionary (the catalog, when that is written in
  // it, is judged by its verdict). A node of the name trees, or the Names
  // dictionary, that the signed pages or their form also use is no part of
  // an instantiation.
  ObjectNumberSet names_objects;
  for (const NamedPages* tree : {&*s_templates, &*c_templates, &*s_named, &*c_named}) {
    for (const CosObjectId& node : tree->nodes) names_objects.insert(node.number);
  }
  if (const auto names = pdf::dict_get_reference(*c_cat, "Names")) names_objects.insert(names->number);
  for (const std::uint32_t n : names_objects) {
    if (drawn_or_listed_by_pages(n) || acroform_object_ == n || signed_catalog_ == n) return;
  }
  if (!page_tree_grown(added)) {
    instantiation_objects_.clear();
    return;
  }
  instantiation_objects_.insert(names_objects.begin(), names_objects.end());
  for (const CosObjectId& page : added) instantiation_objects_.insert(page.number);
  templates_instantiated_ = true;
}

// Whether the page tree changed only by gaining the added pages: each added
// page's parents are nodes of the signed tree, and each signed node keeps
// its entries but for its kids, which gain only added pages, and its count,
// which grows by the added pages below it.
bool Analysis::page_tree_grown(const std::vector<CosObjectId>& added) {
  const ObjectIdSet added_ids(added.begin(), added.end());
  ObjectNumberMap<std::int64_t> gained;
  for (const CosObjectId& page : added) {
    const SharedObject p = pdf::get_object(current_, page.number, page.generation);
    const CosDictionary* dict = dict_of(p);
    std::optional<CosObjectId> parent = dict != nullptr ? pdf::dict_get_reference(*dict, "Parent") : std::nullopt;
    ObjectNumberSet seen;
    for (std::size_t depth = 0; parent; ++depth) {
      if (depth == template_parent_depth || !page_tree_nodes_.contains(parent->number) ||
          !seen.insert(parent->number).second) {
        return false;
      }
      ++gained[parent->number];
      const SharedObject node = pdf::get_object(current_, parent->number, parent->generation);
      const CosDictionary* node_dict = dict_of(node);
      parent = node_dict != nullptr ? pdf::dict_get_reference(*node_dict, "Parent") : std::nullopt;
    }
    if (seen.empty()) return false;
  }
  for (const std::uint32_t n : page_tree_nodes_) {
    const SharedObject c = pdf::get_object(current_, n, pdf::object_generation(current_, n));
    const SharedObject s = pdf::get_object(signed_, n, pdf::object_generation(signed_, n));
    const CosDictionary* c_node = dict_of(c);
    const CosDictionary* s_node = dict_of(s);
    if (c_node == nullptr || s_node == nullptr) return false;
    const auto more = gained.find(n);
    if (more == gained.end()) {
      if (!same_object(*c, *s)) return false;
      continue;
    }
    if (!same_dictionary_except(*c_node, *s_node, {"Kids", "Count"})) return false;
    const CosObject* c_count = c_node->get("Count");
    const CosObject* s_count = s_node->get("Count");
    const auto c_n = c_count != nullptr ? pdf::object_as_integer(*c_count) : std::nullopt;
    const auto s_n = s_count != nullptr ? pdf::object_as_integer(*s_count) : std::nullopt;
    if (!c_n || !s_n || *c_n != *s_n + more->second) return false;
    IdList c_kids = optional_array_references(current_, c_node->get("Kids"));
    const IdList s_kids = optional_array_references(signed_, s_node->get("Kids"));
    std::erase_if(c_kids, [&](const CosObjectId& kid) { return added_ids.contains(kid); });
    if (c_kids != s_kids) return false;
    instantiation_objects_.insert(n);
    if (const auto kids = pdf::dict_get_reference(*c_node, "Kids")) {
      // An indirect list of kids holds references only.
      const SharedObject list = pdf::get_object(current_, kids->number, kids->generation);
      const CosArray* array = list->as_array();
      if (array == nullptr || !reference_list_if_all(*array)) return false;
      instantiation_objects_.insert(kids->number);
    }
  }
  return true;
}

void Analysis::compare_objects() {
  for (const std::uint32_t n : pdf::list_object_numbers(current_)) {
    if (unchanged_by_entries(n)) continue;
    if (!generation_check(n)) {
      const bool page_related = in_content_or_page(n) || resource_objects_.contains(n);
      found(n, page_related ? category::page_content : category::other_changes);
      continue;
    }
    if (instantiation_objects_.contains(n)) {
      found(n, category::page_templates);
      continue;
    }
    const SharedObject c = pdf::get_object(current_, n, pdf::object_generation(current_, n));
    SharedObject s;
    if (auto loaded = pdf::get_object_by_id(signed_, n, pdf::object_generation(signed_, n))) {
      if (!(*loaded)->is_null()) s = *loaded;
    }
    if (s && same_object(*s, *c)) {
      if (!entry_leads_to_object(n)) found(n, category::other_changes);
      continue;
    }
    std::optional<std::string_view> text = classify(n, c, s);
    if (!s && (!text || permits(*text)) &&
        signed_revision_refers_to(CosObjectId{n, pdf::object_generation(current_, n)})) {
      // A reference of the signed revision that led nowhere when it was
      // signed now leads to this object: what the signed objects mean has
      // changed, whatever the new object says of itself.
      const bool page_related = in_content_or_page(n) || resource_objects_.contains(n);
      text = page_related ? category::page_content : category::other_changes;
    }
    found(n, text);
  }
}

std::optional<std::string_view> Analysis::classify(std::uint32_t n, const SharedObject& c_object,
                                                   const SharedObject& s_object) {
  const CosObject& c = *c_object;
  const CosDictionary* s_dict = dict_of(s_object);
  // Rule 1: resources.
  if (const auto resource = resource_objects_.find(n); resource != resource_objects_.end()) {
    if (resource->second == 0) return category::page_content;
    const CosDictionary* c_dict = c.as_dictionary();
    bool kept = c_dict != nullptr && s_dict != nullptr;
    if (kept) {
      for (const pdf::DictEntry& entry : s_dict->entries()) {
        const CosObject* value = c_dict->get(entry.key);
        if (value == nullptr || !same_object(entry.value, *value)) {
          kept = false;
          break;
        }
      }
    }
    if (!kept) return category::page_content;
  }
  // Rule 2: the security store.
  if (accepted_store_objects_.contains(n)) return category::security_store;
  // What the optional content properties hold is no field, comment or
  // description, whatever its keys or other uses say.
  if (optional_content_objects_.contains(n)) return category::other_changes;
  // Rule 3: arrays.
  if (const CosArray* array = c.as_array()) {
    (void)array;
    if (!s_object) return std::nullopt;
    if (kids_arrays_.contains(n)) return category::pages_added_or_removed;
    if (annotation_arrays_.contains(n)) {
      if (s_object->as_array() == nullptr) return category::other_changes;
      const auto signed_refs = budgeted_array_references(signed_, s_object.get(), annotation_budget_);
      if (!signed_refs) return category::other_changes;
      const auto current_refs = budgeted_array_references(current_, c_object.get(), annotation_budget_);
      if (!current_refs) return category::other_changes;
      return annotation_list_verdict(*signed_refs, *current_refs);
    }
    return category::other_changes;
  }
  // Rule 4: streams.
  if (const pdf::CosStream* stream = c.as_stream()) {
    if (!s_object || is_xref_or_object_stream(s_object)) {
      return content_objects_.contains(n) ? std::optional(category::page_content) : std::nullopt;
    }
    if (content_objects_.contains(n)) return category::page_content;
    if (name_is(stream->dict, "Type", "Metadata") && metadata_object_ == n && !shared_with_other_objects(n, false)) {
      return category::metadata;
    }
    if (form_data_packets_.contains(n) && !packet_held_otherwise(n)) return category::form_fill;
    // A field's look drawn anew in place while its value stays: the page
    // shows what the field does not hold, as a widget moved or hidden would.
    if (look_redrawn_without_value(n)) return category::page_content;
    // A form or image that the signed comments' looks alone draw, drawn
    // anew: a change of those comments, whose looks are then judged by
    // what they paint now.
    if (drawn_by_comments_only(n)) return category::comments;
    return category::other_changes;
  }
  // Rule 5: neither dictionary, array nor stream.
  const CosDictionary* c_dict = c.as_dictionary();
  if (c_dict == nullptr) return s_object ? std::optional(category::other_changes) : std::nullopt;
  // Rule 6: pages.
  if (page_objects_.contains(n)) {
    if (s_dict == nullptr || !same_dictionary_except(*s_dict, *c_dict, {"Annots"})) return category::page_content;
    const auto signed_refs = budgeted_array_references(signed_, s_dict->get("Annots"), annotation_budget_);
    if (!signed_refs) return category::other_changes;
    const auto current_refs = budgeted_array_references(current_, c_dict->get("Annots"), annotation_budget_);
    if (!current_refs) return category::other_changes;
    return annotation_list_verdict(*signed_refs, *current_refs);
  }
  // Rule 7: a new dictionary.
  if (s_dict == nullptr) {
    // A copy of a signature of the signed revision (its value, and a byte
    // range that ends within that revision) is no signature of this update.
    // Nor is one whose value fails its checks: it is taken as any other new
    // dictionary.
    if (is_signature_type(*c_dict) && !copies_signed_signature(*c_dict) &&
        (!later_signature_ || later_signature_(*c_dict, std::nullopt))) {
      return category::signature;
    }
    // A new document information dictionary is metadata, whatever it holds.
    if (const auto info = pdf::dict_get_reference(current_.trailer(), "Info"); info && info->number == n) {
      return category::metadata;
    }
    if (name_is(*c_dict, "Type", "Page")) return category::comments;
    if (name_is(*c_dict, "Type", "Pages")) return category::document_structure;
    if (name_is(*c_dict, "Type", "Catalog")) return category::form_fill;
    return object_rules(n, *c_dict, *c_dict, nullptr, true, true);
  }
  // Rule 8: a changed dictionary.
  const CosDictionary& s = *s_dict;
  if (page_tree_nodes_.contains(n)) return category::pages_added_or_removed;
  if (signed_catalog_ == n) return catalog_verdict(*c_dict, s);
  if (acroform_object_ == n) return acroform_verdict(*c_dict, &s);
  if (info_object_ == n && !shared_with_other_objects(n, true)) return category::metadata;
  const bool signature_related = is_signature_type(s) || name_is(s, "FT", "Sig");
  const bool widget = name_is(s, "Subtype", "Widget");
  // A field signed in the signed revision keeps its value and its look, in
  // one dictionary or in a field and its widgets: what the widget shows of
  // the signature, or which signature the field holds, is no fill.
  if (of_signed_signature_field(s) && !same_dictionary_except(*c_dict, s, {})) {
    return widget ? category::page_content : category::other_changes;
  }
  if (widget || s.get("FT") != nullptr) {
    if (!entry_same(*c_dict, s, "Subtype") || !entry_same(*c_dict, s, "FT")) return category::other_changes;
  }
  if (widget) {
    if (!entry_same(*c_dict, s, "Rect")) return category::page_content;
    // Signing an empty signature field locks it: Acrobat and other signers
    // set its Locked flags as they fill it, which changes nothing it shows.
    const bool signing_its_field =
        name_is(s, "FT", "Sig") && !has_signature_value(signed_, s) && has_signature_value(current_, *c_dict);
    if (!entry_same(*c_dict, s, "F") && !(signing_its_field && only_lock_flags_differ(*c_dict, s))) {
      return category::page_content;
    }
  }
  if (name_is(*c_dict, "Type", "Page")) {
    if (!same_dictionary_except(*c_dict, s, {"Annots"})) return category::page_content;
    const IdList added =
        new_references(optional_array_references(current_, c_dict->get("Annots")),
                       optional_array_references(signed_, s.get("Annots")));
    return added_annotations_verdict(added);
  }
  if (name_is(*c_dict, "Type", "Pages")) return category::pages_added_or_removed;
  if (name_is(*c_dict, "Type", "Catalog")) return catalog_verdict(*c_dict, s);
  if (!entry_same(*c_dict, s, "Subtype")) return category::other_changes;
  return object_rules(n, s, *c_dict, &s, false, signature_related);
}

std::optional<std::string_view> Analysis::object_rules(std::uint32_t n, const CosDictionary& d,
                                                       const CosDictionary& c, const CosDictionary* s, bool is_new,
                                                       bool signature_related) {
  // The rules below go by the keys of the signed dictionary, which its
  // author chose: a changed dictionary is taken as a widget, a comment, a
  // field or a form only when the signed revision shows it as one (on a
  // page's annotation list, or in its form). Any other dictionary that
  // merely carries such keys (an optional content configuration given an
  // FT entry, say) changes what it changes.
  if (!is_new && !in_signed_form_or_annotations(n)) return category::other_changes;
  // A node of the form or an annotation that the signed revision also uses
  // otherwise (as a resource of a page or of an appearance, an optional
  // content membership) changes what that use draws, not a field.
  if (!is_new && held_outside_form(n)) {
    return resource_objects_.contains(n) ? category::page_content : category::other_changes;
  }
  if (name_is(d, "Subtype", "Widget")) {
    if (is_new) {
      // A new widget: of a signature field (its own field type or its
      // parent's), or of a field the signed form did not have.
      if (!signature_widget(c)) return category::new_form_fields;
      if (draws_unsigned_signature(c)) return category::unsigned_signature_appearance;
      return borrows_signature(c) ? category::new_form_fields : category::signature;
    }
    // The widget of a signature field is given its look as it is signed.
    if (!(name_is(c, "FT", "Sig") && signature_related)) {
      const bool of_signature_field = signature_widget(c) && s != nullptr && entry_same(c, *s, "Parent");
      if (!of_signature_field) return fill_verdict(c, s);
      // The widget of a field that holds no new signature, given a look
      // that draws, as the field's own dictionary would be below.
      const bool look_changed = !entry_same(c, *s, "AP") || !entry_same(c, *s, "AS");
      if (look_changed && draws_unsigned_signature(c))
        return category::unsigned_signature_appearance;
      return category::form_fill;
    }
    // An unsigned signature field given a new look that draws.
    const bool look_changed = s == nullptr || !entry_same(c, *s, "AP") || !entry_same(c, *s, "AS");
    if (look_changed && draws_unsigned_signature(c)) return category::unsigned_signature_appearance;
    return borrows_signature(c) ? category::form_fill : category::signature;
  }
  if (name_is(d, "Subtype", "Link")) return category::links;
  if (name_is(d, "Type", "Annot") || d.get("Rect") != nullptr) return category::comments;
  if (name_is(d, "FT", "Sig") && signature_related) {
    if (!borrows_signature(c)) return category::signature;
    return is_new ? category::new_form_fields : category::form_fill;
  }
  if (d.get("Fields") != nullptr) return acroform_verdict(c, s);
  if (d.get("FT") != nullptr || (d.get("T") != nullptr && d.get("Kids") != nullptr)) {
    return is_new ? category::new_form_fields : fill_verdict(c, s);
  }
  if (d.get("DR") != nullptr) return category::form_fill;
  return is_new ? category::form_fill : category::other_changes;
}

// An object of the signed revision that the current file no longer lists,
// or that its trailer's /Size now leaves out (an update that only lowers
// /Size deletes, for a viewer that honours it, every object at or above the
// new size), is deleted.
void Analysis::deleted_objects() {
  const std::vector<std::uint32_t> current_numbers = pdf::list_object_numbers(current_);
  const ObjectNumberSet listed(current_numbers.begin(), current_numbers.end());
  const auto size_of = [](const CosDocument& document) -> std::optional<std::int64_t> {
    const CosObject* size = document.trailer().get("Size");
    return size != nullptr ? pdf::object_as_integer(*size) : std::nullopt;
  };
  const std::optional<std::int64_t> current_size = size_of(current_);
  const std::optional<std::int64_t> signed_size = size_of(signed_);
  const auto cut_by_size = [&](std::uint32_t n) {
    return current_size && std::int64_t{n} >= *current_size &&
           (!signed_size || std::int64_t{n} < *signed_size);
  };
  for (const std::uint32_t n : pdf::list_object_numbers(signed_)) {
    if (listed.contains(n) && !cut_by_size(n)) continue;
    if (in_content_or_page(n) || resource_objects_.contains(n)) {
      found(n, category::page_content);
      continue;
    }
    const SharedObject s = pdf::get_object(signed_, n, pdf::object_generation(signed_, n));
    if (is_xref_or_object_stream(s)) continue;
    // A comment of the signed pages deleted is gone from them though their
    // lists still name it: a change of the comments, which no signature
    // permits by deleting objects.
    if (const CosDictionary* dict = dict_of(s); dict != nullptr &&
                                                annotation_objects_.contains(n) &&
                                                !name_is(*dict, "Subtype", "Widget")) {
      comments_removed_ = true;
      if (trace_ != nullptr) trace_->objects.emplace_back(n, category::comments);
      add_once(not_permitted_, category::comments);
      continue;
    }
    found(n, category::other_changes);
  }
}

// Comments added to a signed page, or changed on it, may be permitted and
// still draw over what the page showed when signed: each signed page that
// is still a page is compared with what it drew, for the annotations other
// than widgets that its signed list did not hold, and for those it held
// whose dictionary or look is no longer the signed one (moved, resized,
// shown, drawn anew). Widgets are judged as fields elsewhere.
void Analysis::added_comments_over_content() {
  const auto named = [](const std::vector<std::string_view>& list) {
    return std::find(list.begin(), list.end(), category::comments) != list.end();
  };
  if (!named(permitted_) && !named(not_permitted_)) return;
  for (const CosObjectId& id : signed_pages_) {
    if (comments_cover_content_ && changed_comments_cover_content_) return;
    const SharedObject c = pdf::get_object(current_, id.number, id.generation);
    const SharedObject s = pdf::get_object(signed_, id.number, id.generation);
    const CosDictionary* c_page = dict_of(c);
    const CosDictionary* s_page = dict_of(s);
    if (c_page == nullptr || s_page == nullptr || !name_is(*c_page, "Type", "Page")) continue;
    const IdList signed_list = optional_array_references(signed_, s_page->get("Annots"));
    const ObjectIdSet signed_ids(signed_list.begin(), signed_list.end());
    ObjectIdSet seen;
    IdList added;
    IdList changed;
    for (const CosObjectId& a : optional_array_references(current_, c_page->get("Annots"))) {
      const SharedObject annotation = pdf::get_object(current_, a.number, a.generation);
      const CosDictionary* dict = dict_of(annotation);
      if (dict == nullptr || name_is(*dict, "Subtype", "Widget") || !seen.insert(a).second) continue;
      if (!signed_ids.contains(a)) {
        added.push_back(a);
        continue;
      }
      const SharedObject before = pdf::get_object(signed_, a.number, a.generation);
      const CosDictionary* before_dict = dict_of(before);
      if (before_dict != nullptr && same_object(*before, *annotation)) {
        const std::optional<CosObjectId> look_now = content::normal_appearance(current_, *dict);
        const std::optional<CosObjectId> look_then =
            content::normal_appearance(signed_, *before_dict);
        if (!look_now || (look_then == look_now && same_drawing(*look_now))) continue;
      }
      changed.push_back(a);
    }
    if (!comments_cover_content_ && !added.empty() &&
        detail::comments_cover_content(current_, *c_page, signed_, *s_page, added, false)) {
      comments_cover_content_ = true;
    }
    if (!changed_comments_cover_content_ && !changed.empty() &&
        detail::comments_cover_content(current_, *c_page, signed_, *s_page, changed, true)) {
      changed_comments_cover_content_ = true;
    }
  }
}

void Analysis::level_one_rule() {
  if (!certification_ || level_ != 1) return;
  if (std::find(permitted_.begin(), permitted_.end(), category::signature) == permitted_.end()) return;
  for (const std::uint32_t n : pdf::list_object_numbers(current_)) {
    const SharedObject c = pdf::get_object(current_, n, pdf::object_generation(current_, n));
    const CosDictionary* dict = dict_of(c);
    if (dict == nullptr) continue;
    const bool sig_dict = name_is(*dict, "Type", "Sig") || name_is(*dict, "Type", "DocTimeStamp");
    const bool field_or_widget = name_is(*dict, "FT", "Sig") || name_is(*dict, "Subtype", "Widget");
    if (!sig_dict && !field_or_widget) continue;
    if (auto s = pdf::get_object_by_id(signed_, n, pdf::object_generation(signed_, n))) {
      if (!(*s)->is_null() && same_object(**s, *c)) continue;
    }
    bool passes = true;
    if (sig_dict) {
      passes = read_signature_subfilter(*dict);
    } else {
      const CosObject* value = dict->get("V");
      const SharedObject resolved = value != nullptr ? pdf::resolve_object(current_, *value) : nullptr;
      const CosDictionary* v = dict_of(resolved);
      passes = v != nullptr && read_signature_subfilter(*v);
    }
    if (passes && field_or_widget) {
      bool invisible = false;
      if (const CosObject* flags = dict->get("F")) {
        if (const auto f = pdf::object_as_integer(*flags)) invisible = (*f & 0x2) != 0 || (*f & 0x20) != 0;
      }
      if (!invisible) {
        const auto rect = read_number_array(current_, *dict, "Rect");
        invisible = !rect || rect->size() != 4 || std::fabs((*rect)[0] - (*rect)[2]) <= 0.5 ||
                    std::fabs((*rect)[1] - (*rect)[3]) <= 0.5;
      }
      passes = invisible;
    }
    if (!passes) {
      permitted_.erase(std::find(permitted_.begin(), permitted_.end(), category::signature));
      add_once(not_permitted_, category::signature);
      return;
    }
  }
}

void Analysis::permissions_entry() {
  const auto c = catalog_permissions(current_);
  const auto s = catalog_permissions(signed_);
  if (!c && !s) return;
  if (c && s && same_object(*c, *s)) return;
  route(category::document_structure);
}

IdList existing_references(const CosDocument& document, const IdList& ids) {
  IdList out;
  for (const CosObjectId& id : ids) {
    if (!pdf::get_object(document, id.number, id.generation)->is_null()) out.push_back(id);
  }
  return out;
}

std::optional<std::string_view> Analysis::annotation_list_verdict(const IdList& signed_list,
                                                                  const IdList& current_list) {
  const IdList a = existing_references(signed_, signed_list);
  const IdList b = existing_references(current_, current_list);
  ObjectNumberSet a_numbers;
  for (const CosObjectId& id : a) a_numbers.insert(id.number);
  ObjectNumberSet b_numbers;
  for (const CosObjectId& id : b) b_numbers.insert(id.number);
  std::vector<std::uint32_t> removed;
  for (const std::uint32_t n : a_numbers) {
    if (!b_numbers.contains(n)) removed.push_back(n);
  }
  std::sort(removed.begin(), removed.end());
  IdList added;
  std::vector<std::uint32_t> moved;
  std::vector<std::uint32_t> kept_order;
  for (const CosObjectId& id : b) {
    if (!a_numbers.contains(id.number)) {
      added.push_back(id);
      if (annotation_objects_.contains(id.number)) moved.push_back(id.number);
    } else {
      kept_order.push_back(id.number);
    }
  }
  std::vector<std::uint32_t> signed_order;
  for (const CosObjectId& id : a) signed_order.push_back(id.number);
  const bool order_kept = kept_order == signed_order;
  for (const std::uint32_t n : removed) {
    auto loaded = pdf::get_object_by_id(signed_, n, pdf::object_generation(signed_, n));
    const CosDictionary* dict = loaded ? (*loaded)->dictionary_or_stream_dict() : nullptr;
    if (dict != nullptr && !name_is(*dict, "Subtype", "Widget")) comments_removed_ = true;
  }
  for (const auto* list : {&removed, &moved}) {
    for (const std::uint32_t n : *list) {
      auto loaded = pdf::get_object_by_id(signed_, n, pdf::object_generation(signed_, n));
      if (!loaded) continue;
      const CosDictionary* dict = (*loaded)->dictionary_or_stream_dict();
      if (dict != nullptr && name_is(*dict, "Subtype", "Widget")) return category::other_changes;
    }
  }
  if (!removed.empty() || !moved.empty() || !order_kept) return category::comments;
  if (!added.empty()) return added_annotations_verdict(added);
  return std::nullopt;
}

std::optional<std::string_view> Analysis::added_annotations_verdict(const IdList& added) {
  if (added.empty()) return category::comments;
  bool all_signature_widgets = true;
  bool all_widgets = true;
  for (const CosObjectId& id : added) {
    const SharedObject object = pdf::get_object(current_, id.number, id.generation);
    const CosDictionary* dict = dict_of(object);
    const bool widget = dict != nullptr && name_is(*dict, "Subtype", "Widget");
    const bool sig = widget && signature_widget(*dict) && !borrows_signature(*dict);
    all_widgets = all_widgets && widget;
    all_signature_widgets = all_signature_widgets && sig;
  }
  if (all_signature_widgets) return category::signature;
  // Widgets of fields, or of new fields, that the signed pages did not show.
  if (all_widgets) return category::new_form_fields;
  return category::comments;
}

std::optional<std::string_view> Analysis::catalog_verdict(const CosDictionary& c, const CosDictionary& s) {
  // A template's instantiation moves its name between the name trees of a
  // Names dictionary written in the catalog: checked whole beforehand.
  const bool names_checked = templates_instantiated_ && !entry_same(c, s, "Names");
  if (names_checked && !same_dictionary_except(c, s, {"AcroForm", "DSS", "Perms", "Metadata", "NeedsRendering",
                                                      "Extensions", "Names"})) {
    return category::document_structure;
  }
  if (!names_checked &&
      !same_dictionary_except(c, s, {"AcroForm", "DSS", "Perms", "Metadata", "NeedsRendering", "Extensions"})) {
    return category::document_structure;
  }
  if (names_checked) route(category::page_templates);
  const auto c_ext = resolve_dictionary(current_, c.get("Extensions"));
  const auto s_ext = resolve_dictionary(signed_, s.get("Extensions"));
  if (s_ext) {
    if (!c_ext) return category::document_structure;
    for (const pdf::DictEntry& entry : s_ext->entries()) {
      const CosObject* value = c_ext->get(entry.key);
      if (value == nullptr || !same_object(entry.value, *value)) return category::document_structure;
    }
  }
  // NeedsRendering makes viewers draw the XFA form instead of the pages:
  // a category of its own, beside whatever else changed.
  const bool rendering = !entry_same(c, s, "NeedsRendering");
  const CosObject* c_form = c.get("AcroForm");
  const CosObject* s_form = s.get("AcroForm");
  if ((c_form == nullptr) != (s_form == nullptr) ||
      (c_form != nullptr && s_form != nullptr && !same_object(*c_form, *s_form))) {
    if (rendering) route(category::form_rendering);
    const CosDictionary form = catalog_acroform(current_).value_or(CosDictionary{});
    return acroform_verdict(form, nullptr);
  }
  const CosObject* c_perms = c.get("Perms");
  const CosObject* s_perms = s.get("Perms");
  if ((c_perms == nullptr && s_perms == nullptr) ||
      (c_perms != nullptr && s_perms != nullptr && same_object(*c_perms, *s_perms))) {
    if (rendering) return category::form_rendering;
    const bool metadata_changed = !entry_same(c, s, "Metadata") || !entry_same(c, s, "DSS") ||
                                  !entry_same(c, s, "Extensions");
    return metadata_changed ? std::optional(category::metadata) : std::nullopt;
  }
  if (rendering) route(category::form_rendering);
  return category::signature;
}

std::optional<std::string_view> Analysis::acroform_verdict(const CosDictionary& c, const CosDictionary* s_given) {
  std::optional<CosDictionary> read;
  if (s_given == nullptr) read = catalog_acroform(signed_).value_or(CosDictionary{});
  const CosDictionary& s = s_given != nullptr ? *s_given : *read;
  const IdList current_fields = optional_array_references(current_, c.get("Fields"));
  ObjectNumberSet kept;
  for (const CosObjectId& id : current_fields) {
    if (!pdf::get_object(current_, id.number, id.generation)->is_null() &&
        !pdf::get_object(signed_, id.number, id.generation)->is_null()) {
      kept.insert(id.number);
    }
  }
  const IdList signed_fields = optional_array_references(signed_, s.get("Fields"));
  for (const CosObjectId& id : signed_fields) {
    if (pdf::get_object(signed_, id.number, id.generation)->is_null()) continue;
    if (!kept.contains(id.number)) return category::other_changes;
  }
  std::optional<std::string_view> settings;
  if (!same_dictionary_except(c, s, {"Fields", "SigFlags"})) settings = form_settings_verdict(c, s);
  const IdList added = new_references(current_fields, signed_fields);
  if (added.empty()) return settings.value_or(category::signature);
  const std::string_view fields = added_fields_verdict(added);
  if (!settings) return fields;
  route(fields);
  return settings;
}

// The form dictionary changed other than in its fields: resources that only
// gained entries are what filling and signing add ("form fill"); anything
// else changes how the fields are drawn.
std::optional<std::string_view> Analysis::form_settings_verdict(const CosDictionary& c, const CosDictionary& s) {
  if (!same_dictionary_except(c, s, {"Fields", "SigFlags", "DR"})) return category::form_settings;
  const auto c_resources = resolve_dictionary(current_, c.get("DR"));
  const auto s_resources = resolve_dictionary(signed_, s.get("DR"));
  if (!s_resources) return category::form_fill;
  if (!c_resources) return category::form_settings;
  for (const pdf::DictEntry& entry : s_resources->entries()) {
    const CosObject* value = c_resources->get(entry.key);
    if (value == nullptr) return category::form_settings;
    if (same_object(entry.value, *value)) continue;
    const auto c_category = resolve_dictionary(current_, value);
    const auto s_category = resolve_dictionary(signed_, &entry.value);
    if (!c_category || !s_category) return category::form_settings;
    for (const pdf::DictEntry& item : s_category->entries()) {
      const CosObject* now = c_category->get(item.key);
      if (now == nullptr || !same_object(item.value, *now)) return category::form_settings;
    }
  }
  return category::form_fill;
}

// Top-level fields added to the form: signature fields, or new fields.
std::string_view Analysis::added_fields_verdict(const IdList& added) {
  for (const CosObjectId& id : added) {
    const SharedObject object = pdf::get_object(current_, id.number, id.generation);
    const CosDictionary* dict = dict_of(object);
    if (dict == nullptr || !name_is(*dict, "FT", "Sig") || borrows_signature(*dict)) return category::new_form_fields;
  }
  return category::signature;
}

// The value of a widget's field: its own /V or the nearest on its /Parent
// chain, resolved; none without one.
SharedObject field_value(const CosDocument& document, const CosDictionary& widget) {
  const CosDictionary* node = &widget;
  SharedObject holder;
  for (std::size_t level = 0; level < 32 && node != nullptr; ++level) {
    if (const CosObject* value = node->get("V")) return pdf::resolve_object(document, *value);
    const auto parent = pdf::dict_get_reference(*node, "Parent");
    if (!parent) break;
    holder = pdf::get_object(document, parent->number, parent->generation);
    node = dict_of(holder);
  }
  return nullptr;
}

// Whether a changed stream is the appearance of a widget of the signed
// pages whose field, in the current document, still holds the value it held
// when signed (and whose widget still names the stream). A fill that writes
// the look in place with a new value stays as any changed stream.
bool Analysis::look_redrawn_without_value(std::uint32_t n) {
  if (!field_looks_) {
    field_looks_.emplace();
    for (const std::uint32_t number : annotation_objects_) {
      const CosObjectId id{number, pdf::object_generation(signed_, number)};
      const SharedObject widget = pdf::get_object(signed_, id.number, id.generation);
      const CosDictionary* dict = dict_of(widget);
      if (dict == nullptr || !name_is(*dict, "Subtype", "Widget")) continue;
      const CosObject* ap = dict->get("AP");
      const SharedObject looks = ap != nullptr ? pdf::resolve_object(signed_, *ap) : nullptr;
      const CosDictionary* states = looks ? looks->as_dictionary() : nullptr;
      if (states == nullptr) continue;
      for (const std::string_view key : {"N", "R", "D"}) {
        const CosObject* look = states->get(key);
        if (look == nullptr) continue;
        if (const CosObjectId* stream = look->as_reference())
          (*field_looks_)[stream->number].push_back(id);
        const SharedObject resolved = pdf::resolve_object(signed_, *look);
        if (const CosDictionary* by_state = resolved->as_dictionary()) {
          for (const pdf::DictEntry& entry : by_state->entries()) {
            if (const CosObjectId* stream = entry.value.as_reference()) {
              (*field_looks_)[stream->number].push_back(id);
            }
          }
        }
      }
    }
  }
  const auto found = field_looks_->find(n);
  if (found == field_looks_->end()) return false;
  for (const CosObjectId& id : found->second) {
    const SharedObject s_widget = pdf::get_object(signed_, id.number, id.generation);
    const SharedObject c_widget =
        pdf::get_object(current_, id.number, pdf::object_generation(current_, id.number));
    const CosDictionary* s_dict = dict_of(s_widget);
    const CosDictionary* c_dict = dict_of(c_widget);
    if (s_dict == nullptr || c_dict == nullptr || !entry_same(*c_dict, *s_dict, "AP")) continue;
    const SharedObject before = field_value(signed_, *s_dict);
    const SharedObject now = field_value(current_, *c_dict);
    if (!before || !now || !same_object(*before, *now)) continue;
    return true;
  }
  return false;
}

// The field type of a widget, its own or its field's (through /Parent).
bool Analysis::signature_widget(const CosDictionary& widget) const {
  const CosDictionary* node = &widget;
  SharedObject holder;
  for (std::size_t level = 0; level < 32 && node != nullptr; ++level) {
    if (const auto type = pdf::dict_get_name(*node, "FT")) return *type == "Sig";
    const auto parent = pdf::dict_get_reference(*node, "Parent");
    if (!parent) return false;
    holder = pdf::get_object(current_, parent->number, parent->generation);
    node = dict_of(holder);
  }
  return false;
}

// Whether a node of the signed revision is of a field signed there: the
// node, or one on its Parent chain up to the nearest that states the field
// type, holds a signature value, and that type is Sig.
bool Analysis::of_signed_signature_field(const CosDictionary& node) const {
  const CosDictionary* at = &node;
  SharedObject holder;
  bool signed_value = false;
  for (std::size_t level = 0; level < 32 && at != nullptr; ++level) {
    signed_value = signed_value || has_signature_value(signed_, *at);
    if (const auto type = pdf::dict_get_name(*at, "FT")) return signed_value && *type == "Sig";
    const auto parent = pdf::dict_get_reference(*at, "Parent");
    if (!parent) return false;
    holder = pdf::get_object(signed_, parent->number, parent->generation);
    at = dict_of(holder);
  }
  return false;
}

// Whether the value of a signature field is a signature made after the
// signed revision: a dictionary the signed revision does not hold, whose
// byte range reaches past it and whose value does not fail its checks. A
// later field naming a dictionary signed before (or a copy of one), or one
// whose value is forged, carries no signature of its own.
bool Analysis::new_signature_value(const CosDictionary& field) const {
  const CosObject* value = field.get("V");
  if (value == nullptr) return false;
  if (const CosObjectId* id = value->as_reference()) {
    if (!pdf::get_object(signed_, id->number, id->generation)->is_null()) return false;
  }
  const SharedObject resolved = pdf::resolve_object(current_, *value);
  const CosDictionary* dict = resolved->dictionary_or_stream_dict();
  if (dict == nullptr) return false;
  const auto range = read_number_array(current_, *dict, "ByteRange");
  if (!range || range->size() != 4 || !((*range)[2] + (*range)[3] > static_cast<double>(signed_.bytes().size()))) {
    return false;
  }
  if (!later_signature_) return true;
  const CosObjectId* id = value->as_reference();
  return later_signature_(*dict, id != nullptr ? std::optional(*id) : std::nullopt);
}

// Whether a dictionary holds the value of a signature dictionary of the
// signed revision with a byte range, four numbers, that ends within it.
bool Analysis::copies_signed_signature(const CosDictionary& dict) {
  const auto range = read_number_array(current_, dict, "ByteRange");
  if (!range || range->size() != 4 || (*range)[2] + (*range)[3] > static_cast<double>(signed_.bytes().size())) {
    return false;
  }
  const SharedObject contents = dict.get("Contents") != nullptr ? pdf::resolve_object(current_, *dict.get("Contents"))
                                                                : nullptr;
  const pdf::CosString* text = contents != nullptr ? contents->as_string() : nullptr;
  if (text == nullptr) return false;
  if (!signed_values_) {
    signed_values_.emplace();
    for (const SignatureField& field : list_signature_fields(signed_).fields) {
      const auto signature = field_signature_dictionary(field.dictionary, signed_);
      const CosObject* value = signature ? signature->get("Contents") : nullptr;
      const SharedObject resolved = value != nullptr ? pdf::resolve_object(signed_, *value) : nullptr;
      if (const pdf::CosString* held = resolved != nullptr ? resolved->as_string() : nullptr) {
        signed_values_->push_back(held->bytes);
      }
    }
  }
  return std::ranges::find(*signed_values_, text->bytes) != signed_values_->end();
}

// A signature field, or a widget of one without a name and value of its
// own, whose value is a dictionary but no new signature.
bool Analysis::borrows_signature(const CosDictionary& node) const {
  if (has_signature_value(current_, node)) return !new_signature_value(node);
  if (node.get("T") != nullptr || node.get("V") != nullptr) return false;
  const auto parent = pdf::dict_get_reference(node, "Parent");
  if (!parent) return false;
  const SharedObject field = pdf::get_object(current_, parent->number, parent->generation);
  const CosDictionary* dict = dict_of(field);
  return dict != nullptr && has_signature_value(current_, *dict) && !new_signature_value(*dict);
}

// A signature widget whose field holds no new signature, that is visible
// and whose normal appearance paints something.
bool Analysis::draws_unsigned_signature(const CosDictionary& widget) const {
  if (has_signature_value(current_, widget) && new_signature_value(widget)) return false;
  if (widget.get("T") == nullptr && widget.get("V") == nullptr) {
    if (const auto parent = pdf::dict_get_reference(widget, "Parent")) {
      const SharedObject field = pdf::get_object(current_, parent->number, parent->generation);
      if (const CosDictionary* dict = dict_of(field);
          dict != nullptr && has_signature_value(current_, *dict) && new_signature_value(*dict)) {
        return false;
      }
    }
  }
  return visible_widget_rect(current_, widget) && detail::appearance_draws(current_, widget);
}

// Whether the signed revision's comments (its pages' annotations other than
// widgets) are all that draws the stream: it is one their appearances
// reach, and nothing else of the signed revision reaches it (a page, a
// widget's look, any other object or the trailer, directly or through
// another object the looks reach). Not so when that cannot be told.
bool Analysis::drawn_by_comments_only(std::uint32_t n) {
  if (!comment_drawings_) {
    comment_drawings_.emplace();
    ObjectNumberSet comments;
    for (const std::uint32_t number : annotation_objects_) {
      const SharedObject annotation =
          pdf::get_object(signed_, number, pdf::object_generation(signed_, number));
      const CosDictionary* dict = dict_of(annotation);
      if (dict != nullptr && !name_is(*dict, "Subtype", "Widget")) comments.insert(number);
    }
    const ObjectNumberSet stop = annotation_walk_stops();
    ResourceMap reached;
    for (const std::uint32_t number : comments) {
      const SharedObject annotation =
          pdf::get_object(signed_, number, pdf::object_generation(signed_, number));
      if (const CosObject* ap = dict_of(annotation)->get("AP")) {
        collect_resource_objects(signed_, *ap, 0, stop, reached);
      }
    }
    if (reached.empty() || reached.size() >= resource_entry_limit) {
      if (reached.empty()) comment_drawings_->emplace();
      return false;
    }
    // What the rest of the signed revision holds of them, and all that
    // those draw in turn, is drawn otherwise too.
    std::vector<std::uint32_t> shared;
    const auto held = [&](const ObjectIdSet& references) {
      for (const CosObjectId& id : references) {
        if (reached.contains(id.number)) shared.push_back(id.number);
      }
    };
    pdf::ObjectIterator walk = pdf::iter_all_objects(signed_);
    while (const std::optional<std::uint32_t> next = walk.next()) {
      if (comments.contains(*next) || reached.contains(*next)) continue;
      auto loaded =
          pdf::get_object_by_id(walk.fork(), *next, pdf::object_generation(signed_, *next));
      ObjectIdSet references;
      if (!loaded || !collect_object_references(**loaded, 0, references)) return false;
      held(references);
    }
    ObjectIdSet trailer_references;
    for (const pdf::DictEntry& entry : signed_.trailer().entries()) {
      if (!collect_object_references(entry.value, 0, trailer_references)) return false;
    }
    held(trailer_references);
    ObjectNumberSet drawn;
    for (const auto& [number, flag] : reached) drawn.insert(number);
    while (!shared.empty()) {
      const std::uint32_t number = shared.back();
      shared.pop_back();
      if (drawn.erase(number) == 0) continue;
      const SharedObject object =
          pdf::get_object(signed_, number, pdf::object_generation(signed_, number));
      ObjectIdSet references;
      if (!collect_object_references(*object, 0, references)) return false;
      held(references);
    }
    comment_drawings_->emplace(std::move(drawn));
  }
  return *comment_drawings_ && (*comment_drawings_)->contains(n);
}

// Whether a comment's look paints as it did when signed: the stream and
// every object it reaches (its resources, the forms and images it draws and
// theirs) are the same in both documents. The pages and annotations a look
// may name are judged on their own. Not the same when the walk runs past
// its limit.
bool Analysis::same_drawing(const CosObjectId& look) {
  std::vector<CosObjectId> stack{look};
  ObjectIdSet seen;
  while (!stack.empty()) {
    const CosObjectId id = stack.back();
    stack.pop_back();
    if (!seen.insert(id).second) continue;
    if (seen.size() > resource_entry_limit) return false;
    const SharedObject now = pdf::get_object(current_, id.number, id.generation);
    const SharedObject then = pdf::get_object(signed_, id.number, id.generation);
    if (!same_object(*now, *then)) return false;
    ObjectIdSet references;
    if (!collect_object_references(*now, 0, references)) return false;
    for (const CosObjectId& next : references) {
      if (page_objects_.contains(next.number) || annotation_objects_.contains(next.number))
        continue;
      stack.push_back(next);
    }
  }
  return true;
}

// The annotations of the signed pages with their popups, and the signed
// form's nodes: those reached from its Fields through Kids, and the Parent
// chains of the pages' widgets. A form larger than the walk's budget is
// known only as far as it was walked.
bool Analysis::in_signed_form_or_annotations(std::uint32_t n) {
  if (!form_and_annotations_) {
    ObjectNumberSet known(annotation_objects_.begin(), annotation_objects_.end());
    std::size_t budget = form_walk_node_budget;
    std::vector<CosObjectId> stack;
    const auto push = [&](const CosObjectId& id) {
      if (stack.size() < budget) stack.push_back(id);
    };
    for (const std::uint32_t number : annotation_objects_) {
      if (budget == 0) break;
      --budget;
      const SharedObject annotation = pdf::get_object(signed_, number, pdf::object_generation(signed_, number));
      const CosDictionary* dict = dict_of(annotation);
      if (dict == nullptr) continue;
      if (const auto popup = pdf::dict_get_reference(*dict, "Popup")) known.insert(popup->number);
      if (const auto parent = pdf::dict_get_reference(*dict, "Parent")) push(*parent);
    }
    if (const auto form = catalog_acroform(signed_)) {
      for (const CosObjectId& id : optional_array_references(signed_, form->get("Fields"))) push(id);
    }
    ObjectNumberSet walked;
    while (!stack.empty() && budget > 0) {
      const CosObjectId node = stack.back();
      stack.pop_back();
      if (!walked.insert(node.number).second) continue;
      --budget;
      known.insert(node.number);
      const SharedObject object = pdf::get_object(signed_, node.number, node.generation);
      const CosDictionary* dict = dict_of(object);
      if (dict == nullptr) continue;
      if (const auto parent = pdf::dict_get_reference(*dict, "Parent")) push(*parent);
      for (const CosObjectId& id : optional_array_references(signed_, dict->get("Kids"))) push(id);
    }
    form_and_annotations_ = std::move(known);
  }
  return form_and_annotations_->contains(n);
}

// Whether the signed revision refers to a form data packet otherwise than
// through its form's XFA array: as an appearance, a resource or another
// object's stream, where changing it changes what that use shows. Taken as
// so held when the references cannot all be read.
bool Analysis::packet_held_otherwise(std::uint32_t n) {
  if (!packets_held_otherwise_) {
    ObjectIdSet references;
    bool complete = true;
    // The entries of the form that holds the XFA array, but that array.
    const auto form_entries = [&](const CosDictionary& form) {
      for (const pdf::DictEntry& entry : form.entries()) {
        if (entry.key == "XFA") continue;
        complete = complete && collect_object_references(entry.value, 0, references);
      }
    };
    pdf::ObjectIterator walk = pdf::iter_all_objects(signed_);
    while (complete) {
      const std::optional<std::uint32_t> number = walk.next();
      if (!number) break;
      if (number == xfa_array_object_) continue;
      auto loaded =
          pdf::get_object_by_id(walk.fork(), *number, pdf::object_generation(signed_, *number));
      if (!loaded) {
        complete = false;
        break;
      }
      const CosDictionary* dict = (*loaded)->as_dictionary();
      if (dict != nullptr && number == acroform_object_) {
        form_entries(*dict);
        continue;
      }
      if (dict != nullptr && number == signed_catalog_ && !acroform_object_) {
        for (const pdf::DictEntry& entry : dict->entries()) {
          if (entry.key == "AcroForm" && entry.value.as_dictionary() != nullptr) {
            form_entries(*entry.value.as_dictionary());
          } else {
            complete = complete && collect_object_references(entry.value, 0, references);
          }
        }
        continue;
      }
      complete = collect_object_references(**loaded, 0, references);
    }
    for (const pdf::DictEntry& entry : signed_.trailer().entries()) {
      complete = complete && collect_object_references(entry.value, 0, references);
    }
    std::optional<ObjectNumberSet> held;
    if (complete) {
      held.emplace();
      for (const CosObjectId& id : references) {
        if (form_data_packets_.contains(id.number)) held->insert(id.number);
      }
    }
    packets_held_otherwise_ = std::move(held);
  }
  return !*packets_held_otherwise_ || (*packets_held_otherwise_)->contains(n);
}

// The DocMDP signature reference of a signature dictionary.
std::optional<CosDictionary> docmdp_reference(const CosDocument& document, const CosDictionary& signature) {
  const CosObject* reference = signature.get("Reference");
  if (reference == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *reference);
  const CosArray* array = resolved->as_array();
  if (array == nullptr) return std::nullopt;
  for (const CosObject& element : *array) {
    const SharedObject item = pdf::resolve_object(document, element);
    const CosDictionary* dict = item->dictionary_or_stream_dict();
    if (dict != nullptr && name_is(*dict, "TransformMethod", "DocMDP")) return pdf::clone_dict_entries(*dict);
  }
  return std::nullopt;
}

}  // namespace

bool same_variant_value(const CosObject& a, const CosObject& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case pdf::CosKind::Null:
      return true;
    case pdf::CosKind::Boolean:
      return *a.as_boolean() == *b.as_boolean();
    case pdf::CosKind::Integer:
      return *a.as_integer() == *b.as_integer();
    case pdf::CosKind::Real:
      return *a.as_real() == *b.as_real();
    case pdf::CosKind::String:
      return *a.as_string() == *b.as_string();
    case pdf::CosKind::Name:
      return a.as_name()->bytes == b.as_name()->bytes;
    case pdf::CosKind::Array:
      return a.as_array()->size() == b.as_array()->size() &&
             std::equal(a.as_array()->begin(), a.as_array()->end(), b.as_array()->begin(), pdf::object_eq);
    case pdf::CosKind::Dictionary:
      return a.as_dictionary()->size() == b.as_dictionary()->size() &&
             pdf::dict_entries_eq(a.as_dictionary()->entries(), b.as_dictionary()->entries(),
                                  a.as_dictionary()->size());
    case pdf::CosKind::Stream:
      return a.as_stream()->dict.size() == b.as_stream()->dict.size() &&
             pdf::dict_entries_eq(a.as_stream()->dict.entries(), b.as_stream()->dict.entries(),
                                  a.as_stream()->dict.size()) &&
             pdf::stream_data_eq(a.as_stream()->data, b.as_stream()->data);
    case pdf::CosKind::Reference:
      return *a.as_reference() == *b.as_reference();
  }
  return false;
}

bool same_object(const CosObject& a, const CosObject& b) {
  const std::int64_t* ai = a.as_integer();
  const std::int64_t* bi = b.as_integer();
  const double* ar = a.as_real();
  const double* br = b.as_real();
  if ((ai != nullptr && br != nullptr) || (ar != nullptr && bi != nullptr)) {
    const std::int64_t whole = ai != nullptr ? *ai : *bi;
    const double real = ar != nullptr ? *ar : *br;
    return std::isfinite(real) && std::trunc(real) == real && real >= -9.2e18 && real <= 9.2e18 &&
           static_cast<std::int64_t>(real) == whole;
  }
  if (a.as_string() != nullptr && b.as_string() != nullptr) return a.as_string()->bytes == b.as_string()->bytes;
  if (a.as_array() != nullptr && b.as_array() != nullptr) {
    const CosArray& x = *a.as_array();
    const CosArray& y = *b.as_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!same_object(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.as_dictionary() != nullptr && b.as_dictionary() != nullptr) {
    return same_dictionary_except(*a.as_dictionary(), *b.as_dictionary(), {});
  }
  if (a.as_stream() != nullptr && b.as_stream() != nullptr) {
    return pdf::stream_data_eq(a.as_stream()->data, b.as_stream()->data) &&
           same_dictionary_except(a.as_stream()->dict, b.as_stream()->dict, {});
  }
  return same_variant_value(a, b);
}

bool same_dictionary_except(const CosDictionary& a, const CosDictionary& b,
                            std::initializer_list<std::string_view> excluded) {
  const auto x = sorted_entries(a, excluded);
  const auto y = sorted_entries(b, excluded);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i]->key != y[i]->key || !same_object(x[i]->value, y[i]->value)) return false;
  }
  return true;
}

namespace {

// The end of the bytes a signature dictionary's byte range covers (its last
// start plus length); none without a range of pairs.
std::optional<double> range_end(const CosDocument& document, const CosDictionary& signature) {
  const auto range = read_number_array(document, signature, "ByteRange");
  if (!range || range->size() < 2 || range->size() % 2 != 0) return std::nullopt;
  return (*range)[range->size() - 2] + range->back();
}

// Whether a signature field of the document holds a signature whose byte
// range ends before this one's: a signature applied before it.
bool applied_after_another(const CosDocument& document, const CosDictionary& signature) {
  const auto own = range_end(document, signature);
  if (!own) return false;
  SignatureFieldListing listing = list_signature_fields(document);
  add_fields_outside_the_form(document, listing);
  for (const SignatureField& field : listing.fields) {
    const CosObject* value = field.dictionary.get("V");
    if (value == nullptr) continue;
    const SharedObject resolved = pdf::resolve_object(document, *value);
    const CosDictionary* dict = dict_of(resolved);
    if (dict == nullptr) continue;
    if (const auto end = range_end(document, *dict); end && *end < *own) return true;
  }
  return false;
}

}  // namespace

void check_certification(const CosDocument& document, const CosDictionary& signature, SignatureReport& report) {
  const std::optional<CosDictionary> reference = docmdp_reference(document, signature);
  bool is_certification = false;
  bool not_first = false;
  if (reference) {
    std::uint8_t level = 2;
    if (const auto params = resolve_dictionary(document, reference->get("TransformParams"))) {
      if (const auto p = pdf::dict_get_integer(*params, "P")) level = static_cast<std::uint8_t>(std::clamp<std::int64_t>(*p, 1, 3));
    }
    if (const SharedObject catalog = catalog_object(document)) {
      if (const auto perms = resolve_dictionary(document, dict_of(catalog)->get("Perms"))) {
        if (const auto docmdp = resolve_dictionary(document, perms->get("DocMDP"))) {
          is_certification = docmdp->size() == signature.size() &&
                             pdf::dict_entries_eq(docmdp->entries(), signature.entries(), signature.size());
        }
      }
    }
    // Only the first signature certifies (ISO 32000 12.8.2.2): one applied
    // after another that names itself the certification is an approval.
    not_first = is_certification && applied_after_another(document, signature);
    is_certification = is_certification && !not_first;
    report.certification = is_certification;
    if (is_certification) report.certification_permission = level;
  } else {
    report.certification = false;
  }
  std::erase_if(report.explanations, [](const Explanation& e) {
    return (e.text == approval_signature_sentence || e.text == not_first_certification_sentence) &&
           e.text == e.template_text && std::holds_alternative<NoDetail>(e.detail);
  });
  if (reference && !is_certification) {
    add_explanation(report, make_explanation(not_first ? not_first_certification_sentence
                                                       : approval_signature_sentence));
  }
}

void Analysis::locked_fields() {
  for (std::string& name : detail::changed_locked_fields(current_, signed_, locks_)) {
    locked_changes_.push_back(std::string(category::locked_field_prefix) + name);
  }
}

ChangeAnalysis analyse_changes(const CosDocument& current, std::optional<CosDocument> signed_revision,
                               bool certification, std::uint8_t certification_permission, ChangeTrace* trace,
                               std::span<const FieldLock> locks, const LaterSignatureCheck& later_signature) {
  if (!signed_revision) {
    return ChangeAnalysis{ChangeVerdict::NotPermitted, {std::string(change_category::unreadable_signed_version)}};
  }
  return Analysis(current, *signed_revision, certification, certification_permission, trace, locks, later_signature)
      .run();
}

}  // namespace varnosta::sign
