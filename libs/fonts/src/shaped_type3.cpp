/*
 * Packs shaped text clusters into PDF Type3 fonts, so that a glyph group with exact offsets can be
 * shown with a one-byte code. Duplicate clusters are merged and numbered first, then outlines are
 * loaded, and each slice of clusters_per_type3_font becomes one font dictionary whose name goes
 * into the caller's resources. The cluster number is the shared link: dividing it gives the font's
 * place in names, and the remainder plus one gives the code. A PlaceObject callback decides
 * whether streams and dictionaries stay inline or are replaced by what it returns. The Thai entry
 * point at the end shapes whole lines, keeps them inline and falls back to plain runs.
 */
#include "fonts/shaped_type3.hpp"

#include "base/utf8.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/filters.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <set>

namespace varnosta::fonts {
namespace {

std::string script_family(ShapingScript script) {
  // The family of the build's face for the script, else the script's name.
  if (auto face = find_bundled_script_face(script)) return face->family;
  switch (script) {
    case ShapingScript::Arabic:
      return "Arabic";
    case ShapingScript::Hebrew:
      return "Hebrew";
    case ShapingScript::Thai:
      break;
  }
  // Thai leaves the switch to end here, so a value outside the enumerators also yields a name.
  return "Thai";
}

pdf::ByteBuffer bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

std::string short_decimal(double value) {
  if (!std::isfinite(value) || std::abs(value) < 0.0005) return "0";
  // The fixed three decimals guarantee a point, which stops the zero stripping: "100.000" loses
  // its decimals and then the point, leaving "100" rather than "1".
  std::string s = fmt::format("{:.3f}", value);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") return "0";
  return s;
}

// Coordinates enter the key as raw bits, so two clusters match only when their doubles are
// identical. Rounding here would merge clusters that are drawn differently; even 0.0 and -0.0 make
// separate keys.
ClusterKey cluster_key(const ShapedCluster& cluster) {
  ClusterKey key;
  key.script = static_cast<std::uint8_t>(cluster.script);
  key.text = cluster.text;
  key.glyphs.reserve(cluster.glyphs.size());
  for (const ShapedGlyph& g : cluster.glyphs) {
    key.glyphs.push_back({g.glyph, std::bit_cast<std::uint64_t>(g.x), std::bit_cast<std::uint64_t>(g.y)});
  }
  key.advance = std::bit_cast<std::uint64_t>(cluster.advance);
  return key;
}

// The lookup rebuilds the key, so the cluster must carry the same script, text, glyphs, offsets
// and advance as the one given to write_shaped_glyph_fonts. A cluster that was not written gives
// nullopt.
std::optional<std::uint32_t> ShapedFontSet::number_of(const ShapedCluster& cluster) const {
  const auto it = numbers.find(cluster_key(cluster));
  if (it == numbers.end()) return std::nullopt;
  return it->second;
}

pdf::CosDictionary type3_descriptor(std::string_view font_name, std::string_view family, std::int64_t flags) {
  pdf::CosDictionary descriptor;
  pdf::dict_set(descriptor, "Type", pdf::new_name_object("FontDescriptor"));
  pdf::dict_set(descriptor, "FontName", pdf::new_name_object(font_name));
  pdf::dict_set_string(descriptor, "FontFamily", pdf::CosString{std::string(family), false});
  pdf::dict_set(descriptor, "Flags", pdf::CosObject::integer(flags));
  pdf::dict_set(descriptor, "ItalicAngle", pdf::CosObject::integer(0));
  return descriptor;
}

// Assembles the font dictionary from finished parts. widths and differences must both start at
// code 1, to agree with FirstChar, and last_char must equal the number of widths.
pdf::CosDictionary type3_font(std::string_view name, pdf::CosObject descriptor, pdf::CosArray font_box,
                              std::int64_t last_char, pdf::CosArray widths, pdf::CosArray differences,
                              pdf::CosDictionary procs, pdf::CosObject to_unicode) {
  pdf::CosDictionary encoding;
  pdf::dict_set(encoding, "Type", pdf::new_name_object("Encoding"));
  pdf::dict_set(encoding, "Differences", pdf::CosObject::array(std::move(differences)));
  pdf::CosDictionary font;
  pdf::dict_set(font, "Type", pdf::new_name_object("Font"));
  pdf::dict_set(font, "Subtype", pdf::new_name_object("Type3"));
  if (!name.empty()) pdf::dict_set(font, "Name", pdf::new_name_object(name));
  pdf::dict_set(font, "FontDescriptor", std::move(descriptor));
  pdf::dict_set(font, "FontBBox", pdf::CosObject::array(std::move(font_box)));
  // One glyph unit is a thousandth of the text size, which is why the writer multiplies em-based
  // coordinates and advances by 1000.
  pdf::dict_set(font, "FontMatrix",
                pdf::CosObject::array({pdf::CosObject::real(0.001), pdf::CosObject::integer(0),
                                       pdf::CosObject::integer(0), pdf::CosObject::real(0.001),
                                       pdf::CosObject::integer(0), pdf::CosObject::integer(0)}));
  pdf::dict_set(font, "FirstChar", pdf::CosObject::integer(1));
  pdf::dict_set(font, "LastChar", pdf::CosObject::integer(last_char));
  pdf::dict_set(font, "Widths", pdf::CosObject::array(std::move(widths)));
  pdf::dict_set(font, "Encoding", pdf::CosObject::dictionary(std::move(encoding)));
  pdf::dict_set(font, "CharProcs", pdf::CosObject::dictionary(std::move(procs)));
  pdf::dict_set(font, "ToUnicode", std::move(to_unicode));
  return font;
}

// Leaves the object where it is used. Streams then sit directly inside the font dictionary, and
// since PDF wants streams as indirect objects, make_dict_streams_indirect can move them out before
// saving.
pdf::CosObject place_object_inline(pdf::CosObject object) { return object; }

// Writes one font for one slice of clusters. Codes are single bytes starting at 1, so a slice may
// hold at most 255 clusters. outlines is read by script and glyph number, and a glyph without an
// entry is left undrawn.
pdf::CosDictionary write_shaped_type3_font(std::span<const ShapedCluster> clusters,
                                           const OutlineMap& outlines, const PlaceObject& place) {
  pdf::CosDictionary procs;
  // The leading integer is the code of the first name that follows; later names take consecutive
  // codes.
  pdf::CosArray differences{pdf::CosObject::integer(1)};
  pdf::CosArray widths;
  std::vector<std::string> entries;
  double font_box[4] = {0, 0, 0, 0};
  std::set<std::uint8_t> scripts;
  for (std::size_t k = 0; k < clusters.size(); ++k) {
    const ShapedCluster& cluster = clusters[k];
    scripts.insert(static_cast<std::uint8_t>(cluster.script));
    const std::size_t code = k + 1;
    const std::string glyph_name = fmt::format("g{:02X}", code);
    std::string body;
    bool drew = false;
    double box[4] = {0, 0, 0, 0};
    for (const ShapedGlyph& g : cluster.glyphs) {
      const auto it = outlines.find({cluster.script, g.glyph});
      // A glyph without contours, such as a space, adds no path, but its cluster still gets a
      // procedure and a width, so codes stay in step with cluster numbers.
      if (it == outlines.end() || it->second.contours.empty()) continue;
      const GlyphOutline& outline = it->second;
      for (const auto& contour : outline.contours) {
        for (std::size_t p = 0; p < contour.size(); ++p) {
          // Contours are point lists joined by straight lines. The glyph's offset is added before
          // scaling: a point at 0.25 with g.x of 0.1 is written as 350.
          body += fmt::format("{} {} {}\n", short_decimal((contour[p].x + g.x) * 1000),
                              short_decimal((contour[p].y + g.y) * 1000), p == 0 ? "m" : "l");
        }
        body += "h\n";
      }
      const double gx0 = outline.bounds[0] + g.x;
      const double gy0 = outline.bounds[1] + g.y;
      const double gx1 = outline.bounds[2] + g.x;
      const double gy1 = outline.bounds[3] + g.y;
      // The first drawn glyph sets the box outright. Taking the minimum with the initial zeros
      // would stretch the box to the origin even when the ink starts well to the right of it.
      if (!drew) {
        box[0] = gx0, box[1] = gy0, box[2] = gx1, box[3] = gy1;
      } else {
        box[0] = std::min(box[0], gx0), box[1] = std::min(box[1], gy0);
        box[2] = std::max(box[2], gx1), box[3] = std::max(box[3], gy1);
      }
      drew = true;
    }
    double cell[4] = {0, 0, 0, 0};
    if (drew) {
      // Rounding outwards keeps the ink inside the declared box: -0.0123 becomes -13 and 0.5507
      // becomes 551.
      cell[0] = std::floor(box[0] * 1000);
      cell[1] = std::floor(box[1] * 1000);
      cell[2] = std::ceil(box[2] * 1000);
      cell[3] = std::ceil(box[3] * 1000);
    }
    // d1 has to come first in the procedure. It declares the advance and the box and makes the
    // glyph a pure shape, painted in the colour current in the page's text.
    std::string content = fmt::format("{} 0 {} {} {} {} d1\n", short_decimal(cluster.advance * 1000),
                                      short_decimal(cell[0]), short_decimal(cell[1]),
                                      short_decimal(cell[2]), short_decimal(cell[3]));
    // One fill paints the contours of the whole cluster together under the nonzero rule, so
    // overlapping marks and bases merge, while oppositely wound inner contours remain holes.
    if (!body.empty()) content += body + "f\n";
    pdf::dict_set(procs, glyph_name,
                  place(pdf::CosObject::stream(pdf::new_flate_stream({}, bytes_of(content)))));
    differences.push_back(pdf::new_name_object(glyph_name));
    // Widths are whole thousandths, so an advance of 0.5126 is stored as 513. write_text_line
    // positions each cluster from the unrounded advance, so the difference does not add up along a
    // line.
    widths.push_back(pdf::CosObject::real(std::round(cluster.advance * 1000)));
    // Unlike the cluster box, the font box starts from zeros and therefore always contains the
    // origin.
    font_box[0] = std::min(font_box[0], cell[0]);
    font_box[1] = std::min(font_box[1], cell[1]);
    font_box[2] = std::max(font_box[2], cell[2]);
    font_box[3] = std::max(font_box[3], cell[3]);
    // A cluster without text gets no mapping, so copying or searching the page yields nothing for
    // its code.
    if (!cluster.text.empty()) {
      entries.push_back(fmt::format("<{:02X}> <{}>\n", code, utf16_hex(cluster.text)));
    }
  }
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapType 2 def\n"
      "1 begincodespacerange\n<01> <FF>\nendcodespacerange\n";
  // A bfchar block may hold at most 100 entries, so 250 mappings would be written as blocks of
  // 100, 100 and 50.
  for (std::size_t i = 0; i < entries.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, entries.size() - i);
    cmap += fmt::format("{} beginbfchar\n", n);
    for (std::size_t k = i; k < i + n; ++k) cmap += entries[k];
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  const pdf::CosObject to_unicode =
      place(pdf::CosObject::stream(pdf::new_flate_stream({}, bytes_of(cmap))));

  // A family name is meaningful only when the slice uses a single script; a mixed or empty slice
  // gets the general name.
  const std::string family =
      scripts.size() == 1 ? script_family(static_cast<ShapingScript>(*scripts.begin()))
                          : std::string("Varnosta Shaped Text");
  std::string font_name = family;
  std::erase(font_name, ' ');
  const pdf::CosObject placed_descriptor =
      place(pdf::CosObject::dictionary(type3_descriptor(font_name, family, 4)));

  return type3_font({}, placed_descriptor,
                    {pdf::CosObject::real(font_box[0]), pdf::CosObject::real(font_box[1]),
                     pdf::CosObject::real(font_box[2]), pdf::CosObject::real(font_box[3])},
                    static_cast<std::int64_t>(clusters.size()), std::move(widths), std::move(differences),
                    std::move(procs), to_unicode);
}

// Builds as many fonts as the distinct clusters need, adds them to font_resources and returns the
// numbering with the resource names. No clusters means no fonts and an empty set. On a missing
// outline the error carries the cluster concerned.
std::expected<ShapedFontSet, ShapedFontFailure> write_shaped_glyph_fonts(
    std::span<const ShapedCluster> clusters, const pdf::CosDictionary* further_names,
    pdf::CosDictionary& font_resources, std::string_view prefix, const PlaceObject& place) {
  ShapedFontSet set;
  std::vector<ShapedCluster> distinct;
  for (const ShapedCluster& cluster : clusters) {
    // The number offered is the index the cluster would take in distinct. A duplicate leaves both
    // containers untouched and keeps the number of its first appearance.
    auto [it, inserted] =
        set.numbers.emplace(cluster_key(cluster), static_cast<std::uint32_t>(distinct.size()));
    if (inserted) distinct.push_back(cluster);
  }
  // Loading every outline before the first font is written means a failure returns with
  // font_resources unchanged and place not yet called.
  OutlineMap outlines;
  for (const ShapedCluster& cluster : distinct) {
    for (const ShapedGlyph& g : cluster.glyphs) {
      // Glyph numbers are meaningful only within one script's face, so the script is part of the
      // key.
      const std::pair key{cluster.script, g.glyph};
      if (outlines.contains(key)) continue;
      auto outline = load_bundled_face(cluster.script, g.glyph);
      if (!outline) return std::unexpected(ShapedFontFailure{outline.error(), cluster});
      outlines.emplace(key, std::move(*outline));
    }
  }
  std::set<std::string> in_use;
  // further_names reserves names that live outside font_resources but must not be reused; null
  // means there are none.
  if (further_names != nullptr) {
    for (const pdf::DictEntry& e : further_names->entries()) in_use.insert(e.key);
  }
  for (const pdf::DictEntry& e : font_resources.entries()) in_use.insert(e.key);
  for (std::size_t i = 0; i * clusters_per_type3_font < distinct.size(); ++i) {
    const std::size_t first = i * clusters_per_type3_font;
    const std::size_t n = std::min<std::size_t>(clusters_per_type3_font, distinct.size() - first);
    pdf::CosDictionary font =
        write_shaped_type3_font(std::span(distinct).subspan(first, n), outlines, place);
    pdf::CosObject placed = place(pdf::CosObject::dictionary(std::move(font)));
    // A placed reference lends its object number to the name; an inline font uses its position
    // from 1 instead.
    const std::uint64_t number =
        placed.as_reference() != nullptr ? placed.as_reference()->number : i + 1;
    std::string name = fmt::format("{}{}", prefix, number);
    // A taken name gets a suffix: if "VNTh1" exists, "VNTh1_1" is tried, then "VNTh1_2".
    for (std::uint64_t counter = 1; in_use.contains(name); ++counter) {
      name = fmt::format("{}{}_{}", prefix, number, counter);
    }
    in_use.insert(name);
    pdf::dict_set(font_resources, name, std::move(placed));
    // names must keep the order of the slices, since write_text_line indexes it with the cluster
    // number divided by clusters_per_type3_font.
    set.names.push_back(std::move(name));
  }
  return set;
}

// Returns one entry per input line, in order. Lines without Thai, and lines that cannot be shaped,
// stay plain runs of their original text. If the fonts cannot be written, every line comes back
// plain with an empty font set, so no shaped run is left without a font.
ShapedLines add_thai_type3_font(std::span<const std::string> lines,
                                pdf::CosDictionary& font_resources) {
  ShapedLines result;
  std::vector<ShapedCluster> clusters;
  const auto plain_lines = [&lines] {
    std::vector<std::vector<ShapedRun>> plain;
    for (const std::string& line : lines) plain.push_back({PlainRun{line}});
    return plain;
  };
  for (const std::string& line : lines) {
    bool thai = false;
    for (std::size_t pos = 0; pos < line.size() && !thai;) {
      const char32_t c = base::decode_utf8_lossy(line, pos);
      thai = c >= 0x0E00 && c <= 0x0E7F;
    }
    // A line without Thai is given a made-up failure so that it takes the same plain path as a
    // failed shaping; the error value is not read.
    auto runs = thai ? shape_text_runs(line)
                     : std::expected<std::vector<ShapedRun>, ScriptShapingFailure>(
                           std::unexpected(ScriptShapingFailure{0}));
    if (!runs) {
      result.lines.push_back({PlainRun{line}});
      continue;
    }
    // Clusters are copied out before the runs are moved into the result, because all lines share
    // one set of fonts written after the loop.
    for (const ShapedRun& run : *runs) {
      if (const auto* shaped = std::get_if<std::vector<ShapedCluster>>(&run)) {
        clusters.insert(clusters.end(), shaped->begin(), shaped->end());
      }
    }
    result.lines.push_back(std::move(*runs));
  }
  auto set = write_shaped_glyph_fonts(clusters, nullptr, font_resources, "VNTh", place_object_inline);
  if (!set) return ShapedLines{plain_lines(), {}};
  result.font_set = std::move(*set);
  return result;
}

}  // namespace varnosta::fonts
