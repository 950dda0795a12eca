#include "engine/form_script_runner.hpp"

#include "forms/read_form_fields.hpp"
#include "pdf/text_string.hpp"
#include "xfa/template_model.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::engine {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

// The services of this build: the page areas come from the loaded
// template; reading the AcroForm's node paths, overrides and datasets,
// instancing and XFA dates are the XFA model's and answer nothing yet.
class BuildServices final : public FormScriptServices {
 public:
  std::vector<std::optional<std::string>> page_areas(const xfa::XfaForm& form) const override {
    std::vector<std::optional<std::string>> out;
    if (form.root.page_areas) {
      for (const xfa::PageArea& area : *form.root.page_areas) out.push_back(area.name);
    }
    return out;
  }
  std::optional<std::string> held_apart_area(const xfa::XfaForm&) const override { return std::nullopt; }
  std::vector<std::pair<std::string, std::string>> field_node_paths(const pdf::CosDocument&) const override {
    return {};
  }
  std::vector<FieldSomEntry> field_som_table(const pdf::CosDocument&) const override { return {}; }
  XfaOverrides read_overrides(const pdf::CosDocument&) const override { return {}; }
  std::optional<std::string> read_datasets(const pdf::CosDocument&) const override { return std::nullopt; }
  InstancedNodes instance_root(const xfa::XfaForm&) const override { return {}; }
  InstancedNodes instance_page_area(const xfa::XfaForm&, std::size_t, std::string_view) const override { return {}; }
  std::shared_ptr<const xfa::XfaForm> load_form(const pdf::CosDocument& document) const override {
    auto loaded = xfa::load_form_template(document);
    if (!loaded) return nullptr;
    return loaded->form;
  }
  std::optional<std::string> date_field_picture(const xfa::XfaForm&, std::string_view) const override {
    return std::nullopt;
  }
  bool is_date_picture(std::string_view) const override { return false; }
  std::optional<std::string> rewrite_date(std::string_view, std::string_view) const override { return std::nullopt; }
  std::optional<std::string> reformat_date_value(std::string_view, const std::vector<std::string>&) const override {
    return std::nullopt;
  }
};

InstanceNode empty_root() {
  InstanceNode root;
  root.shared = std::make_shared<const int>(0);
  root.kind = 5;
  return root;
}

// The page-area names of the first 500 kids of the page tree's root.
std::vector<std::string> page_area_names_of_pages(const pdf::CosDocument& document) {
  std::vector<std::string> names;
  SharedObject root_holder;
  SharedObject pages_holder;
  const CosDictionary* catalog = pdf::resolve_to_dictionary(document, document.trailer().get("Root"), root_holder);
  if (catalog == nullptr) return names;
  const CosDictionary* pages = pdf::resolve_to_dictionary(document, catalog->get("Pages"), pages_holder);
  if (pages == nullptr || pages->get("Kids") == nullptr) return names;
  const SharedObject kids = pdf::resolve_object(document, *pages->get("Kids"));
  const pdf::CosArray* items = kids->as_array();
  if (items == nullptr) return names;
  std::size_t taken = 0;
  for (const CosObject& item : *items) {
    if (item.as_reference() == nullptr) continue;
    if (++taken > page_area_occurrence_limit) break;
    const SharedObject kid = pdf::resolve_object(document, item);
    const CosDictionary* dict = kid->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const CosObject* area = dict->get("VNXfaArea");
    if (area == nullptr || area->as_string() == nullptr) continue;
    names.push_back(pdf::decode_text_string(area->as_string()->bytes));
  }
  return names;
}

}  // namespace

const FormScriptServices& xfa_script_services() {
  static const BuildServices services;
  return services;
}

std::optional<std::pair<std::string, std::uint64_t>> page_area_index(std::string_view path) {
  const std::size_t open = path.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = path.find(']', open);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view digits = path.substr(open + 1, close - open - 1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::uint64_t index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return std::pair{std::string(path.substr(0, open)), index};
}

FormScriptRunner new_form_script_runner(pdf::CosDocument& document, const xfa::XfaForm& form,
                                        ScriptRunContext& context, std::uint64_t base_milliseconds,
                                        const FormScriptServices& services) {
  FormScriptRunner runner;
  runner.document = &document;
  runner.form = &form;
  runner.context = &context;
  runner.services = &services;
  runner.overrides = services.read_overrides(document);
  runner.datasets = services.read_datasets(document);
  restart_time_budget(runner, base_milliseconds);
  return runner;
}

void restart_time_budget(FormScriptRunner& runner, std::uint64_t base_milliseconds) {
  runner.time_budget = base_milliseconds * std::max<std::uint32_t>(runner.context->time_factor, 1);
  runner.start = std::chrono::steady_clock::now();
}

const FormInstance& ensure_form_instance(FormScriptRunner& runner) {
  if (runner.instance) return *runner.instance;
  const FormScriptServices& services = *runner.services;
  const xfa::XfaForm& form = *runner.form;
  const std::vector<std::optional<std::string>> areas = services.page_areas(form);
  const std::optional<std::string> apart = services.held_apart_area(form);
  std::vector<std::uint64_t> counts(areas.size(), 0);
  const auto first_area = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < areas.size(); ++i) {
      if (areas[i] && *areas[i] == name) return i;
    }
    return std::nullopt;
  };
  if (!areas.empty()) {
    for (const std::string& name : page_area_names_of_pages(*runner.document)) {
      if (apart && name == *apart) continue;
      if (const auto at = first_area(name)) counts[*at] = std::min(counts[*at] + 1, page_area_occurrence_limit);
    }
    for (const auto& [path, field_name] : services.field_node_paths(*runner.document)) {
      const auto index = page_area_index(path);
      if (!index || (apart && index->first == *apart)) continue;
      if (const auto at = first_area(index->first)) {
        counts[*at] = std::min(std::max(counts[*at], index->second + 1), page_area_occurrence_limit);
      }
    }
  }
  FormInstance instance;
  InstancedNodes root = services.instance_root(form);
  instance.root = root.nodes.empty() ? empty_root() : std::move(root.nodes.back());
  instance.scripts = std::move(root.scripts);
  instance.truncated = root.truncated;
  for (std::size_t a = 0; a < areas.size(); ++a) {
    const std::size_t sharing = areas[a] ? static_cast<std::size_t>(std::count(areas.begin(), areas.end(), areas[a])) : 0;
    const std::uint64_t count = (sharing == 1 && counts[a] > 0) ? counts[a] : 1;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::string name = areas[a] ? fmt::format("{}[{}]", *areas[a], i) : fmt::format("#pageArea[{}]", i);
      InstancedNodes occurrence = services.instance_page_area(form, a, name);
      if (occurrence.nodes.empty()) break;
      InstanceNode child = std::move(occurrence.nodes.back());
      child.texts = {name, name, "visible", "open", areas[a].value_or("#pageArea")};
      instance.root.children.push_back(std::move(child));
      for (FormScript& script : occurrence.scripts) instance.scripts.push_back(std::move(script));
      instance.truncated = instance.truncated || occurrence.truncated;
    }
  }
  if (instance.truncated && !runner.instance_note) {
    runner.instance_note = true;
    push_script_message(runner, fmt::format("The form has more than {} objects or 20000 scripted events; its "
                                            "scripts see only the first ones",
                                            instance_object_limit));
  }
  runner.instance = std::move(instance);
  return *runner.instance;
}

void release_form_instance(FormScriptRunner& runner) { runner.instance.reset(); }

std::vector<FormScript> scripts_for_event(FormScriptRunner& runner, std::string_view node, std::string_view activity) {
  std::vector<FormScript> out;
  for (const FormScript& script : ensure_form_instance(runner).scripts) {
    if (script.node == node && script.activity == activity) out.push_back(script);
  }
  return out;
}

std::optional<std::string> run_calculations(FormScriptRunner& runner) {
  const FormInstance& instance = ensure_form_instance(runner);
  runner.skipped += static_cast<std::uint64_t>(std::count_if(
      instance.scripts.begin(), instance.scripts.end(), [](const FormScript& s) { return s.activity == "calculate"; }));
  return std::nullopt;
}

const std::map<std::string, std::string>& form_node_index(FormScriptRunner& runner) {
  if (!runner.node_index) {
    std::map<std::string, std::string> index;
    std::map<std::string, pdf::CosObjectId> names;
    for (const FieldSomEntry& entry : runner.services->field_som_table(*runner.document)) {
      index[entry.path] = entry.name;
      names[entry.path] = entry.id;
    }
    runner.node_index = std::move(index);
    runner.name_table = std::move(names);
  }
  return *runner.node_index;
}

const std::map<std::string, FieldMapEntry>& form_field_map(FormScriptRunner& runner) {
  if (!runner.field_map) {
    std::map<std::string, FieldMapEntry> map;
    for (const forms::FormField& field : forms::read_form_fields(*runner.document).fields) {
      FieldMapEntry entry;
      entry.kind = static_cast<std::uint8_t>(field.kind);
      entry.multiple = field.kind == forms::FieldKind::ListBox && (field.flags & forms::field_flag_multi_select) != 0;
      entry.values = field.values;
      entry.export_value = field.widgets.empty() ? "1" : field.widgets.front().on_state.value_or("1");
      map[field.full_name] = std::move(entry);
    }
    runner.field_map = std::move(map);
  }
  return *runner.field_map;
}

std::optional<std::string> relayout_form(FormScriptRunner& runner) {
  if (runner.relayouts >= script_relayout_limit) return std::nullopt;
  runner.relayouts += 1;
  // A new layout is the XFA layout's; what the scripts would lay out again
  // reaches the runner only through its queues, which nothing fills here.
  release_form_instance(runner);
  runner.name_table.reset();
  runner.node_index.reset();
  runner.field_map.reset();
  return std::nullopt;
}

bool runner_has_work(const FormScriptRunner& runner) {
  return !runner.instance_queue.empty() || !runner.pending_values.empty() || !runner.value_changes.empty();
}

void push_script_message(FormScriptRunner& runner, std::string text) {
  if (runner.context->lists->messages.size() < script_message_limit) {
    runner.context->lists->messages.push_back(std::move(text));
  } else {
    runner.messages_left_out += 1;
  }
}

void append_script_warnings(FormScriptRunner& runner, std::vector<std::string> texts) {
  for (std::string& text : texts) {
    if (runner.context->lists->console.size() < script_warning_limit) {
      runner.context->lists->console.push_back(std::move(text));
    } else {
      runner.messages_left_out += 1;
    }
  }
}

std::variant<std::array<std::uint64_t, 3>, std::string> run_form_scripts(FormScriptRunner&& taken) {
  FormScriptRunner runner = std::move(taken);
  if (runner.relayout_note || runner.relayout_asked) {
    runner.relayouts = 0;
    runner.relayout_note = false;
    runner.relayout_asked = false;
    if (auto message = relayout_form(runner)) return *message;
  }
  if (!runner.instance_queue.empty() || !runner.value_changes.empty() || runner.overrides_changed) {
    return std::string("writing form script changes into the XFA data is not available in this build");
  }
  if (!runner.pending_values.empty()) {
    form_node_index(runner);
    std::vector<FieldSlotValue>& slots = runner.context->lists->slot_values;
    for (std::size_t i = runner.pending_values.size(); i-- > 0;) {
      const auto& [slot, path] = runner.pending_values[i];
      if (slot >= slots.size()) continue;
      const auto name = path ? runner.node_index->find(*path) : runner.node_index->end();
      const auto id = path ? runner.name_table->find(*path) : runner.name_table->end();
      if (path && name != runner.node_index->end() && id != runner.name_table->end()) {
        slots[slot] = FieldSlotValue{name->second, id->second.text()};
      } else {
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(slot));
      }
    }
  }
  if (runner.skipped != 0) {
    std::string reason;
    if (runner.context->timed_out) {
      reason = "one ran too long";
    } else if (runner.scripts_run >= script_run_limit) {
      reason = fmt::format("more than {} scripts ran", script_run_limit);
    } else {
      reason = fmt::format("the scripts took more than {} seconds", runner.time_budget / 1000);
    }
    runner.context->lists->messages.push_back(
        fmt::format("The form's scripts were stopped: {}; {} more were skipped", reason, runner.skipped));
  }
  if (runner.messages_left_out != 0) {
    runner.context->lists->messages.push_back(fmt::format(
        "The form's scripts produced too much output; {} more messages were left out", runner.messages_left_out));
  }
  return runner.change_counters;
}

void drop_form_script_runner(FormScriptRunner&& taken) {
  FormScriptRunner runner = std::move(taken);
  release_form_instance(runner);
}

}  // namespace varnosta::engine
