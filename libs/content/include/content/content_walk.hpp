#pragma once

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "content/matrix.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/pdf_error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The content walk of the covered-text audit: the opaque paintings
// ("covers") of a page, through form XObjects, with the helpers that decide
// whether a text line lies under one.
namespace varnosta::content {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
// A convex polygon, its corners in order, counter-clockwise.
using Outline = std::vector<Point>;

struct ContentCover {
  Rect rect;                // page space, x0 < x1, y0 < y1
  // What of `rect` is painted when that is not all of it (a turned box, a
  // shading's band or disc): the parts of `rect` within any of these.
  std::vector<Outline> outlines;
  std::uint64_t part = 0;   // content stream of the drawing operation (of the top-level Do)
  std::uint64_t operation = 0;  // its index among the page's operations
  std::array<double, 3> colour{0, 0, 0};
  bool image = false;  // an opaque picture rather than a filled path
  // Where the drawing operation starts: in the page's joined content, then
  // in the content of each form drawn down to it. Places compare in the
  // order the content draws them.
  std::vector<std::uint64_t> place;
};

// How a fill is blended with what lies under it, as far as covering goes:
// which colours come out the same whatever lies under them.
enum class CoverBlend : std::uint8_t {
  Normal,
  BlackStaysBlack,    // a channel at 0 stays 0
  WhiteStaysWhite,    // a channel at 1 stays 1
  BlackAndWhiteStay,  // both
  Other,
};

struct CoverGraphicsState {
  Matrix ctm;
  std::array<double, 3> fill{0, 0, 0};
  // The fill colour is one `fill` does not tell (a colour space of its own,
  // a pattern), and the pattern when it is one.
  bool fill_unknown = false;
  std::optional<std::string> fill_pattern;
  // The space a pattern's matrix starts from: the page's, or that of the
  // form drawn.
  Matrix pattern_base;
  double fill_alpha = 1;
  // Text rendering mode: from 4 up, the glyphs shown also clip.
  int text_render = 0;
  // The text state the placing of Type 3 glyphs needs.
  std::optional<std::string> font;
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double text_scale = 1;
  double leading = 0;
  double rise = 0;
  CoverBlend blend = CoverBlend::Normal;
  bool soft_mask = false;
  // Page space that the clipping paths (and the boxes of the forms drawn
  // down to here) leave open: within `clip` (and `clip_outline`) when set;
  // exactly that when `clip_exact` too.
  std::optional<Rect> clip;
  std::optional<Outline> clip_outline;
  bool clip_exact = true;
};

// Shared by every level of one walk.
struct WalkState {
  std::vector<ContentCover> covers;
  const pdf::CosDocument* document = nullptr;
  const JoinedContent* joined = nullptr;
  // Decoded bytes, and in streams_left the form XObjects that may still be
  // entered.
  pdf::DecodeBudget* budget = nullptr;
  std::uint64_t operation_count = 0;
  // The optional content groups the default view turns off, read when the
  // walk first meets optional content.
  std::optional<std::vector<pdf::CosObjectId>> groups_off;
  // The page's visible box, which a shading drawn without a clip fills.
  std::optional<Rect> page_box;
  // What each Type 3 glyph procedure and tiling pattern cell read paints,
  // in its own space.
  std::map<pdf::CosObjectId, std::vector<ContentCover>> glyph_covers;
};

// Where the operations of a level are counted: a nested level reports the
// place of the top-level Do that led to it.
struct WalkLocation {
  bool nested = false;
  std::uint64_t part = 0;
  std::uint64_t operation = 0;
  // Where the Do operations that led to this level start, from the page's.
  std::vector<std::uint64_t> place;
};

enum class WalkErrorKind : std::uint8_t { OperatorBound, Nesting, FormCount, ObjectLayer };

struct WalkError {
  WalkErrorKind kind = WalkErrorKind::OperatorBound;
  pdf::PdfError error;  // for ObjectLayer
  // The audit's wording.
  std::string text() const;
};

inline constexpr std::uint64_t walk_operator_bound = 2000000;
inline constexpr unsigned walk_max_depth = 31;

std::expected<void, WalkError> walk_content_forms(WalkState& state, ContentLexer& lexer,
                                                  CoverGraphicsState graphics,
                                                  std::vector<CoverGraphicsState> saved,
                                                  const pdf::CosDictionary& resources,
                                                  unsigned depth, WalkLocation location);

// The covers of a page: its contents decoded and joined, walked from the
// identity matrix, black and alpha 1.
std::expected<std::vector<ContentCover>, WalkError> page_covers(const pdf::CosDocument& document,
                                                                const pdf::CosDictionary& page,
                                                                pdf::DecodeBudget& budget);

// The covers an annotation's normal appearance paints on the page: the
// form placed by `onto` (`appearance_placement`: its BBox, after its
// Matrix, onto the annotation's rectangle) and clipped to its BBox. None
// when the placement is not finite. The state's document and budget are
// used, and its operation count goes on from call to call.
std::expected<std::vector<ContentCover>, WalkError> appearance_covers(
    WalkState& state, const pdf::CosStream& appearance, const Matrix& onto);

// A text line as the audit hands it over.
struct CoverTextSpan {
  std::string text;
  std::size_t box_end = 0;  // just past the span's last glyph box
  bool space_before = false;
};
struct CoverTextLine {
  std::string text;
  std::vector<Rect> glyph_boxes;
  Rect bbox;
  std::vector<CoverTextSpan> spans;
};

// `outlines`: what of `cover` is painted, when not all of it.
bool cover_hides_text(const Rect& cover, const CoverTextLine& line,
                      std::span<const Outline> outlines = {});
double overlap_area_sum(const std::vector<Rect>& rects, const Rect& r);
void covered_text(const Rect& cover, const CoverTextLine& line, std::string& out,
                  std::span<const Outline> outlines = {});
// The area of `box` that a cover surely paints: within `cover` and, when
// given, within one of `outlines`.
double covered_area(const Rect& box, const Rect& cover, std::span<const Outline> outlines);

struct ReportBudget {
  std::uint64_t limit = 0;
  std::uint64_t used = 0;
};
// The text when the budget holds it (each text costs its length plus 72);
// nothing once over budget.
std::optional<std::string> charge_report_budget(ReportBudget& budget,
                                                const std::optional<std::string>& text);

double relative_luminance(double r, double g, double b);
std::optional<std::array<double, 3>> annotation_interior_colour(const pdf::CosDictionary& annotation,
                                                                const pdf::CosDocument& document);
// The Subtype name, nothing, or the error of loading it.
pdf::PdfResult<std::optional<std::string>> xobject_subtype(const pdf::CosDocument& document,
                                                           const pdf::CosDictionary& xobject);
std::optional<std::int64_t> resolve_as_integer(const pdf::CosObject* object,
                                               const pdf::CosDocument& document);
std::optional<double> shared_number(const pdf::SharedObject& object);

}  // namespace varnosta::content
