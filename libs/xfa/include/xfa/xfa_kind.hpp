#pragma once

#include "pdf/document.hpp"

#include <optional>

// Telling an XFA form's kind from the catalog and the AcroForm, reading
// five dictionary entries and decoding nothing. A form with the layout
// record was laid out and written by this engine; one without it that
// needs rendering or has no fields is a dynamic form still to be laid out.
namespace varnosta::xfa {

// What a document's XFA form is like.
struct XfaKind {
  // The catalog's NeedsRendering is the boolean true, else the AcroForm's
  // is (a name or any other value counts as false).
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
