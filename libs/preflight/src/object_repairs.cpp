/*
 * Brings the objects of a PDF in line with rules of the chosen PDF/A level by editing dictionaries
 * and writing them back to the document. The main function works in numbered passes: it learns
 * which objects pages use as annotations, cleans pages and inline annotations, sweeps the numbered
 * objects, drops the collected multimedia annotations, and last looks for remaining forbidden
 * actions. Later passes read what earlier ones stored, so their order matters. Edits follow one
 * pattern: copy, change the copy, and replace the stored object if something changed. The counts
 * returned at the end are gathered along the way.
 */
#include "preflight/object_repairs.hpp"

#include "content/pages.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/value_helpers.hpp"
#include "preflight/document_checks.hpp"
#include "preflight/object_checks.hpp"
#include "walk_helpers.hpp"

namespace varnosta::preflight {
namespace {

// The page object as a dictionary to change, or "not a dictionary".
pdf::PdfResult<pdf::CosObject> load_page(const pdf::CosDocument& document, pdf::CosObjectId id) {
  // The check accepts a plain dictionary or a stream's dictionary. The result is a clone, so edits
  // stay out of the document until replace_object is called.
  const pdf::SharedObject page = pdf::get_object(document, id.number, id.generation);
  if (page->dictionary_or_stream_dict() == nullptr) return std::unexpected(pdf::PdfError::not_a_dictionary(id));
  return pdf::clone_object(*page);
}

// The object must hold a dictionary or a stream, since the last line dereferences without a test.
// load_page has already rejected anything else. The stream is tried first because its dictionary
// sits inside it.
pdf::CosDictionary& dictionary_of(pdf::CosObject& object) {
  if (pdf::CosStream* s = object.as_stream()) return s->dict;
  return *object.as_dictionary();
}

// Gives null when Annots is missing or is not an array. The array may live in the object that
// holder refers to, so the caller keeps holder in scope for as long as it uses the pointer.
const pdf::CosArray* page_annots(const pdf::CosDocument& document, const content::PageEntry& page,
                                 pdf::SharedObject& holder) {
  const pdf::CosObject* annots = detail::resolved_entry(document, page.dictionary, "Annots", holder);
  return annots == nullptr ? nullptr : annots->as_array();
}

// Loads the page again by its id instead of building on the PageEntry, so that an AA removal
// stored a moment earlier in the same pass is not undone when Annots is written.
pdf::PdfResult<void> store_annots(pdf::CosDocument& document, pdf::CosObjectId page, pdf::CosArray annots) {
  auto loaded = load_page(document, page);
  if (!loaded) return std::unexpected(loaded.error());
  pdf::dict_set(dictionary_of(*loaded), "Annots", pdf::CosObject::array(std::move(annots)));
  return pdf::replace_object(document, page.number, page.generation, std::move(*loaded));
}

std::optional<std::string_view> name_of(const pdf::CosDictionary& dict, std::string_view key) {
  return pdf::dict_get_name(dict, key);
}

}  // namespace

// A value that resolves to null counts as forbidden, so an A entry that leads nowhere is removed
// too. A value that is neither null nor a dictionary is left alone.
bool action_value_is_forbidden(const pdf::CosDocument& document, const pdf::CosObject& value) {
  pdf::SharedObject holder;
  const pdf::CosObject& resolved = detail::resolved(document, value, holder);
  if (resolved.is_null()) return true;
  if (const pdf::CosDictionary* d = resolved.as_dictionary()) return find_forbidden_action(document, *d).has_value();
  return false;
}

// Edits the dictionary in place and returns whether it changed, which tells the caller whether to
// write it back. Losing both AA and A adds only one to removed_actions.
bool clean_actions_and_flags(const pdf::CosDocument& document, pdf::CosDictionary& dictionary, bool is_annotation,
                             std::optional<std::string_view> subtype, PdfaRepairCounts& counts) {
  bool removed = pdf::dict_remove(dictionary, "AA").has_value();
  if (const pdf::CosObject* a = dictionary.get("A"); a != nullptr && action_value_is_forbidden(document, *a)) {
    pdf::dict_remove(dictionary, "A");
    removed = true;
  }
  if (removed) ++counts.removed_actions;
  bool flags_changed = false;
  // Popup annotations and form fields that are not annotations keep their flags as they are.
  if (is_annotation && !(subtype && *subtype == "Popup")) {
    const std::int64_t f = pdf::dict_get_integer(dictionary, "F").value_or(0);
    // Clears the hiding bits and sets the bit of value 4, leaving other bits alone. A missing F
    // reads as 0 and becomes 4, while an F of exactly 4 with no hiding bit set stays as it is and
    // is not counted.
    const std::int64_t updated = (f & ~annotation_hiding_flags) | 4;
    if (updated != f) {
      pdf::dict_set(dictionary, "F", pdf::CosObject::integer(updated));
      ++counts.flags_set;
      if ((f & annotation_hiding_flags) != 0) ++counts.hidden_shown;
      flags_changed = true;
    }
  }
  return removed || flags_changed;
}

// Stops at the first error and returns it. Replacements made before that point are not rolled back
// here, and the counts are then lost.
pdf::PdfResult<PdfaRepairCounts> repair_pdfa_objects(pdf::CosDocument& document, PdfaLevel level) {
  PdfaRepairCounts counts;
  // 1. The annotations pages name by reference.
  pdf::CosObjectIdSet page_annotations;
  for (const content::PageEntry& page : content::list_pages(document)) {
    pdf::SharedObject h;
    if (const pdf::CosArray* annots = page_annots(document, page, h)) {
      for (const pdf::CosObject& e : *annots) {
        // An annotation dictionary may not say by itself that it is one. Being listed here is
        // passed to is_annotation_dict as extra evidence in the third pass.
        if (const pdf::CosObjectId* id = e.as_reference()) page_annotations.insert(*id);
      }
    }
  }
  // 2. Pages: their additional actions, and annotations written into Annots.
  for (const content::PageEntry& page : content::list_pages(document)) {
    auto loaded = load_page(document, page.id);
    if (!loaded) return std::unexpected(loaded.error());
    if (pdf::dict_remove(dictionary_of(*loaded), "AA")) ++counts.removed_actions;
    if (auto stored = pdf::replace_object(document, page.id.number, page.id.generation, std::move(*loaded)); !stored) {
      return std::unexpected(stored.error());
    }
    pdf::SharedObject h;
    const pdf::CosArray* annots = page_annots(document, page, h);
    if (annots == nullptr) continue;
    // Entries held by reference are handled as objects of their own in the third pass, so a page
    // whose array has no inline dictionary needs no rebuilding.
    bool direct = false;
    for (const pdf::CosObject& e : *annots) direct = direct || e.dictionary_or_stream_dict() != nullptr;
    if (!direct) continue;
    pdf::CosArray rebuilt;
    bool changed = false;
    for (const pdf::CosObject& e : *annots) {
      const pdf::CosDictionary* d = e.as_dictionary();
      // References and other entries that are not dictionaries are carried over unchanged, which
      // keeps the array's order.
      if (d == nullptr) {
        rebuilt.push_back(e);
        continue;
      }
      const auto type = name_of(*d, "Type");
      const auto subtype = name_of(*d, "Subtype");
      pdf::CosDictionary copy = *d;
      // The last argument is true because the dictionary was found directly in a page's Annots.
      if (is_annotation_dict(document, *d, type, subtype, true)) {
        // Leaving the entry out of rebuilt is what removes it; an inline annotation has no object
        // number to clear later.
        if (subtype && is_forbidden_annotation_subtype(*subtype)) {
          ++counts.multimedia_removed;
          changed = true;
          continue;
        }
        // The call stands left of the || on purpose. The other way round, a changed that is
        // already true would skip the cleaning of later entries.
        changed = clean_actions_and_flags(document, copy, true, subtype, counts) ||
                  changed;
      } else if (is_form_field_dict(*d)) {
        changed = clean_actions_and_flags(document, copy, false, subtype, counts) ||
                  changed;
      }
      rebuilt.push_back(pdf::CosObject::dictionary(std::move(copy)));
    }
    if (!changed) continue;
    if (auto stored = store_annots(document, page.id, std::move(rebuilt)); !stored) {
      return std::unexpected(stored.error());
    }
  }
  // 3. Every object.
  pdf::CosObjectIdSet removal;
  for (const auto& [id, object] : list_all_objects(document)) {
    if (const pdf::CosDictionary* d = object->as_dictionary()) {
      const auto type = name_of(*d, "Type");
      const auto subtype = name_of(*d, "Subtype");
      // A Widget is treated as an annotation even when no page lists it.
      const bool annotation =
          is_annotation_dict(document, *d, type, subtype, pdf::object_id_set_contains(page_annotations, id)) ||
          (subtype && *subtype == "Widget");
      if (annotation && subtype && is_forbidden_annotation_subtype(*subtype)) {
        // The object is only noted here. It is emptied in the fourth pass, after the pages have
        // stopped naming it.
        if (!pdf::object_id_set_insert(removal, id)) ++counts.multimedia_removed;
        continue;
      }
      if (annotation || is_form_field_dict(*d)) {
        pdf::CosDictionary copy = *d;
        if (clean_actions_and_flags(document, copy, annotation, subtype, counts)) {
          if (auto stored = pdf::replace_object(document, id.number, id.generation,
                                                pdf::CosObject::dictionary(std::move(copy)));
              !stored) {
            return std::unexpected(stored.error());
          }
        }
        continue;
      }
      // Applies to PDF/A-3b alone, and only when the key is absent, so an AFRelationship already
      // present is kept whatever its value.
      if (level == PdfaLevel::Pdfa3b && embeds_files(*d) &&
          d->get("AFRelationship") == nullptr) {
        pdf::CosDictionary copy = *d;
        pdf::dict_set(copy, "AFRelationship", pdf::new_name_object("Unspecified"));
        if (auto stored = pdf::replace_object(document, id.number, id.generation,
                                              pdf::CosObject::dictionary(std::move(copy)));
            !stored) {
          return std::unexpected(stored.error());
        }
        ++counts.embedded_files_marked;
      }
    } else if (const pdf::CosStream* s = object->as_stream()) {
      const auto subtype = name_of(s->dict, "Subtype");
      if (!subtype || *subtype != "Image") continue;
      pdf::CosStream copy = *s;
      bool cleared = false;
      // Only a true Interpolate is changed; a missing or false one is no reason to rewrite the
      // image.
      if (const pdf::CosObject* i = copy.dict.get("Interpolate"); i != nullptr && i->as_boolean() != nullptr &&
                                                                  *i->as_boolean()) {
        pdf::dict_set(copy.dict, "Interpolate", pdf::CosObject::boolean(false));
        cleared = true;
      }
      // dict_remove comes first so that it runs even when cleared is already true. However many of
      // the three entries change, the image is counted once.
      cleared = pdf::dict_remove(copy.dict, "Alternates").has_value() || cleared;
      cleared = pdf::dict_remove(copy.dict, "OPI").has_value() || cleared;
      if (!cleared) continue;
      if (auto stored = pdf::replace_object(document, id.number, id.generation, pdf::CosObject::stream(std::move(copy)));
          !stored) {
        return std::unexpected(stored.error());
      }
      ++counts.images_cleared;
    }
  }
  // 4. The multimedia annotation objects leave the pages and are emptied.
  if (!removal.empty()) {
    for (const content::PageEntry& page : content::list_pages(document)) {
      pdf::SharedObject h;
      const pdf::CosArray* annots = page_annots(document, page, h);
      if (annots == nullptr) continue;
      bool named = false;
      pdf::CosArray kept;
      for (const pdf::CosObject& e : *annots) {
        const pdf::CosObjectId* id = e.as_reference();
        // Only references are compared, since forbidden annotations written inline were dropped in
        // the second pass.
        if (id != nullptr && pdf::object_id_set_contains(removal, *id)) {
          named = true;
          continue;
        }
        kept.push_back(e);
      }
      if (!named) continue;
      if (auto stored = store_annots(document, page.id, std::move(kept)); !stored) {
        return std::unexpected(stored.error());
      }
    }
    // Runs after the pages are rewritten, so their Annots arrays do not keep references to objects
    // that are now null.
    for (const pdf::CosObjectId& id : removal) pdf::set_object(document, id.number, id.generation, pdf::CosObject::null());
  }
  // 5. Forbidden actions anywhere.
  for (const auto& [id, object] : list_all_objects(document)) {
    const pdf::CosDictionary* d = object->as_dictionary();
    if (d == nullptr) continue;
    // An action stored as its own object is replaced by null as a whole, and the continue skips
    // the test of its A entry.
    if (d->get("S") != nullptr && looks_like_action(*d) && find_forbidden_action(document, *d)) {
      if (auto stored = pdf::replace_object(document, id.number, id.generation, pdf::CosObject::null()); !stored) {
        return std::unexpected(stored.error());
      }
      ++counts.removed_actions;
      continue;
    }
    const pdf::CosObject* a = d->get("A");
    // Looks only at an action written inline in A. A referenced action is an object of its own and
    // meets the test above when the loop reaches it.
    if (a == nullptr || a->as_dictionary() == nullptr) continue;
    if (!find_forbidden_action(document, *a->as_dictionary())) continue;
    pdf::CosDictionary copy = *d;
    pdf::dict_remove(copy, "A");
    if (auto stored = pdf::replace_object(document, id.number, id.generation, pdf::CosObject::dictionary(std::move(copy)));
        !stored) {
      return std::unexpected(stored.error());
    }
    ++counts.removed_actions;
  }
  return counts;
}

}  // namespace varnosta::preflight
