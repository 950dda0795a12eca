#include "xfa/strip_xfa.hpp"

namespace varnosta::xfa {
namespace {

pdf::CosDictionary& dictionary_of(pdf::CosObject& object) {
  if (auto* s = object.as_stream()) return s->dict;
  return *object.as_dictionary();
}

}  // namespace

std::expected<XfaStripReport, XfaError> strip_xfa(pdf::CosDocument& document) {
  const pdf::CosObject* root = document.trailer().get("Root");
  const pdf::CosObjectId* catalog_id = root != nullptr ? root->as_reference() : nullptr;
  if (catalog_id == nullptr) return std::unexpected(XfaError::not_xfa_form());
  const pdf::SharedObject catalog_object = pdf::get_object(document, catalog_id->number, catalog_id->generation);
  if (!catalog_object || catalog_object->dictionary_or_stream_dict() == nullptr) {
    return std::unexpected(XfaError::not_xfa_form());
  }
  pdf::CosObject catalog = *catalog_object;
  pdf::CosDictionary& catalog_dict = dictionary_of(catalog);
  const pdf::CosObject* form_value = catalog_dict.get("AcroForm");
  if (form_value == nullptr) return std::unexpected(XfaError::not_xfa_form());
  // The form dictionary's object when the catalog refers to it; a form
  // that sits in the catalog itself has none.
  const bool form_is_indirect = form_value->as_reference() != nullptr;
  const pdf::CosObjectId form_id = form_is_indirect ? *form_value->as_reference() : pdf::CosObjectId{};
  pdf::CosObject form = *form_value;
  if (form_is_indirect) {
    const pdf::SharedObject stored = pdf::get_object(document, form_id.number, form_id.generation);
    if (!stored) return std::unexpected(XfaError::not_xfa_form());
    form = *stored;
  }
  if (form.dictionary_or_stream_dict() == nullptr) return std::unexpected(XfaError::not_xfa_form());
  pdf::CosDictionary& form_dict = dictionary_of(form);
  XfaStripReport report;
  report.xfa = pdf::dict_remove(form_dict, "XFA").has_value();
  if (!report.xfa) return std::unexpected(XfaError::not_xfa_form());
  report.layout_record = pdf::dict_remove(form_dict, "VNXfaLayout").has_value();
  report.needs_rendering = pdf::dict_remove(form_dict, "NeedsRendering").has_value();
  if (pdf::dict_remove(catalog_dict, "NeedsRendering")) report.needs_rendering = true;
  if (form_is_indirect) {
    if (auto r = pdf::replace_object(document, form_id.number, form_id.generation, std::move(form)); !r) {
      return std::unexpected(XfaError::from_pdf(std::move(r.error())));
    }
  } else {
    pdf::dict_set(catalog_dict, "AcroForm", std::move(form));
  }
  if (auto r = pdf::replace_object(document, catalog_id->number, catalog_id->generation, std::move(catalog)); !r) {
    return std::unexpected(XfaError::from_pdf(std::move(r.error())));
  }
  return report;
}

}  // namespace varnosta::xfa
