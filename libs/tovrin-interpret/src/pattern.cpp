/*
 * Builds pattern objects from PDF pattern definitions: a stream becomes a tiling pattern, a plain
 * dictionary a shading pattern, both held in one variant. A tiling pattern records colours,
 * matrix, clip, resources and settings from the context when it is read, so later changes to the
 * graphics state do not alter them. Results are shared as const, so forcing full opacity works on
 * a copy.
 */
#include "tovrin-interpret/pattern.hpp"

#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/painting.hpp"

#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <cmath>

namespace tovrin::interpret {

namespace {
std::atomic<std::uint64_t> tiling_serial{0};

// Components set in a Pattern space belong to its underlying space, so that base is stored in its
// place, or device RGB when it has none.
InterpColor stored_color(const ColorSpaceHandle& space, const ColorComponents& components, float alpha) {
  InterpColor color;
  color.space = space && space->family == ColorFamily::Pattern ? (space->base ? space->base : new_device_rgb())
                                                               : new_device_gray();
  color.components = components;
  color.alpha = alpha;
  return color;
}
}  // namespace

// The first serial is 1. Relaxed ordering is enough because the atomic addition alone makes the
// numbers distinct.
std::uint64_t next_tiling_serial() { return tiling_serial.fetch_add(1, std::memory_order_relaxed) + 1; }

// The returned reference points into this pattern or the tiling it holds, so it must not outlive
// them.
const Matrix& InterpPattern::matrix() const {
  if (const auto* s = std::get_if<InterpShadingPattern>(&value)) return s->matrix;
  return std::get<1>(value)->matrix;
}

Matrix pattern_space_transform(const InterpPattern& pattern, const Matrix& base) { return pattern.matrix() * base; }

// Returns null when a required entry is missing or unusable, so the result must be tested before
// use.
std::shared_ptr<const InterpPattern> read_pattern(const syntax::SyntaxObject& object, const InterpContext& context,
                                                  const syntax::SyntaxResources& resources) {
  if (const auto* stream = object.as_stream()) {
    const syntax::SyntaxDict& dict = stream->dict;
    auto tiling = std::make_shared<InterpTilingPattern>();
    tiling->cache_key = fixed_hash_bytes(dict.bytes());
    auto bbox = syntax::syntax_dict_get_typed<syntax::SyntaxRect>(dict, "BBox");
    auto xs = syntax::syntax_dict_get_typed<float>(dict, "XStep");
    auto ys = syntax::syntax_dict_get_typed<float>(dict, "YStep");
    if (!bbox || !xs || !ys) return nullptr;
    constexpr float tiny = 1.0F / 256;
    // Written as a negated greater-than so that NaN is refused too; a negative step passes because
    // its magnitude is tested.
    if (!(std::abs(*xs) > tiny) || !(std::abs(*ys) > tiny)) return nullptr;
    if ((bbox->x1 - bbox->x0) * (bbox->y1 - bbox->y0) == 0) return nullptr;
    auto paint_type = syntax::syntax_dict_get_typed<std::uint8_t>(dict, "PaintType");
    if (!paint_type) return nullptr;
    tiling->stream = *stream;
    tiling->bbox = Rect{bbox->x0, bbox->y0, bbox->x1, bbox->y1};
    tiling->x_step = *xs;
    tiling->y_step = *ys;
    // PaintType must be present, but a value other than 1 counts as uncoloured.
    tiling->coloured = *paint_type == 1;
    if (auto m = syntax::syntax_dict_get_matrix(dict, "Matrix")) tiling->matrix = Matrix::from_array(*m);
    const InterpGraphicsState& gs = context.state();
    tiling->fill_color = stored_color(gs.fill_space, gs.fill_color, gs.fill_alpha);
    tiling->stroke_color = stored_color(gs.stroke_space, gs.stroke_color, gs.stroke_alpha);
    tiling->serial = next_tiling_serial();
    tiling->transform = gs.ctm;
    // With no clip in force the unit rectangle is recorded instead.
    tiling->clip_rect = context.clip_rect_count() > 0 ? context.clip_rect() : Rect{0, 0, 1, 1};
    tiling->resources = resources;
    tiling->settings = context.settings();
    tiling->caches = context.caches();
    tiling->document = context.document();
    // One deeper than the form being read, so nesting through patterns keeps raising the count.
    tiling->depth = context.form_depth() + 1;
    auto pattern = std::make_shared<InterpPattern>();
    pattern->value = std::shared_ptr<const InterpTilingPattern>(std::move(tiling));
    return pattern;
  }
  const auto* dict = object.as_dict();
  if (dict == nullptr) return nullptr;
  auto shading_object = syntax::syntax_dict_get_typed<syntax::SyntaxObject>(*dict, "Shading");
  if (!shading_object) return nullptr;
  auto shading = read_shading_object(*shading_object, context.shared_limits(),
                                     context.caches() ? context.caches()->objects.get() : nullptr);
  if (!shading) return nullptr;
  InterpShadingPattern value;
  value.shading = std::move(shading);
  if (auto m = syntax::syntax_dict_get_matrix(*dict, "Matrix")) value.matrix = Matrix::from_array(*m);
  auto pattern = std::make_shared<InterpPattern>();
  pattern->value = std::move(value);
  return pattern;
}

std::shared_ptr<const InterpPattern> pattern_with_full_opacity(std::shared_ptr<const InterpPattern> pattern) {
  if (!pattern) return pattern;
  auto copy = std::make_shared<InterpPattern>(*pattern);
  if (auto* s = std::get_if<InterpShadingPattern>(&copy->value)) {
    s->opacity = 1;
  } else {
    // The copied variant still points at the const tiling shared with the source, so the tiling
    // itself is cloned before its alphas are set. A shading pattern is held by value and needs no
    // second copy.
    auto tiling = std::make_shared<InterpTilingPattern>(*std::get<1>(copy->value));
    tiling->fill_color.alpha = 1;
    tiling->stroke_color.alpha = 1;
    copy->value = std::shared_ptr<const InterpTilingPattern>(std::move(tiling));
  }
  return copy;
}

}  // namespace tovrin::interpret
