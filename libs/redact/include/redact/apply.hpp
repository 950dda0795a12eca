#pragma once

// Applying a document's redaction marks: on a working copy, everything under
// the marks leaves the pages (content, annotations, fields), the marks go,
// the removed words leave the metadata, the XFA form goes and each mark's
// overlay is drawn; the result is proven before the copy replaces the
// document.
#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/image_decode_budget.hpp"
#include "pdf/object.hpp"
#include "redact/marks.hpp"
#include "redact/redaction_error.hpp"
#include "redact/remaining_words.hpp"
#include "xfa/strip_xfa.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace varnosta::redact {

struct RedactionReport {
  // The overlay content placed on the pages, in page order.
  std::vector<pdf::CosObjectId> placed_overlays;
  // What still holds removed words in document-level names.
  RemainingRedactedWords names_result;
  // What became of the PDF/A and PDF/UA identification (0 none, 1 kept,
  // 2 dropped).
  std::uint8_t pdfa = 0;
  std::uint8_t pdfua = 0;
  // Images partly under a mark that left the page whole: they could not be
  // decoded, or (the second count) their transparency lies in their JPEG
  // 2000 data, which cannot be written back with the cleared samples.
  std::uint64_t images_removed_whole = 0;
  std::uint64_t images_removed_transparency_in_data = 0;
  // Fields whose value or options held a removed word and were cut; of
  // them, those that could not be drawn again and lost their old look.
  std::uint64_t fields_cut = 0;
  std::uint64_t fields_not_redrawn = 0;
  // Field tree nodes whose name, tooltip or export name held a removed word
  // and lost it; of them, those given a neutral name.
  std::uint64_t field_names_cut = 0;
  std::uint64_t fields_renamed = 0;
  // ToUnicode entries of glyphs no content shows any more that gave them
  // a removed word.
  std::uint64_t font_map_entries_dropped = 0;
  // The XFA form taken out of a document whose pages it laid out itself
  // (its packets could hold the removed words where nothing cuts them), and
  // whether its template could be read first.
  std::optional<xfa::XfaRemovalReport> xfa_removal;
  bool xfa_template_read = true;
};

struct ApplyOptions {
  // Tests only: the content of the marked pages is left as it was, so the
  // verification must find it.
  bool skip_content_removal = false;
  // Tests only: every marked page is rewritten on the caller's thread in
  // its turn, as the pages rewritten several at a time must come out.
  bool pages_in_turn = false;
  // The document's marks as read_redaction_marks reads them from the
  // document as it stands when the redaction starts, where the caller has
  // just read them: they are not read again.
  const MarkReading* marks = nullptr;
  // What the pages showed in an earlier state of the document (the one a
  // search for the words read, say): the count of what is left takes a
  // page's texts from there where the page reads as it did.
  std::shared_ptr<const EarlierShownPages> earlier_shown_pages;
  // Where the walks of the pages' contents parse them, shared with other
  // readings of the operation (the search's, say); none: each walk parses
  // its own.
  std::shared_ptr<ParsedContents> parsed_contents;
  // The limits of the page list; a list they cut short refuses the
  // redaction (lowered by tests).
  content::PageListLimits page_list{};
};

// The driver over the working copy; the page list selects pages by index
// from 0 (every page when there is none).
std::expected<RedactionReport, RedactionError> apply_redactions(
    pdf::CosDocument& working, const std::optional<std::vector<std::uint64_t>>& pages,
    pdf::ImageDecodeBudget& content_budget, const ApplyOptions& options = {});

// apply_redactions on a copy that replaces the document only on success.
std::expected<RedactionReport, RedactionError> apply_redaction_marks(
    pdf::CosDocument& document, const std::optional<std::vector<std::uint64_t>>& pages,
    const ApplyOptions& options = {});

}  // namespace varnosta::redact
