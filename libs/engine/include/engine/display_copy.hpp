#pragma once

#include "engine/session_document.hpp"
#include "forms/regenerate_appearances.hpp"
#include "pdf/document.hpp"
#include "sign/signature_report.hpp"

#include <optional>
#include <vector>

namespace varnosta::engine {

// The file that pages are drawn from and text is read from: the committed
// file completed with the stamp appearances it lacks (a picture stamp's
// picture, a named stamp's caption, a crossed box for a name nobody knows;
// kept in `appearances` for the next commit), the form appearances that it lacks or that its
// NeedAppearances flag asks for (kept in `form_appearances` for the next
// commit), and with the validity mark of every visible signed field whose
// appearance is layered, in the session's labels. The user's document is
// never changed. A signature's drawn flag is set exactly when its mark is in
// the display copy.
pdf::SharedBuffer build_display_copy(pdf::CosDocument& document,
                                     const pdf::SharedBuffer& committed,
                                     std::vector<sign::SignatureReport>& signatures,
                                     const ValidityLabels& labels,
                                     forms::AppearanceCache& form_appearances,
                                     AppearanceCache& appearances);

// The document with the stamp appearances it lacks drawn in, as the display
// copy draws them (kept in `appearances`); nothing when none is lacking.
std::optional<pdf::CosDocument> with_stamp_appearances(const pdf::CosDocument& document, AppearanceCache& appearances);

// The clone written as an update; on failure the committed bytes, with a
// notice added to the parsed document (once).
pdf::SharedBuffer write_display_copy(pdf::CosDocument& document, const pdf::SharedBuffer& committed,
                                     const pdf::CosDocument& clone,
                                     std::vector<sign::SignatureReport>& signatures);

}  // namespace varnosta::engine
