#pragma once

#include "tovrin-interpret/geometry.hpp"

#include <cstdint>

// Patterns as fill and stroke paint.
namespace tovrin::interpret {

enum class PatternKind : std::uint8_t { Tiling, Shading };

struct InterpPattern {
  PatternKind kind = PatternKind::Tiling;
  // Pattern space to the default space of the content that set it.
  Matrix matrix;
};

Matrix pattern_space_transform(const InterpPattern& pattern, const Matrix& base);

}  // namespace tovrin::interpret
