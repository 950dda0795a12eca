/*
 * Moves text, images, added items, drawings and inline images on a page by one page-space offset,
 * rewriting the content stream. move_objects checks the selection, sorts its keys by kind and runs
 * one mover per kind on a copy of the document, which replaces the original after the last step
 * has succeeded. The movers written out here share one method: the inverse of the matrix in force
 * turns the offset into local units, and those units go into an operator near the object. Each
 * reads the page afresh, because an earlier mover may have shifted operation indexes and byte
 * positions.
 */
#include "edit/group_move.hpp"

#include "edit/drawings.hpp"
#include "edit/inline_images.hpp"

#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "content/operands.hpp"
#include "edit/content_core.hpp"
#include "edit/images.hpp"
#include "edit/object_edits.hpp"
#include "edit/page_content.hpp"
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "edit/text_encoding.hpp"
#include "edit/text_interpreter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using content::ContentOperation;
using content::Matrix;

EditError refusal(std::string_view text) { return EditError::with_message(std::string(text)); }

// NaN and infinity fail whatever the bound is, so callers can test a computed value directly,
// without a separate check for a division or product that went wrong.
bool finite_within(double v, double bound) { return std::isfinite(v) && std::abs(v) <= bound; }
bool matrix_within(const Matrix& m, double bound) {
  return finite_within(m.a, bound) && finite_within(m.b, bound) && finite_within(m.c, bound) &&
         finite_within(m.d, bound) && finite_within(m.e, bound) && finite_within(m.f, bound);
}

Matrix translation(double x, double y) { return Matrix{1, 0, 0, 1, x, y}; }

// (dx, dy) through the linear part of m.
std::pair<double, double> linear(const Matrix& m, double dx, double dy) {
  // The e and f parts are left out because (dx, dy) is a displacement and not a point. Through [2
  // 0 0 2 50 50] the pair (10, 0) becomes (20, 0), not (70, 50).
  return {m.a * dx + m.c * dy, m.b * dx + m.d * dy};
}

// The static object lives until the program ends, so pointers to it can stand in for a missing
// Resources, Font or Properties dictionary without any owner.
const pdf::CosDictionary& empty_dictionary() {
  static const pdf::CosDictionary empty;
  return empty;
}

}  // namespace

// A paragraph index is a position in a grouping that is rebuilt here on each call, so it is
// meaningful only while the page text stays as it was when the index was taken. The grouped line
// numbers point into the lines read here, which is why that same list is handed on to
// move_text_lines.
std::expected<void, EditError> move_selected_paragraphs(pdf::CosDocument& document, std::uint64_t page_index,
                                                        std::span<const std::uint64_t> paragraphs, double dx,
                                                        double dy) {
  if (paragraphs.empty()) return {};
  auto lines = page_text_blocks(document, page_index);
  if (!lines) return std::unexpected(std::move(lines.error()));
  const std::vector<TextParagraph> grouped =
      group_text_runs(*lines, true, paragraph_rulings(document, page_index));
  std::vector<std::uint64_t> chosen;
  for (const std::uint64_t index : paragraphs) {
    if (index >= grouped.size())
      return std::unexpected(refusal("a selected paragraph no longer exists"));
    chosen.insert(chosen.end(), grouped[index].lines.begin(), grouped[index].lines.end());
  }
  return move_text_lines(document, page_index, *lines, chosen, dx, dy);
}

// Finds the show operations behind the chosen lines, interprets the page to learn the text state
// at each one, and replaces each with a short sequence that displaces its glyphs and then undoes
// the displacement. Td and Tm are left alone, because text placed relative to them later in the
// same text object would move too.
std::expected<void, EditError> move_text_lines(pdf::CosDocument& document, std::uint64_t page_index,
                                               std::span<const TextLine> lines,
                                               std::span<const std::uint64_t> chosen, double dx,
                                               double dy) {
  if (chosen.empty()) return {};
  auto content = read_page_for_edit(document, page_index);
  if (!content) return std::unexpected(std::move(content.error()));
  const PageEntry& page = content->page;
  const content::JoinedContent& joined = content->joined;
  const std::vector<ContentOperation>& ops = content->operations;

  // A set, so a line chosen twice or an operation shared by two lines is still moved once. Its
  // size is compared with the number of replacements further down.
  std::set<std::uint64_t> moved;
  for (const std::uint64_t line : chosen) {
    if (line >= lines.size())
      return std::unexpected(refusal("a selected text line no longer exists"));
    const TextLine& l = lines[line];
    if (l.font_encoding_error) return std::unexpected(refusal(*l.font_encoding_error));
    moved.insert(l.operations.begin(), l.operations.end());
  }

  pdf::SharedObject resources_holder, fonts_holder, properties_holder;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, page.dictionary.get("Resources"), resources_holder);
  if (resources == nullptr) resources = &empty_dictionary();
  const pdf::CosDictionary* font_dictionary = pdf::resolve_to_dictionary(document, resources->get("Font"), fonts_holder);
  if (font_dictionary == nullptr) font_dictionary = &empty_dictionary();
  const pdf::CosDictionary* properties =
      pdf::resolve_to_dictionary(document, resources->get("Properties"), properties_holder);

  FontCache fonts;
  TextInterpreterState state = default_graphics_state();
  // Interpretation covers all operations from the start of the page, since the matrix, font and
  // spacing at a chosen operation depend on what came before it.
  auto runs = interpret_page_text(document, ops, *resources, fonts, state, nullptr,
                                  properties != nullptr ? properties : &empty_dictionary());
  if (!runs) return std::unexpected(std::move(runs.error()));

  std::map<std::uint64_t, std::vector<ContentOperation>> replacements;
  for (const TextRun& run : *runs) {
    if (!moved.contains(run.operation)) continue;
    const TextState& ts = *run.state;
    // Render modes 4 to 7 add the glyphs to the clipping path, so displacing them would also
    // change where later painting shows.
    if (ts.render_mode >= 4) return std::unexpected(refusal("text used as a clipping path cannot be moved in a group"));
    pdf::SharedObject font_holder;
    const pdf::CosDictionary* font =
        pdf::resolve_to_dictionary(document, font_dictionary->get(run.font_resource), font_holder);
    if (font == nullptr) return std::unexpected(refusal("a selected paragraph has no font"));
    auto vertical = read_text_encoding(document, *font);
    if (!vertical) return std::unexpected(std::move(vertical.error()));
    // In vertical writing a TJ number moves the position along y, so the horizontal arithmetic
    // below would not hold.
    if (*vertical) return std::unexpected(refusal("vertical text cannot be moved in a group"));
    // Text space reaches the page through the text matrix and then the current matrix, so the
    // inverse of their product brings the offset into text space. With an identity text matrix and
    // a current matrix that doubles, 12 units on the page are 6 here. A singular product has no
    // inverse and the move is refused.
    const std::optional<Matrix> inverse = content::invert_matrix(content::concat_matrix(run.text_matrix, ts.ctm));
    if (!inverse) return std::unexpected(refusal("a selected paragraph has no area"));
    const auto [tx, ty] = linear(*inverse, dx, dy);
    double adjust = 0;
    if (tx != 0) {
      // A TJ number n shifts the position by -n / 1000 times font size times horizontal scale, and
      // this solves that for n. For tx = 6, size 12 and scale 1 the number is -500. A product near
      // zero matters only if a horizontal shift is needed, so a purely vertical move gets past it.
      const double k = ts.font_size * ts.horizontal_scale;
      if (std::abs(k) <= 1e-12) return std::unexpected(refusal("a selected paragraph has no horizontal advance"));
      adjust = tx * -1000.0 / k;
    }
    // Rise is an offset along the y axis of text space, so ty simply adds to it: a rise of 3 with
    // ty = 5 becomes 8. The line matrix is not touched.
    const double rise = ts.rise + ty;
    if (!finite_within(adjust, 1e12) || !finite_within(rise, 1e12) || !finite_within(tx, 1e12) ||
        !finite_within(ty, 1e12)) {
      return std::unexpected(refusal("the paragraph move is too large"));
    }
    if (run.operation >= ops.size()) return std::unexpected(refusal("a selected text operation is missing"));
    const ContentOperation& op = ops[run.operation];
    std::vector<ContentOperation> list;
    ContentOperation main = op;
    main.start = main.end = 0;
    // This operator means T* followed by Tj. It has to be split, because T* returns to the start
    // of a line and would discard a horizontal adjustment written before it.
    if (op.op == "'") {
      if (op.operands.empty()) return std::unexpected(refusal("a text operation has no string"));
      list.push_back(content::new_content_operation("T*", {}));
      main = content::new_content_operation("Tj", {pdf::clone_object(op.operands.back())});
    } else if (op.op == "\"") {
      if (op.operands.size() < 2 || !content::operand_number(op.operands[0]) ||
          !content::operand_number(op.operands[1])) {
        return std::unexpected(refusal("a text operation has invalid spacing"));
      }
      // The first operand is word spacing and the second character spacing. Both stay in force for
      // later text, so they are written as operators of their own before the line advance and the
      // Tj.
      list.push_back(content::new_content_operation("Tw", {pdf::clone_object(op.operands[0])}));
      list.push_back(content::new_content_operation("Tc", {pdf::clone_object(op.operands[1])}));
      list.push_back(content::new_content_operation("T*", {}));
      main = content::new_content_operation("Tj", {pdf::clone_object(op.operands.back())});
    }
    // A TJ array that holds just a number moves the text position and paints nothing.
    const auto adjustment = [](double v) {
      pdf::CosArray array;
      array.push_back(content::number_operand(v));
      return content::new_content_operation("TJ", {pdf::CosObject::array(std::move(array))});
    };
    // The order is new rise, shift, text, opposite shift, old rise. Both undo steps are needed:
    // the next show operation continues where this one ends, and rise stays in force even after
    // ET. A leading -500 is thus matched by a trailing 500, and text that follows on the same line
    // stays where it was.
    if (ty != 0) list.push_back(content::new_content_operation("Ts", {content::number_operand(rise)}));
    if (adjust != 0) list.push_back(adjustment(adjust));
    list.push_back(std::move(main));
    if (adjust != 0) list.push_back(adjustment(-adjust));
    if (ty != 0) list.push_back(content::new_content_operation("Ts", {content::number_operand(ts.rise)}));
    replacements.insert_or_assign(run.operation, std::move(list));
  }
  // A chosen operation for which the interpreter gave no run has no replacement. Refusing the
  // whole move here, before anything is written, keeps a paragraph from being moved in part.
  if (replacements.size() < moved.size()) return std::unexpected(refusal("a selected text operation cannot be moved"));

  std::vector<ContentReplacement> splices;
  for (const auto& [index, list] : replacements) {
    const ContentOperation& op = ops[index];
    splices.push_back(
        text_replacement(op.start, op.end, lead_for(joined, op.start) + written_operations(list)));
  }
  return replace_page_content(document, *content, std::move(splices));
}

namespace {

// What one operation gets when the image moves are written.
struct ImagePlan {
  // The opening and closing marks may sit on two different operations, the first and last of a
  // group, or on the same one when the group is a single operation.
  std::optional<Matrix> opening;  // q and a cm before it
  bool closing = false;           // Q after it
  std::optional<std::pair<Matrix, bool>> clip_edit;  // (matrix, replace) or insert before
  std::optional<Matrix> cm_replacement;
  // Set for each selected image in phase 1 and cleared by whichever of phases 3 to 5 finds another
  // place for the move. If it is still set in phase 6, the image gets a wrapper of its own.
  std::optional<Matrix> image_move;  // wrapped as q, cm, the operation, Q
};

// The cm directly before a group [first, last] enclosed as q, cm, group, Q
// before the damage boundary.
std::optional<std::pair<std::uint64_t, Matrix>> enclosing_cm(std::span<const ContentOperation> ops,
                                                             std::uint64_t first, std::uint64_t last,
                                                             std::uint64_t boundary) {
  // The q and Q must touch the cm and the group, so that changing the cm affects nothing else. For
  // the operations q, cm, Do, Q with the image at index 2, the result is index 1 and its matrix.
  // The closing Q has to lie before the boundary as well.
  if (first < 2 || last + 1 >= ops.size() || last + 1 >= boundary) return std::nullopt;
  if (ops[first - 2].op != "q" || ops[first - 1].op != "cm" || ops[last + 1].op != "Q") return std::nullopt;
  const std::optional<Matrix> m = content::matrix_from_operands(ops[first - 1].operands);
  // With the largest double as the bound, this tests only that the six numbers are finite.
  if (!m || !matrix_within(*m, std::numeric_limits<double>::max())) return std::nullopt;
  return std::pair{first - 1, *m};
}

}  // namespace

// Builds a plan per operation index and writes nothing until all plans are settled, so an error in
// any phase returns before the page is touched. Phases 3 to 5 look for an existing crop group,
// clip or cm that can carry the move, and the order matters: a crop or clip has to be handled
// before a plain cm, or the image would slide under a clip that stays put.
std::expected<void, EditError> move_selected_images(pdf::CosDocument& document, std::uint64_t page_index,
                                                    std::span<const std::uint64_t> artworks, double dx, double dy) {
  if (artworks.empty()) return {};
  constexpr std::string_view too_large = "the image move is too large";
  auto placements = list_image_placements(document, page_index);
  if (!placements) return std::unexpected(std::move(placements.error()));
  auto content = read_page_for_edit(document, page_index);
  if (!content) return std::unexpected(std::move(content.error()));
  const content::JoinedContent& joined = content->joined;
  const std::vector<ContentOperation>& ops = content->operations;

  // Phase 1: the translation each image needs in its own space.
  std::map<std::uint64_t, ImagePlan> plans;
  std::map<std::uint64_t, const ImagePlacement*> by_operation;
  for (const std::uint64_t index : artworks) {
    if (index >= placements->size()) return std::unexpected(refusal("a selected image no longer exists"));
    const ImagePlacement& placement = (*placements)[index];
    const std::optional<Matrix> inverse = content::invert_matrix(placement.current_matrix);
    if (!inverse) return std::unexpected(refusal("a selected image has no area"));
    // An image fills the unit square of its own space, so the offset shrinks by the image size.
    // Under [200 0 0 100 50 50] a move of (20, 10) becomes (0.1, 0.1).
    const auto [tx, ty] = linear(*inverse, dx, dy);
    const Matrix t = translation(tx, ty);
    if (!matrix_within(t, 1e12)) return std::unexpected(refusal(too_large));
    plans[placement.operation_index].image_move = t;
    by_operation[placement.operation_index] = &placement;
  }

  // Phase 2: guard.
  const std::uint64_t boundary = content_boundary_index(content->parts, joined, ops);
  {
    // The operators q, Q and cm are not allowed between BT and ET, so an image drawn there cannot
    // be wrapped.
    bool in_text = false;
    for (std::uint64_t i = 0; i < ops.size(); ++i) {
      if (ops[i].op == "BT") in_text = true;
      if (ops[i].op == "ET") in_text = false;
      const auto plan = plans.find(i);
      if (in_text && plan != plans.end() && plan->second.image_move) {
        return std::unexpected(refusal("an image inside a text object cannot be moved in a group"));
      }
    }
  }

  const Matrix offset = translation(dx, dy);
  // Phase 3: cropped images move with their crop group.
  for (const auto& [operation, placement] : by_operation) {
    // An ordinary clip does not count here. Only an image with at least one clip entry marked as a
    // crop takes this path.
    const bool cropped = std::any_of(placement->clips.begin(), placement->clips.end(),
                                     [](const ClipEntry& c) { return c.crop_marker; });
    if (!cropped || !plans[operation].image_move) continue;
    auto scope = find_image_scope(ops, operation, "moved", boundary);
    if (!scope) return std::unexpected(std::move(scope.error()));
    std::uint64_t first = operation, last = operation;
    Matrix at_first = scope->matrix_at_image;
    // With a clip in scope, the group from the q to the close of the inner pair is moved, or that
    // of the outer pair if there is no inner one, so the crop travels with the image. Without one,
    // the group is the image operation alone.
    if (scope->clipped) {
      const auto& pair = scope->inner ? scope->inner : scope->outer;
      if (!pair) return std::unexpected(refusal("the image crop cannot be moved independently"));
      first = pair->q;
      last = pair->close;
      at_first = pair->matrix;
    }
    const std::optional<Matrix> inverse = content::invert_matrix(at_first);
    if (!inverse) return std::unexpected(refusal("a selected image has no area"));
    // The offset applies in page space but a cm acts in the space at the group's start, so it is
    // carried there and back. If that matrix doubles, a page offset of (10, 0) gives a shift of
    // (5, 0). Selected images that share a crop group arrive at the same plan entry and value, so
    // the group moves once.
    const Matrix w = content::concat_matrix(content::concat_matrix(at_first, offset), *inverse);
    if (!matrix_within(w, 1e12)) return std::unexpected(refusal(too_large));
    // An existing cm is changed in preference to adding one, which keeps repeated moves from
    // nesting ever more q and cm pairs. The shift goes on the left of the product here, because
    // this cm lies outside the group.
    if (const auto enclosing = enclosing_cm(ops, first, last, boundary)) {
      const Matrix product = content::concat_matrix(w, enclosing->second);
      if (!matrix_within(product, 1e12)) return std::unexpected(refusal(too_large));
      plans[enclosing->first].cm_replacement = product;
    } else if (ops[first].op == "q" && first + 1 < ops.size() && ops[first + 1].op == "cm" &&
               content::last_operands_as_matrix(ops[first + 1].operands)) {
      // This cm lies inside the group, so the shift goes on the right. With a cm that scales by 3
      // and a shift of (5, 0), the product is [3 0 0 3 5 0]; the other order would give 15 instead
      // of 5.
      const Matrix product = content::concat_matrix(*content::last_operands_as_matrix(ops[first + 1].operands), w);
      if (!matrix_within(product, 1e12)) return std::unexpected(refusal(too_large));
      plans[first + 1].cm_replacement = product;
    } else {
      plans[first].opening = w;
      plans[last].closing = true;
    }
    // Clearing the image's own move stops the later phases from applying the offset a second time.
    plans[operation].image_move.reset();
  }

  // Phase 4: a clipping rectangle drawn just before the image's own cm.
  for (auto& [i, plan] : plans) {
    // The shape looked for is cm or q, re, W or W*, n, cm, Do, Q, with the image at i. The test
    // for i below 5 comes first because the indexes are unsigned and i - 5 would wrap around.
    // Entries added to the map in this loop have keys below i, so they are not visited, and a
    // std::map keeps its iterators and references valid on insertion.
    if (!plan.image_move || i < 5 || i + 1 >= ops.size()) continue;
    const std::string& before = ops[i - 5].op;
    if (before != "cm" && before != "q") continue;
    std::uint64_t back = i - 5;
    while (back > 0 && ops[back].op == "cm") --back;
    // Several cm operations may stand between the q and the rectangle, but the run must begin at a
    // q, so that a changed matrix ends with the image's Q.
    if (ops[back].op != "q") continue;
    if (ops[i - 4].op != "re" || (ops[i - 3].op != "W" && ops[i - 3].op != "W*") || ops[i - 2].op != "n" ||
        ops[i - 1].op != "cm" || ops[i + 1].op != "Q") {
      continue;
    }
    const std::optional<Matrix> own = content::last_operands_as_matrix(ops[i - 1].operands);
    if (!own) continue;
    const ImagePlacement& placement = *by_operation.at(i);
    const std::optional<Matrix> own_inverse = content::invert_matrix(*own);
    if (!own_inverse) return std::unexpected(refusal(too_large));
    // Removing the image's own cm from its current matrix leaves the matrix under which the
    // rectangle was drawn. The shift is worked out there, so rectangle and image move together.
    const Matrix x = content::concat_matrix(*own_inverse, placement.current_matrix);
    const std::optional<Matrix> x_inverse = content::invert_matrix(x);
    if (!x_inverse) return std::unexpected(refusal(too_large));
    const Matrix w = content::concat_matrix(content::concat_matrix(x, offset), *x_inverse);
    if (!matrix_within(w, 1e12)) return std::unexpected(refusal(too_large));
    std::optional<Matrix> outer;
    // A cm right before the rectangle can absorb the shift. If it is a q instead, or the product
    // is out of range, a new cm is inserted in front of the rectangle.
    if (before == "cm") {
      if (const auto m = content::last_operands_as_matrix(ops[i - 5].operands)) {
        const Matrix product = content::concat_matrix(w, *m);
        if (matrix_within(product, 1e12)) outer = product;
      }
    }
    if (outer) {
      plans[i - 5].clip_edit = std::pair{*outer, true};
    } else {
      plans[i - 4].clip_edit = std::pair{w, false};
    }
    plans[i].image_move.reset();
  }

  // Phase 5: a placement cm of the image's own.
  for (auto& [i, plan] : plans) {
    // Here the new cm is the shift times the old one. For [200 0 0 100 50 50] and a shift of (0.1,
    // 0.1) it becomes [200 0 0 100 70 60], which is the page offset of (20, 10). The entry added
    // is at i - 1, behind the iterator.
    if (!plan.image_move) continue;
    const auto enclosing = enclosing_cm(ops, i, i, boundary);
    if (!enclosing) continue;
    const Matrix product = content::concat_matrix(*plan.image_move, enclosing->second);
    if (!matrix_within(product, 1e12)) return std::unexpected(refusal(too_large));
    plans[enclosing->first].cm_replacement = product;
    plans[i].image_move.reset();
  }

  // Phase 6: wrap the rest and write.
  for (const auto& [i, plan] : plans) {
    // Checked before any splice is built, since the wrapper is meant to enclose a Do that paints
    // the image.
    if (plan.image_move && (i >= ops.size() || ops[i].op != "Do")) {
      return std::unexpected(refusal("a selected image operation is missing"));
    }
  }
  const ContentOperation q = content::new_content_operation("q", {});
  std::vector<ContentReplacement> splices;
  for (const auto& [i, plan] : plans) {
    if (i >= ops.size()) continue;
    const ContentOperation& op = ops[i];
    const std::string front = lead_for(joined, op.start);
    const std::string self = original_bytes(joined, op);
    // One splice is written per planned operation, and the first mark found decides its form. An
    // opening with no closing is a zero-length replacement at the start of the operation, so the
    // operation itself stays as it is.
    if (plan.opening) {
      const std::string opening = written_operations(std::vector{q, cm_operation(*plan.opening)});
      if (plan.closing) {
        splices.push_back(
            text_replacement(op.start, op.end, operation_under_matrix(joined, op, *plan.opening)));
      } else {
        splices.push_back(text_replacement(op.start, op.start, front + opening));
      }
    } else if (plan.closing) {
      // The last operation of a group is written back with its own bytes and then the Q that
      // balances the opening q placed at the group's first operation.
      splices.push_back(text_replacement(op.start, op.end, front + self + "\nQ\n"));
    } else if (plan.clip_edit) {
      const std::string cm = written_operations(std::vector{cm_operation(plan.clip_edit->first)});
      if (plan.clip_edit->second) {
        splices.push_back(text_replacement(op.start, op.end, front + cm));
      } else {
        splices.push_back(text_replacement(op.start, op.start, front + cm));
      }
    } else if (plan.cm_replacement) {
      splices.push_back(text_replacement(
          op.start, op.end,
          front + written_operations(std::vector{cm_operation(*plan.cm_replacement)})));
    } else if (plan.image_move) {
      splices.push_back(
          text_replacement(op.start, op.end, operation_under_matrix(joined, op, *plan.image_move)));
    }
  }
  if (splices.empty()) return {};
  return replace_page_content(document, *content, std::move(splices));
}

// Works in two stages. The cm of each item is changed in the content first, and then the item's
// stream dictionary gets the matching Rect, so that the recorded position agrees with the painted
// one. The second stage needs the object references that writing the content returns.
std::expected<void, EditError> move_selected_added_items(pdf::CosDocument& document, std::uint64_t page_index,
                                                         std::span<const std::uint64_t> items, double dx, double dy) {
  if (items.empty()) return {};
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  auto parts = read_content_for_selection(document, page_index);
  if (!parts) return std::unexpected(std::move(parts.error()));
  auto found = find_added_item_placements(document, page_index);
  if (!found) return std::unexpected(std::move(found.error()));
  const content::JoinedContent& joined = found->content;
  const std::vector<ContentOperation> ops = content::parse_content(joined.bytes, joined.part_ends).operations;

  std::map<std::uint64_t, ContentOperation> cm_edits;
  std::vector<std::pair<std::uint64_t, pdf::CosDictionary>> params;
  for (const std::uint64_t index : items) {
    if (index >= found->placements.size()) return std::unexpected(refusal("a selected added item no longer exists"));
    const AddedItemPlacement& p = found->placements[index];
    // Two inverses are needed because two things are stored in different spaces: the rectangle is
    // seen through the move origin and the matrix at the q, the cm through the matrix at the q
    // alone. If that matrix doubles and the origin is the identity, a page offset of 10 is 5 in
    // both.
    const std::optional<Matrix> n = content::invert_matrix(content::concat_matrix(p.move_origin, p.matrix_at_q));
    const std::optional<Matrix> k = content::invert_matrix(p.matrix_at_q);
    if (!n || !k) return std::unexpected(refusal("an added item has no area"));
    const auto [ux, uy] = linear(*n, dx, dy);
    const auto [vx, vy] = linear(*k, dx, dy);
    // The shift follows the item's own placement, so an item that is scaled or turned still moves
    // by the page offset and keeps its shape.
    const Matrix cm = content::concat_matrix(p.placement, translation(vx, vy));
    const std::array<double, 4> rect{p.rect[0] + ux, p.rect[1] + uy, p.rect[2] + ux, p.rect[3] + uy};
    // The comparisons are written as negations so that a rectangle with no width or height is
    // refused along with an inverted one.
    if (!std::all_of(rect.begin(), rect.end(), [](double v) { return finite_within(v, 1e9); }) ||
        !(rect[2] > rect[0]) || !(rect[3] > rect[1]) || !matrix_within(cm, 1e12)) {
      return std::unexpected(refusal("the added item move is too large"));
    }
    pdf::CosDictionary dict = pdf::clone_dict_entries(p.params);
    // The move origin is written back unchanged; the whole displacement is recorded in Rect.
    const Matrix& o = p.move_origin;
    pdf::CosArray origin, rect_array;
    for (double v : {o.a, o.b, o.c, o.d, o.e, o.f}) origin.push_back(pdf::CosObject::real(v));
    for (double v : rect) rect_array.push_back(pdf::CosObject::real(v));
    pdf::dict_set(dict, "MoveOrigin", pdf::CosObject::array(std::move(origin)));
    pdf::dict_set(dict, "Rect", pdf::CosObject::array(std::move(rect_array)));
    params.emplace_back(p.stream_index, std::move(dict));
    cm_edits.insert_or_assign(p.cm_index, cm_operation(cm));
  }
  auto planned = added_item_placement(cm_edits, ops);
  if (!planned) return std::unexpected(std::move(planned.error()));
  std::vector<ContentReplacement> splices;
  for (const ContentSplice& s : *planned)
    splices.push_back(text_replacement(s.start, s.end, s.text));
  // Puts the splices in byte order; the stable sort keeps those that start at the same byte in the
  // order they were planned.
  std::stable_sort(splices.begin(), splices.end(),
                   [](const ContentReplacement& a, const ContentReplacement& b) { return a.start < b.start; });
  std::vector<pdf::ByteBuffer> streams = apply_content_replacements(joined, std::move(splices));
  auto contents = write_page_content_checked(document, *parts, std::move(streams));
  if (!contents) return std::unexpected(std::move(contents.error()));

  // The page contents may be an array of streams or a single one. In the array the item's stream
  // index picks the element, while a single stream can only be index 0. Either way the element
  // must be an indirect reference, since the object is replaced by its number and generation.
  for (auto& [stream, dict] : params) {
    const pdf::CosObject* element = nullptr;
    if (const pdf::CosArray* array = contents->as_array()) {
      if (stream < array->size()) element = &(*array)[stream];
    } else if (stream == 0) {
      element = &*contents;
    }
    const pdf::CosObjectId* id = element != nullptr ? element->as_reference() : nullptr;
    if (id == nullptr) return std::unexpected(refusal("the added item stream is missing"));
    const pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
    // The object is cloned, changed and stored back, so the shared one obtained from the document
    // is not edited in place. A missing object becomes null and ends in the error below.
    pdf::CosObject copy = object ? pdf::clone_object(*object) : pdf::CosObject::null();
    pdf::CosDictionary* target = copy.as_dictionary();
    if (target == nullptr && copy.as_stream() != nullptr) target = &copy.as_stream()->dict;
    if (target == nullptr) return std::unexpected(EditError::from_pdf(pdf::PdfError::not_a_dictionary(*id)));
    pdf::dict_set(*target, "VNAdded", pdf::CosObject::dictionary(std::move(dict)));
    if (auto stored = pdf::replace_object(document, id->number, id->generation, std::move(copy)); !stored) {
      return std::unexpected(EditError::from_pdf(std::move(stored.error())));
    }
  }
  return clone_resolved_object(document, page->id, std::move(*contents));
}

// Checks the whole selection before the first move. An empty or oversized selection, a repeated
// key, a key that is no longer listed or a box that leaves the allowed range stops the call with
// the document as it was.
std::expected<void, EditError> move_objects(pdf::CosDocument& document, std::uint64_t page_index,
                                            std::span<const ObjectKey> selection, double dx, double dy) {
  if (selection.empty() || selection.size() > move_selection_limit) {
    return std::unexpected(refusal("select between 1 and 1000 objects to move"));
  }
  if (auto checked = check_move(dx, dy); !checked) return checked;
  auto listed = select_objects_together(document, page_index);
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::map<ObjectKey, const SelectableObject*> objects;
  // The map holds pointers into the list, which therefore has to stay alive and unchanged while
  // the selection is checked.
  for (const SelectableObject& object : *listed) objects.emplace(ObjectKey{object.kind, object.index}, &object);
  std::set<ObjectKey> seen;
  std::vector<std::uint64_t> texts, images, added, drawings, inline_images;
  for (const ObjectKey& key : selection) {
    const auto found = objects.find(key);
    // A repeated key is an error and not skipped, so this test stands before the lookup result is
    // used.
    if (!seen.insert(key).second) return std::unexpected(refusal("an object was selected more than once"));
    if (found == objects.end()) return std::unexpected(refusal("a selected object no longer exists; select the objects again"));
    const auto& b = found->second->box;
    const std::array<double, 4> moved{b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy};
    if (!std::all_of(moved.begin(), moved.end(), [](double v) { return finite_within(v, 1e9); }) ||
        !(moved[2] > moved[0]) || !(moved[3] > moved[1])) {
      return std::unexpected(refusal("the object move is too large"));
    }
    switch (key.kind) {
      case ObjectKind::Text: texts.push_back(key.index); break;
      case ObjectKind::Artwork: images.push_back(key.index); break;
      case ObjectKind::AddedItem: added.push_back(key.index); break;
      case ObjectKind::Drawing: drawings.push_back(key.index); break;
      case ObjectKind::InlineImage: inline_images.push_back(key.index); break;
    }
  }
  pdf::CosDocument copy = document;
  // The drawings first: their numbers are rewritten where they stand, and
  // the steps after them read the content as they left it.
  if (auto moved = move_drawings(copy, page_index, drawings, dx, dy); !moved) return moved;
  if (auto moved = move_inline_images(copy, page_index, inline_images, dx, dy); !moved) return moved;
  if (auto moved = move_selected_paragraphs(copy, page_index, texts, dx, dy); !moved) return moved;
  if (auto moved = move_selected_images(copy, page_index, images, dx, dy); !moved) return moved;
  if (auto moved = move_selected_added_items(copy, page_index, added, dx, dy); !moved) return moved;
  // The page is listed once more after the moves, and the copy takes the place of the document
  // only if that succeeds. A result whose objects can no longer be read is dropped together with
  // the copy.
  if (auto again = select_objects_together(copy, page_index); !again) return std::unexpected(std::move(again.error()));
  document = std::move(copy);
  return {};
}

}  // namespace varnosta::edit
