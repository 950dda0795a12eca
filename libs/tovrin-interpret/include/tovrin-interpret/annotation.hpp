#pragma once

#include "tovrin-interpret/geometry.hpp"

#include "tovrin-syntax/syntax_object.hpp"

#include <cstdint>
#include <string_view>

// What page runs need to place annotation appearances: the known
// subtypes, the NoRotate exception and the matrix that undoes a page
// rotation about an annotation's top-left corner.
namespace tovrin::interpret {

bool is_known_annotation_subtype(std::string_view name);
bool annotation_honours_no_rotate(const syntax::SyntaxDict& annotation);
Matrix rotation_quadrant_matrix(std::uint8_t quarter_turns, const Rect& rect);

}  // namespace tovrin::interpret
