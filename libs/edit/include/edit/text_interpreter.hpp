#pragma once

#include "content/content_operation.hpp"
#include "edit/edit_error.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Page text interpretation: the text operators of one content stream turned
// into runs that keep the state they were drawn in.
namespace varnosta::edit {

struct FontEntry {
  std::shared_ptr<const fonts::PdfFont> font;
  std::optional<std::string> fallback_name;
  bool vertical = false;
  double vertical_advance = -1.0;
  std::shared_ptr<const std::string> encoding_error;
};

// By font resource name; the caller keeps it across the calls of one page.
using FontCache = std::map<std::string, FontEntry>;
// The most fonts a `DocumentFontCache` keeps; those loaded past it are
// loaded again where they are used again.
inline constexpr std::size_t document_font_cache_limit = 256;

// Saved graphics states one page may hold (q without Q).
inline constexpr std::size_t saved_state_limit = 65536;
// The largest ActualText read, in bytes.
inline constexpr std::size_t actual_text_limit = 4000000;
// What each run costs the text budget beside its text.
inline constexpr std::uint64_t run_budget_cost = 64;

inline constexpr const char* text_too_large_message = "the page's text is too large to read";

std::expected<std::vector<TextRun>, EditError> interpret_page_text(
    const pdf::CosDocument& document, std::span<const content::ContentOperation> operations,
    const pdf::CosDictionary& resources, FontCache& fonts, TextInterpreterState& state,
    std::vector<XObjectInvocation>* invocations, const pdf::CosDictionary* properties);

// The same walk over operations read one at a time from the lexer, so that
// a page whose text is refused early is never held whole; `starts` receives
// the start offset of every operation read.
std::expected<std::vector<TextRun>, EditError> interpret_content_text(
    const pdf::CosDocument& document, content::ContentLexer& lexer, const pdf::CosDictionary& resources,
    FontCache& fonts, TextInterpreterState& state, std::vector<XObjectInvocation>* invocations,
    const pdf::CosDictionary* properties, std::vector<std::uint64_t>& starts);

// A gap along the baseline wider than this share of the font size (times
// the horizontal scaling) is a word space.
inline constexpr double word_space_share = 0.2;

// The value at a third of the ascending order, when it is positive, finite
// and at most the cap; 0 with fewer than three values. The gap glyphs
// usually keep between them is allowed for before a word space is seen;
// the cap is the word space itself, since glyphs that usually stand that
// far apart (cells of a chart, widely tracked letters) stand apart.
double typical_gap(std::vector<double> values, double cap);
std::vector<Polygon> intersect_clip(const std::vector<Polygon>& old_clip, const std::vector<Polygon>& added);
std::optional<DashPattern> read_dash_pattern(const pdf::CosDocument& document, const pdf::CosObject& array,
                                             const pdf::CosObject& phase);
std::optional<std::uint32_t> read_line_cap(const pdf::CosDocument& document, const pdf::CosObject& operand);

}  // namespace varnosta::edit
