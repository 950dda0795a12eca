#include "engine/display_copy.hpp"

namespace varnosta::engine {

pdf::SharedBuffer build_display_copy(const pdf::CosDocument&, const pdf::SharedBuffer& committed,
                                     std::vector<sign::SignatureReport>& signatures,
                                     const ValidityLabels&) {
  for (sign::SignatureReport& report : signatures) report.drawn = false;
  return committed;
}

}  // namespace varnosta::engine
