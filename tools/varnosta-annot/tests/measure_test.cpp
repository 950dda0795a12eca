// varnosta-annot edit's measurement, viewport and 3D kinds on a real file
// and on a turned copy, read back by pikepdf, qpdf, poppler and mutool, and
// rendered beside poppler and MuPDF.
#include <base_testing/corpus.hpp>
#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

// Both paths come from macros set at build time, so the tests find the tools and the Python helper
// scripts whatever directory they are started in.
const fs::path bin_dir = TOLVANESK_BIN_DIR;
const fs::path tests_dir = fs::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-annot/tests";

std::string tool() { return shell_quote((bin_dir / "varnosta-annot").string()); }
std::string q(const fs::path& p) { return shell_quote(p.string()); }

// Besides looking up each program, it really imports the Python modules, since an interpreter can
// be present without pikepdf or the Poppler bindings. The interpreter is the same /usr/bin/python3
// that dump() and the other scripts run under, so a pass here holds for them too.
bool have_tools() {
  for (const char* p : {"qpdf", "mutool", "pdftoppm", "pdftotext", "cmp", "convert"}) {
    if (!base_testing::have_program(p)) return false;
  }
  return run_command("/usr/bin/python3 -c 'import pikepdf, gi; gi.require_version(\"Poppler\", \"0.18\"); "
                     "from gi.repository import Poppler'",
                     60)
             .status == 0;
}
#define REQUIRE_TOOLS() \
  TOLVANESK_REQUIRE(have_tools(), "qpdf, mutool, poppler-utils, ImageMagick, python3-pikepdf, python3-gi")

fs::path minimal() { return base_testing::corpus_dir() / "pypdf/001-trivial/minimal-document.pdf"; }

// Turns a PDF into JSON through measure_dump.py, so that the tests read the edit's result with
// pikepdf and not with the code under test. Standard error is discarded because a stray warning in
// the output would break the parse. The checks are EXPECT and not ASSERT because the function
// returns a value, and ASSERT works only in void functions.
json dump(const fs::path& file) {
  const auto r = run_command("/usr/bin/python3 " + q(tests_dir / "measure_dump.py") + " " + q(file), 120,
                             base_testing::ErrorOutput::discarded);
  EXPECT_EQ(r.status, 0) << r.output;
  // The last argument turns exceptions off: bad JSON gives a discarded value, which the next check
  // reports together with the raw output.
  const json parsed = json::parse(r.output, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << r.output;
  return parsed;
}

// 1 in = 10 ft at two decimals.
json feet() {
  // The x and y factors turn points into inches and the other two turn inches into feet, so the
  // area factor is the distance factor squared, 10 x 10 = 100. A line of 37.8 points is 37.8 / 72
  // = 0.525 in, which reads 0.525 x 10 = 5.25 ft.
  return {{"distance_unit", "ft"}, {"area_unit", "sq ft"}, {"ratio", "1 in = 10 ft"}, {"x_factor", 1.0 / 72},
          {"y_factor", 1.0 / 72}, {"distance_factor", 10},      {"area_factor", 100},     {"precision", 2}};
}

// The same scale with a chain of two units in place of one decimal number. Each later unit takes
// what the one before leaves over: 5.25 ft gives 5 ft, and the remaining 0.25 x 12 gives 3 in,
// hence "5 ft 3 in".
json feet_and_inches() {
  json s = feet();
  const json ft = {{"unit", "ft"}, {"factor", 1}, {"style", "decimal"}, {"precision", 1}, {"prefix", " "},
                   {"suffix", " "}};
  // For the fraction style the precision is the denominator, so inches are written in sixteenths;
  // the test of the chain expects this 16 back as /D.
  const json in = {{"unit", "in"}, {"factor", 12}, {"style", "fraction"}, {"precision", 16}, {"prefix", " "},
                   {"suffix", " "}};
  s["formats"] = {{"x", {ft, in}}, {"distance", {ft, in}}, {"area", {ft, in}}};
  return s;
}

// Builds one AddMeasurement action. Points are [x, y] pairs in points; because each pair starts
// with a number and not a string, the JSON library keeps the nested braces as arrays and does not
// make an object of them. No page is named, and the tests expect the result on page 1.
json measurement(const char* what, json points, json scale = feet()) {
  return {{"kind", "AddMeasurement"}, {"measure", what}, {"points", std::move(points)},
          {"scale", std::move(scale)}, {"label", std::string(what) + " label"}, {"author", "Ana"}};
}

// Writes the actions to a file and runs the tool on it. The list is named after the output, as in
// "turned-out-actions.json", so several edits can share a directory without overwriting each
// other's list. The caller judges the status, since some tests want a refusal.
base_testing::CommandResult edit(const fs::path& in, const fs::path& out, const json& actions, const fs::path& dir) {
  const fs::path list = dir / (out.stem().string() + "-actions.json");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the tool opens the file.
  std::ofstream(list) << actions.dump(1);
  return run_command(tool() + " edit " + q(in) + " " + q(out) + " " + q(list), 300);
}

// The measured comments in this order on page 1 of both files.
const char* const contents[] = {"5.25 ft", "5 ft 3 in", "200.00 sq ft", "200.00 sq ft", "20.00 ft"};

// Runs the two edits once for the whole suite, on the plain page and on the turned one, and lets
// each test read the results. The state is static because the suite set-up has no test object;
// tests that need other files add them to the same directory under names of their own.
class Measured : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Created before the early return below, so the directory exists whichever way the set-up
    // ends, and held by pointer so that the tear-down decides when it is removed.
    dir_ = new base_testing::TempDir("measure");
    // Returning here leaves runs_ empty. That is harmless because SetUp() asks for the tools and
    // the corpus before it looks at runs_, so the reason given is the absent requirement and not a
    // wrong count.
    if (!have_tools() || !base_testing::corpus_manifest().problem.empty()) return;
    // qpdf changes the page's /Rotate and leaves its coordinates alone, so the same points must
    // give the same values on both files. The status is not looked at here: if no file is written,
    // the edit below fails and SetUp() reports it.
    run_command("qpdf --rotate=+90 " + q(minimal()) + " " + q(turned_input()));
    // Each area is 144 x 72 points, that is 2 x 1 in, and 2 x 100 = 200.00 sq ft; the second one
    // repeats its first corner at the end and must measure the same. The perimeter has two sides
    // of 72 points, 2 in or 20.00 ft. Its path stays open: a closing side would bring it to about
    // 34.14 ft.
    const json actions = {
        measurement("distance", {{72, 720}, {109.8, 720}}),
        measurement("distance", {{72, 500}, {109.8, 500}}, feet_and_inches()),
        measurement("area", {{72, 72}, {216, 72}, {216, 144}, {72, 144}}),
        measurement("area", {{72, 200}, {216, 200}, {216, 272}, {72, 272}, {72, 200}}),
        measurement("perimeter", {{300, 72}, {372, 72}, {372, 144}}),
    };
    runs_.push_back(edit(minimal(), output(), actions, dir_->path()));
    runs_.push_back(edit(turned_input(), turned_output(), actions, dir_->path()));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    // Needed because the statics are shared with the derived fixture, whose suite runs this set-up
    // again: without it the second suite would find four results where SetUp() wants two.
    runs_.clear();
  }
  // A fatal failure here keeps the test body from running, so the tests may take it that both
  // outputs were written.
  void SetUp() override {
    REQUIRE_TOOLS();
    TOLVANESK_REQUIRE_CORPUS();
    ASSERT_EQ(runs_.size(), 2u);
    for (const auto& r : runs_) ASSERT_EQ(r.status, 0) << r.output;
  }
  static fs::path turned_input() { return dir_->path() / "turned.pdf"; }
  static fs::path output() { return dir_->path() / "out.pdf"; }
  static fs::path turned_output() { return dir_->path() / "turned-out.pdf"; }

  static base_testing::TempDir* dir_;
  static std::vector<base_testing::CommandResult> runs_;
};
base_testing::TempDir* Measured::dir_ = nullptr;
std::vector<base_testing::CommandResult> Measured::runs_;

TEST_F(Measured, PikepdfFindsTheMeasureEntries) {
  for (const fs::path& file : {output(), turned_output()}) {
    // Status 0 also rules out warnings, for which qpdf exits with 3.
    EXPECT_EQ(run_command("qpdf --check " + q(file)).status, 0) << file;
    const json d = dump(file);
    const json& annots = d["pages"][0]["annots"];
    // The count is fatal because the loop below indexes five entries, and reading past the end of
    // a const JSON array is undefined.
    ASSERT_EQ(annots.size(), 5u) << file;
    const char* subtypes[] = {"/Line", "/Line", "/Polygon", "/Polygon", "/PolyLine"};
    const char* intents[] = {"/LineDimension", "/LineDimension", "/PolygonDimension", "/PolygonDimension",
                             "/PolyLineDimension"};
    const char* subjects[] = {"distance", "distance", "area", "area", "perimeter"};
    for (std::size_t i = 0; i < 5; ++i) {
      const json& a = annots[i];
      EXPECT_EQ(a["/Subtype"], subtypes[i]) << i;
      EXPECT_EQ(a["/IT"], intents[i]) << i;
      EXPECT_EQ(a["/Subj"], subjects[i]) << i;
      EXPECT_EQ(a["/Contents"], contents[i]) << i;
      EXPECT_EQ(a["/VNMeasureValue"], contents[i]) << i;
      EXPECT_EQ(a["/T"], "Ana") << i;
      const json& m = a["/Measure"];
      EXPECT_EQ(m["/Type"], "/Measure");
      EXPECT_EQ(m["/Subtype"], "/RL");
      EXPECT_EQ(m["/R"], "1 in = 10 ft");
      // 1/72 has no finite decimal form and is rounded when written to a PDF, hence the wider
      // tolerance here than for the whole numbers 10 and 100.
      EXPECT_NEAR(m["/X"][0]["/C"].get<double>(), 1.0 / 72, 1e-6) << i;
      EXPECT_NEAR(m["/D"][0]["/C"].get<double>(), 10, 1e-9) << i;
      // /Y is needed only where the vertical scale differs from the horizontal one. feet() gives
      // both axes the same factor, so /X has to stand for both.
      EXPECT_FALSE(m.contains("/Y")) << i;
      // Entry 1 carries the feet and inches chain, whose formats differ, and is checked after the
      // loop. For the others two decimals become a /D of 10 x 10 = 100, the denominator of the
      // smallest step shown.
      if (i != 1) {
        EXPECT_NEAR(m["/A"][0]["/C"].get<double>(), 100, 1e-9) << i;
        EXPECT_EQ(m["/D"][0]["/D"], 100.0) << i;
      }
    }
    // Only the two distances are line annotations, so only they have arrow ends and a caption, set
    // above the line.
    for (std::size_t i : {0u, 1u}) {
      EXPECT_EQ(annots[i]["/LE"], json({"/OpenArrow", "/OpenArrow"}));
      EXPECT_EQ(annots[i]["/Cap"], true);
      EXPECT_EQ(annots[i]["/CP"], "/Top");
    }
    // The chain: ft then in, twelve to the foot, in sixteenths.
    const json& chain = annots[1]["/Measure"]["/D"];
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1]["/U"], "in");
    EXPECT_EQ(chain[1]["/C"], 12.0);
    EXPECT_EQ(chain[1]["/F"], "/F");
    EXPECT_EQ(chain[1]["/D"], 16.0);
    // The closed square keeps its five vertices.
    EXPECT_EQ(annots[2]["/Vertices"].size(), 8u);
    // /Vertices is a flat list of x and y, so four corners make 8 numbers and five make 10.
    EXPECT_EQ(annots[3]["/Vertices"].size(), 10u);
  }
}

TEST_F(Measured, PopplerListsEachWithItsContents) {
  // One run of the script reads both files; its JSON is keyed by the path exactly as passed, which
  // is why the lookups below use file.string().
  const auto r = run_command("/usr/bin/python3 " + q(tests_dir / "poppler_annotations.py") + " " + q(output()) +
                                 " " + q(turned_output()),
                             300, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(r.status, 0) << r.output;
  const json read = json::parse(r.output);
  const char* types[] = {"line", "line", "polygon", "polygon", "poly-line"};
  for (const fs::path& file : {output(), turned_output()}) {
    const json& page = read[file.string()][0];
    ASSERT_EQ(page.size(), 5u) << r.output;
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(page[i]["type"], types[i]) << i;
      EXPECT_EQ(page[i]["contents"], contents[i]) << i;
    }
  }
}

// Checks the drawn appearance and not the dictionary: two extractors must find the captions as
// text, and the renders must be alike. PSNR is in decibels, and a higher figure means closer
// images.
TEST_F(Measured, CaptionsReadAsTextAndRendersAgree) {
  for (const fs::path& file : {output(), turned_output()}) {
    const std::string poppler_text = run_command("pdftotext " + q(file) + " -").output;
    const std::string mupdf_text = run_command("mutool draw -q -F txt " + q(file) + " 1").output;
    for (const char* caption : {"5.25 ft", "5 ft 3 in"}) {
      EXPECT_NE(poppler_text.find(caption), std::string::npos) << file << ": " << poppler_text;
      EXPECT_NE(mupdf_text.find(caption), std::string::npos) << file << ": " << mupdf_text;
    }
    const std::string stem = (dir_->path() / file.stem()).string();
    run_command((bin_dir / "tovrin-render").string() + " page " + q(file) + " 1 --dpi 100 -o " +
                    shell_quote(stem + "-ours.ppm"),
                120, base_testing::ErrorOutput::discarded);
    run_command("pdftoppm -r 100 -singlefile " + q(file) + " " + shell_quote(stem + "-poppler"), 120);
    // The same page without its annotations, as a baseline for the last check of the loop.
    run_command("pdftoppm -r 100 -hide-annotations -singlefile " + q(file) + " " + shell_quote(stem + "-hidden"), 120);
    run_command("mutool draw -q -r 100 -o " + shell_quote(stem + "-mupdf.ppm") + " " + q(file) + " 1", 120);
    const auto ours = base_testing::read_ppm(stem + "-ours.ppm");
    const auto poppler = base_testing::read_ppm(stem + "-poppler.ppm");
    const auto mupdf = base_testing::read_ppm(stem + "-mupdf.ppm");
    const auto hidden = base_testing::read_ppm(stem + "-hidden.ppm");
    ASSERT_TRUE(ours && poppler && mupdf && hidden) << file;
    // Agreement with either outside renderer is enough, since those two also differ from each
    // other in how they smooth edges and glyphs.
    const double nearest = std::max(base_testing::psnr(*ours, *poppler), base_testing::psnr(*ours, *mupdf));
    EXPECT_GE(nearest, 23) << file;
    EXPECT_GE(base_testing::psnr(*poppler, *mupdf), 23) << file;
    // Without this the test could pass with nothing drawn, as blank renders agree best of all.
    // Hiding the comments must move the page at least 3 dB further away than the renderers are
    // from each other.
    EXPECT_LT(base_testing::psnr(*poppler, *hidden), nearest - 3) << file;
  }
}

TEST_F(Measured, RefusalsSayWhyAndWriteNothing) {
  // One vertex over the limit of 2048. The zigzag keeps x within 72 to 171 and y at 72 or 82, so
  // the points are finite and in range and only their number can cause the refusal.
  json many = json::array();
  for (int i = 0; i < 2049; ++i) many.push_back({72 + i % 100, 72 + (i % 2) * 10});
  json long_label = measurement("distance", {{72, 720}, {109.8, 720}});
  // One byte over the limit of 512.
  long_label["label"] = std::string(513, 'l');
  // The first case is a bow tie: the side from (0, 0) to (100, 100) crosses the one from (100, 0)
  // to (0, 100) at (50, 50).
  const std::pair<json, const char*> cases[] = {
      {measurement("area", {{0, 0}, {100, 100}, {100, 0}, {0, 100}}), "area boundary must not intersect itself"},
      {measurement("perimeter", many),
       "measurement geometry must be finite, within 1e9 user units, and have at most 2048 vertices"},
      {long_label, "measurement label and author must be at most 512 bytes"},
  };
  for (const auto& [action, text] : cases) {
    const fs::path out = dir_->path() / "refused.pdf";
    // json::array keeps a single action as a list of one, the form in which the other edits pass
    // theirs.
    const auto r = edit(minimal(), out, json::array({action}), dir_->path());
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(text), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out)) << text;
  }
}

TEST_F(Measured, ViewportsGoIntoVP) {
  // The extra braces around the viewport make a list holding one object; with one pair fewer it
  // would be the object itself. The rectangle gives the lower left and upper right corners.
  const json scale_edit = {{"kind", "SetMeasurementScale"}, {"page", 0}, {"scale", feet()},
                           {"viewports", {{{"rect", {72, 72, 540, 720}}, {"name", "Plan"}}}}};
  const fs::path direct = dir_->path() / "vp-direct.pdf";
  ASSERT_EQ(edit(minimal(), direct, json::array({scale_edit}), dir_->path()).status, 0);
  const json d = dump(direct);
  const json& vp = d["pages"][0]["vp"];
  ASSERT_TRUE(vp.is_array());
  EXPECT_FALSE(d["pages"][0]["vp_indirect"].get<bool>());
  ASSERT_EQ(vp.size(), 1u);
  EXPECT_EQ(vp[0]["/Type"], "/Viewport");
  EXPECT_EQ(vp[0]["/BBox"], json({72.0, 72.0, 540.0, 720.0}));
  EXPECT_EQ(vp[0]["/Name"], "Plan");
  EXPECT_EQ(vp[0]["/Measure"]["/R"], "1 in = 10 ft");

  // A VP held by reference: that array object grows and the page stays.
  const fs::path fixture = dir_->path() / "vp-ref.pdf";
  std::ofstream(dir_->path() / "vp.py")
      << "import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n"
         "vp = pdf.make_indirect(pikepdf.Array([pikepdf.Dictionary(Type=pikepdf.Name.Viewport)]))\n"
         "pdf.pages[0].obj.VP = vp\npdf.save(sys.argv[2])\n";
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(dir_->path() / "vp.py") + " " + q(minimal()) + " " + q(fixture))
                .status,
            0);
  // Gives the page dictionary as qpdf prints it. The object number is looked up anew in each file,
  // and the substr drops the newline that print adds.
  const auto page_object = [](const fs::path& file) {
    const std::string number = run_command("/usr/bin/python3 -c 'import pikepdf, sys; "
                                           "p = pikepdf.open(sys.argv[1]); print(p.pages[0].obj.objgen[0])' " + q(file))
                                   .output;
    return run_command("qpdf --show-object=" + number.substr(0, number.find('\n')) + " " + q(file)).output;
  };
  const std::string page_before = page_object(fixture);
  const fs::path grown = dir_->path() / "vp-ref-out.pdf";
  ASSERT_EQ(edit(fixture, grown, json::array({scale_edit}), dir_->path()).status, 0);
  const json g = dump(grown);
  EXPECT_TRUE(g["pages"][0]["vp_indirect"].get<bool>());
  EXPECT_EQ(g["pages"][0]["vp"].size(), 2u);
  EXPECT_NE(page_before.find("/VP"), std::string::npos) << page_before;
  // The text includes the reference under /VP, so equality shows that the page still points to the
  // same array object and that the new viewport went into that array.
  EXPECT_EQ(page_object(grown), page_before);

  // A page listing 1,023 viewports takes one more; at 1,024 the next is
  // refused.
  std::ofstream(dir_->path() / "many.py")
      << "import pikepdf, sys\npdf = pikepdf.open(sys.argv[1])\n"
         "pdf.pages[0].obj.VP = pikepdf.Array([pikepdf.Dictionary(Type=pikepdf.Name.Viewport)] * int(sys.argv[3]))\n"
         "pdf.save(sys.argv[2])\n";
  // The limit of 1,024 counts the viewports already on the page: 1,023 + 1 just fits, 1,024 + 1
  // does not.
  for (const int existing : {1023, 1024}) {
    const fs::path many = dir_->path() / ("vp-" + std::to_string(existing) + ".pdf");
    ASSERT_EQ(run_command("/usr/bin/python3 " + q(dir_->path() / "many.py") + " " + q(minimal()) + " " + q(many) +
                          " " + std::to_string(existing))
                  .status,
              0);
    const fs::path out = dir_->path() / ("vp-" + std::to_string(existing) + "-out.pdf");
    const auto r = edit(many, out, json::array({scale_edit}), dir_->path());
    if (existing == 1023) {
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(dump(out)["pages"][0]["vp"].size(), 1024u);
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.output.find("page has too many measurement viewports"), std::string::npos) << r.output;
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

// Inherits the directory and the checks of SetUp(). GoogleTest treats it as a suite of its own, so
// the two measurement edits run again before its tests.
class Models : public Measured {};

TEST_F(Models, U3dPrcAndAPosterPicture) {
  const fs::path u3d = dir_->path() / "model.u3d";
  const fs::path prc = dir_->path() / "model.prc";
  // The explicit length of 4 keeps the zero byte, which belongs to the signature; a plain C string
  // would end before it. The rest is filler, so these tests do not depend on a model that a viewer
  // could show.
  std::ofstream(u3d, std::ios::binary) << std::string("U3D\0", 4) << std::string(60, 'm');
  std::ofstream(prc, std::ios::binary) << "PRC" << std::string(40, 'p');
  const auto model = [](const fs::path& file) {
    return json::array({{{"kind", "Add3dModel"}, {"page", 0}, {"model", file.string()}, {"rect", {100, 300, 400, 500}}}});
  };
  const fs::path out = dir_->path() / "u3d.pdf";
  ASSERT_EQ(edit(minimal(), out, model(u3d), dir_->path()).status, 0);
  const json d = dump(out);
  const json& a = d["pages"][0]["annots"][0];
  EXPECT_EQ(a["/Subtype"], "/3D");
  // /XA means that the model stays inactive until the reader activates it.
  EXPECT_EQ(a["/3DA"], json({{"/A", "/XA"}}));
  EXPECT_EQ(a["3DD_subtype"], "/U3D");
  // A U3D stream needs PDF 1.6 and no extension entry, while the PRC stream below needs 1.7
  // together with one.
  EXPECT_EQ(d["version"], "/1.6");
  EXPECT_TRUE(d["extensions"].is_null());
  const fs::path data = dir_->path() / "u3d.bin";
  // The stream is read decoded, so the comparison with the model file holds whether or not the
  // edit compressed it.
  run_command("qpdf --show-object=" + std::to_string(a["3DD"].get<int>()) + " --filtered-stream-data " + q(out) +
              " > " + q(data));
  EXPECT_EQ(run_command("cmp " + q(data) + " " + q(u3d)).status, 0);
  // With no poster given, the appearance has to carry this text in place of a picture.
  EXPECT_NE(run_command("pdftotext " + q(out) + " -").output.find("3D model"), std::string::npos);

  const fs::path prc_out = dir_->path() / "prc.pdf";
  ASSERT_EQ(edit(minimal(), prc_out, model(prc), dir_->path()).status, 0);
  const json p = dump(prc_out);
  EXPECT_EQ(p["version"], "/1.7");
  EXPECT_EQ(p["extensions"], json({{"/ADBE", {{"/BaseVersion", "/1.7"}, {"/ExtensionLevel", 1.0}}}}));
  const fs::path v2 = dir_->path() / "v2.pdf";
  // A file that is already PDF 2.0 must get no extension entry, and its version must not be pulled
  // down to 1.7.
  run_command("qpdf --force-version=2.0 " + q(minimal()) + " " + q(v2));
  const fs::path v2_out = dir_->path() / "v2-prc.pdf";
  ASSERT_EQ(edit(v2, v2_out, model(prc), dir_->path()).status, 0);
  const json v = dump(v2_out);
  EXPECT_TRUE(v["extensions"].is_null());
  EXPECT_NE(v["version"], "/1.7");

  // A picture poster, fitted into the model's rectangle.
  const fs::path png = dir_->path() / "P.png";
  ASSERT_EQ(run_command("convert -size 120x80 gradient: " + q(png)).status, 0);
  json with_poster = model(u3d);
  with_poster[0]["poster"] = png.string();
  const fs::path poster_out = dir_->path() / "poster.pdf";
  ASSERT_EQ(edit(minimal(), poster_out, with_poster, dir_->path()).status, 0);
  const json pd = dump(poster_out);
  const int poster = pd["pages"][0]["annots"][0]["AP_N"].get<int>();
  // The scale is the smaller of 300 / 120 and 200 / 80, both 2.5, so no margin is left. The matrix
  // stretches the picture's unit square to 300 by 200 and moves it to the rectangle's corner at
  // (100, 300).
  const std::string drawn =
      run_command("qpdf --show-object=" + std::to_string(poster) + " --filtered-stream-data " + q(poster_out)).output;
  // 120 x 80 fitted into 300 x 200 fills it.
  EXPECT_EQ(drawn, "q 300 0 0 200 100 300 cm /Pic Do Q\n");

  for (const fs::path& file : {out, poster_out}) {
    const std::string stem = (dir_->path() / file.stem()).string();
    run_command((bin_dir / "tovrin-render").string() + " page " + q(file) + " 1 --dpi 72 -o " +
                    shell_quote(stem + "-ours.ppm"),
                120, base_testing::ErrorOutput::discarded);
    run_command("pdftoppm -r 72 -singlefile " + q(file) + " " + shell_quote(stem + "-poppler"), 120);
    run_command("mutool draw -q -r 72 -o " + shell_quote(stem + "-mupdf.ppm") + " " + q(file) + " 1", 120);
    const auto ours = base_testing::read_ppm(stem + "-ours.ppm");
    const auto poppler = base_testing::read_ppm(stem + "-poppler.ppm");
    const auto mupdf = base_testing::read_ppm(stem + "-mupdf.ppm");
    ASSERT_TRUE(ours && poppler && mupdf) << file;
    EXPECT_GE(std::max(base_testing::psnr(*ours, *poppler), base_testing::psnr(*ours, *mupdf)), 23) << file;
    EXPECT_GE(base_testing::psnr(*poppler, *mupdf), 23) << file;
  }

  // Not a model: refused before anything is written.
  const fs::path bad = dir_->path() / "bad.u3d";
  // The fourth byte is x where U3D has a zero, so the three letters alone must not be accepted.
  std::ofstream(bad) << "U3Dx";
  const fs::path refused = dir_->path() / "bad.pdf";
  const auto r = edit(minimal(), refused, model(bad), dir_->path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("not a 3D model: the file must be U3D (ECMA-363) or PRC (ISO 14739-1)"), std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(refused));
}

// A distance, an area and a U3D model on page 1 of every clean,
// unencrypted corpus file: qpdf's check no worse than before, the values as
// computed.
class HeavyCorpusMeasure : public ::testing::TestWithParam<base_testing::CorpusFile> {};

// Clean files the edit answers "... is not available in this build" for,
// each with why; a listed file must still answer so, so that the entry goes
// when the build learns it. The whole-corpus run of December 2026 found
// none: every clean file takes the three annotations.
const std::map<std::string, std::string, std::less<>> not_available_here = {};

// Each corpus file gets its own temporary directory, so the fixed names used below cannot meet
// those of another file's run.
TEST_P(HeavyCorpusMeasure, DistanceAreaAndModelOnPageOne) {
  REQUIRE_TOOLS();
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::CorpusFile& file = GetParam();
  if (!file.plain() || !file.is_pdf() || file.pages.value_or(0) == 0) GTEST_SKIP() << "not a clean, plain PDF";
  const base_testing::TempDir dir;
  const fs::path model = dir.path() / "model.u3d";
  std::ofstream(model, std::ios::binary) << std::string("U3D\0", 4) << std::string(60, 'm');
  const json actions = {
      measurement("distance", {{72, 720}, {109.8, 720}}),
      measurement("area", {{72, 72}, {216, 72}, {216, 144}, {72, 144}}),
      {{"kind", "Add3dModel"}, {"page", 0}, {"model", model.string()}, {"rect", {100, 300, 400, 500}}},
  };
  const fs::path in = base_testing::corpus_path(file);
  const fs::path out = dir.path() / "out.pdf";
  const auto r = edit(in, out, actions, dir.path());
  // A refusal for a feature the build does not have is told from other refusals by the end of its
  // message, as both exit with 2.
  const bool not_available = r.status == 2 && r.output.ends_with("is not available in this build\n");
  if (const auto known = not_available_here.find(file.path); known != not_available_here.end()) {
    EXPECT_TRUE(not_available) << file.path << " is listed as not available here (" << known->second
                               << ") but the edit answered: " << r.output;
    return;
  }
  ASSERT_EQ(r.status, 0) << r.output;
  // qpdf exits with 0 for no problems, 3 for warnings and 2 for errors. The raw numbers would put
  // warnings after errors, so they are mapped to 0, 1 and 2 before "no worse than before" is
  // tested.
  const auto rank = [](int status) { return status == 0 ? 0 : status == 3 ? 1 : 2; };
  const auto check = run_command("qpdf --check " + q(out), 300);
  EXPECT_LE(rank(check.status), rank(file.qpdf_check)) << check.output;
  const json d = dump(out);
  const json& annots = d["pages"][0]["annots"];
  // Must be fatal: with fewer than three entries n - 3 would wrap round, as n is unsigned. The
  // page may hold annotations of its own, so the new ones are counted from the end.
  ASSERT_GE(annots.size(), 3u);
  const std::size_t n = annots.size();
  EXPECT_EQ(annots[n - 3]["/Contents"], "5.25 ft");
  EXPECT_EQ(annots[n - 2]["/Contents"], "200.00 sq ft");
  EXPECT_EQ(annots[n - 1]["/Subtype"], "/3D");
}

INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus, HeavyCorpusMeasure, ::testing::ValuesIn(base_testing::corpus_files()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<base_testing::CorpusFile>>);

// The size limit of models, at and past it.
TEST(HeavyModelSize, TheLimitAndOneByteMore) {
  REQUIRE_TOOLS();
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir dir;
  const fs::path model = dir.path() / "big.u3d";
  {
    // The enclosing block closes the stream, so the file has its full size before the edit reads
    // it.
    std::ofstream big(model, std::ios::binary);
    big << std::string("U3D\0", 4);
    // Seeking to the last offset and writing one byte there gives exactly 268435456 bytes, 256
    // MiB, without producing the data between.
    big.seekp(268435456 - 1);
    big.put('\0');
  }
  const json action = json::array(
      {{{"kind", "Add3dModel"}, {"page", 0}, {"model", model.string()}, {"rect", {100, 300, 400, 500}}}});
  EXPECT_EQ(edit(minimal(), dir.path() / "at.pdf", action, dir.path()).status, 0);
  // Grown by one byte under the same name, so the same action now asks for a model just past the
  // limit.
  fs::resize_file(model, 268435457);
  const fs::path past = dir.path() / "past.pdf";
  const auto r = edit(minimal(), past, action, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("the 3D model is 268435457 bytes; the largest accepted is 268435456"), std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(past));
}

}  // namespace
