#pragma once

#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"
#include "preflight/font_faces.hpp"

#include <cstdint>
#include <string>
#include <vector>

// The font repairs of the PDF/A conversion: every font a document names
// without its program gets one, as a subset of a face of the system (the
// document's own widths written into it, so that text keeps its place),
// and what embedded fonts carry that PDF/A refuses and readers don't need
// goes.
namespace varnosta::preflight {

struct FontRepairReport {
  std::uint64_t embedded = 0;
  std::uint64_t cleaned = 0;
  // TrueType CIDFonts given the Identity CIDToGIDMap they were read with.
  std::uint64_t mapped = 0;
  // CIDFonts made to name the character collection of their CMaps.
  std::uint64_t collections = 0;
  // One sentence per font given a program: "Embedded Nimbus Sans for the
  // font Helvetica".
  std::vector<std::string> embeddings;
  // The fonts no face could be found or written for.
  std::vector<std::string> left;
};

pdf::PdfResult<FontRepairReport> repair_fonts(pdf::CosDocument& document, const FontFaces& faces);

}  // namespace varnosta::preflight
