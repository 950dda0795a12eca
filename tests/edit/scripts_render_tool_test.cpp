// Text in the built-in script and fallback faces, as a user adds it with
// varnosta-edit and the page marks: Thai, Hebrew, Arabic, Greek, Cyrillic
// and CJK text boxes, paragraphs rewritten in Hebrew, Arabic, Thai and CJK
// with symbols, a line retyped in Japanese, and a Thai watermark and
// footer. pdftotext reads every text back as typed (compared in NFC), and
// pdftoppm draws each page within 30 dB of tovrin-render.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "edit/page_marks.hpp"
#include "fonts/script_runs.hpp"
#include "pdf/open_document.hpp"
#include "pdf/full_save.hpp"
#include "pdf/save_options.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

std::string bin(const char* name) {
  std::string path = TOLVANESK_BIN_DIR;
  path += "/";
  path += name;
  return path;
}

// Typed and extracted text may spell the same letter differently, for instance e followed by
// U+0301 or the single é, and NFC gives both one spelling. If ICU reports an error the text comes
// back unchanged. The normalizer is ICU's shared instance and must not be deleted.
std::string nfc(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  const icu::UnicodeString normal = normalizer->normalize(icu::UnicodeString::fromUTF8(text), status);
  std::string out;
  return U_SUCCESS(status) ? normal.toUTF8String(out) : text;
}

// pdftotext's text of the page in NFC, with white space and Poppler's
// directional embeddings dropped.
std::string squeezed(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each of these marks takes three bytes in UTF-8, so i moves on by two here and by one more in
    // the loop header. Near the end of the text compare() simply takes fewer bytes and finds no
    // match.
    if (text.compare(i, 3, "\u202B") == 0 || text.compare(i, 3, "\u202C") == 0 || text.compare(i, 3, "\u202A") == 0) {
      i += 2;
      continue;
    }
    // Testing single bytes is enough, because in UTF-8 these values never occur inside a longer
    // character.
    if (text[i] == ' ' || text[i] == '\n' || text[i] == '\f') continue;
    out.push_back(text[i]);
  }
  // Normalising comes last, so that a letter and its mark can still combine when a dropped
  // character stood between them.
  return nfc(out);
}

// Brings a typed string into the form that squeezed gives the extracted text, so that one can be
// searched for in the other. Only spaces are removed, as the typed strings hold no line ends.
std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return nfc(text);
}

// Each page drawn by tovrin-render and by pdftoppm, at 144 dpi, agree within
// 30 dB.
void expect_drawn_alike(const std::string& file, int pages, const std::filesystem::path& dir) {
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const std::string ours = (dir / "ours.ppm").string();
    // This is a stem without an extension: pdftoppm adds .ppm itself, whereas tovrin-render is
    // given the full file name. Both images are overwritten for the next page.
    const std::string theirs = (dir / "theirs").string();
    ASSERT_EQ(run_command(bin("tovrin-render") + " page " + shell_quote(file) + " " + std::to_string(page) +
                          " --dpi 144 -o " + shell_quote(ours))
                  .status,
              0);
    ASSERT_EQ(run_command("pdftoppm -r 144 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
                          " " + shell_quote(file) + " " + shell_quote(theirs))
                  .status,
              0);
    const auto psnr = run_command(bin("tovrin-render") + " psnr " + shell_quote(ours) + " " + shell_quote(theirs + ".ppm"));
    ASSERT_EQ(psnr.status, 0) << psnr.output;
    // For 8-bit samples 30 dB is a mean squared error of about 65, or some 8 levels out of 255.
    // That leaves room for two renderers that smooth glyph edges differently, but not for missing
    // or misplaced text.
    if (psnr.output != "inf\n") EXPECT_GE(std::stod(psnr.output), 30.0) << psnr.output;
  }
}

// The edits form a chain in which each command reads the file that the one before it wrote. The
// text and the drawing are then judged once, on the final file, so an edit that spoils earlier
// text is noticed too.
TEST(ScriptFacesTool, TextBoxesParagraphsAndALineReadBackAndDrawAlike) {
  for (const char* p : {"pdftotext", "pdftoppm", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
  if (::testing::Test::IsSkipped()) return;
  if (!varnosta::fonts::build_has_font_checkout()) GTEST_SKIP() << "built without the font checkout";
  const base_testing::TempDir dir("script-faces-tool");
  const auto step = [&](int n) { return (dir.path() / ("step" + std::to_string(n) + ".pdf")).string(); };
  {
    // The seven lines stand at least 80 points apart, far more than their 14-point size, so each
    // is a paragraph of its own and can be addressed by number.
    const std::string content =
        "BT /F1 14 Tf 72 740 Td (Hello world) Tj ET BT /F1 14 Tf 72 660 Td (Second paragraph here) Tj ET "
        "BT /F1 14 Tf 72 580 Td (Third paragraph here) Tj ET BT /F1 14 Tf 72 500 Td (Fourth paragraph here) Tj ET "
        "BT /F1 14 Tf 72 420 Td (Fifth paragraph here) Tj ET BT /F1 14 Tf 72 340 Td (Sixth paragraph here) Tj ET "
        "BT /F1 14 Tf 72 180 Td (Seventh paragraph here) Tj ET";
    // Object 6 is a second page without content or resources, so whatever is read or drawn there
    // comes from the watermark and the footer.
    std::ofstream(step(0), std::ios::binary) << varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources "
         "<< /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
  }
  int n = 0;
  // The argument string is built before the call, while n still names the latest file, and n goes
  // up only afterwards. The first call thus reads step0.pdf and writes step1.pdf. A failed command
  // is recorded but does not stop the chain.
  const auto run = [&](const std::string& arguments) {
    const auto done = run_command(bin("varnosta-edit") + " " + arguments);
    EXPECT_EQ(done.status, 0) << arguments << ": " << done.output;
    ++n;
  };
  // Paragraphs 2 to 5 rewritten: what Helvetica lacks comes from the faces.
  const std::string hebrew_paragraph = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
  const std::string cjk_paragraph = "\u4E2D\u6587 \u2192 \u2713 \u65E5\u672C";
  const std::string arabic_paragraph = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
  const std::string thai_paragraph = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A Thai";
  // Arabic words within a line read left to right keep their reading order.
  const std::string mixed_paragraph = "Arabic \u0645\u0631\u062D\u0628\u0627 in a line of Latin words";
  const std::array<const std::string*, 5> paragraphs = {&hebrew_paragraph, &cjk_paragraph, &arabic_paragraph,
                                                        &thai_paragraph, &mixed_paragraph};
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    // The index plus 2 gives paragraphs 2 to 6. Paragraph 1 is kept for edit-line and paragraph 7
    // for the mostly Arabic line.
    run("rewrite " + shell_quote(step(n)) + " 1 " + std::to_string(i + 2) + " " + shell_quote(*paragraphs[i]) + " " +
        shell_quote(step(n + 1)));
  }
  // The Arabic and Thai paragraphs edited once more: the glyphs the faces
  // drew are shaped from the letters again.
  const std::string arabic_again = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645";
  const std::string thai_again = "\u0E04\u0E23\u0E31\u0E1A \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35";
  // Paragraph 4 is the Arabic one and 5 the Thai one, from indexes 2 and 3 of the loop above.
  // Their first versions are replaced here, so the checks at the end look for the new texts only.
  run("rewrite " + shell_quote(step(n)) + " 1 4 " + shell_quote(arabic_again) + " " + shell_quote(step(n + 1)));
  run("rewrite " + shell_quote(step(n)) + " 1 5 " + shell_quote(thai_again) + " " + shell_quote(step(n + 1)));
  // A line of mostly Arabic with a Latin word and digits in Helvetica reads
  // right to left: its runs stand in their visual order.
  const std::string mostly_arabic = "ok \u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 42";
  run("rewrite " + shell_quote(step(n)) + " 1 7 " + shell_quote(mostly_arabic) + " " + shell_quote(step(n + 1)));
  // Text boxes.
  const std::string thai = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A";
  const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627";
  const std::string greek = "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u041F\u0440\u0438\u0432\u0435\u0442";
  const std::string cjk = "\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3068\u4E2D\u6587";
  // The text member is a reference, so the strings above must outlive this array.
  const struct {
    const std::string& text;
    const char* top;
    const char* options;
  } boxes[] = {{thai, "100", ""}, {hebrew, "150", ""}, {arabic, "200", ""}, {greek, "250", " --family times"},
               {cjk, "300", " --bold"}};
  // The boxes are added after the paragraph rewrites, which go by number, so the added text cannot
  // shift those numbers. Each box is 40 high and the tops are 50 apart: 100 to 140, then 150 to
  // 190, and so on without overlap.
  for (const auto& box : boxes) {
    run("add-text " + shell_quote(step(n)) + " 1 72 " + box.top + " 500 " + std::to_string(std::stoi(box.top) + 40) +
        " " + shell_quote(box.text) + " " + shell_quote(step(n + 1)) + " --size 20" + box.options);
  }
  const std::string japanese = "\u65E5\u672C\u8A9E\u306E\u6587";
  run("edit-line " + shell_quote(step(n)) + " 1 1 " + shell_quote(japanese + " world") + " " + shell_quote(step(n + 1)));
  // The commands report failures without stopping the test. Going on after one would mean opening
  // a file that may never have been written.
  ASSERT_FALSE(HasFailure());

  // The second page gets a Thai watermark and footer.
  const std::string thai_mark = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35";
  const std::string marked = (dir.path() / "marked.pdf").string();
  {
    std::ifstream in(step(n), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto document = varnosta::pdf::open_document(
        std::make_shared<const varnosta::pdf::ByteBuffer>(bytes.begin(), bytes.end()), {});
    ASSERT_TRUE(document);
    // The index counts from 0, so 1 is the second page, while the command line above counts pages
    // from 1.
    const std::uint64_t pages[] = {1};
    // With no rotation the mark is one horizontal line, which is searched for below as "Draft"
    // directly followed by the Thai word.
    ASSERT_TRUE(varnosta::edit::apply_watermark(*document, pages, {.text = "Draft " + thai_mark, .rotation = 0}, false));
    varnosta::edit::HeaderFooterSettings footer;
    // The text check below expects the part in angle brackets to read back as 1, although the
    // footer stands on the second page.
    footer.footer[1] = thai_mark + " <<1>>";
    footer.font_size = 12;
    footer.footer_margin = 30;
    // A fixed date keeps the saved file independent of the day on which the test runs.
    ASSERT_TRUE(varnosta::edit::apply_header_footer(*document, pages, footer, false, {2024, 1, 1}));
    auto saved = varnosta::pdf::save_document(*document, varnosta::pdf::SaveOptions{});
    ASSERT_TRUE(saved);
    std::ofstream(marked, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  }
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(marked) + " >/dev/null 2>&1").status, 0);

  const std::string text = squeezed(run_command("pdftotext -q " + shell_quote(marked) + " -").output);
  // The mostly Arabic line is left out here because it mixes directions, so its typed order need
  // not be the order pdftotext gives. Its two Arabic words are looked for next, and the places of
  // its words after that.
  for (const std::string* typed : {&hebrew_paragraph, &cjk_paragraph, &arabic_again, &thai_again, &mixed_paragraph,
                                   &thai, &hebrew, &arabic, &greek, &cjk}) {
    EXPECT_NE(text.find(without_spaces(*typed)), std::string::npos) << *typed << " in " << text;
  }
  EXPECT_NE(text.find(nfc("\u0645\u0631\u062D\u0628\u0627\u0628\u0627\u0644\u0639\u0627\u0644\u0645")), std::string::npos)
      << text;
  {
    // pdftotext's boxes of the mostly Arabic line: 42, then the two Arabic
    // words, then ok, from the left.
    const std::string words = run_command("pdftotext -q -bbox -f 1 -l 1 " + shell_quote(marked) + " -").output;
    std::vector<std::pair<double, std::string>> line;  // xMin and word, on the line of "ok"
    double y = -1;
    // The first pass only finds the height of "ok"; the second collects the words at that height.
    // One pass would miss words that pdftotext lists before "ok".
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t at = words.find("<word "); at != std::string::npos; at = words.find("<word ", at + 1)) {
        const auto attribute = [&](const char* name) {
          // Skips the name and the two characters =" after it; stod then stops at the closing
          // quote.
          return std::stod(words.substr(words.find(name, at) + std::strlen(name) + 2));
        };
        const std::size_t content = words.find('>', at) + 1;
        const std::string word = words.substr(content, words.find('<', content) - content);
        const double y_max = attribute("yMax");
        if (pass == 0 && word == "ok") y = y_max;
        // Faces differ in how far their boxes reach below the baseline, so words of one line need
        // not share the same yMax. Four points allow for that and are far less than the distance
        // to the next line.
        if (pass == 1 && std::abs(y_max - y) < 4) line.emplace_back(attribute("xMin"), word);
      }
    }
    // Pairs compare by their first member, so this puts the words in order from left to right.
    std::sort(line.begin(), line.end());
    ASSERT_EQ(line.size(), 4u) << words;
    // In a line read from right to left the first typed word, ok, ends up at the right edge and
    // the last one, 42, at the left.
    EXPECT_EQ(line.front().second, "42");
    EXPECT_EQ(line.back().second, "ok");
  }
  EXPECT_NE(text.find(nfc(japanese + "world")), std::string::npos) << text;
  EXPECT_NE(text.find(nfc("Draft" + thai_mark)), std::string::npos) << text;
  EXPECT_NE(text.find(nfc(thai_mark + "1")), std::string::npos) << text;
  expect_drawn_alike(marked, 2, dir.path());
}

}  // namespace
