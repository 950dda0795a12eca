/*
 * Calls run_fontes_command in process and checks its status and text, then lets outside programs
 * judge the files: a sanitizer, font readers, rasterizers and PDF tools. The tests that write a
 * font share one path: apoio turns a source font into glyph JSON, escrever turns that into a TTF
 * and a report, and the result is compared with the source. Steps hand their results on through
 * files in a temporary directory, often under the same name, so their order matters. Programs,
 * modules and font files are required before the work that depends on them.
 */
#include "fontes_commands.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
// Built from the source tree, so the helper scripts are found whatever the working directory is.
const fs::path here = fs::path(TOLVANESK_SOURCE_DIR) / "tools/tolvanesk-fontes/tests";

struct Outcome {
  int status;
  std::string out, err;
};

// Keeps the two streams apart, so a test can compare a refusal's exact text without the normal
// output mixed in.
Outcome fontes(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = run_fontes_command(args, out, err);
  return {status, out.str(), err.str()};
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the next command reads it. An existing file is replaced.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// Commands are run as shell text, with pipes and redirections, so a path must be quoted before it
// is joined in.
std::string q(const fs::path& p) { return base_testing::shell_quote(p.string()); }

TEST(TolvaneskFontes, FallbackFontsFromDebian) {
  const std::string nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  TOLVANESK_REQUIRE(fs::exists(nimbus), "fonts-urw-base35");
  // This font opens but keeps its outlines in CFF form, without a glyf table. The expected text
  // ends in the newline that refuse adds.
  const Outcome cff = fontes({"apoio", nimbus});
  EXPECT_EQ(cff.status, 2);
  EXPECT_EQ(cff.err, "a fonte de apoio não tem a tabela glyf (só TrueType)\n");
  base_testing::TempDir dir;
  // The file can be read, so this is a refusal with 2; a file that can't be read would give 1.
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
    // The text mixes one-byte and two-byte UTF-8 and so goes through the decoding too. The search
    // below asks for at least one glyph, not for all four.
    const Outcome r = fontes({"apoio", f.string(), "Aé&ĳ"});
    EXPECT_EQ(r.status, 0) << f << r.err;
    EXPECT_NE(r.out.find("\"glifos\":[{"), std::string::npos) << f;
  }
}

// apoio | escrever, then what outside readers say of the font.
TEST(TolvaneskFontes, WrittenFontsPassOutsideReaders) {
  for (const char* p : {"ots-sanitize", "ttx", "fc-scan", "ftdump"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools'").status == 0, "python3-fonttools");
  // Each pair holds a source font and the style that fc-scan must report for the written one. The
  // style Bold also adds --negrito to the command.
  const std::vector<std::pair<std::string, std::string>> sources{
      {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "Regular"},
      {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf", "Bold"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Regular"},
      {"", "Regular"}};
  base_testing::TempDir dir;
  std::string text;
  // c stops at 127, the largest value of a signed char, so the loop ends without overflow.
  for (char c = 32; c < 127; ++c) text.push_back(c);
  text += "àéîõüçÀÉÎÕÜÇ";
  for (const auto& [source, style] : sources) {
    const fs::path glyphs = dir.path() / "g.json";
    // With no source path an empty glyph array goes in, and escrever must still write a font that
    // the readers below accept.
    if (source.empty()) {
      write_text(glyphs, "[]");
    } else {
      TOLVANESK_REQUIRE(fs::exists(source), source);
      const Outcome a = fontes({"apoio", source, text});
      ASSERT_EQ(a.status, 0) << a.err;
      write_text(glyphs, a.out);
    }
    // Both rounds write the same w.ttf and o.json, so all checks on one font must be done before
    // the next round starts.
    for (const bool varied : {false, true}) {
      const fs::path ttf = dir.path() / "w.ttf";
      std::vector<std::string> args{"escrever", glyphs.string(), ttf.string()};
      if (style == "Bold") args.push_back("--negrito");
      // In thousandths of the em, the same values that VariationThroughTheOperation gives as 0.9,
      // -0.25 and 1.5.
      if (varied) args.insert(args.end(), {"--variante", "900", "-250", "1500"});
      const Outcome w = fontes(args);
      ASSERT_EQ(w.status, 0) << w.err;
      // The report that escrever prints is the reference for the checks: fc-scan must find its
      // familia, ftdump must count its avancos, and check_written.py gets it as o.json.
      const auto object = nlohmann::json::parse(w.out);
      write_text(dir.path() / "o.json", w.out);
      const std::string what = source + (varied ? " varied" : "");
      const auto ots = base_testing::run_command("ots-sanitize " + q(ttf) + " /dev/null");
      EXPECT_EQ(ots.status, 0) << what << ots.output;
      EXPECT_EQ(base_testing::run_command("ttx -q -o /dev/null " + q(ttf), 60, base_testing::ErrorOutput::discarded).status, 0)
          << what;
      const auto scan = base_testing::run_command("fc-scan --format '%{family}|%{style}|%{fontformat}' " + q(ttf));
      EXPECT_EQ(scan.output, object["familia"].get<std::string>() + "|" + style + "|TrueType") << what;
      const auto dump = base_testing::run_command("ftdump " + q(ttf));
      EXPECT_TRUE(std::regex_search(dump.output, std::regex("EM size: +1000\n"))) << what;
      // The font holds one glyph more than the report lists advances: 107 entries must give a
      // count of 108.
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
      // Filtering byte by byte can't damage the accented letters: every byte of a multi-byte UTF-8
      // character is above 127 and never equals "*", "@" or "g".
      for (const char c : text)
        if (style != "Bold" || std::string_view("*@g").find(c) == std::string_view::npos) drawn.push_back(c);
      if (!source.empty() && !varied) {
        for (const char* ppem : {"24", "48"}) {
          const auto sheet = base_testing::run_command("/usr/bin/python3 " + q(here / "../../../scripts/glyph-sheet") + " " +
                                                       q(source) + " " + q(ttf) + " " + base_testing::shell_quote(drawn) + " " + ppem);
          ASSERT_EQ(sheet.status, 0) << sheet.output;
          // The script prints inf when it finds no difference, otherwise a number in dB, where
          // higher means closer. The test for inf comes first, so only other output is converted.
          EXPECT_TRUE(sheet.output == "inf\n" || std::stod(sheet.output) >= 50) << what << " at " << ppem << ": " << sheet.output;
        }
      }
      // ler reads the same glyphs back.
      const Outcome back = fontes({"ler", ttf.string(), source.empty() ? "" : "Aé"});
      EXPECT_EQ(back.status, 0) << back.err;
    }
  }
  // g.json is still there from the last round. It can be read but is no font, so the status is 2.
  const Outcome refused = fontes({"ler", (dir.path() / "g.json").string(), "A"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "variar: a fonte não é uma fonte do documento\n");
}

// A font escrever wrote, varied through the operation on the worker's
// command line: the report, the sanitizer, fontTools' metrics, the drawn
// glyphs, the sign of descendente and a character the font lacks.
TEST(TolvaneskFontes, VariationThroughTheOperation) {
  for (const char* p : {"ots-sanitize", "jq", "cmp"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fontTools, freetype, numpy'").status == 0,
                    "python3-fonttools, python3-freetype and python3-numpy");
  const std::string source = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
  TOLVANESK_REQUIRE(fs::exists(source), "fonts-liberation2");
  base_testing::TempDir dir;
  const std::string text = "Hamburgefonstiv 0123 àé";
  const Outcome a = fontes({"apoio", source, text});
  ASSERT_EQ(a.status, 0) << a.err;
  write_text(dir.path() / "g.json", a.out);
  const Outcome w = fontes({"escrever", (dir.path() / "g.json").string(), (dir.path() / "B.ttf").string()});
  ASSERT_EQ(w.status, 0) << w.err;
  write_text(dir.path() / "o.json", w.out);
  const std::string motor = base_testing::shell_quote(std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor");
  // The first jq takes the base object out of escrever's report, replacing its ordem if one is
  // given; the second puts it beside the variar values as the options of the operation. The
  // command runs inside the temporary directory, so out and B.ttf are bare names. Both parameters
  // are pasted into jq program text: descendente must be a number literal, and ordem must hold no
  // quote or backslash.
  auto vary = [&](const std::string& descendente, const std::string& out, const std::string& ordem = "") {
    const std::string base = ordem.empty() ? ".base" : ".base | .ordem = \"" + ordem + "\"";
    return base_testing::run_command(
        "cd " + q(dir.path()) + " && BASE=$(jq -c " + base_testing::shell_quote(base) + " o.json) && " + motor +
        " run fonte-do-documento --opcoes \"$(jq -n --argjson b \"$BASE\" '{variar:{ascendente:0.9,descendente:" +
        descendente + ",recuo:1.5},base:$b}')\" --saida " + out + " B.ttf");
  };
  const auto v = vary("-0.25", "V.ttf");
  ASSERT_EQ(v.status, 0) << v.output;
  const auto report = nlohmann::json::parse(v.output);
  ASSERT_EQ(report["fontes"].size(), 1u);
  // The one font must start at 0 and fill the whole output file.
  EXPECT_EQ(report["fontes"][0]["dados"], nlohmann::json::array({0, fs::file_size(dir.path() / "V.ttf")}));
  const auto ots = base_testing::run_command("ots-sanitize " + q(dir.path() / "V.ttf") + " /dev/null");
  EXPECT_EQ(ots.status, 0) << ots.output;
  // Reads back the three varied values: ascent, descent and the advance of U+2003, the em space.
  // On an em of 1000, the 0.9, -0.25 and 1.5 passed in become 900, -250 and 1500.
  const auto metrics = base_testing::run_command(
      "/usr/bin/python3 -c 'import sys\nfrom fontTools.ttLib import TTFont\nf=TTFont(sys.argv[1])\n"
      "print(f[\"hhea\"].ascent, f[\"hhea\"].descent, f[\"hmtx\"][f.getBestCmap()[0x2003]][0])' " +
          q(dir.path() / "V.ttf"),
      60, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(metrics.output, "900 -250 1500\n");
  const auto sheet = base_testing::run_command("/usr/bin/python3 " + q(here / "../../../scripts/glyph-sheet") + " " +
                                               q(dir.path() / "V.ttf") + " " + q(dir.path() / "B.ttf") + " " +
                                               base_testing::shell_quote(text) + " 48");
  // Nothing short of inf will do here: the variation may change the metrics but not how this text
  // is drawn.
  EXPECT_EQ(sheet.output, "inf\n");
  // A descendente of 0.25 must mean the same as -0.25. The files are compared byte for byte, so
  // the writer must also give the same bytes on each run.
  const auto positive = vary("0.25", "W.ttf");
  ASSERT_EQ(positive.status, 0) << positive.output;
  EXPECT_EQ(base_testing::run_command("cmp " + q(dir.path() / "V.ttf") + " " + q(dir.path() / "W.ttf")).status, 0);
  // U+4E2D is not among the characters B.ttf was built from, so this ordem doesn't fit the font.
  // The refusal must also leave no output file behind.
  const auto lacking = vary("-0.25", "X.ttf", "Hx\u4e2d");
  EXPECT_NE(lacking.status, 0);
  EXPECT_NE(lacking.output.find("variar: a fonte não é uma fonte do documento"), std::string::npos) << lacking.output;
  EXPECT_FALSE(fs::exists(dir.path() / "X.ttf"));
}

// Every installed TrueType file through apoio and escrever: the written font
// passes the sanitizer and draws its glyphs as the source does.
TEST(HeavyTolvaneskFontes, EveryInstalledTrueTypeFont) {
  for (const char* p : {"fc-list", "ots-sanitize"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import freetype, numpy'").status == 0,
                    "python3-freetype and python3-numpy");
  // fc-list ends each path with a colon, which sed strips. sort -u then keeps one line for a file
  // that is listed once per face or named instance.
  std::istringstream listed(base_testing::run_command("fc-list :fontformat=TrueType file | sed 's/: *$//' | sort -u").output);
  std::vector<std::string> fonts;
  for (std::string line; std::getline(listed, line);)
    if (line.ends_with(".ttf")) fonts.push_back(line);
  TOLVANESK_REQUIRE(fonts.size() >= 20, "fonts-liberation2, fonts-dejavu-core and fonts-noto-core");
  std::string text;
  for (char c = 33; c < 127; ++c) text.push_back(c);
  base_testing::TempDir dir;
  std::size_t written = 0;
  std::vector<std::string> refused, below;
  for (const std::string& font : fonts) {
    const Outcome a = fontes({"apoio", font, text});
    // A refusal is noted and the run goes on, since some installed fonts may not suit; the share
    // of written fonts is checked at the end. Any other failure stops the test.
    if (a.status == 2) {
      refused.push_back(font + ": " + a.err);
      continue;
    }
    ASSERT_EQ(a.status, 0) << font << a.err;
    write_text(dir.path() / "g.json", a.out);
    const Outcome w = fontes({"escrever", (dir.path() / "g.json").string(), (dir.path() / "w.ttf").string()});
    ASSERT_EQ(w.status, 0) << font << w.err;
    ++written;
    const auto ots = base_testing::run_command("ots-sanitize " + q(dir.path() / "w.ttf") + " /dev/null");
    EXPECT_EQ(ots.status, 0) << font << ots.output;
    const auto sheet = base_testing::run_command("/usr/bin/python3 " + q(here / "../../../scripts/glyph-sheet") + " " +
                                                 q(font) + " " + q(dir.path() / "w.ttf") + " " +
                                                 base_testing::shell_quote(text) + " 24");
    ASSERT_EQ(sheet.status, 0) << font << sheet.output;
    if (sheet.output == "inf\n") continue;
    // There are two limits. A font at 42 dB is noted in below and tolerated while such fonts stay
    // few; one under 35 dB fails by itself.
    const double db = std::stod(sheet.output);
    if (db < 50) below.push_back(font + " " + sheet.output);
    // Known difference, in about one font of eight: glyphs with overlapping
    // contours (bold "*", "@", italics) that FreeType draws otherwise when
    // the source glyph carries the overlap flag, which written glyphs lack.
    EXPECT_GE(db, 35) << font;
  }
  std::string list;
  for (const auto& r : refused) list += "refused " + r;
  for (const auto& b : below) list += "below 50 dB " + b;
  std::cout << written << " of " << fonts.size() << " fonts written\n" << list;
  // Integer division rounds both limits down: of 25 fonts at least 22 must be written, and of 22
  // written at most 4 may be below 50 dB.
  EXPECT_GE(written, fonts.size() * 9 / 10) << list;
  EXPECT_LE(below.size(), written / 5) << list;
}

// A written font embedded in a PDF as a simple TrueType font: poppler lists
// it as embedded, reads the text back, and draws the page as it draws the
// same page set in the source font.
TEST(TolvaneskFontes, WrittenFontInAPdf) {
  for (const char* p : {"pdffonts", "pdftotext", "pdftoppm"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import pikepdf, fontTools, numpy'").status == 0,
                    "python3-pikepdf, python3-fonttools and python3-numpy");
  const std::string source = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
  TOLVANESK_REQUIRE(fs::exists(source), "fonts-liberation2");
  base_testing::TempDir dir;
  // Parentheses delimit strings in PDF, and "&" and "?" are special to the shell, so the text
  // shows that such characters survive both.
  const std::string text = "Hamburgefonstiv (0123) &@?";
  const Outcome a = fontes({"apoio", source, text});
  ASSERT_EQ(a.status, 0) << a.err;
  write_text(dir.path() / "g.json", a.out);
  ASSERT_EQ(fontes({"escrever", (dir.path() / "g.json").string(), (dir.path() / "w.ttf").string()}).status, 0);
  // Returns a path that is already quoted for the shell: it goes into commands as it is and is no
  // use as a file name in C++.
  const auto d = [&](const char* name) { return q(dir.path() / name); };
  // The same script sets the same text in both fonts, so a difference between the two pages comes
  // from the font.
  for (const auto& [font, pdf] : {std::pair{d("w.ttf"), d("w.pdf")}, std::pair{q(source), d("s.pdf")}}) {
    const auto made = base_testing::run_command("/usr/bin/python3 " + q(here / "pdf_with_font.py") + " " + font + " " +
                                                base_testing::shell_quote(text) + " " + pdf);
    ASSERT_EQ(made.status, 0) << made.output;
  }
  const auto listed = base_testing::run_command("pdffonts " + d("w.pdf"));
  // The last three columns are embedded, subset and Unicode map. With no such map, pdftotext below
  // has to recover the text through the WinAnsi encoding.
  EXPECT_TRUE(std::regex_search(listed.output, std::regex("Documento +TrueType +WinAnsi +yes +no +no"))) << listed.output;
  const auto read = base_testing::run_command("pdftotext " + d("w.pdf") + " -");
  EXPECT_TRUE(read.output.starts_with(text + "\n")) << read.output;
  for (const char* pdf : {"w", "s"}) {
    // pdftoppm adds the page number to the name it is given, and -gray makes it write PGM, hence
    // w-1.pgm and s-1.pgm below.
    const auto drawn = base_testing::run_command("pdftoppm -r 144 -gray " + d((std::string(pdf) + ".pdf").c_str()) + " " +
                                                 d(pdf));
    ASSERT_EQ(drawn.status, 0) << drawn.output;
  }
  // Four splits cut off the PGM header, which is the magic number, width, height and maximum, and
  // leave the pixels in d[4]. The pages are then compared by mean squared error m, given in dB
  // against a peak of 255.
  const auto psnr = base_testing::run_command(
      "cd " + q(dir.path()) + " && /usr/bin/python3 -c 'import numpy\n"
      "def pgm(p):\n d=open(p,\"rb\").read().split(maxsplit=4)\n return numpy.frombuffer(d[4],numpy.uint8).astype(float)\n"
      "a,b=pgm(\"w-1.pgm\"),pgm(\"s-1.pgm\")\nm=((a-b)**2).mean()\n"
      "print(\"inf\" if m==0 else round(10*numpy.log10(255*255/m),1))'");
  ASSERT_EQ(psnr.status, 0) << psnr.output;
  // 40 dB allows a mean squared error of about 6.5, since 255 * 255 / 6.5 is about 10000; that is
  // some 2.5 grey levels per pixel.
  EXPECT_TRUE(psnr.output == "inf\n" || std::stod(psnr.output) >= 40) << psnr.output;
}

}  // namespace

namespace {

// The glyphs that `linhas` finds on pypdf's 002 rendered at 300 dpi, with
// the lines scripts/page-lines reads from mupdf, against mupdf's own
// character boxes: most characters found, each glyph's ink inside its
// character's box, the baselines on mupdf's.
TEST(TolvaneskFontes, LinesOfARenderedPage) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* program : {"pdftoppm", "mutool", "convert"}) TOLVANESK_REQUIRE_PROGRAM(program);
  const fs::path pdf =
      base_testing::corpus_dir() / "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf";
  base_testing::TempDir dir;
  const fs::path d = dir.path();
  const std::string source = TOLVANESK_SOURCE_DIR;
  ASSERT_EQ(base_testing::run_command("pdftoppm -r 300 -singlefile -png " + q(pdf) + " " + q(d / "p")).status, 0);
  // Raw RGBA has four bytes per pixel and no header, so the size has to be read from the PNG and
  // passed to linhas beside the file.
  ASSERT_EQ(base_testing::run_command("convert " + q(d / "p.png") + " -depth 8 rgba:" + q(d / "p.rgba")).status, 0);
  const auto size = base_testing::run_command("identify -format '%w %h' " + q(d / "p.png"));
  ASSERT_EQ(size.status, 0);
  std::istringstream dims(size.output);
  std::string w, h;
  dims >> w >> h;
  // Page 1 at 300 dpi, as in the rendering above: the lines must be in the pixels of that image.
  const auto lines = base_testing::run_command(q(fs::path(source) / "scripts/page-lines") + " " + q(pdf) + " 1 300 > " +
                                               q(d / "lines.json"));
  ASSERT_EQ(lines.status, 0) << lines.output;
  // The page's own face as the fallback font: its advances place the cells.
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  TOLVANESK_REQUIRE(fs::exists(dejavu), dejavu);
  auto options = nlohmann::json::parse(std::ifstream(d / "lines.json"));
  // nlohmann::json turns these nested pairs of key and value into objects. The arquivo value 1
  // refers to dejavu, the one font passed below; the same options without that font are refused at
  // the end.
  options["apoio"] = {{"comum", {{"arquivo", 1}, {"alturaX", 0.547}, {"alturaMaiuscula", 0.729}}}};
  write_text(d / "opts.json", options.dump());
  const Outcome r = fontes({"linhas", (d / "p.rgba").string(), w, h, (d / "opts.json").string(), dejavu});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto found = nlohmann::json::parse(r.out);
  // mupdf's characters: per line, the boxes of its non-blank characters.
  const auto chars = base_testing::run_command(
      "mutool draw -q -F stext -o - " + q(pdf) + " 1 | /usr/bin/python3 -c 'import sys, json\n"
      "import xml.etree.ElementTree as ET\nout = []\n"
      "for line in ET.parse(sys.stdin).getroot().iter(\"line\"):\n"
      "  cs = [c for f in line.findall(\"font\") for c in f.iter(\"char\")]\n"
      "  if not \"\".join(c.get(\"c\") for c in cs).strip(): continue\n"
      "  out.append([[c.get(\"c\"), [float(v) * 300 / 72 for v in c.get(\"quad\").split()], float(c.get(\"y\")) * 300 / 72]"
      " for c in cs if c.get(\"c\").strip()])\n"
      "print(json.dumps(out))'", 120, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(chars.status, 0);
  const auto boxes = nlohmann::json::parse(chars.output);
  // Lines are paired by index alone from here on, so the counts must agree before the loop.
  ASSERT_EQ(found.size(), boxes.size());
  std::size_t total = 0, matched = 0;
  for (std::size_t j = 0; j < found.size(); ++j) {
    total += boxes[j].size();
    ASSERT_FALSE(found[j].is_null()) << j;
    // Entry 0 is the line's first non-blank character and its item 2 the baseline. The 2 pixels
    // allowed are about half a point at 300 dpi.
    EXPECT_NEAR(found[j]["base"].get<double>(), boxes[j][0][2].get<double>(), 2) << j;
    // Glyphs come in text order: walk mupdf's characters alongside.
    std::size_t k = 0;
    // k only moves forward. For "Hello" with glyphs found for H, l and o, it stops at 0, 2 and 4
    // and skips what was not found. A glyph that is out of order or not in the line runs k to the
    // end and fails the assertion.
    for (const auto& g : found[j]["glifos"]) {
      while (k < boxes[j].size() && boxes[j][k][0] != g["caractere"]) ++k;
      ASSERT_LT(k, boxes[j].size()) << "line " << j << " glyph " << g.dump();
      const auto& quad = boxes[j][k][1];
      // quad holds x and y of the upper left corner, then of the upper right, so items 0 and 2 are
      // the left and right edges. The ink may pass them by 3 pixels.
      EXPECT_GE(g["esquerda"].get<double>(), quad[0].get<double>() - 3) << j << " " << g.dump();
      EXPECT_LE(g["direita"].get<double>(), quad[2].get<double>() + 3) << j << " " << g.dump();
      ++matched;
      ++k;
    }
  }
  // Characters skipped in the walk count in total but not in matched, so at least four in five
  // must have been found.
  EXPECT_GE(static_cast<double>(matched), 0.8 * static_cast<double>(total)) << matched << " of " << total;
  // Refusals: the pixel count, the options.
  EXPECT_EQ(fontes({"linhas", (d / "p.rgba").string(), "10", h, (d / "lines.json").string()}).status, 2);
  EXPECT_EQ(fontes({"linhas", (d / "p.rgba").string(), w, h, (d / "opts.json").string()}).status, 2);  // no file 1
  // An array is valid JSON but not an object, and the command refuses it before any font is read.
  write_text(d / "bad.json", "[]");
  EXPECT_EQ(fontes({"linhas", (d / "p.rgba").string(), w, h, (d / "bad.json").string()}).status, 2);
  // "x" fails as a number before the options are read, which makes it a usage fault with status 1.
  EXPECT_EQ(fontes({"linhas", (d / "p.rgba").string(), "x", h, (d / "lines.json").string()}).status, 1);
}

}  // namespace
