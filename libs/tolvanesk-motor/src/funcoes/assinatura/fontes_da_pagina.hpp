#pragma once

#include "engine/page_font_resources.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The page's embedded font programs as the block listing offers them to the
// editor page, and the text pieces of a font summary: the name list, the
// rights notice, the glyph path text.
namespace tolvanesk::motor {

struct SelectedFontRecord {
  std::string resource_key;
  std::string font_name;
  std::vector<std::uint8_t> program;
  bool complete = false;
};

// Programs offered to the page in all, per request.
inline constexpr std::size_t page_font_bytes_limit = 12u << 20;

// Drops the records marked to skip, then every record from the one that
// takes the running total past 12 MiB on. A record is complete when its key
// is not one of the engine's own faces ("VNApproved…") and its name carries
// no subset tag.
std::vector<SelectedFontRecord> filter_page_font_records(std::vector<varnosta::engine::PageFontProgram> records,
                                                         std::size_t& total);

// One `fontes` entry per record: `completa`, `dados` (Base64), `face`, `recurso`.
nlohmann::json page_font_entries(const std::vector<SelectedFontRecord>& records);

// Unicode white space: tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool unicode_white_space(char32_t c);

// Characters below U+0020 and from U+007F to U+009F dropped, the first 300
// characters of the rest kept.
std::string clean_notice_text(std::string_view text);

// Offers a name to the list: trimmed, kept when 1 to 64 bytes long, new, and
// the list holds fewer than four.
void push_font_name(std::vector<std::string>& names, std::string_view text);

// The glyph name a summary looks a character up by: an ASCII letter is its
// own, a digit "zero" to "nine"; any other has none (empty).
std::string_view glyph_name_of_char(char32_t c);

// Turns an outline into path text: " M x y", " L x y", " Q cx cy x y",
// " C …", " Z", coordinates rounded half away from zero and clamped to
// 32 bits (NaN as 0), with the highest y and the number of points written.
class GlyphPathWriter {
 public:
  void move_to(double x, double y);
  void line_to(double x, double y);
  void quad_to(double cx, double cy, double x, double y);
  void cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void close();

  const std::string& text() const { return text_; }
  const std::optional<float>& top() const { return top_; }
  std::size_t points() const { return points_; }

 private:
  void point(double x, double y);
  std::string text_;
  std::optional<float> top_;
  std::size_t points_ = 0;
};

struct GlyphShape {
  std::optional<float> top;
  std::string path;
  friend bool operator==(const GlyphShape&, const GlyphShape&) = default;
};

// A drawing of at least 3 points and under 16,384 bytes of text, its leading
// space dropped; none otherwise.
std::optional<GlyphShape> glyph_shape_from_path(const GlyphPathWriter& writer);

}  // namespace tolvanesk::motor
