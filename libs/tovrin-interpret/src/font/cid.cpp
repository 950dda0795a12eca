/*
 * Turns a PDF Type 0 font dictionary into a CidFont and then answers questions about single
 * character codes: glyph, outline and advance. load_cid_font runs first and fills the whole
 * object: encoding CMap, collection, program (embedded or substituted), metrics, then Unicode
 * maps. After that a code goes through cid_of_code to a CID, and the CID leads to a glyph through
 * cid_code_to_glyph and to metrics through the interval tables. A substituted program numbers its
 * glyphs in its own way, so for it the path goes through Unicode or glyph names where it can. The
 * query functions take the font as const; the one part built later is the collection's Unicode
 * map, behind a once flag.
 */
#include "font/font_cache.hpp"
#include "font/true_type.hpp"

#include "tovrin-interpret/bezier.hpp"
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/font_dict.hpp"
#include "tovrin-interpret/glyph_names.hpp"

#include "tovrin-syntax/dict_values.hpp"
#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <mutex>

namespace tovrin::interpret {

// A Unicode map that is parsed on first use. load_cid_font sets name, resolver and bytes before
// the font is handed out; parsed is written inside the once call of force_collection_unicode and
// must be read through that function, or a reader could see it half set.
struct CidFont::LazyCMap {
  std::once_flag once;
  cmap::CMapName name;
  cmap::CMapResolver resolver;
  std::optional<cmap::CMapBytes> bytes;
  std::shared_ptr<const cmap::CMap> parsed;
};

namespace {

using syntax::SyntaxArray;
using syntax::SyntaxDict;
using syntax::SyntaxObject;

// CIDs run from 0 to 65535. The tables indexed by CID or glyph id are allocated with this many
// entries, which is why lookups elsewhere may index them with `& 0xFFFF` and no further check.
constexpr std::uint32_t cid_limit = 65536;

// What FreeType says of program bytes: whether they open, and whether as an
// sfnt face. CID-keyed CFF data is read by our own CFF reader.
struct ProgramProbe {
  bool opens = false;
  bool sfnt = false;
};

// Opens the bytes with a FreeType library of its own, so no FreeType state is shared between
// calls. FreeType reads memory faces in place, so the bytes must stay alive until FT_Done_Face,
// and the face is released before its library. When either FreeType call fails, both flags stay
// false and the caller treats the data as not sfnt.
ProgramProbe probe_program(std::span<const std::uint8_t> bytes) {
  ProgramProbe probe;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return probe;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0) {
    probe.opens = true;
    probe.sfnt = FT_IS_SFNT(face);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return probe;
}

// An embedded stream is parsed directly; a name is either one of the two identity maps, which need
// no resolver, or a predefined CMap, which does. name_out receives the stream's own CMap name or
// the Encoding name, and it can be set even when the result is none.
std::optional<cmap::CMap> encoding_cmap(const SyntaxDict& type0, const cmap::CMapResolver& resolver,
                                        std::string& name_out) {
  auto object = syntax::syntax_dict_get_typed<SyntaxObject>(type0, "Encoding");
  if (!object) return std::nullopt;
  if (const auto* stream = object->as_stream()) {
    auto bytes = syntax::syntax_stream_decoded_bytes(*stream);
    if (!bytes) return std::nullopt;
    auto parsed = cmap::parse_cmap(bytes->view(), resolver, 0);
    if (parsed && parsed->name) name_out.assign(parsed->name->begin(), parsed->name->end());
    return parsed;
  }
  const auto* name = object->as_name();
  if (!name) return std::nullopt;
  name_out = std::string(name->text());
  if (name->text() == "Identity-H") return cmap::identity_cmap(cmap::WritingMode::Horizontal);
  if (name->text() == "Identity-V") return cmap::identity_cmap(cmap::WritingMode::Vertical);
  const cmap::CMapName id = cmap::predefined_cmap_id(name->text());
  if (!resolver) return std::nullopt;
  // A predefined CMap the resolver already holds parsed is taken as the
  // parent of an empty map, so nothing is parsed or copied per font.
  if (auto shared = resolver->parsed(id, 0)) {
    cmap::CMap wrapper;
    wrapper.writing_mode = shared->writing_mode;
    wrapper.system_info = shared->system_info;
    wrapper.name = shared->name;
    // Lookups reach the shared map through this link. The move comes last because the lines above
    // still read from `shared`.
    wrapper.parent = std::move(shared);
    return wrapper;
  }
  const auto bytes = resolver->bytes(id);
  if (!bytes) return std::nullopt;
  return cmap::parse_cmap(bytes->bytes, resolver, 0);
}

// The next element of an array, references resolved.
std::optional<SyntaxObject> next_element(syntax::SyntaxArrayIter& iter) {
  return syntax::syntax_array_next_typed<SyntaxObject>(iter);
}

// W (one value per CID) or W2 (three): entries in array order, up to the
// first malformed one.
template <class T, std::size_t N>
std::vector<typename CidIntervals<T>::Interval> metric_entries(const SyntaxArray& array, T (*make)(const float*)) {
  std::vector<typename CidIntervals<T>::Interval> out;
  syntax::SyntaxArrayIter iter(array);
  for (;;) {
    auto first = next_element(iter);
    if (!first) break;
    const auto* c = first->as_number();
    if (!c || !c->is_integer() || c->integer() < 0) break;
    const std::int64_t start = c->integer();
    auto second = next_element(iter);
    if (!second) break;
    if (const auto* list = second->as_array()) {
      // The form `c [v1 v2 ...]` gives consecutive CIDs one value group each: `10 [500 600]`
      // yields 10 to 10 with 500 and 11 to 11 with 600. For W2 the groups have three numbers, and
      // an incomplete group at the end is dropped.
      const std::vector<float> values = syntax::syntax_array_collect_numbers(*list);
      std::int64_t cid = start;
      for (std::size_t i = 0; i + N <= values.size() && cid < cid_limit; i += N, ++cid) {
        out.push_back({static_cast<std::uint32_t>(cid), static_cast<std::uint32_t>(cid), make(values.data() + i)});
      }
      continue;
    }
    const auto* last = second->as_number();
    if (!last || !last->is_integer()) break;
    // The form `first last v` gives one group to a whole range. All N numbers must be present
    // before anything is stored, so an array cut short adds no entry with unset values.
    float values[N];
    bool complete = true;
    for (std::size_t i = 0; i < N; ++i) {
      auto v = next_element(iter);
      if (!v || !v->as_number()) {
        complete = false;
        break;
      }
      values[i] = static_cast<float>(v->as_number()->as_double());
    }
    if (!complete) break;
    // The end is clamped to 65535 so both casts below fit. A range that is reversed, or that
    // starts above 65535, fails the test and is skipped without ending the loop.
    const std::int64_t end = std::min<std::int64_t>(last->integer(), cid_limit - 1);
    if (start <= end) out.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), make(values)});
  }
  return out;
}

float one_width(const float* v) { return v[0]; }
VerticalMetrics one_metric(const float* v) { return {v[0], v[1], v[2]}; }

// Without a decodable CIDToGIDMap stream, as when the entry is a name, the map is returned as
// constructed. Otherwise both directions are filled, with -1 for entries that the stream doesn't
// set.
CidToGidMap read_cid_to_gid(const SyntaxDict& descendant) {
  CidToGidMap map;
  auto stream = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(descendant, "CIDToGIDMap");
  if (!stream) return map;
  auto bytes = syntax::syntax_stream_decoded_bytes(*stream);
  if (!bytes) return map;
  const auto view = bytes->view();
  map.identity = false;
  map.cid_to_gid.assign(cid_limit, -1);
  map.gid_to_cid.assign(cid_limit, -1);
  // Each CID takes two bytes, high byte first: bytes 00 05 at offset 6 map CID 3 to glyph 5. A
  // lone last byte is ignored. When several CIDs share a glyph, gid_to_cid keeps the last one.
  for (std::size_t i = 0; i + 1 < view.size(); i += 2) {
    const auto cid = static_cast<std::int32_t>((i / 2) % cid_limit);
    const std::int32_t gid = (view[i] << 8) | view[i + 1];
    map.cid_to_gid[static_cast<std::size_t>(cid)] = gid;
    map.gid_to_cid[static_cast<std::size_t>(gid)] = cid;
  }
  return map;
}

bool is_cjk(const std::optional<cmap::CidSystemInfo>& info) {
  if (!info) return false;
  using cmap::Collection;
  return info->collection == Collection::AdobeJapan1 || info->collection == Collection::AdobeGB1 ||
         info->collection == Collection::AdobeCNS1 || info->collection == Collection::AdobeKorea1;
}

// Gives the index under which load_cid_font asks the resolver for a collection's Unicode map. The
// four cases match those of is_cjk, which guards that call; a collection added to one function has
// to be added to the other.
std::uint8_t collection_cmap_index(cmap::Collection c) {
  switch (c) {
    case cmap::Collection::AdobeJapan1: return 10;
    case cmap::Collection::AdobeGB1: return 9;
    case cmap::Collection::AdobeCNS1: return 8;
    case cmap::Collection::AdobeKorea1: return 11;
    default: return cmap::CMapName::other;
  }
}

// Folds ASCII letters only and doesn't depend on the locale; other bytes must match exactly.
bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
         });
}

std::string_view without_mt(std::string_view s) {
  if (s.size() >= 2 && iequal(s.substr(s.size() - 2), "mt")) s.remove_suffix(2);
  return s;
}

// A plain Arial or Times New Roman face by its BaseFont.
bool names_standard_face(std::string_view base_font) {
  base_font = strip_subset_tag(base_font);
  // The name splits at the first comma, hyphen or space, and later separators are dropped from the
  // style. "TimesNewRomanPS-BoldItalicMT" becomes family "TimesNewRomanPS" and style "BoldItalic"
  // and is accepted; "ArialMT" has no style and is accepted; "Arial-Black" is refused for its
  // style.
  const std::size_t cut = base_font.find_first_of(",- ");
  std::string_view family = base_font.substr(0, cut);
  std::string style;
  if (cut != std::string_view::npos) {
    for (char c : base_font.substr(cut)) {
      if (c != ',' && c != '-' && c != ' ') style.push_back(c);
    }
  }
  family = without_mt(family);
  const std::string_view s = without_mt(style);
  const bool family_ok = iequal(family, "Arial") || iequal(family, "TimesNewRoman") || iequal(family, "TimesNewRomanPS");
  const bool style_ok = s.empty() || iequal(s, "Regular") || iequal(s, "Bold") || iequal(s, "Italic") ||
                        iequal(s, "BoldItalic");
  return family_ok && style_ok;
}

// Reduces a mapping to one character. A two-character string counts if its second character is a
// variation selector (U+FE00 to U+FE0F or U+E0100 to U+E01EF), which is passed back separately;
// other strings, such as the two letters of a ligature, give none.
std::optional<char32_t> scalar_of(const cmap::UnicodeMapping& m, std::optional<char32_t>& selector) {
  selector.reset();
  if (const char32_t* c = std::get_if<char32_t>(&m)) return *c;
  if (const std::u32string* s = std::get_if<std::u32string>(&m); s && s->size() == 2) {
    const char32_t v = (*s)[1];
    if ((v >= 0xFE00 && v <= 0xFE0F) || (v >= 0xE0100 && v <= 0xE01EF)) {
      selector = v;
      return (*s)[0];
    }
  }
  return std::nullopt;
}

// The Unicode of a substituted font's code (or CID) through its map.
std::optional<char32_t> substitute_unicode(const CidFont& font, std::uint32_t key, std::optional<char32_t>& selector) {
  // The caller must have checked that to_unicode is set. `key` is a code or a CID, depending on
  // how the map is keyed.
  const cmap::CMap& map = *font.to_unicode;
  const cmap::UnicodeMapping m = cmap::cmap_lookup_unicode(map, key, true);
  // Any mapping found here is final, even if scalar_of can't reduce it to one character. Only a
  // key with no mapping at all goes on to the CID ranges below, whose result is read as a code
  // point if it is one: surrogates and values above 0x10FFFF are passed over.
  if (!std::holds_alternative<std::monostate>(m)) return scalar_of(m, selector);
  for (std::uint8_t length = 1; length <= 4; ++length) {
    const cmap::CidLookup hit = cmap::cmap_lookup(map, key, length);
    if (hit.found && hit.cid <= 0x10FFFF && (hit.cid < 0xD800 || hit.cid > 0xDFFF)) return hit.cid;
  }
  return std::nullopt;
}

// Searches only the Unicode subtables: platform 3 (Windows) with encoding 1 or 10, and platform 0.
// Records are tried in list order, and glyph 0 counts as a miss so that a later subtable can still
// supply the character.
std::optional<std::uint32_t> unicode_glyph(const std::vector<SfntCmapRecord>& records, char32_t c) {
  for (const SfntCmapRecord& r : records) {
    if (!(r.platform == 3 && (r.encoding == 1 || r.encoding == 10)) && r.platform != 0) continue;
    if (const auto g = sfnt_cmap_lookup(r, c); g && *g != 0) return g;
  }
  return std::nullopt;
}

}  // namespace

template <class T>
const T* CidIntervals<T>::find(std::uint32_t cid) const {
  // Relies on the intervals being sorted and disjoint, as from_entries leaves them. With 1-3, 4-6
  // and 7-10, CID 5 makes upper_bound stop at 7, and one step back gives 4-6. The end check then
  // catches CIDs that lie in a gap.
  auto it = std::upper_bound(intervals.begin(), intervals.end(), cid,
                             [](std::uint32_t c, const Interval& i) { return c < i.first; });
  if (it == intervals.begin()) return nullptr;
  --it;
  return cid <= it->last ? &it->value : nullptr;
}

template <class T>
CidIntervals<T> CidIntervals<T>::from_entries(std::vector<Interval> entries) {
  // From the last entry back, each entry fills only what later ones left
  // open; `covered` holds merged covered spans (first to last).
  CidIntervals out;
  std::map<std::uint32_t, std::uint32_t> covered;
  // Later entries win where ranges overlap. With 1-10 as A followed by 4-6 as B, B is stored first
  // and covers 4-6; A then fills 1-3 and 7-10, and the covered spans merge into 1-10.
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    std::uint32_t from = e->first;
    const std::uint32_t to = e->last;
    // upper_bound finds the first span starting after `from`, so the span before it has to be
    // looked at too: it may start earlier and still reach over `from`.
    auto it = covered.upper_bound(from);
    if (it != covered.begin()) {
      auto prev = std::prev(it);
      if (prev->second >= from) it = prev;
    }
    std::uint32_t merged_first = from;
    std::uint32_t merged_last = to;
    bool open = true;
    // Each pass stores the gap before a covered span, moves `from` past that span and absorbs the
    // span into the merged one. `open` turns false when a span reaches `to`, so the tail isn't
    // stored a second time.
    while (it != covered.end() && it->first <= to) {
      if (it->first > from) out.intervals.push_back({from, it->first - 1, e->value});
      if (it->second >= to) open = false;
      from = it->second >= to ? to : it->second + 1;
      merged_first = std::min(merged_first, it->first);
      merged_last = std::max(merged_last, it->second);
      it = covered.erase(it);
    }
    if (open && from <= to) out.intervals.push_back({from, to, e->value});
    covered[merged_first] = merged_last;
  }
  // Pieces were added from the last entry back, so they need sorting before find can search them
  // by halves.
  std::sort(out.intervals.begin(), out.intervals.end(),
            [](const Interval& a, const Interval& b) { return a.first < b.first; });
  return out;
}

// The member templates are defined in this source file, so other files can link only to the
// instances named here. A new value type needs its own line.
template struct CidIntervals<float>;
template struct CidIntervals<VerticalMetrics>;

// The code arrives without its byte length, so lengths 1 to 4 are tried in turn and the shortest
// one that maps wins.
std::optional<std::uint32_t> cid_of_code(const CidFont& font, std::uint32_t code) {
  for (std::uint8_t length = 1; length <= 4; ++length) {
    const cmap::CidLookup hit = cmap::cmap_lookup(font.cmap, code, length);
    if (hit.found) return hit.cid;
  }
  return std::nullopt;
}

const cmap::CMap* force_collection_unicode(const CidFont& font) {
  CidFont::LazyCMap* lazy = font.collection_unicode.get();
  if (!lazy) return nullptr;
  // Concurrent callers wait here until one has done the work. A map already parsed by the resolver
  // is preferred to parsing the bytes. A failed parse leaves null, which later calls return
  // without trying again. The returned pointer is owned by the font's lazy entry, so it must not
  // outlive it.
  std::call_once(lazy->once, [lazy] {
    if (lazy->resolver) lazy->parsed = lazy->resolver->parsed(lazy->name, 0);
    if (!lazy->parsed && lazy->bytes) {
      if (auto m = cmap::parse_cmap(lazy->bytes->bytes, lazy->resolver, 0)) {
        lazy->parsed = std::make_shared<const cmap::CMap>(std::move(*m));
      }
    }
  });
  return lazy->parsed.get();
}

std::uint32_t map_cid_to_gid(const CidFont& font, std::uint32_t cid) {
  if (font.cid_to_gid.identity) return cid & 0xFFFF;
  const std::int32_t g = font.cid_to_gid.cid_to_gid[cid & 0xFFFF];
  return g < 0 ? 0 : static_cast<std::uint32_t>(g);
}

// Tries the most specific route first: Unicode for a substituted font, then standard glyph names,
// then the numbering of the program itself. The order matters, because the routes at the end read
// the CID as a glyph number, which says little about a replacement font. The result 0 stands for
// no glyph.
std::uint32_t cid_code_to_glyph(const CidFont& font, std::uint32_t code) {
  const auto cid = cid_of_code(font, code);
  if (!cid) return 0;
  const ProgramFormat format = font.program->format();
  if (font.substituted && font.to_unicode) {
    std::optional<char32_t> selector;
    const auto c = substitute_unicode(font, font.unicode_by_cid ? *cid : code, selector);
    if (c) {
      if (format == ProgramFormat::Sfnt) {
        static const std::vector<SfntCmapRecord> none;
        const auto& list = font.sfnt_cmap ? *font.sfnt_cmap : none;
        std::optional<std::uint32_t> g;
        // The plain glyph is passed along for the variation lookup to use, and the next line falls
        // back to it when the lookup finds nothing. An unsupported selector therefore doesn't lose
        // its base character.
        if (selector) g = sfnt_variation_lookup(list, *c, *selector, unicode_glyph(list, *c));
        if (!g || *g == 0) g = unicode_glyph(list, *c);
        // No-break, fixed-width and ideographic spaces missing from the replacement take the glyph
        // of U+0020, so they don't end up as glyph 0, which fonts often draw as a box.
        const bool space_like = *c == 0xA0 || *c == 0x202F || *c == 0x205F || *c == 0x3000 ||
                                (*c >= 0x2000 && *c <= 0x200A);
        if ((!g || *g == 0) && space_like) g = unicode_glyph(list, 0x20);
        if (g && *g != 0) return *g;
      } else if (format == ProgramFormat::Cff) {
        if (const auto name = glyph_name_for_unicode(*c)) {
          if (const auto g = font.program->glyph_by_name(*name)) return *g;
        }
        // A soft hyphen without a glyph of its own is drawn with the ordinary hyphen.
        if (*c == 0xAD) {
          if (const auto g = font.program->glyph_by_name("hyphen")) return *g;
        }
      }
    }
  }
  // Here the CID leads to a glyph number of the absent TrueType font, which means nothing in the
  // replacement's order. The number is turned into a name by the standard Macintosh order, for
  // example 36 into "A", and the name is looked up in the replacement. That order has 258 names,
  // hence the limit of 257.
  if (font.standard_glyph_names && format == ProgramFormat::Cff && !font.cid_keyed && *cid < cid_limit) {
    const std::uint32_t g = map_cid_to_gid(font, *cid);
    if (g <= 257) {
      std::string_view name = *mac_glyph_name(g);
      if (name == "nonmarkingreturn" || name == "nonbreakingspace" || name == ".null") name = "space";
      return font.program->glyph_by_name(name).value_or(0);
    }
  }
  // A CID of a CJK collection can't serve as a glyph number in a replacement that isn't CID-keyed,
  // so it gives no glyph rather than an unrelated one.
  if (font.substituted && font.cjk_collection && !(format == ProgramFormat::Cff && font.cid_keyed)) return 0;
  if (format == ProgramFormat::Type1) return *cid;
  if (format == ProgramFormat::Cff && font.cid_keyed) {
    if (font.cid_to_gid.identity) {
      // The charset table stays empty until an embedded CID-keyed program fills it, so the size
      // check covers that case as well as a CID beyond its end.
      if (*cid >= font.charset_glyph_of_cid.size()) return 0;
      const std::int32_t g = font.charset_glyph_of_cid[*cid];
      return g < 0 ? 0 : static_cast<std::uint32_t>(g);
    }
    const std::int32_t back = font.cid_to_gid.gid_to_cid[*cid & 0xFFFF];
    return back < 0 ? (*cid & 0xFFFF) : static_cast<std::uint32_t>(back);
  }
  return map_cid_to_gid(font, *cid);
}

InterpPath cid_glyph_outline(const CidFont& font, std::uint32_t glyph, std::uint32_t code) {
  InterpPath path = font.program->outline(glyph);
  if (!font.substituted || font.program->format() != ProgramFormat::Sfnt) return path;
  const auto a = font.program->advance(glyph);
  const auto cid = cid_of_code(font, code);
  const float* w = cid ? font.widths.find(*cid) : nullptr;
  // Only a width given explicitly in W stretches the outline; the default width doesn't. With a
  // program advance of 500 and a W of 600, sx is 1.2 and heights stay as they are. The zero test
  // keeps the division below defined.
  if (!a || !w || *a == 0 || *a == *w) return path;
  const double sx = *w / *a;
  return transform_path(path, Matrix{sx, 0, 0, 1, 0, 0});
}

float cid_width(const CidFont& font, std::uint32_t cid) {
  const float* w = font.widths.find(cid);
  return w ? *w : font.dw;
}

std::pair<double, double> cid_glyph_advance(const CidFont& font, std::uint32_t code) {
  // A code without a CID takes the metrics of CID 0. Vertical fonts advance along y by w1 and
  // horizontal ones along x by the width.
  const std::uint32_t cid = cid_of_code(font, code).value_or(0);
  if (!font.vertical) return {cid_width(font, cid), 0};
  const VerticalMetrics* m = font.vertical_metrics.find(cid);
  return {0, m ? m->w1 : font.dw2_w1};
}

// Returns null if the Encoding can't be read, there is no descendant dictionary, or neither an
// embedded nor a replacement program opens. The collection has to be settled before the program,
// because the font query uses it, and `substituted` before the Unicode maps and glyph names, which
// depend on it.
std::shared_ptr<CidFont> load_cid_font(const InterpContext& context, const SyntaxDict& type0) {
  const InterpSettings& settings = context.settings();
  const cmap::CMapResolver resolver = cmap_resolver_of(settings);
  auto font = std::make_shared<CidFont>();
  auto encoding = encoding_cmap(type0, resolver, font->cmap_name);
  if (!encoding) return nullptr;
  font->cmap = std::move(*encoding);
  const auto descendants = syntax::syntax_dict_get_typed<SyntaxArray>(type0, "DescendantFonts");
  if (!descendants) return nullptr;
  syntax::SyntaxArrayIter iter(*descendants);
  const auto first = next_element(iter);
  if (!first || !first->as_dict()) return nullptr;
  const SyntaxDict descendant = *first->as_dict();
  const auto descriptor = syntax::syntax_dict_get_typed<SyntaxDict>(descendant, "FontDescriptor");
  const SyntaxDict* desc = descriptor ? &*descriptor : nullptr;

  // The collection: the CMap's own unless it is Adobe-Identity, else the
  // descendant's CIDSystemInfo.
  const cmap::CMap* with_info = &font->cmap;
  while (with_info && !with_info->system_info) with_info = with_info->parent.get();
  if (with_info && with_info->system_info->collection != cmap::Collection::AdobeIdentity) {
    font->collection = with_info->system_info;
  } else if (auto info = syntax::syntax_dict_get_typed<SyntaxDict>(descendant, "CIDSystemInfo")) {
    const auto registry = syntax::syntax_dict_get_typed<syntax::SyntaxString>(*info, "Registry");
    const auto ordering = syntax::syntax_dict_get_typed<syntax::SyntaxString>(*info, "Ordering");
    if (registry && ordering) {
      const auto supplement = syntax::syntax_dict_get_typed<syntax::SyntaxNumber>(*info, "Supplement");
      // The clamp comes before the narrowing cast, so a huge Supplement becomes the nearest 32-bit
      // limit. A missing or non-integer one counts as 0.
      const std::int32_t s = supplement && supplement->is_integer()
                                 ? static_cast<std::int32_t>(std::clamp<std::int64_t>(supplement->integer(), INT32_MIN,
                                                                                      INT32_MAX))
                                 : 0;
      font->collection = cmap::cid_system_info_from(registry->bytes.bytes(), ordering->bytes.bytes(), s);
    }
  }
  font->cjk_collection = is_cjk(font->collection);

  // The embedded program: FontFile2, FontFile3, then FontFile.
  if (desc) {
    // The first key that holds a stream decides. If that stream fails to decode or open, the other
    // keys aren't tried and a replacement is looked up below. The key doesn't tell the format: the
    // probe picks sfnt by content, and other data is tried as CFF, then as Type 1.
    for (const char* key : {"FontFile2", "FontFile3", "FontFile"}) {
      auto stream = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(*desc, key);
      if (!stream) continue;
      auto bytes = detail::decoded_program(*stream);
      if (!bytes) break;
      const FontData data = FontData::owned(std::move(*bytes));
      const ProgramProbe probe = probe_program(data.bytes());
      if (probe.sfnt) {
        font->program = open_opentype_program(data, 0);
      } else {
        font->program = open_cff_program(data);
        if (font->program) {
          font->cid_keyed = font->program->cid_keyed();
          if (font->cid_keyed) {
            // The first glyph the charset gives a CID keeps it.
            font->charset_glyph_of_cid.assign(cid_limit, -1);
            for (const auto& [glyph, cid] : font->program->charset()) {
              if (cid < cid_limit && font->charset_glyph_of_cid[cid] < 0) {
                font->charset_glyph_of_cid[cid] = static_cast<std::int32_t>(glyph);
              }
            }
          }
        } else {
          font->program = open_type1_program(data);
        }
      }
      break;
    }
  }
  if (!font->program) {
    const auto [index, strength] = standard_font_by_name(type0, desc);
    FontQuery query;
    // A match with a standard font is asked for by index alone. Only without one does the query
    // describe the style, weight and collection for a closer choice.
    if (strength != MatchStrength::None) {
      query.standard_index = index;
    } else {
      const FontDescription d = describe_font(type0, desc);
      query.fixed_pitch = d.monospaced;
      query.serif = d.serif;
      query.italic = d.italic;
      query.bold = d.bold;
      query.base_font = d.name;
      query.collection = font->collection;
      query.weight = d.weight;
    }
    const auto answer = resolve_font_program(settings, query);
    if (!answer) return nullptr;
    font->program = detail::open_resolved_program(&context, answer->bytes, answer->face_index);
    if (!font->program) return nullptr;
    font->substituted = true;
  }

  if (const auto dw = syntax::syntax_dict_get_typed<syntax::SyntaxNumber>(descendant, "DW")) {
    font->dw = static_cast<float>(dw->as_double());
  }
  // The pair is the vertical origin and the advance, so [880 -1000] sets dw2_vy to 880 and dw2_w1
  // to -1000. Without the entry the initial values stay.
  if (const auto dw2 = syntax::syntax_dict_get_numbers<2>(descendant, "DW2")) {
    font->dw2_vy = (*dw2)[0];
    font->dw2_w1 = (*dw2)[1];
  }
  if (const auto w = syntax::syntax_dict_get_typed<SyntaxArray>(descendant, "W")) {
    font->widths = CidIntervals<float>::from_entries(metric_entries<float, 1>(*w, &one_width));
  }
  if (const auto w2 = syntax::syntax_dict_get_typed<SyntaxArray>(descendant, "W2")) {
    font->vertical_metrics =
        CidIntervals<VerticalMetrics>::from_entries(metric_entries<VerticalMetrics, 3>(*w2, &one_metric));
  }
  font->cid_to_gid = read_cid_to_gid(descendant);
  font->key = font_cache_key(type0);
  font->to_unicode = read_to_unicode(type0, resolver);
  if (const auto name = syntax::syntax_dict_get_typed<syntax::SyntaxName>(type0, "ToUnicode")) {
    font->to_unicode_names_identity = name->text() == "Identity-H" || name->text() == "Identity-V";
  }

  if (font->cjk_collection && resolver) {
    const cmap::CMapName name{collection_cmap_index(font->collection->collection), {}};
    auto bytes = resolver->bytes(name);
    auto shared = resolver->parsed(name, 0);
    if (bytes || shared) {
      // A substituted font without ToUnicode needs this map for choosing glyphs, so it is set up
      // now. The map is keyed by CID, and unicode_by_cid tells cid_code_to_glyph to look up the
      // CID instead of the code. Other fonts get the map lazily, as many may never ask for it.
      if (font->substituted && !font->to_unicode) {
        if (shared) {
          cmap::CMap wrapper;
          wrapper.parent = std::move(shared);
          font->to_unicode = std::move(wrapper);
          font->unicode_by_cid = true;
        } else if (auto parsed = cmap::parse_cmap(bytes->bytes, resolver, 0)) {
          font->to_unicode = std::move(*parsed);
          font->unicode_by_cid = true;
        }
      } else {
        auto lazy = std::make_shared<CidFont::LazyCMap>();
        lazy->name = name;
        lazy->resolver = resolver;
        lazy->bytes = std::move(bytes);
        font->collection_unicode = std::move(lazy);
      }
    }
  }
  if (const auto base = syntax::syntax_dict_get_typed<syntax::SyntaxName>(type0, "BaseFont")) {
    font->base_font = std::string(strip_subset_tag(base->text()));
  }
  const auto subtype = syntax::syntax_dict_get_typed<syntax::SyntaxName>(descendant, "Subtype");
  // Applies only to CIDFontType2, whose CIDs select TrueType glyph numbers. CJK fonts are left out
  // since they go through their collection's Unicode map.
  if (font->substituted && !font->cjk_collection && subtype && subtype->text() == "CIDFontType2") {
    if (const auto base = syntax::syntax_dict_get_typed<syntax::SyntaxName>(descendant, "BaseFont")) {
      font->standard_glyph_names = names_standard_face(base->text());
    }
  }
  font->flags = font_flags_of(desc);
  // The nearest map in the parent chain that states a writing mode decides. If none does, the loop
  // stops at the root and the font counts as horizontal.
  const cmap::CMap* with_mode = &font->cmap;
  while (with_mode->writing_mode == cmap::WritingMode::NotGiven && with_mode->parent) with_mode = with_mode->parent.get();
  font->vertical = with_mode->writing_mode == cmap::WritingMode::Vertical;
  if (font->program->format() == ProgramFormat::Sfnt) font->sfnt_cmap = read_sfnt_cmap(font->program->data().bytes());
  return font;
}

}  // namespace tovrin::interpret
