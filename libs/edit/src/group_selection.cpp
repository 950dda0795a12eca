/*
 * Lists what can be picked on one page as boxes in page coordinates: added items, text paragraphs,
 * placed images and forms, drawings and inline images. The content is first read under limits on
 * streams, bytes, operations and nesting, and a page over a limit is refused with a message. Added
 * items are located by the q and cm that open their streams; the other kinds come from their own
 * listers, minus whatever lies in an added item's stream, so an item is not offered again as loose
 * content.
 */
#include "edit/group_selection.hpp"

#include "content/content_operation.hpp"
#include "content/operands.hpp"
#include "edit/added/store.hpp"
#include "edit/content_core.hpp"
#include "edit/drawings.hpp"
#include "edit/inline_images.hpp"
#include "edit/images.hpp"
#include "edit/object_edits.hpp"
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace varnosta::edit {
namespace {

EditError refusal(std::string_view text) { return EditError::with_message(std::string(text)); }

// Pins the sum at the largest value instead of wrapping, so a count compared with a limit cannot
// come out small: with a at the maximum and b = 1, a > max - 1 holds and the maximum is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool finite_within(double v, double bound) { return std::isfinite(v) && std::abs(v) <= bound; }
bool matrix_within(const content::Matrix& m, double bound) {
  return finite_within(m.a, bound) && finite_within(m.b, bound) && finite_within(m.c, bound) &&
         finite_within(m.d, bound) && finite_within(m.e, bound) && finite_within(m.f, bound);
}

std::array<double, 4> as_array(const content::Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// The ids of the streams that hold the page's added items.
std::vector<AddedItem> page_added_items(const pdf::CosDocument& document, std::uint64_t page_index) {
  std::vector<AddedItem> items = read_added_items(document).items;
  std::erase_if(items, [&](const AddedItem& item) { return item.page_index != page_index; });
  return items;
}

std::set<pdf::CosObjectId> stream_ids(const std::vector<AddedItem>& items) {
  std::set<pdf::CosObjectId> out;
  for (const AddedItem& item : items) out.insert(item.stream);
  return out;
}

// Compares object references, so it needs parts whose `source` is still the unresolved Contents
// entry. A direct object has no id and is never taken for an item, nor is an index past the last
// part.
bool is_item_stream(std::uint64_t part, std::span<const ContentPart> parts, const std::set<pdf::CosObjectId>& ids) {
  if (part >= parts.size()) return false;
  const pdf::CosObjectId* id = parts[part].source.as_reference();
  return id != nullptr && ids.contains(*id);
}

// Works out where an item stands from the parameters in its stream dictionary. `cm` is the matrix
// set right after the stream's opening q, and `at_q` the one in force outside that q.
std::expected<AddedItemPlacement, EditError> build_placement(const pdf::CosDocument& document,
                                                             const pdf::CosObject& source,
                                                             const content::Matrix& cm,
                                                             const content::Matrix& at_q) {
  constexpr std::string_view invalid = "an added item has invalid geometry";
  pdf::SharedObject holder, params_holder;
  const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, &source, holder);
  const pdf::CosDictionary* params =
      dict != nullptr ? pdf::resolve_to_dictionary(document, dict->get("VNAdded"), params_holder) : nullptr;
  if (params == nullptr) return std::unexpected(refusal("an added item has no parameters"));
  AddedItemPlacement placement;
  placement.params = *params;
  placement.placement = cm;
  placement.matrix_at_q = at_q;
  placement.move_origin = cm;
  if (const pdf::CosObject* origin = params->get("MoveOrigin")) {
    const pdf::SharedObject value = pdf::resolve_object(document, *origin);
    const pdf::CosArray* list = value->as_array();
    if (list == nullptr || list->size() != 6) return std::unexpected(refusal(invalid));
    // The length is checked before and after conversion, so the six reads below stay in range
    // whatever object_numbers returns.
    const std::vector<double> n = content::object_numbers(*list, document);
    if (n.size() != 6) return std::unexpected(refusal(invalid));
    placement.move_origin = {n[0], n[1], n[2], n[3], n[4], n[5]};
  }
  const pdf::CosObject* rect_entry = params->get("Rect");
  const pdf::SharedObject rect_value = rect_entry != nullptr ? pdf::resolve_object(document, *rect_entry) : nullptr;
  const pdf::CosArray* rect = rect_value ? rect_value->as_array() : nullptr;
  if (rect == nullptr) return std::unexpected(refusal("an added item has no rectangle"));
  const std::vector<double> r = content::object_numbers(*rect, document);
  if (rect->size() != 4 || r.size() != 4) return std::unexpected(refusal(invalid));
  // These bounds must come before the transform below: with matrix entries up to 1e12 and corners
  // up to 1e9 its products stay near 1e33, well inside the range of a double.
  if (!matrix_within(cm, 1e12) || !matrix_within(placement.move_origin, 1e12) || !matrix_within(at_q, 1e12)) {
    return std::unexpected(refusal(invalid));
  }
  if (!std::all_of(r.begin(), r.end(), [](double v) { return finite_within(v, 1e9); }) || !(r[2] > r[0]) ||
      !(r[3] > r[1])) {
    return std::unexpected(refusal(invalid));
  }
  placement.rect = {r[0], r[1], r[2], r[3]};
  // The rectangle goes through move_origin first, then the outer matrix. Rect 0 0 100 20 with a
  // move_origin that shifts by (50, 700) and an identity outer matrix gives 50 700 150 720. The cm
  // counts here only when there is no MoveOrigin.
  placement.page_box = as_array(content::transform_rect(content::concat_matrix(placement.move_origin, at_q),
                                                        content::Rect{r[0], r[1], r[2], r[3]}));
  return placement;
}

// The box of the clipping paths in force at each of the operations `at`,
// before it runs (the page's edges not counted); past the clip's complexity
// budget, or where nothing clips, an operation gets none and what it draws
// is taken whole.
std::map<std::uint64_t, content::Rect> clip_boxes_at(std::span<const content::ContentOperation> operations,
                                                     const std::set<std::uint64_t>& at) {
  // NaN edges stand for "no clip yet", which the isnan test below tells apart from a real clip
  // box.
  constexpr double unclipped = std::numeric_limits<double>::quiet_NaN();
  std::map<std::uint64_t, content::Rect> out;
  ClipTracker tracker = new_clip_tracker({unclipped, unclipped, unclipped, unclipped});
  // The set ascends as k does, so one iterator keeps pace with the operations and the loop ends
  // after the last wanted index. An index beyond the operations gets no entry.
  auto next = at.begin();
  for (std::uint64_t k = 0; k < operations.size() && next != at.end(); ++k) {
    if (k == *next) {
      if (!std::isnan(tracker.clip_box.x0)) out.emplace(k, tracker.clip_box);
      ++next;
    }
    if (!check_image_clip_budget(tracker, operations[k])) break;
  }
  return out;
}

}  // namespace

// Reads the content streams into parts, one for each Contents entry and in the same order. A page
// without Contents gives an empty list, not an error, while a missing, undecodable or damaged
// stream refuses the page, since positions worked out from partial content would be wrong.
std::expected<std::vector<ContentPart>, EditError> read_content_for_selection(const pdf::CosDocument& document,
                                                                            std::uint64_t page_index) {
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  const pdf::CosObject* contents = page->dictionary.get("Contents");
  if (contents == nullptr) return std::vector<ContentPart>{};
  std::vector<pdf::CosObject> entries;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *contents);
  if (const pdf::CosArray* list = resolved->as_array()) {
    if (list->size() > selection_stream_limit) {
      return std::unexpected(refusal("this page has too many content streams to select objects together"));
    }
    entries = *list;
  } else {
    // The entry is kept rather than the resolved stream, so its reference can later be matched
    // with the added items' ids.
    entries.push_back(*contents);
  }
  // These run on across the streams: bytes and operations are limited for the page as a whole, and
  // a q in one stream may be closed by a Q in a later one.
  std::uint64_t remaining = selection_total_bytes;
  std::uint64_t operations = 0;
  std::uint64_t depth = 0;
  std::vector<ContentPart> parts;
  for (const pdf::CosObject& entry : entries) {
    const pdf::SharedObject object = pdf::resolve_object(document, entry);
    const pdf::CosStream* stream = object->as_stream();
    if (stream == nullptr) return std::unexpected(refusal("a page content stream is missing"));
    // An empty stream still gets a part, so that a part's index stays its position in Contents.
    if (stream_holds_nothing(*stream)) {
      ContentPart part;
      part.source = entry;
      parts.push_back(std::move(part));
      continue;
    }
    // The budget starts afresh for each stream; the page total is held by the cap, the smaller of
    // the per-stream limit and the bytes still left.
    pdf::DecodeBudget budget = pdf::new_decode_budget(selection_total_bytes, pdf::default_decode_budget_streams);
    auto decoded =
        pdf::decode_stream_capped(budget, document, *stream, std::min(selection_stream_bytes, remaining));
    if (!decoded) return std::unexpected(refusal("the page content cannot be decoded within its size limit"));
    if (decoded->corrupt_seen) return std::unexpected(refusal("a page content stream is damaged partway"));
    // Keeps the unsigned subtraction below from wrapping.
    if (decoded->data.size() > remaining) {
      return std::unexpected(refusal("the page content is too large for group selection"));
    }
    remaining -= decoded->data.size();
    // Parsed only to count operations and nesting; the part itself keeps the decoded bytes.
    const content::ParsedContent parsed = content::parse_content(decoded->data, {});
    operations = saturating_add(operations, parsed.operations.size());
    if (operations > selection_operation_limit) {
      return std::unexpected(refusal("this page has too many content operations for group selection"));
    }
    for (const content::ContentOperation& op : parsed.operations) {
      if (op.op == "q") {
        depth = saturating_add(depth, 1);
      } else if (op.op == "Q" && depth > 0) {
        --depth;
      }
      // Tested after each operation, so the deepest point counts: q q Q Q ends at 0 but has
      // reached 2. A Q with nothing open leaves the depth at 0.
      if (depth > selection_nesting_limit) return std::unexpected(refusal("the page graphics state is nested too deeply"));
    }
    ContentPart part;
    part.data = std::move(decoded->data);
    part.source = entry;
    part.state = ContentPartState::Intact;
    parts.push_back(std::move(part));
  }
  return parts;
}

// Walks the joined content once to find each added item's placement. An item's stream must open
// with q directly followed by cm, both wholly inside it. A page without added items returns before
// its content is read, so its limits go unchecked here.
std::expected<AddedItemPlacements, EditError> find_added_item_placements(const pdf::CosDocument& document,
                                                                        std::uint64_t page_index) {
  const std::vector<AddedItem> items = page_added_items(document, page_index);
  AddedItemPlacements out;
  if (items.empty()) return out;
  auto parts = read_content_for_selection(document, page_index);
  if (!parts) return std::unexpected(std::move(parts.error()));
  out.content = read_content_parts(*parts);
  const content::ParsedContent parsed = content::parse_content(out.content.bytes, out.content.part_ends);
  const std::set<pdf::CosObjectId> ids = stream_ids(items);
  constexpr std::string_view unsupported = "an added item has an unsupported placement";

  MatrixWalk walk(selection_nesting_limit);
  std::map<std::uint64_t, std::pair<std::uint64_t, content::Matrix>> item_q;  // stream -> (q index, matrix)
  std::map<std::uint64_t, AddedItemPlacement> found;
  const auto& operations = parsed.operations;
  for (std::uint64_t i = 0; i < operations.size(); ++i) {
    const content::ContentOperation& op = operations[i];
    const std::uint64_t first = content::content_part_index(out.content.part_ends, op.start);
    // `end` is one past the last byte, so end - 1 keeps an operation that stops right at a
    // stream's boundary from counting as part of the next stream.
    const std::uint64_t last = content::content_part_index(out.content.part_ends, op.end > op.start ? op.end - 1 : op.start);
    if (is_item_stream(first, *parts, ids)) {
      const auto q = item_q.find(first);
      if (q == item_q.end()) {
        if (op.op != "q" || last != first) return std::unexpected(refusal(unsupported));
        // The matrix is taken before the item's own cm is stepped over, so it holds only what the
        // surrounding content has set.
        item_q.emplace(first, std::make_pair(i, walk.matrix()));
      } else if (i == q->second.first + 1) {
        // Later operations of the stream only move the walk on. If the stream holds nothing but
        // its q, the next operation lies in another part, no placement is recorded and the count
        // check after the loop refuses the page.
        if (op.op != "cm" || last != first) return std::unexpected(refusal(unsupported));
        const std::optional<content::Matrix> cm = content::last_operands_as_matrix(op.operands);
        if (!cm) return std::unexpected(refusal("an added item has invalid geometry"));
        auto placement = build_placement(document, (*parts)[first].source, *cm, q->second.second);
        if (!placement) return std::unexpected(std::move(placement.error()));
        placement->stream_index = first;
        placement->cm_index = i;
        found.insert_or_assign(first, std::move(*placement));
      }
    }
    if (auto stepped = walk.step(op); !stepped) return std::unexpected(std::move(stepped.error()));
  }
  // Placements are counted per listing in Contents: a lone item whose stream is absent gives 0
  // against 1, one whose stream is listed twice gives 2 against 1, and both are refused.
  if (found.size() != items.size()) return std::unexpected(refusal("an added item has no placement"));
  // The map is keyed by stream index, so placements come out in content order.
  for (auto& [stream, placement] : found) out.placements.push_back(std::move(placement));
  return out;
}

// Added items, text and artworks must fit the object limit together or the page is refused;
// drawings and inline images only fill the room left and are cut off there without an error. An
// object's index counts within its own kind, so kind and index are needed together.
std::expected<std::vector<SelectableObject>, EditError> select_objects_together(const pdf::CosDocument& document,
                                                                              std::uint64_t page_index) {
  // Only the limits matter here and the parts are dropped. The call is needed because
  // find_added_item_placements returns early on a page without added items and would leave its
  // limits unchecked.
  if (auto check = read_content_for_selection(document, page_index); !check) {
    return std::unexpected(std::move(check.error()));
  }
  const std::vector<AddedItem> items = page_added_items(document, page_index);
  constexpr std::string_view too_many = "this page has too many objects to select together";
  if (items.size() > selection_object_limit) return std::unexpected(refusal(too_many));
  auto placements = find_added_item_placements(document, page_index);
  if (!placements) return std::unexpected(std::move(placements.error()));
  const std::set<pdf::CosObjectId> ids = stream_ids(items);

  std::vector<SelectableObject> out;
  for (std::uint64_t i = 0; i < items.size(); ++i) {
    if (i >= placements->placements.size()) return std::unexpected(refusal("an added item has no placement"));
    SelectableObject object;
    if (const AddedText* text = items[i].text()) object.text = text->text;
    object.index = i;
    object.kind = ObjectKind::AddedItem;
    object.label = items[i].is_image() ? "image" : "text";
    object.box = placements->placements[i].page_box;
    out.push_back(std::move(object));
  }

  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  auto parts = read_page_content(document, page->dictionary);
  if (!parts) return std::unexpected(std::move(parts.error()));
  auto lines = page_text_blocks(document, page_index);
  if (!lines) return std::unexpected(std::move(lines.error()));
  const std::vector<TextParagraph> paragraphs =
      group_text_runs(*lines, true, paragraph_rulings(document, page_index));
  for (const auto& [index, paragraph] : paragraphs_outside_streams(paragraphs, *lines, *parts, ids)) {
    if (paragraph->text.empty()) continue;
    SelectableObject object{paragraph->text, index, ObjectKind::Text, "text", paragraph->page_box};
    object.invisible = paragraph->all_invisible;
    out.push_back(std::move(object));
  }

  auto artworks = list_image_placements(document, page_index);
  if (!artworks) return std::unexpected(std::move(artworks.error()));
  for (std::uint64_t i = 0; i < artworks->size(); ++i) {
    const ImagePlacement& artwork = (*artworks)[i];
    // A skipped placement still uses up its index, so i stays a position in the lister's own
    // result. The same holds for drawings and inline images below.
    if (is_item_stream(artwork.content_stream_index, *parts, ids) || !artwork.visible_box) continue;
    out.push_back({std::nullopt, i, ObjectKind::Artwork, artwork.is_form ? "form" : "image",
                   as_array(*artwork.visible_box)});
  }

  if (out.size() > selection_object_limit) return std::unexpected(refusal(too_many));
  // Drawings: the painted paths of the page content outside the added
  // items, as many as the object limit leaves room for.
  auto scan = scan_page_drawings(document, page_index);
  if (!scan) return std::unexpected(std::move(scan.error()));
  if (!scan->drawings.empty()) {
    const auto& ops = scan->content.operations;
    std::set<std::uint64_t> paints;
    for (const PageDrawing& drawing : scan->drawings) paints.insert(drawing.paint_index);
    const std::map<std::uint64_t, content::Rect> clip_at = clip_boxes_at(ops, paints);
    for (std::uint64_t i = 0; i < scan->drawings.size() && out.size() < selection_object_limit; ++i) {
      const PageDrawing& drawing = scan->drawings[i];
      if (!drawing.stroked && !drawing.filled) continue;
      if (drawing.paint_index >= ops.size()) continue;
      // The scan's own part ends and parts are used, as the offsets of its operations refer to the
      // content it joined.
      const std::uint64_t part = content::content_part_index(scan->content.joined.part_ends,
                                                             ops[drawing.paint_index].start);
      if (is_item_stream(part, scan->content.parts, ids)) continue;
      const content::Rect& b = drawing.bounding_box;
      // A bare line along an axis still gets a box that can be pointed at.
      const double wide = b.x1 > b.x0 ? 0 : 0.5, tall = b.y1 > b.y0 ? 0 : 0.5;
      content::Rect shown{b.x0 - wide, b.y0 - tall, b.x1 + wide, b.y1 + tall};
      // Clipping comes after the widening, so the half unit added to a thin line cannot reach
      // outside the clip. A drawing with nothing left in view is not listed.
      if (const auto clip = clip_at.find(drawing.paint_index); clip != clip_at.end()) {
        const std::optional<content::Rect> visible = intersect_rects(shown, clip->second);
        if (!visible) continue;
        shown = *visible;
      }
      SelectableObject object{std::nullopt, i, ObjectKind::Drawing, "drawing", as_array(shown)};
      object.stroked = drawing.stroked;
      object.filled = drawing.filled;
      out.push_back(std::move(object));
    }
  }
  // Inline images, outside the added items, in the room left.
  auto inline_images = list_inline_images(document, page_index);
  if (!inline_images) return std::unexpected(std::move(inline_images.error()));
  std::set<std::uint64_t> drawn_at;
  for (const PageInlineImage& image : *inline_images) drawn_at.insert(image.operation_index);
  // The clips are looked up in the drawing scan's operations, so operation_index has to number
  // operations just as that scan does.
  const std::map<std::uint64_t, content::Rect> image_clips = clip_boxes_at(scan->content.operations, drawn_at);
  for (std::uint64_t i = 0; i < inline_images->size() && out.size() < selection_object_limit; ++i) {
    const PageInlineImage& image = (*inline_images)[i];
    if (is_item_stream(image.stream_index, *parts, ids)) continue;
    content::Rect shown = image.box;
    if (const auto clip = image_clips.find(image.operation_index); clip != image_clips.end()) {
      const std::optional<content::Rect> visible = intersect_rects(shown, clip->second);
      if (!visible) continue;
      shown = *visible;
    }
    out.push_back({std::nullopt, i, ObjectKind::InlineImage, "inline image", as_array(shown)});
  }
  // One box that is not finite, reaches past 1e9 or has no area refuses the page. Image boxes are
  // not widened as drawings are, so a flat one can fail here.
  for (const SelectableObject& object : out) {
    const auto& b = object.box;
    if (!std::all_of(b.begin(), b.end(), [](double v) { return finite_within(v, 1e9); }) || !(b[2] > b[0]) ||
        !(b[3] > b[1])) {
      return std::unexpected(refusal("an object has invalid geometry"));
    }
  }
  return out;
}

}  // namespace varnosta::edit
