#pragma once

#include "content/matrix.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>

// How a viewer draws an annotation from its normal appearance: which
// stream, whether its flags let it show, and where its form space lands on
// the page. Shared by flattening, the export of what a page shows and the
// covers the audit finds in comments.
namespace varnosta::content {

// Neither Hidden nor NoView is set in the annotation's flags.
bool annotation_shown(const pdf::CosDictionary& annotation);

// The Print flag is set in the annotation's flags (none count as 0): without
// it the annotation never prints, whatever the screen shows.
bool annotation_prints(const pdf::CosDictionary& annotation);

// The normal appearance stream: N itself, or the stream N holds for the
// annotation's AS state; none when there is no such indirect stream.
std::optional<pdf::CosObjectId> normal_appearance(const pdf::CosDocument& document,
                                                  const pdf::CosDictionary& annotation);

// The matrix that takes the appearance's space, after its own Matrix, onto
// the page: its Matrix-transformed BBox scaled onto the Rect, turned back
// for a NoRotate annotation on a page turned by `rotation` degrees. None
// when the Rect or the BBox is unusable or the transformed BBox is empty.
std::optional<Matrix> appearance_placement(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& annotation,
                                                    const pdf::CosDictionary& appearance, std::int64_t rotation);

}  // namespace varnosta::content
