/*
 * Turns shaped text runs into resource names and character codes, adding to the PDF document the
 * fonts they need. write_shaped_thai_run_fonts takes the runs in line and start order and picks a
 * route by the row's source: glyphs that already carry codes are copied, a font program is
 * embedded, and a built-in face is drawn as Type 3 fonts. The two font-writing routes change both
 * the document and the caller's resource dictionary. The first error ends the whole call, and no
 * partial map is returned.
 */
#include "edit/thai_run_fonts.hpp"

#include "edit/text_helpers.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/glyph_outline.hpp"
#include "fonts/shaped_type3.hpp"
#include "fonts/thai_shaping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

namespace varnosta::edit {
namespace {

EditError message(std::string text) { return EditError::with_message(std::move(text)); }

std::vector<ShapedRunGlyph> run_glyphs_of(const std::vector<GlyphCode>& codes) {
  std::vector<ShapedRunGlyph> out;
  out.reserve(codes.size());
  for (const GlyphCode& c : codes) out.push_back({c.resource, c.code});
  return out;
}

// Hands every glyph of the row to embed_font as a text and glyph pair, then pairs the resource
// name it returns with the row's glyph count to get the codes. The mappings keep row order and
// repeats, so entry i still belongs to glyph i of the row.
std::expected<std::vector<ShapedRunGlyph>, EditError> program_run(pdf::CosDocument& document,
                                                                  pdf::CosDictionary& font_resources,
                                                                  const ShapedThaiRow& row, const FontProgramRow& source) {
  if (row.glyphs.size() > fonts::max_shaped_row_glyphs + 1) return std::unexpected(message("shaped glyph limit"));
  std::vector<fonts::FontMapping> mappings;
  mappings.reserve(row.glyphs.size());
  for (const ShapedGlyph& g : row.glyphs) mappings.push_back({g.text, g.glyph});
  // A row without a program is passed on as an empty buffer, and the static object gives the
  // reference below something to bind to.
  static const pdf::ByteBuffer no_program;
  const pdf::ByteBuffer& program = source.program ? *source.program : no_program;
  auto name = fonts::embed_font(document, font_resources, program, source.base_font, mappings);
  if (!name) return std::unexpected(message(std::move(name.error())));
  auto codes = check_shaped_glyph_limit(*name, row.glyphs.size());
  if (!codes) return std::unexpected(message(std::move(codes.error())));
  return run_glyphs_of(*codes);
}

// Works in two stages: reduce the row to distinct records, then write those records out as Type 3
// fonts of limited size. indices holds one record number per glyph, so the row can be rebuilt from
// the shared records.
std::expected<std::vector<ShapedRunGlyph>, EditError> builtin_run(pdf::CosDocument& document,
                                                                  pdf::CosDictionary& font_resources,
                                                                  const ShapedThaiRow& row, fonts::ShapingScript script) {
  const bool thai = script == fonts::ShapingScript::Thai;
  if (row.glyphs.size() > fonts::max_shaped_row_glyphs) {
    return std::unexpected(message("shaped row exceeds its geometry budget"));
  }
  fonts::OutlineMap outlines;
  std::vector<fonts::ShapedCluster> records;
  std::map<std::pair<std::uint32_t, std::string>, std::uint64_t> record_of;
  std::vector<std::uint64_t> indices;
  for (const ShapedGlyph& g : row.glyphs) {
    // Outlines are cached by script and glyph alone, so a glyph that appears with several texts is
    // loaded just once.
    const auto key = std::pair{script, g.glyph};
    auto cached = outlines.find(key);
    if (cached == outlines.end()) {
      auto outline = fonts::load_bundled_face(script, g.glyph);
      if (!outline && thai) return std::unexpected(message(fonts::thai_text_error_message(outline.error().kind, g.text)));
      if (!outline) return std::unexpected(message(fmt::format("the Arabic font's glyphs for \"{}\" are too complex", g.text)));
      cached = outlines.emplace(key, std::move(*outline)).first;
    }
    // A record is a glyph together with its text. Glyph 7 for one text and glyph 7 with an empty
    // text become records 0 and 1, while a later repeat of the first reuses 0 and only adds to
    // indices.
    auto [at, added] = record_of.try_emplace({g.glyph, g.text}, records.size());
    if (added) {
      fonts::ShapedCluster cluster;
      // The glyph sits at the origin of its record; its place in the row stays in the
      // ShapedThaiRow and is not written into the font.
      cluster.glyphs = {fonts::ShapedGlyph{g.glyph, 0, 0}};
      cluster.text = g.text;
      cluster.advance = cached->second.advance;
      cluster.script = script;
      records.push_back(std::move(cluster));
    }
    indices.push_back(at->second);
  }
  const fonts::PlaceObject place = [&document](pdf::CosObject object) {
    const pdf::CosObjectId id = pdf::add_new_object(document, std::move(object));
    return pdf::CosObject::reference(id.number, id.generation);
  };
  std::vector<std::string> names;
  // Each pass covers the next clusters_per_type3_font records and the last may cover fewer. Names
  // are appended in the same order, so names[k] is the font whose first record is k *
  // clusters_per_type3_font.
  for (std::size_t start = 0; start < records.size(); start += fonts::clusters_per_type3_font) {
    const std::size_t end = std::min<std::size_t>(records.size(), start + fonts::clusters_per_type3_font);
    pdf::CosDictionary font = fonts::write_shaped_type3_font(
        std::span<const fonts::ShapedCluster>(records).subspan(start, end - start), outlines, place);
    const pdf::CosObjectId id = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(font)));
    // The font is read back because its Name entry is built from its own stored dictionary; a
    // stream's dictionary is accepted as well.
    const pdf::SharedObject stored = pdf::get_object(document, id.number, id.generation);
    const pdf::CosDictionary* dict = nullptr;
    if (stored) {
      dict = stored->as_dictionary();
      if (dict == nullptr && stored->as_stream() != nullptr) dict = &stored->as_stream()->dict;
    }
    if (dict == nullptr) return std::unexpected(message("the shaped Thai font could not be stored"));
    // The edit is made on a copy, and replace_object then puts it under the same object number, so
    // references to the font stay valid.
    pdf::CosDictionary named = *dict;
    pdf::dict_set(named, "Name", pdf::CosObject::name(thai ? "VNThai" : "VNArabic"));
    if (auto replaced = pdf::replace_object(document, id.number, id.generation, pdf::CosObject::dictionary(std::move(named)));
        !replaced) {
      return std::unexpected(EditError::from_pdf(std::move(replaced.error())));
    }
    // The object number makes the name distinct, and underscores are added while it is taken, so
    // an existing resource is never overwritten.
    std::string resource = fmt::format("{}{}", thai ? "VNThai" : "VNArabic", id.number);
    while (font_resources.get(resource) != nullptr) resource += "_";
    pdf::dict_set(font_resources, resource, pdf::CosObject::reference(id.number, 0));
    names.push_back(std::move(resource));
  }
  auto codes = thai_font_resource(names, indices);
  if (!codes) return std::unexpected(message(std::move(codes.error())));
  return run_glyphs_of(*codes);
}

}  // namespace

std::expected<RunGlyphs, EditError> write_shaped_thai_run_fonts(pdf::CosDocument& document,
                                                                pdf::CosDictionary& font_resources,
                                                                const ShapedRuns& runs) {
  std::vector<RunKey> keys;
  keys.reserve(runs.size());
  for (const auto& [key, row] : runs) keys.push_back(key);
  // Sorting by line and then start fixes the order in which fonts are created, and with it their
  // object numbers and resource names, whatever order the map iterates in.
  std::sort(keys.begin(), keys.end(),
            [](const RunKey& a, const RunKey& b) { return std::pair{a.line, a.start} < std::pair{b.line, b.start}; });
  RunGlyphs out;
  for (const RunKey& key : keys) {
    const ShapedThaiRow& row = runs.at(key);
    std::expected<std::vector<ShapedRunGlyph>, EditError> glyphs;
    // These rows were shaped from fonts already in the document and carry a resource and code per
    // glyph, so nothing is added.
    if (const auto* own = std::get_if<SourceFontsRow>(&row.source)) {
      glyphs = own->glyphs;
    } else if (const auto* program = std::get_if<FontProgramRow>(&row.source)) {
      glyphs = program_run(document, font_resources, row, *program);
    } else {
      glyphs = builtin_run(document, font_resources, row, std::get<BuiltinFaceRow>(row.source).script);
    }
    if (!glyphs) return std::unexpected(std::move(glyphs.error()));
    out.emplace(key, std::move(*glyphs));
  }
  return out;
}

}  // namespace varnosta::edit
