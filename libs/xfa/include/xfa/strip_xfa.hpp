#pragma once

#include "pdf/document.hpp"
#include "xfa/xfa_error.hpp"

#include <expected>

// Taking the XFA form out of a document while its AcroForm fields stay.
//
// The simple form over the object layer; the XFA layout replaces it.
namespace varnosta::xfa {

struct XfaStripReport {
  bool xfa = false;              // the AcroForm's XFA entry
  bool layout_record = false;    // the engine's VNXfaLayout record
  bool needs_rendering = false;  // NeedsRendering of the catalog or the AcroForm
  friend bool operator==(const XfaStripReport&, const XfaStripReport&) = default;
};

// NotXfaForm when the AcroForm has no XFA entry.
std::expected<XfaStripReport, XfaError> strip_xfa(pdf::CosDocument& document);

}  // namespace varnosta::xfa
