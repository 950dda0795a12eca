// varnosta-xfa write-form run as a user runs it: hand-built laid-out forms
// written into a blank pikepdf file, judged by qpdf, poppler, MuPDF and
// pikepdf, with positions and pixels computed by hand.
#include <base/base64.hpp>
#include <base_testing/corpus.hpp>
#include <base_testing/ppm_image.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include "renderers_agree.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-xfa";
const std::string render_tool = std::string(TOLVANESK_BIN_DIR) + "/tovrin-render";
const std::string tests_dir = std::string(TOLVANESK_SOURCE_DIR) + "/tools/varnosta-xfa/tests";
using base_testing::shell_quote;
using json = nlohmann::json;

// Binary mode keeps the bytes as given. The stream is closed on return, so a command started next
// reads the whole file.
void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Error output is merged into the result: refusal messages are compared through output, and a
// failed command shows its reason in the assertion. Calls that may take long on corpus files pass
// 300 instead of the default.
base_testing::CommandResult run(const std::string& command, int seconds = 60) {
  return base_testing::run_command(command, seconds, base_testing::ErrorOutput::merged);
}

// Importing the module is the whole check: Python exits with 0 when the import succeeds and with
// another status when it fails.
bool have_pikepdf() { return run("/usr/bin/python3 -c 'import pikepdf'").status == 0; }

// A blank one-page PDF; `extra` is Python run on the pikepdf.Pdf `p` first.
bool make_blank(const std::filesystem::path& path, const std::string& extra = "") {
  // `extra` is placed directly before the save call, so it must end with its own line feed. The
  // blank page is 200 x 200, a size none of the first tests' pages has, so a page size read back
  // later must come from the form.
  const std::string script = "import pikepdf,sys\np=pikepdf.new()\np.add_blank_page(page_size=(200,200))\n" + extra +
                             "p.save(sys.argv[1])\n";
  const auto py = path.string() + ".py";
  write_file(py, script);
  return run("/usr/bin/python3 " + shell_quote(py) + " " + shell_quote(path.string())).status == 0;
}

// The baseline is measured downwards from the top of the page, as the y of the other items is.
// Only text, x and baseline have to be given; the "Courier" run of sample_form passes family and
// bold as well.
json text_run(const std::string& text, double x, double baseline, double size = 10, double scale = 1, int family = 0,
              int bold = 0) {
  return {{"kind", "TextRun"}, {"text", text},   {"font_size", size}, {"horizontal_scale", scale},
          {"family", family},  {"bold", bold},   {"x", x},            {"baseline", baseline}};
}
// Colour parts run from 0 to 1: {1, 0, 0} is read back from the rendered page as 255, 0, 0. x and
// y name the top left corner.
json fill(double x, double y, double w, double h, std::vector<double> colour) {
  return {{"kind", "FillRect"}, {"x", x}, {"y", y}, {"w", w}, {"h", h}, {"colour", colour}};
}

// Page 1, 612 x 792: a fill, a line, a rounded box, a box open at the
// bottom and three text runs. Page 2, 400 x 300: a screen-only and a
// print-only fill, and a fill turned 90 degrees about (200, 150).
json sample_form() {
  json page1 = {{"width", 612}, {"height", 792}, {"area", "Page1"}};
  // The numbers here are repeated in the tests as pixel positions, text positions and word widths,
  // so moving an item means working those out again.
  page1["items"] = json::array(
      {fill(100, 100, 50, 40, {1, 0, 0}),
       {{"kind", "Line"}, {"x1", 100}, {"y1", 200}, {"x2", 300}, {"y2", 200}, {"thickness", 2}, {"colour", {0, 0, 1}}},
       {{"kind", "RoundedBox"}, {"x", 100}, {"y", 300}, {"w", 200}, {"h", 100}, {"stroke_thickness", 2},
        {"radii", {20, 20, 20, 20}}},
       {{"kind", "RoundedBox"}, {"x", 350}, {"y", 300}, {"w", 200}, {"h", 100}, {"stroke_thickness", 2},
        {"open_bottom", 1}},
       text_run("Total", 72, 500), text_run("f(x) = (a)", 72, 540, 12, 0.9), text_run("Courier", 300, 500, 10, 1, 1, 1)});
  json page2 = {{"width", 400}, {"height", 300}};
  // The two limited fills sit side by side, at x 10 to 50 and 60 to 100, so one pixel in each
  // tells which of them a viewer shows.
  page2["items"] = json::array(
      {{{"kind", "ViewLimited"}, {"screen", 1}, {"print", 0}, {"item", fill(10, 10, 40, 40, {0, 1, 0})}},
       {{"kind", "ViewLimited"}, {"screen", 0}, {"print", 1}, {"item", fill(60, 10, 40, 40, {1, 0, 0})}},
       {{"kind", "RotatedGroup"}, {"anchor_x", 200}, {"anchor_y", 150}, {"quarter_turns", 1},
        {"items", {fill(200, 100, 60, 20, {0, 0, 1})}}}});
  return {{"pages", {page1, page2}}};
}

// Holds the directory together with the paths inside it and the tool's result. The paths are empty
// until write_sample fills them in, and later steps of a test put their scripts and extra outputs
// into the same directory.
struct Written {
  base_testing::TempDir dir;
  std::filesystem::path in, out;
  base_testing::CommandResult result;
};

// Fills in w instead of returning it, because a googletest ASSERT needs a function that returns
// void. The tool's status is left to the caller, since some tests expect a refusal.
void write_sample(Written& w, const json& form, const std::string& extra = "") {
  w.in = w.dir.path() / "in.pdf";
  w.out = w.dir.path() / "out.pdf";
  ASSERT_TRUE(make_blank(w.in, extra));
  // Tests that write the same form a second time take it from this file by its name, form.json.
  const auto form_path = w.dir.path() / "form.json";
  write_file(form_path, form.dump());
  w.result = run(shell_quote(tool) + " write-form " + shell_quote(w.in.string()) + " " + shell_quote(form_path.string()) +
                 " " + shell_quote(w.out.string()));
}

// x and y must lie within the image. Rows follow one another with three bytes a pixel: in an image
// 612 wide, pixel (125, 120) starts at (120 * 612 + 125) * 3 = 220695.
std::array<int, 3> pixel(const base_testing::PpmImage& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
  return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

// Text is checked twice, by position through mutool and by width through pdftotext, so a wrong
// start and a wrong font, size or scale show up separately.
TEST(XfaWriteFormTool, PagesTextAndBoxesAsOutsideToolsSeeThem) {
  for (const char* p : {"qpdf", "pdfinfo", "mutool", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  Written w;
  write_sample(w, sample_form());
  ASSERT_EQ(w.result.status, 0) << w.result.output;
  // Parsing needs the status check above: a refusal prints a sentence, which is not JSON.
  const json summary = json::parse(w.result.output);
  EXPECT_EQ(summary["pages_written"], 2);
  EXPECT_EQ(summary["usage_rights_removed"], false);
  EXPECT_EQ(summary["warnings"], json::array());

  const auto check = run("qpdf --check " + shell_quote(w.out.string()));
  EXPECT_EQ(check.status, 0) << check.output;
  // The sizes must be those of the form's two pages. The blank page's 200 x 200 would show that
  // the old page was still there.
  const auto info = run("pdfinfo -box -f 1 -l 2 " + shell_quote(w.out.string())).output;
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +2\n"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Page +1 MediaBox: +0.00 +0.00 +612.00 +792.00\n"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Page +2 MediaBox: +0.00 +0.00 +400.00 +300.00\n"))) << info;

  // Each run's first character at its x and baseline.
  const std::string stext = run("mutool draw -q -F stext -o - " + shell_quote(w.out.string()) + " 1").output;
  struct Placed {
    std::string first;
    double x, baseline;
  };
  // Each letter occurs once in the page's text, so the first match is the start of the right run.
  // The y in mutool's output also counts from the top, so it compares with the baseline directly.
  const Placed runs[] = {{"T", 72, 500}, {"f", 72, 540}, {"C", 300, 500}};
  for (const Placed& r : runs) {
    // [^>]* cannot leave the tag, which ties the position to the character named in that same tag.
    const std::regex pattern("<char quad=\"[^\"]*\" x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"[^>]*c=\"" + r.first + "\"");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(stext, m, pattern)) << r.first << "\n" << stext.substr(0, 2000);
    EXPECT_NEAR(std::stod(m[1]), r.x, 0.01) << r.first;
    EXPECT_NEAR(std::stod(m[2]), r.baseline, 0.01) << r.first;
  }
  // Word widths: the standard fonts' AFM widths at size times scale.
  const std::string bbox = run("pdftotext -bbox -f 1 -l 1 " + shell_quote(w.out.string()) + " -").output;
  struct Width {
    std::string word;
    double width;
  };
  // Sums of the letter widths in thousandths: Total is 611 + 556 + 278 + 556 + 222 = 2223, so
  // 22.23 at size 10. f(x) is 278 + 333 + 500 + 333 = 1444, so 15.60 at size 12 and scale 0.9.
  // Courier is seven times 600. The brackets are escaped because the word becomes part of a
  // regular expression.
  const Width widths[] = {{"Total", 2.223 * 10}, {"f\\(x\\)", 1.444 * 12 * 0.9}, {"Courier", 4.2 * 10}};
  for (const Width& wd : widths) {
    const std::regex pattern("xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">" + wd.word + "<");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(bbox, m, pattern)) << wd.word << "\n" << bbox;
    EXPECT_NEAR(std::stod(m[2]) - std::stod(m[1]), wd.width, 0.02) << wd.word;
  }
}

// Checks single pixels in poppler's picture first, then has the three renderers compared, and last
// reads the optional content entries themselves.
TEST(XfaWriteFormTool, PixelsOptionalContentAndRenderersAgree) {
  for (const char* p : {"pdftoppm", "mutool", "convert"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  ASSERT_TRUE(std::filesystem::exists(render_tool));
  Written w;
  write_sample(w, sample_form());
  ASSERT_EQ(w.result.status, 0) << w.result.output;
  const std::string prefix = (w.dir.path() / "poppler").string();
  // At 72 dpi a point is a pixel, so the form's coordinates serve as pixel positions without
  // conversion, with y counted from the top.
  ASSERT_EQ(run("pdftoppm -r 72 " + shell_quote(w.out.string()) + " " + shell_quote(prefix)).status, 0);
  const auto one = base_testing::read_ppm(prefix + "-1.ppm");
  const auto two = base_testing::read_ppm(prefix + "-2.ppm");
  ASSERT_TRUE(one && two);
  const std::array<int, 3> white{255, 255, 255};
  // Strokes are tested against a threshold, not for exact black, so a softened edge pixel still
  // counts as drawn.
  auto dark = [](std::array<int, 3> p) { return p[0] < 128 && p[1] < 128 && p[2] < 128; };
  EXPECT_EQ(pixel(*one, 125, 120), (std::array<int, 3>{255, 0, 0}));  // the fill's centre
  EXPECT_EQ(pixel(*one, 98, 120), white);                              // 1 pt left of it
  EXPECT_EQ(pixel(*one, 125, 98), white);                              // 1 pt above it
  // The line is 2 thick around y = 200 and so covers 199 to 201. Row 199 lies within it and row
  // 203 clear of it.
  EXPECT_EQ(pixel(*one, 200, 199), (std::array<int, 3>{0, 0, 255}));  // the line's middle
  EXPECT_EQ(pixel(*one, 200, 203), white);
  // The corner's arc has its centre at (120, 320) and radius 20. The middle of this pixel is about
  // 26 away from that centre, so it lies outside the box.
  EXPECT_EQ(pixel(*one, 101, 301), white);  // the rounded corner is cut away
  // The stroke lies within the box: 2 thick from the edge at y = 300, it covers rows 300 and 301.
  // Were it centred on the edge, row 301 would be white.
  EXPECT_TRUE(dark(pixel(*one, 200, 301)));  // stroked mid-edge, top
  EXPECT_TRUE(dark(pixel(*one, 101, 350)));  // and left
  EXPECT_TRUE(dark(pixel(*one, 351, 301)));  // the open box's square corner
  EXPECT_TRUE(dark(pixel(*one, 351, 390)));  // its side
  // Rows 398 and 399 are where a bottom stroke would lie, as the box ends at y = 400 and strokes
  // run inside its edge.
  EXPECT_EQ(pixel(*one, 450, 399), white);   // no bottom edge
  EXPECT_EQ(pixel(*one, 450, 398), white);
  // Page 2: screen-only shown, print-only not; the turned fill where the
  // matrix puts it and not where it was drawn.
  EXPECT_EQ(pixel(*two, 30, 30), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(pixel(*two, 80, 30), white);
  // The fill spans x 200 to 260 and y 100 to 120. A quarter turn counterclockwise about (200, 150)
  // takes it to x 150 to 170 and y 90 to 150, which holds (160, 120). The next check looks at its
  // old place.
  EXPECT_EQ(pixel(*two, 160, 120), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(pixel(*two, 230, 110), white);

  // MuPDF lists both groups and paints as poppler does; the pages agree
  // once blurred.
  const auto layers = run("mutool draw -q -Y -o /dev/null " + shell_quote(w.out.string()) + " 2").output;
  EXPECT_TRUE(std::regex_search(layers, std::regex("on[^\\n]*Form: screen only"))) << layers;
  EXPECT_TRUE(std::regex_search(layers, std::regex("off[^\\n]*Form: print only"))) << layers;
  for (int page = 1; page <= 2; ++page) xfa_tool_testing::renderers_agree(w.out, page, w.dir.path());
  // mu2.ppm is left behind by renderers_agree for page 2, so this has to come after the loop.
  const auto mu2 = base_testing::read_ppm(w.dir.path() / "mu2.ppm");
  ASSERT_TRUE(mu2);
  EXPECT_EQ(pixel(*mu2, 30, 30), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(pixel(*mu2, 80, 30), white);

  // pikepdf: OCGs [screen, print], OFF [print], AS for View and Print
  // listing both.
  const auto py = (w.dir.path() / "oc.py").string();
  // The script prints one JSON object, so the names, their order and the nesting can be compared
  // in one step each.
  write_file(py,
             "import pikepdf,sys,json\np=pikepdf.open(sys.argv[1])\noc=p.Root.OCProperties\n"
             "g=[str(x.Name) for x in oc.OCGs]\nd=oc.D\n"
             "print(json.dumps({'ocgs':g,'off':[str(x.Name) for x in d.OFF],'as':[[str(e.Event),[str(x.Name) for x "
             "in e.OCGs],[str(c) for c in e.Category]] for e in d.AS]}))\n");
  const auto oc = run("/usr/bin/python3 " + shell_quote(py) + " " + shell_quote(w.out.string()));
  ASSERT_EQ(oc.status, 0) << oc.output;
  const json got = json::parse(oc.output);
  // The order matters too: the group for the screen is expected first wherever both are listed.
  const json both = {"Form: screen only", "Form: print only"};
  EXPECT_EQ(got["ocgs"], both);
  // OFF holds the print group because the default state is that of a screen, which matches the
  // pixels checked above.
  EXPECT_EQ(got["off"], json({"Form: print only"}));
  EXPECT_EQ(got["as"], json({{"/View", both, {"/View"}}, {"/Print", both, {"/Print"}}}));
}

// Keys in `extra` replace the defaults, since update overwrites: a w of 100 takes the place of 40,
// and a som of its own that of form1[0].<name>[0].
json widget(const std::string& field, const std::string& name, double x, double y, json extra = json::object()) {
  json w = {{"kind", "Widget"}, {"field", field}, {"name", name}, {"som", "form1[0]." + name + "[0]"},
            {"x", x},           {"y", y},         {"w", 40},     {"h", 15}};
  w.update(extra);
  return w;
}

// One page holds each kind of field with a different mix of settings, so a single listing from
// qpdf covers flags, values, names and parents. mutool then shows the actions.
TEST(XfaWriteFormTool, FieldsAsQpdfAndMupdfReadThem) {
  for (const char* p : {"qpdf", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  json page = {{"width", 612}, {"height", 792}};
  // The options are spelled out with json::array because the JSON library takes a braced list of
  // pairs that begin with strings for an object: {{"a", "a"}, {"b", "b"}} would become {"a": "a",
  // "b": "b"}.
  page["items"] = json::array(
      {widget("text", "name", 10, 20,
              {{"value", "Ann"}, {"default", "Bob"}, {"align", 2}, {"tooltip", "Your name"}, {"print", 0}, {"w", 100}}),
       widget("choice", "pick", 10, 40, {{"options", json::array({json::array({"a", "a"}), json::array({"b", "b"})})}, {"value", "b"}, {"list_box", 1}}),
       widget("radio", "r1", 10, 60, {{"group", "grp"}, {"on", "1"}, {"som", "form1[0].grp[0].r1[0]"}, {"required", 1}}),
       widget("radio", "r2", 60, 60, {{"group", "grp"}, {"on", "2"}, {"som", "form1[0].grp[0].r2[0]"}, {"value", "2"}}),
       widget("check", "ok", 10, 80, {{"on", "a b/c"}, {"value", "a b/c"}, {"screen", 0}, {"read_only", 1}}),
       widget("date", "when", 10, 100, {{"date_format", "mm/dd/yyyy"}}),
       widget("button", "b1", 10, 120, {{"label", "Reset"}, {"action", {{"kind", "reset"}}}}),
       widget("button", "b2", 60, 120, {{"label", "Print"}, {"action", {{"kind", "print"}}}}),
       widget("button", "b3", 110, 120, {{"label", "Save"}, {"action", {{"kind", "saveas"}}}}),
       widget("button", "b4", 160, 120, {{"label", "Web"}, {"action", {{"kind", "url"}, {"text", "https://example.org/"}}}}),
       widget("button", "b5", 210, 120, {{"label", "JS"}, {"action", {{"kind", "url"}, {"text", "javascript:app.alert(1)"}}}}),
       widget("button", "b6", 260, 120, {{"label", "File"}, {"action", {{"kind", "url"}, {"text", "file:///etc/passwd"}}}}),
       widget("signature", "Sig", 10, 140, {{"som", "form1[0].page1[0].Sig[0]"}})});
  Written w;
  write_sample(w, {{"pages", {page}}});
  ASSERT_EQ(w.result.status, 0) << w.result.output;
  // Thirteen widgets make twelve fields, as the two radio buttons share the group grp and count as
  // one.
  EXPECT_EQ(json::parse(w.result.output)["fields_written"], 12);
  EXPECT_EQ(run("qpdf --check " + shell_quote(w.out.string())).status, 0);

  // One line per field as qpdf reads it: full name, type, flags, value,
  // default, choices, quadding, alternative name, annotation flags and the
  // parent's full name.
  const auto py = (w.dir.path() / "fields.py").string();
  // qpdf lists an entry for each widget, so grp appears twice. The last item printed is only
  // whether the field has a parent: true for the radio buttons and the signature, false for the
  // rest.
  write_file(py,
             "import json,sys,subprocess\n"
             "j=json.loads(subprocess.run(['qpdf','--json','--json-key=acroform',sys.argv[1]],capture_output=True).stdout)\n"
             "fields=j['acroform']['fields']\n"
             "for f in fields:\n"
             "  print(json.dumps([f['fullname'],f['fieldtype'],f['fieldflags'],f['value'],f['defaultvalue'],f['choices'],"
             "f['quadding'],f['alternativename'],f['annotation']['annotationflags'],f['parent'] is not None]))\n");
  const auto listed = run("/usr/bin/python3 " + shell_quote(py) + " " + shell_quote(w.out.string()));
  ASSERT_EQ(listed.status, 0) << listed.output;
  // Field flags are sums of PDF flag bits: 49154 is 32768 for radio, 16384 for no toggle to off
  // and 2 for required, which r1 alone asks for but the whole group gets. 65536 marks a push
  // button. In the annotation flags 4 is print and 32 is no view, so the check box hidden on
  // screen has 36 and the text field that does not print has 0. A space or slash in an on value
  // becomes an underscore in its name.
  const std::string want =
      R"(["name", "/Tx", 0, "u:Ann", "u:Bob", [], 2, "Your name", 0, false])" "\n"
      R"(["pick", "/Ch", 0, "u:b", null, ["a", "b"], 0, "pick", 4, false])" "\n"
      R"(["grp", "/Btn", 49154, "/2", null, [], 0, "grp", 4, true])" "\n"
      R"(["grp", "/Btn", 49154, "/2", null, [], 0, "grp", 4, true])" "\n"
      R"(["ok", "/Btn", 1, "/a_b_c", null, [], 0, "ok", 36, false])" "\n"
      R"(["when", "/Tx", 0, null, null, [], 0, "when", 4, false])" "\n"
      R"(["b1", "/Btn", 65536, null, null, [], 0, "b1", 4, false])" "\n"
      R"(["b2", "/Btn", 65536, null, null, [], 0, "b2", 4, false])" "\n"
      R"(["b3", "/Btn", 65536, null, null, [], 0, "b3", 4, false])" "\n"
      R"(["b4", "/Btn", 65536, null, null, [], 0, "b4", 4, false])" "\n"
      R"(["b5", "/Btn", 65536, null, null, [], 0, "b5", 4, false])" "\n"
      R"(["b6", "/Btn", 65536, null, null, [], 0, "b6", 4, false])" "\n"
      R"(["form1[0].page1[0].Sig[0]", "/Sig", 0, null, null, [], 0, "form1[0].page1[0].Sig[0]", 4, true])" "\n";
  EXPECT_EQ(listed.output, want);

  // The actions as MuPDF shows them; buttons whose URL is no web or mail
  // address get no action and the click mark.
  auto show = [&](const std::string& path) {
    return run("mutool show " + shell_quote(w.out.string()) + " trailer/Root/AcroForm/Fields/" + path).output;
  };
  // (mutool counts array elements from 1.)
  EXPECT_EQ(show("5/AA/F/JS"), "(AFDate_FormatEx\\(\"mm/dd/yyyy\"\\);)\n");
  EXPECT_EQ(show("5/AA/K/JS"), "(AFDate_KeystrokeEx\\(\"mm/dd/yyyy\"\\);)\n");
  EXPECT_NE(show("6/A").find("/S /ResetForm"), std::string::npos);
  EXPECT_NE(show("7/A").find("/N /Print"), std::string::npos);
  EXPECT_NE(show("8/A").find("/N /SaveAs"), std::string::npos);
  EXPECT_NE(show("9/A").find("/URI (https://example.org/)"), std::string::npos);
  // Positions 10 and 11 are the buttons with the javascript: and file: addresses.
  for (const char* b : {"10", "11"}) {
    const std::string button = show(b);
    // The space after /A keeps the search from matching longer keys such as /AP or /AA.
    EXPECT_EQ(button.find("/A "), std::string::npos) << button;
    EXPECT_NE(button.find("/VNXfaClick true"), std::string::npos) << button;
  }
  // Signature parents: form1[0] at the top over page1[0] over Sig[0].
  EXPECT_EQ(show("12/T"), "(form1[0])\n");
  EXPECT_EQ(show("12/Kids/1/T"), "(page1[0])\n");
  EXPECT_EQ(show("12/Kids/1/Kids/1/T"), "(Sig[0])\n");
  // The mark on this node tells that the tool made it. The test that writes twice looks for the
  // same key to find the signature's tree.
  EXPECT_EQ(show("12/Kids/1/VNXfaNode"), "true\n");
}

// The second run starts from the tool's own output with a value and an appearance added to the
// signature, so it has to recognise what it wrote before and not add to it.
TEST(XfaWriteFormTool, WritingTwiceKeepsGroupsAndSignatures) {
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  json form = sample_form();
  // The signature goes on the second page, index 1, with a dotted som that makes a tree of three
  // levels.
  form["pages"][1]["items"].push_back(widget("signature", "Sig", 10, 200, {{"som", "form1[0].page1[0].Sig[0]"}}));
  Written w;
  write_sample(w, form);
  ASSERT_EQ(w.result.status, 0) << w.result.output;
  // "Sign" the field between the two runs, as a signer would.
  const auto signed_pdf = (w.dir.path() / "signed.pdf").string();
  const auto py = (w.dir.path() / "sign.py").string();
  // Fields[-1] is the tree's root form1[0], and its first kid's first kid is Sig[0]. This relies
  // on the signature being the last entry in Fields.
  write_file(py,
             "import pikepdf,sys\np=pikepdf.open(sys.argv[1])\n"
             "sig=p.Root.AcroForm.Fields[-1].Kids[0].Kids[0]\n"
             "sig.V=p.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Sig,Contents=pikepdf.String(b'\\x01\\x02')))\n"
             "sig.AP=pikepdf.Dictionary(N=p.make_stream(b'0 0 1 rg 0 0 10 10 re f'))\n"
             "p.save(sys.argv[2])\n");
  ASSERT_EQ(run("/usr/bin/python3 " + shell_quote(py) + " " + shell_quote(w.out.string()) + " " + shell_quote(signed_pdf)).status, 0);
  // The same description that write_sample saved is used again, so a difference in the result
  // comes from the input PDF alone.
  const auto form_path = (w.dir.path() / "form.json").string();
  const auto again = (w.dir.path() / "again.pdf").string();
  const auto second = run(shell_quote(tool) + " write-form " + shell_quote(signed_pdf) + " " + shell_quote(form_path) + " " +
                          shell_quote(again));
  ASSERT_EQ(second.status, 0) << second.output;
  const auto check = (w.dir.path() / "check.py").string();
  // Looks only at top-level fields that have both kids and the tool's mark, then takes the same
  // path down to the signature as the signing script.
  write_file(check,
             "import pikepdf,sys\np=pikepdf.open(sys.argv[1])\n"
             "oc=p.Root.OCProperties\nprint(len(oc.OCGs), len(oc.D.AS))\n"
             "sigs=[f for f in p.Root.AcroForm.Fields if '/Kids' in f and '/VNXfaNode' in f]\n"
             "s=sigs[-1].Kids[0].Kids[0]\n"
             "print(bytes(s.V.Contents).hex(), s.AP.N.read_bytes().decode(), int(s.Ff))\n"
             "print(len(p.pages))\n");
  const auto seen = run("/usr/bin/python3 " + shell_quote(check) + " " + shell_quote(again));
  ASSERT_EQ(seen.status, 0) << seen.output;
  // Two groups still, AS for View and Print once each; the signature's
  // value and look kept, and the field read-only.
  EXPECT_EQ(seen.output, "2 2\n0102 0 0 1 rg 0 0 10 10 re f 1\n2\n");
}

// Covers four outcomes: two touching runs with one target become one link, a mail address is
// accepted, an unsuitable scheme is not, and neither is an address that is too long.
TEST(XfaWriteFormTool, LinksAsPikepdfFindsThem) {
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  // A link is a text run with one more key, so it is placed and measured like other text.
  auto link = [](std::string text, double x, double baseline, std::string target) {
    json run = text_run(std::move(text), x, baseline);
    run["link"] = std::move(target);
    return run;
  };
  json page = {{"width", 612}, {"height", 792}};
  // "Total " then "Sum" on one baseline, one link; Helvetica 10: 22.23 + 2.78.
  page["items"] = json::array({link("Total ", 72, 100, "https://example.org/t"), link("Sum", 72 + 25.01, 100, "https://example.org/t"),
                               link("ftp", 72, 200, "ftp://example.org"), link("file", 72, 220, "file:///etc/passwd"),
                               link("long", 72, 240, "https://e.org/" + std::string(2035, 'a')),
                               {{"kind", "ViewLimited"}, {"screen", 1}, {"print", 0}, {"item", link("mail", 72, 300, "mailto:a@b.org")}}});
  Written w;
  write_sample(w, {{"pages", {page}}});
  ASSERT_EQ(w.result.status, 0) << w.result.output;
  // Three links are left as text, ftp, file and long, but the warning is expected once.
  EXPECT_EQ(json::parse(w.result.output)["warnings"],
            json({"a link in the form's text was left as plain text: Varnosta makes links only of web (http, https) and email "
                  "(mailto) addresses"}));
  const auto py = (w.dir.path() / "links.py").string();
  write_file(py,
             "import pikepdf,sys,json\np=pikepdf.open(sys.argv[1])\n"
             "print(json.dumps([[str(a.Subtype),[round(float(x),3) for x in a.Rect],str(a.A.URI),int(a.F)] "
             "for a in p.pages[0].Annots]))\n");
  const auto seen = run("/usr/bin/python3 " + shell_quote(py) + " " + shell_quote(w.out.string()));
  ASSERT_EQ(seen.status, 0) << seen.output;
  // Sum ends at 97.01 + 20.56 (S 667, u 556, m 833); mail is 18.33 wide.
  EXPECT_EQ(json::parse(seen.output),
            json::parse(R"([["/Link", [72.0, 690.0, 117.57, 700.0], "https://example.org/t", 4],)"
                        R"( ["/Link", [72.0, 490.0, 90.33, 500.0], "mailto:a@b.org", 0]])"));
}

// Pictures travel inside the form's JSON, which cannot hold raw bytes, so they are sent as base64
// text.
std::string file_base64(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return base::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// One row of `pdfimages -list`.
struct Listed {
  int page = 0, num = 0;
  std::string type, colour;
  int width = 0, height = 0, bpc = 0;
  std::string encoding;
  int object = 0;
};

std::vector<Listed> list_images(const std::filesystem::path& pdf) {
  std::istringstream lines(run("pdfimages -list " + shell_quote(pdf.string())).output);
  std::vector<Listed> out;
  std::string line;
  // The first two lines are the column headings and the rule below them.
  for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    Listed l;
    int comp = 0;
    std::string interp;
    // The order follows the columns of the listing. comp and interp are read only to get past
    // them, and a line that does not fit the pattern is dropped, which callers notice by the
    // number of rows.
    if (f >> l.page >> l.num >> l.type >> l.width >> l.height >> l.colour >> comp >> l.bpc >> l.encoding >> interp >>
        l.object) {
      out.push_back(l);
    }
  }
  return out;
}

// Every kind of picture on page 1; the PNG with a clear pixel again on pages
// 2 and 3; on page 2 a red square with a clear centre, 200 pt wide; and a
// PDF given as a picture, which is left out.
TEST(XfaWriteFormTool, PicturesAsPdfimagesAndRenderersSeeThem) {
  // One listing is used for several checks: its row numbers are also the numbers in the names of
  // the files pdfimages extracts, so the order in which pictures are drawn must stay as it is.
  for (const char* p : {"pdfimages", "pdftoppm", "mutool", "convert", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import PIL, numpy'").status == 0, "python3-pil and numpy");
  ASSERT_TRUE(std::filesystem::exists(render_tool));
  base_testing::TempDir pictures;
  // The script writes its test pictures into this directory. They are kept apart from the form's
  // files because the results are compared with them later.
  const auto made = run("/usr/bin/python3 " + shell_quote(tests_dir + "/xfa_pictures.py") + " make " +
                        shell_quote(pictures.path().string()));
  ASSERT_EQ(made.status, 0) << made.output;
  // The name defaults to the file name and is what the tool uses in its warnings, which is why
  // doc.pdf is passed as "doc" below.
  auto image = [&](const std::string& file, double x, double y, double w, double h, std::string name = "") {
    return json{{"kind", "Image"}, {"name", name.empty() ? file : name}, {"x", x}, {"y", y}, {"w", w}, {"h", h},
                {"data", file_base64(pictures.path() / file)}};
  };
  const std::string kinds[] = {"rgb.jpg", "gray.jpg", "cmyk.jpg", "opaque.png", "clear.png",
                               "wide.png", "gray.gif", "rgb.tif", "rgb.bmp"};
  json page1 = {{"width", 612}, {"height", 792}, {"items", json::array()}};
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    // Three to a row, in cells of 70 x 60 that keep pictures of 64 x 48 apart. Picture 4, for
    // example, stands at x = 20 + 70 = 90 and y = 20 + 60 = 80.
    page1["items"].push_back(image(kinds[i], 20 + 70.0 * (i % 3), 20 + 60.0 * (i / 3), 64, 48));
  }
  page1["items"].push_back(image("doc.pdf", 20, 300, 64, 48, "doc"));
  json page2 = {{"width", 400}, {"height", 400}};
  page2["items"] = json::array({image("clear.png", 10, 10, 64, 48), image("square.png", 100, 100, 200, 200)});
  json page3 = {{"width", 200}, {"height", 200}};
  page3["items"] = json::array({fill(0, 0, 10, 10, {0, 0, 1}), image("clear.png", 10, 10, 64, 48)});
  Written w;
  write_sample(w, {{"pages", {page1, page2, page3}}});
  ASSERT_EQ(w.result.status, 0) << w.result.output;
  // A picture that cannot be used does not fail the run: the status is still 0, and the warning
  // names it.
  EXPECT_EQ(json::parse(w.result.output)["warnings"],
            json({"a doc image is not a JPEG, PNG, GIF, BMP or TIFF and is left out"}));
  const auto check = run("qpdf --check " + shell_quote(w.out.string()));
  EXPECT_EQ(check.status, 0) << check.output;

  // What pdfimages lists: page, type, colour, bits, encoding, in drawing
  // order; a soft mask follows its image.
  const std::vector<Listed> listed = list_images(w.out);
  struct Want {
    int page;
    const char* type;
    const char* colour;
    int width, height;
    const char* encoding;
  };
  // Rows 0 to 9 are page 1, with the mask of clear.png at row 5, so the kinds after it stand one
  // row later than in the list of files. Rows 10 to 13 are page 2 and rows 14 and 15 page 3.
  // doc.pdf has no row.
  const Want want[] = {
      {1, "image", "rgb", 64, 48, "jpeg"},   {1, "image", "gray", 64, 48, "jpeg"}, {1, "image", "cmyk", 64, 48, "jpeg"},
      {1, "image", "rgb", 64, 48, "image"},  {1, "image", "rgb", 64, 48, "image"}, {1, "smask", "gray", 64, 48, "image"},
      {1, "image", "gray", 64, 48, "image"}, {1, "image", "gray", 64, 48, "image"}, {1, "image", "rgb", 64, 48, "image"},
      {1, "image", "rgb", 64, 48, "image"},  {2, "image", "rgb", 64, 48, "image"}, {2, "smask", "gray", 64, 48, "image"},
      {2, "image", "rgb", 100, 100, "image"}, {2, "smask", "gray", 100, 100, "image"},
      {3, "image", "rgb", 64, 48, "image"},  {3, "smask", "gray", 64, 48, "image"},
  };
  // The sizes must match before the loop, which uses one index for both lists.
  ASSERT_EQ(listed.size(), std::size(want)) << run("pdfimages -list " + shell_quote(w.out.string())).output;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Listed& l = listed[i];
    EXPECT_EQ(l.page, want[i].page) << i;
    EXPECT_EQ(l.type, want[i].type) << i;
    EXPECT_EQ(l.colour, want[i].colour) << i;
    EXPECT_EQ(l.width, want[i].width) << i;
    EXPECT_EQ(l.height, want[i].height) << i;
    EXPECT_EQ(l.bpc, 8) << i;  // the 16-bit PNG too
    EXPECT_EQ(l.encoding, want[i].encoding) << i;
  }
  // The clear PNG is one object (and one mask) on its three pages.
  EXPECT_EQ(listed[4].object, listed[10].object);
  EXPECT_EQ(listed[4].object, listed[14].object);
  EXPECT_EQ(listed[5].object, listed[11].object);

  // Written again into its own output, the form finds every picture through
  // its digest: the same objects, none added.
  const auto again = (w.dir.path() / "again.pdf").string();
  // The input is the first output and the form the saved form.json, so every picture the tool
  // needs is in the file already.
  const auto second = run(shell_quote(tool) + " write-form " + shell_quote(w.out.string()) + " " +
                          shell_quote((w.dir.path() / "form.json").string()) + " " + shell_quote(again));
  ASSERT_EQ(second.status, 0) << second.output;
  const std::vector<Listed> relisted = list_images(again);
  ASSERT_EQ(relisted.size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(relisted[i].object, listed[i].object) << i;
  // Counts image streams among all objects of the file, so a second copy that no page shows would
  // be noticed as well.
  const auto count = run("/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); print(sum(1 for o in "
                         "p.objects if isinstance(o, pikepdf.Stream) and o.get('/Subtype') == '/Image'))\" " +
                         shell_quote(again));
  EXPECT_EQ(count.output, "12\n");  // ten distinct pictures, two masks

  // The JPEG files come back unchanged; the decoded ones with their pixels.
  const std::string out_prefix = (w.dir.path() / "img").string();
  ASSERT_EQ(run("pdfimages -all " + shell_quote(w.out.string()) + " " + shell_quote(out_prefix)).status, 0);
  for (int i = 0; i < 3; ++i) {
    // The number is padded to three digits as pdfimages does it, so the first file is img-000.jpg.
    // Rows 0 to 2 are the three JPEG files, in the order of kinds.
    const std::string got = fmt::format("{}-{:03}.jpg", out_prefix, i);
    EXPECT_EQ(run("cmp " + shell_quote(got) + " " + shell_quote((pictures.path() / kinds[i]).string())).status, 0)
        << kinds[i];
  }
  const std::string png_prefix = (w.dir.path() / "png").string();
  ASSERT_EQ(run("pdfimages -png " + shell_quote(w.out.string()) + " " + shell_quote(png_prefix)).status, 0);
  // The numbers are rows of the listing: 5 is left out because it is a mask, and 10 and 14 because
  // they repeat clear.png.
  const std::pair<int, const char*> decoded[] = {{3, "opaque.png"}, {4, "clear.png"}, {6, "wide.png"},
                                                 {7, "gray.gif"},   {8, "rgb.tif"},   {9, "rgb.bmp"},
                                                 {12, "square.png"}};
  for (const auto& [num, source] : decoded) {
    const auto same = run("/usr/bin/python3 " + shell_quote(tests_dir + "/xfa_pictures.py") + " same " +
                          shell_quote((pictures.path() / source).string()) + " " +
                          shell_quote(fmt::format("{}-{:03}.png", png_prefix, num)));
    // The script has to print 0 for the source and the extracted picture. The files themselves
    // cannot be compared, since pdfimages encodes a PNG of its own.
    EXPECT_EQ(same.output, "0\n") << source;
  }

  // Drawn: the square red, its clear centre and its surroundings white, in
  // all three renderers, which agree on every page.
  for (int page = 1; page <= 3; ++page) xfa_tool_testing::renderers_agree(w.out, page, w.dir.path());
  const std::array<int, 3> white{255, 255, 255}, red{255, 0, 0};
  for (const char* name : {"pp2.ppm", "mu2.ppm", "ours2.ppm"}) {
    const auto drawn = base_testing::read_ppm(w.dir.path() / name);
    ASSERT_TRUE(drawn) << name;
    // The square covers 100 to 300 both ways. (150, 150) and (290, 290) lie in its red part and
    // (200, 200) in the clear centre, while x = 98 and y = 302 are two points outside.
    EXPECT_EQ(pixel(*drawn, 150, 150), red) << name;
    EXPECT_EQ(pixel(*drawn, 290, 290), red) << name;
    EXPECT_EQ(pixel(*drawn, 200, 200), white) << name;
    EXPECT_EQ(pixel(*drawn, 98, 150), white) << name;
    EXPECT_EQ(pixel(*drawn, 150, 302), white) << name;
  }
}

// The corpus holds forms of any condition, so a refusal is accepted if it is an orderly one, and
// an output is measured against the state of its input.
TEST(HeavyXfaWriteFormTool, IntoEveryCorpusForm) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  base_testing::TempDir dir;
  json page = {{"width", 612}, {"height", 792}};
  page["items"] = json::array({text_run("Total", 72, 100), fill(10, 10, 20, 20, {1, 0, 0}),
                               widget("text", "name", 10, 200, {{"value", "Ann"}})});
  const auto form_path = (dir.path() / "form.json").string();
  write_file(form_path, json({{"pages", {page}}}).dump());
  const auto perms = (dir.path() / "perms.py").string();
  // Prints one word either way, so the same script tells whether the input had usage rights and
  // whether the output still has them.
  write_file(perms,
             "import pikepdf,sys\np=pikepdf.open(sys.argv[1])\n"
             "print('UR3' if '/Perms' in p.Root and '/UR3' in p.Root.Perms else 'none')\n");
  const std::filesystem::path folder = std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus" / "xfa";
  std::size_t written = 0, rights = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".pdf") continue;
    const std::string in = entry.path().string();
    const std::string out = (dir.path() / "out.pdf").string();
    // The name is used for every input, so the old output must go first. Otherwise the check that
    // a refusal leaves no file would find the one from the input before.
    std::filesystem::remove(out);
    const auto result = run(shell_quote(tool) + " write-form " + shell_quote(in) + " " + shell_quote(form_path) + " " +
                            shell_quote(out), 300);
    if (result.status != 0) {
      // Only a file the object layer cannot open or write into is refused.
      EXPECT_EQ(result.status, 2) << in << "\n" << result.output;
      EXPECT_FALSE(std::filesystem::exists(out)) << in;
      continue;
    }
    ++written;
    const int before = run("qpdf --check " + shell_quote(in)).status;
    const int after = run("qpdf --check " + shell_quote(out)).status;
    // qpdf exits with 3 when it has warnings only. A worse status is accepted just when the input
    // had the same, so errors the file came with are not held against the tool.
    EXPECT_TRUE(after == 0 || after == 3 || after == before) << in << ": qpdf --check " << before << " then " << after;
    const bool had_rights = run("/usr/bin/python3 " + shell_quote(perms) + " " + shell_quote(in)).output == "UR3\n";
    const json summary = json::parse(result.output);
    // The summary has to agree with the input both ways: rights reported as removed where there
    // were some, and not where there were none.
    EXPECT_EQ(summary["usage_rights_removed"].get<bool>(), had_rights) << in;
    if (had_rights) {
      ++rights;
      EXPECT_EQ(run("/usr/bin/python3 " + shell_quote(perms) + " " + shell_quote(out)).output, "none\n") << in;
    }
  }
  // These minimums keep the test from passing with an empty folder, or with forms of which none
  // had usage rights to remove.
  EXPECT_GE(written, 20u);
  EXPECT_GE(rights, 1u);
}

// A one-page form with text, a fill, a text field and a picture written into
// every clean corpus file (qpdf checks it without complaint and opens it
// without a password): each is written, its output checked clean by qpdf
// with the form's one page and the picture on it.
TEST(HeavyXfaWriteFormTool, IntoEveryCleanCorpusFile) {
  // The form is built once and only read afterwards. Four threads share the list of files, note
  // what went wrong for each, and the main thread reports it after they have ended.
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import PIL, numpy'").status == 0, "python3-pil and numpy");
  base_testing::TempDir dir;
  ASSERT_EQ(run("/usr/bin/python3 " + shell_quote(tests_dir + "/xfa_pictures.py") + " make " +
                shell_quote(dir.path().string())).status, 0);
  json page = {{"width", 612}, {"height", 792}};
  // The picture is the 64 x 48 clear.png, and that size is how it is recognised on the output
  // page.
  page["items"] = json::array({text_run("Total", 72, 100), fill(10, 10, 20, 20, {1, 0, 0}),
                               widget("text", "name", 10, 200, {{"value", "Ann"}}),
                               {{"kind", "Image"}, {"name", "seal"}, {"x", 300}, {"y", 300}, {"w", 64}, {"h", 48},
                                {"data", file_base64(dir.path() / "clear.png")}}});
  const auto form_path = (dir.path() / "form.json").string();
  write_file(form_path, json({{"pages", {page}}}).dump());

  std::vector<base_testing::CorpusFile> files;
  for (const base_testing::CorpusFile& f : base_testing::corpus_files()) {
    if (f.clean() && !f.needs_password && f.is_pdf()) files.push_back(f);
  }
  // A corpus that was only partly fetched, or a filter that drops too much, fails here and does
  // not pass with little tested.
  ASSERT_GE(files.size(), 700u);
  struct Outcome {
    std::string problem;  // empty when all is well
  };
  // Sized before the threads start, so it never moves while they write. Each index is handed to
  // one worker only, which is why the entries need no lock.
  std::vector<Outcome> outcomes(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&](int worker) {
    // Each worker has an output file of its own, so no two of them write to the same path.
    const std::string out = (dir.path() / ("out" + std::to_string(worker) + ".pdf")).string();
    // next++ is atomic and gives each index out once. With four workers the first take 0, 1, 2 and
    // 3 in some order, and whoever is done takes the next. The step also runs after the continue
    // below, so a refused file does not stop a worker.
    for (std::size_t i = next++; i < files.size(); i = next++) {
      std::filesystem::remove(out);
      const std::string in = base_testing::corpus_path(files[i]).string();
      const auto result = run(shell_quote(tool) + " write-form " + shell_quote(in) + " " + shell_quote(form_path) +
                              " " + shell_quote(out), 300);
      std::string& problem = outcomes[i].problem;
      if (result.status != 0) {
        problem = "write-form exit " + std::to_string(result.status) + ": " + result.output;
        continue;
      }
      const auto check = run("qpdf --check " + shell_quote(out), 300);
      // qpdf's page listing, not pdfimages: poppler walks the file's own
      // field tree, and some corpus files hold trees that double at each
      // level, which it does not finish.
      const auto pages = run("qpdf --json --json-key=pages " + shell_quote(out), 300);
      // The last argument turns exceptions off, and bad JSON gives a discarded value instead. An
      // exception that left a thread would end the whole test program.
      const json listed = json::parse(pages.output, nullptr, false);
      if (check.status != 0) {
        problem = "qpdf --check " + std::to_string(check.status) + ": " + check.output.substr(0, 400);
      } else if (listed.is_discarded() || !listed.contains("pages") || listed["pages"].size() != 1) {
        problem = "pages: " + pages.output.substr(0, 400);
      } else {
        bool seal = false;
        // A page without an images entry counts as having none, so it ends as a missing picture in
        // the report.
        for (const json& shown : listed["pages"][0].value("images", json::array())) {
          seal = seal || (shown.value("width", 0) == 64 && shown.value("height", 0) == 48);
        }
        if (!seal) problem = "no picture on the page: " + pages.output.substr(0, 400);
      }
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) workers.emplace_back(work, w);
  // The outcomes may be read only after all workers have ended.
  for (std::thread& t : workers) t.join();
  // Known: the object layer does not open this file, whose encryption
  // dictionary gives a key length qpdf overlooks.
  const std::string refused = "qpdf/qpdf/qtest/qpdf/bad-encryption-length.pdf";
  std::size_t written = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].path == refused) {
      // The prefix is the one the worker puts before a refusal. If the tool came to accept this
      // file, the problem would be empty and this line would fail, so the exception cannot outlive
      // its cause.
      EXPECT_TRUE(outcomes[i].problem.starts_with("write-form exit 2: ")) << refused << ": " << outcomes[i].problem;
    } else if (outcomes[i].problem.empty()) {
      ++written;
    } else {
      ADD_FAILURE() << files[i].path << ": " << outcomes[i].problem;
    }
  }
  std::printf("write-form into %zu clean corpus files: %zu written and clean\n", files.size(), written);
}

// The first part checks what is removed from a file with usage rights. The second goes through
// descriptions the tool must refuse, each with its exact message.
TEST(XfaWriteFormTool, UsageRightsAndRefusals) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE(have_pikepdf(), "pikepdf");
  {
    Written w;
    // The blank file gets two permission entries, UR3 and DocMDP, so that removing one can be told
    // from dropping the whole Perms dictionary.
    write_sample(w, sample_form(),
                 "p.Root.Perms=pikepdf.Dictionary(UR3=p.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Sig)),"
                 "DocMDP=p.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Sig)))\n");
    ASSERT_EQ(w.result.status, 0) << w.result.output;
    const json summary = json::parse(w.result.output);
    EXPECT_EQ(summary["usage_rights_removed"], true);
    // Only the last warning is compared, so others may come before it.
    EXPECT_EQ(summary["warnings"].back(),
              "the form's usage rights were removed: laying it out voids them, and a form with void usage rights can "
              "open with every field locked");
    const auto keys = run("/usr/bin/python3 -c \"import pikepdf,sys; print(sorted(pikepdf.open(sys.argv[1]).Root.Perms.keys()))\" " +
                          shell_quote(w.out.string()));
    EXPECT_EQ(keys.output, "['/DocMDP']\n");
  }
  struct Refusal {
    json form;
    std::string message;
  };
  const Refusal refusals[] = {
      {{{"pages", json::array()}}, "the template laid out to no pages\n"},
      {{{"pages", {{{"items", {{{"kind", "Ellipse"}}}}}}}},
       "the form description could not be read: unknown item kind Ellipse\n"},
  };
  // Copied into a vector because the loops below add one case for each number.
  std::vector<Refusal> all(std::begin(refusals), std::end(refusals));
  // A number no whole-number key can take, in a flag and in a length.
  for (const char* n : {"0.5", "-1", "256", "1e300", "18446744073709551616", "-9223372036854775808"}) {
    all.push_back({json::parse(std::string(R"({"pages":[{"items":[{"kind":"Line","x1":0,"y1":0,"x2":9,"y2":9,"dashed":)") +
                               n + "}]}]}"),
                   "the form description could not be read: dashed is not a whole number it can take\n"});
  }
  // 256 is not in this list, as only the flag is expected to refuse it.
  for (const char* n : {"0.5", "-1", "1e300", "18446744073709551616"}) {
    all.push_back({json::parse(std::string(R"({"pages":[{"items":[{"kind":"Widget","x":0,"y":0,"w":9,"h":9,"max_length":)") +
                               n + "}]}]}"),
                   "the form description could not be read: max_length is not a whole number it can take\n"});
  }
  // Each case has a fresh directory, so an out.pdf found there could come only from the run just
  // made.
  for (const Refusal& r : all) {
    Written w;
    write_sample(w, r.form);
    EXPECT_EQ(w.result.status, 2) << r.form.dump();
    EXPECT_EQ(w.result.output, r.message) << r.form.dump();
    EXPECT_FALSE(std::filesystem::exists(w.out)) << r.message;
  }
}

}  // namespace
