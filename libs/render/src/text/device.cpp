/*
 * Runs a page's content and annotation appearances through the interpreter with a device that
 * paints nothing and collects placed glyphs with their text. text_device sets up the visible box,
 * warning flags and caches, then drives TextDevice, whose record_glyph files each accepted glyph
 * in the page list or in the open replacement-text span. Closing a span merges its glyphs into one
 * that carries the replacement text, and rewrite_repeated_drawings then applies that text to
 * further drawings of the same glyphs. The final list goes to assemble_page_text. Texts read from
 * font codes are cached by font and can outlive the page through GlyphScratch.
 */
#include "text/device.hpp"

#include "render/text_layout.hpp"
#include "text/chars.hpp"
#include "tovrin/annotation_shown.hpp"
#include "tovrin/stream_ref.hpp"

#include "tovrin-interpret/annotation.hpp"
#include "tovrin-interpret/bezier.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/glyph_names.hpp"
#include "tovrin-interpret/highlight.hpp"
#include "tovrin-interpret/interpret.hpp"
#include "tovrin-interpret/text.hpp"
#include "tovrin-interpret/text_hooks.hpp"
#include "tovrin-interpret/xobject.hpp"
#include "tovrin-syntax/object_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <variant>

namespace varnosta::render::text {

namespace ti = tovrin::interpret;
namespace ts = tovrin::syntax;

namespace {

bool text_debug_enabled() {
  // The variable is read once, at the first call, and its mere presence turns the output on; a
  // later change has no effect.
  static const bool enabled = std::getenv("VARNOSTA_TEXT_DEBUG") != nullptr;
  return enabled;
}

std::string shortest(double v) {
  // Whole numbers keep one decimal, so 12 prints as 12.0, while 0.25 and values that are not
  // finite take the library's default form.
  if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 1e15) return fmt::format("{:.1f}", v);
  return fmt::format("{}", v);
}

std::string matrix_text(const ti::Matrix& m) {
  return fmt::format("[{}, {}, {}, {}, {}, {}]", shortest(m.a), shortest(m.b), shortest(m.c), shortest(m.d),
                     shortest(m.e), shortest(m.f));
}

std::string debug_string(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::u32string one(char32_t c) { return std::u32string(1, c); }

std::optional<std::u32string> from_mapping(const tovrin::cmap::UnicodeMapping& m) {
  if (const auto* c = std::get_if<char32_t>(&m)) return one(*c);
  if (const auto* s = std::get_if<std::u32string>(&m)) return *s;
  return std::nullopt;
}

std::optional<std::u32string> from_glyph_text(const ti::GlyphText& t) {
  if (const auto* c = std::get_if<char32_t>(&t)) return one(*c);
  if (const auto* s = std::get_if<std::u32string>(&t)) return *s;
  return std::nullopt;
}

std::u32string expand_latin_ligatures(std::u32string s) {
  // Ordered by code from U+FB00, so the offset is the index: U+FB03 gives entry 3, "ffi". The last
  // two codes both spell "st".
  static constexpr std::array<std::u32string_view, 7> parts = {U"ff", U"fi", U"fl", U"ffi", U"ffl", U"st", U"st"};
  if (std::none_of(s.begin(), s.end(), [](char32_t c) { return c >= 0xFB00 && c <= 0xFB06; })) return s;
  std::u32string out;
  for (char32_t c : s) {
    if (c >= 0xFB00 && c <= 0xFB06) {
      out += parts[c - 0xFB00];
    } else {
      out += c;
    }
  }
  return out;
}

// Rectangles that do not meet give an inverted result, with x0 > x1 or y0 > y1, which empty_rect
// recognises.
ti::Rect intersect(const ti::Rect& a, const ti::Rect& b) {
  return ti::Rect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// A rectangle of zero width or height is not empty, so a hairline still counts as drawn. The
// negated test makes one with a NaN side empty.
bool empty_rect(const ti::Rect& r) { return !(r.x0 <= r.x1 && r.y0 <= r.y1); }

// Each point is mapped before the box grows, so a rotated path gets a box along the device axes.
// Control points are included, which can make the box larger than the curve. Points that are not
// finite are passed over, and with none left there is no box.
std::optional<ti::Rect> mapped_box(const ti::InterpPath& path, const ti::Matrix& m) {
  std::optional<ti::Rect> box;
  for (const ti::PathElement& e : path.elements) {
    for (std::size_t k = 0; k < ti::path_element_points(e.verb); ++k) {
      const ti::Point p = m.apply(e.points[k]);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      if (!box) {
        box = ti::Rect{p.x, p.y, p.x, p.y};
      } else {
        box = ti::Rect{std::min(box->x0, p.x), std::min(box->y0, p.y), std::max(box->x1, p.x), std::max(box->y1, p.y)};
      }
    }
  }
  return box;
}

}  // namespace

namespace {

// A glyph whose quadrilateral is the four corners, with their box.
void set_corners(ExtractedGlyph& g, const std::array<std::pair<float, float>, 4>& corners) {
  // The inverted infinite box is replaced by the first real corner. A NaN coordinate compares
  // false and changes nothing, so if every one were NaN the box would stay infinite, which
  // close_replacement_span tests for.
  Box box{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (int k = 0; k < 4; ++k) {
    g.span.quad[2 * k] = corners[k].first;
    g.span.quad[2 * k + 1] = corners[k].second;
    box[0] = std::min(box[0], corners[k].first);
    box[1] = std::min(box[1], corners[k].second);
    box[2] = std::max(box[2], corners[k].first);
    box[3] = std::max(box[3], corners[k].second);
  }
  g.span.box = box;
}

}  // namespace

// One glyph carrying a replacement text in place of `glyphs`, when they
// run in one direction.
std::optional<ExtractedGlyph> build_synthetic_glyph(const std::vector<ExtractedGlyph>& glyphs, std::string text) {
  // Works in the first glyph's frame: corners are projected on its direction (along) and on the
  // perpendicular (across), the extremes are taken, and the resulting rectangle is turned back.
  // With direction (1, 0), glyphs spanning x 0 to 5 and 6 to 10 become one spanning 0 to 10.
  if (glyphs.empty()) return std::nullopt;
  const double dx = glyphs[0].dx;
  const double dy = glyphs[0].dy;
  double a0 = std::numeric_limits<double>::infinity();
  double a1 = -a0;
  double c0 = a0;
  double c1 = -a0;
  for (const ExtractedGlyph& g : glyphs) {
    for (int k = 0; k < 4; ++k) {
      const double x = g.span.quad[2 * k];
      const double y = g.span.quad[2 * k + 1];
      const double along = dx * x + dy * y;
      const double across = dx * y - dy * x;
      if (!std::isnan(along)) {
        a0 = std::min(a0, along);
        a1 = std::max(a1, along);
      }
      if (!std::isnan(across)) {
        c0 = std::min(c0, across);
        c1 = std::max(c1, across);
      }
    }
  }
  const auto across_of = [&](int corner) {
    const double x = glyphs[0].span.quad[2 * corner];
    const double y = glyphs[0].span.quad[2 * corner + 1];
    return dx * y - dy * x;
  };
  // The sign says on which side of the line the first glyph's corner 0 lies, so the merged
  // quadrilateral keeps the same corner order. With direction (1, 0), corner 0 at y 10 and corner
  // 3 at y 0 give o = 10, and corner 0 of the result takes the larger across value.
  const double o = across_of(0) - across_of(3);
  for (const ExtractedGlyph& g : glyphs) {
    // Both directions have unit length as record_glyph stores them, so the dot product refuses
    // opposite runs and the cross product refuses a turn of more than about 8.6 degrees. The
    // negated comparisons also refuse NaN.
    if (!(dx * g.dx + dy * g.dy > 0) || !(std::abs(dx * g.dy - dy * g.dx) <= double(0.15F))) return std::nullopt;
  }
  if (!std::isfinite(a0) || !std::isfinite(a1) || !std::isfinite(c0) || !std::isfinite(c1)) return std::nullopt;
  // Together the glyphs may reach across at most twice the first one's height. With a height of
  // 10, an extent of 25 is refused, as happens when a span runs over separate lines.
  if (!(2 * std::abs(o) >= c1 - c0)) return std::nullopt;
  const double top = o >= 0 ? c1 : c0;
  const double bottom = o >= 0 ? c0 : c1;
  const auto rot = [&](double p, double q) {
    return std::pair(static_cast<float>(dx * p - dy * q), static_cast<float>(dy * p + dx * q));
  };
  const std::array<std::pair<float, float>, 4> corners = {rot(a0, top), rot(a1, top), rot(a1, bottom),
                                                           rot(a0, bottom)};
  // Starting from a copy of the first glyph keeps its direction, orientation, attributes and the
  // spacing before it; only the text, quadrilateral and box are replaced.
  ExtractedGlyph out = glyphs[0];
  out.span.text = std::move(text);
  set_corners(out, corners);
  return out;
}

namespace {

std::optional<std::u32string> scalar_text(std::uint32_t c) {
  // Surrogates and values past U+10FFFF are not characters and could not be written as UTF-8
  // later.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return one(static_cast<char32_t>(c));
}

// A ToUnicode result; a lone U+0000 counts as nothing when `skip_nul`.
std::optional<std::u32string> to_unicode_text(const std::optional<tovrin::cmap::CMap>& map, std::uint32_t code,
                                              bool skip_nul) {
  if (!map) return std::nullopt;
  auto mapped = from_mapping(tovrin::cmap::cmap_lookup_unicode(*map, code));
  if (mapped && skip_nul && mapped->size() == 1 && (*mapped)[0] == 0) return std::nullopt;
  return mapped;
}

std::optional<std::u32string> utf8_text(std::string_view s) {
  // An empty text counts as no text, so callers see a glyph that has no mapping rather than one
  // mapped to an empty string.
  if (s.empty()) return std::nullopt;
  std::u32string out;
  for (std::size_t at = 0; at < s.size();) out += next_char(s, at);
  return out;
}

// The name of a code for text in a simple font: its Differences entry,
// else its base encoding's with the second codes of space and hyphen read
// as those; the built-in encoding names nothing.
std::optional<std::string_view> simple_text_name(const ti::SimpleEncoding& encoding, std::uint8_t code) {
  // A Differences entry wins even for the codes treated specially below.
  if (const auto it = encoding.differences.find(code); it != encoding.differences.end()) {
    return std::string_view(it->second);
  }
  if (encoding.base == ti::BaseEncoding::WinAnsi && code == 0xA0) return "space";
  if (encoding.base == ti::BaseEncoding::WinAnsi && code == 0xAD) return "hyphen";
  if (encoding.base == ti::BaseEncoding::MacRoman && code == 0xCA) return "space";
  if (encoding.base == ti::BaseEncoding::BuiltIn) return std::nullopt;
  return ti::glyph_name_of_code(encoding.base, code);
}

// Tries sources in turn: the ToUnicode map, the standard font's table or the glyph name list, the
// general name rules, and last a code parsed out of the name. Codes past 255 have only the first.
std::optional<std::u32string> type1_unicode(const ti::Type1Font& t1, std::uint32_t code) {
  if (auto mapped = to_unicode_text(t1.to_unicode, code, true)) return mapped;
  if (code > 255) return std::nullopt;
  const auto byte = static_cast<std::uint8_t>(code);
  if (t1.variant == ti::Type1Program::Standard) {
    // A miss here is not final: the glyph name is still tried below, unlike the standard branch of
    // truetype_unicode, which ends there.
    if (auto c = ti::code_to_unicode_with_fallbacks(t1, byte)) return one(*c);
  } else {
    std::optional<std::string> name;
    // The special readings of space and hyphen hold only where the font has not renamed the code
    // itself.
    const bool diff = ti::has_difference(t1.encoding, byte);
    if (!diff && t1.encoding.base == ti::BaseEncoding::WinAnsi && byte == 0xA0) {
      name = "space";
    } else if (!diff && t1.encoding.base == ti::BaseEncoding::WinAnsi && byte == 0xAD) {
      name = "hyphen";
    } else if (!diff && t1.encoding.base == ti::BaseEncoding::MacRoman && byte == 0xCA) {
      name = "space";
    } else {
      name = ti::code_to_glyph_name(t1, byte);
    }
    if (name) {
      if (auto c = ti::phf_lookup_glyph_name(*name)) return one(*c);
    }
  }
  const auto name = ti::code_to_glyph_name(t1, byte);
  if (!name) return std::nullopt;
  if (auto t = from_glyph_text(ti::glyph_name_to_unicode(*name))) return t;
  // Reading a code out of a name is left to the end and depends on a test of the whole font, so
  // one odd name does not decide it.
  if (ti::type1_names_describe_codes(t1)) {
    if (auto c = ti::parse_glyph_name_unicode(*name, byte)) return one(*c);
  }
  return std::nullopt;
}

// One character of the area U+F000 to U+F0FF, where a symbol font's
// (3,0) cmap puts its one-byte codes.
bool symbol_area_name(const std::u32string& text) {
  return text.size() == 1 && text[0] >= 0xF000 && text[0] <= 0xF0FF;
}

// The name of a code in a symbolic TrueType program without names of its
// own, by the standard Macintosh glyph order of its (1,0) cmap.
std::optional<std::string_view> mac_order_name(const ti::TrueTypeFont& tt, std::uint8_t code) {
  const std::uint32_t g = ti::truetype_code_to_gid(tt, code);
  // Glyph 0 is the missing glyph, and the standard Macintosh order has 258 names, 0 to 257.
  if (g == 0 || !tt.cmap || g > 257) return std::nullopt;
  // The glyph must come from the program's own cmap; one reached by some other route says nothing
  // about the Macintosh order.
  if (ti::truetype_cmap_lookup(*tt.cmap, code) != std::optional<std::uint32_t>(g)) return std::nullopt;
  std::optional<std::string_view> n = ti::mac_glyph_name(g);
  if (!n) return std::nullopt;
  if (*n == "nonbreakingspace") n = "nbspace";
  std::optional<std::string_view> m = ti::builtin_encoding_lookup_b(code);
  if (!m) m = ti::builtin_encoding_lookup_a(code);
  // The name by glyph order is accepted only when an encoding table gives the code the same name.
  // A program whose glyphs are in another order therefore gets no name here instead of a wrong
  // one.
  if (!m || *m != *n) return std::nullopt;
  if (code == 0xCA) return "space";
  return m;
}

// The ToUnicode map comes first, then the standard font's table when there is one. For the rest, a
// text known for the glyph itself precedes a name found from the encoding, the Macintosh order or
// a last fallback table, and that name is then turned into characters.
std::optional<std::u32string> truetype_unicode(const ti::TrueTypeFont& tt, std::uint32_t code) {
  if (auto mapped = to_unicode_text(tt.to_unicode, code, false)) return mapped;
  if (code > 255) return std::nullopt;
  const auto byte = static_cast<std::uint8_t>(code);
  if (tt.standard) {
    if (auto c = ti::code_to_unicode_with_fallbacks(*tt.standard, byte)) return one(*c);
    return std::nullopt;
  }
  // A font without flags is treated as symbolic.
  const bool symbolic = !tt.flags || !tt.flags->nonsymbolic();
  // The program's own codes count only if nothing overrides them: a built-in base encoding, no
  // Differences entry for this code and no CFF program.
  const bool own_codes = symbolic && tt.encoding.base == ti::BaseEncoding::BuiltIn &&
                         !ti::has_difference(tt.encoding, byte) && !tt.cff_program;
  std::optional<std::string_view> name;
  if (own_codes) {
    const std::uint32_t g = ti::truetype_code_to_gid(tt, byte);
    if (const auto it = tt.glyph_texts.find(g); g != 0 && it != tt.glyph_texts.end()) {
      auto t = utf8_text(it->second);
      if (t && !symbol_area_name(*t)) return t;
      // A name such as uniF02B only repeats where a symbol font's cmap
      // keeps the code; what the glyph draws is the code's in the Symbol
      // font when the file names that one, else the code's own character
      // (below).
      if (tt.symbol_standard == 13) name = ti::symbol_encoding_name(byte);
    }
  }
  if (!name) name = simple_text_name(tt.encoding, byte);
  // The Macintosh order is a guess about the program, so it is tried only when no encoding was
  // declared and the program has no post names that would settle the matter.
  if (!name && symbolic && tt.no_declared_encoding && tt.encoding.base == ti::BaseEncoding::BuiltIn &&
      !tt.cff_program && tt.post_names.empty()) {
    name = mac_order_name(tt, byte);
  }
  // Last resort for a code still unnamed. The two codes checked first are read as space and hyphen
  // whatever the table says.
  if (!name) {
    if (byte == 0xA0) {
      name = "space";
    } else if (byte == 0xAD) {
      name = "hyphen";
    } else {
      name = ti::builtin_encoding_lookup_c(byte);
    }
  }
  if (!name) return std::nullopt;
  if (auto c = ti::phf_lookup_glyph_name(*name)) return one(*c);
  return from_glyph_text(ti::glyph_name_to_unicode(*name));
}

// Reads the code by an identity mapping, by the font's ToUnicode map, or through its character
// collection, in that order. The first case is final: a control code there gives nothing and the
// other sources are not asked.
std::optional<std::u32string> cid_unicode(const ti::CidFont& cid, std::uint32_t code) {
  if (cid.to_unicode_names_identity) {
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return std::nullopt;
    return scalar_text(code);
  }
  if (cid.to_unicode) {
    // The map is keyed by CID for some fonts and by character code for others. A code without a
    // CID is looked up as CID 0.
    const std::uint32_t key = cid.unicode_by_cid ? ti::cid_of_code(cid, code).value_or(0) : code;
    if (auto mapped = to_unicode_text(cid.to_unicode, key, false)) return mapped;
    // A map may hold its targets as CID entries instead of Unicode ones. Each code length from one
    // to four bytes is tried, and a value found is read as a character if it is a valid one.
    for (std::uint8_t length = 1; length <= 4; ++length) {
      const tovrin::cmap::CidLookup found = tovrin::cmap::cmap_lookup(*cid.to_unicode, key, length);
      if (!found.found) continue;
      if (auto c = scalar_text(found.cid)) return c;
    }
  }
  if (cid.collection_unicode) {
    const tovrin::cmap::CMap* collection = ti::force_collection_unicode(cid);
    const std::optional<std::uint32_t> c = ti::cid_of_code(cid, code);
    if (collection != nullptr && c) {
      // The collection's map is keyed by CID, so the code is converted first; a code without a CID
      // has no text here.
      if (auto mapped = from_mapping(tovrin::cmap::cmap_lookup_unicode(*collection, *c))) return mapped;
    }
  }
  return std::nullopt;
}

// Follows the ToUnicode map, then a known glyph name, then the code itself when it is printable
// ASCII, and last a code parsed from the name. Code 0x41 with a name absent from the list
// therefore reads as "A" before the name is parsed.
std::optional<std::u32string> type3_unicode(const ti::Type3Font& t3, std::uint32_t code) {
  if (auto mapped = to_unicode_text(t3.to_unicode, code, false)) return mapped;
  if (code > 255) return std::nullopt;
  const auto byte = static_cast<std::uint8_t>(code);
  const std::optional<std::string_view> name = simple_text_name(t3.encoding, byte);
  if (name) {
    if (auto c = ti::phf_lookup_glyph_name(*name)) return one(*c);
  }
  if (byte >= 0x20 && byte <= 0x7E) return one(byte);
  if (name && ti::type3_names_describe_codes(t3)) {
    if (auto c = ti::parse_glyph_name_unicode(*name, byte)) return one(*c);
  }
  return std::nullopt;
}

}  // namespace

// Dispatches on the kind of font. The glyph's own text is used only when there is no font or the
// font lacks the data for its kind; a font that was asked and found nothing gives nothing.
std::optional<std::u32string> glyph_unicode(const ti::InterpGlyph& glyph) {
  const ti::InterpFont* font = glyph.font.get();
  if (font == nullptr) return utf8_text(glyph.unicode);
  switch (font->kind) {
    case ti::FontKind::Type1:
      if (font->type1) return type1_unicode(*font->type1, glyph.code);
      break;
    case ti::FontKind::TrueType:
      if (font->truetype) return truetype_unicode(*font->truetype, glyph.code);
      break;
    case ti::FontKind::Type0:
      if (font->cid) return cid_unicode(*font->cid, glyph.code);
      break;
    case ti::FontKind::Type3:
      if (font->type3) return type3_unicode(*font->type3, glyph.code);
      break;
  }
  return utf8_text(glyph.unicode);
}

namespace {

// The replacement-text span being drawn: its text, the glyphs inside it
// and the extent of what else it draws.
struct OpenSpan {
  std::string text;
  // Marked-content depth at which the span began; content nested inside it ends at a greater depth
  // and does not close it.
  std::uint64_t depth = 0;
  std::vector<ExtractedGlyph> glyphs;
  // False until a path or image first counts. The direction and extents below have no meaning
  // before that.
  bool known = false;
  // Cosine and sine of the first counted drawing's x axis, the frame for the extents.
  double c = 1;
  double s = 0;
  // Nearest quarter turn of that direction, 0 to 3.
  std::uint64_t orientation = 0;
  // a0 to a1 is the extent along the direction, x0 to x1 the extent across it.
  double a0 = 0, a1 = 0, x0 = 0, x1 = 0;
};

// What a font's code gives the text, read once per page: a page shows the
// same few codes of a few fonts thousands of times.
struct CodeText {
  std::string text;  // UTF-8, ligatures spelt out
  // Tells a code without any mapping from one mapped to a text that happens to be empty.
  bool known = false;
  bool printable = false;
  double width = 0;  // the font's own width of the code
};
// One-byte codes are found by index and larger ones by hash, and both are filled on first use.
// Growth of the map leaves references to its values valid, which code_text relies on.
struct FontCodes {
  ti::FontHandle font;  // held while the codes are kept, so its address is not reused
  std::array<std::optional<CodeText>, 256> simple;
  std::unordered_map<std::uint32_t, CodeText> others;
};

}  // namespace

// The codes read of each font, for the pages that share one set of the
// interpreter's caches: a font loaded once there gives every page the same
// object, and so the same text for its codes.
struct CodeTexts {
  // Held weakly, so these texts do not keep the interpreter's caches alive.
  std::weak_ptr<ti::InterpSharedCaches> caches;
  std::unordered_map<const ti::InterpFont*, std::unique_ptr<FontCodes>> fonts;

  // Ready for a page run with `current`: what other caches' fonts gave is
  // dropped, and so is a list grown past a few fonts.
  void use_for(const std::shared_ptr<ti::InterpSharedCaches>& current) {
    constexpr std::size_t most_fonts = 64;
    const std::shared_ptr<ti::InterpSharedCaches> held = caches.lock();
    // Caches that have gone lock to null, which differs from any live set, so their texts are
    // dropped as well. The clearing destroys the FontCodes, so it must happen before a TextDevice
    // takes pointers to them, and never during a page.
    if (held != current || fonts.size() > most_fonts) {
      fonts.clear();
      caches = current;
    }
  }
};

namespace {

// Receives the interpreter's drawing calls. hooks_ follows clips and marked content and says what
// to skip. Glyphs go to the page list, or to span_ while a replacement text is open, and paths and
// images matter only for the extent of such a span.
class TextDevice {
 public:
  // Glyphs are taken by place and code: no paint, no glyph id looked up.
  static constexpr bool paints_glyphs = false;

  // `codes` outlives the device; what a code's width decodes is charged to
  // `limits`, those of the page run the device collects.
  TextDevice(const ti::Rect& page_box, const TextExclusions& exclusions, CodeTexts& codes,
             std::shared_ptr<ti::RunLimits> limits)
      : font_codes_(codes.fonts), limits_(std::move(limits)), hooks_(page_box, hook_options(exclusions), false),
        exclusions_(exclusions), page_box_(page_box) {}

  // Clips are passed on because note_drawing reads the resulting clip boxes from hooks_.
  void push_clip(const ti::InterpPath& path, ti::FillRule rule) { hooks_.push_clip(path, rule); }
  void pop_clip() { hooks_.pop_clip(); }
  // Groups, masks and blending change how glyphs look, not which text is there, so they are
  // ignored.
  void push_transparency_group(float, const ti::InterpSoftMask*, ti::InterpBlendMode) {}
  void pop_transparency_group() {}
  void draw_path(const ti::InterpPath& path, const ti::Matrix& m, const ti::InterpPaint&, const ti::DrawMode&) {
    // Outside a replacement span a path says nothing about text and is not measured.
    if (!span_) return;
    if (auto box = mapped_box(path, m)) note_drawing(*box, m, hooks_.skipping());
  }
  void draw_rect(const ti::Rect& rect, const ti::Matrix& m, const ti::InterpPaint& paint, const ti::DrawMode& mode) {
    draw_path(ti::rect_to_path(rect), m, paint, mode);
  }
  void draw_glyph(const ti::InterpGlyph& glyph, const ti::Matrix& m, const ti::InterpPaint&, ti::GlyphDrawMode mode) {
    record_glyph(glyph, m, mode);
  }
  void draw_glyph_fill_stroke(const ti::InterpGlyph& glyph, const ti::Matrix& m, const ti::InterpPaint&,
                              const ti::InterpPaint&, const ti::StrokeProperties&) {
    // Recorded once for each paint, as if the fill and the stroke had come in two calls.
    record_glyph(glyph, m, ti::GlyphDrawMode::Fill);
    record_glyph(glyph, m, ti::GlyphDrawMode::Stroke);
  }
  void draw_image(const ti::InterpImage&, const ti::Matrix& m) {
    if (!span_) return;
    // An image fills the unit square of its own space, so the mapped square is where it shows.
    ti::InterpPath unit = ti::rect_to_path(ti::Rect{0, 0, 1, 1});
    if (auto box = mapped_box(unit, m)) note_drawing(*box, m, hooks_.skipping() || exclusions_.figures);
  }
  void draw_stencil_mask(const ti::InterpImage& image, const ti::Matrix& m, const ti::InterpPaint&) {
    draw_image(image, m);
  }
  void begin_marked_content(std::string_view tag, std::optional<std::int64_t> mcid) {
    hooks_.begin_marked_content(tag, mcid);
  }
  void begin_replacement_text(std::string_view text) {
    // A span inside an open one is ignored: the outer text stands for everything within it. None
    // is opened inside skipped content either.
    if (span_ || hooks_.skipping()) return;
    span_.emplace();
    span_->text = std::string(text);
    span_->depth = hooks_.depth();
  }
  void end_marked_content() {
    // The depth is compared before hooks_ leaves the content. In the other order the span would be
    // compared with the depth outside its own content.
    if (span_ && span_->depth == hooks_.depth()) close_replacement_span();
    hooks_.end_marked_content();
  }

  void close_replacement_span();
  // Applies the replacement texts to repeated drawings of the same glyphs.
  void rewrite_repeated_drawings();

  // One printable glyph that a replacement text stood for, kept to recognise a second drawing of
  // it.
  struct Piece {
    std::string text;
    Box box;
  };
  // A closed span. When synthetic is set, index is the place of its merged glyph in glyphs, valid
  // until rewrite_repeated_drawings rebuilds that list.
  struct FinishedSpan {
    bool synthetic = false;
    std::size_t index = 0;
    std::string text;
    std::vector<Piece> pieces;
  };

  std::vector<ExtractedGlyph> glyphs;
  std::vector<FinishedSpan> replacements;
  // Set when a span holds both included and excluded content. Its one text cannot be divided
  // between them, so text_device fails the page.
  bool mixed_content = false;

 private:
  static ti::TextExtractionOptions hook_options(const TextExclusions& e) {
    ti::TextExtractionOptions o;
    o.exclude_table_structure = e.tables;
    o.exclude_code = e.code;
    o.exclude_figures = e.figures;
    for (std::uint32_t id : e.ids) o.excluded_mcids.insert(id);
    return o;
  }

  // Requires an open span. A drawing off the page is only noted as such, one that is clipped away
  // leaves no trace, an excluded one sets its flag, and the rest widen the span's extent.
  void note_drawing(const ti::Rect& box, const ti::Matrix& m, bool excluded) {
    if (empty_rect(intersect(box, page_box_))) {
      drew_outside_ = true;
      return;
    }
    const ti::Rect clipped = hooks_.clip_boxes().empty() ? box : intersect(box, hooks_.clip_boxes().back());
    if (empty_rect(clipped)) return;
    if (excluded) {
      drew_excluded_ = true;
      return;
    }
    OpenSpan& sp = *span_;
    // The first counted drawing fixes the frame, and later ones are measured in it whatever their
    // own direction. A matrix without a usable x axis gets the horizontal frame.
    if (!sp.known) {
      sp.known = true;
      const double length = std::hypot(m.a, m.b);
      sp.c = 1;
      sp.s = 0;
      if (length > 0 && std::isfinite(length)) {
        sp.c = m.a / length;
        sp.s = m.b / length;
      }
      // The larger component picks the quarter: (1, 0) gives 0, (0, 1) gives 1, (-1, 0) gives 2
      // and (0, -1) gives 3.
      sp.orientation = std::abs(sp.c) >= std::abs(sp.s) ? (sp.c >= 0 ? 0 : 2) : (sp.s > 0 ? 1 : 3);
      sp.a0 = sp.x0 = std::numeric_limits<double>::infinity();
      sp.a1 = sp.x1 = -std::numeric_limits<double>::infinity();
    }
    for (const ti::Point p : {ti::Point{box.x0, box.y0}, ti::Point{box.x1, box.y0}, ti::Point{box.x1, box.y1},
                              ti::Point{box.x0, box.y1}}) {
      // A rotation into the span's frame; rot in close_replacement_span is its inverse. The whole
      // box is measured here, not the clipped one.
      const double along = sp.c * p.x + sp.s * p.y;
      const double across = -sp.s * p.x + sp.c * p.y;
      sp.a0 = std::min(sp.a0, along);
      sp.a1 = std::max(sp.a1, along);
      sp.x0 = std::min(sp.x0, across);
      sp.x1 = std::max(sp.x1, across);
    }
  }

  void record_glyph(const ti::InterpGlyph& glyph, const ti::Matrix& transform, ti::GlyphDrawMode mode);

  const CodeText& code_text(const ti::InterpGlyph& glyph);
  std::unordered_map<const ti::InterpFont*, std::unique_ptr<FontCodes>>& font_codes_;
  // The codes of the font used last, which spares a hash lookup for the following glyphs of a run.
  FontCodes* last_font_codes_ = nullptr;
  std::shared_ptr<ti::RunLimits> limits_;
  // The reading of a code whose width this page could not measure.
  CodeText unsettled_;
  // Glyphs inside a span are kept even without printable text, as their boxes count for its
  // extent. When they return to the page list on their own, those without such text are dropped.
  void move_printable(std::vector<ExtractedGlyph>& from) {
    for (ExtractedGlyph& g : from) {
      if (has_printable_char(g.span.text)) glyphs.push_back(std::move(g));
    }
  }

  // The last glyph axes, the unit direction they give and their length.
  struct Direction {
    // NaN has the bits of no finite axis, so the first glyph always works out its direction.
    double from_a = std::numeric_limits<double>::quiet_NaN();
    double from_b = std::numeric_limits<double>::quiet_NaN();
    double a = 1;
    double b = 0;
    double length = std::numeric_limits<double>::quiet_NaN();
  };
  Direction direction_;
  ti::TextDeviceHooks hooks_;
  TextExclusions exclusions_;
  ti::Rect page_box_;
  std::optional<OpenSpan> span_;
  // These four flags belong to the open span and are cleared when it closes.
  bool drew_excluded_ = false;
  bool drew_outside_ = false;
  bool met_excluded_glyph_ = false;
  bool glyph_outside_ = false;
};

// Requires a glyph with a font. The reference points into the cache or at unsettled_, which the
// next unsettled reading overwrites, so it is good for the current glyph only.
const CodeText& TextDevice::code_text(const ti::InterpGlyph& glyph) {
  const ti::InterpFont* key = glyph.font.get();
  FontCodes* codes = last_font_codes_;
  if (codes == nullptr || codes->font.get() != key) {
    std::unique_ptr<FontCodes>& slot = font_codes_[key];
    if (!slot) {
      slot = std::make_unique<FontCodes>();
      // The handle is stored with the codes because the map's key is a bare address.
      slot->font = glyph.font;
    }
    codes = last_font_codes_ = slot.get();
  }
  // Made whole before it is kept: the codes outlive a page that fails.
  const auto read = [&] {
    CodeText c;
    std::optional<std::u32string> unicode = glyph_unicode(glyph);
    c.known = unicode.has_value();
    if (unicode) c.text = ti::utf8_of(expand_latin_ligatures(std::move(*unicode)));
    c.printable = has_printable_char(c.text);
    const bool kind3 = glyph.font->kind == ti::FontKind::Type3;
    // A Type 3 code past 255 has no width; record_glyph then puts its default in place of the
    // zero.
    c.width = !kind3 || glyph.code <= 255 ? ti::glyph_width(*glyph.font, glyph.code, limits_) : 0;
    return c;
  };
  if (glyph.code < 256) {
    std::optional<CodeText>& c = codes->simple[glyph.code];
    if (c) return *c;
    // A Type 3 width its procedure gives is not kept when this page's
    // budget refused the decode: the next page, its budget whole, measures
    // it, as its run's advances do, and a width kept from here would part
    // its words.
    const ti::Type3Font* t3 =
        glyph.font->kind == ti::FontKind::Type3 ? glyph.font->type3.get() : nullptr;
    // Taken before reading, because the reading itself may use up what is left of the budget.
    const bool spent = limits_->decode_budget == 0;
    CodeText reading = read();
    // Kept out of the cache only if the budget was gone beforehand, the font lists no widths and
    // the font's advance cache marks this code with state 2. The text is still returned for this
    // glyph, and the code is read again next time.
    if (t3 != nullptr && spent && t3->widths.widths.empty() &&
        t3->advance_cache[glyph.code].state == 2) {
      unsettled_ = std::move(reading);
      return unsettled_;
    }
    c = std::move(reading);
    return *c;
  }
  if (const auto it = codes->others.find(glyph.code); it != codes->others.end()) return it->second;
  return codes->others.emplace(glyph.code, read()).first->second;
}

// Finds the glyph's text, measures its quadrilateral in device space, drops what is off the page
// or of absurd size, and files the rest with direction and spacing. Inside a replacement span the
// text may be missing, since only the place of the glyph matters there.
void TextDevice::record_glyph(const ti::InterpGlyph& glyph, const ti::Matrix& transform, ti::GlyphDrawMode mode) {
  // Invisible glyphs go together with excluded figures. In a span, a skipped glyph is remembered
  // so that closing can tell whether the span is mixed.
  if (hooks_.skipping() || (exclusions_.figures && mode == ti::GlyphDrawMode::Invisible)) {
    if (span_) met_excluded_glyph_ = true;
    return;
  }
  const bool kind3 = glyph.font && glyph.font->kind == ti::FontKind::Type3;
  // A glyph without a font carries its own text.
  const CodeText* cached = glyph.font ? &code_text(glyph) : nullptr;
  // The glyph's text: the font code's, or its own.
  std::string own_text;
  const std::string* text = &own_text;
  if (cached != nullptr) {
    // Without a mapping a glyph is worth keeping only inside a span, where the replacement text
    // supplies what it reads as.
    if (!cached->known && !span_) {
      if (text_debug_enabled()) {
        std::fprintf(stderr, "NOUNICODE %s %s\n", kind3 ? "t3" : "ol", matrix_text(transform).c_str());
      }
      return;
    }
    if (!span_ && !cached->printable) return;
    text = &cached->text;
  } else {
    std::optional<std::u32string> unicode = glyph_unicode(glyph);
    if (!unicode) {
      if (!span_) {
        if (text_debug_enabled()) {
          std::fprintf(stderr, "NOUNICODE %s %s\n", kind3 ? "t3" : "ol", matrix_text(transform).c_str());
        }
        return;
      }
      // An empty text stands in, so the glyph still adds its box to the span.
      unicode.emplace();
    }
    own_text = ti::utf8_of(expand_latin_ligatures(std::move(*unicode)));
    if (!span_ && !has_printable_char(own_text)) return;
  }
  if (text_debug_enabled()) {
    std::fprintf(stderr, "%s %s transform=%s glyph_transform=%s\n", kind3 ? "t3" : "ol", debug_string(*text).c_str(),
                 matrix_text(transform).c_str(), matrix_text(glyph.transform).c_str());
  }
  // Boxes are measured in thousandths of the text size for every font
  // kind. A Type 3 glyph comes in its own glyph space (its FontMatrix
  // applied first), so that matrix is taken back out: a FontMatrix other
  // than the usual thousandths would otherwise scale the box with it.
  ti::Matrix type3_transform;
  const ti::Matrix* placed = &transform;
  if (kind3 && glyph.font->type3) {
    if (auto inverse = ti::Matrix::from_array(glyph.font->type3->font_matrix).inverse()) {
      // Thousandths are turned into text units, then into the font's own glyph units. With a
      // FontMatrix scale of 0.01, 500 becomes 0.5 and then 50; with 0.001 the two factors cancel.
      // A matrix that has no inverse leaves the transform as it came.
      type3_transform = ti::Matrix::scale(0.001, 0.001) * *inverse * transform;
      placed = &type3_transform;
    }
  }
  const ti::Matrix& t = *placed;
  double w = 0;
  if (glyph.font) {
    if (kind3) {
      w = glyph.code <= 255 ? cached->width : 0;
      // The negated test also catches NaN. A Type 3 glyph without a usable width is taken as 600
      // wide.
      if (!(w > 0) || !std::isfinite(w)) w = 600;
    } else {
      w = cached->width;
      // Without a usable width the outline is measured, but never taken as narrower than 500: an
      // outline 720 wide gives 720, one 300 wide gives 500. Glyphs of zero advance get a box with
      // some area this way, and a box without area would be dropped below.
      if (!(w > 0) || !std::isfinite(w)) {
        w = 500;
        const std::uint32_t id = ti::font_code_to_glyph(*glyph.font, glyph.code);
        const ti::InterpPath outline = ti::glyph_outline(*glyph.font, id, glyph.code);
        if (auto b = ti::path_exact_bounds(outline); b && std::isfinite(b->x1 - b->x0)) {
          w = std::max(b->x1 - b->x0, 500.0);
        }
      }
    }
  } else {
    w = 500;
  }
  // An em across the line and the advance along it. Down a column that is
  // the glyph's width across and its vertical advance from the point it
  // hangs from (the glyph space's origin lies off that point by the
  // position vector).
  double bottom = -200;
  double top = 800;
  if (glyph.font && ti::font_is_vertical(*glyph.font)) {
    const double hang = -ti::vertical_origin_displacement(*glyph.font, glyph.code).second;
    const double advance = ti::cid_glyph_advance(*glyph.font->cid, glyph.code).second;
    // The vertical metrics are used only when finite and running downwards. A hang of 880 with an
    // advance of -1000 gives a top of 880 and a bottom of -120; otherwise the horizontal em stays.
    if (std::isfinite(hang) && std::isfinite(advance) && advance < 0) {
      top = hang;
      bottom = hang + advance;
    }
  }
  // The order matters to build_synthetic_glyph: corners 0 and 3 are the two sides of the line at
  // the glyph's start.
  const std::array<ti::Point, 4> local = {ti::Point{0, bottom}, ti::Point{w, bottom},
                                          ti::Point{w, top}, ti::Point{0, top}};
  std::array<float, 8> quad;
  double bx0 = std::numeric_limits<double>::infinity();
  double by0 = bx0;
  double bx1 = -bx0;
  double by1 = -bx0;
  // A NaN corner is passed over: it compares false, so std::min and
  // std::max keep what they hold.
  for (int k = 0; k < 4; ++k) {
    const ti::Point p = t.apply(local[k]);
    quad[2 * k] = static_cast<float>(p.x);
    quad[2 * k + 1] = static_cast<float>(p.y);
    bx0 = std::min(bx0, p.x);
    bx1 = std::max(bx1, p.x);
    by0 = std::min(by0, p.y);
    by1 = std::max(by1, p.y);
  }
  // If every corner was NaN the bounds are still infinite and the glyph goes here, as does one
  // more than 10000 units wide or high.
  if (!std::isfinite(bx0) || !std::isfinite(bx1) || !std::isfinite(by0) || !std::isfinite(by1) ||
      bx1 - bx0 > 10000 || by1 - by0 > 10000) {
    return;
  }
  // A glyph that merely touches the page edge, or whose box has no area, counts as outside. In a
  // span this is noted, because the replacement text then covers something that does not show.
  if (std::max(bx0, page_box_.x0) >= std::min(bx1, page_box_.x1) ||
      std::max(by0, page_box_.y0) >= std::min(by1, page_box_.y1)) {
    if (span_) glyph_outside_ = true;
    return;
  }
  // The reading direction, worked out again only when the glyph's axes
  // change: the glyphs of a run share them.
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  // The bits are compared, not the values, so the stored direction is reused only for identical
  // axes. Its length is kept for the spacing below.
  if (bits(t.a) != bits(direction_.from_a) || bits(t.b) != bits(direction_.from_b)) {
    double a = t.a;
    double b = t.b;
    const double r = std::hypot(a, b);
    if (r > 0 && std::isfinite(r)) {
      a /= r;
      b /= r;
    } else {
      a = 1;
      b = 0;
    }
    direction_ = Direction{t.a, t.b, a, b, r};
  }
  const double a = direction_.a;
  const double b = direction_.b;
  const float fa = static_cast<float>(a);
  const float fb = static_cast<float>(b);
  std::uint32_t ua = 0;
  std::uint32_t ub = 0;
  std::memcpy(&ua, &fa, 4);
  std::memcpy(&ub, &fb, 4);
  // The spacing before the glyph, given in glyph units, measured along
  // the baseline in device units; kept only while the two together stay
  // within letter spacing's share of the em across (a negative character
  // spacing counts as none).
  float tracked = 0;
  float adjusted = 0;
  if (glyph.spacing_before != 0 || glyph.adjustment_before != 0) {
    // The length of the x axis is the size of one glyph unit in device space. At 0.012, a spacing
    // of 100 units measures 1.2 against an em of 12.
    const double unit = direction_.length;
    const double em = 1000 * unit;
    const double spacing = std::max(glyph.spacing_before, 0.0) * unit;
    const double adjustment = glyph.adjustment_before * unit;
    if (std::isfinite(spacing) && std::isfinite(adjustment) && spacing + adjustment <= letter_spacing_limit * em) {
      tracked = static_cast<float>(spacing);
      adjusted = static_cast<float>(adjustment);
    }
  }
  // Made in its list, every member set there: the record is large, and a
  // span made beside it would be moved in, text and all.
  ExtractedGlyph& g = (span_ ? span_->glyphs : glyphs).emplace_back();
  g.dx = a;
  g.dy = b;
  // The same quarter-turn numbering as in note_drawing.
  g.orientation = std::uint64_t{std::abs(a) >= std::abs(b) ? (a >= 0 ? 0U : 2U) : (b > 0 ? 1U : 3U)};
  g.span.text = *text;
  g.span.box = Box{static_cast<float>(bx0), static_cast<float>(by0), static_cast<float>(bx1), static_cast<float>(by1)};
  g.span.quad = quad;
  // The direction travels as two float bit patterns, the first component in the low half: (1, 0)
  // is stored as 0x3F800000.
  g.span.attributes = std::uint64_t{ua} | (std::uint64_t{ub} << 32);
  g.tracked = tracked;
  g.adjusted = adjusted;
}

// Does nothing without an open span, so text_device can call it again at each stage. The span and
// its flags are taken out first, which leaves the device ready for the next span on every return
// below.
void TextDevice::close_replacement_span() {
  if (!span_) return;
  OpenSpan sp = std::move(*span_);
  span_.reset();
  const bool drew_excluded = std::exchange(drew_excluded_, false);
  const bool drew_outside = std::exchange(drew_outside_, false);
  const bool met_excluded = std::exchange(met_excluded_glyph_, false);
  const bool outside = std::exchange(glyph_outside_, false);
  // Skipped and included glyphs together make the span mixed. With skipped ones alone, the span
  // and its text are dropped.
  if (met_excluded) {
    if (!sp.glyphs.empty()) mixed_content = true;
    return;
  }
  // The replacement text cannot be cut to the part on the page, so the glyphs that do show keep
  // their own texts.
  if (outside) {
    move_printable(sp.glyphs);
    return;
  }
  // A span that drew only paths or images can still carry text, such as a word drawn as a picture.
  // A glyph is made from the extent of the drawings, unless the exclusions ask for none or the
  // extent is too large.
  if (sp.glyphs.empty() && !exclusions_.bare_replacement && sp.known && sp.a1 - sp.a0 <= 10000 &&
      sp.x1 - sp.x0 <= 10000) {
    const auto rot = [&](double p, double q) {
      return std::pair(static_cast<float>(sp.c * p - sp.s * q), static_cast<float>(sp.s * p + sp.c * q));
    };
    // Corner 0 takes the larger across value, which gives a positive o in build_synthetic_glyph,
    // so the same order comes out again.
    const std::array<std::pair<float, float>, 4> corners = {rot(sp.a0, sp.x1), rot(sp.a1, sp.x1),
                                                             rot(sp.a1, sp.x0), rot(sp.a0, sp.x0)};
    ExtractedGlyph g;
    set_corners(g, corners);
    const Box box = g.span.box;
    // The corners were narrowed to float and may have overflowed.
    if (std::all_of(box.begin(), box.end(), [](float v) { return std::isfinite(v); })) {
      if (drew_excluded) {
        mixed_content = true;
        return;
      }
      // Part of the drawing was off the page, so the text cannot be placed and the span yields
      // nothing.
      if (drew_outside) return;
      g.dx = sp.c;
      g.dy = sp.s;
      g.orientation = sp.orientation;
      // The glyph has no text of its own, so it leaves no piece behind and no repeat is searched
      // for it; the merge below gives it the replacement text.
      sp.glyphs.push_back(std::move(g));
    }
  }
  auto synthetic = build_synthetic_glyph(sp.glyphs, sp.text);
  // With no glyphs, or with glyphs that do not form one run, the replacement is given up and
  // printable glyphs return with their own texts.
  if (!synthetic) {
    move_printable(sp.glyphs);
    return;
  }
  FinishedSpan finished;
  for (const ExtractedGlyph& g : sp.glyphs) {
    if (has_printable_char(g.span.text)) finished.pieces.push_back(Piece{g.span.text, g.span.box});
  }
  // A replacement without printable characters adds no glyph, so what it covers disappears from
  // the text. The span is still listed, so that repeated drawings disappear too.
  if (has_printable_char(sp.text)) {
    finished.synthetic = true;
    // Taken before the push, this is the place the merged glyph will have.
    finished.index = glyphs.size();
    glyphs.push_back(std::move(*synthetic));
  }
  finished.text = std::move(sp.text);
  replacements.push_back(std::move(finished));
}

namespace {

std::int64_t cell_of(float v) {
  // Cells are 8 units wide and flooring keeps them even across zero: 17 falls in cell 2 and -0.5
  // in cell -1.
  const float c = std::floor(v * 0.125F);
  if (std::isnan(c)) return 0;
  // A float outside the range of the integer type must not be cast, as that is undefined; such
  // values go to the end cells.
  if (c >= 9.2e18F) return std::numeric_limits<std::int64_t>::max();
  if (c <= -9.2e18F) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(c);
}

// The standard library has no hash for pairs, which the grid uses as keys.
struct CellHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& c) const {
    return std::hash<std::int64_t>()(c.first) * 31 + std::hash<std::int64_t>()(c.second);
  }
};

}  // namespace

// Text is often drawn twice in nearly the same place with only one drawing marked. This looks for
// runs of consecutive glyphs that repeat a span's pieces and gives them its text as well, so both
// drawings read alike. It must run after the last span is closed, while the stored indices still
// fit the list.
void TextDevice::rewrite_repeated_drawings() {
  if (replacements.empty()) return;
  std::vector<bool> taken(glyphs.size(), false);
  for (const FinishedSpan& r : replacements) {
    // A merged glyph already carries a replacement and must not be matched as part of another.
    if (r.synthetic && r.index < taken.size()) taken[r.index] = true;
  }
  std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>, CellHash> grid;
  // Glyphs are filed by the cell of their box's first corner, so a search looks at a few cells
  // instead of the whole page.
  for (std::size_t g = 0; g < glyphs.size(); ++g) {
    if (!taken[g]) grid[{cell_of(glyphs[g].span.box[0]), cell_of(glyphs[g].span.box[1])}].push_back(g);
  }
  struct Match {
    std::size_t first, end, span;
  };
  std::vector<Match> matches;
  // Bounds the search on crowded pages. When it runs out, the matches found so far are still
  // applied.
  std::uint64_t budget = 4194304;
  bool spent = false;
  for (std::size_t si = 0; si < replacements.size() && !spent; ++si) {
    const std::vector<Piece>& pieces = replacements[si].pieces;
    const std::uint64_t k = pieces.size();
    if (k == 0) continue;
    const Box& p = pieces[0].box;
    // A repeat may be off by a fifth of the piece's height, so by less than 2 units for one 10
    // high. The floor of 0.1 keeps a flat box from allowing nothing at all.
    const float m = std::max(p[3] - p[1], 0.1F) * 0.2F;
    const std::int64_t cx0 = cell_of(p[0] - m), cx1 = cell_of(p[0] + m);
    const std::int64_t cy0 = cell_of(p[1] - m), cy1 = cell_of(p[1] + m);
    // Counted in double because cells at the integer limits would overflow a subtraction. A
    // tolerance that covers more than 4096 cells, or a NaN count, skips the span.
    const double cells = (double(cx1) - double(cx0) + 1) * (double(cy1) - double(cy0) + 1);
    if (!(cells <= 4096)) continue;
    for (std::int64_t cx = cx0; cx <= cx1 && !spent; ++cx) {
      for (std::int64_t cy = cy0; cy <= cy1 && !spent; ++cy) {
        if (budget < 1) {
          spent = true;
          break;
        }
        --budget;
        auto it = grid.find({cx, cy});
        if (it == grid.end()) continue;
        for (std::size_t g : it->second) {
          // The candidate costs 2k + 1, so this test keeps the unsigned budget from wrapping.
          if (budget <= 2 * k) {
            spent = true;
            break;
          }
          budget -= 2 * k + 1;
          // The run would reach past the end of the list.
          if (g + k > glyphs.size()) continue;
          bool ok = true;
          for (std::size_t i = 0; i < k && ok; ++i) {
            const ExtractedGlyph& gl = glyphs[g + i];
            const Box& pb = pieces[i].box;
            const float mi = std::max(pb[3] - pb[1], 0.1F) * 0.2F;
            // Each glyph must be free, have the same text and lie within its own piece's
            // tolerance. Since the run is read in drawing order, a repeat drawn in another order
            // is not matched.
            ok = !taken[g + i] && gl.span.text == pieces[i].text && std::abs(gl.span.box[0] - pb[0]) < mi &&
                 std::abs(gl.span.box[1] - pb[1]) < mi;
          }
          if (!ok) continue;
          // Taking the whole run at once means that matches never overlap, which the rebuilding
          // below depends on.
          for (std::size_t i = 0; i < k; ++i) taken[g + i] = true;
          matches.push_back(Match{g, g + k, si});
        }
      }
    }
  }
  if (matches.empty()) return;
  // Matches were found span by span; the single pass below needs them in order of position.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.first < b.first; });
  std::vector<ExtractedGlyph> rebuilt;
  rebuilt.reserve(glyphs.size());
  // One long replacement text with many matches could multiply the output, so the bytes copied are
  // bounded. Past the limit, runs keep their own glyphs.
  std::uint64_t text_budget = 4194304;
  std::size_t next = 0;
  for (std::size_t g = 0; g < glyphs.size();) {
    if (next < matches.size() && matches[next].first == g) {
      const Match& mt = matches[next++];
      const std::string& text = replacements[mt.span].text;
      std::vector<ExtractedGlyph> run(std::make_move_iterator(glyphs.begin() + static_cast<std::ptrdiff_t>(mt.first)),
                                      std::make_move_iterator(glyphs.begin() + static_cast<std::ptrdiff_t>(mt.end)));
      if (text.size() > text_budget) {
        for (ExtractedGlyph& x : run) rebuilt.push_back(std::move(x));
      } else {
        text_budget -= text.size();
        // When the replacement has nothing printable, the run is left out altogether, as the
        // marked drawing was.
        if (has_printable_char(text)) {
          if (auto synthetic = build_synthetic_glyph(run, text)) {
            rebuilt.push_back(std::move(*synthetic));
          } else {
            // The repeat does not form one run, so it stays as it was drawn.
            for (ExtractedGlyph& x : run) rebuilt.push_back(std::move(x));
          }
        }
      }
      g = mt.end;
      continue;
    }
    rebuilt.push_back(std::move(glyphs[g]));
    ++g;
  }
  glyphs = std::move(rebuilt);
}

// The annotation's appearance form, when it has one that reads.
std::optional<ts::SyntaxStream> appearance_of(const ts::SyntaxDocument& document, const ts::SyntaxDict& annot,
                                              std::optional<ts::ObjectId> id, const PageRunSettings& settings) {
  // An override for the annotation's object replaces its own appearance entirely: if the named
  // stream does not resolve, the AP entry is not tried instead.
  if (id && settings.appearance_overrides) {
    for (const AppearanceOverride& o : *settings.appearance_overrides) {
      if (std::int64_t{id->number} == o.number && std::int64_t{id->generation} == o.generation) {
        if (!document.xref) return std::nullopt;
        return tovrin::resolve_stream_ref(document.xref, o.appearance_number, o.appearance_generation);
      }
    }
  }
  auto ap = ts::syntax_dict_get_typed<ts::SyntaxDict>(annot, "AP");
  if (!ap) return std::nullopt;
  // N is either the appearance itself or a dictionary of states, of which AS names the current
  // one: with AS set to Yes, the stream under Yes is used. Without AS there is no appearance.
  if (auto n = ts::syntax_dict_get_typed<ts::SyntaxStream>(*ap, "N")) return n;
  auto states = ts::syntax_dict_get_typed<ts::SyntaxDict>(*ap, "N");
  if (!states) return std::nullopt;
  auto as = ts::syntax_dict_get_typed<ts::SyntaxName>(annot, "AS");
  if (!as) return std::nullopt;
  return ts::syntax_dict_get_typed<ts::SyntaxStream>(*states, ts::syntax_name_as_str(*as));
}

struct AnnotEntry {
  ts::SyntaxDict dict;
  std::optional<ts::ObjectId> id;
  bool widget = false;
};

// Collects the annotations that read as dictionaries, others being passed over, and puts widgets
// after the rest while keeping the order within each group. A page without an Annots array gives
// an empty list.
std::vector<AnnotEntry> read_annotations(const ts::SyntaxPage& page) {
  std::vector<AnnotEntry> out;
  auto annots = ts::syntax_dict_get_typed<ts::SyntaxArray>(page.dict, "Annots");
  if (!annots) return out;
  ts::SyntaxArrayIter iter(*annots);
  // The count bounds the loop even if the iterator never reports its end.
  for (std::size_t guard = 0; guard < 1000000 && !iter.at_end(); ++guard) {
    // A copy of the reader looks at the entry first, so the object id can be noted without moving
    // the iterator that resolves it.
    ts::SyntaxReader probe = iter.reader;
    const std::optional<ts::ObjectId> id = ts::syntax_read_reference(probe);
    ts::TypedTarget<ts::SyntaxDict> target;
    if (!ts::syntax_array_next_into(iter, target)) break;
    if (!target.value) continue;
    auto subtype = ts::syntax_dict_get_typed<ts::SyntaxName>(*target.value, "Subtype");
    const bool widget = subtype && *subtype == "Widget";
    out.push_back(AnnotEntry{std::move(*target.value), id, widget});
  }
  std::stable_partition(out.begin(), out.end(), [](const AnnotEntry& e) { return !e.widget; });
  return out;
}

bool skip_annotation(const AnnotEntry& a, const PageRunSettings& settings) {
  return !tovrin::annotation_shown(
      a.dict, a.id,
      tovrin::AnnotationShowing{.visibility = settings.annotation_visibility.get(),
                                .printed_comments_shown = settings.printed_comments_shown,
                                .widgets_and_links_only = settings.widgets_and_links_only});
}

// Draws each shown annotation's appearance through the device, placed in its Rect, so that its
// text is collected like page content. A highlight without a usable appearance has its
// quadrilaterals drawn instead. Too much decoded content sets incomplete and ends the loop.
void run_annotations(const ts::SyntaxDocument& document, const ts::SyntaxPage& page, ti::InterpContext& context,
                     TextDevice& device, const PageRunSettings& settings, bool& incomplete) {
  // Every use of an appearance counts its decoded size against the page's
  // work limit; an appearance shared by many annotations is decoded once.
  std::uint64_t decoded = 0;
  std::map<std::pair<std::int32_t, std::int32_t>, std::optional<ti::InterpFormXObject>> forms;
  for (const AnnotEntry& a : read_annotations(page)) {
    if (skip_annotation(a, settings)) continue;
    auto stream = appearance_of(document, a.dict, a.id, settings);
    const auto draw_quads = [&] {
      auto subtype = ts::syntax_dict_get_typed<ts::SyntaxName>(a.dict, "Subtype");
      if (subtype && *subtype == "Highlight") ti::draw_highlight_quads(a.dict, context, device);
    };
    if (!stream) {
      draw_quads();
      continue;
    }
    auto rect = ts::syntax_dict_get_typed<ts::SyntaxRect>(a.dict, "Rect");
    if (!rect) continue;
    std::optional<ti::InterpFormXObject> own;
    const std::optional<ti::InterpFormXObject>* found = nullptr;
    if (auto id = stream->dict.context().current_object()) {
      auto [it, added] = forms.try_emplace({id->number, id->generation});
      // A form that failed to read is remembered as empty, so it is not tried again for the next
      // annotation that shares it.
      if (added) it->second = ti::read_form_xobject(*stream, context.shared_limits());
      found = &it->second;
    } else {
      // An appearance without an object number of its own cannot be looked up later and is read
      // for this annotation alone.
      own = ti::read_form_xobject(*stream, context.shared_limits());
      found = &own;
    }
    if (!*found) {
      draw_quads();
      continue;
    }
    if (!(*found)->content) continue;
    const ti::InterpFormXObject* form = &**found;
    decoded += form->content->view().size();
    // Earlier annotations keep what they drew; this one and those after it are left out.
    if (decoded > page_decode_work_limit) {
      incomplete = true;
      break;
    }
    const ti::Matrix& fm = form->matrix;
    // The form's matrix may turn its box, so all four corners are mapped and the upright box
    // around them is fitted to Rect.
    const std::array<ti::Point, 4> corners = {
        fm.apply({form->bbox[0], form->bbox[1]}), fm.apply({form->bbox[2], form->bbox[1]}),
        fm.apply({form->bbox[0], form->bbox[3]}), fm.apply({form->bbox[2], form->bbox[3]})};
    double bx0 = corners[0].x, by0 = corners[0].y, bx1 = corners[0].x, by1 = corners[0].y;
    for (const ti::Point& p : corners) {
      bx0 = std::min(bx0, p.x);
      by0 = std::min(by0, p.y);
      bx1 = std::max(bx1, p.x);
      by1 = std::max(by1, p.y);
    }
    const double r0 = rect->x0, r1 = rect->y0, r2 = rect->x1, r3 = rect->y1;
    // A box 50 wide starting at 0 and a Rect from 100 to 200 give a scale of 2 and an offset of
    // 100. A box without width or height divides by zero here and is refused before m is used.
    const double sx = (r2 - r0) / (bx1 - bx0);
    const double sy = (r3 - r1) / (by1 - by0);
    ti::Matrix m{sx, 0, 0, sy, r0 - bx0 * sx, r1 - by0 * sy};
    const std::int64_t flags = ts::syntax_dict_get_typed<std::int64_t>(a.dict, "F").value_or(0);
    auto subtype = ts::syntax_dict_get_typed<ts::SyntaxName>(a.dict, "Subtype");
    const bool link_or_widget = subtype && (*subtype == "Link" || *subtype == "Widget");
    // With this flag bit set on a rotated page, the appearance is turned about its Rect by the
    // page's quarter turns. Links and widgets are left as they are.
    if ((flags & 16) != 0 && !link_or_widget && page.rotation % 4 != 0) {
      m = m * ti::rotation_quadrant_matrix(page.rotation, ti::Rect{r0, r1, r2, r3});
    }
    const bool finite = std::isfinite(bx0) && std::isfinite(bx1) && std::isfinite(by0) && std::isfinite(by1) &&
                        std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
                        std::isfinite(m.e) && std::isfinite(m.f);
    if (!(bx1 - bx0 > 0) || !(by1 - by0 > 0) || !finite) continue;
    // The calls are nested in pairs and must be undone in reverse, so that the next annotation
    // starts from the page's own state.
    context.save();
    context.concat_ctm(m);
    context.push_base_transform();
    ti::draw_form_xobject(*form, page.resources, context, device);
    context.pop_base_transform();
    context.restore(device);
  }
}

}  // namespace

// Reads one page's text, or returns a message when the index is out of range or a replacement span
// is mixed. Null caches mean a private set for this page, and a null scratch means that nothing is
// kept for the next one.
std::expected<ExtractedPageText, std::string> text_device(const ts::SyntaxDocument& document, std::size_t page_index,
                                                          const PageRunSettings& settings,
                                                          const TextExclusions& exclusions,
                                                          std::shared_ptr<ti::InterpSharedCaches> caches,
                                                          GlyphScratch* scratch) {
  if (page_index >= document.pages.size()) return std::unexpected(std::string("the page could not be read"));
  const ts::SyntaxPage& page = document.pages[page_index];
  const auto [width, height] = ts::page_render_size(page);

  // The visible box: the crop box clipped by the media box.
  const ts::SyntaxRect& crop = page.crop_box;
  const ts::SyntaxRect& media = page.media_box;
  // A NaN side of the media box compares false and leaves the crop box's side in place.
  const auto pick_max = [](double c, double m) { return m > c ? m : c; };
  const auto pick_min = [](double c, double m) { return m < c ? m : c; };
  double vx0 = pick_max(crop.x0, media.x0);
  double vy0 = pick_max(crop.y0, media.y0);
  double vx1 = pick_min(crop.x1, media.x1);
  double vy1 = pick_min(crop.y1, media.y1);
  // Boxes that do not meet collapse to zero size instead of turning inside out: a crop from 700 to
  // 800 in a media box ending at 600 becomes 700 to 700, and then no glyph counts as on the page.
  vx1 = std::max(vx1, vx0);
  vy1 = std::max(vy1, vy0);
  const ti::Matrix transform = ti::Matrix::from_array(ts::page_initial_transform(page));
  ti::Rect visible{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  // The page transform may rotate, so all four corners are mapped and enclosed.
  for (const ti::Point p : {ti::Point{vx0, vy0}, ti::Point{vx1, vy0}, ti::Point{vx0, vy1}, ti::Point{vx1, vy1}}) {
    const ti::Point q = transform.apply(p);
    visible = ti::Rect{std::min(visible.x0, q.x), std::min(visible.y0, q.y), std::max(visible.x1, q.x),
                       std::max(visible.y1, q.y)};
  }

  // The warning sink shares ownership of both flags, so they stay valid for as long as anything
  // holds the sink.
  auto incomplete = std::make_shared<std::atomic<bool>>(false);
  auto unreadable = std::make_shared<std::atomic<bool>>(false);
  ti::InterpSettings interp = settings.interp;
  auto wrapped = interp.warning_sink;
  interp.warning_sink = std::make_shared<const ti::WarningSink>(
      [incomplete, unreadable, wrapped](ti::InterpWarning w) {
        if (w == ti::InterpWarning::LimitReached) incomplete->store(true);
        // Unreadable content is incomplete as well, so both flags are set.
        if (w == ti::InterpWarning::ContentUnreadable) {
          incomplete->store(true);
          unreadable->store(true);
        }
        // The caller's own sink still hears every warning.
        if (wrapped && *wrapped) (*wrapped)(w);
      });
  // Codes are kept past the page only with caches a thread keeps too.
  CodeTexts own_codes;
  CodeTexts* codes = &own_codes;
  if (scratch != nullptr && caches) {
    if (!scratch->codes) scratch->codes = std::make_unique<CodeTexts>();
    // Done before the device exists, since it may clear the very entries a device points to.
    scratch->codes->use_for(caches);
    codes = scratch->codes.get();
  }
  // Comes after the scratch is set up, so codes read with a private set of caches stay in
  // own_codes and end with the page.
  if (!caches) caches = ti::create_shared_caches();
  auto context = ti::page_context(page, document.xref, interp, std::move(caches));
  TextDevice device(visible, exclusions, *codes, context->shared_limits());
  if (scratch != nullptr) {
    // The list is taken over for its memory only; the clearing drops whatever an earlier page left
    // in it.
    device.glyphs = std::move(scratch->glyphs);
    device.glyphs.clear();
  }
  ti::run_page_content(*context, page, device);
  bool annotations_cut = false;
  if (settings.draw_annotations && !context->settings().cancelled()) {
    // A replacement span the content left open must not take in the annotations' glyphs.
    device.close_replacement_span();
    run_annotations(document, page, *context, device, settings, annotations_cut);
    // Reported as a limit warning, the way the interpreter announces its own limits.
    if (annotations_cut) context->report(ti::InterpWarning::LimitReached);
  }
  // An appearance may leave a span open too, and its glyphs would otherwise be lost with the
  // device.
  device.close_replacement_span();
  context.reset();
  // Needs the list complete and every span closed, and it must finish before layout reads the
  // glyphs.
  device.rewrite_repeated_drawings();
  if (device.mixed_content) {
    return std::unexpected(std::string(
        "a replacement text span mixes included and excluded content; disable the exclusions to count this page"));
  }
  ExtractedPageText out;
  if (scratch != nullptr && !scratch->layout) scratch->layout = std::make_unique<LayoutRoom>();
  assemble_page_text(device.glyphs, width, height, out, scratch != nullptr ? scratch->layout.get() : nullptr);
  out.incomplete = incomplete->load();
  out.unreadable = unreadable->load();
  // The room is kept for the thread's next page unless one page of many
  // glyphs made it large.
  constexpr std::size_t kept_glyphs = (std::size_t{4} << 20) / sizeof(ExtractedGlyph);
  // The capacity is tested rather than the size, because it is the memory held that counts. A
  // larger list is freed with the device, and the next page starts afresh.
  if (scratch != nullptr && device.glyphs.capacity() <= kept_glyphs) {
    device.glyphs.clear();
    scratch->glyphs = std::move(device.glyphs);
  }
  if (scratch != nullptr) {
    std::vector<LayoutSpan>& spans = scratch->layout->spans;
    spans.clear();
    if (spans.capacity() > kept_glyphs) spans = {};
  }
  return out;
}

// Defaulted here, where CodeTexts is a complete type, as destroying or replacing the pointer that
// owns it requires.
GlyphScratch::GlyphScratch() = default;
GlyphScratch::~GlyphScratch() = default;
GlyphScratch::GlyphScratch(GlyphScratch&&) noexcept = default;
GlyphScratch& GlyphScratch::operator=(GlyphScratch&&) noexcept = default;

// Rethrows the stored exception to learn its type and copies its message out before the exception
// is released. A null pointer, a null string or another type gives the fixed text.
std::string crash_message(const std::exception_ptr& payload) {
  try {
    if (payload) std::rethrow_exception(payload);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s != nullptr ? std::string(s) : std::string("unknown panic");
  } catch (...) {
  }
  return "unknown panic";
}

}  // namespace varnosta::render::text
