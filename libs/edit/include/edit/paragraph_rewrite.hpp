#pragma once

#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "edit/edit_error.hpp"
#include "edit/line_breaks.hpp"
#include "edit/line_writer.hpp"
#include "edit/styled_request.hpp"
#include "edit/text_measure.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

// "Edit text": one paragraph of a page replaced by a new text, in the
// paragraph's own look unless the request changes it, written where the
// old text was with the fewest possible changes to the page's content; or
// refused with the document unchanged.
namespace varnosta::edit {

// The notice of the edit (a substitute font's name), if any.
std::expected<std::optional<std::string>, EditError> rewrite_paragraph(pdf::CosDocument& document,
                                                                       std::uint64_t page_index,
                                                                       std::uint64_t paragraph_index,
                                                                       std::string_view text,
                                                                       const StyledTextRequest& request);

// CR LF and every line separator become a line feed, every other breaking
// white space a space.
std::string normalize_replacement_text(std::string_view text);
// Only the first row starts indented, by at most a third of the width.
bool has_first_line_indent(const TextParagraph& paragraph, std::span<const TextLine> lines);
// A hanging indent: the first row starts at the paragraph's left edge and
// every later row the same distance right of it, at most a third of the
// width. The distance in page space, 0 when the rows do not hang so.
double hanging_indent(const TextParagraph& paragraph, std::span<const TextLine> lines);

// Route checks.
std::expected<void, EditError> check_clip_text_lines(std::span<const TextLine> lines,
                                                     const std::unordered_set<std::uint64_t>& operations);
struct RewriteRoute {
  bool all_horizontal = true;
  bool styled = false;
  friend bool operator==(const RewriteRoute&, const RewriteRoute&) = default;
};
std::expected<RewriteRoute, EditError> plan_paragraph_rewrite(const pdf::CosDocument& document,
                                                              const pdf::CosDictionary& page_fonts,
                                                              const TextParagraph& paragraph,
                                                              std::span<const TextLine* const> source_lines,
                                                              const TextLine& last_line, std::string_view text,
                                                              const StyledTextRequest& request);
// Declined (none), or the outcome of the changed-words road.
using InvisibleWordsOutcome = std::optional<std::expected<std::optional<std::string>, EditError>>;
InvisibleWordsOutcome rewrite_invisible_words(pdf::CosDocument& document, std::uint64_t page_index,
                                              const TextParagraph& paragraph, std::span<const TextLine> lines,
                                              std::string_view text, const StyledTextRequest& request);

// Layout helpers.
std::uint8_t standard14_class(std::string_view font_name);  // 0 sans, 1 serif, 2 mono
// The same by the name and the font descriptor's FixedPitch and Serif
// flags: a name that says its family wins over the flags ("Sans" is sans
// whatever the Serif flag says), the flags over a name that says nothing.
std::uint8_t standard14_class(std::string_view font_name, bool fixed_pitch, bool serif);
std::string standard14_name(std::uint8_t family, bool bold, bool italic);
std::string remove_char(std::string_view text, char c);
bool has_non_win_ansi_char(std::string_view text);  // tabs ignored
bool contains_hebrew(std::string_view text);
// A line that continues after a wrap may get its own, smaller maximum (a
// hanging indent); the first line of every hard line gets `maximum`. A
// word of `hyphenation` that reaches past a row is cut at one of its cuts,
// its head ending the row with a hyphen, when that fits.
std::vector<WrappedLine> break_lines(std::string_view text, double maximum, const TextMeasure& measure,
                                     std::optional<double> soft_maximum = std::nullopt,
                                     const WriterHyphenation* hyphenation = nullptr);
bool paragraph_is_centred(const TextParagraph& paragraph, std::span<const TextLine> lines, double page_centre_x,
                          double size);
// The width a centred paragraph of one row may grow to, still one row
// centred where it stands: its column's, or the page's less 36 pt a side
// when no text runs under it; none when the paragraph is no such row.
std::optional<double> centred_row_width(const TextParagraph& paragraph,
                                        std::span<const TextLine> lines, double page_x0,
                                        double page_x1, double size);
// The right edge of the text column a paragraph stands in: among the
// page's other rows that begin where it begins (a two-column page keeps
// its column), the farthest right edge two of them reach to within an em;
// none when no two do.
std::optional<double> text_column_right(const TextParagraph& paragraph, std::span<const TextLine> lines,
                                        double size);

struct WrapWidthInput {
  std::optional<double> width;  // the request's
  double em = 0;
  bool all_horizontal = true;
  Box paragraph{};
  Box old_text{};
  std::size_t paragraph_lines = 0;
  bool rtl = false;
  bool centred = false;  // alignment decided 1 by the centred test
  std::optional<double> centred_row_width;  // as centred_row_width gives it
  std::optional<double> column_right;       // as text_column_right gives it
  double dx = 0;
  content::Rect page;
};
std::expected<double, EditError> resolve_wrap_width(const WrapWidthInput& input);

struct LeadingInput {
  std::optional<double> line_spacing;
  double f = 0, s = 1, tfs = 0;
  double style_leading = 0;
};
double paragraph_leading(const LeadingInput& input, const TextParagraph& paragraph, std::span<const TextLine> lines);

bool foreign_text_between(std::span<const content::ContentOperation> operations, std::uint64_t from,
                          std::uint64_t to, const std::unordered_set<std::uint64_t>& operation_set);
std::expected<bool, EditError> later_painting_over(const pdf::CosDocument& document, std::uint64_t page_index,
                                                   bool invisible, const Box& box,
                                                   std::span<const content::ContentOperation> operations,
                                                   std::uint64_t insertion);

// Write-back helpers.
std::vector<content::ContentOperation> text_state_operations(const TextStateSummary& state,
                                                             const std::optional<std::string>& font, double size);
std::vector<content::ContentOperation> reopen_text_object(const TextLine& line, bool has_font, double font_size,
                                                          double horizontal_scale);
std::map<std::uint64_t, content::ContentOperation> removal_replacements(
    const pdf::CosDocument& document, std::span<const content::ContentOperation> operations,
    const pdf::CosDictionary& page_resources, const std::unordered_set<std::uint64_t>& operation_set);

// Takes the engine's Type 3 fallback fonts that nothing on the page selects
// any more off its Font resources; never fails.
void prune_fallback_fonts(pdf::CosDocument& document, std::uint64_t page_index);
// The names of Properties resources that the marked content of the
// operations names.
std::set<std::string> marked_content_property_names(std::span<const content::ContentOperation> operations);
// Takes off the page's Properties resources the spans with an ActualText
// that the content named in `named_before` and names no more (a rewrite
// wrote their span without it): the old words would stay in the file,
// though nothing reads them for the page. Never fails.
void prune_dropped_actual_texts(pdf::CosDocument& document, std::uint64_t page_index,
                                const std::set<std::string>& named_before);
// The object's dictionary with Resources set, stored back.
std::expected<void, EditError> set_object_entry(pdf::CosDocument& document, pdf::CosObjectId id,
                                                const pdf::CosDictionary& resources);

}  // namespace varnosta::edit
