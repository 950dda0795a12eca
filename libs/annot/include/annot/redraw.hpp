#pragma once

#include "annot/annotation_error.hpp"
#include "annot/comment_record.hpp"
#include "annot/draw.hpp"
#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>

// Rebuilding a comment's normal appearance from its dictionary.
namespace varnosta::annot {

// Ink, Line, Polygon, PolyLine and the four text markups: drawn from page
// coordinates, so they need the page's visible box.
bool is_page_geometry_kind(const pdf::CosDictionary& dictionary);

// Refuses to replace an appearance another program drew by one that would
// show "?" in place of a character of the comment's texts.
std::expected<void, AnnotationError> check_annotation_redraw(const pdf::CosDocument& document,
                                                             const pdf::CosDictionary& dictionary);

// The check, then the rebuild.
std::expected<void, AnnotationError> redraw_annotation_appearance(pdf::CosDocument& document,
                                                                  std::uint32_t number,
                                                                  std::uint16_t generation);

// The rebuild without the check. `known_page` is the page the caller knows
// holds the comment (a comment being created is listed only afterwards);
// otherwise the page its P names, when that page lists it, or the first
// page that does.
std::expected<void, AnnotationError> rebuild_annotation_appearance(
    pdf::CosDocument& document, std::uint32_t number, std::uint16_t generation,
    std::optional<pdf::CosObjectId> known_page = std::nullopt);

// The dictionary with every entry but P, Popup, IRT, Parent and AP copied
// in place of its references (depth 4, within the budget); nothing when no
// entry changed.
std::optional<pdf::CosDictionary> resolve_annotation_entries(const pdf::CosDocument& document,
                                                             const pdf::CosDictionary& dictionary,
                                                             std::uint64_t& budget);

// The kind's appearance from the resolved dictionary, else from the one as
// loaded.
std::optional<pdf::CosStream> build_redraw_appearance(const pdf::CosDocument& document,
                                                      const pdf::CosDictionary& loaded,
                                                      const pdf::CosDictionary* resolved,
                                                      const std::optional<Rect>& page_box);

// The appearance of a picture stamp (a Stamp that carries VNPicture) from
// its self-contained copy; none for any other annotation.
std::optional<pdf::CosStream> picture_stamp_appearance(const pdf::CosDocument& document,
                                                       const pdf::CosDictionary& annotation,
                                                       const pdf::CosDictionary& copy);

// The record draw_annotation installs for a new appearance.
AppearanceDraw appearance_bbox_for_rect(pdf::CosStream appearance,
                                        const pdf::CosDictionary& dictionary);

// The visible box of the page that holds the comment, as the rebuild finds
// it; a refusal where the comment's page is not found in a page list cut
// short at `limits`.
std::expected<std::optional<Rect>, AnnotationError> comment_page_geometry(
    const pdf::CosDocument& document, std::uint32_t number, std::uint16_t generation,
    const pdf::CosDictionary& dictionary, std::optional<pdf::CosObjectId> known_page,
    const content::PageListLimits& limits = {});

}  // namespace varnosta::annot
