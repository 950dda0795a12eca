/*
 * Turns field inputs into readable text, provides a script host that runs nothing, and writes the
 * state of buttons and the scroll position of list boxes. For buttons, choose_radio_widget first
 * decides which widget is to be on, and set_button_state then writes the value to the field and an
 * appearance state to each widget. For lists, list_top_index works out the scroll position without
 * touching the document, and write_list_top_index stores it where it changed.
 */
#include "forms/field_value_input.hpp"

#include "forms/button_appearance.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/script_host.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;

namespace {

// Wraps the text in quotes and escapes what would be unreadable or ambiguous inside them. Bytes
// from 0x80 up pass through untouched, so UTF-8 sequences stay whole.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", u);
        } else {
          out.push_back(c);
        }
    }
  }
  out += "\"";
  return out;
}

// Stands in where no scripts are to run: an event accepts its value unchanged, and a rerun reports
// that it has no outcome.
class InertHost final : public ScriptHost {
 public:
  bool is_stopped() const override { return false; }
  ScriptOutcome run_event(ScriptEvent event, std::string_view, const FormField&, std::string_view value,
                          std::span<const FormField>, const pdf::CosDocument&) const override {
    return pass_through_format(event, value);
  }
  std::optional<ScriptOutcome> rerun_event(ScriptEvent, std::string_view, const FormField&, std::string_view,
                                           std::span<const FormField>, const pdf::CosDocument&) const override {
    return std::nullopt;
  }
};

// The host has no state, so one instance serves every caller, and the reference from
// inert_script_host stays valid while the program runs.
const InertHost inert_host;

}  // namespace

ScriptOutcome pass_through_format(ScriptEvent, std::string_view value) {
  ScriptOutcome outcome;
  outcome.value = std::string(value);
  outcome.accepted = true;
  return outcome;
}

const ScriptHost& inert_script_host() { return inert_host; }

std::string fmt_field_kind(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text: return "Text";
    case FieldKind::CheckBox: return "CheckBox";
    case FieldKind::RadioButton: return "Radio";
    case FieldKind::PushButton: return "PushButton";
    case FieldKind::ComboBox: return "Combo";
    case FieldKind::ListBox: return "List";
    case FieldKind::Signature: return "Signature";
  }
  // Reached only by a value outside the enumerators.
  return "Text";
}

std::string fmt_field_value_input(const FieldValueInput& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, TextValue>) {
          return "Text(" + quoted(v.text) + ")";
        } else if constexpr (std::is_same_v<T, CheckValue>) {
          return v.checked ? "Check(true)" : "Check(false)";
        } else if constexpr (std::is_same_v<T, RadioValue>) {
          return v.state ? "Radio(Some(" + quoted(*v.state) + "))" : "Radio(None)";
        } else if constexpr (std::is_same_v<T, WidgetValue>) {
          return fmt::format("Widget({})", v.index);
        } else if constexpr (std::is_same_v<T, ChoiceValue>) {
          std::string out = "Choice([";
          for (std::size_t i = 0; i < v.texts.size(); ++i) out += (i > 0 ? ", " : "") + quoted(v.texts[i]);
          return out + "])";
        } else {
          // This branch takes whatever alternative is not tested above, so a new input type needs
          // its own branch before it.
          std::string out = "ChoiceIndices([";
          for (std::size_t i = 0; i < v.indices.size(); ++i) out += fmt::format("{}{}", i > 0 ? ", " : "", v.indices[i]);
          return out + "])";
        }
      },
      value);
}

// The first member tells whether a single widget is picked out, and the second is its position.
// With false, set_button_state turns on each widget whose on state matches. The order of
// preference is the widget at the asked index, then a matching one that is already on, then the
// first match. With on states A, B, B and the last one showing, asking for B without an index
// gives {true, 2}.
std::pair<bool, std::size_t> choose_radio_widget(const FormField& field, const std::optional<std::string>& state,
                                                 bool by_index, std::size_t index) {
  if (!state) return {false, 0};
  // Radios in unison and check boxes share a state, so all their matching widgets go on together
  // and none is singled out.
  if ((field.flags & field_flag_radios_in_unison) != 0 || field.kind != FieldKind::RadioButton) return {false, index};
  // The index counts only if the widget there really has the wanted state; otherwise the search
  // below decides.
  if (by_index && index < field.widgets.size() && field.widgets[index].on_state == *state) return {true, index};
  for (std::size_t i = 0; i < field.widgets.size(); ++i) {
    if (field.widgets[i].on_state == *state && widget_is_on(field, i)) return {true, i};
  }
  for (std::size_t i = 0; i < field.widgets.size(); ++i) {
    if (field.widgets[i].on_state == *state) return {true, i};
  }
  // No widget has the state. The position is past the end, and since no on state matches either,
  // no widget is turned on by its own name.
  return {false, field.widgets.size()};
}

std::expected<void, FormError> set_button_state(pdf::CosDocument& document, const FormField& field,
                                                const std::optional<std::string>& state, bool by_index,
                                                std::size_t index) {
  const auto [chosen, position] = choose_radio_widget(field, state, by_index, index);
  // No state means off, which is written as the name Off.
  const std::string value_name = decode_name_escapes(state.value_or("Off"));
  {
    // The value is stored before the widgets are loaded. A field and its widget can be the same
    // object, and the loop must then load the copy that already has the new V, or its store would
    // undo it.
    auto object = load_dictionary_object(document, field.id);
    if (!object) return std::unexpected(object.error());
    pdf::dict_set(dictionary_of(*object), "V", CosObject::name(value_name));
    if (auto stored = store_object(document, field.id, std::move(*object)); !stored) return stored;
  }
  // The counter reaches 0 at the chosen widget.
  std::int64_t counter = static_cast<std::int64_t>(position);
  for (const FieldWidget& widget : field.widgets) {
    auto object = load_dictionary_object(document, widget.id);
    if (!object) return std::unexpected(object.error());
    const bool drawn_here = dictionary_of(*object).get("AP") == nullptr;
    // The state name to draw under: the widget's own on state, else the one being set, else "Yes"
    // when a widget without a name is being turned off.
    const std::string draw = widget.on_state ? *widget.on_state
                             : state         ? *state
                                             : std::string("Yes");
    // A check box drawn here gets the state it is set to as its on state,
    // and shows it; left Off, it would show unchecked what its value says
    // is checked, and a flattening would draw it so. A radio button's kids
    // cannot all take the state, so theirs stay as they were.
    const std::optional<std::string> on_state = widget.on_state ? widget.on_state
                                                : drawn_here && field.kind == FieldKind::CheckBox
                                                    ? std::optional<std::string>(draw)
                                                    : std::nullopt;
    // Without a chosen widget, every match carries the state; with one, the match must also be at
    // the chosen position.
    const bool carries = state && on_state == *state && (!chosen || counter == 0);
    // Lowered after the test, so for position 2 the first three widgets see 2, 1 and 0. The type
    // is signed so that later widgets see negative numbers and never match again.
    --counter;
    const std::string new_state = carries ? *state : std::string("Off");
    if (drawn_here) {
      CosDictionary ap = build_button_appearance(document, widget, field.kind, draw, field.default_appearance);
      // The builder added objects; read the widget again before writing it.
      object = load_dictionary_object(document, widget.id);
      if (!object) return std::unexpected(object.error());
      pdf::dict_set(dictionary_of(*object), "AP", CosObject::dictionary(std::move(ap)));
      // Stored as a copy, not moved, because the same object still gets its AS below.
      if (auto stored = store_object(document, widget.id, *object); !stored) return stored;
    }
    pdf::dict_set(dictionary_of(*object), "AS", CosObject::name(decode_name_escapes(new_state)));
    if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) return stored;
  }
  return {};
}

// No result stands for unchecked, which set_button_state writes as Off.
std::optional<std::string> check_box_on_state(bool check, const FormField& field, std::string_view fallback) {
  if (!check) return std::nullopt;
  return current_on_state(field, fallback);
}

// The first widget that shows as on decides; the fallback serves when none is on or the one that
// is has no on state.
std::string current_on_state(const FormField& field, std::string_view fallback) {
  for (std::size_t i = 0; i < field.widgets.size(); ++i) {
    if (widget_is_on(field, i) && field.widgets[i].on_state) return *field.widgets[i].on_state;
  }
  return std::string(fallback);
}

// The cursor belongs to the caller and moves past the match, so a row of calls finds states only
// in widget order. Over A, B, C, asking for A and then C succeeds, while C and then A fails. After
// a failure the cursor is at the end, and further calls fail too.
bool any_widget_has_state(std::span<const FieldWidget>::iterator& cursor, std::span<const FieldWidget>::iterator end,
                          std::string_view text) {
  while (cursor != end) {
    const bool found = cursor->on_state && *cursor->on_state == text;
    ++cursor;
    if (found) return true;
  }
  return false;
}

// Returns the old and the new first visible row, moving the view only as far as the selection
// needs. With 5 visible rows, 20 options, an old top of 0 and row 7 selected, the new top is 7 + 1
// - 5 = 3, which makes row 7 the last one shown. Without list metrics there is no result.
std::optional<std::pair<std::uint64_t, std::uint64_t>> list_top_index(const FieldWidget& widget,
                                                                       std::span<const std::uint64_t> selected,
                                                                       std::size_t option_count) {
  if (!widget.list_metrics) return std::nullopt;
  const ListBoxMetrics& metrics = *widget.list_metrics;
  // On a widget turned by a quarter, the rows are stacked along the width of its rectangle.
  const double extent = widget.rotation == 90 || widget.rotation == 270 ? widget.rect[2] - widget.rect[0]
                                                                        : widget.rect[3] - widget.rect[1];
  // At least one row counts as visible, which also covers a zero item height or a rectangle that
  // is not finite. The cap of 10000 is applied before the cast, so the conversion stays in range.
  std::uint64_t v = 1;
  if (std::isfinite(extent) && metrics.item_height > 0) {
    const double r = std::floor((extent - metrics.inset) / metrics.item_height);
    if (r >= 1) v = static_cast<std::uint64_t>(std::min(r, 10000.0));
  }
  const std::uint64_t old = static_cast<std::uint64_t>(std::max<std::int64_t>(metrics.top_index, 0));
  std::uint64_t top = old;
  if (!selected.empty()) {
    const std::uint64_t lo = *std::min_element(selected.begin(), selected.end());
    const std::uint64_t hi = *std::max_element(selected.begin(), selected.end());
    // The cases depend on their order: a selection starting above the view scrolls up to it, one
    // already inside leaves the view alone, one that fits is brought to the bottom edge, and one
    // taller than the view is shown from its start.
    if (lo < old) {
      top = lo;
    } else if (hi < old + v) {
      top = old;
    } else if (hi - lo < v) {
      top = hi + 1 >= v ? hi + 1 - v : 0;
    } else {
      top = lo;
    }
  }
  // The last top that still fills the view: 10 options with 4 visible rows give 6, and fewer
  // options than rows give 0. The test comes first because the unsigned subtraction would wrap. An
  // old top beyond the limit is pulled back even when nothing is selected.
  const std::uint64_t limit = v > option_count ? 0 : option_count - v;
  return std::pair{old, std::min(top, limit)};
}

// Updates TI only on widgets that are objects separate from the field, already have the key and
// would get a different number. An error ends the loop with the earlier widgets already stored.
std::expected<void, FormError> write_list_top_index(pdf::CosDocument& document, const FormField& field,
                                                    std::span<const std::uint64_t> selected,
                                                    std::size_t option_count) {
  for (const FieldWidget& widget : field.widgets) {
    if (widget.id == field.id) continue;
    const auto top = list_top_index(widget, selected, option_count);
    if (!top || top->first == top->second) continue;
    auto object = load_dictionary_object(document, widget.id);
    if (!object) return std::unexpected(object.error());
    if (dictionary_of(*object).get("TI") == nullptr) continue;
    pdf::dict_set(dictionary_of(*object), "TI", CosObject::integer(static_cast<std::int64_t>(top->second)));
    if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) return stored;
  }
  return {};
}

}  // namespace varnosta::forms
