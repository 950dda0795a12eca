/*
 * Picks which embedded font programs fit in a byte limit and turns them into JSON entries, and
 * supplies the text and outline helpers that a font summary is built from. Records are filtered
 * first, then encoded. For outlines, a caller feeds drawing calls to a GlyphPathWriter, which
 * gathers text, highest y and point count, and then hands it to glyph_shape_from_path to accept or
 * refuse the drawing. Apart from the writer's own fields and the total passed to the filter, no
 * state is kept between calls.
 */
#include "funcoes/assinatura/fontes_da_pagina.hpp"

#include "funcoes/escaneado/opcoes_escaneado.hpp"

#include "base/base64.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace tolvanesk::motor {

// The total belongs to the caller and is added to, not reset, so several calls can share one
// limit.
std::vector<SelectedFontRecord> filter_page_font_records(std::vector<varnosta::engine::PageFontProgram> records,
                                                         std::size_t& total) {
  std::vector<SelectedFontRecord> out;
  for (varnosta::engine::PageFontProgram& r : records) {
    if (r.skip) continue;
    // Added before the test, so the record that breaks the limit is counted though left out. With
    // 10 MiB counted, a 3 MiB record makes 13 MiB and ends the loop, and a 1 MiB record after it
    // is not taken either.
    total += r.program.size();
    // The total only grows: once past the limit, every later record is left out.
    if (total > page_font_bytes_limit) break;
    const bool engine_face = r.resource_key.starts_with("VNApproved");
    // A name that gets shorter when stripped had a subset tag. This must be worked out before the
    // next line moves the key and name away.
    const bool complete = !engine_face && strip_subset_prefix(r.font_name).size() == r.font_name.size();
    out.push_back({std::move(r.resource_key), std::move(r.font_name), std::move(r.program), complete});
  }
  return out;
}

// Names from a PDF may hold any bytes, and the JSON library refuses ill-formed UTF-8 when it
// writes text out, hence the lossy conversion of both strings.
nlohmann::json page_font_entries(const std::vector<SelectedFontRecord>& records) {
  nlohmann::json out = nlohmann::json::array();
  for (const SelectedFontRecord& r : records) {
    out.push_back({{"completa", r.complete},
                   {"dados", base::base64_encode(r.program)},
                   {"face", base::utf8_lossy(r.font_name)},
                   {"recurso", base::utf8_lossy(r.resource_key)}});
  }
  return out;
}

// The limit counts characters kept, not bytes, so the result can be longer than 300 bytes, and
// dropped control characters use up none of it. The decoder moves pos forward, which is why the
// loop has no step of its own.
std::string clean_notice_text(std::string_view text) {
  std::string out;
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < text.size() && kept < 300;) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    // Ill-formed bytes come out as U+FFFD.
    base::append_utf8(out, c);
    ++kept;
  }
  return out;
}

bool unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Returns a view into the argument, so it lives no longer than that text. The end follows the last
// character that is not white space, so inner spaces stay: for "  Ab c " start is 2 and end 6,
// giving "Ab c".
std::string_view trim_standard(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = 0;
  bool any = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (unicode_white_space(c)) continue;
    if (!any) start = at;
    any = true;
    end = pos;
  }
  return any ? text.substr(start, end - start) : std::string_view{};
}

// 2.5 becomes 3 and -2.5 becomes -3. The limits are tested before the cast, since casting a double
// outside the 32-bit range is undefined; infinities end at the limits too.
std::int32_t clamped(double v) {
  if (std::isnan(v)) return 0;
  const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

}  // namespace

// The size is tested after trimming, and duplicates are compared byte by byte, so names differing
// in case are both kept. Earlier offers win once four are held.
void push_font_name(std::vector<std::string>& names, std::string_view text) {
  const std::string_view t = trim_standard(text);
  if (t.empty() || t.size() > 64 || names.size() >= 4) return;
  for (const std::string& n : names) {
    if (n == t) return;
  }
  names.emplace_back(t);
}

// The views point at static text, so they stay valid after the call. Capitals start at offset 26:
// 'C' takes offset 28.
std::string_view glyph_name_of_char(char32_t c) {
  static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr std::string_view digits[] = {"zero", "one", "two",   "three", "four",
                                                "five", "six", "seven", "eight", "nine"};
  if (c >= 'a' && c <= 'z') return letters.substr(c - 'a', 1);
  if (c >= 'A' && c <= 'Z') return letters.substr(26 + (c - 'A'), 1);
  if (c >= '0' && c <= '9') return digits[c - '0'];
  return {};
}

// Control points pass through here too, so the top can lie above the curve itself. It keeps the
// unrounded y, while the text gets the rounded one.
void GlyphPathWriter::point(double x, double y) {
  fmt::format_to(std::back_inserter(text_), " {} {}", clamped(x), clamped(y));
  const float fy = static_cast<float>(y);
  // A NaN top so far gives way to the next point.
  if (!top_ || fy > *top_ || std::isnan(*top_)) top_ = fy;
  ++points_;
}

void GlyphPathWriter::move_to(double x, double y) {
  text_ += " M";
  point(x, y);
}

void GlyphPathWriter::line_to(double x, double y) {
  text_ += " L";
  point(x, y);
}

void GlyphPathWriter::quad_to(double cx, double cy, double x, double y) {
  text_ += " Q";
  point(cx, cy);
  point(x, y);
}

void GlyphPathWriter::cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  text_ += " C";
  point(c1x, c1y);
  point(c2x, c2y);
  point(x, y);
}

void GlyphPathWriter::close() { text_ += " Z"; }

// Control points count, so one move and one quadratic curve already make 3 points. The size is
// tested before the leading space is removed.
std::optional<GlyphShape> glyph_shape_from_path(const GlyphPathWriter& writer) {
  if (writer.points() < 3 || writer.text().size() >= 16384) return std::nullopt;
  std::string_view path = writer.text();
  while (!path.empty() && (path.front() == ' ' || path.front() == '\t' || path.front() == '\n' || path.front() == '\r')) {
    path.remove_prefix(1);
  }
  return GlyphShape{writer.top(), std::string(path)};
}

}  // namespace tolvanesk::motor
