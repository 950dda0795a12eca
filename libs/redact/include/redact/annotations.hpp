#pragma once

// The annotations and form fields under applied redaction marks: the pass
// of one marked page, the document-wide clean-up of what was tied to the
// removed annotations, and the removal of the fields whose widgets went.
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/redaction_error.hpp"
#include "redact/redaction_mark.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace varnosta::redact {

using AnnotationIdSet = std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash>;

inline constexpr std::size_t max_appearance_ids = 16384;

// What the annotation passes of one application share.
struct AnnotationState {
  std::unordered_map<pdf::CosObjectId, pdf::CosObjectId, pdf::CosObjectIdHash> widget_fields;
  AnnotationIdSet removed;
  AnnotationIdSet appearance_ids;
  bool appearances_untracked = false;
  std::vector<pdf::CosObjectId> fields_to_remove;
};

// The widget-to-field pairs of the document's fields.
AnnotationState new_annotation_state(const pdf::CosDocument& document);

// The Popup entry when it refers to a Popup annotation.
std::optional<pdf::CosObjectId> popup_of(const pdf::CosDocument& document, const pdf::CosDictionary& annotation);

// The objects an annotation's appearances refer to; none past 16384.
std::optional<AnnotationIdSet> appearance_object_ids(const pdf::CosDocument& document,
                                                     const pdf::CosDictionary& annotation);

// Every reference in every page's Annots.
AnnotationIdSet referenced_annotation_ids(const pdf::CosDocument& document);

// Annots set to the entries as a direct array, or removed when empty.
pdf::PdfResult<void> set_page_annots(pdf::CosDocument& document, pdf::CosObjectId page,
                                     std::vector<pdf::CosObject> entries);

// The annotations of one marked page under its marks, the page's applied
// Redact annotations and what hangs from them on the page.
std::expected<void, RedactionError> remove_page_annotations(
    pdf::CosDocument& document, AnnotationState& state, pdf::CosObjectId page,
    std::span<const std::array<double, 4>> areas, std::span<const RedactionMark* const> marks);

// Sweeps all pages for replies and children of removed annotations, then
// removes the fields whose widgets went, and their direct widgets.
std::expected<void, RedactionError> clean_removed_annotations(pdf::CosDocument& document,
                                                              AnnotationState& state);

}  // namespace varnosta::redact
