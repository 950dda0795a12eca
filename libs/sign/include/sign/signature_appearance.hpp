#pragma once

#include "pdf/document.hpp"
#include "sign/signature_report.hpp"

#include <array>
#include <string>
#include <vector>

// The marking pass: after a validation, every visible signed field with a
// layered appearance gets the validity mark of its report's status in a
// working copy of the document. The user's file is never changed.
namespace varnosta::sign {

struct MarkContext;

// The label font and labels of a pass: Helvetica when all three labels are
// WinAnsi, else a script face that covers them, else Inter Regular when it
// covers them; the English labels in Helvetica otherwise.
void choose_label_font(const std::array<std::string, 3>& labels, MarkContext& context);

// Draws the marks into `document`, setting each eligible report's
// `mark_drawn`; whether any mark was drawn.
bool draw_signature_appearance(pdf::CosDocument& document, std::vector<SignatureReport>& reports,
                               const std::array<std::string, 3>& labels);

// Whether some signed report (not a document timestamp) has a widget that
// is visible, indirect, unshared and whose appearance is layered: whether a
// marking pass could draw anything, checked before a copy is made.
bool wants_signature_marks(const pdf::CosDocument& document, const std::vector<SignatureReport>& reports);

}  // namespace varnosta::sign
