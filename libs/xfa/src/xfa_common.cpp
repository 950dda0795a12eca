#include "xfa_common.hpp"

namespace varnosta::xfa {

const pdf::CosDictionary* acroform_dictionary(const pdf::CosDocument& document,
                                              pdf::SharedObject& catalog_holder,
                                              pdf::SharedObject& holder) {
  const pdf::CosObject* root = document.trailer.get("Root");
  if (root == nullptr) return nullptr;
  catalog_holder = pdf::resolve_object(document, *root);
  const pdf::CosDictionary* catalog = catalog_holder->dictionary_or_stream_dict();
  if (catalog == nullptr) return nullptr;
  const pdf::CosObject* acroform = catalog->get("AcroForm");
  if (acroform == nullptr) return nullptr;
  holder = pdf::resolve_object(document, *acroform);
  return holder->dictionary_or_stream_dict();
}

bool has_xfa_entry(const pdf::CosDocument& document) {
  pdf::SharedObject catalog;
  pdf::SharedObject holder;
  const pdf::CosDictionary* acroform = acroform_dictionary(document, catalog, holder);
  return acroform != nullptr && acroform->get("XFA") != nullptr;
}

}  // namespace varnosta::xfa
