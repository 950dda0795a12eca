/*
 * Takes annotations off pages in two stages that share one AnnotationState. The first runs for
 * each marked page: it drops what overlaps the mark areas or depends on something dropped, and
 * notes the removed ids, their appearance objects and the form fields to delete. The second runs
 * once, after every marked page, and follows those ids through the whole document before it
 * deletes the fields. Both rebuild a page's list from the entries they keep and write it back
 * through set_page_annots, so the state must outlive the first stage and be created before it.
 */
#include "redact/annotations.hpp"

#include "content/pages.hpp"
#include "forms/field_lifecycle.hpp"
#include "forms/read_form_fields.hpp"
#include "redact/marks.hpp"

#include <algorithm>

namespace varnosta::redact {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

std::optional<CosObjectId> direct_reference(const CosDictionary& dict, std::string_view key) {
  return pdf::dict_get_reference(dict, key);
}

bool is_subtype(const CosDictionary& dict, std::string_view name) {
  const auto subtype = pdf::dict_get_name(dict, "Subtype");
  return subtype && *subtype == name;
}

// One Annots entry as the passes see it.
struct Entry {
  CosObject value;
  // Holds the object that dict points into, so dict may be used only while the entry lives.
  pdf::SharedObject resolved;
  const CosDictionary* dict = nullptr;
  // Set only for an entry that is a reference. One written in place has no id, so nothing can name
  // it and the removed flag alone decides its fate.
  std::optional<CosObjectId> id;
  std::optional<CosObjectId> reply_target;
  std::optional<CosObjectId> parent;
  std::optional<CosObjectId> popup;
  bool widget = false;
  bool removed = false;
};

std::vector<Entry> read_entries(const pdf::CosDocument& document, const CosDictionary& page) {
  std::vector<Entry> entries;
  for (CosObject& value : read_page_annots(document, page)) {
    Entry e;
    e.resolved = pdf::resolve_object(document, value);
    e.dict = e.resolved->dictionary_or_stream_dict();
    if (const auto* ref = value.as_reference()) e.id = *ref;
    if (e.dict != nullptr) {
      e.reply_target = direct_reference(*e.dict, "IRT");
      e.parent = direct_reference(*e.dict, "Parent");
      e.popup = popup_of(document, *e.dict);
      e.widget = is_subtype(*e.dict, "Widget");
    }
    e.value = std::move(value);
    entries.push_back(std::move(e));
  }
  return entries;
}

CosDictionary page_dictionary(const pdf::CosDocument& document, CosObjectId page) {
  // The page is read by id as it is now stored, because earlier steps may have replaced it since
  // the page list was taken. A page that is missing or not a dictionary reads as empty.
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  const CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  return dict != nullptr ? *dict : CosDictionary{};
}

bool overlaps(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  // Strict comparison on both axes: rectangles that only share an edge do not overlap. With x from
  // 0 to 10 and from 10 to 20, the smaller right edge 10 is not greater than the larger left edge
  // 10. A rectangle of zero width or height overlaps nothing.
  return std::min(a[2], b[2]) > std::max(a[0], b[0]) && std::min(a[3], b[3]) > std::max(a[1], b[1]);
}

void gather_appearances(const pdf::CosDocument& document, AnnotationState& state, const CosDictionary& dict) {
  // Once the limit is passed the flag stays set and the id set stays empty, so an empty set means
  // "no appearances" only while the flag is clear.
  if (state.appearances_untracked) return;
  const std::optional<AnnotationIdSet> ids = appearance_object_ids(document, dict);
  if (!ids) {
    state.appearances_untracked = true;
    state.appearance_ids.clear();
    return;
  }
  state.appearance_ids.insert(ids->begin(), ids->end());
  if (state.appearance_ids.size() > max_appearance_ids) {
    state.appearances_untracked = true;
    state.appearance_ids.clear();
  }
}

void add_field(AnnotationState& state, CosObjectId field) {
  // Several widgets of one field may lie under the marks; the field is listed once.
  if (std::find(state.fields_to_remove.begin(), state.fields_to_remove.end(), field) ==
      state.fields_to_remove.end()) {
    state.fields_to_remove.push_back(field);
  }
}

}  // namespace

AnnotationState new_annotation_state(const pdf::CosDocument& document) {
  AnnotationState state;
  // Maps each widget to its field while the form is still whole; remove_page_annotations looks the
  // field up here once it has only the widget's id.
  for (const forms::FormField& field : forms::read_form_fields(document).fields) {
    for (const forms::FieldWidget& widget : field.widgets) state.widget_fields.emplace(widget.id, field.id);
  }
  return state;
}

std::optional<CosObjectId> popup_of(const pdf::CosDocument& document, const CosDictionary& annotation) {
  const auto ref = direct_reference(annotation, "Popup");
  if (!ref) return std::nullopt;
  const pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
  const CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  // The target must itself be a Popup, since callers add this id to the removed set: a Popup entry
  // naming some other annotation would otherwise take that one out too.
  if (dict == nullptr || !is_subtype(*dict, "Popup")) return std::nullopt;
  return ref;
}

std::optional<AnnotationIdSet> appearance_object_ids(const pdf::CosDocument& document,
                                                     const CosDictionary& annotation) {
  // An empty set means there is no appearance to track; nullopt means there are more than
  // max_appearance_ids, and the caller then gives up tracking.
  AnnotationIdSet ids;
  auto add = [&](const CosObject& value) {
    if (const auto* ref = value.as_reference()) ids.insert(*ref);
  };
  const CosObject* ap = annotation.get("AP");
  if (ap == nullptr) return ids;
  add(*ap);
  const pdf::SharedObject resolved = pdf::resolve_object(document, *ap);
  const CosDictionary* states = resolved->as_dictionary();
  if (states == nullptr) return ids;
  for (std::string_view key : {"N", "R", "D"}) {
    const CosObject* entry = states->get(key);
    if (entry == nullptr) continue;
    add(*entry);
    const pdf::SharedObject value = pdf::resolve_object(document, *entry);
    // An appearance entry is either one stream or a dictionary of streams by state name, such as
    // Yes and Off for a check box. Only the second kind is walked; the objects a stream's own
    // dictionary names are not collected.
    if (const CosDictionary* sub = value->as_dictionary()) {
      for (const auto& e : sub->entries()) {
        add(e.value);
        if (ids.size() > max_appearance_ids) return std::nullopt;
      }
    }
    if (ids.size() > max_appearance_ids) return std::nullopt;
  }
  return ids;
}

AnnotationIdSet referenced_annotation_ids(const pdf::CosDocument& document) {
  AnnotationIdSet ids;
  for (const content::PageEntry& page : content::list_pages(document)) {
    for (const CosObject& entry : read_page_annots(document, page.dictionary)) {
      // apply_redactions compares this set before and after the removal to find the objects whose
      // tags must go; entries written in place have no id and do not count.
      if (const auto* ref = entry.as_reference()) ids.insert(*ref);
    }
  }
  return ids;
}

pdf::PdfResult<void> set_page_annots(pdf::CosDocument& document, CosObjectId page,
                                     std::vector<CosObject> entries) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  if (!object || object->dictionary_or_stream_dict() == nullptr) {
    return std::unexpected(pdf::PdfError::not_a_dictionary(page));
  }
  // The whole object is copied and only Annots changes, so the page's other entries survive the
  // replacement.
  CosObject copy = *object;
  CosDictionary& dict = copy.as_stream() != nullptr ? copy.as_stream()->dict : *copy.as_dictionary();
  if (entries.empty()) {
    pdf::dict_remove(dict, "Annots");
  } else {
    pdf::dict_set(dict, "Annots", CosObject::array(std::move(entries)));
  }
  return pdf::replace_object(document, page.number, page.generation, std::move(copy));
}

std::expected<void, RedactionError> remove_page_annotations(
    pdf::CosDocument& document, AnnotationState& state, CosObjectId page,
    std::span<const std::array<double, 4>> areas, std::span<const RedactionMark* const> marks) {
  std::vector<Entry> entries = read_entries(document, page_dictionary(document, page));
  // Under the marks.
  for (Entry& e : entries) {
    // A pop-up is not judged by its own rectangle: it goes with the comment it belongs to, in the
    // later steps.
    if (e.dict == nullptr || is_subtype(*e.dict, "Popup")) continue;
    if (is_subtype(*e.dict, "Redact")) {
      // A Redact annotation goes when it is one of the marks being applied, wherever it lies, so
      // marks that were not selected stay even under an applied area.
      e.removed = e.id && std::any_of(marks.begin(), marks.end(),
                                      [&](const RedactionMark* m) { return m->annotation == *e.id; });
      continue;
    }
    const std::optional<std::array<double, 4>> rect = read_mark_rect(document, e.dict->get("Rect"));
    if (!rect) continue;
    e.removed = std::any_of(areas.begin(), areas.end(), [&](const auto& a) { return overlaps(*rect, a); });
    if (e.removed && e.widget) {
      std::optional<CosObjectId> field;
      if (e.id) {
        if (auto it = state.widget_fields.find(*e.id); it != state.widget_fields.end()) field = it->second;
      }
      // A widget written in place, or one the form reading did not list, falls back on its Parent
      // entry.
      if (!field) field = e.parent;
      if (field) add_field(state, *field);
    }
  }
  // Replies to what went, until nothing more goes.
  for (bool changed = true; changed;) {
    changed = false;
    // The set is built before the pass, so each pass reaches one level of replies, whatever the
    // list order. If A is under a mark, B replies to A and C to B, the first pass takes B, the
    // second C, and the third changes nothing and ends the loop.
    AnnotationIdSet gone;
    for (const Entry& e : entries) {
      if (e.removed && e.id) gone.insert(*e.id);
    }
    for (Entry& e : entries) {
      if (e.removed || e.widget || !e.reply_target || !gone.contains(*e.reply_target)) continue;
      e.removed = true;
      changed = true;
    }
  }
  // Appearances of what went: references first, then direct dictionaries.
  for (const bool referenced : {true, false}) {
    for (const Entry& e : entries) {
      if (e.removed && e.dict != nullptr && e.id.has_value() == referenced) gather_appearances(document, state, *e.dict);
    }
  }
  // Pop-ups and children.
  AnnotationIdSet page_removed;
  for (const Entry& e : entries) {
    if (!e.removed) continue;
    if (e.id) page_removed.insert(*e.id);
    // The pop-up's id is enough to drop it below, even if it has no Parent entry leading back to
    // the comment.
    if (e.popup) page_removed.insert(*e.popup);
  }
  for (Entry& e : entries) {
    if (e.removed || !e.parent || !page_removed.contains(*e.parent)) continue;
    e.removed = true;
    if (e.id) page_removed.insert(*e.id);
  }
  state.removed.insert(page_removed.begin(), page_removed.end());
  std::vector<CosObject> kept;
  for (Entry& e : entries) {
    // Deciding by id also drops a pop-up whose own flag was never set, and every repeat of the
    // same reference in the list.
    const bool drop = e.id ? page_removed.contains(*e.id) : e.removed;
    if (!drop) kept.push_back(std::move(e.value));
  }
  if (auto written = set_page_annots(document, page, std::move(kept)); !written) {
    return std::unexpected(RedactionError::from_pdf(std::move(written.error())));
  }
  return {};
}

std::expected<void, RedactionError> clean_removed_annotations(pdf::CosDocument& document,
                                                              AnnotationState& state) {
  // A dropped entry can be what an entry on a page already passed depends on, so all pages are
  // read again until a pass finds nothing new. The loop ends because each further pass needs a
  // newly recorded id or an in-place entry taken out of its list.
  for (bool changed = true; changed;) {
    changed = false;
    for (const content::PageEntry& page : content::list_pages(document)) {
      std::vector<Entry> entries = read_entries(document, page_dictionary(document, page.id));
      std::vector<CosObject> kept;
      bool dropped = false;
      for (Entry& e : entries) {
        if (e.dict == nullptr) {
          kept.push_back(std::move(e.value));
          continue;
        }
        const bool removed_reply = e.reply_target && state.removed.contains(*e.reply_target) && !e.widget;
        const bool tied = removed_reply || (e.parent && state.removed.contains(*e.parent));
        if (e.id) {
          // The id may have been recorded on another page, as with a pop-up listed apart from its
          // comment. Such an entry is dropped without asking for another pass, since its id was
          // already known to the entries before it.
          if (tied || state.removed.contains(*e.id)) {
            gather_appearances(document, state, *e.dict);
            if (state.removed.insert(*e.id).second) changed = true;
            dropped = true;
            continue;
          }
        } else if (tied) {
          gather_appearances(document, state, *e.dict);
          // A comment written in place has no id for its pop-up's Parent to name, so the pop-up is
          // recorded here and the next pass finds it.
          if (e.popup) state.removed.insert(*e.popup);
          changed = true;
          dropped = true;
          continue;
        }
        kept.push_back(std::move(e.value));
      }
      if (!dropped) continue;
      if (auto written = set_page_annots(document, page.id, std::move(kept)); !written) {
        return std::unexpected(RedactionError::from_pdf(std::move(written.error())));
      }
    }
  }
  if (state.fields_to_remove.empty()) return {};
  // The fields go untagged here: the tags' references to their widgets
  // are dropped after this, with the descriptions of what held them, which
  // may tell the value.
  for (const CosObjectId& field : state.fields_to_remove) {
    // The form is read afresh for each field because removing one changes the document; a field
    // that is no longer listed is skipped.
    const forms::FormFields fields = forms::read_form_fields(document);
    const auto found = std::find_if(fields.fields.begin(), fields.fields.end(),
                                    [&](const forms::FormField& f) { return f.id == field; });
    if (found == fields.fields.end()) continue;
    if (auto removed = forms::remove_field(document, *found); !removed) {
      return std::unexpected(RedactionError::from_form(std::move(removed.error())));
    }
  }
  for (const content::PageEntry& page : content::list_pages(document)) {
    std::vector<CosObject> entries = read_page_annots(document, page_dictionary(document, page.id));
    const std::size_t before = entries.size();
    // Only entries written in place are examined here: a reference is not a dictionary and is
    // kept. Those whose Parent names a field on the removal list are dropped, so no widget is left
    // pointing at it.
    std::erase_if(entries, [&](const CosObject& entry) {
      const CosDictionary* dict = entry.as_dictionary();
      if (dict == nullptr) return false;
      const auto parent = direct_reference(*dict, "Parent");
      return parent && std::find(state.fields_to_remove.begin(), state.fields_to_remove.end(), *parent) !=
                           state.fields_to_remove.end();
    });
    if (entries.size() == before) continue;
    if (auto written = set_page_annots(document, page.id, std::move(entries)); !written) {
      return std::unexpected(RedactionError::from_pdf(std::move(written.error())));
    }
  }
  return {};
}

}  // namespace varnosta::redact
