#pragma once

#include "annot/annotation_edit_records.hpp"
#include "annot/annotation_error.hpp"
#include "annot/comment_record.hpp"
#include "annot/comment_ties.hpp"
#include "annot/rich_text_entries.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

// Edits of existing comments: deleting a comment with what belongs to it,
// replies and review states, and moving a comment with its pop-up. Every
// edit names its comment by page index and position in the page's Annots.
namespace varnosta::annot {

// The ids deleting one Annots entry starts from: the entry's own id (for a
// comment written into Annots, its Popup reference), then the Caret of a
// replace-text StrikeOut.
std::vector<pdf::CosObjectId> deletion_seed_ids(const pdf::CosDocument& document,
                                                const pdf::CosObject& entry);
// The ids reached from the seeds through the replies among the entries
// (delete_annotation hands it every page's), replace-text partners (IRT, not counting plain group members), Parent links and
// every reached object's Popup.
ObjectIdSet deletion_closure(const pdf::CosDocument& document, std::span<const pdf::CosObject> entries,
                             std::span<const pdf::CosObjectId> seeds);
// Frees the entries of what ties them to the deleted ids: a group member
// (RT Group) whose IRT is deleted loses its IRT, and so does what is no
// comment (a link, a widget) naming a deleted one; a Popup entry naming a
// deleted pop-up goes too; the Hide actions of their A and AA (and of the
// actions chained after them) no longer name a deleted one. A direct entry
// changes in the list, a referenced one is stored again; answers whether
// the list itself changed.
std::expected<bool, AnnotationError> detach_group_members(pdf::CosDocument& document,
                                                          std::vector<pdf::CosObject>& entries,
                                                          const ObjectIdSet& deleted);

// Removes the comment from its page's Annots with its pop-up, its replies
// and a replace-text partner, from whichever page lists them (pages whose
// list keeps every entry are not written); refuses when one of them is
// locked.
std::expected<void, AnnotationError> delete_annotation(pdf::CosDocument& document,
                                                       std::uint64_t page_index,
                                                       std::uint64_t annotation_index);

// A plain reply has no review state.
inline constexpr std::uint8_t plain_reply = 5;
// A Text comment answering the comment (IRT), appended to the page's
// Annots; answers its position. States 0 to 4 (None, Accepted, Rejected,
// Cancelled, Completed) make a hidden review-state reply chained to the
// author's latest one on the comment.
std::expected<std::uint64_t, AnnotationError> reply_to_annotation(
    pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t annotation_index,
    std::string_view contents, std::string_view author, const NewAnnotationMeta& meta,
    std::uint8_t state = plain_reply);
// The review-state reply "{state} set by {author}".
std::expected<std::uint64_t, AnnotationError> set_review_status(
    pdf::CosDocument& document, std::uint64_t page_index, std::uint64_t annotation_index,
    std::uint8_t state, std::string_view author, const NewAnnotationMeta& meta);
// "None", "Accepted", "Rejected", "Cancelled", "Completed"; empty past 4.
std::string_view review_state_name(std::uint8_t state);

// Moves the comment's coordinates (Rect, QuadPoints, L, CL, Vertices,
// InkList) and its pop-up's Rect by the offset; the appearance stays.
std::expected<void, AnnotationError> move_annotation(pdf::CosDocument& document,
                                                     std::uint64_t page_index,
                                                     std::uint64_t annotation_index, double dx,
                                                     double dy, const NewAnnotationMeta& meta);

// A new rectangle: a drawing's strokes mapped into it with their gaps
// kept, a stamp's Rect, a shape's or text box's box redrawn.
std::expected<void, AnnotationError> resize_annotation(pdf::CosDocument& document, std::uint64_t page_index,
                                                       std::uint64_t annotation_index, const Rect& rect,
                                                       const NewAnnotationMeta& meta);
// A drawing's strokes (InkList, references followed); at most 1,000,000
// points.
std::expected<std::vector<std::vector<Point>>, AnnotationError> read_ink_strokes(
    const pdf::CosDocument& document, const pdf::CosDictionary& comment);
// Every point mapped per axis from one box onto the other (onto the low
// edge on an axis where `from` has no extent).
std::vector<std::vector<Point>> map_strokes(std::span<const std::vector<Point>> strokes, const Rect& from,
                                            const Rect& to);
// The box of every point; none without points.
std::optional<Rect> strokes_bbox(std::span<const std::vector<Point>> strokes);
// The most points an eraser path may have.
inline constexpr std::size_t eraser_point_limit = 100000;
// Cuts the drawing's strokes where the eraser path passes within `reach`;
// answers whether anything was erased. A drawing erased whole is deleted.
std::expected<bool, AnnotationError> erase_ink(pdf::CosDocument& document, std::uint64_t page_index,
                                               std::uint64_t annotation_index, std::span<const Point> path,
                                               double reach, const NewAnnotationMeta& meta);

// Open argument of set_popup_rect: 0 close, 1 open, 2 leave as it is.
inline constexpr std::uint32_t popup_keep_open_state = 2;
// Places, opens or closes the comment's own pop-up, creating one (200 by
// 120 to the right of Rect's top right corner, unless a rectangle is
// given) when it has none.
std::expected<void, AnnotationError> set_popup_rect(pdf::CosDocument& document, std::uint64_t page_index,
                                                    std::uint64_t annotation_index, const std::optional<Rect>& rect,
                                                    std::uint32_t open);

// A strike-out over the quadrilaterals and a caret after the last, linked
// as one replace-text group; answers the caret's position in Annots.
struct ReplaceTextRequest {
  std::vector<Quad> quads;
  std::string text;
  std::string author;
  CommentRecord strike_out_style;  // colour, opacity, width
  CommentRecord caret_style;
  NewAnnotationMeta strike_out_meta;
  NewAnnotationMeta caret_meta;
  std::uint64_t page = 0;
};
std::expected<std::uint64_t, AnnotationError> replace_text_annotation(pdf::CosDocument& document,
                                                                      const ReplaceTextRequest& request);
// The caret's rectangle after the last quadrilateral of the replaced text.
Rect replace_text_caret_rect(const Quad& last);

// Replaces the comment's text; a text box also gets its rich text, a box
// that fits the new text and a new appearance. Locked comments included.
std::expected<void, AnnotationError> edit_annotation_text(pdf::CosDocument& document, std::uint64_t page_index,
                                                          std::uint64_t annotation_index, std::string_view text,
                                                          const std::optional<std::string>& date);
// The font size of a text box, typewriter text or callout, 1 to 400 pt:
// DA, DS and RC rewritten and the box following the size.
std::expected<void, AnnotationError> set_annotation_font_size(pdf::CosDocument& document,
                                                              std::uint64_t page_index,
                                                              std::uint64_t annotation_index,
                                                              const std::optional<std::string>& date, double size);
// The box a text box's text is set in: Rect, less RD for a callout or a
// round frame.
std::optional<Rect> read_text_box(const pdf::CosDictionary& comment);
// The box of the comment's text laid out at `max_width`, with room for
// its frame, centred on the box.
Rect centred_text_box(const pdf::CosDictionary& comment, const Rect& box, double border_width, double max_width);
// A circle framed box sized to its text.
bool is_fitted_text_box(const pdf::CosDictionary& comment);
std::optional<Rect> refit_fitted_text_box(const pdf::CosDocument& document, pdf::CosObjectId comment);
// The box that holds the text in the comment's font and size: the old
// width (or one from the widest line), its left edge and its top kept.
std::optional<Rect> grow_text_box_for_text(const pdf::CosDocument& document, pdf::CosObjectId comment,
                                           std::string_view text);

// DA as "r g b rg ", the border colour's "r g b RG " when given, then the
// font DA names (Helv without one), the style's size and Tf; then DS and RC
// take what changed (restyle_rich_text). False when RC could not take it
// and stays as it was: the caller leaves kept_rich_text_notice.
[[nodiscard]] bool write_text_box_da(pdf::CosDictionary& comment, const TextStyle& style,
                                     const std::optional<Colour>& border, RichTextChange change);
// A text box's border colour in DA; none removes it.
std::expected<void, AnnotationError> set_annotation_border_colour(pdf::CosDocument& document,
                                                                  std::uint64_t page_index,
                                                                  std::uint64_t annotation_index,
                                                                  const std::optional<Colour>& colour,
                                                                  const NewAnnotationMeta& meta);
// A text box's frame: 0 rectangle, 1 oval, 2 circle.
std::expected<void, AnnotationError> set_annotation_border_shape(pdf::CosDocument& document,
                                                                 std::uint64_t page_index,
                                                                 std::uint64_t annotation_index, std::uint8_t shape,
                                                                 const NewAnnotationMeta& meta);
// The opacity of a comment's fill and of a text box's text.
std::expected<void, AnnotationError> set_annotation_opacity(pdf::CosDocument& document, std::uint64_t page_index,
                                                            std::uint64_t annotation_index,
                                                            std::optional<double> fill, std::optional<double> text,
                                                            const NewAnnotationMeta& meta);
// IC of a rectangle, oval or polygon, C of a text box; none removes it.
std::expected<void, AnnotationError> set_annotation_fill(pdf::CosDocument& document, std::uint64_t page_index,
                                                         std::uint64_t annotation_index,
                                                         const std::optional<Colour>& colour,
                                                         const NewAnnotationMeta& meta);
// Colour, opacity, width and line endings; a replace-text pair's comments
// take the colour and opacity together.
std::expected<void, AnnotationError> set_comment_style(pdf::CosDocument& document, std::uint64_t page_index,
                                                       std::uint64_t annotation_index, const CommentStyle& style,
                                                       const NewAnnotationMeta& meta);

// The comment's appearance drawn again by the engine from its dictionary,
// in place of the one it has (another program's, say); nothing else
// changes. Refused for a locked comment, a kind the engine cannot draw, or
// when the drawing would lose characters of its text.
std::expected<void, AnnotationError> redraw_comment(pdf::CosDocument& document, std::uint64_t page_index,
                                                    std::uint64_t annotation_index);

// How a geometry edit ends: a checked redraw refuses, before anything is
// written, to replace an appearance by one that would lose characters; the
// plain rebuild does not check.
enum class RedrawPolicy : std::uint8_t { Checked, PlainRebuild };

// Redraws the comment; when that fails, stores `saved` back as its
// dictionary and returns the failure.
std::expected<void, AnnotationError> redraw_or_restore(pdf::CosDocument& document, pdf::CosObjectId comment,
                                                       const pdf::CosDictionary& saved);
// Whether the point lies on the side (0 left, 1 right, 2 top, 3 bottom;
// others count as left) of the normalised rectangle, within 0.01.
bool point_on_rect_side(const Rect& rect, std::uint8_t side, const Point& point);
// A text box's new box (and, for a callout, its arrow point and knee): Rect,
// CL and RD rebuilt together, then the appearance drawn again.
std::expected<void, AnnotationError> set_callout_geometry(pdf::CosDocument& document, pdf::CosObjectId comment,
                                                          const Rect& box, std::span<const Point> points,
                                                          const std::optional<std::string>& date,
                                                          RedrawPolicy policy);
// Writes the key (L or Vertices) as the flattened points, Rect and M.
std::expected<void, AnnotationError> write_annotation_points(pdf::CosDocument& document,
                                                             pdf::CosObjectId comment, std::string_view key,
                                                             std::span<const Point> points, const Rect& rect,
                                                             const std::optional<std::string>& date);
// New points for a line, polygon, connected lines or callout (arrow point,
// then optionally the knee), with a new Rect and appearance.
std::expected<void, AnnotationError> reshape_annotation(pdf::CosDocument& document, std::uint64_t page_index,
                                                        std::uint64_t annotation_index,
                                                        std::span<const Point> points,
                                                        const std::optional<std::string>& date);

}  // namespace varnosta::annot
