// Our CFF reader beside FreeType's CFF driver on the same bytes: every
// glyph's outline, unscaled and unhinted, of the CFF faces of fonts-texgyre
// and fonts-urw-base35 (the tables taken out of their OpenType fonts).
// Both run in this process, so there is no start-up to take off; opening
// each program is counted on both sides.
#include "peer_timing.hpp"
#include "tovrin-interpret/font_program.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tovrin::interpret;

std::vector<std::vector<std::uint8_t>> cff_tables() {
  std::vector<std::vector<std::uint8_t>> out;
  for (const char* dir : {"/usr/share/texmf/fonts/opentype/public/tex-gyre", "/usr/share/fonts/opentype/urw-base35"}) {
    // Either folder may be absent; main gives up only when the two together yield no table.
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".otf") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      const auto sfnt = open_opentype_program(FontData::owned(std::move(bytes)), 0);
      if (!sfnt || !sfnt->cff_table()) continue;
      const auto table = sfnt->cff_table()->data().bytes();
      // The table is copied because sfnt, which was given the font's bytes, ends with this pass of
      // the loop.
      out.emplace_back(table.begin(), table.end());
    }
  }
  return out;
}

}  // namespace

int main() {
  const auto tables = cff_tables();
  if (tables.empty()) {
    fmt::print(stderr, "bench-cff-outlines: no CFF faces (fonts-texgyre, fonts-urw-base35)\n");
    return 1;
  }
  std::size_t glyphs = 0, elements = 0;
  const double ours = peer_timing::best_of([&] {
    // The counts start over in each call, so they describe one pass over the faces however often
    // best_of calls this.
    glyphs = elements = 0;
    for (const auto& t : tables) {
      // The table is borrowed, not copied, so tables has to stay alive and unchanged while blob is
      // in use.
      const FontBlob blob = open_cff_program(FontData::borrowed(t));
      if (!blob) continue;
      // Adding up the sizes puts each outline to use, and the sum is printed at the end.
      for (std::uint32_t g = 0; g < blob->glyph_count(); ++g) elements += blob->outline(g).size();
      glyphs += blob->glyph_count();
    }
  });
  std::size_t points = 0;
  const double theirs = peer_timing::best_of([&] {
    points = 0;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return;
    FT_Outline_Funcs funcs{};
    // The callbacks only count. n is the address of points, handed over by FT_Outline_Decompose,
    // and the comma expression returns 0 because FreeType stops at any other value.
    funcs.move_to = [](const FT_Vector*, void* n) { return ++*static_cast<std::size_t*>(n), 0; };
    funcs.line_to = funcs.move_to;
    funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void* n) { return ++*static_cast<std::size_t*>(n), 0; };
    funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void* n) {
      return ++*static_cast<std::size_t*>(n), 0;
    };
    for (const auto& t : tables) {
      FT_Face face = nullptr;
      if (FT_New_Memory_Face(library, t.data(), static_cast<FT_Long>(t.size()), 0, &face) != 0) continue;
      for (FT_Long g = 0; g < face->num_glyphs; ++g) {
        // Unscaled loading gives font units, so no character size has to be set on the face first.
        // A glyph that fails to load is left out.
        if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
          FT_Outline_Decompose(&face->glyph->outline, &funcs, &points);
        }
      }
      FT_Done_Face(face);
    }
    // Opening and closing the library belong to the timed work, as opening each face does.
    FT_Done_FreeType(library);
  });
  // This ratio is our time over FreeType's, so below 1 means that ours is faster, the other way
  // round from the ratio in ccitt_images.cpp.
  fmt::print("CFF outlines of {} faces, {} glyphs ({} path elements): ours {:.3f} s, FreeType {:.3f} s, ratio {:.2f}\n",
             tables.size(), glyphs, elements, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
