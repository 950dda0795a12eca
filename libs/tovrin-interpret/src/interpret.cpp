/*
 * Carries out the effects of page content operators on an InterpContext and builds the context a
 * page starts with. The path helpers grow context.path in step with current_point and
 * subpath_start, and end_path empties it. The colour, font and pattern helpers resolve a name
 * through the resource levels, innermost first, and store what they find in context.state(). Trace
 * lines describe the state as it stands when they are built, so they have to follow the operator's
 * change, and the path must still be there when end_path writes its own.
 */
#include "tovrin-interpret/interpret.hpp"

#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/fonts.hpp"

#include "pdf/text_string.hpp"

#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/object_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <fmt/format.h>

namespace tovrin::interpret {

namespace loop_detail {

std::int64_t integer(const syntax::SyntaxNumber& n) { return syntax::syntax_number_to_i64(n); }

void set_line_width(InterpContext& context, float width) {
  // NaN and infinity fail the finite test and end up as 0, like zero and negative widths, so code
  // reading line_width meets a finite value of 0 or more.
  context.state().stroke.line_width = std::isfinite(width) && width > 0 ? width : 0;
}

void set_dash(InterpContext& context, const syntax::SyntaxArray& array, float phase) {
  StrokeProperties& stroke = context.state().stroke;
  stroke.dash = read_dash_array(array);
  stroke.dash_phase = phase;
}

// Adds a line or curve that starts at the current point. The array must hold one point for LineTo
// and three for any other verb; the last of them becomes the new current point.
void append_segment(InterpContext& context, PathVerb verb, const Point* points) {
  InterpPath& path = context.path;
  // Without a subpath there is no point to draw from, so the segment is dropped.
  if (path.empty()) return;
  // After a close, further segments need a subpath of their own. It begins at current_point, which
  // close_path and append_rect leave at the start of the closed one: after a rectangle at (10,
  // 20), a line to (50, 70) first gets a move to (10, 20).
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
  // Closing an empty path or closing twice changes nothing, so a subpath gets a single close verb
  // from here.
  if (context.path.empty() || context.path.ends_with_close()) return;
  context.path.close();
  context.current_point = context.subpath_start;
}

void append_rect(InterpContext& context, double x, double y, double w, double h) {
  InterpPath& path = context.path;
  // The outline runs along the width first. A negative w or h is kept as given: one of them alone
  // reverses the direction of the outline, which matters under the nonzero winding rule.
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
  // The innermost level that has the name wins, so a form's own resources hide entries of the same
  // name further out. The walk borrows plain pointers; the levels own their parents and must stay
  // alive meanwhile.
  for (const syntax::SyntaxResourceLevel* level = resources.level(); level != nullptr; level = level->parent.get()) {
    if (auto found = syntax::resources_level_lookup(level->*category, name)) return found;
  }
  return std::nullopt;
}

}  // namespace

// Gives a borrowed pointer, null when the context runs without shared caches.
InterpObjectCache* object_cache_of(const InterpContext& context) {
  const auto& caches = context.caches();
  return caches ? caches->objects.get() : nullptr;
}

void set_color_space(InterpContext& context, const syntax::SyntaxResources& resources, const syntax::SyntaxName& name,
                     bool stroke, InterpDefaultSpaces& defaults) {
  ColorSpaceHandle space = resolve_color_space_operand(name.text(), resources, defaults, object_cache_of(context));
  const IndexedParams* indexed = space ? space->indexed() : nullptr;
  if (!space || (indexed && indexed->lookup_missing)) {
    // Not found, not readable, or an Indexed space without its lookup.
    space = new_device_gray();
    context.limits().color_flag = true;
  } else if (indexed && indexed->incomplete) {
    // An incomplete Indexed space stays in use, unlike one with no lookup at all; both raise the
    // flag.
    context.limits().color_flag = true;
  }
  InterpGraphicsState& gs = context.state();
  // The family and the initial colour have to be read before the space is moved into the state
  // below. The initial colour replaces components that belonged to the old space and may differ in
  // number.
  const bool pattern = space->family == ColorFamily::Pattern;
  (stroke ? gs.stroke_color : gs.fill_color) = space->initial_color();
  // Selecting a Pattern space leaves the earlier pattern in place until set_pattern replaces it.
  // Any other space clears it, so that it does not stay attached to a plain colour.
  if (!pattern) (stroke ? gs.stroke_pattern : gs.fill_pattern) = nullptr;
  (stroke ? gs.stroke_space : gs.fill_space) = std::move(space);
}

// Replaces the components but not the colour space, so the numbers are values in whichever space
// was selected before. The space operator therefore has to be applied first.
void set_components(InterpContext& context, const SyntaxOperation& op, bool stroke) {
  InterpGraphicsState& gs = context.state();
  ColorComponents color;
  for (const auto& n : op.numbers) color.push_back(real32(n));
  (stroke ? gs.stroke_color : gs.fill_color) = std::move(color);
  // Patterns by name are read by the pattern code, not part of this build.
  (stroke ? gs.stroke_pattern : gs.fill_pattern) = nullptr;
}

// Replaces the space, the components and the pattern together, so nothing from an earlier colour
// operator is left over. Operands that are not numbers are passed over, and the rest keep their
// order.
void set_device_color(InterpContext& context, DeviceKind kind, const SyntaxOperation& op, bool stroke,
                      InterpDefaultSpaces& defaults) {
  ColorSpaceHandle space = device_color_space_for_kind(defaults, kind);
  InterpGraphicsState& gs = context.state();
  ColorComponents color;
  for (const auto& object : op.operands) {
    if (const auto* n = object.as_number()) color.push_back(real32(*n));
  }
  (stroke ? gs.stroke_color : gs.fill_color) = std::move(color);
  (stroke ? gs.stroke_space : gs.fill_space) = std::move(space);
  (stroke ? gs.stroke_pattern : gs.fill_pattern) = nullptr;
}

namespace {

// The font of a name: the first level of the chain that has it, its
// dictionary loaded through the cache; the default font of the font
// resolver when no level has it or it is no dictionary. An entry that
// refers to a font loaded before gives that font without its dictionary
// being read again: a page changes font at every few words.
FontSlot select_font(const InterpContext& context, const syntax::SyntaxResources& resources,
                     const syntax::SyntaxName& name) {
  for (const syntax::SyntaxResourceLevel* level = resources.level(); level != nullptr; level = level->parent.get()) {
    const syntax::SyntaxDict& category = level->fonts;
    const std::optional<syntax::ObjectId> id = syntax::syntax_dict_get_ref_entry(category, name.text());
    // The reference is looked up before the entry itself is resolved; doing it later would lose
    // the saving, since the dictionary would already have been read.
    if (id) {
      if (std::optional<FontSlot> known = font_slot_by_reference(context, category, *id)) return *known;
    }
    auto found = syntax::resources_level_lookup(category, name);
    if (!found) continue;
    const syntax::SyntaxDict* dict = found->as_dict();
    // The search ends at the first level that has the name, even when its entry is unusable. Outer
    // levels are not tried, since the inner entry hides theirs.
    if (dict == nullptr) return fallback_font(context);
    FontSlot slot = load_font_slot(context, *dict);
    // A slot in another state is not remembered, so a substitute is never recorded as the font
    // behind this reference.
    if (id && slot.state == FontSlotState::Loaded) remember_font_by_reference(context, category, *id, slot.font);
    return slot;
  }
  return fallback_font(context);
}

}  // namespace

void set_font(InterpContext& context, const syntax::SyntaxResources& resources, const syntax::SyntaxName& name,
              float size) {
  InterpGraphicsState& gs = context.state();
  gs.font_size = size;
  // Size and flag are set before the branches because some of them return early. A font that fails
  // to load in the service branch thus leaves the flag false and the font null.
  gs.font_is_default = false;
  // A font service set by the caller (tests' fake fonts) answers first.
  if (const InterpFontServices* fonts = context.settings().font_services.get()) {
    auto found = find_resource(resources, &syntax::SyntaxResourceLevel::fonts, name);
    const syntax::SyntaxDict* dict = found ? found->as_dict() : nullptr;
    if (dict != nullptr) {
      gs.font = fonts->load_font(*dict);
      if (!gs.font) context.report(InterpWarning::FontNotLoaded);
      return;
    }
    // Reached when the name is not found or its entry is no dictionary. A dictionary that fails to
    // load does not come here: it gives a warning and no font.
    gs.font = fonts->default_font();
    gs.font_is_default = gs.font != nullptr;
    return;
  }
  const FontSlot slot = select_font(context, resources, name);
  gs.font = slot.font;
  // The flag follows the state of the slot, not whether its font pointer is set.
  gs.font_is_default = slot.state == FontSlotState::Fallback;
}

void text_move(InterpContext& context, double tx, double ty) {
  InterpGraphicsState& gs = context.state();
  // As with Td in PDF, the offset is measured from the start of the current line and in its
  // coordinates, which is why the translation stands on the left. With a line matrix that scales
  // by 2, a move of (10, 0) shifts the start by 20.
  gs.text_line_matrix = Matrix::translate(tx, ty) * gs.text_line_matrix;
  // Restarting from the line matrix discards whatever text shown on the old line had added to the
  // text matrix.
  gs.text_matrix = gs.text_line_matrix;
}

void end_path(InterpContext& context, std::string_view what) {
  if (context.tracing()) {
    const InterpGraphicsState& gs = context.state();
    std::string line = fmt::format("{} ctm {}", what, format_matrix(gs.ctm));
    // The wording passed in decides which paints are printed: text such as "fill stroke" matches
    // both tests, "stroke" the second alone. Changing a caller's text can therefore change the
    // trace.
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
  // This runs with tracing on or off. Left in place, the old segments and the pending clip would
  // carry over into the next path. The trace above reads both, so it has to come first.
  context.path.clear();
  context.pending_clip = PendingClip::None;
}

// Does not check that tracing is on. The callers here test context.tracing() beforehand, which
// also spares them the formatting.
void trace(InterpContext& context, const std::string& line) { context.tracer(line); }

MarkedContentBegin begin_marked_properties(InterpContext& context, const syntax::SyntaxResources& resources,
                                           const syntax::SyntaxObject& properties) {
  MarkedContentBegin begin;
  InterpOptionalContent& oc = context.optional_content;
  std::optional<syntax::SyntaxDict> dict;
  bool pushed = false;
  if (const auto* name = properties.as_name()) {
    // The first level with the name settles the lookup, whatever kind of object it holds; the
    // break below keeps outer levels out.
    for (const auto* level = resources.level(); level != nullptr && !dict; level = level->parent.get()) {
      if (level->properties.is_empty_handle()) continue;
      auto found = syntax::resources_level_lookup(level->properties, *name);
      if (!found) continue;
      if (const auto* d = found->as_dict()) dict = *d;
      // Optional content is looked up by object id, so a group needs an entry that is a reference.
      // The push happens even if the object turned out to be no dictionary.
      if (auto id = syntax::syntax_dict_get_ref_entry(level->properties, name->text())) {
        push_oc_for_property(oc, dict, *id);
        pushed = true;
      }
      break;
    }
  } else if (const auto* d = properties.as_dict()) {
    dict = *d;
    // A negative MCID is ignored and leaves begin.mcid as it was initialised.
    if (auto m = syntax::syntax_dict_get_typed<std::int64_t>(*d, "MCID"); m && *m >= 0) begin.mcid = *m;
    pushed = push_oc_of_entry(oc, *d);
  } else if (const auto* s = properties.as_stream()) {
    dict = s->dict;
    if (auto m = syntax::syntax_dict_get_typed<std::int64_t>(s->dict, "MCID"); m && *m >= 0) begin.mcid = *m;
    pushed = push_oc_of_entry(oc, s->dict);
  }
  // Content without an entry of its own takes on the visibility around it. Pushing something in
  // this case too keeps the stack in step with the nesting, so that ending this content does not
  // remove an entry of the enclosing one.
  if (!pushed) push_oc_inherited(oc);
  if (dict) {
    if (auto text = syntax::syntax_dict_get_typed<syntax::SyntaxString>(*dict, "ActualText")) {
      // PDF text strings come in more than one encoding, so the raw bytes cannot serve as text
      // directly.
      begin.actual_text = varnosta::pdf::decode_text_string(text->bytes.bytes());
    }
  }
  return begin;
}

void apply_named_ext_gstate(InterpContext& context, const syntax::SyntaxResources& resources,
                            const syntax::SyntaxName& name) {
  auto found = find_resource(resources, &syntax::SyntaxResourceLevel::ext_g_states, name);
  const syntax::SyntaxDict* dict = found ? found->as_dict() : nullptr;
  // An unknown name or an entry of the wrong type leaves the graphics state untouched.
  if (dict == nullptr) return;
  std::function<void(std::string_view)> skipped;
  if (context.tracing()) {
    // Captures context by reference, so the callback must not outlive this call.
    skipped = [&](std::string_view key) { trace(context, fmt::format("invalid value in graphics state for {}", key)); };
  }
  apply_ext_gstate(*dict, context, resources, skipped);
}

std::optional<NamedXObject> find_xobject(const syntax::SyntaxResources& resources, const syntax::SyntaxName& name) {
  for (const auto* level = resources.level(); level != nullptr; level = level->parent.get()) {
    if (level->x_objects.is_empty_handle()) continue;
    auto found = syntax::resources_level_lookup(level->x_objects, name);
    if (!found) continue;
    const auto* stream = found->as_stream();
    // A name bound to something other than a stream counts as not found, and outer levels are not
    // searched for a better match.
    if (stream == nullptr) return std::nullopt;
    // The id comes from the same level as the stream, since another level may use the same name
    // for another object. It is empty when the entry is not a reference.
    return NamedXObject{*stream, syntax::syntax_dict_get_ref_entry(level->x_objects, name.text())};
  }
  return std::nullopt;
}

void set_pattern(InterpContext& context, const syntax::SyntaxResources& resources, const syntax::SyntaxName& name,
                 bool stroke) {
  auto found = find_resource(resources, &syntax::SyntaxResourceLevel::patterns, name);
  // A null result is stored as well, so a name that cannot be resolved does not leave the previous
  // pattern in force.
  std::shared_ptr<const InterpPattern> pattern = found ? read_pattern(*found, context, resources) : nullptr;
  (stroke ? context.state().stroke_pattern : context.state().fill_pattern) = std::move(pattern);
}

std::shared_ptr<const InterpShading> find_shading(const syntax::SyntaxResources& resources,
                                                  const syntax::SyntaxName& name,
                                                  const std::shared_ptr<RunLimits>& limits,
                                                  InterpObjectCache* cache) {
  auto found = find_resource(resources, &syntax::SyntaxResourceLevel::shadings, name);
  return found ? read_shading_object(*found, limits, cache) : nullptr;
}

ImageLoadContext image_load_context(const InterpContext& context, const syntax::SyntaxResources& resources,
                                    std::optional<syntax::ObjectId> id) {
  ImageLoadContext load;
  load.handles = context.caches();
  load.warnings = context.settings().warning_sink;
  load.transfer = context.state().transfer;
  load.cache = context.caches() ? context.caches()->images : nullptr;
  load.cache_flag = context.settings().cache_flag;
  load.limits = context.shared_limits();
  // The address is kept, not a copy: the resources must outlive the returned context.
  load.resources = &resources;
  load.object_id = id;
  return load;
}

std::string trace_state_line(const InterpContext& context, const SyntaxOperation& op) {
  const InterpGraphicsState& gs = context.state();
  switch (op.kind) {
    case SyntaxOpKind::S: case SyntaxOpKind::s: case SyntaxOpKind::f: case SyntaxOpKind::F:
    case SyntaxOpKind::f_star: case SyntaxOpKind::B: case SyntaxOpKind::B_star: case SyntaxOpKind::b:
    case SyntaxOpKind::b_star: case SyntaxOpKind::n:
      // An empty string means no line from here. Painting operators are described by end_path,
      // which still has the path and the pending clip at hand.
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

// Scales by the user unit and flips y so that the top left corner of the crop box lands on the
// origin. With unit 2, x0 = 10 and y1 = 800, the point (10, 800) maps to (0, 0) and (10, 700) to
// (0, 200). Page rotation is not part of it.
Matrix top_down_page_transform(const syntax::SyntaxPage& page) {
  const double u = page.user_unit;
  const syntax::SyntaxRect& box = page.crop_box;
  return Matrix{u, 0, 0, -u, -u * box.x0, u * box.y1};
}

std::unique_ptr<InterpContext> page_context(const syntax::SyntaxPage& page,
                                            std::shared_ptr<syntax::SyntaxXRef> document, InterpSettings settings,
                                            std::shared_ptr<InterpSharedCaches> caches,
                                            std::optional<Matrix> initial_transform) {
  // A transform given by the caller replaces the page's own; the two are not combined.
  const Matrix transform = initial_transform.value_or(Matrix::from_array(syntax::page_initial_transform(page)));
  // The page rectangle in device space: the crop box mapped and bounded.
  const syntax::SyntaxRect& box = page.crop_box;
  // Four corners are needed because the transform may turn or skew the box, and then two opposite
  // corners no longer bound it. Taking minima and maxima also puts x0 and y0 first when an axis is
  // flipped.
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
