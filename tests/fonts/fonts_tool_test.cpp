// varnosta-fonts run as a program: pages in embedded fonts checked with
// qpdf, pdffonts, pdftotext and mutool; font checks; Thai shaping as JSON.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

// Builds one-page PDFs with the tool, then puts each through a chain of outside programs:
// structure, font table, extracted text and painted pixels. The second test needs no PDF: it
// compares exit status and printed output for font checks, shaping and an unknown subcommand.
// Commands are single shell strings, so the paths and texts that vary are quoted before they are
// joined. Within a case the embed step must succeed first, since the later programs read the file
// it wrote.
std::string tool() { return shell_quote(std::string(TOLVANESK_BIN_DIR) + "/varnosta-fonts"); }

// Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character are
// 0x80 or above and can't equal these separators. The form feed is dropped because pdftotext ends
// a page with one.
std::string squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\f' && c != '\r' && c != '\t') out.push_back(c);
  }
  return out;
}

// A path that can't be opened for reading counts as absent.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

TEST(FontsTool, EmbeddedPagesReadBack) {
  TOLVANESK_REQUIRE(base_testing::have_program("qpdf") && base_testing::have_program("pdffonts") &&
                   base_testing::have_program("pdftotext") && base_testing::have_program("mutool"),
               "qpdf, poppler-utils and mupdf-tools");
  // The type is matched against the text pdffonts prints, so it must be spelled as that program
  // spells it.
  const struct {
    std::string font;
    const char* type;
    const char* text;
  } cases[] = {
      {std::string(TOLVANESK_SOURCE_DIR) + "/libs/fonts/assets/Inter-Regular.ttf", "CID TrueType",
       "Ol\u00E1, \u03A9\u03BC\u03AD\u03B3\u03B1, \u041F\u0440\u0438\u0432\u0435\u0442"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "CID TrueType", "DejaVu \u0127\u0153\u2122"},
      {"/usr/share/fonts/opentype/urw-base35/D050000L.otf", "CID Type 0C (OT)", "Hello 123"},
  };
  base_testing::TempDir dir("fonts-tool");
  for (const auto& c : cases) {
    TOLVANESK_REQUIRE(exists(c.font), c.font);
    const std::string out = (dir / "page.pdf").string();
    const auto embedded = run_command(tool() + " embed " + shell_quote(c.font) + " " + shell_quote(out) +
                                      " " + shell_quote(c.text));
    ASSERT_EQ(embedded.status, 0) << embedded.output;
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(out)).status, 0) << c.font;
    const auto fonts = run_command("pdffonts " + shell_quote(out));
    std::istringstream lines(fonts.output);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
      // Skips the header lines and rows of another type. A font embedded as the wrong type
      // therefore shows up as zero rows in the count below.
      if (line.find(c.type) == std::string::npos) continue;
      ++rows;
      // emb sub uni: yes no yes
      EXPECT_NE(line.find("yes no  yes"), std::string::npos) << line;
    }
    EXPECT_EQ(rows, 1) << fonts.output;
    // Error output is dropped so that warnings can't mix with the extracted text.
    const auto text = run_command("pdftotext " + shell_quote(out) + " -", 60, base_testing::ErrorOutput::discarded);
    EXPECT_EQ(squeeze(text.output), squeeze(c.text)) << c.font;
    // mutool paints it: enough dark pixels at 72 dpi in gray.
    const std::string image = (dir / "page.pgm").string();
    ASSERT_EQ(run_command("mutool draw -q -c gray -r 72 -o " + shell_quote(image) + " " + shell_quote(out)).status, 0);
    std::ifstream pgm(image, std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int max = 0;
    pgm >> magic >> width >> height >> max;
    // Exactly one white-space byte parts the PGM header from the pixels. Leaving it in would make
    // the data one byte too long for the size check.
    pgm.get();
    // Stream buffer iterators keep bytes that look like white space, which formatted reading would
    // skip.
    std::string pixels((std::istreambuf_iterator<char>(pgm)), std::istreambuf_iterator<char>());
    // Gray at this depth takes one byte a pixel. If the header can't be read, both sides are 0 and
    // the dark count below fails instead.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * height);
    // Where char is signed, white (255) would read as -1 and count as dark without the cast.
    const auto dark = std::count_if(pixels.begin(), pixels.end(), [](char p) { return static_cast<unsigned char>(p) < 128; });
    EXPECT_GT(dark, 50) << c.font;
  }
}

TEST(FontsTool, CheckAndShape) {
  const auto dejavu = run_command(tool() + " check /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  TOLVANESK_REQUIRE(exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), "DejaVu Sans");
  EXPECT_EQ(dejavu.status, 0);
  // The two names are parted by a tab, and the comparison includes the final newline.
  EXPECT_EQ(dejavu.output, "DejaVu Sans\tDejaVuSans\n");
  const auto urw = run_command(tool() + " check /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
  // A font whose permissions refuse embedding gives status 2, the same as the unknown subcommand
  // at the end of this test.
  EXPECT_EQ(urw.status, 2);
  EXPECT_EQ(urw.output, "this font's embedding permissions prohibit editable outline embedding\n");
  const std::string thai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
  TOLVANESK_REQUIRE(exists(thai), "Noto Sans Thai");
  const auto shaped = run_command(tool() + " shape " + shell_quote(thai) + " " +
                                  shell_quote("\u0E01\u0E35\u0E48") + " --full");
  ASSERT_EQ(shaped.status, 0) << shaped.output;
  const auto json = nlohmann::json::parse(shaped.output);
  ASSERT_EQ(json["glyphs"].size(), 3u);
  // One consonant with two marks above it gives three glyphs. The first carries the text of the
  // whole cluster and the next is empty, so joining the glyph texts doesn't repeat characters.
  EXPECT_EQ(json["glyphs"][0]["text"], "\u0E01\u0E35\u0E48");
  EXPECT_EQ(json["glyphs"][1]["text"], "");
  EXPECT_GT(json["advance"].get<double>(), 0.3);
  const auto usage = run_command(tool() + " frobnicate x");
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
