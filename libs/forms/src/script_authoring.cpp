// The format, keystroke, validate and calculate scripts a patch writes, in
// the texts that the script readers recognise again.
#include "forms/field_patch.hpp"

#include "forms/af_calls.hpp"
#include "forms/event_scripts.hpp"
#include "forms/field_dict_helpers.hpp"
#include "forms/notation.hpp"
#include "forms/script_lexer.hpp"
#include "pdf/text_string.hpp"
#include "text_util.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

bool all_ascii(std::string_view text) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
  // the comparison as if it were ASCII.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Turns a notation into a script expression. Text between tokens is copied as it stands, names
// become field lookups and other tokens are kept, so for price * 2 only price is replaced and the
// rest stays the same.
std::string notation_expression(std::string_view notation) {
  const std::vector<NotationToken> tokens = parse_simplified_field_notation(notation);
  std::string out;
  std::size_t position = 0;
  for (const NotationToken& token : tokens) {
    // Skips a token that overlaps the previous one or runs past the text. This keeps position from
    // moving backwards and every substr call within bounds.
    if (token.start < position || token.end > notation.size() || token.end < token.start) continue;
    out.append(notation.substr(position, token.start - position));
    if (token.kind == NotationTokenKind::Name) {
      out += "AFMakeNumber(this.getField(" + quote_script_string(token.name) + ").value)";
    } else if (token.kind == NotationTokenKind::Operator && (token.op == '-' || token.op == '+') &&
               token.end < notation.size() && notation[token.end] == token.op) {
      // Two equal signs in a row would read as a decrement or increment in a script. The space
      // splits them: a--b comes out with - - between the operands, a subtraction of a negated
      // value.
      out.push_back(token.op);
      out.push_back(' ');
    } else {
      out.append(notation.substr(token.start, token.end - token.start));
    }
    position = token.end;
  }
  out.append(notation.substr(std::min(position, notation.size())));
  return out;
}

// Pure ASCII is stored byte for byte; anything else goes through the text string encoding so that
// a reader can tell which characters are meant.
CosObject script_string(std::string_view text) {
  if (all_ascii(text)) return CosObject::string(std::string(text));
  return CosObject(pdf::encode_text_string(text));
}

}  // namespace

// Stores the bytes of the script unencoded, unlike script_string, so it suits generated ASCII
// text. Scripts with other characters need an encoded string, as make_calculate_action does.
pdf::CosDictionary make_javascript_action(std::string_view script) {
  CosDictionary action;
  pdf::dict_set(action, "S", CosObject::name("JavaScript"));
  pdf::dict_set(action, "JS", CosObject::string(std::string(script)));
  return action;
}

// An empty result means the field has no calculation, which is the case for a blank custom script
// and for any form not handled here. Callers treat it as a request to remove the script, not as an
// error.
std::optional<std::string> calculate_script_text(const CalculateForm& form) {
  if (const auto* simple = std::get_if<calculate_form::SimpleCalculate>(&form)) {
    std::string names;
    for (std::size_t i = 0; i < simple->names.size(); ++i) {
      if (i > 0) names += ", ";
      names += quote_script_string(simple->names[i]);
    }
    return "AFSimple_Calculate(" + quote_script_string(simple_calc_op_name(simple->op)) + ", new Array(" + names +
           "));";
  }
  if (const auto* notation = std::get_if<calculate_form::Notation>(&form)) {
    // The notation is repeated in the comment between BVCALC and EVCALC so that it can be read
    // back as it was typed; the expression after it is what runs.
    return "/** BVCALC " + notation->text + " EVCALC **/ event.value = " + notation_expression(notation->text) + ";";
  }
  if (const auto* custom = std::get_if<calculate_form::Custom>(&form)) {
    if (detail::is_blank(custom->script)) return std::nullopt;
    return custom->script;
  }
  return std::nullopt;
}

std::optional<pdf::CosDictionary> make_calculate_action(const CalculateForm& form) {
  const std::optional<std::string> text = calculate_script_text(form);
  if (!text) return std::nullopt;
  CosDictionary action;
  pdf::dict_set(action, "S", CosObject::name("JavaScript"));
  // A custom script may hold any characters, so it is encoded without checking whether it is
  // ASCII.
  if (std::holds_alternative<calculate_form::Custom>(form)) {
    pdf::dict_set(action, "JS", CosObject(pdf::encode_text_string(*text)));
  } else {
    // Generated texts are ASCII but for the names a notation keeps in its
    // comment; those are stored as a text string, so that they read back.
    pdf::dict_set(action, "JS", script_string(*text));
  }
  return action;
}

// Returns the format script first and the keystroke script second. Both are built from the same
// arguments, so what may be typed agrees with what is shown. A percent format with 2 decimals and
// separator style 1 gives AFPercent_Format(2, 1); and AFPercent_Keystroke(2, 1);. An empty text
// means that the event gets no script.
std::pair<std::string, std::string> format_script_texts(const AfFormat& format) {
  if (const auto* number = std::get_if<AfNumberFormat>(&format)) {
    const std::string args = fmt::format("{}, {}, {}, 0, {}, {}", number->decimals, number->separator_style,
                                         number->negative_style, quote_script_string(number->currency),
                                         number->currency_before ? "true" : "false");
    return {"AFNumber_Format(" + args + ");", "AFNumber_Keystroke(" + args + ");"};
  }
  if (const auto* percent = std::get_if<AfPercentFormat>(&format)) {
    const std::string args = fmt::format("{}, {}", percent->decimals, percent->separator_style);
    return {"AFPercent_Format(" + args + ");", "AFPercent_Keystroke(" + args + ");"};
  }
  if (const auto* date = std::get_if<AfDateFormat>(&format)) {
    const std::string q = quote_script_string(date->picture);
    return {"AFDate_FormatEx(" + q + ");", "AFDate_KeystrokeEx(" + q + ");"};
  }
  if (const auto* time = std::get_if<AfTimeFormat>(&format)) {
    const std::string q = quote_script_string(time->picture);
    return {"AFTime_FormatEx(" + q + ");", "AFTime_KeystrokeEx(" + q + ");"};
  }
  if (const auto* special = std::get_if<AfSpecialFormat>(&format)) {
    return {fmt::format("AFSpecial_Format({});", special->code), fmt::format("AFSpecial_Keystroke({});", special->code)};
  }
  if (const auto* mask = std::get_if<AfSpecialMask>(&format)) {
    // A mask only restrains typing, so there is no format script to go with it.
    return {"", "AFSpecial_KeystrokeEx(" + quote_script_string(mask->mask) + ");"};
  }
  return {"", ""};
}

// A missing bound is passed as false with 0 as filler, because the call takes its four arguments
// by position. A minimum of 1 without a maximum gives AFRange_Validate(true, 1, false, 0);.
std::string range_validate_text(std::optional<double> minimum, std::optional<double> maximum) {
  return fmt::format("AFRange_Validate({}, {}, {}, {});", minimum ? "true" : "false",
                     plain_shortest_decimal(minimum.value_or(0)), maximum ? "true" : "false",
                     plain_shortest_decimal(maximum.value_or(0)));
}

// Replaces the field's whole AA entry, so the caller must pass in any actions that are to be kept.
// An empty dictionary removes the entry.
std::expected<void, FormError> set_field_additional_actions(pdf::CosDocument& document, CosObjectId field,
                                                            pdf::CosDictionary actions) {
  auto object = load_dictionary_object(document, field);
  if (!object) return std::unexpected(object.error());
  CosDictionary& dict = dictionary_of(*object);
  if (!actions.empty()) {
    pdf::dict_set(dict, "AA", CosObject::dictionary(std::move(actions)));
  } else {
    pdf::dict_remove(dict, "AA");
  }
  return store_object(document, field, std::move(*object));
}

// Edits a copy of the field's AA and writes it back in one step at the end. Events the patch does
// not mention keep their scripts.
std::expected<void, FormError> write_field_scripts(pdf::CosDocument& document, const FormField& field,
                                                   const FieldPatch& patch) {
  if (field.kind != FieldKind::Text && field.kind != FieldKind::ComboBox) {
    return std::unexpected(
        FormError::refused("only text fields and drop-down lists have format, validate and calculate scripts"));
  }
  CosDictionary aa;
  {
    const SharedObject object = pdf::get_object(document, field.id.number, field.id.generation);
    if (const CosDictionary* dict = object->dictionary_or_stream_dict()) {
      SharedObject holder;
      // Copying the resolved dictionary means that an AA shared by reference is not edited in
      // place; this field ends up with a direct one of its own.
      if (const CosDictionary* current = pdf::resolve_to_dictionary(document, dict->get("AA"), holder)) aa = *current;
    }
  }
  if (patch.format_script) {
    // Both keys go first because a format may supply just one script. Changing from a number
    // format to a mask would otherwise leave the old number format in F.
    pdf::dict_remove(aa, "F");
    pdf::dict_remove(aa, "K");
    const auto [format, keystroke] = format_script_texts(*patch.format_script);
    if (!format.empty()) pdf::dict_set(aa, "F", CosObject::dictionary(make_javascript_action(format)));
    if (!keystroke.empty()) pdf::dict_set(aa, "K", CosObject::dictionary(make_javascript_action(keystroke)));
  }
  // Keep leaves V alone, Set replaces it, and any other mode ends with it removed.
  if (patch.validate_script.mode != PatchMode::Keep) {
    pdf::dict_remove(aa, "V");
    if (patch.validate_script.mode == PatchMode::Set) {
      pdf::dict_set(aa, "V", CosObject::dictionary(make_javascript_action(
                                 range_validate_text(patch.validate_script.minimum, patch.validate_script.maximum))));
    }
  }
  if (patch.calculate_script) {
    pdf::dict_remove(aa, "C");
    std::optional<CosDictionary> action = make_calculate_action(*patch.calculate_script);
    const bool calculated = action.has_value();
    if (action) pdf::dict_set(aa, "C", CosObject::dictionary(std::move(*action)));
    // Membership in the calculation order must follow the presence of C, or the field would be
    // calculated without a script or never be calculated. This happens before the actions are
    // stored, so a failure here leaves the field's AA as it was.
    if (auto updated = update_calculation_order_membership(document, field.id, calculated); !updated) return updated;
  }
  return set_field_additional_actions(document, field.id, std::move(aa));
}

}  // namespace varnosta::forms
