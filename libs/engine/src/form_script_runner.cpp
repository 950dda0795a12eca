#include "engine/form_script_runner.hpp"

#include "engine/xfa_bridges.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/text_string.hpp"
#include "xfa/data_dates.hpp"
#include "xfa/form_detection.hpp"
#include "xfa/layout_and_write.hpp"
#include "xfa/packets.hpp"
#include "xfa/template_model.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::engine {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

FormScript script_of(const xfa::FormScriptEntry& entry) {
  return FormScript{entry.path, entry.activity, entry.script, entry.message, entry.is_formcalc ? std::uint8_t{1} : std::uint8_t{0}};
}

// The instancing of the form object tree: one builder for the copied root
// and every page-area occurrence, so that its limits hold for the whole
// form. The copy is owned here; the nodes share its script records.
class TreeInstancing final : public FormInstancing {
 public:
  TreeInstancing(const xfa::XfaForm& form, const XfaOverrides& overrides, const xfa::XfaDataNode* data)
      : top_{xfa::TemplateItem(xfa::clone_container_node(form.root))} {
    builder_.form = &form;
    builder_.overrides = overrides;
    builder_.data = data;
    xfa::index_copied_root(builder_, *top_.front().subform());
  }

  InstancedNodes root() override { return take(xfa::build_form_object_tree(builder_, top_, "", 0)); }

  InstancedNodes page_area(std::size_t area, std::string_view name) override {
    const xfa::ContainerNode& root = *top_.front().subform();
    if (!root.page_areas || area >= root.page_areas->size()) return {};
    if (builder_.object_count >= xfa::max_form_objects) {
      builder_.truncated = true;
      return take({});
    }
    builder_.object_count += 1;
    xfa::FormObjectNode node = xfa::new_empty_form_object();
    node.kind = xfa::FormObjectKind::Area;
    node.path = std::string(name);
    node.children = xfa::build_form_object_tree(builder_, (*root.page_areas)[area].children, name, 1);
    node.max = 1;
    node.min = 1;
    std::vector<xfa::FormObjectNode> nodes;
    nodes.push_back(std::move(node));
    return take(std::move(nodes));
  }

 private:
  InstancedNodes take(std::vector<xfa::FormObjectNode> nodes) {
    InstancedNodes out;
    out.nodes = std::move(nodes);
    for (std::size_t i = handed_out_; i < builder_.scripts.size(); ++i) out.scripts.push_back(script_of(builder_.scripts[i]));
    handed_out_ = builder_.scripts.size();
    out.truncated = builder_.truncated;
    return out;
  }

  std::vector<xfa::TemplateItem> top_;
  xfa::FormObjectTreeBuilder builder_;
  std::size_t handed_out_ = 0;
};

// The services of this build, over the XFA model and layout.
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
  // Sorted by node path, so that a name with two paths finds the same one
  // every time.
  std::vector<std::pair<std::string, std::string>> field_node_paths(const pdf::CosDocument& document) const override {
    const xfa::FieldSomMap map = xfa::read_field_som_map(document);
    std::vector<std::pair<std::string, std::string>> out(map.begin(), map.end());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<FieldSomEntry> field_som_table(const pdf::CosDocument& document) const override {
    std::vector<FieldSomEntry> out;
    for (const forms::FormField& field : forms::read_form_fields(document).fields) {
      SharedObject holder = pdf::get_object(document, field.id.number, field.id.generation);
      const CosDictionary* dict = holder->dictionary_or_stream_dict();
      if (dict == nullptr) continue;
      const CosObject* som = dict->get("VNSom");
      if (som == nullptr) continue;
      const SharedObject text = pdf::resolve_object(document, *som);
      if (text->as_string() == nullptr) continue;
      out.push_back({pdf::decode_text_string(text->as_string()->bytes), field.full_name, field.id});
    }
    return out;
  }
  XfaOverrides read_overrides(const pdf::CosDocument& document) const override {
    return xfa::read_xfa_overrides(document);
  }
  std::optional<xfa::XfaDataNode> read_datasets(const pdf::CosDocument& document) const override {
    auto packets = xfa::read_xfa_packet_list(document);
    if (!packets || !*packets) return std::nullopt;
    return xfa::read_form_data(**packets).data;
  }
  std::unique_ptr<FormInstancing> start_instancing(const xfa::XfaForm& form, const XfaOverrides& overrides,
                                                   const xfa::XfaDataNode* data) const override {
    return std::make_unique<TreeInstancing>(form, overrides, data);
  }
  std::expected<std::vector<std::string>, std::string> lay_out_again(pdf::CosDocument& document,
                                                                     const xfa::XfaForm& form) const override {
    auto report = xfa::layout_and_write(document, form);
    if (!report) return std::unexpected(xfa::fmt_xfa_error(report.error()));
    return std::move(report->warnings);
  }
  std::shared_ptr<const xfa::XfaForm> load_form(const pdf::CosDocument& document) const override {
    auto loaded = xfa::load_form_template(document);
    if (!loaded) return nullptr;
    return loaded->form;
  }
  // A date-time field's display picture.
  std::optional<std::string> date_field_picture(const xfa::XfaForm& form, std::string_view path) const override {
    for (const xfa::ObjectSomPath& object : xfa::list_object_som_paths(form)) {
      if (object.path != path || object.field == nullptr) continue;
      if (object.field->ui_kind != xfa::UiKind::DateTime) return std::nullopt;
      return object.field->format_picture;
    }
    return std::nullopt;
  }
  // A date picture whose pattern reads.
  bool is_date_picture(std::string_view picture) const override {
    return xfa::is_date_picture(picture) && xfa::normalise_date_picture(picture).has_value();
  }
  std::optional<std::string> rewrite_date(std::string_view value, std::string_view picture) const override {
    const std::optional<std::string> pattern = xfa::normalise_date_picture(picture);
    if (!pattern) return std::nullopt;
    const std::optional<std::string> iso = xfa::parse_date_exact(value, *pattern);
    if (!iso) return std::nullopt;
    return xfa::format_date_with_picture(*iso, *pattern);
  }
  std::optional<std::string> reformat_date_value(std::string_view value,
                                                 const std::vector<std::string>& alternatives) const override {
    if (alternatives.empty()) return std::nullopt;
    const std::optional<std::string> output = xfa::normalise_date_picture(alternatives.front());
    if (!output) return std::nullopt;
    return xfa::reformat_date_value(alternatives, value, *output);
  }
};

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
  const std::unique_ptr<FormInstancing> instancing =
      services.start_instancing(form, runner.overrides, runner.datasets ? &*runner.datasets : nullptr);
  InstancedNodes root = instancing->root();
  instance.root = root.nodes.empty() ? xfa::new_empty_form_object() : std::move(root.nodes.back());
  instance.scripts = std::move(root.scripts);
  instance.truncated = root.truncated;
  for (std::size_t a = 0; a < areas.size(); ++a) {
    const std::size_t sharing = areas[a] ? static_cast<std::size_t>(std::count(areas.begin(), areas.end(), areas[a])) : 0;
    const std::uint64_t count = (sharing == 1 && counts[a] > 0) ? counts[a] : 1;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::string name = areas[a] ? fmt::format("{}[{}]", *areas[a], i) : fmt::format("#pageArea[{}]", i);
      InstancedNodes occurrence = instancing->page_area(a, name);
      for (FormScript& script : occurrence.scripts) instance.scripts.push_back(std::move(script));
      instance.truncated = instance.truncated || occurrence.truncated;
      if (occurrence.nodes.empty()) break;
      InstanceNode child = std::move(occurrence.nodes.back());
      child.label = areas[a].value_or("#pageArea");
      child.path = name;
      child.presence = "visible";
      child.access = "open";
      instance.root.children.push_back(std::move(child));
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
  if (runner.relayouts >= script_relayout_limit) {
    if (!runner.relayout_note) {
      runner.relayout_note = true;
      push_script_message(runner, fmt::format("The form's scripts asked to lay it out again more than {} times; the "
                                              "form is laid out once more when they finish",
                                              script_relayout_limit));
    }
    return std::nullopt;
  }
  runner.relayouts += 1;
  if (auto message = write_script_changes(runner)) return message;
  runner.relayout_asked_again = false;
  auto laid = runner.services->lay_out_again(*runner.document, *runner.form);
  if (!laid) return std::move(laid.error());
  append_script_warnings(runner, std::move(*laid));
  if (auto message = refresh_field_appearances(*runner.document)) return message;
  append_script_warnings(runner, undrawable_char_warnings(*runner.document));
  // The name table is filled again with the next node index.
  runner.node_index.reset();
  runner.name_table.reset();
  runner.field_map.reset();
  release_form_instance(runner);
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
  if (auto message = write_script_changes(runner)) return *message;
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
