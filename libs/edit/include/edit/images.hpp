#pragma once

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "content/matrix.hpp"
#include "edit/content_core.hpp"
#include "edit/edit_error.hpp"
#include "edit/page_content.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Image and artwork placements of a page, the clip paths around them, and
// the edits of one placement: transform, crop, replace, delete.
namespace varnosta::edit {

// One element of a page-space path.
struct PathElement {
  enum class Kind : std::uint8_t { Move, Line, Curve, Close };
  Kind kind = Kind::Move;
  // Move and Line use the first point; Curve all three (two controls, end).
  double x[3] = {0, 0, 0};
  double y[3] = {0, 0, 0};
  friend bool operator==(const PathElement&, const PathElement&) = default;
};
using PagePath = std::vector<PathElement>;

// The tight box of a path: curve extrema, not control points. None for an
// empty path.
std::optional<content::Rect> path_bounds(std::span<const PathElement> path);

struct ClipEntry {
  std::shared_ptr<const PagePath> path;
  bool even_odd = false;
  bool crop_marker = false;  // the editor's own crop
};
bool same_clip(const ClipEntry& a, const ClipEntry& b);

inline constexpr std::size_t clip_path_element_limit = 16384;
inline constexpr std::size_t clip_saved_state_limit = 4096;
inline constexpr std::size_t clip_entry_limit = 256;
inline constexpr std::string_view crop_marker_name = "VarnostaImageCrop";

// Follows the clipping state of a walk over a page's operations.
struct ClipTracker {
  struct Saved {
    std::vector<ClipEntry> clips;
    content::Matrix matrix;
    content::Rect clip_box;
  };
  std::optional<std::pair<double, double>> current_point;
  std::optional<std::pair<double, double>> subpath_start;
  std::vector<ClipEntry> clips;
  content::Matrix matrix;
  content::Rect clip_box;
  std::vector<Saved> saved;
  PagePath path;
  bool crop_marker_pending = false;
  enum class Mode : std::uint8_t { None, NonZero, EvenOdd } mode = Mode::None;
};
ClipTracker new_clip_tracker(const content::Rect& clip_box);
std::expected<void, EditError> check_image_clip_budget(ClipTracker& tracker, const content::ContentOperation& op);
void drop_clip_context(ClipTracker& tracker);

// The common part with positive width and height, all values finite.
std::optional<content::Rect> intersect_rects(const content::Rect& a, const content::Rect& b);

// One Do of an image or a Form XObject.
struct ImagePlacement {
  std::optional<content::Rect> visible_box;
  std::optional<content::Rect> clip_box;
  std::string resource_name;
  std::vector<ClipEntry> clips;
  content::Rect page_box;
  content::Matrix matrix;
  std::uint64_t content_stream_index = 0;
  std::uint64_t operation_index = 0;
  content::Matrix current_matrix;
  std::optional<pdf::CosObjectId> xobject_id;
  // An inline image (no XObject) as the image stream it stands for.
  std::shared_ptr<const pdf::CosStream> inline_stream;
  // The fill colour in force (red, green, blue, 0..1): a stencil mask
  // paints in it. Black where the walk does not follow colours.
  std::array<double, 3> fill{0, 0, 0};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool is_form = false;
};
inline constexpr std::size_t placement_limit = 100000;

std::expected<std::vector<ImagePlacement>, EditError> list_image_placements(const pdf::CosDocument& document,
                                                                            std::uint64_t page_index);
// The CS of the page's transparency group, resolved and copied.
std::optional<pdf::CosObject> page_group_colour_space(const pdf::CosDocument& document,
                                                      const pdf::CosDictionary& page);

// The operation record; the variant's index is the tag the engine sends.
struct ImageTransform {
  content::Matrix matrix;
};
struct ImageCrop {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct ImageReplace {
  pdf::CosObjectId image;
};
struct ImageDelete {};
enum class ArrangeDirection : std::uint8_t { Front = 0, Back = 1, Forward = 2, Backward = 3 };
struct ImageArrange {
  ArrangeDirection direction = ArrangeDirection::Front;
};
struct ImageRemoveCrop {};
struct ImageUngroup {};
using ImageEditOperation =
    std::variant<ImageTransform, ImageCrop, ImageReplace, ImageDelete, ImageArrange, ImageRemoveCrop, ImageUngroup>;

std::expected<void, EditError> edit_image(pdf::CosDocument& document, std::uint64_t page_index,
                                          std::uint64_t image_index, const ImageEditOperation& operation);

// The scope of one image's Do in the page's operations.
struct ScopePair {
  std::uint64_t q = 0;
  std::uint64_t close = 0;
  content::Matrix matrix;  // in force at the q
};
struct ImageScope {
  std::optional<ScopePair> inner;
  std::optional<ScopePair> outer;
  content::Matrix matrix_at_image;
  bool clipped = false;
};
inline constexpr std::size_t scope_nesting_limit = 256;

// The first operation whose last byte lies in a stream after the first one
// that was not read whole.
std::uint64_t content_boundary_index(std::span<const ContentPart> parts, const content::JoinedContent& joined,
                                     std::span<const content::ContentOperation> operations);
std::expected<ImageScope, EditError> find_image_scope(std::span<const content::ContentOperation> operations,
                                                      std::uint64_t target, std::string_view verb,
                                                      std::uint64_t boundary);

// The editor's crop markers starting in [first, stop): the MP's index and
// the index after the n.
std::vector<std::pair<std::uint64_t, std::uint64_t>> find_crop_markers(
    std::span<const content::ContentOperation> operations, std::uint64_t first, std::uint64_t stop);

}  // namespace varnosta::edit

namespace varnosta::pdf {
struct DecodeBudget;
}

namespace varnosta::edit {

// What ungrouping a Form XObject gives: the operations that replace its Do
// and the page's new resources.
struct UngroupResult {
  std::optional<std::int64_t> tagged;  // the form's StructParents
  std::vector<content::ContentOperation> operations;
  pdf::CosDictionary resources;
  // Each name stands in the resources' Pattern dictionary with a null value
  // until the caller stores the object and refers to it.
  std::vector<std::pair<std::string, pdf::CosObject>> pattern_copies;
  // What the check of blending found: content that blended or could not be
  // checked, taken all the same (as a plain form or an opaque fill); else a
  // nested transparency group, and a transparency group dropped that was
  // not an opaque fill.
  struct TransparencyNote {
    bool unchecked = false;
    bool nested_group = false;
    bool group_dropped = false;
  } transparency_note;
};
inline constexpr std::string_view ungroup_refusal_lead = "this artwork can't be ungrouped: ";

std::expected<UngroupResult, EditError> ungroup_artwork(const pdf::CosDocument& document,
                                                        const pdf::CosDictionary& page_resources,
                                                        std::span<const content::ContentOperation> operations,
                                                        std::uint64_t do_index, const pdf::CosObject* group_colour_space,
                                                        const content::Matrix& placement, pdf::DecodeBudget& budget);

}  // namespace varnosta::edit
