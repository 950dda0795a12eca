#pragma once

#include "annot/comment_record.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <optional>

// The normal appearance stream of a comment, built from its dictionary by
// the builder of its Subtype.
namespace varnosta::annot {

// The appearance Form XObject, or none when the comment gets no appearance
// from this builder (links, pop-ups, widgets, unknown kinds, and what can't
// be drawn faithfully). With the page's visible box (x1 y1 x2 y2), the box
// of ink, lines, polygons and text markup grows to hold what sticks out of
// Rect, within the page box.
std::optional<pdf::CosStream> build_annotation_appearance(const pdf::CosDocument& document,
                                                          const pdf::CosDictionary& dictionary,
                                                          const std::optional<Rect>& page_box);

// The box the appearance of a comment is drawn in: Rect, grown by the
// visual extent where the drawing reaches out of it.
Rect appearance_box(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary,
                    const Rect& rect, const std::optional<Rect>& page_box, double border_width);

}  // namespace varnosta::annot
