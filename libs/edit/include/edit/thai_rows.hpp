#pragma once

#include "edit/edit_error.hpp"
#include "edit/styled_layout.hpp"
#include "edit/styled_request.hpp"
#include "fonts/script_runs.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}  // namespace varnosta::fonts

// Rows of Thai (and other complex) text shaped for one font resource: with
// the built-in Thai face, with the embedded program of a complete document
// font, or with the contextual forms of legacy THSarabunPSK subsets.
namespace varnosta::edit {

inline constexpr std::size_t thai_row_byte_limit = 262144;
inline constexpr std::size_t thai_row_glyph_limit = 65534;
inline constexpr std::size_t same_family_candidate_limit = 128;
// Decoded font data that the Thai source fonts of one styled edit may read.
inline constexpr std::uint64_t thai_source_font_allowance = 67108864;  // 64 MiB

// The embedded program behind a source font, shared by candidates that are
// one PDF object.
struct ThaiSourceProgram {
  pdf::ByteBuffer program;
  std::map<std::uint32_t, std::uint16_t> glyph_codes;  // glyph id to the code that shows it
  double space_advance = 0;                            // em
  bool has_mark_positioning = false;
};

struct ThaiSourceFont {
  std::shared_ptr<const fonts::PdfFont> font;
  std::shared_ptr<const ThaiSourceProgram> source;
  std::uint8_t bold = 0;
  std::uint8_t italic = 0;
  bool indirect = false;
  std::uint32_t object_number = 0;
  std::uint16_t generation = 0;
  double space_advance = 0;
};
using ThaiSourceFonts = std::map<std::string, ThaiSourceFont>;

struct ShapedRunGlyph {
  std::string resource;
  std::string code;
  friend bool operator==(const ShapedRunGlyph&, const ShapedRunGlyph&) = default;
};

// x from the start of the row and y from the baseline, in em.
struct ShapedGlyph {
  std::string text;
  double x = 0;
  double y = 0;
  std::uint32_t glyph = 0;
  friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

// Glyphs of the build's script face of `script` (Thai, or Arabic shaped
// right to left into visual order).
struct BuiltinFaceRow {
  fonts::ShapingScript script = fonts::ShapingScript::Thai;
  friend bool operator==(const BuiltinFaceRow&, const BuiltinFaceRow&) = default;
};
struct FontProgramRow {
  std::shared_ptr<const pdf::ByteBuffer> program;
  std::string base_font;
};
struct SourceFontsRow {
  std::vector<ShapedRunGlyph> glyphs;
};

struct ShapedThaiRow {
  std::vector<ShapedGlyph> glyphs;
  double advance = 0;
  std::variant<BuiltinFaceRow, FontProgramRow, SourceFontsRow> source;
};

// What the Thai shaping of one styled edit reads, and what it keeps so
// that a page's fonts and programs are read once per edit.
struct ThaiShapingContext {
  // Aliases of a line's font whose text the build's script face draws.
  std::map<std::string, fonts::ShapingScript> outline_aliases;
  ThaiSourceFonts sources;
  std::map<std::string, std::string> program_aliases;

  // Kept across the calls of one edit.
  struct LoadedEntry {
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict = nullptr;
    std::shared_ptr<const fonts::PdfFont> font;
    std::string family;
    bool bold = false, italic = false;
  };
  std::map<std::string, std::optional<LoadedEntry>> entries;
  std::map<pdf::CosObjectId, std::shared_ptr<const pdf::ByteBuffer>> programs;  // checked, or null
  std::map<std::string, std::vector<std::string>> candidate_names;
  std::map<std::pair<std::string, std::string>, std::expected<std::optional<ShapedThaiRow>, EditError>> rows;
  std::uint64_t fonts_loaded = 0;
  std::uint64_t programs_decoded = 0;
};

struct DocumentFontShaping {
  std::shared_ptr<const pdf::ByteBuffer> program;
  std::vector<ShapedGlyph> glyphs;
  double advance = 0;
};

std::expected<std::optional<ShapedThaiRow>, EditError> shape_thai_paragraph(const pdf::CosDocument& document,
                                                                           const pdf::CosDictionary& font_resources,
                                                                           ThaiShapingContext& context,
                                                                           std::string_view resource,
                                                                           std::string_view text);

std::optional<DocumentFontShaping> shape_with_document_font(const pdf::CosDocument& document,
                                                            const pdf::CosDictionary& font_dict,
                                                            std::string_view text);

std::expected<ShapedThaiRow, EditError> shape_thai_row_with_source_font(const ThaiSourceFonts& sources,
                                                                        std::string_view resource,
                                                                        std::string_view text);

// One candidate of the Thai source table read from its font dictionary
// under the edit's font-data allowance: the font, its style and space
// advance, and the source glyph program when the font is a THSarabunPSK
// subset whose embedded program and codes can be recovered (kept as it is
// when it positions Thai marks itself, else only in the legacy glyph
// layout). The caller fills in the indirect reference.
ThaiSourceFont read_thai_source_font(const pdf::CosDocument& document, const pdf::CosDictionary& font_entries,
                                     const pdf::CosDictionary& font_dict, pdf::DecodeBudget& allowance);

bool source_family_available(const ThaiSourceFonts& sources, std::string_view family_key);

struct FontCandidate {
  std::string resource;
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = nullptr;
};
std::vector<FontCandidate> find_source_font_by_name(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& font_entries, std::string_view resource,
                                                    const pdf::CosDictionary& font_dict, std::string_view base_font);

struct SourceCandidate {
  std::string resource;
  const ThaiSourceFont* font = nullptr;
};
struct ShapedThaiRun {
  std::string resource;
  std::vector<ShapedGlyph> glyphs;
  double advance = 0;
  std::vector<std::string> codes;
};
std::expected<ShapedThaiRun, std::string> shape_thai_run_with_faces(std::span<const SourceCandidate> candidates,
                                                                    std::string_view run);
// One result per cluster until the first that no candidate shapes; its
// error is left in `error`.
std::vector<ShapedThaiRun> shape_thai_clusters(std::span<const SourceCandidate> candidates,
                                               std::span<const std::string> clusters, std::string& error);

// The non-empty pieces of the text between line separators, in order.
std::vector<std::string_view> rows_between_line_separators(std::string_view text);

// The first candidate whose program shapes every non-empty piece of the
// text between line separators.
std::optional<FontCandidate> first_face_shaping_all_lines(std::span<const FontCandidate> candidates,
                                                          std::string_view text, const pdf::CosDocument& document);

// The run of characters from `start` that share source and font resource.
std::size_t styled_char_run_end(std::span<const StyledChar> chars, std::size_t count, std::size_t start);

struct StyledCharsMeasure {
  const pdf::CosDocument* document = nullptr;
  const pdf::CosDictionary* font_resources = nullptr;
  ThaiShapingContext* shaping = nullptr;
  const StyledMeasureContext* widths = nullptr;
  std::map<std::uint64_t, std::optional<double>> line_sizes;
};
std::expected<double, EditError> measure_styled_chars(std::span<const StyledChar> chars,
                                                      const StyledCharsMeasure& measure);

}  // namespace varnosta::edit
