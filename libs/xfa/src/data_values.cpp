#include "xfa/data_values.hpp"

#include "xfa/data_dates.hpp"
#include "xfa/data_lookup.hpp"
#include "xfa/data_write.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/packets.hpp"
#include "xfa/xfa_form.hpp"

#include "base/utf8.hpp"
#include "pdf/text_string.hpp"

namespace varnosta::xfa {
namespace {

const pdf::CosDictionary* field_dict(const pdf::CosDocument& document, pdf::CosObjectId id,
                                     pdf::SharedObject& holder) {
  holder = pdf::get_object(document, id.number, id.generation);
  return holder->dictionary_or_stream_dict();
}

// The first text-string element of VNItems, or "1".
std::string check_box_on_value(const pdf::CosDocument& document, pdf::CosObjectId id) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = field_dict(document, id, holder);
  if (dict == nullptr) return "1";
  const pdf::CosObject* items = dict->get("VNItems");
  if (items == nullptr) return "1";
  const pdf::SharedObject list = pdf::resolve_object(document, *items);
  if (const pdf::CosArray* array = list->as_array()) {
    for (const pdf::CosObject& item : *array) {
      if (const pdf::CosString* s = item.as_string()) return pdf::decode_text_string(s->bytes);
    }
  }
  return "1";
}

}  // namespace

std::string field_som_text(const pdf::CosDocument& document, const FieldDataEntry& entry) {
  pdf::SharedObject holder;
  if (const pdf::CosDictionary* dict = field_dict(document, entry.object, holder)) {
    if (auto som = dict_text_entry(document, *dict, "VNSom")) return *som;
  }
  return entry.name;
}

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

std::optional<std::string> template_date_picture(const XfaForm& form, std::string_view som_text) {
  const SomPath steps = som_path_from_text(som_text);
  if (steps.size() < 2 || !form.root.properties.name || *form.root.properties.name != steps.front().name) {
    return std::nullopt;
  }
  const std::vector<TemplateItem>* items = &form.root.children;
  const TemplateItem* last = nullptr;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (items == nullptr) return std::nullopt;
    const auto child = find_template_child(form, *items, steps[i].name, steps[i].index);
    if (!child) return std::nullopt;
    last = child->item;
    items = child->children;
  }
  if (last == nullptr || last->field() == nullptr) return std::nullopt;
  return date_picture_of_field(*last->field());
}

std::vector<std::pair<std::string, forms::FieldValueInput>> field_values_from_data(
    const pdf::CosDocument& document, const std::vector<FieldDataEntry>& entries) {
  std::vector<std::pair<std::string, forms::FieldValueInput>> out;
  auto loaded = load_form_template(document);
  const XfaForm* form = loaded ? loaded->form.get() : nullptr;
  auto packets = read_xfa_packets(document);
  if (!packets || !*packets || (*packets)->text.empty()) return out;
  auto list = read_xfa_packet_list(document);
  if (!list || !*list) return out;
  const FormData data = read_form_data(**list);
  if (!data.data) return out;
  for (const FieldDataEntry& entry : entries) {
    if (entry.kind == 3) continue;
    const std::string som = field_som_text(document, entry);
    const SomPath path = form != nullptr ? resolve_som_path(*form, som) : som_path_from_text(som);
    if (path.empty()) continue;
    const std::optional<std::string> current = data_node_value(*data.data, path);
    if (!current) continue;
    if (entry.kind == 1) {
      out.emplace_back(entry.name,
                       forms::CheckValue{data_value_is_on(*current, check_box_on_value(document, entry.object))});
      continue;
    }
    if (entry.kind == 2) {
      const std::string_view trimmed = base::trim_white_space(*current);
      out.emplace_back(entry.name, forms::RadioValue{trimmed.empty() ? std::nullopt
                                                                     : std::optional<std::string>(trimmed)});
      continue;
    }
    const std::optional<std::string> format = field_af_date_format(document, entry.object);
    if (!format) {
      out.emplace_back(entry.name, forms::TextValue{*current});
      continue;
    }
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
