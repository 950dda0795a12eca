/*
 * Carries out an edit of one image on a page, keeping an image that was added as an item in that
 * form where it can. edit_page_image checks the request, finds the image's placement and turns the
 * numeric mode into an operation. It then edits the page content directly, rewrites the added
 * item's own fields when keeps_item allows it, or releases the item into ordinary content and
 * edits that. The order matters, since inserting a replacement file and releasing an item both
 * alter the document.
 */
#include "image_edits.hpp"

#include "content/pages.hpp"
#include "create/images_to_pdf.hpp"
#include "edit/added/store.hpp"
#include "edit/content_core.hpp"
#include "edit/image_matrices.hpp"
#include "edit/images.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace varnosta::engine {
namespace {

using content::Matrix;
using content::Rect;
using Result = std::expected<void, EngineError>;

EngineError refusal(std::string text) { return EngineError::edit(edit::EditError::with_message(std::move(text))); }

Result edit_result(std::expected<void, edit::EditError> result) {
  if (!result) return std::unexpected(EngineError::edit(std::move(result.error())));
  return {};
}

bool all_finite(std::span<const double> values) {
  for (const double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

Rect rect_of(const std::array<double, 4>& r) { return Rect{r[0], r[1], r[2], r[3]}; }
Matrix matrix_of(const std::array<double, 6>& m) { return Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}; }

// The two tests look for near-zero pairs: b and c for scaling or mirroring along the axes, a and d
// for a turn by 90 or 270 degrees, mirrored or not. The 1e-5 leaves room for rounding after
// matrices have been multiplied.
bool axis_aligned(const Matrix& m) { return std::abs(m.b) < 1e-5 && std::abs(m.c) < 1e-5; }
bool quarter_turn(const Matrix& m) { return std::abs(m.a) < 1e-5 && std::abs(m.d) < 1e-5; }

// The editor's own crop: the tight box of the last clip it marked.
std::optional<Rect> crop_rect(const edit::ImagePlacement& placement) {
  for (auto clip = placement.clips.rbegin(); clip != placement.clips.rend(); ++clip) {
    if (clip->crop_marker && clip->path) return edit::path_bounds(*clip->path);
  }
  return std::nullopt;
}

Matrix flip_matrix(const Rect& r, bool horizontal) {
  const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
  // Mirrors about the box's middle so that the box maps onto itself: for x from 10 to 30, 2 * cx
  // is 40, and -x + 40 sends 10 to 30 and 30 to 10.
  return horizontal ? Matrix{-1, 0, 0, 1, 2 * cx, 0} : Matrix{1, 0, 0, -1, 0, 2 * cy};
}

// The stream of the page's Contents that draws the image.
std::optional<pdf::CosObjectId> drawing_stream(const pdf::CosDictionary& page, std::uint64_t index) {
  const pdf::CosObject* contents = page.get("Contents");
  if (contents == nullptr) return std::nullopt;
  if (const pdf::CosObjectId* id = contents->as_reference()) {
    if (index == 0) return *id;
    return std::nullopt;
  }
  if (const pdf::CosArray* array = contents->as_array()) {
    if (index < array->size()) {
      if (const pdf::CosObjectId* id = (*array)[index].as_reference()) return *id;
    }
  }
  return std::nullopt;
}

// An added image made ordinary content: its stream loses the two entries
// that make it an item.
Result release_added_item(pdf::CosDocument& document, pdf::CosObjectId stream) {
  pdf::CosObject copy = pdf::clone_object(*pdf::get_object(document, stream.number, stream.generation));
  pdf::CosStream* item = copy.as_stream();
  if (item == nullptr) return std::unexpected(refusal(pdf::PdfError::not_a_dictionary(stream).text()));
  pdf::dict_remove(item->dict, "VNAdded");
  pdf::dict_remove(item->dict, "VNMark");
  if (auto replaced = pdf::replace_object(document, stream.number, stream.generation, std::move(copy)); !replaced) {
    return std::unexpected(refusal(replaced.error().text()));
  }
  return {};
}

bool same_rect(const Rect& a, const Rect& b, double tolerance) {
  return std::abs(a.x0 - b.x0) <= tolerance && std::abs(a.y0 - b.y0) <= tolerance &&
         std::abs(a.x1 - b.x1) <= tolerance && std::abs(a.y1 - b.y1) <= tolerance;
}

// Decides whether the edit can be expressed in the added item's own fields: its box, quarter
// turns, flips and image. A cropped item, or one whose visible part differs from its box, can't,
// and neither can a free angle, a crop, a deletion or a new drawing order. A general transform
// qualifies only when it runs along the axes or turns by a right angle.
bool keeps_item(const edit::AddedImage& image, const edit::ImagePlacement& placement, const ImageEditRequest& request) {
  for (const double c : image.crop) {
    if (std::abs(c) > 1e-6) return false;
  }
  const auto visible = edit::clipped_image_rect(placement);
  if (!visible || !same_rect(*visible, placement.page_box, 1e-4)) return false;
  switch (request.mode) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 9:
      return false;
    case 7: {
      const Matrix m = matrix_of(request.matrix);
      return axis_aligned(m) || quarter_turn(m);
    }
    default:
      return true;
  }
}

// The kept item changed as the operation asks.
std::expected<edit::AddedImage, EngineError> changed_item(const pdf::CosDocument& document,
                                                          const pdf::CosDictionary& page, edit::AddedImage image,
                                                          const ImageEditRequest& request,
                                                          const edit::ImageEditOperation& operation) {
  const Matrix to_page = content::page_matrix(page, document);
  // The item's rectangle is in the page's own coordinates and the request's in those after
  // to_page, so the inverse is needed to bring the two together.
  const auto from_page = content::invert_matrix(to_page);
  if (!from_page) return std::unexpected(refusal("invalid page transform"));
  Rect box = rect_of(image.rect);
  switch (request.mode) {
    case 0: {
      const Rect moved = content::transform_rect(*from_page, rect_of(request.rect));
      image.rect = {moved.x0, moved.y0, moved.x1, moved.y1};
      return image;
    }
    case 1: {
      const std::uint64_t turns = request.quarter_turns % 4;
      // Requested turns run opposite to the stored count, hence the subtraction; adding 4 first
      // keeps it from dropping below zero. A stored 0 with 3 turns asked gives (0 + 4 - 3) % 4 =
      // 1.
      image.quarter_turns = static_cast<std::uint8_t>((image.quarter_turns + 4 - turns) % 4);
      // An odd turn swaps width and height about the same centre: a box 0, 0, 100, 40 has its
      // centre at 50, 20 and becomes 30, -30, 70, 70.
      if (turns % 2 == 1) {
        const double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
        const double hw = (box.x1 - box.x0) / 2, hh = (box.y1 - box.y0) / 2;
        image.rect = {cx - hh, cy - hw, cx + hh, cy + hw};
      }
      return image;
    }
    case 3:
    case 7: {
      const auto* transform = std::get_if<edit::ImageTransform>(&operation);
      if (transform == nullptr) return std::unexpected(refusal("expected transform"));
      const Matrix r = content::concat_matrix(content::concat_matrix(to_page, transform->matrix), *from_page);
      std::uint8_t gained = 0;
      bool mirror_h = false, mirror_v = false;
      if (axis_aligned(r)) {
        mirror_h = r.a < 0;
        mirror_v = r.d < 0;
      } else if (quarter_turn(r)) {
        // A right-angle matrix is split into a mirror followed by turns. With b positive that is
        // one turn, after a vertical mirror when c is positive too. With b negative and c positive
        // it is three turns; with both negative, one turn after a horizontal mirror.
        if (r.b > 0) {
          gained = 1;
          mirror_v = r.c > 0;
        } else {
          gained = r.c > 0 ? 3 : 1;
          mirror_h = r.c <= 0;
        }
      } else {
        return std::unexpected(refusal("non-axis-aligned transforms are not supported for added images"));
      }
      // The new mirror acts on the image as already turned. After an odd number of turns its width
      // runs along the page's height, so the mirror's axes change places. The flags are then
      // combined by inequality: a second flip cancels the first.
      if (image.quarter_turns % 2 == 1) std::swap(mirror_h, mirror_v);
      image.flip_horizontal = image.flip_horizontal != mirror_h;
      image.flip_vertical = image.flip_vertical != mirror_v;
      image.quarter_turns = static_cast<std::uint8_t>((image.quarter_turns + gained) % 4);
      const Rect turned = content::transform_rect(r, box);
      image.rect = {turned.x0, turned.y0, turned.x1, turned.y1};
      return image;
    }
    case 5: {
      const auto* replace = std::get_if<edit::ImageReplace>(&operation);
      if (replace == nullptr) return std::unexpected(refusal("expected replace"));
      image.image = replace->image;
      return image;
    }
    default:
      return image;
  }
}

}  // namespace

// Checks what the request alone can show and returns nothing when there is no objection. A free
// angle isn't covered: edit_page_image tests that when it builds the rotation.
std::optional<std::string> image_request_problem(const ImageEditRequest& request) {
  switch (request.mode) {
    case 0: {
      // A target without width or height would flatten the image out of
      // every listing, so that it could never be edited again.
      const auto& r = request.rect;
      if (!all_finite(r) || std::abs(r[2] - r[0]) < 1e-6 || std::abs(r[3] - r[1]) < 1e-6) return "invalid position";
      return std::nullopt;
    }
    case 4:
      if (!all_finite(request.rect)) return "invalid crop";
      return std::nullopt;
    case 7: {
      const auto& m = request.matrix;
      // Finite entries can still overflow when multiplied, so the determinant is tested as well.
      // Scaling both ways by 0.0001 gives 1e-8 and passes; 0.00001 gives 1e-10 and is refused.
      const double determinant = m[0] * m[3] - m[1] * m[2];
      if (!all_finite(m) || !std::isfinite(determinant) || std::abs(determinant) < 1e-9) {
        return "the image transform must be finite and nonsingular";
      }
      return std::nullopt;
    }
    default:
      if (request.mode > 10) return fmt::format("there is no image edit of kind {}", request.mode);
      return std::nullopt;
  }
}

Matrix move_onto_matrix(const Rect& from, const Rect& to) {
  // From 10, 10, 30, 20 onto 50, 50, 90, 70 the scale is 2 both ways and the shift 50 - 10 * 2 =
  // 30, so x 10 lands on 50 and 30 on 90. The floor of 1e-6 avoids a division by zero for an empty
  // box.
  const double sx = (to.x1 - to.x0) / std::max(from.x1 - from.x0, 1e-6);
  const double sy = (to.y1 - to.y0) / std::max(from.y1 - from.y0, 1e-6);
  return Matrix{sx, 0, 0, sy, to.x0 - from.x0 * sx, to.y0 - from.y0 * sy};
}

Result edit_page_image(pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t image_index,
                       const ImageEditRequest& request, std::vector<std::string>* notes) {
  // A.
  if (auto problem = image_request_problem(request)) return std::unexpected(refusal(std::move(*problem)));
  // B.
  auto placements = edit::list_image_placements(document, page_index);
  if (!placements) return std::unexpected(EngineError::edit(std::move(placements.error())));
  if (image_index >= placements->size()) {
    return std::unexpected(refusal(fmt::format("page {} has no image {}", page_index + 1, image_index + 1)));
  }
  const edit::ImagePlacement& placement = (*placements)[image_index];
  // C.
  const Rect reference = crop_rect(placement).value_or(placement.page_box);
  // Turns and flips go round the middle of the crop when there is one, so the visible part stays
  // centred where it was; a move works from the full page box.
  edit::ImageEditOperation operation;
  switch (request.mode) {
    case 0:
      operation = edit::ImageTransform{move_onto_matrix(placement.page_box, rect_of(request.rect))};
      break;
    case 1:
      operation = edit::ImageTransform{edit::quarter_turn_about_rect_centre(reference, request.quarter_turns % 4)};
      break;
    case 2: {
      const auto turn = edit::rotate_about_rect_centre(reference, std::fmod(request.angle, 360.0));
      if (!std::isfinite(request.angle) || !turn) {
        return std::unexpected(refusal("the rotation angle must be a finite number"));
      }
      operation = edit::ImageTransform{*turn};
      break;
    }
    case 3:
      operation = edit::ImageTransform{flip_matrix(reference, request.horizontal)};
      break;
    case 4:
      operation = edit::ImageCrop{request.rect[0], request.rect[1], request.rect[2], request.rect[3]};
      break;
    case 5: {
      // Refused before the file is inserted, so no image object is added for nothing.
      if (placement.is_form) return std::unexpected(refusal("grouped Form artwork cannot be replaced with a bitmap"));
      const std::span<const std::uint8_t> bytes =
          request.file ? std::span<const std::uint8_t>(*request.file) : std::span<const std::uint8_t>();
      auto inserted = create::insert_image_file(document, request.file_name, bytes);
      if (!inserted) return std::unexpected(EngineError::detail(inserted.error().file_name, inserted.error().message));
      if (notes != nullptr) notes->insert(notes->end(), inserted->notes.begin(), inserted->notes.end());
      operation = edit::ImageReplace{inserted->id};
      break;
    }
    case 6:
      operation = edit::ImageDelete{};
      break;
    case 7:
      operation = edit::ImageTransform{matrix_of(request.matrix)};
      break;
    case 8:
      operation = edit::ImageArrange{static_cast<edit::ArrangeDirection>(request.order_step % 4)};
      break;
    case 9:
      operation = edit::ImageRemoveCrop{};
      break;
    default:
      operation = edit::ImageUngroup{};
      break;
  }
  // D.
  auto page = edit::page_for_edit(document, page_index);
  if (!page) return std::unexpected(refusal(fmt::format("page {} not found", page_index + 1)));
  const auto stream = drawing_stream(page->dictionary, placement.content_stream_index);
  std::optional<edit::AddedItem> match;
  std::uint64_t item_index = 0;
  // An item matches when page, stream and image object all agree. seen counts only this page's
  // items, so item_index is a position within the page: with items on page indices 0, 1 and 1, the
  // third gets 1.
  if (stream && placement.xobject_id) {
    std::uint64_t seen = 0;
    for (edit::AddedItem& item : edit::list_added_items(document)) {
      if (item.page_index != page_index) continue;
      if (item.is_image() && item.stream == *stream && item.image()->image == *placement.xobject_id) {
        match = std::move(item);
        item_index = seen;
        break;
      }
      ++seen;
    }
  }
  if (!match) return edit_result(edit::edit_image(document, page_index, image_index, operation));
  if (!keeps_item(*match->image(), placement, request)) {
    // The release comes first: the edit can't be described by the item's fields, so its stream
    // must not be taken for an item any more.
    if (auto released = release_added_item(document, match->stream); !released) return released;
    return edit_result(edit::edit_image(document, page_index, image_index, operation));
  }
  if (request.mode == 10) return edit_result(edit::edit_image(document, page_index, image_index, operation));
  auto changed = changed_item(document, page->dictionary, *match->image(), request, operation);
  if (!changed) return std::unexpected(std::move(changed.error()));
  // The same bound as content images: a box the page's readers refuse
  // afterwards would leave no image on the page editable.
  for (double v : changed->rect) {
    // Written as a negated comparison so that NaN, which fails every ordering test, is refused as
    // well.
    if (!(std::fabs(v) <= 1e12)) return std::unexpected(refusal("the image transform is too large"));
  }
  edit::AddedItem item = *match;
  item.content = *changed;
  return edit_result(edit::edit_added_item(document, page_index, item_index, item));
}

}  // namespace varnosta::engine
