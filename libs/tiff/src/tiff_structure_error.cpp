/*
 * Builds the message of a structure error: malformed details stand alone, limit names follow a
 * fixed prefix, and truncation has a fixed text.
 */
#include "tiff/tiff_structure_error.hpp"

namespace varnosta::tiff {

std::string TiffStructureError::text() const {
  switch (kind) {
    case TiffStructureErrorKind::Malformed: return detail;
    case TiffStructureErrorKind::Truncated: return "truncated TIFF directory";
    case TiffStructureErrorKind::LimitExceeded: return "TIFF structure limit exceeded: " + detail;
  }
  return detail;
}

}  // namespace varnosta::tiff
