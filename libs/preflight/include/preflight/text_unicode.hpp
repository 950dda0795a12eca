#pragma once

#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"
#include "preflight/drawn_content.hpp"
#include "preflight/pdfa_finding.hpp"

#include <cstdint>
#include <vector>

// What PDF/A-2u asks beyond PDF/A-2b: every character code that content
// shows, invisible text included, maps to Unicode (ISO 19005-2,
// 6.2.11.7.2), through the font's ToUnicode map or, for a simple
// non-symbolic font, through its encoding's glyph names; the values are
// no U+0000, U+FEFF or U+FFFE.
namespace varnosta::preflight {

void check_text_unicode(const pdf::CosDocument& document, const std::vector<FontUse>& fonts,
                        std::vector<PdfaFinding>& findings);

// Gives every simple font whose shown codes the check finds unmapped a
// ToUnicode map of the text the engine reads from it (its ToUnicode
// entries, its encoding, its program's glyph names), when that text covers
// every code it shows; returns how many fonts got one. Fonts it can't
// mend are left for the check to name.
pdf::PdfResult<std::uint64_t> repair_text_unicode(pdf::CosDocument& document);

}  // namespace varnosta::preflight
