/*
 * Puts a new value into a form field of a PDF document, or returns an error that says why the
 * field can't take it. af_format_validate is the entry: by the kinds of field and value it hands
 * over to a path for text, choices, check boxes or radio groups. The text and choice paths check
 * the value, write it to the field's dictionary, remove values held by its widgets and then redraw
 * the appearances, except in reset mode, which stops after the writing. The button paths work out
 * an on state and leave the writing to set_button_state. A field passed in is a snapshot, so code
 * that has changed the document reads it again or adjusts a copy before redrawing.
 */
#include "forms/set_field_value.hpp"

#include "forms/af_date.hpp"
#include "forms/appearance.hpp"
#include "forms/button_appearance.hpp"
#include "forms/displayed_value.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/field_scripts.hpp"
#include "forms/notation.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/script_changes.hpp"
#include "forms/value_appearances.hpp"
#include "forms/widget_look.hpp"
#include "fonts/thai_shaping.hpp"
#include "pdf/text_string.hpp"
#include "text_util.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

namespace {

// Tested against the field's flags: a radio group with this bit refuses to be cleared while an
// option is selected.
constexpr std::uint32_t flag_no_toggle_to_off = 0x4000;
// A combo box with this bit takes text that is not among its options.
constexpr std::uint32_t flag_editable_combo = 0x40000;
// Indexed by the code of an AfSpecialFormat, so the order carries meaning. In a mask 9 stands for
// a digit, A for a letter, O for either and X for any character; the rest must match literally.
constexpr const char* special_masks[] = {"99999", "99999-9999", "(999) 999-9999", "999-99-9999"};

FormError refused(std::string text) { return FormError::refused(std::move(text)); }
FormError mismatch(std::string text) { return FormError::with_message(std::move(text)); }

// Changes A to Z and nothing else, so the bytes of multi-byte characters stay as they are.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Both word tests compare exactly and expect text already trimmed and in lower case. A word in
// neither list is not taken as off; check_box_path() refuses it.
bool is_on_word(std::string_view lower) {
  for (const char* w : {"yes", "true", "on", "1", "x", "checked"}) {
    if (lower == w) return true;
  }
  return false;
}
bool is_off_word(std::string_view lower) {
  for (const char* w : {"no", "false", "off", "0", "unchecked"}) {
    if (lower == w) return true;
  }
  return false;
}

// U+00AA is the first letter past ASCII; ASCII letters have their own test.
bool alphabetic_from_aa(char32_t c) { return c >= 0xAA && u_isUAlphabetic(static_cast<UChar32>(c)) != 0; }
// U+00B2, the superscript two, is the first character past ASCII with a numeric value.
bool numeric_from_b2(char32_t c) {
  return c >= 0xB2 && u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE;
}
bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Whether the formatted text has exactly the mask's shape.
bool matches_mask(std::string_view mask, std::string_view text) {
  std::size_t t = 0;
  for (std::size_t m = 0; m < mask.size();) {
    const char32_t mc = detail::next_char(mask, m);
    // Text shorter than the mask fails here, as "1234" does at the fifth 9 of "99999"; text that
    // is longer fails at the final comparison.
    if (t >= text.size()) return false;
    const char32_t tc = detail::next_char(text, t);
    switch (mc) {
      case '9':
        if (!ascii_digit(tc)) return false;
        break;
      case 'A':
        if (!ascii_letter(tc) && !alphabetic_from_aa(tc)) return false;
        break;
      case 'O':
        if (!ascii_digit(tc) && !ascii_letter(tc) && !alphabetic_from_aa(tc) && !numeric_from_b2(tc)) return false;
        break;
      case 'X':
        break;
      default:
        if (tc != mc) return false;
    }
  }
  return t == text.size();
}

// The stored text of a typed value under the field's AF format; an error
// when it does not fit.
std::expected<std::string, FormError> formatted_for_storage(const FormField& field, const std::string& text) {
  // Without a format the text is kept exactly as typed, outer spaces included.
  if (!field.scripts.format || std::holds_alternative<AfNoFormat>(*field.scripts.format)) return text;
  const std::string trimmed(trim_unicode_space(text));
  // Blank input fits every format and is stored as empty, which clears the field.
  if (trimmed.empty()) return std::string();
  const AfFormat& format = *field.scripts.format;
  std::optional<std::string> stored;
  std::string failure = fmt::format("The value entered does not match the format of the field [ {} ]", field.full_name);
  if (std::holds_alternative<AfNumberFormat>(format) || std::holds_alternative<AfPercentFormat>(format)) {
    // A number is stored in the form number_text() gives it, not as typed; infinities and NaN
    // count as a mismatch. The other formats keep the typed text, trimmed.
    if (const std::optional<double> x = parse_af_number(text); x && std::isfinite(*x)) stored = number_text(*x);
  } else if (const auto* date = std::get_if<AfDateFormat>(&format)) {
    if (parse_af_date(text, date->picture)) stored = trimmed;
    failure = fmt::format(
        "Invalid date/time: please ensure that the date/time exists. Field [ {} ] should match format {}",
        field.full_name, date->picture);
  } else if (const auto* time = std::get_if<AfTimeFormat>(&format)) {
    if (parse_af_date(text, time->picture)) stored = trimmed;
    failure = fmt::format(
        "Invalid date/time: please ensure that the date/time exists. Field [ {} ] should match format {}",
        field.full_name, time->picture);
  } else if (const auto* special = std::get_if<AfSpecialFormat>(&format)) {
    // A code above 3 uses the last mask, which keeps the index inside the table.
    const char* mask = special_masks[std::min<std::uint8_t>(special->code, 3)];
    // The shaped text serves as a test alone: it must fit the mask completely, but what gets
    // stored is the trimmed input.
    if (const auto shaped = apply_special_mask(mask, text); shaped && matches_mask(mask, *shaped)) stored = trimmed;
  } else if (const auto* mask = std::get_if<AfSpecialMask>(&format)) {
    if (apply_special_mask(mask->mask, text)) stored = trimmed;
  }
  if (stored) return *stored;
  // With xfa_date set, text that fails the format is accepted as typed instead of being refused.
  if (field.scripts.xfa_date) return text;
  return std::unexpected(mismatch(std::move(failure)));
}

// An empty result means no objection. Blank text and text that is no number pass, since there is
// nothing to compare. The limits themselves are allowed: with 1 to 10, "10" passes and "12" is
// refused.
std::optional<FormError> range_refusal(const FormField& field, std::string_view text) {
  if (!field.scripts.validate_range) return std::nullopt;
  const AfRange& range = *field.scripts.validate_range;
  if (trim_unicode_space(text).empty()) return std::nullopt;
  const std::optional<double> x = parse_af_number(text);
  if (!x) return std::nullopt;
  // When both limits exist the message names both, whichever one was broken.
  const auto both = [&] {
    return fmt::format("Invalid value: must be greater than or equal to {} and less than or equal to {}.",
                       number_text(range.minimum), number_text(range.maximum));
  };
  if (range.has_minimum && *x < range.minimum) {
    return refused(range.has_maximum ? both()
                                     : fmt::format("Invalid value: must be greater than or equal to {}.",
                                                   number_text(range.minimum)));
  }
  if (range.has_maximum && *x > range.maximum) {
    return refused(range.has_minimum ? both()
                                     : fmt::format("Invalid value: must be less than or equal to {}.",
                                                   number_text(range.maximum)));
  }
  return std::nullopt;
}

// Splits at every line feed and carriage return.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the last byte so that the final line is added too. Empty text gives one
  // empty line, and "a\r\nb" gives "a", an empty line and "b". The views point into the caller's
  // text.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Objects only when some widget's font can't encode the text and fonts::check_thai_text() has a
// complaint about it. Password fields and text without Thai are passed over.
std::optional<FormError> thai_refusal(const pdf::CosDocument& document, const FormField& field, std::string_view text) {
  if ((field.flags & field_flag_password) != 0 || !holds_thai(text)) return std::nullopt;
  const std::vector<std::string_view> lines = text_lines(text);
  for (const FieldWidget& widget : field.widgets) {
    const CosDictionary dict = widget_dictionary_copy(document, widget.id);
    const DefaultAppearance da = parse_default_appearance(widget_default_appearance(document, dict, field.default_appearance));
    const std::optional<ResolvedFont> font = resolve_appearance_font(document, da.font_name);
    // A font that can't be resolved, or is not a PdfFont, counts as unable to draw the text, which
    // leads on to the shaping check.
    const bool checkable = font && std::holds_alternative<fonts::PdfFont>(font->font);
    const bool draws = checkable && std::all_of(lines.begin(), lines.end(), [&](std::string_view line) {
                         return font_can_encode(font->font, line);
                       });
    if (draws) continue;
    // This check depends on the text and not on the widget, so the first widget that can't draw it
    // settles the answer and the loop need not go on.
    if (const std::optional<std::string> message = fonts::check_thai_text(text)) {
      return refused(fmt::format("{} can't take this text: {}", field.full_name, *message));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// V set to the text; an empty text empties V when an ancestor holds one
// (which would show through) and removes it otherwise.
void write_text_value(const pdf::CosDocument& document, CosDictionary& dict, std::string_view text) {
  if (!text.empty()) {
    pdf::dict_set(dict, "V", CosObject(pdf::encode_text_string(text)));
    return;
  }
  const std::optional<CosObjectId> parent = pdf::dict_get_reference(dict, "Parent");
  if (parent && ancestor_has_key(document, *parent, "V")) {
    pdf::dict_set(dict, "V", CosObject(pdf::encode_text_string("")));
  } else {
    pdf::dict_remove(dict, "V");
  }
}

// A widget of the field (a kid without a name of its own) that holds a V of
// its own loses it: the value is the field's, and readers that take a
// widget's V would show the one the fill replaced.
std::expected<void, FormError> drop_widget_values(pdf::CosDocument& document,
                                                  const FormField& field) {
  for (const FieldWidget& widget : field.widgets) {
    // When field and widget are one object, its V is the field's own value and has to stay.
    if (widget.id == field.id) continue;
    auto object = load_dictionary_object(document, widget.id);
    if (!object) return std::unexpected(object.error());
    CosDictionary& dict = dictionary_of(*object);
    // A kid with a T is a named field whose V belongs to it. Objects without anything to remove
    // are not stored again.
    if (dict.get("V") == nullptr || dict.get("T") != nullptr) continue;
    pdf::dict_remove(dict, "V");
    if (auto stored = store_object(document, widget.id, std::move(*object)); !stored) return stored;
  }
  return {};
}

// A text field without the Multiline flag holds one line (ISO 32000-1,
// 12.7.4.3; XFA's single-line text edit alike): each line break of a value
// given to it ("\r\n", "\r" or "\n") is stored as one space, as its
// appearance draws it, so that a viewer that draws the value itself shows
// the same line. Whether the text changed.
bool keep_to_one_line(const FormField& field, std::string& text) {
  if ((field.flags & field_flag_multiline) != 0 || text.find_first_of("\r\n") == std::string::npos)
    return false;
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Steps onto the line feed of a pair, so that "a\r\nb" becomes "a b" with one space and not
    // two.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    line += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  text = std::move(line);
  return true;
}

// The order of the checks matters: line breaks are folded before characters are counted, and the
// range test reads the text that formatted_for_storage() produced. Scripts run after these checks,
// and the field itself is written last.
std::expected<void, FormError> text_path(pdf::CosDocument& document, const FormField& field, std::string text,
                                         const ScriptHost& host, bool reset_mode) {
  bool broken_lines = keep_to_one_line(field, text);
  // The length is counted in characters, not bytes. A negative limit is treated as none and must
  // be ruled out before the cast, which would turn it into a huge number.
  if (field.max_len && *field.max_len >= 0 &&
      detail::char_count(text) > static_cast<std::uint64_t>(*field.max_len)) {
    return std::unexpected(refused(fmt::format("{} takes at most {} characters", field.full_name, *field.max_len)));
  }
  if (auto refusal = thai_refusal(document, field, text)) return std::unexpected(*refusal);
  auto stored = formatted_for_storage(field, text);
  if (!stored) return std::unexpected(stored.error());
  text = std::move(*stored);
  if (auto refusal = range_refusal(field, text)) return std::unexpected(*refusal);

  // Set when a script changes the very field being filled; `field` then no longer matches the
  // document when the appearances are drawn.
  bool named_in_changes = false;
  if (!reset_mode) {
    const struct {
      const std::optional<std::string>* script;
      ScriptEvent event;
      const char* fallback;
    } steps[] = {
        {&field.scripts.keystroke_script, ScriptEvent::Keystroke, "The value entered does not match the format of the field"},
        {&field.scripts.validate_script, ScriptEvent::Validate, "The value entered is not valid for the field"},
    };
    // Keystroke runs before Validate, and the second script sees the text the first one left. A
    // field without a script skips that step.
    for (const auto& step : steps) {
      if (!*step.script) continue;
      // Read anew for each script, because the changes of the one before may already be in the
      // document.
      const FormFields fields = read_form_fields(document);
      ScriptOutcome outcome = host.run_event(step.event, **step.script, field, text, fields.fields, document);
      for (const ScriptFieldChange& change : outcome.changes) {
        // A change without an id is matched by name alone; with an id, it must also be this
        // field's.
        if (change.name == field.full_name && (!change.field_id || *change.field_id == field.id)) named_in_changes = true;
      }
      // The script's field changes are applied before its verdict is looked at, so they stay in
      // the document even when the value is refused.
      if (auto applied = apply_script_field_changes(document, outcome.changes, field.full_name, field.id, host);
          !applied) {
        return applied;
      }
      if (!outcome.accepted) {
        return std::unexpected(
            refused(outcome.message ? *outcome.message : fmt::format("{} [ {} ]", step.fallback, field.full_name)));
      }
      text = std::move(outcome.value);
    }
  }

  // A script may have brought in new line breaks. The call stands first on purpose: with the
  // operands swapped, an earlier true would skip it and leave those breaks in the text.
  broken_lines = keep_to_one_line(field, text) || broken_lines;
  if (broken_lines) {
    pdf::add_document_notice(document, fmt::format("{}{}", field.full_name, one_line_value_notice));
  }
  // Loaded only after the scripts have run, so that storing it does not undo a change they made to
  // the same object.
  auto object = load_dictionary_object(document, field.id);
  if (!object) return std::unexpected(object.error());
  CosDictionary& dict = dictionary_of(*object);
  write_text_value(document, dict, text);
  // RV holds the rich text form of the value and would still carry the old text.
  pdf::dict_remove(dict, "RV");
  if (auto written = store_object(document, field.id, std::move(*object)); !written) return written;
  if (auto dropped = drop_widget_values(document, field); !dropped) return dropped;
  if (reset_mode) return {};
  const std::vector<std::string> values{text};
  // The field is read again so that the redraw starts from what the scripts left. If its id is no
  // longer found, the snapshot passed in is used.
  if (named_in_changes) {
    const FormFields fields = read_form_fields(document);
    for (const FormField& again : fields.fields) {
      if (again.id == field.id) return refresh_value_appearances(document, again, values, host);
    }
  }
  return refresh_value_appearances(document, field, values, host);
}

std::string option_texts(std::span<const FieldOption> options) {
  std::string out;
  for (std::size_t i = 0; i < options.size(); ++i) out += (i > 0 ? ", " : "") + options[i].display_text;
  return out;
}

std::expected<void, FormError> choice_path(pdf::CosDocument& document, const FormField& field,
                                           const FieldValueInput& value, const ScriptHost& host, bool reset_mode) {
  const bool multi = field.kind == FieldKind::ListBox && (field.flags & field_flag_multi_select) != 0;
  // Counts what was given before duplicates are dropped, so a single-choice field refuses even the
  // same option given twice. Text counts as 0 and passes on.
  const std::size_t count = std::holds_alternative<ChoiceValue>(value)          ? std::get<ChoiceValue>(value).texts.size()
                            : std::holds_alternative<ChoiceIndicesValue>(value) ? std::get<ChoiceIndicesValue>(value).indices.size()
                                                                                : 0;
  if (count >= 2 && !multi) return std::unexpected(refused(fmt::format("{} takes a single value", field.full_name)));
  if (std::holds_alternative<CheckValue>(value) || std::holds_alternative<RadioValue>(value)) {
    return std::unexpected(refused(fmt::format("{} can't take {}", field.full_name, fmt_field_value_input(value))));
  }
  // `values` keeps the order given, while `indices` is sorted below, so the two can't be paired by
  // position. Free text adds a value without an index, which also lets their lengths differ.
  std::vector<std::string> values;
  std::vector<std::uint64_t> indices;
  // A field without options has nothing to check against, so it takes any text, as an editable
  // combo box does.
  const bool free_text = (field.kind == FieldKind::ComboBox && (field.flags & flag_editable_combo) != 0) ||
                         field.options.empty();
  if (const auto* by_index = std::get_if<ChoiceIndicesValue>(&value)) {
    for (const std::uint64_t index : by_index->indices) {
      // Indices start at 0, but the message counts from 1: index 3 in a field of three options
      // reads as "no option 4 (it has 3)".
      if (index >= field.options.size()) {
        return std::unexpected(refused(
            fmt::format("{} has no option {} (it has {})", field.full_name, index + 1, field.options.size())));
      }
      if (std::find(indices.begin(), indices.end(), index) != indices.end()) continue;
      indices.push_back(index);
      values.push_back(field.options[index].export_value);
    }
  } else {
    std::vector<std::string> texts;
    if (const auto* text = std::get_if<TextValue>(&value)) {
      // Empty text selects nothing, which later clears V and I.
      if (!text->text.empty()) texts.push_back(text->text);
    } else if (const auto* choice = std::get_if<ChoiceValue>(&value)) {
      texts = choice->texts;
    } else {
      return std::unexpected(refused(fmt::format("{} can't take {}", field.full_name, fmt_field_value_input(value))));
    }
    for (const std::string& text : texts) {
      const auto [found, index] = find_option(field.options, text);
      if (found) {
        // Two texts can name one option, one by its export value and one by its display text; it
        // is taken once.
        if (std::find(indices.begin(), indices.end(), index) != indices.end()) continue;
        indices.push_back(index);
        values.push_back(field.options[index].export_value);
      } else if (free_text) {
        values.push_back(text);
      } else {
        return std::unexpected(refused(
            fmt::format("{} has no option {} (options: {})", field.full_name, text, option_texts(field.options))));
      }
    }
  }
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  std::optional<std::pair<std::uint64_t, std::uint64_t>> top;
  if (field.kind == FieldKind::ListBox && !field.widgets.empty()) {
    top = list_top_index(field.widgets.front(), indices, field.options.size());
  }

  auto object = load_dictionary_object(document, field.id);
  if (!object) return std::unexpected(object.error());
  CosDictionary& dict = dictionary_of(*object);
  // One value is written as a string and several as an array. With none, write_text_value()
  // decides whether V is removed or left empty to cover an inherited one.
  if (values.size() == 1) {
    pdf::dict_set(dict, "V", CosObject(pdf::encode_text_string(values.front())));
  } else if (values.size() >= 2) {
    pdf::CosArray items;
    for (const std::string& v : values) items.push_back(CosObject(pdf::encode_text_string(v)));
    pdf::dict_set(dict, "V", CosObject::array(std::move(items)));
  } else {
    write_text_value(document, dict, "");
  }
  if (indices.empty()) {
    pdf::dict_remove(dict, "I");
  } else {
    pdf::CosArray items;
    for (const std::uint64_t i : indices) items.push_back(CosObject::integer(static_cast<std::int64_t>(i)));
    pdf::dict_set(dict, "I", CosObject::array(std::move(items)));
  }
  // TI is written only when the two numbers from list_top_index() differ, which leaves the
  // dictionary's entry alone otherwise.
  if (top && top->first != top->second) {
    pdf::dict_set(dict, "TI", CosObject::integer(static_cast<std::int64_t>(top->second)));
  }
  if (auto written = store_object(document, field.id, std::move(*object)); !written) return written;
  if (auto dropped = drop_widget_values(document, field); !dropped) return dropped;
  if (auto scrolled = write_list_top_index(document, field, indices, field.options.size()); !scrolled) return scrolled;
  if (reset_mode) return {};
  // `field` still describes the state before the fill, so the redraw gets a copy with the new
  // values and selection.
  FormField redrawn = field;
  redrawn.values = values;
  redrawn.selected = indices;
  if (top) {
    for (FieldWidget& widget : redrawn.widgets) {
      if (widget.list_metrics) {
        // The top line is worked out for each widget separately; the one stored in TI came from
        // the first widget.
        if (const auto moved = list_top_index(widget, indices, field.options.size())) {
          widget.list_metrics->top_index = static_cast<std::int64_t>(moved->second);
        }
      }
    }
  }
  return refresh_value_appearances(document, redrawn, values, host);
}

// The name for "on" comes from the first widget that has one; "Yes" serves when none does.
std::string default_on_name(const FormField& field) {
  for (const FieldWidget& widget : field.widgets) {
    if (widget.on_state) return *widget.on_state;
  }
  return "Yes";
}

// Leaves `state` empty for off and sets it for on. Booleans and texts are accepted, lists of
// choices are not.
std::expected<void, FormError> check_box_path(pdf::CosDocument& document, const FormField& field,
                                              const FieldValueInput& value) {
  const std::string fallback = default_on_name(field);
  std::optional<std::string> state;
  const std::string refusal = fmt::format("{} is a check box: use true or false", field.full_name);
  if (const auto* check = std::get_if<CheckValue>(&value)) {
    state = check_box_on_state(check->checked, field, fallback);
  } else if (std::holds_alternative<ChoiceValue>(value) || std::holds_alternative<ChoiceIndicesValue>(value)) {
    return std::unexpected(refused(refusal));
  } else {
    std::optional<std::string> text;
    if (const auto* t = std::get_if<TextValue>(&value)) text = t->text;
    if (const auto* r = std::get_if<RadioValue>(&value)) text = r->state;
    // Missing text and blank text both end up empty here and turn the box off.
    const std::string trimmed = text ? std::string(trim_unicode_space(*text)) : std::string();
    if (!trimmed.empty()) {
      const std::string lower = lower_ascii(trimmed);
      // The field's own state names are tried before the general words, so a box with a state
      // called "no" is turned on by that text. An off word matches no branch and leaves the state
      // empty.
      if (const auto found = find_button_state(field, trimmed)) {
        state = std::string(*found);
      } else if (trimmed == fallback || is_on_word(lower)) {
        state = current_on_state(field, fallback);
      } else if (!is_off_word(lower)) {
        return std::unexpected(refused(refusal));
      }
    }
  }
  // The last two arguments say that no particular widget was picked.
  return set_button_state(document, field, state, false, 0);
}

std::optional<std::string> on_state_for_text(const FormField& field, std::string_view text) {
  if (const auto found = find_button_state(field, text)) return std::string(*found);
  return std::nullopt;
}

// Finds the on state to select, or none to clear the group, and makes every refusal before
// anything is written. A WidgetValue must not come here: the last branch would take it for a
// RadioValue.
std::expected<void, FormError> radio_path(pdf::CosDocument& document, const FormField& field,
                                          const FieldValueInput& value) {
  std::optional<std::string> state;
  // Buttons told apart only by their /Opt export values (their on states
  // shared): the one whose export value was given is the one turned on.
  bool by_export = false;
  std::size_t exported_at = 0;
  bool clear = false;
  // Three values clear the group: a false check value, a radio value without a state, and empty
  // text.
  if (const auto* check = std::get_if<CheckValue>(&value)) {
    if (check->checked) {
      return std::unexpected(refused(fmt::format("{} is a radio group: choose one of its options", field.full_name)));
    }
    clear = true;
  } else if (const auto* radio = std::get_if<RadioValue>(&value); radio != nullptr && !radio->state) {
    clear = true;
  } else if (const auto* text = std::get_if<TextValue>(&value); text != nullptr && text->text.empty()) {
    clear = true;
  } else if (std::holds_alternative<ChoiceValue>(value) || std::holds_alternative<ChoiceIndicesValue>(value)) {
    return std::unexpected(refused(fmt::format("{} is a radio group: choose one of its options", field.full_name)));
  } else {
    const std::string t = std::holds_alternative<TextValue>(value) ? std::get<TextValue>(value).text
                                                                    : *std::get<RadioValue>(value).state;
    // The text may be a state name or an export value. If no state is found for it, the text
    // itself stands in and is tested against the widgets below.
    state = on_state_for_text(field, t).value_or(t);
    const bool named_state = std::any_of(field.widgets.begin(), field.widgets.end(),
                                         [&](const FieldWidget& w) { return w.on_state == t; });
    // Skipped when the text is itself an on state. Say two buttons share the state "1" and export
    // "A" and "B": if "B" was resolved to "1", the loop stops at the second button and sets
    // `exported_at` to 1.
    for (std::size_t i = 0; i < field.widgets.size() && !named_state && !by_export; ++i) {
      if (widget_export_value(field, i) == t && field.widgets[i].on_state == *state) {
        by_export = true;
        exported_at = i;
      }
    }
    const bool any = std::any_of(field.widgets.begin(), field.widgets.end(),
                                 [&](const FieldWidget& w) { return w.on_state == *state; });
    // No button has the state, so nothing could be turned on; the message lists the export values
    // there are.
    if (!any) {
      std::string exports;
      for (std::size_t i = 0; i < field.widgets.size(); ++i) {
        if (const auto e = widget_export_value(field, i)) exports += (exports.empty() ? "" : ", ") + *e;
      }
      return std::unexpected(
          refused(fmt::format("{} has no option {} (options: {})", field.full_name, t, exports)));
    }
  }
  // Refused only while something is selected; clearing a group that is already off goes through.
  if (clear && (field.flags & flag_no_toggle_to_off) != 0 && !field.values.empty() && field.values.front() != "Off") {
    return std::unexpected(refused(fmt::format("{} must keep one option selected", field.full_name)));
  }
  // Applies to clearing as well, since that could turn off a read-only button.
  if (locked_widget_would_change(field, state, by_export, exported_at)) {
    return std::unexpected(FormError::read_only(field.full_name));
  }
  return set_button_state(document, field, state, by_export, exported_at);
}

}  // namespace

// Export values of all options are tried before any display text. With options exporting "2" and
// "1" and showing "1" and "one", the text "1" finds the second. Among equals the first wins, and
// after a failure the index means nothing.
std::pair<bool, std::size_t> find_option(std::span<const FieldOption> options, std::string_view text) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].export_value == text) return {true, i};
  }
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].display_text == text) return {true, i};
  }
  return {false, 0};
}

// Compares how each read-only widget stands now with how it would stand after the fill; a
// difference in either direction makes the answer true. An empty `state` means that every button
// goes off.
bool locked_widget_would_change(const FormField& field, const std::optional<std::string>& state, bool by_index,
                                std::size_t index) {
  const auto [chosen, position] = choose_radio_widget(field, state, by_index, index);
  for (std::size_t i = 0; i < field.widgets.size(); ++i) {
    const FieldWidget& widget = field.widgets[i];
    if (!widget.read_only) continue;
    // Without one chosen widget, all those with this on state turn on together; with one, its
    // position must match too.
    const bool on_after = state && widget.on_state == *state && (!chosen || position == i);
    bool on_now = widget_is_on(field, i);
    // The field's value may name a state that no widget shows as its appearance. The first widget
    // with that state is then taken as the one that is on, and others sharing the state stay off.
    if (!on_now && widget.on_state && !field.values.empty() && field.values.front() == *widget.on_state) {
      const bool shown_by_as = std::any_of(field.widgets.begin(), field.widgets.end(), [&](const FieldWidget& w) {
        return w.on_state == widget.on_state && w.appearance_state == widget.on_state;
      });
      if (!shown_by_as) {
        for (std::size_t j = 0; j < field.widgets.size(); ++j) {
          if (field.widgets[j].on_state == widget.on_state) {
            on_now = j == i;
            break;
          }
        }
      }
    }
    if (on_now != on_after) return true;
  }
  return false;
}

std::expected<void, FormError> store_calculated_value(pdf::CosDocument& document, CosObjectId field,
                                                      std::string_view value, std::optional<std::size_t> option,
                                                      bool choice) {
  auto object = load_dictionary_object(document, field);
  if (!object) return std::unexpected(object.error());
  CosDictionary& dict = dictionary_of(*object);
  pdf::dict_set(dict, "V", CosObject(pdf::encode_text_string(value)));
  if (choice) {
    if (option) {
      pdf::dict_set(dict, "I", CosObject::array({CosObject::integer(static_cast<std::int64_t>(*option))}));
    } else {
      // The value belongs to no option, so an old index must not remain.
      pdf::dict_remove(dict, "I");
    }
  }
  return store_object(document, field, std::move(*object));
}

// Text for a text field and a numbered button for a check box or radio group are dealt with first;
// the switch sorts the rest by field kind. Combinations that no path takes reach the refusal at
// the end.
std::expected<void, FormError> af_format_validate(pdf::CosDocument& document, const FormField& field,
                                                  const FieldValueInput& value, const ScriptHost& host,
                                                  bool reset_mode) {
  if (field.kind == FieldKind::Text) {
    if (const auto* text = std::get_if<TextValue>(&value)) return text_path(document, field, text->text, host, reset_mode);
  }
  if (const auto* widget = std::get_if<WidgetValue>(&value)) {
    if (field.kind == FieldKind::CheckBox || field.kind == FieldKind::RadioButton) {
      const std::string no_button =
          fmt::format("{} has no button {} with an on state", field.full_name, widget->index + 1);
      // Tested before the index is used. Index 2 in a field with two buttons is reported as button
      // 3.
      if (widget->index >= field.widgets.size()) return std::unexpected(refused(no_button));
      const FieldWidget& chosen = field.widgets[widget->index];
      if (chosen.read_only) return std::unexpected(FormError::read_only(field.full_name));
      if (!chosen.on_state) return std::unexpected(refused(no_button));
      // Picking one radio button can turn others off, so read-only ones among them must be
      // considered. For a check box only the chosen widget's own lock is tested.
      if (field.kind == FieldKind::RadioButton &&
          locked_widget_would_change(field, chosen.on_state, true, widget->index)) {
        return std::unexpected(FormError::read_only(field.full_name));
      }
      // The index goes along so that buttons sharing an on state can be told apart.
      return set_button_state(document, field, chosen.on_state, true, widget->index);
    }
  }
  switch (field.kind) {
    case FieldKind::PushButton:
      return std::unexpected(refused(fmt::format("{} is a button; it has no value", field.full_name)));
    case FieldKind::Signature:
      return std::unexpected(
          refused(fmt::format("{} is a signature field; sign it with Fill & Sign or a digital ID", field.full_name)));
    case FieldKind::CheckBox:
      return check_box_path(document, field, value);
    case FieldKind::RadioButton:
      return radio_path(document, field, value);
    case FieldKind::ComboBox:
    case FieldKind::ListBox:
      // A numbered button makes no sense for a list and gets the general refusal below.
      if (std::holds_alternative<WidgetValue>(value)) break;
      return choice_path(document, field, value, host, reset_mode);
    // Text values have already been handled above, so what arrives here is a kind of value that a
    // text field can't take.
    case FieldKind::Text:
      break;
  }
  return std::unexpected(refused(fmt::format("{} is a {} field and can't take {}", field.full_name,
                                             fmt_field_kind(field.kind), fmt_field_value_input(value))));
}

}  // namespace varnosta::forms
