/*
 * Carries out parsed content operators on a context and a device chosen at compile time. A page's
 * bytes are fed in growing chunks to one dispatch loop, which updates the graphics state or
 * paints. A form met in that loop runs its own content through the same loop again, inside a saved
 * state and a raised nesting floor. All runs share the context's state stack, current path,
 * visibility stack and run limits, so whatever a step saves, pushes or enters must be undone in
 * reverse order before it returns.
 */
#pragma once

#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/ext_gstate.hpp"
#include "tovrin-interpret/group_context.hpp"
#include "tovrin-interpret/image.hpp"
#include "tovrin-interpret/knockout_hooks.hpp"
#include "tovrin-interpret/painting.hpp"
#include "tovrin-interpret/pattern.hpp"
#include "tovrin-interpret/shading.hpp"
#include "tovrin-interpret/text.hpp"
#include "tovrin-interpret/xobject.hpp"

#include "tovrin-syntax/content_parser.hpp"
#include "tovrin-syntax/content_source.hpp"
#include "tovrin-syntax/page.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

// The operator loop: one content stream's operations carried out on a
// context and a device, and the page run that feeds a page's content to
// it chunk by chunk.
namespace tovrin::interpret {

namespace loop_detail {

using syntax::SyntaxOperation;
using syntax::SyntaxOpKind;

inline double coord(const syntax::SyntaxNumber& n) { return n.as_double(); }
// An integer goes through double on its way to float, so one beyond 2^53 is rounded twice and can
// end up different from a direct cast.
inline float real32(const syntax::SyntaxNumber& n) {
  return n.is_integer() ? static_cast<float>(static_cast<double>(n.integer())) : static_cast<float>(n.real());
}
std::int64_t integer(const syntax::SyntaxNumber& n);

// The operator-independent pieces of the loop, on the context alone.
void set_line_width(InterpContext& context, float width);
void set_dash(InterpContext& context, const syntax::SyntaxArray& array, float phase);
// `points` carries no count: the verb decides how many are read. The loop passes one point for
// LineTo and three for CubicTo, the last of the three being the end point.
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

// BDC's properties: pushes exactly one visibility entry and gives the
// identifier and replacement text to hand on.
struct MarkedContentBegin {
  // Handed to the device as is; empty is also what BMC passes, having no properties.
  std::optional<std::int64_t> mcid;
  // The loop tests only whether this is set, so an empty replacement text is still announced to
  // the device.
  std::optional<std::string> actual_text;
};
MarkedContentBegin begin_marked_properties(InterpContext& context, const syntax::SyntaxResources& resources,
                                           const syntax::SyntaxObject& properties);

// gs: the named parameter dictionary applied to the top state.
void apply_named_ext_gstate(InterpContext& context, const syntax::SyntaxResources& resources,
                            const syntax::SyntaxName& name);

// An XObject named in the resources, with the identity of its reference.
struct NamedXObject {
  syntax::SyntaxStream stream;
  // Becomes the form's id, which the re-entry guard uses to recognise a form that is already being
  // drawn. It also goes into the image load context, where an inline image passes none.
  std::optional<syntax::ObjectId> id;
};
std::optional<NamedXObject> find_xobject(const syntax::SyntaxResources& resources, const syntax::SyntaxName& name);
// scn and SCN with a pattern name: the pattern read into the side's slot
// (empty when it cannot be read).
void set_pattern(InterpContext& context, const syntax::SyntaxResources& resources, const syntax::SyntaxName& name,
                 bool stroke);
std::shared_ptr<const InterpShading> find_shading(const syntax::SyntaxResources& resources,
                                                  const syntax::SyntaxName& name,
                                                  const std::shared_ptr<RunLimits>& limits,
                                                  InterpObjectCache* cache = nullptr);
ImageLoadContext image_load_context(const InterpContext& context, const syntax::SyntaxResources& resources,
                                    std::optional<syntax::ObjectId> id);
std::string trace_state_line(const InterpContext& context, const SyntaxOperation& op);

}  // namespace loop_detail

template <InterpDevice D>
void draw_named_xobject(InterpContext& context, D& device, const syntax::SyntaxResources& resources,
                        const syntax::SyntaxName& name);
template <InterpDevice D>
void draw_image_record(InterpContext& context, D& device, const InterpImage& image);
template <InterpDevice D>
void paint_named_shading(InterpContext& context, D& device, const syntax::SyntaxResources& resources,
                         const syntax::SyntaxName& name);

// Runs the operations of one parser until its end or the cancellation
// flag; nothing here stops a stream otherwise.
template <InterpDevice D>
void run_content_ops(syntax::SyntaxContentParser& parser, const syntax::SyntaxResources& resources,
                     InterpContext& context, D& device) {
  using namespace loop_detail;
  // Puts the outer run's resources back on each way out of the loop, the End and the cancelled
  // return alike. The old pointer is captured here, before the assignment below overwrites it.
  struct InForce {
    InterpContext& context;
    const syntax::SyntaxResources* outer;
    ~InForce() { context.resources_in_force = outer; }
  } in_force{context, context.resources_in_force};
  // Only the address is kept, so `resources` must outlive this run; the guard above removes the
  // pointer when the run ends.
  context.resources_in_force = &resources;
  // DefaultGray/RGB/CMYK of this run, looked up when first used.
  InterpDefaultSpaces defaults(resources, object_cache_of(context));
  for (;;) {
    const SyntaxOperation op = parser.parse_content_ops();
    // End also comes back when the parser has run out of bytes in a chunk that is not the last.
    // The page run tells the two apart afterwards with `suspended()`.
    if (op.kind == SyntaxOpKind::End) return;
    // Tested once per operation, after parsing: the operation just read is dropped, not carried
    // out.
    if (context.settings().cancelled()) return;
    // Taken afresh for each operation because q, Q and nested content change which state is on
    // top. Don't hold this reference across a call that saves or restores.
    InterpGraphicsState& gs = context.state();
    switch (op.kind) {
      case SyntaxOpKind::q: {
        // `save()` reports a refusal only through this counter, so the trace compares the count
        // before and after.
        const std::size_t refused = context.refusal_count();
        context.save();
        if (context.tracing()) trace(context, context.refusal_count() > refused ? "save refused" : "save");
        break;
      }
      case SyntaxOpKind::Q:
        if (context.tracing()) {
          // Worked out before the restore, which changes the very counts it reads. Inside a form
          // that has saved nothing, the depth equals the nesting floor, so Q is traced as ignored.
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
        // Values other than 1 and 2 fall back to Butt, so `7 J` acts like `0 J`. The join below
        // treats its operand the same way, with Miter as the fallback.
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
        // The start is remembered apart from the current point because later segments move on
        // while closing the path has to return to the start.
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
        // The current point doubles as the first control point. With the point at (10,10), `20 30
        // 40 10 v` gives controls (10,10) and (20,30) and the end (40,10).
        const Point p[3] = {context.current_point,
                            {coord(op.number(0)), coord(op.number(1))},
                            {coord(op.number(2)), coord(op.number(3))}};
        append_segment(context, PathVerb::CubicTo, p);
        break;
      }
      case SyntaxOpKind::y: {
        // Here the end point doubles as the second control point: `20 30 40 10 y` gives controls
        // (20,30) and (40,10) and the end (40,10).
        const Point end{coord(op.number(2)), coord(op.number(3))};
        const Point p[3] = {{coord(op.number(0)), coord(op.number(1))}, end, end};
        append_segment(context, PathVerb::CubicTo, p);
        break;
      }
      case SyntaxOpKind::h: close_path(context); break;
      case SyntaxOpKind::re:
        append_rect(context, coord(op.number(0)), coord(op.number(1)), coord(op.number(2)), coord(op.number(3)));
        break;
      case SyntaxOpKind::S:
        // The order is fixed for all painting operators. Painting comes first, so a clip set by W
        // with this path doesn't cut the path's own painting. The clip comes next, while the path
        // still exists, and `end_path` last, since it discards both.
        stroke_path(context, device, context.path);
        apply_pending_clip(context, device);
        end_path(context, "stroke");
        break;
      case SyntaxOpKind::s:
        close_path(context);
        stroke_path(context, device, context.path);
        apply_pending_clip(context, device);
        end_path(context, "stroke");
        break;
      case SyntaxOpKind::f:
      case SyntaxOpKind::F:
        fill_path(context, device, context.path, FillRule::NonZero);
        apply_pending_clip(context, device);
        end_path(context, "fill nonzero");
        break;
      case SyntaxOpKind::f_star:
        fill_path(context, device, context.path, FillRule::EvenOdd);
        apply_pending_clip(context, device);
        end_path(context, "fill even-odd");
        break;
      case SyntaxOpKind::B:
      case SyntaxOpKind::B_star:
      case SyntaxOpKind::b:
      case SyntaxOpKind::b_star: {
        const bool even_odd = op.kind == SyntaxOpKind::B_star || op.kind == SyntaxOpKind::b_star;
        // Closing must precede the painting, or the stroke would lack the final edge and its join.
        if (op.kind == SyntaxOpKind::b || op.kind == SyntaxOpKind::b_star) close_path(context);
        fill_and_stroke_path(context, device, context.path, even_odd ? FillRule::EvenOdd : FillRule::NonZero);
        apply_pending_clip(context, device);
        end_path(context, even_odd ? "fill even-odd and stroke" : "fill nonzero and stroke");
        break;
      }
      case SyntaxOpKind::n:
        apply_pending_clip(context, device);
        end_path(context, "end path");
        break;
      // W only records the rule. The path becomes a clip at the painting operator or n that
      // follows, so W changes nothing drawn before that.
      case SyntaxOpKind::W: context.pending_clip = PendingClip::NonZero; break;
      case SyntaxOpKind::W_star: context.pending_clip = PendingClip::EvenOdd; break;
      case SyntaxOpKind::CS: set_color_space(context, resources, op.name(0), true, defaults); break;
      case SyntaxOpKind::cs: set_color_space(context, resources, op.name(0), false, defaults); break;
      case SyntaxOpKind::SC: set_components(context, op, true); break;
      case SyntaxOpKind::SCN:
        // An uncoloured pattern comes with colour numbers ahead of its name, so one operator may
        // need both calls: first the numbers, then the pattern.
        set_components(context, op, true);
        if (op.pattern) set_pattern(context, resources, *op.pattern, true);
        break;
      case SyntaxOpKind::sc: set_components(context, op, false); break;
      case SyntaxOpKind::scn:
        set_components(context, op, false);
        if (op.pattern) set_pattern(context, resources, *op.pattern, false);
        break;
      case SyntaxOpKind::G: set_device_color(context, DeviceKind::Gray, op, true, defaults); break;
      case SyntaxOpKind::g: set_device_color(context, DeviceKind::Gray, op, false, defaults); break;
      case SyntaxOpKind::RG: set_device_color(context, DeviceKind::Rgb, op, true, defaults); break;
      case SyntaxOpKind::rg: set_device_color(context, DeviceKind::Rgb, op, false, defaults); break;
      case SyntaxOpKind::K: set_device_color(context, DeviceKind::Cmyk, op, true, defaults); break;
      case SyntaxOpKind::k: set_device_color(context, DeviceKind::Cmyk, op, false, defaults); break;
      // Both matrices are reset together: the line matrix is the base for the next line move, the
      // text matrix for the next glyph.
      case SyntaxOpKind::BT: gs.text_matrix = gs.text_line_matrix = Matrix::identity(); break;
      // Text shown in a clipping render mode gathers up to this point and becomes a clip at ET,
      // not at each string.
      case SyntaxOpKind::ET: apply_text_clip(context, device); break;
      case SyntaxOpKind::Tj: show_string(context, device, op.string(0).bytes.bytes()); break;
      case SyntaxOpKind::TJ: show_text_array(context, device, op.array(0)); break;
      case SyntaxOpKind::Tc: gs.char_spacing = real32(op.number(0)); break;
      case SyntaxOpKind::Tw: gs.word_spacing = real32(op.number(0)); break;
      // Stored as the percentage given, without dividing: `80 Tz` keeps 80, and code that uses it
      // has to scale by 100.
      case SyntaxOpKind::Tz: gs.horizontal_scaling = real32(op.number(0)); break;
      case SyntaxOpKind::TL: gs.leading = real32(op.number(0)); break;
      case SyntaxOpKind::Tf: set_font(context, resources, op.name(0), real32(op.number(1))); break;
      case SyntaxOpKind::Tr: {
        const std::int64_t v = integer(op.number(0));
        // The range is checked on the wide integer before narrowing. Otherwise 257 would wrap to
        // mode 1; with the check, 257, 8 and -1 all give mode 0.
        gs.render_mode = v >= 0 && v <= 7 ? static_cast<std::uint8_t>(v) : 0;
        break;
      }
      case SyntaxOpKind::Ts: gs.rise = real32(op.number(0)); break;
      case SyntaxOpKind::Td: text_move(context, coord(op.number(0)), coord(op.number(1))); break;
      case SyntaxOpKind::TD:
        // The leading is the negated vertical move: `0 -14 TD` sets it to 14, so a later T* moves
        // down by the same 14 units.
        gs.leading = static_cast<float>(-coord(op.number(1)));
        text_move(context, coord(op.number(0)), coord(op.number(1)));
        break;
      case SyntaxOpKind::Tm:
        gs.text_matrix = gs.text_line_matrix =
            Matrix{coord(op.number(0)), coord(op.number(1)), coord(op.number(2)), coord(op.number(3)),
                   coord(op.number(4)), coord(op.number(5))};
        break;
      case SyntaxOpKind::T_star: text_move(context, 0, -static_cast<double>(gs.leading)); break;
      case SyntaxOpKind::quote:
        // Same move as T*, made before the string is shown so that the text lands on the new line.
        text_move(context, 0, -static_cast<double>(gs.leading));
        show_string(context, device, op.string(0).bytes.bytes());
        break;
      case SyntaxOpKind::double_quote:
        // The operands are word spacing, character spacing, then the string. Both spacings are set
        // before showing the string and stay in the state for later text.
        gs.word_spacing = real32(op.number(0));
        gs.char_spacing = real32(op.number(1));
        text_move(context, 0, -static_cast<double>(gs.leading));
        show_string(context, device, op.string(2).bytes.bytes());
        break;
      case SyntaxOpKind::BMC:
        // EMC pops one visibility entry whichever operator opened the sequence, so BMC must push
        // one too, though it has no properties to hide anything by.
        push_oc_inherited(context.optional_content);
        device.begin_marked_content(op.name(0).text(), std::nullopt);
        break;
      case SyntaxOpKind::BDC: {
        // The second operand is passed on untyped because it may be an inline dictionary or a name
        // to look up in the resources.
        const MarkedContentBegin begin = begin_marked_properties(context, resources, op.operands[1]);
        device.begin_marked_content(op.name(0).text(), begin.mcid);
        // The replacement text follows the begin call, so it belongs to the sequence just opened.
        if (begin.actual_text) device.begin_replacement_text(*begin.actual_text);
        break;
      }
      case SyntaxOpKind::EMC:
        context.optional_content.pop();
        device.end_marked_content();
        break;
      case SyntaxOpKind::gs: apply_named_ext_gstate(context, resources, op.name(0)); break;
      case SyntaxOpKind::Do: draw_named_xobject(context, device, resources, op.name(0)); break;
      case SyntaxOpKind::BI: {
        // An inline image has no object id, hence the nullopt. If it cannot be loaded, the
        // operator draws nothing and the run goes on.
        if (auto image = load_image_xobject(op.image(), image_load_context(context, resources, std::nullopt))) {
          draw_image_record(context, device, *image);
        }
        break;
      }
      case SyntaxOpKind::sh: paint_named_shading(context, device, resources, op.name(0)); break;
      // ri, i, d0, d1, MP, DP, BX, EX and unknown operators are ignored.
      default: break;
    }
    // Traced after the operation, so the line shows the resulting state. q and Q have already
    // written their own lines above, and an empty line means there is nothing to tell.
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
  // Taken before the save, so that the unwinding below also removes that save.
  const std::uint64_t mark = context.depth_mark();
  context.save();
  const std::uint64_t floor = context.nesting_floor();
  // The floor is set after the save, which puts the save itself out of the content's reach. If the
  // depth goes from 3 to 4, the floor is 4: content running `Q q q` has its Q ignored and ends at
  // 6, and the loop below restores back to 3. That loop goes beneath the floor, so it calls
  // `restore`, not the operator form.
  context.set_nesting_floor(context.depth_mark());
  run();
  while (context.depth_mark() > mark) context.restore(device);
  context.set_nesting_floor(floor);
  context.report_run_warnings();
}

// A form's bounding box as a closed path in form space.
inline InterpPath form_bbox_path(const InterpFormXObject& form) {
  // All four corners are kept instead of a rectangle, because the path is transformed later and a
  // rotation or skew turns it into a general quadrilateral. A box of 0, 0, 100, 50 gives (0,0),
  // (100,0), (100,50), (0,50).
  InterpPath box;
  box.move_to({form.bbox[0], form.bbox[1]});
  box.line_to({form.bbox[2], form.bbox[1]});
  box.line_to({form.bbox[2], form.bbox[3]});
  box.line_to({form.bbox[0], form.bbox[3]});
  box.close();
  return box;
}

// Draws a Form XObject as nested content: the re-entry guard, visibility,
// depth and count limits, its matrix, transparency group, resources and
// bounding-box clip.
template <InterpDevice D>
void draw_form_xobject(const InterpFormXObject& form, const syntax::SyntaxResources& resources,
                       InterpContext& context, D& device) {
  RunLimits& limits = context.limits();
  // Refuses a form that is already being drawn, which would otherwise recurse without end through
  // its own Do. It must come before the guard below: a refused entry must not release the entry
  // held by the outer drawing.
  if (!enter_object(limits, form.id)) return;
  struct Leave {
    RunLimits& limits;
    std::optional<syntax::ObjectId> id;
    // Releases the entry on each later return, including the early ones for visibility and limits.
    ~Leave() { leave_object(limits, id); }
  } leave{limits, form.id};
  if (!context.visible()) return;
  if (context.form_depth() >= InterpContext::max_form_depth) {
    // Nothing is reported here; the page run turns this flag into the LimitReached warning at its
    // end.
    limits.limit_flag = true;
    return;
  }
  // Forms drawn straight from the page are not counted, only those inside another form. The test
  // must come before `enter_form`, which changes the depth.
  if (context.form_depth() != 0 && !count_nested_form(limits)) return;
  context.enter_form();
  const bool pushed = push_oc_of_entry(context.optional_content, form.dict);
  // The form's own entry may hide it although the surroundings are visible. `finish` does not
  // exist yet, so the two steps taken so far are undone by hand.
  if (pushed && !context.visible()) {
    context.optional_content.pop();
    context.leave_form();
    return;
  }
  // Copied after the form's own entry is pushed, so the copy includes it. Content with unmatched
  // BDC or EMC can alter the stack; `finish` puts this copy back first and only then pops the
  // form's entry.
  const std::vector<bool> visibility = context.optional_content.visibility;
  // The path is not left to the state stack: it is cleared so that the caller's unfinished
  // segments don't run into the form's first path.
  context.path.clear();
  // The save precedes the form matrix, so restoring takes the matrix away again. `finish` works
  // backwards: base transform first, then the state.
  context.save();
  context.concat_ctm(form.matrix);
  context.push_base_transform();
  bool group_pushed = false;
  // A form without resources of its own passes an empty optional, so its names are looked up in
  // the caller's resources.
  const syntax::SyntaxResources inner = syntax::resources_with_parent(
      form.has_resources ? form.resources : std::optional<syntax::SyntaxDict>(), resources);
  auto finish = [&] {
    context.pop_base_transform();
    context.restore(device);
    context.optional_content.visibility = visibility;
    if (pushed) context.optional_content.pop();
    context.leave_form();
  };
  if (form.has_group) {
    InterpGraphicsState& gs = context.state();
    // True when compositing the group as a whole would change nothing. A fill alpha of 0.5, a soft
    // mask or any blend mode but Normal makes it false.
    const bool opaque = gs.fill_alpha >= 1 && gs.stroke_alpha >= 1 && !gs.soft_mask &&
                        gs.blend_mode == InterpBlendMode::Normal;
    // A plain group can be drawn straight onto what lies beneath, with no layer. The same
    // non-isolated group under a fill alpha of 0.5 is not plain and gets one.
    bool plain = !form.isolated && !form.knockout && opaque;
    // This case is drawn in passes when the device handles knockout groups; otherwise it skips the
    // layer below and its content runs once, directly. An isolated knockout group is neither plain
    // nor this, so it always takes the layer.
    bool knockout_only = opaque && form.knockout && !form.isolated;
    if constexpr (TakesKnockoutGroups<D>) {
      // Knockout groups on a device that keeps knockout layers: a group
      // inside one clears its footprint and then gets a layer of its own;
      // a non-isolated knockout group draws its passes.
      const bool child = device.knockout_child();
      if (child || knockout_only) {
        const InterpPath device_box = transform_path(form_bbox_path(form), context.state().ctm);
        // May be called several times by the device, so each run must start alike: visibility is
        // put back, the state is saved around it, and a path left unfinished is cleared. It
        // captures locals by reference and must not be kept after the device call returns.
        const ContentRerun rerun = [&] {
          context.optional_content.visibility = visibility;
          context.save();
          run_nested(context, device, [&] {
            syntax::SyntaxContentParser parser(form.content->view(), true, false);
            run_content_ops(parser, inner, context, device);
          });
          context.restore(device);
          context.path.clear();
        };
        if (child) {
          device.erase_form_footprint(device_box, rerun);
          // Clearing both forces the layer branch below, even for a group that would otherwise be
          // drawn without one.
          plain = knockout_only = false;
        } else {
          // The passes have already drawn the whole content, so this path leaves early, before the
          // ordinary clip and run below.
          device.draw_knockout_passes(device_box, rerun);
          finish();
          return;
        }
      }
    }
    if (!plain && !knockout_only) {
      // Taken again: a footprint erase saves and restores states.
      InterpGraphicsState& top = context.state();
      // The layer carries the alpha, mask and blend mode, and the state is then reset to neutral
      // values. Without the reset they would apply twice: an alpha of 0.5 would leave the content
      // at 0.25.
      device.push_transparency_group(top.fill_alpha, top.soft_mask.get(), top.blend_mode);
      group_pushed = true;
      if constexpr (TakesKnockoutGroups<D>) {
        if (form.knockout) device.mark_knockout_layer();
      }
      top.soft_mask = nullptr;
      top.blend_mode = InterpBlendMode::Normal;
      top.fill_alpha = 1;
      top.stroke_alpha = 1;
    }
  }
  // A device that simulates CMYK groups draws one apart and tells whether
  // it did; inside such a simulation, an isolated group blended in another
  // space cannot be separated.
  bool cmyk_drawn = false;
  if constexpr (TakesCmykGroups<D>) {
    if (group_pushed && form.isolated && !form.knockout && form.cmyk_group) {
      // Only a bool result can say that the group was drawn. For a device returning something
      // else, `cmyk_drawn` stays false and the ordinary run below still takes place.
      if constexpr (std::is_same_v<decltype(device.draw_cmyk_group(std::declval<const GroupContext&>())), bool>) {
        cmyk_drawn = device.draw_cmyk_group(context_state_op_f(context, form, inner));
      } else {
        device.draw_cmyk_group(context_state_op_f(context, form, inner));
      }
    }
    if constexpr (requires { device.fail_cmyk_pass(); }) {
      // A group without a CS entry names no space of its own and so doesn't fail the pass; an
      // explicit entry on a group not marked as CMYK does.
      if (form.has_group && form.isolated && !form.cmyk_group && device.in_cmyk_pass()) {
        const auto group = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(form.dict, "Group");
        if (group && syntax::syntax_dict_get_typed<syntax::SyntaxObject>(*group, "CS")) device.fail_cmyk_pass();
      }
    }
  }
  if (!cmyk_drawn) {
    // The clip is pushed inside the group layer and popped before it, keeping the device's pushes
    // and pops nested. The form matrix is already part of the CTM here.
    device.push_clip(transform_path(form_bbox_path(form), context.state().ctm), FillRule::NonZero);
    run_nested(context, device, [&] {
      syntax::SyntaxContentParser parser(form.content->view(), true, false);
      run_content_ops(parser, inner, context, device);
    });
    device.pop_clip();
  }
  // Still needed when the device drew the CMYK group itself, because the layer was pushed before
  // that call.
  if (group_pushed) device.pop_transparency_group();
  finish();
}

// Draws an image (Do or an inline image) under its unit-square transform;
// stencils with the fill paint.
template <InterpDevice D>
void draw_image_record(InterpContext& context, D& device, const InterpImage& image) {
  if (!context.visible()) return;
  // The image's own visibility entry is tested after the surrounding one, and popped again at once
  // if it hides the image.
  const bool pushed = push_oc_of_entry(context.optional_content, image.stream.dict);
  if (pushed && !context.visible()) {
    context.optional_content.pop();
    return;
  }
  context.save();
  // Maps pixel coordinates, with y running down, onto the unit square. For a 200 by 100 image,
  // (0,0) goes to (0,1) and (200,100) to (1,0). Both dimensions must be non-zero.
  context.concat_ctm(Matrix{1.0 / image.width, 0, 0, -1.0 / image.height, 0, 1});
  InterpGraphicsState& gs = context.state();
  // The image composites as one group with the state's fill alpha, blend
  // mode and soft mask (dropped when the image brings its own mask).
  const std::shared_ptr<const InterpSoftMask> group_mask = image_has_mask_entries(image) ? nullptr : gs.soft_mask;
  // The stroke alpha plays no part, since images and stencils paint with the fill side only.
  const bool grouped = gs.fill_alpha < 1 || gs.blend_mode != InterpBlendMode::Normal || group_mask;
  if constexpr (TakesKnockoutGroups<D>) {
    // Done before the group is pushed, so it clears the layer beneath. Stencils and masked images
    // are left out because they need not cover their whole quadrilateral.
    if (!image.decodes_as_mask && !image_has_mask_entries(image)) device.erase_image_footprint(image, gs.ctm);
  }
  // The local shared pointer keeps the mask alive when the state's own reference is dropped just
  // below. As with forms, the state is then neutral so that nothing applies twice.
  if (grouped) device.push_transparency_group(gs.fill_alpha, group_mask.get(), gs.blend_mode);
  gs.soft_mask = nullptr;
  gs.blend_mode = InterpBlendMode::Normal;
  gs.fill_alpha = 1;
  if (image.decodes_as_mask) {
    // Read after the reset, so the paint is built from a fill alpha of 1.
    InterpPaint paint = current_paint(context, false);
    // A pattern holds its own opacity, which resetting the state doesn't touch; left alone, it
    // would multiply with the group's alpha.
    if (paint.pattern) paint.pattern = pattern_with_full_opacity(paint.pattern);
    device.draw_stencil_mask(image, context.state().ctm, paint);
  } else {
    device.draw_image(image, context.state().ctm);
  }
  if (grouped) device.pop_transparency_group();
  context.restore(device);
  if (pushed) context.optional_content.pop();
}

template <InterpDevice D>
void draw_named_xobject(InterpContext& context, D& device, const syntax::SyntaxResources& resources,
                        const syntax::SyntaxName& name) {
  using namespace loop_detail;
  auto found = find_xobject(resources, name);
  if (!found) return;
  auto subtype = syntax::syntax_dict_get_typed<syntax::SyntaxName>(found->stream.dict, "Subtype");
  if (!subtype) return;
  if (*subtype == "Image") {
    // Checked before loading, so a hidden image costs no decoding.
    if (!context.visible()) return;
    if (auto image = load_image_xobject(found->stream, image_load_context(context, resources, found->id))) {
      draw_image_record(context, device, *image);
    }
  } else if (*subtype == "Form") {
    if (auto form = read_form_xobject(found->stream, context.shared_limits())) {
      // The id has to be set before drawing, as the re-entry guard depends on it.
      form->id = found->id;
      draw_form_xobject(*form, resources, context, device);
    }
  }
}

// sh: the shading paints the current clip's box, mapped back to user
// space; nothing under a CTM without an inverse.
template <InterpDevice D>
void paint_named_shading(InterpContext& context, D& device, const syntax::SyntaxResources& resources,
                         const syntax::SyntaxName& name) {
  if (!context.visible()) return;
  auto shading = loop_detail::find_shading(resources, name, context.shared_limits(),
                                           loop_detail::object_cache_of(context));
  if (!shading) return;
  // A copy, since the same matrix serves as the drawing transform and as the pattern transform
  // further down.
  const Matrix ctm = context.state().ctm;
  const auto inverse = ctm.inverse();
  if (!inverse) return;
  auto pattern = std::make_shared<InterpPattern>();
  // The current fill alpha is stored in the pattern itself. The pattern's own matrix is the
  // identity because sh places its shading in the current user space, given by the CTM as
  // `pattern_transform`.
  pattern->value = InterpShadingPattern{shading, Matrix::identity(), context.state().fill_alpha};
  InterpPaint paint = current_paint(context, false);
  paint.space = context.state().fill_space;
  paint.pattern = std::move(pattern);
  paint.pattern_transform = ctm;
  // With no clip in force there is no box to fill, so a one-unit device square is used.
  const Rect clip = context.clip_rect_count() > 0 ? context.clip_rect() : Rect{0, 0, 1, 1};
  InterpPath area;
  // The corners go through the inverse because the device applies the CTM again. With a CTM that
  // scales by 2, a clip of 200 by 100 becomes an area of 100 by 50 and is drawn at 200 by 100.
  // Under a rotation the area is no longer axis-aligned and is drawn as a path.
  area.move_to(inverse->apply({clip.x0, clip.y0}));
  area.line_to(inverse->apply({clip.x1, clip.y0}));
  area.line_to(inverse->apply({clip.x1, clip.y1}));
  area.line_to(inverse->apply({clip.x0, clip.y1}));
  area.close();
  const DrawMode mode = FillMode{FillRule::NonZero};
  if (auto rect = path_as_rect(area)) {
    device.draw_rect(*rect, ctm, paint, mode);
  } else {
    device.draw_path(area, ctm, paint, mode);
  }
}

// The bytes a page run asks its reader for at a time.
inline constexpr std::size_t page_chunk_bytes = 65536;
// More than this many bytes held for one operation cut the content.
inline constexpr std::size_t page_buffer_limit = 268435455;

struct PageRunResult {
  // Set only when the held buffer exceeds its limit; a reader that reaches its budget raises the
  // warning but leaves this false.
  bool content_cut = false;
};

// Runs a page's own content: the content reader's bytes fed to the loop
// chunk by chunk over a growing buffer, the saves left open restored at
// the end, and warnings 2, 3 and 6 reported.
template <InterpDevice D>
PageRunResult run_page_content(InterpContext& context, const syntax::SyntaxPage& page, D& device,
                               std::size_t chunk = page_chunk_bytes) {
  RunLimits& limits = context.limits();
  limits.image_budget = context.settings().image_budget;
  syntax::PageContentSource source = syntax::page_contents_bytes(page);
  // Capped so that the budget stops at zero: with 100 left and 250 decoded it becomes 0, while the
  // charged total still grows by the full 250.
  limits.decode_budget -= std::min(limits.decode_budget, source.decoded_bytes);
  limits.decode_charged += source.decoded_bytes;
  const std::uint64_t mark = context.depth_mark();
  context.save();
  std::vector<std::uint8_t> buffer;
  buffer.reserve(page_chunk_bytes);
  bool final = false;
  PageRunResult result;
  for (;;) {
    // The first pass has an empty buffer and serves to make the parser ask for bytes. Each pass
    // builds a new parser, while the graphics state carries over in the context.
    syntax::SyntaxContentParser parser(buffer, final, false);
    run_content_ops(parser, page.resources, context, device);
    const bool asked = parser.suspended();
    if (asked) {
      // Drops the bytes already carried out and keeps the start of an unfinished operation, which
      // the next pass parses again from its beginning.
      buffer.erase(buffer.begin(),
                   buffer.begin() + static_cast<std::ptrdiff_t>(std::min(parser.resume_mark(), buffer.size())));
    }
    if (final || context.settings().cancelled() || !asked) break;
    // Measured after the erase, so it limits a single unfinished operation and not the length of
    // the page.
    if (buffer.size() > page_buffer_limit) {
      result.content_cut = true;
      break;
    }
    // Asking for at least as much as is held doubles the buffer for a long operation: 65536, then
    // 131072, then 262144 bytes, which keeps repeated parsing in proportion. When nothing more
    // arrives, one last pass runs with `final` set, so the remaining tail is finished instead of
    // suspended.
    if (syntax::inflate_stream_items(source, buffer, std::max(buffer.size(), chunk)) == 0) final = true;
  }
  while (context.depth_mark() > mark) context.restore(device);
  const bool reader_cut = source.produced >= source.budget;
  if (result.content_cut || reader_cut || limits.limit_flag) context.report(InterpWarning::LimitReached);
  if (source.unreadable) context.report(InterpWarning::ContentUnreadable);
  if (limits.color_flag) {
    // Cleared as it is reported, so one fallback isn't reported again by a later run sharing these
    // limits.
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
