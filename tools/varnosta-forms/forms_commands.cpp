#include "forms_commands.hpp"

#include "create/images_to_pdf.hpp"
#include "forms/af_calls.hpp"
#include "forms/field_lifecycle.hpp"
#include "base/random.hpp"
#include "forms/exchange/import.hpp"
#include "forms/form_fill.hpp"
#include "forms/tab_order.hpp"
#include "forms/button_action.hpp"
#include "forms/calculation_order.hpp"
#include "forms/displayed_value.hpp"
#include "forms/regenerate_appearances.hpp"
#include "forms/event_scripts.hpp"
#include "forms/script_changes.hpp"
#include "forms/script_host.hpp"
#include "forms/set_field_value.hpp"
#include "forms/value_appearances.hpp"
#include "forms/field_scripts.hpp"
#include "forms/form_field.hpp"
#include "forms/notation.hpp"
#include "forms/read_form_fields.hpp"
#include "forms/script_lexer.hpp"
#include "json_numbers.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <concepts>
#include <optional>
#include <type_traits>

namespace varnosta::forms_tool {
namespace {

using nlohmann::json;

std::string id_text(pdf::CosObjectId id) { return fmt::format("{} {} R", id.number, id.generation); }

std::string format_text(const forms::AfFormat& format) {
  return std::visit(
      [](const auto& f) -> std::string {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, forms::AfNumberFormat>) {
          return fmt::format("number decimals={} separator={} negative={} currency={} before={}", f.decimals,
                             f.separator_style, f.negative_style, json(f.currency).dump(), f.currency_before);
        } else if constexpr (std::is_same_v<T, forms::AfPercentFormat>) {
          return fmt::format("percent decimals={} separator={}", f.decimals, f.separator_style);
        } else if constexpr (std::is_same_v<T, forms::AfDateFormat>) {
          return "date " + json(f.picture).dump();
        } else if constexpr (std::is_same_v<T, forms::AfTimeFormat>) {
          return "time " + json(f.picture).dump();
        } else if constexpr (std::is_same_v<T, forms::AfSpecialFormat>) {
          return fmt::format("special {}", f.code);
        } else if constexpr (std::is_same_v<T, forms::AfSpecialMask>) {
          return "mask " + json(f.mask).dump();
        } else {
          return "none";
        }
      },
      format);
}

std::string calculation_text(const forms::CalculateScript& calc) {
  if (const auto* n = std::get_if<forms::NotationCalculation>(&calc)) return "notation " + json(n->notation).dump();
  if (const auto* s = std::get_if<forms::SimpleCalculation>(&calc)) {
    return fmt::format("{} {}", forms::simple_calc_op_name(s->op), json(s->names).dump());
  }
  return "custom";
}

std::string range_text(const forms::AfRange& range) {
  return fmt::format("range min={} max={}", range.has_minimum ? forms::plain_shortest_decimal(range.minimum) : "none",
                     range.has_maximum ? forms::plain_shortest_decimal(range.maximum) : "none");
}

std::string action_text(const forms::FieldAction& action) {
  std::string out = forms::field_action_name(action);
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, forms::ResetFormAction>) {
          out += fmt::format(" {} exclude={}", json(a.fields).dump(), a.exclude);
        } else if constexpr (std::is_same_v<T, forms::NamedAction>) {
          out += " " + json(a.name).dump();
        } else if constexpr (std::is_same_v<T, forms::UriAction> || std::is_same_v<T, forms::SubmitFormAction>) {
          out += " " + json(a.address).dump();
        } else if constexpr (std::is_same_v<T, forms::GoToAction>) {
          out += fmt::format(" page {}", a.page);
        } else if constexpr (std::is_same_v<T, forms::HideAction>) {
          out += fmt::format(" {} hide={}", json(a.fields).dump(), a.hide);
        } else if constexpr (std::is_same_v<T, forms::SetOcgStateAction>) {
          for (const auto& c : a.changes) {
            out += fmt::format(" {}:{}", c.state == forms::OcgState::On ? "ON" : (c.state == forms::OcgState::Off ? "OFF" : "Toggle"),
                               id_text(c.group));
          }
        } else if constexpr (std::is_same_v<T, forms::AlertAction>) {
          out += " " + json(a.message).dump();
        } else if constexpr (std::is_same_v<T, forms::JavaScriptAction>) {
          out += " " + json(a.script).dump();
        }
      },
      action);
  return out;
}

json optional_json(const auto& value) { return value ? json(*value) : json(nullptr); }

json field_json(const forms::FormField& field) {
  json widgets = json::array();
  for (const forms::FieldWidget& w : field.widgets) {
    json item = {{"id", id_text(w.id)},
                 {"page", optional_json(w.page)},
                 {"rect", w.rect},
                 {"on_state", optional_json(w.on_state)},
                 {"appearance_state", optional_json(w.appearance_state)},
                 {"caption", optional_json(w.caption)},
                 {"click_script", optional_json(w.click_script)},
                 {"tab_index", w.tab_index},
                 {"rotation", w.rotation},
                 {"locked", w.locked},
                 {"hidden", w.hidden},
                 {"read_only", w.read_only},
                 {"has_mouse_down_action", w.has_mouse_down_action},
                 {"round", w.round}};
    if (w.list_metrics) {
      item["list_metrics"] = {{"top_index", w.list_metrics->top_index},
                              {"inset", w.list_metrics->inset},
                              {"item_height", w.list_metrics->item_height},
                              {"font_size", w.list_metrics->font_size}};
    }
    widgets.push_back(std::move(item));
  }
  json options = json::array();
  for (const forms::FieldOption& o : field.options) options.push_back({o.export_value, o.display_text});
  const forms::FieldScripts& s = field.scripts;
  json scripts = {{"format", s.format ? json(format_text(*s.format)) : json(nullptr)},
                  {"calculation", s.calculation ? json(calculation_text(*s.calculation)) : json(nullptr)},
                  {"validate_range", s.validate_range ? json(range_text(*s.validate_range)) : json(nullptr)},
                  {"format_script", optional_json(s.format_script)},
                  {"keystroke_script", optional_json(s.keystroke_script)},
                  {"validate_script", optional_json(s.validate_script)},
                  {"calculate_script", optional_json(s.calculate_script)},
                  {"xfa_date", s.xfa_date}};
  json events = json::array();
  for (std::string_view e : s.script_events) events.push_back(std::string(e));
  scripts["script_events"] = events;
  return {{"full_name", field.full_name},
          {"id", id_text(field.id)},
          {"kind", forms::field_kind_name(field.kind)},
          {"flags", field.flags},
          {"values", field.values},
          {"default_values", field.default_values},
          {"options", options},
          {"selected", field.selected},
          {"default_appearance", field.default_appearance},
          {"alternate_name", optional_json(field.alternate_name)},
          {"max_len", optional_json(field.max_len)},
          {"quadding", field.quadding},
          {"array_value_in_single_list", field.array_value_in_single_list},
          {"button_action", action_text(field.button_action)},
          {"scripts", scripts},
          {"widgets", widgets}};
}

}  // namespace

std::string fields_listing(const pdf::CosDocument& document, bool as_json) {
  const forms::FormFields fields = forms::read_form_fields(document);
  if (as_json) {
    json list = json::array();
    for (const forms::FormField& field : fields.fields) list.push_back(field_json(field));
    json doc = {{"fields", list}, {"omitted_from_fields", fields.omitted_from_fields}};
    return doc.dump(1) + "\n";
  }
  std::string out;
  for (const forms::FormField& field : fields.fields) {
    out += fmt::format("field {} {} {} flags={} values={}\n", json(field.full_name).dump(), id_text(field.id),
                       forms::field_kind_name(field.kind), field.flags, json(field.values).dump());
    for (const forms::FieldWidget& w : field.widgets) {
      out += fmt::format("  widget {} page={} rect=[{} {} {} {}] tab={} on={} as={}\n", id_text(w.id),
                         w.page ? std::to_string(*w.page) : "none", forms::plain_shortest_decimal(w.rect[0]),
                         forms::plain_shortest_decimal(w.rect[1]), forms::plain_shortest_decimal(w.rect[2]),
                         forms::plain_shortest_decimal(w.rect[3]), w.tab_index, w.on_state ? json(*w.on_state).dump() : "none",
                         w.appearance_state ? json(*w.appearance_state).dump() : "none");
    }
  }
  out += fmt::format("omitted_from_fields {}\n", fields.omitted_from_fields);
  return out;
}

std::string order_listing(const pdf::CosDocument& document) {
  const forms::FormFields fields = forms::read_form_fields(document);
  const forms::CalculationOrder order = forms::read_calculation_order(document, fields.fields);
  std::string out;
  for (const forms::CalculationEntry& e : order.entries) {
    const forms::FormField& field = fields.fields[e.field];
    out += fmt::format("{} {} {}\n", e.listed ? "listed" : "unlisted", json(field.full_name).dump(), id_text(field.id));
  }
  for (const std::string& problem : order.problems) out += "problem " + json(problem).dump() + "\n";
  return out;
}

std::expected<void, std::string> set_order(pdf::CosDocument& document, std::span<const std::string> names) {
  if (auto set = forms::set_calculation_order(document, names); !set) return std::unexpected(forms::fmt_form_error(set.error()));
  return {};
}

std::string script_listing(std::string_view script) {
  std::string out;
  const forms::ScriptLexResult lexed = forms::tokenize_script(script);
  static constexpr const char* kinds[] = {"identifier", "punct", "string", "other"};
  for (const forms::ScriptToken& t : lexed.tokens) {
    out += fmt::format("token {} {} {} {}", t.start, t.end, kinds[static_cast<int>(t.kind)],
                       json(std::string(forms::token_text(script, t))).dump(-1, ' ', false, json::error_handler_t::replace));
    if (t.kind == forms::ScriptTokenKind::StringLiteral) out += " value=" + json(t.value).dump(-1, ' ', false, json::error_handler_t::replace);
    out += "\n";
  }
  for (const forms::CommentSpan& c : lexed.comments) out += fmt::format("comment {} {}\n", c.start, c.end);
  const auto format = forms::recognise_af_format(script);
  out += "format " + (format ? format_text(*format) : std::string("none")) + "\n";
  out += "calculation " + calculation_text(forms::classify_calculate_script(script)) + "\n";
  std::optional<forms::AfRange> range;
  if (auto args = forms::find_call(script, "AFRange_Validate")) range = forms::read_range_validate(*args);
  out += range ? range_text(*range) + "\n" : "range none\n";
  out += "button " + action_text(forms::recognise_button_script(script)) + "\n";
  static constexpr const char* ref_kinds[] = {"getField", "name-list", "notation", "unresolved"};
  for (const forms::ScriptFieldRef& r : forms::collect_calculate_references(script)) {
    out += fmt::format("reference {} {} {} {}\n", r.start, r.end, ref_kinds[static_cast<int>(r.kind)],
                       json(r.text).dump(-1, ' ', false, json::error_handler_t::replace));
  }
  return out;
}

std::string show_listing(std::string_view script, std::string_view value) {
  forms::FieldScripts scripts;
  scripts.format = forms::recognise_af_format(script);
  return forms::displayed_value(scripts, value) + "\n";
}

void set_need_appearances(pdf::CosDocument& document, bool on) {
  const pdf::CosObject* root = document.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) return;
  const pdf::CosObjectId root_id = *root->as_reference();
  pdf::CosObject catalog = *pdf::get_object(document, root_id.number, root_id.generation);
  pdf::CosDictionary* cat = catalog.as_dictionary();
  if (cat == nullptr) return;
  auto change = [&](pdf::CosDictionary& form) {
    if (on) {
      pdf::dict_set(form, "NeedAppearances", pdf::CosObject::boolean(true));
    } else {
      pdf::dict_remove(form, "NeedAppearances");
    }
  };
  if (const std::optional<pdf::CosObjectId> id = pdf::dict_get_reference(*cat, "AcroForm")) {
    pdf::CosObject form = *pdf::get_object(document, id->number, id->generation);
    if (pdf::CosDictionary* dict = form.as_dictionary()) {
      change(*dict);
      (void)pdf::replace_object(document, id->number, id->generation, std::move(form));
    }
    return;
  }
  if (pdf::CosObject* form = cat->get_mut("AcroForm")) {
    if (pdf::CosDictionary* dict = form->as_dictionary()) {
      change(*dict);
      (void)pdf::replace_object(document, root_id.number, root_id.generation, std::move(catalog));
    }
  }
}

AppearancesResult regenerate_listing(const pdf::CosDocument& document, bool need_appearances, bool clear_flag) {
  pdf::CosDocument input = document;
  if (need_appearances) set_need_appearances(input, true);
  forms::AppearanceCache cache;
  std::optional<pdf::CosDocument> copy = forms::regenerate_appearances(input, cache);
  AppearancesResult result{copy ? std::move(*copy) : document, {}};
  if (clear_flag) {
    set_need_appearances(result.document, false);
  } else if (need_appearances && !forms::read_need_appearances(document)) {
    // The flag was only a reading of this run: OUT keeps the input's.
    set_need_appearances(result.document, false);
  }
  result.counters = fmt::format("build_count {}\nreuse_count {}\ncached_bytes {}\n", cache.build_count,
                                cache.reuse_count, cache.cached_bytes);
  return result;
}

namespace {

std::string form_error_text(const forms::FormError& error) { return forms::fmt_form_error(error); }

const forms::FormField* field_named(const forms::FormFields& fields, std::string_view name) {
  for (const forms::FormField& field : fields.fields) {
    if (field.full_name == name) return &field;
  }
  return nullptr;
}

// A whole number that fits T, or the change list is refused.
struct NotWhole {};

template <std::integral T>
T whole(const json& value) {
  if (const std::optional<T> n = tool_args::whole_number<T>(value)) return *n;
  throw NotWhole{};
}

std::vector<std::uint64_t> wholes(const json& value) {
  if (!value.is_array()) throw NotWhole{};
  std::vector<std::uint64_t> out;
  for (const json& e : value) out.push_back(whole<std::uint64_t>(e));
  return out;
}

std::expected<forms::FieldValueInput, std::string> value_input_of(const json& value) {
  if (!value.is_object() || value.size() != 1) return std::unexpected(std::string("VALUE must be an object with one key"));
  const auto first = value.begin();
  const std::string key = first.key();
  const json& payload = first.value();
  try {
    if (key == "Text") return forms::TextValue{payload.get<std::string>()};
    if (key == "Check") return forms::CheckValue{payload.get<bool>()};
    if (key == "Radio") {
      if (payload.is_null()) return forms::RadioValue{};
      return forms::RadioValue{payload.get<std::string>()};
    }
    if (key == "Widget") return forms::WidgetValue{whole<std::uint64_t>(payload)};
    if (key == "Choice") return forms::ChoiceValue{payload.get<std::vector<std::string>>()};
    if (key == "ChoiceIndices") return forms::ChoiceIndicesValue{wholes(payload)};
  } catch (const json::exception&) {
    return std::unexpected(fmt::format("VALUE's {} has the wrong type", key));
  } catch (const NotWhole&) {
    return std::unexpected(fmt::format("VALUE's {} has the wrong type", key));
  }
  return std::unexpected(fmt::format("VALUE has no kind {}", key));
}

template <typename T>
void read_optional(const json& object, const char* key, std::optional<T>& out) {
  if (const auto found = object.find(key); found != object.end() && !found->is_null()) {
    if constexpr (std::is_integral_v<T>) {
      out = whole<T>(*found);
    } else {
      out = found->get<T>();
    }
  }
}

forms::FlagChange flag_of(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return forms::FlagChange::Keep;
  const int v = whole<int>(*found);
  return v == 0 ? forms::FlagChange::Clear : v == 1 ? forms::FlagChange::Set : forms::FlagChange::Keep;
}

std::expected<std::vector<forms::ScriptFieldChange>, std::string> changes_of(const json& list) {
  if (!list.is_array()) return std::unexpected(std::string("CHANGES must be a list"));
  std::vector<forms::ScriptFieldChange> out;
  try {
    for (const json& item : list) {
      if (!item.is_object()) return std::unexpected(std::string("each change must be an object"));
      forms::ScriptFieldChange change;
      change.name = item.at("name").get<std::string>();
      if (const auto id = item.find("field_id"); id != item.end() && !id->is_null()) {
        if (!id->is_array() || id->size() != 2) throw NotWhole{};
        change.field_id = pdf::CosObjectId{whole<std::uint32_t>((*id)[0]), whole<std::uint16_t>((*id)[1])};
      }
      read_optional(item, "value", change.value);
      change.reformat = item.value("reformat", false);
      read_optional(item, "items", change.items);
      if (const auto actions = item.find("actions"); actions != item.end() && !actions->is_null()) {
        change.actions = actions->get<std::vector<std::pair<std::string, std::string>>>();
      }
      change.read_only = flag_of(item, "read_only");
      change.required = flag_of(item, "required");
      read_optional(item, "display", change.display);
      read_optional(item, "text_color", change.text_color);
      read_optional(item, "fill_color", change.fill_color);
      read_optional(item, "border_color", change.border_color);
      read_optional(item, "border_style", change.border_style);
      read_optional(item, "border_width", change.border_width);
      read_optional(item, "text_size", change.text_size);
      read_optional(item, "tooltip", change.tooltip);
      read_optional(item, "rect", change.rect);
      if (const auto icon = item.find("button_icon"); icon != item.end()) {
        if (icon->is_null()) {
          change.button_icon = forms::IconChange::Remove;
        } else {
          change.button_icon = forms::IconChange::Set;
          change.button_icon_handle = whole<std::uint64_t>(*icon);
        }
      }
      read_optional(item, "button_caption", change.button_caption);
      out.push_back(std::move(change));
    }
  } catch (const json::exception& e) {
    return std::unexpected(fmt::format("CHANGES could not be read: {}", e.what()));
  } catch (const NotWhole&) {
    return std::unexpected(std::string("CHANGES could not be read: a number that must be whole is not, or is out of range"));
  }
  return out;
}

std::expected<json, std::string> parse_json(std::string_view text, const char* what) {
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(fmt::format("{} is not JSON", what));
  return parsed;
}

}  // namespace

std::expected<void, std::string> set_value_command(pdf::CosDocument& document, std::string_view name,
                                                   std::string_view value_json, bool reset) {
  auto parsed = parse_json(value_json, "VALUE");
  if (!parsed) return std::unexpected(parsed.error());
  auto value = value_input_of(*parsed);
  if (!value) return std::unexpected(value.error());
  const forms::FormFields fields = forms::read_form_fields(document);
  const forms::FormField* field = field_named(fields, name);
  if (field == nullptr) return std::unexpected(form_error_text(forms::FormError::no_such_field(std::string(name))));
  if (auto set = forms::af_format_validate(document, *field, *value, forms::inert_script_host(), reset); !set) {
    return std::unexpected(form_error_text(set.error()));
  }
  return {};
}

std::expected<void, std::string> changes_command(pdf::CosDocument& document, std::string_view changes_json) {
  auto parsed = parse_json(changes_json, "CHANGES");
  if (!parsed) return std::unexpected(parsed.error());
  auto changes = changes_of(*parsed);
  if (!changes) return std::unexpected(changes.error());
  if (auto applied = forms::apply_script_field_changes(document, *changes, "", std::nullopt, forms::inert_script_host());
      !applied) {
    return std::unexpected(form_error_text(applied.error()));
  }
  return {};
}

std::expected<void, std::string> redraw_command(pdf::CosDocument& document, std::string_view name,
                                                std::optional<std::size_t> widget) {
  if (widget && *widget == 0) return std::unexpected(std::string("widgets are counted from 1"));
  const std::size_t position = widget ? *widget - 1 : 0;
  if (auto drawn = forms::regenerate_field_appearance_by_name(document, name, std::nullopt, widget.has_value(), position);
      !drawn) {
    return std::unexpected(form_error_text(drawn.error()));
  }
  return {};
}

std::expected<void, std::string> event_command(pdf::CosDocument& document, std::string_view name,
                                               std::string_view event, const std::optional<std::string>& script) {
  const forms::FormFields fields = forms::read_form_fields(document);
  const forms::FormField* field = field_named(fields, name);
  if (field == nullptr) return std::unexpected(form_error_text(forms::FormError::no_such_field(std::string(name))));
  if (auto set = forms::set_field_event_script(document, *field, event, script); !set) {
    return std::unexpected(form_error_text(set.error()));
  }
  return {};
}

namespace {

template <typename T>
std::expected<T, std::string> form_result(std::expected<T, forms::FormError> result) {
  if (!result) return std::unexpected(form_error_text(result.error()));
  return std::move(*result);
}

std::expected<void, std::string> form_result(std::expected<void, forms::FormError> result) {
  if (!result) return std::unexpected(form_error_text(result.error()));
  return {};
}

std::expected<forms::NewFieldKind, std::string> new_field_kind_of(const json& value) {
  std::string key;
  json payload = json::object();
  if (value.is_string()) {
    key = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1) {
    key = value.begin().key();
    payload = value.begin().value();
  } else {
    return std::unexpected(std::string("KIND must be a kind name or an object with one key"));
  }
  if (!payload.is_object()) return std::unexpected(fmt::format("KIND's {} must hold an object", key));
  try {
    const auto options = [&] { return payload.value("options", std::vector<std::string>{}); };
    if (key == "Text") return forms::new_field::Text{payload.value("multiline", false)};
    if (key == "Date") return forms::new_field::Date{};
    if (key == "CheckBox") return forms::new_field::CheckBox{};
    if (key == "RadioButton") {
      forms::new_field::RadioButton radio{payload.value("export_value", std::string()), std::nullopt};
      read_optional(payload, "group", radio.group);
      return radio;
    }
    if (key == "Dropdown") return forms::new_field::Dropdown{options(), payload.value("editable", false)};
    if (key == "ListBox") return forms::new_field::ListBox{options(), payload.value("multiple", false)};
    if (key == "Button") return forms::new_field::Button{payload.value("caption", std::string())};
    if (key == "Image") return forms::new_field::Image{};
    if (key == "Signature") return forms::new_field::Signature{};
  } catch (const json::exception&) {
    return std::unexpected(fmt::format("KIND's {} has a member of the wrong type", key));
  }
  return std::unexpected(fmt::format("KIND has no kind {}", key));
}

std::expected<std::vector<std::uint64_t>, std::string> page_positions(std::span<const std::uint64_t> pages) {
  std::vector<std::uint64_t> positions;
  for (std::uint64_t page : pages) {
    if (page == 0) return std::unexpected(std::string("pages are counted from 1"));
    positions.push_back(page - 1);
  }
  return positions;
}

}  // namespace

std::expected<void, std::string> fill_command(pdf::CosDocument& document, std::string_view name,
                                              std::string_view value_json) {
  auto parsed = parse_json(value_json, "VALUE");
  if (!parsed) return std::unexpected(parsed.error());
  auto value = value_input_of(*parsed);
  if (!value) return std::unexpected(value.error());
  return form_result(forms::fill_fields_by_name(document, name, *value, forms::inert_script_host()));
}

namespace {

// A random 128-bit identifier as 8-4-4-4-12 hexadecimal groups.
std::string fresh_paste_prefix() {
  std::array<std::uint8_t, 16> bytes{};
  base::os_random_bytes(bytes);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out += fmt::format("{:02x}", bytes[i]);
  }
  return out;
}

std::string summary_listing(const forms::ImportSummary& summary) {
  std::string out = fmt::format("fields_filled {}\n", summary.fields_filled);
  for (const std::string& name : summary.refused_fields) out += fmt::format("refused_field {}\n", name);
  out += fmt::format("comments_added {}\n", summary.comments_added);
  for (const std::string& warning : summary.warnings) out += fmt::format("warning {}\n", warning);
  return out;
}

}  // namespace

std::expected<std::string, std::string> import_command(pdf::CosDocument& document, std::span<const std::uint8_t> data) {
  auto summary = forms::exchange_fdf(document, data);
  if (!summary) return std::unexpected(forms::fmt_exchange_error(summary.error()));
  return summary_listing(*summary);
}

std::expected<std::string, std::string> paste_command(pdf::CosDocument& document, std::string_view xfdf,
                                                      std::uint64_t page, const std::optional<std::string>& prefix,
                                                      std::optional<std::array<double, 2>> offset) {
  if (page == 0) return std::unexpected(std::string("pages are counted from 1"));
  const std::string name = prefix ? *prefix : fresh_paste_prefix();
  pdf::CosDocument working = document;
  auto summary = forms::paste_comments(working, xfdf, page - 1, name, offset);
  if (!summary) return std::unexpected(forms::fmt_exchange_error(summary.error()));
  if (summary->comments_added == 0) return std::unexpected(std::string("the clipboard holds no comments"));
  document = std::move(working);
  return summary_listing(*summary);
}

std::expected<std::uint64_t, std::string> clear_command(pdf::CosDocument& document,
                                                        const std::optional<std::vector<std::string>>& names) {
  return form_result(forms::clear_form_inert(document, names));
}

std::expected<std::string, std::string> create_command(pdf::CosDocument& document, std::uint64_t page,
                                                       const std::array<double, 4>& rect, std::string_view kind_json,
                                                       const std::optional<std::string>& name) {
  if (page == 0) return std::unexpected(std::string("pages are counted from 1"));
  auto parsed = parse_json(kind_json, "KIND");
  if (!parsed) return std::unexpected(parsed.error());
  auto kind = new_field_kind_of(*parsed);
  if (!kind) return std::unexpected(kind.error());
  return form_result(forms::create_field(document, page - 1, rect, *kind, name));
}

std::expected<void, std::string> delete_command(pdf::CosDocument& document, std::string_view name,
                                                std::optional<std::size_t> widget) {
  if (!widget) return form_result(forms::delete_field(document, name));
  if (*widget == 0) return std::unexpected(std::string("widgets are counted from 1"));
  return form_result(forms::delete_widget(document, name, *widget - 1));
}

std::expected<void, std::string> delete_id_command(pdf::CosDocument& document, pdf::CosObjectId id) {
  return form_result(forms::delete_field_by_id(document, id));
}

std::expected<std::uint64_t, std::string> duplicate_command(pdf::CosDocument& document, std::string_view name,
                                                            std::span<const std::uint64_t> pages) {
  auto positions = page_positions(pages);
  if (!positions) return std::unexpected(positions.error());
  return form_result(forms::duplicate_field(document, name, *positions));
}

std::expected<void, std::string> image_command(pdf::CosDocument& document, std::string_view name,
                                               std::string_view file_name, std::span<const std::uint8_t> picture) {
  const forms::FormFields fields = forms::read_form_fields(document);
  const forms::FormField* field = field_named(fields, name);
  if (field == nullptr) return std::unexpected(form_error_text(forms::FormError::no_such_field(std::string(name))));
  if (field->kind != forms::FieldKind::PushButton) {
    return std::unexpected(fmt::format("{} is not a button or image field", name));
  }
  auto inserted = create::insert_image_file(document, file_name, picture);
  if (!inserted) return std::unexpected(inserted.error().message);
  const pdf::SharedObject image = pdf::get_object(document, inserted->id.number, inserted->id.generation);
  const pdf::CosDictionary* dict = image->dictionary_or_stream_dict();
  const auto pixels = [&](const char* key) {
    const std::optional<std::int64_t> v = dict != nullptr ? pdf::dict_get_integer(*dict, key) : std::nullopt;
    return v && *v > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(*v, UINT32_MAX)) : 0u;
  };
  return form_result(forms::set_button_image(document, name, std::nullopt, inserted->id, pixels("Width"),
                                             pixels("Height")));
}

std::expected<void, std::string> js_command(pdf::CosDocument& document, std::string_view name,
                                            const std::optional<std::string>& script) {
  return form_result(forms::edit_document_javascript(document, name, script));
}

std::expected<void, std::string> field_script_command(pdf::CosDocument& document, std::string_view name,
                                                      std::string_view event,
                                                      const std::optional<std::string>& script) {
  if (auto set = forms::set_field_script(document, name, event, script); !set) {
    return std::unexpected(form_error_text(set.error()));
  }
  auto recalculated = forms::recalculate_fields(document, forms::inert_script_host(), nullptr);
  if (!recalculated) return std::unexpected(form_error_text(recalculated.error()));
  return {};
}

std::expected<void, std::string> run_js_command(pdf::CosDocument& document, std::string_view changes_json) {
  auto parsed = parse_json(changes_json, "CHANGES");
  if (!parsed) return std::unexpected(parsed.error());
  auto changes = changes_of(*parsed);
  if (!changes) return std::unexpected(changes.error());
  return form_result(forms::run_javascript(document, *changes, forms::inert_script_host()));
}

std::expected<void, std::string> tabs_command(pdf::CosDocument& document, std::string_view order,
                                              std::span<const std::uint64_t> pages) {
  forms::TabOrder tabs = forms::TabOrder::None;
  if (order == "R") tabs = forms::TabOrder::Row;
  else if (order == "C") tabs = forms::TabOrder::Column;
  else if (order == "S") tabs = forms::TabOrder::Structure;
  else if (order != "none") return std::unexpected(fmt::format("the tab order {} is not R, C, S or none", order));
  auto positions = page_positions(pages);
  if (!positions) return std::unexpected(positions.error());
  return form_result(forms::set_page_tabs(document, *positions, tabs));
}

std::expected<void, std::string> tab_move_command(pdf::CosDocument& document, std::string_view name,
                                                  std::string_view direction) {
  if (direction != "earlier" && direction != "later") {
    return std::unexpected(fmt::format("move {} earlier or later, not {}", name, direction));
  }
  return form_result(forms::set_annotation_order(document, name, direction == "earlier"));
}

std::string passwords_listing(const pdf::CosDocument& document) {
  std::string out;
  for (const forms::FormField& field : forms::collect_filled_password_fields(document)) out += field.full_name + "\n";
  return out;
}

}  // namespace varnosta::forms_tool
