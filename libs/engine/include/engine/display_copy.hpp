#pragma once

#include "engine/session_document.hpp"
#include "pdf/document.hpp"
#include "sign/signature_report.hpp"

#include <vector>

namespace varnosta::engine {

// The file that pages are drawn from and text is read from. Generated
// appearances and signature marks are not part of this build, so the
// display copy is the committed file itself; every signature's drawn flag
// is cleared, since no mark is drawn.
pdf::SharedBuffer build_display_copy(const pdf::CosDocument& document,
                                     const pdf::SharedBuffer& committed,
                                     std::vector<sign::SignatureReport>& signatures,
                                     const ValidityLabels& labels);

}  // namespace varnosta::engine
