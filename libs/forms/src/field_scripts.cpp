/*
 * Sorts the JavaScript attached to a field's events into calls the library recognises and raw text
 * left for a script host. The dictionary under AA is found first, then the texts of F, K, V and C
 * are taken from it in that order, because what F yields decides whether K is looked at. An
 * event's text goes to a recogniser, and if that fails and the text is not blank, it is kept as a
 * script and the event's name joins script_events. One decode budget is passed through all the
 * lookups, so scripts held in streams draw on a common allowance.
 */
#include "forms/field_scripts.hpp"

#include "base/utf8.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "text_util.hpp"

#include <charconv>
#include <cmath>

namespace varnosta::forms {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

// Any non-empty string is true, so the text "0" switches a flag on while the number 0 does not. An
// empty list counts as false.
bool arg_truth(const ScriptArg& arg) {
  if (const double* d = std::get_if<double>(&arg.value)) return *d != 0;
  if (const std::string* s = std::get_if<std::string>(&arg.value)) return !s->empty();
  if (const bool* b = std::get_if<bool>(&arg.value)) return *b;
  return !std::get<ScriptArgList>(arg.value).empty();
}

// Reads a bound from a number, a boolean or a numeric string. " 12.5 " gives 12.5, while "12 kg",
// blank text and lists give no bound.
std::optional<double> arg_bound(const ScriptArg& arg) {
  if (const double* d = std::get_if<double>(&arg.value)) return *d;
  if (const bool* b = std::get_if<bool>(&arg.value)) return *b ? 1.0 : 0.0;
  if (const std::string* s = std::get_if<std::string>(&arg.value)) {
    std::string_view text = detail::trim_space(*s);
    if (text.empty()) return std::nullopt;
    // std::from_chars does not accept a leading plus, so it is dropped here. A second sign is
    // refused, or "+-5" would be read as -5.
    if (text.front() == '+') {
      text.remove_prefix(1);
      if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed. The finite check is needed because std::from_chars also
    // parses "inf" and "nan".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// The script text of one event of an /AA dictionary.
std::optional<std::string> event_text(const pdf::CosDocument& document, const CosDictionary& aa,
                                      std::string_view key, pdf::DecodeBudget& budget) {
  const CosObject* action = aa.get(key);
  if (action == nullptr) return std::nullopt;
  return action_javascript_text(document, *action, budget);
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) { return detail::trim_space(text); }

std::optional<std::string> action_javascript_text(const pdf::CosDocument& document, const CosObject& action,
                                                  pdf::DecodeBudget& budget) {
  // The resolved object is held for the whole call because dict and js point into it.
  const SharedObject resolved = pdf::resolve_object(document, action);
  const CosDictionary* dict = resolved->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  const CosObject* js = dict->get("JS");
  if (js == nullptr) return std::nullopt;
  const SharedObject value = pdf::resolve_object(document, *js);
  if (const pdf::CosString* s = value->as_string()) return pdf::decode_text_string(s->bytes);
  if (const pdf::CosStream* stream = value->as_stream()) {
    auto decoded = pdf::decode_stream_budgeted(budget, document, *stream);
    if (!decoded) return std::nullopt;
    return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
  }
  return std::nullopt;
}

// The arguments are two pairs of flag and bound: (true, 0, true, 100) gives 0 to 100, and (false,
// 0, true, 100) gives just the maximum. A bound is read only when its flag is true, so unusable
// text behind a false flag does no harm. No result means that a flag was set without a usable
// bound, and the caller then keeps the text as a script.
std::optional<AfRange> read_range_validate(const ScriptArgList& args) {
  AfRange range;
  if (args.empty()) return range;
  if (arg_truth(args[0])) {
    if (args.size() < 2) return std::nullopt;
    const auto minimum = arg_bound(args[1]);
    if (!minimum) return std::nullopt;
    range.has_minimum = true;
    range.minimum = *minimum;
  }
  if (args.size() >= 3 && arg_truth(args[2])) {
    if (args.size() < 4) return std::nullopt;
    const auto maximum = arg_bound(args[3]);
    if (!maximum) return std::nullopt;
    range.has_maximum = true;
    range.maximum = *maximum;
  }
  return range;
}

FieldScripts read_field_scripts(const pdf::CosDocument& document, const CosDictionary& field,
                                std::span<const pdf::CosObjectId> widgets, pdf::DecodeBudget& budget) {
  FieldScripts scripts;
  if (const CosObject* mark = field.get("VNXfaDate")) {
    const SharedObject resolved = pdf::resolve_object(document, *mark);
    // Only a boolean true sets the mark; a value of another type leaves it false.
    scripts.xfa_date = resolved->as_boolean() != nullptr && *resolved->as_boolean();
  }
  SharedObject aa_holder;
  const CosDictionary* aa = pdf::resolve_to_dictionary(document, field.get("AA"), aa_holder);
  SharedObject widget_holder;
  // A widget's own AA stands in for the field's only when there is exactly one widget. aa_holder
  // is declared outside this block so that aa stays valid after it.
  if (aa == nullptr && widgets.size() == 1) {
    widget_holder = pdf::get_object(document, widgets[0].number, widgets[0].generation);
    if (const CosDictionary* widget = widget_holder->dictionary_or_stream_dict()) {
      aa = pdf::resolve_to_dictionary(document, widget->get("AA"), aa_holder);
    }
  }
  if (aa == nullptr) return scripts;
  if (auto text = event_text(document, *aa, "F", budget)) {
    if (auto format = recognise_af_format(*text)) {
      scripts.format = std::move(*format);
    } else if (!detail::is_blank(*text)) {
      scripts.format_script = std::move(*text);
      scripts.script_events.push_back("format");
    }
  }
  // K is read only when F gave no recognised format, which includes the case where F held a custom
  // script. Only a special mask is taken over from K as the format. Another recognised keystroke
  // call is neither stored nor listed as a script.
  if (!scripts.format) {
    if (auto text = event_text(document, *aa, "K", budget)) {
      auto format = recognise_af_format(*text);
      if (format && std::holds_alternative<AfSpecialMask>(*format)) {
        scripts.format = std::move(*format);
      } else if (!format && !detail::is_blank(*text)) {
        scripts.keystroke_script = std::move(*text);
        scripts.script_events.push_back("keystroke");
      }
    }
  }
  if (auto text = event_text(document, *aa, "V", budget)) {
    std::optional<AfRange> range;
    // A call whose arguments give no range leaves range unset, so the text is kept as a validate
    // script.
    if (auto args = find_call(*text, "AFRange_Validate")) range = read_range_validate(*args);
    if (range) {
      scripts.validate_range = *range;
    } else if (!detail::is_blank(*text)) {
      scripts.validate_script = std::move(*text);
      scripts.script_events.push_back("validate");
    }
  }
  if (auto text = event_text(document, *aa, "C", budget)) {
    CalculateScript calc = classify_calculate_script(*text);
    // CustomCalculation is the classifier's answer for text that needs a script host, so just the
    // other results are stored as a calculation.
    if (!std::holds_alternative<CustomCalculation>(calc)) {
      scripts.calculation = std::move(calc);
    } else if (!detail::is_blank(*text)) {
      scripts.calculate_script = std::move(*text);
      scripts.script_events.push_back("calculate");
    }
  }
  return scripts;
}

}  // namespace varnosta::forms
