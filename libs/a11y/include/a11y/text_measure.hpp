#pragma once

#include "a11y/page_scan.hpp"
#include "content/matrix.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// How each text object of automatic tagging is tagged. The measurement
// follows the graphics and text state of a scanned page far enough to learn
// the size each text object is drawn at, its lines, whether it has letters
// and whether its main font is bold; the classification takes the size that
// carries the most text of the document as the body and makes the text
// objects that stand out from it headings, levelled by prominence.
namespace varnosta::a11y {

// Font dictionaries loaded by one tagging edit, at most; later ones count as
// absent.
inline constexpr std::uint64_t font_load_limit = 256;
// Saved graphics states followed; deeper q ... Q pairs are only counted.
inline constexpr std::size_t saved_state_limit = 64;

enum class TextTag : std::uint8_t { P, H1, H2, H3, H4, H5, H6 };
// "P", "H1" ... "H6".
std::string_view text_tag_name(TextTag tag);

using SharedFont = std::shared_ptr<const fonts::PdfFont>;

// The fonts of one tagging edit, by the id of their dictionary; a null
// entry is a font that could not be read.
struct FontCache {
  std::map<pdf::CosObjectId, SharedFont> by_id;
  std::uint64_t loaded = 0;
};

struct TextGeometryState {
  content::Matrix ctm;
  content::Matrix text_matrix;
  content::Matrix line_matrix;
  double font_size = 0;
  double leading = 0;
  SharedFont font;
  bool invisible = false;
};

// Characters and bold characters by size key (the size in half points).
struct SizeCounts {
  std::uint64_t characters = 0;
  std::uint64_t bold_characters = 0;
};
using SizeHistogram = std::map<std::int64_t, SizeCounts>;

struct TextObjectAccumulator {
  SizeHistogram histogram;
  bool seen = false;
  bool line_changed = false;
  std::uint64_t segments = 0;
  bool has_letters = false;
};

struct BodyStyle {
  double size = 0;
  bool bold = false;
};

struct HeadingStyle {
  std::int64_t size_key = 0;
  bool bold = false;
  friend bool operator==(const HeadingStyle&, const HeadingStyle&) = default;
};

// The statistics of every recorded text object of the page, in order.
std::vector<TextObjectStats> measure_page_text(const pdf::CosDocument& document,
                                               const PageScan& scan, FontCache& cache);

// Counts one shown string into the accumulator.
void measure_shown_text(TextObjectAccumulator& accumulator, const TextGeometryState& state,
                        std::string_view bytes);

// The accumulator of a closed text object as its statistics.
TextObjectStats close_text_object(const TextObjectAccumulator& accumulator);

// One tag per text object of the document, in the same order.
std::vector<TextTag> classify_text_objects(std::span<const TextObjectStats> stats);

// The size that carries the most text; none when no text has a size.
std::optional<BodyStyle> body_style(std::span<const TextObjectStats> stats);
bool is_heading_candidate(const BodyStyle& body, const TextObjectStats& stats);
// Whether a is more prominent than b: the larger size first, then bold.
bool heading_style_order(const HeadingStyle& a, const HeadingStyle& b);

// A size in points as its key: twice it, rounded half away from zero.
std::int64_t size_key(double size);

}  // namespace varnosta::a11y
