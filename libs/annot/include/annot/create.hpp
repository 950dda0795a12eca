#pragma once

#include "annot/annotation_error.hpp"
#include "annot/comment_record.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Creating a comment: the checks of its geometry, the entries of its kind,
// its appearance, its place in the page's Annots and a sticky note's pop-up.
namespace varnosta::annot {

struct NewCommentRun;

// Puts the new comment on its page and answers its position in the page's
// Annots. Colour, opacity and width left unset take the kind's defaults.
// On failure the document may hold objects already added: the caller
// discards it.
std::expected<std::uint64_t, AnnotationError> create_annotation(pdf::CosDocument& document,
                                                                const NewAnnotation& request,
                                                                const NewAnnotationMeta& meta);

// Whether a new comment's appearance is drawn. A redaction mark that the
// caller applies before the document is written or shown may go without:
// the application draws its overlay from the mark's own entries and takes
// the mark away. Every other comment is drawn.
enum class NewAppearance : std::uint8_t { Drawn, NoneForMarkApplied };

// The same, with the page found in `page_ids`, the document's pages in
// order as list_pages_in_order gives them (a batch that adds many comments
// lists them once): "page {} does not exist" past its end. A comment other
// than a redaction mark asked to go without its appearance is refused.
// `run`, kept by the caller for a run of comments, spares each the reads
// an earlier one of the run made (see NewCommentRun).
std::expected<std::uint64_t, AnnotationError> create_annotation(pdf::CosDocument& document,
                                                                const NewAnnotation& request,
                                                                const NewAnnotationMeta& meta,
                                                                std::span<const pdf::CosObjectId> page_ids,
                                                                NewAppearance appearance = NewAppearance::Drawn,
                                                                NewCommentRun* run = nullptr);

// The request with colour, opacity and width that it leaves unset taken
// from default_annotation_style.
NewAnnotation with_default_style(NewAnnotation request);

// The comment's Rect, normalised and widened by its stroke margins, or the
// refusal "invalid ..." naming what is wrong. `width` below 0 counts as 0.
std::expected<Rect, AnnotationError> annotation_rect(const NewAnnotation& request, double width);
// A polygon's Rect, or "invalid polygon (it needs three points)".
std::expected<Rect, AnnotationError> polygon_rect(std::span<const Point> vertices, bool cloud,
                                                  double width, double intensity);

// CA, ca and VNTextOpacity, each written only where it differs from the
// opacity it falls back on (1, the stroke's, the fill's).
void write_opacity_entries(pdf::CosDictionary& dict, double stroke, double fill, double text);
// Three Reals clamped to 0..1.
pdf::CosArray colour_array(const Colour& colour);
// BS << /W max(width, 0) /S /S >>
void set_border_style(pdf::CosDictionary& dict, double width);
// Two Names; a style past the ten known ones is None.
pdf::CosArray line_ending_array(LineEnding start, LineEnding end);
std::vector<double> flatten_quads(std::span<const Quad> quads);
// C, IC, QuadPoints and, with an overlay text, OverlayText, DA, Q and Repeat.
void set_redaction_entries(pdf::CosDictionary& dict, const NewAnnotation& request);
// The middle of the side of the box (normalised) that faces the knee.
Point callout_attachment_point(const Rect& box, const Point& knee);
// 0-9, A-Z and a-z of the text, in order.
std::string ascii_alphanumerics(std::string_view text);

// The pop-up a sticky note asks for.
struct PopupRequest {
  Rect rect{};
};
// Stores the pop-up, links it both ways with the comment (generation 0) and
// appends its reference to `entries`; nothing without a request.
std::expected<void, AnnotationError> add_popup(pdf::CosDocument& document, std::uint32_t comment,
                                               const std::optional<PopupRequest>& request,
                                               std::vector<pdf::CosObject>& entries);

// The base dictionary of a new comment: Type, Subtype, Rect, Contents, T,
// M and CreationDate, NM, P, F 4.
pdf::CosDictionary new_annotation_dict(std::string_view subtype, const Rect& rect,
                                       std::string_view contents, std::string_view author,
                                       const NewAnnotationMeta& meta, pdf::CosObjectId page);

}  // namespace varnosta::annot
