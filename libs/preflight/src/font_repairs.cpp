/*
 * Embeds system faces into PDF fonts that lack a program, and mends the dictionaries of fonts that
 * have one. repair_fonts drives it: direct fonts become objects, the drawn content is surveyed,
 * then FontRepairer takes each simple or Type0 font by id. Simple fonts go to the Type 1 or
 * TrueType embedder, Type0 fonts to a CFF subset keyed by the document's own CIDs. Codes and CIDs
 * stay as they were, so content streams need no change, and declared widths are passed to the new
 * subset. Results gather in one report, which also names the fonts no face could be embedded for.
 */
#include "preflight/font_repairs.hpp"

#include "fonts/cff_subset.hpp"
#include "fonts/sfnt_font.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/truetype_subset.hpp"
#include "fonts/type1_program.hpp"
#include "organize/object_remap.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/value_helpers.hpp"
#include "preflight/document_checks.hpp"
#include "preflight/drawn_content.hpp"
#include "preflight/font_checks.hpp"
#include "simple_fonts.hpp"
#include "tovrin-cmap/cmap.hpp"
#include "walk_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace varnosta::preflight {
namespace {

// The report line of a font embedded from a system face.
std::string embedding_line(const FaceChoice& face, std::string_view name) {
  if (face.approximate) {
    return fmt::format("Embedded {} in place of the font {}, which the system doesn't have", face.family, name);
  }
  return fmt::format("Embedded {} for the font {}", face.family, name);
}

namespace ti = tovrin::interpret;
using detail::resolved;

// Bit values of a font descriptor's Flags entry, as PDF numbers them: fixed pitch is bit 1, serif
// bit 2, symbolic bit 3, nonsymbolic bit 6 and italic bit 7.
constexpr std::uint32_t flag_fixed = 1;
constexpr std::uint32_t flag_serif = 2;
constexpr std::uint32_t flag_symbolic = 4;
constexpr std::uint32_t flag_nonsymbolic = 32;
constexpr std::uint32_t flag_italic = 64;

// Type3 is left out on purpose: its glyphs are content streams inside the font, so there is no
// program to embed.
bool is_simple_subtype(std::string_view s) { return s == "Type1" || s == "MMType1" || s == "TrueType"; }

// Gives an empty string when there is no BaseFont; repair_simple then falls back to a default
// name.
std::string base_font_text(const pdf::CosDocument& document, const pdf::CosDictionary& font) {
  if (auto name = detail::resolved_name(document, font, "BaseFont")) return *name;
  return {};
}

// Drops a subset tag, so "ABCDEF+Arial" gives "Arial". A name needs at least one character after
// the plus sign: a bare "ABCDEF+" comes back whole, not empty. Without this step a new tag would
// be put in front of the old one and the face lookup would see the tag as part of the name.
std::string without_tag(std::string_view name) {
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    name.remove_prefix(7);
  }
  return std::string(name);
}

// Six capitals drawn from what the subset holds, so that the same subset
// of the same font gets the same tag.
std::string subset_tag(std::string_view name, const std::vector<std::string>& members) {
  std::uint64_t h = 1469598103934665603ull;
  // Each string is closed with a 0xFF step, so that where one ends counts: "ab","c" and "a","bc"
  // feed the same letters but hash differently. The arithmetic is unsigned and wraps, which is
  // well defined.
  const auto mix = [&h](std::string_view text) {
    for (const char c : text) {
      h ^= static_cast<std::uint8_t>(c);
      h *= 1099511628211ull;
    }
    h ^= 0xFF;
    h *= 1099511628211ull;
  };
  mix(name);
  for (const std::string& m : members) mix(m);
  std::string tag;
  // Takes the hash's base-26 digits, lowest first. A hash of 27 would give B (27 % 26 = 1), then
  // B, then four As: "BBAAAA+".
  for (int k = 0; k < 6; ++k) {
    tag.push_back(static_cast<char>('A' + h % 26));
    h /= 26;
  }
  return tag + "+";
}

// A font without a descriptor counts as one with no flags set, so its style then rests on its name
// alone.
std::uint32_t descriptor_flags(const pdf::CosDocument& document, const std::optional<pdf::CosDictionary>& descriptor) {
  if (!descriptor) return 0;
  return fonts::font_descriptor_flags(document, *descriptor);
}

// The descriptor's metrics for a face: from its AFM file for a Type 1 face,
// from its tables for a TrueType one.
struct FaceMetrics {
  std::array<double, 4> bbox{0, -250, 1000, 900};
  double italic_angle = 0;
  double ascent = 900;
  double descent = -250;
  double cap_height = 700;
  double stem_v = 80;
};

// Starts from the program's own bounding box and lets the AFM file beside it refine the values.
// Without that file the first getline fails, and the box's top and bottom stay as ascent, cap
// height and descent.
FaceMetrics type1_metrics(const fonts::Type1Program& program, const std::filesystem::path& path) {
  FaceMetrics m;
  m.bbox = program.font_bbox();
  m.italic_angle = program.italic_angle();
  m.ascent = m.bbox[3];
  m.descent = m.bbox[1];
  m.cap_height = m.bbox[3];
  std::filesystem::path afm = path;
  afm.replace_extension(".afm");
  std::ifstream in(afm);
  std::string line;
  // The global metrics come before the glyph list in an AFM file, so reading ends at
  // StartCharMetrics, or after 64 lines if that never comes.
  for (int lines = 0; lines < 64 && std::getline(in, line); ++lines) {
    // The key must be followed by a space, so a longer key that merely begins with it doesn't
    // match. For "CapHeight 718" strtod starts at the space, skips it and gives 718. The callers
    // ignore a zero, which is also what strtod gives for text that isn't a number.
    const auto value = [&](std::string_view key) -> std::optional<double> {
      if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ') return std::nullopt;
      return std::strtod(line.c_str() + key.size(), nullptr);
    };
    if (auto v = value("CapHeight"); v && *v != 0) m.cap_height = *v;
    if (auto v = value("Ascender"); v && *v != 0) m.ascent = *v;
    if (auto v = value("Descender"); v && *v != 0) m.descent = *v;
    if (auto v = value("StdVW"); v && *v != 0) m.stem_v = *v;
    if (line.starts_with("StartCharMetrics")) break;
  }
  return m;
}

FaceMetrics sfnt_metrics(const fonts::SfntFont& sfnt) {
  FaceMetrics m;
  // Font units to thousandths of an em: at 2048 units per em the scale is 0.48828125, so an
  // ascender of 1854 becomes about 905.27. Zero units per em would divide by zero, hence the 1.
  const double scale = sfnt.units_per_em() == 0 ? 1 : 1000.0 / sfnt.units_per_em();
  if (auto box = sfnt.bounding_box()) {
    m.bbox = {box->x_min * scale, box->y_min * scale, box->x_max * scale, box->y_max * scale};
  }
  // Ascender and descender are signed 16-bit values at offsets 4 and 6. The cast matters: a
  // descender of -434 is read as 65102 and only becomes negative through int16_t.
  if (auto hhea = sfnt.table(fonts::tag_of("hhea")); hhea && hhea->size() >= 8) {
    m.ascent = static_cast<std::int16_t>(fonts::read_u16(*hhea, 4).value_or(0)) * scale;
    m.descent = static_cast<std::int16_t>(fonts::read_u16(*hhea, 6).value_or(0)) * scale;
  }
  // The ascent stands in for the cap height unless the OS/2 table gives one. That field came with
  // version 2 of the table and lies at offset 88, so both the version and a size of 90 bytes are
  // checked before it is read.
  m.cap_height = m.ascent;
  if (auto os2 = sfnt.table(fonts::tag_of("OS/2")); os2 && os2->size() >= 90 && fonts::read_u16(*os2, 0).value_or(0) >= 2) {
    m.cap_height = static_cast<std::int16_t>(fonts::read_u16(*os2, 88).value_or(0)) * scale;
  }
  m.italic_angle = sfnt.italic_angle();
  return m;
}

pdf::CosObject number(double v) {
  const double rounded = std::round(v);
  if (std::abs(v - rounded) < 1e-9) return pdf::CosObject::integer(static_cast<std::int64_t>(rounded));
  return pdf::CosObject::real(std::round(v * 1000) / 1000);
}

pdf::CosArray number_array(std::span<const double> values) {
  pdf::CosArray out;
  for (const double v : values) out.push_back(number(v));
  return out;
}

// A font descriptor for an embedded face: the old one's entries kept where
// they don't describe the old program.
pdf::CosDictionary new_descriptor(const std::optional<pdf::CosDictionary>& old, const std::string& font_name,
                                  std::uint32_t flags, const FaceMetrics& m, std::string_view file_key,
                                  pdf::CosObjectId file) {
  pdf::CosDictionary d = old ? *old : pdf::CosDictionary();
  // The old program keys go, so that file_key is the only one left in the descriptor. CharSet and
  // CIDSet go as well, since they list the glyphs of the program being replaced.
  for (const std::string_view key : {"FontFile", "FontFile2", "FontFile3", "CharSet", "CIDSet"}) pdf::dict_remove(d, key);
  pdf::dict_set(d, "Type", pdf::new_name_object("FontDescriptor"));
  pdf::dict_set(d, "FontName", pdf::CosObject::name(font_name));
  pdf::dict_set(d, "Flags", pdf::CosObject::integer(flags));
  pdf::dict_set(d, "FontBBox", pdf::CosObject::array(number_array(m.bbox)));
  pdf::dict_set(d, "ItalicAngle", number(m.italic_angle));
  pdf::dict_set(d, "Ascent", number(m.ascent));
  pdf::dict_set(d, "Descent", number(m.descent));
  pdf::dict_set(d, "CapHeight", number(m.cap_height));
  // StemV is the one metric where the old descriptor's value wins; the others are overwritten with
  // the new face's.
  if (d.get("StemV") == nullptr) pdf::dict_set(d, "StemV", number(m.stem_v));
  pdf::dict_set(d, std::string(file_key), pdf::CosObject::reference(file.number, file.generation));
  return d;
}

// Sets exactly one of the symbolic and nonsymbolic bits, as PDF requires. A nonsymbolic serif
// italic face gives 32 + 2 + 64 = 98.
std::uint32_t face_flags(const FaceStyle& style, bool symbolic) {
  std::uint32_t flags = symbolic ? flag_symbolic : flag_nonsymbolic;
  if (style.fixed) flags |= flag_fixed;
  if (style.serif) flags |= flag_serif;
  if (style.italic) flags |= flag_italic;
  return flags;
}

// Whether a descriptor names a program (its value is not examined).
bool names_program(const pdf::CosDocument& document, const std::optional<pdf::CosDictionary>& descriptor) {
  if (!descriptor) return false;
  for (const std::string_view key : {"FontFile", "FontFile2", "FontFile3"}) {
    pdf::SharedObject holder;
    const pdf::CosObject* value = detail::resolved_entry(document, *descriptor, key, holder);
    if (value != nullptr && !value->is_null()) return true;
  }
  return false;
}

// Repairs one font per call and gathers the outcome in report. The document, the faces and the
// survey are held by reference or pointer and must outlive the repairer.
class FontRepairer {
 public:
  FontRepairer(pdf::CosDocument& document, const FontFaces& faces, const DrawnContent& drawn)
      : document_(document), faces_(faces) {
    for (const FontUse& use : drawn.fonts) {
      // Keeps pointers into drawn.fonts, so that vector must neither change nor go away while the
      // repairer is used. Uses without an object id can't be looked up later and are skipped.
      if (use.id) used_.emplace(*use.id, &use);
    }
  }

  pdf::PdfResult<void> repair_simple(pdf::CosObjectId id, const pdf::CosDictionary& font);
  pdf::PdfResult<void> repair_composite(pdf::CosObjectId id, const pdf::CosDictionary& font);
  // Public because repair_fonts moves it out once the fonts have been visited.
  FontRepairReport report;

 private:
  // Null means the survey recorded no use under this id; the embedders then treat no code as
  // shown.
  const FontUse* use_of(pdf::CosObjectId id) const {
    const auto it = used_.find(id);
    return it == used_.end() ? nullptr : it->second;
  }
  // Replaces the object under its own number and generation, so the references to it elsewhere in
  // the document still hold.
  pdf::PdfResult<void> store(pdf::CosObjectId id, pdf::CosDictionary dict);
  pdf::PdfResult<void> clean_embedded(pdf::CosObjectId font_id, pdf::CosDictionary font,
                                      const pdf::CosObject* descriptor_value);
  // Both embedders give true once the font is stored, false when the face can't be used, and an
  // error when storing fails. A false comes before anything is inserted, so the document is
  // unchanged and the caller can simply list the font as left.
  pdf::PdfResult<bool> embed_type1(pdf::CosObjectId id, pdf::CosDictionary font,
                                   const std::optional<pdf::CosDictionary>& descriptor, const FaceChoice& face,
                                   const FaceStyle& style, const std::string& name);
  pdf::PdfResult<bool> embed_truetype(pdf::CosObjectId id, pdf::CosDictionary font,
                                      const std::optional<pdf::CosDictionary>& descriptor, const FaceChoice& face,
                                      const FaceStyle& style, const std::string& name);
  const std::map<std::uint32_t, char32_t>& cid_unicode(std::string_view ordering);

  pdf::CosDocument& document_;
  const FontFaces& faces_;
  std::map<pdf::CosObjectId, const FontUse*> used_;
  // One table per ordering, filled on first use. References handed out stay valid while others are
  // added, because a std::map doesn't move its elements.
  std::map<std::string, std::map<std::uint32_t, char32_t>> cid_unicode_;
};

pdf::PdfResult<void> FontRepairer::store(pdf::CosObjectId id, pdf::CosDictionary dict) {
  return pdf::replace_object(document_, id.number, id.generation, pdf::CosObject::dictionary(std::move(dict)));
}

// The width a simple font's dictionary gives a code, or none without
// Widths.
struct DeclaredWidths {
  std::vector<double> widths;
  std::optional<double> first;
  double missing = 0;
  bool present() const { return !widths.empty() && first.has_value(); }
  // Call only when present() holds, since first is dereferenced here. With FirstChar 32 and three
  // widths, code 33 takes index 1, while codes 31 and 35 fall outside and give the missing width.
  // The index is computed as a double, so a code below FirstChar comes out negative instead of
  // wrapping.
  double of(std::uint32_t code) const {
    const double index = static_cast<double>(code) - *first;
    if (index >= 0 && index < static_cast<double>(widths.size())) return widths[static_cast<std::size_t>(index)];
    return missing;
  }
};

DeclaredWidths declared_widths(const pdf::CosDocument& document, const pdf::CosDictionary& font,
                               const std::optional<pdf::CosDictionary>& descriptor) {
  DeclaredWidths w;
  w.widths = detail::number_list(document, font, "Widths");
  w.first = detail::dict_number(document, font, "FirstChar");
  // MissingWidth is a descriptor entry, not a font one, and PDF takes it as 0 when it isn't given.
  if (descriptor) w.missing = detail::dict_number(document, *descriptor, "MissingWidth").value_or(0);
  return w;
}

// The codes in the order their widths are given to glyphs: those text
// shows first, so that a glyph two codes share takes a shown code's width.
std::vector<std::uint32_t> code_order(const FontUse* use) {
  // All 256 codes come out once each, in two ascending runs. Without a use record the first run is
  // empty and the second holds them all. The embedders keep the first width a glyph is given, and
  // that is what makes this order matter.
  std::vector<std::uint32_t> order;
  for (std::uint32_t c = 0; c < 256; ++c) {
    if (use != nullptr && use->codes.test(c)) order.push_back(c);
  }
  for (std::uint32_t c = 0; c < 256; ++c) {
    if (use == nullptr || !use->codes.test(c)) order.push_back(c);
  }
  return order;
}

// Maps each code to a glyph name, collects the names and widths for the subset, and only then
// writes the font file, the descriptor and the font dictionary, in that order, because each needs
// the object number of the one before. The font arrives as a copy, changed here and stored at the
// end under its old id.
pdf::PdfResult<bool> FontRepairer::embed_type1(pdf::CosObjectId id, pdf::CosDictionary font,
                                                const std::optional<pdf::CosDictionary>& descriptor,
                                                const FaceChoice& face, const FaceStyle& style,
                                                const std::string& name) {
  const auto bytes = faces_.bytes(face.path);
  if (!bytes) return false;
  auto program = fonts::Type1Program::parse(*bytes);
  if (!program) return false;
  const detail::SimpleEncoding encoding = detail::read_simple_encoding(document_, font);
  const DeclaredWidths declared = declared_widths(document_, font, descriptor);
  const FontUse* use = use_of(id);
  std::array<std::string, 256> glyph_of_code;
  std::set<std::string> keep;
  std::map<std::string, double> advances;
  std::vector<std::string> members;
  for (const std::uint32_t code : code_order(use)) {
    const auto byte = static_cast<std::uint8_t>(code);
    // The name comes from the font's own encoding where it gives one, else from the program's
    // built-in encoding. A code with no name, or whose name the face lacks, is skipped and its
    // entry in glyph_of_code stays empty.
    std::optional<std::string> glyph = detail::code_name(encoding, byte, ti::BaseEncoding::BuiltIn, false);
    if (!glyph) glyph = program->encoding_name(byte);
    if (!glyph || !program->has_glyph(*glyph)) continue;
    glyph_of_code[code] = *glyph;
    keep.insert(*glyph);
    const bool shown = use != nullptr && use->codes.test(code);
    std::optional<double> width;
    if (declared.present()) {
      // A shown code keeps a declared width of zero, since the text was laid out with it. An
      // unshown one often gets zero merely because it lies outside Widths; taking it would give a
      // glyph no advance.
      width = declared.of(code);
      // An unshown code's zero width says nothing of its glyph.
      if (!shown && *width == 0) width.reset();
    } else if (face.standard) {
      // Without Widths a standard font is drawn with its standard widths, so those are used; a
      // zero there gives way to the program's own advance.
      width = fonts::standard_width(*face.standard, byte);
      if (*width == 0) width = program->advance(*glyph);
    }
    // The first width wins. If codes 65 and 200 name the same glyph and only 200 is shown,
    // code_order brings 200 first and its width is the one kept.
    if (width && !advances.contains(*glyph)) advances.emplace(*glyph, *width);
  }
  // The set is sorted, so the members reach the tag in the same order whatever order the codes
  // were visited in.
  for (const std::string& g : keep) members.push_back(g);
  const std::string tagged = subset_tag(name, members) + name;
  const fonts::Type1FontFile file = program->write_subset(keep, advances);
  pdf::CosDictionary file_dict;
  // A FontFile stream must give the sizes of the program's three parts: the clear text, the
  // encrypted portion and the trailer.
  pdf::dict_set(file_dict, "Length1", pdf::CosObject::integer(static_cast<std::int64_t>(file.length1)));
  pdf::dict_set(file_dict, "Length2", pdf::CosObject::integer(static_cast<std::int64_t>(file.length2)));
  pdf::dict_set(file_dict, "Length3", pdf::CosObject::integer(static_cast<std::int64_t>(file.length3)));
  const std::uint32_t file_number = organize::insert_new_object(
      document_, pdf::CosObject::stream(pdf::new_flate_stream(std::move(file_dict), file.data)));
  // An empty face.standard compares unequal to both, so only Symbol and ZapfDingbats are marked
  // symbolic.
  const bool symbolic = face.standard == fonts::symbol || face.standard == fonts::zapf_dingbats;
  pdf::CosDictionary desc =
      new_descriptor(descriptor, tagged, face_flags(style, symbolic), type1_metrics(*program, face.path), "FontFile",
                     pdf::CosObjectId{file_number, 0});
  const std::uint32_t desc_number = organize::insert_new_object(document_, pdf::CosObject::dictionary(std::move(desc)));
  pdf::dict_set(font, "Subtype", pdf::new_name_object("Type1"));
  pdf::dict_set(font, "BaseFont", pdf::CosObject::name(tagged));
  pdf::dict_set(font, "FontDescriptor", pdf::CosObject::reference(desc_number, 0));
  // Declared Widths stay untouched, since the glyph advances were taken from them. Otherwise the
  // entry is built here, so that the dictionary and the program agree.
  if (!declared.present()) {
    // Widths for the codes that have glyphs, as the advances were set.
    std::uint32_t first = 256, last = 0;
    for (std::uint32_t c = 0; c < 256; ++c) {
      if (glyph_of_code[c].empty()) continue;
      first = std::min(first, c);
      last = std::max(last, c);
    }
    if (first <= last) {
      pdf::CosArray widths;
      for (std::uint32_t c = first; c <= last; ++c) {
        // Codes without a glyph inside the range still need an entry, because Widths is indexed
        // from FirstChar. With glyphs at 65 and 67 only, the array has three entries and the
        // middle one is 0.
        double w = 0;
        if (!glyph_of_code[c].empty()) {
          const auto a = advances.find(glyph_of_code[c]);
          w = a != advances.end() ? a->second : program->advance(glyph_of_code[c]).value_or(0);
        }
        widths.push_back(number(std::round(w)));
      }
      pdf::dict_set(font, "FirstChar", pdf::CosObject::integer(first));
      pdf::dict_set(font, "LastChar", pdf::CosObject::integer(last));
      pdf::dict_set(font, "Widths", pdf::CosObject::array(std::move(widths)));
    }
  }
  if (auto stored = store(id, std::move(font)); !stored) return std::unexpected(stored.error());
  return true;
}

// Follows the same course as embed_type1, but with glyph numbers instead of names and with
// advances in the face's own units. Subsetting can fail here, so it runs before the first object
// is inserted.
pdf::PdfResult<bool> FontRepairer::embed_truetype(pdf::CosObjectId id, pdf::CosDictionary font,
                                                   const std::optional<pdf::CosDictionary>& descriptor,
                                                   const FaceChoice& face, const FaceStyle& style,
                                                   const std::string& name) {
  const auto bytes = faces_.bytes(face.path);
  if (!bytes) return false;
  auto sfnt = fonts::SfntFont::parse(*bytes);
  if (!sfnt || sfnt->units_per_em() == 0) return false;
  auto program = detail::open_program(ti::FontData::borrowed(*bytes, bytes), detail::ProgramKind::Sfnt);
  if (!program) return false;
  const detail::CmapRecords cmaps = ti::read_sfnt_cmap(*bytes);
  const detail::SimpleEncoding encoding = detail::read_simple_encoding(document_, font);
  const DeclaredWidths declared = declared_widths(document_, font, descriptor);
  const FontUse* use = use_of(id);
  // Font units per thousandth of an em, the reverse of the scale in sfnt_metrics: 2.048 for a face
  // of 2048 units. The check for zero above keeps the later divisions by it valid.
  const double units = sfnt->units_per_em() / 1000.0;
  std::array<std::optional<std::uint32_t>, 256> glyph_of_code{};
  std::set<std::uint32_t> keep;
  std::map<std::uint32_t, std::uint16_t> advances;
  std::vector<std::string> members;
  for (const std::uint32_t code : code_order(use)) {
    const auto byte = static_cast<std::uint8_t>(code);
    const auto glyph = detail::simple_glyph(*program, cmaps, encoding, false, byte);
    if (!glyph) continue;
    glyph_of_code[code] = glyph;
    keep.insert(*glyph);
    const bool shown = use != nullptr && use->codes.test(code);
    std::optional<double> width;
    if (declared.present()) {
      width = declared.of(code);
      if (!shown && *width == 0) width.reset();
    } else if (face.standard) {
      width = fonts::standard_width(*face.standard, byte);
      // A zero standard width is dropped rather than replaced: the glyph gets no entry in
      // advances, and the Widths built below then use the face's own advance.
      if (*width == 0) width.reset();
    }
    if (width && !advances.contains(*glyph)) {
      // A width of 556 at 2048 units per em is 1138.688, stored as 1139. The clamp comes before
      // the cast because an advance is an unsigned 16-bit value, and a negative or huge declared
      // width would otherwise wrap.
      advances.emplace(*glyph, static_cast<std::uint16_t>(std::clamp(std::llround(*width * units), 0ll, 65535ll)));
    }
  }
  for (const std::uint32_t g : keep) members.push_back(std::to_string(g));
  auto subset = fonts::subset_truetype(*bytes, keep, advances);
  if (!subset) return false;
  const std::string tagged = subset_tag(name, members) + name;
  pdf::CosDictionary file_dict;
  // A TrueType program has a single part, so Length1 is the size of the whole file before
  // compression.
  pdf::dict_set(file_dict, "Length1", pdf::CosObject::integer(static_cast<std::int64_t>(subset->size())));
  const std::uint32_t file_number = organize::insert_new_object(
      document_, pdf::CosObject::stream(pdf::new_flate_stream(std::move(file_dict), *subset)));
  pdf::CosDictionary desc = new_descriptor(descriptor, tagged, face_flags(style, false), sfnt_metrics(*sfnt),
                                           "FontFile2", pdf::CosObjectId{file_number, 0});
  const std::uint32_t desc_number = organize::insert_new_object(document_, pdf::CosObject::dictionary(std::move(desc)));
  pdf::dict_set(font, "Subtype", pdf::new_name_object("TrueType"));
  pdf::dict_set(font, "BaseFont", pdf::CosObject::name(tagged));
  pdf::dict_set(font, "FontDescriptor", pdf::CosObject::reference(desc_number, 0));
  if (!declared.present()) {
    std::uint32_t first = 256, last = 0;
    for (std::uint32_t c = 0; c < 256; ++c) {
      if (!glyph_of_code[c]) continue;
      first = std::min(first, c);
      last = std::max(last, c);
    }
    if (first <= last) {
      pdf::CosArray widths;
      for (std::uint32_t c = first; c <= last; ++c) {
        double w = 0;
        if (glyph_of_code[c]) {
          const auto a = advances.find(*glyph_of_code[c]);
          // Turns font units back to thousandths of an em: 1139 / 2.048 is about 556.15, which
          // rounds to the 556 it came from.
          w = a != advances.end() ? a->second / units : sfnt->advance(*glyph_of_code[c]).value_or(0) / units;
        }
        widths.push_back(number(std::round(w)));
      }
      pdf::dict_set(font, "FirstChar", pdf::CosObject::integer(first));
      pdf::dict_set(font, "LastChar", pdf::CosObject::integer(last));
      pdf::dict_set(font, "Widths", pdf::CosObject::array(std::move(widths)));
    }
  }
  if (auto stored = store(id, std::move(font)); !stored) return std::unexpected(stored.error());
  return true;
}

// What an embedded font carries that PDF/A refuses and readers don't need:
// CharSet and CIDSet (optional, and wrong where the program was changed
// after), and the Encoding of a symbolic TrueType font.
pdf::PdfResult<void> FontRepairer::clean_embedded(pdf::CosObjectId font_id, pdf::CosDictionary font,
                                                  const pdf::CosObject* descriptor_value) {
  if (descriptor_value == nullptr) return {};
  // The descriptor is rewritten under its own id, so this step applies to one held by reference.
  // Fonts may share a descriptor: the first visit removes the entries, and a later one finds none
  // and counts nothing.
  if (const pdf::CosObjectId* ref = descriptor_value->as_reference()) {
    const pdf::SharedObject loaded = pdf::get_object(document_, ref->number, ref->generation);
    if (const pdf::CosDictionary* d = loaded->as_dictionary()) {
      if (d->get("CharSet") != nullptr || d->get("CIDSet") != nullptr) {
        pdf::CosDictionary copy = *d;
        pdf::dict_remove(copy, "CharSet");
        pdf::dict_remove(copy, "CIDSet");
        if (auto stored = store(*ref, std::move(copy)); !stored) return stored;
        ++report.cleaned;
      }
    }
  }
  // Only a simple TrueType font gets past this point. Calls from repair_composite end here,
  // because a CIDFont has another subtype.
  const auto subtype = pdf::dict_get_name(font, "Subtype");
  if (!subtype || *subtype != "TrueType" || font.get("Encoding") == nullptr) return {};
  pdf::SharedObject dh;
  const pdf::CosDictionary* descriptor = resolved(document_, *descriptor_value, dh).dictionary_or_stream_dict();
  // Without the symbolic flag the Encoding is what maps the codes to glyphs, so it must stay.
  if (descriptor == nullptr || (fonts::font_descriptor_flags(document_, *descriptor) & flag_symbolic) == 0) return {};
  pdf::dict_remove(font, "Encoding");
  // Counted apart from the descriptor, so one font can add two to the total.
  ++report.cleaned;
  return store(font_id, std::move(font));
}

// Sends a font that already names a program to clean_embedded. For the rest it picks a face by
// name and style and embeds it; each of those ends up either in embeddings or in left, never in
// both.
pdf::PdfResult<void> FontRepairer::repair_simple(pdf::CosObjectId id, const pdf::CosDictionary& font) {
  const std::optional<pdf::CosDictionary> descriptor = font_descriptor(document_, font);
  if (names_program(document_, descriptor)) return clean_embedded(id, font, font.get("FontDescriptor"));
  const std::string original = without_tag(base_font_text(document_, font));
  // A face can't be looked up by an empty name, so a font without one is treated as Helvetica.
  const std::string name = original.empty() ? std::string("Helvetica") : original;
  const FaceStyle style = face_style(name, descriptor_flags(document_, descriptor));
  const detail::SimpleEncoding encoding = detail::read_simple_encoding(document_, font);
  // A TrueType font stays one only with an encoding PDF/A allows it.
  const auto subtype = pdf::dict_get_name(font, "Subtype");
  // True when there are no differences at all, since all_of holds for an empty range. A single
  // name without a Unicode value in the glyph list makes it false.
  const bool agl_differences =
      std::all_of(encoding.difference_names.begin(), encoding.difference_names.end(),
                  [](const std::string& n) { return ti::glyph_list_text(n).has_value(); });
  const bool truetype = subtype && *subtype == "TrueType" && encoding.encoding_name &&
                        (*encoding.encoding_name == "WinAnsiEncoding" || *encoding.encoding_name == "MacRomanEncoding") &&
                        agl_differences;
  // The TrueType flag is only passed to the choice of face; the embedder below is chosen by the
  // format of the face that comes back, not by the font's old subtype.
  std::optional<FaceChoice> face = faces_.simple_face(name, truetype, style);
  if (!face) {
    report.left.push_back(name);
    return {};
  }
  pdf::PdfResult<bool> done = face->format == FaceFormat::TrueType
                                  ? embed_truetype(id, font, descriptor, *face, style, name)
                                  : embed_type1(id, font, descriptor, *face, style, name);
  // An error ends the whole repair, while a false result only means that this face couldn't be
  // used, and the font is listed as left.
  if (!done) return std::unexpected(done.error());
  if (!*done) {
    report.left.push_back(name);
    return {};
  }
  ++report.embedded;
  report.embeddings.push_back(embedding_line(*face, name));
  return {};
}

// The table of a face of a font collection (or of a single font).
std::optional<std::span<const std::uint8_t>> collection_table(std::span<const std::uint8_t> file, std::uint32_t face,
                                                              std::string_view tag) {
  std::uint32_t directory = 0;
  if (file.size() >= 12 && std::memcmp(file.data(), "ttcf", 4) == 0) {
    const auto faces = fonts::read_u32(file, 8);
    if (!faces || face >= *faces) return std::nullopt;
    const auto at = fonts::read_u32(file, 12 + std::size_t{face} * 4);
    if (!at) return std::nullopt;
    directory = *at;
  }
  const auto tables = fonts::read_u16(file, std::size_t{directory} + 4);
  if (!tables) return std::nullopt;
  for (std::uint32_t t = 0; t < *tables; ++t) {
    // The records follow a 12-byte header and take 16 bytes each: tag, checksum, offset, length.
    // The third record of a single font starts at 12 + 2 * 16 = 44.
    const std::size_t record = std::size_t{directory} + 12 + std::size_t{t} * 16;
    if (record + 16 > file.size()) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(file.data() + record), 4) != tag) continue;
    const auto offset = fonts::read_u32(file, record + 8);
    const auto length = fonts::read_u32(file, record + 12);
    // Table offsets count from the start of the file, in a collection too, so the directory offset
    // isn't added. The sum is made in 64 bits, because two large 32-bit values could wrap and slip
    // past the size check.
    if (!offset || !length || std::uint64_t{*offset} + *length > file.size()) return std::nullopt;
    return file.subspan(*offset, *length);
  }
  return std::nullopt;
}

std::uint32_t collection_faces(std::span<const std::uint8_t> file) {
  if (file.size() >= 12 && std::memcmp(file.data(), "ttcf", 4) == 0) return fonts::read_u32(file, 8).value_or(0);
  return 1;
}

// Whether a face's family name (name 1, Windows Unicode) holds the text.
bool face_family_holds(std::span<const std::uint8_t> name_table, std::string_view text) {
  const auto count = fonts::read_u16(name_table, 2);
  const auto strings = fonts::read_u16(name_table, 4);
  if (!count || !strings) return false;
  for (std::uint32_t r = 0; r < *count; ++r) {
    const std::size_t at = 6 + std::size_t{r} * 12;
    const auto platform = fonts::read_u16(name_table, at);
    const auto id = fonts::read_u16(name_table, at + 6);
    const auto length = fonts::read_u16(name_table, at + 8);
    const auto offset = fonts::read_u16(name_table, at + 10);
    // Platform 3 is Windows and name 1 the family. A family can have a record for each language,
    // so the search goes on until one matches.
    if (!platform || !id || !length || !offset || *platform != 3 || *id != 1) continue;
    const std::size_t start = std::size_t{*strings} + *offset;
    if (start + *length > name_table.size()) continue;
    std::string ascii;
    // The text is big-endian UTF-16, and the low byte of each unit, starting at the second byte,
    // is enough for ASCII: 00 43 00 4A 00 4B becomes "CJK".
    for (std::size_t k = start + 1; k < start + *length; k += 2) ascii.push_back(static_cast<char>(name_table[k]));
    if (ascii.find(text) != std::string::npos) return true;
  }
  return false;
}

// Turns a character collection into a table from CID to Unicode by reading its Unicode CMap
// backwards: the CMap leads from UTF-16 codes to CIDs.
const std::map<std::uint32_t, char32_t>& FontRepairer::cid_unicode(std::string_view ordering) {
  const auto found = cid_unicode_.find(std::string(ordering));
  if (found != cid_unicode_.end()) return found->second;
  // The entry is made before the ordering is examined, so an unknown one is kept as an empty
  // table. repair_composite takes an empty table as the sign to try ToUnicode.
  std::map<std::uint32_t, char32_t>& out = cid_unicode_[std::string(ordering)];
  std::string_view cmap_name;
  if (ordering == "Japan1") cmap_name = "UniJIS-UTF16-H";
  if (ordering == "GB1") cmap_name = "UniGB-UTF16-H";
  if (ordering == "CNS1") cmap_name = "UniCNS-UTF16-H";
  if (ordering == "Korea1") cmap_name = "UniKS-UTF16-H";
  if (cmap_name.empty()) return out;
  const tovrin::cmap::CMapName id = tovrin::cmap::predefined_cmap_id(cmap_name);
  if (!id.predefined()) return out;
  const auto cmap = tovrin::cmap::predefined_cmap(id.index);
  // A CMap can build on a parent, so the chain is walked from the child upwards. As emplace keeps
  // the first value, the child's mapping of a CID wins over the parent's, and within one CMap
  // two-byte codes win over four-byte ones.
  for (const tovrin::cmap::CMap* c = cmap.get(); c != nullptr; c = c->parent.get()) {
    // Two-byte codes are UTF-16 units of the BMP, four-byte ones pairs.
    for (std::size_t length = 2; length <= 4; length += 2) {
      for (const tovrin::cmap::CidRange& r : c->cid_ranges[length - 1]) {
        // The 64-bit counter can step past a last code of 0xFFFFFFFF without wrapping to zero,
        // which would keep the loop from ending. At most 65536 codes are read from one range.
        for (std::uint64_t code = r.first; code <= r.last && code - r.first < 65536; ++code) {
          char32_t u = 0;
          if (length == 2) {
            // A surrogate on its own is no character, so it gets no entry.
            if (code >= 0xD800 && code <= 0xDFFF) continue;
            u = static_cast<char32_t>(code);
          } else {
            const auto high = static_cast<std::uint32_t>(code >> 16);
            const auto low = static_cast<std::uint32_t>(code & 0xFFFF);
            if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) continue;
            // Joins a surrogate pair: D840 DC0B gives 0x10000 + (0x40 << 10) + 0x0B = 0x2000B.
            u = static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
          }
          // CIDs rise with the codes in a range: if it starts at code 0x20 with CID 1, code 0x41
          // is CID 1 + 0x21 = 34.
          out.emplace(static_cast<std::uint32_t>(r.cid + (code - r.first)), u);
        }
      }
    }
  }
  return out;
}

// Works on two objects: the Type0 font, whose codes the text uses, and its CIDFont, which holds
// the descriptor, the widths and the collection. With a program present only their entries are
// mended; without one, a CJK face is subset so that each CID draws the glyph for its character.
pdf::PdfResult<void> FontRepairer::repair_composite(pdf::CosObjectId id, const pdf::CosDictionary& font) {
  pdf::SharedObject dh;
  const pdf::CosObject* descendants = detail::resolved_entry(document_, font, "DescendantFonts", dh);
  if (descendants == nullptr || descendants->as_array() == nullptr || descendants->as_array()->empty()) return {};
  const pdf::CosObjectId* cid_id = descendants->as_array()->front().as_reference();
  // The CIDFont is replaced by its id further down, so it has to be held by reference.
  if (cid_id == nullptr) return {};
  const pdf::SharedObject cid_object = pdf::get_object(document_, cid_id->number, cid_id->generation);
  const pdf::CosDictionary* cid_font = cid_object->as_dictionary();
  if (cid_font == nullptr) return {};
  const std::optional<pdf::CosDictionary> descriptor = font_descriptor(document_, font);
  if (names_program(document_, descriptor)) {
    pdf::CosDictionary mended = *cid_font;
    bool changed = false;
    // A TrueType CIDFont without a map is read as Identity; the map is
    // written so.
    const auto cid_subtype = pdf::dict_get_name(*cid_font, "Subtype");
    if (cid_subtype && *cid_subtype == "CIDFontType2" && !cid_to_gid_map_given(document_, *cid_font)) {
      pdf::dict_set(mended, "CIDToGIDMap", pdf::new_name_object("Identity"));
      ++report.mapped;
      changed = true;
    }
    // The program is drawn by the CIDs the CMap gives, whatever collection
    // the CIDFont names; it is made to name the CMap's.
    if (const auto collection = cmap_collection(document_, font)) {
      const CidCollection given = cid_font_collection(document_, *cid_font);
      if (!collection_agrees(given, *collection)) {
        pdf::CosDictionary info;
        pdf::dict_set(info, "Registry", pdf::CosObject::string(collection->registry));
        pdf::dict_set(info, "Ordering", pdf::CosObject::string(collection->ordering));
        // The higher supplement is written, so that it covers what both sides claim: 2 from the
        // CMap and 6 from the CIDFont give 6.
        const std::int64_t supplement = std::max(collection->supplement.value_or(0), given.supplement.value_or(0));
        pdf::dict_set(info, "Supplement", pdf::CosObject::integer(supplement));
        pdf::dict_set(mended, "CIDSystemInfo", pdf::CosObject::dictionary(std::move(info)));
        ++report.collections;
        changed = true;
      }
    }
    if (changed) {
      // Needed before the call below, since clean_embedded stores the dictionary it is given only
      // when it removes an Encoding from it.
      if (auto stored = store(*cid_id, mended); !stored) return stored;
    }
    // The descriptor is looked up in cid_font and not in mended, because mended is moved from in
    // this same call.
    return clean_embedded(*cid_id, std::move(mended), cid_font->get("FontDescriptor"));
  }
  const std::string name = without_tag(base_font_text(document_, font));
  const FaceStyle style = face_style(name, descriptor_flags(document_, descriptor));
  // The collection the CIDs are of.
  std::string registry = "Adobe", ordering = "Identity";
  std::int64_t supplement = 0;
  pdf::SharedObject sh;
  if (const pdf::CosDictionary* info = detail::resolved_dict(document_, *cid_font, "CIDSystemInfo", sh)) {
    pdf::SharedObject rh, oh, ph;
    if (const pdf::CosObject* r = detail::resolved_entry(document_, *info, "Registry", rh); r && r->as_string()) {
      registry = r->as_string()->bytes;
    }
    if (const pdf::CosObject* o = detail::resolved_entry(document_, *info, "Ordering", oh); o && o->as_string()) {
      ordering = o->as_string()->bytes;
    }
    if (const pdf::CosObject* s = detail::resolved_entry(document_, *info, "Supplement", ph)) {
      supplement = pdf::object_as_integer(*s).value_or(0);
    }
  }
  // The text of each CID: the collection's own, or the font's ToUnicode
  // where its codes are its CIDs.
  const FontUse* use = use_of(id);
  std::set<std::uint32_t> cids = use != nullptr ? use->cids : std::set<std::uint32_t>{};
  std::map<std::uint32_t, char32_t> unicode;
  const auto& collection = cid_unicode(ordering);
  if (!collection.empty()) {
    for (const std::uint32_t cid : cids) {
      if (auto it = collection.find(cid); it != collection.end()) unicode.emplace(cid, it->second);
    }
  } else {
    pdf::SharedObject th;
    const pdf::CosObject* to_unicode = detail::resolved_entry(document_, font, "ToUnicode", th);
    const auto encoding = font_encoding_cmap(document_, font);
    // ToUnicode maps character codes, not CIDs. Only under Identity-H or Identity-V are the two
    // the same number, so with another encoding a lookup by CID would find the wrong text.
    const bool identity = encoding && encoding->name &&
                          (std::string_view(reinterpret_cast<const char*>(encoding->name->data()), encoding->name->size()) ==
                               "Identity-H" ||
                           std::string_view(reinterpret_cast<const char*>(encoding->name->data()), encoding->name->size()) ==
                               "Identity-V");
    if (identity && to_unicode != nullptr && to_unicode->as_stream() != nullptr) {
      auto text = pdf::decode_stream(pdf::resolved_filter_stream(document_, *to_unicode->as_stream()), 16777216);
      std::optional<tovrin::cmap::CMap> map;
      if (text) map = tovrin::cmap::parse_cmap(*text, tovrin::cmap::embedded_cmap_resolver());
      if (map) {
        for (const std::uint32_t cid : cids) {
          const tovrin::cmap::UnicodeMapping m = tovrin::cmap::cmap_lookup_unicode(*map, cid);
          if (const char32_t* c = std::get_if<char32_t>(&m)) unicode.emplace(cid, *c);
          if (const std::u32string* s = std::get_if<std::u32string>(&m); s != nullptr && !s->empty()) {
            unicode.emplace(cid, s->front());
          }
        }
      }
    }
  }
  // An ordering without a table says nothing of the language, so a Japanese face is asked for.
  const std::string face_ordering = collection.empty() ? std::string("Japan1") : ordering;
  const std::optional<FaceChoice> face = faces_.cjk_face(face_ordering, style);
  if (!face) {
    report.left.push_back(name);
    return {};
  }
  const auto bytes = faces_.bytes(face->path);
  if (!bytes) {
    report.left.push_back(name);
    return {};
  }
  // The face is known by its family name inside the collection, and the region must agree with
  // face_ordering, because the regional faces draw some shared characters differently.
  std::string_view region = "CJK JP";
  if (face_ordering == "GB1") region = "CJK SC";
  if (face_ordering == "CNS1") region = "CJK TC";
  if (face_ordering == "Korea1") region = "CJK KR";
  std::optional<std::uint32_t> index;
  // The first face that holds the region and isn't a Mono one is taken. If none is, index stays
  // empty, both table lookups give nothing and the font is left.
  for (std::uint32_t f = 0; f < collection_faces(*bytes) && !index; ++f) {
    const auto names = collection_table(*bytes, f, "name");
    if (names && face_family_holds(*names, region) && !face_family_holds(*names, "Mono")) index = f;
  }
  const auto cff = index ? collection_table(*bytes, *index, "CFF ") : std::nullopt;
  const auto cmap_table = index ? collection_table(*bytes, *index, "cmap") : std::nullopt;
  if (!cff || !cmap_table) {
    report.left.push_back(name);
    return {};
  }
  // The face's Unicode map: (3,10), else (3,1).
  std::optional<fonts::CmapSubtable> map;
  // (3,10) covers all of Unicode and (3,1) only the BMP, so the fuller map is tried first: a
  // character such as U+2000B can't be found through the other.
  for (const auto& [platform, id_wanted] : {std::pair<std::uint16_t, std::uint16_t>{3, 10}, {3, 1}}) {
    const auto records = fonts::read_u16(*cmap_table, 2).value_or(0);
    for (std::uint32_t r = 0; r < records && !map; ++r) {
      const std::size_t at = 4 + std::size_t{r} * 8;
      // A field that can't be read is an empty optional, which compares unequal to the number
      // wanted, so a cut-off record is skipped.
      if (fonts::read_u16(*cmap_table, at) != platform || fonts::read_u16(*cmap_table, at + 2) != id_wanted) continue;
      if (auto offset = fonts::read_u32(*cmap_table, at + 4)) map = fonts::CmapSubtable::parse(*cmap_table, *offset);
    }
    if (map) break;
  }
  if (!map) {
    report.left.push_back(name);
    return {};
  }
  const detail::CidWidths widths = detail::read_cid_widths(document_, *cid_font, cids);
  std::vector<fonts::CffSubsetGlyph> glyphs;
  std::vector<std::string> members;
  for (const std::uint32_t cid : cids) {
    const auto u = unicode.find(cid);
    if (u == unicode.end()) continue;
    const auto glyph = map->lookup(u->second);
    // Glyph 0 is the face's missing-glyph shape, so a lookup that gives it counts as not found.
    if (!glyph || *glyph == 0) continue;
    // Ties the document's CID to the face's glyph and to the width the CIDFont declares. Because
    // the CIDs are kept, the text and the W array remain valid as they stand. The set is sorted,
    // so the glyphs go in by ascending CID.
    glyphs.push_back({cid, *glyph, widths.of(cid)});
    members.push_back(std::to_string(cid));
  }
  const std::string tagged = subset_tag(name, members) + name;
  auto program = fonts::write_cid_cff_subset(*cff, glyphs, {tagged, registry, ordering, supplement});
  if (!program) {
    report.left.push_back(name);
    return {};
  }
  pdf::CosDictionary file_dict;
  pdf::dict_set(file_dict, "Subtype", pdf::new_name_object("CIDFontType0C"));
  const std::uint32_t file_number = organize::insert_new_object(
      document_, pdf::CosObject::stream(pdf::new_flate_stream(std::move(file_dict), *program)));
  FaceMetrics metrics;
  // The head table holds the units per em at offset 18 and the box as four signed values from 36.
  // The italic angle and stem width keep the defaults of FaceMetrics.
  if (const auto head = collection_table(*bytes, *index, "head"); head && head->size() >= 54) {
    const double upem = fonts::read_u16(*head, 18).value_or(1000);
    const auto s16 = [&](std::size_t at) { return static_cast<std::int16_t>(fonts::read_u16(*head, at).value_or(0)) * 1000.0 / upem; };
    metrics.bbox = {s16(36), s16(38), s16(40), s16(42)};
    metrics.ascent = metrics.bbox[3];
    metrics.descent = metrics.bbox[1];
    metrics.cap_height = metrics.bbox[3];
  }
  pdf::CosDictionary desc = new_descriptor(descriptor, tagged, face_flags(style, true), metrics, "FontFile3",
                                           pdf::CosObjectId{file_number, 0});
  const std::uint32_t desc_number = organize::insert_new_object(document_, pdf::CosObject::dictionary(std::move(desc)));
  pdf::CosDictionary new_cid = *cid_font;
  // The new program is CFF keyed by CID, which calls for CIDFontType0. CIDToGIDMap belongs to
  // CIDFontType2 alone and would point into the old program's glyphs.
  pdf::dict_set(new_cid, "Subtype", pdf::new_name_object("CIDFontType0"));
  pdf::dict_remove(new_cid, "CIDToGIDMap");
  pdf::dict_set(new_cid, "BaseFont", pdf::CosObject::name(tagged));
  pdf::dict_set(new_cid, "FontDescriptor", pdf::CosObject::reference(desc_number, 0));
  if (auto stored = store(*cid_id, std::move(new_cid)); !stored) return stored;
  pdf::CosDictionary type0 = font;
  // The Type0 font must follow the CIDFont's new name; its Encoding and ToUnicode stay, since the
  // codes haven't changed.
  pdf::dict_set(type0, "BaseFont", pdf::CosObject::name(tagged));
  if (auto stored = store(id, std::move(type0)); !stored) return stored;
  ++report.embedded;
  report.embeddings.push_back(embedding_line(*face, name));
  return {};
}

// Fonts written directly into Font resource dictionaries become objects of
// their own, so that each is repaired once, where it stands.
pdf::PdfResult<void> make_direct_fonts_indirect(pdf::CosDocument& document) {
  for (const auto& [id, object] : list_all_objects(document)) {
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    for (const std::string_view key : {"Resources", "DR"}) {
      const pdf::CosObject* resources = dict->get(key);
      if (resources == nullptr) continue;
      // The resources may be written in the object or be objects of their
      // own; so may the Font dictionary in them.
      const pdf::CosDictionary* res = resources->as_dictionary();
      // Resources held by reference are skipped here; the object they refer to has the Font key at
      // its top level and is met in the second pass.
      if (res == nullptr) continue;
      const pdf::CosObject* fonts_value = res->get("Font");
      const pdf::CosDictionary* fonts_dict = fonts_value == nullptr ? nullptr : fonts_value->as_dictionary();
      if (fonts_dict == nullptr) continue;
      bool direct = false;
      for (const pdf::DictEntry& e : fonts_dict->entries()) direct = direct || e.value.as_dictionary() != nullptr;
      if (!direct) continue;
      pdf::CosDictionary new_fonts;
      for (const pdf::DictEntry& e : fonts_dict->entries()) {
        if (e.value.as_dictionary() != nullptr) {
          const std::uint32_t n = organize::insert_new_object(document, pdf::clone_object(e.value));
          pdf::dict_set(new_fonts, e.key, pdf::CosObject::reference(n, 0));
        } else {
          // Entries that aren't dictionaries, references above all, are carried over under their
          // old names, since the content streams select fonts by these names.
          pdf::dict_set(new_fonts, e.key, e.value);
        }
      }
      pdf::CosObject copy = pdf::clone_object(*object);
      // The object is a stream, such as a form, or a plain dictionary; the check on dict above
      // rules out anything else. Cloning the whole object keeps a stream's data with its changed
      // dictionary.
      pdf::CosDictionary& target = copy.as_stream() != nullptr ? copy.as_stream()->dict : *copy.as_dictionary();
      pdf::CosDictionary new_res = *res;
      pdf::dict_set(new_res, "Font", pdf::CosObject::dictionary(std::move(new_fonts)));
      pdf::dict_set(target, std::string(key), pdf::CosObject::dictionary(std::move(new_res)));
      if (auto stored = pdf::replace_object(document, id.number, id.generation, std::move(copy)); !stored) {
        return stored;
      }
    }
  }
  // Font dictionaries that are objects of their own, and resources that
  // are, written with direct fonts.
  for (const auto& [id, object] : list_all_objects(document)) {
    const pdf::CosDictionary* dict = object->as_dictionary();
    if (dict == nullptr) continue;
    const pdf::CosObject* fonts_value = dict->get("Font");
    if (fonts_value == nullptr || fonts_value->as_dictionary() == nullptr) continue;
    const pdf::CosDictionary& fonts_dict = *fonts_value->as_dictionary();
    bool direct = false;
    for (const pdf::DictEntry& e : fonts_dict.entries()) {
      const pdf::CosDictionary* d = e.value.as_dictionary();
      // The Font key alone doesn't prove that this is a resource dictionary, so at least one entry
      // must look like a font. The first pass can do without this test because it comes in through
      // Resources or DR.
      direct = direct || (d != nullptr && (d->get("BaseFont") != nullptr || d->get("Subtype") != nullptr));
    }
    if (!direct) continue;
    pdf::CosDictionary new_fonts;
    for (const pdf::DictEntry& e : fonts_dict.entries()) {
      if (e.value.as_dictionary() != nullptr) {
        const std::uint32_t n = organize::insert_new_object(document, pdf::clone_object(e.value));
        pdf::dict_set(new_fonts, e.key, pdf::CosObject::reference(n, 0));
      } else {
        pdf::dict_set(new_fonts, e.key, e.value);
      }
    }
    pdf::CosDictionary copy = *dict;
    pdf::dict_set(copy, "Font", pdf::CosObject::dictionary(std::move(new_fonts)));
    if (auto stored = pdf::replace_object(document, id.number, id.generation, pdf::CosObject::dictionary(std::move(copy)));
        !stored) {
      return stored;
    }
  }
  return {};
}

}  // namespace

// The order of steps matters. The survey records uses by object id, so direct fonts must have
// become objects before it runs; and drawn must stand before the repairer, which keeps pointers
// into it. An error from any step ends the run, and the report is then not returned.
pdf::PdfResult<FontRepairReport> repair_fonts(pdf::CosDocument& document, const FontFaces& faces) {
  if (auto made = make_direct_fonts_indirect(document); !made) return std::unexpected(made.error());
  const DrawnContent drawn = survey_drawn_content(document);
  FontRepairer repairer(document, faces, drawn);
  for (const auto& [id, object] : list_all_objects(document)) {
    const pdf::CosDictionary* dict = object->as_dictionary();
    if (dict == nullptr) continue;
    const auto subtype = pdf::dict_get_name(*dict, "Subtype");
    const auto type = pdf::dict_get_name(*dict, "Type");
    if (!subtype) continue;
    // Many other objects have a Subtype too, annotations and images among them, so a font must
    // also have the type Font or a BaseFont.
    const bool font = (type && *type == "Font") || dict->get("BaseFont") != nullptr;
    if (!font) continue;
    // CIDFonts pass the font test but match neither branch; they are repaired through the Type0
    // font that uses them. Type3 fonts fall through as well.
    if (is_simple_subtype(*subtype)) {
      if (auto r = repairer.repair_simple(id, *dict); !r) return std::unexpected(r.error());
    } else if (*subtype == "Type0") {
      if (auto r = repairer.repair_composite(id, *dict); !r) return std::unexpected(r.error());
    }
  }
  // The report is a member, not a local variable, so without std::move it would be copied.
  return std::move(repairer.report);
}

}  // namespace varnosta::preflight
