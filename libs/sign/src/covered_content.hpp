#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <span>

namespace varnosta::sign::detail {

// Whether one of `added` (annotations that `current_page` lists and the
// signed page did not) paints opaquely, through its normal appearance, over
// what the signed page drew: a word of its text, a picture, or a fill in a
// colour other than white. Only what surely shows counts on both sides: an
// annotation hidden by its flags or its optional content, one without a
// usable appearance, a translucent paint, and content that cannot be read
// are not taken as covering.
bool added_annotations_cover_content(const pdf::CosDocument& current,
                                     const pdf::CosDictionary& current_page,
                                     const pdf::CosDocument& signed_revision,
                                     const pdf::CosDictionary& signed_page,
                                     std::span<const pdf::CosObjectId> added);

}  // namespace varnosta::sign::detail
