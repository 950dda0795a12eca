// Imported entries into the fields: the fill value each kind of field takes,
// read-only fields opened for the fill and closed again, one reading of the
// fields for the whole list.
#include "base/siphash.hpp"
#include "forms/button_appearance.hpp"
#include "forms/exchange/import.hpp"
#include "forms/form_error.hpp"
#include "forms/form_fill.hpp"
#include "forms/object_writers.hpp"
#include "forms/script_host.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <variant>

namespace varnosta::forms {

namespace {

std::vector<std::string> non_empty(std::span<const std::string> values) {
  std::vector<std::string> out;
  for (const std::string& v : values) {
    if (!v.empty()) out.push_back(v);
  }
  return out;
}

// Writes Ff into the field's own dictionary; false when that could not be
// done.
bool write_flags(pdf::CosDocument& document, pdf::CosObjectId id, std::uint32_t flags) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return false;
  pdf::CosDictionary changed = pdf::clone_dict_entries(*dict);
  pdf::dict_set(changed, "Ff", pdf::CosObject::integer(flags));
  return write_object_dictionary(document, id, std::move(changed)).has_value();
}

}  // namespace

std::optional<FieldValueInput> imported_fill_value(const FormField& field, std::span<const std::string> values) {
  const std::optional<std::string> first = values.empty() ? std::nullopt : std::optional<std::string>(values.front());
  switch (field.kind) {
    case FieldKind::Text:
      return TextValue{first.value_or(std::string())};
    case FieldKind::CheckBox: {
      const ButtonValue state = button_value_of(field, first);
      if (const auto* on = std::get_if<ButtonState>(&state)) return TextValue{on->name};
      return CheckValue{!std::holds_alternative<ButtonOff>(state)};
    }
    case FieldKind::RadioButton:
      if (!first || first->empty() || *first == "Off") return RadioValue{std::nullopt};
      return RadioValue{*first};
    case FieldKind::ComboBox:
      return ChoiceValue{non_empty(values)};
    case FieldKind::ListBox: {
      if ((field.flags & field_flag_multi_select) != 0 && values.size() == 1 &&
          std::none_of(field.options.begin(), field.options.end(),
                       [&](const FieldOption& o) { return o.export_value == values.front(); })) {
        std::vector<std::string> pieces;
        std::string_view rest = values.front();
        for (;;) {
          const std::size_t cut = rest.find(", ");
          pieces.emplace_back(rest.substr(0, cut));
          if (cut == std::string_view::npos) break;
          rest.remove_prefix(cut + 2);
        }
        return ChoiceValue{non_empty(pieces)};
      }
      return ChoiceValue{non_empty(values)};
    }
    case FieldKind::PushButton:
    case FieldKind::Signature:
      return std::nullopt;
  }
  return std::nullopt;
}

void apply_imported_values(pdf::CosDocument& document, std::span<const ImportedEntry> entries,
                           ImportSummary& summary) {
  if (entries.empty()) return;
  // One reading for the whole list, as the file had it before any fill.
  FieldNameIndex index = build_field_name_index(document);
  const ScriptHost& host = inert_script_host();
  bool any_filled = false;
  std::unordered_set<std::string_view, base::SipHasher> unmatched(
      16, base::SipHasher{base::random_sip_key()});
  for (const ImportedEntry& entry : entries) {
    const std::vector<std::size_t>& positions = index.positions_of(entry.name);
    if (positions.empty()) {
      if (unmatched.insert(entry.name).second) summary.unmatched_fields.push_back(entry.name);
      continue;
    }
    const FormField& field = index.fields[positions.front()];
    const std::optional<FieldValueInput> value = imported_fill_value(field, entry.values);
    if (!value) {
      // A push button or a signature field takes no value from data: one
      // the file gives it is told as refused rather than lost unsaid; the
      // empty entries exporters write for such fields say nothing.
      if (!non_empty(entry.values).empty()) summary.refused_fields.push_back(entry.name);
      continue;
    }
    // Imported data fills read-only fields: the bit is lifted for the fill,
    // in each field's own dictionary and in the records the fill reads, and
    // put back afterwards.
    struct Opened {
      std::size_t position;
      std::uint32_t flags;
      std::vector<bool> widgets;
      bool written;
    };
    std::vector<Opened> opened;
    for (std::size_t position : positions) {
      FormField& named = index.fields[position];
      if ((named.flags & field_flag_read_only) == 0) continue;
      Opened o{position, named.flags, {}, write_flags(document, named.id, named.flags & ~field_flag_read_only)};
      named.flags &= ~field_flag_read_only;
      for (FieldWidget& widget : named.widgets) {
        o.widgets.push_back(widget.read_only);
        widget.read_only = false;
      }
      opened.push_back(std::move(o));
    }
    auto set = set_field_values(document, index.fields, positions, entry.name, *value, host);
    for (const Opened& o : opened) {
      FormField& named = index.fields[o.position];
      named.flags = o.flags;
      for (std::size_t i = 0; i < named.widgets.size() && i < o.widgets.size(); ++i) {
        named.widgets[i].read_only = o.widgets[i];
      }
      if (o.written) write_flags(document, named.id, o.flags);
    }
    if (set) {
      ++summary.fields_filled;
      any_filled = true;
    } else {
      summary.refused_fields.push_back(entry.name);
    }
  }
  // The calculated fields follow the new values once, after the whole list.
  if (any_filled) {
    if (auto recalculated = recalculate_fields(document, host, nullptr); !recalculated) {
      summary.warnings.push_back(fmt::format("the calculated fields were not updated: {}",
                                             fmt_form_error(recalculated.error())));
    }
  }
}

}  // namespace varnosta::forms
