#pragma once

#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"
#include "preflight/device_colour.hpp"
#include "preflight/pdfa_finding.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The repairs of the PDF/A conversion beyond the object repairs: what the
// engine's own parts can mend rather than leave to the findings. Each
// returns what it did; none fails but through the object layer.
namespace varnosta::preflight {

// Counts of one repair and, where the person should know, one sentence per
// thing changed.
struct RepairTally {
  std::uint64_t count = 0;
  std::vector<std::string> notes;
};

// Appearances drawn for comments and form fields that have none (and,
// under NeedAppearances, for the fields it asks viewers to draw), with the
// comment and field appearance builders.
pdf::PdfResult<RepairTally> draw_missing_appearances(pdf::CosDocument& document);

// Appearance dictionaries reduced to their normal appearance, a button's
// as a subdictionary of states and every other one as one stream; widgets'
// own actions removed.
pdf::PdfResult<RepairTally> clean_appearance_dictionaries(pdf::CosDocument& document);

// Streams and inline images compressed with LZW compressed again with
// Flate.
pdf::PdfResult<RepairTally> recompress_lzw(pdf::CosDocument& document);

// ICCBased colour spaces whose profile is not valid replaced by the device
// space of their component count; Default colour spaces added where device
// colour the output intent doesn't describe is painted; overprint mode 1
// turned off where it would apply to ICCBased CMYK.
pdf::PdfResult<RepairTally> repair_colour(pdf::CosDocument& document);

// The XFA form of a form whose AcroForm fields stand for it, and the
// NeedsRendering entry when it is false.
pdf::PdfResult<RepairTally> remove_static_xfa(pdf::CosDocument& document);

// OPI entries and references to other files' pages of form XObjects.
pdf::PdfResult<RepairTally> clean_form_xobjects(pdf::CosDocument& document);

// File specifications with embedded files written directly into another
// object (the EmbeddedFiles name tree, a file attachment annotation, an
// action, an AF array) made objects of their own, so that the object
// repairs and the catalog's AF reach them.
pdf::PdfResult<void> make_file_specs_indirect(pdf::CosDocument& document);

// Embedded files: for PDF/A-2b, those that are not PDF/A-1 or PDF/A-2
// files leave the document (each with a note); for PDF/A-3b, each is
// given a MIME type, both file names and its place in the catalog's AF.
pdf::PdfResult<RepairTally> repair_attachments(pdf::CosDocument& document, PdfaLevel level);

// Metadata packets of parts of the document (not the catalog's) that
// PDF/A refuses: they are removed from their objects.
pdf::PdfResult<RepairTally> drop_refused_metadata(pdf::CosDocument& document);

// Page boundaries smaller than 3 units grown to 3 about their centre.
pdf::PdfResult<RepairTally> fit_page_boundaries(pdf::CosDocument& document);

// Values of objects (not content) past PDF/A's implementation limits:
// integers and reals brought within them, strings too long removed with
// their entry.
pdf::PdfResult<RepairTally> fit_implementation_limits(pdf::CosDocument& document);

// The file specifications the AF arrays of the catalog and of every object
// name.
std::set<pdf::CosObjectId> associated_files(const pdf::CosDocument& document);

// The embedded file streams of a file specification's EF dictionary (F and
// UF, and DOS, Mac and Unix of old), each once: readers extract the one
// they prefer, qpdf and pikepdf UF before F.
std::vector<pdf::CosObjectId> embedded_file_streams(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& file_specification);

// A dictionary with embedded files (EF) written in a value or in what it
// holds directly, and whether it stands in an AF array, which associates
// it with what holds the array; referenced objects are met on their own.
struct WrittenSpecification {
  const pdf::CosObject* value = nullptr;
  bool associated = false;
};
void collect_embedded_specifications(const pdf::CosObject& value, std::uint32_t depth,
                                     std::vector<WrittenSpecification>& out, bool associated = false);

// Whether an embedded file is a PDF whose metadata identifies it as a
// PDF/A-1 or PDF/A-2 file and that passes the PDF/A check at the level it
// claims: a PDF/A-1 file must also use nothing PDF/A-1 forbids (embedded
// files, optional content, JPEG 2000, transparency), a file of level A or U
// must show only text that maps to Unicode, one of level A must be tagged
// with a structure tree of standard types (or types its role map maps to
// them), and the files a PDF/A-2 file embeds are judged the same way in
// turn, up to a nesting depth and a count.
bool embedded_file_is_pdfa(const pdf::CosDocument& document, const pdf::CosDictionary& file_specification);

}  // namespace varnosta::preflight
