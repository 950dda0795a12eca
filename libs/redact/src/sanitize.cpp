#include "redact/sanitize.hpp"

#include "redact/cleanup.hpp"
#include "redact/hidden_info.hpp"
#include "redact/marks.hpp"
#include "redact/page_tree.hpp"
#include "redact/patterns.hpp"
#include "redact/structure.hpp"

#include "content/optional_content.hpp"
#include "content/pages.hpp"
#include "cos_helpers.hpp"
#include "document_changes.hpp"
#include "page_threads.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

constexpr std::size_t max_holder_walk = 4096;

CosObject reference_to(CosObjectId id) { return CosObject::reference(id.number, id.generation); }

// A copy of the object as a dictionary or stream, for rewriting.
pdf::PdfResult<CosObject> load_dictionary_object(const pdf::CosDocument& document, CosObjectId id) {
  pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  if (!object || object->dictionary_or_stream_dict() == nullptr) {
    return std::unexpected(pdf::PdfError::not_a_dictionary(id));
  }
  return *object;
}

CosDictionary& dictionary_of(CosObject& object) {
  if (auto* s = object.as_stream()) return s->dict;
  return *object.as_dictionary();
}

}  // namespace

std::expected<PageContent, RedactionError> read_page_content_streams(
    const pdf::CosDocument& document, const CosDictionary& page, std::uint64_t page_index,
    pdf::DecodeBudget& budget) {
  PageContent content;
  const CosObject* contents = page.get("Contents");
  if (contents == nullptr) return content;
  pdf::SharedObject resolved = pdf::resolve_object(document, *contents);
  if (const auto* array = resolved->as_array()) {
    content.objects = *array;
  } else {
    content.objects.push_back(*contents);
  }
  for (const CosObject& element : content.objects) {
    pdf::SharedObject e = pdf::resolve_object(document, element);
    if (e->is_null()) {
      content.bytes.emplace_back();
      continue;
    }
    const auto* stream = e->as_stream();
    if (stream == nullptr) return std::unexpected(RedactionError::unreadable_content(page_index + 1));
    // A stream without a single byte holds nothing whatever its filters
    // say: qpdf and pikepdf write an empty page as a Flate stream of length
    // 0, which no filter can decode but every reader shows as blank.
    if (stream->data.empty()) {
      content.bytes.emplace_back();
      continue;
    }
    // The budget counts each stream it refuses: the content is larger than
    // it allows, not damaged.
    const std::uint64_t refused = budget.refused;
    auto decoded = pdf::decode_stream_budgeted(budget, document, *stream);
    if (!decoded && budget.refused != refused) {
      return std::unexpected(RedactionError::content_too_large(page_index + 1));
    }
    if (!decoded) return std::unexpected(RedactionError::unreadable_content(page_index + 1));
    content.bytes.push_back(std::move(*decoded));
  }
  return content;
}

std::expected<PageContent, RedactionError> reread_page_content(const pdf::CosDocument& document,
                                                               const CosDictionary& page,
                                                               std::uint64_t page_index) {
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  return read_page_content_streams(document, page, page_index, budget);
}

pdf::ImageDecodeBudget new_content_budget(const pdf::CosDocument& document) {
  return pdf::ImageDecodeBudget{pdf::whole_document_decode_allowance(document), 0};
}

ResourcesHolder find_resources_holder(const pdf::CosDocument& document, CosObjectId page) {
  std::set<CosObjectId> visited{page};
  pdf::SharedObject node = pdf::get_object(document, page.number, page.generation);
  for (;;) {
    const CosDictionary* dict = node ? node->dictionary_or_stream_dict() : nullptr;
    if (dict == nullptr) return HolderUndecidable{};
    const CosObject* parent = dict->get("Parent");
    if (parent == nullptr) return HolderNone{};
    const auto* ref = parent->as_reference();
    if (ref == nullptr) return HolderUndecidable{};
    if (!visited.insert(*ref).second || visited.size() > max_holder_walk) return HolderUndecidable{};
    node = pdf::get_object(document, ref->number, ref->generation);
    const CosDictionary* pd = node ? node->dictionary_or_stream_dict() : nullptr;
    if (pd == nullptr) return HolderUndecidable{};
    if (pd->get("Resources") != nullptr) return HolderFound{*ref};
  }
}

pdf::PdfResult<void> localize_inherited_resources(pdf::CosDocument& document,
                                                  const std::vector<std::uint64_t>& pages) {
  struct Holder {
    CosObject reference;
    bool created = false;
    bool still_used = false;
  };
  std::map<CosObjectId, Holder> holders;
  std::vector<content::PageEntry> list = content::list_pages(document);
  for (std::uint64_t index : pages) {
    if (index >= list.size()) continue;
    const content::PageEntry& page = list[index];
    const CosObject* inherited = page.dictionary.get("Resources");
    if (inherited == nullptr) continue;
    pdf::SharedObject own = pdf::get_object(document, page.id.number, page.id.generation);
    const CosDictionary* own_dict = own ? own->dictionary_or_stream_dict() : nullptr;
    if (own_dict != nullptr && own_dict->get("Resources") != nullptr) continue;
    std::optional<CosObject> reference;
    const ResourcesHolder holder = find_resources_holder(document, page.id);
    if (const auto* found = std::get_if<HolderFound>(&holder)) {
      pdf::SharedObject node = pdf::get_object(document, found->id.number, found->id.generation);
      const CosDictionary* nd = node ? node->dictionary_or_stream_dict() : nullptr;
      const CosObject* value = nd != nullptr ? nd->get("Resources") : nullptr;
      if (value != nullptr && pdf::object_eq(*value, *inherited)) {
        if (auto it = holders.find(found->id); it != holders.end()) {
          reference = it->second.reference;
        } else {
          Holder h;
          if (value->as_reference() != nullptr) {
            h.reference = *value;
          } else {
            h.reference = reference_to(pdf::add_new_object(document, *value));
            h.created = true;
          }
          reference = h.reference;
          holders.emplace(found->id, std::move(h));
        }
      }
    }
    if (!reference) {
      if (inherited->as_reference() != nullptr) {
        reference = *inherited;
      } else {
        reference = reference_to(pdf::add_new_object(document, *inherited));
      }
    }
    auto object = load_dictionary_object(document, page.id);
    if (!object) return std::unexpected(object.error());
    pdf::dict_set(dictionary_of(*object), "Resources", std::move(*reference));
    if (auto r = pdf::replace_object(document, page.id.number, page.id.generation, std::move(*object));
        !r) {
      return r;
    }
  }
  if (holders.empty()) return {};
  for (const content::PageEntry& page : content::list_pages(document)) {
    if (page.dictionary.get("Resources") == nullptr) continue;
    pdf::SharedObject own = pdf::get_object(document, page.id.number, page.id.generation);
    const CosDictionary* own_dict = own ? own->dictionary_or_stream_dict() : nullptr;
    if (own_dict != nullptr && own_dict->get("Resources") != nullptr) continue;
    const ResourcesHolder holder = find_resources_holder(document, page.id);
    if (const auto* found = std::get_if<HolderFound>(&holder)) {
      if (auto it = holders.find(found->id); it != holders.end()) it->second.still_used = true;
    } else {
      for (auto& [id, h] : holders) h.still_used = true;
    }
  }
  for (auto& [id, h] : holders) {
    if (h.still_used && !h.created) continue;
    auto object = load_dictionary_object(document, id);
    if (!object) return std::unexpected(object.error());
    if (!h.still_used) {
      pdf::dict_remove(dictionary_of(*object), "Resources");
    } else {
      pdf::dict_set(dictionary_of(*object), "Resources", h.reference);
    }
    if (auto r = pdf::replace_object(document, id.number, id.generation, std::move(*object)); !r) return r;
  }
  return {};
}

std::expected<void, RedactionError> remove_unused_xobjects(
    const pdf::CosDocument& document, pdf::DecodeBudget& budget, CosDictionary& xobjects,
    const std::vector<std::string>& candidates, const std::vector<pdf::ByteBuffer>& content) {
  if (candidates.empty()) return {};
  CosDictionary only_xobjects;
  pdf::dict_set(only_xobjects, "XObject", CosObject::dictionary(xobjects));
  auto operations = read_content_with_inherited_forms(document, budget, only_xobjects, content);
  if (!operations) return std::unexpected(operations.error());
  std::set<std::string, std::less<>> used;
  for (const auto& op : *operations) {
    if (op.op == "Do" && !op.operands.empty()) {
      if (const auto* n = op.operands.back().as_name()) used.insert(n->bytes);
    }
  }
  for (const std::string& name : candidates) {
    if (!used.contains(name)) pdf::dict_remove(xobjects, name);
  }
  return {};
}

content::PageEntry current_page_entry(const pdf::CosDocument& document, const content::PageEntry& listed) {
  const pdf::SharedObject object = pdf::get_object(document, listed.id.number, listed.id.generation);
  const CosDictionary* own = object ? object->dictionary_or_stream_dict() : nullptr;
  if (own == nullptr) return listed;
  content::PageEntry entry{*own, listed.id};
  for (const std::string_view key : content::inheritable_page_attributes) {
    if (entry.dictionary.get(key) != nullptr) continue;
    if (const CosObject* inherited = listed.dictionary.get(key)) pdf::dict_set(entry.dictionary, std::string(key), *inherited);
  }
  return entry;
}

std::expected<PageRewrite, RedactionError> rewrite_page(pdf::CosDocument& document,
                                                        std::uint64_t page_index,
                                                        RemovalContext& context,
                                                        std::vector<CosObjectId>* removed_patterns) {
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  if (page_index >= pages.size()) {
    return std::unexpected(RedactionError::from_edit(edit::EditError::missing_page(page_index)));
  }
  return rewrite_page(document, page_index, pages[page_index], context, removed_patterns);
}

std::expected<PageRewrite, RedactionError> rewrite_page(pdf::CosDocument& document,
                                                        std::uint64_t page_index,
                                                        const content::PageEntry& listed,
                                                        RemovalContext& context,
                                                        std::vector<CosObjectId>* removed_patterns,
                                                        std::vector<StructureTarget>* deferred_structure) {
  const auto clean_structure = [&](const MarkedContentTarget& target, const std::set<std::uint64_t>& changed,
                                   const std::set<std::uint64_t>& gone) -> std::expected<void, RedactionError> {
    if (deferred_structure != nullptr) {
      if (!changed.empty() || target.form) deferred_structure->push_back(StructureTarget{listed.id, target, changed, gone});
      return {};
    }
    if (auto tags = clean_structure_for_marked_content(document, listed.id, target, changed, gone); !tags) {
      return std::unexpected(tags.error());
    }
    return {};
  };
  const content::PageEntry page = current_page_entry(document, listed);
  auto content = read_page_content_streams(document, page.dictionary, page_index,
                                           context.decode_budget);
  if (!content) return std::unexpected(content.error());
  CosDictionary resources =
      detail::resolve_resources_dict(document, page.dictionary.get("Resources")).value_or(CosDictionary{});
  WalkResult walk = walk_page_content(document, context, content->bytes, resources);
  if (walk.status) return std::unexpected(*walk.status);
  if (walk.parser_skipped || walk.parser_uncertain) {
    return std::unexpected(RedactionError::unreadable_content(page_index + 1));
  }
  if (walk.vertical_text) return std::unexpected(RedactionError::vertical_writing(page_index + 1));
  end_redacted_word(context);
  PageRewrite rewrite;
  rewrite.found_count = walk.found_count;
  rewrite.hidden_count = context.hidden_count;
  rewrite.text_incomplete = context.text_incomplete;
  rewrite.removed_several_character_glyph = context.removed_several_character_glyph;
  rewrite.redacted_words = std::move(context.redacted_words);
  rewrite.kept_hidden_groups = std::move(context.kept_hidden_groups);
  rewrite.painted_pattern_names = walk.painted_pattern_names;
  rewrite.selected_pattern_names = walk.selected_pattern_names;
  rewrite.type3_pattern = walk.type3_pattern;
  const bool count_only = context.count_only;
  pdf::DecodeBudget budget = finish_removal_context(context);
  if (count_only) return rewrite;

  rewrite.removed_xobject_ids = walk.removed_xobject_ids;
  rewrite.removed_property_lists = std::move(walk.removed_property_lists);
  rewrite.form_copies = std::move(walk.form_copies);
  std::vector<CosObject> objects = content->objects;
  // The patterns the content selects but nothing painted uses leave the
  // resources below (a Type 3 glyph that paints with the page's patterns
  // keeps them all). The operators that select them go first, from every
  // part of a page that changes, so that none names a pattern the page no
  // longer has.
  std::vector<std::string> unused_patterns;
  if (removed_patterns != nullptr && !rewrite.type3_pattern) {
    unused_patterns =
        unused_page_patterns(document, resources, rewrite.selected_pattern_names, rewrite.painted_pattern_names);
  }
  const bool page_changes =
      !walk.added_xobjects.empty() || !walk.removed_xobject_names.empty() ||
      std::any_of(walk.parts.begin(), walk.parts.begin() + std::min(walk.parts.size(), objects.size()),
                  [](const auto& part) { return part.has_value(); });
  if (page_changes && !unused_patterns.empty()) {
    const bool parts_match = content->bytes.size() == objects.size();
    for (std::size_t k = 0; k < walk.parts.size() && k < objects.size(); ++k) {
      if (!walk.parts[k] && !parts_match) continue;
      const pdf::ByteBuffer& bytes = walk.parts[k] ? *walk.parts[k] : content->bytes[k];
      if (auto kept = without_pattern_selections(bytes, unused_patterns)) walk.parts[k] = std::move(*kept);
    }
  }
  bool any_stream = false;
  for (std::size_t k = 0; k < walk.parts.size() && k < objects.size(); ++k) {
    if (!walk.parts[k]) continue;
    pdf::SharedObject old = pdf::resolve_object(document, objects[k]);
    CosDictionary dict;
    if (const auto* s = old->as_stream()) dict = s->dict;
    pdf::dict_remove(dict, "Length");
    pdf::dict_remove(dict, "VNAdded");
    const CosObjectId id = add_content_stream(document, std::move(dict), *walk.parts[k], context.deferred_streams);
    objects[k] = reference_to(id);
    any_stream = true;
  }
  // The structure tree for every form the walk copied, after the page's own.
  auto clean_form_copies = [&]() -> std::expected<void, RedactionError> {
    for (const FormCopy& copy : rewrite.form_copies) {
      if (auto tags = clean_structure({true, copy.form, copy.copy}, copy.changed_ids, copy.ids_without_marks);
          !tags) {
        return std::unexpected(tags.error());
      }
    }
    return {};
  };
  if (!any_stream && walk.added_xobjects.empty() && walk.removed_xobject_names.empty()) {
    if (auto r = clean_form_copies(); !r) return std::unexpected(r.error());
    return rewrite;
  }
  // Only a page that inherits its resources needs them made its own (the
  // apply driver has done so already for every marked page), and only then
  // is the tree walked for it.
  const pdf::SharedObject own = pdf::get_object(document, page.id.number, page.id.generation);
  const CosDictionary* own_dict = own ? own->dictionary_or_stream_dict() : nullptr;
  if (own_dict == nullptr || own_dict->get("Resources") == nullptr) {
    if (auto r = localize_inherited_resources(document, {page_index}); !r) {
      return std::unexpected(RedactionError::from_pdf(r.error()));
    }
  }
  CosDictionary page_copy = page.dictionary;
  pdf::dict_set(page_copy, "Contents", CosObject::array(objects));
  // The content as it now stands: the walk's new bytes where a part
  // changed, the bytes read before elsewhere; read again only when the
  // parts cannot be matched up.
  std::expected<PageContent, RedactionError> reread = PageContent{};
  if (content->objects.size() == content->bytes.size() && walk.parts.size() == content->bytes.size()) {
    reread->objects = objects;
    for (std::size_t k = 0; k < content->bytes.size(); ++k) {
      reread->bytes.push_back(walk.parts[k] ? *walk.parts[k] : content->bytes[k]);
    }
  } else {
    reread = reread_page_content(document, page_copy, page_index);
  }
  if (!reread) return std::unexpected(reread.error());
  if (!walk.added_xobjects.empty() || !walk.removed_xobject_names.empty()) {
    CosDictionary xobjects = detail::read_resolved_dict_entry(document, resources, "XObject");
    for (const auto& [name, id] : walk.added_xobjects) pdf::dict_set(xobjects, name, reference_to(id));
    if (auto r = remove_unused_xobjects(document, budget, xobjects, walk.removed_xobject_names,
                                        reread->bytes);
        !r) {
      return std::unexpected(r.error());
    }
    pdf::dict_set(resources, "XObject", CosObject::dictionary(std::move(xobjects)));
  }
  if (!walk.added_ext_gstates.empty()) {
    CosDictionary states = detail::read_resolved_dict_entry(document, resources, "ExtGState");
    for (const auto& [name, id] : walk.added_ext_gstates) pdf::dict_set(states, name, reference_to(id));
    pdf::dict_set(resources, "ExtGState", CosObject::dictionary(std::move(states)));
    if (auto r = remove_unused_ext_gstates(document, budget, resources, walk.replaced_ext_gstates, reread->bytes); !r) {
      return std::unexpected(r.error());
    }
  }
  if (removed_patterns != nullptr) {
    prune_page_patterns(document, resources, rewrite.selected_pattern_names,
                        rewrite.type3_pattern ? rewrite.selected_pattern_names : rewrite.painted_pattern_names,
                        *removed_patterns);
  }
  auto removed_properties = prune_unused_properties(document, budget, resources, reread->bytes);
  if (!removed_properties) return std::unexpected(removed_properties.error());
  for (auto& p : *removed_properties) rewrite.removed_property_lists.push_back(std::move(p));
  if (auto pruned = prune_page_type3_fonts(document, budget, resources, reread->bytes, &page.dictionary);
      !pruned) {
    return std::unexpected(pruned.error());
  }
  auto object = load_dictionary_object(document, page.id);
  if (!object) return std::unexpected(RedactionError::from_pdf(object.error()));
  pdf::dict_set(dictionary_of(*object), "Contents", CosObject::array(std::move(objects)));
  pdf::dict_set(dictionary_of(*object), "Resources", CosObject::dictionary(resources));
  if (auto r = pdf::replace_object(document, page.id.number, page.id.generation, std::move(*object)); !r) {
    return std::unexpected(RedactionError::from_pdf(r.error()));
  }
  pdf::ByteBuffer before;
  for (const auto& b : content->bytes) {
    before.insert(before.end(), b.begin(), b.end());
    before.push_back(' ');
  }
  pdf::ByteBuffer after;
  for (const auto& b : reread->bytes) {
    after.insert(after.end(), b.begin(), b.end());
    after.push_back(' ');
  }
  const CosDictionary old_resources =
      detail::resolve_resources_dict(document, page.dictionary.get("Resources")).value_or(CosDictionary{});
  rewrite.page_marked_content = compare_marked_content(document, old_resources, before, after);
  if (auto tags = clean_structure({}, rewrite.page_marked_content.changed, rewrite.page_marked_content.without_marks);
      !tags) {
    return std::unexpected(tags.error());
  }
  if (auto r = clean_form_copies(); !r) return std::unexpected(r.error());
  rewrite.written = true;
  return rewrite;
}

namespace {

// The catalog names optional content properties: the document has layers.
bool has_optional_content(const pdf::CosDocument& document) {
  const std::optional<ResolvedCatalog> catalog = resolve_catalog(document);
  return catalog && catalog->dictionary.get("OCProperties") != nullptr;
}

constexpr std::uint64_t page_paint_limit = 1000000;
constexpr std::uint64_t page_paint_work = 100000000;
// The most threads a count of hidden content reads pages on.
constexpr std::size_t count_threads = 8;

// The glyphs of a page that something painted later covers whole or that
// are white with nothing painted under them: a first reading of the page,
// counting only, with the context's settings.
std::unordered_map<std::uint64_t, Rect> unseen_page_glyphs(pdf::CosDocument& document, std::size_t index,
                                                           const content::PageEntry& listed,
                                                           const RemovalContext& like,
                                                           const pdf::ImageDecodeBudget& content_budget) {
  const content::PageEntry page = current_page_entry(document, listed);
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto content = read_page_content_streams(document, page.dictionary, index, budget);
  if (!content) return {};
  const CosDictionary resources =
      detail::resolve_resources_dict(document, page.dictionary.get("Resources")).value_or(CosDictionary{});
  RemovalStatistics statistics;
  pdf::ImageDecodeBudget page_budget = content_budget;
  RemovalContext context = new_removal_context({}, true, statistics, std::move(budget), page_budget);
  context.object_fonts = like.object_fonts;
  context.visible_area = like.visible_area;
  context.hidden_groups = like.hidden_groups;
  context.hidden_layers = like.hidden_layers;
  std::vector<PaintRecord> paints;
  context.paint_sink = &paints;
  context.paint_limit = page_paint_limit;
  const WalkResult walk = walk_page_content(document, context, content->bytes, resources);
  finish_removal_context(context);
  if (walk.status || walk.parser_skipped || walk.parser_uncertain || context.paint_sink_full) return {};
  return glyphs_nobody_sees(paints, page_paint_work);
}

// What one page's walk adds to the whole.
struct PageCount {
  std::expected<PageRewrite, RedactionError> rewrite = PageRewrite{};
  std::uint64_t count = 0;
  // The names the page's content uses, where the caller keeps them.
  std::optional<std::pair<ContentUsages::Key, std::optional<ResourceUsage>>> names;
};

// Keys of a listed page that a count of its content does not read (it
// reads the content, the resources and the boxes): its place in the page
// tree, its comments and article beads, and what sanitising strips from a
// page besides (metadata, private data, actions, files, the thumbnail).
constexpr std::string_view unread_page_keys[] = {"Parent", "Annots", "B",  "Metadata",
                                                 "PieceInfo", "AA",  "AF", "Thumb"};

bool unread_page_key(std::string_view key) {
  return std::find(std::begin(unread_page_keys), std::end(unread_page_keys), key) != std::end(unread_page_keys);
}

bool same_object(const pdf::SharedObject& a, const pdf::SharedObject& b) {
  return a == b || (a && b && pdf::object_eq(*a, *b));
}

// An object whose change reaches further than the references to it: an
// object stream holds other objects, and a number may be the length of a
// stream read from the file.
bool change_reaches_unreferenced(const pdf::CosDocument& document, std::uint32_t number) {
  const pdf::ObjectTable& table = document.objects();
  pdf::SharedObject object;
  if (const auto found = table.find(number); found != table.end()) {
    if (const auto* set = std::get_if<pdf::SlotSet>(&found->second)) object = set->object;
    if (const auto* replaced = std::get_if<pdf::SlotReplaced>(&found->second)) object = replaced->object;
  } else {
    object = pdf::get_object(document, number, pdf::object_generation(document, number));
  }
  if (!object) return false;
  if (object->as_integer() != nullptr) return true;
  const pdf::CosStream* stream = object->as_stream();
  return stream != nullptr && pdf::dict_get_name(stream->dict, "Type") == "ObjStm";
}

bool same_listed_page(const content::PageEntry& a, const content::PageEntry& b) {
  if (a.id != b.id) return false;
  std::size_t read = 0;
  for (const pdf::DictEntry& entry : a.dictionary.entries()) {
    if (unread_page_key(entry.key)) continue;
    ++read;
    const CosObject* other = b.dictionary.get(entry.key);
    if (other == nullptr || !pdf::object_eq(entry.value, *other)) return false;
  }
  const auto& b_entries = b.dictionary.entries();
  const auto read_key = [](const pdf::DictEntry& e) { return !unread_page_key(e.key); };
  return read == static_cast<std::size_t>(std::count_if(b_entries.begin(), b_entries.end(), read_key));
}

// For each page, whether the earlier count's answer for it holds here.
std::vector<bool> pages_as_counted(const pdf::CosDocument& document, const std::vector<content::PageEntry>& pages,
                                   const std::vector<CosObjectId>& hidden_groups, const HiddenContentRecord& earlier) {
  std::vector<bool> same(pages.size(), false);
  if (!earlier.document || earlier.counts.size() != earlier.pages.size() ||
      earlier.hidden_groups != hidden_groups) {
    return same;
  }
  return pages_left_as_they_were(*earlier.document, earlier.pages, document, pages);
}

// The groups that are off which content the walk does not rewrite names
// (an annotation's appearances, the cells of tiling patterns), in the
// property lists and the optional content of the forms and pictures it
// draws, through the forms and patterns those draw in turn, go to
// `kept_groups`. Whether one of those hides what it marks.
bool unwalked_content_names_hidden_groups(const pdf::CosDocument& document, std::vector<CosObject> pending,
                                          const ObjectIdSet& hidden_groups, ObjectIdSet& kept_groups) {
  constexpr std::size_t visit_limit = 4096;
  bool named = false;
  const auto note = [&](const CosObject& membership) {
    if (optional_content_membership_hides(document, hidden_groups, membership, kept_groups)) {
      keep_named_hidden_groups(document, hidden_groups, membership, kept_groups);
      named = true;
    }
  };
  std::set<CosObjectId> seen;
  std::size_t visits = 0;
  while (!pending.empty()) {
    const CosObject value = std::move(pending.back());
    pending.pop_back();
    if (++visits > visit_limit) {
      // What was not looked at may name any of them.
      kept_groups.insert(hidden_groups.begin(), hidden_groups.end());
      return !hidden_groups.empty();
    }
    if (const CosObjectId* ref = value.as_reference(); ref != nullptr && !seen.insert(*ref).second) continue;
    const pdf::SharedObject resolved = pdf::resolve_object(document, value);
    if (const pdf::CosStream* stream = resolved->as_stream()) {
      if (const CosObject* membership = stream->dict.get("OC")) note(*membership);
      const std::optional<CosDictionary> resources =
          detail::resolve_resources_dict(document, stream->dict.get("Resources"));
      if (!resources) continue;
      pdf::SharedObject holder;
      if (const CosDictionary* lists = pdf::resolve_to_dictionary(document, resources->get("Properties"), holder)) {
        for (const pdf::DictEntry& e : lists->entries()) note(e.value);
      }
      for (const char* key : {"XObject", "Pattern"}) {
        if (const CosDictionary* drawn = pdf::resolve_to_dictionary(document, resources->get(key), holder)) {
          for (const pdf::DictEntry& e : drawn->entries()) pending.push_back(e.value);
        }
      }
    } else if (const CosDictionary* states = resolved->as_dictionary()) {
      // The appearance dictionary, or one appearance's states.
      for (const pdf::DictEntry& e : states->entries()) pending.push_back(e.value);
    }
  }
  return named;
}

// The annotations of one page that a hidden layer holds: what their
// optional content membership hides is content of that layer as much as
// the page's own. A widget stays with its field, and so do the groups that
// hide it (and an annotation held in place, that no reference names);
// the others go with the layer. Those that show while naming groups that
// are off keep those groups, which would show them otherwise; so does an
// annotation whose appearance draws content of a hidden layer, and a
// pattern whose cell does, which stay and are counted.
void hidden_layer_annotations(const pdf::CosDocument& document, const CosDictionary& page,
                              const ObjectIdSet& hidden_groups, HiddenContentResult& result) {
  for (const CosObject& entry : read_page_annots(document, page)) {
    pdf::SharedObject resolved = pdf::resolve_object(document, entry);
    const CosDictionary* annotation = resolved->dictionary_or_stream_dict();
    if (annotation == nullptr) continue;
    const CosObject* membership = annotation->get("OC");
    if (membership != nullptr &&
        optional_content_membership_hides(document, hidden_groups, *membership, result.annotation_groups)) {
      result.count += 1;
      const CosObjectId* ref = entry.as_reference();
      if (ref != nullptr && pdf::dict_get_name(*annotation, "Subtype") != "Widget") {
        result.hidden_annotations.push_back(*ref);
        continue;
      }
      keep_named_hidden_groups(document, hidden_groups, *membership, result.annotation_groups);
    }
    if (const CosObject* looks = annotation->get("AP");
        looks != nullptr &&
        unwalked_content_names_hidden_groups(document, {*looks}, hidden_groups, result.annotation_groups)) {
      result.count += 1;
    }
  }
  // The page's tiling patterns: the walk paints their cells, it does not
  // rewrite them.
  const std::optional<CosDictionary> resources = detail::resolve_resources_dict(document, page.get("Resources"));
  pdf::SharedObject holder;
  if (const CosDictionary* patterns =
          resources ? pdf::resolve_to_dictionary(document, resources->get("Pattern"), holder) : nullptr) {
    std::vector<CosObject> cells;
    for (const pdf::DictEntry& e : patterns->entries()) cells.push_back(e.value);
    if (unwalked_content_names_hidden_groups(document, std::move(cells), hidden_groups, result.annotation_groups)) {
      result.count += 1;
    }
  }
}

std::expected<HiddenContentResult, RedactionError> hidden_content_walk(pdf::CosDocument& document, bool hidden_text,
                                                                       bool hidden_layers, bool commit,
                                                                       HiddenContentRecord* record,
                                                                       const HiddenContentRecord* earlier,
                                                                       ContentUsages* content_usages) {
  HiddenContentResult result;
  if (!hidden_text && !hidden_layers) return result;
  std::vector<CosObjectId> hidden_groups;
  if (hidden_layers) hidden_groups = content::hidden_optional_content_groups(document);
  // Without layers there is no content in hidden layers to find. With
  // every group on, a membership dictionary can still hide its content (a
  // policy of AnyOff or AllOff, an expression with Not), so the pages are
  // walked whenever the document has layers.
  if (!hidden_text && hidden_groups.empty() && !has_optional_content(document)) return result;
  const ObjectIdSet hidden_set(hidden_groups.begin(), hidden_groups.end());
  const pdf::ImageDecodeBudget content_budget = new_content_budget(document);
  std::vector<CosObjectId> removed_xobject_ids;
  std::vector<CosObject> removed_property_lists;
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  // The list with copies stops when the inherited values it copies pass its
  // budget: the pages it leaves out can't be looked at.
  if (pages.size() < content::list_page_ids(document).size()) {
    if (commit) {
      return std::unexpected(RedactionError(
          "the pages inherit more resources than one pass may copy, so hidden content can't be looked for on every "
          "page; the operation was refused"));
    }
    result.count += 1;
  }
  // The pages whose count an earlier count of this document gives.
  const std::vector<bool> as_counted = earlier != nullptr ? pages_as_counted(document, pages, hidden_groups, *earlier)
                                                          : std::vector<bool>(pages.size(), false);
  if (record != nullptr) {
    record->document = document;
    record->pages = pages;
    record->hidden_groups = hidden_groups;
    record->counts.clear();
  }
  const auto object_fonts = std::make_shared<ObjectFontCache>();
  // One page's walk: a count, or the page rewritten. The paint records of
  // a count go to `paints`, emptied first.
  const auto walk_page = [&](pdf::CosDocument& doc, std::size_t i, const std::shared_ptr<ObjectFontCache>& fonts,
                             std::vector<PaintRecord>& paints) -> PageCount {
    if (as_counted[i]) {
      const PageContentCount& known = earlier->counts[i];
      PageCount page;
      if (!known.count) {
        page.rewrite = std::unexpected(known.count.error());
      } else {
        page.count = *known.count;
        page.rewrite->kept_hidden_groups = known.kept_groups;
      }
      return page;
    }
    RemovalStatistics statistics;
    pdf::ImageDecodeBudget page_budget = content_budget;
    RemovalContext context = new_removal_context({}, !commit, statistics,
                                                 pdf::default_decode_budget(), page_budget);
    context.object_fonts = fonts;
    if (hidden_text) {
      const Rect box = content::page_box(current_page_entry(doc, pages[i]).dictionary, doc);
      context.visible_area = Rect{std::min(box.x0, box.x1), std::min(box.y0, box.y1),
                                  std::max(box.x0, box.x1), std::max(box.y0, box.y1)};
    }
    for (const auto& id : hidden_groups) context.hidden_groups.insert(id);
    context.hidden_layers = hidden_layers;
    context.content_keys = content_usages;
    // Text that something covers or that is white on nothing: counting, the
    // walk records what it paints and those glyphs are counted after it;
    // removing, a first reading tells them to the walk that removes.
    paints.clear();
    if (hidden_text && commit) context.unseen_glyphs = unseen_page_glyphs(doc, i, pages[i], context, content_budget);
    if (hidden_text && !commit) {
      context.paint_sink = &paints;
      context.paint_limit = page_paint_limit;
    }
    PageCount page;
    page.rewrite = rewrite_page(doc, i, pages[i], context);
    page.names = std::move(context.content_names);
    if (!page.rewrite) return page;
    page.count = page.rewrite->found_count + page.rewrite->hidden_count + statistics.glyphs_removed;
    if (context.paint_sink != nullptr) {
      // A page that paints more than can be recorded may hide anything.
      page.count += context.paint_sink_full ? 1 : glyphs_nobody_sees(paints, page_paint_work).size();
    }
    return page;
  };
  // A count reads the pages several at a time, each thread through a copy
  // of its own; the pages are then taken in order as a walk of one page
  // after the other takes them.
  std::vector<std::optional<PageCount>> counted;
  if (!commit) {
    // A survey of a long document is what the person waits on, and each
    // page's count is the same on whatever thread it is made.
    const auto to_walk = static_cast<std::size_t>(std::count(as_counted.begin(), as_counted.end(), false));
    const std::size_t threads = reading_threads(to_walk, count_threads);
    std::vector<std::shared_ptr<ObjectFontCache>> thread_fonts;
    std::vector<std::vector<PaintRecord>> thread_paints(threads);
    for (std::size_t t = 0; t < threads; ++t) thread_fonts.push_back(std::make_shared<ObjectFontCache>());
    counted = read_on_threads<PageCount>(document, pages.size(), threads,
                                         [&](pdf::CosDocument& copy, std::size_t i, std::size_t t) {
                                           return walk_page(copy, i, thread_fonts[t], thread_paints[t]);
                                         });
  }
  // One list of paint records for every page, emptied for each: a long
  // document's pages then do not grow a list of their own one by one.
  std::vector<PaintRecord> paints;
  // The keys of the pages' own contents as this state of the document
  // reads them, for the walks of later states (a count changes nothing).
  std::map<CosObjectId, ContentUsages::PageKey> page_keys;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    PageCount page = i < counted.size() && counted[i] ? std::move(*counted[i]) : walk_page(document, i, object_fonts, paints);
    auto& rewritten = page.rewrite;
    if (content_usages != nullptr && page.names) {
      content_usages->add(page.names->first, page.names->second);
      if (!commit) {
        const content::PageEntry current = current_page_entry(document, pages[i]);
        if (const CosObject* contents = current.dictionary.get("Contents")) {
          page_keys.insert_or_assign(pages[i].id,
                                     ContentUsages::PageKey{*contents, page.names->first});
        }
      }
    }
    if (record != nullptr) {
      PageContentCount kept;
      if (!rewritten) {
        kept.count = std::unexpected(rewritten.error());
      } else {
        kept.count = page.count;
        kept.kept_groups = rewritten->kept_hidden_groups;
      }
      record->counts.push_back(std::move(kept));
    }
    if (!rewritten) {
      if (!commit && (rewritten.error().kind == RedactionErrorKind::UnreadableContent ||
                      rewritten.error().kind == RedactionErrorKind::ContentTooLarge)) {
        result.count += 1;
        continue;
      }
      return std::unexpected(told_by_page_number(rewritten.error(), number_pages(document, pages)));
    }
    for (const auto& id : rewritten->kept_hidden_groups) result.kept_groups.insert(id);
    result.count += page.count;
    if (hidden_layers) {
      hidden_layer_annotations(document, current_page_entry(document, pages[i]).dictionary, hidden_set, result);
    }
    for (const auto& id : rewritten->removed_xobject_ids) removed_xobject_ids.push_back(id);
    for (auto& p : rewritten->removed_property_lists) removed_property_lists.push_back(std::move(p));
  }
  if (content_usages != nullptr && !commit)
    content_usages->record_page_keys(document, std::move(page_keys));
  if (commit) {
    if (auto r = inspect_form_resources(document, removed_xobject_ids, removed_property_lists); !r) {
      return std::unexpected(r.error());
    }
    document.require_full_rewrite();
    document.require_new_file_id();
  }
  return result;
}

}  // namespace

std::optional<std::set<std::uint32_t>> changed_objects(const pdf::CosDocument& before,
                                                       const pdf::CosDocument& after) {
  if (before.source() != after.source() || &before.xref() != &after.xref() ||
      before.security() != after.security() || before.decode_limit() != after.decode_limit()) {
    return std::nullopt;
  }
  std::set<std::uint32_t> changed;
  const pdf::ObjectTable& a = before.objects();
  const pdf::ObjectTable& b = after.objects();
  // An edit of one that the other reads from the file: the same when it
  // stores the file's own object under the file's generation.
  const auto as_in_file = [](const pdf::ObjectSlot& slot, const pdf::CosDocument& other,
                             std::uint32_t number) {
    const auto* set = std::get_if<pdf::SlotSet>(&slot);
    return set != nullptr && set->object &&
           set->generation == pdf::object_generation(other, number) &&
           same_object(set->object, pdf::get_object(other, number, set->generation));
  };
  for (const auto& [number, slot] : a) {
    const auto other = b.find(number);
    if (other == b.end() ? !as_in_file(slot, after, number)
                         : !pdf::same_slot(slot, other->second, same_object))
      changed.insert(number);
  }
  for (const auto& [number, slot] : b) {
    if (!a.contains(number) && !as_in_file(slot, before, number)) changed.insert(number);
  }
  for (const std::uint32_t number : changed) {
    if (change_reaches_unreferenced(before, number) || change_reaches_unreferenced(after, number))
      return std::nullopt;
  }
  return changed;
}

std::vector<bool> pages_left_as_they_were(const pdf::CosDocument& before,
                                          const std::vector<content::PageEntry>& before_pages,
                                          const pdf::CosDocument& after,
                                          const std::vector<content::PageEntry>& pages) {
  std::vector<bool> same(pages.size(), false);
  if (before_pages.size() != pages.size()) return same;
  const auto changed = changed_objects(before, after);
  if (!changed) return same;
  ChangeReach reach(after, *changed);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    same[i] = same_listed_page(before_pages[i], pages[i]) && !reach.reaches(pages[i].dictionary);
  }
  return same;
}

bool ChangeReach::reaches(const CosDictionary& listed) {
  std::set<CosObjectId> seen;
  std::vector<pdf::SharedObject> held;
  std::vector<const CosObject*> pending;
  for (const pdf::DictEntry& entry : listed.entries()) {
    if (!unread_page_key(entry.key)) pending.push_back(&entry.value);
  }
  while (!pending.empty()) {
    const CosObject* value = pending.back();
    pending.pop_back();
    if (++visits_ > visit_limit) return true;
    if (const CosObjectId* ref = value->as_reference()) {
      if (changed_.contains(ref->number)) return true;
      if (clean_.contains(*ref) || !seen.insert(*ref).second) continue;
      held.push_back(pdf::get_object(document_, ref->number, ref->generation));
      if (held.back()) pending.push_back(held.back().get());
    } else if (const auto* array = value->as_array()) {
      for (const CosObject& e : *array) pending.push_back(&e);
    } else if (const CosDictionary* d = value->dictionary_or_stream_dict()) {
      for (const pdf::DictEntry& e : d->entries()) pending.push_back(&e.value);
    }
  }
  // Everything this page reaches was looked at and none of it changed.
  clean_.merge(seen);
  return false;
}

ObjectIdSet hidden_layer_annotation_groups(const pdf::CosDocument& document) {
  const std::vector<CosObjectId> hidden_groups = content::hidden_optional_content_groups(document);
  const ObjectIdSet hidden_set(hidden_groups.begin(), hidden_groups.end());
  HiddenContentResult found;
  for (const content::PageEntry& page : content::list_pages(document)) {
    hidden_layer_annotations(document, page.dictionary, hidden_set, found);
  }
  return std::move(found.annotation_groups);
}

std::expected<HiddenContentResult, RedactionError> remove_hidden_content(pdf::CosDocument& document, bool hidden_text,
                                                                         bool hidden_layers, bool commit) {
  return hidden_content_walk(document, hidden_text, hidden_layers, commit, nullptr, nullptr, nullptr);
}

std::expected<HiddenContentResult, RedactionError> count_hidden_content(pdf::CosDocument& document, bool hidden_text,
                                                                        bool hidden_layers,
                                                                        HiddenContentRecord* record,
                                                                        const HiddenContentRecord* earlier,
                                                                        ContentUsages* content_usages) {
  return hidden_content_walk(document, hidden_text, hidden_layers, false, record, earlier, content_usages);
}

}  // namespace varnosta::redact
