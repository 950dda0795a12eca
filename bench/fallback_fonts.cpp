// Type 3 fallback fonts for every Latin, Greek and Cyrillic character that
// the committed Inter covers, beside hb-subset and pyftsubset cutting the
// same characters from Inter.
#include "base/utf8.hpp"
#include "edit/fallback_fonts.hpp"
#include "fonts/glyph_outline.hpp"
#include "fonts/parsed_font.hpp"
#include "pdf/open_document.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;

// Both ends of each pair belong to the range, as the loop in main runs while c <= last. The ranges
// do not overlap, so a character is tried once and the counts stay true. A range added here must
// keep to that.
constexpr std::pair<char32_t, char32_t> ranges[] = {
    {0x0020, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x052F}, {0x1E00, 0x1EFF}, {0x1F00, 0x1FFF}};

}  // namespace

int main() {
  if (!peer_timing::have_programs("fallback-fonts", {"hb-subset", "pyftsubset"})) return 0;
  const std::string inter = std::string(TOLVANESK_SOURCE_DIR) + "/libs/fonts/assets/Inter-Regular.ttf";
  const auto program = peer_timing::read_file(inter);
  const auto font = fonts::ParsedFont::parse(program);
  // A font that did not parse and a font without a Unicode cmap both end as an empty cmap, so the
  // one test below also covers the later uses of *font.
  const auto cmap = font ? font->sfnt().unicode_cmap() : std::nullopt;
  if (!cmap) {
    fmt::print("fallback-fonts: Inter is missing\n");
    return 1;
  }
  std::string text;
  std::string unicodes;
  std::size_t count = 0;
  std::size_t marks = 0;
  for (const auto& [first, last] : ranges) {
    for (char32_t c = first; c <= last; ++c) {
      // Glyph 0 is .notdef: Inter has no glyph for this character, so it goes into neither list.
      if (cmap->glyph(c) == 0) continue;
      // Combining marks of zero advance have no fallback glyph.
      if (!fonts::fallback_glyph_outline(*font, c)) {
        ++marks;
        continue;
      }
      base::append_utf8(text, c);
      // Built in the same pass as text, so that the peers cut exactly the characters drawn here.
      // The comma goes before all but the first entry: U+0020 and U+0021 give "0020,0021".
      unicodes += fmt::format("{}{:04X}", unicodes.empty() ? "" : ",", static_cast<std::uint32_t>(c));
      ++count;
    }
  }
  std::size_t fonts_written = 0;
  // Each run starts from a new document and an empty font dictionary, so no run finds the fonts of
  // the one before.
  const double ours = peer_timing::best_of([&] {
    pdf::CosDocument document = pdf::new_document();
    pdf::CosDictionary fonts;
    const auto set = edit::type3_fallback_font(document, fonts, text, 0, false, 240);
    // A failure ends the program here, since a time for fonts that were not built would mean
    // nothing.
    if (!set) std::abort();
    fonts_written = set->names.size();
  });
  const auto folder = peer_timing::make_temporary_folder("bench-fallback-fonts");
  if (!folder) return 1;
  const std::string out = (*folder / "cut.ttf").string();
  // The second command cuts only the letter A (U+0041) from the same font: the same program start
  // and font file with next to no subsetting.
  const double hb = peer_timing::peer_time({"hb-subset", "--unicodes=" + unicodes, "--output-file=" + out, inter},
                                           {"hb-subset", "--unicodes=41", "--output-file=" + out, inter});
  const double fonttools =
      peer_timing::peer_time({"pyftsubset", inter, "--unicodes=" + unicodes, "--output-file=" + out},
                             {"pyftsubset", inter, "--unicodes=41", "--output-file=" + out});
  std::filesystem::remove_all(*folder);
  // The floor of 1e-9 keeps the ratios finite when a peer's time comes out as zero.
  fmt::print("fallback fonts: {} characters of Inter ({} zero-advance marks left out) into {} Type 3 fonts {:.3f} s; "
             "hb-subset {:.3f} s (ratio {:.2f}); pyftsubset {:.3f} s (ratio {:.2f})\n",
             count, marks, fonts_written, ours, hb, ours / std::max(hb, 1e-9), fonttools,
             ours / std::max(fonttools, 1e-9));
  return 0;
}
