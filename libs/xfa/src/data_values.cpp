/*
 * Moves values between a PDF's form fields and its XFA data, in both directions. Towards the data,
 * fields become FieldValue entries, each is given a data path and the text to store, empty
 * duplicates are dropped, and the rest is written as one edit. Towards the fields, the same path
 * lookup finds the data text, which becomes a check, radio or text value. An entry's kind steers
 * both ways: 0 is text and choice, 1 check box, 2 radio group, and 3 is skipped. The template form
 * is optional; without it, names serve as paths.
 */
#include "xfa/data_values.hpp"

#include "xfa/data_dates.hpp"
#include "xfa/data_lookup.hpp"
#include "xfa/data_write.hpp"
#include "xfa/datasets_writer.hpp"
#include "xfa/form_detection.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/packets.hpp"
#include "xfa/xfa_form.hpp"

#include "base/utf8.hpp"
#include "forms/button_appearance.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace varnosta::xfa {
namespace {

// The pointer returned looks into the object that holder keeps, so holder must outlive every use
// of it. Null when the object is neither a dictionary nor a stream.
const pdf::CosDictionary* field_dict(const pdf::CosDocument& document, pdf::CosObjectId id,
                                     pdf::SharedObject& holder) {
  holder = pdf::get_object(document, id.number, id.generation);
  return holder->dictionary_or_stream_dict();
}

// An Opt entry is a string or an array whose first element is the export value: (DE) and [(DE)
// (Germany)] both give DE. Anything else gives nothing, which still takes up its place in the
// caller's list.
std::optional<std::string> opt_entry_text(const pdf::CosDocument& document, const pdf::CosObject& entry) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, entry);
  if (const pdf::CosString* s = resolved->as_string()) return pdf::decode_text_string(s->bytes);
  if (const pdf::CosArray* pair = resolved->as_array(); pair != nullptr && !pair->empty()) {
    const pdf::SharedObject first = pdf::resolve_object(document, pair->front());
    if (const pdf::CosString* s = first->as_string()) return pdf::decode_text_string(s->bytes);
  }
  return std::nullopt;
}

}  // namespace

// Gives the on text and the off text. VNItems of [(Y) (N)] gives Y and N, [(Y)] gives Y and an
// empty text, and a field without the entry gives 1 and an empty text.
std::pair<std::string, std::string> check_box_items(const pdf::CosDocument& document, pdf::CosObjectId field) {
  std::vector<std::string> items;
  pdf::SharedObject holder;
  if (const pdf::CosDictionary* dict = field_dict(document, field, holder)) {
    if (const pdf::CosObject* list = dict->get("VNItems")) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, *list);
      if (const pdf::CosArray* array = resolved->as_array()) {
        for (const pdf::CosObject& item : *array) {
          if (const pdf::CosString* s = item.as_string()) items.push_back(pdf::decode_text_string(s->bytes));
        }
      }
    }
  }
  return {items.empty() ? std::string("1") : items[0], items.size() < 2 ? std::string() : items[1]};
}

// The result holds only kids for which an on state could be read, so it can be shorter than Kids.
// Code that pairs it with template items by position therefore compares the sizes first.
std::vector<WidgetOnState> read_radio_kid_states(const pdf::CosDocument& document, pdf::CosObjectId field) {
  std::vector<WidgetOnState> out;
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = field_dict(document, field, holder);
  if (dict == nullptr) return out;
  pdf::CosArray kids;
  if (const pdf::CosObject* value = dict->get("Kids")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    if (const pdf::CosArray* array = resolved->as_array()) kids = *array;
  } else {
    kids.push_back(pdf::CosObject::reference(field.number, field.generation));
  }
  std::vector<std::optional<std::string>> options;
  bool with_options = false;
  if (const pdf::CosObject* value = dict->get("Opt")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
    // Opt pairs with the kids by position, so a list of another length is ignored as a whole.
    if (const pdf::CosArray* array = resolved->as_array(); array != nullptr && array->size() == kids.size()) {
      for (const pdf::CosObject& entry : *array) options.push_back(opt_entry_text(document, entry));
      with_options = true;
    }
  }
  for (std::size_t i = 0; i < kids.size(); ++i) {
    if (auto state = read_widget_on_state(document, with_options ? &options : nullptr, i, kids[i])) {
      out.push_back(std::move(*state));
    }
  }
  return out;
}

// A member without items adds an empty string, so that index i in the result stays member i.
// Without a form, or when som does not lead to an exclusion group, the result is empty and the
// callers work from the PDF's own entries alone.
std::vector<std::string> exclusion_group_items(const XfaForm* form, std::string_view som) {
  std::vector<std::string> out;
  const TemplateItem* item = form != nullptr ? find_template_field(*form, som) : nullptr;
  const ExclGroupNode* group = item != nullptr ? item->excl_group() : nullptr;
  if (group == nullptr) return out;
  for (const FieldNode& member : group->fields) {
    const std::vector<std::string>& items = data_items(member);
    out.push_back(items.empty() ? std::string() : std::string(base::trim_white_space(items.front())));
  }
  return out;
}

namespace {

// The kids of a radio group, each with the template item of the member at
// its place when the group has as many members as kids: a form written by
// another tool names its buttons' states as it likes (often by place: 0,
// 1, …), and the data holds the members' items.
std::vector<WidgetOnState> radio_kids_with_items(const pdf::CosDocument& document, pdf::CosObjectId field,
                                                 std::span<const std::string> items) {
  std::vector<WidgetOnState> kids = read_radio_kid_states(document, field);
  if (!items.empty() && items.size() == kids.size()) {
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (!items[i].empty()) kids[i].option = items[i];
    }
  }
  return kids;
}

}  // namespace

// The way back from data text to field value: the text is looked up among the items, and the kid
// at the same position gives the value. With items A and B and kids whose states are 0 and 1
// without options, B gives 1. When this returns nothing, field_values_from_data uses the data text
// itself.
std::optional<std::string> radio_value_for_data(const pdf::CosDocument& document, pdf::CosObjectId field,
                                                std::span<const std::string> items, std::string_view text) {
  const std::vector<WidgetOnState> kids = read_radio_kid_states(document, field);
  if (items.empty() || items.size() != kids.size()) return std::nullopt;
  const auto member = std::find(items.begin(), items.end(), text);
  if (member == items.end()) return std::nullopt;
  // What the field's own reading takes for the kid: its export value from
  // Opt, else its state; it must name that kid alone.
  const auto named = [](const WidgetOnState& kid) { return kid.option ? kid.option : kid.on_state; };
  const WidgetOnState& kid = kids[static_cast<std::size_t>(member - items.begin())];
  const std::optional<std::string> value = named(kid);
  if (!value) return std::nullopt;
  if (std::count_if(kids.begin(), kids.end(), [&](const WidgetOnState& k) { return named(k) == value; }) != 1) {
    return std::nullopt;
  }
  return value;
}

// The opposite of radio_value_for_data: finds the kid whose on state is the field's value and
// returns the data text for it. With states 0 and 1 and items A and B, a value of 1 gives B,
// provided that kid has no vn_on.
std::string radio_data_value(const pdf::CosDocument& document, pdf::CosObjectId field,
                             const std::optional<std::string>& value, std::optional<std::size_t> shown,
                             std::span<const std::string> items) {
  if (!value || value->empty() || *value == "Off") return {};
  std::vector<WidgetOnState> kids = radio_kids_with_items(document, field, items);
  // Several kids may have the same on state. Moving the shown one to the front lets the loop meet
  // it first: of four kids with shown at 2, the order becomes 2, 3, 0, 1. An index whose kid has
  // another state changes nothing.
  if (shown && *shown < kids.size() && kids[*shown].on_state == *value) {
    std::rotate(kids.begin(), kids.begin() + static_cast<std::ptrdiff_t>(*shown), kids.end());
  }
  for (const WidgetOnState& kid : kids) {
    if (kid.on_state != *value) continue;
    // vn_on is asked before option because a template item may have replaced option.
    if (kid.vn_on) return *kid.vn_on;
    if (kid.option) return *kid.option;
    break;
  }
  return *value;
}

namespace {

constexpr std::string_view unfollowed_reference_warning =
    "XFA data not written for fields bound by a data reference the writer does not follow";

}  // namespace

// Callers must tell three outcomes apart: a path to use, an empty path for a field with no place
// in the data, and no value for a reference that is not followed. An item that is not a field,
// such as an exclusion group, keeps the path of its name.
std::optional<SomPath> field_data_path(const XfaForm* form, std::string_view som, const XfaDataNode* data) {
  SomPath path = form != nullptr ? resolve_som_path(*form, som) : som_path_from_text(som);
  const TemplateItem* item = form != nullptr && !path.empty() ? find_template_field(*form, som) : nullptr;
  const FieldNode* field = item != nullptr ? item->field() : nullptr;
  if (field == nullptr) return path;
  return field_bound_data_path(*field, std::move(path), data);
}

namespace {

bool has_check_box_items(const pdf::CosDocument& document, pdf::CosObjectId field) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = field_dict(document, field, holder);
  return dict != nullptr && dict->get("VNItems") != nullptr;
}

// The data text of a check box that the engine did not lay out (a static
// form of another tool keeps no VNItems): "1" when checked, as before, the
// template's off item when the form is loaded, and the data's own text
// whenever it already says the same state, so that an unchecked box whose data holds "0" (or "N", "no") keeps
// it instead of becoming empty; an unchecked box whose node the data lacks
// writes nothing.
std::string foreign_check_box_value(const pdf::CosDocument& document, const FieldValue& entry,
                                    std::string_view som, const SomPath& path, const XfaForm* form,
                                    std::optional<std::optional<XfaDataNode>>& data) {
  std::string on = "1";
  std::string off;
  const TemplateItem* item = form != nullptr ? find_template_field(*form, som) : nullptr;
  if (const FieldNode* field = item != nullptr ? item->field() : nullptr) {
    const std::vector<std::string>& items = data_items(*field);
    if (items.size() > 1) off = items[1];
  }
  // The outer optional records that the datasets were read and the inner one whether there were
  // any, so a batch with many such boxes reads them once.
  if (!data) data = read_xfa_datasets(document);
  if (*data) {
    if (const std::optional<std::string> held = data_node_value(**data, path)) {
      // Take held text "no" and an unchecked box: data_value_is_on gives false, which equals
      // entry.on, so "no" is returned unchanged. Had the box been checked, the states would differ
      // and "1" would be written.
      if (data_value_is_on(*held, on) == entry.on) return *held;
      return entry.on ? on : off;
    }
  }
  // No node yet: an unchecked box makes none (boxes that share one node,
  // each with its own on value, leave it to the checked one).
  return entry.on ? on : std::string();
}

}  // namespace

std::vector<XfaDataValue> carry_field_values_to_data(const pdf::CosDocument& document,
                                                     const std::vector<FieldValue>& entries, const XfaForm* form,
                                                     std::vector<std::string>* unfollowed) {
  std::vector<XfaDataValue> out;
  // The data as the file holds it, read when a foreign check box needs it.
  std::optional<std::optional<XfaDataNode>> data;
  for (const FieldValue& entry : entries) {
    if (entry.kind == 3) continue;
    std::string som = field_som_text(document, entry);
    // Passing no data here switches off the lookup of a shared global value, so the path comes
    // from the field's name or reference alone.
    std::optional<SomPath> bound = field_data_path(form, som, nullptr);
    if (!bound) {
      if (unfollowed != nullptr) unfollowed->push_back(entry.name);
      continue;
    }
    SomPath path = std::move(*bound);
    if (path.empty()) continue;
    std::string value;
    if (entry.kind == 1 && !has_check_box_items(document, entry.object)) {
      value = foreign_check_box_value(document, entry, som, path, form, data);
    } else if (entry.kind == 1) {
      auto [on, off] = check_box_items(document, entry.object);
      value = entry.on ? std::move(on) : std::move(off);
    } else if (entry.kind == 2) {
      value = radio_data_value(document, entry.object, entry.value, entry.shown, exclusion_group_items(form, som));
    } else {
      value = entry.value.value_or(std::string());
      // The field shows a date in its script's format while the data may keep another, so the
      // value goes through ISO form. Text that does not parse as a date is carried as it stands.
      if (const auto format = field_af_date_format(document, entry.object)) {
        if (auto iso = parse_date_with_pattern(value, *format)) {
          value = *iso;
          const TemplateItem* item = form != nullptr ? find_template_field(*form, som) : nullptr;
          if (const FieldNode* field = item != nullptr ? item->field() : nullptr) {
            if (const auto picture = date_data_picture_of_field(*field)) {
              std::string shown = format_date_with_picture(*iso, *picture);
              // The template's picture is used only if its text reads back as the same date. A
              // picture of month and year alone would lose the day, so the ISO text stays.
              if (parse_date_with_pattern(shown, *picture) == iso) value = std::move(shown);
            }
          }
        }
      }
    }
    out.push_back({std::move(som), std::move(path), std::move(value), false});
  }
  return out;
}

std::vector<FieldValue> field_data_entries(const forms::FormFields& fields) {
  std::vector<FieldValue> out;
  out.reserve(fields.fields.size());
  for (const forms::FormField& field : fields.fields) {
    FieldValue entry;
    entry.name = field.full_name;
    entry.object = field.id;
    switch (field.kind) {
      case forms::FieldKind::Text:
      case forms::FieldKind::ComboBox:
      case forms::FieldKind::ListBox: {
        entry.kind = 0;
        std::string joined;
        for (std::size_t i = 0; i < field.values.size(); ++i) joined += (i == 0 ? "" : "\n") + field.values[i];
        // A field without values leaves value unset, which differs from one empty value, though
        // carry_field_values_to_data turns both into empty text.
        if (!field.values.empty()) entry.value = std::move(joined);
        break;
      }
      case forms::FieldKind::CheckBox:
        entry.kind = 1;
        entry.on = !field.values.empty() && !field.values[0].empty() && field.values[0] != "Off";
        break;
      case forms::FieldKind::RadioButton:
        entry.kind = 2;
        if (!field.values.empty()) entry.value = field.values[0];
        // Stops at the first widget that is on; radio_data_value uses its index to choose among
        // kids of the same state.
        for (std::size_t i = 0; i < field.widgets.size() && !entry.shown; ++i) {
          if (forms::widget_is_on(field, i)) entry.shown = i;
        }
        break;
      default:
        entry.kind = 3;
        break;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Fields may share one data path, and an empty one must not displace a filled one. With path a
// holding x and an empty text, only x stays. Two passes are needed because the empty copy can come
// first.
void drop_empty_copies(std::vector<XfaDataValue>& values) {
  std::set<std::string> filled;
  for (const XfaDataValue& v : values) {
    if (!v.value.empty()) filled.insert(som_path_text(v.path));
  }
  if (filled.empty()) return;
  // A path that has only empty texts keeps them, so that clearing a field still reaches the data.
  std::erase_if(values, [&filled](const XfaDataValue& v) { return v.value.empty() && filled.contains(som_path_text(v.path)); });
}

std::vector<FieldValue> collect_field_values(const pdf::CosDocument& document) {
  return field_data_entries(forms::read_form_fields(document));
}

// Runs the whole way from the fields to the datasets. writer_record carries state between calls:
// its first number is non-zero once a packet was written, and the other two are that packet's
// object number and generation. Fields whose reference is not followed give a warning, not an
// error.
std::expected<std::vector<std::string>, XfaError> carry_values_to_xfa_data(pdf::CosDocument& document,
                                                                          const XfaForm* form,
                                                                          DatasetsWriterRecord& writer_record) {
  // Without the caller's form the template is loaded here; a template that
  // cannot be loaded leaves the field names as the data paths.
  std::shared_ptr<const XfaForm> loaded;
  if (form == nullptr) {
    if (auto read = load_form_template(document)) {
      loaded = std::move(read->form);
      form = loaded.get();
    }
  }
  std::vector<std::string> unfollowed;
  std::vector<XfaDataValue> values =
      carry_field_values_to_data(document, collect_field_values(document), form, &unfollowed);
  std::vector<std::string> warnings;
  if (!unfollowed.empty()) {
    std::string names;
    for (const std::string& name : unfollowed) names += (names.empty() ? "" : ", ") + name;
    warnings.push_back(fmt::format("{}: {}", unfollowed_reference_warning, names));
  }
  drop_empty_copies(values);
  std::vector<std::vector<XfaDataValue>> lists;
  std::vector<std::optional<SomPath>> removals;
  append_value_edit(values, lists, removals);
  // Nothing to write is a success, and warnings about skipped fields still go back.
  if (lists.empty()) return warnings;
  std::optional<pdf::CosObjectId> keep_in_place;
  if (writer_record[0] != 0) {
    keep_in_place = pdf::CosObjectId{writer_record[1], static_cast<std::uint16_t>(writer_record[2])};
  }
  auto written = write_datasets(document, {ValuesEdit{std::move(lists.front())}}, keep_in_place);
  if (!written) return std::unexpected(XfaError::from_pdf(std::move(written.error())));
  if (written->written) writer_record = {1, written->packet.number, written->packet.generation};
  warnings.insert(warnings.end(), written->warnings.begin(), written->warnings.end());
  return warnings;
}

// The VNSom entry comes first; the field's name stands in when that entry gives no text.
std::string field_som_text(const pdf::CosDocument& document, const FieldValue& entry) {
  pdf::SharedObject holder;
  if (const pdf::CosDictionary* dict = field_dict(document, entry.object, holder)) {
    if (auto som = dict_text_entry(document, *dict, "VNSom")) return *som;
  }
  return entry.name;
}

// Finds the date format by searching the text of the field's format action; the script is not run.
// For AFDate_FormatEx("dd/mm/yyyy") the call is at 0 and the quotes at 16 and 27, so substr(17,
// 10) gives dd/mm/yyyy.
std::optional<std::string> field_af_date_format(const pdf::CosDocument& document, pdf::CosObjectId field) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = field_dict(document, field, holder);
  if (dict == nullptr) return std::nullopt;
  pdf::SharedObject aa_holder;
  const pdf::CosDictionary* aa = pdf::resolve_to_dictionary(document, dict->get("AA"), aa_holder);
  if (aa == nullptr) return std::nullopt;
  pdf::SharedObject f_holder;
  const pdf::CosDictionary* f = pdf::resolve_to_dictionary(document, aa->get("F"), f_holder);
  if (f == nullptr) return std::nullopt;
  const pdf::CosObject* js = f->get("JS");
  if (js == nullptr) return std::nullopt;
  const pdf::SharedObject script_holder = pdf::resolve_object(document, *js);
  const pdf::CosString* script = script_holder->as_string();
  if (script == nullptr) return std::nullopt;
  const std::string text = pdf::decode_text_string(script->bytes);
  const std::size_t call = text.find("AFDate_FormatEx(");
  if (call == std::string::npos) return std::nullopt;
  const std::size_t open = text.find('"', call);
  if (open == std::string::npos) return std::nullopt;
  const std::size_t close = text.find('"', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}

// Walks down the template one step at a time, matching name and index. The first step must name
// the root and is used up by that check, so at least two steps are needed. The item found need not
// be a field, which is why callers test field() or excl_group() for null.
const TemplateItem* find_template_field(const XfaForm& form, std::string_view som_text) {
  const SomPath steps = som_path_from_text(som_text);
  if (steps.size() < 2 || !form.root.properties.name || *form.root.properties.name != steps.front().name) {
    return nullptr;
  }
  const std::vector<TemplateItem>* items = &form.root.children;
  const TemplateItem* last = nullptr;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (items == nullptr) return nullptr;
    const auto child = find_template_child(form, *items, steps[i].name, steps[i].index);
    if (!child) return nullptr;
    last = child->item;
    items = child->children;
  }
  return last;
}

std::optional<std::string> template_date_picture(const XfaForm& form, std::string_view som_text) {
  const TemplateItem* last = find_template_field(form, som_text);
  if (last == nullptr || last->field() == nullptr) return std::nullopt;
  return date_picture_of_field(*last->field());
}

// Gives inputs for the fields whose data node exists and leaves the others out, so a missing node
// is not mistaken for an empty value. Without data the list is empty, while a template that fails
// to load only means that names are used as paths.
std::vector<std::pair<std::string, forms::FieldValueInput>> field_values_from_data(
    const pdf::CosDocument& document, const std::vector<FieldValue>& entries) {
  std::vector<std::pair<std::string, forms::FieldValueInput>> out;
  auto loaded = load_form_template(document);
  const XfaForm* form = loaded ? loaded->form.get() : nullptr;
  auto packets = read_xfa_packets(document);
  if (!packets || !*packets || (*packets)->text.empty()) return out;
  auto list = read_xfa_packet_list(document);
  if (!list || !*list) return out;
  const FormData data = read_form_data(**list);
  if (!data.data) return out;
  for (const FieldValue& entry : entries) {
    if (entry.kind == 3) continue;
    const std::string som = field_som_text(document, entry);
    // Here the data is passed, so a globally bound field with no node of its own can find the
    // shared value.
    const std::optional<SomPath> path = field_data_path(form, som, &*data.data);
    if (!path || path->empty()) continue;
    const std::optional<std::string> current = data_node_value(*data.data, *path);
    if (!current) continue;
    if (entry.kind == 1) {
      out.emplace_back(entry.name,
                       forms::CheckValue{data_value_is_on(*current, check_box_items(document, entry.object).first)});
      continue;
    }
    if (entry.kind == 2) {
      const std::string_view trimmed = base::trim_white_space(*current);
      std::optional<std::string> chosen;
      // Blank data gives a radio value with no choice, which is still an entry and differs from
      // leaving the field out.
      if (!trimmed.empty()) {
        chosen = radio_value_for_data(document, entry.object, exclusion_group_items(form, som), trimmed)
                     .value_or(std::string(trimmed));
      }
      out.emplace_back(entry.name, forms::RadioValue{std::move(chosen)});
      continue;
    }
    const std::optional<std::string> format = field_af_date_format(document, entry.object);
    if (!format) {
      out.emplace_back(entry.name, forms::TextValue{*current});
      continue;
    }
    // Data in the template's date picture is first brought to ISO form, then put into the script's
    // format; without a template picture or a match, the data text goes to the formatter as it is.
    std::string normalised = *current;
    if (form != nullptr) {
      if (const auto picture = template_date_picture(*form, som)) {
        if (auto iso = parse_date_with_pattern(*current, *picture)) normalised = std::move(*iso);
      }
    }
    out.emplace_back(entry.name, forms::TextValue{format_date_with_picture(normalised, *format)});
  }
  return out;
}

}  // namespace varnosta::xfa
