// varnosta-edit colours and extract-records on qpdf's image-streams.pdf,
// on pikepdf fixtures and on a named sample of the corpus, judged by
// pdfimages, Ghostscript's inkcov, mutool trace, pdftoppm with ImageMagick's
// compare, pikepdf, pdftotext and mutool draw.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "extraction_agreement.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::edit_text {
namespace {

using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }
std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }
std::filesystem::path image_streams() { return base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/image-streams.pdf"; }

// Error output is discarded, so that output holds just the JSON counts and can be parsed. A test
// that wants to read a refusal has to call run_command itself.
base_testing::CommandResult colours(const std::filesystem::path& in, const std::filesystem::path& out,
                                    const std::string& options) {
  return run_command(tool() + " colours " + q(in) + " " + q(out) + " " + options, 300,
                     base_testing::ErrorOutput::discarded);
}

// Per image, the colour column of pdfimages -list.
std::vector<std::string> image_colours(const std::filesystem::path& file) {
  std::vector<std::string> out;
  for (const std::vector<std::string>& cells : pdfimages_rows(file)) {
    // The columns run page, num, type, width, height, color, so the colour is the sixth cell. A
    // shorter row is left out rather than read past its end.
    if (cells.size() >= 6) out.push_back(cells[5]);
  }
  return out;
}

// Per page, C, M, Y and K of Ghostscript's ink coverage.
std::vector<std::array<double, 4>> ink_coverage(const std::filesystem::path& file, const std::string& options = "") {
  // "-o -" sends the report to standard output. Ghostscript takes its arguments in order, so the
  // options have to stand before the file they apply to.
  const auto r = run_command("gs -q -o - -sDEVICE=inkcov " + options + " " + q(file), 300);
  std::vector<std::array<double, 4>> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream row(line);
    std::array<double, 4> v{};
    std::string unit;
    // A page's line has four numbers followed by the word CMYK. Other lines, such as messages, are
    // passed over, so entry 0 is page 1, entry 1 page 2 and so on.
    if (row >> v[0] >> v[1] >> v[2] >> v[3] >> unit && unit == "CMYK") out.push_back(v);
  }
  return out;
}

void require_tools() {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* p : {"pdfimages", "gs", "mutool", "pdftoppm", "compare", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
  // Asks the same interpreter that make_fixture runs; a pikepdf installed for another Python would
  // not help.
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "python3-pikepdf");
}

TEST(ColoursTool, ImageStreamsToGrayAndCmyk) {
  require_tools();
  base_testing::TempDir dir("colours");
  const auto r = colours(image_streams(), dir / "gray.pdf", "--target gray --images");
  ASSERT_EQ(r.status, 0);
  const json counts = json::parse(r.output);
  // Pages 1 to 3 hold CMYK images (page 2's a JPEG), pages 4 to 6 RGB ones;
  // pages 7 to 9 are grey already.
  EXPECT_EQ(counts["images"], 6);
  EXPECT_EQ(counts["unconverted"], 0);
  // Comparing with a vector of nine also fixes the number of images, so one lost in the conversion
  // fails here as well.
  EXPECT_EQ(image_colours(dir / "gray.pdf"), std::vector<std::string>(9, "gray"));
  const auto ink = ink_coverage(dir / "gray.pdf");
  // Fatal, because the loop below indexes nine entries.
  ASSERT_EQ(ink.size(), 9u);
  for (std::size_t page = 0; page < 9; ++page) {
    // Coverage is not negative, so a sum of 0 means that cyan, magenta and yellow are each 0. The
    // black ink checked next shows that the page was not simply emptied.
    EXPECT_EQ(ink[page][0] + ink[page][1] + ink[page][2], 0) << "page " << page + 1;
    EXPECT_GT(ink[page][3], 0) << "page " << page + 1;
  }
  EXPECT_EQ(run_command("qpdf --check " + q(dir / "gray.pdf"), 120).status, 0);

  ASSERT_EQ(colours(image_streams(), dir / "cmyk.pdf", "--target cmyk --images").status, 0);
  // With this target the grey images of pages 7 to 9 change too, so all nine rows read cmyk.
  EXPECT_EQ(image_colours(dir / "cmyk.pdf"), std::vector<std::string>(9, "cmyk"));

  // Only images on pages 1 to 3, images left out: nothing to convert,
  // nothing written.
  const auto none = run_command(tool() + " colours " + q(image_streams()) + " " + q(dir / "none.pdf") +
                                    " --target gray --pages 1-3",
                                60);
  // This run goes around colours(), which would discard the error output in which the message is
  // looked for.
  EXPECT_NE(none.status, 0);
  EXPECT_NE(none.output.find("nothing on those pages needed converting"), std::string::npos) << none.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "none.pdf"));
}

// A page with each kind of colour: device RGB, CMYK and grey, an ICC CMYK
// profile, a Separation with a Type 2 tint, Lab, Indexed, a tiling
// pattern, a shading, an inline image and text.
const char* mixed_fixture = R"(
import sys, pikepdf
from pikepdf import Name, Dictionary, Array, Stream
pdf = pikepdf.new()
profile = Stream(pdf, open('/usr/share/color/icc/ghostscript/default_cmyk.icc', 'rb').read()); profile.N = 4
tint = Dictionary(FunctionType=2, Domain=[0, 1], C0=[0, 0, 0, 0], C1=[0, 1, 1, 0], N=1)
pattern = Stream(pdf, b"1 0 0 rg 0 0 5 5 re f")
pattern.Type = Name.Pattern; pattern.PatternType = 1; pattern.PaintType = 1; pattern.TilingType = 1
pattern.BBox = [0, 0, 10, 10]; pattern.XStep = 10; pattern.YStep = 10; pattern.Resources = Dictionary()
shading = Dictionary(ShadingType=2, ColorSpace=Name.DeviceRGB, Coords=[10, 400, 110, 400],
                     Function=Dictionary(FunctionType=2, Domain=[0, 1], C0=[1, 0, 0], C1=[0, 0, 1], N=1))
font = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica)
content = b"""0.2 0.4 0.6 rg 10 10 50 50 re f
0 1 1 0 k 70 10 50 50 re f
0.5 G 1 w 0 0 m 10 10 l S
/CS0 cs 0.1 0.2 0.3 0.4 scn 130 10 50 50 re f
/Sep cs 0.7 scn 190 10 50 50 re f
/LabCS cs 50 20 -30 scn 250 10 50 50 re f
/Idx cs 1 scn 310 10 50 50 re f
/Sep CS 1 SCN 2 w 10 100 300 50 re S
/P0 cs /Pat scn 10 200 100 100 re f
q 10 400 100 100 re W n /Sh sh Q
q 50 0 0 50 200 400 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID \xff\x00\x00\x00\xff\x00 EI Q
BT /F1 12 Tf 0.9 0.1 0.1 rg 10 600 Td (Hello) Tj ET
"""
spaces = Dictionary(CS0=Array([Name.ICCBased, profile]), Sep=Array([Name.Separation, Name.Spot, Name.DeviceCMYK, tint]),
                    LabCS=Array([Name.Lab, Dictionary(WhitePoint=[0.9505, 1, 1.089])]),
                    Idx=Array([Name.Indexed, Name.DeviceRGB, 1, pikepdf.String(b"\xff\x00\x00\x00\xff\x00")]),
                    P0=Name.Pattern)
pdf.pages.append(pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 400, 700],
    Resources=Dictionary(ColorSpace=spaces, Pattern=Dictionary(Pat=pattern), Shading=Dictionary(Sh=shading),
                         Font=Dictionary(F1=font)),
    Contents=Stream(pdf, content))))
pdf.save(sys.argv[1])
)";

// Grey, RGB and K-only CMYK fills, a stroke and text: colours whose grey
// value Poppler and the conversion compute alike (Poppler's CMYK model
// differs for colours with C, M or Y).
const char* device_fixture = R"(
import sys, pikepdf
from pikepdf import Name, Dictionary, Stream
pdf = pikepdf.new()
font = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica)
content = b"""0.2 0.4 0.6 rg 10 10 80 80 re f
0.9 0.7 0.1 rg 100 10 80 80 re f
0.5 g 190 10 80 80 re f
0 0 0 0.5 k 10 100 80 80 re f
0 0 0 0.8 k 100 100 80 80 re f
0 0.8 0.2 RG 4 w 190 100 80 80 re S
0.3 0.3 0.8 rg BT /F1 24 Tf 10 200 Td (Colours) Tj ET
"""
pdf.pages.append(pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 280, 260],
    Resources=Dictionary(Font=Dictionary(F1=font)), Contents=Stream(pdf, content))))
pdf.save(sys.argv[1])
)";

// The script is written beside the PDF under the same stem, so mixed.pdf comes from mixed.py in
// the same directory. The fatal assertion leaves only this function: after a failure the calling
// test goes on, and its next command finds no file.
void make_fixture(const char* script, const std::filesystem::path& out) {
  const std::filesystem::path py = out.parent_path() / (out.stem().string() + ".py");
  // The stream is a temporary, closed at the end of the statement; Python would otherwise risk
  // reading a script not yet flushed.
  std::ofstream(py) << script;
  const auto r = run_command("/usr/bin/python3 " + q(py) + " " + q(out), 60);
  ASSERT_EQ(r.status, 0) << r.output;
}

TEST(ColoursTool, EveryColourToGray) {
  require_tools();
  base_testing::TempDir dir("colours");
  make_fixture(mixed_fixture, dir / "mixed.pdf");
  // Neither --images nor --annotations is given, so only colours set in the page's content are
  // expected to change.
  const auto r = colours(dir / "mixed.pdf", dir / "gray.pdf", "--target gray");
  ASSERT_EQ(r.status, 0);
  const auto trace = run_command("mutool trace " + q(dir / "gray.pdf") + " 1", 60);
  // Group 1 is the kind of drawing call and group 2 its colour space. Closing tags do not match,
  // since a slash follows their bracket. The raw string needs the delimiter re because the pattern
  // itself contains a closing parenthesis followed by a quote.
  const std::regex element(R"re(^\s*<(fill_path|stroke_path|fill_text|stroke_text|fill_shade|fill_image)\b.*colorspace="([^"]*)")re");
  // Counts the tile elements open at the current line, to tell a pattern's own drawing from the
  // page's.
  int tile_depth = 0;
  std::map<std::string, int> kept;
  int gray = 0;
  std::istringstream lines(trace.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("<tile ") != std::string::npos) ++tile_depth;
    if (line.find("</tile>") != std::string::npos) --tile_depth;
    std::smatch m;
    // Comes after the depth is updated, since tile lines name no drawing call and would otherwise
    // be skipped uncounted.
    if (!std::regex_search(line, m, element)) continue;
    const std::string tag = m[1], space = m[2];
    if (tile_depth > 0) {
      // The fixture's pattern sets 1 0 0 rg for its single fill, which gives the one "pattern
      // DeviceRGB" expected below.
      ++kept["pattern " + space];  // the pattern's own content is left alone
    } else if (tag == "fill_shade" || tag == "fill_image") {
      // Shadings and images keep their colours in this run, so they are counted by kind and space
      // instead of being required to be grey.
      ++kept[tag + " " + space];
    } else {
      EXPECT_EQ(space, "DeviceGray") << line;
      ++gray;
    }
  }
  // Eight fills and strokes, the pattern's fill, the text.
  EXPECT_EQ(gray, 9);
  // The whole map is compared, so a further kind of object left in colour fails the test, and so
  // does a shading or image that was converted or lost.
  EXPECT_EQ(kept, (std::map<std::string, int>{{"fill_image DeviceRGB", 1}, {"fill_shade DeviceRGB", 1},
                                              {"pattern DeviceRGB", 1}}));
  EXPECT_EQ(run_command("qpdf --check " + q(dir / "gray.pdf"), 60).status, 0);
}

// Infinity stands for identical pictures; otherwise the result is in decibels, higher meaning
// closer. Only the first word of the answer is read, so anything compare prints after the number
// does no harm.
double psnr(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto r = run_command("compare -metric PSNR " + q(a) + " " + q(b) + " null:", 60);
  std::istringstream in(r.output);
  std::string word;
  in >> word;
  if (word == "inf") return std::numeric_limits<double>::infinity();
  try {
    // stod throws when the word is not a number, for example when compare could not open a
    // picture. The failure then quotes its message, and the 0 returned is below the limits the
    // tests ask for.
    return std::stod(word);
  } catch (...) {
    ADD_FAILURE() << "compare said " << r.output;
    return 0;
  }
}

// Returns the path of a greyscale PGM written beside the PDF. Two renderings to be compared need
// different stems when their PDFs share a directory, or the second would replace the first.
std::filesystem::path render_gray(const std::filesystem::path& pdf, int page, const std::string& stem) {
  const std::filesystem::path out = pdf.parent_path() / stem;
  // Argument {0} is used twice, as first and last page, so just one page is drawn; -singlefile
  // keeps its number out of the file name.
  run_command(fmt::format("pdftoppm -gray -r 72 -f {0} -l {0} -singlefile {1} {2}", page, q(pdf), q(out)), 120);
  return out.string() + ".pgm";
}

TEST(ColoursTool, DeviceColoursRenderAlike) {
  require_tools();
  base_testing::TempDir dir("colours");
  make_fixture(device_fixture, dir / "device.pdf");
  ASSERT_EQ(colours(dir / "device.pdf", dir / "gray.pdf", "--target gray").status, 0);
  // For 8-bit samples 40 dB is a root mean square error of 255 / 100 = 2.55 levels, which leaves
  // room for rounding but not for a colour turned into a visibly different grey.
  EXPECT_GE(psnr(render_gray(dir / "device.pdf", 1, "before"), render_gray(dir / "gray.pdf", 1, "after")), 40);
  // Starts again from device.pdf, not from the grey file. Both sides are drawn in grey, so the
  // check is that the RGB values keep the lightness of the grey and black-ink fills.
  ASSERT_EQ(colours(dir / "device.pdf", dir / "rgb.pdf", "--target rgb").status, 0);
  EXPECT_GE(psnr(render_gray(dir / "device.pdf", 1, "before"), render_gray(dir / "rgb.pdf", 1, "rgb")), 40);
}

// Pages 1 and 2 draw one form (a red square and blue text). Page 1's
// annotation has an appearance of its own (green) and one shared with page
// 2's annotation (blue).
const char* shared_fixture = R"(
import sys, pikepdf
from pikepdf import Name, Dictionary, Array, Stream
pdf = pikepdf.new()
font = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica)
form = Stream(pdf, b"1 0 0 rg 10 10 100 100 re f 0 0 1 rg BT /F1 20 Tf 10 150 Td (Shared) Tj ET")
form.Type = Name.XObject; form.Subtype = Name.Form; form.BBox = [0, 0, 300, 300]
form.Resources = Dictionary(Font=Dictionary(F1=font))
form = pdf.make_indirect(form)
def appearance(colour):
    s = Stream(pdf, colour + b" 0 0 40 40 re f")
    s.Type = Name.XObject; s.Subtype = Name.Form; s.BBox = [0, 0, 40, 40]
    return pdf.make_indirect(s)
own, shared = appearance(b"0 1 0 rg"), appearance(b"0 0 1 rg")
def annotation(rect, ap):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=rect, F=4, AP=Dictionary(N=ap)))
for annots in ([annotation([200, 10, 240, 50], own), annotation([200, 60, 240, 100], shared)],
               [annotation([200, 60, 240, 100], shared)]):
    pdf.pages.append(pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 300, 300],
        Resources=Dictionary(XObject=Dictionary(Fm0=form)), Contents=Stream(pdf, b"/Fm0 Do"),
        Annots=Array(annots))))
pdf.save(sys.argv[1])
)";

TEST(ColoursTool, SharedFormAndAppearances) {
  require_tools();
  base_testing::TempDir dir("colours");
  make_fixture(shared_fixture, dir / "shared.pdf");
  // The form is drawn by both pages but only page 1 is to change, so the tool cannot convert the
  // form in place.
  ASSERT_EQ(colours(dir / "shared.pdf", dir / "gray.pdf", "--target gray --pages 1").status, 0);
  const double inf = std::numeric_limits<double>::infinity();
  // Page 2 has to match exactly, not merely closely: any grey reaching it through the shared form
  // would show here.
  EXPECT_EQ(psnr(render_gray(dir / "shared.pdf", 2, "before2"), render_gray(dir / "gray.pdf", 2, "after2")), inf);
  // Annotations are left out of the measurement because this run did not convert them: page 1's
  // green and blue squares would add coloured ink.
  const auto ink = ink_coverage(dir / "gray.pdf", "-dShowAnnots=false");
  ASSERT_EQ(ink.size(), 2u);
  EXPECT_EQ(ink[0][0] + ink[0][1] + ink[0][2], 0);
  EXPECT_GT(ink[0][3], 0);
  EXPECT_GT(ink[1][0] + ink[1][1] + ink[1][2], 0);  // page 2 keeps its colours
  const auto own = run_command(
      "/usr/bin/python3 -c 'import sys, pikepdf; d = pikepdf.open(sys.argv[1]); p, s = d.pages[0].obj, d.pages[1].obj; "
      "print(p.Resources.is_indirect, p.Resources.XObject.Fm0.objgen == s.Resources.XObject.Fm0.objgen)' " +
          q(dir / "gray.pdf"),
      60);
  // The first False says that page 1 holds its resources directly, the second that its Fm0 is no
  // longer the object page 2 uses. Were the second True, converting the form would have changed
  // both pages.
  EXPECT_EQ(own.output, "False False\n");

  // Begins with the untouched fixture again, so that both appearances are still in colour.
  ASSERT_EQ(colours(dir / "shared.pdf", dir / "annots.pdf", "--target gray --pages 1 --annotations").status, 0);
  // Only the first two tokens are printed for the green appearance, but the whole stream for the
  // blue one. Pure green 0 1 0 rg becomes 0.587 g and pure blue 0 0 1 rg becomes 0.114 g, the
  // weights of these two colours in the grey value.
  const auto appearances = run_command(
      "/usr/bin/python3 -c 'import sys, pikepdf; d = pikepdf.open(sys.argv[1]); a = d.pages[0].obj.Annots; "
      "print(a[0].AP.N.read_bytes().decode().split()[0:2], a[1].AP.N.read_bytes().decode())' " +
          q(dir / "annots.pdf"),
      60);
  // The appearance page 2 shares is converted into a copy for page 1's
  // annotation; page 2 draws the old one.
  EXPECT_EQ(appearances.output, "['0.587', 'g'] 0.114 g\n0 0 40 40 re\nf\n\n");
  // Page 2's annotation is drawn as well, so this would also catch the shared appearance being
  // converted in place.
  EXPECT_EQ(psnr(render_gray(dir / "shared.pdf", 2, "before2"), render_gray(dir / "annots.pdf", 2, "annots2")), inf);
}

TEST(ExtractRecordsTool, Output) {
  require_tools();
  const auto r = run_command(tool() + " extract-records " + q(image_streams()) + " 5", 60);
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<json> items;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) items.push_back(json::parse(line));
  // Fatal, because back() below needs at least one element.
  ASSERT_FALSE(items.empty());
  // The last line is a summary and not a record; false says that the listing was not cut short.
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(items.back(), (json{{"limit_reached", false}}));
  const auto images = pdfimages_objects(image_streams());
  std::vector<std::uint64_t> ours;
  for (const json& item : items) {
    // The summary line has no "kind", and value() then gives the empty string where indexing a
    // const object would not be allowed. The first element of "object" is the number to compare
    // with pdfimages.
    if (item.value("kind", "") == "image") ours.push_back(item["object"][0].get<std::uint64_t>());
  }
  // Page 5 is the page asked for above. The vectors are compared in order, so the images have to
  // be listed in the sequence pdfimages gives, not just be the same set.
  EXPECT_EQ(ours, images.at(5));
  // The file has nine pages, so 10 lies just past the end and must be refused.
  EXPECT_NE(run_command(tool() + " extract-records " + q(image_streams()) + " 10", 60).status, 0);
}

// Ten files of the corpus sample with images, forms and text of several
// producers.
const char* const extraction_sample[] = {
    "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
    "pypdf/003-pdflatex-image/pdflatex-image.pdf",
    "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf",
    "pypdf/007-imagemagick-images/imagemagick-images.pdf",
    "pypdf/008-reportlab-inline-image/inline-image.pdf",
    "pypdf/011-google-doc-document/google-doc-document.pdf",
    "pypdf/022-pdfkit/pdfkit.pdf",
    "pypdf/026-latex-multicolumn/multicolumn.pdf",
    "qpdf/qpdf/qtest/qpdf/image-streams.pdf",
    "qpdf/qpdf/qtest/qpdf/split-content-stream.pdf",
};

// Pages whose words differ from pdftotext's for a reason of their own; the
// test fails when the list no longer holds.
const std::map<std::string, std::pair<std::vector<std::uint64_t>, const char*>> known_text_differences = {
    {"pypdf/007-imagemagick-images/imagemagick-images.pdf",
     {{1, 2, 3, 6}, "the page's one line lies above its MediaBox, where pdftotext and mutool leave text out"}},
};

class ExtractionSample : public testing::TestWithParam<const char*> {};

TEST_P(ExtractionSample, AgreesWithPdfimagesAndPdftotext) {
  require_tools();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const ExtractionAgreement a = compare_extraction(base_testing::corpus_dir() / GetParam());
  // Fatal, since after a problem the counts and lists of the result would say nothing about
  // agreement.
  ASSERT_TRUE(a.problem.empty()) << a.problem;
  EXPECT_TRUE(a.errors.empty()) << testing::PrintToString(a.errors);
  // With no pages compared, the lists of misses would be empty and the test would pass without
  // having looked at anything.
  EXPECT_GT(a.pages, 0u);
  EXPECT_TRUE(a.image_misses.empty()) << "pages whose images differ: " << testing::PrintToString(a.image_misses);
  const auto known = known_text_differences.find(GetParam());
  // A file without an entry must have no misses. For imagemagick-images.pdf the list has to be
  // exactly 1, 2, 3, 6: a new difference on page 4 fails, and so does page 6 coming to agree.
  const std::vector<std::uint64_t> expected = known == known_text_differences.end() ? std::vector<std::uint64_t>{}
                                                                                     : known->second.first;
  EXPECT_EQ(a.text_misses, expected) << "pages whose words differ from pdftotext's";
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique.
// The whole path is used, so pypdf/022-pdfkit/pdfkit.pdf becomes pypdf_022_pdfkit_pdfkit_pdf.
std::string sample_name(const testing::TestParamInfo<const char*>& file) {
  std::string name;
  // The cast is needed because isalnum is undefined for negative values, which a plain char above
  // 127 can have.
  for (const char* c = file.param; *c != '\0'; ++c) name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ExtractionSample, testing::ValuesIn(extraction_sample), sample_name);

}  // namespace
}  // namespace varnosta::edit_text
