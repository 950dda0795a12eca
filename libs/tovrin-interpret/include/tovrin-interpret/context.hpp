#pragma once

#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/device.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/geometry.hpp"
#include "tovrin-interpret/optional_content.hpp"
#include "tovrin-interpret/path.hpp"
#include "tovrin-interpret/settings.hpp"

#include "tovrin-syntax/page.hpp"
#include "tovrin-syntax/xref.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <vector>

// The working state of one interpretation: the graphics-state stack with
// its save limits, the path being built, the clip bookkeeping and the
// nesting floor of nested content.
namespace tovrin::interpret {

struct InterpFont;
struct InterpTransferFunction;
class InterpObjectCache;
struct InterpImageCache;
struct InterpFontCache;

struct InterpGraphicsState {
  // Text.
  std::shared_ptr<const InterpFont> font;
  bool font_is_default = false;
  Matrix text_matrix;
  Matrix text_line_matrix;
  InterpPath text_clip_path;
  // The points of the text clip path (it holds at most max_text_clip_points).
  std::uint64_t text_clip_points = 0;
  static constexpr std::uint64_t max_text_clip_points = 1048576;
  float char_spacing = 0;
  float word_spacing = 0;
  float horizontal_scaling = 100;
  float leading = 0;
  float font_size = 1;
  float rise = 0;
  std::uint8_t render_mode = 0;
  // Geometry and colour.
  Matrix ctm;
  std::shared_ptr<const InterpTransferFunction> transfer;
  std::shared_ptr<const InterpPattern> stroke_pattern;
  std::shared_ptr<const InterpPattern> fill_pattern;
  StrokeProperties stroke;
  ColorSpaceHandle stroke_space = new_device_gray();
  ColorSpaceHandle fill_space = new_device_gray();
  ColorComponents stroke_color = single(0);
  ColorComponents fill_color = single(0);
  // Transparency.
  std::shared_ptr<const InterpSoftMask> soft_mask;
  float stroke_alpha = 1;
  float fill_alpha = 1;
  InterpBlendMode blend_mode = InterpBlendMode::Normal;
  // One flag per clip set while this state was current: true when the
  // device was given the clip.
  std::vector<bool> clip_flags;

  // What saving this state costs toward the saved-state total.
  std::uint64_t charge() const;

 private:
  static ColorComponents single(float v) {
    ColorComponents c;
    c.push_back(v);
    return c;
  }
};

// A copy of a state (shared parts shared, lists copied), and its release.
inline InterpGraphicsState clone_graphics_state(const InterpGraphicsState& state) { return state; }
inline void drop_graphics_state(InterpGraphicsState& state) { state = InterpGraphicsState{}; }

// The stroke properties of a state, as devices receive them.
StrokeProperties stroke_properties(const InterpGraphicsState& state);

// What all contexts of one document share.
struct InterpSharedCaches {
  std::shared_ptr<InterpObjectCache> objects;
  std::shared_ptr<InterpImageCache> images;
  std::shared_ptr<InterpFontCache> fonts;
};
std::shared_ptr<InterpSharedCaches> create_shared_caches();

enum class PendingClip : std::uint8_t { None, NonZero, EvenOdd };

class InterpContext {
 public:
  static constexpr std::size_t max_states = 4096;
  static constexpr std::uint64_t max_saved_bytes = 67108864;

  // `limits` (never null) are those of the run the context belongs to: a
  // page's fresh ones (context_new), or those of the context a nested run
  // is made in.
  InterpContext(const Matrix& initial_transform, const Rect& page_rect,
                std::shared_ptr<syntax::SyntaxXRef> document, InterpSettings settings,
                std::shared_ptr<InterpSharedCaches> caches, InterpGraphicsState initial,
                std::uint32_t form_depth, std::shared_ptr<RunLimits> limits);
  InterpContext(const InterpContext&) = delete;
  InterpContext& operator=(const InterpContext&) = delete;

  InterpGraphicsState& state() { return states_.back(); }
  const InterpGraphicsState& state() const { return states_.back(); }
  std::size_t state_count() const { return states_.size(); }
  std::size_t refusal_count() const { return refusals_.size(); }
  std::uint64_t saved_total() const { return saved_total_; }
  std::uint64_t nesting_floor() const { return nesting_floor_; }
  void set_nesting_floor(std::uint64_t floor) { nesting_floor_ = floor; }
  std::uint64_t depth_mark() const { return states_.size() + refusals_.size(); }
  std::uint32_t form_depth() const { return form_depth_; }
  static constexpr std::uint32_t max_form_depth = 50;
  void enter_form() { ++form_depth_; }
  void leave_form() {
    if (form_depth_ > 0) --form_depth_;
  }

  // q: refused (silently) past the state or byte limit, and while an
  // earlier save is still refused.
  void save();
  // Q (and unwinding): clips opened since the matching save are popped on
  // the device.
  template <InterpDevice D>
  void restore(D& device);
  // Q as the operator: only above the nesting floor.
  template <InterpDevice D>
  void restore_operator(D& device) {
    if (depth_mark() > nesting_floor_) restore(device);
  }
  template <InterpDevice D>
  void pop_clip_flag(D& device);
  // Records a clip set in the current state; `pushed` when the device was
  // given it (with its device-space bounding box).
  void push_clip_flag(bool pushed, const Rect& device_box);

  // CTM := m × CTM (m applied first).
  void concat_ctm(const Matrix& m) { state().ctm = m * state().ctm; }
  void push_base_transform(const Matrix& m) { base_transforms_.push_back(m); }
  // Pushes the current CTM.
  void push_base_transform() { base_transforms_.push_back(state().ctm); }
  void pop_base_transform() {
    if (base_transforms_.size() > 1) base_transforms_.pop_back();
  }
  const Matrix& base_transform() const { return base_transforms_.back(); }
  const Rect& clip_rect() const { return clip_rects_.back(); }
  std::size_t clip_rect_count() const { return clip_rects_.size(); }

  // The path under construction.
  InterpPath path;
  Point subpath_start;
  Point current_point;
  PendingClip pending_clip = PendingClip::None;
  bool cmyk_as_gray = false;
  // The optional-content configuration and visibility stack.
  InterpOptionalContent optional_content;
  bool visible() const { return optional_content.visible(); }
  // When set, receives one line per operation as it is carried out (the
  // tracing tool's view of a run).
  std::function<void(const std::string&)> tracer;
  bool tracing() const { return static_cast<bool>(tracer); }
  // The resources of the content being run (null outside a run): what a
  // Type 3 glyph's procedure falls back on after its font's own.
  const syntax::SyntaxResources* resources_in_force = nullptr;

  const InterpSettings& settings() const { return settings_; }
  const std::shared_ptr<syntax::SyntaxXRef>& document() const { return document_; }
  const std::shared_ptr<InterpSharedCaches>& caches() const { return caches_; }
  void report(InterpWarning warning) const { settings_.report(warning); }
  // The warnings of the end of a run: 2 while the limit flag is set, then
  // 3 when the colour flag is set (clearing it).
  void report_run_warnings() const;

  // The limits of the run this context belongs to, as it was made with
  // them: a page context's own, shared by the contexts made inside its run.
  RunLimits& limits() const { return *limits_; }
  const std::shared_ptr<RunLimits>& shared_limits() const { return limits_; }

 private:
  std::vector<InterpGraphicsState> states_;
  std::vector<std::uint64_t> refusals_;
  std::uint64_t saved_total_ = 0;
  std::uint64_t nesting_floor_ = 0;
  std::uint32_t form_depth_ = 0;
  std::vector<Matrix> base_transforms_;
  std::vector<Rect> clip_rects_;
  std::shared_ptr<syntax::SyntaxXRef> document_;
  InterpSettings settings_;
  std::shared_ptr<InterpSharedCaches> caches_;
  std::shared_ptr<RunLimits> limits_;
};

// A page context: run limits of its own, fresh, and the default state with
// the CTM set to the initial transform.
std::unique_ptr<InterpContext> context_new(const Matrix& initial_transform, const Rect& page_rect,
                                           std::shared_ptr<syntax::SyntaxXRef> document, InterpSettings settings,
                                           std::shared_ptr<InterpSharedCaches> caches);

// What a Type 3 glyph's procedure is interpreted in: the state it was shown
// in, the settings, resources, shared caches and document of its context,
// and the glyph.
struct Type3GlyphContext {
  InterpGraphicsState state;
  InterpSettings settings;
  syntax::SyntaxResources resources;
  std::shared_ptr<InterpSharedCaches> caches;
  std::shared_ptr<const Type3Font> font;
  std::shared_ptr<syntax::SyntaxXRef> document;
  std::uint32_t glyph = 0;
  std::uint32_t depth = 0;
  std::uint32_t code = 0;
};

// One placed glyph: the font (kinds 0 to 2) or the Type 3 context, the
// glyph and code, and glyph space to the space the text matrix maps into.
struct PlacedGlyph {
  FontKind kind = FontKind::Type1;
  FontHandle font;
  std::shared_ptr<const Type3GlyphContext> type3;
  std::uint32_t glyph = 0;
  std::uint32_t code = 0;
  Matrix transform;
};

// [0.001 h, 0, 0, 0.001 Tfs, 0.001 h x, 0.001 Tfs y + Ts] x Tm, with h the
// horizontal scaling (as a 32-bit fraction) times the font size, and (x, y)
// the vertical-writing displacement in glyph units.
Matrix glyph_placement(const InterpGraphicsState& state, double x, double y);
PlacedGlyph draw_glyph_run(FontKind kind, const FontHandle& font, std::uint32_t glyph, std::uint32_t code,
                           const InterpContext& context, double x, double y, const syntax::SyntaxResources& resources);

template <InterpDevice D>
void InterpContext::pop_clip_flag(D& device) {
  auto& flags = state().clip_flags;
  if (flags.empty()) return;
  const bool pushed = flags.back();
  flags.pop_back();
  if (!pushed) return;
  device.pop_clip();
  if (!clip_rects_.empty()) clip_rects_.pop_back();
}

template <InterpDevice D>
void InterpContext::restore(D& device) {
  if (!refusals_.empty()) {
    const std::uint64_t n = refusals_.back();
    refusals_.pop_back();
    while (state().clip_flags.size() > n) pop_clip_flag(device);
    return;
  }
  if (states_.size() < 2) return;
  const std::size_t n = states_[states_.size() - 2].clip_flags.size();
  while (state().clip_flags.size() > n) pop_clip_flag(device);
  const std::uint64_t charge = state().charge();
  states_.pop_back();
  saved_total_ -= std::min(saved_total_, charge);
}

}  // namespace tovrin::interpret
