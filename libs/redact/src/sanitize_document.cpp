// Removal of chosen kinds of hidden information from a whole document, in
// place, stage by stage. The caller's batch throws the document away on a
// refusal, so a stage that refuses leaves nothing behind for the user.
#include "redact/hidden_info.hpp"

#include "content/optional_content.hpp"
#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "content/pages.hpp"
#include "edit/flatten.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/value_appearances.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/stream_decode.hpp"
#include "redact/annotations.hpp"
#include "redact/cleanup.hpp"
#include "redact/marks.hpp"
#include "redact/remaining_words.hpp"
#include "redact/sanitize.hpp"
#include "redact/structure.hpp"
#include "redact/symbol_data.hpp"

#include "document_changes.hpp"
#include "page_threads.hpp"
#include "postscript_operators.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <unordered_set>

namespace varnosta::redact {

namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::CosStream;

constexpr std::uint64_t private_key_depth_limit = 64;
constexpr std::size_t prune_pass_limit = 4;
constexpr std::uint64_t used_name_stream_limit = 268435456;

// Keys of dictionaries whose own keys are names the document chose.
constexpr std::string_view name_map_keys[] = {"Font",     "XObject",    "ExtGState", "ColorSpace", "Pattern",
                                              "Shading",  "Properties", "CharProcs", "Dests",      "RoleMap",
                                              "ClassMap", "Colorants",  "Schema",    "PieceInfo"};

std::uint8_t name_map_mode(std::uint8_t parent, std::string_view key) {
  if (parent == 1) return 0;
  if (parent == 2) return 1;
  if (std::find(std::begin(name_map_keys), std::end(name_map_keys), key) != std::end(name_map_keys)) return 1;
  return key == "AP" ? 2 : 0;
}

RedactionError nothing_to_remove() { return RedactionError::with_kind(RedactionErrorKind::NothingToRemove); }

RedactionError pdf_error(pdf::PdfError e) { return RedactionError::from_pdf(std::move(e)); }

bool requested(std::span<const std::uint8_t> categories, std::uint8_t c) {
  return std::find(categories.begin(), categories.end(), c) != categories.end();
}

std::uint64_t count_of(std::span<const HiddenInfoFinding> findings, std::uint8_t c) {
  for (const HiddenInfoFinding& f : findings) {
    if (static_cast<std::uint8_t>(f.category) == c) return f.count;
  }
  return 0;
}

CosObject loaded_copy(const pdf::CosDocument& document, const CosObjectId& id) {
  pdf::SharedObject loaded = pdf::get_object(document, id.number, id.generation);
  return loaded ? *loaded : CosObject{};
}

CosDictionary* dictionary_of(CosObject& object) {
  if (auto* s = object.as_stream()) return &s->dict;
  return object.as_dictionary();
}

std::expected<void, RedactionError> store(pdf::CosDocument& document, const CosObjectId& id, CosObject object) {
  if (auto r = pdf::replace_object(document, id.number, id.generation, std::move(object)); !r) {
    return std::unexpected(pdf_error(r.error()));
  }
  return {};
}

// Stage 3: every field drawn where a widget lacks its look, then the fields
// flattened into the pages and the form taken away.
std::expected<void, RedactionError> flatten_form(pdf::CosDocument& document) {
  const forms::FormFields fields = forms::read_form_fields(document);
  for (const forms::FormField& field : fields.fields) {
    for (const forms::FieldWidget& widget : field.widgets) {
      pdf::SharedObject loaded = pdf::get_object(document, widget.id.number, widget.id.generation);
      const CosDictionary* d = loaded ? loaded->dictionary_or_stream_dict() : nullptr;
      if (d != nullptr && d->get("AP") != nullptr) continue;
      if (auto r = forms::regenerate_field_appearance(document, field, false, 0); !r) {
        return std::unexpected(
            RedactionError(fmt::format("{}: {}", field.full_name, forms::fmt_form_error(r.error()))));
      }
      break;
    }
  }
  std::vector<std::uint64_t> pages(content::list_page_ids(document).size());
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
  // The tags' references to the flattened widgets go in stage 5, with the
  // descriptions of the elements that held them.
  if (auto r = edit::flatten_page(document, pages, edit::FlattenScope::NoComments, true, edit::FlattenTags::LeftToCaller);
      !r) {
    return std::unexpected(RedactionError::from_edit(std::move(r.error())));
  }
  auto catalog = resolve_catalog(document);
  if (!catalog) return std::unexpected(nothing_to_remove());
  CosObject object = loaded_copy(document, catalog->id);
  CosDictionary* d = dictionary_of(object);
  if (d == nullptr) return std::unexpected(pdf_error(pdf::PdfError::not_a_dictionary(catalog->id)));
  pdf::dict_remove(*d, "AcroForm");
  return store(document, catalog->id, std::move(object));
}

// Stage 5: comments, file attachments, links, (after flattening) widgets
// and the annotations hidden layers hold leave every page; kept
// annotations lose their actions under 7.
std::expected<void, RedactionError> remove_annotations(pdf::CosDocument& document,
                                                       std::span<const std::uint8_t> categories, bool widgets,
                                                       const AnnotationIdSet& before,
                                                       std::span<const CosObjectId> in_hidden_layers) {
  const bool comments = requested(categories, 2), attachments = requested(categories, 1),
             links = requested(categories, 7);
  // A RichMedia annotation is the files of its assets and the program they
  // make up: it goes with the attachments and with the scripts.
  auto goes = [&](const CosDictionary& a) {
    const std::string s(pdf::dict_get_name(a, "Subtype").value_or(""));
    return (comments && is_comment_subtype(s)) || (widgets && s == "Widget") ||
           (attachments && s == "FileAttachment") || (links && s == "Link") ||
           ((attachments || links) && s == "RichMedia");
  };
  // Under 7, the annotations that stay lose what they do when triggered,
  // and a widget what it does when pressed.
  auto loses_actions = [&](const CosDictionary& a) {
    return links && (a.get("AA") != nullptr ||
                     (pdf::dict_get_name(a, "Subtype") == "Widget" && a.get("A") != nullptr));
  };
  // The pages' annotations, and those no page lists that a pop-up belongs
  // to or the structure tree tags: a pop-up goes with the annotation it
  // shows, and the tree's reference to one that goes leaves the tree.
  const DocumentAnnotations annotations = collect_document_annotations(document);
  if (annotations.structure_cut_off) return std::unexpected(*annotations.structure_cut_off);
  ObjectIdSet removed(in_hidden_layers.begin(), in_hidden_layers.end());
  for (const DocumentAnnotation& a : annotations.entries) {
    if (a.id && goes(a.dictionary)) removed.insert(*a.id);
  }
  // A pop-up no page lists that the tree tags would keep the annotation it
  // belongs to through its Parent.
  for (const DocumentAnnotation& a : annotations.entries) {
    if (!a.id || pdf::dict_get_name(a.dictionary, "Subtype") != "Popup") continue;
    const auto parent = pdf::dict_get_reference(a.dictionary, "Parent");
    if (parent && removed.contains(*parent)) removed.insert(*a.id);
  }
  const std::vector<CosObjectId> page_ids = content::list_page_ids(document);
  ObjectIdSet listed;
  for (const CosObjectId& page : page_ids) {
    pdf::SharedObject loaded = pdf::get_object(document, page.number, page.generation);
    const CosDictionary* d = loaded ? loaded->dictionary_or_stream_dict() : nullptr;
    if (d == nullptr) return std::unexpected(pdf_error(pdf::PdfError::not_a_dictionary(page)));
    std::vector<CosObject> kept;
    for (const CosObject& entry : read_page_annots(document, *d)) {
      // An annotation written in the Annots array loses its actions there.
      if (const CosDictionary* direct = entry.dictionary_or_stream_dict()) {
        if (goes(*direct)) continue;
        if (!loses_actions(*direct)) {
          kept.push_back(entry);
          continue;
        }
        CosObject copy = entry;
        CosDictionary* cd = dictionary_of(copy);
        pdf::dict_remove(*cd, "AA");
        pdf::dict_remove(*cd, "A");
        kept.push_back(std::move(copy));
        continue;
      }
      const CosObjectId* ref = entry.as_reference();
      pdf::SharedObject target = pdf::resolve_object(document, entry);
      const CosDictionary* td = target->dictionary_or_stream_dict();
      if (ref == nullptr || td == nullptr) {
        kept.push_back(entry);
        continue;
      }
      listed.insert(*ref);
      if (removed.contains(*ref)) continue;
      if (pdf::dict_get_name(*td, "Subtype") == "Popup") {
        const auto parent = pdf::dict_get_reference(*td, "Parent");
        if (parent && removed.contains(*parent)) continue;
      }
      if (loses_actions(*td)) {
        CosObject copy = *target;
        CosDictionary* cd = dictionary_of(copy);
        pdf::dict_remove(*cd, "AA");
        pdf::dict_remove(*cd, "A");
        if (auto r = store(document, *ref, std::move(copy)); !r) return r;
      }
      kept.push_back(entry);
    }
    if (auto r = set_page_annots(document, page, std::move(kept)); !r) return std::unexpected(pdf_error(r.error()));
  }
  // One that no page lists and that stays loses its actions as well.
  for (const DocumentAnnotation& a : annotations.entries) {
    if (!a.id || listed.contains(*a.id) || removed.contains(*a.id) || !loses_actions(a.dictionary))
      continue;
    CosObject copy = loaded_copy(document, *a.id);
    CosDictionary* cd = dictionary_of(copy);
    if (cd == nullptr) continue;
    pdf::dict_remove(*cd, "AA");
    pdf::dict_remove(*cd, "A");
    if (auto r = store(document, *a.id, std::move(copy)); !r) return r;
  }
  const AnnotationIdSet after = referenced_annotation_ids(document);
  ObjectIdSet gone;
  for (const CosObjectId& id : before) {
    if (!after.contains(id)) gone.insert(id);
  }
  for (const CosObjectId& id : removed) {
    if (!after.contains(id)) gone.insert(id);
  }
  if (!gone.empty()) {
    if (auto r = clean_structure_for_removed_objects(document, gone); !r) return std::unexpected(r.error());
  }
  return {};
}

// The catalog's Perms once the usage rights have left it: gone when
// nothing is left in it (a DocMDP keeps it).
std::expected<void, RedactionError> remove_empty_permissions(pdf::CosDocument& document) {
  const std::optional<ResolvedCatalog> catalog = resolve_catalog(document);
  if (!catalog) return {};
  const std::optional<CosDictionary> permissions =
      resolved_dictionary_entry(document, catalog->dictionary, "Perms");
  if (!permissions || !permissions->empty()) return {};
  CosObject object = loaded_copy(document, catalog->id);
  CosDictionary* d = dictionary_of(object);
  if (d == nullptr) return {};
  pdf::dict_remove(*d, "Perms");
  return store(document, catalog->id, std::move(object));
}

// After stage 7: what the stages of the chosen categories do not reach,
// found by the document walk: embedded files kept outside the attachment
// lists, actions and scripts outside the places the other stages strip
// (annotations' own actions, navigation steps, 3D scripts, XFA scripts,
// PostScript in XObjects and in content streams), the comments of pages
// no page tree lists, the entries programs add to the trailer, the catalog and the pages, the
// programs named as the makers of layers, usage rights, and page
// thumbnails, which can show what the other stages take from the pages.
// Page labels, the media name trees and web capture leave with the
// catalog's edits of stage 7.
std::expected<void, RedactionError> remove_walked_items(pdf::CosDocument& document,
                                                        std::span<const std::uint8_t> categories) {
  const bool thumbnails = requested(categories, 4) || requested(categories, 5) || requested(categories, 8);
  if (!thumbnails && !requested(categories, 0) && !requested(categories, 1) &&
      !requested(categories, 2) && !requested(categories, 7))
    return {};
  DocumentWalkOptions options;
  options.contents = false;
  const DocumentWalk walk = walk_document(document, options);
  if (!walk.complete()) return std::unexpected(walk_limit_error(walk.limit, options.limits));
  std::vector<DocumentPlace> chosen;
  for (const DocumentPlace& place : walk.places) {
    if (place.role != PlaceRole::Item || !counted_by_walk(place.kind)) continue;
    if (place.kind == PlaceKind::PageLabel || place.kind == PlaceKind::Rendition ||
        place.kind == PlaceKind::AlternatePresentation || place.kind == PlaceKind::WebCapture) {
      continue;
    }
    const bool wanted = place.kind == PlaceKind::Thumbnail
                            ? thumbnails
                            : requested(categories, static_cast<std::uint8_t>(place.category));
    if (wanted) chosen.push_back(place);
  }
  if (auto r = remove_places(document, chosen); !r) return r;
  if (requested(categories, 7)) {
    if (auto r = detail::remove_postscript_operators(document); !r) return std::unexpected(r.error());
  }
  const bool rights = std::any_of(chosen.begin(), chosen.end(), [](const DocumentPlace& place) {
    return place.kind == PlaceKind::UsageRights;
  });
  return rights ? remove_empty_permissions(document) : std::expected<void, RedactionError>{};
}

// Stage 7, category 0: the article threads' information dictionaries. A
// thread written in the Threads array loses it there, the array stored
// where it lies.
std::expected<void, RedactionError> remove_thread_information(pdf::CosDocument& document, CosDictionary& catalog) {
  const std::vector<ThreadInformation> threads = thread_information(document, catalog);
  std::optional<CosObject> array;
  for (const ThreadInformation& thread : threads) {
    if (thread.id) {
      CosObject object = loaded_copy(document, *thread.id);
      if (CosDictionary* d = dictionary_of(object)) pdf::dict_remove(*d, "I");
      if (auto r = store(document, *thread.id, std::move(object)); !r) return r;
      continue;
    }
    if (!array) array = *pdf::resolve_object(document, *catalog.get("Threads"));
    if (CosDictionary* d = (*array->as_array())[thread.index].as_dictionary()) pdf::dict_remove(*d, "I");
  }
  if (!array) return {};
  if (const CosObjectId* id = catalog.get("Threads")->as_reference()) return store(document, *id, std::move(*array));
  pdf::dict_set(catalog, "Threads", std::move(*array));
  return {};
}

// Stage 7, category 7: the outline's actions reduced to plain jumps.
std::expected<void, RedactionError> strip_outline(pdf::CosDocument& document, CosDictionary& catalog) {
  const CosObject* outlines = catalog.get("Outlines");
  if (outlines == nullptr) return {};
  std::vector<CosObjectId> pending;
  std::uint64_t visits = 0;
  std::optional<CosDictionary> direct_root;
  if (const CosDictionary* root = outlines->as_dictionary()) {
    direct_root = *root;
    if (!strip_outline_actions(document, *direct_root, pending, visits, 0)) {
      return std::unexpected(RedactionError::with_kind(RedactionErrorKind::NestingTooDeep));
    }
  } else if (const CosObjectId* ref = outlines->as_reference()) {
    pending.push_back(*ref);
  } else {
    return {};
  }
  auto items = strip_outline_actions_by_id(document, pending, visits);
  if (!items) return std::unexpected(RedactionError::with_kind(RedactionErrorKind::NestingTooDeep));
  for (auto& [id, item] : items->items) {
    CosObject object = loaded_copy(document, id);
    if (CosStream* s = object.as_stream()) {
      s->dict = std::move(item);
    } else {
      object = CosObject::dictionary(std::move(item));
    }
    if (auto r = store(document, id, std::move(object)); !r) return r;
  }
  if (direct_root) pdf::dict_set(catalog, "Outlines", CosObject::dictionary(std::move(*direct_root)));
  return {};
}

// Stage 9: the names each map of resources serves. A content finds a name
// in the resources in force where it runs: a page's (its own, or those it
// inherits from the page tree), a form's, a tiling pattern's, a Type 3
// font's for its glyphs, a soft mask's; one that holds none uses those of
// the content that paints it. A name a form's own resources lack is looked
// for in those around it too, as some readers do.

// Where one map of names lies, so that it can be stored back: an object of
// its own (no kind), a map written in a Resources object of its own, or one
// written in the Resources that a page, node, form or font holds in place.
struct MapPlace {
  CosObjectId object;
  bool in_holder = false;
  std::string kind;
  friend auto operator<=>(const MapPlace&, const MapPlace&) = default;
};

// The names the contents that read one map take from it. A map that some
// content reads and the walk could not read through, or that serves as
// colour spaces (content uses the default spaces without naming them),
// stays whole.
struct MapUse {
  NameSet names;
  bool xobjects = false;
  bool unsure = false;
};

constexpr std::size_t xobject_kind = 0;
constexpr std::size_t color_space_kind = 1;
constexpr std::size_t pattern_kind = 2;
constexpr std::size_t ext_gstate_kind = 4;
constexpr std::size_t font_kind = 5;

// The resources in force where a content runs, where each of their maps
// lies, and the resources of the content around it.
struct ResourceScope {
  std::array<CosDictionary, resource_kinds.size()> maps;
  std::array<std::optional<MapPlace>, resource_kinds.size()> places;
  std::shared_ptr<const ResourceScope> outer;
};
using ScopePtr = std::shared_ptr<const ResourceScope>;

// The scope of a Resources value; `holder` is the object whose own entry
// it is (none for resources written deeper inside an object).
ScopePtr scope_of(const pdf::CosDocument& document, std::optional<CosObjectId> holder, const CosObject* value,
                  ScopePtr outer) {
  auto scope = std::make_shared<ResourceScope>();
  scope->outer = std::move(outer);
  if (value == nullptr) return scope;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const CosDictionary* resources = resolved->dictionary_or_stream_dict();
  if (resources == nullptr) return scope;
  std::optional<MapPlace> base;
  if (const CosObjectId* ref = value->as_reference()) {
    base = MapPlace{*ref, false, {}};
  } else if (holder) {
    base = MapPlace{*holder, true, {}};
  }
  for (std::size_t k = 0; k < resource_kinds.size(); ++k) {
    const CosObject* map = resources->get(resource_kinds[k]);
    if (map == nullptr) continue;
    const pdf::SharedObject names = pdf::resolve_object(document, *map);
    const CosDictionary* d = names->as_dictionary();
    if (d == nullptr) continue;
    scope->maps[k] = *d;
    if (const CosObjectId* ref = map->as_reference()) {
      scope->places[k] = MapPlace{*ref, false, {}};
    } else if (base) {
      scope->places[k] = MapPlace{base->object, base->in_holder, std::string(resource_kinds[k])};
    }
  }
  return scope;
}

// The names one content uses, by kind; none when it reads only in part
// (past the operation limit, an inline image whose end is uncertain, bytes
// the reader skipped, which another reader may take otherwise).
std::optional<ResourceUsage> usage_of_content(std::span<const std::uint8_t> data) {
  const content::ParsedContent parsed = content::parse_content(data, {data.size()});
  if (parsed.truncated || parsed.uncertain_inline_images != 0 || parsed.skipped != 0) return std::nullopt;
  ResourceUsage usage = new_resource_usage();
  for (const content::ContentOperation& operation : parsed.operations) record_resource_use(operation, usage);
  return usage;
}

// The names a page's own content uses (its Contents, joined), and the key
// of the joined bytes (none when they could not be read). Bytes that
// `known` holds are not read again.
struct PageUsage {
  std::optional<ResourceUsage> usage;
  std::optional<ContentUsages::Key> key;
};

PageUsage usage_of_page_content(const pdf::CosDocument& document, const CosDictionary& page,
                                const ContentUsages* known) {
  auto content = reread_page_content(document, page, 0);
  if (!content) return {};
  const pdf::ByteBuffer joined = content::join_content_parts(content->bytes).bytes;
  if (known == nullptr) return {usage_of_content(joined), std::nullopt};
  const ContentUsages::Key key = known->key_of(joined);
  if (const std::optional<ResourceUsage>* usage = known->find(key)) return {*usage, key};
  return {usage_of_content(joined), key};
}

// The names of the pages whose own content an earlier walk of this
// document read (its key kept in `known`) and that read the same bytes in
// this state of it: the same Contents, and nothing they reach changed
// since. What changed is told at the first page that needs it.
class PageKeys {
 public:
  PageKeys(const pdf::CosDocument& document, const ContentUsages* known)
      : document_(document), known_(known) {}

  // The names of the page's content, as kept; nullptr when they must be read.
  const std::optional<ResourceUsage>* usage_of(const CosObjectId& page) {
    const ContentUsages::PageKey* kept = known_ != nullptr ? known_->page_key(page) : nullptr;
    if (kept == nullptr) return nullptr;
    if (!compared_) {
      compared_ = true;
      if (const pdf::CosDocument* earlier = known_->page_key_document())
        changed_ = changed_objects(*earlier, document_);
      if (changed_) reach_.emplace(document_, *changed_);
    }
    if (!reach_) return nullptr;
    const pdf::SharedObject loaded = pdf::get_object(document_, page.number, page.generation);
    const CosDictionary* d = loaded ? loaded->dictionary_or_stream_dict() : nullptr;
    const CosObject* contents = d != nullptr ? d->get("Contents") : nullptr;
    if (contents == nullptr || !pdf::object_eq(*contents, kept->contents)) return nullptr;
    CosDictionary read;
    pdf::dict_set(read, "Contents", *contents);
    if (reach_->reaches(read)) return nullptr;
    return known_->find(kept->key);
  }

 private:
  const pdf::CosDocument& document_;
  const ContentUsages* known_;
  bool compared_ = false;
  std::optional<std::set<std::uint32_t>> changed_;
  std::optional<ChangeReach> reach_;
};

constexpr std::uint64_t resource_walk_depth_limit = 32;
constexpr std::uint64_t resource_walk_visit_limit = 200000;
constexpr std::uint64_t resource_scan_depth_limit = 32;

// The names each content stream uses, by its object: passes of the pruning
// change resource maps only, so each stream is decoded once.
using StreamUsages = std::map<CosObjectId, std::optional<ResourceUsage>>;

class ResourceUseWalk {
 public:
  ResourceUseWalk(const pdf::CosDocument& document, StreamUsages& page_usage, StreamUsages& stream_usage,
                  ContentUsages* content_usages)
      : document_(document), page_usage_(page_usage), stream_usage_(stream_usage), content_usages_(content_usages) {}

  // Every page's content and annotations' appearances, and what they
  // reach; false when the walk could not reach them all.
  bool run() {
    const ResourceHolders holders = collect_resource_holders(document_);
    if (!holders.complete) return false;
    std::map<CosObjectId, ScopePtr> page_scopes;
    for (const ResourceHolder& holder : holders.holders) {
      const pdf::SharedObject loaded = pdf::get_object(document_, holder.id.number, holder.id.generation);
      const CosDictionary* d = loaded ? loaded->dictionary_or_stream_dict() : nullptr;
      if (d == nullptr) continue;
      const ScopePtr scope = keep(scope_of(document_, holder.id, d->get("Resources"), nullptr));
      walked_holders_.insert(holder.id);
      for (const CosObjectId& page : holder.pages) page_scopes[page] = scope;
    }
    const ScopePtr none = keep(std::make_shared<ResourceScope>());
    const std::vector<CosObjectId> pages = content::list_page_ids(document_);
    read_page_usages(pages);
    for (const CosObjectId& page : pages) {
      const auto found = page_scopes.find(page);
      const ScopePtr& scope = found != page_scopes.end() ? found->second : none;
      const pdf::SharedObject loaded = pdf::get_object(document_, page.number, page.generation);
      const CosDictionary* d = loaded ? loaded->dictionary_or_stream_dict() : nullptr;
      if (d == nullptr) continue;
      auto known = page_usage_.find(page);
      if (known == page_usage_.end()) known = page_usage_.emplace(page, read_page_usage(document_, *d)).first;
      apply(known->second, scope, 0);
      for (const CosObject& entry : read_page_annots(document_, *d)) read_annotation(entry, scope);
      if (visits_ > resource_walk_visit_limit) return false;
    }
    return complete_;
  }

  // The resources of the objects the file keeps that the walk did not read
  // as a content's: what they name stays, whoever else reads the same maps
  // (a field's default resources among them).
  bool mark_unwalked(const std::unordered_set<std::uint32_t>& reachable) {
    for (const std::uint32_t number : reachable) {
      const pdf::SharedObject object = pdf::get_object(document_, number, pdf::object_generation(document_, number));
      if (object) scan(*object, CosObjectId{number, pdf::object_generation(document_, number)}, 0);
    }
    return complete_;
  }

  std::map<MapPlace, MapUse> uses;

 private:
  // The usages of the pages not read yet, several pages at a time: each is
  // its page's own content's, the same on whatever thread it is read. A
  // page no thread answered for is read by the walk itself.
  void read_page_usages(const std::vector<CosObjectId>& pages) {
    std::vector<CosObjectId> unread;
    std::set<CosObjectId> listed;
    PageKeys keys(document_, content_usages_);
    for (const CosObjectId& page : pages) {
      if (page_usage_.contains(page) || !listed.insert(page).second) continue;
      if (const std::optional<ResourceUsage>* usage = keys.usage_of(page)) {
        page_usage_.emplace(page, *usage);
      } else {
        unread.push_back(page);
      }
    }
    const ContentUsages* known = content_usages_;
    std::vector<std::optional<PageUsage>> read = read_on_threads<PageUsage>(
        document_, unread.size(), reading_threads(unread.size()),
        [&](pdf::CosDocument& copy, std::size_t i, std::size_t) -> std::optional<PageUsage> {
          const pdf::SharedObject loaded = pdf::get_object(copy, unread[i].number, unread[i].generation);
          const CosDictionary* d = loaded ? loaded->dictionary_or_stream_dict() : nullptr;
          if (d == nullptr) return std::nullopt;
          return usage_of_page_content(copy, *d, known);
        });
    for (std::size_t i = 0; i < unread.size(); ++i) {
      if (!read[i]) continue;
      if (read[i]->key) content_usages_->add(*read[i]->key, read[i]->usage);
      page_usage_.emplace(unread[i], std::move(read[i]->usage));
    }
  }

  std::optional<ResourceUsage> read_page_usage(const pdf::CosDocument& document, const CosDictionary& page) {
    PageUsage read = usage_of_page_content(document, page, content_usages_);
    if (read.key) content_usages_->add(*read.key, read.usage);
    return std::move(read.usage);
  }

  ScopePtr keep(ScopePtr scope) {
    register_scope(*scope);
    scopes_.push_back(scope);
    return scope;
  }

  void register_scope(const ResourceScope& scope) {
    for (std::size_t k = 0; k < resource_kinds.size(); ++k) {
      if (!scope.places[k]) continue;
      MapUse& use = uses[*scope.places[k]];
      if (k == color_space_kind) use.unsure = true;
      if (k == xobject_kind) use.xobjects = true;
    }
  }

  // A content that could not be read may use any name of its scope, or of
  // the scopes around it.
  void mark_unsure(const ResourceScope& scope) {
    for (const ResourceScope* s = &scope; s != nullptr; s = s->outer.get()) {
      for (const auto& place : s->places) {
        if (place) uses[*place].unsure = true;
      }
    }
  }

  void use_name(const ResourceScope& scope, std::size_t kind, const std::string& name) {
    for (const ResourceScope* s = &scope; s != nullptr; s = s->outer.get()) {
      if (s->places[kind]) uses[*s->places[kind]].names.insert(name);
      if (s->maps[kind].get(name) != nullptr) return;
    }
  }

  const CosObject* lookup(const ResourceScope& scope, std::size_t kind, const std::string& name) const {
    for (const ResourceScope* s = &scope; s != nullptr; s = s->outer.get()) {
      if (const CosObject* entry = s->maps[kind].get(name)) return entry;
    }
    return nullptr;
  }

  void apply(const std::optional<ResourceUsage>& usage, const ScopePtr& scope, std::uint64_t depth) {
    if (!usage) {
      mark_unsure(*scope);
      return;
    }
    for (std::size_t k = 0; k < resource_kinds.size(); ++k) {
      for (const std::string& name : usage_set(*usage, k)) use_name(*scope, k, name);
    }
    for (const std::string& name : usage->xobject) {
      const CosObject* entry = lookup(*scope, xobject_kind, name);
      const CosObjectId* ref = entry != nullptr ? entry->as_reference() : nullptr;
      if (ref == nullptr) continue;
      const pdf::SharedObject object = pdf::get_object(document_, ref->number, ref->generation);
      const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
      if (stream != nullptr && pdf::dict_get_name(stream->dict, "Subtype") == "Form") read_stream(*ref, scope, depth);
    }
    for (const std::string& name : usage->pattern) {
      const CosObject* entry = lookup(*scope, pattern_kind, name);
      const CosObjectId* ref = entry != nullptr ? entry->as_reference() : nullptr;
      if (ref == nullptr) continue;
      const pdf::SharedObject object = pdf::get_object(document_, ref->number, ref->generation);
      const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
      if (stream != nullptr && pdf::dict_get_integer(stream->dict, "PatternType") == 1) read_stream(*ref, scope, depth);
    }
    for (const std::string& name : usage->font) {
      if (const CosObject* entry = lookup(*scope, font_kind, name)) read_type3(*entry, scope, depth);
    }
    for (const std::string& name : usage->ext_gstate) {
      const CosObject* entry = lookup(*scope, ext_gstate_kind, name);
      if (entry == nullptr) continue;
      pdf::SharedObject state_holder, mask_holder, font_holder;
      const CosDictionary* state = pdf::resolve_to_dictionary(document_, entry, state_holder);
      if (state == nullptr) continue;
      if (const CosDictionary* mask = pdf::resolve_to_dictionary(document_, state->get("SMask"), mask_holder)) {
        if (const auto group = pdf::dict_get_reference(*mask, "G")) read_stream(*group, scope, depth);
      }
      // A font chosen by the graphics state draws its glyphs as Tf's would.
      const pdf::SharedObject font = state->get("Font") != nullptr ? pdf::resolve_object(document_, *state->get("Font"))
                                                                   : nullptr;
      if (const pdf::CosArray* pair = font ? font->as_array() : nullptr; pair != nullptr && !pair->empty()) {
        read_type3((*pair)[0], scope, depth);
      }
    }
  }

  // A stream read as content: a form, a tiling pattern, a soft mask's
  // group, a glyph procedure, an appearance. Its own resources, or those
  // around it when it holds none.
  void read_stream(const CosObjectId& id, const ScopePtr& around, std::uint64_t depth) {
    // A form that paints itself draws nothing more.
    if (active_.contains(id)) return;
    if (depth >= resource_walk_depth_limit || ++visits_ > resource_walk_visit_limit) {
      if (visits_ > resource_walk_visit_limit) complete_ = false;
      mark_unsure(*around);
      return;
    }
    if (!visited_.insert({id, around.get()}).second) return;
    const pdf::SharedObject object = pdf::get_object(document_, id.number, id.generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) return;
    ScopePtr scope = around;
    if (const CosObject* own = stream->dict.get("Resources");
        own != nullptr && pdf::resolve_object(document_, *own)->dictionary_or_stream_dict() != nullptr) {
      scope = keep(scope_of(document_, id, own, around));
      walked_holders_.insert(id);
    }
    auto known = stream_usage_.find(id);
    if (known == stream_usage_.end()) {
      std::optional<ResourceUsage> usage;
      if (auto decoded =
              pdf::decode_stream(pdf::stream_with_resolved_parameters(document_, *stream), used_name_stream_limit)) {
        usage = usage_of_content(*decoded);
      }
      known = stream_usage_.emplace(id, std::move(usage)).first;
    }
    active_.insert(id);
    apply(known->second, scope, depth + 1);
    active_.erase(id);
  }

  // A Type 3 font's glyph procedures, with the font's resources or those
  // of the content that chose it.
  void read_type3(const CosObject& entry, const ScopePtr& around, std::uint64_t depth) {
    pdf::SharedObject holder, procs_holder;
    const CosDictionary* font = pdf::resolve_to_dictionary(document_, &entry, holder);
    if (font == nullptr || pdf::dict_get_name(*font, "Subtype") != "Type3") return;
    const CosObjectId* ref = entry.as_reference();
    ScopePtr scope = around;
    if (const CosObject* own = font->get("Resources");
        own != nullptr && pdf::resolve_object(document_, *own)->dictionary_or_stream_dict() != nullptr) {
      scope = keep(scope_of(document_, ref != nullptr ? std::optional(*ref) : std::nullopt, own, around));
      if (ref != nullptr) walked_holders_.insert(*ref);
    }
    const CosDictionary* procs = pdf::resolve_to_dictionary(document_, font->get("CharProcs"), procs_holder);
    if (procs == nullptr) return;
    for (const pdf::DictEntry& e : procs->entries()) {
      if (const CosObjectId* proc = e.value.as_reference()) read_stream(*proc, scope, depth + 1);
    }
  }

  void read_annotation(const CosObject& entry, const ScopePtr& page_scope) {
    pdf::SharedObject holder, mk_holder;
    const CosDictionary* annotation = pdf::resolve_to_dictionary(document_, &entry, holder);
    if (annotation == nullptr) return;
    // The font a field's default appearance names, for a reader that draws
    // the field anew and looks for it in the page's resources or in those
    // of the appearance it replaces.
    std::vector<std::string> default_fonts;
    if (const CosObject* da = annotation->get("DA")) {
      const pdf::SharedObject text = pdf::resolve_object(document_, *da);
      if (const pdf::CosString* s = text->as_string()) {
        if (const auto usage = usage_of_content(
                std::span(reinterpret_cast<const std::uint8_t*>(s->bytes.data()), s->bytes.size()))) {
          default_fonts.assign(usage->font.begin(), usage->font.end());
        }
      }
    }
    for (const std::string& name : default_fonts) use_name(*page_scope, font_kind, name);
    for (const CosObjectId& id : annotation_appearance_streams(document_, entry)) {
      read_stream(id, page_scope, 0);
      if (default_fonts.empty()) continue;
      const pdf::SharedObject object = pdf::get_object(document_, id.number, id.generation);
      const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
      if (stream == nullptr || stream->dict.get("Resources") == nullptr) continue;
      const ScopePtr own = keep(scope_of(document_, id, stream->dict.get("Resources"), page_scope));
      for (const std::string& name : default_fonts) use_name(*own, font_kind, name);
    }
    // A widget's icons, which a reader draws its appearance anew with.
    if (const CosDictionary* mk = pdf::resolve_to_dictionary(document_, annotation->get("MK"), mk_holder)) {
      for (const std::string_view key : {"I", "RI", "IX"}) {
        if (const auto icon = pdf::dict_get_reference(*mk, key)) read_stream(*icon, page_scope, 0);
      }
    }
  }

  void scan(const CosObject& object, const CosObjectId& top, std::uint64_t depth) {
    if (depth > resource_scan_depth_limit) {
      complete_ = false;
      return;
    }
    if (const pdf::CosArray* array = object.as_array()) {
      for (const CosObject& e : *array) {
        if (e.as_array() != nullptr || e.as_dictionary() != nullptr) scan(e, top, depth + 1);
      }
      return;
    }
    const CosDictionary* d = object.dictionary_or_stream_dict();
    if (d == nullptr) return;
    if (const CosObject* resources = d->get("Resources");
        resources != nullptr && !(depth == 0 && walked_holders_.contains(top))) {
      mark_unsure(*scope_of(document_, depth == 0 ? std::optional(top) : std::nullopt, resources, nullptr));
    }
    if (const CosObject* defaults = d->get("DR")) {
      mark_unsure(*scope_of(document_, std::nullopt, defaults, nullptr));
    }
    for (const pdf::DictEntry& e : d->entries()) {
      if (e.value.as_array() != nullptr || e.value.as_dictionary() != nullptr) scan(e.value, top, depth + 1);
    }
  }

  const pdf::CosDocument& document_;
  std::vector<ScopePtr> scopes_;
  std::set<CosObjectId> walked_holders_;
  std::set<std::pair<CosObjectId, const ResourceScope*>> visited_;
  std::set<CosObjectId> active_;
  StreamUsages& page_usage_;
  StreamUsages& stream_usage_;
  ContentUsages* content_usages_;
  std::uint64_t visits_ = 0;
  bool complete_ = true;
};

// The map a place names inside a copy of its object.
CosDictionary* map_at(CosObject& object, const MapPlace& place) {
  if (place.kind.empty()) return object.as_dictionary();
  CosDictionary* d = dictionary_of(object);
  if (d == nullptr) return nullptr;
  if (place.in_holder) {
    CosObject* resources = d->get_mut("Resources");
    d = resources != nullptr ? resources->as_dictionary() : nullptr;
    if (d == nullptr) return nullptr;
  }
  CosObject* map = d->get_mut(place.kind);
  return map != nullptr ? map->as_dictionary() : nullptr;
}

// Whether a value written in place holds anything to read.
bool holds_data_in_place(const CosObject& value) {
  if (const CosDictionary* d = value.as_dictionary()) return !d->empty();
  if (const pdf::CosArray* a = value.as_array()) return !a->empty();
  if (const pdf::CosString* s = value.as_string()) return !s->bytes.empty();
  return false;
}
}  // namespace

// Stage 9: resource entries that no content uses leave their maps. A pass
// that removes a form, a pattern or a font may leave more unused (a map it
// shared), so passes go on while one removes something.
std::expected<PrunedResources, RedactionError> prune_unused_resources(
    pdf::CosDocument& document, ContentUsages* content_usages, const std::unordered_set<std::uint32_t>* reachable) {
  PrunedResources pruned;
  StreamUsages page_usage, stream_usage;
  for (std::size_t pass = 0; pass < prune_pass_limit; ++pass) {
    ResourceUseWalk walk(document, page_usage, stream_usage, content_usages);
    if (!walk.run()) break;
    // The walk changes nothing: before the first pass stores an edit, the
    // document keeps what the caller found it keeps.
    std::optional<std::unordered_set<std::uint32_t>> found;
    if (pass != 0 || reachable == nullptr) {
      auto now = pdf::reachable_object_set(document);
      if (!now) break;
      found = std::move(*now);
    }
    if (!walk.mark_unwalked(found ? *found : *reachable)) break;
    std::uint64_t removed_now = 0;
    for (const auto& [place, use] : walk.uses) {
      if (use.unsure) continue;
      CosObject copy = loaded_copy(document, place.object);
      CosDictionary* map = map_at(copy, place);
      if (map == nullptr) continue;
      std::vector<std::string> unused;
      for (const pdf::DictEntry& e : map->entries()) {
        if (use.names.contains(e.key)) continue;
        // Only forms and pictures leave an XObject map.
        if (use.xobjects) {
          if (e.value.as_reference() == nullptr) continue;
          const pdf::SharedObject o = pdf::resolve_object(document, e.value);
          const CosStream* s = o->as_stream();
          const auto subtype = s != nullptr ? pdf::dict_get_name(s->dict, "Subtype") : std::nullopt;
          if (subtype != "Form" && subtype != "Image") continue;
        }
        unused.push_back(e.key);
      }
      if (unused.empty()) continue;
      for (const std::string& key : unused) {
        if (const auto value = pdf::dict_remove(*map, key); value && holds_data_in_place(*value)) {
          ++pruned.written_in_place;
        }
      }
      removed_now += unused.size();
      if (auto r = store(document, place.object, std::move(copy)); !r) return std::unexpected(r.error());
    }
    if (removed_now == 0) break;
    pruned.entries += removed_now;
  }
  return pruned;
}

void collect_do_names(std::span<const std::uint8_t> content, std::unordered_set<std::string>& names) {
  content::ContentLexer lexer = content::new_content_lexer(content, {});
  while (auto op = content::read_content_operation(lexer)) {
    if (op->inline_image || op->op != "Do" || op->operands.empty()) continue;
    if (const auto* name = op->operands.back().as_name()) names.insert(name->bytes);
  }
}

void strip_private_keys(CosObject& object, std::uint8_t mode, std::span<const std::string> keys, std::uint64_t depth) {
  if (depth > private_key_depth_limit) return;
  if (CosArray* array = object.as_array()) {
    for (CosObject& e : *array) strip_private_keys(e, 0, keys, depth + 1);
    return;
  }
  CosDictionary* d = nullptr;
  if (CosStream* s = object.as_stream()) {
    d = &s->dict;
    mode = 0;
  } else {
    d = object.as_dictionary();
  }
  if (d == nullptr) return;
  if (mode != 1) {
    for (const std::string& key : keys) pdf::dict_remove(*d, key);
  }
  std::vector<std::string> children;
  for (const pdf::DictEntry& e : d->entries()) {
    if (e.value.as_dictionary() != nullptr || e.value.as_array() != nullptr) children.push_back(e.key);
  }
  for (const std::string& key : children) {
    if (CosObject* value = d->get_mut(key)) strip_private_keys(*value, name_map_mode(mode, key), keys, depth + 1);
  }
}

std::expected<std::vector<HiddenInfoFinding>, RedactionError> sanitize_document(
    pdf::CosDocument& document, std::span<const std::uint8_t> categories,
    std::span<const HiddenInfoFinding> findings, ContentUsages* content_usages) {
  // 1. Catalog.
  const std::optional<ResolvedCatalog> first_catalog = resolve_catalog(document);
  if (!first_catalog) return std::unexpected(nothing_to_remove());
  // Every stage goes over the pages: those past the page walk's limit
  // would keep what they hide.
  if (auto refusal = whole_document_refusal(document)) return std::unexpected(std::move(*refusal));
  // Comments inside the content streams go whatever the categories, as the
  // rest of what the file keeps besides the document goes with its rewrite.
  if (auto r = remove_content_comments(document); !r) return std::unexpected(r.error());
  // 2. What the file holds before anything goes.
  auto reachable = pdf::reachable_object_set(document);
  if (!reachable) return std::unexpected(pdf_error(reachable.error()));

  // 3. Form fields.
  bool flattened = false;
  const bool annotation_work = requested(categories, 1) || requested(categories, 2) || requested(categories, 7);
  AnnotationIdSet annotations_before;
  const bool forms_run =
      requested(categories, 3) && (first_catalog->dictionary.get("AcroForm") != nullptr || count_of(findings, 3) != 0);
  if (forms_run || annotation_work) annotations_before = referenced_annotation_ids(document);
  if (forms_run) {
    if (auto r = flatten_form(document); !r) return std::unexpected(r.error());
    flattened = true;
  }

  // 4. Hidden text and hidden layers.
  ObjectIdSet used_groups;
  std::vector<CosObjectId> hidden_annotations;
  const bool text = requested(categories, 4) && (flattened || count_of(findings, 4) != 0);
  const bool layers = requested(categories, 5) && (flattened || count_of(findings, 5) != 0);
  if (text || layers) {
    auto removed = remove_hidden_content(document, requested(categories, 4), requested(categories, 5), true);
    if (!removed) return std::unexpected(removed.error());
    used_groups = std::move(removed->kept_groups);
    hidden_annotations = std::move(removed->hidden_annotations);
  }
  // Replacement text that says what the page does not draw is hidden text
  // (a flattened field's appearance may bring some onto the page).
  if (text) {
    if (auto removed = remove_unshown_actual_texts(document); !removed) return std::unexpected(removed.error());
    if (auto removed = remove_unshown_structure_texts(document); !removed)
      return std::unexpected(removed.error());
  }

  // 5. Annotations.
  if (flattened || annotation_work || !hidden_annotations.empty()) {
    if (auto r = remove_annotations(document, categories, flattened, annotations_before, hidden_annotations); !r) {
      return std::unexpected(r.error());
    }
  }

  // The annotations that stay keep the hidden groups they need.
  if (layers) {
    for (const CosObjectId& id : hidden_layer_annotation_groups(document)) used_groups.insert(id);
  }

  // 6. Hidden groups.
  const std::vector<CosObjectId> hidden_list = content::hidden_optional_content_groups(document);
  ObjectIdSet hidden_groups(hidden_list.begin(), hidden_list.end());

  // 7. Category edits on copies of the catalog and its names.
  auto catalog = resolve_catalog(document);
  if (!catalog) return std::unexpected(nothing_to_remove());
  CosDictionary& root = catalog->dictionary;
  std::optional<CosDictionary> names = resolved_dictionary_entry(document, root, "Names");
  std::vector<HiddenInfoFinding> result;
  for (const std::uint8_t c : categories) {
    switch (c) {
      case 0:
        document.remove_trailer_entry("Info");
        if (auto r = remove_thread_information(document, root); !r) return std::unexpected(r.error());
        // A page label can say anything about its pages.
        pdf::dict_remove(root, "PageLabels");
        break;
      case 1:
        pdf::dict_remove(root, "Collection");
        if (names) {
          pdf::dict_remove(*names, "EmbeddedFiles");
          // Media and presentations: files by another name.
          pdf::dict_remove(*names, "Renditions");
          pdf::dict_remove(*names, "AlternatePresentations");
        }
        break;
      case 3:
        pdf::dict_remove(root, "AcroForm");
        break;
      case 4:
        // Pages no reader shows unless a script makes a page of them.
        if (names) pdf::dict_remove(*names, "Templates");
        break;
      case 5:
        if (!hidden_groups.empty()) {
          if (auto properties = resolved_dictionary_entry(document, root, "OCProperties")) {
            auto rewritten = rewrite_oc_properties(document, *properties, hidden_groups, used_groups);
            if (!rewritten) return std::unexpected(rewritten.error());
            pdf::dict_set(root, "OCProperties", CosObject::dictionary(std::move(*rewritten)));
          }
        }
        break;
      case 6:
        if (auto r = remove_non_destinations(document, root, names); !r) return std::unexpected(r.error());
        pdf::dict_remove(root, "Outlines");
        if (const CosObject* mode = root.get("PageMode"); mode != nullptr && mode->is_name("UseOutlines")) {
          pdf::dict_remove(root, "PageMode");
        }
        break;
      case 7:
        if (const CosObject* open = root.get("OpenAction")) {
          const pdf::SharedObject resolved = pdf::resolve_object(document, *open);
          if (resolved->dictionary_or_stream_dict() != nullptr || resolved->as_string() != nullptr) {
            pdf::dict_remove(root, "OpenAction");
          } else if (opening_holds_action_or_text(document, *open)) {
            // A destination keeps its page and its numbers; a text in it,
            // which readers take as null, becomes one.
            CosArray destination = *resolved->as_array();
            for (CosObject& e : destination) {
              if (e.as_string() != nullptr) e = CosObject{};
            }
            pdf::dict_set(root, "OpenAction", CosObject::array(std::move(destination)));
          }
        }
        pdf::dict_remove(root, "URI");
        if (names) pdf::dict_remove(*names, "JavaScript");
        if (!requested(categories, 6)) {
          if (auto r = strip_outline(document, root); !r) return std::unexpected(r.error());
        }
        break;
      case 8:
        // Web capture: the content sets by identifier and by address, and
        // what the capturing program recorded of its run.
        if (names) {
          pdf::dict_remove(*names, "IDS");
          pdf::dict_remove(*names, "URLS");
        }
        pdf::dict_remove(root, "SpiderInfo");
        if (auto r = remove_inline_property_list_entries(document); !r)
          return std::unexpected(r.error());
        break;
      default:
        break;
    }
    if (c >= hidden_category_count) continue;
    const std::uint64_t count = count_of(findings, c);
    if (c == 3 && flattened) {
      result.push_back({HiddenInfoCategory::FormFields, count == 0 ? 1 : count});
    } else if (count != 0) {
      result.push_back({static_cast<HiddenInfoCategory>(c), count});
    }
  }
  if (names) pdf::dict_set(root, "Names", CosObject::dictionary(std::move(*names)));
  {
    CosObject stored = loaded_copy(document, catalog->id);
    if (CosStream* s = stored.as_stream()) {
      s->dict = std::move(root);
    } else {
      stored = CosObject::dictionary(std::move(root));
    }
    if (auto r = store(document, catalog->id, std::move(stored)); !r) return std::unexpected(r.error());
  }
  // What the walk finds, once the catalog's places are gone: an action or
  // an embedded file that a catalog entry and some other entry both named
  // is found where it is still named.
  if (auto r = remove_walked_items(document, categories); !r) return std::unexpected(r.error());

  // 8. Private keys.
  std::vector<std::string> keys;
  if (requested(categories, 0)) keys.emplace_back("Metadata");
  if (requested(categories, 8)) {
    keys.emplace_back("PieceInfo");
    keys.emplace_back("OPI");
    keys.emplace_back("Alternates");
  }
  if (requested(categories, 1)) keys.emplace_back("AF");
  if (requested(categories, 7)) keys.emplace_back("AA");
  if (!keys.empty()) {
    auto holders = search_document_keys(document, keys);
    if (!holders) return std::unexpected(holders.error());
    for (const KeyHolder& holder : holders->holders) {
      CosObject copy = loaded_copy(document, holder.id);
      strip_private_keys(copy, holder.context, keys, 0);
      if (auto r = store(document, holder.id, std::move(copy)); !r) return std::unexpected(r.error());
    }
  }

  // What the pictures' files say of who took them, where and with what
  // goes with the metadata; their pixels stay.
  if (requested(categories, 0)) {
    if (auto r = remove_picture_metadata(document); !r) return std::unexpected(r.error());
  }

  // 9. Resources that nothing uses.
  auto pruned = prune_unused_resources(document, content_usages);
  if (!pruned) return std::unexpected(pruned.error());

  // 10. Nothing done.
  if (result.empty() && pruned->entries == 0) return std::unexpected(nothing_to_remove());

  // 11. JBIG2 symbol data shared with what went.
  pdf::ImageDecodeBudget budget{pdf::whole_document_decode_allowance(document), 0};
  if (auto r = detach_removed_jbig2_globals(document, *reachable, budget); !r) {
    if (r.error().kind == RedactionErrorKind::ImageBudget) {
      return std::unexpected(RedactionError::with_kind(RedactionErrorKind::Jbig2SearchBudget));
    }
    return std::unexpected(r.error());
  }

  // 12. Saved whole, under a new identifier.
  document.require_full_rewrite();
  document.require_new_file_id();
  return result;
}

std::expected<std::vector<HiddenInfoFinding>, RedactionError> sanitize_categories(
    pdf::CosDocument& document, std::span<const std::uint8_t> categories) {
  const std::vector<HiddenInfoFinding> findings = find_hidden_information(document, categories);
  return sanitize_document(document, categories, findings);
}

std::expected<std::vector<HiddenInfoFinding>, RedactionError> sanitize_all(pdf::CosDocument& document) {
  return sanitize_all(document, find_hidden_information(document, all_hidden_categories));
}

std::vector<HiddenInfoFinding> findings_of_counts(std::span<const std::uint64_t, hidden_category_count> counts) {
  std::vector<HiddenInfoFinding> findings;
  for (const std::uint8_t c : all_hidden_categories) findings.push_back({static_cast<HiddenInfoCategory>(c), counts[c]});
  return findings;
}

std::expected<std::vector<HiddenInfoFinding>, RedactionError> sanitize_all(pdf::CosDocument& document,
                                                                           std::span<const HiddenInfoFinding> findings,
                                                                           ContentUsages* content_usages) {
  auto result = sanitize_document(document, all_hidden_categories, findings, content_usages);
  if (!result && result.error().kind == RedactionErrorKind::NothingToRemove) {
    document.require_full_rewrite();
    document.require_new_file_id();
    return std::vector<HiddenInfoFinding>{};
  }
  return result;
}

}  // namespace varnosta::redact
