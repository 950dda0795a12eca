#pragma once

#include "tovrin-interpret/context.hpp"

#include "tovrin-syntax/content_parser.hpp"
#include "tovrin-syntax/content_source.hpp"
#include "tovrin-syntax/page.hpp"

#include <cmath>
#include <cstdint>
#include <string>

// The operator loop: one content stream's operations carried out on a
// context and a device, and the page run that feeds a page's content to
// it chunk by chunk.
namespace tovrin::interpret {

namespace loop_detail {

using syntax::SyntaxOperation;
using syntax::SyntaxOpKind;

inline double coord(const syntax::SyntaxNumber& n) { return n.as_double(); }
inline float real32(const syntax::SyntaxNumber& n) {
  return n.is_integer() ? static_cast<float>(static_cast<double>(n.integer())) : static_cast<float>(n.real());
}
std::int64_t integer(const syntax::SyntaxNumber& n);

// The operator-independent pieces of the loop, on the context alone.
void set_line_width(InterpContext& context, float width);
void set_dash(InterpContext& context, const syntax::SyntaxArray& array, float phase);
void append_segment(InterpContext& context, PathVerb verb, const Point* points);
void close_path(InterpContext& context);
void append_rect(InterpContext& context, double x, double y, double w, double h);
void set_color_space(InterpContext& context, const syntax::SyntaxResources& resources, const syntax::SyntaxName& name,
                     bool stroke, InterpDefaultSpaces& defaults);
void set_components(InterpContext& context, const SyntaxOperation& op, bool stroke);
void set_device_color(InterpContext& context, DeviceKind kind, const SyntaxOperation& op, bool stroke,
                      InterpDefaultSpaces& defaults);
InterpObjectCache* object_cache_of(const InterpContext& context);
void set_font(InterpContext& context, const syntax::SyntaxResources& resources, const syntax::SyntaxName& name,
              float size);
void text_move(InterpContext& context, double tx, double ty);
// After a painting operator: the path is cleared and the pending clip
// dropped (the painting itself is not part of this build).
void end_path(InterpContext& context, std::string_view what);
void trace(InterpContext& context, const std::string& line);
std::string trace_state_line(const InterpContext& context, const SyntaxOperation& op);

}  // namespace loop_detail

// Runs the operations of one parser until its end or the cancellation
// flag; nothing here stops a stream otherwise.
template <InterpDevice D>
void run_content_ops(syntax::SyntaxContentParser& parser, const syntax::SyntaxResources& resources,
                     InterpContext& context, D& device) {
  using namespace loop_detail;
  // DefaultGray/RGB/CMYK of this run, looked up when first used.
  InterpDefaultSpaces defaults(resources, object_cache_of(context));
  for (;;) {
    const SyntaxOperation op = parser.parse_content_ops();
    if (op.kind == SyntaxOpKind::End) return;
    if (context.settings().cancelled()) return;
    InterpGraphicsState& gs = context.state();
    switch (op.kind) {
      case SyntaxOpKind::q: {
        const std::size_t refused = context.refusal_count();
        context.save();
        if (context.tracing()) trace(context, context.refusal_count() > refused ? "save refused" : "save");
        break;
      }
      case SyntaxOpKind::Q:
        if (context.tracing()) {
          const bool acts = context.depth_mark() > context.nesting_floor() &&
                            (context.refusal_count() > 0 || context.state_count() > 1);
          trace(context, acts ? "restore" : "restore ignored");
        }
        context.restore_operator(device);
        break;
      case SyntaxOpKind::cm:
        context.concat_ctm(Matrix{coord(op.number(0)), coord(op.number(1)), coord(op.number(2)), coord(op.number(3)),
                                  coord(op.number(4)), coord(op.number(5))});
        break;
      case SyntaxOpKind::w: set_line_width(context, real32(op.number(0))); break;
      case SyntaxOpKind::J: {
        const std::int64_t v = integer(op.number(0));
        gs.stroke.cap = v == 1 ? LineCap::Round : v == 2 ? LineCap::ProjectingSquare : LineCap::Butt;
        break;
      }
      case SyntaxOpKind::j: {
        const std::int64_t v = integer(op.number(0));
        gs.stroke.join = v == 1 ? LineJoin::Round : v == 2 ? LineJoin::Bevel : LineJoin::Miter;
        break;
      }
      case SyntaxOpKind::M: gs.stroke.miter_limit = real32(op.number(0)); break;
      case SyntaxOpKind::d: set_dash(context, op.array(0), real32(op.number(1))); break;
      case SyntaxOpKind::m: {
        const Point p{coord(op.number(0)), coord(op.number(1))};
        context.path.move_to(p);
        context.subpath_start = context.current_point = p;
        break;
      }
      case SyntaxOpKind::l: {
        const Point p{coord(op.number(0)), coord(op.number(1))};
        append_segment(context, PathVerb::LineTo, &p);
        break;
      }
      case SyntaxOpKind::c: {
        const Point p[3] = {{coord(op.number(0)), coord(op.number(1))},
                            {coord(op.number(2)), coord(op.number(3))},
                            {coord(op.number(4)), coord(op.number(5))}};
        append_segment(context, PathVerb::CubicTo, p);
        break;
      }
      case SyntaxOpKind::v: {
        const Point p[3] = {context.current_point,
                            {coord(op.number(0)), coord(op.number(1))},
                            {coord(op.number(2)), coord(op.number(3))}};
        append_segment(context, PathVerb::CubicTo, p);
        break;
      }
      case SyntaxOpKind::y: {
        const Point end{coord(op.number(2)), coord(op.number(3))};
        const Point p[3] = {{coord(op.number(0)), coord(op.number(1))}, end, end};
        append_segment(context, PathVerb::CubicTo, p);
        break;
      }
      case SyntaxOpKind::h: close_path(context); break;
      case SyntaxOpKind::re:
        append_rect(context, coord(op.number(0)), coord(op.number(1)), coord(op.number(2)), coord(op.number(3)));
        break;
      case SyntaxOpKind::S: end_path(context, "stroke"); break;
      case SyntaxOpKind::s:
        close_path(context);
        end_path(context, "stroke");
        break;
      case SyntaxOpKind::f:
      case SyntaxOpKind::F: end_path(context, "fill nonzero"); break;
      case SyntaxOpKind::f_star: end_path(context, "fill even-odd"); break;
      case SyntaxOpKind::B: end_path(context, "fill nonzero and stroke"); break;
      case SyntaxOpKind::B_star: end_path(context, "fill even-odd and stroke"); break;
      case SyntaxOpKind::b:
        close_path(context);
        end_path(context, "fill nonzero and stroke");
        break;
      case SyntaxOpKind::b_star:
        close_path(context);
        end_path(context, "fill even-odd and stroke");
        break;
      case SyntaxOpKind::n: end_path(context, "end path"); break;
      case SyntaxOpKind::W: context.pending_clip = PendingClip::NonZero; break;
      case SyntaxOpKind::W_star: context.pending_clip = PendingClip::EvenOdd; break;
      case SyntaxOpKind::CS: set_color_space(context, resources, op.name(0), true, defaults); break;
      case SyntaxOpKind::cs: set_color_space(context, resources, op.name(0), false, defaults); break;
      case SyntaxOpKind::SC:
      case SyntaxOpKind::SCN: set_components(context, op, true); break;
      case SyntaxOpKind::sc:
      case SyntaxOpKind::scn: set_components(context, op, false); break;
      case SyntaxOpKind::G: set_device_color(context, DeviceKind::Gray, op, true, defaults); break;
      case SyntaxOpKind::g: set_device_color(context, DeviceKind::Gray, op, false, defaults); break;
      case SyntaxOpKind::RG: set_device_color(context, DeviceKind::Rgb, op, true, defaults); break;
      case SyntaxOpKind::rg: set_device_color(context, DeviceKind::Rgb, op, false, defaults); break;
      case SyntaxOpKind::K: set_device_color(context, DeviceKind::Cmyk, op, true, defaults); break;
      case SyntaxOpKind::k: set_device_color(context, DeviceKind::Cmyk, op, false, defaults); break;
      case SyntaxOpKind::BT: gs.text_matrix = gs.text_line_matrix = Matrix::identity(); break;
      case SyntaxOpKind::ET: gs.text_clip_path.clear(); break;
      case SyntaxOpKind::Tc: gs.char_spacing = real32(op.number(0)); break;
      case SyntaxOpKind::Tw: gs.word_spacing = real32(op.number(0)); break;
      case SyntaxOpKind::Tz: gs.horizontal_scaling = real32(op.number(0)); break;
      case SyntaxOpKind::TL: gs.leading = real32(op.number(0)); break;
      case SyntaxOpKind::Tf: set_font(context, resources, op.name(0), real32(op.number(1))); break;
      case SyntaxOpKind::Tr: {
        const std::int64_t v = integer(op.number(0));
        gs.render_mode = v >= 0 && v <= 7 ? static_cast<std::uint8_t>(v) : 0;
        break;
      }
      case SyntaxOpKind::Ts: gs.rise = real32(op.number(0)); break;
      case SyntaxOpKind::Td: text_move(context, coord(op.number(0)), coord(op.number(1))); break;
      case SyntaxOpKind::TD:
        gs.leading = static_cast<float>(-coord(op.number(1)));
        text_move(context, coord(op.number(0)), coord(op.number(1)));
        break;
      case SyntaxOpKind::Tm:
        gs.text_matrix = gs.text_line_matrix =
            Matrix{coord(op.number(0)), coord(op.number(1)), coord(op.number(2)), coord(op.number(3)),
                   coord(op.number(4)), coord(op.number(5))};
        break;
      case SyntaxOpKind::T_star: text_move(context, 0, -static_cast<double>(gs.leading)); break;
      case SyntaxOpKind::quote: text_move(context, 0, -static_cast<double>(gs.leading)); break;
      case SyntaxOpKind::double_quote:
        gs.word_spacing = real32(op.number(0));
        gs.char_spacing = real32(op.number(1));
        text_move(context, 0, -static_cast<double>(gs.leading));
        break;
      // Text showing, marked content, gs, Do, BI and sh have no effect of
      // their own in the loop; ri, i, d0, d1, MP, DP, BX, EX and unknown
      // operators are ignored.
      default: break;
    }
    if (context.tracing() && op.kind != SyntaxOpKind::q && op.kind != SyntaxOpKind::Q) {
      const std::string line = trace_state_line(context, op);
      if (!line.empty()) trace(context, line);
    }
  }
}

// Runs nested content on the context: saves, raises the nesting floor so
// that the content cannot restore what was saved outside it, and unwinds
// whatever it leaves open; then reports the run's warnings.
template <InterpDevice D, typename Run>
void run_nested(InterpContext& context, D& device, Run&& run) {
  const std::uint64_t mark = context.depth_mark();
  context.save();
  const std::uint64_t floor = context.nesting_floor();
  context.set_nesting_floor(context.depth_mark());
  run();
  while (context.depth_mark() > mark) context.restore(device);
  context.set_nesting_floor(floor);
  context.report_run_warnings();
}

// The bytes a page run asks its reader for at a time.
inline constexpr std::size_t page_chunk_bytes = 65536;
// More than this many bytes held for one operation cut the content.
inline constexpr std::size_t page_buffer_limit = 268435455;

struct PageRunResult {
  bool content_cut = false;
};

// Runs a page's own content: the content reader's bytes fed to the loop
// chunk by chunk over a growing buffer, the saves left open restored at
// the end, and warnings 2 and 3 reported.
template <InterpDevice D>
PageRunResult run_page_content(InterpContext& context, const syntax::SyntaxPage& page, D& device,
                               std::size_t chunk = page_chunk_bytes) {
  RunLimits& limits = run_limits();
  limits.image_budget = context.settings().image_budget;
  syntax::PageContentSource source = syntax::page_contents_bytes(page);
  limits.decode_budget -= std::min(limits.decode_budget, source.decoded_bytes);
  const std::uint64_t mark = context.depth_mark();
  context.save();
  std::vector<std::uint8_t> buffer;
  buffer.reserve(page_chunk_bytes);
  bool final = false;
  PageRunResult result;
  for (;;) {
    syntax::SyntaxContentParser parser(buffer, final, false);
    run_content_ops(parser, page.resources, context, device);
    const bool asked = parser.suspended();
    if (asked) {
      buffer.erase(buffer.begin(),
                   buffer.begin() + static_cast<std::ptrdiff_t>(std::min(parser.resume_mark(), buffer.size())));
    }
    if (final || context.settings().cancelled() || !asked) break;
    if (buffer.size() > page_buffer_limit) {
      result.content_cut = true;
      break;
    }
    if (syntax::inflate_stream_items(source, buffer, std::max(buffer.size(), chunk)) == 0) final = true;
  }
  while (context.depth_mark() > mark) context.restore(device);
  const bool reader_cut = source.produced >= source.budget;
  if (result.content_cut || reader_cut || limits.limit_flag) context.report(InterpWarning::LimitReached);
  if (limits.color_flag) {
    limits.color_flag = false;
    context.report(InterpWarning::ColorFallback);
  }
  return result;
}

// The transform of a top-down raster over the page's crop box: y flipped,
// the lower-left corner at the origin, scaled by UserUnit (no rotation).
Matrix top_down_page_transform(const syntax::SyntaxPage& page);

// A page context over a page of a document: its initial transform and
// page rectangle.
std::unique_ptr<InterpContext> page_context(const syntax::SyntaxPage& page,
                                            std::shared_ptr<syntax::SyntaxXRef> document, InterpSettings settings,
                                            std::shared_ptr<InterpSharedCaches> caches,
                                            std::optional<Matrix> initial_transform = std::nullopt);

}  // namespace tovrin::interpret
