/*
 * Embeds a complete font file in a PDF document as a composite font with two-byte codes. A list of
 * mappings, each a text with its glyph, sets the codes: the first mapping is code 1, the next code
 * 2. One pass over that list builds the glyph map, the widths and the text map; then an existing
 * font is reused if one matches, or the new objects are written from the inside out. TrueType and
 * CFF programs differ in where code becomes glyph: a CIDToGIDMap for the first, an embedded CMap
 * for the second. The second entry point builds the list from the font's own character map.
 */
#include "fonts/font_embedding.hpp"

#include "base/utf8.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/sfnt_font.hpp"
#include "pdf/filters.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>

namespace varnosta::fonts {
namespace {

// A list of this length is refused, so the highest code is 65534 (FFFE) and fits in four hex
// digits.
constexpr std::size_t max_mappings = 65535;
// Counted in UTF-8 bytes, per mapping.
constexpr std::size_t max_mapping_text = 4096;
// CMap syntax allows at most 100 entries in one begin/end block.
constexpr std::size_t group_size = 100;

constexpr std::string_view cmap_head =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n";
constexpr std::string_view cmap_tail =
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

// Opens a CMap up to the end of its code space; the caller appends the mapping blocks and then
// cmap_tail. Type 1 maps codes to CIDs, type 2 maps codes to Unicode text.
std::string cmap_start(std::string_view name, int type) {
  return fmt::format("{}/CMapName /{} def\n/CMapType {} def\n1 begincodespacerange\n"
                     "<0000> <FFFF>\nendcodespacerange\n",
                     cmap_head, name, type);
}

// Keeps ASCII letters, digits, '-' and '_', so "Noto Sans JP" becomes "NotoSansJP". A name with
// none of these characters gives no result, and embedding then fails. The limit of 128 applies to
// what is left, not to the input.
std::optional<std::string> clean_family_name(std::string_view family) {
  std::string out;
  for (char c : family) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      out.push_back(c);
    }
  }
  if (out.empty() || out.size() > 128) return std::nullopt;
  return out;
}

// Values in font units; embed_font scales them to 1000 per em. Descent is negative below the
// baseline.
struct VerticalMetrics {
  double ascent = 0;
  double descent = 0;
  std::optional<double> cap_height;
};

// Sources in order: the typographic OS/2 values if the font asks for them, otherwise hhea; when
// both numbers are still 0, the typographic values, and last the Windows ones. A field past the
// end of a table reads as 0 and so falls through to the next source.
VerticalMetrics vertical_metrics(const SfntFont& font) {
  VerticalMetrics m;
  const auto os2 = font.table(tag_of("OS/2"));
  const auto hhea = font.table(tag_of("hhea"));
  // The cast through int16_t restores the sign: 0xFF38 reads as -200, not 65336.
  const auto s16 = [](std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<double>(static_cast<std::int16_t>(read_u16(d, at).value_or(0)));
  };
  // Bit 7 of fsSelection, by which a font asks for its typographic metrics.
  const bool typo = os2 && (read_u16(*os2, 62).value_or(0) & 0x80) != 0;
  if (typo) {
    m.ascent = s16(*os2, 68);
    m.descent = s16(*os2, 70);
  } else if (hhea) {
    m.ascent = s16(*hhea, 4);
    m.descent = s16(*hhea, 6);
  }
  if (m.ascent == 0 && m.descent == 0 && os2) {
    const double typo_ascent = s16(*os2, 68);
    const double typo_descent = s16(*os2, 70);
    if (typo_ascent != 0 || typo_descent != 0) {
      m.ascent = typo_ascent;
      m.descent = typo_descent;
    } else {
      m.ascent = read_u16(*os2, 74).value_or(0);
      // The Windows descent is stored as a positive distance below the baseline, so it is negated
      // to match the other sources.
      m.descent = -static_cast<double>(read_u16(*os2, 76).value_or(0));
    }
  }
  // The cap height exists from table version 2 on, and its two bytes at offset 88 need a table of
  // at least 90 bytes.
  if (os2 && read_u16(*os2, 0).value_or(0) >= 2 && os2->size() >= 90) m.cap_height = s16(*os2, 88);
  return m;
}

pdf::CosObject real(double v) { return pdf::CosObject::real(v); }
pdf::CosObject ref(pdf::CosObjectId id) { return pdf::CosObject::reference(id.number, id.generation); }

pdf::CosStream text_stream(std::string_view text) {
  return pdf::new_stream({}, pdf::ByteBuffer(text.begin(), text.end()));
}

}  // namespace

FontMapping font_mapping_for_char(char32_t c, std::uint32_t glyph) {
  FontMapping m;
  base::append_utf8(m.text, c);
  m.glyph = glyph;
  return m;
}

// Returns the resource name under which the font can be selected. Text shown with it must use the
// code i + 1 for mappings[i], so the caller has to keep the order of its list. Two mappings may
// share a glyph: each still gets its own code, and with it its own text for copying and searching.
std::expected<std::string, std::string> embed_font(pdf::CosDocument& document,
                                                   pdf::CosDictionary& font_resources,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::string_view family,
                                                   std::span<const FontMapping> mappings) {
  if (auto message = check_font_for_embedding(bytes)) return std::unexpected(*message);
  if (mappings.size() >= max_mappings) {
    return std::unexpected(std::string("shaped font mapping exceeds its budget"));
  }
  for (const FontMapping& m : mappings) {
    if (m.text.size() > max_mapping_text) {
      return std::unexpected(std::string("shaped font mapping exceeds its budget"));
    }
  }
  const auto font = SfntFont::parse(bytes);
  if (!font) return std::unexpected(font.error());
  const bool truetype = font->has_table(tag_of("glyf"));
  // Cannot divide by zero, since the check above refuses a font with 0 units per em. With 2048
  // units per em, an advance of 1024 becomes 500.
  const double s = 1000.0 / font->units_per_em();
  const std::uint32_t glyph_count = font->glyph_count();

  std::string glyphs_cmap = cmap_start("VNGlyphs", 1);
  std::string unicode_cmap = cmap_start("VNUnicode", 2);
  // Starts with the entry of CID 0, which no mapping uses. Each CID takes two bytes, high byte
  // first, so CID 5 with glyph 0x0123 puts 01 23 at bytes 10 and 11.
  pdf::ByteBuffer cid_to_gid = {0, 0};
  pdf::CosArray widths;
  // Used for CFF programs, where the CID is the glyph number. The map keeps one width per glyph,
  // in ascending order, however many mappings share it.
  std::map<std::uint32_t, double> glyph_widths;
  for (std::size_t group = 0; group < mappings.size(); group += group_size) {
    const std::size_t n = std::min(group_size, mappings.size() - group);
    glyphs_cmap += fmt::format("{} begincidchar\n", n);
    unicode_cmap += fmt::format("{} beginbfchar\n", n);
    for (std::size_t i = group; i < group + n; ++i) {
      const FontMapping& m = mappings[i];
      // Codes start at 1 to leave 0 free; cid_to_gid and widths rely on this same numbering.
      const std::size_t code = i + 1;
      // Glyph numbers have to fit the two bytes pushed below.
      if (m.glyph >= 65536) return std::unexpected(std::string("font glyph limit"));
      if (m.glyph == 0 || m.glyph >= glyph_count) {
        return std::unexpected(std::string("font contains an unavailable shaped glyph"));
      }
      // A glyph without a readable advance gets width 0 and does not fail.
      const double width = font->advance(m.glyph).value_or(0) * s;
      if (!std::isfinite(width) || width < 0 || width > 16000) {
        return std::unexpected(std::string("font contains an invalid advance"));
      }
      cid_to_gid.push_back(static_cast<std::uint8_t>(m.glyph >> 8));
      cid_to_gid.push_back(static_cast<std::uint8_t>(m.glyph));
      widths.push_back(real(width));
      glyph_widths[m.glyph] = width;
      glyphs_cmap += fmt::format("<{:04X}> {}\n", code, m.glyph);
      unicode_cmap += fmt::format("<{:04X}> <{}>\n", code, utf16_hex(m.text));
    }
    glyphs_cmap += "endcidchar\n";
    unicode_cmap += "endbfchar\n";
  }
  glyphs_cmap += cmap_tail;
  unicode_cmap += cmap_tail;

  const auto name = clean_family_name(family);
  if (!name) return std::unexpected(std::string("the font family name is invalid"));

  FontProgramMatch match{bytes, {}, 0};
  // The map that ties codes to glyphs in this kind of font: the binary table for TrueType, the
  // CMap text for CFF. The spans point into cid_to_gid and glyphs_cmap, so neither may change
  // while this view is in use.
  const std::span<const std::uint8_t> glyph_map_data =
      truetype ? std::span<const std::uint8_t>(cid_to_gid)
               : std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(glyphs_cmap.data()),
                                               glyphs_cmap.size());
  // A font found here ends the call with its existing resource name, before any new object is
  // added. The maps must be complete by now, as they are part of what is passed for the search.
  if (auto reused = find_reusable_font(document, font_resources, *name, match, glyph_map_data,
                                       unicode_cmap)) {
    return *reused;
  }

  const VerticalMetrics metrics = vertical_metrics(*font);
  const auto box = font->bounding_box();
  // The last test that can fail, placed ahead of the first added object so that an error leaves no
  // orphans behind.
  if (!box || box->x_min > box->x_max || box->y_min > box->y_max) {
    return std::unexpected(std::string("font has no outline bounds"));
  }
  pdf::CosDictionary descriptor;
  pdf::dict_set(descriptor, "Type", pdf::new_name_object("FontDescriptor"));
  pdf::dict_set(descriptor, "FontName", pdf::new_name_object(*name));
  pdf::dict_set_string(descriptor, "FontFamily", pdf::CosString{std::string(family), false});
  pdf::dict_set(descriptor, "Flags", pdf::CosObject::integer(4));
  pdf::dict_set(descriptor, "ItalicAngle", real(font->italic_angle()));
  pdf::dict_set(descriptor, "Ascent", real(metrics.ascent * s));
  pdf::dict_set(descriptor, "Descent", real(metrics.descent * s));
  // Without a cap height in the font the ascent stands in for it.
  pdf::dict_set(descriptor, "CapHeight", real(metrics.cap_height.value_or(metrics.ascent) * s));
  pdf::dict_set(descriptor, "StemV", pdf::CosObject::integer(80));
  pdf::dict_set(descriptor, "FontBBox",
                pdf::CosObject::array({real(box->x_min * s), real(box->y_min * s),
                                       real(box->x_max * s), real(box->y_max * s)}));

  // From here on objects are written; nothing below fails.
  std::optional<pdf::CosObjectId> program = find_font_program(document, font_resources, match);
  // The same font file can serve several fonts with different mappings, so the program is looked
  // up apart from the font and written only when none is found.
  if (!program) {
    pdf::CosDictionary dict;
    // The length before compression, as the stream data itself is deflated.
    pdf::dict_set(dict, "Length1", pdf::CosObject::integer(static_cast<std::int64_t>(bytes.size())));
    // The stream holds the whole OpenType file and not a bare CFF table, which FontFile3 has to
    // state through its Subtype.
    if (!truetype) pdf::dict_set(dict, "Subtype", pdf::new_name_object("OpenType"));
    pdf::dict_set(dict, "VNFullFont", pdf::CosObject::boolean(true));
    program = pdf::add_new_object(document, pdf::CosObject::stream(pdf::new_flate_stream(dict, bytes)));
  }
  pdf::dict_set(descriptor, truetype ? "FontFile2" : "FontFile3", ref(*program));
  const pdf::CosObjectId descriptor_id =
      pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(descriptor)));

  pdf::CosDictionary system_info;
  pdf::dict_set_string(system_info, "Registry", pdf::CosString{"Adobe", false});
  pdf::dict_set_string(system_info, "Ordering", pdf::CosString{"Identity", false});
  pdf::dict_set(system_info, "Supplement", pdf::CosObject::integer(0));
  pdf::CosDictionary cid_font;
  pdf::dict_set(cid_font, "Type", pdf::new_name_object("Font"));
  pdf::dict_set(cid_font, "Subtype", pdf::new_name_object(truetype ? "CIDFontType2" : "CIDFontType0"));
  pdf::dict_set(cid_font, "BaseFont", pdf::new_name_object(*name));
  pdf::dict_set(cid_font, "CIDSystemInfo", pdf::CosObject::dictionary(std::move(system_info)));
  pdf::dict_set(cid_font, "FontDescriptor", ref(descriptor_id));
  if (truetype) {
    const pdf::CosObjectId map_id =
        pdf::add_new_object(document, pdf::CosObject::stream(pdf::new_stream({}, cid_to_gid)));
    pdf::dict_set(cid_font, "CIDToGIDMap", ref(map_id));
    // CIDs equal codes here and run without gaps from 1, so one start number with a single array
    // covers all widths.
    pdf::dict_set(cid_font, "W",
                  pdf::CosObject::array({pdf::CosObject::integer(1),
                                         pdf::CosObject::array(std::move(widths))}));
  } else {
    // CIDs are glyph numbers here and may have gaps, so each gets its own pair: glyph 36 of width
    // 500 is written as 36 [500].
    pdf::CosArray w;
    for (const auto& [glyph, width] : glyph_widths) {
      w.push_back(pdf::CosObject::integer(glyph));
      w.push_back(pdf::CosObject::array({real(width)}));
    }
    pdf::dict_set(cid_font, "W", pdf::CosObject::array(std::move(w)));
  }
  const pdf::CosObjectId cid_font_id =
      pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(cid_font)));

  pdf::CosDictionary type0;
  pdf::dict_set(type0, "Type", pdf::new_name_object("Font"));
  pdf::dict_set(type0, "Subtype", pdf::new_name_object("Type0"));
  pdf::dict_set(type0, "BaseFont", pdf::new_name_object(*name));
  // Identity-H passes the code through as the CID, and the CIDToGIDMap then finds the glyph. For
  // CFF the embedded CMap gives the glyph number as the CID directly.
  if (truetype) {
    pdf::dict_set(type0, "Encoding", pdf::new_name_object("Identity-H"));
  } else {
    pdf::dict_set(type0, "Encoding",
                  ref(pdf::add_new_object(document, pdf::CosObject::stream(text_stream(glyphs_cmap)))));
  }
  pdf::dict_set(type0, "DescendantFonts", pdf::CosObject::array({ref(cid_font_id)}));
  // Keyed by code and not by glyph, so both kinds of font use the same text map.
  pdf::dict_set(type0, "ToUnicode",
                ref(pdf::add_new_object(document, pdf::CosObject::stream(text_stream(unicode_cmap)))));

  // Takes the first free name: with VNFull0 and VNFull1 present the new font becomes VNFull2.
  std::string resource;
  for (std::uint64_t i = 0;; ++i) {
    resource = fmt::format("VNFull{}", i);
    if (font_resources.get(resource) == nullptr) break;
  }
  const pdf::CosObjectId font_id =
      pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(type0)));
  // The resource entry comes last, once all the objects it leads to are in the document.
  pdf::dict_set(font_resources, resource, ref(font_id));
  return resource;
}

// Embeds the font with one code for each usable entry of its character map, numbered in the order
// the map is walked. The check runs here before the map is read, and again inside embed_font,
// which can also be called directly.
std::expected<std::string, std::string> check_and_embed_font(pdf::CosDocument& document,
                                                             pdf::CosDictionary& font_resources,
                                                             std::span<const std::uint8_t> bytes,
                                                             std::string_view family) {
  if (auto message = check_font_for_embedding(bytes)) return std::unexpected(*message);
  const auto font = SfntFont::parse(bytes);
  if (!font) return std::unexpected(font.error());
  std::vector<FontMapping> mappings;
  if (const auto cmap = font->unicode_cmap()) {
    cmap->for_each([&mappings](char32_t c, std::uint32_t glyph) {
      // Glyph 0 would make embed_font refuse the whole font, and surrogates or values past
      // U+10FFFF are not characters that UTF-8 can hold. Skipped entries use up no code.
      if (glyph != 0 && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF) {
        mappings.push_back(font_mapping_for_char(c, glyph));
      }
      return true;
    });
  }
  return embed_font(document, font_resources, bytes, family, mappings);
}

}  // namespace varnosta::fonts
