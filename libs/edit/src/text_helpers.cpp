/*
 * Supports writing text with fonts: it reads style from font dictionaries, recognises the engine's
 * own fallback fonts, checks glyph coverage, and shapes text and numbers glyphs into character
 * codes. Dictionary values may be direct or references, so lookups resolve them first and hold the
 * resolved object while it is read. The shaping and code functions return either a full result or
 * the first error, never a partial list.
 */
#include "edit/text_helpers.hpp"

#include "base/utf8.hpp"
#include "edit/text_geometry.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/thai_shaping.hpp"

#include <cmath>

namespace varnosta::edit {

namespace {

std::optional<double> number_value(const pdf::CosDocument& document, const pdf::CosObject* value) {
  if (value == nullptr) return std::nullopt;
  // The holder keeps the resolved object alive while the plain pointer below reads from it.
  pdf::SharedObject holder;
  const pdf::CosObject* object = value;
  if (value->as_reference() != nullptr) {
    holder = pdf::resolve_object(document, *value);
    if (!holder) return std::nullopt;
    object = holder.get();
  }
  if (const auto* i = object->as_integer()) return static_cast<double>(*i);
  if (const auto* r = object->as_real()) return *r;
  return std::nullopt;
}

bool has_thai(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c >= 0x0E00 && c <= 0x0E7F) return true;
  }
  return false;
}

// Texts without Thai are left out of the result, so its entries do not line up with the input by
// index. The first text that fails ends the work with its message.
template <typename Texts>
std::expected<std::vector<std::vector<fonts::ShapedRun>>, std::string> shape_each(const Texts& texts) {
  std::vector<std::vector<fonts::ShapedRun>> out;
  for (const std::string& text : texts) {
    if (!has_thai(text)) continue;
    auto runs = fonts::shape_text_runs(text);
    if (!runs) return std::unexpected(fonts::thai_text_error_message(runs.error().kind, text));
    out.push_back(std::move(*runs));
  }
  return out;
}

}  // namespace

// Fills in both bold and italic. Bold comes from the loaded font; italic is decided by the name
// first and by the descriptor's angle only when the name says nothing.
FontStyle font_is_italic(const pdf::CosDocument& document, const pdf::CosDictionary& font_dict,
                         const fonts::PdfFont& font) {
  FontStyle style;
  style.bold = font.is_bold;
  const pdf::CosDictionary* dict = &font_dict;
  // These holders must outlive the dictionary pointers, since the chosen dictionary may live
  // inside the descendant's holder until the end.
  pdf::SharedObject array_holder, descendant_holder, descriptor_holder;
  if (const pdf::CosObject* descendants = font_dict.get("DescendantFonts")) {
    const pdf::CosObject* array = descendants;
    if (descendants->as_reference() != nullptr) {
      array_holder = pdf::resolve_object(document, *descendants);
      array = array_holder.get();
    }
    if (array != nullptr && array->as_array() != nullptr && !array->as_array()->empty()) {
      // A composite font keeps its descriptor on the descendant, so that dictionary takes over
      // when it resolves; otherwise the outer one stays in use.
      if (const auto* first = pdf::resolve_to_dictionary(document, &array->as_array()->front(), descendant_holder)) {
        dict = first;
      }
    }
  }
  std::string name = font.name;
  if (auto base = pdf::dict_get_name(*dict, "BaseFont")) name = std::string(*base);
  const std::string lower = base::ascii_lower(name);
  if (lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos) {
    style.italic = true;
    return style;
  }
  if (const auto* descriptor = pdf::resolve_to_dictionary(document, dict->get("FontDescriptor"), descriptor_holder)) {
    const double angle = number_value(document, descriptor->get("ItalicAngle")).value_or(0);
    // Either sign of slant counts: -12 is italic, while 0.05 is taken as upright. A missing angle
    // reads as 0.
    style.italic = std::isfinite(angle) && std::abs(angle) > 0.1;
  }
  return style;
}

// Both the Type3 subtype and one of the listed names are required, so an ordinary font that
// happens to share a name does not match.
bool is_engine_fallback_font(const pdf::CosDictionary& font_dict) {
  const auto subtype = pdf::dict_get_name(font_dict, "Subtype");
  const auto name = pdf::dict_get_name(font_dict, "Name");
  if (!subtype || *subtype != "Type3" || !name) return false;
  return *name == "VNThai" || *name == "VNArabic" || *name == "VNLatin" || *name == "VNHebrew" || *name == "VNJapanese";
}

// Returns the resource key under which the font is selected, not the font's own name. The first
// match in entry order wins.
std::optional<std::string> find_engine_fallback_font(const pdf::CosDocument& document,
                                                     const pdf::CosDictionary& font_resources) {
  for (const auto& entry : font_resources.entries()) {
    pdf::SharedObject holder;
    const auto* dict = pdf::resolve_to_dictionary(document, &entry.value, holder);
    if (dict != nullptr && is_engine_fallback_font(*dict)) return entry.key;
  }
  return std::nullopt;
}

// Line separators need no glyph, so the text is cut at them and each piece is checked alone.
bool font_covers_lines(std::span<const std::uint8_t> program, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // The position before decoding marks where the piece ends; the one after it starts the next
    // piece, so a separator of several bytes falls in neither.
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (!is_line_separator(c)) continue;
    if (!fonts::font_covers_text(program, text.substr(start, at - start))) return false;
    start = pos;
  }
  // The text after the last separator, or the whole text if there was none, is still unchecked
  // here.
  return fonts::font_covers_text(program, text.substr(start));
}

std::expected<std::vector<std::vector<fonts::ShapedRun>>, std::string> shape_thai_texts(
    std::span<const std::string> texts) {
  return shape_each(texts);
}

// A set is walked in sorted order, so the results follow that order.
std::expected<std::vector<std::vector<fonts::ShapedRun>>, std::string> shape_thai_texts(
    const std::set<std::string>& texts) {
  return shape_each(texts);
}

// Gives one entry for each line, in input order, unlike the Thai shaping above, which drops texts.
std::expected<std::vector<SegmentedLine>, EditError> script_faces_for_lines(std::span<const AddedTextLine> lines,
                                                                            const AddedTextStyle& style) {
  std::vector<SegmentedLine> out;
  out.reserve(lines.size());
  for (const AddedTextLine& line : lines) {
    auto segments = shape_script_segments(style, line.text, line.right_to_left);
    if (!segments) return std::unexpected(std::move(segments.error()));
    out.push_back({line, std::move(*segments)});
  }
  return out;
}

std::expected<std::vector<GlyphCode>, std::string> check_shaped_glyph_limit(std::string_view resource,
                                                                            std::uint64_t glyph_count) {
  // Two bytes hold codes up to 65535 and code 0 is not handed out, so this is the most glyphs one
  // resource can address. Checking first also bounds the reservation.
  if (glyph_count > 65535) return std::unexpected(std::string("shaped glyph limit"));
  std::vector<GlyphCode> out;
  out.reserve(glyph_count);
  for (std::uint64_t i = 0; i < glyph_count; ++i) {
    const std::uint64_t code = i + 1;
    // The high byte goes first: the glyph at index 299 gets code 300, written as 0x01 0x2C.
    std::string bytes{static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
    out.push_back({std::string(resource), std::move(bytes)});
  }
  return out;
}

// Each resource holds 240 glyphs under one-byte codes 1 to 240. Glyph 500 falls in resource 2 with
// code 21. The resources must therefore be listed in glyph order.
std::expected<std::vector<GlyphCode>, std::string> thai_font_resource(std::span<const std::string> resources,
                                                                      std::span<const std::uint64_t> glyphs) {
  std::vector<GlyphCode> out;
  out.reserve(glyphs.size());
  for (std::uint64_t g : glyphs) {
    const std::uint64_t index = g / 240;
    if (index >= resources.size()) return std::unexpected(std::string("Thai font resource is missing"));
    out.push_back({resources[index], std::string(1, static_cast<char>(g % 240 + 1))});
  }
  return out;
}

}  // namespace varnosta::edit
