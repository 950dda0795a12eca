#pragma once

#include "annot/comment_ties.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/redaction_error.hpp"
#include "redact/redaction_mark.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

// Redaction marks: the pending Redact annotations of a document, read into
// RedactionMark records, listed and removed with what is tied to them.
namespace varnosta::redact {

// The marks, and the page number of every Redact annotation that cannot be
// used (one entry per such annotation, in reading order, the first page
// that shows it), with the further page numbers that show it.
struct MarkReading {
  std::vector<RedactionMark> marks;
  std::vector<std::uint64_t> unusable_pages;
  std::vector<std::vector<std::uint64_t>> unusable_also_on_pages;
};

// Whether a mark is on one of `pages` (on every page when there is no
// list): a mark on a page object that several page numbers show is on each.
bool mark_on_pages(const RedactionMark& mark, const std::optional<std::vector<std::uint64_t>>& pages);
// Whether one of `numbers` is in `pages` (every number is when there is no
// list).
bool any_page_selected(std::span<const std::uint64_t> numbers,
                       const std::optional<std::vector<std::uint64_t>>& pages);

// The page's Annots resolved; when it is an array, copies of its entries
// as stored (references stay references); otherwise empty.
std::vector<pdf::CosObject> read_page_annots(const pdf::CosDocument& document,
                                             const pdf::CosDictionary& page);

// A Rect value read as an area: exactly four finite numbers once the
// entries that are not numbers are skipped, corners ordered; or none.
std::optional<std::array<double, 4>> read_mark_rect(const pdf::CosDocument& document,
                                                    const pdf::CosObject* rect);

// Never fails: whatever cannot be read is skipped or counted unusable.
MarkReading read_redaction_marks(const pdf::CosDocument& document);
std::vector<RedactionMark> list_redaction_marks(const pdf::CosDocument& document);

// Removes every usable mark with its pop-ups, replies and the annotations
// whose parent goes; grouped annotations that pointed at a removed one stay
// without IRT. Gives the number of distinct marks removed; NoMarks when
// there is none, Pdf when a page or its Annots cannot be written.
std::expected<std::uint64_t, RedactionError> remove_redaction_marks(pdf::CosDocument& document);

// The kept entries with IRT taken from every grouped annotation (RT Group)
// whose IRT target is in `removed`: an indirect annotation is rewritten in
// the document, a direct one in the list.
pdf::PdfResult<std::vector<pdf::CosObject>> collect_replies(
    pdf::CosDocument& document, std::vector<pdf::CosObject> kept,
    const annot::ObjectIdSet& removed);

// Writes a page's Annots: an Annots array object is rewritten in place;
// otherwise the page's own entry is set.
pdf::PdfResult<void> page_annots_mut(pdf::CosDocument& document, pdf::CosObjectId page,
                                     std::vector<pdf::CosObject> entries);

}  // namespace varnosta::redact
