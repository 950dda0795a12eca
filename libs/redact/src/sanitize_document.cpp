// Removal of chosen kinds of hidden information from a whole document, in
// place, stage by stage. The caller's batch throws the document away on a
// refusal, so a stage that refuses leaves nothing behind for the user.
#include "redact/hidden_info.hpp"

#include "content/optional_content.hpp"
#include "content/content_operation.hpp"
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

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace varnosta::redact {

namespace {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::CosStream;

constexpr std::uint64_t private_key_depth_limit = 64;
constexpr std::size_t prune_pass_limit = 50;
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

// Stage 5: comments, file attachments, links and (after flattening)
// widgets leave every page; kept annotations lose their actions under 7.
std::expected<void, RedactionError> remove_annotations(pdf::CosDocument& document,
                                                       std::span<const std::uint8_t> categories, bool widgets,
                                                       const AnnotationIdSet& before) {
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
  // The pages' annotations, and those no page lists that a pop-up belongs
  // to or the structure tree tags: a pop-up goes with the annotation it
  // shows, and the tree's reference to one that goes leaves the tree.
  const DocumentAnnotations annotations = collect_document_annotations(document);
  if (annotations.structure_cut_off) return std::unexpected(*annotations.structure_cut_off);
  ObjectIdSet removed;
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
  for (const CosObjectId& page : page_ids) {
    pdf::SharedObject loaded = pdf::get_object(document, page.number, page.generation);
    const CosDictionary* d = loaded ? loaded->dictionary_or_stream_dict() : nullptr;
    if (d == nullptr) return std::unexpected(pdf_error(pdf::PdfError::not_a_dictionary(page)));
    std::vector<CosObject> kept;
    for (const CosObject& entry : read_page_annots(document, *d)) {
      if (const CosDictionary* direct = entry.dictionary_or_stream_dict()) {
        if (!goes(*direct)) kept.push_back(entry);
        continue;
      }
      const CosObjectId* ref = entry.as_reference();
      pdf::SharedObject target = pdf::resolve_object(document, entry);
      const CosDictionary* td = target->dictionary_or_stream_dict();
      if (ref == nullptr || td == nullptr) {
        kept.push_back(entry);
        continue;
      }
      if (removed.contains(*ref)) continue;
      if (pdf::dict_get_name(*td, "Subtype") == "Popup") {
        const auto parent = pdf::dict_get_reference(*td, "Parent");
        if (parent && removed.contains(*parent)) continue;
      }
      if (links && (td->get("AA") != nullptr || (pdf::dict_get_name(*td, "Subtype") == "Widget" && td->get("A") != nullptr))) {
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

// After stage 5: what the stages of the chosen categories do not reach,
// found by the document walk: embedded files kept outside the attachment
// lists, actions and scripts outside the places the other stages strip
// (annotations' own actions, navigation steps, 3D scripts, XFA scripts),
// and page thumbnails, which can show what the other stages take from the
// pages. Page labels, the media name trees and web capture leave with the
// catalog's edits of stage 7.
std::expected<void, RedactionError> remove_walked_items(pdf::CosDocument& document,
                                                        std::span<const std::uint8_t> categories) {
  const bool thumbnails = requested(categories, 4) || requested(categories, 5) || requested(categories, 8);
  if (!thumbnails && !requested(categories, 1) && !requested(categories, 7)) return {};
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
  return remove_places(document, chosen);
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

// Stage 9's content of one holder: the Do names of the pages that use it,
// of their annotations' appearances, and of everything these reach through
// resources (forms, tiling patterns, Type 3 glyphs, soft masks).
struct UsedXObjectNames {
  std::unordered_set<std::string> names;
  bool complete = true;
};

void push_stream(const pdf::CosDocument& document, const CosObject& value, std::vector<CosObjectId>& streams) {
  if (const CosObjectId* ref = value.as_reference()) {
    pdf::SharedObject o = pdf::get_object(document, ref->number, ref->generation);
    if (o && o->as_stream() != nullptr) streams.push_back(*ref);
  }
}

void appearance_streams(const pdf::CosDocument& document, const CosDictionary& annotation,
                        std::vector<CosObjectId>& streams) {
  auto ap = resolved_dictionary_entry(document, annotation, "AP");
  if (!ap) return;
  for (const pdf::DictEntry& entry : ap->entries()) {
    pdf::SharedObject value = pdf::resolve_object(document, entry.value);
    if (value->as_stream() != nullptr) {
      push_stream(document, entry.value, streams);
    } else if (const CosDictionary* states = value->as_dictionary()) {
      for (const pdf::DictEntry& state : states->entries()) push_stream(document, state.value, streams);
    }
  }
}

void resource_streams(const pdf::CosDocument& document, const CosDictionary& resources,
                      std::vector<CosObjectId>& streams, std::vector<CosDictionary>& more_resources) {
  if (auto xobjects = resolved_dictionary_entry(document, resources, "XObject")) {
    for (const pdf::DictEntry& e : xobjects->entries()) {
      pdf::SharedObject o = pdf::resolve_object(document, e.value);
      if (o->as_stream() != nullptr && pdf::dict_get_name(o->as_stream()->dict, "Subtype") == "Form") {
        push_stream(document, e.value, streams);
      }
    }
  }
  if (auto patterns = resolved_dictionary_entry(document, resources, "Pattern")) {
    for (const pdf::DictEntry& e : patterns->entries()) {
      pdf::SharedObject o = pdf::resolve_object(document, e.value);
      if (o->as_stream() != nullptr && pdf::dict_get_integer(o->as_stream()->dict, "PatternType") == 1) {
        push_stream(document, e.value, streams);
      }
    }
  }
  if (auto fonts = resolved_dictionary_entry(document, resources, "Font")) {
    for (const pdf::DictEntry& e : fonts->entries()) {
      pdf::SharedObject o = pdf::resolve_object(document, e.value);
      const CosDictionary* font = o->dictionary_or_stream_dict();
      if (font == nullptr || pdf::dict_get_name(*font, "Subtype") != "Type3") continue;
      if (auto procs = resolved_dictionary_entry(document, *font, "CharProcs")) {
        for (const pdf::DictEntry& p : procs->entries()) push_stream(document, p.value, streams);
      }
      if (auto r = resolved_dictionary_entry(document, *font, "Resources")) more_resources.push_back(std::move(*r));
    }
  }
  if (auto states = resolved_dictionary_entry(document, resources, "ExtGState")) {
    for (const pdf::DictEntry& e : states->entries()) {
      pdf::SharedObject o = pdf::resolve_object(document, e.value);
      const CosDictionary* gs = o->dictionary_or_stream_dict();
      if (gs == nullptr) continue;
      if (auto mask = resolved_dictionary_entry(document, *gs, "SMask")) {
        if (const CosObject* g = mask->get("G")) push_stream(document, *g, streams);
      }
    }
  }
}

UsedXObjectNames used_xobject_names(const pdf::CosDocument& document, const CosDictionary& holder_resources,
                                    const std::vector<CosObjectId>& pages) {
  UsedXObjectNames used;
  std::vector<CosObjectId> streams;
  std::vector<CosDictionary> resources = {holder_resources};
  for (const CosObjectId& page : pages) {
    pdf::SharedObject loaded = pdf::get_object(document, page.number, page.generation);
    const CosDictionary* d = loaded ? loaded->dictionary_or_stream_dict() : nullptr;
    if (d == nullptr) continue;
    auto content = reread_page_content(document, *d, 0);
    if (!content) {
      used.complete = false;
      return used;
    }
    for (const pdf::ByteBuffer& bytes : content->bytes) collect_do_names(bytes, used.names);
    for (const CosObject& entry : read_page_annots(document, *d)) {
      pdf::SharedObject a = pdf::resolve_object(document, entry);
      if (const CosDictionary* ad = a->dictionary_or_stream_dict()) appearance_streams(document, *ad, streams);
    }
  }
  std::unordered_set<CosObjectId, pdf::CosObjectIdHash> seen;
  std::size_t next_resources = 0;
  while (next_resources < resources.size() || !streams.empty()) {
    while (next_resources < resources.size()) {
      const CosDictionary r = resources[next_resources++];
      resource_streams(document, r, streams, resources);
    }
    if (streams.empty()) break;
    const CosObjectId id = streams.back();
    streams.pop_back();
    if (!seen.insert(id).second) continue;
    pdf::SharedObject o = pdf::get_object(document, id.number, id.generation);
    const pdf::CosStream* s = o ? o->as_stream() : nullptr;
    if (s == nullptr) continue;
    if (auto decoded = pdf::decode_stream(pdf::stream_with_resolved_parameters(document, *s), used_name_stream_limit)) {
      collect_do_names(*decoded, used.names);
    }
    if (auto r = resolved_dictionary_entry(document, s->dict, "Resources")) resources.push_back(std::move(*r));
  }
  return used;
}

}  // namespace

// Stage 9: XObject entries that nothing paints leave their holders.
std::expected<std::uint64_t, RedactionError> prune_unused_xobjects(pdf::CosDocument& document) {
  const ResourceHolders holders = collect_resource_holders(document);
  if (!holders.complete) return 0;
  std::uint64_t pruned = 0;
  for (const ResourceHolder& holder : holders.holders) {
    pdf::SharedObject loaded = pdf::get_object(document, holder.id.number, holder.id.generation);
    const CosDictionary* hd = loaded ? loaded->dictionary_or_stream_dict() : nullptr;
    if (hd == nullptr) continue;
    auto resources = resolved_dictionary_entry(document, *hd, "Resources");
    if (!resources) continue;
    auto xobjects = resolved_dictionary_entry(document, *resources, "XObject");
    if (!xobjects) continue;
    std::uint64_t removed_here = 0;
    for (std::size_t pass = 0; pass < prune_pass_limit; ++pass) {
      std::vector<std::string> candidates;
      for (const pdf::DictEntry& e : xobjects->entries()) {
        if (e.value.as_reference() == nullptr) continue;
        pdf::SharedObject o = pdf::resolve_object(document, e.value);
        const pdf::CosStream* s = o->as_stream();
        const auto subtype = s != nullptr ? pdf::dict_get_name(s->dict, "Subtype") : std::nullopt;
        if (subtype == "Form" || subtype == "Image") candidates.push_back(e.key);
      }
      if (candidates.empty()) break;
      CosDictionary current = *resources;
      pdf::dict_set(current, "XObject", CosObject::dictionary(*xobjects));
      const UsedXObjectNames used = used_xobject_names(document, current, holder.pages);
      if (!used.complete) break;
      std::uint64_t removed_now = 0;
      for (const std::string& name : candidates) {
        if (used.names.contains(name)) continue;
        pdf::dict_remove(*xobjects, name);
        ++removed_now;
      }
      if (removed_now == 0) break;
      removed_here += removed_now;
    }
    if (removed_here == 0) continue;
    pdf::dict_set(*resources, "XObject", CosObject::dictionary(std::move(*xobjects)));
    CosObject copy = *loaded;
    pdf::dict_set(*dictionary_of(copy), "Resources", CosObject::dictionary(std::move(*resources)));
    if (auto r = store(document, holder.id, std::move(copy)); !r) return std::unexpected(r.error());
    pruned += removed_here;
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
    std::span<const HiddenInfoFinding> findings) {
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
  const bool text = requested(categories, 4) && (flattened || count_of(findings, 4) != 0);
  const bool layers = requested(categories, 5) && (flattened || count_of(findings, 5) != 0);
  if (text || layers) {
    auto removed = remove_hidden_content(document, requested(categories, 4), requested(categories, 5), true);
    if (!removed) return std::unexpected(removed.error());
    used_groups = std::move(removed->kept_groups);
  }
  // Replacement text that says what the page does not draw is hidden text
  // (a flattened field's appearance may bring some onto the page).
  if (text) {
    if (auto removed = remove_unshown_actual_texts(document); !removed) return std::unexpected(removed.error());
  }

  // 5. Annotations.
  if (flattened || annotation_work) {
    if (auto r = remove_annotations(document, categories, flattened, annotations_before); !r) {
      return std::unexpected(r.error());
    }
  }

  if (auto r = remove_walked_items(document, categories); !r) return std::unexpected(r.error());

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
        pdf::dict_remove(root, "Outlines");
        if (const CosObject* mode = root.get("PageMode"); mode != nullptr && mode->is_name("UseOutlines")) {
          pdf::dict_remove(root, "PageMode");
        }
        break;
      case 7:
        if (const CosObject* open = root.get("OpenAction")) {
          if (pdf::resolve_object(document, *open)->dictionary_or_stream_dict() != nullptr) {
            pdf::dict_remove(root, "OpenAction");
          }
        }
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

  // 9. XObjects that nothing paints.
  auto pruned = prune_unused_xobjects(document);
  if (!pruned) return std::unexpected(pruned.error());

  // 10. Nothing done.
  if (result.empty() && *pruned == 0) return std::unexpected(nothing_to_remove());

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
                                                                           std::span<const HiddenInfoFinding> findings) {
  auto result = sanitize_document(document, all_hidden_categories, findings);
  if (!result && result.error().kind == RedactionErrorKind::NothingToRemove) {
    document.require_full_rewrite();
    document.require_new_file_id();
    return std::vector<HiddenInfoFinding>{};
  }
  return result;
}

}  // namespace varnosta::redact
