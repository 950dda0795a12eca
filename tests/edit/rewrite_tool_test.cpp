// varnosta-edit's rewrite and grouped as programs, their outputs judged by
// qpdf, pdftotext, pdftoppm with ImageMagick and pdffonts (check_rewrite.py)
// on LibreOffice pages, named corpus files and fixtures written here.
#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "rewrite_judge.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace rewrite_judge;
using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

// Both paragraphs are edited from the same untouched page, and the substitute font is the part of
// the outcome that differs between them: the sans paragraph has to fall back to Helvetica, the
// serif one to Times-Roman.
TEST(RewriteTool, LibreOfficePagesInDejaVuSansAndLiberationSerif) {
  REWRITE_REQUIRE_JUDGES();
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  const base_testing::TempDir dir("rewrite-soffice");
  ASSERT_TRUE(libreoffice_page(
      dir.path(), {{"DejaVu Sans", "The quick brown fox jumps over the lazy dog near the river bank."},
                   {"Liberation Serif", "Pack my box with five dozen liquor jugs before the evening train leaves."}}));
  const auto page = dir / "page.pdf";
  const auto listed = paragraphs(page, 1);
  // The loop below picks the expected substitute from the index alone, so there must be exactly
  // two paragraphs, listed in the order in which they were written. Stopping here also keeps a
  // wrong grouping from showing up as a font mismatch.
  ASSERT_EQ(listed.size(), 2u);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const auto edits = edits_of(listed[i]["text"].get<std::string>());
    for (std::size_t e = 0; e < edits.size(); ++e) {
      // Paragraph and edit number both go into the name, so no result overwrites an earlier one
      // and page.pdf stays the input throughout; the second edit of paragraph 0 goes to
      // out-0-1.pdf.
      const auto out = dir / ("out-" + std::to_string(i) + "-" + std::to_string(e) + ".pdf");
      const Judged j = rewrite_and_judge(page, 1, i, edits[e], out);
      const std::string substitute = i == 0 ? "Helvetica" : "Times-Roman";
      expect_good(j, edits[e], {substitute});
      // The reversed words reuse the page's subset; "Varnosta" (its capital
      // V) and é and € are not in it, so a substitute shows them.
      EXPECT_EQ(j.notice, e == 0 ? "" : substitute) << edits[e];
    }
  }
}

// The parameter is a file path relative to the corpus directory. The strings handed over at
// instantiation are literals, so the plain pointers stay valid for the whole run.
class CorpusRewrite : public testing::TestWithParam<const char*> {};

// An edit may end in one of three ways here: a refusal with a reason, a result in which the new
// paragraph is found and judged in full, or a result whose letters are only searched for in the
// page's text.
TEST_P(CorpusRewrite, FirstParagraphsEdited) {
  REWRITE_REQUIRE_JUDGES();
  TOLVANESK_REQUIRE_CORPUS();
  const auto in = base_testing::corpus_dir() / GetParam();
  const base_testing::TempDir dir("rewrite-corpus");
  const auto listed = paragraphs(in, 1);
  ASSERT_FALSE(listed.empty());
  std::size_t tried = 0;
  // The limit counts paragraphs tried, not paragraphs seen, while i stays the index that the tool
  // is given. With paragraphs of 1, 5, 1 and 4 words the loop tries indexes 1 and 3, then stops.
  for (std::size_t i = 0; i < listed.size() && tried < 2; ++i) {
    const std::string text = listed[i]["text"].get<std::string>();
    // Paragraphs of fewer than two words are passed over before the count goes up, so a short
    // title or page number does not use up one of the two tries.
    if (words(text).size() < 2) continue;
    ++tried;
    const auto edits = edits_of(text);
    for (std::size_t e = 0; e < edits.size(); ++e) {
      const auto out = dir / ("out-" + std::to_string(i) + "-" + std::to_string(e) + ".pdf");
      const Judged j = rewrite_and_judge(in, 1, i, edits[e], out);
      if (j.status != 0) {
        // A refusal (of the styled road, for paragraphs that mix fonts)
        // says why and writes nothing.
        EXPECT_FALSE(j.notice.empty()) << edits[e];
        EXPECT_FALSE(std::filesystem::exists(out));
        continue;
      }
      // A verdict that lacks the found key counts as not found, so it goes to the text search
      // below and does not throw.
      if (!j.verdict.value("found", false)) {
        // Paragraphs that mix fonts and sizes take the styled road, whose
        // rows of several sizes the reader may group as more than one
        // paragraph, and a row may end after a word's leading hyphens
        // ("--" of "--obvious"): the page's text then holds the new
        // letters in order.
        const std::string read = run_command("pdftotext -raw " + shell_quote(out.string()) + " -").output;
        // Dropping the white space on both sides makes line breaks irrelevant: "a --\nobvious" and
        // "a --obvious" both become "a--obvious". The order of the remaining characters still has
        // to match. Nothing is captured, so the inner out is a plain string, unrelated to the
        // output path.
        const auto letters = [](const std::string& t) {
          std::string out;
          for (const char c : t) {
            if (c != ' ' && c != '\n' && c != '\t' && c != '\f') out.push_back(c);
          }
          return out;
        };
        // The search is for a part, not for equality, because the text read back also holds the
        // rest of the document around the edited paragraph.
        EXPECT_NE(letters(read).find(letters(edits[e])), std::string::npos) << edits[e];
        // This branch continues without reaching expect_good, so the structure of the file is
        // checked here. qpdf exits with 0 only when it has neither errors nor warnings to report.
        EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()) + " >/dev/null").status, 0) << edits[e];
        continue;
      }
      // The notice joins the list of names, so a font that the tool itself reports is accepted
      // beside the three standard ones. The LibreOffice test is stricter and passes a single name
      // per paragraph.
      expect_good(j, edits[e], {"Helvetica", "Times-Roman", "Courier", j.notice});
    }
  }
  // Without this, a file whose paragraphs are all shorter than two words would pass without a
  // single edit having been run.
  EXPECT_GT(tried, 0u);
}

INSTANTIATE_TEST_SUITE_P(Named, CorpusRewrite,
                         testing::Values("pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
                                         "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
                                         "pypdf/011-google-doc-document/google-doc-document.pdf"));

// Refused edits are run through one helper that checks exit status 2, the start of the message and
// the absence of an output file. One edit that must succeed stands among them and is checked by
// itself.
TEST(RewriteTool, RefusalsWriteNothing) {
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir dir("rewrite-refusals");
  const auto clip = dir / "clip.pdf";
  {
    // Text mode 7 paints nothing and adds the glyphs to the clipping path, which takes effect at
    // ET. The page-sized rectangle filled afterwards therefore shows only inside the letters, so
    // changing the word would change the artwork.
    const std::string content = "BT /F1 12 Tf 7 Tr 72 700 Td (Clipping) Tj ET 0 0 612 792 re f";
    // The file has neither a cross-reference table nor a startxref, so a reader has to find the
    // objects by scanning for them. The stream is a temporary that closes at the end of this
    // statement, which leaves the file complete before the tool opens it.
    std::ofstream(clip) << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                           "/Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
                           "4 0 obj << /Length " << content.size() << " >> stream\n" << content
                        << "\nendstream endobj\n5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                           "/Encoding /WinAnsiEncoding >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  }
  const auto writer = base_testing::corpus_dir() / "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf";
  const auto damaged = base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/content-stream-errors.pdf";
  // The paragraph is passed as the text of a command-line argument, counted from 1, so "999" can
  // ask for one that does not exist. The tool's output is returned as well, for a caller that
  // wants to look further.
  const auto expect_refused = [&](const std::filesystem::path& file, const std::string& paragraph,
                                  const std::string& text, const std::string& message) {
    const auto out = dir / "out.pdf";
    const auto ran = run_command(tool() + " rewrite " + shell_quote(file.string()) + " 1 " + paragraph + " " +
                                 shell_quote(text) + " " + shell_quote(out.string()));
    EXPECT_EQ(ran.status, 2) << ran.output;
    // An empty message would check only the status and the missing file. The comparison is with
    // the start of the output, so a line end or further detail may follow the message.
    if (!message.empty()) {
      EXPECT_TRUE(ran.output.starts_with(message)) << ran.output;
    }
    EXPECT_FALSE(std::filesystem::exists(out)) << file;
    return ran.output;
  };
  expect_refused(clip, "1", "Other", "text used as a clipping path cannot be edited: its glyphs mask the artwork behind them");
  expect_refused(writer, "999", "Other", "page 1 has no paragraph 999");
  // A CJK character no font of the file has is drawn in the built-in
  // Japanese face.
  {
    // This edit succeeds and so writes a file. It has its own name because expect_refused runs
    // once more below and requires that out.pdf does not exist.
    const auto out = dir / "cjk.pdf";
    const auto ran = run_command(tool() + " rewrite " + shell_quote(writer.string()) + " 1 1 " +
                                 shell_quote("\xE4\xB8\x80") + " " + shell_quote(out.string()));
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(run_command("pdftotext -q " + shell_quote(out.string()) + " -").output.find("\xE4\xB8\x80"),
              std::string::npos);
  }
  // The damaged stream of qpdf's test file (an array left open at its end).
  expect_refused(damaged, "1", "Other", "the page has unreadable content; its text was left unchanged");
}

// Preparing the forms must change how the page is built but not what it shows: the text read by
// pdftotext stays identical and the drawing nearly so, while the tool's own text listing grows.
TEST(GroupedTool, NestedFormsOfQpdf) {
  REWRITE_REQUIRE_JUDGES();
  TOLVANESK_REQUIRE_CORPUS();
  const auto in = base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/nested-form-xobjects.pdf";
  const base_testing::TempDir dir("grouped");
  const auto out = dir / "out.pdf";
  const auto ran = run_command(tool() + " grouped " + shell_quote(in.string()) + " 1 " + shell_quote(out.string()));
  ASSERT_EQ(ran.status, 0) << ran.output;
  // The whole output is parsed as JSON, so on success the tool may print nothing besides its
  // report.
  const json report = json::parse(ran.output);
  EXPECT_EQ(report["prepared"], 2) << ran.output;
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()) + " >/dev/null").status, 0);
  const auto text_before = run_command("pdftotext -f 1 -l 1 " + shell_quote(in.string()) + " -").output;
  const auto text_after = run_command("pdftotext -f 1 -l 1 " + shell_quote(out.string()) + " -").output;
  EXPECT_EQ(text_after, text_before);
  // With -singlefile the image is named after the stem alone, without a page number, which gives
  // a.ppm here and b.ppm below. Both are drawn at 100 dpi so that the images can be compared pixel
  // by pixel.
  ASSERT_EQ(run_command("pdftoppm -r 100 -f 1 -l 1 -singlefile " + shell_quote(in.string()) + " " +
                        shell_quote((dir / "a").string()))
                .status,
            0);
  ASSERT_EQ(run_command("pdftoppm -r 100 -f 1 -l 1 -singlefile " + shell_quote(out.string()) + " " +
                        shell_quote((dir / "b").string()))
                .status,
            0);
  const auto psnr = run_command(std::string(TOLVANESK_BIN_DIR) + "/tovrin-render psnr " + shell_quote((dir / "a.ppm").string()) +
                                " " + shell_quote((dir / "b.ppm").string()));
  ASSERT_EQ(psnr.status, 0) << psnr.output;
  // Identical images print inf. Otherwise 50 dB is required, which for 8-bit samples with a peak
  // of 255 means a mean squared error of at most 255 * 255 / 100000, about 0.65, so a missing or
  // shifted word would fall well below it.
  if (psnr.output != "inf\n") {
    EXPECT_GE(std::stod(psnr.output), 50.0) << psnr.output;
  }
  // The forms' words are page text now.
  const auto words_after = run_command(tool() + " text " + shell_quote(out.string()) + " --pages 1-1").output;
  const auto words_before = run_command(tool() + " text " + shell_quote(in.string()) + " --pages 1-1").output;
  EXPECT_GT(words_after.size(), words_before.size()) << words_after;

  // A page without forms refuses, and nothing is written.
  const auto plain = base_testing::corpus_dir() / "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf";
  const auto none = dir / "none.pdf";
  const auto refused = run_command(tool() + " grouped " + shell_quote(plain.string()) + " 1 " + shell_quote(none.string()));
  EXPECT_EQ(refused.status, 2);
  // The whole output is compared here, line end included, so the refusal has to be this one line
  // and nothing else.
  EXPECT_EQ(refused.output, "this page has no supported grouped text to prepare\n");
  EXPECT_FALSE(std::filesystem::exists(none));
}

// Two tagged forms on an untagged page: the first's marked content becomes
// the page's (its structure reference points at the page, not the form); the
// second is left as it was, its reference untouched.
TEST(GroupedTool, TaggedFormsRetargetTheFirstStructureReference) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  // The length is taken from the data itself, so editing a content string cannot leave a wrong
  // /Length behind. The line end before endstream is not part of the data and is not counted.
  const auto stream = [](const std::string& entries, const std::string& data) {
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  // Both forms and the page name the same font object /F1, so content moved from a form to the
  // page still finds its font under that name.
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >>";
  const base_testing::TempDir dir("grouped-tagged");
  const auto in = dir / "tagged.pdf";
  // Objects are numbered by their place in this list, and the references depend on it: 3 is the
  // page, 4 and 5 the forms, 6 the font, 7 the page content, 8 and 10 the structure elements, 9
  // the tree root, 11 the parent tree. A new object belongs at the end. Both forms use MCID 0,
  // which is unambiguous only while each has its own stream; as page content the two would clash.
  std::ofstream(in, std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 9 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R "
      "/Resources << /XObject << /T1 4 0 R /T2 5 0 R >> /Font << /F1 6 0 R >> >> >>",
      stream(form + " /StructParents 0", "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 700 Td (One) Tj ET EMC"),
      stream(form + " /StructParents 1", "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 600 Td (Two) Tj ET EMC"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream("", "/T1 Do /T2 Do"),
      "<< /Type /StructElem /S /P /P 9 0 R /K << /Type /MCR /Stm 4 0 R /MCID 0 >> >>",
      "<< /Type /StructTreeRoot /K [8 0 R 10 0 R] /ParentTree 11 0 R /ParentTreeNextKey 2 >>",
      "<< /Type /StructElem /S /P /P 9 0 R /K << /Type /MCR /Stm 5 0 R /MCID 0 >> >>",
      "<< /Nums [0 [8 0 R] 1 [10 0 R]] >>",
  });
  const auto out = dir / "out.pdf";
  const auto ran = run_command(tool() + " grouped " + shell_quote(in.string()) + " 1 " + shell_quote(out.string()));
  ASSERT_EQ(ran.status, 0) << ran.output;
  const json report = json::parse(ran.output);
  EXPECT_EQ(report["prepared"], 1) << ran.output;
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()) + " >/dev/null").status, 0);
  const auto dumped = run_command("qpdf --json=2 --json-key=qpdf " + shell_quote(out.string()));
  ASSERT_EQ(dumped.status, 0) << dumped.output;
  // In qpdf's JSON version 2 the qpdf entry is an array of two: a header first, then the objects,
  // keyed like "obj:8 0 R".
  const json objects = json::parse(dumped.output)["qpdf"][1];
  // The elements are read through the catalog, as a later writer may
  // renumber them.
  const auto value = [&](const std::string& reference) { return objects["obj:" + reference]["value"]; };
  // The catalog is the one object still addressed by a fixed number; the elements and the page are
  // reached from it through references.
  const json root = value("1 0 R");
  const json kids = value(root["/StructTreeRoot"].get<std::string>())["/K"];
  ASSERT_EQ(kids.size(), 2u) << kids.dump();
  const json first = value(kids[0].get<std::string>())["/K"];
  const json second = value(kids[1].get<std::string>())["/K"];
  const json page = value(value(root["/Pages"].get<std::string>())["/Kids"][0].get<std::string>());
  EXPECT_FALSE(first.contains("/Stm")) << first.dump();
  // This has to be fatal, because the next line follows the reference.
  ASSERT_TRUE(first.contains("/Pg")) << first.dump();
  EXPECT_EQ(value(first["/Pg"].get<std::string>())["/Type"], "/Page");
  // The page had no such key before. Taking over the form's 0 keeps entry 0 of the parent tree,
  // which lists element 8, valid for the moved content.
  EXPECT_EQ(page["/StructParents"], 0) << page.dump();
  EXPECT_TRUE(second.contains("/Stm")) << second.dump();
  EXPECT_FALSE(second.contains("/Pg")) << second.dump();
}

// The darkest grey of a box of page 1 drawn at 72 dpi (top-left origin).
int darkest_in(const std::filesystem::path& file, int x, int y, int w, int h, const std::filesystem::path& stem) {
  const auto drawn = run_command("pdftoppm -r 72 -gray -singlefile -x " + std::to_string(x) + " -y " + std::to_string(y) +
                                 " -W " + std::to_string(w) + " -H " + std::to_string(h) + " " +
                                 shell_quote(file.string()) + " " + shell_quote(stem.string()));
  if (drawn.status != 0) return -1;
  std::ifstream in(stem.string() + ".pgm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, top = 0;
  in >> magic >> width >> height >> top;
  // One white-space byte separates the header from the pixels. Left unread it would count as the
  // first pixel, and a line end, value 10, would pass for nearly black.
  in.get();
  // Starting above the largest byte lets the first pixel replace it, whatever its value.
  int darkest = 256;
  for (int i = 0; i < width * height; ++i) darkest = std::min(darkest, in.get());
  // If the file ends early, get() has put the stream in a failed state, so a truncated image gives
  // -1 and not a value from half the box.
  return magic == "P5" && in ? darkest : -1;
}

// Recognised words drawn invisibly with a grey scan, rewritten with a white
// cover: the new words show over the scan and the old ones are gone from
// the text, whether the scan is painted before or after them.
TEST(RewriteTool, InvisibleTextUnderAScanWithACover) {
  for (const char* p : {"qpdf", "pdftotext", "pdftoppm"}) TOLVANESK_REQUIRE_PROGRAM(p);
  const base_testing::TempDir dir("rewrite-scan");
  // The order matters because a scan painted after the text would hide anything drawn at the old
  // text's place in the content. The new words must show in both cases.
  for (const bool image_after : {false, true}) {
    const std::string text = "BT /F1 12 Tf 3 Tr 72 700 Td (Scanned words here) Tj ET";
    // The matrix stretches the image over 60 to 360 across and 680 to 740 up, which is 52 to 112
    // down from the top. The text's baseline at 700 lies inside it.
    const std::string image = "q 300 0 0 60 60 680 cm /Im Do Q";
    const std::string content = image_after ? text + "\n" + image : image + "\n" + text;
    const auto in = dir / (image_after ? "after.pdf" : "before.pdf");
    // The image is a single grey pixel, so the scan is one even tone and a darker pixel in the row
    // can only come from drawn glyphs.
    std::ofstream(in, std::ios::binary) << varnosta::pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /Im 6 0 R >> /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Length 1 >>\nstream\n\x80\nendstream",
    });
    const auto out = dir / (image_after ? "after-out.pdf" : "before-out.pdf");
    const auto ran = run_command(tool() + " rewrite " + shell_quote(in.string()) + " 1 1 " + shell_quote("New words") +
                                 " " + shell_quote(out.string()) + " --request " +
                                 shell_quote(R"({"cover_color":[1,1,1]})"));
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()) + " >/dev/null").status, 0);
    const std::string read = run_command("pdftotext " + shell_quote(out.string()) + " -").output;
    EXPECT_NE(read.find("New words"), std::string::npos) << read;
    // A cover alone would hide the old words from view but leave them for pdftotext to read, so
    // their absence shows that they were taken out of the content.
    EXPECT_EQ(read.find("Scanned"), std::string::npos) << read;
    // The words' row (72 to 130 across, 92 down from the top): only the
    // grey scan before, black glyphs after.
    EXPECT_EQ(darkest_in(in, 72, 80, 60, 16, dir / "a"), 0x80) << image_after;
    EXPECT_LT(darkest_in(out, 72, 80, 60, 16, dir / "b"), 0x40) << image_after;
  }
}

// The request's fields as the tool reads them: well-formed styled requests
// (ranges take the styled road) reach its checks and its font choice;
// ill-formed ones are named. No file is written.
TEST(RewriteTool, RequestFields) {
  const base_testing::TempDir dir("rewrite-request");
  // The two lines lie 14 points apart and form one paragraph, which is why paragraph 1 can be
  // replaced by text that joins them.
  const std::string content = "BT /F1 12 Tf 72 700 Td (Hello brave) Tj 0 -14 Td (new world) Tj ET";
  const auto in = dir / "in.pdf";
  std::ofstream(in, std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  });
  // The offsets are bytes into "Hello brave new world!", 22 bytes long. Ranges 0 to 6 and 5 to 8
  // share byte 5, so they are refused as overlapping; a source that ends at 3 leaves the other 19
  // bytes uncovered. The first request is well formed and gets as far as the fonts: the page has
  // only F1, so F2 already fails at U+0048, the H of "Hello".
  const char* cases[][2] = {
      {R"({"ranges":[{"start":0,"end":5,"font_choice":{"bold":true,"family":1},"fill_color":[1,0,0],)"
       R"("underline":true,"font_size":14,"char_spacing":1,"horizontal_scale":90,"font_resource":"F2"}]})",
       "the selected font resource F2 cannot show U+0048"},
      {R"({"ranges":[{"start":0,"end":6},{"start":5,"end":8}]})",
       "text style ranges must be disjoint UTF-8 boundaries with finite formatting (at most 1024 ranges)"},
      {R"({"ranges":[{"start":0,"end":5}],"sources":[{"start":0,"end":3,"line":0}]})",
       "the text's style sources must cover it in order with the paragraph's own runs"},
      {R"({"ranges":[{"start":0}]})", "each of ranges needs a start and an end"},
      {R"({"ranges":[{"start":-1,"end":2}]})", "start must be a byte offset"},
      {R"({"ranges":[{"start":0,"end":2,"colour":1}]})", "a range has no field colour"},
      {R"({"ranges":{"start":0}})", "ranges must be a list of objects"},
      {R"({"sources":[{"start":0,"end":3}]})", "each of sources must be an object with start, end and line"},
      {R"({"font_choice":{"bold":"yes"}})", "font_choice bold must be true or false"},
      {R"({"font_choice":{"family":300}})", "font_choice family must be a number from 0 to 255"},
  };
  const auto out = dir / "out.pdf";
  for (const auto& [request, expected] : cases) {
    const auto ran = run_command(tool() + " rewrite " + shell_quote(in.string()) + " 1 1 " +
                                 shell_quote("Hello brave new world!") + " " + shell_quote(out.string()) +
                                 " --request " + shell_quote(request));
    EXPECT_NE(ran.status, 0) << request;
    // The full output is compared, so a change to the wording of a message has to be made here
    // too.
    EXPECT_EQ(ran.output, std::string(expected) + "\n") << request;
    EXPECT_FALSE(std::filesystem::exists(out)) << request;
  }
}

}  // namespace
