/*
 * Builds appearance streams for the form widgets that lack a usable one and returns them in a copy
 * of the document, leaving the given document untouched. For each widget, regenerate_appearances
 * asks needs_appearance whether work is due, gathers the objects the look depends on, and then
 * takes the stream from the cache or has build_for_kind draw it. The cache is shared between
 * calls; an entry counts as current only while the handles of its dependencies are unchanged. The
 * new stream is merged into the widget's AP dictionary, and check boxes and radio buttons also get
 * a matching AS.
 */
#include "forms/regenerate_appearances.hpp"

#include "forms/appearance.hpp"
#include "forms/button_appearance.hpp"
#include "forms/read_form_fields.hpp"
#include "fonts/text_lines.hpp"

#include <set>
#include <string>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

// The size test in collect_dependencies runs after the insert, so the 65th object ends the walk
// before it is loaded and at most 64 objects of a parent chain are read.
constexpr std::size_t dependency_chain_limit = 65;

// Takes only the references that are values of the dictionary itself, not those nested in arrays
// or inner dictionaries. The skipped keys lead to the page, the old appearance and the rest of the
// field tree; following them would make a cached look depend on objects that do not shape it.
// Parent is walked separately by collect_dependencies.
void collect_direct_references(const pdf::CosDocument& document, const CosDictionary& dict,
                               std::vector<SharedObject>& out) {
  for (const pdf::DictEntry& entry : dict.entries()) {
    if (entry.key == "P" || entry.key == "AP" || entry.key == "Kids" || entry.key == "Parent" ||
        entry.key == "Fields") {
      continue;
    }
    if (const CosObjectId* id = entry.value.as_reference()) out.push_back(pdf::get_object(document, id->number, id->generation));
  }
}

// Lists the objects whose replacement should make a cached appearance stale: the widget, its
// parents, the form dictionary, its DR resources and fonts, and what these refer to directly. The
// order is fixed by the walk, which same_handles relies on when it compares two lists position by
// position.
std::vector<SharedObject> collect_dependencies(const pdf::CosDocument& document, CosObjectId widget) {
  std::vector<SharedObject> out;
  std::set<CosObjectId> visited;
  std::optional<CosObjectId> next = widget;
  while (next) {
    // A Parent loop would never end without the visited set: for widget 7 with parent 8 whose
    // parent is 7, the second insert of 7 fails and the walk stops.
    if (!visited.insert(*next).second || visited.size() >= dependency_chain_limit) break;
    const SharedObject object = pdf::get_object(document, next->number, next->generation);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) {
      out.push_back(object);
      break;
    }
    collect_direct_references(document, *dict, out);
    out.push_back(object);
    next = pdf::dict_get_reference(*dict, "Parent");
  }
  const CosObject* root = document.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) return out;
  const CosObjectId root_id = *root->as_reference();
  // This handle first holds the catalog and is replaced by the form dictionary only if AcroForm is
  // a reference. Otherwise the catalog stays in it and is itself recorded as the dependency, since
  // it then contains the form.
  SharedObject form = pdf::get_object(document, root_id.number, root_id.generation);
  const CosDictionary* catalog = form->dictionary_or_stream_dict();
  if (catalog == nullptr) return out;  // no catalog: the widget's chain is all
  if (const std::optional<CosObjectId> form_id = pdf::dict_get_reference(*catalog, "AcroForm")) {
    form = pdf::get_object(document, form_id->number, form_id->generation);
  }
  if (const CosDictionary* dict = form->dictionary_or_stream_dict()) {
    collect_direct_references(document, *dict, out);
    // The holder must outlive the dr pointer, which points into the object it keeps. The same goes
    // for font_holder below.
    SharedObject dr_holder;
    if (const CosObject* dr_value = dict->get("DR")) {
      const CosDictionary* dr = nullptr;
      if (const CosObjectId* id = dr_value->as_reference()) {
        dr_holder = pdf::get_object(document, id->number, id->generation);
        dr = dr_holder->dictionary_or_stream_dict();
      } else {
        dr = dr_value->as_dictionary();
      }
      if (dr != nullptr) {
        collect_direct_references(document, *dr, out);
        SharedObject font_holder;
        if (const CosObject* font_value = dr->get("Font")) {
          const CosDictionary* font = nullptr;
          if (const CosObjectId* id = font_value->as_reference()) {
            font_holder = pdf::get_object(document, id->number, id->generation);
            font = font_holder->dictionary_or_stream_dict();
          } else {
            font = font_value->as_dictionary();
          }
          if (font != nullptr) collect_direct_references(document, *font, out);
        }
      }
    }
  }
  out.push_back(form);
  return out;
}

// Compares identity, not content, so it is cheap but treats an equal object under another handle
// as changed. That costs a rebuild, never a wrong reuse.
bool same_handles(const std::vector<SharedObject>& a, const std::vector<SharedObject>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].get() == b[i].get()) continue;
    // A missing object comes back as a fresh Null each time: two Nulls
    // stand for the same state (still missing).
    if (a[i] != nullptr && b[i] != nullptr && a[i]->is_null() && b[i]->is_null()) continue;
    return false;
  }
  return true;
}

// Picks the state name a check box or radio button shows. The widget's own appearance state comes
// first. Otherwise the field's value counts if it is this widget's on state, or if a check box has
// no known on state. A radio widget whose on state is 2 shows Off when the value is 1.
std::string state_to_show(const FormField& field, const FieldWidget& widget) {
  if (widget.appearance_state) return *widget.appearance_state;
  if (!field.values.empty() && !field.values[0].empty() && field.values[0] != "Off") {
    const std::string& value = field.values[0];
    if ((widget.on_state && *widget.on_state == value) || (field.kind == FieldKind::CheckBox && !widget.on_state)) {
      return value;
    }
  }
  return "Off";
}

// Decides without changing anything. The state argument matters only for check boxes and radio
// buttons; the other kinds are judged by the widget's stored appearance state.
bool needs_appearance(const pdf::CosDocument& document, const FormField& field, const FieldWidget& widget,
                      const CosDictionary* dict, bool need_appearances, const std::string& state) {
  if (field.kind == FieldKind::Signature) return false;
  SharedObject ap_holder;
  const CosDictionary* ap = dict != nullptr ? pdf::resolve_to_dictionary(document, dict->get("AP"), ap_holder) : nullptr;
  SharedObject normal;
  if (ap != nullptr) {
    if (const CosObject* value = ap->get("N")) normal = pdf::resolve_object(document, *value);
  }
  const bool has_normal = normal != nullptr;
  // Both lambdas dereference normal, so has_normal has to be tested before either is called. The
  // conditions below do so through short-circuit evaluation.
  auto state_usable = [&](std::string_view name) {
    const CosDictionary* states = normal->as_dictionary();
    if (states == nullptr) return false;
    const CosObject* entry = states->get(name);
    if (entry == nullptr) return false;
    return pdf::resolve_object(document, *entry)->as_stream() != nullptr;
  };
  auto usable_by_appearance_state = [&] {
    if (normal->as_stream() != nullptr) return true;
    if (normal->as_dictionary() == nullptr || !widget.appearance_state) return false;
    return state_usable(*widget.appearance_state);
  };
  switch (field.kind) {
    case FieldKind::Text:
    case FieldKind::ComboBox:
    case FieldKind::ListBox:
      // The document's need_appearances flag forces a rebuild here because this look follows from
      // the value. Push buttons below ignore the flag.
      return need_appearances || !has_normal || !usable_by_appearance_state();
    case FieldKind::PushButton: return !has_normal || !usable_by_appearance_state();
    case FieldKind::CheckBox:
    case FieldKind::RadioButton: {
      // The flag forces a rebuild only if the widget has an MK dictionary to draw from; without
      // one, an existing appearance is judged by the tests below.
      if (need_appearances && dict != nullptr) {
        SharedObject mk_holder;
        if (pdf::resolve_to_dictionary(document, dict->get("MK"), mk_holder) != nullptr) return true;
      }
      if (!has_normal) return true;
      if (normal->as_stream() != nullptr) return false;
      if (normal->as_dictionary() == nullptr) return true;
      // A missing Off entry is accepted, since showing nothing is a valid off look. A missing
      // entry for any other state means the mark could not be shown.
      return state != "Off" && !state_usable(state);
    }
    default: return false;
  }
}

pdf::CosStream build_for_kind(const pdf::CosDocument& document, const FormField& field, const FieldWidget& widget,
                              const CosDictionary& dict, const std::string& state) {
  switch (field.kind) {
    case FieldKind::Text:
    case FieldKind::ComboBox:
    case FieldKind::ListBox:
      return build_text_appearance(document, field, widget, field.values, true).stream;
    case FieldKind::PushButton: {
      SharedObject mk_holder;
      const CosDictionary* mk = pdf::resolve_to_dictionary(document, dict.get("MK"), mk_holder);
      if (mk != nullptr && mk->get("I") != nullptr) {
        return build_push_button_appearance(document, widget, field.default_appearance).first;
      }
      return build_plain_button_appearance(document, field, widget, dict);
    }
    // Reached for check boxes and radio buttons: needs_appearance turns away signatures and the
    // kinds it does not list before a build is asked for.
    default: return build_check_mark_appearance(document, field, widget, dict, state);
  }
}

// Keeps the byte total in step with the entries. When the new stream would pass the limit, the
// whole cache is dropped instead of single entries being chosen for removal. The total counts
// stream data only, not dictionaries or dependency handles.
void store_in_cache(AppearanceCache& cache, CosObjectId id, std::vector<SharedObject> dependencies,
                    const pdf::CosStream& stream) {
  const std::uint64_t length = stream.data.size();
  if (cache.cached_bytes + length > appearance_cache_limit) clear_appearance_cache(cache);
  // Looked up after the possible clear, which would have invalidated an iterator obtained earlier.
  auto existing = cache.entries.find(id);
  if (existing != cache.entries.end()) {
    const std::uint64_t old = existing->second.appearance.data.size();
    // The total is unsigned, so a plain subtraction could wrap to a huge number and make every
    // later store clear the cache.
    cache.cached_bytes = cache.cached_bytes > old ? cache.cached_bytes - old : 0;
    cache.entries.erase(existing);
  }
  cache.cached_bytes += length;
  cache.entries.emplace(id, CachedAppearance{std::move(dependencies), stream});
}

}  // namespace

// The two counters restart along with the entries, also when store_in_cache calls this because the
// limit was reached.
void clear_appearance_cache(AppearanceCache& cache) {
  cache.entries.clear();
  cache.cached_bytes = 0;
  cache.reuse_count = 0;
  cache.build_count = 0;
}

// Starts from the widget's present AP and lays the new entries over it. Old D and R looks survive
// only for states that the new N also has, so that pressing or hovering does not bring up an
// outdated look. With a new N holding Yes and an old D holding Yes and Off, D keeps Yes alone. If
// the new N is a single stream, D and R go unless new_ap supplies them.
CosDictionary merge_appearance_dictionary(const pdf::CosDocument& copy, CosObjectId widget, const CosDictionary& new_ap) {
  CosDictionary result;
  const SharedObject object = pdf::get_object(copy, widget.number, widget.generation);
  if (const CosDictionary* dict = object->dictionary_or_stream_dict()) {
    SharedObject ap_holder;
    if (const CosDictionary* ap = pdf::resolve_to_dictionary(copy, dict->get("AP"), ap_holder)) result = *ap;
  }
  std::vector<std::string> states;
  bool n_has_states = false;
  if (const CosObject* n = new_ap.get("N")) {
    if (const CosDictionary* nd = n->as_dictionary()) {
      n_has_states = true;
      for (const pdf::DictEntry& entry : nd->entries()) states.push_back(entry.key);
    }
  }
  for (const char* key : {"D", "R"}) {
    if (new_ap.get(key) != nullptr) continue;
    CosDictionary reduced;
    bool keep = false;
    if (n_has_states) {
      SharedObject holder;
      if (const CosDictionary* current = pdf::resolve_to_dictionary(copy, result.get(key), holder)) {
        for (const pdf::DictEntry& entry : current->entries()) {
          if (std::find(states.begin(), states.end(), entry.key) != states.end()) {
            pdf::dict_set(reduced, entry.key, entry.value);
          }
        }
        keep = !reduced.empty();
      }
    }
    if (keep) {
      pdf::dict_set(result, key, CosObject::dictionary(std::move(reduced)));
    } else {
      pdf::dict_remove(result, key);
    }
  }
  for (const pdf::DictEntry& entry : new_ap.entries()) pdf::dict_set(result, entry.key, entry.value);
  return result;
}

// Gives the same answer that regenerate_appearances acts on, for callers that want to know without
// building anything.
bool widget_needs_appearance(const pdf::CosDocument& document, const FormField& field, const FieldWidget& widget,
                             bool need_appearances) {
  const SharedObject object = pdf::get_object(document, widget.id.number, widget.id.generation);
  const bool button = field.kind == FieldKind::CheckBox || field.kind == FieldKind::RadioButton;
  return needs_appearance(document, field, widget, object->dictionary_or_stream_dict(), need_appearances,
                          button ? state_to_show(field, widget) : std::string());
}

// Returns an empty optional when no widget needed work, so the document is copied only once the
// first stream is ready. Decisions, dependencies and drawing all read the original, so what is
// written for one widget cannot affect the next.
std::optional<pdf::CosDocument> regenerate_appearances(const pdf::CosDocument& document, AppearanceCache& cache) {
  const bool need_appearances = read_need_appearances(document);
  const FormFields fields = read_form_fields(document);
  std::optional<pdf::CosDocument> copy;
  for (const FormField& field : fields.fields) {
    for (const FieldWidget& widget : field.widgets) {
      const SharedObject object = pdf::get_object(document, widget.id.number, widget.id.generation);
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      const bool button = field.kind == FieldKind::CheckBox || field.kind == FieldKind::RadioButton;
      const std::string state = button ? state_to_show(field, widget) : std::string();
      if (!needs_appearance(document, field, widget, dict, need_appearances, state)) continue;

      std::vector<SharedObject> dependencies = collect_dependencies(document, widget.id);
      pdf::CosStream stream;
      const auto cached = cache.entries.find(widget.id);
      if (cached != cache.entries.end() && same_handles(cached->second.dependencies, dependencies)) {
        ++cache.reuse_count;
        stream = cached->second.appearance;
      } else {
        const CosDictionary widget_dict = dict != nullptr ? *dict : CosDictionary();
        stream = build_for_kind(document, field, widget, widget_dict, state);
        ++cache.build_count;
        // The stream is cached before the next steps alter it. They give it object numbers that
        // are valid only in this copy of the document, and a cached version carrying those would
        // be wrong for a later copy.
        store_in_cache(cache, widget.id, std::move(dependencies), stream);
      }

      if (!copy) copy.emplace(document);
      // A stream in a PDF must be an indirect object, so any stream sitting directly in this
      // dictionary has to become an object of its own before the appearance is added.
      fonts::make_dict_streams_indirect(*copy, stream.dict, 0);
      const CosObjectId stream_id = pdf::add_new_object(*copy, CosObject::stream(std::move(stream)));
      const CosObject reference = CosObject::reference(stream_id.number, stream_id.generation);
      CosDictionary new_ap;
      if (button) {
        CosDictionary states;
        pdf::dict_set(states, state, reference);
        pdf::dict_set(new_ap, "N", CosObject::dictionary(std::move(states)));
      } else {
        pdf::dict_set(new_ap, "N", reference);
      }
      CosDictionary merged = merge_appearance_dictionary(*copy, widget.id, new_ap);
      const SharedObject current = pdf::get_object(*copy, widget.id.number, widget.id.generation);
      CosObject replacement = *current;
      CosDictionary* target = replacement.as_dictionary();
      // The widget may be stored as a stream, in which case its stream dictionary takes the
      // entries.
      if (target == nullptr) {
        if (pdf::CosStream* s = replacement.as_stream()) target = &s->dict;
      }
      if (target == nullptr) continue;
      pdf::dict_set(*target, "AP", CosObject::dictionary(std::move(merged)));
      // AS has to name the entry just written to N; otherwise a viewer would look up a different
      // state.
      if (button) pdf::dict_set(*target, "AS", CosObject::name(state));
      (void)pdf::replace_object(*copy, widget.id.number, widget.id.generation, std::move(replacement));
    }
  }
  return copy;
}

}  // namespace varnosta::forms
