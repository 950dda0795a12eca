#pragma once

#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"
#include "preflight/font_faces.hpp"
#include "preflight/pdfa_finding.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The conversion of an open document into a PDF/A-2b or PDF/A-3b candidate,
// in place, followed by the check of what it made.
namespace varnosta::preflight {

struct PdfaConversion {
  std::vector<std::string> lines;       // the report lines, in the order made
  std::vector<PdfaFinding> findings;    // what the check finds in the result
  // The lines the person should be told of: what left the document (its
  // encryption, scripts and actions, XFA data, attachments, texts too long)
  // and the fonts embedded from the system's faces.
  std::vector<std::string> notes;
};

struct PdfaConversionOptions {
  // The PDF date of the edit (the batch's); when given it is the packet's
  // xmp:ModifyDate instead of the Info dictionary's ModDate.
  std::optional<std::string> modification_date;
  // Where the faces of fonts the document doesn't embed are found; none:
  // the system's font folders.
  const FontFaces* faces = nullptr;
  // The limits of the page list the check of the result walks (lowered by
  // tests): a list cut short leaves a finding, so the result is no PDF/A.
  content::PageListLimits page_list{};
};

// Repairs what it can, gives the document an sRGB output intent when it
// needs one and a new XMP packet, then checks the objects its next save
// writes. The document is left as far as the conversion got when it
// fails.
pdf::PdfResult<PdfaConversion> convert_to_pdfa(pdf::CosDocument& document, PdfaLevel level,
                                               const PdfaConversionOptions& options = {});

// The Info entry as text; nothing when missing, not a string or empty.
std::optional<std::string> info_text(const pdf::CosDocument& document, std::string_view key);
// "&", "<", ">" and the double quote escaped.
std::string xml_escape_text(std::string_view text);
std::optional<std::string> pdf_date_to_xmp(std::string_view text);
// The packet the conversion writes for the Info dictionary; a property
// Info lacks is taken from the document's packet.
std::string build_pdfa_packet(const pdf::CosDocument& document, PdfaLevel level,
                              const std::optional<std::string>& modification_date);

// For a document with an XMP packet in its catalog: the packet's
// xmp:ModifyDate (and xmp:MetadataDate, where it has one) set to the PDF
// date that the next save writes into Info's ModDate, so that the two
// agree. The packet's padding gives up the bytes the change adds. False
// when the document has no packet, the packet doesn't read as XMP (it is
// left as it is) or the date can't be read.
pdf::PdfResult<bool> keep_xmp_dates_in_step(pdf::CosDocument& document, std::string_view pdf_date);

// "the document can't be saved as PDF/A-2b: 6.2.11.4 The font X isn't
// embedded (and 2 more)" for findings left; nothing when there are none.
std::optional<std::string> pdfa_refusal_text(PdfaLevel level, const std::vector<PdfaFinding>& findings);

}  // namespace varnosta::preflight
