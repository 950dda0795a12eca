/*
 * Draws one page into a caller's RGBA buffer, either on the calling thread or split into
 * horizontal bands on a thread pool. Control runs from interpret_page_with_annotations to
 * draw_whole_page, which tries draw_in_bands first and falls back to one draw_page over all rows.
 * Each draw_page builds its own context, rasteriser, device and mask store, runs the page content,
 * then the annotations. Bands share the object and image caches but keep their other caches and
 * their budgets apart. Their result is kept only when the counters show that it matches a page
 * drawn whole.
 */
#include "tovrin/render.hpp"

#include "tovrin/annotation_shown.hpp"

#include "glyph_cache.hpp"
#include "raster/raster.hpp"
#include "raster_device.hpp"
#include "soft_mask.hpp"

#include "tovrin-interpret/bezier.hpp"
#include "tovrin-interpret/highlight.hpp"
#include "tovrin-interpret/interpret.hpp"
#include "tovrin-interpret/xobject.hpp"

#include "tovrin-syntax/object_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"
#include "tovrin-syntax/xref.hpp"

#include "base/thread_pool.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>

namespace tovrin {

using interpret::InterpContext;
using interpret::Matrix;
using interpret::Rect;

// Both caches outlive a single page. Either may also be left empty, since the drawing entry points
// make the missing one on first use.
RenderContextParts render_context_parts_new() {
  return RenderContextParts{interpret::create_shared_caches(), std::make_shared<GlyphOutlineCache>()};
}

// A given width or height wins over the scale. Otherwise the page extent is scaled and rounded
// down, so 612.5 at scale 2 gives 1225, and anything over 65535 is held there.
std::pair<std::uint16_t, std::uint16_t> raster_size(const syntax::SyntaxPage& page, const PageRenderSettings& render) {
  const auto [pw, ph] = syntax::page_render_size(page);
  auto side = [](std::optional<std::uint16_t> given, double extent, double scale) -> std::uint16_t {
    if (given) return *given;
    const double v = std::floor(extent * scale);
    // Written as a negation so that NaN gives 0 as well as zero and negative extents; the cast
    // below must not see either.
    if (!(v > 0)) return 0;
    return static_cast<std::uint16_t>(std::min(v, 65535.0));
  };
  return {side(render.width, pw, render.scale_x), side(render.height, ph, render.scale_y)};
}

namespace {

// Reads the Annots entry's elements with their references.
struct AnnotationEntry {
  syntax::SyntaxDict dict;
  std::optional<syntax::ObjectId> id;
};

// Elements that do not resolve to a dictionary are skipped. The id is kept only for elements
// written as references, which is what appearance overrides are matched on.
std::vector<AnnotationEntry> annotation_entries(const syntax::SyntaxDict& page_dict) {
  std::vector<AnnotationEntry> entries;
  auto annots = syntax::syntax_dict_get_typed<syntax::SyntaxArray>(page_dict, "Annots");
  if (!annots) return entries;
  syntax::SyntaxArrayIter iter(*annots);
  while (!iter.at_end()) {
    // The reference is read from a copy of the reader, so the iterator still stands before the
    // element when it is resolved below.
    syntax::SyntaxReader probe = iter.reader;
    const std::optional<syntax::ObjectId> id = syntax::syntax_read_reference(probe);
    syntax::TypedTarget<syntax::SyntaxDict> target;
    const std::size_t before = iter.reader.position;
    const bool read = syntax::syntax_array_next_into(iter, target);
    if (read && target.value) entries.push_back({*target.value, id});
    // A failed read that did not move the reader would repeat for ever, so it ends the list. A
    // failed read that did move on only loses that element.
    if (!read && iter.reader.position == before) break;
  }
  return entries;
}

std::optional<std::string> name_of(const syntax::SyntaxDict& dict, std::string_view key) {
  auto name = syntax::syntax_dict_get_typed<syntax::SyntaxName>(dict, key);
  if (!name) return std::nullopt;
  return syntax::syntax_name_as_str(*name);
}

std::vector<double> numbers_of(const syntax::SyntaxDict& dict, std::string_view key) {
  std::vector<double> out;
  auto array = syntax::syntax_dict_get_typed<syntax::SyntaxArray>(dict, key);
  if (!array) return out;
  syntax::SyntaxArrayIter iter(*array);
  while (!iter.at_end()) {
    auto v = syntax::syntax_array_next_typed<double>(iter);
    // One element that is not a number empties the whole result, so a caller testing for four
    // values rejects the array instead of using a shifted one.
    if (!v) return {};
    out.push_back(*v);
  }
  return out;
}

bool is_subtype(const std::optional<std::string>& subtype, std::string_view name) {
  return subtype && *subtype == name;
}

// The appearance stream of an annotation, through the overrides first.
std::optional<syntax::SyntaxStream> appearance_of(const AnnotationEntry& entry, const PageDrawOptions& options,
                                                  syntax::SyntaxXRef* document) {
  // The first override with the same object and generation number decides. Its result is returned
  // even when it does not resolve to a stream, so AP is not used as a fallback then.
  if (entry.id && options.appearance_overrides && document != nullptr) {
    for (const AppearanceOverride& o : *options.appearance_overrides) {
      if (static_cast<std::int32_t>(o.number) == entry.id->number &&
          static_cast<std::int32_t>(o.generation) == entry.id->generation) {
        return syntax::syntax_resolve_typed<syntax::SyntaxStream>(
            *document,
            syntax::ObjectId{static_cast<std::int32_t>(o.appearance_number),
                             static_cast<std::int32_t>(o.appearance_generation)},
            entry.dict.context());
      }
    }
  }
  auto ap = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(entry.dict, "AP");
  if (!ap) return std::nullopt;
  // N is either the stream itself or a dictionary of streams by state, in which case AS names the
  // one to draw. Without a usable AS there is no appearance.
  if (auto stream = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(*ap, "N")) return stream;
  auto states = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(*ap, "N");
  if (!states) return std::nullopt;
  auto as = name_of(entry.dict, "AS");
  if (!as) return std::nullopt;
  return syntax::syntax_dict_get_typed<syntax::SyntaxStream>(*states, *as);
}

// Whether the annotation is drawn in this pass: widgets in the second, the
// rest in the first, each as the page shows annotations.
bool annotation_drawn(const AnnotationEntry& entry, int pass, const PageDrawOptions& options) {
  const bool widget = is_subtype(name_of(entry.dict, "Subtype"), "Widget");
  // Pass 0 takes everything but widgets and pass 1 only widgets, so each shown annotation is drawn
  // in exactly one of the two passes.
  if ((pass == 1) != widget) return false;
  return annotation_shown(
      entry.dict, entry.id,
      AnnotationShowing{.visibility = options.annotation_visibility.get(),
                        .printed_comments_shown = options.printed_comments_shown,
                        .widgets_and_links_only = options.widgets_and_links_only});
}

void draw_annotation(const AnnotationEntry& entry, const syntax::SyntaxPage& page, const PageDrawOptions& options,
                     InterpContext& context, RasterDevice& device) {
  const auto subtype = name_of(entry.dict, "Subtype");
  std::optional<interpret::InterpFormXObject> form;
  if (auto stream = appearance_of(entry, options, page.context.document()))
    form = interpret::read_form_xobject(*stream, context.shared_limits());
  // Without a readable form only highlights are still drawn, from their own quads and with
  // Multiply; other kinds leave nothing on the page.
  if (!form) {
    if (is_subtype(subtype, "Highlight")) {
      interpret::draw_highlight_quads(entry.dict, context, device, interpret::InterpBlendMode::Multiply);
    }
    return;
  }
  const std::vector<double> rect = numbers_of(entry.dict, "Rect");
  if (rect.size() != 4) return;
  const Rect bbox = interpret::transform_rect(
      Rect{form->bbox[0], form->bbox[1], form->bbox[2], form->bbox[3]}, form->matrix);
  const double bx0 = std::min(bbox.x0, bbox.x1);
  const double bx1 = std::max(bbox.x0, bbox.x1);
  const double by0 = std::min(bbox.y0, bbox.y1);
  const double by1 = std::max(bbox.y0, bbox.y1);
  // Scale and shift take the transformed form box onto Rect. A box from 0 to 10 and a Rect from
  // 100 to 120 give scale 2 and shift 100, so 10 lands on 120. An empty box divides by zero here;
  // the test further down returns before the result is used.
  const double sx = (rect[2] - rect[0]) / (bx1 - bx0);
  const double sy = (rect[3] - rect[1]) / (by1 - by0);
  Matrix placement{sx, 0, 0, sy, rect[0] - bx0 * sx, rect[1] - by0 * sy};
  const std::int64_t flags = syntax::syntax_dict_get_typed<std::int64_t>(entry.dict, "F").value_or(0);
  // With this flag set, the placement is turned about the upper left corner of Rect by the page's
  // rotation in quarter turns. The shift in r keeps that corner fixed: at rotation 1 (c = 0, s =
  // 1) the point (x + 1, y) goes to (x, y + 1) while (x, y) stays. Links and widgets are left as
  // placed.
  if ((flags & 16) != 0 && !is_subtype(subtype, "Link") && !is_subtype(subtype, "Widget")) {
    const double x = std::min(rect[0], rect[2]);
    const double y = std::max(rect[1], rect[3]);
    static constexpr double cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const double c = cs[page.rotation & 3][0];
    const double s = cs[page.rotation & 3][1];
    const Matrix r{c, s, -s, c, x - (c * x - s * y), y - (s * x + c * y)};
    placement = placement * r;
  }
  const bool finite_box = std::isfinite(bx0) && std::isfinite(bx1) && std::isfinite(by0) && std::isfinite(by1);
  const bool finite_placement = std::isfinite(placement.a) && std::isfinite(placement.b) &&
                                std::isfinite(placement.c) && std::isfinite(placement.d) &&
                                std::isfinite(placement.e) && std::isfinite(placement.f);
  // The negated comparisons also reject NaN. The return must come before save, or the graphics
  // state stack would be left one deeper for the next annotation.
  if (!finite_box || !(by1 - by0 > 0) || !(bx1 - bx0 > 0) || !finite_placement) return;
  // The two pairs nest: the base transform is pushed after the placement is set and popped before
  // restore takes that placement away.
  context.save();
  context.concat_ctm(placement);
  context.push_base_transform();
  interpret::draw_form_xobject(*form, page.resources, context, device);
  context.pop_base_transform();
  context.restore(device);
}

// The visible box: MediaBox ∩ CropBox, the crop box's value kept where a
// comparison meets NaN.
Rect visible_box(const syntax::SyntaxPage& page) {
  const auto& m = page.media_box;
  const auto& c = page.crop_box;
  auto larger = [](double media, double crop) { return media > crop ? media : crop; };
  auto smaller = [](double media, double crop) { return media < crop ? media : crop; };
  Rect box{larger(m.x0, c.x0), larger(m.y0, c.y0), smaller(m.x1, c.x1), smaller(m.y1, c.y1)};
  // Boxes that do not overlap give an empty box instead of an inverted one. A media box from 0 to
  // 100 and a crop box from 200 to 300 give x0 = 200 and x1 = 100, which is raised to 200.
  box.x1 = std::max(box.x1, box.x0);
  box.y1 = std::max(box.y1, box.y0);
  return box;
}

// What one drawing of the page (whole or a band) reports.
struct DrawOutcome {
  RenderStats stats;
  // Nothing was drawn that may differ between a band and the whole page,
  // and no limit was met.
  bool band_exact = true;
  // What the run charged against the decoding budgets (the stream budget's
  // charges whatever was given back).
  std::uint64_t decoded = 0;
  std::uint64_t image_decoded = 0;
  std::uint64_t triangles = 0;
};

// Draws the page, or only the rows `band` of it, into `pixels` (width ×
// band.count × 4 bytes, cleared: already all zero). `limits` bound the
// off-screen surfaces.
DrawOutcome draw_page(const syntax::SyntaxPage& page, const std::shared_ptr<interpret::InterpSharedCaches>& shared,
                      GlyphOutlineCache& glyphs,
                      const interpret::InterpSettings& settings, const PageDrawOptions& options,
                      const PageRenderSettings& render, std::uint16_t width, std::uint16_t height, raster::Rows band,
                      SoftMaskLimits mask_limits, std::span<std::uint8_t> pixels, bool cleared,
                      std::atomic<bool>* abandon_bands = nullptr) {
  const auto p = syntax::page_initial_transform(page);
  const double sx = render.scale_x;
  const double sy = render.scale_y;
  // The offsets are taken off after scaling, so they count in device pixels: an initial x of 50 at
  // scale 2 with offset 10 lands on 90.
  const Matrix m{sx * p[0], sy * p[1], sx * p[2], sy * p[3], sx * p[4] - render.offset_x, sy * p[5] - render.offset_y};
  // The context, like the mask store below, gets the size of the whole page even for a band. Only
  // the rasteriser knows the band, so device coordinates are the same however the page is split.
  auto context = interpret::context_new(m, Rect{0, 0, static_cast<double>(width), static_cast<double>(height)},
                                        page.context.document_handle(), settings, shared);
  raster::Raster raster(width, height, pixels, band, cleared);
  RasterDevice device(raster, glyphs, render.recolour, options.skip_tiny_images,
                      context->shared_limits());
  SoftMaskStore masks(width, height, context->shared_limits(), mask_limits);
  // Null when the page is drawn whole; for bands it is one flag shared by all of them.
  masks.abandon_bands_on_refusal(abandon_bands);
  device.set_soft_masks(&masks);
  device.attach(context.get());
  const bool recolour = !render.recolour.off();
  // The page is drawn as an isolated group. Without recolouring, the
  // surface itself is that group, still transparent, and the background
  // goes under it at the end; with recolouring, a layer over the painted
  // background.
  if (recolour) {
    raster.push_layer(interpret::InterpBlendMode::Normal, 1);
    device.paint_background(render.background_colour);
  }
  raster.push_clip(interpret::transform_path(interpret::rect_to_path(visible_box(page)), m),
                   interpret::FillRule::NonZero);
  // Surfaces beyond the page's own count against the page's ledger.
  raster.set_offscreen(masks.ledger());
  device.set_offscreen(masks.ledger());
  interpret::RunLimits& limits = context->limits();
  limits.decode_budget = options.decode_limit;
  // The starting values are noted because the outcome reports differences, not the counters
  // themselves.
  const std::uint64_t charged_start = limits.decode_charged;
  const std::uint64_t image_start = limits.image_budget;
  const std::uint64_t triangle_start = limits.triangle_budget;
  interpret::run_page_content(*context, page, device);
  if (options.draw_annotations) {
    // Annotations keep their own colours even when the page is recoloured.
    device.set_no_recolour(true);
    const std::vector<AnnotationEntry> entries = annotation_entries(page.dict);
    // Two rounds over the same list put all widgets above the other annotations, whatever their
    // order in Annots.
    for (int pass = 0; pass < 2; ++pass) {
      for (const AnnotationEntry& entry : entries) {
        if (annotation_drawn(entry, pass, options)) draw_annotation(entry, page, options, *context, device);
      }
    }
    device.set_no_recolour(false);
    context->report_run_warnings();
  }
  DrawOutcome outcome;
  outcome.decoded = limits.decode_charged - charged_start;
  // A budget counts down, so its use is start minus end: 100 falling to 70 gives 30. The min
  // guards the unsigned subtraction, so a budget that ended at 120 gives 0 and does not wrap
  // round.
  outcome.image_decoded = image_start - std::min(image_start, limits.image_budget);
  outcome.triangles = triangle_start - std::min(triangle_start, limits.triangle_budget);
  limits.decode_budget = std::numeric_limits<std::uint64_t>::max();
  // Undone in reverse order: the page clip was pushed inside the recolouring layer, so it goes
  // before that layer does.
  raster.pop_clip();
  if (recolour) raster.pop_layer();
  raster.unwind();
  // Without recolouring the background goes under the page group as its
  // pixels are handed over.
  raster.finish_rgba(pixels, recolour ? std::nullopt : std::optional(render.background_colour));
  const SoftMaskStats& mask_stats = masks.stats();
  RenderStats& stats = outcome.stats;
  stats.masks_built = mask_stats.built;
  stats.masks_reused = mask_stats.reused;
  stats.masks_refused = mask_stats.refused;
  stats.mask_cache_peak_bytes = mask_stats.peak_cache_bytes;
  stats.peak_offscreen_bytes = masks.ledger()->peak_bytes();
  stats.cmyk_passes = masks.ledger()->cmyk_passes;
  stats.offscreen_refused = masks.ledger()->refused();
  // There is no work record before the first pattern cell, and the count then stays at its
  // default.
  if (const PatternCellWork* cells = device.cell_work()) stats.cells_rendered = cells->cells_rendered;
  stats.nested_runs = limits.nested_forms;
  stats.knockout_passes = device.knockout().passes;
  // A refusal or a limit depends on how much was drawn before it, which differs between a band and
  // the whole page. Any one of them therefore makes the band unfit to stand for its rows of the
  // page.
  outcome.band_exact = !raster.inexact() && !masks.inexact() && !device.left_out() && !limits.limit_flag &&
                       stats.masks_refused == 0 && stats.offscreen_refused == 0;
  return outcome;
}

}  // namespace

// The pool and the glyph caches of the threads that draw bands.
class PageBands {
 public:
  explicit PageBands(const PageBandSettings& settings) : settings_(settings) {}

  const PageBandSettings& settings() const { return settings_; }
  // Zero bands means one per thread, but at least two: 4 threads give 4 bands, while a setting of
  // 6 bands gives 6 whatever the threads.
  std::size_t band_count() const {
    return settings_.bands != 0 ? settings_.bands : std::max<std::size_t>(settings_.threads, 2);
  }
  // The workers start with the first page drawn in bands: a program that
  // draws only smaller pages never pays for starting and joining them.
  bool submit(std::function<void()> job) {
    base::ThreadPool* pool = nullptr;
    {
      // The lock covers only the making of the pool. Once made it is not replaced, so the pointer
      // stays good after the lock is released.
      std::lock_guard lock(mutex_);
      // One worker fewer than the threads asked for, because the calling thread draws the first
      // band itself: 4 threads mean 3 workers.
      if (!pool_) pool_.emplace(std::max<std::size_t>(settings_.threads, 2) - 1, "tovrin-band-", "tv-band-");
      pool = &*pool_;
    }
    return pool->submit(std::move(job));
  }

  // A glyph cache no other band is using, kept for later pages.
  std::shared_ptr<GlyphOutlineCache> take_glyphs() {
    // The cache leaves the list while it is in use, so a band can fill it without locking. The
    // list grows only as far as the number of caches out at the same time.
    std::lock_guard lock(mutex_);
    if (free_glyphs_.empty()) return std::make_shared<GlyphOutlineCache>();
    std::shared_ptr<GlyphOutlineCache> glyphs = std::move(free_glyphs_.back());
    free_glyphs_.pop_back();
    return glyphs;
  }
  void give_back(std::shared_ptr<GlyphOutlineCache> glyphs) {
    std::lock_guard lock(mutex_);
    free_glyphs_.push_back(std::move(glyphs));
  }

 private:
  PageBandSettings settings_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<GlyphOutlineCache>> free_glyphs_;
  // Last: its workers are joined before the caches go.
  std::optional<base::ThreadPool> pool_;
};

std::shared_ptr<PageBands> page_bands_new(const PageBandSettings& settings) {
  // Null stands for drawing without bands; draw_whole_page tests the pointer before it tries them.
  if (settings.threads < 2 || settings.bands == 1) return nullptr;
  return std::make_shared<PageBands>(settings);
}

namespace {

SoftMaskLimits page_mask_limits(const PageRenderSettings& render) {
  // Without a memory budget the default limits stay as they are.
  SoftMaskLimits limits;
  if (render.memory_budget) limits.offscreen_bytes = *render.memory_budget;
  return limits;
}

// NotTried leaves the pixels untouched, so what the caller said about their being cleared still
// holds. After Abandoned it no longer does.
enum class BandRun : std::uint8_t { Drawn, Abandoned, NotTried };

// Draws the page in bands on the pool. Abandoned: the bands do not make
// the page drawn whole (the pixels then hold no page).
BandRun draw_in_bands(const syntax::SyntaxPage& page, RenderContextParts& parts, const interpret::InterpSettings& settings,
                   const PageDrawOptions& options, const PageRenderSettings& render, std::uint16_t width,
                   std::uint16_t height, std::span<std::uint8_t> pixels) {
  PageBands& pool = *parts.bands;
  // There are never more bands than rows. Rows per band are rounded up, which can leave fewer
  // bands than asked for, so they are counted again: height 9 with 4 bands gives 3 rows each and 3
  // bands, and height 10 gives 3, 3, 3 and 1.
  const std::size_t count = std::min<std::size_t>(pool.band_count(), height);
  const std::uint32_t rows = static_cast<std::uint32_t>((height + count - 1) / count);
  const std::size_t bands = (height + rows - 1) / rows;
  if (bands < 2 || !parts.caches->objects || !parts.caches->images) return BandRun::NotTried;
  // The page's off-screen budgets shared out among the bands.
  SoftMaskLimits share = page_mask_limits(render);
  // The divisions round down, so the shares together never exceed what the whole page is allowed.
  share.offscreen_bytes /= bands;
  share.cache_bytes /= bands;
  share.offscreen_pixels = OffscreenLedger::pixel_allowance(width, height) / bands;
  // Each band after the first keeps a font cache of its own.
  if (parts.band_caches.size() < bands - 1) parts.band_caches.resize(bands - 1);
  // These caches are kept for later pages. One is replaced when the shared object or image cache
  // it points to is no longer the one in parts, since it would otherwise keep using the old one.
  for (auto& own : parts.band_caches) {
    if (!own || own->objects != parts.caches->objects || own->images != parts.caches->images) {
      own = std::make_shared<interpret::InterpSharedCaches>();
      own->objects = parts.caches->objects;
      own->images = parts.caches->images;
    }
  }
  interpret::InterpImageCache& images = *parts.caches->images;
  std::uint64_t clears_before = 0;
  {
    // The count is read again when all bands have finished. If it has changed, the image cache was
    // cleared meanwhile and the bands are not accepted.
    std::lock_guard lock(images.mutex);
    clears_before = images.clears;
  }
  struct Band {
    DrawOutcome outcome;
    std::vector<interpret::InterpWarning> warnings;
    bool done = false;
  };
  // Sized before any job starts and never resized, because each band holds a reference to its own
  // slot. The slots are written without a lock and read only after the wait below.
  std::vector<Band> results(bands);
  // A mask refused in any band: the bands stop where they stand.
  std::atomic<bool> abandoned = false;
  std::mutex mutex;
  std::condition_variable finished;
  // Counts all bands, including the one drawn on this thread.
  std::size_t running = bands;
  auto draw_band = [&](std::size_t k, GlyphOutlineCache& glyphs) {
    Band& out = results[k];
    try {
      // Warnings are kept and told once, from the first band.
      interpret::InterpSettings own = settings;
      // The settings are copied so that each band can have a sink of its own, which writes into
      // that band's slot only.
      own.warning_sink = std::make_shared<const interpret::WarningSink>(
          [&out](interpret::InterpWarning w) { out.warnings.push_back(w); });
      // The last band takes what is left: with height 10 and 3 rows per band, band 3 starts at row
      // 9 and has 1 row.
      const raster::Rows band{static_cast<std::uint32_t>(k * rows),
                              std::min<std::uint32_t>(rows, height - static_cast<std::uint32_t>(k * rows))};
      // The parts do not overlap, so the threads write to the shared buffer without locking.
      const std::span<std::uint8_t> part = pixels.subspan(std::size_t{band.first} * width * 4,
                                                          std::size_t{band.count} * width * 4);
      const std::shared_ptr<interpret::InterpSharedCaches>& caches = k == 0 ? parts.caches : parts.band_caches[k - 1];
      out.outcome = draw_page(page, caches, glyphs, own, options, render, width, height, band, share, part,
                              render.pixels_cleared, &abandoned);
      out.done = true;
    } catch (...) {
      // A band that fails sends the page to one thread, which reports it.
      out.done = false;
    }
  };
  for (std::size_t k = 1; k < bands; ++k) {
    auto job = [&, k] {
      std::shared_ptr<GlyphOutlineCache> glyphs = pool.take_glyphs();
      draw_band(k, *glyphs);
      pool.give_back(std::move(glyphs));
      // Notifying with the lock held matters: the mutex and the condition are locals of the
      // waiting function, which could otherwise return and destroy them while notify_all is still
      // running.
      std::lock_guard lock(mutex);
      --running;
      finished.notify_all();
    };
    // A job the pool does not take runs here at once, so the count of running bands still reaches
    // zero.
    if (!pool.submit(job)) job();
  }
  draw_band(0, *parts.glyphs);
  {
    std::unique_lock lock(mutex);
    --running;
    finished.wait(lock, [&] { return running == 0; });
  }
  std::uint64_t clears_after = 0;
  {
    std::lock_guard lock(images.mutex);
    clears_after = images.clears;
  }
  // Each band charged its own decoding; the page drawn whole would have
  // charged no more than all of them together, and its budget (which what
  // is given back lifts to the initial one at most) would not run out
  // while less than the smaller of the two was charged.
  bool exact = clears_after == clears_before;
  std::uint64_t decoded = 0;
  std::uint64_t image_decoded = 0;
  std::uint64_t triangles = 0;
  RenderStats total;
  total.bands = static_cast<std::uint32_t>(bands);
  for (const Band& band : results) {
    // The done flag is needed beside band_exact, because a band that threw keeps a default outcome
    // in which band_exact is true.
    exact = exact && band.done && band.outcome.band_exact;
    decoded += band.outcome.decoded;
    image_decoded += band.outcome.image_decoded;
    triangles += band.outcome.triangles;
    const RenderStats& s = band.outcome.stats;
    total.masks_built += s.masks_built;
    total.masks_reused += s.masks_reused;
    total.masks_refused += s.masks_refused;
    total.mask_cache_peak_bytes += s.mask_cache_peak_bytes;
    // Bands run side by side, so the sum of their peaks is an upper bound on what they held
    // together, not a measured peak.
    total.peak_offscreen_bytes += s.peak_offscreen_bytes;
    total.cmyk_passes += s.cmyk_passes;
    total.offscreen_refused += s.offscreen_refused;
    total.cells_rendered += s.cells_rendered;
    total.knockout_passes += s.knockout_passes;
  }
  // Each band interprets the same page content, so a sum would count the same nested forms once
  // per band.
  total.nested_runs = results[0].outcome.stats.nested_runs;
  const interpret::RunLimits fresh;
  // The sums are compared with the budgets of a single page, and reaching one is already too much.
  // Four bands that decode 30 each against a limit of 100 give 120 and are abandoned, though the
  // page drawn whole might have fitted.
  exact = exact && decoded < std::min<std::uint64_t>(options.decode_limit, fresh.decode_budget) &&
          image_decoded < settings.image_budget && triangles < fresh.triangle_budget;
  if (!exact) return BandRun::Abandoned;
  parts.stats = total;
  // Warnings are told only once the bands are accepted. After an abandoned try, the second drawing
  // reports its own, so none is told twice.
  for (const interpret::InterpWarning w : results[0].warnings) settings.report(w);
  return BandRun::Drawn;
}

void draw_whole_page(const syntax::SyntaxPage& page, RenderContextParts& parts,
                     const interpret::InterpSettings& settings, const PageDrawOptions& options,
                     const PageRenderSettings& render, std::uint16_t width, std::uint16_t height,
                     std::span<std::uint8_t> pixels) {
  if (!parts.glyphs) parts.glyphs = std::make_shared<GlyphOutlineCache>();
  BandRun run = BandRun::NotTried;
  // The product is taken in 64 bits, since 65535 by 65535 does not fit a signed int. Bands also
  // need a buffer aligned to 4 bytes; each part then starts aligned too, as its offset is a
  // multiple of 4.
  if (parts.bands && std::uint64_t{width} * height >= parts.bands->settings().min_pixels &&
      reinterpret_cast<std::uintptr_t>(pixels.data()) % 4 == 0) {
    run = draw_in_bands(page, parts, settings, options, render, width, height, pixels);
    if (run == BandRun::Drawn) return;
  }
  // Bands abandoned have drawn in the buffer: it is cleared again.
  const bool cleared = render.pixels_cleared && run == BandRun::NotTried;
  const DrawOutcome outcome = draw_page(page, parts.caches, *parts.glyphs, settings, options, render, width, height,
                                        raster::Rows{0, height}, page_mask_limits(render), pixels, cleared);
  parts.stats = outcome.stats;
  // Set after the stats are copied, because that assignment replaces the whole record.
  parts.stats.bands_abandoned = run == BandRun::Abandoned;
}

}  // namespace

std::expected<void, RenderError> interpret_page_with_annotations(const syntax::SyntaxPage& page,
                                                                 RenderContextParts& parts,
                                                                 const interpret::InterpSettings& settings,
                                                                 const PageDrawOptions& options,
                                                                 const PageRenderSettings& render,
                                                                 std::span<std::uint8_t> pixels) {
  const auto [width, height] = raster_size(page, render);
  // The buffer must match the size exactly: 100 by 50 needs 20000 bytes. With any other length
  // nothing is drawn and the call still returns without an error, as it does for an empty page.
  if (std::size_t{width} * height * 4 != pixels.size()) return {};
  if (width == 0 || height == 0) return {};
  if (!parts.caches) parts.caches = interpret::create_shared_caches();
  try {
    draw_whole_page(page, parts, settings, options, render, width, height, pixels);
  } catch (const raster::RasterFailure& failure) {
    // The narrower handlers come first, as std::bad_alloc is itself a std::exception and would be
    // caught by the last one. After an error the pixels may hold a partly drawn page.
    return std::unexpected(RenderError{failure.what()});
  } catch (const std::bad_alloc&) {
    return std::unexpected(RenderError{"out of memory"});
  } catch (const std::exception& failure) {
    // Nothing leaves the library as an exception.
    return std::unexpected(RenderError{failure.what()});
  }
  return {};
}

}  // namespace tovrin
