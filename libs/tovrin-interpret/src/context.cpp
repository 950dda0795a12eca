/*
 * Holds the interpreter's stack of graphics states and its clip bookkeeping, bounds what saved
 * states may cost, and places glyphs from the current state. context_new sets up the run limits
 * first, builds the context with one initial state, then attaches the optional content. Each
 * accepted save adds the state's charge to a running total that later saves are checked against,
 * and draw_glyph_run reads the current state to build what a glyph needs.
 */
#include "tovrin-interpret/context.hpp"

#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/image.hpp"

#include <algorithm>
#include <limits>

namespace tovrin::interpret {

namespace {
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  // Comparing a with max - b cannot wrap, whereas testing a + b could: with b = 5, an a of max - 1
  // exceeds max - 5, so the result stays at max.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
}  // namespace

std::uint64_t InterpGraphicsState::charge() const {
  std::uint64_t dash = stroke.dash.size();
  dash = dash > std::numeric_limits<std::uint64_t>::max() / 4 ? std::numeric_limits<std::uint64_t>::max() : dash * 4;
  // The text clip path is copied with the state: 16 per point.
  const std::uint64_t points = text_clip_points;
  // Two dash entries, three clip flags and ten clip path points charge 656 + 8 + 3 + 160 = 827.
  return add_saturating(add_saturating(add_saturating(656, dash), clip_flags.size()), points * 16);
}

StrokeProperties stroke_properties(const InterpGraphicsState& state) { return state.stroke; }

std::shared_ptr<InterpSharedCaches> create_shared_caches() {
  auto caches = std::make_shared<InterpSharedCaches>();
  caches->objects = std::make_shared<InterpObjectCache>();
  caches->images = std::make_shared<InterpImageCache>();
  return caches;
}

InterpContext::InterpContext(const Matrix& initial_transform, const Rect& page_rect,
                             std::shared_ptr<syntax::SyntaxXRef> document, InterpSettings settings,
                             std::shared_ptr<InterpSharedCaches> caches,
                             InterpGraphicsState initial, std::uint32_t form_depth,
                             std::shared_ptr<RunLimits> limits)
    : form_depth_(form_depth),
      document_(std::move(document)),
      settings_(std::move(settings)),
      caches_(std::move(caches)),
      limits_(std::move(limits)) {
  // The given transform replaces whatever ctm the initial state carried, so the first state and
  // the first base transform agree.
  initial.ctm = initial_transform;
  states_.push_back(std::move(initial));
  base_transforms_.push_back(initial_transform);
  clip_rects_.push_back(page_rect);
}

void InterpContext::save() {
  const std::uint64_t charge = state().charge();
  // Once one save is refused, later ones are refused too while refusals_ is not empty, even if
  // they would fit. Refused saves thus always lie above the accepted ones, and each keeps the clip
  // flag count of its moment.
  if (!refusals_.empty() || states_.size() >= max_states || add_saturating(saved_total_, charge) > max_saved_bytes) {
    refusals_.push_back(state().clip_flags.size());
    return;
  }
  saved_total_ += charge;
  InterpGraphicsState copy = state();
  states_.push_back(std::move(copy));
}

// The flag is recorded even when false, but a rectangle is added only when true, so clip_flags can
// be longer than the list of rectangles. A top of 0 0 100 100 and a box of 50 50 200 80 give 50 50
// 100 80.
void InterpContext::push_clip_flag(bool pushed, const Rect& device_box) {
  state().clip_flags.push_back(pushed);
  if (!pushed) return;
  const Rect& top = clip_rects_.empty() ? device_box : clip_rects_.back();
  clip_rects_.push_back(Rect{std::max(top.x0, device_box.x0), std::max(top.y0, device_box.y0),
                             std::min(top.x1, device_box.x1), std::min(top.y1, device_box.y1)});
}

void InterpContext::report_run_warnings() const {
  RunLimits& limits = *limits_;
  if (limits.limit_flag) report(InterpWarning::LimitReached);
  // color_flag is cleared before reporting, so one fallback is reported once; limit_flag stays set
  // and is reported on every call.
  if (limits.color_flag) {
    limits.color_flag = false;
    report(InterpWarning::ColorFallback);
  }
}

// x and y are in thousandths of the font size. At size 12, scaling 100 and x = 500, h is 12 and
// the shift is 0.001 * 12 * 500 = 6. Horizontal scaling touches only the x axis, and the rise is
// added unscaled. The ctm is not applied here.
Matrix glyph_placement(const InterpGraphicsState& state, double x, double y) {
  const double h = static_cast<double>(state.horizontal_scaling / 100.0F) * state.font_size;
  const double size = state.font_size;
  const Matrix local{0.001 * h, 0, 0, 0.001 * size, 0.001 * h * x, 0.001 * size * y + state.rise};
  return local * state.text_matrix;
}

PlacedGlyph draw_glyph_run(FontKind kind, const FontHandle& font, std::uint32_t glyph, std::uint32_t code,
                           const InterpContext& context, double x, double y, const syntax::SyntaxResources& resources) {
  PlacedGlyph placed;
  placed.kind = kind;
  placed.glyph = glyph;
  placed.code = code;
  placed.transform = glyph_placement(context.state(), x, y);
  if (kind != FontKind::Type3) {
    placed.font = font;
    return placed;
  }
  auto type3 = std::make_shared<Type3GlyphContext>();
  type3->state = clone_graphics_state(context.state());
  type3->settings = context.settings();
  type3->resources = resources;
  type3->caches = context.caches();
  type3->font = font ? font->type3 : nullptr;
  type3->document = context.document();
  type3->glyph = glyph;
  type3->depth = context.form_depth() + 1;
  type3->code = code;
  placed.type3 = std::move(type3);
  // For Type3 the placed glyph carries the character code and its code field is zero; the real
  // glyph and code travel in the Type3 context.
  placed.glyph = code;
  placed.code = 0;
  return placed;
}

std::unique_ptr<InterpContext> context_new(const Matrix& initial_transform, const Rect& page_rect,
                                           std::shared_ptr<syntax::SyntaxXRef> document, InterpSettings settings,
                                           std::shared_ptr<InterpSharedCaches> caches) {
  auto limits = std::make_shared<RunLimits>();
  reset_run_limits(*limits, settings.image_budget);
  // document and settings are passed as copies, not moved, because build_optional_content still
  // needs them afterwards.
  auto context = std::make_unique<InterpContext>(initial_transform, page_rect, document, settings,
                                                 std::move(caches), InterpGraphicsState{}, 0,
                                                 std::move(limits));
  context->optional_content = build_optional_content(document, settings);
  return context;
}

}  // namespace tovrin::interpret
