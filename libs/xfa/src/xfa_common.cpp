/*
 * Finds the AcroForm dictionary by way of the trailer's Root entry and tells whether it carries
 * XFA data.
 */
#include "xfa_common.hpp"

namespace varnosta::xfa {

const pdf::CosDictionary* acroform_dictionary(const pdf::CosDocument& document,
                                              pdf::SharedObject& catalog_holder,
                                              pdf::SharedObject& holder) {
  const pdf::CosDictionary* catalog =
      pdf::resolve_to_dictionary(document, document.trailer().get("Root"), catalog_holder);
  return catalog != nullptr ? pdf::resolve_to_dictionary(document, catalog->get("AcroForm"), holder)
                            : nullptr;
}

bool has_xfa_entry(const pdf::CosDocument& document) {
  pdf::SharedObject catalog;
  pdf::SharedObject holder;
  const pdf::CosDictionary* acroform = acroform_dictionary(document, catalog, holder);
  // Tests presence alone: the value is not resolved or checked, so a true result does not promise
  // readable packets.
  return acroform != nullptr && acroform->get("XFA") != nullptr;
}

}  // namespace varnosta::xfa
