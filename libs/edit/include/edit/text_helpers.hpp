#pragma once

#include "edit/edit_error.hpp"
#include "edit/page_edit_records.hpp"
#include "edit/script_segments.hpp"
#include "fonts/script_runs.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnosta::fonts {
struct PdfFont;
}

// Font tests and the glyph codes of shaped text, shared by the text readers
// and writers and by the marks that draw text.
namespace varnosta::edit {

struct FontStyle {
  bool bold = false;
  bool italic = false;
  friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

// Italic from the base name ("italic", "oblique") or the descriptor's
// ItalicAngle (|angle| above 0.1), the first descendant's for a composite
// font; bold as the font read it.
FontStyle font_is_italic(const pdf::CosDocument& document, const pdf::CosDictionary& font_dict,
                         const fonts::PdfFont& font);

// A Type 3 font the engine writes for fallback glyphs (Name VNThai,
// VNArabic, VNLatin, VNHebrew or VNJapanese).
bool is_engine_fallback_font(const pdf::CosDictionary& font_dict);
// The first entry of a Font resource dictionary that resolves to one: its
// resource name.
std::optional<std::string> find_engine_fallback_font(const pdf::CosDocument& document,
                                                     const pdf::CosDictionary& font_resources);

// Every piece of the text between line separators (empty ones too) is
// covered by the font program.
bool font_covers_lines(std::span<const std::uint8_t> program, std::string_view text);

// The runs of every text that holds Thai (texts without Thai skipped); the
// first that does not shape gives the Thai message.
std::expected<std::vector<std::vector<fonts::ShapedRun>>, std::string> shape_thai_texts(
    std::span<const std::string> texts);
std::expected<std::vector<std::vector<fonts::ShapedRun>>, std::string> shape_thai_texts(
    const std::set<std::string>& texts);

struct AddedTextLine {
  std::string text;
  bool right_to_left = false;
};
struct SegmentedLine {
  AddedTextLine line;
  ScriptSegments segments;
};
std::expected<std::vector<SegmentedLine>, EditError> script_faces_for_lines(std::span<const AddedTextLine> lines,
                                                                            const AddedTextStyle& style);

// A glyph's font resource and the bytes of its code.
struct GlyphCode {
  std::string resource;
  std::string code;
  friend bool operator==(const GlyphCode&, const GlyphCode&) = default;
};
// One resource, two-byte codes from 1; past 65535 "shaped glyph limit".
std::expected<std::vector<GlyphCode>, std::string> check_shaped_glyph_limit(std::string_view resource,
                                                                            std::uint64_t glyph_count);
// 240 glyphs per resource, one-byte codes 1 to 240; "Thai font resource is
// missing" past the list.
std::expected<std::vector<GlyphCode>, std::string> thai_font_resource(std::span<const std::string> resources,
                                                                      std::span<const std::uint64_t> glyphs);

}  // namespace varnosta::edit
