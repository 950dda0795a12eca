// The interactive actions of a field's widgets: mouse up in A, the other
// triggers in AA.
#include "forms/field_patch.hpp"

#include "forms/field_dict_helpers.hpp"
#include "forms/field_scripts.hpp"
#include "forms/field_tree.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

// A key's position here must equal the numeric value of the trigger enum, since set_field_actions
// compares the two directly. Position 0, mouse up, is the special case: it is normally kept in A,
// while the others live only in AA.
constexpr std::array<std::string_view, 6> trigger_keys = {"U", "D", "E", "X", "Fo", "Bl"};

CosObject text_string(std::string_view text) { return CosObject(pdf::encode_text_string(text)); }

// Each element is encoded as a PDF text string, the form that texts_of decodes again, so names
// written here compare equal when they are read back.
CosObject text_array(const std::vector<std::string>& texts) {
  pdf::CosArray items;
  for (const std::string& text : texts) items.push_back(text_string(text));
  return CosObject::array(std::move(items));
}

// Accepts either an array of strings or one lone string, which becomes a list of one. Elements
// that are not strings are skipped, and a null or otherwise typed value gives an empty list, so a
// caller can't tell a missing entry from an empty one.
std::vector<std::string> texts_of(const pdf::CosDocument& document, const CosObject* value) {
  std::vector<std::string> texts;
  if (value == nullptr) return texts;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  if (const pdf::CosArray* items = resolved->as_array()) {
    for (const CosObject& item : *items) {
      const SharedObject element = pdf::resolve_object(document, item);
      if (const pdf::CosString* s = element->as_string()) texts.push_back(pdf::decode_text_string(s->bytes));
    }
  } else if (const pdf::CosString* s = resolved->as_string()) {
    texts.push_back(pdf::decode_text_string(s->bytes));
  }
  return texts;
}

// Returns the bytes exactly as stored, without text decoding. Addresses take this route because
// build_widget_action writes them as plain strings; decoding on one side only would break the
// comparison of old and new actions.
std::optional<std::string> string_bytes(const pdf::CosDocument& document, const CosObject* value) {
  if (value == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  if (const pdf::CosString* s = resolved->as_string()) return s->bytes;
  return std::nullopt;
}

// The existing action recognised as one of the seven kinds with its data;
// none for any other action.
std::optional<WidgetAction> recognise_action(const pdf::CosDocument& document, const CosObject& action,
                                             std::span<const CosObjectId> pages) {
  const SharedObject resolved = pdf::resolve_object(document, action);
  const CosDictionary* dict = resolved->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  const std::optional<std::string_view> kind = pdf::dict_get_name(*dict, "S");
  if (!kind) return std::nullopt;
  if (*kind == "JavaScript") {
    // Every script gets a fresh budget, so decoding one long script doesn't use up the allowance
    // of the next.
    pdf::DecodeBudget budget = pdf::new_decode_budget(form_read_decode_budget, pdf::default_decode_budget_streams);
    const std::optional<std::string> script = action_javascript_text(document, action, budget);
    if (!script) return std::nullopt;
    return widget_action::JavaScript{*script};
  }
  if (*kind == "URI") {
    const std::optional<std::string> address = string_bytes(document, dict->get("URI"));
    if (!address) return std::nullopt;
    return widget_action::Uri{*address};
  }
  if (*kind == "ResetForm") return widget_action::ResetForm{texts_of(document, dict->get("Fields"))};
  if (*kind == "Named") {
    const SharedObject n = dict->get("N") != nullptr ? pdf::resolve_object(document, *dict->get("N")) : nullptr;
    if (n == nullptr || n->as_name() == nullptr) return std::nullopt;
    return widget_action::Named{n->as_name()->bytes};
  }
  if (*kind == "GoTo") {
    if (dict->get("D") == nullptr) return std::nullopt;
    const SharedObject d = pdf::resolve_object(document, *dict->get("D"));
    const pdf::CosArray* items = d->as_array();
    // Only an explicit destination whose first element is a page reference is recognised; a named
    // destination ends up as none. The elements after the page are not looked at.
    if (items == nullptr || items->empty() || items->front().as_reference() == nullptr) return std::nullopt;
    const auto page = std::find(pages.begin(), pages.end(), *items->front().as_reference());
    if (page == pages.end()) return std::nullopt;
    // The result is a zero-based index of the first match. With pages 5 0 and 8 0, a destination
    // starting with 8 0 R gives GoTo 1.
    return widget_action::GoTo{static_cast<std::uint64_t>(page - pages.begin())};
  }
  if (*kind == "Hide") {
    // A missing H means hide, as the PDF standard has it, and an H that is not a boolean is
    // treated the same way.
    bool hide = true;
    if (const CosObject* h = dict->get("H")) {
      const SharedObject flag = pdf::resolve_object(document, *h);
      if (const bool* b = flag->as_boolean()) hide = *b;
    }
    return widget_action::Hide{texts_of(document, dict->get("T")), hide};
  }
  if (*kind == "SubmitForm") {
    SharedObject holder;
    const CosObject* f = dict->get("F");
    if (f == nullptr) return std::nullopt;
    // F may be a file specification dictionary, whose own F holds the address, or directly a
    // string. Both forms are read, so a plain string can match a request although
    // build_widget_action writes the dictionary form.
    if (const CosDictionary* spec = pdf::resolve_to_dictionary(document, f, holder)) {
      const std::optional<std::string> address = string_bytes(document, spec->get("F"));
      if (!address) return std::nullopt;
      return widget_action::SubmitForm{*address};
    }
    const std::optional<std::string> address = string_bytes(document, f);
    if (!address) return std::nullopt;
    return widget_action::SubmitForm{*address};
  }
  return std::nullopt;
}

}  // namespace

// Turns an action into a new dictionary and adds nothing to the document. The caller must already
// have translated a GoTo's page index into the object id passed as page; without it the result is
// none. Keep has no dictionary form and reaches the final branch, which also gives none.
std::optional<CosDictionary> build_widget_action(const WidgetAction& action, std::optional<CosObjectId> page) {
  CosDictionary dict;
  pdf::dict_set(dict, "Type", CosObject::name("Action"));
  const auto kind = [&](const char* name) { pdf::dict_set(dict, "S", CosObject::name(name)); };
  if (const auto* js = std::get_if<widget_action::JavaScript>(&action)) {
    kind("JavaScript");
    pdf::dict_set(dict, "JS", text_string(js->script));
  } else if (const auto* uri = std::get_if<widget_action::Uri>(&action)) {
    kind("URI");
    pdf::dict_set(dict, "URI", CosObject::string(uri->address));
  } else if (const auto* reset = std::get_if<widget_action::ResetForm>(&action)) {
    kind("ResetForm");
    // An empty list leaves Fields out altogether, which in PDF means that every field is reset.
    // Reading the result back gives an empty list again.
    if (!reset->fields.empty()) pdf::dict_set(dict, "Fields", text_array(reset->fields));
  } else if (const auto* named = std::get_if<widget_action::Named>(&action)) {
    kind("Named");
    pdf::dict_set(dict, "N", CosObject::name(named->name));
  } else if (std::holds_alternative<widget_action::GoTo>(action)) {
    kind("GoTo");
    if (!page) return std::nullopt;
    pdf::dict_set(dict, "D", CosObject::array({CosObject::reference(page->number, page->generation),
                                               CosObject::name("Fit")}));
  } else if (const auto* hide = std::get_if<widget_action::Hide>(&action)) {
    kind("Hide");
    pdf::dict_set(dict, "T", text_array(hide->fields));
    pdf::dict_set(dict, "H", CosObject::boolean(hide->hide));
  } else if (const auto* submit = std::get_if<widget_action::SubmitForm>(&action)) {
    kind("SubmitForm");
    CosDictionary spec;
    pdf::dict_set(spec, "FS", CosObject::name("URL"));
    pdf::dict_set(spec, "F", CosObject::string(submit->address));
    pdf::dict_set(dict, "F", CosObject::dictionary(std::move(spec)));
    pdf::dict_set(dict, "Flags", CosObject::integer(4));
  } else {
    return std::nullopt;
  }
  return dict;
}

// Applies the entries to every widget of the field whose full name matches exactly. A trigger
// missing from entries is not left alone: D to Bl lose their key in AA, and mouse up loses A. To
// preserve a trigger, the caller must pass Keep for it. A field without widgets succeeds with
// nothing changed.
std::expected<void, FormError> set_field_actions(pdf::CosDocument& document, std::string_view name,
                                                 std::span<const WidgetActionEntry> entries) {
  const FormFields fields = read_form_fields(document);
  const auto found = std::find_if(fields.fields.begin(), fields.fields.end(),
                                  [&](const FormField& field) { return field.full_name == name; });
  if (found == fields.fields.end()) return std::unexpected(FormError::no_such_field(std::string(name)));
  // Pages as readers number them: a page object the tree lists twice is
  // two pages, and a destination naming it goes to the first of them.
  // Where they can't be numbered, an action that goes to a page is refused
  // with the reason.
  auto numbered = numbered_pages(document);
  // If numbering failed, the list is empty and no existing GoTo is recognised, so a requested GoTo
  // runs on to the check that returns the numbering error. Other kinds of action don't depend on
  // the list.
  const std::vector<CosObjectId> pages = numbered.value_or(std::vector<CosObjectId>{});
  for (const FieldWidget& widget : found->widgets) {
    const SharedObject object = pdf::get_object(document, widget.id.number, widget.id.generation);
    // The edits go into a copy that is stored at the end of the loop body. A widget id that
    // doesn't lead to a dictionary starts from an empty one.
    CosObject copy = object->dictionary_or_stream_dict() != nullptr ? *object : CosObject::dictionary({});
    CosDictionary& dict = dictionary_of(copy);
    SharedObject holder;
    const CosDictionary* current_aa = pdf::resolve_to_dictionary(document, dict.get("AA"), holder);
    // AA is copied by value and later written back directly into the widget. If the old AA was an
    // indirect object used by several widgets, the others keep theirs unchanged.
    CosDictionary aa = current_aa != nullptr ? *current_aa : CosDictionary{};
    std::optional<CosObject> mouse_up;
    if (const CosObject* a = dict.get("A")) mouse_up = *a;
    for (std::size_t t = 0; t < trigger_keys.size(); ++t) {
      // If entries names the same trigger twice, the first one counts.
      const auto entry = std::find_if(entries.begin(), entries.end(), [&](const WidgetActionEntry& e) {
        return static_cast<std::size_t>(e.trigger) == t;
      });
      if (entry != entries.end() && std::holds_alternative<widget_action::Keep>(entry->action)) continue;
      const bool up = t == 0;
      std::optional<CosObject> existing;
      if (up) {
        existing = mouse_up;
        // A takes precedence; U in AA is consulted only when the widget has no A.
        if (!existing) {
          if (const CosObject* u = aa.get("U")) existing = *u;
        }
      } else if (const CosObject* e = aa.get(trigger_keys[t])) {
        existing = *e;
      }
      const auto remove_trigger = [&] {
        if (up) {
          mouse_up.reset();
        } else {
          pdf::dict_remove(aa, trigger_keys[t]);
        }
      };
      if (entry == entries.end()) {
        remove_trigger();
        continue;
      }
      if (existing) {
        // An action that already says what is asked stays as it is, so saving the same values
        // again adds no objects and keeps details that WidgetAction doesn't carry.
        if (const std::optional<WidgetAction> recognised = recognise_action(document, *existing, pages);
            recognised && *recognised == entry->action) {
          continue;
        }
      }
      std::optional<CosObjectId> page;
      if (const auto* go = std::get_if<widget_action::GoTo>(&entry->action)) {
        if (!numbered) return std::unexpected(numbered.error());
        // Indexes are zero-based but messages count from one: in a document of three pages, index
        // 3 is refused as page 4.
        if (go->page >= pages.size()) {
          return std::unexpected(FormError::refused(fmt::format("the document has no page {}", go->page + 1)));
        }
        // A destination holds only the page object, so a repeated page can't be told from its
        // first occurrence. With pages A, B, A, index 2 is refused as page 3 being the same object
        // as page 1, while index 0 is accepted.
        const auto first = std::find(pages.begin(), pages.end(), pages[go->page]);
        if (first != pages.begin() + static_cast<std::ptrdiff_t>(go->page)) {
          return std::unexpected(FormError::refused(
              fmt::format("page {} is the same page object as page {}: a destination can only name page {}",
                          go->page + 1, first - pages.begin() + 1, first - pages.begin() + 1)));
        }
        page = pages[go->page];
      }
      std::optional<CosDictionary> built = build_widget_action(entry->action, page);
      if (!built) continue;
      // Next holds the actions that run after this one. It is carried over from the replaced
      // action so that changing the first step doesn't cut off the rest of the chain; the old
      // action's other entries are not carried over.
      if (existing) {
        const SharedObject old = pdf::resolve_object(document, *existing);
        if (const CosDictionary* old_dict = old->dictionary_or_stream_dict()) {
          if (const CosObject* next = old_dict->get("Next")) pdf::dict_set(*built, "Next", *next);
        }
      }
      // The replacement becomes a new object, and the old one is not edited, because other widgets
      // may refer to it too.
      const CosObjectId id = pdf::add_new_object(document, CosObject::dictionary(std::move(*built)));
      CosObject reference = CosObject::reference(id.number, id.generation);
      if (up) {
        mouse_up = std::move(reference);
        // Mouse up now lives in A, so a U left in AA would give the same trigger a second action.
        pdf::dict_remove(aa, "U");
      } else {
        pdf::dict_set(aa, std::string(trigger_keys[t]), std::move(reference));
      }
    }
    if (mouse_up) {
      pdf::dict_set(dict, "A", std::move(*mouse_up));
    } else {
      pdf::dict_remove(dict, "A");
    }
    // An AA without any triggers left is removed instead of being stored as an empty dictionary.
    if (!aa.empty()) {
      pdf::dict_set(dict, "AA", CosObject::dictionary(std::move(aa)));
    } else {
      pdf::dict_remove(dict, "AA");
    }
    // dict refers into copy, so it must not be used after this move.
    if (auto stored = store_object(document, widget.id, std::move(copy)); !stored) return stored;
  }
  return {};
}

}  // namespace varnosta::forms
