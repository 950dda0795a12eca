/*
 * Works out which change items to show for an edit, mostly from the document before it and the
 * working copy after it. summarize_changes makes two independent passes. The first runs for
 * certain commit scopes and walks page annotations for undrawable characters that were not already
 * there before. The second runs for a background removal and gathers the pages that still have an
 * unmarked backdrop. push_redaction_items reads no document: it turns the counters and flags of a
 * batch context into items on a list the caller owns.
 */
#include "annot/comment_access.hpp"
#include "content/pages.hpp"
#include "base/checked.hpp"
#include "edit/page_fill.hpp"
#include "edit/text_block.hpp"
#include "engine/change_item.hpp"
#include "engine/edit_action.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/value_appearances.hpp"

#include <map>

namespace varnosta::engine {
namespace {

// True when the annotation had an equal AP entry and the same marker before the edit, which lets
// the caller leave it out. An object that has no dictionary in the earlier document gives false
// and so counts as changed. AP missing on both sides is equal; missing on one side is a change.
bool appearance_unchanged(const pdf::CosDocument& before, pdf::CosObjectId id,
                          const pdf::CosDictionary& now, char32_t marker) {
  const pdf::SharedObject old = pdf::get_object(before, id.number, id.generation);
  const pdf::CosDictionary* old_dict = old->dictionary_or_stream_dict();
  if (old_dict == nullptr) return false;
  const pdf::CosObject* old_ap = old_dict->get("AP");
  const pdf::CosObject* new_ap = now.get("AP");
  const bool same_ap = (old_ap == nullptr && new_ap == nullptr) ||
                       (old_ap != nullptr && new_ap != nullptr && pdf::object_eq(*old_ap, *new_ap));
  return same_ap && forms::read_widget_undrawn_marker(before, *old_dict) == marker;
}

}  // namespace

std::vector<ChangeItem> summarize_changes(const EditAction& action, CommitScope scope,
                                          const pdf::CosDocument& before,
                                          const pdf::CosDocument& working) {
  std::vector<ChangeItem> items;
  if (scope == CommitScope::Full || scope == CommitScope::Comments ||
      scope == CommitScope::FormValues) {
    if (const auto pages = content::list_page_ids(working); !pages.empty()) {
      const bool need_appearances = forms::read_need_appearances(working);
      // Stays empty until a changed widget turns up, so a document without one is spared reading
      // the whole form.
      std::optional<std::map<pdf::CosObjectId, std::string>> widget_names;
      std::vector<std::string> named;
      for (std::size_t i = 0; i < pages.size(); ++i) {
        for (const pdf::CosObject& entry : annot::page_annotation_refs(working, pages[i])) {
          const pdf::CosObjectId* id = entry.as_reference();
          // The earlier state is looked up by object id, so an annotation written directly into
          // the array has nothing to be compared by and is passed over.
          if (id == nullptr) continue;
          const pdf::SharedObject annotation = pdf::get_object(working, id->number, id->generation);
          const pdf::CosDictionary* dict = annotation->dictionary_or_stream_dict();
          if (dict == nullptr) continue;
          const std::optional<char32_t> marker = forms::read_widget_undrawn_marker(working, *dict);
          if (!marker) continue;
          if (appearance_unchanged(before, *id, *dict, *marker)) continue;
          const pdf::CosObject* subtype = dict->get("Subtype");
          if (subtype != nullptr && subtype->is_name("Widget")) {
            if (!widget_names) {
              widget_names.emplace();
              for (const forms::FormField& field : forms::read_form_fields(working).fields) {
                for (const forms::FieldWidget& w : field.widgets) {
                  // emplace keeps the first entry, so a widget listed under two fields goes by the
                  // name of the first.
                  widget_names->emplace(w.id, field.full_name);
                }
              }
            }
            const auto found = widget_names->find(*id);
            // A widget that no field lists gets the empty name. The test below then treats all
            // such widgets as one field, and they add one item at most.
            std::string name = found != widget_names->end() ? found->second : std::string();
            // One item per field name: changed widgets of one field on page indexes 2 and 5 give a
            // single item, with index 2 and the marker found there.
            if (std::find(named.begin(), named.end(), name) != named.end()) continue;
            named.push_back(name);
            push_change_item(items, UndrawableCharacter{std::move(name), i, *marker, need_appearances});
          } else {
            push_change_item(items, UndrawableCharacter{std::nullopt, i, *marker, false});
          }
        }
      }
    }
  }
  if (const auto* remove = action.get_if<RemovePlacedMarks>();
      remove != nullptr && remove->kind == PlacedMarkKind::Background) {
    if (const auto pages = content::list_page_ids(working); !pages.empty()) {
      BackdropPages backdrop;
      for (std::size_t i = 0; i < pages.size(); ++i) {
        // Contents is never inherited: the page object itself answers.
        const pdf::SharedObject page = pdf::get_object(working, pages[i].number, pages[i].generation);
        const pdf::CosDictionary* dict = page ? page->as_dictionary() : nullptr;
        if (dict != nullptr && edit::page_has_unmarked_backdrop(working, *dict)) backdrop.pages.push_back(i);
      }
      if (!backdrop.pages.empty()) push_change_item(items, std::move(backdrop));
    }
  }
  return items;
}

void push_redaction_items(std::vector<ChangeItem>& list, const BatchContext& context) {
  const ChangeCounters& c = context.change_counters;
  // Saturating keeps a huge total at the maximum. A sum that wrapped round to 0 would look like no
  // change in the test below.
  std::uint64_t sum = base::saturating_add(c.counts[0], c.counts[1]);
  sum = base::saturating_add(sum, c.counts[2]);
  // Flag 2 suppresses the summary whatever the counters hold. With all counters at 0, flag 1 still
  // adds one and flag 0 adds none.
  if (c.flag != 2 && (sum != 0 || c.further != 0 || c.flag == 1)) {
    push_change_item(list, RedactionSummary{c});
  }
  if (context.summary_flags[0] || context.summary_flags[1]) {
    push_change_item(list, RedactionFlags{context.summary_flags});
  }
}

}  // namespace varnosta::engine
