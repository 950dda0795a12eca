// Words of pages that set glyphs apart by positioning, beside pdftotext
// (layout and -raw) and mutool's text: grids and cells in a TrueType font
// the file does not embed, Hangul jamo in an embedded CID font, and lines
// of Type 3 fonts whose FontMatrix is not the usual thousandths; pages
// made by outside tools whose glyphs stand apart, beside pdftotext; and
// words spaced letter by letter, read whole.
#include "text_support.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace render_text_testing;

// Arial's advances for codes 32 to 126.
const char* arial_widths =
    "[278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278 556 556 556 556 556 556 556 556 556 556 278 "
    "278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 611 722 "
    "667 944 667 667 611 278 278 278 469 556 333 556 556 500 556 556 278 556 556 222 222 500 222 833 556 556 556 556 "
    "333 500 278 556 500 722 500 500 500 334 260 334 584]";

// F1: Arial, not embedded, with its widths.
std::string truetype_page(const std::string& content) {
  return one_page(content, "", {arial_widths,
                                "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-665 -325 2000 1040] "
                                "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>"},
                  "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 /Widths 6 0 R "
                  "/FontDescriptor 7 0 R /Encoding /WinAnsiEncoding >>");
}

std::string hex4(unsigned v) { return fmt::format("{:04X}", v); }

// A TrueType table directory of the font file: the glyph of each code
// point through its (3, 1) cmap subtable of format 4.
std::map<unsigned, unsigned> cmap_glyphs(const std::string& font, const std::vector<unsigned>& wanted) {
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(font[at]) << 8 | static_cast<unsigned char>(font[at + 1]));
  };
  const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  std::map<unsigned, unsigned> out;
  const unsigned tables = u16(4);
  std::size_t cmap = 0;
  for (unsigned t = 0; t < tables; ++t) {
    if (font.compare(12 + 16 * t, 4, "cmap") == 0) cmap = u32(12 + 16 * t + 8);
  }
  if (cmap == 0) return out;
  for (unsigned s = 0; s < u16(cmap + 2); ++s) {
    const std::size_t rec = cmap + 4 + 8 * s;
    if (u16(rec) != 3 || u16(rec + 2) != 1) continue;
    const std::size_t sub = cmap + u32(rec + 4);
    if (u16(sub) != 4) continue;
    const unsigned segs = u16(sub + 6) / 2;
    const std::size_t ends = sub + 14;
    const std::size_t starts = ends + 2 * segs + 2;
    const std::size_t deltas = starts + 2 * segs;
    const std::size_t offsets = deltas + 2 * segs;
    for (unsigned c : wanted) {
      for (unsigned k = 0; k < segs; ++k) {
        if (c > u16(ends + 2 * k) || c < u16(starts + 2 * k)) continue;
        const unsigned ro = u16(offsets + 2 * k);
        unsigned g = 0;
        if (ro == 0) {
          g = (c + u16(deltas + 2 * k)) & 0xFFFF;
        } else {
          g = u16(offsets + 2 * k + ro + 2 * (c - u16(starts + 2 * k)));
          if (g != 0) g = (g + u16(deltas + 2 * k)) & 0xFFFF;
        }
        if (g != 0) out[c] = g;
        break;
      }
    }
  }
  return out;
}

const char* nanum_path = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

// F1: NanumGothic embedded as an Identity-H CID font, with a ToUnicode
// map; `rows` of code points drawn by `draw` (x, y, glyph hex).
std::string hangul_page(const std::vector<std::vector<unsigned>>& rows, double pitch, double row_step) {
  std::ifstream in(nanum_path, std::ios::binary);
  const std::string font{std::istreambuf_iterator<char>(in), {}};
  std::vector<unsigned> all;
  for (const auto& r : rows) all.insert(all.end(), r.begin(), r.end());
  const auto glyphs = cmap_glyphs(font, all);
  std::string content = "BT /F1 12 Tf\n";
  double y = 700;
  for (const auto& r : rows) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (r[i] == 0) continue;  // a cell left empty
      content += fmt::format("1 0 0 1 {} {} Tm <{}> Tj\n", 50 + pitch * static_cast<double>(i), y,
                             hex4(glyphs.count(r[i]) ? glyphs.at(r[i]) : 0));
    }
    y -= row_step;
  }
  content += "ET";
  std::string pairs;
  for (const auto& [c, g] : glyphs) pairs += "<" + hex4(g) + "> <" + hex4(c) + ">\n";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange " +
      std::to_string(glyphs.size()) + " beginbfchar\n" + pairs +
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  return one_page(content, "",
                  {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NanumGothic /CIDSystemInfo << /Registry (Adobe) "
                   "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 940 /CIDToGIDMap /Identity >>",
                   "<< /Type /FontDescriptor /FontName /NanumGothic /Flags 4 /FontBBox [-100 -200 1000 900] "
                   "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 8 0 R >>",
                   "<< /Length " + std::to_string(font.size()) + " /Length1 " + std::to_string(font.size()) +
                       " >>\nstream\n" + font + "\nendstream",
                   "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream"},
                  "<< /Type /Font /Subtype /Type0 /BaseFont /NanumGothic /Encoding /Identity-H /DescendantFonts "
                  "[6 0 R] /ToUnicode 9 0 R >>");
}

// F1: a Type 3 font whose glyphs a to e (and an empty space) are boxes of
// `scale` glyph units to the thousandth of text space, with the FontMatrix
// that makes them 1000 units wide.
std::string type3_page(const std::string& content, double scale) {
  std::vector<std::string> more;
  std::string procs;
  const double w = 1000 * scale;
  for (int i = 0; i < 5; ++i) {
    const std::string proc = fmt::format("{0} 0 0 0 {0} {1} d1 {2} 0 {3} {4} re f", w, w * 0.7, w * 0.1, w * 0.7,
                                         w * 0.7);
    more.push_back("<< /Length " + std::to_string(proc.size()) + " >>\nstream\n" + proc + "\nendstream");
    procs += fmt::format("/{} {} 0 R ", char('a' + i), 6 + i);
  }
  const std::string space = fmt::format("{} 0 d0", w / 2);
  more.push_back("<< /Length " + std::to_string(space.size()) + " >>\nstream\n" + space + "\nendstream");
  procs += "/space 11 0 R";
  std::string widths = fmt::format("{}", w / 2);
  for (int c = 33; c < 97; ++c) widths += " 0";
  for (int i = 0; i < 5; ++i) widths += fmt::format(" {}", w);
  const double m = 1.0 / w;
  return one_page(content, "", more,
                  fmt::format("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 {0} {0}] /FontMatrix [{1} 0 0 {1} 0 0] "
                              "/CharProcs << {2} >> /Encoding << /Type /Encoding /Differences [32 /space 97 /a /b /c "
                              "/d /e] >> /FirstChar 32 /LastChar 101 /Widths [{3}] /Resources << >> >>",
                              w, m, procs, widths));
}

struct PeerWords {
  std::map<std::string, int> layout;  // pdftotext
  std::map<std::string, int> raw;     // pdftotext -raw
  std::map<std::string, int> mutool;
};

PeerWords peer_words(const std::string& pdf_text) {
  base_testing::TempDir dir("render-text-peers");
  const std::string pdf = (dir.path() / "page.pdf").string();
  std::ofstream(pdf, std::ios::binary) << pdf_text;
  const std::string q = base_testing::shell_quote(pdf);
  PeerWords p;
  p.layout = word_multiset(base_testing::run_command("pdftotext " + q + " -", 60, base_testing::ErrorOutput::discarded).output);
  p.raw = word_multiset(base_testing::run_command("pdftotext -raw " + q + " -", 60, base_testing::ErrorOutput::discarded).output);
  p.mutool = word_multiset(base_testing::run_command("mutool draw -q -F txt " + q, 60, base_testing::ErrorOutput::discarded).output);
  return p;
}

std::string words_text(const std::map<std::string, int>& words) {
  std::string out;
  for (const auto& [w, n] : words) out += fmt::format("{}×{} ", w, n);
  return out;
}

struct Fixture {
  std::string name;
  std::string pdf;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  // One glyph a cell, the cells 1.5 em apart.
  std::string grid = "BT /F1 12 Tf 1 0 0 1 50 700 Tm\n";
  for (char c : std::string("ABCDEFGHIJ")) grid += fmt::format("({}) Tj 18 0 Td\n", c);
  grid += "ET BT /F1 12 Tf\n";
  for (int i = 0; i < 10; ++i) grid += fmt::format("1 0 0 1 {} 640 Tm ({}) Tj\n", 50 + i * 18, i);
  grid += "ET";
  out.push_back({"one glyph a cell, 1.5 em apart, non-embedded TrueType", truetype_page(grid)});
  // Two glyphs a cell: by text matrix, by TJ, with a scaled text matrix
  // and with horizontal scaling.
  std::string cells = "BT /F1 10 Tf\n";
  const char* row[] = {"OA", "OB", "OC", "u"};
  for (int i = 0; i < 4; ++i) cells += fmt::format("1 0 0 1 {} 700 Tm ({}) Tj\n", 50 + i * 30, row[i]);
  cells += "ET\nBT /F1 10 Tf 50 680 Td [(PA) -1600 (PB) -1600 (PC) -1600 (v)] TJ ET\n";
  cells += "BT /F1 1 Tf 10 0 0 10 50 660 Tm [(QA) -1600 (QB) -1600 (QC) -1600 (w)] TJ ET\n";
  cells += "BT /F1 10 Tf 50 640 Td 200 Tz [(RA) -1600 (RB) -1600 (RC) -1600 (x)] TJ ET\n";
  cells += "BT /F1 8 Tf 0.5 Tc 50 620 Td (Letter spaced words) Tj ET";
  out.push_back({"two glyphs a cell, positioned, non-embedded TrueType", truetype_page(cells)});
  if (std::filesystem::exists(nanum_path)) {
    std::vector<unsigned> lead, vowel, compat;
    for (unsigned c = 0x1100; c < 0x1109; ++c) lead.push_back(c);
    for (unsigned c = 0x1161; c < 0x116A; ++c) vowel.push_back(c);
    for (unsigned c = 0x3131; c < 0x313A; ++c) compat.push_back(c);
    out.push_back({"Hangul jamo grid, 1.5 em apart, embedded CID font", hangul_page({lead, vowel, compat}, 18, 18)});
    // Jamo set in words: adjacent inside a word, a cell left empty
    // between words.
    out.push_back({"Hangul jamo words, embedded CID font",
                   hangul_page({{0x1100, 0x1161, 0x11A8, 0, 0x1102, 0x1165, 0, 0x1103, 0x1169, 0x11AB}}, 11.28, 18)});
  }
  const std::string two_lines = "BT /F1 10 Tf 50 700 Td (abc de) Tj 0 -12 Td (edc ba) Tj ET\n"
                                "BT /F1 10 Tf 50 660 Td (dab ec) Tj 0 -11 Td (ceb ad) Tj ET";
  for (const double scale : {1.0, 0.001, 0.01, 0.1}) {
    out.push_back({fmt::format("two lines of a Type 3 font, FontMatrix {}", 1 / (1000 * scale)),
                   type3_page(two_lines, scale)});
  }
  return out;
}

TEST(TextPeers, PositionedGlyphsBesidePdftotextAndMutool) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    const PeerWords peers = peer_words(f.pdf);
    const auto ours = word_multiset(page_text(f.pdf));
    const double with_layout = word_agreement(ours, peers.layout);
    const double with_raw = word_agreement(ours, peers.raw);
    const double with_mutool = word_agreement(ours, peers.mutool);
    std::printf("%s: ours-pdftotext %.2f, ours-pdftotext -raw %.2f, ours-mutool %.2f\n", f.name.c_str(),
                with_layout, with_raw, with_mutool);
    // The fixture is one where the peers agree.
    EXPECT_GE(word_agreement(peers.raw, peers.mutool), 0.95)
        << words_text(peers.raw) << "| " << words_text(peers.mutool);
    EXPECT_GE(std::max(with_layout, with_mutool), 0.95) << words_text(ours) << "| " << words_text(peers.layout);
    EXPECT_GE(std::max(with_raw, with_mutool), 0.95) << words_text(ours) << "| " << words_text(peers.raw);
  }
}

}  // namespace

namespace {

using namespace render_text_testing;

// Pages made by text_fixtures.py whose glyphs stand apart: character
// charts and accented capitals set one glyph a cell, widely tracked
// headings and spaced form labels, Chinese and Korean lines whose
// characters stand apart, and a symbol font whose glyph names are its
// private-use code points. Every other reader puts those glyphs apart, and
// the body text beside them keeps its words. The pages with character
// spacing are judged by pdftotext's reading order, which allows for it as
// we do: a heading tracked by 0.3 em is one word, one tracked by 0.5 em
// reads letter by letter; -raw reads any tracking past 0.15 em apart.
TEST(TextPeers, GlyphsApartAndSymbolFontsReadAsPdftotextReadsThem) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import reportlab, fontTools, pikepdf'").status == 0,
                    "python3-reportlab, fonttools and pikepdf");
  const std::string script = std::string(TOLVANESK_SOURCE_DIR) + "/libs/render/tests/text_fixtures.py";
  base_testing::TempDir dir("render-text-apart");
  struct Kind {
    const char* name;
    const char* mode;  // pdftotext's
  };
  for (const auto& [kind, mode] :
       {Kind{"chart", "-raw"}, Kind{"tracked", ""}, Kind{"cjk", ""}, Kind{"symbol", "-raw"}}) {
    SCOPED_TRACE(kind);
    const std::string pdf = (dir.path() / (std::string(kind) + ".pdf")).string();
    const auto made = base_testing::run_command("/usr/bin/python3 " + base_testing::shell_quote(script) + " " + kind +
                                                " " + base_testing::shell_quote(pdf));
    ASSERT_EQ(made.status, 0) << made.output;
    const auto theirs = word_multiset(
        base_testing::run_command(fmt::format("pdftotext {} {} -", mode, base_testing::shell_quote(pdf)), 60,
                                  base_testing::ErrorOutput::discarded)
            .output);
    const auto ours = word_multiset(page_text(base_testing::read_file_text(pdf)));
    ASSERT_GE(theirs.size(), 5u) << words_text(theirs);
    EXPECT_EQ(ours, theirs) << "ours: " << words_text(ours) << "\npdftotext: " << words_text(theirs);
  }
}

}  // namespace

namespace {

using namespace render_text_testing;

// Words spaced letter by letter, as headings, letterheads and forms set
// them: character spacing of 1 to 3 pt at 8 to 24 pt, TJ numbers, spacing
// with horizontal scaling, small capitals with tracking; beside lines whose
// word gaps stand only a little wider than their letter gaps and tracked
// table cells a little farther apart than their letters. Each is read as
// the words it shows. pdftotext and mutool judge the fixture: the peer
// named reads those words too; where none does, why.
TEST(TextPeers, LetterSpacedWordsReadWhole) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  struct Case {
    std::string name;
    std::string content;
    std::string words;
    std::string judge;  // the peer that reads the same words, or why none
  };
  std::vector<Case> cases;
  for (const int size : {8, 12, 24}) {
    for (const int spacing : {1, 2, 3}) {
      cases.push_back({fmt::format("{} Tc at {} pt", spacing, size),
                       fmt::format("BT /F1 {} Tf {} Tc 50 700 Td (SECRET word here) Tj ET", size, spacing),
                       "SECRET word here", "pdftotext"});
    }
  }
  cases.push_back({"TJ numbers", "BT /F1 12 Tf 50 700 Td [(S) -300 (E) -300 (C) -300 (R) -300 (E) -300 (T)] TJ ET",
                   "SECRET", "pdftotext"});
  cases.push_back({"TJ numbers, a word gap a little wider",
                   "BT /F1 10 Tf 50 700 Td [(w) -150 (o) -150 (r) -150 (d) -320 (s) -150 (e) -150 (t) -320 (a) -150 "
                   "(p) -150 (a) -150 (r) -150 (t)] TJ ET",
                   "word set apart", "pdftotext -raw"});
  cases.push_back({"TJ numbers, words of one and two letters",
                   "BT /F1 12 Tf 50 700 Td [(S) -250 (T) -250 (A) -250 (T) -250 (E) -250 ( ) -250 (O) -250 (F) -250 "
                   "( ) -250 (M) -250 (I) -250 (N) -250 (D)] TJ ET",
                   "STATE OF MIND", "pdftotext"});
  cases.push_back({"TJ numbers, a word expanded in body text",
                   "BT /F1 11 Tf 50 700 Td [(The word ) (S) -250 (E) -250 (C) -250 (R) -250 (E) -250 (T) "
                   "( stands in a line of body text.)] TJ ET",
                   "The word SECRET stands in a line of body text.",
                   "none: pdftotext, its -raw and mutool all read the expanded word's letters apart"});
  cases.push_back({"TJ numbers as word gaps, words of one letter among others",
                   "BT /F1 10 Tf 50 700 Td [(Let) -333 (a) -333 (b) -333 (c) -333 (be) -333 (sides.)] TJ ET",
                   "Let a b c be sides.", "pdftotext"});
  cases.push_back({"character spacing, TJ word gaps", 
                   "BT /F1 10 Tf 1.5 Tc 50 700 Td [(justified) -220 (line) -220 (of) -220 (words)] TJ ET",
                   "justified line of words", "pdftotext -raw"});
  cases.push_back({"character spacing widened by Tz", "BT /F1 12 Tf 2 Tc 150 Tz 50 700 Td (SECRET word) Tj ET",
                   "SECRET word", "pdftotext"});
  cases.push_back({"TJ numbers widened by Tz",
                   "BT /F1 12 Tf 200 Tz 50 700 Td [(S) -150 (E) -150 (C) -150 (R) -150 (E) -150 (T)] TJ ET", "SECRET",
                   "pdftotext"});
  cases.push_back({"character spacing, words placed 0.6 pt wider apart than their letters",
                   "BT /F1 10 Tf 2 Tc 50 700 Td (Words) Tj 39.48 0 Td (placed) Tj 45.02 0 Td (apart) Tj ET",
                   "Words placed apart",
                   "none: pdftotext runs the first two words together, its -raw and mutool read the letters apart"});
  cases.push_back({"character spacing narrowed by Tz", "BT /F1 12 Tf 1.2 Tc 60 Tz 50 700 Td (SECRET word) Tj ET",
                   "SECRET word", "mutool"});
  cases.push_back({"small capitals with tracking",
                   "BT 2 Tc 50 700 Td /F1 14 Tf (A) Tj /F1 10 Tf (NNUAL) Tj /F1 14 Tf ( R) Tj /F1 10 Tf (EPORT) Tj ET",
                   "ANNUAL REPORT", "pdftotext"});
  cases.push_back({"tracked cells 3 pt apart",
                   "BT /F1 10 Tf 2 Tc 50 700 Td (CODE) Tj 37.89 0 Td (TOTAL) Tj 43.23 0 Td (DUE) Tj ET "
                   "BT /F1 10 Tf 0 Tc 50 685 Td (A-17) Tj 24 0 Td (12.50) Tj 27 0 Td (3.10) Tj ET",
                   "CODE TOTAL DUE A-17 12.50 3.10", "pdftotext"});
  cases.push_back({"tracked cells 2.5 pt apart, letters 2 pt",
                   "BT /F1 10 Tf 2 Tc 50 700 Td (CODE) Tj 37.39 0 Td (TOTAL) Tj 42.73 0 Td (DUE) Tj ET",
                   "CODE TOTAL DUE",
                   "none: pdftotext runs the cells together, its -raw and mutool read the letters apart"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = one_page(c.content);
    const auto expected = word_multiset(c.words);
    const auto ours = word_multiset(page_text(pdf));
    EXPECT_EQ(ours, expected) << words_text(ours);
    if (c.judge.starts_with("none")) continue;
    const PeerWords peers = peer_words(pdf);
    const auto& theirs = c.judge == "pdftotext" ? peers.layout : c.judge == "mutool" ? peers.mutool : peers.raw;
    EXPECT_EQ(theirs, expected) << c.judge << ": " << words_text(theirs);
  }
}

}  // namespace
