#pragma once

#include "pdf/document.hpp"
#include "xfa/packets.hpp"
#include "xfa/template_model.hpp"
#include "xfa/xfa_error.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Loading the XFA form of a document, and the records of its data side.
namespace varnosta::xfa {

// The loaded template of a document's XFA form, with the loader's warnings.
struct FormTemplate {
  std::shared_ptr<const XfaForm> form;
  std::vector<std::string> warnings;
};

// Reads the packets and loads the template from their joined text.
// NotXfaForm without an XFA entry; Unreadable "the XFA packets hold no
// template" when the text is blank. When the packets do not parse together
// (a bare "&" in the data, two roots without the XDP wrapper), the template
// packet is loaded alone and a warning says so.
std::expected<FormTemplate, XfaError> load_form_template(const pdf::CosDocument& document);

// The interactive form dictionary: whether the catalog refers to it by
// reference, its id (0 0 when it is held directly), and a copy.
struct AcroFormDict {
  bool by_reference = false;
  pdf::CosObjectId id;
  pdf::CosDictionary dict;
};
std::optional<AcroFormDict> read_acroform_dict(const pdf::CosDocument& document);

}  // namespace varnosta::xfa
