#include "tovrin/render.hpp"

#include "glyph_cache.hpp"
#include "raster/raster.hpp"
#include "raster_device.hpp"

#include "tovrin-interpret/annotation.hpp"
#include "tovrin-interpret/bezier.hpp"
#include "tovrin-interpret/highlight.hpp"
#include "tovrin-interpret/interpret.hpp"
#include "tovrin-interpret/xobject.hpp"

#include "tovrin-syntax/object_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"
#include "tovrin-syntax/xref.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

namespace tovrin {

using interpret::InterpContext;
using interpret::Matrix;
using interpret::Rect;

RenderContextParts render_context_parts_new() {
  return RenderContextParts{interpret::create_shared_caches(), std::make_shared<GlyphOutlineCache>()};
}

std::pair<std::uint16_t, std::uint16_t> raster_size(const syntax::SyntaxPage& page, const PageRenderSettings& render) {
  const auto [pw, ph] = syntax::page_render_size(page);
  auto side = [](std::optional<std::uint16_t> given, double extent, double scale) -> std::uint16_t {
    if (given) return *given;
    const double v = std::floor(extent * scale);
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

std::vector<AnnotationEntry> annotation_entries(const syntax::SyntaxDict& page_dict) {
  std::vector<AnnotationEntry> entries;
  auto annots = syntax::syntax_dict_get_typed<syntax::SyntaxArray>(page_dict, "Annots");
  if (!annots) return entries;
  syntax::SyntaxArrayIter iter(*annots);
  while (!iter.at_end()) {
    syntax::SyntaxReader probe = iter.reader;
    const std::optional<syntax::ObjectId> id = syntax::syntax_read_reference(probe);
    syntax::TypedTarget<syntax::SyntaxDict> target;
    const std::size_t before = iter.reader.position;
    const bool read = syntax::syntax_array_next_into(iter, target);
    if (read && target.value) entries.push_back({*target.value, id});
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
  if (auto stream = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(*ap, "N")) return stream;
  auto states = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(*ap, "N");
  if (!states) return std::nullopt;
  auto as = name_of(entry.dict, "AS");
  if (!as) return std::nullopt;
  return syntax::syntax_dict_get_typed<syntax::SyntaxStream>(*states, *as);
}

// Whether the annotation passes the tests of the page's two passes.
bool annotation_drawn(const AnnotationEntry& entry, int pass, const PageDrawOptions& options) {
  const auto subtype = name_of(entry.dict, "Subtype");
  const bool widget = is_subtype(subtype, "Widget");
  if ((pass == 1) != widget) return false;
  const std::int64_t flags = syntax::syntax_dict_get_typed<std::int64_t>(entry.dict, "F").value_or(0);
  std::optional<bool> listed;
  if (entry.id && options.annotation_visibility) {
    for (const AnnotationVisibility& v : *options.annotation_visibility) {
      if (static_cast<std::int32_t>(v.number) == entry.id->number &&
          static_cast<std::int32_t>(v.generation) == entry.id->generation) {
        listed = v.visible;
      }
    }
  }
  if (listed) {
    if (!*listed) return false;
  } else if ((flags & 2) != 0 || (flags & 32) != 0) {
    return false;
  }
  if (is_subtype(subtype, "Popup")) return false;
  if ((flags & 1) != 0 && (!subtype || !interpret::is_known_annotation_subtype(*subtype))) return false;
  if (!widget && !is_subtype(subtype, "Popup") && !is_subtype(subtype, "Link") &&
      syntax::syntax_dict_get_typed<syntax::SyntaxDict>(entry.dict, "IRT")) {
    if (name_of(entry.dict, "RT") != std::optional<std::string>("Group")) return false;
  }
  if (options.widgets_and_links_only && !widget && !is_subtype(subtype, "Link")) return false;
  return true;
}

void draw_annotation(const AnnotationEntry& entry, const syntax::SyntaxPage& page, const PageDrawOptions& options,
                     InterpContext& context, RasterDevice& device) {
  const auto subtype = name_of(entry.dict, "Subtype");
  std::optional<interpret::InterpFormXObject> form;
  if (auto stream = appearance_of(entry, options, page.context.document())) form = interpret::read_form_xobject(*stream);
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
  const double sx = (rect[2] - rect[0]) / (bx1 - bx0);
  const double sy = (rect[3] - rect[1]) / (by1 - by0);
  Matrix placement{sx, 0, 0, sy, rect[0] - bx0 * sx, rect[1] - by0 * sy};
  const std::int64_t flags = syntax::syntax_dict_get_typed<std::int64_t>(entry.dict, "F").value_or(0);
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
  if (!finite_box || !(by1 - by0 > 0) || !(bx1 - bx0 > 0) || !finite_placement) return;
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
  box.x1 = std::max(box.x1, box.x0);
  box.y1 = std::max(box.y1, box.y0);
  return box;
}

void draw_page(const syntax::SyntaxPage& page, RenderContextParts& parts, const interpret::InterpSettings& settings,
               const PageDrawOptions& options, const PageRenderSettings& render, std::uint16_t width,
               std::uint16_t height, std::span<std::uint8_t> pixels) {
  const auto p = syntax::page_initial_transform(page);
  const double sx = render.scale_x;
  const double sy = render.scale_y;
  const Matrix m{sx * p[0], sy * p[1], sx * p[2], sy * p[3], sx * p[4] - render.offset_x, sy * p[5] - render.offset_y};
  auto context = interpret::context_new(m, Rect{0, 0, static_cast<double>(width), static_cast<double>(height)},
                                        page.context.document_handle(), settings, parts.caches);
  raster::Raster raster(width, height, pixels);
  if (!parts.glyphs) parts.glyphs = std::make_shared<GlyphOutlineCache>();
  RasterDevice device(raster, *parts.glyphs, render.recolour, options.skip_tiny_images);
  SoftMaskLimits mask_limits;
  if (render.memory_budget) mask_limits.offscreen_bytes = *render.memory_budget;
  SoftMaskStore masks(width, height, mask_limits);
  device.set_soft_masks(&masks);
  parts.stats = {};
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
  interpret::run_limits().decode_budget = options.decode_limit;
  interpret::run_page_content(*context, page, device);
  if (options.draw_annotations) {
    device.set_no_recolour(true);
    const std::vector<AnnotationEntry> entries = annotation_entries(page.dict);
    for (int pass = 0; pass < 2; ++pass) {
      for (const AnnotationEntry& entry : entries) {
        if (annotation_drawn(entry, pass, options)) draw_annotation(entry, page, options, *context, device);
      }
    }
    device.set_no_recolour(false);
    context->report_run_warnings();
  }
  interpret::run_limits().decode_budget = std::numeric_limits<std::uint64_t>::max();
  raster.pop_clip();
  if (recolour) raster.pop_layer();
  raster.unwind();
  // Without recolouring the background goes under the page group as its
  // pixels are handed over.
  raster.finish_rgba(pixels, recolour ? std::nullopt : std::optional(render.background_colour));
  const SoftMaskStats& mask_stats = masks.stats();
  parts.stats.masks_built = mask_stats.built;
  parts.stats.masks_reused = mask_stats.reused;
  parts.stats.masks_refused = mask_stats.refused;
  parts.stats.mask_cache_peak_bytes = mask_stats.peak_cache_bytes;
  parts.stats.peak_offscreen_bytes = masks.ledger()->peak_bytes();
  parts.stats.cmyk_passes = masks.ledger()->cmyk_passes;
  parts.stats.offscreen_refused = masks.ledger()->refused();
  if (const PatternCellWork* cells = device.cell_work()) parts.stats.cells_rendered = cells->cells_rendered;
  parts.stats.nested_runs = interpret::run_limits().nested_forms;
  parts.stats.knockout_passes = device.knockout().passes;
}

}  // namespace

std::expected<void, RenderError> interpret_page_with_annotations(const syntax::SyntaxPage& page,
                                                                 RenderContextParts& parts,
                                                                 const interpret::InterpSettings& settings,
                                                                 const PageDrawOptions& options,
                                                                 const PageRenderSettings& render,
                                                                 std::span<std::uint8_t> pixels) {
  const auto [width, height] = raster_size(page, render);
  if (std::size_t{width} * height * 4 != pixels.size()) return {};
  if (width == 0 || height == 0) return {};
  if (!parts.caches) parts.caches = interpret::create_shared_caches();
  try {
    draw_page(page, parts, settings, options, render, width, height, pixels);
  } catch (const raster::RasterFailure& failure) {
    interpret::run_limits().decode_budget = std::numeric_limits<std::uint64_t>::max();
    return std::unexpected(RenderError{failure.what()});
  } catch (const std::bad_alloc&) {
    interpret::run_limits().decode_budget = std::numeric_limits<std::uint64_t>::max();
    return std::unexpected(RenderError{"out of memory"});
  } catch (const std::exception& failure) {
    // Nothing leaves the library as an exception.
    interpret::run_limits().decode_budget = std::numeric_limits<std::uint64_t>::max();
    return std::unexpected(RenderError{failure.what()});
  }
  return {};
}

}  // namespace tovrin
