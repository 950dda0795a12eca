// Document fonts: writing the printable ASCII faces of Liberation Serif
// Regular and Bold (as fallback glyphs in a 1000-unit em) as TrueType fonts,
// beside python3-fonttools' fontBuilder writing the same glyph lists; and
// reading every glyph of NotoSans-Regular through the fallback font reader,
// beside fontTools' getCoordinates over its glyf table.
#include "funcoes/fonte_do_documento/apoio.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;

// Passed to the Python script as well, so both sides repeat the work equally often; each timed
// round writes 20 × 2 = 40 fonts.
constexpr int write_repeat = 20;
constexpr int read_repeat = 3;

// Collects the glyphs for codes 0x20 to 0x7E, at most 95, scaled from units of one em to 1000 per
// em: an advance of 0.25 becomes 250.
std::vector<BuiltGlyph> ascii_glyphs(const CheckedFallbackFont& font) {
  std::vector<BuiltGlyph> out;
  for (char32_t c = 0x20; c < 0x7F; ++c) {
    const auto m = fallback_glyph_metrics(font.font, c);
    const auto outline = fallback_glyph_outline(font.font, c);
    // A character lacking metrics or an outline is skipped, so the list can be shorter than 95. An
    // outline without contours is kept, as its advance still counts.
    if (!m || !outline) continue;
    BuiltGlyph g{static_cast<std::uint32_t>(c), {}, m->advance * 1000};
    for (const auto& contour : *outline) {
      GlyphContour scaled;
      for (const auto& p : contour) scaled.push_back({p.x * 1000, p.y * 1000, p.on_curve});
      g.contours.push_back(std::move(scaled));
    }
    out.push_back(std::move(g));
  }
  return out;
}

// Gives the peer script the very glyphs our writer gets. Each point becomes an array of three
// numbers, so an on-curve point at (500, 0) is [500, 0, 1].
nlohmann::json glyphs_json(const std::vector<BuiltGlyph>& glyphs) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& g : glyphs) {
    nlohmann::json contours = nlohmann::json::array();
    for (const auto& c : g.contours) {
      nlohmann::json points = nlohmann::json::array();
      for (const auto& p : c) points.push_back({p.x, p.y, p.on_curve ? 1 : 0});
      contours.push_back(std::move(points));
    }
    out.push_back({{"avanco", g.advance}, {"codigo", g.code}, {"contornos", std::move(contours)}});
  }
  return out;
}

}  // namespace

int main() {
  if (!peer_timing::have_programs("document-fonts", {"/usr/bin/python3"})) return 0;
  // The interpreter alone is not enough, so the import is tried first; without the library the
  // bench is skipped with status 0.
  if (!peer_timing::shell("/usr/bin/python3 -c 'import fontTools' 2>/dev/null")) {
    fmt::print("document-fonts: python3-fonttools is missing\n");
    return 0;
  }
  const std::string folder_fonts = "/usr/share/fonts/truetype/";
  const std::vector<std::string> sources{folder_fonts + "liberation2/LiberationSerif-Regular.ttf",
                                         folder_fonts + "liberation2/LiberationSerif-Bold.ttf"};
  const std::string noto = folder_fonts + "noto/NotoSans-Regular.ttf";
  std::vector<std::vector<std::uint8_t>> files;
  std::vector<std::vector<BuiltGlyph>> faces;
  nlohmann::json faces_json = nlohmann::json::array();
  for (const auto& s : sources) {
    files.push_back(peer_timing::read_file(s));
    // Checking and scaling happen here, before any timing, so the write figure covers font
    // building alone. An unusable font ends the run before the temporary folder exists, leaving
    // nothing to remove.
    auto checked = check_fallback_font(files.back(), "apoio", std::nullopt, std::nullopt, 0.5, 0.7);
    if (!checked) {
      fmt::print("document-fonts: {}: {}\n", s, checked.error());
      return 1;
    }
    faces.push_back(ascii_glyphs(*checked));
    faces_json.push_back(glyphs_json(faces.back()));
  }
  const auto folder = peer_timing::make_temporary_folder("bench-document-fonts");
  if (!folder) return 1;
  const auto glyphs_path = *folder / "glyphs.json";
  // The temporary stream closes at the end of this statement, so the script finds the whole JSON
  // on disk.
  std::ofstream(glyphs_path) << faces_json.dump();
  const std::string peer = std::string(TOLVANESK_SOURCE_DIR) + "/bench/document_fonts_peer.py";

  std::size_t written = 0;
  const double ours_write = peer_timing::best_of([&] {
    for (int r = 0; r < write_repeat; ++r)
      for (std::size_t i = 0; i < faces.size(); ++i) {
        // Every pass starts from an empty font, so setting the glyphs is repeated and timed along
        // with the writing.
        BuiltFont font;
        for (const auto& g : faces[i]) set_ordem_glyph(font.ordem, g.code, g.contours, g.advance);
        font.metricas = {800, -200, 500, 700};
        // Index 1 is the Bold file in `sources`; reordering that list would put this flag on the
        // wrong face.
        font.negrito = i == 1;
        // Keeps only the size of the last font written, which is the Bold one, for the report.
        written = name_built_font(font, std::nullopt, 250).dados.size();
      }
  });
  // The second command is the same one with a repeat count of 0, and its time is what gets taken
  // off the peer's as start-up.
  const double peer_write =
      peer_timing::peer_time({"/usr/bin/python3", peer, "write", glyphs_path.string(), std::to_string(write_repeat)},
                             {"/usr/bin/python3", peer, "write", glyphs_path.string(), "0"});

  const auto noto_bytes = peer_timing::read_file(noto);
  std::size_t glyphs_read = 0;
  const double ours_read = peer_timing::best_of([&] {
    for (int r = 0; r < read_repeat; ++r) {
      // The font check is inside the loop, so our reading time includes it on each of the 3
      // passes.
      auto checked = check_fallback_font(noto_bytes, "apoio", std::nullopt, std::nullopt, 0.5, 0.7);
      if (!checked) std::abort();
      // Reset on each pass, so the report gives the glyphs of one pass and not the sum of all of
      // them.
      glyphs_read = 0;
      std::vector<std::uint32_t> reading;
      // Glyph g lies between offsets g and g + 1, so the last offset only marks an end: 5 offsets
      // mean glyphs 0 to 3. Writing the test as g + 1 < size also handles an empty table, where
      // size - 1 would wrap round.
      for (std::uint32_t g = 0; g + 1 < checked->font.glyph_offsets.size(); ++g) {
        // Each glyph must start with an empty list; clearing it rather than making a new one keeps
        // its memory for reuse.
        reading.clear();
        if (fallback_glyph_points(checked->font, g, 0, reading)) ++glyphs_read;
      }
    }
  });
  const double peer_read = peer_timing::peer_time({"/usr/bin/python3", peer, "read", noto, std::to_string(read_repeat)},
                                                  {"/usr/bin/python3", peer, "read", noto, "0"});
  std::filesystem::remove_all(*folder);
  // Both faces are sure to exist here, because a font that fails its check has already ended the
  // program.
  fmt::print("document fonts: writing the ASCII faces of Liberation Serif Regular and Bold ({} glyphs, last font {} "
             "bytes) {} times {:.3f} s; fontTools fontBuilder {:.3f} s (ratio {:.3f})\n",
             faces[0].size() + faces[1].size(), written, write_repeat, ours_write, peer_write,
             ours_write / std::max(peer_write, 1e-9));
  fmt::print("document fonts: reading all {} glyphs of NotoSans-Regular {} times {:.3f} s; fontTools getCoordinates "
             "{:.3f} s (ratio {:.3f})\n",
             glyphs_read, read_repeat, ours_read, peer_read, ours_read / std::max(peer_read, 1e-9));
  return 0;
}
