#pragma once

#include "tovrin/annotation_overrides.hpp"

#include "tovrin-interpret/context.hpp"

#include "tovrin-syntax/page.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <expected>
#include <span>
#include <string>

// The page renderer: one page and its annotation appearances drawn onto a
// caller's raster through the content interpreter.
namespace tovrin {

class GlyphOutlineCache;
class PageBands;

struct RenderError {
  std::string message;
};

// Recolouring for reading: mode 0 recolours every colour, 1 only dark ones
// (luminance at most 0.1), 2 is off; bit 0 of `flags` recolours every draw,
// not only text; colours map between `dark` and `light` by luminance.
struct RecolourSettings {
  std::uint8_t mode = 2;
  std::uint8_t flags = 0;
  std::array<std::uint8_t, 3> dark{};
  std::array<std::uint8_t, 3> light{};
  bool off() const { return mode >= 2; }
};

struct PageRenderSettings {
  std::optional<std::uint64_t> memory_budget;
  RecolourSettings recolour;
  std::array<float, 4> background_colour{1, 1, 1, 1};
  std::optional<std::uint16_t> width;
  std::optional<std::uint16_t> height;
  float scale_x = 1;
  float scale_y = 1;
  // The raster shows the scaled page shifted left and up by these.
  float offset_x = 0;
  float offset_y = 0;
  // The caller's buffer holds only zero bytes (fresh memory, say): it is
  // not cleared again before the page is drawn in it.
  bool pixels_cleared = false;
};

// What the renderer reads beside the interpreter's own settings.
struct PageDrawOptions {
  bool draw_annotations = true;
  bool widgets_and_links_only = false;
  std::shared_ptr<const std::vector<AnnotationVisibility>> annotation_visibility;
  // The page as printed: annotations set to print and not to be viewed
  // are drawn (annotation_shown).
  bool printed_comments_shown = false;
  std::shared_ptr<const std::vector<AppearanceOverride>> appearance_overrides;
  std::uint64_t decode_limit = 0x40000000;
  bool skip_tiny_images = false;
};

// The parts that outlive one page: the interpreter's shared caches and
// the glyph outline cache. Used by one thread at a time.
// What the last page drawn with these parts cost off-screen.
struct RenderStats {
  std::uint64_t masks_built = 0;
  std::uint64_t masks_reused = 0;
  std::uint64_t masks_refused = 0;
  std::uint64_t mask_cache_peak_bytes = 0;
  std::uint64_t peak_offscreen_bytes = 0;
  // Passes rendered for DeviceCMYK groups (two per band).
  std::uint64_t cmyk_passes = 0;
  // Off-screen surfaces and renders the page's ledger refused.
  std::uint64_t offscreen_refused = 0;
  // Pattern cells rendered (not taken from a cache), and the nested runs
  // the page made (forms in forms, cells and Type 3 glyphs at depth 2 or
  // more).
  std::uint64_t cells_rendered = 0;
  std::uint64_t nested_runs = 0;
  // Runs of knockout groups' content made by the page's knockout passes.
  std::uint64_t knockout_passes = 0;
  // The bands of rows the page was drawn in (1: whole, on one thread),
  // and whether it was drawn in bands first and then again whole because
  // something in it could not be drawn the same band by band.
  std::uint32_t bands = 1;
  bool bands_abandoned = false;
};

// A pool of threads that draws a large page in horizontal bands of rows at
// once, each band running the page's content under a clip to its rows.
// The result is the page drawn whole, byte for byte: where a page holds
// what a band could draw otherwise (knockout groups, DeviceCMYK blending
// groups, a paint the rasteriser cannot sample in the page's pixel grid)
// or any band meets a limit, the bands are dropped and the page is drawn
// whole on the calling thread.
struct PageBandSettings {
  // Threads drawing bands, the caller's among them.
  std::size_t threads = 4;
  // Bands per page (0: one per thread).
  std::size_t bands = 0;
  // Pages of fewer pixels are drawn whole: every band runs the whole
  // content, which on a page of 300 dpi A4 (8.7 million pixels) costs
  // about what the shared-out rows save.
  std::uint64_t min_pixels = 12000000;
};
std::shared_ptr<PageBands> page_bands_new(const PageBandSettings& settings);

// Every budget of a page holds for the page as a whole when it is drawn in
// bands: each band runs the page's content under the page's run limits
// (its decoding is charged as the page's would be), the off-screen bytes,
// mask cache and off-screen pixels are shared out among the bands, and
// a band meeting any of them, or the bands' decoding together reaching the
// page's decoding budgets, sends the page back to one thread.
struct RenderContextParts {
  std::shared_ptr<interpret::InterpSharedCaches> caches;
  std::shared_ptr<GlyphOutlineCache> glyphs;
  RenderStats stats;
  // Large pages drawn in bands (none: every page whole).
  std::shared_ptr<PageBands> bands;
  // The caches of the bands after the first (which uses `caches`): the
  // objects and images of `caches`, fonts of their own (the font cache is
  // used by one thread at a time).
  std::vector<std::shared_ptr<interpret::InterpSharedCaches>> band_caches;
};
RenderContextParts render_context_parts_new();

// (width, height): the settings' sizes, else the page's render size times
// the scales, rounded down and clamped to 0..65535.
std::pair<std::uint16_t, std::uint16_t> raster_size(const syntax::SyntaxPage& page, const PageRenderSettings& render);

// Draws the page into `pixels`: width × height pixels of red, green, blue
// and alpha bytes, premultiplied, rows from the top; the page is drawn
// in that buffer (aligned to 4 bytes; another is drawn apart and copied),
// and after an error it holds no page. A buffer of another length is left
// untouched. Nothing that cannot be drawn is an error; the
// error is a failure of the rasteriser itself (its text), which a page job
// turns into its crash message.
std::expected<void, RenderError> interpret_page_with_annotations(const syntax::SyntaxPage& page,
                                                                 RenderContextParts& parts,
                                                                 const interpret::InterpSettings& settings,
                                                                 const PageDrawOptions& options,
                                                                 const PageRenderSettings& render,
                                                                 std::span<std::uint8_t> pixels);

// The values of a list mapped by v -> (v - a) / b, in list order, keeping
// only the results strictly between 0 and 1 (the break points of a
// stitching function placed along a shading's parameter).
class SplitPoints {
 public:
  SplitPoints(std::span<const float> values, float a, float b) : values_(values), a_(a), b_(b) {}

  class iterator {
   public:
    using value_type = float;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const SplitPoints* owner, std::size_t at) : owner_(owner), at_(at) { skip(); }
    float operator*() const { return owner_->mapped(at_); }
    iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& x, const iterator& y) { return x.at_ == y.at_; }

   private:
    void skip() {
      while (owner_ != nullptr && at_ < owner_->values_.size()) {
        const float v = owner_->mapped(at_);
        if (v > 0.0F && v < 1.0F) break;
        ++at_;
      }
    }
    const SplitPoints* owner_ = nullptr;
    std::size_t at_ = 0;
  };

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, values_.size()); }

 private:
  float mapped(std::size_t k) const { return (values_[k] - a_) / b_; }
  std::span<const float> values_;
  float a_;
  float b_;
};

inline SplitPoints split_points_in_unit_interval(std::span<const float> values, float a, float b) {
  return SplitPoints(values, a, b);
}

}  // namespace tovrin
