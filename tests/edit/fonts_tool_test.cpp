// varnosta-edit's fallback-line, breaks and load-font as programs, judged by
// pdftotext, mutool, qpdf, hb-shape, swath and pdffonts.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "content/pages.hpp"
#include "pdf/open_document.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace {

using namespace varnosta;
using base_testing::run_command;
using base_testing::shell_quote;

// An absolute path, so the scripts below run under this interpreter whatever PATH holds. It must
// have fontTools installed for the load-font test.
constexpr const char* python = "/usr/bin/python3";
constexpr const char* noto_sans = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
// Thai of GTK's user interface (libgtk-3-common), a few thousand words.
constexpr const char* gtk_thai = "/usr/share/locale/th/LC_MESSAGES/gtk30.mo";

std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }
// The reference for the Latin widths: hb-shape measures this file and the test compares the result
// with the PDF's Widths.
std::string inter() { return std::string(TOLVANESK_SOURCE_DIR) + "/libs/fonts/assets/Inter-Regular.ttf"; }

// Binary mode keeps each byte as stored, which the Thai test needs because its offsets count
// bytes. A file that can't be opened reads as an empty string.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads numbers separated by white space and stops at the first thing that isn't one: "3 9 12"
// gives {3, 9, 12}, an empty line gives an empty vector.
std::vector<std::size_t> offsets_of(const std::string& line) {
  std::vector<std::size_t> out;
  std::istringstream in(line);
  for (std::size_t v = 0; in >> v;) out.push_back(v);
  return out;
}

TEST(FontsTool, FallbackLineReadsBackWithInterWidths) {
  for (const char* program : {"pdftotext", "mutool", "qpdf", "hb-shape"}) TOLVANESK_REQUIRE_PROGRAM(program);
  const base_testing::TempDir dir("fallback-line");
  const std::string text = "\u03A9\u03BC\u03AD\u03B3\u03B1 \u0416\u0438\u0437\u043D\u044C \u011E\u00FC\u00E7";
  const auto path = dir / "line.pdf";
  const auto made = run_command(tool() + " fallback-line " + shell_quote(text) + " " + shell_quote(path.string()));
  ASSERT_EQ(made.status, 0) << made.output;
  // The printed name is the font's key in the page's resources; the lookup further down uses the
  // same name.
  EXPECT_EQ(made.output, "VNLat\n");
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(path.string()) + " >/dev/null").status, 0);
  const auto poppler = run_command("pdftotext -q " + shell_quote(path.string()) + " -");
  // Only the first line is compared, because pdftotext adds line and page ends after the text.
  EXPECT_EQ(poppler.output.substr(0, poppler.output.find('\n')), text) << poppler.output;
  const auto mutool = run_command("mutool draw -q -F txt " + shell_quote(path.string()), 60,
                                  base_testing::ErrorOutput::discarded);
  EXPECT_NE(mutool.output.find(text), std::string::npos) << mutool.output;

  // The Latin glyphs (and the space) are as wide as Inter draws them
  // without kerning; Greek and Cyrillic are re-spaced around their ink.
  const std::string latin = "\u011E\u00FC\u00E7 ";
  // Kerning is off because Widths holds one advance per code, which can't depend on the
  // neighbouring glyph.
  const auto shaped = run_command("hb-shape --features=-kern --output-format=json --no-glyph-names " +
                                  shell_quote(inter()) + " " + shell_quote(latin));
  ASSERT_EQ(shaped.status, 0) << shaped.output;
  const auto glyphs = nlohmann::json::parse(shaped.output);
  ASSERT_EQ(glyphs.size(), 4u);
  const std::string bytes = read_all(path);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end()),
                                     pdf::SecurityCredentials::none());
  ASSERT_TRUE(document);
  const auto page = content::list_pages(*document).at(0).dictionary;
  // Each lookup has a holder of its own, declared out here so that it outlives the raw pointer
  // taken through it and isn't overwritten by the next lookup.
  pdf::SharedObject holder, fonts_holder, font_holder;
  const auto* resources = pdf::resolve_to_dictionary(*document, page.get("Resources"), holder);
  const auto* fonts = pdf::resolve_to_dictionary(*document, resources->get("Font"), fonts_holder);
  const auto* font = pdf::resolve_to_dictionary(*document, fonts->get("VNLat"), font_holder);
  ASSERT_NE(font, nullptr);
  pdf::SharedObject widths_holder = pdf::resolve_object(*document, *font->get("Widths"));
  const auto& widths = *widths_holder->as_array();
  // Codes in the order the characters first appear: Ω μ έ γ α space Ж и з н
  // ь Ğ ü ç.
  ASSERT_EQ(widths.size(), 14u);
  // The codes of Ğ, ü, ç and the space, in the order of the latin string. The space is 6 because
  // it first appears after the five Greek letters; its second appearance takes no new code.
  const std::size_t codes[] = {12, 13, 14, 6};
  for (std::size_t i = 0; i < 4; ++i) {
    // Inter has 2048 units to the em and PDF widths count thousandths of it, so an advance of 1024
    // units is expected as 500.
    const double expected = std::round(glyphs[i]["ax"].get<double>() * 1000 / 2048);
    // Written as a whole number, read back as an Integer.
    const pdf::CosObject& width = widths[codes[i] - 1];
    // A value that is neither kind of number becomes -1, which no advance here equals, so the
    // comparison below fails instead of a null pointer being read.
    const double value = width.get_if<double>() != nullptr ? *width.get_if<double>()
                         : width.get_if<std::int64_t>() != nullptr ? static_cast<double>(*width.get_if<std::int64_t>())
                                                                   : -1;
    EXPECT_EQ(value, expected) << i;
  }
}

TEST(FontsTool, ThaiBreaksAreSwathWordBoundaries) {
  TOLVANESK_REQUIRE_PROGRAM("swath");
  TOLVANESK_REQUIRE(std::filesystem::exists(gtk_thai), "GTK's Thai messages (libgtk-3-common)");
  const base_testing::TempDir dir("thai-breaks");
  const auto text_path = dir / "thai.txt";
  // Keeps the translations with at least one Thai character, one after another on lines of their
  // own, Latin words inside them included. Every '|' is taken out because swath is told to mark
  // its boundaries with that character; one left in the text would be read as a boundary.
  const auto extracted = run_command(
      std::string(python) + " -c " +
      shell_quote("import gettext, re, sys\n"
                  "t = gettext.GNUTranslations(open(sys.argv[1], 'rb'))\n"
                  "texts = [v for v in t._catalog.values() if isinstance(v, str) and re.search('[\\u0e01-\\u0e5b]', v)]\n"
                  "open(sys.argv[2], 'w', encoding='utf-8').write('\\n'.join(texts).replace('|', ''))\n") +
      " " + gtk_thai + " " + shell_quote(text_path.string()));
  ASSERT_EQ(extracted.status, 0) << extracted.output;
  const std::string text = read_all(text_path);
  // This floor and the one on the number of offsets keep the share at the end meaningful: an
  // almost empty catalogue can't pass on a handful of breaks.
  ASSERT_GT(text.size(), 20000u);
  const auto ours = run_command(tool() + " breaks " + shell_quote(text), 120);
  ASSERT_EQ(ours.status, 0);
  const std::vector<std::size_t> offsets = offsets_of(ours.output.substr(0, ours.output.find('\n')));
  ASSERT_GT(offsets.size(), 3000u);

  // swath marks the words of each Thai run; where a Thai run meets other
  // text is a word boundary too.
  const auto swath = run_command("swath -u u,u -b '|' < " + shell_quote(text_path.string()), 120,
                                 base_testing::ErrorOutput::discarded);
  ASSERT_EQ(swath.status, 0);
  std::set<std::size_t> boundaries;
  std::string unmarked;
  for (char c : swath.output) {
    if (c == '|') {
      // The size so far is the boundary's byte offset in the text without marks: "ab|cd" records 2
      // and leaves "abcd". That makes it comparable with the tool's offsets.
      boundaries.insert(unmarked.size());
    } else {
      unmarked.push_back(c);
    }
  }
  // swath ends its output with a line feed of its own.
  if (unmarked.size() == text.size() + 1 && unmarked.back() == '\n') unmarked.pop_back();
  // Offsets from both programs mean the same place only if the texts are identical byte for byte.
  // The plain comparison keeps a failure from printing the whole text.
  ASSERT_TRUE(unmarked == text) << "swath changed the text: " << unmarked.size() << " bytes for " << text.size();
  // Thai characters take three bytes in UTF-8 with the lead byte 0xE0, which adds no bits of its
  // own, so the two that follow give the code point: E0 B8 81 is (0x38 << 6) | 0x01 = 0xE01. False
  // when fewer than three bytes remain.
  const auto thai_at = [&](std::size_t at) {
    if (at + 3 > text.size() || static_cast<unsigned char>(text[at]) != 0xE0) return false;
    const unsigned c = ((static_cast<unsigned char>(text[at + 1]) & 0x3Fu) << 6) | (static_cast<unsigned char>(text[at + 2]) & 0x3Fu);
    return c >= 0xE01 && c <= 0xE5B;
  };
  // Steps back over continuation bytes (10xxxxxx) to the start of the character that ends at the
  // offset: 3, after a single Thai letter, gives 0. The offset must be above 0, or the subtraction
  // wraps around.
  const auto start_before = [&](std::size_t at) {
    std::size_t p = at - 1;
    while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
    return p;
  };
  std::size_t agreed = 0;
  for (std::size_t offset : offsets) {
    // These three checks stop the test at once, since the steps after them need an offset inside
    // the text, at the first byte of a character.
    ASSERT_GT(offset, 0u);
    ASSERT_LT(offset, text.size());
    ASSERT_NE(static_cast<unsigned char>(text[offset]) & 0xC0, 0x80u) << offset;
    const std::size_t before = start_before(offset);
    // A break that swath doesn't share is no failure by itself; it only lowers the share judged
    // after the loop.
    if (boundaries.contains(offset) || thai_at(before) != thai_at(offset)) ++agreed;
    // Never before a mark that stays with its letter (U+0E31 among them),
    // never after a leading vowel (U+0E40 among them).
    const std::string after = text.substr(offset, 3);
    const std::string previous = text.substr(before, offset - before);
    // Strings compare byte by byte, and in UTF-8 that is also code point order, so these are range
    // checks on one character. ASCII sorts below all three ranges and never trips them.
    EXPECT_FALSE(after >= "\u0E2F" && after <= "\u0E3A") << offset;
    EXPECT_FALSE(after >= "\u0E45" && after <= "\u0E4E") << offset;
    EXPECT_FALSE(previous >= "\u0E40" && previous <= "\u0E44") << offset;
  }
  const double share = static_cast<double>(agreed) / static_cast<double>(offsets.size());
  // Puts the exact share in the test report even when the test passes, so a slow drift towards the
  // limit can be seen.
  RecordProperty("swath_agreement", std::to_string(share));
  EXPECT_GE(share, 0.9) << agreed << " of " << offsets.size();

  // Spaces and brackets alone give no offsets: for text without Thai the first line of output is
  // empty.
  const auto latin = run_command(tool() + " breaks " + shell_quote("Plain Latin text (with brackets), no breaks."));
  EXPECT_EQ(latin.output.substr(0, latin.output.find('\n')), "");
}

TEST(FontsTool, LoadFontUnderTheAssetPolicy) {
  for (const char* program : {"pdffonts", "qpdf", "cmp"}) TOLVANESK_REQUIRE_PROGRAM(program);
  TOLVANESK_REQUIRE(std::filesystem::exists(noto_sans), "fonts-noto-core's Noto Sans");
  const base_testing::TempDir dir("load-font");
  const auto in = dir / "in.pdf";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the tool opens it. The page starts with Helvetica only, so a NotoSans line in the listing must
  // come from load-font.
  std::ofstream(in, std::ios::binary) << pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  const auto out = dir / "out.pdf";
  const auto loaded = run_command(tool() + " load-font " + shell_quote(in.string()) + " 1 " + noto_sans + " " +
                                  shell_quote(out.string()));
  ASSERT_EQ(loaded.status, 0) << loaded.output;
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()) + " >/dev/null").status, 0);
  const auto listed = run_command("pdffonts -f 1 -l 1 " + shell_quote(out.string()));
  // Stays empty when pdffonts lists no such font, and the search for " yes " then fails as it
  // should.
  std::string noto_line;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("NotoSans") != std::string::npos) noto_line = line;
  }
  EXPECT_NE(noto_line.find(" yes "), std::string::npos) << listed.output;

  // A copy whose notice of rights names Adobe is refused and nothing is
  // written.
  const auto adobe = dir / "adobe.ttf";
  const auto edited = run_command(std::string(python) + " -c " +
                                  shell_quote("import sys\nfrom fontTools.ttLib import TTFont\n"
                                              "f = TTFont(sys.argv[1])\nf['name'].removeNames(nameID=0)\n"
                                              "f['name'].setName('Adobe', 0, 3, 1, 0x409)\nf.save(sys.argv[2])\n") +
                                  " " + noto_sans + " " + shell_quote(adobe.string()));
  ASSERT_EQ(edited.status, 0) << edited.output;
  // Taken before the refused run, so that cmp at the end shows whether that run touched its input.
  std::filesystem::copy_file(in, dir / "before.pdf");
  const auto refused = dir / "refused.pdf";
  const auto result = run_command(tool() + " load-font " + shell_quote(in.string()) + " 1 " +
                                  shell_quote(adobe.string()) + " " + shell_quote(refused.string()));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, "Adobe-authored font assets are excluded by the project's asset policy\n");
  EXPECT_FALSE(std::filesystem::exists(refused));
  EXPECT_EQ(run_command("cmp " + shell_quote(in.string()) + " " + shell_quote((dir / "before.pdf").string())).status, 0);
}

}  // namespace
