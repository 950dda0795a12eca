// Retyping one line of page text: which font the words go into, what the
// page's content holds afterwards, the refusals, and a second edit of the
// same line; judged in the content and by pdftotext, qpdf and mutool.

#include "edit/content_core.hpp"
#include "edit/edited_line.hpp"
#include "edit/page_content.hpp"
#include "edit/page_text.hpp"
#include "fonts/script_runs.hpp"
#include "page_fixture.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"
#include "pdf/save_options.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

// The page's streams joined into one string, so that a test can search across them. A page that
// cannot be read fails the test and gives an empty string.
std::string content_text(const pdf::CosDocument& document, std::uint64_t page_index = 0) {
  auto page = page_for_edit(document, page_index);
  EXPECT_TRUE(page);
  if (!page) return {};
  auto parts = read_page_content(document, page->dictionary);
  EXPECT_TRUE(parts);
  if (!parts) return {};
  const content::JoinedContent joined = read_content_parts(*parts);
  return std::string(joined.bytes.begin(), joined.bytes.end());
}

// The position of a line in this list is the number edit_text_line takes. On an error the list is
// empty, so callers check its size before they index it.
std::vector<TextLine> lines_of(const pdf::CosDocument& document, std::uint64_t page_index = 0) {
  auto lines = page_text_blocks(document, page_index);
  EXPECT_TRUE(lines) << lines.error().text();
  return lines ? std::move(*lines) : std::vector<TextLine>{};
}

// Counts matches that do not overlap, as each search starts after the last match. The piece must
// not be empty, or the search would not advance.
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// Saves the document as it stands, for the external programs to read and for comparing a
// document's state before and after a refusal.
pdf::ByteBuffer saved(const pdf::CosDocument& document) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  EXPECT_TRUE(bytes);
  return bytes ? std::move(*bytes) : pdf::ByteBuffer{};
}

// The temporary stream is closed when the statement ends, so a program started next reads the
// whole file.
void write_file(const std::filesystem::path& path, const pdf::ByteBuffer& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A Type 3 font with codes for a and b only (and no space), under a name
// that steers the standard font's choice.
std::string ab_font(const std::string& base_font) {
  // Both glyphs refer to object 7, so a page using this font must supply a glyph stream under that
  // number. An empty name leaves /BaseFont out. Widths of 500 on a scale of 0.001 make each letter
  // half the font size wide, 6 points at size 12.
  return "<< /Type /Font /Subtype /Type3 " + (base_font.empty() ? std::string() : "/BaseFont /" + base_font + " ") +
         "/FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97 /LastChar 98 "
         "/Widths [500 500] /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
         "/CharProcs << /a 7 0 R /b 7 0 R >> /Resources << >> >>";
}

// The extra objects are numbered from 6, which makes the font 6 and the glyph 7, as ab_font
// expects. The size is passed as text so that spellings such as 12.0 reach the content unchanged.
pdf::CosDocument ab_document(const std::string& base_font, const std::string& size = "12") {
  return edit_testing::page_document("BT /F2 " + size + " Tf 72 700 Td (ab) Tj ET", "/Font << /F1 5 0 R /F2 6 0 R >>",
                                     {ab_font(base_font), edit_testing::stream_object("", "500 0 d0")});
}

// Holds no page number, since bbox_words reads one page at a time.
struct Word {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The words of `pdftotext -bbox` in reading order.
std::vector<Word> bbox_words(const std::filesystem::path& pdf, int page) {
  const auto run = base_testing::run_command(
      "pdftotext -q -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + pdf.string() + " -");
  EXPECT_EQ(run.status, 0);
  std::vector<Word> out;
  static const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  // The iterator refers to the program's output without copying it, so run has to outlive the
  // loop.
  for (std::sregex_iterator it(run.output.begin(), run.output.end(), word), end; it != end; ++it) {
    out.push_back(Word{(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  return out;
}

// A line set as TeX sets it: a font without a space, the words apart by
// kerns. Retyped, its words keep their gaps, so the line ends where it
// ended, and each word has its own ActualText, so pdftotext keeps them
// apart.
TEST(EditedLine, KernSpacedLineKeepsItsWordSpacing) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  // Letters a to z and S, each a 500-unit square; no space.
  std::string names, procs;
  // All the letters share the glyph in object 7, so every letter is equally wide and the order of
  // letters in a word does not affect its length.
  for (char c = 'a'; c <= 'z'; ++c) {
    names += std::string(" /") + c;
    procs += std::string(" /") + c + " 7 0 R";
  }
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 83 "
      "/LastChar 122 /Widths [500" + [] {
        // Continues the widths after the 500 already written for S at code 83. Codes 84 to 96 have
        // no glyph and get 0, and a to z get 500, which makes the 40 entries that codes 83 to 122
        // call for.
        std::string w;
        for (int i = 84; i <= 122; ++i) w += i >= 97 || i == 83 ? " 500" : " 0";
        return w;
      }() + "] /Encoding << /Type /Encoding /Differences [83 /S 97" + names + "] >> /CharProcs << /S 7 0 R" + procs +
      " >> /Resources << >> >>";
  // A kern of -447 at size 10 moves the next word 4.47 points to the right. A letter is 5 points
  // wide, so "Seven" covers 72 to 97 and "justified" starts at 101.47, without any space character
  // in the content.
  pdf::CosDocument document = edit_testing::page_document(
      "BT /F2 10 Tf 1 0 0 1 72 700 Tm [(Seven)-447(justified)-447(words)-447(lined)-447(up)] TJ ET",
      "/Font << /F1 5 0 R /F2 6 0 R >>", {font, edit_testing::stream_object("", "500 0 d0 0 0 500 500 re f")});
  const base_testing::TempDir dir("edited-line-kerns");
  // Written before the edit, because edit_text_line changes the document in place.
  write_file(dir / "in.pdf", saved(document));
  const auto lines = lines_of(document);
  ASSERT_EQ(lines.size(), 1u);
  const std::string changed = "Seven justified sword lined up";  // one word of the same letters
  ASSERT_TRUE(edit_text_line(document, 0, 0, changed));
  write_file(dir / "out.pdf", saved(document));
  const auto before = bbox_words(dir / "in.pdf", 1);
  const auto after = bbox_words(dir / "out.pdf", 1);
  ASSERT_EQ(before.size(), 5u);
  std::vector<std::string> words;
  for (const Word& w : after) words.push_back(w.text);
  EXPECT_EQ(words, (std::vector<std::string>{"Seven", "justified", "sword", "lined", "up"}));
  // Both lists are now known to have five words, which the loop below relies on when it indexes
  // them side by side.
  ASSERT_EQ(after.size(), 5u);
  // The end of the last word gathers any error in the four gaps before it, so it shows whether the
  // line kept its length.
  EXPECT_NEAR(after.back().x1, before.back().x1, 1.0);
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i].x0, before[i].x0, 1.0) << after[i].text;
}

TEST(EditedLine, WritesTheTextInTheFirstFontThatShowsIt) {
  // The document is made by a function so that each row edits a fresh one. An expected note of
  // nullopt means that the line's own font was enough. A null read_back skips the check of the
  // first line.
  struct Case {
    const char* name;
    std::function<pdf::CosDocument()> make;
    const char* text;
    std::optional<std::string> note;
    std::vector<std::string> in_order;  // pieces of the new content, in this order
    std::vector<std::string> absent;
    const char* read_back;  // the page's first line afterwards; null for no line
  };
  const auto helvetica = [] { return edit_testing::page_document("BT /F1 12 Tf 72 700 Td (Hello world) Tj ET"); };
  // In "ab c ba" the letters a and b stay in /F2, while " c" needs the standard font, so the font
  // changes within the line and the pieces are wrapped in a VNEdLine span. A line that goes whole
  // into one font gets no span. In the rows that use a standard font, the line's own font is set
  // again afterwards, so that text after it is not affected. "Mono" in a name outweighs "Sans",
  // and sizes are written with at most four decimals: 12.0 becomes 12.
  const Case cases[] = {
      {"own font", helvetica, "Hello there", std::nullopt, {"(Hello there) Tj"}, {"VNEd", "(Hello world)"},
       "Hello there"},
      {"CR LF is two spaces", helvetica, "Hello\r\nthere", std::nullopt, {"(Hello  there) Tj"}, {"VNEd"}, nullptr},
      {"U+2028 is one space", helvetica, "Hello\xE2\x80\xA8there", std::nullopt, {"(Hello there) Tj"}, {"VNEd"},
       "Hello there"},
      {"empty text in the own font", helvetica, "", std::nullopt, {"() Tj"}, {"VNEd", "(Hello world)"}, nullptr},
      {"a word the font lacks", [] { return ab_document(""); }, "ab c ba", "Helvetica",
       {"/VNEdLine BMC", "/F2 12 Tf", "/VNEdHelvetica 12 Tf", "( c) Tj", "/F2 12 Tf", "EMC", "/F2 12 Tf"},
       {"Type3"}, "ab c ba"},
      {"no loadable font", [] { return edit_testing::page_document("BT /F9 12 Tf 72 700 Td (Hi) Tj ET"); }, "Yo",
       "Helvetica", {"/VNEdHelvetica 12 Tf", "(Yo) Tj", "/F9 12 Tf"}, {"VNEdLine", "(Hi)"}, nullptr},
      {"Arial Narrow Bold", [] { return ab_document("ArialNarrow-Bold"); }, "c", "Helvetica-Bold",
       {"/VNEdHelveticaBold 12 Tf", "(c) Tj", "/F2 12 Tf"}, {"VNEdLine"}, "c"},
      {"Times New Roman", [] { return ab_document("TimesNewRoman"); }, "c", "Times-Roman",
       {"/VNEdTimesRoman 12 Tf", "(c) Tj", "/F2 12 Tf"}, {"VNEdLine"}, "c"},
      {"Liberation Sans Mono is Courier", [] { return ab_document("LiberationSansMono"); }, "c", "Courier",
       {"/VNEdCourier 12 Tf", "(c) Tj"}, {"VNEdLine"}, "c"},
      {"size 11.5", [] { return ab_document("", "11.5"); }, "c", "Helvetica", {"/VNEdHelvetica 11.5 Tf", "/F2 11.5 Tf"},
       {}, "c"},
      {"size 12.0", [] { return ab_document("", "12.0"); }, "c", "Helvetica", {"/VNEdHelvetica 12 Tf", "/F2 12 Tf"},
       {"12.0 Tf\n(c)"}, "c"},
      {"size 9.87654", [] { return ab_document("", "9.87654"); }, "c", "Helvetica",
       {"/VNEdHelvetica 9.8765 Tf", "/F2 9.8765 Tf"}, {}, "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::CosDocument document = c.make();
    ASSERT_FALSE(lines_of(document).empty());
    const auto note = edit_text_line(document, 0, 0, c.text);
    ASSERT_TRUE(note) << note.error().text();
    EXPECT_EQ(*note, c.note);
    const std::string text = content_text(document);
    // Each search starts where the last match ended, so the order is checked too, and a piece
    // listed twice, such as /F2 12 Tf, must really occur again.
    std::size_t from = 0;
    for (const std::string& piece : c.in_order) {
      const std::size_t at = text.find(piece, from);
      ASSERT_NE(at, std::string::npos) << piece << " after " << from << " in\n" << text;
      from = at + piece.size();
    }
    for (const std::string& piece : c.absent) EXPECT_EQ(text.find(piece), std::string::npos) << piece << "\n" << text;
    const auto lines = lines_of(document);
    if (c.read_back != nullptr) {
      ASSERT_FALSE(lines.empty()) << text;
      EXPECT_EQ(lines[0].text, c.read_back) << text;
    }
    // The page's fonts: the standard font under its key when one was used.
    auto page = page_for_edit(document, 0);
    ASSERT_TRUE(page);
    pdf::SharedObject holder, fonts_holder;
    const pdf::CosDictionary* resources = pdf::resolve_to_dictionary(document, page->dictionary.get("Resources"), holder);
    ASSERT_NE(resources, nullptr);
    const pdf::CosDictionary* fonts = pdf::resolve_to_dictionary(document, resources->get("Font"), fonts_holder);
    ASSERT_NE(fonts, nullptr);
    // The two must agree both ways: an edit in the line's own font adds no standard font to the
    // page, and an edit that reports one has put it into the resources.
    bool has_standard = false;
    for (const auto& entry : fonts->entries()) has_standard = has_standard || entry.key.starts_with("VNEd");
    EXPECT_EQ(has_standard, c.note.has_value());
  }
}

TEST(EditedLine, RefusalsLeaveTheDocumentAsItWas) {
  // Three pages, one line each.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
  // Object numbers follow the order in which the bodies are pushed: catalog 1, page tree 2, pages
  // 3 to 5, contents 6 to 8 and the font 9. Adding a body in between would shift the references.
  for (int i = 0; i < 3; ++i) {
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(6 + i) +
                     " 0 R /Resources << /Font << /F1 9 0 R >> >> >>");
  }
  // Every page gets two lines, "Page" with its number and "Clip". The 7 Tr between them turns the
  // second into a clipping path, which the second refusal below is about.
  for (int i = 0; i < 3; ++i) {
    bodies.push_back(edit_testing::stream_object("", "BT /F1 12 Tf 72 700 Td (Page " + std::to_string(i + 1) +
                                                         ") Tj ET 7 Tr BT /F1 12 Tf 72 600 Td (Clip) Tj ET"));
  }
  bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  const std::uint64_t count = lines_of(document, 2).size();
  ASSERT_EQ(count, 2u);
  // The one document serves all the rows, so each comparison with these bytes also shows that no
  // earlier refusal left a trace. This relies on equal documents being saved as equal bytes.
  const pdf::ByteBuffer before = saved(document);
  struct Case {
    std::uint64_t page, line;
    const char* text;
    std::string message;
  };
  const Case cases[] = {
      {2, count, "x", "page 3 has no line 3"},
      {0, 1, "x", "text used as a clipping path cannot be edited: its glyphs mask the artwork behind them"},
      {5, 0, "x", "page 6 does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto note = edit_text_line(document, c.page, c.line, c.text);
    ASSERT_FALSE(note);
    EXPECT_EQ(note.error().text(), c.message);
    EXPECT_EQ(saved(document), before);
  }
}

// Letters no standard font has: CJK and symbols are drawn in the built-in
// fallback faces (Noto Sans CJK JP, DejaVu Sans) and read back as typed.
TEST(EditedLine, CjkAndSymbolsTakeTheBuiltinFallbackFaces) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  // Without the fallback faces these letters have no font to go into, so the test is skipped and
  // not failed.
  if (!fonts::build_has_font_checkout()) GTEST_SKIP() << "built without the fallback faces";
  // The note names the set's first face.
  const struct {
    const char* text;
    const char* face;
  } cases[] = {
      {"\u65E5\u672C\u8A9E\u3067\u3059 world", "Noto Sans CJK JP"},
      {"done \u2713 \u2192 next", "Inter"},
      {"white king \u2654", "DejaVu Sans"},
  };
  const base_testing::TempDir dir("edited-line-faces");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    pdf::CosDocument document = edit_testing::page_document("BT /F1 12 Tf 72 700 Td (Hello world) Tj ET");
    const auto note = edit_text_line(document, 0, 0, c.text);
    ASSERT_TRUE(note) << note.error().text();
    ASSERT_TRUE(*note);
    // Looked for inside the note, not compared with all of it, since the note may hold more than
    // the face's name.
    EXPECT_NE((*note)->find(c.face), std::string::npos) << **note;
    write_file(dir / "out.pdf", saved(document));
    const auto text = base_testing::run_command("pdftotext -q " + (dir / "out.pdf").string() + " -");
    // The whole text must come back in one piece, including the Latin words beside the symbols, so
    // a change of face must not break the line or lose a space.
    EXPECT_NE(text.output.find(c.text), std::string::npos) << text.output;
  }
}

TEST(EditedLine, ASecondEditTakesTheFirstAwayUnlessItHoldsOtherText) {
  pdf::CosDocument document = ab_document("");
  // The letter c is not in the font, so this edit leaves a span with a standard font in it for the
  // next one to find.
  ASSERT_TRUE(edit_text_line(document, 0, 0, "ab c ba"));
  ASSERT_TRUE(edit_text_line(document, 0, 0, "ba cc ab"));
  std::string text = content_text(document);
  // One span after two edits means that the second replaced the first's and neither followed nor
  // enclosed it. The missing "( c)" shows that the old words went with it.
  EXPECT_EQ(count_of(text, "VNEdLine"), 1u) << text;
  EXPECT_EQ(count_of(text, "( c)"), 0u) << text;
  auto lines = lines_of(document);
  ASSERT_EQ(lines.size(), 1u) << text;
  EXPECT_EQ(lines[0].text, "ba cc ab");
  // An all-own-font third edit leaves no span at all.
  ASSERT_TRUE(edit_text_line(document, 0, 0, "ab"));
  text = content_text(document);
  EXPECT_EQ(count_of(text, "VNEdLine"), 0u) << text;
  // An EMC left behind without its BMC would make the marked content unbalanced, so both ends are
  // counted.
  EXPECT_EQ(count_of(text, "EMC"), 0u) << text;
  lines = lines_of(document);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "ab");

  // Another line's text inside the earlier span keeps the span.
  pdf::CosDocument shared = edit_testing::page_document(
      "BT /F2 12 Tf 72 700 Td /VNEdLine BMC (ab) Tj /F1 12 Tf 0 -100 Td (Other) Tj EMC /F2 12 Tf ET",
      "/Font << /F1 5 0 R /F2 6 0 R >>", {ab_font(""), edit_testing::stream_object("", "500 0 d0")});
  ASSERT_EQ(lines_of(shared).size(), 2u);
  ASSERT_TRUE(edit_text_line(shared, 0, 0, "ba"));
  text = content_text(shared);
  EXPECT_EQ(count_of(text, "/VNEdLine BMC"), 1u) << text;
  EXPECT_EQ(count_of(text, "EMC"), 1u) << text;
  lines = lines_of(shared);
  ASSERT_EQ(lines.size(), 2u) << text;
  EXPECT_EQ(lines[0].text, "ba");
  EXPECT_EQ(lines[1].text, "Other");
}

TEST(EditedLine, TextOutsideWinAnsiGoesIntoAType3Fallback) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  pdf::CosDocument document = edit_testing::page_document("BT /F1 12 Tf 72 700 Td (Hello world) Tj ET");
  // Written as UTF-8 bytes. The Cyrillic letters are outside the WinAnsi encoding that the page's
  // Helvetica can show, while " world" would fit it.
  const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 world";  // Привет world
  const auto note = edit_text_line(document, 0, 0, cyrillic);
  ASSERT_TRUE(note) << note.error().text();
  ASSERT_TRUE(*note);
  EXPECT_TRUE((*note)->ends_with(" Type3")) << **note;
  const base_testing::TempDir dir("edited-line-type3");
  write_file(dir / "out.pdf", saved(document));
  const auto text = base_testing::run_command("pdftotext -q " + (dir / "out.pdf").string() + " -");
  EXPECT_NE(text.output.find(cyrillic), std::string::npos) << text.output;
  // A second program with its own way of reading fonts, so that the text is not readable in
  // pdftotext alone.
  const auto drawn = base_testing::run_command("mutool draw -q -F txt -o - " + (dir / "out.pdf").string());
  EXPECT_NE(drawn.output.find(cyrillic), std::string::npos) << drawn.output;
}

// One word of a real file's first line changed: the new words stand where
// the old were and every other word keeps its box.
TEST(EditedLine, OneWordChangedInRealFiles) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("convert");
  TOLVANESK_REQUIRE_PROGRAM("compare");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  struct Case {
    const char* path;
    const char* old_word;
    const char* new_word;
    bool adds_standard_font;
  };
  // "dolar" uses letters the line's font can already show, so no font is added. "Zürich" cannot be
  // shown by it and brings in the standard one. In the literal, the r after the last byte is not a
  // hexadecimal digit and so ends the escape.
  const Case cases[] = {
      {"pypdf/001-trivial/minimal-document.pdf", "dolor", "dolar", false},
      {"pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf", "dolor", "dolar", false},
      {"pypdf/001-trivial/minimal-document.pdf", "dolor", "Z\xC3\xBCrich", true},
  };
  const base_testing::TempDir dir("edited-line-corpus");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.new_word);
    const auto bytes = base_testing::read_file_bytes(base_testing::corpus_dir() / c.path);
    auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes), pdf::SecurityCredentials::none());
    ASSERT_TRUE(opened);
    pdf::CosDocument document = std::move(*opened);
    const auto lines = lines_of(document);
    ASSERT_FALSE(lines.empty());
    std::string changed = lines[0].text;
    const std::size_t at = changed.find(c.old_word);
    ASSERT_NE(at, std::string::npos) << changed;
    changed.replace(at, std::string_view(c.old_word).size(), c.new_word);
    const auto note = edit_text_line(document, 0, 0, changed);
    ASSERT_TRUE(note) << note.error().text();
    EXPECT_EQ(note->has_value(), c.adds_standard_font);

    // The bytes as read from disk, not a saved copy, so the comparison covers the effects of
    // saving as well as those of the edit.
    write_file(dir / "in.pdf", pdf::ByteBuffer(bytes.begin(), bytes.end()));
    write_file(dir / "out.pdf", saved(document));
    EXPECT_EQ(base_testing::run_command("qpdf --check " + (dir / "out.pdf").string()).status, 0);
    const auto old_words = bbox_words(dir / "in.pdf", 1);
    const auto new_words = bbox_words(dir / "out.pdf", 1);
    ASSERT_FALSE(old_words.empty());
    ASSERT_FALSE(new_words.empty());
    // The edited line's words are those on the first word's baseline; a
    // font without a space shows them under one ActualText, which pdftotext
    // gives as one word.
    const double line_y = old_words.front().y1;
    // Appends the line's words to the string it is given, with single spaces between, and returns
    // all remaining words in their order.
    const auto split = [&](const std::vector<Word>& words, std::string& line) {
      std::vector<Word> others;
      for (const Word& w : words) {
        if (std::abs(w.y1 - line_y) < 0.5) {
          line += (line.empty() ? "" : " ") + w.text;
        } else {
          others.push_back(w);
        }
      }
      return others;
    };
    std::string old_line, new_line;
    const auto old_others = split(old_words, old_line);
    const auto new_others = split(new_words, new_line);
    // A run's leading space stands in its ActualText too; pdftotext puts
    // its own gap beside it.
    const auto single_spaced = [](std::string text) {
      // Takes one space out of a pair until no pair is left, so three spaces become two and then
      // one.
      for (std::size_t pair; (pair = text.find("  ")) != std::string::npos;) text.erase(pair, 1);
      return text;
    };
    EXPECT_TRUE(texts_equal_trimmed(single_spaced(new_line), changed)) << new_line;
    ASSERT_EQ(old_others.size(), new_others.size());
    for (std::size_t i = 0; i < old_others.size(); ++i) {
      const Word& a = old_others[i];
      const Word& b = new_others[i];
      EXPECT_EQ(a.text, b.text);
      // A hundredth of a point allows for rounding in the printed numbers, not for movement: the
      // other words must stay where they were.
      EXPECT_NEAR(a.x0, b.x0, 0.01) << a.text;
      EXPECT_NEAR(a.y0, b.y0, 0.01) << a.text;
      EXPECT_NEAR(a.x1, b.x1, 0.01) << a.text;
      EXPECT_NEAR(a.y1, b.y1, 0.01) << a.text;
    }
    EXPECT_NEAR(old_words.front().x0, new_words.front().x0, 0.5);
    // Renders with the line's box painted white in both are the same.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto* words : {&old_words, &new_words}) {
      for (const Word& w : *words) {
        if (std::abs(w.y1 - line_y) >= 0.5) continue;
        x0 = std::min(x0, w.x0);
        y0 = std::min(y0, w.y0);
        x1 = std::max(x1, w.x1);
        y1 = std::max(y1, w.y1);
      }
    }
    // Pages are drawn at 100 dots an inch and boxes are in points. An x0 of 73 is 101.39 pixels,
    // rounded down to 101 and widened to 99; an x1 of 200 is 277.78, rounded up to 278 and widened
    // to 280.
    const double px = 100.0 / 72;
    const std::string rectangle = fmt::format("rectangle {},{} {},{}", std::floor(x0 * px) - 2,
                                              std::floor(y0 * px) - 2, std::ceil(x1 * px) + 2, std::ceil(y1 * px) + 2);
    for (const char* name : {"in", "out"}) {
      const std::string base = (dir / name).string();
      ASSERT_EQ(base_testing::run_command("pdftoppm -r 100 -f 1 -l 1 -singlefile -png " + base + ".pdf " + base).status, 0);
      ASSERT_EQ(base_testing::run_command("convert " + base + ".png -fill white -draw '" + rectangle + "' " + base +
                                          "-w.png")
                    .status,
                0);
    }
    // The compare program prints its figure to the error output, hence the redirection. Equal
    // pictures give "inf", which is tested first; otherwise the value is read as a number. The
    // exit status is not used, because it also reports a mere difference.
    const auto psnr = base_testing::run_command("compare -metric PSNR " + (dir / "in-w.png").string() + " " +
                                                    (dir / "out-w.png").string() + " null: 2>&1",
                                                60);
    EXPECT_TRUE(psnr.output.starts_with("inf") || std::stod(psnr.output) >= 50) << psnr.output;
    if (c.adds_standard_font) {
      // The font's resource key appears in the file as saved, which shows that the added font was
      // written out and not just named in the note.
      const auto json = base_testing::run_command("qpdf --json " + (dir / "out.pdf").string());
      EXPECT_NE(json.output.find("/VNEdHelvetica"), std::string::npos);
    }
  }
}

// Every clean corpus file: the first line of pages 1 to 3 retyped in
// capitals. A success or a refusal, never a crash; every success passes
// qpdf --check, and pdftotext reads the new first word back on nearly all.
TEST(HeavyEditedLine, FirstLinesOfTheCorpusRetypedInCapitals) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const base_testing::TempDir dir("edited-line-sweep");
  std::size_t edited = 0, read_back = 0, refused = 0;
  std::vector<std::string> unchecked;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    // Files above 20 million bytes are left out, which bounds the size of what is opened, copied
    // and saved for each page.
    if (!file.plain() || !file.is_pdf() || file.bytes > 20'000'000) continue;
    const auto bytes = base_testing::read_file_bytes(base_testing::corpus_path(file));
    auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes), pdf::SecurityCredentials::none());
    if (!opened) continue;
    // A file whose page count is not recorded counts as having none and is passed over.
    const std::uint64_t pages = std::min<std::uint64_t>(file.pages.value_or(0), 3);
    for (std::uint64_t page = 0; page < pages; ++page) {
      SCOPED_TRACE(file.path + " page " + std::to_string(page + 1));
      // A copy for each page, so that an edit to page 1 is not in the file checked for page 2.
      pdf::CosDocument document = *opened;
      auto lines = page_text_blocks(document, page);
      if (!lines || lines->empty()) continue;
      std::string capitals = (*lines)[0].text;
      for (char& c : capitals) {
        // Changes ASCII letters only. The bytes of other UTF-8 characters lie outside a to z, so
        // accented letters and other scripts stay as they are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      const auto note = edit_text_line(document, page, 0, capitals);
      // A refusal is an accepted result and is counted, not failed; the check on the number of
      // edits after the loop keeps refusals from emptying the test.
      if (!note) {
        ++refused;
        continue;
      }
      ++edited;
      const auto out = dir / "out.pdf";
      write_file(out, saved(document));
      // The shell's last command is echo, so the status of qpdf arrives as the output. The
      // expected text is therefore a zero and a newline.
      const auto check = base_testing::run_command("qpdf --check " + out.string() + " >/dev/null 2>&1; echo $?");
      EXPECT_EQ(check.output, "0\n");
      // Takes the first word: spaces before it are skipped and the next one ends it. One word is
      // searched for and not the whole line, as pdftotext may space a line differently.
      std::string word;
      for (char c : capitals) {
        if (c == ' ') {
          if (!word.empty()) break;
          continue;
        }
        word.push_back(c);
      }
      const auto text = base_testing::run_command("pdftotext -q -f " + std::to_string(page + 1) + " -l " +
                                                  std::to_string(page + 1) + " " + out.string() + " -");
      if (text.output.find(word) != std::string::npos) {
        ++read_back;
      } else {
        unchecked.push_back(file.path + " page " + std::to_string(page + 1) + ": " + word);
      }
    }
  }
  // Guards the ratio below, which would hold trivially if nothing had been edited.
  EXPECT_GT(edited, 100u) << refused << " refused";
  // Words pdftotext splits or joins differently (ligatures, reordered
  // scripts, glyphs without Unicode) are listed; they stay few.
  EXPECT_GE(read_back * 10, edited * 9) << ::testing::PrintToString(unchecked);
}

// White space at the ends is ignored, line breaks included, but spaces inside count. That is why
// the test on real files reduces double spaces before it calls this.
TEST(EditedLine, TextsEqualTrimmed) {
  EXPECT_TRUE(texts_equal_trimmed("  a b\n", "a b"));
  EXPECT_FALSE(texts_equal_trimmed("a  b", "a b"));
}

}  // namespace
}  // namespace varnosta::edit
