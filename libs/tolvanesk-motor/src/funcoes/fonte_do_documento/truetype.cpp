/*
 * Writes a complete TrueType file from glyph outlines, names built fonts after a hash of their
 * content key, and offers the small readers that take such a file apart again. name_built_font
 * prepares the glyph list and metrics and calls write_truetype_font, which sorts the glyphs,
 * measures them, fills one Table for each font table and joins them behind a directory.
 * Coordinates go through round_half_up both when bounds are measured and when points are written,
 * so the two agree. The readers depend on the exact offsets the writer uses, so a change to the
 * cmap or glyph layout has to be made on both sides.
 */
#include "funcoes/fonte_do_documento/truetype.hpp"

#include <base/utf8.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tolvanesk::motor {

namespace {

// Passed on by min_nan and max_nan, where std::min and std::max would keep or lose it depending on
// argument order; the Table writers finally store it as 0.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Minimum and maximum that let a NaN through, so that a NaN anywhere shows.
double min_nan(double a, double b) { return std::isnan(a) || std::isnan(b) ? nan : std::min(a, b); }
double max_nan(double a, double b) { return std::isnan(a) || std::isnan(b) ? nan : std::max(a, b); }

// Truncate toward zero, then wrap modulo 2^32 (a negative value wraps).
std::uint32_t wrap32(double v) {
  if (!std::isfinite(v)) return 0;
  // fmod keeps the sign of its operand, so negative values are moved up by 2^32 afterwards: -1
  // becomes 4294967295, whose low 16 bits are 0xFFFF.
  double t = std::fmod(std::trunc(v), 4294967296.0);
  if (t < 0) t += 4294967296.0;
  return static_cast<std::uint32_t>(t);
}

// A growing big-endian buffer. The methods that take a double differ on purpose: u8, u16 and u32
// drop the fraction and wrap, while i16 rounds and clamps. The raw methods write bits already
// computed.
class Table {
 public:
  void u8(double v) { bytes_.push_back(static_cast<std::uint8_t>(wrap32(v) & 0xFF)); }
  void u16(double v) { raw16(static_cast<std::uint16_t>(wrap32(v) & 0xFFFF)); }
  void i16(double v) {
    if (std::isnan(v)) return raw16(0);
    // Clamping comes before the cast because converting an out-of-range double to an integer is
    // undefined; an infinity ends up at the nearest limit.
    const double r = std::clamp(round_half_up(v), -32768.0, 32767.0);
    raw16(static_cast<std::uint16_t>(static_cast<std::int16_t>(r)));
  }
  void u32(double v) {
    if (!std::isfinite(v)) {
      raw16(0);
      return raw16(0);
    }
    // Written as two halves, each wrapped by u16: 70000 gives 1 and then 4464.
    u16(std::floor(v / 65536.0));
    u16(v);
  }
  void raw16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
  }
  void raw32(std::uint32_t v) {
    raw16(static_cast<std::uint16_t>(v >> 16));
    raw16(static_cast<std::uint16_t>(v & 0xFFFF));
  }
  void fixed(std::uint16_t hi, std::uint16_t lo) {
    raw16(hi);
    raw16(lo);
  }
  void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  // Tags are four bytes long; a shorter text is filled up with spaces.
  void tag(std::u16string_view text) {
    for (std::size_t i = 0; i < 4; ++i) {
      const char16_t c = i < text.size() ? text[i] : 0;
      bytes_.push_back(c == 0 ? 0x20 : static_cast<std::uint8_t>(c & 0xFF));
    }
  }
  void append(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void pad() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Sums big-endian 32-bit words modulo 2^32. Bytes missing from the last word count as zero, so a
// table has the same checksum before and after padding: the two bytes 1, 2 count as 0x01020000.
std::uint32_t checksum(std::span<const std::uint8_t> b) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < b.size() ? b[i + k] : 0u);
    sum += word;
  }
  return sum;
}

std::u16string utf16(std::string_view text) {
  std::u16string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c >= 0x10000) {
      // Code points above 0xFFFF become a surrogate pair: U+1F600 leaves 0xF600, which splits into
      // D83D and DE00.
      const char32_t v = c - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The measures of one glyph, taken once and then shared by the font box, hhea, hmtx, maxp and the
// glyph record.
struct GlyphValues {
  GlyphBounds bounds;
  double advance = 0;
  double lsb = 0;
  double rsb = 0;
  std::size_t points = 0;
  std::size_t contours = 0;  // those with points: an empty contour is not written
};

// A run of consecutive codes whose glyph index is code + delta modulo 65536.
struct Segment {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint16_t delta = 0;
};

// The largest k with 2^k <= s, for s of at least 1: 5 gives 2, and 8 gives 3.
unsigned floor_log2(std::size_t s) {
  unsigned k = 0;
  while ((std::size_t{2} << k) <= s) ++k;
  return k;
}

std::vector<std::uint8_t> glyph_data(const BuiltGlyph& g, const GlyphValues& v) {
  Table t;
  // No bytes at all for a glyph without points: its two loca offsets are then equal, which is how
  // the format marks an empty outline.
  if (!v.bounds.has_points) return {};
  t.i16(static_cast<double>(v.contours));
  t.i16(v.bounds.x_min);
  t.i16(v.bounds.y_min);
  t.i16(v.bounds.x_max);
  t.i16(v.bounds.y_max);
  std::size_t total = 0;
  for (const auto& c : g.contours) {
    if (c.empty()) continue;
    total += c.size();
    // End points count through the whole glyph: contours of 4 and 3 points write 3 and 6.
    t.u16(static_cast<double>(total - 1));
  }
  // The instruction length; zero means the flags follow at once.
  t.u16(0);
  for (const auto& c : g.contours)
    for (const auto& p : c) t.u8(p.on_curve ? 1 : 0);
  // The format wants all x deltas before all y deltas. As the flags set nothing but the on-curve
  // bit, every delta takes a full 16 bits.
  for (const bool is_x : {true, false}) {
    double previous = 0;
    for (const auto& c : g.contours)
      for (const auto& p : c) {
        // Rounding comes before the subtraction, so errors do not add up along the outline: 10.4
        // and 20.6 become 10 and 21, written as 10 and 11.
        const double r = round_half_up(is_x ? p.x : p.y);
        t.i16(r - previous);
        previous = r;
      }
  }
  // Keeps every glyph's start on a multiple of four; loca then counts the padding as part of the
  // glyph.
  t.pad();
  return std::move(t.bytes());
}

}  // namespace

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2. Comparing the fraction
// avoids the extra rounding that v + 0.5 could bring in. NaN and infinities come back unchanged.
double round_half_up(double v) {
  if (!std::isfinite(v)) return v;
  double f = std::floor(v);
  if (v - f >= 0.5) f += 1;
  return f;
}

// Covers off-curve control points as well as on-curve ones. The first point sets all four sides,
// so the origin is not pulled into the box; without points has_points stays false.
GlyphBounds glyph_bounds(std::span<const GlyphContour> contours) {
  GlyphBounds b;
  for (const auto& c : contours)
    for (const auto& p : c) {
      const double x = round_half_up(p.x);
      const double y = round_half_up(p.y);
      if (!b.has_points) {
        b = {true, x, y, x, y};
        continue;
      }
      b.x_min = min_nan(b.x_min, x);
      b.y_min = min_nan(b.y_min, y);
      b.x_max = max_nan(b.x_max, x);
      b.y_max = max_nan(b.y_max, y);
    }
  return b;
}

// The steps build on each other: glyph order decides the indices in loca, hmtx and cmap, the font
// box decides the vertical metrics, and the head checksum can be set only once the whole file
// stands.
std::vector<std::uint8_t> write_truetype_font(std::span<const BuiltGlyph> glyphs, const TrueTypeFontInfo& info) {
  // 1. Glyph order: .notdef, then the BMP glyphs by code, the first of a code kept.
  std::vector<const BuiltGlyph*> kept;
  // 0xFFFF is left out because the closing cmap segment takes it, and higher codes do not fit the
  // 16-bit segments.
  for (const auto& g : glyphs)
    if (g.code <= 0xFFFE) kept.push_back(&g);
  // The sort has to be stable: unique keeps the first of equal codes, which is then the one that
  // came first in the input.
  std::stable_sort(kept.begin(), kept.end(), [](const BuiltGlyph* a, const BuiltGlyph* b) { return a->code < b->code; });
  kept.erase(std::unique(kept.begin(), kept.end(), [](const BuiltGlyph* a, const BuiltGlyph* b) { return a->code == b->code; }),
             kept.end());
  // Glyph 0 is what a renderer shows for an unmapped character; here it is blank and 500 units
  // wide. order holds pointers, so notdef and the caller's glyphs must stay in place until the
  // end.
  const BuiltGlyph notdef{0, {}, 500};
  std::vector<const BuiltGlyph*> order{&notdef};
  order.insert(order.end(), kept.begin(), kept.end());
  const std::size_t n = order.size();

  // 2. Per-glyph values.
  std::vector<GlyphValues> values(n);
  for (std::size_t i = 0; i < n; ++i) {
    const BuiltGlyph& g = *order[i];
    GlyphValues& v = values[i];
    v.bounds = glyph_bounds(g.contours);
    v.advance = round_half_up(g.advance);
    if (v.advance < 0) v.advance = 0;
    v.lsb = v.bounds.has_points ? v.bounds.x_min : 0;
    v.rsb = v.bounds.has_points ? v.advance - v.bounds.x_max : 0;
    for (const auto& c : g.contours) {
      v.points += c.size();
      if (!c.empty()) ++v.contours;
    }
  }

  // 3. Font box.
  GlyphBounds box;
  for (const auto& v : values) {
    // Blank glyphs are skipped, so that a space does not stretch the box to the origin.
    if (!v.bounds.has_points) continue;
    if (!box.has_points) {
      box = v.bounds;
      continue;
    }
    box.x_min = min_nan(box.x_min, v.bounds.x_min);
    box.y_min = min_nan(box.y_min, v.bounds.y_min);
    box.x_max = max_nan(box.x_max, v.bounds.x_max);
    box.y_max = max_nan(box.y_max, v.bounds.y_max);
  }

  // 4. Vertical metrics.
  double a = 0;
  double d = 0;
  // Fixed metrics are written as given, even where ink goes beyond them. Otherwise they grow to
  // cover the font box: an ascender of 700 with ink up to 812 becomes 812.
  if (info.fixed_vertical_metrics) {
    a = round_half_up(info.ascender);
    d = round_half_up(info.descender);
  } else {
    a = round_half_up(max_nan(max_nan(info.ascender, box.y_max), 1));
    d = round_half_up(min_nan(min_nan(info.descender, box.y_min), 0));
  }

  double advance_max = 0;
  double min_lsb = 0;
  double min_rsb = 0;
  double max_points = 0;
  double max_contours = 0;
  double advance_sum = 0;
  double advance_count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const GlyphValues& v = values[i];
    advance_max = i == 0 ? v.advance : max_nan(advance_max, v.advance);
    min_lsb = i == 0 ? v.lsb : min_nan(min_lsb, v.lsb);
    min_rsb = i == 0 ? v.rsb : min_nan(min_rsb, v.rsb);
    max_points = std::max(max_points, static_cast<double>(v.points));
    max_contours = std::max(max_contours, static_cast<double>(v.contours));
    // The average width counts only glyphs that have a width, so zero-width ones do not lower it.
    if (v.advance > 0) {
      advance_sum += v.advance;
      advance_count += 1;
    }
  }

  // 5, 6. glyf and loca.
  Table glyf;
  Table loca;
  for (std::size_t i = 0; i < n; ++i) {
    // The offset is taken before the glyph is appended, and one more entry after the loop closes
    // the last glyph, giving n + 1 entries.
    loca.u32(static_cast<double>(glyf.size()));
    glyf.append(glyph_data(*order[i], values[i]));
  }
  loca.u32(static_cast<double>(glyf.size()));
  // Without a glyph that has points the table would be empty, which the
  // OpenType sanitizer (and so browsers) refuse: it holds one zero byte
  // that no glyph refers to.
  if (glyf.size() == 0) glyf.u8(0);

  // 7. cmap segments.
  std::vector<Segment> segments;
  for (std::size_t g = 1; g < n; ++g) {
    const std::uint32_t c = order[g]->code;
    // The subtraction wraps on purpose: code 65 at glyph 1 gives 65472, and 65 + 65472 = 65537
    // wraps back to 1.
    const auto delta = static_cast<std::uint16_t>((g - c) & 0xFFFF);
    if (!segments.empty() && segments.back().end + 1 == c && segments.back().delta == delta) {
      segments.back().end = c;
    } else {
      segments.push_back({c, c, delta});
    }
  }
  // The format requires a last segment ending at 0xFFFF; its delta of 1 wraps that code to glyph
  // 0.
  segments.push_back({0xFFFF, 0xFFFF, 1});
  const std::size_t s = segments.size();

  // 8. The tables.
  Table head;
  head.fixed(1, 0);
  head.fixed(1, 0);
  // Room for the file checksum at byte 8 of head. It must stay zero until all checksums are
  // computed, and is filled in last.
  head.u32(0);
  head.u32(0x5F0F3CF5);
  head.u16(3);
  // Units per em; the divisions by 1000 in name_built_font rely on the same value.
  head.u16(1000);
  // The creation and change times stay zero, so equal input gives an identical file.
  head.zeros(16);
  head.i16(box.x_min);
  head.i16(box.y_min);
  head.i16(box.x_max);
  head.i16(box.y_max);
  head.u16(info.bold ? 1 : 0);
  head.u16(8);
  head.i16(2);
  // Declares four-byte loca offsets, in step with the loca.u32 calls above.
  head.i16(1);
  head.i16(0);

  Table hhea;
  hhea.fixed(1, 0);
  hhea.i16(a);
  hhea.i16(d);
  hhea.i16(0);
  hhea.u16(advance_max);
  hhea.i16(min_lsb);
  hhea.i16(min_rsb);
  hhea.i16(box.x_max);
  hhea.i16(1);
  for (int i = 0; i < 7; ++i) hhea.i16(0);
  // Every glyph has its own advance in hmtx; read_built_font_glyphs takes this count from byte 34.
  hhea.u16(static_cast<double>(n));

  Table hmtx;
  for (const auto& v : values) {
    hmtx.u16(v.advance);
    hmtx.i16(v.lsb);
  }

  Table maxp;
  maxp.fixed(1, 0);
  maxp.u16(static_cast<double>(n));
  maxp.u16(max_points);
  maxp.u16(max_contours);
  maxp.u16(0);
  maxp.u16(0);
  maxp.u16(2);
  for (int i = 0; i < 8; ++i) maxp.u16(0);

  Table os2;
  os2.u16(4);
  os2.i16(advance_count > 0 ? advance_sum / advance_count : 0);
  os2.u16(info.bold ? 700 : 400);
  os2.u16(5);
  os2.u16(0);
  for (const double v : {650.0, 600.0, 0.0, 75.0, 650.0, 600.0, 0.0, 350.0, 50.0}) os2.i16(v);
  os2.i16(round_half_up(info.x_height / 2));
  os2.i16(0);
  os2.zeros(10);
  os2.u32(3);
  os2.u32(0);
  os2.u32(0);
  os2.u32(0);
  os2.tag(u"TVSK");
  // Bit 7 asks for the typographic metrics to be used; bit 5 for bold or bit 6 for regular is
  // added to it.
  os2.u16(info.bold ? 160 : 192);
  // order is sorted by code after .notdef, so its second and last entries are the lowest and
  // highest codes; a font with no other glyph reports 32.
  os2.u16(n > 1 ? std::min<double>(order[1]->code, 65535) : 32);
  os2.u16(n > 1 ? std::min<double>(order[n - 1]->code, 65535) : 32);
  os2.i16(a);
  os2.i16(d);
  os2.i16(0);
  os2.u16(max_nan(max_nan(0, box.y_max), a));
  // This field is positive downwards, so both depths are negated: a descender of -200 with ink
  // down to -250 writes 250.
  os2.u16(max_nan(max_nan(0, -box.y_min), -d));
  os2.u32(1);
  os2.u32(0);
  os2.i16(info.x_height);
  os2.i16(info.cap_height);
  os2.u16(0);
  os2.u16(32);
  os2.u16(1);

  Table cmap;
  cmap.u16(0);
  cmap.u16(2);
  cmap.u16(0);
  cmap.u16(3);
  // Both encoding records point to the one subtable at byte 20, right after the 4-byte header and
  // two 8-byte records.
  cmap.u32(20);
  cmap.u16(3);
  cmap.u16(1);
  cmap.u32(20);
  const unsigned log = floor_log2(s);
  // Values for a binary search over the segments: 5 segments give a range of 8, a selector of 2
  // and a remainder of 10 - 8 = 2.
  const double search_range = 2.0 * static_cast<double>(std::size_t{1} << log);
  cmap.u16(4);
  cmap.u16(16 + 8 * static_cast<double>(s));
  cmap.u16(0);
  cmap.u16(2 * static_cast<double>(s));
  cmap.u16(search_range);
  cmap.u16(log);
  cmap.u16(2 * static_cast<double>(s) - search_range);
  // The four arrays must follow in this order, with a zero word after the ends;
  // built_font_glyph_id computes its offsets from it.
  for (const auto& seg : segments) cmap.u16(seg.end);
  cmap.u16(0);
  for (const auto& seg : segments) cmap.u16(seg.start);
  for (const auto& seg : segments) cmap.raw16(seg.delta);
  for (std::size_t i = 0; i < s; ++i) cmap.u16(0);

  const std::string style = info.bold ? "Bold" : "Regular";
  std::string postscript;
  // A PostScript name may not hold spaces, so only ASCII letters, digits and hyphens are kept.
  for (const char c : info.family + "-" + style)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') postscript.push_back(c);
  // The position in this array decides the name id, i + 1, so the order may not change.
  const std::array<std::u16string, 6> strings{utf16(info.family), utf16(style),
                                              utf16("Tolvanesk: " + info.family + " " + style),
                                              utf16(info.family + " " + style), utf16("Version 1.0"), utf16(postscript)};
  Table name;
  name.u16(0);
  name.u16(6);
  // Where the strings begin: 6 bytes of header plus six records of 12 bytes.
  name.u16(78);
  double offset = 0;
  for (std::size_t i = 0; i < strings.size(); ++i) {
    const double length = 2 * static_cast<double>(strings[i].size());
    name.u16(3);
    name.u16(1);
    name.u16(1033);
    name.u16(static_cast<double>(i + 1));
    name.u16(length);
    name.u16(offset);
    offset += length;
  }
  for (const auto& text : strings)
    for (const char16_t c : text) name.raw16(c);

  Table post;
  post.fixed(3, 0);
  post.fixed(0, 0);
  post.i16(-100);
  post.i16(50);
  for (int i = 0; i < 5; ++i) post.u32(0);

  // 9. File assembly.
  const std::array<std::pair<std::u16string_view, Table*>, 10> tables{
      {{u"OS/2", &os2}, {u"cmap", &cmap}, {u"glyf", &glyf}, {u"head", &head}, {u"hhea", &hhea},
       {u"hmtx", &hmtx}, {u"loca", &loca}, {u"maxp", &maxp}, {u"name", &name}, {u"post", &post}}};
  Table file;
  file.fixed(1, 0);
  // Ten tables, followed by search values derived from that count: 8 x 16 = 128, log2 of 8 = 3,
  // and 160 - 128 = 32. Another table would change all four and the start offset below.
  file.u16(10);
  file.u16(128);
  file.u16(3);
  file.u16(32);
  // The first table follows the 12-byte header and ten 16-byte records.
  std::size_t at = 172;
  std::size_t head_at = 0;
  for (const auto& [tag, table] : tables) {
    file.tag(tag);
    file.raw32(checksum(table->bytes()));
    file.raw32(static_cast<std::uint32_t>(at));
    file.raw32(static_cast<std::uint32_t>(table->size()));
    if (table == &head) head_at = at;
    // The directory holds the unpadded length, while the next offset is rounded up to four, as pad
    // does below: 54 bytes take up 56.
    at += (table->size() + 3) / 4 * 4;
  }
  for (const auto& entry : tables) {
    file.append(entry.second->bytes());
    file.pad();
  }
  std::vector<std::uint8_t> out = std::move(file.bytes());
  // With this value in head, the checksum of the whole file comes to 0xB1B0AFBA, as the format
  // demands.
  const std::uint32_t adjustment = 0xB1B0AFBAu - checksum(out);
  for (std::size_t k = 0; k < 4; ++k) out[head_at + 8 + k] = static_cast<std::uint8_t>(adjustment >> (24 - 8 * k));
  return out;
}

std::optional<std::uint32_t> read_u32_be(std::span<const std::uint8_t> data, std::size_t pos) {
  if (pos > data.size() || data.size() - pos < 4) return std::nullopt;
  return (std::uint32_t{data[pos]} << 24) | (std::uint32_t{data[pos + 1]} << 16) | (std::uint32_t{data[pos + 2]} << 8) |
         std::uint32_t{data[pos + 3]};
}

namespace {
std::optional<std::uint16_t> read_u16_be(std::span<const std::uint8_t> data, std::size_t pos) {
  if (pos > data.size() || data.size() - pos < 2) return std::nullopt;
  return static_cast<std::uint16_t>((data[pos] << 8) | data[pos + 1]);
}
}  // namespace

// Scans the segments in turn and uses only the delta, since the writer leaves all range offsets
// zero. 0xFFFF is refused because the closing segment would map it to glyph 0.
std::optional<std::uint16_t> built_font_glyph_id(std::span<const std::uint8_t> subtable, std::size_t segments,
                                                 std::uint32_t code) {
  if (code == 0xFFFF) return std::nullopt;
  for (std::size_t k = 0; k < segments; ++k) {
    const auto end = read_u16_be(subtable, 14 + 2 * k);
    const auto start = read_u16_be(subtable, 16 + 2 * segments + 2 * k);
    const auto delta = read_u16_be(subtable, 16 + 4 * segments + 2 * k);
    if (!end || !start || !delta) continue;
    if (*start <= code && code <= *end) return static_cast<std::uint16_t>((code + *delta) & 0xFFFF);
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint16_t>> read_end_points(std::span<const std::uint8_t> glyph, std::size_t contours) {
  std::vector<std::uint16_t> out;
  // Stops a count larger than the data itself before memory is reserved for it.
  if (contours > glyph.size()) return std::nullopt;
  out.reserve(contours);
  for (std::size_t k = 0; k < contours; ++k) {
    const auto v = read_u16_be(glyph, 10 + 2 * k);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

}  // namespace tolvanesk::motor

namespace tolvanesk::motor {

// 32-bit FNV-1a, written in lower-case base 36 with at most seven digits.
std::string base36_fnv(std::span<const std::uint8_t> bytes) {
  std::uint32_t h = 0x811C9DC5u;
  for (const std::uint8_t b : bytes) {
    h ^= b;
    h *= 16777619u;
  }
  constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  // Digits come out lowest first and are put in front; the do-while makes a hash of zero read "0"
  // instead of an empty text.
  do {
    out.insert(out.begin(), digits[h % 36]);
    h /= 36;
  } while (h != 0);
  return out;
}

std::string base36_fnv(std::string_view text) {
  return base36_fnv(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Gives whole numbers without a decimal point, so 250.0 enters the key as "250".
std::string number_text(double v) {
  if (std::isfinite(v) && std::fabs(v) < 1e21) return fmt::format("{}", static_cast<std::int64_t>(std::trunc(v)));
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return fmt::format("{:.0f}", v);
}

// The names hang on a key of the font's resumo, the rounded space width and, for a variant, its
// three metrics: "abc:250:900:-200:2000". Equal keys give equal names, so a change that alters the
// glyphs must show in resumo.
BuiltFontFile name_built_font(const BuiltFont& font, const std::optional<FontVariantMetrics>& variant, double espaco) {
  std::vector<BuiltGlyph> list;
  list.reserve(font.ordem.size() + 1);
  for (const auto& g : font.ordem) {
    // A variant brings its own em space, added below with the indent as its width; keeping the old
    // one would list the code twice.
    if (variant && g.code == 0x2003) continue;
    // The space and the no-break space both take the measured width instead of their stored
    // advance.
    list.push_back({g.code, g.contours, g.code == 0x20 || g.code == 0xA0 ? espaco : g.advance});
  }
  std::string suffix;
  if (variant) {
    list.push_back({0x2003, {}, variant->recuo < 0 ? 0.0 : variant->recuo});
    suffix = ":" + number_text(round_half_up(variant->ascendente)) + ":" + number_text(round_half_up(variant->descendente)) +
             ":" + number_text(round_half_up(variant->recuo));
  }
  const std::string key = font.resumo + ":" + number_text(round_half_up(espaco)) + suffix;
  const std::string hash = base36_fnv(key);
  BuiltFontFile out;
  out.familia = "Documento " + hash + (font.negrito ? " Negrito" : "");
  for (const auto& g : list) {
    // Advances are reported in em, rounded first so that they match the file: 512.4 gives 0.512.
    out.avancos.emplace_back(g.code, round_half_up(g.advance) / 1000);
    const GlyphBounds b = glyph_bounds(g.contours);
    out.esquerdas.emplace_back(g.code, b.has_points ? b.x_min / 1000 : 0.0);
  }
  const double ascender = variant ? round_half_up(variant->ascendente) : font.metricas[0];
  const double descender = variant ? round_half_up(variant->descendente) : font.metricas[1];
  out.dados = write_truetype_font(
      list, {out.familia, ascender, descender, font.metricas[2], font.metricas[3], font.negrito, variant.has_value()});
  // The fallback's key takes the place of the weight word when there is one.
  out.chave = "documento-" + hash + "-" + (font.apoio ? *font.apoio : font.negrito ? "negrito" : "comum");
  out.ascendente = ascender / 1000;
  out.descendente = descender / 1000;
  out.doDocumento = font.doDocumento;
  out.espaco = espaco;
  out.negrito = font.negrito;
  return out;
}

// A code already present is replaced in its old position, so the order of first appearance is
// kept; a new one goes to the end.
void set_ordem_glyph(std::vector<BuiltGlyph>& ordem, std::uint32_t code, std::vector<GlyphContour> contours,
                     double advance) {
  for (auto& g : ordem) {
    if (g.code != code) continue;
    g.contours = std::move(contours);
    g.advance = advance;
    return;
  }
  ordem.push_back({code, std::move(contours), advance});
}

}  // namespace tolvanesk::motor
