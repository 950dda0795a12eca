#pragma once

#include "forms/exchange_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Placing imported comments on the pages of the working document: storing
// each one, replacing the page's comment of the same NM, making redaction
// marks drawable, drawing what comes without a usable appearance, pop-ups,
// and finding reply targets by NM.
//
// One placer serves one import. It keeps each touched page's Annots in
// memory with a map from NM to positions, and one document-wide NM map in
// page order, both built on first use and kept in step with every
// placement, so that many comments on one page cost no more than a few on
// many; finish() writes each touched page's Annots once.
namespace varnosta::forms {

// The four numbers of a value that resolves to an array of exactly four
// finite integers or reals, in the stored order; none otherwise.
std::optional<std::array<double, 4>> read_finite_rect(const pdf::CosDocument& document,
                                                      const pdf::CosObject& value);

class CommentPlacer {
 public:
  explicit CommentPlacer(pdf::CosDocument& document);
  ~CommentPlacer();
  CommentPlacer(const CommentPlacer&) = delete;
  CommentPlacer& operator=(const CommentPlacer&) = delete;

  // The document's pages in page order.
  const std::vector<pdf::CosObjectId>& pages() const;
  // Why the pages could not be numbered (then pages() is empty): a comment
  // that names a page is refused with it.
  const std::optional<ExchangeError>& page_numbering_failure() const;

  // Stores the comment and lists it last on the page: under the id of the
  // page's unprotected comment of the same NM string when there is one (its
  // pop-ups leave the page), else as a new object; beside a protected
  // namesake the new comment loses its NM. Redaction marks get F without
  // Invisible, Hidden and NoView, QuadPoints that hold true quadrilaterals
  // (else the Rect's corners), a Rect that covers them and a drawn
  // appearance; other comments are drawn only without a usable appearance.
  // Unreadable when a redaction mark cannot be drawn, Pdf when the page is
  // no dictionary.
  std::expected<pdf::CosObjectId, ExchangeError> add_imported_annotation(pdf::CosObjectId page,
                                                                         pdf::CosDictionary annotation);

  // A new Popup for the comment, listed after it on the page.
  std::expected<void, pdf::PdfError> attach_popup(pdf::CosObjectId page, pdf::CosObjectId annotation,
                                                  std::span<const double> rect, bool open);

  // The first comment in page order, listed by reference, whose NM string or
  // name equals the text byte for byte, the ones just placed included.
  std::optional<pdf::CosObjectId> find_annotation_by_nm(std::string_view name);

  // Writes the Annots of every touched page as a direct array.
  std::expected<void, ExchangeError> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Sets IRT of the comment to a reference to the target.
std::expected<void, ExchangeError> link_reply(pdf::CosDocument& document, pdf::CosObjectId comment,
                                              pdf::CosObjectId target);

}  // namespace varnosta::forms
