#pragma once

#include "engine/script_log.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "xfa/data_edit.hpp"
#include "xfa/form_inputs.hpp"
#include "xfa/form_objects.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/xfa_form.hpp"
#include "xfa/xml.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The form-script runner: one run over the scripts of an XFA form. No
// script text is executed: the scripts that events and calculations select
// are found in the order of the form and counted as skipped, and the run
// ends with one summary message.
namespace varnosta::engine {

// One script of the form's scripting instance.
struct FormScript {
  std::string node;      // the scripting-object-model path of its node
  std::string activity;  // "change", "exit", "validate", "calculate", "click" ...
  std::string script;
  std::optional<std::string> carried;  // taken from the template, only passed on
  std::uint8_t attribute = 0;
  friend bool operator==(const FormScript&, const FormScript&) = default;
};

// An instanced node as the form object tree gives it: its label, node
// path, value, presence and access; its format picture; its children; the
// template's shared script properties and its kind (Empty for the empty
// root). A page-area occurrence is a child of the root whose label is the
// page area's name and whose path is the occurrence's name.
using InstanceNode = xfa::FormObjectNode;

struct FormInstance {
  InstanceNode root;
  std::vector<FormScript> scripts;
  bool truncated = false;
};

// What the instancing of a part of the form yields.
struct InstancedNodes {
  std::vector<InstanceNode> nodes;  // the last one is the root of the part
  std::vector<FormScript> scripts;
  bool truncated = false;
};

// A field the AcroForm records with its node path.
struct FieldSomEntry {
  std::string path;
  std::string name;
  pdf::CosObjectId id;
};

// Presence and access overrides by node path.
using XfaOverrides = xfa::XfaOverrides;

// One instancing of a form: the root first, then page-area occurrences.
// The object and script limits hold for all of its calls together.
class FormInstancing {
 public:
  virtual ~FormInstancing() = default;
  // A copy of the form's root container, instanced.
  virtual InstancedNodes root() = 0;
  // The page area at `area`, instanced under `name`; nothing once the
  // object limit is reached.
  virtual InstancedNodes page_area(std::size_t area, std::string_view name) = 0;
};

// The XFA model and layout services the runner and the batch's date step
// lean on, behind one seam so that tests can give a form of their own.
class FormScriptServices {
 public:
  virtual ~FormScriptServices() = default;
  // The form's page areas in order, each with its name when it has one.
  virtual std::vector<std::optional<std::string>> page_areas(const xfa::XfaForm& form) const = 0;
  // The page-area name the loaded form holds apart.
  virtual std::optional<std::string> held_apart_area(const xfa::XfaForm& form) const = 0;
  // (node path, fully qualified field name), a later path replacing an
  // earlier one.
  virtual std::vector<std::pair<std::string, std::string>> field_node_paths(const pdf::CosDocument& document) const = 0;
  virtual std::vector<FieldSomEntry> field_som_table(const pdf::CosDocument& document) const = 0;
  virtual XfaOverrides read_overrides(const pdf::CosDocument& document) const = 0;
  // The data of the datasets packet, when the document has one that reads.
  virtual std::optional<xfa::XfaDataNode> read_datasets(const pdf::CosDocument& document) const = 0;
  // Instancing of the form with the document's overrides and data; `data`
  // (when given) and the form outlive the instancing.
  virtual std::unique_ptr<FormInstancing> start_instancing(const xfa::XfaForm& form, const XfaOverrides& overrides,
                                                           const xfa::XfaDataNode* data) const = 0;
  // Lays the form out again and writes it into the document as a static
  // form: the warnings, or the XFA error's text.
  virtual std::expected<std::vector<std::string>, std::string> lay_out_again(pdf::CosDocument& document,
                                                                             const xfa::XfaForm& form) const = 0;
  // The form of a document (none when it cannot be loaded).
  virtual std::shared_ptr<const xfa::XfaForm> load_form(const pdf::CosDocument& document) const = 0;
  // The display picture of the node at the path when it is a date-time
  // field that has one.
  virtual std::optional<std::string> date_field_picture(const xfa::XfaForm& form, std::string_view path) const = 0;
  virtual bool is_date_picture(std::string_view picture) const = 0;
  // The value read with the picture and written back with it; none when it
  // does not read.
  virtual std::optional<std::string> rewrite_date(std::string_view value, std::string_view picture) const = 0;
  // The value read with the first alternative that reads it and written
  // with the first alternative.
  virtual std::optional<std::string> reformat_date_value(std::string_view value,
                                                         const std::vector<std::string>& alternatives) const = 0;
};

// The services as libs/xfa gives them in this build.
const FormScriptServices& xfa_script_services();

// What a caller lends the runner: its script lists (warnings in `console`,
// field slots in `slot_values`, messages in `messages`) and its flags.
struct ScriptRunContext {
  ScriptLists* lists = nullptr;
  std::uint64_t carried = 0;
  std::array<std::uint32_t, 3> writer{};
  std::uint32_t time_factor = 1;
  bool timed_out = false;
  bool scripts_off = false;
};

inline constexpr std::size_t script_message_limit = 100;
inline constexpr std::size_t script_warning_limit = 1000;
inline constexpr std::uint64_t script_run_limit = 2000;
inline constexpr std::uint64_t script_relayout_limit = 50;
inline constexpr std::uint64_t page_area_occurrence_limit = 500;
inline constexpr std::uint64_t instance_object_limit = 200000;

// A field's kind, whether it is a list box that allows several selections,
// its values and its first widget's export value.
struct FieldMapEntry {
  std::uint8_t kind = 0;
  bool multiple = false;
  std::vector<std::string> values;
  std::string export_value;
};

// The data-instance operations a run can hold, in the order they were
// asked.
struct SetDataValue {
  xfa::SomPath path;
  std::string value;
  friend bool operator==(const SetDataValue&, const SetDataValue&) = default;
};
struct SetRowCount {
  xfa::SomPath path;
  std::string element;  // the repeated element's name
  std::uint64_t rows = 0;
  friend bool operator==(const SetRowCount&, const SetRowCount&) = default;
};
struct ClearRows {
  xfa::SomPath path;
  friend bool operator==(const ClearRows&, const ClearRows&) = default;
};
using DataInstanceOp = std::variant<SetDataValue, SetRowCount, ClearRows>;

inline constexpr std::uint64_t data_rows_per_count_limit = 10000;
inline constexpr std::uint64_t data_instances_per_write_limit = 200000;
inline constexpr std::uint64_t data_instance_name_bytes_limit = 134217728;
inline constexpr std::size_t override_entries_limit = 10000;

// The data edits of one instance queue, in queue order, and which limit
// stopped a row count.
struct DataInstancePlan {
  std::vector<xfa::XfaDataEdit> edits;
  std::uint64_t instances = 0;  // rows written
  bool instance_limit = false;
  bool name_limit = false;
};
DataInstancePlan plan_data_instances(const std::vector<DataInstanceOp>& queue);

// One run of one caller; owned by the caller's stack frame.
struct FormScriptRunner {
  pdf::CosDocument* document = nullptr;
  const xfa::XfaForm* form = nullptr;
  ScriptRunContext* context = nullptr;
  const FormScriptServices* services = nullptr;
  std::uint64_t time_budget = 0;  // milliseconds
  std::chrono::steady_clock::time_point start;
  std::uint64_t scripts_run = 0;
  std::uint64_t skipped = 0;
  std::uint64_t relayouts = 0;
  std::uint64_t messages_left_out = 0;
  std::optional<xfa::XfaDataNode> datasets;
  XfaOverrides overrides;
  std::vector<DataInstanceOp> instance_queue;
  std::vector<std::pair<std::uint64_t, std::optional<std::string>>> pending_values;
  std::map<std::string, std::string> value_changes;
  std::optional<std::map<std::string, pdf::CosObjectId>> name_table;
  std::optional<std::map<std::string, std::string>> node_index;
  std::optional<std::map<std::string, FieldMapEntry>> field_map;
  std::optional<FormInstance> instance;
  std::array<std::uint64_t, 3> change_counters{};
  bool relayout_note = false;
  bool relayout_asked = false;
  bool relayout_asked_again = false;
  bool instance_note = false;
  bool overrides_changed = false;
};

FormScriptRunner new_form_script_runner(pdf::CosDocument& document, const xfa::XfaForm& form,
                                        ScriptRunContext& context, std::uint64_t base_milliseconds,
                                        const FormScriptServices& services = xfa_script_services());
// Starts the time budget again: base × the context's time factor, from now.
void restart_time_budget(FormScriptRunner& runner, std::uint64_t base_milliseconds);
const FormInstance& ensure_form_instance(FormScriptRunner& runner);
void release_form_instance(FormScriptRunner& runner);
std::vector<FormScript> scripts_for_event(FormScriptRunner& runner, std::string_view node, std::string_view activity);
std::optional<std::string> run_calculations(FormScriptRunner& runner);
const std::map<std::string, std::string>& form_node_index(FormScriptRunner& runner);
const std::map<std::string, FieldMapEntry>& form_field_map(FormScriptRunner& runner);
std::optional<std::string> relayout_form(FormScriptRunner& runner);
// Writes the data instances, field values and overrides the run holds,
// leaving the queues and maps empty and the flag clear.
std::optional<std::string> write_script_changes(FormScriptRunner& runner);
// Stores the overrides as the AcroForm's VNXfaOverrides (removed when both
// maps are empty); the object layer's failure as its text.
std::optional<std::string> write_xfa_overrides(pdf::CosDocument& document, const XfaOverrides& overrides);
// Whether data instances, pending values or value changes wait.
bool runner_has_work(const FormScriptRunner& runner);
std::variant<std::array<std::uint64_t, 3>, std::string> run_form_scripts(FormScriptRunner&& runner);
void drop_form_script_runner(FormScriptRunner&& runner);
void push_script_message(FormScriptRunner& runner, std::string text);
void append_script_warnings(FormScriptRunner& runner, std::vector<std::string> texts);

// "{}" of the page-area counting step of instancing: the name before "["
// and the index in it; none for a path without one or with a sign other
// than "+".
std::optional<std::pair<std::string, std::uint64_t>> page_area_index(std::string_view path);

}  // namespace varnosta::engine
