#include "tovrin-interpret/interpret.hpp"

#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/fonts.hpp"

#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/object_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <fmt/format.h>

namespace tovrin::interpret {

namespace loop_detail {

std::int64_t integer(const syntax::SyntaxNumber& n) { return syntax::syntax_number_to_i64(n); }

void set_line_width(InterpContext& context, float width) {
  context.state().stroke.line_width = std::isfinite(width) && width > 0 ? width : 0;
}

void set_dash(InterpContext& context, const syntax::SyntaxArray& array, float phase) {
  StrokeProperties& stroke = context.state().stroke;
  stroke.dash.clear();
  stroke.dash_phase = phase;
  // Every entry finite and not negative, and one at least not zero; zeros
  // become 0.01. Anything else is a solid line.
  syntax::SyntaxArrayIter iter(array);
  syntax::SmallVector<float, 4> dash;
  bool any_nonzero = false;
  while (!iter.at_end()) {
    auto v = syntax::syntax_array_next_typed<float>(iter);
    if (!v || !std::isfinite(*v) || *v < 0) return;
    if (*v != 0) any_nonzero = true;
    dash.push_back(*v == 0 ? 0.01F : *v);
  }
  if (any_nonzero) stroke.dash = std::move(dash);
}

void append_segment(InterpContext& context, PathVerb verb, const Point* points) {
  InterpPath& path = context.path;
  if (path.empty()) return;
  if (path.ends_with_close()) {
    path.move_to(context.current_point);
    context.subpath_start = context.current_point;
  }
  if (verb == PathVerb::LineTo) {
    path.line_to(points[0]);
    context.current_point = points[0];
  } else {
    path.cubic_to(points[0], points[1], points[2]);
    context.current_point = points[2];
  }
}

void close_path(InterpContext& context) {
  if (context.path.empty() || context.path.ends_with_close()) return;
  context.path.close();
  context.current_point = context.subpath_start;
}

void append_rect(InterpContext& context, double x, double y, double w, double h) {
  InterpPath& path = context.path;
  path.move_to({x, y});
  path.line_to({x + w, y});
  path.line_to({x + w, y + h});
  path.line_to({x, y + h});
  path.close();
  context.subpath_start = context.current_point = Point{x, y};
}

namespace {

// A name in one resource category, walking up the chain of levels.
std::optional<syntax::SyntaxObject> find_resource(const syntax::SyntaxResources& resources,
                                                  syntax::SyntaxDict syntax::SyntaxResourceLevel::*category,
                                                  const syntax::SyntaxName& name) {
  for (const syntax::SyntaxResourceLevel* level = resources.level(); level != nullptr; level = level->parent.get()) {
    if (auto found = syntax::resources_level_lookup(level->*category, name)) return found;
  }
  return std::nullopt;
}

}  // namespace

void set_color_space(InterpContext& context, const syntax::SyntaxResources& resources, const syntax::SyntaxName& name,
                     bool stroke) {
  ColorSpaceHandle space = new_color_space_from_name(name.text());
  if (!space) {
    if (auto found = find_resource(resources, &syntax::SyntaxResourceLevel::color_spaces, name)) {
      // Built once per distinct entry through the document's object cache.
      auto build = [&]() -> std::optional<ColorSpaceHandle> {
        const auto* inner = found->as_name();
        ColorSpaceHandle built = inner ? new_color_space_from_name(inner->text()) : nullptr;
        if (!built) return std::nullopt;
        return built;
      };
      const auto& caches = context.caches();
      if (caches && caches->objects) {
        space = cache_get_or_insert<ColorSpaceHandle>(*caches->objects, object_cache_key(*found), build)
                    .value_or(nullptr);
      } else {
        space = build().value_or(nullptr);
      }
    }
  }
  if (!space) {
    // Spaces given as arrays are not read by this build.
    space = new_device_gray();
    run_limits().color_flag = true;
  }
  InterpGraphicsState& gs = context.state();
  const bool pattern = space->family == ColorFamily::Pattern;
  (stroke ? gs.stroke_color : gs.fill_color) = space->initial_color();
  if (!pattern) (stroke ? gs.stroke_pattern : gs.fill_pattern) = nullptr;
  (stroke ? gs.stroke_space : gs.fill_space) = std::move(space);
}

void set_components(InterpContext& context, const SyntaxOperation& op, bool stroke) {
  InterpGraphicsState& gs = context.state();
  ColorComponents color;
  for (const auto& n : op.numbers) color.push_back(real32(n));
  (stroke ? gs.stroke_color : gs.fill_color) = std::move(color);
  // Patterns by name are read by the pattern code, not part of this build.
  (stroke ? gs.stroke_pattern : gs.fill_pattern) = nullptr;
}

void set_device_color(InterpContext& context, ColorSpaceHandle space, const SyntaxOperation& op, bool stroke) {
  InterpGraphicsState& gs = context.state();
  ColorComponents color;
  for (const auto& object : op.operands) {
    if (const auto* n = object.as_number()) color.push_back(real32(*n));
  }
  (stroke ? gs.stroke_color : gs.fill_color) = std::move(color);
  (stroke ? gs.stroke_space : gs.fill_space) = std::move(space);
  (stroke ? gs.stroke_pattern : gs.fill_pattern) = nullptr;
}

void set_font(InterpContext& context, const syntax::SyntaxResources& resources, const syntax::SyntaxName& name,
              float size) {
  InterpGraphicsState& gs = context.state();
  gs.font_size = size;
  gs.font_is_default = false;
  auto found = find_resource(resources, &syntax::SyntaxResourceLevel::fonts, name);
  const syntax::SyntaxDict* dict = found ? found->as_dict() : nullptr;
  // A name not found: the default font of the font resolver, or none.
  const FontSlot slot = dict != nullptr ? load_font_slot(context, *dict) : fallback_font(context);
  gs.font = slot.font;
  gs.font_is_default = slot.state == FontSlotState::Fallback;
}

void text_move(InterpContext& context, double tx, double ty) {
  InterpGraphicsState& gs = context.state();
  gs.text_line_matrix = Matrix::translate(tx, ty) * gs.text_line_matrix;
  gs.text_matrix = gs.text_line_matrix;
}

void end_path(InterpContext& context, std::string_view what) {
  if (context.tracing()) {
    const InterpGraphicsState& gs = context.state();
    std::string line = fmt::format("{} ctm {}", what, format_matrix(gs.ctm));
    const bool fills = what.starts_with("fill");
    const bool strokes = what.ends_with("stroke");
    if (fills) line += " fill " + format_paint(InterpPaint{gs.fill_space, gs.fill_color, gs.fill_alpha, gs.fill_pattern});
    if (strokes) {
      line += " stroke " + format_paint(InterpPaint{gs.stroke_space, gs.stroke_color, gs.stroke_alpha, gs.stroke_pattern});
    }
    if (context.path.empty()) line += " (empty path)";
    if (context.pending_clip != PendingClip::None) line += " clip dropped";
    trace(context, line);
  }
  context.path.clear();
  context.pending_clip = PendingClip::None;
}

void trace(InterpContext& context, const std::string& line) { context.tracer(line); }

std::string trace_state_line(const InterpContext& context, const SyntaxOperation& op) {
  const InterpGraphicsState& gs = context.state();
  switch (op.kind) {
    case SyntaxOpKind::S: case SyntaxOpKind::s: case SyntaxOpKind::f: case SyntaxOpKind::F:
    case SyntaxOpKind::f_star: case SyntaxOpKind::B: case SyntaxOpKind::B_star: case SyntaxOpKind::b:
    case SyntaxOpKind::b_star: case SyntaxOpKind::n:
      return {};
    case SyntaxOpKind::Unrecognized: return "unknown operator ignored";
    case SyntaxOpKind::cm: return "cm ctm " + format_matrix(gs.ctm);
    case SyntaxOpKind::w: return fmt::format("w line width {:g}", gs.stroke.line_width);
    case SyntaxOpKind::J: return fmt::format("J line cap {}", static_cast<int>(gs.stroke.cap));
    case SyntaxOpKind::j: return fmt::format("j line join {}", static_cast<int>(gs.stroke.join));
    case SyntaxOpKind::CS: case SyntaxOpKind::SC: case SyntaxOpKind::SCN: case SyntaxOpKind::G:
    case SyntaxOpKind::RG: case SyntaxOpKind::K:
      return fmt::format("{} stroke {}", syntax::syntax_op_name(op.kind),
                         format_paint(InterpPaint{gs.stroke_space, gs.stroke_color, gs.stroke_alpha, gs.stroke_pattern}));
    case SyntaxOpKind::cs: case SyntaxOpKind::sc: case SyntaxOpKind::scn: case SyntaxOpKind::g:
    case SyntaxOpKind::rg: case SyntaxOpKind::k:
      return fmt::format("{} fill {}", syntax::syntax_op_name(op.kind),
                         format_paint(InterpPaint{gs.fill_space, gs.fill_color, gs.fill_alpha, gs.fill_pattern}));
    case SyntaxOpKind::Tr: return fmt::format("Tr render mode {}", gs.render_mode);
    case SyntaxOpKind::Tf: return fmt::format("Tf size {:g}{}", gs.font_size, gs.font ? "" : " no font");
    default: return std::string(syntax::syntax_op_name(op.kind));
  }
}

}  // namespace loop_detail

Matrix top_down_page_transform(const syntax::SyntaxPage& page) {
  const double u = page.user_unit;
  const syntax::SyntaxRect& box = page.crop_box;
  return Matrix{u, 0, 0, -u, -u * box.x0, u * box.y1};
}

std::unique_ptr<InterpContext> page_context(const syntax::SyntaxPage& page,
                                            std::shared_ptr<syntax::SyntaxXRef> document, InterpSettings settings,
                                            std::shared_ptr<InterpSharedCaches> caches,
                                            std::optional<Matrix> initial_transform) {
  const Matrix transform = initial_transform.value_or(Matrix::from_array(syntax::page_initial_transform(page)));
  // The page rectangle in device space: the crop box mapped and bounded.
  const syntax::SyntaxRect& box = page.crop_box;
  const Point corners[4] = {transform.apply({box.x0, box.y0}), transform.apply({box.x1, box.y0}),
                            transform.apply({box.x0, box.y1}), transform.apply({box.x1, box.y1})};
  Rect rect{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Point& p : corners) {
    rect.x0 = std::min(rect.x0, p.x);
    rect.y0 = std::min(rect.y0, p.y);
    rect.x1 = std::max(rect.x1, p.x);
    rect.y1 = std::max(rect.y1, p.y);
  }
  return context_new(transform, rect, std::move(document), std::move(settings), std::move(caches));
}

}  // namespace tovrin::interpret
