#pragma once

#include "annot/comment_record.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/page_tree_walk.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// The shared vocabulary of the comment component: fetching a comment's
// dictionary and a page's list of comments, walking the page tree, reading
// the arrays of a comment dictionary, moving coordinate arrays, and writing
// numbers and path pieces into appearance streams. Nothing here writes to
// the document.
namespace varnosta::annot {

// The object a value stands for: the value itself, or the object a
// reference leads to (kept alive by `holder`), without copying a direct
// value.
const pdf::CosObject& followed_object(const pdf::CosDocument& document, const pdf::CosObject& value,
                                      pdf::SharedObject& holder);

// An owned copy of the object's dictionary (a stream's own dictionary);
// empty when the object is missing or has no dictionary.
pdf::CosDictionary load_annotation_dict(const pdf::CosDocument& document, std::uint32_t number,
                                        std::uint16_t generation);

// The entries of the page's Annots array, as they stand (references are not
// followed); empty when the page has no dictionary, no Annots, or Annots
// (after following a reference) is not an array.
std::vector<pdf::CosObject> page_annotation_refs(const pdf::CosDocument& document,
                                                 pdf::CosObjectId page);

// The walk of the page tree in document order (pdf/page_tree_walk.hpp),
// ending after 4,000,000 examined entries or 1,000,000 objects read. A page
// object that Kids arrays list again comes once; with `repeat_pages` it
// comes again, as readers number such pages. A page written inside a Kids
// array has no object to yield: the walk passes it over, and one that
// numbers pages ends there and sets `inline_page`, since every page after
// it would take another page's number.
struct PageTreeWalk {
  explicit PageTreeWalk(const pdf::CosDocument& document) : walker(document) {}
  // A walk that starts at one array of entries.
  PageTreeWalk(const pdf::CosDocument& document, pdf::CosObject start)
      : walker(document, std::move(start)) {}
  PageTreeWalk(const pdf::CosDocument& document, pdf::CosObject start, pdf::PageTreeLimits limits)
      : walker(document, std::move(start), limits) {}

  pdf::PageTreeWalker walker;
  bool repeat_pages = false;
  bool inline_page = false;
};
inline constexpr std::uint64_t page_walk_entry_limit = pdf::PageTreeLimits{}.entries;

// The next page in document order, or none when the walk is over.
std::optional<pdf::CosObjectId> next_page_ref(PageTreeWalk& walk);

// The comment readers' bounds: a longer InkList or Vertices, or QuadPoints,
// is read no further.
inline constexpr std::size_t max_stroke_numbers = 80001;
inline constexpr std::size_t max_quad_point_entries = 80007;

// The Integer and Real entries in order; everything else is skipped.
std::vector<double> collect_numbers(std::span<const pdf::CosObject> entries);
// Every entry, followed through the document, must be a number.
std::optional<std::vector<double>> read_resolved_numbers(const pdf::CosDocument& document,
                                                         std::span<const pdf::CosObject> entries);
// Numbers give their value, other direct entries 0; a reference fails.
std::optional<std::vector<double>> read_direct_numbers(std::span<const pdf::CosObject> entries);
// One object followed through the document, rounded to single precision.
std::optional<float> resolve_number_f32(const pdf::CosDocument& document,
                                        const pdf::CosObject& object);
// Groups of eight numbers (followed through the document) whose single
// precision values are finite, stored rounded to single precision; a
// group that fails is dropped, a trailing short group ignored.
std::vector<Quad> read_quads(const pdf::CosDocument& document,
                             std::span<const pdf::CosObject> entries);

// The ten line-ending names, numbered as LineEnding.
inline constexpr std::array<std::string_view, 10> line_ending_names = {
    "None", "Square", "Circle", "Diamond", "OpenArrow",
    "ClosedArrow", "Butt", "ROpenArrow", "RClosedArrow", "Slash"};
std::optional<LineEnding> line_ending_from_name(std::string_view name);
// Every entry must be one of the ten names.
std::optional<std::vector<LineEnding>> read_line_endings(std::span<const pdf::CosObject> entries);
// Every entry must be a Name.
std::optional<std::vector<std::string>> read_name_list(std::span<const pdf::CosObject> entries);

// The next entry from `position` on (a copy) that is not a Link annotation,
// moving `position` past it; none at the end. An entry without a
// dictionary counts as a comment.
std::optional<pdf::CosObject> next_non_link_annotation(const pdf::CosDocument& document,
                                                       std::span<const pdf::CosObject> entries,
                                                       std::size_t& position);

// The entries with numbers moved: those at positions (first + offset)
// below 4, or every one with `all`, gain dx at even and dy at odd
// positions and become Reals.
std::vector<pdf::CosObject> shift_coordinate_array(std::span<const pdf::CosObject> entries,
                                                   std::size_t first, double dx, double dy,
                                                   bool all);

// Every character a hexadecimal digit (true for the empty text).
bool is_hex_text(std::string_view text);
// One piece of a colour list: "N%" is N/100, "N" is N/255, clamped to 0..1.
std::optional<double> colour_component_from_text(std::string_view piece);

// The one way appearances write numbers: three decimals, correctly
// rounded, trailing zeros and point removed, magnitudes below 0.0005 as 0.
std::string format_appearance_number(double value);
// "x1 y1 x2 y2 x3 y3 c\n"
std::string curve_to_text(double x1, double y1, double x2, double y2, double x3, double y3);
// "x y m" for the first point, "x y l" for the others.
std::vector<std::string> polyline_point_texts(std::span<const Point> points);

// Conversions that keep the order.
std::vector<double> flatten_points(std::span<const Point> points);
std::vector<std::pair<float, float>> points_as_f32(std::span<const Point> points);
pdf::CosArray reals_array(std::span<const double> values);

}  // namespace varnosta::annot
