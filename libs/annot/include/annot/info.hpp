#pragma once

#include "annot/annotation_info.hpp"
#include "annot/comment_record.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Readers of comment dictionaries. They only read, and an entry that is
// missing or of the wrong kind gives a neutral answer.
namespace varnosta::annot {

// No for 3D, Link, Popup, Movie, Widget, Screen, TrapNet, RichMedia,
// Watermark and PrinterMark; yes for every other name.
bool is_markup_subtype(std::string_view subtype);
// FreeText, Polygon, Square and Circle.
bool is_fillable_subtype(std::string_view subtype);
// Whether the annotation is a fill-and-sign item.
bool classify_annotation_kind(const pdf::CosDocument& document,
                              const pdf::CosDictionary& annotation);
// A String (as a text string) or a Name, NULs removed at both ends and
// white space trimmed (not for a typewriter text's Contents); nothing when
// empty.
std::optional<std::string> read_annotation_text(const pdf::CosDocument& document,
                                                const pdf::CosDictionary& annotation,
                                                std::string_view key);
// F as an integer (a Real with an integral value counts); 0 otherwise.
std::int64_t read_annotation_flags(const pdf::CosDocument& document,
                                   const pdf::CosDictionary& annotation);

// C read as a colour (gray and CMYK become RGB); only finite components
// below 10,000,000 in magnitude count, each then clamped to 0..1. A C that
// is a reference to an array of fewer than five elements is read through it.
std::optional<Colour> read_rgb_colour(const pdf::CosDocument& document,
                                      const pdf::CosDictionary& annotation);
// Each element of the array (references followed): a number's value, 0 for
// anything else; empty when the entry is missing or not an array.
std::vector<float> read_f32_numbers(const pdf::CosDocument& document,
                                    const pdf::CosDictionary& annotation, std::string_view key);
// The array, when every element (references followed) is a number.
std::optional<std::vector<double>> read_numbers(const pdf::CosDocument& document,
                                                const pdf::CosDictionary& annotation,
                                                std::string_view key);
// CL as two or three points: exactly 4 or 6 finite numbers below
// 10,000,000 in magnitude.
std::optional<std::vector<Point>> read_callout_points(const pdf::CosDocument& document,
                                                      const pdf::CosDictionary& annotation);
// Rect normalised and moved inward by the RD margins; nothing without a
// readable RD or when less than a point wide or high remains.
std::optional<Rect> read_annotation_rect(const pdf::CosDocument& document,
                                         const pdf::CosDictionary& annotation);
// The line-ending styles of a callout, line or polyline; nothing for other
// kinds or when the entry can't be read.
std::optional<std::vector<LineEnding>> read_comment_line_endings(
    const pdf::CosDictionary& annotation);
// The id reached by following objects that are themselves references, at
// most 8 steps.
pdf::CosObjectId resolve_reference_chain(const pdf::CosDocument& document, pdf::CosObjectId id);
// The comment's pop-up: Popup refers to a Popup annotation that has no
// Parent, or whose Parent leads to the comment itself.
std::optional<pdf::CosObjectId> find_popup(const pdf::CosDocument& document,
                                           std::optional<pdf::CosObjectId> self,
                                           const pdf::CosDictionary& annotation);
// The pop-up's Rect (normalised, finite) and whether it is open.
std::optional<AnnotationPopup> read_popup_state(const pdf::CosDocument& document,
                                                std::optional<pdf::CosObjectId> self,
                                                const pdf::CosDictionary& annotation);
// Whether an appearance can be built for the comment.
bool can_redraw_annotation(const pdf::CosDocument& document, const pdf::CosDictionary& annotation);

// Where each annotation object is first listed: page index and position in
// that page's Annots, keyed by the id its reference chain ends at.
using AnnotationPositions =
    std::unordered_map<pdf::CosObjectId, AnnotationKey, pdf::CosObjectIdHash>;
AnnotationPositions annotation_positions(const pdf::CosDocument& document,
                                         std::span<const pdf::CosObjectId> pages);

// The record of one listed comment. `self` is the id its listing leads to.
AnnotationInfo read_annotation_info(const pdf::CosDocument& document,
                                    const pdf::CosDictionary& annotation,
                                    std::optional<pdf::CosObjectId> self, AnnotationKey key,
                                    const AnnotationPositions& positions);

// The document's comment list: one record per listing of a markup
// annotation, sorted stably by page and then by the top of Rect, highest
// first. Empty when the page tree can't be read.
std::vector<AnnotationInfo> list_annotations(const pdf::CosDocument& document);
// The stable order of the list.
void sort_annotation_list(std::vector<AnnotationInfo>& list);

}  // namespace varnosta::annot
