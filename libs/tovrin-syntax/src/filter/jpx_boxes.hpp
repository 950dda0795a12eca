#pragma once

#include "tovrin-syntax/syntax_bytes.hpp"

#include <optional>
#include <vector>

namespace tovrin::syntax {

// Whether the codestream's image offset (XOsiz, YOsiz) is zero, for a raw
// codestream or the first jp2c box of a JP2 file.
bool jpx_offsets_are_zero(ByteView data);
// The codestream: the data itself when it starts with the SOC and SIZ
// markers, else the content of the first jp2c box; empty without one.
ByteView jpx_codestream(ByteView data);
// Whether the JP2 header box holds a palette box.
bool jpx_has_palette(ByteView data);
// A copy in which every enumerated colour box that names a space the
// decoder does not know names the one the component count implies; nothing
// when there is no box to rewrite or the boxes are malformed.
std::optional<std::vector<std::uint8_t>> jpx_repair_colour_boxes(ByteView data);

}  // namespace tovrin::syntax
