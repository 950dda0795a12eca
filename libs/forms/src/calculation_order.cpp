#include "forms/calculation_order.hpp"

#include "forms/read_form_fields.hpp"

#include <deque>
#include <fmt/format.h>
#include <unordered_map>

#include "base/siphash.hpp"

namespace varnosta::forms {

using pdf::CosArray;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;
using pdf::SharedObject;

namespace {

const CosDictionary* acroform_of(const pdf::CosDocument& document, SharedObject& root, SharedObject& form) {
  const CosDictionary* catalog = pdf::resolve_to_dictionary(document, document.trailer().get("Root"), root);
  return catalog != nullptr ? pdf::resolve_to_dictionary(document, catalog->get("AcroForm"), form) : nullptr;
}

// The dictionary of an entry, resolved and copied; empty for anything else.
CosDictionary resolved_copy(const pdf::CosDocument& document, const CosObject* value) {
  SharedObject holder;
  const CosDictionary* dict = pdf::resolve_to_dictionary(document, value, holder);
  return dict != nullptr ? *dict : CosDictionary{};
}

}  // namespace

CalculationOrder read_calculation_order(const pdf::CosDocument& document, std::span<const FormField> fields) {
  CalculationOrder order;
  std::unordered_map<CosObjectId, std::size_t, pdf::CosObjectIdHash> index_of;
  for (std::size_t i = 0; i < fields.size(); ++i) index_of.emplace(fields[i].id, i);
  std::vector<bool> added(fields.size(), false);
  SharedObject root;
  SharedObject form;
  if (const CosDictionary* acroform = acroform_of(document, root, form)) {
    if (const CosObject* co = acroform->get("CO")) {
      const SharedObject list = pdf::resolve_object(document, *co);
      if (const CosArray* items = list->as_array()) {
        for (const CosObject& item : *items) {
          const CosObjectId* id = item.as_reference();
          if (id == nullptr) {
            order.problems.emplace_back("not a reference");
            continue;
          }
          const auto found = index_of.find(*id);
          if (found == index_of.end()) {
            order.problems.push_back(fmt::format("{} {} R", id->number, id->generation));
            continue;
          }
          const std::size_t index = found->second;
          if (fields[index].scripts.has_calculation() && !added[index]) {
            added[index] = true;
            order.entries.push_back({index, true});
          } else {
            order.problems.push_back(fields[index].full_name);
          }
        }
      }
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].scripts.has_calculation() && !added[i]) order.entries.push_back({i, false});
  }
  return order;
}

std::expected<void, FormError> set_calculation_order(pdf::CosDocument& document, std::span<const std::string> names) {
  const FormFields read = read_form_fields(document);
  const std::vector<FormField>& fields = read.fields;
  const CalculationOrder current = read_calculation_order(document, fields);
  std::unordered_map<std::string_view, std::deque<std::size_t>, base::SipHasher> queues(
      16, base::SipHasher{base::random_sip_key()});
  for (const CalculationEntry& entry : current.entries) queues[fields[entry.field].full_name].push_back(entry.field);
  std::vector<bool> placed(fields.size(), false);
  std::vector<CosObject> order;
  for (const std::string& name : names) {
    const auto found = queues.find(name);
    if (found == queues.end()) {
      for (const FormField& field : fields) {
        if (field.full_name == name) return std::unexpected(FormError::refused(fmt::format("{} has no calculation", name)));
      }
      return std::unexpected(FormError::no_such_field(name));
    }
    if (found->second.empty()) return std::unexpected(FormError::refused(fmt::format("{} is in the order twice", name)));
    const std::size_t index = found->second.front();
    found->second.pop_front();
    placed[index] = true;
    order.push_back(CosObject::reference(fields[index].id.number, fields[index].id.generation));
  }
  for (const CalculationEntry& entry : current.entries) {
    if (placed[entry.field]) continue;
    order.push_back(CosObject::reference(fields[entry.field].id.number, fields[entry.field].id.generation));
  }
  return write_calculation_order(document, std::move(order));
}

std::expected<void, FormError> write_calculation_order(pdf::CosDocument& document, std::vector<CosObject> order) {
  auto acroform_id = default_form_resources(document);
  if (!acroform_id) return std::unexpected(acroform_id.error());
  const SharedObject object = pdf::get_object(document, acroform_id->number, acroform_id->generation);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return std::unexpected(FormError::from_pdf(pdf::PdfError::not_a_dictionary(*acroform_id)));
  CosDictionary copy = *dict;
  if (order.empty()) pdf::dict_remove(copy, "CO");
  else pdf::dict_set(copy, "CO", CosObject::array(std::move(order)));
  if (auto stored = pdf::replace_object(document, acroform_id->number, acroform_id->generation,
                                        CosObject::dictionary(std::move(copy)));
      !stored) {
    return std::unexpected(FormError::from_pdf(stored.error()));
  }
  return {};
}

std::expected<CosObjectId, FormError> default_form_resources(pdf::CosDocument& document) {
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::unexpected(FormError::no_form_fields());
  const SharedObject catalog_object = pdf::get_object(document, root->number, root->generation);
  const CosDictionary* catalog = catalog_object->dictionary_or_stream_dict();
  if (catalog == nullptr) return std::unexpected(FormError::from_pdf(pdf::PdfError::not_a_dictionary(*root)));
  CosObjectId acroform_id;
  SharedObject acroform_object;
  const auto reference = pdf::dict_get_reference(*catalog, "AcroForm");
  if (reference) {
    acroform_object = pdf::get_object(document, reference->number, reference->generation);
  }
  if (reference && acroform_object->dictionary_or_stream_dict() != nullptr) {
    acroform_id = *reference;
  } else {
    CosDictionary direct;
    if (const CosObject* value = catalog->get("AcroForm"); value != nullptr && !reference) {
      if (const CosDictionary* d = value->as_dictionary()) direct = *d;
    }
    acroform_id = pdf::add_new_object(document, CosObject::dictionary(std::move(direct)));
    CosObject changed = *catalog_object;
    CosDictionary* catalog_copy = changed.as_dictionary() != nullptr ? changed.as_dictionary() : &changed.as_stream()->dict;
    pdf::dict_set(*catalog_copy, "AcroForm", CosObject::reference(acroform_id.number, acroform_id.generation));
    if (auto stored = pdf::replace_object(document, root->number, root->generation, std::move(changed)); !stored) {
      return std::unexpected(FormError::from_pdf(stored.error()));
    }
    acroform_object = pdf::get_object(document, acroform_id.number, acroform_id.generation);
  }
  const CosDictionary* acroform_dict = acroform_object->dictionary_or_stream_dict();
  CosDictionary acroform = acroform_dict != nullptr ? *acroform_dict : CosDictionary{};
  if (acroform.get("Fields") == nullptr) pdf::dict_set(acroform, "Fields", CosObject::array({}));
  if (acroform.get("DA") == nullptr) pdf::dict_set(acroform, "DA", CosObject::string(std::string(default_appearance_text)));

  const CosObject* dr_value = acroform.get("DR");
  const std::optional<CosObjectId> dr_ref = dr_value != nullptr ? pdf::dict_get_reference(acroform, "DR") : std::nullopt;
  CosDictionary dr = resolved_copy(document, dr_value);
  const CosObject* font_value = dr.get("Font");
  const std::optional<CosObjectId> font_ref = font_value != nullptr ? pdf::dict_get_reference(dr, "Font") : std::nullopt;
  CosDictionary font = resolved_copy(document, font_value);
  bool changed = false;
  std::vector<std::pair<std::string, CosObject>> moved;
  for (const pdf::DictEntry& entry : font.entries()) {
    if (entry.value.as_dictionary() != nullptr || entry.value.as_stream() != nullptr) {
      moved.emplace_back(entry.key, entry.value);
    }
  }
  for (auto& [key, value] : moved) {
    const CosObjectId id = pdf::add_new_object(document, std::move(value));
    pdf::dict_set(font, key, CosObject::reference(id.number, id.generation));
    changed = true;
  }
  static constexpr std::pair<const char*, const char*> standard[] = {
      {"Helv", "Helvetica"}, {"TiRo", "Times-Roman"}, {"Cour", "Courier"}};
  for (const auto& [name, base_font] : standard) {
    if (font.get(name) != nullptr) continue;
    CosDictionary f;
    pdf::dict_set(f, "Type", CosObject::name("Font"));
    pdf::dict_set(f, "Subtype", CosObject::name("Type1"));
    pdf::dict_set(f, "BaseFont", CosObject::name(base_font));
    pdf::dict_set(f, "Encoding", CosObject::name("WinAnsiEncoding"));
    const CosObjectId id = pdf::add_new_object(document, CosObject::dictionary(std::move(f)));
    pdf::dict_set(font, name, CosObject::reference(id.number, id.generation));
    changed = true;
  }
  if (changed) {
    if (font_ref) pdf::set_object(document, font_ref->number, font_ref->generation, CosObject::dictionary(std::move(font)));
    else pdf::dict_set(dr, "Font", CosObject::dictionary(std::move(font)));
    if (dr_ref) pdf::set_object(document, dr_ref->number, dr_ref->generation, CosObject::dictionary(std::move(dr)));
    else pdf::dict_set(acroform, "DR", CosObject::dictionary(std::move(dr)));
  }
  pdf::set_object(document, acroform_id.number, acroform_id.generation, CosObject::dictionary(std::move(acroform)));
  return acroform_id;
}

}  // namespace varnosta::forms
