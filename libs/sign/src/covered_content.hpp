#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <span>

namespace varnosta::sign::detail {

// Whether one of `comments` (annotations that `current_page` lists) paints
// opaquely, through its normal appearance, over what the signed page drew
// where it did not before: a word of its text, a picture, or a fill in a
// colour other than white and other than the paint laid over it. With
// `as_signed`, each comment is one the signed page listed too, and only
// what its look covers now beyond what its look in the signed revision
// covered counts; without, the comments are new and all they cover counts.
// Only what surely shows counts on both sides: an annotation hidden by its
// flags or its optional content, one without a usable appearance, a
// translucent paint, and content that cannot be read are not taken as
// covering.
bool comments_cover_content(const pdf::CosDocument& current, const pdf::CosDictionary& current_page,
                            const pdf::CosDocument& signed_revision, const pdf::CosDictionary& signed_page,
                            std::span<const pdf::CosObjectId> comments, bool as_signed);

}  // namespace varnosta::sign::detail
