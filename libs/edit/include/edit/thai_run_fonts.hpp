#pragma once

#include "edit/edit_error.hpp"
#include "edit/styled_reuse.hpp"
#include "edit/thai_rows.hpp"
#include "pdf/document.hpp"

#include <expected>
#include <unordered_map>
#include <vector>

// The fonts and codes that draw the shaped Thai runs of a styled rewrite.
namespace varnosta::edit {

using ShapedRuns = std::unordered_map<RunKey, ShapedThaiRow, RunKeyHash>;
using RunGlyphs = std::unordered_map<RunKey, std::vector<ShapedRunGlyph>, RunKeyHash>;

// Runs shaped with the document's own fonts keep their glyphs; a run
// shaped with a complete program gets a Type0 font of it (two-byte codes
// from 1); a run shaped with the built-in Thai face gets Type 3 fonts named
// VNThai of up to 240 distinct glyphs each (one-byte codes from 1). New
// fonts go into the document and the page's /Font; runs are taken in line
// and start order.
std::expected<RunGlyphs, EditError> write_shaped_thai_run_fonts(pdf::CosDocument& document,
                                                                pdf::CosDictionary& font_resources,
                                                                const ShapedRuns& runs);

}  // namespace varnosta::edit
