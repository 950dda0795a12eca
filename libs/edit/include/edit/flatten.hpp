#pragma once

#include "content/pages.hpp"
#include "edit/edit_error.hpp"
#include "pdf/document.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Flattening: the appearances of chosen comments and form-field widgets
// drawn into their pages' content as Form XObjects (VNFl0, VNFl1, ...)
// under the matrix that maps each onto its annotation's rectangle, in a new
// content stream marked /VNMark /Flattened; the annotations, their pop-ups
// and replies taken off the pages, and the form's field tree pruned of the
// fields left without widgets.
namespace varnosta::edit {

// 0: no comments, 1: every markup comment, 2: Fill & Sign items only (and
// never widgets).
enum class FlattenScope : std::uint8_t { NoComments = 0, Comments = 1, FillAndSign = 2 };

// What becomes of the structure tree's references to the annotations that
// were flattened: dropped with them (and the elements and parent tree
// entries they leave empty), or left for a caller that cleans the tree
// itself after removing more.
enum class FlattenTags : std::uint8_t { Untag = 0, LeftToCaller = 1 };

// A chosen annotation that stays on its page because it could not be drawn
// (no appearance could be built for it, or its rectangle or appearance box
// has no size).
struct UndrawnAnnotation {
  std::uint64_t page = 0;                   // from 0
  std::string subtype;                      // as the annotation names it
  std::optional<pdf::CosObjectId> id;       // none for one written into the page's list
  friend bool operator==(const UndrawnAnnotation&, const UndrawnAnnotation&) = default;
};

struct FlattenReport {
  std::uint64_t placed = 0;  // appearances drawn into the pages
  std::vector<UndrawnAnnotation> undrawn;
  // Full names of the fields without a widget of their own that left the
  // form with it (a hidden total, say): no page showed them, so nothing of
  // them was drawn, and their values went.
  std::vector<std::string> unshown_fields;
};

// The notice that names what could not be drawn: "2 annotation(s) chosen
// for flattening could not be drawn and stay on their pages: page 1
// (Text), page 3 (Ink)", the first ten named.
std::string undrawn_notice(const std::vector<UndrawnAnnotation>& undrawn);

// The note that names the fields without a widget that left the form.
std::string unshown_fields_notice(const std::vector<std::string>& fields);

// The pages (from 0) in the order given. Before anything is drawn, form
// fields get appearances built from their values where they lack one, or
// where the form asks viewers to draw them (NeedAppearances), so that the
// page shows what a viewer showed; comments without an appearance, also
// those written into the page's list, get one from the comment builders.
// All or nothing: the work runs on a copy that replaces the document only
// when every step succeeded. A page list cut short at `limits` refuses
// where a chosen page is past its end, and for form fields, which are
// looked for on every page.
std::expected<FlattenReport, EditError> flatten_pages(pdf::CosDocument& document,
                                                      std::span<const std::uint64_t> pages,
                                                      FlattenScope scope, bool form_fields,
                                                      FlattenTags tags = FlattenTags::Untag,
                                                      const content::PageListLimits& limits = {});
// The same; the number of appearances placed.
std::expected<std::uint64_t, EditError> flatten_page(pdf::CosDocument& document, std::span<const std::uint64_t> pages,
                                                     FlattenScope scope, bool form_fields,
                                                     FlattenTags tags = FlattenTags::Untag);

}  // namespace varnosta::edit
