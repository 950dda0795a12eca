/*
 * Walks a page's drawing operations twice, once for text lines and once for images, and descends
 * into the form XObjects they draw. Both walks open forms through one gate, which refuses cycles,
 * enforces the limits on depth, count and decoding, and works out the form's matrix and clip. An
 * extraction context carries the shared state: the stack of forms being read, the counters, the
 * budgets and the flags for limits and damage. Whoever reads an opened form must push its id on
 * that stack first and pop it afterwards, since the gate finds cycles there. A form that can't be
 * opened is skipped, while interpreter, clip and image-count errors end the extraction.
 */
#include "edit/page_object_records.hpp"

#include "content/joined_content.hpp"
#include "content/operands.hpp"
#include "content/pages.hpp"
#include "edit/content_core.hpp"
#include "edit/inline_images.hpp"
#include "edit/page_content.hpp"
#include "edit/polygons.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::edit {

namespace {

using content::ContentOperation;

// A function-local static, so the reference handed out stays valid for the whole run and can stand
// in for a missing dictionary.
const pdf::CosDictionary& empty_dictionary() {
  static const pdf::CosDictionary empty;
  return empty;
}

// The entry's dictionary, resolved; the empty dictionary when there is none.
const pdf::CosDictionary& sub_dictionary(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                         std::string_view key, pdf::SharedObject& holder) {
  // The result may point into an object that holder keeps alive, so a caller must keep its holder
  // in scope for as long as it reads the dictionary.
  const pdf::CosDictionary* found = pdf::resolve_to_dictionary(document, dict.get(key), holder);
  return found != nullptr ? *found : empty_dictionary();
}

// An absent entry gives a null handle, whose get() is a null pointer; the array readers below
// accept that as "no value".
pdf::SharedObject resolved_value(const pdf::CosDocument& document, const pdf::CosObject* value) {
  if (value == nullptr) return nullptr;
  return pdf::resolve_object(document, *value);
}

// A run stays if its box overlaps at least one clip polygon. No clip at all keeps the run, but a
// clip that is present with no polygon of three or more points hides everything.
bool clipped_away(const TextRun& run) {
  if (!run.state->clip) return false;
  for (const Polygon& polygon : *run.state->clip) {
    if (polygon.size() >= 3 && box_overlaps_polygon(run.page_box, polygon)) return false;
  }
  return true;
}

// Stops at the largest value instead of wrapping to 0, where form numbers would begin to collide
// with those of the page's streams.
void saturating_increment(std::uint64_t& value) {
  if (value != std::numeric_limits<std::uint64_t>::max()) ++value;
}

// The text of an opened form, read as a form instance of its own from the
// state given: drawn by the form's matrix, clipped to its box within the
// clip it was drawn under; the form's resources, else the parent's.
std::expected<void, EditError> read_opened_form(ExtractionContext& context, const OpenedForm& form,
                                                TextInterpreterState state, const pdf::CosDictionary& parent,
                                                std::optional<LineAnchor>& anchor) {
  // A form left out here takes no instance number and none of its text budget, though opening it
  // has already counted towards the form limit.
  if (context.leave_out_form && form.form && form.form->as_stream() != nullptr &&
      context.leave_out_form(form.form->as_stream()->dict)) {
    return {};
  }
  const content::ParsedContent parsed = content::parse_content(form.content, {});
  // Assigned, not multiplied in: the form's matrix already includes the matrix it was placed
  // under.
  state.state.ctm = form.matrix;
  if (form.clip) {
    const std::vector<Polygon> box{*form.clip};
    state.state.clip = std::make_shared<const std::vector<Polygon>>(
        state.state.clip ? intersect_clip(*state.state.clip, box) : box);
  }
  // The number is taken before nested forms are read, so they get later ones. On a page of two
  // streams the first form is 2 and a form drawn inside it is 3. Each run of this form reports the
  // same number, whatever its operation.
  const std::uint64_t number = context.form_counter;
  saturating_increment(context.form_counter);
  context.form_stack.push_back(form.id);
  auto extracted = extract_form_xobject_objects(context, parsed.operations, form_resources(form, parent), state,
                                                anchor, [number](std::uint64_t) { return number; });
  if (!extracted) return extracted;
  context.form_stack.pop_back();
  return {};
}

// Reads a form at the point where it was drawn. It starts from a copy of the text state recorded
// at that operation, since by now the interpreter has gone through the whole of the parent's
// content. A form that doesn't open adds no text and is no error.
std::expected<void, EditError> extract_form_text(ExtractionContext& context, const pdf::CosDictionary& resources,
                                                 const XObjectInvocation& placement,
                                                 std::optional<LineAnchor>& anchor) {
  std::optional<OpenedForm> form = read_form_bbox_matrix(context, resources, placement.name, placement.state.ctm);
  if (!form) return {};
  TextInterpreterState state = default_graphics_state();
  state.state = clone_text_state(placement.state);
  return read_opened_form(context, *form, std::move(state), resources, anchor);
}

// An image drawn where the walk stands: its boxes, its size in samples
// (from its dictionary), the matrices and clips in force, where the
// drawing stands in the content and the fill colour (a stencil's).
ImagePlacement image_placement(const ClipTracker& walk, const pdf::CosDictionary& image,
                               std::uint64_t content_stream_index, std::uint64_t operation_index,
                               const std::array<double, 3>& fill) {
  ImagePlacement placement;
  // An image fills the unit square of its own space, so the matrix alone gives its place: 200 0 0
  // 100 50 60 puts it from (50, 60) to (250, 160).
  placement.page_box = content::transform_rect(walk.matrix, content::Rect{0, 0, 1, 1});
  placement.visible_box = intersect_rects(placement.page_box, walk.clip_box);
  placement.clip_box = walk.clip_box;
  // A missing, zero or negative size becomes 0, and one too large for 32 bits is held at the
  // maximum before the cast, so 5000000000 gives 4294967295 rather than a wrapped number.
  const auto size = [&](std::string_view key) -> std::uint32_t {
    const auto v = pdf::dict_get_integer(image, key);
    if (!v || *v <= 0) return 0;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(*v, 4294967295LL));
  };
  placement.width = size("Width");
  placement.height = size("Height");
  placement.matrix = walk.matrix;
  placement.current_matrix = walk.matrix;
  placement.clips = walk.clips;
  placement.content_stream_index = content_stream_index;
  placement.operation_index = operation_index;
  placement.fill = fill;
  return placement;
}

}  // namespace

// Reading stops at the first element that isn't a number, and exactly six finite numbers must have
// been found by then. So [1 0 0 1 5 6 /X] is accepted, while [1 0 /X 1 5 6] yields two numbers and
// is refused.
std::optional<content::Matrix> read_matrix_array(const pdf::CosObject* value) {
  const pdf::CosArray* array = value != nullptr ? value->as_array() : nullptr;
  if (array == nullptr) return std::nullopt;
  std::vector<double> numbers;
  for (const pdf::CosObject& element : *array) {
    const auto n = content::operand_number(element);
    if (!n) break;
    numbers.push_back(*n);
  }
  if (numbers.size() != 6 || !std::all_of(numbers.begin(), numbers.end(), [](double v) { return std::isfinite(v); })) {
    return std::nullopt;
  }
  return content::Matrix{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
}

// Needs exactly four numbers and refuses the whole box if one is not. The corners keep the order
// in which they were written.
std::optional<Box> read_bbox_array(const pdf::CosObject* value) {
  const pdf::CosArray* array = value != nullptr ? value->as_array() : nullptr;
  if (array == nullptr || array->size() != 4) return std::nullopt;
  Box box{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto n = content::operand_number((*array)[i]);
    if (!n) return std::nullopt;
    box[i] = *n;
  }
  return box;
}

// Separating axis test: the shapes are apart if, along the normal of some edge of either one,
// their projections don't overlap. Finding such an axis proves them apart for any polygon; finding
// none proves an overlap only for convex ones.
bool box_overlaps_polygon(const Box& box, std::span<const Point> polygon) {
  const Polygon corners{{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
  const auto separated_on = [&](Point axis) {
    const auto [a_lo, a_hi] = projection_extent(corners, axis);
    const auto [b_lo, b_hi] = projection_extent(polygon, axis);
    // Strict comparisons make shapes that merely touch count as apart. A box ending at x = 10 and
    // a polygon starting there don't overlap. A NaN extent also reads as apart.
    return !(a_hi > b_lo && b_hi > a_lo);
  };
  const auto any_edge_separates = [&](std::span<const Point> shape) {
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const Point& p = shape[i];
      const Point& q = shape[(i + 1) % shape.size()];
      const Point axis{-(q.second - p.second), q.first - p.first};
      // A zero-length edge, as from a repeated point, has no normal: everything would project to 0
      // and the shapes would seem apart.
      if (!(std::abs(axis.first) > 0 || std::abs(axis.second) > 0)) continue;
      if (!std::isfinite(axis.first) || !std::isfinite(axis.second)) continue;
      if (separated_on(axis)) return true;
    }
    return false;
  };
  return !any_edge_separates(corners) && !any_edge_separates(polygon);
}

std::optional<OpenedForm> read_form_bbox_matrix(ExtractionContext& context, const pdf::CosDictionary& resources,
                                                std::string_view name, const content::Matrix& placement) {
  pdf::SharedObject xobjects_holder;
  const pdf::CosDictionary& xobjects = sub_dictionary(context.document, resources, "XObject", xobjects_holder);
  const pdf::CosObject* entry = xobjects.get(name);
  const pdf::CosObjectId* id = entry != nullptr ? entry->as_reference() : nullptr;
  // The entry must be a reference, because the object id is what the cycle check and the form
  // stack work with.
  if (id == nullptr) return std::nullopt;
  return open_form_stream(context, *id, placement, true);
}

// The single gate for opening a form. It returns the decoded content with matrix and clip already
// in the placement's space, and leaves pushing the id to the caller. form_subtype says whether the
// stream must declare itself a Form.
std::optional<OpenedForm> open_form_stream(ExtractionContext& context, const pdf::CosObjectId& form_id,
                                           const content::Matrix& placement, bool form_subtype) {
  // Worked out first but acted on later, so that limit_reached is set only when a real form had to
  // be refused, not when the name led to an image or to nothing. Once the flag is set, the lookup
  // is skipped too.
  const bool may_open = context.form_stack.size() <= extraction_form_depth_limit &&
                        context.forms_opened < extraction_form_limit && context.budget.remaining > 0;
  if (!may_open && context.limit_reached) return std::nullopt;
  const pdf::CosDocument& document = context.document;
  const pdf::CosObjectId* id = &form_id;
  // A form already being read is not entered again, which ends loops such as A drawing B drawing
  // A. Drawing the same form twice in a row is fine, as its id is popped in between.
  if (std::find(context.form_stack.begin(), context.form_stack.end(), *id) != context.form_stack.end()) {
    return std::nullopt;
  }
  pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
  const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
  if (stream == nullptr) return std::nullopt;
  if (form_subtype && pdf::dict_get_name(stream->dict, "Subtype") != "Form") return std::nullopt;
  if (!may_open) {
    context.limit_reached = true;
    return std::nullopt;
  }
  OpenedForm form;
  form.id = *id;
  const pdf::SharedObject matrix_value = resolved_value(document, stream->dict.get("Matrix"));
  const std::optional<content::Matrix> matrix = read_matrix_array(matrix_value.get());
  // Only a reference is resolved and held here; a direct dictionary stays inside the stream
  // object, where form_resources finds it.
  if (const pdf::CosObject* r = stream->dict.get("Resources"); r != nullptr && r->as_reference() != nullptr) {
    form.resources = pdf::resolve_object(document, *r);
  }
  const pdf::SharedObject bbox_value = resolved_value(document, stream->dict.get("BBox"));
  const std::optional<Box> bbox = read_bbox_array(bbox_value.get());
  // The largest possible cap leaves the budget shared by all forms as the bound on decoding.
  auto decoded = pdf::decode_stream_capped(context.budget, document, *stream, std::numeric_limits<std::uint64_t>::max());
  // A form of no bytes at all draws nothing, whatever its filters say.
  const bool damaged = !decoded || decoded->corrupt_seen;
  // Partly corrupt data is still used. A failed decode with budget left gives a form with empty
  // content, while a failure with the budget spent counts as a limit reached and gives no form.
  if (decoded) {
    form.content = std::move(decoded->data);
  } else if (context.budget.remaining == 0) {
    context.limit_reached = true;
    return std::nullopt;
  }
  if (damaged && !stream_holds_nothing(*stream)) context.damaged_form = true;
  saturating_increment(context.forms_opened);
  // The form's own matrix applies first, then the placement. With a shift of 5 in x under a scale
  // of 2, the form's origin lands at x = 10.
  form.matrix = matrix ? content::concat_matrix(*matrix, placement) : placement;
  // Kept as four corners, not an upright rectangle, so a rotated form clips to its true outline.
  if (bbox) form.clip = rect_to_quad(*bbox, form.matrix);
  // Moved in last, because stream points into this object and is read up to here; the form then
  // keeps it alive.
  form.form = std::move(object);
  return form;
}

// Looks at the resolved reference, then at a direct dictionary, then falls back to the parent,
// also when a reference led to something else. The result points into the form or the parent, so
// both must outlive its use.
const pdf::CosDictionary& form_resources(const OpenedForm& form, const pdf::CosDictionary& parent) {
  if (form.resources) {
    if (const pdf::CosDictionary* dict = form.resources->dictionary_or_stream_dict()) return *dict;
  }
  if (form.form && form.form->as_stream() != nullptr) {
    if (const pdf::CosObject* own = form.form->as_stream()->dict.get("Resources")) {
      if (const pdf::CosDictionary* dict = own->dictionary_or_stream_dict()) return *dict;
    }
  }
  return parent;
}

// Interprets one content stream, the page's or a form's, and adds its runs to the lines in drawing
// order, entering each form where it was drawn. The anchor is passed through, so line building
// carries on across form boundaries.
std::expected<void, EditError> extract_form_xobject_objects(ExtractionContext& context,
                                                            std::span<const ContentOperation> operations,
                                                            const pdf::CosDictionary& resources,
                                                            TextInterpreterState& state,
                                                            std::optional<LineAnchor>& anchor,
                                                            const ContentPartOf& part_of) {
  pdf::SharedObject properties_holder;
  const pdf::CosDictionary& properties = sub_dictionary(context.document, resources, "Properties", properties_holder);
  FontCache fonts;
  std::vector<XObjectInvocation> placements;
  state.budget = context.text_budget;
  state.glyph_extents = static_cast<bool>(context.visible_part);
  state.document_fonts = context.document_fonts;
  auto runs = interpret_page_text(context.document, operations, resources, fonts, state, &placements, &properties);
  // Written back before any form is entered, so nested forms draw on what this content left over
  // instead of a fresh budget.
  context.text_budget = state.budget;
  if (!runs) return std::unexpected(std::move(runs.error()));
  std::size_t next = 0;
  for (TextRun& run : *runs) {
    // Merges two lists by operation index. With runs at 3 and 8 and forms at 5 and 12, the order
    // is run 3, form 5, run 8, and form 12 in the loop after this one.
    while (next < placements.size() && placements[next].operation < run.operation) {
      if (auto entered = extract_form_text(context, resources, placements[next], anchor); !entered) return entered;
      ++next;
    }
    if (clipped_away(run) || (context.visible_part && !context.visible_part(run, resources))) continue;
    add_run_to_lines(context.records, anchor, run, part_of(run.operation), false);
  }
  for (; next < placements.size(); ++next) {
    if (auto entered = extract_form_text(context, resources, placements[next], anchor); !entered) return entered;
  }
  return {};
}

// The appearance is given by id rather than by a resource name, and needs no Form subtype. It
// starts from the default state, and with an empty parent dictionary it has just the resources it
// carries itself.
std::expected<void, EditError> extract_appearance_text(ExtractionContext& context, const pdf::CosObjectId& appearance,
                                                       const content::Matrix& placement,
                                                       std::optional<LineAnchor>& anchor) {
  std::optional<OpenedForm> form = open_form_stream(context, appearance, placement, false);
  if (!form) return {};
  return read_opened_form(context, *form, default_graphics_state(), empty_dictionary(), anchor);
}

// Appends the images drawn by one content stream to out, calling itself for forms. The walk holds
// the matrix and clip in force and changes as operations are applied.
std::expected<void, EditError> collect_page_images(ExtractionContext& context,
                                                   std::span<const ContentOperation> operations,
                                                   const pdf::CosDictionary& resources, ClipTracker& walk,
                                                   const ContentPartOf& stream_of, std::vector<ImagePlacement>& out,
                                                   bool inline_images, const std::array<double, 3>& fill) {
  const pdf::CosDocument& document = context.document;
  pdf::SharedObject xobjects_holder;
  const pdf::CosDictionary& xobjects = sub_dictionary(document, resources, "XObject", xobjects_holder);
  pdf::SharedObject spaces_holder;
  const pdf::CosDictionary& colour_spaces = sub_dictionary(document, resources, "ColorSpace", spaces_holder);
  // The fill colour, saved and restored with the graphics state (the
  // clip walk bounds how deep the saved states go).
  std::array<double, 3> colour = fill;
  std::vector<std::array<double, 3>> saved_colours;
  for (std::uint64_t index = 0; index < operations.size(); ++index) {
    const ContentOperation& op = operations[index];
    // Each operation updates the walk before it is looked at, so a placement sees the matrix and
    // clips of everything up to it.
    if (auto applied = check_image_clip_budget(walk, op); !applied) return applied;
    if (inline_images) {
      if (op.op == "q") {
        saved_colours.push_back(colour);
      } else if (op.op == "Q") {
        // A Q without a matching q leaves the colour as it is.
        if (!saved_colours.empty()) {
          colour = saved_colours.back();
          saved_colours.pop_back();
        }
      } else if (op.op == "cs") {
        colour = {0, 0, 0};  // a device space's first colour
      } else if (op.op == "g" || op.op == "rg" || op.op == "k" || op.op == "sc" || op.op == "scn") {
        colour = fill_colour_rgb(Operations{op});
      }
    }
    if (inline_images && op.inline_image) {
      // Nested forms append to the same vector, so the limit covers the page as a whole, not each
      // stream.
      if (out.size() >= extraction_image_limit) {
        return std::unexpected(
            EditError::with_message(fmt::format("the page draws more than {} images", extraction_image_limit)));
      }
      auto stream = std::make_shared<const pdf::CosStream>(inline_image_stream(document, *op.inline_image, colour_spaces));
      ImagePlacement placement = image_placement(walk, stream->dict, stream_of(index), index, colour);
      placement.inline_stream = std::move(stream);
      out.push_back(std::move(placement));
      continue;
    }
    if (op.op != "Do" || op.operands.empty() || op.operands.front().as_name() == nullptr) continue;
    const std::string& name = op.operands.front().as_name()->bytes;
    const pdf::CosObject* entry = xobjects.get(name);
    if (entry == nullptr) continue;
    // This handle keeps the stream alive while its dictionary is read below.
    const pdf::SharedObject object = pdf::resolve_object(document, *entry);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) continue;
    const auto subtype = pdf::dict_get_name(stream->dict, "Subtype");
    if (subtype == "Form") {
      std::optional<OpenedForm> form = read_form_bbox_matrix(context, resources, name, walk.matrix);
      if (!form) continue;
      content::Rect clip_box = walk.clip_box;
      const pdf::SharedObject bbox_value = resolved_value(document, stream->dict.get("BBox"));
      // The walk clips to upright rectangles, so the box is mapped again as one. A form without a
      // readable box inherits the current clip box.
      if (const std::optional<Box> bbox = read_bbox_array(bbox_value.get())) {
        const content::Rect mapped =
            content::transform_rect(form->matrix, content::Rect{(*bbox)[0], (*bbox)[1], (*bbox)[2], (*bbox)[3]});
        // A box outside the clip leaves nothing visible: an empty clip box.
        clip_box = intersect_rects(mapped, walk.clip_box).value_or(content::Rect{});
      }
      // A separate tracker keeps the form's q, Q and matrix changes from reaching the parent. The
      // form's box narrows clip_box alone; the clip list is the parent's.
      ClipTracker nested = new_clip_tracker(clip_box);
      nested.matrix = form->matrix;
      nested.clips = walk.clips;
      const content::ParsedContent parsed = content::parse_content(form->content, {});
      // Images inside a form, however deep, report the page stream whose Do led to them, unlike
      // text, which gets a form number. Their operation index counts within the form's own
      // content: a Do in stream 1 and an image at the form's operation 4 give 1 and 4.
      const std::uint64_t stream_index = stream_of(index);
      context.form_stack.push_back(form->id);
      auto walked = collect_page_images(context, parsed.operations, form_resources(*form, resources), nested,
                                        [stream_index](std::uint64_t) { return stream_index; }, out, inline_images,
                                        colour);
      if (!walked) return walked;
      context.form_stack.pop_back();
      continue;
    }
    // An image must be a reference too, since the placement records its object id.
    if (entry->as_reference() == nullptr || subtype != "Image") continue;
    if (out.size() >= extraction_image_limit) {
      return std::unexpected(
          EditError::with_message(fmt::format("the page draws more than {} images", extraction_image_limit)));
    }
    ImagePlacement placement = image_placement(walk, stream->dict, stream_of(index), index, colour);
    placement.resource_name = name;
    placement.xobject_id = *entry->as_reference();
    placement.is_form = false;
    out.push_back(std::move(placement));
  }
  return {};
}

std::expected<PageObjectRecords, EditError> extract_page_records(const pdf::CosDocument& document,
                                                                 std::uint64_t page_index) {
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  pdf::SharedObject resources_holder;
  const pdf::CosDictionary& resources = sub_dictionary(document, page->dictionary, "Resources", resources_holder);
  auto parts = read_page_content(document, page->dictionary);
  if (!parts) return std::unexpected(std::move(parts.error()));
  const content::JoinedContent joined = read_content_parts(*parts);
  // The streams are parsed as one run of bytes, so graphics state carries over from one to the
  // next; part_ends later leads an operation's start offset back to its stream.
  const content::ParsedContent parsed = content::parse_content(joined.bytes, joined.part_ends);
  const auto& operations = parsed.operations;
  const ContentPartOf part_of = [&](std::uint64_t index) -> std::uint64_t {
    return index < operations.size() ? content::content_part_index(joined.part_ends, operations[index].start) : 0;
  };

  pdf::DecodeBudget budget = pdf::default_decode_budget();
  ExtractionContext context(document, budget);
  // Form instances are numbered after the page's streams, so that no form
  // instance shares a number with a stream of the page.
  context.form_counter = parts->size();
  TextInterpreterState state = default_graphics_state();
  std::optional<LineAnchor> anchor;
  if (auto text = extract_form_xobject_objects(context, operations, resources, state, anchor, part_of); !text) {
    return std::unexpected(std::move(text.error()));
  }
  PageObjectRecords records;
  // The text is finished before the images are collected; the image walk doesn't touch
  // context.records after this move.
  records.text = std::move(context.records);
  finish_text_lines(records.text);

  // Just the stack starts afresh. Budget and form count carry on from the text walk, so a form
  // read by both walks is opened, decoded and counted twice.
  context.form_stack.clear();
  ClipTracker walk = new_clip_tracker(content::page_box(page->dictionary, document));
  if (auto images = collect_page_images(context, operations, resources, walk, part_of, records.images); !images) {
    return std::unexpected(std::move(images.error()));
  }
  // Read after both walks, so a limit met in either one is reported along with the partial
  // records.
  records.limit_reached = context.limit_reached;
  return records;
}

}  // namespace varnosta::edit
