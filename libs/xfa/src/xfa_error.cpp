/*
 * Turns an XFA error into one line of text for display, chosen by its kind.
 */
#include "xfa/xfa_error.hpp"

#include <fmt/format.h>

namespace varnosta::xfa {

std::string fmt_xfa_error(const XfaError& error) {
  switch (error.kind) {
    case XfaErrorKind::NotXfaForm:
      return "the document is not an XFA form";
    case XfaErrorKind::Unreadable:
      return "the XFA template could not be read: " + error.message;
    case XfaErrorKind::Message:
      return error.message;
    case XfaErrorKind::Pdf:
      return error.pdf.text();
    case XfaErrorKind::NotAvailable:
      // The message holds the name of the feature here, not a whole sentence.
      return fmt::format("{} is not available in this build", error.message);
  }
  return error.message;
}

}  // namespace varnosta::xfa
