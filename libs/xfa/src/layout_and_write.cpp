/*
 * Lays out a form with its data and writes the result into the document as pages and fields,
 * replacing the fields of an earlier run. Packets, data, layout and catalog are checked first, so
 * a failure there comes before write_form_pages. The old fields are noted before the new pages are
 * written and taken out afterwards. Separate lookups by SOM text answer questions about the form
 * itself and need no document.
 */
#include "xfa/layout_and_write.hpp"

#include "forms/object_writers.hpp"
#include "xfa/data_values.hpp"
#include "xfa/form_inputs.hpp"
#include "xfa/form_keys.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/packets.hpp"
#include "xfa/xfa_form.hpp"

#include <optional>
#include <utility>

namespace varnosta::xfa {
namespace {

constexpr std::string_view no_pages_detail = "the template laid out to no pages";

// Whether the document changed or added the object since it was opened:
// only those are deleted, objects of the file are only unlinked.
bool added_since_opening(const pdf::CosDocument& document, pdf::CosObjectId id) {
  return document.objects().contains(id.number);
}

void delete_added_object(pdf::CosDocument& document, pdf::CosObjectId id) {
  if (added_since_opening(document, id)) pdf::delete_object(document, id.number, id.generation);
}

bool is_generated_field(const pdf::CosDictionary& dict) {
  return pdf::dict_find(dict, keys::som) || pdf::dict_find(dict, keys::node);
}

bool is_signature(const pdf::CosDictionary& dict) { return pdf::dict_get_name(dict, "FT") == "Sig"; }

// The ids of the top-level fields an earlier layout wrote.
CosObjectIdSet stale_field_ids(const pdf::CosDocument& document) {
  CosObjectIdSet ids;
  for (const pdf::CosObject& element : read_acroform_fields(document)) {
    const pdf::CosObjectId* id = element.as_reference();
    // Elements written directly in the array have no id to remember, so they are not taken for
    // stale.
    if (id == nullptr) continue;
    const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict != nullptr && is_generated_field(*dict)) ids.insert(*id);
  }
  return ids;
}

// The field list is stored before objects are deleted, so a failed store returns with the old
// objects still there. An AcroForm that is an object of its own is rewritten under its id;
// otherwise it is stored through the catalog.
std::expected<void, XfaError> drop_stale_fields(pdf::CosDocument& document, const CosObjectIdSet& stale,
                                                pdf::CosObjectId catalog) {
  std::optional<AcroFormDict> acroform = read_acroform_dict(document);
  if (!acroform) return {};
  pdf::dict_set(acroform->dict, "Fields",
                pdf::CosObject::array(remove_field_references(read_acroform_fields(document), stale)));
  auto stored = acroform->by_reference
                    ? forms::write_object_dictionary(document, acroform->id, std::move(acroform->dict))
                    : forms::set_catalog_acroform(document, catalog, std::move(acroform->dict));
  if (!stored) return std::unexpected(XfaError::from_pdf(std::move(stored.error())));

  for (const pdf::CosObjectId& id : stale) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosDictionary* field = object->dictionary_or_stream_dict();
    // Signature fields stay, and so do the field-tree nodes the new output
    // carries on.
    if (field == nullptr || is_signature(*field) || pdf::dict_find(*field, keys::node)) continue;
    delete_normal_appearance(document, *field);
    // Declared outside the if because kids points into what it holds during the whole loop.
    pdf::SharedObject kids_holder;
    if (const pdf::CosObject* kids_value = field->get("Kids")) {
      kids_holder = pdf::resolve_object(document, *kids_value);
    }
    if (const pdf::CosArray* kids = kids_holder ? kids_holder->as_array() : nullptr) {
      for (const pdf::CosObject& kid : *kids) {
        const pdf::CosObjectId* kid_id = kid.as_reference();
        if (kid_id == nullptr) continue;
        const pdf::SharedObject kid_object = pdf::get_object(document, kid_id->number, kid_id->generation);
        const pdf::CosDictionary* kid_dict = kid_object->dictionary_or_stream_dict();
        // Kids get the same exemptions as their parent, judged by their own dictionary. The walk
        // goes one level deep.
        if (kid_dict != nullptr && (is_signature(*kid_dict) || pdf::dict_find(*kid_dict, keys::node))) continue;
        if (kid_dict != nullptr) delete_normal_appearance(document, *kid_dict);
        delete_added_object(document, *kid_id);
      }
    }
    delete_added_object(document, id);
  }
  return {};
}

}  // namespace

// Returns clones, so callers can change the document while they walk the list. A missing AcroForm,
// a missing Fields entry or a Fields value that isn't an array gives an empty list.
pdf::CosArray read_acroform_fields(const pdf::CosDocument& document) {
  const std::optional<AcroFormDict> acroform = read_acroform_dict(document);
  if (!acroform) return {};
  const pdf::CosObject* fields = acroform->dict.get("Fields");
  if (fields == nullptr) return {};
  const pdf::SharedObject resolved = pdf::resolve_object(document, *fields);
  const pdf::CosArray* array = resolved->as_array();
  return array == nullptr ? pdf::CosArray{} : pdf::clone_objects(*array);
}

// Compares whole ids and keeps the order: 5 0 R, 7 0 R, 9 0 R with 7 0 in ids leaves 5 0 R and 9 0
// R. Direct elements are kept.
pdf::CosArray remove_field_references(const pdf::CosArray& elements, const CosObjectIdSet& ids) {
  pdf::CosArray out;
  out.reserve(elements.size());
  for (const pdf::CosObject& element : elements) {
    const pdf::CosObjectId* id = element.as_reference();
    if (id != nullptr && ids.contains(*id)) continue;
    out.push_back(pdf::clone_object(element));
  }
  return out;
}

// Acts only when N itself is a reference. An N dictionary held directly, as with one appearance
// per state, is left alone.
void delete_normal_appearance(pdf::CosDocument& document, const pdf::CosDictionary& widget) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* appearance = pdf::resolve_to_dictionary(document, widget.get("AP"), holder);
  if (appearance == nullptr) return;
  const pdf::CosObject* normal = appearance->get("N");
  const pdf::CosObjectId* id = normal != nullptr ? normal->as_reference() : nullptr;
  if (id != nullptr) delete_added_object(document, *id);
}

std::expected<LayoutWriteReport, XfaError> layout_and_write(pdf::CosDocument& document, const XfaForm& form) {
  return layout_and_write_for_testing(document, form, layout_form);
}

// Does the whole job for layout_and_write too; the layout function is a parameter so that another
// can stand in for layout_form.
std::expected<LayoutWriteReport, XfaError> layout_and_write_for_testing(pdf::CosDocument& document,
                                                                        const XfaForm& form,
                                                                        const FormLayoutFunction& layout) {
  // 1, 2. The packets and their data.
  auto packets = read_xfa_packets(document);
  if (!packets) return std::unexpected(std::move(packets.error()));
  if (!*packets) return std::unexpected(XfaError::not_xfa_form());
  // Packets without the XDP wrapper may not parse together: the data is
  // then read from the datasets packet alone.
  auto form_data = read_document_form_data(document);
  if (!form_data) return std::unexpected(std::move(form_data.error()));
  // Moves only the data out, since the warnings beside it are still needed for the report. A form
  // without data goes on, and the layout then gets a null pointer.
  const std::optional<XfaDataNode> data = *form_data ? std::move((*form_data)->data) : std::nullopt;

  // 3, 4. The layout.
  const XfaOverrides overrides = read_xfa_overrides(document);
  const FormInstance instance = prepare_form_instance(form, overrides);
  auto laid = layout(instance, data ? &*data : nullptr, overrides);
  if (!laid) return std::unexpected(std::move(laid.error()));
  // Stopping here keeps an empty layout from replacing the fields of an earlier run with nothing.
  if (laid->pages.empty()) return std::unexpected(XfaError::unreadable(std::string(no_pages_detail)));

  // 5, 6. The catalog and the fields an earlier layout wrote.
  const std::optional<pdf::CosObjectId> catalog = pdf::dict_get_reference(document.trailer(), "Root");
  // drop_stale_fields needs the catalog; looking it up before writing means a missing one can't
  // stop the run halfway.
  if (!catalog) return std::unexpected(XfaError::not_xfa_form());
  // Must come before write_form_pages: afterwards the list could hold new fields with the same
  // keys, and drop_stale_fields would take them out.
  const CosObjectIdSet stale = stale_field_ids(document);

  // 7, 8. The new pages, then the old fields out.
  auto written = write_form_pages(document, *laid);
  if (!written) return std::unexpected(std::move(written.error()));
  if (!stale.empty()) {
    if (auto dropped = drop_stale_fields(document, stale, *catalog); !dropped) {
      return std::unexpected(std::move(dropped.error()));
    }
  }

  // 9, 10.
  LayoutWriteReport report;
  report.warnings = std::move(laid->warnings);
  if (*form_data) {
    for (std::string& w : (*form_data)->warnings) report.warnings.push_back(std::move(w));
  }
  for (std::string& w : written->warnings) report.warnings.push_back(std::move(w));
  if (written->usage_rights_removed) report.warnings.emplace_back(usage_rights_removed_warning);
  // Done after the warnings of data, layout and writer are joined, so that a text raised by more
  // than one stage is reported once.
  dedup_sorted_strings(report.warnings);
  report.pages = written->pages_written;
  report.fields = written->fields_written;
  report.packet_text_length = (*packets)->text.size();
  return report;
}

// A path that finds no item gives false, as does an item that isn't a field or a field whose h is
// set.
bool is_growable_text_field(const XfaForm& form, std::string_view som_text) {
  const TemplateItem* item = find_template_field(form, som_text);
  const FieldNode* field = item != nullptr ? item->field() : nullptr;
  return field != nullptr && field->ui_kind == UiKind::Text && field->multi_line && !field->properties.h;
}

bool is_embedded_path(const XfaForm& form, std::string_view som_text) {
  if (form.embed_paths.empty()) return false;
  std::vector<std::string> names;
  // Only the step names are compared with embed_paths; whatever else a step carries plays no part.
  for (SomStep& step : resolve_som_path(form, som_text)) names.push_back(std::move(step.name));
  return form.embed_paths.contains(names);
}

}  // namespace varnosta::xfa
