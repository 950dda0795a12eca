#include "type3.hpp"

#include "raster_device.hpp"
#include "uncoloured_device.hpp"

#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/interpret.hpp"
#include "tovrin-interpret/settings.hpp"
#include "tovrin-interpret/text.hpp"
#include "tovrin-interpret/xobject.hpp"

#include "tovrin-syntax/content_parser.hpp"
#include "tovrin-syntax/page.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace tovrin {

using interpret::InterpContext;
using interpret::Matrix;
using interpret::Rect;
using interpret::RunLimits;

namespace {

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Coloured when the first of d0 and d1 is d0; the scan ends at the end of
// the bytes or at an operation that does not parse.
bool starts_coloured(syntax::ByteView bytes) {
  syntax::SyntaxContentParser parser(bytes, true, false);
  for (;;) {
    const syntax::SyntaxOperation op = parser.parse_content_ops();
    if (op.kind == syntax::SyntaxOpKind::d0) return true;
    if (op.kind == syntax::SyntaxOpKind::d1) return false;
    if (op.kind == syntax::SyntaxOpKind::End || op.kind == syntax::SyntaxOpKind::Unrecognized) return false;
  }
}

bool finite(const Matrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

// The font's bounding box in device space, cut to where the glyph was
// shown; a box with no area (fonts often write [0 0 0 0]) gives the
// clip of where it was shown.
Rect glyph_box(const interpret::Type3Font& font, const Matrix& m, const Rect& shown_clip) {
  const auto& b = font.font_bbox;
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = x0;
  double x1 = -x0;
  double y1 = -x0;
  for (const interpret::Point corner : {interpret::Point{b[0], b[1]}, interpret::Point{b[2], b[1]},
                                        interpret::Point{b[2], b[3]}, interpret::Point{b[0], b[3]}}) {
    const interpret::Point p = m.apply(corner);
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  if (!(x1 > x0 && y1 > y0) || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) ||
      !std::isfinite(y1)) {
    return shown_clip;
  }
  Rect r{std::max(x0, shown_clip.x0), std::max(y0, shown_clip.y0), std::min(x1, shown_clip.x1),
         std::min(y1, shown_clip.y1)};
  if (r.x1 < r.x0) r.x1 = r.x0;
  if (r.y1 < r.y0) r.y1 = r.y0;
  return r;
}

}  // namespace

std::size_t Type3Procedures::KeyHash::operator()(const Key& k) const {
  return std::hash<const void*>{}(k.first) ^ (std::hash<std::uint32_t>{}(k.second) * 0x9E3779B97F4A7C15ULL);
}

Type3Procedures::Type3Procedures() = default;
Type3Procedures::~Type3Procedures() = default;

Type3Procedures::Outcome Type3Procedures::draw(RasterDevice& device, InterpContext& shown_in,
                                               const interpret::InterpGlyph& glyph, const Matrix& m,
                                               const interpret::InterpPaint& paint) {
  if (!glyph.font || !glyph.font->type3 || !finite(m)) return Outcome::NotDrawn;
  const std::shared_ptr<const interpret::Type3Font>& font = glyph.font->type3;

  // Nesting: deeper than 16 glyphs, or past the page run's nested runs,
  // nothing is drawn.
  const std::uint32_t depth = shown_in.form_depth() + 1;
  if (depth > max_depth) return Outcome::NotDrawn;
  if (depth >= 2 && !interpret::count_nested_form(shown_in.limits())) return Outcome::NotDrawn;

  const auto name = interpret::glyph_name_of_id(*font, glyph.glyph_id);
  if (!name) return Outcome::NotDrawn;
  const auto stream = font->char_procs.find(*name);
  if (stream == font->char_procs.end()) return Outcome::NotDrawn;

  RunLimits& limits = shown_in.limits();
  const Key key{font.get(), glyph.glyph_id};
  Procedure procedure;
  if (auto hit = kept_.find(key); hit != kept_.end()) {
    procedure = hit->second.procedure;
  } else {
    Seen& seen = seen_[key];
    if (!seen.font) seen.font = font;
    // Decoding again what cannot be run under the budget left would cost
    // a decode per shown glyph for nothing.
    if (limits.decode_budget == 0 || (seen.length != 0 && limits.decode_budget < seen.length) ||
        (seen.failed && limits.decode_budget <= seen.failed_budget)) {
      limits.limit_flag = true;
      return Outcome::NotDrawn;
    }
    const std::uint64_t before = limits.decode_budget;
    auto bytes = [&]() -> std::shared_ptr<const std::vector<std::uint8_t>> {
      auto decoded = interpret::stream_data_decoded(stream->second, shown_in.shared_limits());
      if (!decoded) return nullptr;
      const syntax::ByteView view = decoded->view();
      return std::make_shared<const std::vector<std::uint8_t>>(view.begin(), view.end());
    }();  // the decoded copy is freed here, and its charge given back
    if (!bytes) {
      seen.failed = true;
      seen.failed_budget = before;
      return Outcome::NotDrawn;
    }
    ++decodes_;
    procedure.bytes = std::move(bytes);
    procedure.coloured = starts_coloured(*procedure.bytes);
    const std::uint64_t length = procedure.bytes->size();
    const std::uint64_t held = add_saturating(add_saturating(add_saturating(held_bytes_, length), name->size()), 64);
    if (before > max_kept_length && length <= max_kept_length && held <= max_held_bytes) {
      held_bytes_ = held;
      kept_[key] = Held{font, procedure};
      seen_.erase(key);
    } else {
      seen.length = std::max<std::uint64_t>(length, 1);
    }
  }

  // Every run takes the procedure's length from the budget, for good.
  const std::uint64_t length = procedure.bytes->size();
  if (limits.decode_budget == 0 || limits.decode_budget < length) {
    limits.limit_flag = true;
    return Outcome::NotDrawn;
  }
  limits.decode_budget -= length;
  limits.decode_charged += length;

  // The state the text was shown in, its path emptied, under the glyph's
  // matrix.
  interpret::InterpGraphicsState state = interpret::clone_graphics_state(shown_in.state());
  state.text_clip_path.clear();
  state.text_clip_points = 0;
  InterpContext nested(m, glyph_box(*font, m, shown_in.clip_rect()), shown_in.document(),
                       shown_in.settings(), shown_in.caches(), std::move(state), depth,
                       shown_in.shared_limits());
  nested.optional_content = shown_in.optional_content;

  syntax::SyntaxResources resources = syntax::resources_with_parent(
      syntax::syntax_dict_get_typed<syntax::SyntaxDict>(font->dictionary, "Resources"),
      shown_in.resources_in_force != nullptr ? *shown_in.resources_in_force : syntax::SyntaxResources{});
  if (auto own = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(stream->second.dict, "Resources")) {
    resources = syntax::resources_with_parent(own, std::move(resources));
  }

  InterpContext* outer = device.attached();
  device.attach(&nested);
  const syntax::ByteView content(*procedure.bytes);
  Outcome outcome = Outcome::Drawn;
  if (procedure.coloured) {
    run_with_raster_device(nested, content, resources, device);
  } else {
    // A shape only: drawn in its own copy of the text's paint.
    UncolouredGlyphDevice uncoloured(device, paint);
    interpret_uncoloured_glyph(nested, content, resources, uncoloured);
    outcome = Outcome::Uncoloured;
  }
  device.attach(outer);
  return outcome;
}

}  // namespace tovrin
