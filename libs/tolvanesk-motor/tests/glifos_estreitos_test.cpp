// Narrow glyphs (i and j with their dots, l, the comma and the full stop)
// matched to their ink on lines that FreeType draws (linha_freetype.py),
// with the drawing font as the metrics source: every character of the line
// gets its own ink, edges within a pixel of FreeType's, and its window holds
// all of that ink, dots and tails included.
#include "funcoes/fonte_do_documento/apoio.hpp"
#include "funcoes/fonte_do_documento/estilo.hpp"
#include "funcoes/fonte_do_documento/imagem.hpp"
#include "funcoes/fonte_do_documento/mod.hpp"
#include "funcoes/operacoes.hpp"

#include <base/utf8.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;

const std::filesystem::path here = std::filesystem::path(TOLVANESK_SOURCE_DIR) / "libs/tolvanesk-motor/tests";

TEST(NarrowGlyphs, FreeTypeLinesWithTheirOwnMetrics) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import freetype, numpy'").status == 0,
                    "python3-freetype and python3-numpy");
  struct Case {
    const char* font;
    double x_height, cap_height;  // in em
    double ppem;
    const char* text;
  };
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
  const std::string liberation = "/usr/share/fonts/truetype/liberation2/";
  const std::vector<Case> cases{
      {"DejaVuSans.ttf", 0.547, 0.729, 42, "Lorem ipsum dolor sit amet, elitr. Justo illi jil."},
      {"DejaVuSans-Bold.ttf", 0.547, 0.729, 42, "Lorem ipsum dolor, sit. jill"},
      {"LiberationSerif-Regular.ttf", 0.459, 0.655, 42, "Lorem ipsum dolor sit amet, elitr. Justo illi jil."},
  };
  for (const Case& c : cases) {
    const std::string path = (std::string(c.font).starts_with("Liberation") ? liberation : dejavu) + c.font;
    TOLVANESK_REQUIRE(std::filesystem::exists(path), path);
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(std::string(c.font) + " at " + std::to_string(c.ppem) + ": " + c.text);
    base_testing::TempDir dir;
    const auto drawn = base_testing::run_command(
        "/usr/bin/python3 " + base_testing::shell_quote((here / "linha_freetype.py").string()) + " " +
        base_testing::shell_quote(path) + " " + std::to_string(c.ppem) + " " + base_testing::shell_quote(c.text) + " " +
        base_testing::shell_quote(dir.path().string()));
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    const nlohmann::json page = nlohmann::json::parse(drawn.output);
    const std::vector<std::uint8_t> pixels = base_testing::read_file_bytes(dir.path() / "page.rgba");
    const PageImage image{pixels, page["largura"].get<std::uint64_t>(), page["altura"].get<std::uint64_t>()};
    const auto& box = page["caixa"];
    const SampleLine line{c.text,       box[0].get<double>(), box[1].get<double>(), box[2].get<double>(),
                          box[3].get<double>(), c.ppem, false};

    // The reference reads the checked font, which reads the file's bytes: both live as long as this case.
    const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(path);
    auto checked = check_fallback_font(bytes, "k", std::nullopt, std::nullopt, c.x_height, c.cap_height);
    ASSERT_TRUE(checked) << checked.error();
    const std::optional<CheckedFallbackFont> font(std::move(*checked));
    const auto reference = fallback_font_view(font);
    ASSERT_TRUE(reference);
    const auto r = glyph_rasters(image, line, 0, &*reference, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, c.text);
    ASSERT_EQ(r->glyphs.size(), page["glifos"].size());
    for (std::size_t k = 0; k < r->glyphs.size(); ++k) {
      const GlyphRaster& g = r->glyphs[k];
      const auto& want = page["glifos"][k];
      std::size_t at = 0;
      const std::string ch = want["c"];
      EXPECT_EQ(g.character, static_cast<std::uint32_t>(base::decode_utf8_lossy(ch, at))) << k;
      const double x0 = g.line->x0, y0 = g.line->y0;
      EXPECT_NEAR(x0 + g.ink_left, want["esquerda"].get<double>(), 1) << ch << " at " << k;
      EXPECT_NEAR(x0 + g.ink_right, want["direita"].get<double>(), 1) << ch << " at " << k;
      // The window holds all of the glyph's ink: an i's dot, a comma's tail.
      EXPECT_LE(static_cast<double>(g.top) + y0, want["topo"].get<double>()) << ch << " at " << k;
      EXPECT_GE(static_cast<double>(g.top + g.height) + y0, want["fundo"].get<double>()) << ch << " at " << k;
      EXPECT_LE(static_cast<double>(g.left) + x0, want["esquerda"].get<double>()) << ch << " at " << k;
      EXPECT_GE(static_cast<double>(g.left + g.width) + x0, want["direita"].get<double>()) << ch << " at " << k;
    }
  }
}

// A font built from a line at small sizes keeps a glyph for every
// character the line shows: the narrow ones (i, l, comma, full stop) and the
// rare ones no trace gives (ğ, ź, ł seen once or twice), these from the
// fallback face. Read back with fontTools: each is in the cmap with an
// outline.
TEST(NarrowGlyphs, EveryCharacterOfTheTextKeepsAGlyph) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import freetype, numpy, fontTools'").status == 0,
                    "python3-freetype, python3-numpy and python3-fonttools");
  const std::string serif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
  const std::filesystem::path fallback = std::filesystem::path(TOLVANESK_SOURCE_DIR) / "web/public/fonts/editor/liberation-serif-regular.ttf";
  TOLVANESK_REQUIRE(std::filesystem::exists(serif), serif);
  TOLVANESK_REQUIRE(std::filesystem::exists(fallback), fallback.string());
  const std::string text = "Na vila, o ilhéu disse: Łódź, ił, łyk, ő, ğ. Li a lista final.";
  for (const int ppem : {10, 16}) {
    SCOPED_TRACE(ppem);
    base_testing::TempDir dir;
    const auto drawn = base_testing::run_command(
        "/usr/bin/python3 " + base_testing::shell_quote((here / "linha_freetype.py").string()) + " " +
        base_testing::shell_quote(serif) + " " + std::to_string(ppem) + " " + base_testing::shell_quote(text) + " " +
        base_testing::shell_quote(dir.path().string()));
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    const nlohmann::json page = nlohmann::json::parse(drawn.output);
    nlohmann::json line = nlohmann::json::object();
    line["texto"] = text;
    line["caixa"] = page["caixa"];
    line["pxPorEm"] = ppem;
    line["negrito"] = false;
    nlohmann::json comum = nlohmann::json::object();
    comum["arquivo"] = 1;
    comum["chave"] = "liberation-serif-regular";
    comum["alturaX"] = 0.459;
    comum["alturaMaiuscula"] = 0.655;
    nlohmann::json options = nlohmann::json::object();
    options["largura"] = page["largura"];
    options["altura"] = page["altura"];
    options["linhas"] = nlohmann::json::array({line});
    options["apoio"] = nlohmann::json::object({{"comum", comum}});
    const std::vector<std::uint8_t> pixels = base_testing::read_file_bytes(dir.path() / "page.rgba");
    const std::vector<std::uint8_t> face = base_testing::read_file_bytes(fallback);
    const ByteView inputs[] = {pixels, face};
    // As the worker reads them: whole numbers unsigned.
    const nlohmann::json read = nlohmann::json::parse(options.dump());
    const auto r = run_operation_with(
        MotorRequest{Operation::FonteDoDocumento, copied_input_files(inputs), read},
        default_services());
    ASSERT_TRUE(r) << motor_error_line(r.error());
    const nlohmann::json report = nlohmann::json::parse(r->report);
    ASSERT_TRUE(report["comum"].is_number_unsigned()) << report.dump();
    const auto& dados = report["fontes"][report["comum"].get<std::size_t>()]["dados"];
    const std::vector<std::uint8_t>& package = *r->pdf;
    const auto at = dados[0].get<std::size_t>(), length = dados[1].get<std::size_t>();
    ASSERT_LE(at + length, package.size());
    const auto file = dir.path() / "feita.ttf";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(package.data() + at), static_cast<std::streamsize>(length));
    const auto missing = base_testing::run_command(
        "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
        "m = f.getBestCmap(); g = f['glyf']; "
        "print('faltam:' + ''.join(c for c in sorted(set(sys.argv[2]) - {' '}) if ord(c) not in m or g[m[ord(c)]].numberOfContours == 0))\" " +
            base_testing::shell_quote(file.string()) + " " + base_testing::shell_quote(text) + " 2>/dev/null");
    EXPECT_EQ(missing.status, 0) << missing.output;
    EXPECT_EQ(missing.output, "faltam:\n");
  }
}

}  // namespace
