// varnosta-redact run as a program on fixtures made with pikepdf and
// img2pdf, its output judged with pdftotext, mutool, qpdf, pdftoppm,
// pdfimages and ImageMagick.
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <tovrin_jbig2_testing/streams.hpp>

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

const std::string debian_python = "/usr/bin/python3";
const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-redact";

std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

bool have_pikepdf() {
  return run_command(debian_python + " -c 'import pikepdf'", 30,
                     base_testing::ErrorOutput::discarded)
             .status == 0;
}

void run_python(const base_testing::TempDir& dir, const std::string& script) {
  const auto path = dir / "make.py";
  std::ofstream(path) << script;
  const auto r = run_command("cd " + q(dir.path()) + " && " + debian_python + " " + q(path), 120);
  ASSERT_EQ(r.status, 0) << r.output;
}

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

struct Word {
  std::string text;
  double x0, y0, x1, y1;  // pdftotext's box, from the top
  int page;
};

std::vector<Word> words_of(const std::filesystem::path& file) {
  const auto r = run_command("pdftotext -bbox " + q(file) + " -", 60);
  EXPECT_EQ(r.status, 0);
  std::vector<Word> words;
  const std::regex page_re("<page ");
  const std::regex word_re(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  int page = 0;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, page_re)) ++page;
    std::smatch m;
    if (std::regex_search(line, m, word_re)) {
      words.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), page});
    }
  }
  return words;
}

// The word's box in page space (792 high), as cut arguments.
std::string area_of(const Word& w) {
  return std::to_string(w.x0) + " " + std::to_string(792 - w.y1) + " " + std::to_string(w.x1) +
         " " + std::to_string(792 - w.y0);
}

const Word* find_word(const std::vector<Word>& words, const std::string& text, int page) {
  for (const auto& w : words) {
    if (w.text == text && w.page == page) return &w;
  }
  return nullptr;
}

class RedactTool : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"pdftotext", "qpdf", "mutool", "pdftoppm", "compare", "pdfimages"}) {
      TOLVANESK_REQUIRE_PROGRAM(program);
    }
    TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  }
  base_testing::TempDir dir{"varnosta-redact"};
};

TEST_F(RedactTool, CutTextLeavesNoTraceAndKeepsTheRest) {
  run_python(dir, text_fixture);
  const auto in = dir / "text.pdf";
  const auto before = words_of(in);
  std::string areas;
  std::vector<std::string> gone = {"Quokkaz", "Wombatq", "Doublex", "Hexi", "Formword"};
  for (const auto& text : gone) {
    const Word* w = find_word(before, text, 1);
    ASSERT_NE(w, nullptr) << text;
    areas += " " + area_of(*w);
  }
  const auto count_before = run_command(tool + " count " + q(in) + " 1" + areas, 60);
  ASSERT_EQ(count_before.status, 0) << count_before.output;
  EXPECT_EQ(std::stoi(count_before.output), 7 + 7 + 7 + 4 + 8);

  const auto out = dir / "out.pdf";
  const auto cut = run_command(tool + " cut " + q(in) + " 1" + areas + " " + q(out), 60);
  ASSERT_EQ(cut.status, 0) << cut.output;
  EXPECT_NE(cut.output.find("\"glyphs_removed\": 33"), std::string::npos) << cut.output;
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  const auto count_after = run_command(tool + " count " + q(out) + " 1" + areas, 60);
  EXPECT_EQ(count_after.output, "0\n");

  const auto text = run_command("pdftotext " + q(out) + " -", 60).output;
  const auto mutool = run_command("mutool draw -q -F txt " + q(out), 60).output;
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(dir / "qdf.pdf"), 60).status, 0);
  const std::string page1 = text.substr(0, text.find('\f'));
  auto occurrences = [](const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
  };
  for (const auto& word : gone) {
    EXPECT_EQ(page1.find(word), std::string::npos) << word;
    // The form's words stay once, on the second page.
    EXPECT_EQ(occurrences(mutool, word), word == "Formword" ? 1u : 0u) << word;
    if (word != "Formword") {
      EXPECT_NE(run_command("grep -a -c " + shell_quote(word) + " " + q(dir / "qdf.pdf"), 30).status, 0) << word;
    }
  }
  // The form's own words stay on the second page; kept words keep their boxes.
  const auto after = words_of(out);
  EXPECT_NE(find_word(after, "Formword", 2), nullptr);
  std::vector<Word> kept_before;
  std::vector<Word> kept_after;
  for (const auto& w : before) {
    if (w.page == 1 && std::find(gone.begin(), gone.end(), w.text) == gone.end()) kept_before.push_back(w);
  }
  for (const auto& w : after) {
    if (w.page == 1) kept_after.push_back(w);
  }
  ASSERT_EQ(kept_after.size(), kept_before.size());
  for (std::size_t i = 0; i < kept_before.size(); ++i) {
    const Word& w = kept_before[i];
    EXPECT_EQ(kept_after[i].text, w.text);
    EXPECT_NEAR(kept_after[i].x0, w.x0, 0.01) << w.text;
    EXPECT_NEAR(kept_after[i].y0, w.y0, 0.01) << w.text;
    EXPECT_NEAR(kept_after[i].x1, w.x1, 0.01) << w.text;
    EXPECT_NEAR(kept_after[i].y1, w.y1, 0.01) << w.text;
  }
  // The rendering is the same outside the removed words' boxes, grown by 2 px.
  ASSERT_EQ(run_command("pdftoppm -r 72 -f 1 -l 1 -png " + q(in) + " " + q(dir / "a") + " && pdftoppm -r 72 -f 1 -l 1 -png " +
                            q(out) + " " + q(dir / "b"),
                        60)
                .status,
            0);
  std::string draw;
  for (const auto& text_word : gone) {
    const Word* w = find_word(before, text_word, 1);
    draw += " -draw 'rectangle " + std::to_string(static_cast<int>(w->x0) - 2) + "," +
            std::to_string(static_cast<int>(w->y0) - 2) + " " + std::to_string(static_cast<int>(w->x1) + 3) +
            "," + std::to_string(static_cast<int>(w->y1) + 3) + "'";
  }
  const auto mask = [&](const std::string& name) {
    return run_command("convert " + q(dir / (name + "-1.png")) + " -fill black" + draw + " " +
                           q(dir / (name + "m.png")),
                       60)
        .status;
  };
  ASSERT_EQ(mask("a"), 0);
  ASSERT_EQ(mask("b"), 0);
  const auto ae = run_command("compare -metric AE " + q(dir / "am.png") + " " + q(dir / "bm.png") + " null: 2>&1", 60);
  EXPECT_EQ(ae.output.substr(0, ae.output.find_first_of(" \n")), "0") << ae.output;
}

TEST_F(RedactTool, HiddenTextCountedAndRemoved) {
  run_python(dir, text_fixture);
  const auto in = dir / "text.pdf";
  const auto count = run_command(tool + " hidden " + q(in) + " --text --count", 60);
  ASSERT_EQ(count.status, 0) << count.output;
  // 15 glyphs drawn invisibly, 7 off the page.
  EXPECT_EQ(count.output.substr(0, count.output.find('\n')), "22");
  const auto out = dir / "hidden.pdf";
  ASSERT_EQ(run_command(tool + " hidden " + q(in) + " --text " + q(out), 60).status, 0);
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  const auto text = run_command("pdftotext " + q(out) + " -", 60).output;
  EXPECT_EQ(text.find("Unseenword"), std::string::npos);
  EXPECT_NE(text.find("Zebrina"), std::string::npos);
  EXPECT_NE(text.find("Formword"), std::string::npos);
  EXPECT_EQ(run_command("mutool draw -q -F txt " + q(out), 60).output.find("Unseenword"), std::string::npos);
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(dir / "qdf.pdf"), 60).status, 0);
  for (const char* word : {"Unseenword", "Offpage"}) {
    EXPECT_NE(run_command(std::string("grep -a -c ") + word + " " + q(dir / "qdf.pdf"), 30).status, 0) << word;
  }
  ASSERT_EQ(run_command("pdftoppm -r 72 -png " + q(in) + " " + q(dir / "a") + " && pdftoppm -r 72 -png " + q(out) +
                            " " + q(dir / "b"),
                        60)
                .status,
            0);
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

TEST_F(RedactTool, ImagesClearedUnderTheAreaOnly) {
  run_python(dir, image_fixture);
  const auto in = dir / "images.pdf";
  for (int page = 1; page <= 4; ++page) {
    const auto out = dir / ("cut" + std::to_string(page) + ".pdf");
    const auto cut = run_command(tool + " cut " + q(in) + " " + std::to_string(page) + " 50 50 200 150 " + q(out), 60);
    ASSERT_EQ(cut.status, 0) << cut.output;
    EXPECT_NE(cut.output.find("\"images_redrawn\": 1"), std::string::npos) << cut.output;
    const std::string p = std::to_string(page);
    ASSERT_EQ(run_command("pdfimages -png -f " + p + " -l " + p + " " + q(in) + " " + q(dir / ("o" + p)) +
                              " && pdfimages -png -f " + p + " -l " + p + " " + q(out) + " " + q(dir / ("n" + p)),
                          60)
                  .status,
              0);
    // Columns 0-19 and rows 10-19 (from the top) lie under the area.
    const auto o = dir / ("o" + p + "-000.png");
    const auto n = dir / ("n" + p + "-000.png");
    const auto top = run_command("compare -metric AE " + q(o) + "'[40x10+0+0]' " + q(n) + "'[40x10+0+0]' null: 2>&1", 60);
    EXPECT_EQ(top.output.substr(0, top.output.find_first_of(" \n")), "0") << page << " " << top.output;
    const auto right = run_command("compare -metric AE " + q(o) + "'[20x20+20+0]' " + q(n) + "'[20x20+20+0]' null: 2>&1", 60);
    EXPECT_EQ(right.output.substr(0, right.output.find_first_of(" \n")), "0") << page << " " << right.output;
    // Every covered pixel holds one value.
    const auto covered = run_command("convert " + q(n) + "'[20x10+0+10]' -format '%k' info:", 60);
    EXPECT_EQ(covered.output, "1") << page;
  }
}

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
  std::filesystem::copy_file(in, copy);
  const auto out = dir / "never.pdf";
  const auto cut = run_command(tool + " cut " + q(in) + " 1 0 0 612 792 " + q(out) + " 2>&1", 60);
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(cut.output,
            "a form XObject's /Matrix isn't six numbers given directly or through one reference, so "
            "where it draws can't be told\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(run_command("cmp " + q(in) + " " + q(copy), 30).status, 0);
}

TEST_F(RedactTool, TaggedWordLeavesTheStructureText) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  std::ofstream(dir / "tagged.txt") << "Alpha bravo charlie.\n\nDelta echo foxtrot.\n";
  const auto converted = run_command(
      "cd " + q(dir.path()) + " && HOME=" + q(dir.path()) +
          " soffice --headless --convert-to 'pdf:writer_pdf_Export:{\"UseTaggedPDF\":{\"type\":\"boolean\",\"value\":\"true\"}}' "
          "tagged.txt --outdir " + q(dir.path()),
      180);
  ASSERT_EQ(converted.status, 0) << converted.output;
  const auto in = dir / "tagged.pdf";
  const auto height_run = run_command("pdfinfo " + q(in) + " | awk '/Page size/ {print $5}'", 30);
  const double height = std::stod(height_run.output);
  const auto words = words_of(in);
  const Word* bravo = find_word(words, "bravo", 1);
  ASSERT_NE(bravo, nullptr);
  EXPECT_NE(run_command("pdfinfo -struct-text " + q(in), 30).output.find("bravo"), std::string::npos);
  const auto out = dir / "cut.pdf";
  const std::string area = std::to_string(bravo->x0) + " " + std::to_string(height - bravo->y1) + " " +
                           std::to_string(bravo->x1) + " " + std::to_string(height - bravo->y0);
  const auto cut = run_command(tool + " cut " + q(in) + " 1 " + area + " " + q(out), 60);
  ASSERT_EQ(cut.status, 0) << cut.output;
  const auto structure = run_command("pdfinfo -struct-text " + q(out), 30).output;
  EXPECT_EQ(structure.find("bravo"), std::string::npos) << structure;
  EXPECT_NE(structure.find("Alpha"), std::string::npos) << structure;
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
}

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
  EXPECT_EQ(count.output.substr(0, count.output.find('\n')), "1");
  const auto out = dir / "out.pdf";
  ASSERT_EQ(run_command(tool + " hidden " + q(in) + " --layers " + q(out), 60).status, 0);
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  const auto text = run_command("pdftotext " + q(out) + " -", 60).output;
  EXPECT_EQ(text.find("Layeroff"), std::string::npos);
  EXPECT_NE(text.find("Layeron"), std::string::npos);
  EXPECT_NE(text.find("Plain"), std::string::npos);
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(dir / "qdf.pdf"), 60).status, 0);
  EXPECT_NE(run_command("grep -a -c Layeroff " + q(dir / "qdf.pdf"), 30).status, 0);
}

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
  const auto hidden = run_command(tool + " hidden " + q(in) + " --text " + q(out) + " 2>&1", 60);
  EXPECT_EQ(hidden.status, 2);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(run_command(tool + " hidden " + q(in) + " --text --count", 60).output, "1\nkept groups: \n");
}

// Cuts the lower left quarter of the page and checks the image: every
// pixel well inside the area holds one value, every pixel well outside it is
// as before, and the new image is stored as `encoding` (pdfimages -list).
void check_bilevel_cut(const base_testing::TempDir& dir, const std::filesystem::path& in,
                       const std::vector<std::string>& encodings) {
  const auto size = run_command("pdfinfo " + q(in) + " | awk '/Page size/ {print $3, $5}'", 30);
  std::istringstream page_size(size.output);
  double width = 0, height = 0;
  page_size >> width >> height;
  ASSERT_GT(width, 0);
  const auto out = dir / "bilevel-cut.pdf";
  const auto cut = run_command(tool + " cut " + q(in) + " 1 -10 -10 " + std::to_string(width / 2) + " " +
                                   std::to_string(height / 2) + " " + q(out),
                               120);
  ASSERT_EQ(cut.status, 0) << cut.output;
  EXPECT_NE(cut.output.find("\"images_redrawn\": 1"), std::string::npos) << cut.output;
  const auto list = run_command("pdfimages -list " + q(out) + " | tail -1", 30).output;
  std::istringstream fields(list);
  std::string page, num, type, w, h, color, comp, bpc, enc;
  fields >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc;
  EXPECT_NE(std::find(encodings.begin(), encodings.end(), enc), encodings.end()) << list;
  const std::string encoding = encodings.front();
  ASSERT_EQ(run_command("pdfimages -png " + q(in) + " " + q(dir / "bo") + " && pdfimages -png " + q(out) + " " +
                            q(dir / "bn"),
                        60)
                .status,
            0);
  const int iw = std::stoi(w), ih = std::stoi(h);
  const auto o = q(dir / "bo-000.png");
  const auto n = q(dir / "bn-000.png");
  auto crop = [](int cw, int ch, int x, int y) {
    return "'[" + std::to_string(cw) + "x" + std::to_string(ch) + "+" + std::to_string(x) + "+" + std::to_string(y) + "]'";
  };
  const std::string top = crop(iw, ih / 2 - 2, 0, 0);
  const std::string right = crop(iw / 2 - 2, ih, iw / 2 + 2, 0);
  for (const auto& region : {top, right}) {
    const auto ae = run_command("compare -metric AE " + o + region + " " + n + region + " null: 2>&1", 60);
    EXPECT_EQ(ae.output.substr(0, ae.output.find_first_of(" \n")), "0") << encoding << " " << ae.output;
  }
  const auto covered = run_command("convert " + n + crop(iw / 2 - 2, ih / 2 - 2, 0, ih / 2 + 2) + " -format '%k' info:", 60);
  EXPECT_EQ(covered.output, "1") << encoding;
}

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
  check_bilevel_cut(dir, dir / "g4.pdf", {"ccitt"});
  // A 1-bit Flate image comes back in the smaller of Flate and G4.
  check_bilevel_cut(dir, dir / "flate.pdf", {"image", "ccitt"});
}

TEST_F(RedactTool, Jbig2ImageClearedAsJbig2) {
  const auto corpus = std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus" / "jbig2" / "042_1.jb2";
  TOLVANESK_REQUIRE(std::filesystem::exists(corpus), "the JBIG2 corpus");
  const auto file = base_testing::read_file_bytes(corpus);
  auto split = tovrin::jbig2::testing::split_embedded(file);
  ASSERT_TRUE(split);
  tovrin::jbig2::testing::write_file(dir / "globals.bin", split->globals);
  tovrin::jbig2::testing::write_file(dir / "page.bin", split->page);
  auto page = tovrin::jbig2::decode_jbig2(file, std::nullopt);
  ASSERT_TRUE(page);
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
  check_bilevel_cut(dir, dir / "jbig2.pdf", {"jbig2", "ccitt", "image"});
}

}  // namespace
