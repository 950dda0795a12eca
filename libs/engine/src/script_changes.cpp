// Writing what a run of the form's scripts changed into the document: data
// rows and values into the datasets packet, field values through the
// patch applier, and presence and access overrides into the AcroForm.
#include "engine/form_script_runner.hpp"

#include "base/checked.hpp"
#include "forms/form_error.hpp"
#include "forms/form_fill.hpp"
#include "forms/script_host.hpp"
#include "pdf/text_string.hpp"
#include "xfa/data_values.hpp"
#include "xfa/datasets_writer.hpp"
#include "xfa/xfa_error.hpp"

#include <fmt/format.h>


namespace varnosta::engine {

namespace {

// What one new row of the element under the path adds to the name bytes.
std::uint64_t row_name_cost(const xfa::SomPath& path, std::string_view element) {
  const auto add = base::saturating_add<std::uint64_t>;
  std::uint64_t steps = 0;
  for (const xfa::SomStep& step : path) steps = add(steps, add(step.name.size(), 32));
  const std::uint64_t inner = add(add(element.size(), 32), steps);
  return add(add(base::saturating_mul<std::uint64_t>(3, inner), element.size()), 96);
}

// Gathers the records of one group and the removals between groups in the
// shape the data edits take. The rows of one row count (10,000 at most)
// are handed on as a group of their own, within what the data writer makes
// in one edit.
class EditGroups {
 public:
  void add(xfa::XfaDataValue value) { gathered_.push_back(std::move(value)); }
  void close_group() { flush(); }
  void clear(const xfa::SomPath& path) {
    flush();
    lists_.emplace_back();
    removals_.emplace_back(path);
  }
  std::vector<xfa::XfaDataEdit> take() {
    flush();
    std::vector<xfa::XfaDataEdit> edits;
    for (std::size_t i = 0; i < lists_.size(); ++i) {
      if (!lists_[i].empty()) edits.emplace_back(xfa::ValuesEdit{std::move(lists_[i])});
      if (removals_[i]) edits.emplace_back(xfa::RemoveEdit{std::move(*removals_[i])});
    }
    return edits;
  }

 private:
  void flush() {
    if (gathered_.empty()) return;
    xfa::append_value_edit(gathered_, lists_, removals_);
    gathered_.clear();
  }
  std::vector<xfa::XfaDataValue> gathered_;
  std::vector<std::vector<xfa::XfaDataValue>> lists_;
  std::vector<std::optional<xfa::SomPath>> removals_;
};

std::string step_text(const xfa::SomStep& step) { return fmt::format("{}[{}]", step.name, step.index); }

std::string path_label(const xfa::SomPath& path) {
  std::string out;
  for (const xfa::SomStep& step : path) {
    if (!out.empty()) out += '.';
    out += step_text(step);
  }
  return out;
}

// The AcroForm's VNXfaOverrides: the first 10,000 entries of each map.
pdf::CosDictionary overrides_dictionary(const XfaOverrides& overrides) {
  const auto entries = [](const std::map<std::string, std::string>& map) {
    pdf::CosDictionary dict;
    std::size_t written = 0;
    for (const auto& [path, value] : map) {
      if (written++ == override_entries_limit) break;
      pdf::dict_set_string(dict, path, pdf::encode_text_string(value));
    }
    return dict;
  };
  pdf::CosDictionary out;
  if (!overrides.presence.empty()) pdf::dict_set(out, "Presence", pdf::CosObject::dictionary(entries(overrides.presence)));
  if (!overrides.access.empty()) pdf::dict_set(out, "Access", pdf::CosObject::dictionary(entries(overrides.access)));
  return out;
}

std::string pdf_error_text(pdf::PdfError error) { return xfa::fmt_xfa_error(xfa::XfaError::from_pdf(std::move(error))); }

}  // namespace

DataInstancePlan plan_data_instances(const std::vector<DataInstanceOp>& queue) {
  DataInstancePlan plan;
  EditGroups groups;
  std::map<std::pair<xfa::SomPath, std::string>, std::uint64_t> rows;
  std::uint64_t name_bytes = 0;
  for (const DataInstanceOp& op : queue) {
    if (const auto* set = std::get_if<SetDataValue>(&op)) {
      if (set->path.empty()) continue;
      groups.add(xfa::XfaDataValue{path_label(set->path), set->path, set->value, false});
    } else if (const auto* count = std::get_if<SetRowCount>(&op)) {
      groups.close_group();
      std::uint64_t& have = rows[{count->path, count->element}];
      const std::uint64_t wanted = std::min(count->rows, data_rows_per_count_limit);
      while (have < wanted) {
        if (plan.instances >= data_instances_per_write_limit) {
          plan.instance_limit = true;
          break;
        }
        const std::uint64_t cost = row_name_cost(count->path, count->element);
        if (base::saturating_add(name_bytes, cost) > data_instance_name_bytes_limit) {
          plan.name_limit = true;
          break;
        }
        xfa::SomPath steps = count->path;
        steps.push_back(xfa::SomStep{count->element, have});
        groups.add(xfa::XfaDataValue{step_text(steps.back()), std::move(steps), {}, true});
        have += 1;
        plan.instances += 1;
        name_bytes += cost;
      }
      groups.close_group();
    } else if (const auto* clear = std::get_if<ClearRows>(&op)) {
      rows.clear();
      groups.clear(clear->path);
    }
  }
  plan.edits = groups.take();
  return plan;
}

std::optional<std::string> write_xfa_overrides(pdf::CosDocument& document, const XfaOverrides& overrides) {
  const bool empty = overrides.presence.empty() && overrides.access.empty();
  const pdf::CosObject* root = document.trailer().get("Root");
  const pdf::CosObjectId* catalog_id = root != nullptr ? root->as_reference() : nullptr;
  if (catalog_id == nullptr) return xfa::fmt_xfa_error(xfa::XfaError::with_message("the document has no catalog"));
  std::optional<xfa::AcroFormDict> acroform = xfa::read_acroform_dict(document);
  if (!acroform) {
    // Nothing to take away; overrides for a form without an interactive
    // form dictionary get one held in the catalog.
    if (empty) return std::nullopt;
    acroform = xfa::AcroFormDict{};
  }
  pdf::CosDictionary dict = std::move(acroform->dict);
  if (empty) {
    if (!dict.get("VNXfaOverrides")) return std::nullopt;
    pdf::dict_remove(dict, "VNXfaOverrides");
  } else {
    pdf::dict_set(dict, "VNXfaOverrides", pdf::CosObject::dictionary(overrides_dictionary(overrides)));
  }
  if (acroform->by_reference) {
    if (auto stored = pdf::replace_object(document, acroform->id.number, acroform->id.generation,
                                          pdf::CosObject::dictionary(std::move(dict)));
        !stored) {
      return pdf_error_text(std::move(stored.error()));
    }
    return std::nullopt;
  }
  auto catalog = pdf::get_object_by_id(document, catalog_id->number, catalog_id->generation);
  if (!catalog) return pdf_error_text(std::move(catalog.error()));
  const pdf::CosDictionary* catalog_dict = (*catalog)->as_dictionary();
  if (catalog_dict == nullptr) {
    return xfa::fmt_xfa_error(xfa::XfaError::with_message("the document catalog is not a dictionary"));
  }
  pdf::CosDictionary copy = *catalog_dict;
  pdf::dict_set(copy, "AcroForm", pdf::CosObject::dictionary(std::move(dict)));
  if (auto stored = pdf::replace_object(document, catalog_id->number, catalog_id->generation,
                                        pdf::CosObject::dictionary(std::move(copy)));
      !stored) {
    return pdf_error_text(std::move(stored.error()));
  }
  return std::nullopt;
}

std::optional<std::string> write_script_changes(FormScriptRunner& runner) {
  pdf::CosDocument& document = *runner.document;
  const bool wrote_instances = !runner.instance_queue.empty();
  if (wrote_instances) {
    const std::vector<DataInstanceOp> queue = std::exchange(runner.instance_queue, {});
    DataInstancePlan plan = plan_data_instances(queue);
    std::array<std::uint32_t, 3>& record = runner.context->writer;
    std::optional<pdf::CosObjectId> keep_in_place;
    if (record[0] != 0) keep_in_place = pdf::CosObjectId{record[1], static_cast<std::uint16_t>(record[2])};
    auto written = xfa::write_datasets(document, plan.edits, keep_in_place);
    if (!written) return pdf_error_text(std::move(written.error()));
    std::vector<std::string> warnings = std::move(written->warnings);
    if (plan.instance_limit) {
      warnings.push_back(fmt::format("XFA data instances not written past {}: the rows were added and removed too often",
                                     data_instances_per_write_limit));
    }
    if (plan.name_limit) {
      warnings.push_back(fmt::format(
          "XFA data instances not written past {} bytes of names: the rows were added and removed too often",
          data_instance_name_bytes_limit));
    }
    if (written->written && written->packet.number != 0) {
      record = {1, written->packet.number, written->packet.generation};
    }
    append_script_warnings(runner, std::move(warnings));
  }
  if (!runner.value_changes.empty()) {
    const std::map<std::string, std::string> changes = std::exchange(runner.value_changes, {});
    std::vector<forms::ScriptFieldChange> patches;
    patches.reserve(changes.size());
    for (const auto& [name, value] : changes) {
      forms::ScriptFieldChange change;
      change.name = name;
      change.value = std::vector<std::string>{value};
      patches.push_back(std::move(change));
    }
    if (auto applied = forms::run_javascript(document, patches, forms::inert_script_host()); !applied) {
      return forms::fmt_form_error(applied.error());
    }
    runner.field_map.reset();
  }
  if (runner.overrides_changed) {
    if (auto message = write_xfa_overrides(document, runner.overrides)) return message;
    runner.overrides_changed = false;
  }
  if (wrote_instances) {
    runner.datasets = runner.services->read_datasets(document);
    release_form_instance(runner);
  }
  return std::nullopt;
}

}  // namespace varnosta::engine
