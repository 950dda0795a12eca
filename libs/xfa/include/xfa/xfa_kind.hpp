#pragma once

#include "pdf/document.hpp"

#include <optional>

// Telling an XFA form's kind from the catalog and the AcroForm.
//
// The simple form over the object layer; the XFA model replaces it.
namespace varnosta::xfa {

// What a document's XFA form is like.
struct XfaKind {
  // NeedsRendering of the catalog or of the AcroForm: a dynamic form.
  bool needs_rendering = false;
  // The AcroForm's Fields array is not empty.
  bool has_fields = false;
  // The AcroForm carries the engine's VNXfaLayout record.
  bool laid_out = false;

  friend bool operator==(const XfaKind&, const XfaKind&) = default;
};

// Nothing when the catalog has no AcroForm or the AcroForm no XFA entry
// ("not an XFA form"); the three flags otherwise.
std::optional<XfaKind> is_dynamic_xfa_form(const pdf::CosDocument& document);

}  // namespace varnosta::xfa
