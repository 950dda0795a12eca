#pragma once

#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/geometry.hpp"
#include "tovrin-interpret/settings.hpp"
#include "tovrin-interpret/shading.hpp"

#include "tovrin-syntax/page.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

// Patterns as fill and stroke paint: a shading with its matrix, or a
// tiling cell captured with everything a device needs to run it later.
namespace tovrin::interpret {

class InterpContext;
struct InterpSharedCaches;

struct InterpShadingPattern {
  std::shared_ptr<const InterpShading> shading;
  Matrix matrix;
  float opacity = 1;
};

struct InterpTilingPattern {
  std::uint64_t serial = 0;
  CacheKey cache_key{};
  syntax::SyntaxStream stream;
  Rect bbox;
  float x_step = 0;
  float y_step = 0;
  Matrix matrix;
  bool coloured = true;
  InterpColor fill_color;
  InterpColor stroke_color;
  Matrix transform;
  Rect clip_rect{0, 0, 1, 1};
  syntax::SyntaxResources resources;
  InterpSettings settings;
  std::shared_ptr<InterpSharedCaches> caches;
  std::shared_ptr<syntax::SyntaxXRef> document;
  std::uint32_t depth = 0;
};

struct InterpPattern {
  std::variant<InterpShadingPattern, std::shared_ptr<const InterpTilingPattern>> value;
  const Matrix& matrix() const;
  bool is_tiling() const { return value.index() == 1; }
};

// None for an unusable pattern.
std::shared_ptr<const InterpPattern> read_pattern(const syntax::SyntaxObject& object, const InterpContext& context,
                                                  const syntax::SyntaxResources& resources);
std::shared_ptr<const InterpPattern> pattern_with_full_opacity(std::shared_ptr<const InterpPattern> pattern);
// The next value of the process-wide tiling serial.
std::uint64_t next_tiling_serial();

Matrix pattern_space_transform(const InterpPattern& pattern, const Matrix& base);

}  // namespace tovrin::interpret
