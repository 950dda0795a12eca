// varnosta-redact run as a program on fixtures made with pikepdf and
// img2pdf, its output judged with pdftotext, mutool, qpdf, pdftoppm,
// pdfimages and ImageMagick.
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <tovrin_jbig2_testing/streams.hpp>

#include "redact_tool_helpers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

using namespace redact_tool;

// A text page with a form that a second page draws too.
const std::string text_fixture = R"(
import pikepdf
pdf = pikepdf.new()
font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
    BaseFont=pikepdf.Name.Helvetica, Encoding=pikepdf.Name.WinAnsiEncoding))
form = pdf.make_stream(b"BT /F1 12 Tf 72 600 Td (Formword shared) Tj ET", Type=pikepdf.Name.XObject,
    Subtype=pikepdf.Name.Form, BBox=[0, 0, 612, 792],
    Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)))
res = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font), XObject=pikepdf.Dictionary(Fm1=form))
c1 = b"""BT /F1 12 Tf 72 700 Td (Zebrina stays) Tj 0 -20 Td [(Kep)-300(Quokkaz)] TJ 14 TL
(Wombatq line) ' 1 2 (Doublex line) " <48657869> Tj ET
BT 3 Tr /F1 12 Tf 72 500 Td (Unseenword here) Tj ET 0 Tr
BT /F1 12 Tf 700 400 Td (Offpage) Tj ET
/Fm1 Do"""
for c in (c1, b"/Fm1 Do"):
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792], Resources=res,
        Contents=pdf.make_stream(c))
    pdf.pages.append(pikepdf.Page(page))
pdf.save("text.pdf")
)";

// The word's box in page space (792 high), as cut arguments.
std::string area_of(const Word& w) {
  // Word boxes count y down from the top of the page while cut areas count it up from the bottom,
  // so the two y values swap roles. A word with y0 80 and y1 92 gives 700 and 712. The 792 is
  // fixed, so this fits only pages of that height; the tests on exported or corpus files read the
  // height with pdfinfo instead.
  return std::to_string(w.x0) + " " + std::to_string(792 - w.y1) + " " + std::to_string(w.x1) +
         " " + std::to_string(792 - w.y0);
}

// The test framework builds a new fixture object for each test, so every test has its own dir
// member and names such as out.pdf or never.pdf can be used again in the next test. Within one
// test the helpers write into the same directory, so a helper called twice meets its own earlier
// files.
class RedactTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // These programs judge the output in many tests, so they are asked for here. Tests that need
    // heavier ones, such as soffice or img2pdf, ask for those in their own bodies.
    for (const char* program : {"pdftotext", "qpdf", "mutool", "pdftoppm", "compare", "pdfimages"}) {
      TOLVANESK_REQUIRE_PROGRAM(program);
    }
    TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  }
  base_testing::TempDir dir{"varnosta-redact"};
};

// The same five word boxes serve three purposes here: as the areas to count and cut, as the list
// of words to leave out when the kept words are compared, and as the rectangles masked before the
// two renderings are compared.
TEST_F(RedactTool, CutTextLeavesNoTraceAndKeepsTheRest) {
  run_python(dir, text_fixture);
  const auto in = dir / "text.pdf";
  const auto before = words_of(in);
  std::string areas;
  // Each word reaches the page by a different route: Quokkaz in the second string of a TJ array,
  // Wombatq through the ' operator, Doublex through the " operator, Hexi as the hex string
  // <48657869>, and Formword inside the form XObject.
  std::vector<std::string> gone = {"Quokkaz", "Wombatq", "Doublex", "Hexi", "Formword"};
  for (const auto& text : gone) {
    const Word* w = find_word(before, text, 1);
    ASSERT_NE(w, nullptr) << text;
    // Each area brings its own leading space, so the joined string can follow the page number
    // directly in the commands below.
    areas += " " + area_of(*w);
  }
  const auto count_before = run_command(tool + " count " + q(in) + " 1" + areas, 60);
  ASSERT_EQ(count_before.status, 0) << count_before.output;
  // The letters of the five words in the order of the list, 33 in all. The areas are the bare word
  // boxes, so a larger number would mean that a neighbour on the same line had been taken as
  // covered.
  EXPECT_EQ(std::stoi(count_before.output), 7 + 7 + 7 + 4 + 8);

  const auto out = dir / "out.pdf";
  const auto cut = run_command(tool + " cut " + q(in) + " 1" + areas + " " + q(out), 60);
  ASSERT_EQ(cut.status, 0) << cut.output;
  // The cut must report the same 33 glyphs that count announced for these areas, so that what a
  // user is told beforehand is what gets removed.
  EXPECT_NE(cut.output.find("\"glyphs_removed\": 33"), std::string::npos) << cut.output;
  // qpdf exits 0 here only when it has neither errors nor warnings to report, so a file that
  // merely opens isn't enough.
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  // The areas are asked about again in the new file. Kept glyphs that slid into a gap left by a
  // cut would be counted here, so 0 also says that nothing moved under the areas.
  const auto count_after = run_command(tool + " count " + q(out) + " 1" + areas, 60);
  EXPECT_EQ(count_after.output, "0\n");

  const auto text = run_command("pdftotext " + q(out) + " -", 60).output;
  const auto mutool = run_command("mutool draw -q -F txt " + q(out), 60).output;
  // QDF form writes streams uncompressed, and without object streams, so that grep can look at the
  // raw content. It has to be an ASSERT: grep also exits non-zero when its file is missing, and
  // the searches below would then pass without having looked at anything.
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(dir / "qdf.pdf"), 60).status, 0);
  // pdftotext ends each page with a form feed, so the text before the first one is page 1. Page 2
  // has to be left out because Formword rightly stays there.
  const std::string page1 = text.substr(0, text.find('\f'));
  // Counts matches by moving on one character after each hit, so overlapping ones count too: "aa"
  // is found twice in "aaa". A needle that doesn't occur gives 0.
  auto occurrences = [](const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
  };
  // The mutool text covers both pages. Formword was drawn once on each, through one shared form,
  // so exactly one copy may remain: 2 would mean the cut missed page 1, and 0 that it had changed
  // the form under page 2 as well.
  for (const auto& word : gone) {
    EXPECT_EQ(page1.find(word), std::string::npos) << word;
    // The form's words stay once, on the second page.
    EXPECT_EQ(occurrences(mutool, word), word == "Formword" ? 1u : 0u) << word;
    // The form that page 2 draws still spells Formword in its stream, so a search of the whole
    // file can't tell anything about that word.
    if (word != "Formword") {
      EXPECT_NE(run_command("grep -a -c " + shell_quote(word) + " " + q(dir / "qdf.pdf"), 30).status, 0) << word;
    }
  }
  // The form's own words stay on the second page; kept words keep their
  // boxes, those after a cut on its line within the quarter point by which
  // the rounded gap moves them (so that the cut text's width cannot be read
  // back from where they stand).
  const auto after = words_of(out);
  EXPECT_NE(find_word(after, "Formword", 2), nullptr);
  std::vector<Word> kept_before;
  std::vector<Word> kept_after;
  for (const auto& w : before) {
    // Words are left out by their exact text, so a kept word must not be spelt like one in the
    // list of cut words.
    if (w.page == 1 && std::find(gone.begin(), gone.end(), w.text) == gone.end()) kept_before.push_back(w);
  }
  for (const auto& w : after) {
    if (w.page == 1) kept_after.push_back(w);
  }
  // The loop below pairs the words by index, so the counts must agree first; otherwise it would
  // read past the end of the shorter list or compare unrelated words.
  ASSERT_EQ(kept_after.size(), kept_before.size());
  for (std::size_t i = 0; i < kept_before.size(); ++i) {
    const Word& w = kept_before[i];
    EXPECT_EQ(kept_after[i].text, w.text);
    EXPECT_NEAR(kept_after[i].x0, w.x0, 0.25) << w.text;
    // A cut may shift the rest of its line sideways only. Vertical positions get just enough
    // tolerance for rounded output, much less than the horizontal quarter point.
    EXPECT_NEAR(kept_after[i].y0, w.y0, 0.01) << w.text;
    EXPECT_NEAR(kept_after[i].x1, w.x1, 0.25) << w.text;
    EXPECT_NEAR(kept_after[i].y1, w.y1, 0.01) << w.text;
  }
  // The rendering is the same outside the removed words' boxes, grown by 2 px.
  ASSERT_EQ(run_command("pdftoppm -r 72 -f 1 -l 1 -png " + q(in) + " " + q(dir / "a") + " && pdftoppm -r 72 -f 1 -l 1 -png " +
                            q(out) + " " + q(dir / "b"),
                        60)
                .status,
            0);
  // At 72 dpi one point is one pixel, and both the image and the word boxes count y from the top,
  // so the boxes are used as pixel positions without conversion. The conversion to int drops the
  // fraction, hence +3 on the far sides: an x1 of 150.9 becomes 153, still 2 px clear, while an x0
  // of 100.9 becomes 98.
  std::string draw;
  for (const auto& text_word : gone) {
    const Word* w = find_word(before, text_word, 1);
    draw += " -draw 'rectangle " + std::to_string(static_cast<int>(w->x0) - 2) + "," +
            std::to_string(static_cast<int>(w->y0) - 2) + " " + std::to_string(static_cast<int>(w->x1) + 3) +
            "," + std::to_string(static_cast<int>(w->y1) + 3) + "'";
  }
  // Paints the same rectangles black in a rendering, so whatever stood in the cut areas becomes
  // equal in both. pdftoppm adds the page number to its output prefix, so "a" is read from a-1.png
  // and written to am.png.
  const auto mask = [&](const std::string& name) {
    return run_command("convert " + q(dir / (name + "-1.png")) + " -fill black" + draw + " " +
                           q(dir / (name + "m.png")),
                       60)
        .status;
  };
  ASSERT_EQ(mask("a"), 0);
  ASSERT_EQ(mask("b"), 0);
  // Outside them the page draws as before, but for the anti-aliased edges
  // of the words that moved by less than a quarter point.
  const auto psnr = run_command("compare -metric PSNR " + q(dir / "am.png") + " " + q(dir / "bm.png") + " null: 2>&1", 60);
  const std::string value = psnr.output.substr(0, psnr.output.find_first_of(" \n"));
  // Identical images print "inf", which is mapped to a number far above the limit. Otherwise 35 dB
  // leaves room for shifted letter edges, while a kept word that vanished or moved further would
  // lower the value.
  EXPECT_GE(value == "inf" ? 1000.0 : std::atof(value.c_str()), 35.0) << psnr.output;
}

// Runs the hidden mode on the same fixture as the cut test. Removing text that was never visible
// must leave the rendering exactly as it was, so this test compares pixels without a mask or a
// tolerance.
TEST_F(RedactTool, HiddenTextCountedAndRemoved) {
  run_python(dir, text_fixture);
  const auto in = dir / "text.pdf";
  const auto count = run_command(tool + " hidden " + q(in) + " --text --count", 60);
  ASSERT_EQ(count.status, 0) << count.output;
  // 15 glyphs drawn invisibly, 7 off the page.
  EXPECT_EQ(count.output.substr(0, count.output.find('\n')), "22");
  const auto out = dir / "hidden.pdf";
  // Without --count the same mode takes an output path and writes the file with the hidden text
  // removed.
  ASSERT_EQ(run_command(tool + " hidden " + q(in) + " --text " + q(out), 60).status, 0);
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  const auto text = run_command("pdftotext " + q(out) + " -", 60).output;
  EXPECT_EQ(text.find("Unseenword"), std::string::npos);
  EXPECT_NE(text.find("Zebrina"), std::string::npos);
  // The form's text is visible on both pages, so hidden-text removal must leave it alone.
  EXPECT_NE(text.find("Formword"), std::string::npos);
  EXPECT_EQ(run_command("mutool draw -q -F txt " + q(out), 60).output.find("Unseenword"), std::string::npos);
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(dir / "qdf.pdf"), 60).status, 0);
  // Offpage starts at x 700 on a page 612 wide, where a text extractor may leave it out even when
  // it is still in the file. Its removal is therefore judged from the uncompressed bytes.
  for (const char* word : {"Unseenword", "Offpage"}) {
    EXPECT_NE(run_command(std::string("grep -a -c ") + word + " " + q(dir / "qdf.pdf"), 30).status, 0) << word;
  }
  ASSERT_EQ(run_command("pdftoppm -r 72 -png " + q(in) + " " + q(dir / "a") + " && pdftoppm -r 72 -png " + q(out) +
                            " " + q(dir / "b"),
                        60)
                .status,
            0);
  // AE is the number of differing pixels. 0 is demanded, not a similarity as in the cut test,
  // since no kept text may move when the removed text painted nothing.
  const auto ae = run_command("compare -metric AE " + q(dir / "a-1.png") + " " + q(dir / "b-1.png") + " null: 2>&1", 60);
  EXPECT_EQ(ae.output.substr(0, ae.output.find_first_of(" \n")), "0") << ae.output;
}

// Images over (100, 100)-(300, 200), the area covering their lower left quarter.
const std::string image_fixture = R"(
import pikepdf, zlib
pdf = pikepdf.new()
w, h = 40, 20
def page(entries, data):
    s = pdf.make_stream(zlib.compress(data), Filter=pikepdf.Name.FlateDecode, Type=pikepdf.Name.XObject,
        Subtype=pikepdf.Name.Image, Width=w, Height=h, **entries)
    c = pdf.make_stream(b"q 200 0 0 100 100 100 cm /Im1 Do Q")
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
        Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im1=s)), Contents=c)))
page(dict(ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=8), bytes(range(200))*4)
page(dict(ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8), bytes([250, 120, 30]) * w * h)
page(dict(ColorSpace=pikepdf.Name.DeviceCMYK, BitsPerComponent=8), bytes([200, 100, 50, 25]) * w * h)
page(dict(ImageMask=True, Decode=[1, 0]), bytes([0x55]) * 5 * h)
pdf.save("images.pdf")
)";

// The image is 40 by 20 pixels over 200 by 100 points, so a pixel is 5 points wide and high. The
// area reaches x 200 and y 150, which is 20 columns from the left and 10 rows from the bottom. The
// four pages take the same cut through gray, RGB, CMYK and a 1-bit mask.
TEST_F(RedactTool, ImagesClearedUnderTheAreaOnly) {
  run_python(dir, image_fixture);
  const auto in = dir / "images.pdf";
  for (int page = 1; page <= 4; ++page) {
    const auto out = dir / ("cut" + std::to_string(page) + ".pdf");
    // Every round starts from the uncut input and writes a file of its own, so each page is judged
    // apart from the cuts on the others.
    const auto cut = run_command(tool + " cut " + q(in) + " " + std::to_string(page) + " 50 50 200 150 " + q(out), 60);
    ASSERT_EQ(cut.status, 0) << cut.output;
    // The image is only partly covered, so it must be reported as redrawn, with its remaining
    // pixels kept.
    EXPECT_NE(cut.output.find("\"images_redrawn\": 1"), std::string::npos) << cut.output;
    const std::string p = std::to_string(page);
    // Extracts the stored image samples and not a rendering of the page, so a box painted over
    // unchanged pixels would not pass for a cleared image.
    ASSERT_EQ(run_command("pdfimages -png -f " + p + " -l " + p + " " + q(in) + " " + q(dir / ("o" + p)) +
                              " && pdfimages -png -f " + p + " -l " + p + " " + q(out) + " " + q(dir / ("n" + p)),
                          60)
                  .status,
              0);
    // Columns 0-19 and rows 10-19 (from the top) lie under the area.
    const auto o = dir / ("o" + p + "-000.png");
    const auto n = dir / ("n" + p + "-000.png");
    // The top half is compared here and the right half next. Together with the covered block of 20
    // by 10 pixels checked last, they take in all 40 by 20 pixels, so no pixel goes unjudged.
    const auto top = run_command("compare -metric AE " + q(o) + "'[40x10+0+0]' " + q(n) + "'[40x10+0+0]' null: 2>&1", 60);
    EXPECT_EQ(top.output.substr(0, top.output.find_first_of(" \n")), "0") << page << " " << top.output;
    const auto right = run_command("compare -metric AE " + q(o) + "'[20x20+20+0]' " + q(n) + "'[20x20+20+0]' null: 2>&1", 60);
    EXPECT_EQ(right.output.substr(0, right.output.find_first_of(" \n")), "0") << page << " " << right.output;
    // Every covered pixel holds the cleared value: samples of 0, which
    // pdfimages writes as black for gray and RGB, as white for CMYK, and
    // for the mask with Decode [1 0] as unpainted (white).
    const auto covered = run_command("convert " + q(n) + "'[20x10+0+10]' -format '%k %[fx:mean]' info:", 60);
    // %k is the number of distinct colours and the mean runs from 0 for black to 1 for white. "1
    // 0" is therefore a uniformly black block and "1 1" a uniformly white one; a single pixel left
    // over would change the first number.
    EXPECT_EQ(covered.output, page <= 2 ? "1 0" : "1 1") << page;
  }
}

// The form's /Matrix has five numbers in place of six, so the tool can't work out where the form
// draws. A cut over the whole page must then be refused, without an output file and without a
// change to the input.
TEST_F(RedactTool, BadInputRefusedWithNothingWritten) {
  run_python(dir, R"(
import pikepdf
pdf = pikepdf.new()
form = pdf.make_stream(b"0 0 m 10 10 l S", Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
    BBox=[0, 0, 612, 792], Matrix=[1, 0, 0, 1, 0])
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
    Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Fm1=form)), Contents=pdf.make_stream(b"/Fm1 Do"))))
pdf.save("matrix.pdf")
)");
  const auto in = dir / "matrix.pdf";
  const auto copy = dir / "copy.pdf";
  // The copy is taken before the tool runs, as it is what the input is compared with afterwards.
  std::filesystem::copy_file(in, copy);
  const auto out = dir / "never.pdf";
  const auto cut = run_command(tool + " cut " + q(in) + " 1 0 0 612 792 " + q(out) + " 2>&1", 60);
  EXPECT_EQ(cut.status, 2);
  // The whole output is compared, with standard error folded in, so an extra warning or a changed
  // wording fails the test as well.
  EXPECT_EQ(cut.output,
            "a form XObject's /Matrix isn't six numbers given directly or through one reference, so "
            "where it draws can't be told\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  // cmp exits 0 only for files that are equal byte for byte.
  EXPECT_EQ(run_command("cmp " + q(in) + " " + q(copy), 30).status, 0);
}

// A tagged document carries its text a second way, through the structure tree. This test reads
// that way with pdfinfo -struct-text, so it notices a word that left the page but could still be
// read through the tags.
TEST_F(RedactTool, TaggedWordLeavesTheStructureText) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before soffice opens it. The blank line between the sentences makes them two
  // paragraphs.
  std::ofstream(dir / "tagged.txt") << "Alpha bravo charlie.\n\nDelta echo foxtrot.\n";
  // HOME points into the test's directory so that soffice keeps its profile there and doesn't
  // touch or depend on the user's own.
  const auto converted = run_command(
      "cd " + q(dir.path()) + " && HOME=" + q(dir.path()) +
          " soffice --headless --convert-to 'pdf:writer_pdf_Export:{\"UseTaggedPDF\":{\"type\":\"boolean\",\"value\":\"true\"}}' "
          "tagged.txt --outdir " + q(dir.path()),
      180);
  ASSERT_EQ(converted.status, 0) << converted.output;
  const auto in = dir / "tagged.pdf";
  // The exporter picks the page size, so the height is measured. In "Page size: W x H pts" the
  // fifth field is the height, the number needed to turn the word's y values over.
  const auto height_run = run_command("pdfinfo " + q(in) + " | awk '/Page size/ {print $5}'", 30);
  const double height = std::stod(height_run.output);
  const auto words = words_of(in);
  const Word* bravo = find_word(words, "bravo", 1);
  ASSERT_NE(bravo, nullptr);
  // The word has to be in the structure text beforehand, or its absence after the cut would prove
  // nothing.
  EXPECT_NE(run_command("pdfinfo -struct-text " + q(in), 30).output.find("bravo"), std::string::npos);
  const auto out = dir / "cut.pdf";
  const std::string area = std::to_string(bravo->x0) + " " + std::to_string(height - bravo->y1) + " " +
                           std::to_string(bravo->x1) + " " + std::to_string(height - bravo->y0);
  const auto cut = run_command(tool + " cut " + q(in) + " 1 " + area + " " + q(out), 60);
  ASSERT_EQ(cut.status, 0) << cut.output;
  const auto structure = run_command("pdfinfo -struct-text " + q(out), 30).output;
  EXPECT_EQ(structure.find("bravo"), std::string::npos) << structure;
  // Alpha stands in the same paragraph as the cut word. It must survive, so dropping the
  // paragraph's whole structure element would not pass.
  EXPECT_NE(structure.find("Alpha"), std::string::npos) << structure;
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
}

// Three pieces of text differ only in their layer: one in a group listed as OFF, one in a group
// that is on, and one in none. Only the first may go, although all three are drawn with the same
// visible text settings.
TEST_F(RedactTool, HiddenLayerContentRemoved) {
  run_python(dir, R"(
import pikepdf
pdf = pikepdf.new()
font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
    BaseFont=pikepdf.Name.Helvetica))
off = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.OCG, Name="off"))
on = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.OCG, Name="on"))
pdf.Root.OCProperties = pikepdf.Dictionary(OCGs=[off, on], D=pikepdf.Dictionary(OFF=[off]))
res = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font), Properties=pikepdf.Dictionary(L0=off, L1=on))
c = b"/OC /L0 BDC BT /F1 12 Tf 72 700 Td (Layeroff words) Tj ET EMC /OC /L1 BDC BT /F1 12 Tf 72 600 Td (Layeron words) Tj ET EMC BT /F1 12 Tf 72 500 Td (Plain words) Tj ET"
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
    Resources=res, Contents=pdf.make_stream(c))))
pdf.save("layers.pdf")
)");
  const auto in = dir / "layers.pdf";
  const auto count = run_command(tool + " hidden " + q(in) + " --layers --count", 60);
  ASSERT_EQ(count.status, 0) << count.output;
  // The page has a single marked section that belongs to the OFF group, so the first line says 1.
  EXPECT_EQ(count.output.substr(0, count.output.find('\n')), "1");
  const auto out = dir / "out.pdf";
  ASSERT_EQ(run_command(tool + " hidden " + q(in) + " --layers " + q(out), 60).status, 0);
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  const auto text = run_command("pdftotext " + q(out) + " -", 60).output;
  EXPECT_EQ(text.find("Layeroff"), std::string::npos);
  // Layeron checks that being in a layer isn't enough to be removed, and Plain that the end of the
  // removed section was found correctly.
  EXPECT_NE(text.find("Layeron"), std::string::npos);
  EXPECT_NE(text.find("Plain"), std::string::npos);
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(dir / "qdf.pdf"), 60).status, 0);
  // The text of a switched-off layer may be absent from an extractor's output even while it is in
  // the file, so the uncompressed bytes are searched too.
  EXPECT_NE(run_command("grep -a -c Layeroff " + q(dir / "qdf.pdf"), 30).status, 0);
}

// A page's /Contents has to be a stream or an array of streams. With a bare dictionary there the
// tool can't know what the page draws, so both cut and hidden must stop and leave no output file.
TEST_F(RedactTool, ContentsThatIsADictionaryRefused) {
  run_python(dir, R"(
import pikepdf
pdf = pikepdf.new()
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
    Contents=pikepdf.Dictionary(Length=0))))
pdf.save("dict.pdf")
)");
  const auto in = dir / "dict.pdf";
  const auto out = dir / "never.pdf";
  const auto cut = run_command(tool + " cut " + q(in) + " 1 0 0 10 10 " + q(out) + " 2>&1", 60);
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(cut.output, "page 1 has content that can't be read, so it can't be redacted safely\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  // The same output path serves again, which works because the refused cut has just been shown to
  // leave nothing there.
  const auto hidden = run_command(tool + " hidden " + q(in) + " --text " + q(out) + " 2>&1", 60);
  EXPECT_EQ(hidden.status, 2);
  EXPECT_FALSE(std::filesystem::exists(out));
  // Counting writes no file, and on this page it prints its two lines in place of a refusal: the
  // number, then the kept groups, of which there are none.
  EXPECT_EQ(run_command(tool + " hidden " + q(in) + " --text --count", 60).output, "1\nkept groups: \n");
}

// Cuts the lower left quarter of the page and checks the image: every
// pixel well inside the area holds the cleared value, every pixel well outside it is
// as before, and the new image is stored as `encoding` (pdfimages -list).
void check_bilevel_cut(const base_testing::TempDir& dir, const std::filesystem::path& in,
                       const std::vector<std::string>& encodings) {
  // pdfinfo prints "Page size: W x H pts", so the third and fifth fields are the width and the
  // height.
  const auto size = run_command("pdfinfo " + q(in) + " | awk '/Page size/ {print $3, $5}'", 30);
  std::istringstream page_size(size.output);
  double width = 0, height = 0;
  page_size >> width >> height;
  // If pdfinfo gave no size, width would be 0 and the cut area would miss the image. An ASSERT in
  // a helper returns from the helper only: the calling test goes on with its next statement,
  // though it still counts as failed.
  ASSERT_GT(width, 0);
  const auto out = dir / "bilevel-cut.pdf";
  // The area starts 10 points outside the page's lower left corner, so the image's outermost row
  // and column lie well within it and rounding at the page edge can't leave them uncleared.
  const auto cut = run_command(tool + " cut " + q(in) + " 1 -10 -10 " + std::to_string(width / 2) + " " +
                                   std::to_string(height / 2) + " " + q(out),
                               120);
  ASSERT_EQ(cut.status, 0) << cut.output;
  EXPECT_NE(cut.output.find("\"images_redrawn\": 1"), std::string::npos) << cut.output;
  // Each input holds one image, so the last row of the listing is that image. Its columns are read
  // in order up to the ninth, the encoding; the width and height among them set the crops below.
  const auto list = run_command("pdfimages -list " + q(out) + " | tail -1", 30).output;
  std::istringstream fields(list);
  std::string page, num, type, w, h, color, comp, bpc, enc;
  fields >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc;
  EXPECT_NE(std::find(encodings.begin(), encodings.end(), enc), encodings.end()) << list;
  // The first accepted encoding serves only as a label in the failure messages; the check above
  // takes any from the list.
  const std::string encoding = encodings.front();
  // The prefixes bo and bn are the same on each call, so a second call in one test writes over the
  // images of the first. Each call therefore has to finish its comparisons before the next begins.
  ASSERT_EQ(run_command("pdfimages -png " + q(in) + " " + q(dir / "bo") + " && pdfimages -png " + q(out) + " " +
                            q(dir / "bn"),
                        60)
                .status,
            0);
  // This pixel size comes from the new image but is used to crop the old one too, so the
  // comparisons below rest on the cut keeping the image's dimensions.
  const int iw = std::stoi(w), ih = std::stoi(h);
  const auto o = q(dir / "bo-000.png");
  const auto n = q(dir / "bn-000.png");
  // Builds an ImageMagick crop, WxH+X+Y in brackets, to be appended to a file name. The quotes
  // keep the shell from reading the brackets as a pattern.
  auto crop = [](int cw, int ch, int x, int y) {
    return "'[" + std::to_string(cw) + "x" + std::to_string(ch) + "+" + std::to_string(x) + "+" + std::to_string(y) + "]'";
  };
  // The middle of the page may fall inside a pixel, so two pixels on each side of the boundary are
  // left unjudged. For a 400 by 300 image the top crop is 400x148+0+0, the right one 198x300+202+0
  // and the covered one 198x148+0+152.
  const std::string top = crop(iw, ih / 2 - 2, 0, 0);
  const std::string right = crop(iw / 2 - 2, ih, iw / 2 + 2, 0);
  for (const auto& region : {top, right}) {
    const auto ae = run_command("compare -metric AE " + o + region + " " + n + region + " null: 2>&1", 60);
    EXPECT_EQ(ae.output.substr(0, ae.output.find_first_of(" \n")), "0") << encoding << " " << ae.output;
  }
  // Cleared samples are 0: black in a 1-bit DeviceGray image.
  const auto covered =
      run_command("convert " + n + crop(iw / 2 - 2, ih / 2 - 2, 0, ih / 2 + 2) + " -format '%k %[fx:mean]' info:", 60);
  // One colour with a mean of 0: the block is black throughout, so no white background pixel of
  // the scan survives in it either.
  EXPECT_EQ(covered.output, "1 0") << encoding;
}

// The same drawn page is stored in two ways, as a Group 4 TIFF and as a PNG, and each becomes a
// PDF of one image. The shared check then verifies the pixels and that the redrawn image comes
// back in a bilevel form that suits its source.
TEST_F(RedactTool, BilevelImagesClearedInTheirOwnForms) {
  TOLVANESK_REQUIRE_PROGRAM("img2pdf");
  TOLVANESK_REQUIRE_PROGRAM("convert");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  // A text-like 1-bit scan: G4 in a TIFF, and plain 1-bit PNG (Flate).
  ASSERT_EQ(run_command("cd " + q(dir.path()) +
                            " && convert -size 400x300 xc:white -fill black -pointsize 40 -annotate +20+60 'Scanned words' "
                            "-annotate +20+160 'More scanned words' -annotate +20+260 'And again' -monochrome scan.png"
                            " && convert scan.png -compress Group4 scan.tif"
                            " && img2pdf scan.tif -o g4.pdf && img2pdf scan.png -o flate.pdf",
                        120)
                .status,
            0);
  // With a single entry in the list, a Group 4 image that came back in any other encoding fails
  // the check.
  check_bilevel_cut(dir, dir / "g4.pdf", {"ccitt"});
  // A 1-bit Flate image comes back in the smaller of Flate and G4.
  check_bilevel_cut(dir, dir / "flate.pdf", {"image", "ccitt"});
}

// Builds a PDF around a real JBIG2 file and then runs the shared bilevel check. The file has to be
// taken apart first, because a PDF holds the page's segments in the image stream and the shared
// ones in a separate globals stream.
TEST_F(RedactTool, Jbig2ImageClearedAsJbig2) {
  const auto corpus = std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus" / "jbig2" / "042_1.jb2";
  TOLVANESK_REQUIRE(std::filesystem::exists(corpus), "the JBIG2 corpus");
  const auto file = base_testing::read_file_bytes(corpus);
  auto split = tovrin::jbig2::testing::split_embedded(file);
  // Both results are tested before they are used, since the lines after them reach into their
  // members.
  ASSERT_TRUE(split);
  tovrin::jbig2::testing::write_file(dir / "globals.bin", split->globals);
  tovrin::jbig2::testing::write_file(dir / "page.bin", split->page);
  // The whole file is decoded just for its width and height, which the image dictionary must
  // state.
  auto page = tovrin::jbig2::decode_jbig2(file, std::nullopt);
  ASSERT_TRUE(page);
  // The pixel size is passed to the script as a first line of Python assignments. The page is made
  // as large as the image at 300 pixels to the inch, so an image 2550 pixels wide gives 612
  // points. The image thus fills the page, and half the page is half the image, as the check
  // assumes.
  run_python(dir, "width, height = " + std::to_string(page->width) + ", " + std::to_string(page->height) + R"(
import pikepdf
pdf = pikepdf.new()
g = pdf.make_stream(open("globals.bin", "rb").read())
image = pdf.make_stream(open("page.bin", "rb").read(), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
    Width=width, Height=height, ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=1,
    Filter=pikepdf.Name.JBIG2Decode, DecodeParms=pikepdf.Dictionary(JBIG2Globals=g))
w, h = width * 72 / 300, height * 72 / 300
content = pdf.make_stream(("q %f 0 0 %f 0 0 cm /Im1 Do Q" % (w, h)).encode())
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, w, h],
    Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im1=image)), Contents=content)))
pdf.save("jbig2.pdf")
)");
  // The redrawn image may come back in any of the three forms, so this checks the pixels first of
  // all and leaves the choice of encoding open.
  check_bilevel_cut(dir, dir / "jbig2.pdf", {"jbig2", "ccitt", "image"});
}


// Runs `cut` expecting a refusal: exit 2, exactly `text`, no OUT, and the
// input unchanged.
void expect_refusal(const base_testing::TempDir& dir, const std::filesystem::path& in,
                    const std::string& args, const std::string& text) {
  const auto copy = dir / "copy.pdf";
  // copy_file throws when its target exists, and a test may call this helper several times in one
  // directory, so an earlier copy is removed first.
  std::filesystem::remove(copy);
  std::filesystem::copy_file(in, copy);
  const auto out = dir / "never.pdf";
  const auto cut = run_command(tool + " cut " + q(in) + " " + args + " " + q(out) + " 2>&1", 120);
  EXPECT_EQ(cut.status, 2) << in;
  // The caller gives the message without its line end, which is added here. The comparison is
  // exact, so nothing else may be printed before or after it.
  EXPECT_EQ(cut.output, text + "\n") << in;
  EXPECT_FALSE(std::filesystem::exists(out)) << in;
  EXPECT_EQ(run_command("cmp " + q(in) + " " + q(copy), 30).status, 0) << in;
}

// Inputs that cut has to refuse, kept as rows so that a new one needs only a call of the script's
// one() and an entry in the list.
TEST_F(RedactTool, BadInputTable) {
  run_python(dir, R"(
import pikepdf
def one(name, resources, content, extra=None):
    pdf = pikepdf.new()
    res = resources(pdf)
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
        Resources=res, Contents=pdf.make_stream(content))))
    pdf.save(name)
def vertical(pdf):
    cid = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2,
        BaseFont=pikepdf.Name.Vert, CIDSystemInfo=pikepdf.Dictionary(Registry="Adobe", Ordering="Identity", Supplement=0),
        FontDescriptor=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name.Vert,
            Flags=4, FontBBox=[0, -200, 1000, 800], ItalicAngle=0, Ascent=800, Descent=-200, CapHeight=700, StemV=80)))
    f = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0,
        BaseFont=pikepdf.Name.Vert, Encoding=pikepdf.Name("/UniJIS-UCS2-V"), DescendantFonts=[cid]))
    return pikepdf.Dictionary(Font=pikepdf.Dictionary(F2=f))
one("vertical.pdf", vertical, b"BT /F2 12 Tf 100 100 Td <00010002> Tj ET")
)");
  // args is what follows the input path on the command line, the page and then the area; text is
  // the refusal without its line end, as expect_refusal wants it.
  struct Case {
    std::string file;
    std::string args;
    std::string text;
  };
  // The font's encoding is a vertical one, and its text starts at (100, 100), inside the area from
  // (90, 80) to (130, 130). The tool doesn't work out where vertical glyphs lie, so it must refuse
  // and not guess.
  const std::vector<Case> cases = {
      {"vertical.pdf", "1 90 80 130 130",
       "page 1 has vertical-writing text while a redaction mark is pending, and Varnosta cannot tell "
       "whether that text lies under the mark yet, so nothing was changed"},
  };
  for (const auto& c : cases) expect_refusal(dir, dir / c.file, c.args, c.text);
}

// 50,001 forms take a minute under the sanitizers: heavy.
class HeavyRedactTool : public RedactTool {};

// The content draws one small form 50001 times, one more than the limit in the message. It is the
// draws that count, as the file holds a single form. The class of its own gives the test a
// separate suite name, by which a run can pick it or leave it out.
TEST_F(HeavyRedactTool, TheFiftyThousandAndFirstFormRefuses) {
  run_python(dir, R"(
import pikepdf
pdf = pikepdf.new()
f = pdf.make_stream(b"0 0 m 10 10 l S", Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form, BBox=[0, 0, 612, 792])
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
    Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Fm1=f)), Contents=pdf.make_stream(b"/Fm1 Do\n" * 50001))))
pdf.save("forms.pdf")
)");
  // The form draws nothing under the area, so each walk of it is short.
  expect_refusal(dir, dir / "forms.pdf", "1 500 500 600 600", "the page draws more than 50000 form XObjects");
}

// Type 3 font T3 (glyphs a, b at 97 and 98, 20 wide at size 20): "ab" at
// (100, 700), "b" at (100, 600), Helvetica text at (100, 500).
const std::string type3_fixture = R"(
import pikepdf
def make(name, encoding, direct=False):
    pdf = pikepdf.new()
    glyph = lambda d: pdf.make_stream(d)
    t3 = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3,
        FontBBox=[0, 0, 1000, 1000], FontMatrix=[0.001, 0, 0, 0.001, 0, 0],
        CharProcs=pikepdf.Dictionary(a=glyph(b"1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"),
                                     b=glyph(b"1000 0 0 0 1000 1000 d1 0 0 500 1000 re f")),
        Encoding=encoding, FirstChar=97, LastChar=98, Widths=[1000, 1000])
    if not direct:
        t3 = pdf.make_indirect(t3)
    helv = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
        BaseFont=pikepdf.Name.Helvetica))
    c = b"BT /T3 20 Tf 100 700 Td (ab) Tj ET BT /T3 20 Tf 100 600 Td (b) Tj ET BT /F1 12 Tf 100 500 Td (Helvetica words) Tj ET"
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
        Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(T3=t3, F1=helv)), Contents=pdf.make_stream(c))))
    pdf.save(name)
make("type3.pdf", pikepdf.Dictionary(Type=pikepdf.Name.Encoding, Differences=[97, pikepdf.Name.a, pikepdf.Name.b]))
make("direct.pdf", pikepdf.Dictionary(Type=pikepdf.Name.Encoding, Differences=[97, pikepdf.Name.a, pikepdf.Name.b]),
    direct=True)
make("symbol.pdf", pikepdf.Dictionary(Type=pikepdf.Name.Encoding, BaseEncoding=pikepdf.Name.Symbol,
    Differences=[97, pikepdf.Name.a, pikepdf.Name.b]))
)";

// qpdf's JSON of a file read back: the CharProcs keys of its Type 3 fonts,
// and the Font keys of its first page.
std::string type3_json_summary(const base_testing::TempDir& dir, const std::filesystem::path& file) {
  const auto json = dir / "out.json";
  // An EXPECT, because the ASSERT macros return without a value and can't be used in a function
  // that returns a string.
  EXPECT_EQ(run_command("qpdf --json=2 " + q(file) + " > " + q(json), 60).status, 0);
  const auto script = dir / "summary.py";
  // The script maps each object's "n g R" key to its contents, so resolve can follow references to
  // the end. It finds Type 3 fonts among the file's numbered objects; one written directly inside
  // another dictionary isn't listed. Keys and lines are sorted, which makes the summary
  // independent of object order.
  std::ofstream(script) << R"(
import json, sys
objects = {}
for part in json.load(open(sys.argv[1]))["qpdf"][1:]:
    for key, value in part.items():
        if key.startswith("obj:"):
            objects[key[4:]] = value
def resolve(v):
    if isinstance(v, str) and v.endswith(" R"):
        return resolve(objects[v].get("value", objects[v].get("stream", {}).get("dict")))
    return v
out = []
for key, o in objects.items():
    v = o.get("value")
    if isinstance(v, dict) and v.get("/Subtype") == "/Type3":
        out.append("charprocs " + " ".join(sorted(resolve(v.get("/CharProcs", {})).keys())))
    if isinstance(v, dict) and v.get("/Type") == "/Page":
        out.append("page fonts " + " ".join(sorted(resolve(resolve(v["/Resources"]).get("/Font", {})).keys())))
print("; ".join(sorted(out)))
)";
  return run_command(debian_python + " " + q(script) + " " + q(json), 60).output;
}

// Removing glyphs isn't enough for a Type 3 font, whose glyph shapes are small drawings stored in
// the file. Each step therefore cuts some text and then looks at which drawing procedures the font
// still has.
TEST_F(RedactTool, Type3GlyphsAndFontsLeaveWithTheirText) {
  run_python(dir, type3_fixture);
  const auto in = dir / "type3.pdf";
  EXPECT_EQ(type3_json_summary(dir, in), "charprocs /a /b; page fonts /F1 /T3\n");
  // Every b: a stays, and the font keeps only its procedure.
  const auto out = dir / "no-b.pdf";
  // At size 20 the a spans x 100 to 120 and the b 120 to 140, so the first area starts at 120.5 to
  // stay clear of the a. The second covers the lone b at (100, 600). Two glyphs go, and the page
  // then uses no b.
  const auto cut = run_command(tool + " cut " + q(in) + " 1 120.5 690 145 730 95 590 125 630 " + q(out), 60);
  ASSERT_EQ(cut.status, 0) << cut.output;
  EXPECT_NE(cut.output.find("\"glyphs_removed\": 2"), std::string::npos) << cut.output;
  EXPECT_EQ(type3_json_summary(dir, out), "charprocs /a; page fonts /F1 /T3\n");
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  // The same font written straight into the page's Font dictionary, as
  // field appearances write their fallback fonts: cleaned the same way.
  const auto direct = dir / "direct-no-b.pdf";
  const auto direct_cut =
      run_command(tool + " cut " + q(dir / "direct.pdf") + " 1 120.5 690 145 730 95 590 125 630 " + q(direct), 60);
  ASSERT_EQ(direct_cut.status, 0) << direct_cut.output;
  EXPECT_NE(direct_cut.output.find("\"glyphs_removed\": 2"), std::string::npos) << direct_cut.output;
  // The summary lists only fonts that are objects of their own, so this result also shows that the
  // cut file holds the cleaned font as a separate object, no longer inline in the page.
  EXPECT_EQ(type3_json_summary(dir, direct), "charprocs /a; page fonts /F1 /T3\n");
  // All of its text: the font keeps no procedure. The content still selects
  // it (the kerning left in place of the glyphs is measured in its size), so
  // the page keeps naming it rather than naming a font it lacks.
  const auto none = dir / "no-type3.pdf";
  // One area over both Type 3 lines, from y 590 to 730, takes all three glyphs. The Helvetica line
  // at y 500 lies below it and must stay.
  ASSERT_EQ(run_command(tool + " cut " + q(in) + " 1 95 590 145 730 " + q(none), 60).status, 0);
  // The blank before the semicolon comes from joining an empty list of procedure names to the
  // label.
  EXPECT_EQ(type3_json_summary(dir, none), "charprocs ; page fonts /F1 /T3\n");
  // mutool complains that it cannot find a font when content selects a name the page's resources
  // lack, so the missing complaint confirms that the name still resolves.
  EXPECT_EQ(run_command("mutool draw -o /dev/null " + q(none) + " 2>&1", 60).output.find("cannot find"), std::string::npos);
  EXPECT_NE(run_command("pdftotext " + q(none) + " -", 60).output.find("Helvetica words"), std::string::npos);
  // A base encoding the glyph names can't be told from is refused.
  expect_refusal(dir, dir / "symbol.pdf", "1 120.5 690 145 730",
                 "redaction could not establish safe Type 3 font cleanup: unsupported BaseEncoding: Symbol");
}

// Images the engine decodes (a soft-masked Flate image, a JPEG) keep their
// place with the covered pixels cleared; an inline image partly under a cut
// goes whole.
TEST_F(RedactTool, ImagesUnderACutAreClearedOrGoWhole) {
  TOLVANESK_REQUIRE_PROGRAM("convert");
  // The picture has to exist before the script below runs, as the script embeds its bytes
  // unchanged as a JPEG stream.
  ASSERT_EQ(run_command("cd " + q(dir.path()) + " && convert -size 40x20 gradient:red-blue photo.jpg", 60).status, 0);
  run_python(dir, R"(
import pikepdf, zlib
pdf = pikepdf.new()
w, h = 40, 20
mask = pdf.make_stream(zlib.compress(bytes([128]) * w * h), Filter=pikepdf.Name.FlateDecode,
    Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=w, Height=h,
    ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=8)
soft = pdf.make_stream(zlib.compress(bytes([90]) * w * h), Filter=pikepdf.Name.FlateDecode,
    Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=w, Height=h,
    ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=8, SMask=mask)
jpeg = pdf.make_stream(open("photo.jpg", "rb").read(), Filter=pikepdf.Name.DCTDecode,
    Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=w, Height=h,
    ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8)
c = (b"q 200 0 0 100 100 100 cm /Im1 Do Q q 200 0 0 100 100 300 cm /Im2 Do Q "
     b"q 200 0 0 100 100 500 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\x20\x30\x40 EI Q")
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
    Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im1=soft, Im2=jpeg)), Contents=pdf.make_stream(c))))
pdf.save("images.pdf")
)");
  const auto in = dir / "images.pdf";
  // The listing starts with two heading lines, so counting begins at the third. A soft mask has a
  // row of its own, which makes the count larger than the number of images drawn.
  auto image_rows = [&](const std::filesystem::path& file) {
    const auto list = run_command("pdfimages -list " + q(file) + " | tail -n +3 | wc -l", 30).output;
    return std::stoi(list);
  };
  EXPECT_EQ(image_rows(in), 4);  // the soft-masked image, its mask, the JPEG, the inline image
  const auto out = dir / "cut.pdf";
  // Three areas in one cut, each over the lower left quarter of one image: the images start at y
  // 100, 300 and 500, and the areas end at y 150, 350 and 550.
  const auto cut =
      run_command(tool + " cut " + q(in) + " 1 50 50 200 150 50 250 200 350 50 450 200 550 " + q(out), 60);
  ASSERT_EQ(cut.status, 0) << cut.output;
  // The two numbers are looked for together as the report prints them, so an inline image counted
  // as redrawn, or a JPEG counted as removed, fails here.
  EXPECT_NE(cut.output.find("\"images_removed\": 1, \"images_redrawn\": 2"), std::string::npos) << cut.output;
  EXPECT_EQ(image_rows(out), 3);  // the redrawn image with its mask, the redrawn JPEG
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
}

// Lines 0.7 and 0.75 below an area; a shading under two areas.
TEST_F(RedactTool, PathsAndShadings) {
  run_python(dir, R"(
import pikepdf
pdf = pikepdf.new()
c = b"1 w 100 99.3 m 200 99.3 l S 300 99.25 m 400 99.25 l S"
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
    Contents=pdf.make_stream(c))))
sh = pikepdf.Dictionary(ShadingType=2, ColorSpace=pikepdf.Name.DeviceRGB, Coords=[0, 0, 612, 0],
    Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[1, 0, 0], C1=[0, 0, 1], N=1))
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
    Resources=pikepdf.Dictionary(Shading=pikepdf.Dictionary(Sh1=sh)), Contents=pdf.make_stream(b"/Sh1 sh"))))
pdf.save("paths.pdf")
)");
  const auto in = dir / "paths.pdf";
  const auto lines = dir / "lines.pdf";
  // A stroke 1 wide reaches 0.5 beyond its middle, so the two lines end at y 99.8 and 99.75, which
  // is 0.2 and 0.25 short of the area's edge at 100. Exactly one is to be removed, which pins the
  // tolerance around an area between those two gaps.
  const auto cut = run_command(tool + " cut " + q(in) + " 1 50 100 450 200 " + q(lines), 60);
  ASSERT_EQ(cut.status, 0) << cut.output;
  EXPECT_NE(cut.output.find("\"paths_removed\": 1"), std::string::npos) << cut.output;
  const auto shaded = dir / "shaded.pdf";
  // A shading operator paints the whole page in one go, so it can't simply be dropped when part of
  // it is covered. The cut has to keep it everywhere except in the two areas.
  ASSERT_EQ(run_command(tool + " cut " + q(in) + " 2 100 100 200 200 300 400 500 500 " + q(shaded), 60).status, 0);
  ASSERT_EQ(run_command("pdftoppm -r 72 -f 2 -l 2 -png " + q(in) + " " + q(dir / "a") + " && pdftoppm -r 72 -f 1 -l 2 -png " +
                            q(shaded) + " " + q(dir / "b"),
                        60)
                .status,
            0);
  // Outside the areas (grown by 2 px) the page is as before; inside, nothing is painted.
  const std::string draw = " -fill black -draw 'rectangle 98,590 202,694' -draw 'rectangle 298,290 502,394'";
  ASSERT_EQ(run_command("convert " + q(dir / "a-2.png") + draw + " " + q(dir / "am.png") + " && convert " +
                            q(dir / "b-2.png") + draw + " " + q(dir / "bm.png"),
                        60)
                .status,
            0);
  const auto ae = run_command("compare -metric AE " + q(dir / "am.png") + " " + q(dir / "bm.png") + " null: 2>&1", 60);
  EXPECT_EQ(ae.output.substr(0, ae.output.find_first_of(" \n")), "0") << ae.output;
  // These crops lie 2 px inside the areas to avoid their edges. One colour with red at its maximum
  // is bare white paper here; a piece of the gradient, which runs from red to blue across the
  // page, would show several colours.
  for (const char* crop : {"'[96x96+102+594]'", "'[196x96+302+294]'"}) {
    EXPECT_EQ(run_command("convert " + q(dir / "b-2.png") + crop + " -format '%[fx:minima.r] %k' info:", 60).output, "1 1")
        << crop;
  }
}

// The structure elements of a file read back through qpdf's JSON: per
// element its /Lbl (or "-") and which of ActualText, Alt, T and E it holds
// with their texts.
std::string structure_descriptions(const base_testing::TempDir& dir, const std::filesystem::path& file) {
  const auto json = dir / "struct.json";
  EXPECT_EQ(run_command("qpdf --json=2 " + q(file) + " > " + q(json), 60).status, 0);
  const auto script = dir / "descriptions.py";
  // An element is recognised by its /S key among the numbered objects. qpdf marks strings in its
  // JSON with "u:" or "b:", which is taken off. The four keys are printed in the order given in
  // the script, whatever their order in the file, so callers can compare whole lines.
  std::ofstream(script) << R"(
import json, sys
out = []
for part in json.load(open(sys.argv[1]))["qpdf"][1:]:
    for key, o in part.items():
        v = o.get("value") if key.startswith("obj:") else None
        if isinstance(v, dict) and "/S" in v:
            text = lambda x: x[2:] if isinstance(x, str) and x[:2] in ("u:", "b:") else str(x)
            keys = [k + "=" + text(v[k]) for k in ("/ActualText", "/Alt", "/T", "/E") if k in v]
            out.append(text(v.get("/Lbl", "-")) + ":" + ",".join(keys))
print("\n".join(sorted(out)))
)";
  return run_command(debian_python + " " + q(script) + " " + q(json), 60).output;
}

// The text of a tagged element can also sit in its ActualText, Alt, T and E entries, where it
// outlives the glyphs. A cut must empty those of the element it touches and leave its neighbours'
// alone.
TEST_F(RedactTool, TaggedElementsLoseTheirDescriptions) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  std::ofstream(dir / "tagged.txt") << "Alpha bravo charlie.\n\nDelta echo foxtrot.\n";
  ASSERT_EQ(run_command("cd " + q(dir.path()) + " && HOME=" + q(dir.path()) +
                            " soffice --headless --convert-to 'pdf:writer_pdf_Export:{\"UseTaggedPDF\":{\"type\":"
                            "\"boolean\",\"value\":\"true\"}}' tagged.txt --outdir " + q(dir.path()),
                        180)
                .status,
            0);
  // Every element holding marked content gets a label and the four
  // descriptions.
  run_python(dir, R"(
import pikepdf
pdf = pikepdf.open("tagged.pdf")
n = 0
def walk(e):
    global n
    if isinstance(e, pikepdf.Array):
        for k in e: walk(k)
        return
    if not isinstance(e, pikepdf.Dictionary) or "/S" not in e: return
    k = e.get("/K")
    kids = list(k) if isinstance(k, pikepdf.Array) else [k]
    if any(isinstance(x, int) for x in kids):
        e.Lbl = "p%d" % n
        n += 1
        for key in ("ActualText", "Alt", "T", "E"):
            e["/" + key] = pikepdf.String("described")
    for x in kids: walk(x)
walk(pdf.Root.StructTreeRoot.K)
pdf.save("labelled.pdf")
)");
  // The script numbered the elements in the order it walked the tree, so p0 is the first
  // paragraph, with "bravo", and p1 the second. Only elements with an integer among their kids, a
  // marked-content number, were labelled.
  const auto in = dir / "labelled.pdf";
  const auto words = words_of(in);
  const Word* bravo = find_word(words, "bravo", 1);
  ASSERT_NE(bravo, nullptr);
  const double height = std::stod(run_command("pdfinfo " + q(in) + " | awk '/Page size/ {print $5}'", 30).output);
  const auto out = dir / "cut.pdf";
  const std::string area = std::to_string(bravo->x0) + " " + std::to_string(height - bravo->y1) + " " +
                           std::to_string(bravo->x1) + " " + std::to_string(height - bravo->y0);
  const auto cut = run_command(tool + " cut " + q(in) + " 1 " + area + " " + q(out), 60);
  ASSERT_EQ(cut.status, 0) << cut.output;
  const std::string before = structure_descriptions(dir, in);
  const std::string after = structure_descriptions(dir, out);
  // Written in the order in which structure_descriptions prints the keys, so it matches as one
  // piece only if all four are there.
  const std::string all = "/ActualText=described,/Alt=described,/T=described,/E=described";
  // Checks that the labelled file really has what the cut is expected to remove.
  EXPECT_NE(before.find("p0:" + all), std::string::npos) << before;
  // The element of "bravo" lost its descriptions; the other paragraph's stay.
  EXPECT_NE(after.find("p0:\n"), std::string::npos) << after;
  EXPECT_NE(after.find("p1:" + all), std::string::npos) << after;
  EXPECT_EQ(run_command("pdfinfo -struct-text " + q(out), 30).output.find("bravo"), std::string::npos);
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
}

TEST_F(RedactTool, ElementWrittenInPlaceRefuses) {
  run_python(dir, R"(
import pikepdf
pdf = pikepdf.new()
font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
    BaseFont=pikepdf.Name.Helvetica))
c = b"/P << /MCID 0 >> BDC BT /F1 12 Tf 100 100 Td (Secretword) Tj ET EMC"
page = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
    Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)), Contents=pdf.make_stream(c),
    StructParents=0))
pdf.pages.append(pikepdf.Page(page))
root = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.StructTreeRoot))
root.K = pikepdf.Array([pikepdf.Dictionary(S=pikepdf.Name.P, P=root, Pg=pdf.pages[0].obj, K=0)])
pdf.Root.StructTreeRoot = root
pdf.Root.MarkInfo = pikepdf.Dictionary(Marked=True)
pdf.save("inplace.pdf")
)");
  // The paragraph's element is a dictionary written directly into the root's /K array, so it has
  // no object number. The area covers Secretword, whose marked content belongs to that element,
  // and the tool refuses the cut rather than leave the tags half cleaned.
  expect_refusal(dir, dir / "inplace.pdf", "1 95 90 200 120",
                 "the document's tags can't be cleaned completely (an element written in place, or a structure "
                 "tree too large or too deep to follow); the operation was refused");
}

// Tagged corpus files cut over a word that their structure text shows.
TEST_F(RedactTool, TaggedCorpusFilesKeepTheirTagsConsistent) {
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  const auto corpus = std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus";
  TOLVANESK_REQUIRE(std::filesystem::exists(corpus), "the corpus");
  // The files come from different producers, and one path contains spaces, so the names must go
  // through q() before they reach the shell.
  for (const std::string name :
       {"qpdf/qpdf/qtest/qpdf/appearances-1.pdf", "signed/pdfcpu-testPAdES_BB.pdf",
        "pdfa/PDF_A-2b/6.2_Graphics/6.2.11_Fonts/6.2.11.6_Character_encodings/veraPDF test suite "
        "6-2-11-6-t03-pass-a.pdf"}) {
    const auto in = corpus / name;
    const std::string structure = run_command("pdfinfo -struct-text " + q(in) + " 2>/dev/null", 30).output;
    const auto words = words_of(in);
    // Points into words, which therefore has to stay alive and unchanged until the end of the
    // round.
    const Word* target = nullptr;
    for (const auto& w : words) {
      // A word of one or two letters would be found inside longer words by chance, so at least
      // three are asked for. The first fitting word on page 1 is taken, which avoids fixing a word
      // for each file by hand.
      if (w.page == 1 && w.text.size() >= 3 && structure.find(w.text) != std::string::npos) {
        target = &w;
        break;
      }
    }
    ASSERT_NE(target, nullptr) << name;
    auto count = [](const std::string& hay, const std::string& needle) {
      std::size_t n = 0;
      for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
      return n;
    };
    const double height =
        std::stod(run_command("pdfinfo " + q(in) + " | awk '/Page size/ {print $5}'", 30).output);
    const auto out = dir / "cut.pdf";
    // All rounds use the same output name; without this, a round that wrote nothing could be
    // judged by the previous round's file.
    std::filesystem::remove(out);
    const std::string area = std::to_string(target->x0) + " " + std::to_string(height - target->y1) + " " +
                             std::to_string(target->x1) + " " + std::to_string(height - target->y0);
    const auto cut = run_command(tool + " cut " + q(in) + " 1 " + area + " " + q(out), 60);
    ASSERT_EQ(cut.status, 0) << name << ": " << cut.output;
    const std::string after = run_command("pdfinfo -struct-text " + q(out) + " 2>/dev/null", 30).output;
    // The word may also stand elsewhere in the document, where the cut has no business, so its
    // count has to fall but needn't reach 0.
    EXPECT_LT(count(after, target->text), count(structure, target->text)) << name << " " << target->text;
    const std::string descriptions = structure_descriptions(dir, out);
    // The descriptions are searched through the whole file, so the chosen word must not appear in
    // the description of any other element either.
    EXPECT_EQ(descriptions.find(target->text), std::string::npos) << name << "\n" << descriptions;
    EXPECT_EQ(run_command("qpdf --check " + q(out) + " >/dev/null 2>&1", 60).status, 0) << name;
  }
}

// 3 Tr text, text off the page and the content of an OFF group, removed
// together; what is visible stays as it was drawn.
TEST_F(RedactTool, HiddenTextAndLayersTogether) {
  run_python(dir, R"(
import pikepdf
pdf = pikepdf.new()
font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
    BaseFont=pikepdf.Name.Helvetica))
off = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.OCG, Name="off"))
pdf.Root.OCProperties = pikepdf.Dictionary(OCGs=[off], D=pikepdf.Dictionary(OFF=[off]))
res = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font), Properties=pikepdf.Dictionary(L0=off))
c = (b"BT /F1 12 Tf 72 700 Td (Visibleword stays) Tj ET BT 3 Tr /F1 12 Tf 72 650 Td (Ghostly) Tj 0 Tr ET "
     b"BT /F1 12 Tf 900 600 Td (Farout) Tj ET /OC /L0 BDC BT /F1 12 Tf 72 550 Td (Layered) Tj ET EMC")
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
    Resources=res, Contents=pdf.make_stream(c))))
pdf.save("hidden.pdf")
)");
  const auto in = dir / "hidden.pdf";
  // Asked for text alone, the count leaves the layer out: 7 letters of Ghostly and 6 of Farout,
  // without the 7 of Layered.
  const auto count = run_command(tool + " hidden " + q(in) + " --text --count", 60);
  EXPECT_EQ(count.output.substr(0, count.output.find('\n')), "13");  // Ghostly and Farout
  const auto out = dir / "out.pdf";
  ASSERT_EQ(run_command(tool + " hidden " + q(in) + " --text --layers " + q(out), 60).status, 0);
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  const auto text = run_command("pdftotext " + q(out) + " -", 60).output;
  const auto mutool = run_command("mutool draw -q -F txt " + q(out), 60).output;
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(dir / "qdf.pdf"), 60).status, 0);
  // Each word was hidden for a different reason: invisible text mode, a position beyond the page's
  // right edge, and a layer that is switched off. Two extractors and the uncompressed bytes must
  // all be without it.
  for (const char* word : {"Ghostly", "Farout", "Layered"}) {
    EXPECT_EQ(text.find(word), std::string::npos) << word;
    EXPECT_EQ(mutool.find(word), std::string::npos) << word;
    EXPECT_NE(run_command(std::string("grep -a -c ") + word + " " + q(dir / "qdf.pdf"), 30).status, 0) << word;
  }
  EXPECT_NE(text.find("Visibleword"), std::string::npos);
  ASSERT_EQ(run_command("pdftoppm -r 72 -hide-annotations -png " + q(in) + " " + q(dir / "a") +
                            " && pdftoppm -r 72 -hide-annotations -png " + q(out) + " " + q(dir / "b"),
                        60)
                .status,
            0);
  // None of the removed text was visible, so not a single pixel may differ.
  const auto ae = run_command("compare -metric AE " + q(dir / "a-1.png") + " " + q(dir / "b-1.png") + " null: 2>&1", 60);
  EXPECT_EQ(ae.output.substr(0, ae.output.find_first_of(" \n")), "0") << ae.output;
}

// A text page with a Redact annotation over one word (QuadPoints from
// pdftotext -bbox), its pop-up and a reply on page 2 beside a note of its own.
TEST_F(RedactTool, MarksListedAndRemovedWithTheirTies) {
  run_python(dir, text_fixture);
  const auto words = words_of(dir / "text.pdf");
  const Word* quokka = find_word(words, "Quokkaz", 1);
  ASSERT_NE(quokka, nullptr);
  // The word's y values are turned over, so y0 is the lower edge and y1 the upper one, as an
  // annotation's /Rect needs them.
  const double x0 = quokka->x0, x1 = quokka->x1, y0 = 792 - quokka->y1, y1 = 792 - quokka->y0;
  // The coordinates go in as a line of Python ahead of the fixed script. Besides the mark with its
  // pop-up and its reply, the script adds a second Redact annotation whose /Rect has three
  // numbers, so it can't be used.
  run_python(dir, "import pikepdf\npdf = pikepdf.open('text.pdf')\n"
                  "x0, y0, x1, y1 = " + std::to_string(x0) + ", " + std::to_string(y0) + ", " +
                  std::to_string(x1) + ", " + std::to_string(y1) + R"(
p1, p2 = pdf.pages[0], pdf.pages[1]
mark = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Redact,
    Rect=[x0, y0, x1, y1], QuadPoints=[x0, y1, x1, y1, x0, y0, x1, y0], IC=[0, 0, 0],
    OverlayText=pikepdf.String("SECRET"), DA=pikepdf.String("/Cour 10 Tf 0 0 1 rg"), Q=2,
    Repeat=True))
popup = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Popup,
    Rect=[300, 300, 400, 400], Parent=mark))
mark.Popup = popup
reply = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text,
    Rect=[10, 10, 30, 30], IRT=mark, Contents=pikepdf.String("Replytext about it")))
note = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text,
    Rect=[50, 50, 70, 70], Contents=pikepdf.String("Keptnote")))
broken = pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Redact, Rect=[0, 0, 5])
p1.obj.Annots = pdf.make_indirect(pikepdf.Array([mark, popup, pdf.make_indirect(broken)]))
p2.obj.Annots = pikepdf.Array([reply, note])
pdf.save("marked.pdf")
)");
  const auto in = dir / "marked.pdf";
  const auto listed = run_command(tool + " marks " + q(in), 60);
  ASSERT_EQ(listed.status, 0) << listed.output;
  const std::string first_line = listed.output.substr(0, listed.output.find('\n'));
  // Pages are counted from 0 in this listing, while the cut command counts them from 1.
  EXPECT_NE(first_line.find("\"page\":0,"), std::string::npos) << first_line;
  // The font, size and colour are taken out of the /DA string: /Cour 10 Tf becomes Courier at 10,
  // and 0 0 1 rg becomes the blue text colour. The other values come from the annotation's own
  // entries.
  EXPECT_NE(first_line.find("\"interior_color\":[0.0,0.0,0.0],\"overlay_text\":\"SECRET\","
                            "\"font\":\"Courier\",\"font_size\":10.0,\"text_color\":[0.0,0.0,1.0],"
                            "\"quadding\":2,\"repeat\":true}"),
            std::string::npos)
      << first_line;
  // The annotation with the short /Rect isn't listed as a mark, but its page is named here, so it
  // doesn't pass unnoticed.
  EXPECT_NE(listed.output.find("\n{\"unusable_pages\":[0]}\n"), std::string::npos) << listed.output;

  const auto out = dir / "unmarked.pdf";
  const auto removed = run_command(tool + " remove-marks " + q(in) + " " + q(out), 60);
  ASSERT_EQ(removed.status, 0) << removed.output;
  // The number printed counts marks only. The pop-up and the reply go along with the mark without
  // being counted, and the unusable annotation isn't counted either.
  EXPECT_EQ(removed.output, "1\n");
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  // Every object of the file is searched and not just the pages' annotation lists, so a reply or
  // pop-up that was merely unlinked would still be found. The reply is on page 2 and tied to the
  // mark through /IRT; the note beside it has no such tie and stays.
  const auto json = run_command("qpdf --json=2 --json-key=qpdf " + q(out), 60).output;
  EXPECT_EQ(json.find("Replytext"), std::string::npos);
  EXPECT_EQ(json.find("/Popup"), std::string::npos);
  EXPECT_NE(json.find("Keptnote"), std::string::npos);
  // The broken mark is not a mark, so it stays; the applied one is gone.
  const auto after = run_command(tool + " marks " + q(out), 60);
  EXPECT_EQ(after.output, "{\"unusable_pages\":[0]}\n");
  // Removing marks is separate from cutting what lies under them, so with annotations left out of
  // the drawing both pages must look exactly as before, Quokkaz included.
  ASSERT_EQ(run_command("pdftoppm -r 72 -hide-annotations -png " + q(in) + " " + q(dir / "a") +
                            " && pdftoppm -r 72 -hide-annotations -png " + q(out) + " " + q(dir / "b"),
                        60)
                .status,
            0);
  for (const char* page : {"1", "2"}) {
    const auto ae = run_command("compare -metric AE " + q(dir / ("a-" + std::string(page) + ".png")) + " " +
                                    q(dir / ("b-" + std::string(page) + ".png")) + " null: 2>&1",
                                60);
    EXPECT_EQ(ae.output.substr(0, ae.output.find_first_of(" \n")), "0") << ae.output;
  }

  // The file still holds the unusable annotation, but that doesn't count as a mark to apply. A
  // second run therefore has nothing to do, and it must say so and fail without writing a file.
  const auto again = run_command(tool + " remove-marks " + q(out) + " " + q(dir / "again.pdf"), 60);
  EXPECT_NE(again.status, 0);
  EXPECT_EQ(again.output, "there are no redaction marks to apply\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "again.pdf"));
}

}  // namespace
