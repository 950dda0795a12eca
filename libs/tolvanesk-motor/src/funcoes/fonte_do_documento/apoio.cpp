/*
 * Turns the bytes of a TrueType file into a FallbackFont and answers questions about single
 * characters from it. check_fallback_font comes first: it reads the tables, stops with a message
 * at the first one it cannot use, and fills the offsets, advances and character map that the
 * lookups index. A lookup then goes from character to glyph id through the map, to points through
 * fallback_glyph_points, to drawing steps through glyph_path, and ends as metrics or an outline
 * scaled to the em. Points, metrics and outlines stay in the font's mutable caches, failures
 * included, so even a const font changes on lookup.
 */
#include "funcoes/fonte_do_documento/apoio.hpp"

#include <fonts/sfnt_font.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace tolvanesk::motor {

std::size_t SipU32Hash::operator()(std::uint32_t v) const {
  // The bytes are laid out lowest first by shifting, so the hash does not depend on the byte order
  // of the machine.
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  return static_cast<std::size_t>(base::siphash13(key, b));
}

namespace {

constexpr const char* cut_font = "a fonte de apoio está cortada";
constexpr const char* cut_cmap = "o cmap da fonte de apoio está cortado";
constexpr const char* no_unicode = "a fonte de apoio não tem um cmap Unicode";

// Big-endian read that gives nothing past the end. The first test keeps the subtraction from
// wrapping when at lies beyond the table, so callers may pass offsets taken straight from the
// file.
std::optional<std::uint16_t> read_u16(std::span<const std::uint8_t> b, std::uint64_t at) {
  if (at > b.size() || b.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

std::optional<std::int16_t> read_i16(std::span<const std::uint8_t> b, std::uint64_t at) {
  const auto v = read_u16(b, at);
  if (!v) return std::nullopt;
  return static_cast<std::int16_t>(*v);
}

std::optional<std::uint8_t> read_u8(std::span<const std::uint8_t> b, std::uint64_t at) {
  if (at >= b.size()) return std::nullopt;
  return b[at];
}

// One run of codes of a cmap subtable, as read in file order.
struct CodeRun {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  // format 4: delta and the position of the run's idRangeOffset; formats 12 and 13: start glyph.
  std::uint32_t glyph = 0;
  std::uint16_t delta = 0;
  std::uint16_t range_offset = 0;
  // Counted from the start of the whole cmap table, not of the subtable, because apply_runs reads
  // through the whole table.
  std::uint64_t range_at = 0;
  enum class Kind : std::uint8_t { Segment, Group12, Group13 } kind = Kind::Segment;
};

// Applies the runs so that a later run wins where two map one code, writing
// each code once: runs are taken last first, and only the codes no later run
// covered are mapped (the covered codes are held as disjoint intervals).
U32Map<std::uint32_t> apply_runs(const std::vector<CodeRun>& runs, std::span<const std::uint8_t> table) {
  U32Map<std::uint32_t> map;
  std::map<std::uint32_t, std::uint32_t> covered;  // start -> end, inclusive, disjoint
  // Glyph 0 stands for no glyph. It is still written to the map and still hides an earlier run's
  // answer for that code; the lookups treat it like a missing code.
  auto glyph_of = [&](const CodeRun& r, std::uint32_t c) -> std::uint32_t {
    switch (r.kind) {
      case CodeRun::Kind::Group12: return r.glyph + (c - r.start);
      case CodeRun::Kind::Group13: return r.glyph;
      case CodeRun::Kind::Segment: break;
    }
    // The sum wraps at 65536, which is how a delta moves codes down: code 65 with delta 65506
    // gives 65571, and so glyph 35.
    if (r.range_offset == 0) return (c + r.delta) & 0xFFFF;
    // The range offset counts from the place where it is itself stored, hence range_at in the sum.
    // A position outside the table yields glyph 0 rather than failing the whole font.
    const auto v = read_u16(table, r.range_at + r.range_offset + 2 * std::uint64_t{c - r.start});
    // A stored 0 is returned before the delta is added, or a missing glyph would turn into a real
    // one.
    if (!v || *v == 0) return 0;
    return (*v + r.delta) & 0xFFFFu;
  };
  // With runs 10–20 and then 15–30 in the file, 15–30 is written first. The run 10–20 then fills
  // only 10–14, and the covered intervals merge into 10–30.
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    const CodeRun& r = *it;
    if (r.end < r.start) continue;
    // Held in 64 bits so that stepping past an end of 0xFFFFFFFF cannot wrap to 0 and loop
    // forever.
    std::uint64_t c = r.start;
    // The interval found starts strictly after r.start, so its first code is at least 1 and the
    // subtraction in gap_end cannot wrap. Only the interval just before it can cover r.start, as
    // the intervals are disjoint.
    auto next = covered.upper_bound(r.start);
    if (next != covered.begin()) {
      auto before = std::prev(next);
      if (before->second >= r.start) c = std::uint64_t{before->second} + 1;
    }
    while (c <= r.end) {
      const std::uint64_t gap_end = next == covered.end() ? r.end : std::min<std::uint64_t>(r.end, next->first - 1);
      for (; c <= gap_end; ++c) map[static_cast<std::uint32_t>(c)] = glyph_of(r, static_cast<std::uint32_t>(c));
      if (next == covered.end()) break;
      c = std::uint64_t{next->second} + 1;
      ++next;
    }
    // Merge [start, end] into the covered intervals.
    std::uint32_t s = r.start;
    std::uint32_t e = r.end;
    auto first = covered.lower_bound(s);
    // An interval that merely touches the run is joined too: 5–9 and 10–20 become 5–20. Without
    // joining neighbours the gap after a covered interval could be empty.
    if (first != covered.begin() && std::prev(first)->second + std::uint64_t{1} >= s) --first;
    auto last = first;
    while (last != covered.end() && last->first <= std::uint64_t{e} + 1) {
      s = std::min(s, last->first);
      e = std::max(e, last->second);
      ++last;
    }
    covered.erase(first, last);
    covered.emplace(s, e);
  }
  return map;
}

}  // namespace

// Picks one subtable, turns it into runs in file order and lets apply_runs settle overlaps. An
// unreadable field fails the whole map; a format 4 table with fewer than two segments gives an
// empty map, not an error.
std::expected<U32Map<std::uint32_t>, std::string> read_fallback_cmap(std::span<const std::uint8_t> cmap) {
  if (cmap.size() < 4) return std::unexpected(std::string(cut_cmap));
  const std::uint16_t tables = *read_u16(cmap, 2);
  if (tables == 0) return std::unexpected(std::string(no_unicode));
  std::optional<std::uint32_t> chosen;
  // Records are tried from the last to the first, so the last acceptable one in the file wins. The
  // loop tests i before lowering it, which lets an unsigned index reach 0 and stop.
  for (std::size_t i = tables; i-- > 0;) {
    const std::uint64_t at = 4 + 8 * std::uint64_t{i};
    const auto platform = read_u16(cmap, at);
    const auto encoding = read_u16(cmap, at + 2);
    const auto offset = read_u32_be(cmap, at + 4);
    if (!platform || !encoding || !offset) return std::unexpected(std::string(cut_cmap));
    // Platform 0 is Unicode, 1 is Macintosh and 3 is Windows; Windows encoding 0, the symbol one,
    // is accepted as well.
    const bool ok = (*platform == 0 && (*encoding <= 4 || *encoding == 6)) || (*platform == 1 && *encoding == 0) ||
                    (*platform == 3 && (*encoding == 0 || *encoding == 1 || *encoding == 10));
    if (ok) {
      chosen = *offset;
      break;
    }
  }
  if (!chosen) return std::unexpected(std::string(no_unicode));
  const std::uint64_t sub = *chosen;
  const auto format = read_u16(cmap, sub);
  if (!format) return std::unexpected(std::string(cut_cmap));
  std::vector<CodeRun> runs;
  if (*format == 4) {
    const auto x2 = read_u16(cmap, sub + 6);
    if (!x2) return std::unexpected(std::string(cut_cmap));
    const std::uint64_t count = *x2 / 2;
    if (*x2 < 4) return U32Map<std::uint32_t>{};
    // The last segment is left out; in a well-formed table it is only the 0xFFFF end marker. With
    // 3 segments the ends start at sub + 14, the starts at 22, the deltas at 28 and the range
    // offsets at 34, and two runs are read.
    for (std::uint64_t k = 0; k + 1 < count; ++k) {
      const auto end = read_u16(cmap, sub + 14 + 2 * k);
      const auto start = read_u16(cmap, sub + 16 + 2 * count + 2 * k);
      const auto delta = read_u16(cmap, sub + 16 + 4 * count + 2 * k);
      const std::uint64_t range_at = sub + 16 + 6 * count + 2 * k;
      const auto range = read_u16(cmap, range_at);
      if (!end || !start || !delta || !range) return std::unexpected(std::string(cut_cmap));
      runs.push_back({*start, *end, 0, *delta, *range, range_at, CodeRun::Kind::Segment});
    }
  } else if (*format == 12 || *format == 13) {
    const auto groups = read_u32_be(cmap, sub + 12);
    if (!groups) return std::unexpected(std::string(cut_cmap));
    // The group count comes from the file, so it is capped, and the room reserved is further
    // bounded by how many 12-byte groups the table could hold.
    const std::uint64_t n = std::min<std::uint64_t>(*groups, 1048576);
    runs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, cmap.size() / 12 + 1)));
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::uint64_t at = sub + 16 + 12 * k;
      const auto start = read_u32_be(cmap, at);
      const auto end = read_u32_be(cmap, at + 4);
      const auto glyph = read_u32_be(cmap, at + 8);
      if (!start || !end || !glyph) return std::unexpected(std::string(cut_cmap));
      // Ends are cut to the last Unicode code point, which bounds the codes apply_runs has to
      // write. A run that starts beyond it then ends before its start and is skipped there.
      runs.push_back({*start, std::min<std::uint32_t>(*end, 0x10FFFF), *glyph, 0, 0, 0,
                      *format == 12 ? CodeRun::Kind::Group12 : CodeRun::Kind::Group13});
    }
  } else {
    return std::unexpected(fmt::format("o cmap formato {} da fonte de apoio não é lido", *format));
  }
  return apply_runs(runs, cmap);
}

std::optional<std::vector<std::uint64_t>> read_loca_offsets(std::span<const std::uint8_t> loca, bool long_form,
                                                            std::uint64_t glyphs) {
  // Every entry must lie in the table: check that before reserving room.
  if ((glyphs + 1) * (long_form ? 4 : 2) > loca.size()) return std::nullopt;
  std::vector<std::uint64_t> out;
  out.reserve(static_cast<std::size_t>(glyphs + 1));
  for (std::uint64_t i = 0; i <= glyphs; ++i) {
    if (long_form) {
      const auto v = read_u32_be(loca, 4 * i);
      if (!v) return std::nullopt;
      out.push_back(*v);
    } else {
      const auto v = read_u16(loca, 2 * i);
      if (!v) return std::nullopt;
      // The short form stores half the offset, so a stored 50 means byte 100.
      out.push_back(2 * std::uint64_t{*v});
    }
  }
  return out;
}

// Checks run in an order that later reads rely on: the size tests on head and the successful read
// at byte 34 of hhea are what make the unchecked dereferences of those tables valid. The result's
// glyf is a span into the font data, while offsets, advances and map are owned.
std::expected<CheckedFallbackFont, std::string> check_fallback_font(std::span<const std::uint8_t> bytes,
                                                                    std::string key, std::optional<double> ascent,
                                                                    std::optional<double> descent, double x_height,
                                                                    double cap_height) {
  using varnosta::fonts::tag_of;
  auto sfnt = varnosta::fonts::SfntFont::parse(bytes);
  if (!sfnt) return std::unexpected("a fonte de apoio não abre: " + sfnt.error());
  std::span<const std::uint8_t> head, hhea, maxp, hmtx, cmap, glyf, loca;
  const std::pair<const char*, std::span<const std::uint8_t>*> wanted[] = {
      {"head", &head}, {"hhea", &hhea}, {"maxp", &maxp}, {"hmtx", &hmtx},
      {"cmap", &cmap}, {"glyf", &glyf}, {"loca", &loca}};
  for (const auto& [tag, slot] : wanted) {
    const auto t = sfnt->table({tag[0], tag[1], tag[2], tag[3]});
    if (!t) {
      return std::unexpected(
          fmt::format("a fonte de apoio não tem a tabela {}", std::string_view(tag) == "glyf" ? "glyf (só TrueType)" : tag));
    }
    *slot = *t;
  }
  // The size is tested twice so that a head table that holds a zero unit count gets its own
  // message even when it is too short for the field at 50.
  if (head.size() < 20) return std::unexpected(std::string(cut_font));
  const std::uint16_t units = *read_u16(head, 18);
  if (units == 0) return std::unexpected(std::string("a fonte de apoio não diz as unidades por corpo"));
  if (head.size() < 52) return std::unexpected(std::string(cut_font));
  const bool long_form = *read_i16(head, 50) != 0;
  const auto glyphs = read_u16(maxp, 4);
  if (!glyphs) return std::unexpected(std::string(cut_font));
  auto offsets = read_loca_offsets(loca, long_form, *glyphs);
  if (!offsets) return std::unexpected(std::string(cut_font));
  const auto metrics = read_u16(hhea, 34);
  if (!metrics) return std::unexpected(std::string(cut_font));
  std::vector<double> advances;
  advances.reserve(*glyphs);
  double last = 0;
  for (std::uint32_t i = 0; i < *glyphs; ++i) {
    // Only the first metrics glyphs have an advance of their own, in 4-byte records; the rest
    // repeat the last one. With 2 records of 500 and 600, four glyphs get 500, 600, 600, 600.
    if (i < *metrics) {
      const auto a = read_u16(hmtx, 4 * std::uint64_t{i});
      if (!a) return std::unexpected(std::string(cut_font));
      last = *a;
    }
    advances.push_back(last);
  }
  auto map = read_fallback_cmap(cmap);
  if (!map) return std::unexpected(map.error());
  CheckedFallbackFont out;
  out.font.glyph_offsets = std::move(*offsets);
  out.font.advances = std::move(advances);
  out.font.glyf = glyf;
  out.font.cmap = std::move(*map);
  out.font.scale = 1.0 / units;
  out.font.ascender = *read_i16(hhea, 4);
  out.font.descender = *read_i16(hhea, 6);
  // The caller's value is taken as it is, in em units; only the font's own value is scaled, so
  // 1900 at 2000 units per em gives 0.95. font.ascender stays in font units.
  out.ascent = ascent ? *ascent : out.font.ascender * out.font.scale;
  out.descent = descent ? *descent : out.font.descender * out.font.scale;
  out.key = std::move(key);
  out.x_height = x_height;
  out.cap_height = cap_height;
  return out;
}

// Decodes a glyph with its own contours: contour ends, skipped instructions, flags, then all x
// deltas, then all y deltas. Data that runs out at any stage gives nothing, never a partial
// outline.
std::optional<std::vector<GlyphPoint>> read_simple_glyph(std::span<const std::uint8_t> glyph, std::size_t contours) {
  std::vector<std::uint16_t> ends;
  ends.reserve(std::min<std::size_t>(contours, glyph.size() / 2));
  for (std::size_t k = 0; k < contours; ++k) {
    const auto v = read_u16(glyph, 10 + 2 * std::uint64_t{k});
    if (!v) return std::nullopt;
    ends.push_back(*v);
  }
  if (ends.empty()) return std::nullopt;
  // The last contour end fixes the point count, so the final point always closes a contour.
  // Composites depend on this: joined components would otherwise run into each other.
  const std::size_t count = std::size_t{ends.back()} + 1;
  const std::uint64_t instructions_at = 10 + 2 * std::uint64_t{contours};
  const auto instructions = read_u16(glyph, instructions_at);
  if (!instructions) return std::nullopt;
  std::uint64_t at = instructions_at + 2 + *instructions;
  std::vector<std::uint8_t> flags;
  flags.reserve(count);
  while (flags.size() < count) {
    const auto f = read_u8(glyph, at++);
    if (!f) return std::nullopt;
    flags.push_back(*f);
    // Flag 8 says the next byte counts extra copies of this flag. A count of 3 gives four equal
    // flags in all, and copies beyond the point count reject the glyph.
    if ((*f & 8) != 0) {
      const auto repeat = read_u8(glyph, at++);
      if (!repeat) return std::nullopt;
      if (flags.size() + *repeat > count) return std::nullopt;
      flags.insert(flags.end(), *repeat, *f);
    }
  }
  std::vector<GlyphPoint> points(count);
  // All x values precede all y values in the data, so the two passes share the running position
  // and must keep this order.
  for (const bool is_x : {true, false}) {
    const std::uint8_t short_bit = is_x ? 2 : 4;
    const std::uint8_t same_bit = is_x ? 16 : 32;
    double value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t f = flags[i];
      if ((f & short_bit) != 0) {
        const auto d = read_u8(glyph, at++);
        if (!d) return std::nullopt;
        // For a one-byte delta the second bit is the sign; for a long one it means the coordinate
        // is unchanged and no bytes follow. So short deltas 10 and then 4 without the sign bit
        // give 10 and 6.
        value += (f & same_bit) != 0 ? *d : -static_cast<double>(*d);
      } else if ((f & same_bit) == 0) {
        const auto d = read_i16(glyph, at);
        at += 2;
        if (!d) return std::nullopt;
        value += *d;
      }
      (is_x ? points[i].x : points[i].y) = value;
    }
  }
  std::vector<bool> is_end(count, false);
  // Ends at or beyond the point count, possible when the list does not ascend, are ignored rather
  // than written outside the vector.
  for (const std::uint16_t e : ends)
    if (e < count) is_end[e] = true;
  for (std::size_t i = 0; i < count; ++i) {
    points[i].on_curve = (flags[i] & 1) != 0;
    points[i].contour_end = is_end[i];
  }
  return points;
}

std::vector<GlyphPoint> transform_points(std::vector<GlyphPoint> points, double a, double b, double c, double d,
                                         double e, double f) {
  for (GlyphPoint& p : points) {
    // Both coordinates are copied first because the new y needs the old x.
    const double x = p.x;
    const double y = p.y;
    p.x = a * x + c * y + e;
    p.y = b * x + d * y + f;
  }
  return points;
}

namespace {

// Builds a glyph from component records, each a flag word, a glyph id, two arguments and an
// optional scale. Components that are empty or unreadable, or are already being read further up,
// add nothing but their record is still stepped over. Data that ends while a further component is
// announced gives nothing.
std::optional<std::vector<GlyphPoint>> composite_points(const FallbackFont& font, std::span<const std::uint8_t> data,
                                                        unsigned depth, std::vector<std::uint32_t>& reading) {
  std::vector<GlyphPoint> gathered;
  std::uint64_t at = 10;
  while (at + 4 <= data.size()) {
    const std::uint8_t flags = static_cast<std::uint8_t>(*read_u16(data, at) & 0xFF);
    const std::uint16_t component = *read_u16(data, at + 2);
    at += 4;
    double first = 0;
    double second = 0;
    // Flag 2 makes the arguments signed offsets; without it they are unsigned point numbers. Flag
    // 1 makes them two bytes wide instead of one.
    const bool offsets = (flags & 2) != 0;
    if ((flags & 1) != 0) {
      const auto p = read_u16(data, at);
      const auto q = read_u16(data, at + 2);
      if (!p || !q) return std::nullopt;
      first = offsets ? static_cast<std::int16_t>(*p) : *p;
      second = offsets ? static_cast<std::int16_t>(*q) : *q;
      at += 4;
    } else {
      const auto p = read_u8(data, at);
      const auto q = read_u8(data, at + 1);
      if (!p || !q) return std::nullopt;
      first = offsets ? static_cast<std::int8_t>(*p) : *p;
      second = offsets ? static_cast<std::int8_t>(*q) : *q;
      at += 2;
    }
    double a = 1, b = 0, c = 0, d = 1;
    auto f2dot14 = [&](std::uint64_t pos) -> std::optional<double> {
      const auto v = read_i16(data, pos);
      if (!v) return std::nullopt;
      // Signed 2.14 fixed point: a stored 8192 is 0.5, and -16384 is -1.
      return *v / 16384.0;
    };
    if ((flags & 8) != 0) {
      const auto s = f2dot14(at);
      if (!s) return std::nullopt;
      a = d = *s;
      at += 2;
    } else if ((flags & 64) != 0) {
      const auto sx = f2dot14(at);
      const auto sy = f2dot14(at + 2);
      if (!sx || !sy) return std::nullopt;
      a = *sx;
      d = *sy;
      at += 4;
    } else if ((flags & 128) != 0) {
      const auto v0 = f2dot14(at), v1 = f2dot14(at + 2), v2 = f2dot14(at + 4), v3 = f2dot14(at + 6);
      if (!v0 || !v1 || !v2 || !v3) return std::nullopt;
      a = *v0;
      b = *v1;
      c = *v2;
      d = *v3;
      at += 8;
    }
    // The list of glyphs being read breaks cycles: a glyph that includes itself, directly or
    // through others, would otherwise recurse until the depth limit.
    if (std::find(reading.begin(), reading.end(), component) == reading.end()) {
      auto points = fallback_glyph_points(font, component, depth + 1, reading);
      if (points && !points->empty()) {
        double e = first;
        double f = second;
        if (!offsets) {
          const auto gi = static_cast<std::size_t>(first);
          const auto ci = static_cast<std::size_t>(second);
          if (gi >= gathered.size() || ci >= points->size()) return std::nullopt;
          const GlyphPoint& g = gathered[gi];
          const GlyphPoint& p = (*points)[ci];
          // Shifts the component so that its point ci, once scaled, falls on point gi gathered so
          // far. Unscaled, a target (100, 50) and a component point (20, 10) give the shift (80,
          // 40).
          e = g.x - (a * p.x + c * p.y);
          f = g.y - (b * p.x + d * p.y);
        }
        auto moved = transform_points(std::move(*points), a, b, c, d, e, f);
        gathered.insert(gathered.end(), moved.begin(), moved.end());
        if (gathered.size() >= 65537) return std::nullopt;
      }
    }
    if ((flags & 32) == 0) return gathered;
  }
  return std::nullopt;
}

}  // namespace

// Returns the glyph's points in font units, resolving composites through composite_points, which
// calls back here with a greater depth. A glyph with no data gives nothing; one with zero
// contours, or a composite deeper than 15, gives an empty list. Callers start with depth 0 and an
// empty reading list.
std::optional<std::vector<GlyphPoint>> fallback_glyph_points(const FallbackFont& font, std::uint32_t glyph,
                                                             unsigned depth, std::vector<std::uint32_t>& reading) {
  if (const auto hit = font.points_cache.find(glyph); hit != font.points_cache.end()) return hit->second;
  std::optional<std::vector<GlyphPoint>> answer;
  const auto& o = font.glyph_offsets;
  // The sum is made in 64 bits so that the largest glyph id cannot wrap to 0. The two bytes
  // demanded at the end are what the contour count read below needs.
  if (std::uint64_t{glyph} + 1 < o.size() && o[glyph] < o[glyph + 1] && o[glyph + 1] <= font.glyf.size() &&
      o[glyph + 1] - o[glyph] >= 2) {
    const auto data = font.glyf.subspan(o[glyph], o[glyph + 1] - o[glyph]);
    const std::int16_t contours = *read_i16(data, 0);
    if (contours > 0) {
      answer = read_simple_glyph(data, static_cast<std::size_t>(contours));
    } else if (contours < 0 && depth <= 15) {
      reading.push_back(glyph);
      answer = composite_points(font, data, depth, reading);
      reading.erase(std::find(reading.begin(), reading.end(), glyph));
    } else {
      answer.emplace();
    }
  }
  font.points_cache.emplace(glyph, answer);
  return answer;
}

// Turns points into closed paths, inserting the on-curve midpoint that TrueType leaves out between
// two neighbouring control points: (0, 0) and (100, 40) give (50, 20).
std::vector<PathElement> glyph_path(const FallbackFont& font, std::uint32_t glyph) {
  using K = PathElement::Kind;
  std::vector<std::uint32_t> reading;
  const auto points = fallback_glyph_points(font, glyph, 0, reading);
  std::vector<PathElement> path;
  if (!points) return path;
  std::size_t begin = 0;
  while (begin < points->size()) {
    std::size_t end = begin;
    while (end + 1 < points->size() && !(*points)[end].contour_end) ++end;
    const GlyphPoint& p0 = (*points)[begin];
    const GlyphPoint& pn = (*points)[end];
    auto mid = [](const GlyphPoint& p, const GlyphPoint& q) {
      return GlyphPoint{(p.x + q.x) / 2, (p.y + q.y) / 2, true, false};
    };
    // The path must start on the curve: the last point if it is there, else the first, else the
    // midpoint between them. This is also where the loop below ends.
    const GlyphPoint start = pn.on_curve ? pn : p0.on_curve ? p0 : mid(pn, p0);
    path.push_back({K::MoveTo, start.x, start.y, 0, 0});
    GlyphPoint previous = p0;
    // Each step draws the previous point, so the loop runs one past the end and wraps to the
    // first. A triangle p0, p1, p2 gives a move to p2, then lines to p0, p1 and p2.
    for (std::size_t i = begin + 1; i <= end + 1; ++i) {
      const GlyphPoint& v = i <= end ? (*points)[i] : p0;
      if (previous.on_curve) {
        path.push_back({K::LineTo, previous.x, previous.y, 0, 0});
      } else {
        const GlyphPoint to = v.on_curve ? v : mid(previous, v);
        path.push_back({K::QuadTo, to.x, to.y, previous.x, previous.y});
      }
      previous = v;
    }
    path.push_back({K::Close});
    begin = end + 1;
  }
  return path;
}

namespace {

std::uint32_t glyph_of(const FallbackFont& font, char32_t ch) {
  const auto it = font.cmap.find(static_cast<std::uint32_t>(ch));
  return it == font.cmap.end() ? 0 : it->second;
}

}  // namespace

// Gives nothing for an unmapped character. A glyph without ink, such as a space, still has its
// advance, with both ink edges at 0.
std::optional<GlyphMetrics> fallback_glyph_metrics(const FallbackFont& font, char32_t ch) {
  const auto key = static_cast<std::uint32_t>(ch);
  if (const auto hit = font.metrics_cache.find(key); hit != font.metrics_cache.end()) return hit->second;
  std::optional<GlyphMetrics> answer;
  std::uint32_t g = glyph_of(font, ch);
  if (g != 0) {
    // A mapped id beyond the advances is measured as glyph 0, whereas the outline lookup gives
    // nothing for it.
    if (g >= font.advances.size()) g = 0;
    GlyphMetrics m;
    m.advance = (g < font.advances.size() ? font.advances[g] : 0) * font.scale;
    double lo = 0, hi = 0;
    bool any = false;
    auto take = [&](double x) {
      lo = any ? std::min(lo, x) : x;
      hi = any ? std::max(hi, x) : x;
      any = true;
    };
    double cx = 0;  // the current point's x
    for (const PathElement& e : glyph_path(font, g)) {
      if (e.kind == PathElement::Kind::Close) continue;
      if (e.kind == PathElement::Kind::QuadTo) {
        // A curve may bulge past its ends but seldom reaches its control point, so the turning
        // point is solved for. From x 0 to 0 with control 100, the denominator is -200, t is 0.5
        // and the edge is 50. A zero denominator means x has no inner extreme.
        const double denominator = cx - 2 * e.cx + e.x;
        if (denominator != 0) {
          const double t = (cx - e.cx) / denominator;
          if (t > 0 && t < 1) take((1 - t) * (1 - t) * cx + 2 * t * (1 - t) * e.cx + t * t * e.x);
        }
      }
      take(e.x);
      cx = e.x;
    }
    if (any && hi > lo) {
      m.ink_left = lo * font.scale;
      m.ink_right = hi * font.scale;
    }
    answer = m;
  }
  font.metrics_cache.emplace(key, answer);
  return answer;
}

std::optional<std::vector<GlyphContour>> fallback_glyph_outline(const FallbackFont& font, char32_t ch) {
  const auto key = static_cast<std::uint32_t>(ch);
  if (const auto hit = font.outline_cache.find(key); hit != font.outline_cache.end()) return hit->second;
  std::optional<std::vector<GlyphContour>> answer;
  std::uint32_t g = glyph_of(font, ch);
  if (g >= font.advances.size()) g = 0;
  if (g != 0) {
    std::vector<GlyphContour> contours;
    GlyphContour current;
    auto finish = [&] {
      // The loop is implicitly closed, so a last on-curve point equal to the first is dropped.
      // Exact comparison works because both come from the same coordinates with the same scale.
      // Fewer than three points enclose nothing and are discarded.
      if (current.size() >= 2 && current.back().on_curve && current.back().x == current.front().x &&
          current.back().y == current.front().y)
        current.pop_back();
      if (current.size() >= 3) contours.push_back(std::move(current));
      current.clear();
    };
    const double s = font.scale;
    for (const PathElement& e : glyph_path(font, g)) {
      switch (e.kind) {
        case PathElement::Kind::MoveTo:
          finish();
          current.push_back({e.x * s, e.y * s, true});
          break;
        case PathElement::Kind::LineTo: {
          const OutlinePoint p{e.x * s, e.y * s, true};
          // glyph_path may open with a line to the very point it moved to; such zero-length steps
          // are left out here.
          if (current.empty() || current.back().x != p.x || current.back().y != p.y) current.push_back(p);
          break;
        }
        case PathElement::Kind::QuadTo:
          current.push_back({e.cx * s, e.cy * s, false});
          current.push_back({e.x * s, e.y * s, true});
          break;
        case PathElement::Kind::Close: finish(); break;
      }
    }
    finish();
    answer = std::move(contours);
  }
  font.outline_cache.emplace(key, answer);
  return answer;
}

// Anything but a finite number under the key gives nothing: a value that is no object, a missing
// key, a string or null.
std::optional<double> optional_finite_number(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace tolvanesk::motor
