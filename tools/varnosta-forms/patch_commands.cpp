// varnosta-forms patch and recalc: a field property patch read from JSON
// by the record's member names, and the recalculation of the form.
#include "forms_commands.hpp"
#include "json_numbers.hpp"

#include "forms/field_patch.hpp"
#include "forms/form_fill.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace varnosta::forms_tool {

namespace {

using json = nlohmann::json;

// Carries a message from a reader deep in the JSON up to field_patch_of_json, the one place that
// catches it. Callers outside this namespace get the text as an ordinary error value.
struct Bad {
  std::string text;
};

// Being noreturn lets word_of, calculate_of and format_of end in a call to it without returning a
// value afterwards.
[[noreturn]] void bad(std::string text) { throw Bad{std::move(text)}; }

// Takes integers and fractions alike; sign and range are not checked here.
double number_of(const json& value, std::string_view what) {
  if (!value.is_number()) bad(fmt::format("{} must be a number", what));
  return value.get<double>();
}

// The parser stores a whole number without a minus sign as unsigned, so 3 passes while 3.0, held
// as floating point, and -1, held as signed, are both refused.
std::uint64_t unsigned_of(const json& value, std::string_view what) {
  if (!value.is_number_unsigned()) bad(fmt::format("{} must be a whole number, not negative", what));
  return value.get<std::uint64_t>();
}

std::string text_of(const json& value, std::string_view what) {
  if (!value.is_string()) bad(fmt::format("{} must be a text", what));
  return value.get<std::string>();
}

bool truth_of(const json& value, std::string_view what) {
  if (!value.is_boolean()) bad(fmt::format("{} must be true or false", what));
  return value.get<bool>();
}

// An empty list is accepted and gives an empty vector. A bad item is reported under the list's
// name, without its position.
std::vector<std::string> texts_of(const json& value, std::string_view what) {
  if (!value.is_array()) bad(fmt::format("{} must be a list of texts", what));
  std::vector<std::string> out;
  for (const json& item : value) out.push_back(text_of(item, what));
  return out;
}

forms::RgbColour rgb_of(const json& value, std::string_view what) {
  // The size must be checked before the indexing below, since reading past the end of a const
  // array is undefined.
  if (!value.is_array() || value.size() != 3) bad(fmt::format("{} must be three numbers", what));
  return {number_of(value[0], what), number_of(value[1], what), number_of(value[2], what)};
}

// Serves the colours of "look", where the key has to be present, so null is how a patch says there
// is no colour.
std::optional<forms::RgbColour> optional_rgb(const json& value, std::string_view what) {
  if (value.is_null()) return std::nullopt;
  return rgb_of(value, what);
}

// Serves "appearance", where an absent key already leaves the part unset. Null therefore needs a
// value of its own, Transparent, next to a real colour.
forms::PatchColour patch_colour_of(const json& value, std::string_view what) {
  if (value.is_null()) return {forms::PatchColourKind::Transparent, {}};
  return {forms::PatchColourKind::Rgb, rgb_of(value, what)};
}

// The position of the word in its table becomes the enumerator: "Times" is at 1 in font_words, so
// it yields the PatchFont of value 1. E appears only in the return type, so callers must spell it
// out, while N comes from the array. Matching is exact, case included.
template <typename E, std::size_t N>
E word_of(const json& value, const char* const (&words)[N], std::string_view what) {
  const std::string word = text_of(value, what);
  for (std::size_t i = 0; i < N; ++i) {
    if (word == words[i]) return static_cast<E>(i);
  }
  bad(fmt::format("{} {} is unknown", what, word));
}

// The order of each of these tables must follow the numbering of its enum, counted from zero.
// Moving or inserting a word still compiles but changes what a patch means.
constexpr const char* font_words[] = {"Helvetica", "Times", "Courier"};
constexpr const char* style_words[] = {"solid", "dashed", "beveled", "inset", "underline"};
constexpr const char* check_words[] = {"check", "circle", "cross", "diamond", "square", "star"};
constexpr const char* trigger_words[] = {"mouse_up", "mouse_down", "enter", "exit", "focus", "blur"};
constexpr const char* op_words[] = {"SUM", "PRD", "AVG", "MIN", "MAX"};

// Tests before reading because a missing key would make at() throw the library's own exception,
// which the handler for Bad does not catch. A key holding null counts as present. The result
// refers into the object, so the object must outlive it.
const json& member(const json& object, const char* key, std::string_view what) {
  if (!object.is_object() || !object.contains(key)) bad(fmt::format("{} needs {}", what, key));
  return object.at(key);
}

forms::WidgetText widget_text_of(const json& value, std::string_view what) {
  forms::WidgetText out;
  out.widget = unsigned_of(member(value, "widget", what), what);
  // The key must be there, but null is allowed and leaves out.text at its default.
  const json& text = member(value, "text", what);
  if (!text.is_null()) out.text = text_of(text, what);
  return out;
}

// A one-key object {"Kind": payload}, or a bare word for a kind without one.
std::pair<std::string, json> tagged(const json& value, std::string_view what) {
  // A bare word gets a null payload. A kind that needs one then fails in its own reader: "Number"
  // alone ends as "Number needs decimals".
  if (value.is_string()) return {value.get<std::string>(), json()};
  if (!value.is_object() || value.size() != 1) bad(fmt::format("{} must be a word or an object with one key", what));
  return {value.begin().key(), value.begin().value()};
}

forms::WidgetActionEntry action_of(const json& value) {
  forms::WidgetActionEntry entry;
  // Exactly two keys, one of them "trigger", leave exactly one for the kind, so the loop below
  // sets the action once. For example {"trigger": "focus", "GoTo": 2} gives trigger 4 and a GoTo
  // of 2.
  if (!value.is_object() || value.size() != 2 || !value.contains("trigger")) {
    bad("an action is {\"trigger\": ..., KIND: ...}");
  }
  entry.trigger = word_of<forms::WidgetTrigger>(value.at("trigger"), trigger_words, "trigger");
  for (const auto& [kind, payload] : value.items()) {
    if (kind == "trigger") continue;
    namespace a = forms::widget_action;
    // The key is passed on as the name used in error messages. "Keep" needs a value to be valid
    // JSON, but that value is not read.
    if (kind == "JavaScript") entry.action = a::JavaScript{text_of(payload, kind)};
    else if (kind == "URI") entry.action = a::Uri{text_of(payload, kind)};
    else if (kind == "ResetForm") entry.action = a::ResetForm{texts_of(payload, kind)};
    else if (kind == "Named") entry.action = a::Named{text_of(payload, kind)};
    else if (kind == "GoTo") entry.action = a::GoTo{unsigned_of(payload, kind)};
    else if (kind == "Hide") {
      entry.action = a::Hide{texts_of(member(payload, "fields", kind), kind), truth_of(member(payload, "hide", kind), kind)};
    } else if (kind == "SubmitForm") entry.action = a::SubmitForm{text_of(payload, kind)};
    else if (kind == "Keep") entry.action = a::Keep{};
    else bad(fmt::format("action kind {} is unknown", kind));
  }
  return entry;
}

forms::CalculateForm calculate_of(const json& value) {
  const auto [kind, payload] = tagged(value, "calculate_script");
  namespace c = forms::calculate_form;
  if (kind == "NoCalculation") return c::NoCalculation{};
  if (kind == "Notation") return c::Notation{text_of(payload, kind)};
  if (kind == "Custom") return c::Custom{text_of(payload, kind)};
  if (kind == "SimpleCalculate") {
    // {"op": "AVG", "names": ["a", "b"]} becomes the operation of value 2 over those two names, in
    // that order.
    return c::SimpleCalculate{word_of<forms::SimpleCalcOp>(member(payload, "op", kind), op_words, "op"),
                              texts_of(member(payload, "names", kind), kind)};
  }
  bad(fmt::format("calculate_script {} is unknown", kind));
}

std::uint8_t byte_of(const json& value, std::string_view what) {
  const std::uint64_t n = unsigned_of(value, what);
  // Must come before the cast, which would turn 256 into 0.
  if (n > 255) bad(fmt::format("{} must be at most 255", what));
  return static_cast<std::uint8_t>(n);
}

forms::AfFormat format_of(const json& value) {
  const auto [kind, payload] = tagged(value, "format_script");
  if (kind == "NoFormat") return forms::AfNoFormat{};
  if (kind == "Number") {
    // The values are matched by position, and three neighbours are bytes, so swapping two of them
    // would compile unnoticed. Braces evaluate left to right, so an empty payload is reported as
    // lacking decimals.
    return forms::AfNumberFormat{byte_of(member(payload, "decimals", kind), "decimals"),
                                 byte_of(member(payload, "separator_style", kind), "separator_style"),
                                 byte_of(member(payload, "negative_style", kind), "negative_style"),
                                 text_of(member(payload, "currency", kind), "currency"),
                                 truth_of(member(payload, "currency_first", kind), "currency_first")};
  }
  if (kind == "Percent") {
    return forms::AfPercentFormat{byte_of(member(payload, "decimals", kind), "decimals"),
                                  byte_of(member(payload, "separator_style", kind), "separator_style")};
  }
  if (kind == "Date") return forms::AfDateFormat{text_of(payload, kind)};
  if (kind == "Time") return forms::AfTimeFormat{text_of(payload, kind)};
  if (kind == "Special") return forms::AfSpecialFormat{byte_of(payload, kind)};
  if (kind == "SpecialMask") return forms::AfSpecialMask{text_of(payload, kind)};
  bad(fmt::format("format_script {} is unknown", kind));
}

// Starts from a default patch and touches only the members whose keys occur, so an absent key
// stays distinct from null. One bad or unknown key rejects the whole patch. The library keeps
// object keys sorted, so of several faults the one under the alphabetically first key is reported.
forms::FieldPatch patch_of(const json& value) {
  // Needed because items() also walks other values: null would pass as an empty patch, and a list
  // would offer its indexes as keys.
  if (!value.is_object()) bad("PATCH must be a JSON object");
  forms::FieldPatch p;
  for (const auto& [key, v] : value.items()) {
    if (key == "font_size") p.font_size = number_of(v, key);
    else if (key == "widget_rect") {
      const json& rect = member(v, "rect", key);
      if (!rect.is_array() || rect.size() != 4) bad("widget_rect's rect must be four numbers");
      p.widget_rect = forms::WidgetRect{unsigned_of(member(v, "widget", key), key),
                                        {number_of(rect[0], key), number_of(rect[1], key), number_of(rect[2], key),
                                         number_of(rect[3], key)}};
    } else if (key == "alignment") p.alignment = unsigned_of(v, key);
    else if (key == "rotation") {
      const json& degrees = member(v, "degrees", key);
      // Read as a signed number, unlike the widget beside it, which must not be negative.
      const std::optional<std::int64_t> turned = tool_args::whole_number<std::int64_t>(degrees);
      if (!turned) bad("rotation's degrees must be a whole number");
      p.rotation = forms::WidgetRotation{unsigned_of(member(v, "widget", key), key), *turned};
    } else if (key == "max_len") {
      // Null and 0 differ: null asks for Remove, 0 for Set with a length of 0.
      p.max_len = v.is_null() ? forms::MaxLenChange{forms::PatchMode::Remove, 0}
                              : forms::MaxLenChange{forms::PatchMode::Set, unsigned_of(v, key)};
    } else if (key == "look") {
      // All six keys read here are required, in contrast to "appearance", which takes whichever
      // parts are given.
      forms::FieldLook look;
      look.border_colour = optional_rgb(member(v, "border_colour", key), "border_colour");
      look.background_colour = optional_rgb(member(v, "background_colour", key), "background_colour");
      look.border_width = number_of(member(v, "border_width", key), "border_width");
      look.text_colour = rgb_of(member(v, "text_colour", key), "text_colour");
      look.font = word_of<forms::PatchFont>(member(v, "font", key), font_words, "font");
      look.border_style = word_of<forms::BorderStyle>(member(v, "border_style", key), style_words, "border_style");
      p.look = look;
    } else if (key == "appearance") {
      if (!v.is_object()) bad("appearance must be an object");
      forms::AppearancePatch a;
      for (const auto& [part, pv] : v.items()) {
        if (part == "border_width") a.border_width = number_of(pv, part);
        else if (part == "text_colour") a.text_colour = rgb_of(pv, part);
        else if (part == "border_colour") a.border_colour = patch_colour_of(pv, part);
        else if (part == "background_colour") a.fill_colour = patch_colour_of(pv, part);
        else if (part == "font") a.font = word_of<forms::PatchFont>(pv, font_words, part);
        else if (part == "border_style") a.border_style = word_of<forms::BorderStyle>(pv, style_words, part);
        else bad(fmt::format("appearance has no part {}", part));
      }
      p.appearance = a;
    } else if (key == "validate_script") {
      if (v.is_null()) {
        p.validate_script.mode = forms::PatchMode::Remove;
      } else {
        if (!v.is_object()) bad("validate_script must be null or {\"minimum\": ..., \"maximum\": ...}");
        p.validate_script.mode = forms::PatchMode::Set;
        // A bound that is missing or null is left unset, so {} gives Set with neither bound. The
        // two are not compared with each other here.
        if (v.contains("minimum") && !v.at("minimum").is_null()) p.validate_script.minimum = number_of(v.at("minimum"), "minimum");
        if (v.contains("maximum") && !v.at("maximum").is_null()) p.validate_script.maximum = number_of(v.at("maximum"), "maximum");
      }
    } else if (key == "flag_changes") {
      if (!v.is_array()) bad("flag_changes must be a list");
      for (const json& change : v) {
        const std::uint64_t mask = unsigned_of(member(change, "mask", key), "mask");
        // Checked before the narrowing cast, which would turn 4294967296 into 0. Changes are
        // appended in list order, repeated masks included.
        if (mask > UINT32_MAX) bad("mask must fit 32 bits");
        p.flag_changes.push_back({static_cast<std::uint32_t>(mask), truth_of(member(change, "on", key), "on")});
      }
    } else if (key == "name") p.name = text_of(v, key);
    else if (key == "tooltip") p.tooltip = text_of(v, key);
    else if (key == "caption") p.caption = text_of(v, key);
    else if (key == "options") p.options = texts_of(v, key);
    else if (key == "actions") {
      if (!v.is_array()) bad("actions must be a list");
      std::vector<forms::WidgetActionEntry> actions;
      // Entries keep the list's order, and two with the same trigger are both kept.
      for (const json& action : v) actions.push_back(action_of(action));
      p.actions = std::move(actions);
    } else if (key == "widget_caption") p.widget_caption = widget_text_of(v, key);
    else if (key == "export_value") p.export_value = widget_text_of(v, key);
    else if (key == "default_value") {
      // An empty text is Set with an empty value; only null asks for Remove.
      p.default_value = v.is_null() ? forms::DefaultValueChange{forms::PatchMode::Remove, {}}
                                    : forms::DefaultValueChange{forms::PatchMode::Set, text_of(v, key)};
    } else if (key == "calculate_script") p.calculate_script = calculate_of(v);
    else if (key == "format_script") p.format_script = format_of(v);
    else if (key == "read_only") p.read_only = truth_of(v, key);
    else if (key == "required") p.required = truth_of(v, key);
    else if (key == "multiline") p.multiline = truth_of(v, key);
    else if (key == "locked") p.locked = truth_of(v, key);
    else if (key == "check_style") p.check_style = word_of<forms::CheckStyle>(v, check_words, key);
    else bad(fmt::format("a field patch has no member {}", key));
  }
  return p;
}

std::expected<forms::FieldPatch, std::string> field_patch_of_json(std::string_view text) {
  // With the last argument false, malformed text yields a discarded value instead of an exception,
  // so it has to be tested before use.
  const json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(std::string("PATCH is not JSON"));
  try {
    return patch_of(parsed);
  } catch (const Bad& failure) {
    return std::unexpected(failure.text);
  }
}

}  // namespace

// The JSON is read completely before the document is handed on, so a malformed patch returns its
// message without patch_field being called. Form errors are turned into text as well, giving the
// caller one kind of error for both stages.
std::expected<std::string, std::string> patch_command(pdf::CosDocument& document, std::string_view name,
                                                      std::string_view patch_json) {
  auto patch = field_patch_of_json(patch_json);
  if (!patch) return std::unexpected(patch.error());
  auto patched = forms::patch_field(document, name, std::nullopt, *patch);
  if (!patched) return std::unexpected(forms::fmt_form_error(patched.error()));
  return *patched;
}

// Gives the number from recalculate_fields on success, and a form error as text in the same way as
// patch_command.
std::expected<std::uint64_t, std::string> recalc_command(pdf::CosDocument& document) {
  auto recalculated = forms::recalculate_fields(document, forms::inert_script_host(), nullptr);
  if (!recalculated) return std::unexpected(forms::fmt_form_error(recalculated.error()));
  return *recalculated;
}

}  // namespace varnosta::forms_tool
