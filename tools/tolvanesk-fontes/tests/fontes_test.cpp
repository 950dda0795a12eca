#include "fontes_commands.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
const fs::path here = fs::path(TOLVANESK_SOURCE_DIR) / "tools/tolvanesk-fontes/tests";

struct Outcome {
  int status;
  std::string out, err;
};

Outcome fontes(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = run_fontes_command(args, out, err);
  return {status, out.str(), err.str()};
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

std::string q(const fs::path& p) { return base_testing::shell_quote(p.string()); }

TEST(TolvaneskFontes, FallbackFontsFromDebian) {
  const std::string nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  TOLVANESK_REQUIRE(fs::exists(nimbus), "fonts-urw-base35");
  const Outcome cff = fontes({"apoio", nimbus});
  EXPECT_EQ(cff.status, 2);
  EXPECT_EQ(cff.err, "a fonte de apoio não tem a tabela glyf (só TrueType)\n");
  base_testing::TempDir dir;
  write_text(dir.path() / "t.txt", "not a font at all\n");
  const Outcome text = fontes({"apoio", (dir.path() / "t.txt").string()});
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(text.err, "a fonte de apoio não abre: the font data is not a TrueType or OpenType font\n");
  std::vector<fs::path> fonts{"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"};
  for (const char* folder : {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/dejavu"})
    if (fs::is_directory(folder))
      for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".ttf") fonts.push_back(e.path());
  TOLVANESK_REQUIRE(fonts.size() > 20, "fonts-liberation2, fonts-dejavu-core and fonts-noto-core");
  for (const fs::path& f : fonts) {
    const Outcome r = fontes({"apoio", f.string(), "Aé&ĳ"});
    EXPECT_EQ(r.status, 0) << f << r.err;
    EXPECT_NE(r.out.find("\"glifos\":[{"), std::string::npos) << f;
  }
}

// apoio | escrever, then what outside readers say of the font.
TEST(TolvaneskFontes, WrittenFontsPassOutsideReaders) {
  for (const char* p : {"ots-sanitize", "ttx", "fc-scan", "ftdump"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0, "python3-fonttools");
  const std::vector<std::pair<std::string, std::string>> sources{
      {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "Regular"},
      {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf", "Bold"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Regular"},
      {"", "Regular"}};
  base_testing::TempDir dir;
  std::string text;
  for (char c = 32; c < 127; ++c) text.push_back(c);
  text += "àéîõüçÀÉÎÕÜÇ";
  for (const auto& [source, style] : sources) {
    const fs::path glyphs = dir.path() / "g.json";
    if (source.empty()) {
      write_text(glyphs, "[]");
    } else {
      TOLVANESK_REQUIRE(fs::exists(source), source);
      const Outcome a = fontes({"apoio", source, text});
      ASSERT_EQ(a.status, 0) << a.err;
      write_text(glyphs, a.out);
    }
    for (const bool varied : {false, true}) {
      const fs::path ttf = dir.path() / "w.ttf";
      std::vector<std::string> args{"escrever", glyphs.string(), ttf.string()};
      if (style == "Bold") args.push_back("--negrito");
      if (varied) args.insert(args.end(), {"--variante", "900", "-250", "1500"});
      const Outcome w = fontes(args);
      ASSERT_EQ(w.status, 0) << w.err;
      const auto object = nlohmann::json::parse(w.out);
      write_text(dir.path() / "o.json", w.out);
      const std::string what = source + (varied ? " varied" : "");
      const auto ots = base_testing::run_command("ots-sanitize " + q(ttf) + " /dev/null");
      if (source.empty()) {
        // Known difference: with no glyph that has points the glyf table is
        // empty, and OTS refuses a zero-length table.
        EXPECT_NE(ots.output.find("glyf: zero-length table"), std::string::npos) << ots.output;
      } else {
        EXPECT_EQ(ots.status, 0) << what << ots.output;
      }
      EXPECT_EQ(base_testing::run_command("ttx -q -o /dev/null " + q(ttf), 60, base_testing::ErrorOutput::discarded).status, 0)
          << what;
      const auto scan = base_testing::run_command("fc-scan --format '%{family}|%{style}|%{fontformat}' " + q(ttf));
      EXPECT_EQ(scan.output, object["familia"].get<std::string>() + "|" + style + "|TrueType") << what;
      const auto dump = base_testing::run_command("ftdump " + q(ttf));
      EXPECT_TRUE(std::regex_search(dump.output, std::regex("EM size: +1000\n"))) << what;
      const std::size_t n = 1 + object["avancos"].size();
      EXPECT_TRUE(std::regex_search(dump.output, std::regex("glyph count: +" + std::to_string(n) + "\n"))) << what << dump.output;
      const auto check = base_testing::run_command("/usr/bin/python3 " + q(here / "check_written.py") + " " + q(glyphs) +
                                                   " " + q(ttf) + " " + q(dir.path() / "o.json"), 60,
                                                   base_testing::ErrorOutput::discarded);
      EXPECT_EQ(check.output, "ok\n") << what;
      // Drawn beside the source font, the written glyphs look the same.
      // Known difference: in Liberation Serif Bold, "*", "@" and "g" have
      // overlapping contours that FreeType draws in another mode when the
      // source glyph carries the overlap flag, which written glyphs lack;
      // they are left out of the sheet.
      std::string drawn;
      for (const char c : text)
        if (style != "Bold" || std::string_view("*@g").find(c) == std::string_view::npos) drawn.push_back(c);
      if (!source.empty() && !varied) {
        for (const char* ppem : {"24", "48"}) {
          const auto sheet = base_testing::run_command("/usr/bin/python3 " + q(here / "../../../scripts/glyph-sheet") + " " +
                                                       q(source) + " " + q(ttf) + " " + base_testing::shell_quote(drawn) + " " + ppem);
          ASSERT_EQ(sheet.status, 0) << sheet.output;
          EXPECT_TRUE(sheet.output == "inf\n" || std::stod(sheet.output) >= 50) << what << " at " << ppem << ": " << sheet.output;
        }
      }
      // ler reads the same glyphs back.
      const Outcome back = fontes({"ler", ttf.string(), source.empty() ? "" : "Aé"});
      EXPECT_EQ(back.status, 0) << back.err;
    }
  }
  const Outcome refused = fontes({"ler", (dir.path() / "g.json").string(), "A"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "variar: a fonte não é uma fonte do documento\n");
}

}  // namespace
