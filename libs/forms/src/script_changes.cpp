/*
 * Writes into the document the field changes that a script asked for, such as items, actions,
 * values, flags, colours, position and button icons. apply_script_field_changes checks the colours
 * of the whole batch first, then takes the changes in order and passes each part to a helper.
 * Helpers typically load an object, edit its dictionary and store it back, and the first error
 * ends the run with earlier writes still in place. The field list is a snapshot read at the start
 * and read again after new items are set, because later steps depend on the options. The value of
 * the field whose script is running is left to the caller.
 */
#include "forms/script_changes.hpp"

#include "forms/button_appearance.hpp"
#include "forms/event_scripts.hpp"
#include "forms/field_patch.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/set_field_value.hpp"
#include "forms/value_appearances.hpp"
#include "pdf/text_string.hpp"
#include "text_util.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

constexpr std::size_t max_script_items = 10000;
// Bounds the walk along MK references in mk_reference_chain.
constexpr std::size_t mk_chain_limit = 64;
constexpr double max_script_coordinate = 1e7;
// Field flag that apply_value clears so that a script can leave a radio group with nothing
// selected.
constexpr std::uint32_t flag_no_toggle_to_off = 0x4000;

FormError refused(std::string text) { return FormError::refused(std::move(text)); }

// Reads one colour component, a plain decimal from 0 to 1 with both ends included. Blank text,
// trailing characters and values out of range give an empty result: 0.5 is read, while 1.2 and
// 0.5x are not.
std::optional<double> read_component(std::string_view text) {
  const std::string trimmed(trim_unicode_space(text));
  if (trimmed.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  // strtod stops at the first character it cannot use, so the whole text was a number only if it
  // stopped at the end.
  if (end != trimmed.c_str() + trimmed.size()) return std::nullopt;
  // strtod also reads hexadecimal, infinities and NaN; a decimal number
  // holds only digits, a sign, a point and an exponent.
  for (const char c : trimmed) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  }
  if (!std::isfinite(value) || value < 0 || value > 1) return std::nullopt;
  return value;
}

// The ids a widget's MK reaches through references.
std::vector<CosObjectId> mk_reference_chain(const pdf::CosDocument& document, CosObjectId widget) {
  std::vector<CosObjectId> chain;
  const SharedObject object = pdf::get_object(document, widget.number, widget.generation);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return chain;
  const CosObject* value = dict->get("MK");
  SharedObject holder;
  // An MK entry may lead to an object that is itself a reference, so the walk goes on until it
  // meets something else. A repeated id or the limit ends it when references form a loop.
  while (value != nullptr && value->as_reference() != nullptr && chain.size() < mk_chain_limit) {
    // Copied because value may point into the object held by holder, which is replaced a few lines
    // down.
    const CosObjectId id = *value->as_reference();
    if (std::find(chain.begin(), chain.end(), id) != chain.end()) break;
    chain.push_back(id);
    holder = pdf::get_object(document, id.number, id.generation);
    value = holder.get();
  }
  return chain;
}

// Matches by name, and also by id when the change carries one, which tells apart fields that share
// a name. Without an id the first field of that name wins. The pointer refers into the given list
// and is valid only until that list is replaced.
const FormField* find_field(std::span<const FormField> fields, const ScriptFieldChange& change) {
  for (const FormField& field : fields) {
    if (field.full_name == change.name && (!change.field_id || *change.field_id == field.id)) return &field;
  }
  return nullptr;
}

// Maps a script trigger to its key in a widget's AA dictionary. MouseUp is missing here because
// field_event handles it.
std::optional<std::string_view> widget_trigger(std::string_view trigger) {
  if (trigger == "OnBlur") return "Bl";
  if (trigger == "OnFocus") return "Fo";
  if (trigger == "MouseDown") return "D";
  if (trigger == "MouseExit") return "X";
  if (trigger == "MouseEnter") return "E";
  return std::nullopt;
}

// Names the events whose scripts are set through set_field_event_script. apply_actions asks here
// first and tries widget_trigger only when there is no match.
std::optional<std::string_view> field_event(std::string_view trigger) {
  if (trigger == "Format") return "format";
  if (trigger == "Keystroke") return "keystroke";
  if (trigger == "Validate") return "validate";
  if (trigger == "Calculate") return "calculate";
  if (trigger == "MouseUp") return "mouse_up";
  return std::nullopt;
}

std::optional<BorderStyle> border_style_of(std::string_view word) {
  if (word == "solid") return BorderStyle::Solid;
  if (word == "dashed") return BorderStyle::Dashed;
  if (word == "beveled") return BorderStyle::Beveled;
  if (word == "inset") return BorderStyle::Inset;
  if (word == "underline") return BorderStyle::Underline;
  return std::nullopt;
}

// A colour that was not given yields a default PatchColour, which differs from an explicit T, the
// transparent colour. Entries that do not parse also end up transparent here, but
// apply_script_field_changes has already refused those before any helper runs.
PatchColour patch_colour(const std::optional<std::vector<std::string>>& entries) {
  if (!entries) return {};
  const auto parsed = parse_script_colour(*entries);
  if (!parsed || !*parsed) return PatchColour{PatchColourKind::Transparent, {}};
  return PatchColour{PatchColourKind::Rgb, **parsed};
}

std::expected<void, FormError> apply_items(pdf::CosDocument& document, const FormField& field,
                                           const std::vector<std::pair<std::string, std::string>>& items) {
  if (field.kind != FieldKind::ComboBox && field.kind != FieldKind::ListBox) {
    return std::unexpected(
        refused(fmt::format("{} is not a combo box or list box: it has no items to set", field.full_name)));
  }
  if (items.size() > max_script_items) {
    return std::unexpected(refused(fmt::format("a script may give a field at most {} items", max_script_items)));
  }
  pdf::CosArray opt;
  for (const auto& [export_value, display] : items) {
    // An item whose export value differs from its text is stored as a pair, otherwise as one
    // string. The item (1, One) becomes an array of both, and (One, One) becomes just One.
    if (export_value != display) {
      opt.push_back(CosObject::array(
          {CosObject(pdf::encode_text_string(export_value)), CosObject(pdf::encode_text_string(display))}));
    } else {
      opt.push_back(CosObject(pdf::encode_text_string(display)));
    }
  }
  auto object = load_dictionary_object(document, field.id);
  if (!object) return std::unexpected(object.error());
  pdf::dict_set(dictionary_of(*object), "Opt", CosObject::array(std::move(opt)));
  pdf::dict_remove(dictionary_of(*object), "I");
  if (auto stored = store_object(document, field.id, std::move(*object)); !stored) return stored;
  return regenerate_field_appearance_by_name(document, field.full_name, field.id, false, 0);
}

// Sets scripts trigger by trigger. Field events go to the field as a whole, while focus and mouse
// triggers are written to each of its widgets. An unknown trigger is refused, and triggers handled
// before it stay set.
std::expected<void, FormError> apply_actions(pdf::CosDocument& document, const FormField& field,
                                             const std::vector<std::pair<std::string, std::string>>& actions) {
  for (const auto& [trigger, script] : actions) {
    if (const auto event = field_event(trigger)) {
      if (auto set = set_field_event_script(document, field, *event, script); !set) return set;
      continue;
    }
    const auto key = widget_trigger(trigger);
    if (!key) return std::unexpected(refused(fmt::format("unknown action trigger {}", trigger)));
    // Made once per trigger, outside the loop, so that all widgets of the field get the same
    // action.
    const CosObject action = new_javascript_action(document, script);
    for (const FieldWidget& widget : field.widgets) {
      auto object = load_dictionary_object(document, widget.id);
      if (!object) return std::unexpected(object.error());
      CosDictionary& dict = dictionary_of(*object);
      SharedObject holder;
      const CosDictionary* current = pdf::resolve_to_dictionary(document, dict.get("AA"), holder);
      // Starts from the widget's present actions so that its other triggers survive, and the
      // result is stored directly in the widget.
      CosDictionary aa = current != nullptr ? *current : CosDictionary{};
      pdf::dict_set(aa, std::string(*key), action);
      pdf::dict_set(dict, "AA", CosObject::dictionary(std::move(aa)));
      if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) return stored;
    }
  }
  return {};
}

// The change must carry a value, since it is dereferenced without a test. Push buttons and
// signatures are passed over without an error.
std::expected<void, FormError> apply_value(pdf::CosDocument& document, const FormField& field,
                                           const ScriptFieldChange& change, const ScriptHost& host) {
  const std::vector<std::string>& texts = *change.value;
  // Nothing is written, and no appearance is refreshed, when the script assigns what the field
  // already holds.
  if (texts == field.values) return {};
  std::optional<FieldValueInput> input;
  const std::optional<std::string> first = texts.empty() ? std::nullopt : std::optional(texts.front());
  switch (field.kind) {
    case FieldKind::Text: input = TextValue{first.value_or("")}; break;
    case FieldKind::CheckBox: {
      if (!first || first->empty() || *first == "Off") {
        input = CheckValue{false};
      } else if (const auto state = find_button_state(field, *first)) {
        input = TextValue{std::string(*state)};
      } else {
        input = CheckValue{true};
      }
      break;
    }
    // With no text given, first is empty and the radio group is cleared.
    case FieldKind::RadioButton: input = RadioValue{first}; break;
    case FieldKind::ComboBox:
    case FieldKind::ListBox: input = ChoiceValue{texts}; break;
    case FieldKind::PushButton:
    case FieldKind::Signature: return {};
  }
  // A script's value is stored without the field's formats, range and
  // scripts, and a script may clear a radio group.
  FormField plain = field;
  plain.scripts.format.reset();
  plain.scripts.validate_range.reset();
  plain.scripts.format_script.reset();
  plain.scripts.keystroke_script.reset();
  plain.scripts.validate_script.reset();
  plain.scripts.calculate_script.reset();
  plain.scripts.calculation.reset();
  plain.scripts.script_events.clear();
  plain.flags &= ~flag_no_toggle_to_off;
  // The inert host takes the place of the real one so that storing this value does not set off
  // further scripts.
  if (auto set = af_format_validate(document, plain, *input, inert_script_host(), false); !set) return set;
  // Uses the unstripped field and the real host, so the display follows the field's own formats
  // although the stored value bypassed them.
  if (change.reformat) return refresh_value_appearances(document, field, texts, host);
  return {};
}

// Works out the new flags from the field as it was read and stores them only if they differ. Flags
// of 3 with read_only cleared become 2; a change that is neither Set nor Clear leaves its bit
// alone.
std::expected<void, FormError> apply_flags(pdf::CosDocument& document, const FormField& field,
                                           const ScriptFieldChange& change) {
  std::uint32_t flags = field.flags;
  const auto apply = [&](FlagChange how, std::uint32_t bit) {
    if (how == FlagChange::Clear) flags &= ~bit;
    if (how == FlagChange::Set) flags |= bit;
  };
  apply(change.read_only, 1);
  apply(change.required, 2);
  if (flags == field.flags) return {};
  auto object = load_dictionary_object(document, field.id);
  if (!object) return std::unexpected(object.error());
  pdf::dict_set(dictionary_of(*object), "Ff", CosObject::integer(flags));
  return store_object(document, field.id, std::move(*object));
}

// Maps a display code from 0 to 3 to annotation flags, and treats a larger code like 0. Only the
// bits 0x02, 0x04 and 0x20 are replaced. With F at 0x44 and code 1, clearing leaves 0x40 and
// adding 0x06 gives 0x46.
std::expected<void, FormError> apply_display(pdf::CosDocument& document, const FormField& field, std::uint32_t display) {
  static constexpr std::int64_t added[] = {0x04, 0x06, 0x00, 0x24};
  const std::int64_t add = display < 4 ? added[display] : added[0];
  for (const FieldWidget& widget : field.widgets) {
    auto object = load_dictionary_object(document, widget.id);
    if (!object) return std::unexpected(object.error());
    CosDictionary& dict = dictionary_of(*object);
    const std::int64_t old = pdf::dict_get_integer(dict, "F").value_or(0);
    const std::int64_t flags = (old & ~std::int64_t{0x02 | 0x04 | 0x20}) | add;
    // Avoids storing a widget whose flags would not change.
    if (flags == old) continue;
    pdf::dict_set(dict, "F", CosObject::integer(flags));
    if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) return stored;
  }
  return {};
}

using SharingMap = std::unordered_map<CosObjectId, std::vector<CosObjectId>, pdf::CosObjectIdHash>;

// Several widgets may refer to one MK dictionary, and colouring this field through it would
// recolour the others too. Each outside widget found using the same object therefore gets a direct
// copy first. Widgets of this field may go on sharing, because they take the same colours anyway.
std::expected<void, FormError> unshare_mk(pdf::CosDocument& document, const FormField& field, const SharingMap& sharing) {
  std::unordered_set<CosObjectId, pdf::CosObjectIdHash> own;
  for (const FieldWidget& widget : field.widgets) own.insert(widget.id);
  std::vector<CosObjectId> direct;
  for (const FieldWidget& widget : field.widgets) {
    const SharedObject object = pdf::get_object(document, widget.id.number, widget.id.generation);
    if (const CosDictionary* dict = object->dictionary_or_stream_dict()) {
      if (const auto mk = pdf::dict_get_reference(*dict, "MK")) direct.push_back(*mk);
    }
  }
  for (const CosObjectId& m : direct) {
    const auto users = sharing.find(m);
    if (users == sharing.end()) continue;
    for (const CosObjectId& other : users->second) {
      if (own.contains(other)) continue;
      // The map dates from the start of the batch, and an earlier change may have given this
      // widget its own MK since. Walking the chain again avoids acting on an outdated entry.
      const std::vector<CosObjectId> chain = mk_reference_chain(document, other);
      if (std::find(chain.begin(), chain.end(), m) == chain.end()) continue;
      auto object = load_dictionary_object(document, other);
      if (!object) return std::unexpected(object.error());
      CosDictionary& dict = dictionary_of(*object);
      SharedObject holder;
      const CosDictionary* mk = pdf::resolve_to_dictionary(document, dict.get("MK"), holder);
      if (mk == nullptr) continue;
      pdf::dict_set(dict, "MK", CosObject::dictionary(*mk));
      if (auto stored = store_object(document, other, std::move(*object)); !stored) return stored;
    }
  }
  return {};
}

std::expected<void, FormError> apply_look(pdf::CosDocument& document, const FormField& field,
                                          const ScriptFieldChange& change) {
  // Transparent text has no counterpart in the patch, so a text colour of T is treated as not
  // given.
  const std::optional<std::vector<std::string>> text_colour =
      change.text_color && !(change.text_color->size() == 1 && change.text_color->front() == "T") ? change.text_color
                                                                                                  : std::nullopt;
  std::optional<BorderStyle> style;
  if (change.border_style) {
    style = border_style_of(*change.border_style);
    if (!style) return std::unexpected(refused("unsupported borderStyle"));
  }
  const bool look = style || change.border_color || change.fill_color || change.border_width || text_colour;
  // Returns before patch_field is called when the change has nothing for it.
  if (!look && !change.text_size && !change.tooltip) return {};
  FieldPatch patch;
  patch.font_size = change.text_size;
  patch.tooltip = change.tooltip;
  // The appearance part is filled only when a colour, width or style was given, so a change of
  // text size or tooltip alone carries no look settings.
  if (look) {
    AppearancePatch appearance;
    appearance.border_width = change.border_width;
    if (text_colour) {
      if (const auto parsed = parse_script_colour(*text_colour); parsed && *parsed) appearance.text_colour = **parsed;
    }
    appearance.border_colour = patch_colour(change.border_color);
    appearance.fill_colour = patch_colour(change.fill_color);
    appearance.border_style = style;
    patch.appearance = appearance;
  }
  if (auto patched = patch_field(document, change.name, field.id, patch); !patched) {
    return std::unexpected(patched.error());
  }
  return {};
}

// The corners must be finite, within the coordinate limit and ordered low to high; equal corners
// pass. Only the field's first widget is moved, and the appearance is built again afterwards to
// fit the new size.
std::expected<void, FormError> apply_rect(pdf::CosDocument& document, const FormField& field,
                                          const std::array<double, 4>& rect) {
  const bool valid = std::all_of(rect.begin(), rect.end(),
                                 [](double v) { return std::isfinite(v) && std::abs(v) <= max_script_coordinate; }) &&
                     rect[0] <= rect[2] && rect[1] <= rect[3];
  if (!valid) return std::unexpected(refused("invalid script rectangle"));
  if (field.widgets.empty()) return std::unexpected(refused("field has no widget rectangle"));
  const CosObjectId widget = field.widgets.front().id;
  auto object = load_dictionary_object(document, widget);
  if (!object) return std::unexpected(object.error());
  pdf::dict_set(dictionary_of(*object), "Rect",
                CosObject::array({CosObject::real(rect[0]), CosObject::real(rect[1]), CosObject::real(rect[2]),
                                  CosObject::real(rect[3])}));
  if (auto stored = store_object(document, widget, std::move(*object)); !stored) return stored;
  return regenerate_field_appearance_by_name(document, field.full_name, field.id, false, 0);
}

// Sets or removes the icon in MK on every widget of a push button, then rebuilds the appearance.
// The caller filters out NotGiven, so whatever is not Set means removal here.
std::expected<void, FormError> apply_icon(pdf::CosDocument& document, const FormField& field,
                                          const ScriptFieldChange& change) {
  if (field.kind != FieldKind::PushButton) return std::unexpected(refused("icons require a push button"));
  std::optional<CosObjectId> icon;
  if (change.button_icon == IconChange::Set) {
    // A handle packs the object number above a 16-bit generation. Staying below 2^48 ensures that
    // the shifted number fits 32 bits and the cast loses nothing. Handle 786433 is 12 * 65536 + 1,
    // that is object 12, generation 1.
    if (change.button_icon_handle >= (std::uint64_t{1} << 48)) {
      return std::unexpected(refused("invalid button icon handle"));
    }
    const CosObjectId id{static_cast<std::uint32_t>(change.button_icon_handle >> 16),
                         static_cast<std::uint16_t>(change.button_icon_handle & 0xFFFF)};
    const SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosStream* stream = object->as_stream();
    // The number comes from a script and could name any object, so it must be a stream with
    // subtype Form before a button refers to it.
    if (stream == nullptr || !pdf::dict_get_name(stream->dict, "Subtype").has_value() ||
        *pdf::dict_get_name(stream->dict, "Subtype") != "Form") {
      return std::unexpected(refused("button icon is not a form in this document"));
    }
    icon = id;
  }
  for (const FieldWidget& widget : field.widgets) {
    auto object = load_dictionary_object(document, widget.id);
    if (!object) return std::unexpected(object.error());
    CosDictionary& dict = dictionary_of(*object);
    SharedObject holder;
    const CosDictionary* current = pdf::resolve_to_dictionary(document, dict.get("MK"), holder);
    CosDictionary mk = current != nullptr ? *current : CosDictionary{};
    if (icon) {
      pdf::dict_set(mk, "I", CosObject::reference(icon->number, icon->generation));
    } else {
      pdf::dict_remove(mk, "I");
    }
    // Stored as a direct dictionary, so an MK object that other widgets refer to is not altered.
    pdf::dict_set(dict, "MK", CosObject::dictionary(std::move(mk)));
    if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) return stored;
  }
  return regenerate_field_appearance_by_name(document, field.full_name, field.id, false, 0);
}

}  // namespace

// Has three outcomes: an error for a malformed array, an empty optional for the transparent colour
// T, and otherwise an RGB colour. Callers must therefore test twice, first for the error and then
// for the colour.
std::expected<std::optional<RgbColour>, FormError> parse_script_colour(std::span<const std::string> entries) {
  const FormError failure =
      refused("JavaScript field colours must be T, G, RGB or CMYK arrays with finite components between 0 and 1");
  if (entries.empty() || entries.size() > 5) return std::unexpected(failure);
  std::vector<double> components;
  // Components are checked before the colour space word, and the length tests below guarantee that
  // each index used exists.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const std::optional<double> value = read_component(entries[i]);
    if (!value) return std::unexpected(failure);
    components.push_back(*value);
  }
  const std::string& word = entries.front();
  if (word == "T" && entries.size() == 1) return std::optional<RgbColour>();
  if (word == "G" && entries.size() == 2) return RgbColour{components[0], components[0], components[0]};
  if (word == "RGB" && entries.size() == 4) return RgbColour{components[0], components[1], components[2]};
  if (word == "CMYK" && entries.size() == 5) {
    // Black is added to each ink, the sum is capped at 1 and then inverted. CMYK 0.2, 0, 0, 0.1
    // gives red 0.7, green 0.9 and blue 0.9. Without the cap, 0.8 with black 0.5 would give a
    // negative component.
    const double k = components[3];
    return RgbColour{1 - std::min(1.0, components[0] + k), 1 - std::min(1.0, components[1] + k),
                     1 - std::min(1.0, components[2] + k)};
  }
  return std::unexpected(failure);
}

// The source is the field whose script produced the changes, found by id if one is given and
// otherwise by name. Changes to fields that do not exist are skipped without an error.
std::expected<void, FormError> apply_script_field_changes(pdf::CosDocument& document,
                                                          std::span<const ScriptFieldChange> changes,
                                                          std::string_view source_name,
                                                          std::optional<CosObjectId> source_id,
                                                          const ScriptHost& host) {
  if (changes.empty()) return {};
  bool colours = false;
  // All colours are checked in a pass of their own, so a malformed one is refused before anything
  // has been written.
  for (const ScriptFieldChange& change : changes) {
    for (const auto* colour : {&change.text_color, &change.fill_color, &change.border_color}) {
      if (!*colour) continue;
      if (auto parsed = parse_script_colour(**colour); !parsed) return std::unexpected(parsed.error());
    }
    colours = colours || change.fill_color || change.border_color;
  }
  FormFields fields = read_form_fields(document);
  SharingMap sharing;
  // The map from MK objects to the widgets that reach them needs a walk over every widget in the
  // document, so it is built only when a border or fill colour will use it.
  if (colours) {
    for (const FormField& field : fields.fields) {
      for (const FieldWidget& widget : field.widgets) {
        for (const CosObjectId& id : mk_reference_chain(document, widget.id)) sharing[id].push_back(widget.id);
      }
    }
  }
  for (const ScriptFieldChange& change : changes) {
    const FormField* found = find_field(fields.fields, change);
    if (found == nullptr) continue;
    // A copy, because found points into the list that is replaced after new items are set.
    FormField field = *found;
    // Items come before the value so that a choice made in the same change is judged against the
    // new options, which is also why the field is read again.
    if (change.items) {
      if (auto applied = apply_items(document, field, *change.items); !applied) return applied;
      fields = read_form_fields(document);
      for (const FormField& again : fields.fields) {
        if (again.id == field.id) {
          field = again;
          break;
        }
      }
    }
    if (auto applied = apply_actions(document, field, change.actions); !applied) return applied;
    const bool source = source_id ? *source_id == field.id : field.full_name == source_name;
    // The source field's own value is not written here; recalculate_fields, for one, takes it from
    // the outcome and stores it itself.
    if (change.value && !source) {
      if (auto applied = apply_value(document, field, change, host); !applied) return applied;
    }
    if (auto applied = apply_flags(document, field, change); !applied) return applied;
    if (change.display) {
      if (auto applied = apply_display(document, field, *change.display); !applied) return applied;
    }
    // Must run before apply_look, whose colours would otherwise reach other fields through a
    // shared MK.
    if (change.fill_color || change.border_color) {
      if (auto applied = unshare_mk(document, field, sharing); !applied) return applied;
    }
    if (auto applied = apply_look(document, field, change); !applied) return applied;
    if (change.rect) {
      if (auto applied = apply_rect(document, field, *change.rect); !applied) return applied;
    }
    if (change.button_icon != IconChange::NotGiven) {
      if (auto applied = apply_icon(document, field, change); !applied) return applied;
    }
    if (change.button_caption) {
      // A caption on any other kind of field is an error, whereas apply_value quietly ignores
      // kinds it cannot set.
      if (field.kind != FieldKind::PushButton) {
        return std::unexpected(refused(fmt::format("{} is not a push button", field.full_name)));
      }
      FieldPatch patch;
      patch.caption = change.button_caption;
      if (auto applied = patch_field(document, change.name, field.id, patch); !applied) {
        return std::unexpected(applied.error());
      }
    }
  }
  return {};
}

}  // namespace varnosta::forms
