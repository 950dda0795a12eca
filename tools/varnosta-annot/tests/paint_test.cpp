// Pages of every comment kind painted by varnosta-annot and checked with
// qpdf, three renderers, mutool's trace and the text extractors; the
// comments of real files built without a fault.
#include "annot/appearance.hpp"
#include "annot/appearance_inputs.hpp"
#include "annot/comment_access.hpp"
#include "annot_commands.hpp"
#include "content/pages.hpp"
#include "pdf/open_document.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pdf = varnosta::pdf;
using base_testing::run_command;
using base_testing::shell_quote;

const fs::path bin_dir = TOLVANESK_BIN_DIR;

std::string tool(const char* name) { return shell_quote((bin_dir / name).string()); }

// One page of 300 by 200 points holding one comment, and what its
// appearance draws.
struct KindPage {
  // The name by which page_of() and known_differences find the page; it also labels failures and
  // must be unique in the list.
  const char* kind;
  std::string annotation;  // the dictionary, without its /P
  bool text = false;       // sets text: the lower floor
  // The number 99 is only a marker. kind_document() replaces it with the number the object really
  // gets, and only where this field is filled.
  std::string extra_object;  // an object the comment refers to as 99 0 R
};

// The position in the list decides the page: entry i is drawn on page i + 1. Each annotation must
// end in ">>", because kind_document() inserts the /P entry just before those two characters. An
// entry may be added anywhere, as the tests look pages up by name or walk the whole list.
const std::vector<KindPage>& kind_pages() {
  static const std::vector<KindPage> pages = {
      {"Note", "<< /Type /Annot /Subtype /Text /Rect [40 150 60 170] /C [1 0.82 0] /Name /Comment /F 4 >>"},
      {"Highlight", "<< /Type /Annot /Subtype /Highlight /Rect [40 80 260 120] /QuadPoints [40 120 260 120 40 80 260 80] "
                    "/C [1 1 0] /F 4 >>"},
      {"Squiggly", "<< /Type /Annot /Subtype /Squiggly /Rect [40 76 260 96] /QuadPoints [40 96 260 96 40 80 260 80] "
                   "/C [1 0 0] /F 4 >>"},
      {"Rectangle", "<< /Type /Annot /Subtype /Square /Rect [0 0 100 50] /C [1 0 0] /BS << /W 2 >> /F 4 >>"},
      {"Oval", "<< /Type /Annot /Subtype /Circle /Rect [50 40 250 160] /C [0 0 1] /IC [0.8 0.9 1] /BS << /W 3 >> /F 4 >>"},
      {"Line", "<< /Type /Annot /Subtype /Line /Rect [40 90 260 110] /L [40 100 260 100] /LE [/None /OpenArrow] "
               "/C [0.8 0 0] /BS << /W 2 /S /D /D [6 3] >> /F 4 >>"},
      {"FreehandHighlight", "<< /Type /Annot /Subtype /Ink /IT /FreehandHighlight /Rect [40 60 260 140] /C [1 1 0] "
                            "/CA 0.5 /BS << /W 12 >> /InkList [[50 80 100 130 150 90 200 130 250 80]] /F 4 >>"},
      {"Pencil", "<< /Type /Annot /Subtype /Ink /Rect [40 60 260 140] /C [0 0 0.6] /BS << /W 2 >> "
                 "/InkList [[50 70 90 130 130 70 170 130 210 70 250 130]] /F 4 >>"},
      {"TextBox", "<< /Type /Annot /Subtype /FreeText /Rect [40 40 260 160] /DA (0 0 0 rg /Helv 14 Tf) "
                  "/Contents (Comment text wrapped in the box Pneumonoultramicroscopicsilicovolcanoconiosis) /F 4 >>", true},
      {"Typewriter", "<< /Type /Annot /Subtype /FreeText /IT /FreeTextTypeWriter /Rect [40 80 260 120] /BS << /W 0 >> "
                     "/DA (0 0 0.5 rg /Cour 16 Tf) /Contents (Typed text) /F 4 >>", true},
      {"FillSignMark", "<< /Type /Annot /Subtype /Stamp /Rect [120 70 180 130] /Name /VNCheck /C [0 0.5 0] /F 4 >>"},
      {"InkSignature", "<< /Type /Annot /Subtype /Ink /Rect [40 60 260 140] /C [0 0 0] /BS << /W 1.5 >> "
                       "/InkList [[50 90 70 130 90 80 110 120 130 90] [150 100 250 100]] /F 4 >>"},
      {"StandardStamp", "<< /Type /Annot /Subtype /Stamp /Rect [40 60 260 140] /Name /Approved /VNStamp true /F 4 >>", true},
      {"TypedSignature", "<< /Type /Annot /Subtype /Stamp /Rect [40 60 260 140] /C [0 0 0.4] "
                         "/VNOutline [[0 0 0.3 0 0.3 1 0 1] [0.4 0 1 0 0.7 1]] /F 4 >>"},
      {"PictureStamp", "<< /Type /Annot /Subtype /Stamp /Rect [40 40 260 160] /VNPicture 99 0 R /VNPictureSize [100 50] "
                       "/VNByLine (Ana) /F 4 >>", true,
       "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Length 52 >>\nstream\n0 0.5 0 rg 0 0 100 50 re f 1 1 0 rg 20 10 60 30 re f\nendstream"},
      {"Redact", "<< /Type /Annot /Subtype /Redact /Rect [40 80 260 120] /QuadPoints [40 120 260 120 40 80 260 80] /F 4 >>"},
      {"Polygon", "<< /Type /Annot /Subtype /Polygon /Rect [20 20 280 180] /Vertices [60 50 240 50 240 150 60 150] "
                  "/C [1 0 0] /BE << /S /C /I 1 >> /F 4 >>"},
      {"ConnectedLines", "<< /Type /Annot /Subtype /PolyLine /Rect [40 40 260 160] /Vertices [50 50 150 150 250 50] "
                         "/C [0 0.4 0] /BS << /W 2 >> /LE [/Circle /ClosedArrow] /IC [0.6 1 0.6] /F 4 >>"},
      {"Callout", "<< /Type /Annot /Subtype /FreeText /IT /FreeTextCallout /Rect [20 20 280 180] /CL [30 30 80 100 140 100] "
                  "/RD [120 50 10 10] /LE /OpenArrow /DA (1 0 0 RG 0 0 0 rg /Helv 12 Tf) /Contents (Callout) /F 4 >>", true},
      {"InsertedText", "<< /Type /Annot /Subtype /Caret /Rect [130 80 170 120] /C [0 0 1] /Sy /P /F 4 >>"},
      {"FileAttachment", "<< /Type /Annot /Subtype /FileAttachment /Rect [140 90 160 110] /Name /Paperclip "
                         "/FS << /Type /Filespec /F (a.txt) >> /F 4 >>"},
      {"MeasuredLine", "<< /Type /Annot /Subtype /Line /IT /LineDimension /Rect [40 80 260 130] /L [40 100 260 100] "
                       "/LE [/OpenArrow /OpenArrow] /C [0 0 1] /Measure << /Type /Measure >> /VNMeasureValue (5.25 ft) /F 4 >>", true},
  };
  return pages;
}

// The fixture: one page a kind, numbered from 1 in the list's order.
std::string kind_document() {
  // bodies[i] is object i + 1: the catalog is object 1 and the page tree object 2. The tree stays
  // empty until the loop has collected its /Kids, but it has to hold its place now so that the
  // numbers after it are right.
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  int picture = 0;
  for (const KindPage& k : kind_pages()) {
    // The numbers are worked out before the bodies are pushed. For the first kind two bodies
    // exist, so its page is object 3 and its comment object 4; each kind then takes two numbers,
    // or three with an extra object.
    const int page = static_cast<int>(bodies.size()) + 1;
    const int annot = page + 1;
    std::string annotation = k.annotation;
    if (!k.extra_object.empty()) {
      picture = annot + 1;
      // For the picture stamp, the fifteenth kind, the page is object 31, the comment 32 and the
      // picture 33, so "99 0 R" becomes "33 0 R". The 6 is the length of the marker.
      annotation.replace(annotation.find("99 0 R"), 6, std::to_string(picture) + " 0 R");
    }
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [" + std::to_string(annot) + " 0 R] >>");
    // Links the comment back to its page: "/F 4 >>" on the first page becomes "/F 4 /P 3 0 R >>".
    annotation.insert(annotation.size() - 2, "/P " + std::to_string(page) + " 0 R ");
    bodies.push_back(annotation);
    // The order of pushing must be page, comment, extra object, as the numbers above were given
    // out in that order.
    if (!k.extra_object.empty()) bodies.push_back(k.extra_object);
    kids += std::to_string(page) + " 0 R ";
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kind_pages().size()) + " >>";
  std::string out = "%PDF-1.7\n";
  std::string xref;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    char line[32];
    // An xref entry has to be exactly 20 bytes, the space before the newline included. The offset
    // is taken before the object is appended: the header line is 9 bytes, so object 1 gets
    // "0000000009 00000 n ".
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
    xref += line;
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t at = out.size();
  // Both counts are one more than the number of bodies because entry 0, the head of the free list,
  // is counted too.
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n" + xref + "trailer\n<< /Size " +
         std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  return out;
}

void write_text(const fs::path& path, const std::string& text) {
  // Binary mode matters for the fixture: a newline turned into two bytes would shift every object
  // away from its xref offset.
  std::ofstream(path, std::ios::binary) << text;
}

using base_testing::psnr;
using base_testing::read_ppm;

// Python is not asked for here, as only the PyMuPDF test needs it and that test makes its own
// check.
bool have_tools() {
  for (const char* p : {"qpdf", "pdftoppm", "mutool", "pdftotext"}) {
    if (!base_testing::have_program(p)) return false;
  }
  return true;
}

// The renders of one page at 150 dpi: ours, poppler's, MuPDF's and
// poppler's with the comments hidden.
struct Renders {
  // An image is empty when it could not be read, for instance because the renderer failed, so the
  // tests check the ones they use before comparing them.
  std::optional<base_testing::PpmImage> ours, poppler, mupdf, hidden;
};

// Renders one page, counted from 1, into DIR under names that start with the page number. The
// statuses of the programs are not looked at: a failed render shows as an empty image in the
// result.
Renders render_page(const fs::path& file, std::size_t page, const fs::path& dir) {
  const std::string n = std::to_string(page);
  const std::string stem = (dir / ("p" + n)).string();
  run_command(tool("tovrin-render") + " page " + shell_quote(file.string()) + " " + n + " --dpi 150 -o " +
              shell_quote(stem + "-ours.ppm"), 120, base_testing::ErrorOutput::discarded);
  // With -singlefile pdftoppm adds ".ppm" to the name and no page number, so the stem is passed
  // without an extension here but with one to the other two programs.
  run_command("pdftoppm -r 150 -f " + n + " -l " + n + " -singlefile " + shell_quote(file.string()) + " " +
              shell_quote(stem + "-poppler"), 120);
  run_command("pdftoppm -r 150 -hide-annotations -f " + n + " -l " + n + " -singlefile " +
              shell_quote(file.string()) + " " + shell_quote(stem + "-hidden"), 120);
  run_command("mutool draw -q -r 150 -o " + shell_quote(stem + "-mupdf.ppm") + " " + shell_quote(file.string()) + " " + n,
              120);
  return {read_ppm(stem + "-ours.ppm"), read_ppm(stem + "-poppler.ppm"), read_ppm(stem + "-mupdf.ppm"),
          read_ppm(stem + "-hidden.ppm")};
}

// Every page of FILE rendered by PyMuPDF at 150 dpi, to DIR/fitz-N.ppm.
bool render_with_fitz(const fs::path& file, const fs::path& dir) {
  // Renders the whole document in one run, as PyMuPDF is used through a script and not as a
  // command for each page. The i + 1 makes the file numbers agree with the page numbers that
  // render_page() takes.
  const std::string script =
      "import sys, fitz\n"
      "doc = fitz.open(sys.argv[1])\n"
      "for i, page in enumerate(doc):\n"
      "    page.get_pixmap(dpi=150).save(sys.argv[2] + '/fitz-%d.ppm' % (i + 1))\n";
  const fs::path program = dir / "render_fitz.py";
  std::ofstream(program) << script;
  return run_command("/usr/bin/python3 " + shell_quote(program.string()) + " " + shell_quote(file.string()) + " " +
                         shell_quote(dir.string()),
                     300)
             .status == 0;
}

// Builds the fixture and paints it once; the tests then only read painted.pdf. The result of the
// paint run is kept and not judged here, so each test starts by asserting its status, after asking
// for the tools it needs.
class PaintedKinds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new base_testing::TempDir();
    write_text(dir_->path() / "kinds.pdf", kind_document());
    paint_ = run_command(tool("varnosta-annot") + " paint " + shell_quote((dir_->path() / "kinds.pdf").string()) + " " +
                         shell_quote((dir_->path() / "painted.pdf").string()));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path painted() { return dir_->path() / "painted.pdf"; }
  static base_testing::TempDir* dir_;
  static base_testing::CommandResult paint_;
};
base_testing::TempDir* PaintedKinds::dir_ = nullptr;
base_testing::CommandResult PaintedKinds::paint_;

TEST_F(PaintedKinds, EveryKindGetsAFormXObjectThatQpdfAccepts) {
  TOLVANESK_REQUIRE(have_tools(), "qpdf, poppler-utils and mutool");
  ASSERT_EQ(paint_.status, 0) << paint_.output;
  // The count must equal the number of kinds, so a comment that the tool passed over would show
  // here even though it exits with 0.
  EXPECT_EQ(paint_.output, "painted " + std::to_string(kind_pages().size()) + "\n");
  const auto check = run_command("qpdf --check " + shell_quote(painted().string()));
  EXPECT_EQ(check.status, 0) << check.output;
  // Warnings go to standard error, which is discarded so that the output stays parsable JSON.
  const auto json = run_command("qpdf --json=2 --json-key=pages --json-key=qpdf " + shell_quote(painted().string()),
                                60, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(json.status, 0);
  const nlohmann::json j = nlohmann::json::parse(json.output);
  // In this format the second element of "qpdf" maps names such as "obj:3 0 R" to objects. Plain
  // objects sit under "value" and streams under "stream", hence the different paths used below.
  const nlohmann::json& objects = j["qpdf"][1];
  std::size_t forms = 0;
  for (const auto& page : j["pages"]) {
    const auto& page_dict = objects["obj:" + page["object"].get<std::string>()]["value"];
    ASSERT_TRUE(page_dict.contains("/Annots")) << page_dict.dump();
    for (const auto& annot_ref : page_dict["/Annots"]) {
      const auto& annot = objects["obj:" + annot_ref.get<std::string>()]["value"];
      ASSERT_TRUE(annot.contains("/AP")) << annot.dump();
      // Reading /N as a string works only if it is a reference, so this line also requires the
      // appearance to be an object of its own and a stream.
      const auto& n = objects["obj:" + annot["/AP"]["/N"].get<std::string>()]["stream"]["dict"];
      EXPECT_EQ(n["/Subtype"], "/Form") << n.dump();
      EXPECT_EQ(n["/BBox"].size(), 4u) << n.dump();
      ++forms;
    }
  }
  EXPECT_EQ(forms, kind_pages().size());
}

// Compares our render of each painted page with the outside ones, then checks that painting stays
// within the comment's rectangle.
TEST_F(PaintedKinds, RendersAgreeWithPopplerOrMuPdf) {
  TOLVANESK_REQUIRE(have_tools(), "qpdf, poppler-utils and mutool");
  ASSERT_EQ(paint_.status, 0) << paint_.output;
  // The painted file is opened with the library itself because the second half of the test needs
  // each comment's /Rect.
  const pdf::CosDocument document = *pdf::open_document(
      std::make_shared<const pdf::ByteBuffer>(base_testing::read_file_bytes(painted())), pdf::SecurityCredentials::none());
  const auto pages = varnosta::content::list_pages(document);
  for (std::size_t i = 0; i < kind_pages().size(); ++i) {
    const KindPage& k = kind_pages()[i];
    const Renders r = render_page(painted(), i + 1, dir_->path());
    ASSERT_TRUE(r.ours && r.poppler && r.mupdf && r.hidden) << k.kind;
    const double nearest = std::max(psnr(*r.ours, *r.poppler), psnr(*r.ours, *r.mupdf));
    // Text gets a lower floor because renderers differ more in how they draw glyphs than in filled
    // or stroked shapes.
    EXPECT_GE(nearest, k.text ? 23 : 32) << k.kind;
    // The comment is drawn: hiding it moves the page well away.
    EXPECT_LT(psnr(*r.poppler, *r.hidden), nearest - 3) << k.kind;
    // Against the hidden render, pixels differ only inside Rect grown by a
    // pixel (pages are 200 points high: 150 dpi maps y to (200 - y) * 150 / 72).
    const auto entries = varnosta::annot::page_annotation_refs(document, pages[i].id);
    // Every fixture page holds exactly one comment; the check also guards entries[0] below.
    ASSERT_EQ(entries.size(), 1u);
    const auto rect = varnosta::annot::read_normalised_rect(
        varnosta::annot::load_annotation_dict(document, entries[0].as_reference()->number, 0));
    ASSERT_TRUE(rect) << k.kind;
    const double s = 150.0 / 72;
    // For the Rectangle, /Rect [0 0 100 50], the columns run from -1 to ceil(208.33) + 1 = 210.
    // PDF counts y upward and images count rows downward, so the top edge gives the first row,
    // floor(150 x 2.0833) - 1 = 311, and the bottom edge the last, 417 + 1 = 418.
    const int px0 = static_cast<int>(std::floor((*rect)[0] * s)) - 1;
    const int px1 = static_cast<int>(std::ceil((*rect)[2] * s)) + 1;
    const int py0 = static_cast<int>(std::floor((200 - (*rect)[3]) * s)) - 1;
    const int py1 = static_cast<int>(std::ceil((200 - (*rect)[1]) * s)) + 1;
    std::size_t outside = 0;
    // Through plain pointers: these tests are compiled without optimisation.
    const std::uint8_t* const drawn = r.poppler->rgb.data();
    const std::uint8_t* const hidden = r.hidden->rgb.data();
    const int width = r.poppler->width;
    const int height = r.poppler->height;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Rows follow each other without gaps, three bytes to a pixel. Both images are the same
        // page from the same program at the same resolution, so one index serves for both.
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
        const bool same = std::memcmp(drawn + at, hidden + at, 3) == 0;
        // The limits themselves count as inside, which leaves room for smoothed edges that spill
        // into the next pixel.
        if (!same && (x < px0 || x > px1 || y < py0 || y > py1)) ++outside;
      }
    }
    EXPECT_EQ(outside, 0u) << k.kind;
  }
}

// Pages where poppler and MuPDF part further than the floors below, or
// where the comment covers too little of the page to move it 5 dB, with
// what was measured at 150 dpi.
struct KnownDifference {
  // Compared with KindPage::kind as text; a name that matches no page would have no effect.
  const char* kind;
  double floor;   // least agreement
  double margin;  // least distance from the hidden render, beyond the agreement
};
// An entry replaces both default limits for its kind. The Typewriter page shows why: its 27.5 dB
// from the hidden render passes 30.1 - 2 = 28.1 but would fail the default 30.1 - 5 = 25.1.
constexpr KnownDifference known_differences[] = {
    // The 2-point square runs along the page's corner: 33.5 dB, in the
    // anti-aliasing of the strokes cut by the page edge.
    {"Rectangle", 32, 5},
    // Seven lines of 14-point Helvetica: 21.5 dB, the two base-14
    // substitutes rasterised with other hinting.
    {"TextBox", 20, 5},
    // Two words of 16-point Courier on the page: 30.1 dB between the
    // renderers, 27.5 dB from the page without them.
    {"Typewriter", 25, 2},
};

// The three outside renderers agree on every painted page, and every one of
// them is well away from poppler's render without the comments. (mutool
// draw and PyMuPDF share MuPDF: they agree to the bit.)
TEST_F(PaintedKinds, OutsideRenderersAgreeWithEachOther) {
  TOLVANESK_REQUIRE(have_tools(), "qpdf, poppler-utils and mutool");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import fitz'", 60).status == 0, "PyMuPDF for /usr/bin/python3");
  ASSERT_EQ(paint_.status, 0) << paint_.output;
  // A directory of its own, since render_page() uses the same file names here as in the test
  // against our renderer.
  const base_testing::TempDir renders;
  ASSERT_TRUE(render_with_fitz(painted(), renders.path()));
  for (std::size_t i = 0; i < kind_pages().size(); ++i) {
    const KindPage& k = kind_pages()[i];
    const Renders r = render_page(painted(), i + 1, renders.path());
    const auto fitz = read_ppm(renders.path() / ("fitz-" + std::to_string(i + 1) + ".ppm"));
    ASSERT_TRUE(r.poppler && r.mupdf && r.hidden && fitz) << k.kind;
    // The least of the three pairs, so one renderer that reads the appearance differently is
    // enough to fail the page.
    const double agree = std::min({psnr(*r.poppler, *r.mupdf), psnr(*r.poppler, *fitz), psnr(*r.mupdf, *fitz)});
    double floor = k.text ? 25 : 35;
    double margin = 5;
    for (const KnownDifference& known : known_differences) {
      // Both names are C strings, so one side is wrapped to compare the characters and not the
      // addresses.
      if (std::string_view(known.kind) == k.kind) {
        floor = known.floor;
        margin = known.margin;
      }
    }
    EXPECT_GE(agree, floor) << k.kind;
    // Each renderer is tested by itself: agreement between them would also come about if all of
    // them drew nothing, and one that left the comment out would lie close to the hidden render.
    for (const base_testing::PpmImage* one : {&*r.poppler, &*r.mupdf, &*fitz}) {
      EXPECT_LE(psnr(*one, *r.hidden), agree - margin) << k.kind;
    }
  }
}

// Limits pdftotext to one page, so a text found belongs to that kind's comment and not to another
// page.
std::string page_text(const fs::path& file, std::size_t page) {
  const std::string n = std::to_string(page);
  return run_command("pdftotext -layout -f " + n + " -l " + n + " " + shell_quote(file.string()) + " -").output;
}

std::string mutool_text(const fs::path& file, std::size_t page) {
  return run_command("mutool draw -q -F txt " + shell_quote(file.string()) + " " + std::to_string(page)).output;
}

// Gives the page number counted from 1, or 0 for an unknown name; 0 is not a page, so a misspelt
// kind is not mistaken for the first one.
std::size_t page_of(const char* kind) {
  for (std::size_t i = 0; i < kind_pages().size(); ++i) {
    if (std::string(kind_pages()[i].kind) == kind) return i + 1;
  }
  return 0;
}

TEST_F(PaintedKinds, TextsReadBackByTheExtractors) {
  TOLVANESK_REQUIRE(have_tools(), "qpdf, poppler-utils and mutool");
  ASSERT_EQ(paint_.status, 0) << paint_.output;
  // Both helpers have the same signature, so the list holds function pointers and each text is
  // looked for with two independent extractors.
  for (const auto& read : {page_text, mutool_text}) {
    const std::string box = read(painted(), page_of("TextBox"));
    EXPECT_NE(box.find("Comment text wrapped in"), std::string::npos) << box;
    // The overlong word is broken between characters onto two lines.
    EXPECT_NE(box.find("Pneumonoultramicroscopic"), std::string::npos) << box;
    EXPECT_EQ(box.find("Pneumonoultramicroscopicsilicovolcanoconiosis"), std::string::npos) << box;
    // The fixture only names the stamp /Approved; the words in capitals have to come from the
    // appearance that was painted.
    EXPECT_NE(read(painted(), page_of("StandardStamp")).find("APPROVED"), std::string::npos);
    EXPECT_NE(read(painted(), page_of("MeasuredLine")).find("5.25 ft"), std::string::npos);
  }
}

TEST_F(PaintedKinds, MutoolTraceReadsTheDrawing) {
  TOLVANESK_REQUIRE(have_tools(), "qpdf, poppler-utils and mutool");
  ASSERT_EQ(paint_.status, 0) << paint_.output;
  // The trace lists the drawing calls of one page with their coordinates and attributes, so exact
  // numbers can be checked where a render allows only a likeness.
  auto trace = [&](const char* kind) {
    return run_command("mutool trace " + shell_quote(painted().string()) + " " + std::to_string(page_of(kind))).output;
  };
  // The square's stroke from (1, 1) to (99, 49), red, at line width 2.
  const std::string square = trace("Rectangle");
  EXPECT_NE(square.find("linewidth=\"2\""), std::string::npos) << square;
  EXPECT_NE(square.find("color=\"1 0 0\""), std::string::npos) << square;
  // The stroke is centred on its path, so the path lies half the line width of 2 inside /Rect [0 0
  // 100 50]; otherwise the outer half would fall outside the rectangle.
  EXPECT_NE(square.find("<moveto x=\"1\" y=\"1\"/>"), std::string::npos) << square;
  EXPECT_NE(square.find("<lineto x=\"99\" y=\"49\"/>"), std::string::npos) << square;
  // The highlight's fill inside a Multiply group.
  const std::string highlight = trace("Highlight");
  // The fill is searched for from this position on, so that a fill drawn before the group began
  // does not count.
  const std::size_t group = highlight.find("blendmode=\"Multiply\"");
  ASSERT_NE(group, std::string::npos) << highlight;
  EXPECT_NE(highlight.find("<fill_path", group), std::string::npos) << highlight;
  // The dashed line's arrow is stroked solid.
  const std::string line = trace("Line");
  EXPECT_NE(line.find("dash=\"6 3\""), std::string::npos) << line;
  // The arrow head is drawn after the line, so it is the last stroke. Searching for a dash from
  // there shows that the pattern was reset and did not carry over to the head.
  const std::size_t last_stroke = line.rfind("<stroke_path");
  ASSERT_NE(last_stroke, std::string::npos);
  EXPECT_EQ(line.find("dash=", last_stroke), std::string::npos) << line.substr(last_stroke);
  // The text box's Helvetica glyphs on the first baseline: box top - p - 0.9
  // size = 160 - 3 - 12.6.
  const std::string box = trace("TextBox");
  EXPECT_NE(box.find("font=\"Helvetica\""), std::string::npos) << box;
  // The x of 43 is the left edge of /Rect, 40, plus the same padding of 3 that is taken off the
  // top for the baseline.
  EXPECT_NE(box.find("<g unicode=\"C\" glyph=\"C\" x=\"43\" y=\"144.4\""), std::string::npos) << box;
}

// Files whose comments the default run paints and checks.
const char* const named_files[] = {
    "pypdf/024-annotations/annotated_pdf.pdf",
    "qpdf/qpdf/qtest/qpdf/appearances-1.pdf",
    "qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf",
};

// These comments come from real files, so there is no list of what should be drawn. The test asks
// for a file that qpdf accepts without warnings and, on each page, a render of ours close to one
// of the outside ones.
TEST(PaintedFiles, OtherProgramsCommentsPaintCleanly) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(have_tools(), "qpdf, poppler-utils and mutool");
  base_testing::TempDir dir;
  for (const char* name : named_files) {
    const fs::path in = base_testing::corpus_dir() / name;
    const fs::path out = dir.path() / "out.pdf";
    const auto painted = run_command(tool("varnosta-annot") + " paint " + shell_quote(in.string()) + " " + shell_quote(out.string()));
    ASSERT_EQ(painted.status, 0) << name << ": " << painted.output;
    const auto check = run_command("qpdf --check " + shell_quote(out.string()));
    EXPECT_EQ(check.status, 0) << name << ": " << check.output;
    const auto pages = run_command("qpdf --show-npages " + shell_quote(out.string()));
    // atoi stops at the newline that follows the number in qpdf's output.
    const int count = std::atoi(pages.output.c_str());
    for (int p = 1; p <= count; ++p) {
      const Renders r = render_page(out, static_cast<std::size_t>(p), dir.path());
      ASSERT_TRUE(r.ours && r.poppler && r.mupdf) << name << " page " << p;
      // Pages of any content are compared here, so the lower floor for text applies throughout.
      EXPECT_GE(std::max(psnr(*r.ours, *r.poppler), psnr(*r.ours, *r.mupdf)), 23) << name << " page " << p;
    }
  }
}

// Every comment of a file built with and without its page box: an
// appearance or nothing, never a fault.
std::size_t build_every_comment(const fs::path& file) {
  auto bytes = base_testing::read_file_bytes(file);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)), pdf::SecurityCredentials::none());
  // A file that cannot be opened counts as no comments and not as a failure, because the corpus
  // run passes every file without a password to this function, damaged ones included.
  if (!document) return 0;
  std::size_t built = 0;
  for (const auto& page : varnosta::content::list_pages(*document)) {
    const auto box = varnosta::content::page_box(page.dictionary, *document);
    for (const pdf::CosObject& entry : varnosta::annot::page_annotation_refs(*document, page.id)) {
      const pdf::SharedObject object = pdf::resolve_object(*document, entry);
      // An entry of /Annots may be a reference or the dictionary itself, and resolving handles
      // both. The object is kept in a variable because dict is only a plain pointer obtained from
      // it; an entry that is not a dictionary is passed over.
      const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
      if (dict == nullptr) continue;
      // Only builds with the page box are counted, each adding 1 when there is an appearance and 0
      // when there is none. The second call, without a box, is made for its own sake: it has to
      // return, whatever its answer.
      built += varnosta::annot::build_annotation_appearance(*document, *dict,
                                                             varnosta::annot::Rect{box.x0, box.y0, box.x1, box.y1})
                   .has_value();
      (void)varnosta::annot::build_annotation_appearance(*document, *dict, std::nullopt);
    }
  }
  return built;
}

TEST(PaintedFiles, NamedFilesBuildEveryComment) {
  TOLVANESK_REQUIRE_CORPUS();
  std::size_t built = 0;
  for (const char* name : named_files) built += build_every_comment(base_testing::corpus_dir() / name);
  // The sum is checked and not each file, so it only shows that the loop above reached comments
  // and built some of them.
  EXPECT_GT(built, 0u);
}

class HeavyCorpusComments : public ::testing::TestWithParam<base_testing::CorpusFile> {};

// There is nothing to compare: a file passes when every build returns, and a crash or an uncaught
// exception fails it.
TEST_P(HeavyCorpusComments, EveryCommentBuildsOrAnswersNothing) {
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::CorpusFile& file = GetParam();
  // The helper opens files without credentials, so such a file would give no comments and the test
  // would pass without having tried any.
  if (file.needs_password) GTEST_SKIP() << "needs a password";
  (void)build_every_comment(base_testing::corpus_path(file));
}

// Makes one test for each corpus file, named after it, so that a failure points to its file and
// can be run alone.
INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus, HeavyCorpusComments, ::testing::ValuesIn(base_testing::corpus_files()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<base_testing::CorpusFile>>);

}  // namespace
