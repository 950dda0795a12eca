// The authoring commands judged by outside tools: fill and clear beside
// pdftk, created fields as pdftk, qpdf and poppler read them, deleting and
// copying fields as qpdf's form listing shows them, and document scripts,
// tab order and button pictures as pikepdf reads them back.
#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-forms";
// Draws nothing here: psnr() below calls its psnr command to compare two page images that other
// tools have drawn.
const std::string render_tool = std::string(TOLVANESK_BIN_DIR) + "/tovrin-render";
const fs::path scripts = fs::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-forms/tests";

// Quotes a path as one shell word, so the commands below can be built by joining strings with
// spaces.
std::string q(const fs::path& path) { return shell_quote(path.string()); }

// The args go to the shell as they stand, so the caller quotes each path in them. A script that
// fails is recorded as a test failure, but its output is still returned and the caller goes on
// with it.
std::string python_file(const std::string& script, const std::string& args) {
  const auto r = run_command("/usr/bin/python3 " + q(scripts / script) + " " + args, 120);
  EXPECT_EQ(r.status, 0) << script << ": " << r.output;
  return r.output;
}

// Runs a short pikepdf program; its output.
std::string pikepdf(const std::string& program, const fs::path& file) {
  // The program follows the import line, and with -c the file arrives as sys.argv[1].
  const auto r = run_command("/usr/bin/python3 -c " + shell_quote("import pikepdf, sys\n" + program) + " " + q(file), 120);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

// The output pointer decides who judges the exit status. Without one, a status other than 0 is a
// failure here; with one, the caller has to check the returned status itself, which is how the
// refusals expecting status 2 are tested. The string is replaced on each call, so one variable can
// serve several commands.
int varnosta_forms(const std::string& args, std::string* output = nullptr) {
  const auto r = run_command(tool + " " + args, 300);
  if (output != nullptr) *output = r.output;
  else EXPECT_EQ(r.status, 0) << args << ": " << r.output;
  return r.status;
}

using Record = std::map<std::string, std::string>;

// The records of pdftk dump_data_fields_utf8, by FieldName.
std::map<std::string, Record> pdftk_records(const fs::path& file) {
  // pdftk prints one "Key: value" line per entry and "---" between records. "FieldName: first" is
  // cut at the colon into the key FieldName and the value first. A line without a colon and a
  // space, such as the separator itself, adds nothing.
  const auto r = run_command("pdftk " + q(file) + " dump_data_fields_utf8", 120);
  EXPECT_EQ(r.status, 0) << r.output;
  std::map<std::string, Record> out;
  std::istringstream lines(r.output);
  std::string line;
  Record record;
  // Stores the record read so far and starts the next one. The "---" before the first record finds
  // it empty and stores nothing. Two records with the same FieldName leave the later one.
  auto finish = [&] {
    if (record.contains("FieldName")) out[record["FieldName"]] = record;
    record.clear();
  };
  while (std::getline(lines, line)) {
    if (line == "---") finish();
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    // A key that repeats within one record gathers its values with a bar between them: the two
    // lines FieldStateOption: a and FieldStateOption: b become "a|b".
    if (record.contains(key)) record[key] += "|" + line.substr(colon + 2);
    else record[key] = line.substr(colon + 2);
  }
  // No separator follows the last record, so without this call the last field would be lost.
  finish();
  return out;
}

// The form as qpdf lists it, with one entry in "fields" for each widget, so a field placed on
// three pages appears three times under the same fullname. Parsing is told not to throw: output
// that isn't JSON, or has no acroform key, gives an empty object.
nlohmann::json acroform_of(const fs::path& file) {
  const auto r = run_command("qpdf --json --json-key=acroform " + q(file), 120);
  EXPECT_EQ(r.status, 0) << r.output;
  const nlohmann::json parsed = nlohmann::json::parse(r.output, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("acroform")) return nlohmann::json::object();
  return parsed["acroform"];
}

// qpdf exits with 0 only when it has neither errors nor warnings, so a file it merely warns about
// fails too. The test carries on after a failure.
void expect_qpdf_clean(const fs::path& file) {
  const auto check = run_command("qpdf --check " + q(file), 120);
  EXPECT_EQ(check.status, 0) << file << "\n" << check.output;
}

// Two equal images have an infinite ratio, printed as a word with no digits, so that is looked for
// first and becomes 1000, far above the 30 the tests ask for. Otherwise the number is read from
// the first digit on, and output without a digit gives 0, which fails those tests.
double psnr(const fs::path& a, const fs::path& b) {
  const auto r = run_command(render_tool + " psnr " + q(a) + " " + q(b), 60);
  EXPECT_EQ(r.status, 0) << r.output;
  if (r.output.find("inf") != std::string::npos) return 1000;
  const std::size_t at = r.output.find_first_of("0123456789");
  return at == std::string::npos ? 0 : std::strtod(r.output.c_str() + at, nullptr);
}

// The programs are asked for as one set, so a test that draws no page, such as fill and clear,
// needs pdftoppm and mutool as well. The Python modules are checked by importing them, since
// having python3 doesn't mean having them.
void require_peers() {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf, reportlab'", 30).status == 0,
                    "Debian's python3-pikepdf and python3-reportlab");
}

// --- pdf.js, the front end's reader -----------------------------------------------------------

const fs::path web_dir = fs::path(TOLVANESK_SOURCE_DIR) / "web";

// Kept apart from require_peers() and called midway through a test, after the checks that can do
// without pdf.js.
void require_pdfjs() {
  TOLVANESK_REQUIRE(fs::exists(web_dir / "node_modules/pdfjs-dist/legacy/build/pdf.mjs") &&
                        fs::exists(web_dir / "node_modules/.bin/node"),
                    "pdfjs-dist and node in " << (web_dir / "node_modules").string() << " (npm ci in web/)");
}

struct PdfjsWidget {
  // Counted from 1, like the page numbers the tool takes.
  int page = 0;
  std::string name;
  // The field type by its PDF name, such as Tx or Btn, not the word pdftk uses.
  std::string type;
  // Left, bottom, right and top in points, with y growing upwards.
  std::vector<double> rect;
};

// The widgets page.getAnnotations() lists, page by page in its order.
std::vector<PdfjsWidget> pdfjs_widgets(const fs::path& file) {
  // The output is parsed as JSON, so node's error stream is passed on to the test's own instead of
  // being read along with it.
  const auto r = run_command(q(web_dir / "node_modules/.bin/node") + " " + q(scripts / "pdfjs_annotations.mjs") + " " +
                                 q(web_dir / "node_modules/pdfjs-dist") + " " + q(file),
                             120, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.status, 0) << r.output;
  const nlohmann::json parsed = nlohmann::json::parse(r.output, nullptr, false);
  EXPECT_TRUE(parsed.is_array()) << r.output;
  std::vector<PdfjsWidget> out;
  // The failure is already recorded above; the empty list keeps the loop from walking something
  // that isn't an array.
  if (!parsed.is_array()) return out;
  // A missing key or a value of another type makes at() or get() throw, which ends the test as
  // failed.
  for (const auto& a : parsed) {
    out.push_back({a.at("page").get<int>(), a.at("fieldName").get<std::string>(), a.at("fieldType").get<std::string>(),
                   a.at("rect").get<std::vector<double>>()});
  }
  return out;
}

// --- Drawn pages ------------------------------------------------------------------------------

struct Pixmap {
  std::size_t width = 0;
  std::size_t height = 0;
  // Three bytes a pixel, row after row from the top with no padding. It stays empty when the file
  // could not be read as expected.
  std::string rgb;
};

// A binary PPM as pdftoppm writes it.
Pixmap read_ppm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // In one block: a character at a time costs seconds per page here.
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string data = std::move(whole).str();
  Pixmap out;
  std::size_t at = 0;
  // Takes the next word of the header and leaves the position just behind it. At the end of the
  // data it returns an empty string, so a missing file fails the "P6" comparison and gives an
  // empty Pixmap.
  auto token = [&] {
    // Loops because a comment can be followed by more white space or by another comment before the
    // next word begins.
    for (;;) {
      while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
      if (at < data.size() && data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
        continue;
      }
      break;
    }
    const std::size_t from = at;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    return data.substr(from, at - from);
  };
  if (token() != "P6") return out;
  out.width = std::stoul(token());
  out.height = std::stoul(token());
  if (token() != "255") return {};
  // Exactly one white space byte separates the 255 from the pixels. Skipping more, as token()
  // does, would eat pixels whose bytes happen to equal a space or a line break.
  ++at;
  // The rest must be exactly the pixels: a 100 by 50 image needs 15000 bytes. A file that was cut
  // short, or has anything after the image, is turned down, so later code can index rgb by width
  // and height.
  if (data.size() - at != out.width * out.height * 3) return {};
  out.rgb = data.substr(at);
  return out;
}

// Counts of pixels, not of differing colour bytes.
struct PixelChanges {
  std::size_t inside = 0;
  std::size_t outside = 0;
};

// The pixels that differ between two drawings of a page, inside and outside
// a rectangle given in points (72 dpi drawings, the page's height in points
// to turn y downwards), the rectangle grown by a pixel for the edges' blend.
PixelChanges changes_by_rect(const Pixmap& a, const Pixmap& b, const std::array<double, 4>& rect) {
  PixelChanges out;
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  // The loops index both images by the size of the first, so unequal sizes return zero counts
  // after the failures above. Two images that could not be read are equal and empty and count zero
  // as well; the caller's lower limit on the inside count catches that.
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return out;
  const double top = static_cast<double>(a.height);
  for (std::size_t y = 0; y < a.height; ++y) {
    for (std::size_t x = 0; x < a.width; ++x) {
      const std::size_t at = (y * a.width + x) * 3;
      if (a.rgb.compare(at, 3, b.rgb, at, 3) == 0) continue;
      const double px = static_cast<double>(x);
      // Rows count down from the top while PDF's y counts up from the bottom. In a drawing 842
      // pixels high, row 442 is at y 400.
      const double py = top - static_cast<double>(y);
      // For the rectangle 300 300 400 400 this takes x from 299 to 401 and, in a drawing 842
      // pixels high, rows 441 to 543: 103 pixels each way instead of 101.
      const bool in = px >= rect[0] - 1 && px <= rect[2] + 1 && py >= rect[1] - 1 && py <= rect[3] + 1;
      ++(in ? out.inside : out.outside);
    }
  }
  return out;
}

// A three-page reportlab document with a text field on page 1 and one
// read-only text field holding a value.
fs::path three_page_form(const fs::path& dir) {
  // The name is fixed, so a second call with the same directory overwrites the first form.
  const fs::path out = dir / "three.pdf";
  // The tests depend on these details: three pages, so that page 4 can be refused; an empty field
  // called first, which gets filled, copied, deleted and given a script; and fixed, created after
  // it on the same page, which is read-only and is later moved ahead of it.
  const std::string program =
      "import sys\nfrom reportlab.pdfgen import canvas\nfrom reportlab.pdfbase import pdfform\n"
      "c = canvas.Canvas(sys.argv[1])\n"
      "c.acroForm.textfield(name='first', x=50, y=700, width=200, height=20)\n"
      "c.acroForm.textfield(name='fixed', value='kept', x=50, y=650, width=200, height=20, fieldFlags='readOnly')\n"
      "c.showPage()\nc.drawString(50, 750, 'two')\nc.showPage()\nc.drawString(50, 750, 'three')\nc.showPage()\n"
      "c.save()\n";
  const auto r = run_command("/usr/bin/python3 -c " + shell_quote(program) + " " + q(out), 120);
  EXPECT_EQ(r.status, 0) << r.output;
  return out;
}

// --- Fill and clear ---------------------------------------------------------------------------

void fill_then_clear(const fs::path& in) {
  // Fills the form twice from one set of values, pdftk taking the XFDF in one run and our tool
  // taking one field per run, then compares what pdftk reads from both results. Afterwards our
  // filled file is cleared and each field checked. The trace names the input, since several forms
  // go through here.
  SCOPED_TRACE(in.string());
  base_testing::TempDir dir("forms-fill-clear");
  const fs::path xfdf = dir.path() / "v.xfdf";
  std::vector<std::pair<std::string, std::string>> values;
  std::istringstream lines(python_file("fill_values.py", q(in) + " " + q(xfdf)));
  for (std::string line; std::getline(lines, line);) {
    // Each line is a field name, a tab and the value as JSON for the fill command. The cut is at
    // the first tab; a line without one is skipped.
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) values.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  // Without values the comparison below would pass having compared nothing. A failed ASSERT leaves
  // just this function, so the caller still goes on to its next form.
  ASSERT_FALSE(values.empty());
  // pdftk fills read-only fields too; we refuse them by name.
  const auto original = pdftk_records(in);
  // Read-only is the lowest bit of a field's flags, so an odd number means read-only: 4097 is,
  // 4096 is not. A field pdftk doesn't list, or lists without flags, counts as writable.
  const auto read_only = [&](const std::string& name) {
    const auto found = original.find(name);
    return found != original.end() && found->second.contains("FieldFlags") &&
           (std::stoul(found->second.at("FieldFlags")) & 1) != 0;
  };
  // The newest file that was written successfully. Each fill reads it, so the values add up in one
  // document. If the second of three values is refused, the third fill reads fill-0.pdf and writes
  // fill-2.pdf.
  fs::path current = in;
  std::set<std::string> refused;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const fs::path value = dir.path() / fmt::format("value-{}.json", i);
    std::ofstream(value) << values[i].second;
    const fs::path next = dir.path() / fmt::format("fill-{}.pdf", i);
    std::string output;
    const int status = varnosta_forms("fill " + q(current) + " " + shell_quote(values[i].first) + " " + q(value) +
                                          " " + q(next),
                                      &output);
    // A refusal has three signs: exit status 2, the sentence naming the field, and no file at the
    // output path. The name is remembered because pdftk's copy does hold the new value, and
    // comparing the two would fail.
    if (read_only(values[i].first)) {
      EXPECT_EQ(status, 2);
      EXPECT_EQ(output, values[i].first + " is read-only\n");
      EXPECT_FALSE(fs::exists(next));
      refused.insert(values[i].first);
      continue;
    }
    EXPECT_EQ(status, 0) << values[i].first << " " << values[i].second << ": " << output;
    if (status == 0) current = next;
  }
  const fs::path ref = dir.path() / "ref.pdf";
  const auto filled_ref = run_command("pdftk " + q(in) + " fill_form " + q(xfdf) + " output " + q(ref), 120);
  // Everything after this reads pdftk's file, so there is no point in going on without it.
  ASSERT_EQ(filled_ref.status, 0) << filled_ref.output;
  const auto ours = pdftk_records(current);
  const auto theirs = pdftk_records(ref);
  for (const auto& [name, json] : values) {
    if (refused.contains(name)) continue;
    ASSERT_TRUE(ours.contains(name) && theirs.contains(name)) << name;
    // A field without a FieldValue line counts as empty, so it agrees with one whose value is an
    // empty string.
    const auto value = [](const Record& r) { return r.contains("FieldValue") ? r.at("FieldValue") : ""; };
    EXPECT_EQ(value(ours.at(name)), value(theirs.at(name))) << name;
  }
  expect_qpdf_clean(current);

  const fs::path cleared = dir.path() / "cleared.pdf";
  varnosta_forms("clear " + q(current) + " " + q(cleared));
  expect_qpdf_clean(cleared);
  const auto before = pdftk_records(in);
  // What a cleared field may hold depends on its flags, which are read from the cleared file
  // itself.
  for (const auto& [name, record] : pdftk_records(cleared)) {
    const std::string value = record.contains("FieldValue") ? record.at("FieldValue") : "";
    const std::string flags = record.contains("FieldFlags") ? record.at("FieldFlags") : "0";
    // Clearing leaves read-only fields alone. The fills above refused them too, so their value
    // must still be the one in the very first input.
    if ((std::stoul(flags) & 1) != 0) {
      const auto old = before.find(name);
      const std::string was = old != before.end() && old->second.contains("FieldValue") ? old->second.at("FieldValue") : "";
      EXPECT_EQ(value, was) << name << " is read-only";
      continue;
    }
    // A writable field goes back to its default value if it has one. Otherwise it ends up empty,
    // or Off for check boxes and radio buttons; a field pdftk shows with no value counts as empty.
    const std::string fallback = record.contains("FieldValueDefault") ? record.at("FieldValueDefault") : "";
    EXPECT_TRUE(value == fallback || value.empty() || value == "Off") << name << ": " << value;
  }
}

TEST(FillAndClearBesidePdftk, NamedFiles) {
  TOLVANESK_REQUIRE_CORPUS();
  require_peers();
  for (const char* file : {"field-types.pdf", "form-fields-and-annotations-shared.pdf", "sample-form.pdf"}) {
    fill_then_clear(base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf" / file);
  }
}

// Needs no corpus: the three forms are made on the spot by two scripts and by three_page_form().
TEST(FillAndClearBesidePdftk, Fixtures) {
  require_peers();
  base_testing::TempDir dir("forms-fill-fixtures");
  const fs::path reportlab = dir.path() / "reportlab.pdf";
  const fs::path made = dir.path() / "pikepdf.pdf";
  python_file("reportlab_form.py", q(reportlab));
  python_file("authoring_form.py", q(made));
  fill_then_clear(reportlab);
  fill_then_clear(made);
  fill_then_clear(three_page_form(dir.path()));
}

// --- Create -----------------------------------------------------------------------------------

TEST(CreateBesidePeers, NineKindsOnPageTwo) {
  require_peers();
  base_testing::TempDir dir("forms-create");
  fs::path current = three_page_form(dir.path());
  struct Case {
    // JSON written unchanged to the file that the create command reads the kind from.
    const char* kind;
    // The name the tool picks by itself, as create is run without --name.
    const char* name;
    const char* type;
    // The field's flags as the decimal number pdftk prints; "0" also stands for a field listed
    // without flags.
    const char* flags;
  };
  // The flags are sums of the PDF field flag bits. The radio button's 49152 is 32768 for radio
  // plus 16384 for not switching off, the dropdown's 393216 is 131072 for a combo box plus 262144
  // for editable. Button and Image are both push buttons, so they share 65536.
  const Case cases[] = {
      {R"({"Text": {"multiline": true}})", "Text1", "Text", "4096"},
      {R"("Date")", "Date1", "Text", "0"},
      {R"("CheckBox")", "Check Box1", "Button", "0"},
      {R"({"RadioButton": {"export_value": "A"}})", "Group1", "Button", "49152"},
      {R"({"Dropdown": {"options": ["a", "b"], "editable": true}})", "Dropdown1", "Choice", "393216"},
      {R"({"ListBox": {"options": ["a", "b"]}})", "List Box1", "Choice", "0"},
      {R"({"Button": {"caption": "Go"}})", "Button1", "Button", "65536"},
      {R"("Image")", "Image1", "Button", "65536"},
      {R"("Signature")", "Signature1", "Signature", "0"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const fs::path kind = dir.path() / fmt::format("kind-{}.json", i);
    std::ofstream(kind) << cases[i].kind;
    const fs::path next = dir.path() / fmt::format("create-{}.pdf", i);
    // The boxes go down the page in steps of 70 and are 40 high, so they don't touch: the first
    // spans 700 to 740, the ninth 140 to 180. The check against pdf.js works out the same numbers
    // again, so the two formulas must change together.
    const double y = 700 - 70.0 * static_cast<double>(i);
    std::string output;
    const int status = varnosta_forms(fmt::format("create {} 2 50 {} 250 {} {} {}", q(current), y, y + 40, q(kind),
                                                  q(next)),
                                      &output);
    // The next create reads this one's output, so a failed step has to end the test.
    ASSERT_EQ(status, 0) << cases[i].kind << ": " << output;
    EXPECT_EQ(output, std::string(cases[i].name) + "\n");
    current = next;
  }
  expect_qpdf_clean(current);
  const auto records = pdftk_records(current);
  std::map<std::string, int> pages;
  const nlohmann::json form = acroform_of(current);
  for (const auto& field : form["fields"]) {
    // A field without a page position gets 0, and so does a name qpdf doesn't list when it is
    // looked up below. Neither equals 2, so both fail.
    pages[field.value("fullname", "")] = field.value("pageposfrom1", 0);
  }
  for (const Case& c : cases) {
    ASSERT_TRUE(records.contains(c.name)) << c.name;
    const Record& r = records.at(c.name);
    EXPECT_EQ(r.at("FieldType"), c.type) << c.name;
    EXPECT_EQ(r.contains("FieldFlags") ? r.at("FieldFlags") : "0", c.flags) << c.name;
    EXPECT_EQ(pages[c.name], 2) << c.name;
  }
  // pdftk prints one line for each option; pdftk_records() has joined them with the bar.
  EXPECT_EQ(records.at("Dropdown1").at("FieldStateOption"), "a|b");
  // Searched for rather than compared whole, as a button's list of states can also hold Off.
  EXPECT_NE(records.at("Group1").at("FieldStateOption").find("A"), std::string::npos);

  // pdf.js: the same names and types, on page 2, at the rectangles given.
  require_pdfjs();
  const std::map<std::string, std::string> pdfjs_type = {
      {"Text", "Tx"}, {"Button", "Btn"}, {"Choice", "Ch"}, {"Signature", "Sig"}};
  std::map<std::string, PdfjsWidget> shown;
  for (const PdfjsWidget& w : pdfjs_widgets(current)) {
    // Each new field has a single widget, so a name that turns up twice is an error; the map would
    // otherwise hide the first one.
    EXPECT_FALSE(shown.contains(w.name)) << w.name;
    shown[w.name] = w;
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    ASSERT_TRUE(shown.contains(c.name)) << c.name;
    const PdfjsWidget& w = shown.at(c.name);
    EXPECT_EQ(w.type, pdfjs_type.at(c.type)) << c.name;
    EXPECT_EQ(w.page, 2) << c.name;
    const double y = 700 - 70.0 * static_cast<double>(i);
    const std::vector<double> rect = {50, y, 250, y + 40};
    ASSERT_EQ(w.rect.size(), 4u) << c.name;
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(w.rect[k], rect[k], 0.01) << c.name << " " << k;
  }

  run_command("pdftoppm -r 72 -f 2 -l 2 " + q(current) + " " + q(dir.path() / "poppler"), 300);
  run_command("mutool draw -q -r 72 -o " + q(dir.path() / "mupdf.ppm") + " " + q(current) + " 2", 300);
  fs::path poppler;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    // pdftoppm adds the page number to the name it is given, padded according to the document's
    // page count, so the file is found by how its name begins. The exit status isn't looked at; a
    // drawing that failed shows up as no file found.
    if (entry.path().filename().string().rfind("poppler", 0) == 0) poppler = entry.path();
  }
  ASSERT_FALSE(poppler.empty());
  // Poppler and MuPDF must draw the new fields much alike, which tests the appearances in the file
  // rather than one renderer's own idea of them.
  EXPECT_GE(psnr(poppler, dir.path() / "mupdf.ppm"), 30.0);

  // Refusals: the text, exit 2, no OUT.
  const fs::path text_kind = dir.path() / "text.json";
  std::ofstream(text_kind) << R"("Text")";
  const fs::path refused = dir.path() / "refused.pdf";
  std::string output;
  // The document has three pages, so 4 is the first number past the end.
  EXPECT_EQ(varnosta_forms(fmt::format("create {} 4 0 0 50 50 {} {}", q(current), q(text_kind), q(refused)), &output), 2);
  EXPECT_EQ(output, "page 4 does not exist\n");
  EXPECT_EQ(varnosta_forms(fmt::format("create {} 1 0 0 50 50 {} {} --name first", q(current), q(text_kind),
                                       q(refused)),
                           &output),
            2);
  EXPECT_EQ(output, "a field named first already exists\n");
  // One check serves both refusals, since they were given the same output path.
  EXPECT_FALSE(fs::exists(refused));
}

// --- Delete and duplicate ---------------------------------------------------------------------

TEST(DeleteAndDuplicateBesidePeers, AcroformListing) {
  require_peers();
  base_testing::TempDir dir("forms-delete");
  const fs::path in = three_page_form(dir.path());
  const auto before = pdftk_records(in);

  const fs::path copied = dir.path() / "copied.pdf";
  std::string output;
  ASSERT_EQ(varnosta_forms("duplicate " + q(in) + " first 2 3 " + q(copied), &output), 0) << output;
  EXPECT_EQ(output, "copies 2\n");
  expect_qpdf_clean(copied);
  std::set<int> pages;
  const nlohmann::json copied_form = acroform_of(copied);
  for (const auto& field : copied_form["fields"]) {
    if (field.value("fullname", "") == "first") pages.insert(field.value("pageposfrom1", 0));
  }
  // The page of each widget called first: the original on page 1 and the two copies.
  EXPECT_EQ(pages, (std::set<int>{1, 2, 3}));
  // The copies are widgets of the same field and not new fields, so pdftk still counts as many
  // fields as before.
  EXPECT_EQ(pdftk_records(copied).size(), before.size());
  // The output string is passed along, so the expected status 2 is not taken for a failure inside
  // varnosta_forms().
  EXPECT_EQ(varnosta_forms("duplicate " + q(copied) + " first 2 " + q(dir.path() / "again.pdf"), &output), 2);
  EXPECT_EQ(output, "first is already on those pages\n");

  // Filled once, the value shows on every page.
  const fs::path value = dir.path() / "v.json";
  std::ofstream(value) << R"({"Text": "Everywhere"})";
  const fs::path filled = dir.path() / "filled.pdf";
  varnosta_forms("fill " + q(copied) + " first " + q(value) + " " + q(filled));
  for (int page = 1; page <= 3; ++page) {
    // The text is taken from the drawn page, so the value has to be in each widget's appearance
    // and not just in the field.
    const auto text = run_command(fmt::format("mutool draw -q -F txt -o - {} {}", q(filled), page), 120);
    EXPECT_NE(text.output.find("Everywhere"), std::string::npos) << page;
  }

  const fs::path deleted = dir.path() / "deleted.pdf";
  // Deletes from the copied file, where the field has three widgets on three pages, so that all of
  // them have to go.
  varnosta_forms("delete " + q(copied) + " first " + q(deleted));
  expect_qpdf_clean(deleted);
  const nlohmann::json deleted_form = acroform_of(deleted);
  for (const auto& field : deleted_form["fields"]) EXPECT_NE(field.value("fullname", ""), "first");
  // Looks through the Annots of the pages themselves, where a widget could stay behind after its
  // field has left the form. A widget counts if it carries the name itself or if its Parent does,
  // as with a field that has several widgets.
  EXPECT_EQ(pikepdf("p = pikepdf.open(sys.argv[1])\n"
                    "print(sum(1 for pg in p.pages for a in pg.get('/Annots', []) if str(a.get('/T', '')) == 'first'"
                    " or ('/Parent' in a and str(a.Parent.get('/T', '')) == 'first')))\n",
                    deleted),
            "0\n");
  auto after = pdftk_records(deleted);
  auto expected = before;
  // The whole records are compared, so the other field must keep its value, flags and type, not
  // just its name.
  expected.erase("first");
  EXPECT_EQ(after, expected);
}

// --- Scripts, tabs and pictures ---------------------------------------------------------------

TEST(ScriptsTabsAndImages, ReadBackWithPikepdf) {
  require_peers();
  base_testing::TempDir dir("forms-scripts");
  fs::path current = three_page_form(dir.path());
  // Runs COMMAND FILE ARGS... OUT with each word quoted, OUT the next step.
  const auto step = [&](const std::string& args) {
    // The output is named after a hash of the arguments, so each step needs different ones: "js c"
    // and "js c var_c=1;" write two files, while a repeated step would write to the path of an
    // earlier one.
    const fs::path next = dir.path() / fmt::format("step-{}.pdf", std::hash<std::string>{}(args));
    std::istringstream words(args);
    std::string command;
    words >> command;
    std::string line = command + " " + q(current);
    // The words are split at white space and quoted one by one, so a script in a step can't
    // contain a space: it would reach the tool as two arguments.
    for (std::string word; words >> word;) line += " " + shell_quote(word);
    std::string output;
    EXPECT_EQ(varnosta_forms(line + " " + q(next), &output), 0) << args << ": " << output;
    current = next;
  };
  // The scripts are added out of alphabetical order, and c is then removed by naming it without a
  // script. A PDF name tree has to be sorted, so a and b must come back in that order, with c
  // gone.
  step("js c var_c=1;");
  step("js a var_a=1;");
  step("js b var_b=1;");
  step("js c");
  // Names is a flat array of name, action, name, action, which is why the program walks it in
  // steps of two.
  EXPECT_EQ(pikepdf("p = pikepdf.open(sys.argv[1])\nn = p.Root.Names.JavaScript.Names\n"
                    "print(' '.join(str(n[i]) + '=' + str(n[i + 1].JS) for i in range(0, len(n), 2)))\n",
                    current),
            "a=var_a=1; b=var_b=1;\n");
  step("field-script first validate event.rc=true;");
  // A validate script belongs under V in the field's additional actions, the AA dictionary.
  EXPECT_EQ(pikepdf("p = pikepdf.open(sys.argv[1])\n"
                    "f = [x for x in p.Root.AcroForm.Fields if str(x.get('/T')) == 'first'][0]\n"
                    "print(str(f.AA.V.JS))\n",
                    current),
            "event.rc=true;\n");
  // C stands for column order. It is set on pages 1 and 2, and page 3 must not get a Tabs entry at
  // all.
  step("tabs C 1 2");
  EXPECT_EQ(pikepdf("p = pikepdf.open(sys.argv[1])\nprint(p.pages[0].Tabs, p.pages[1].Tabs, '/Tabs' in p.pages[2])\n",
                    current),
            "/C /C False\n");
  const std::string order = "p = pikepdf.open(sys.argv[1])\nprint(' '.join(str(a.T) for a in p.pages[0].Annots))\n";
  // Kept for the failure message, which then shows the order before the move.
  const std::string first_order = pikepdf(order, current);
  step("tab-move fixed earlier");
  EXPECT_EQ(pikepdf(order, current), "fixed first\n") << "was " << first_order;
  // pdf.js lists page 1's widgets in the new Annots order.
  require_pdfjs();
  std::string listed_order;
  for (const PdfjsWidget& w : pdfjs_widgets(current)) {
    if (w.page == 1) listed_order += w.name + " ";
  }
  EXPECT_EQ(listed_order, "fixed first ");
  // The earlier step set column order on this page. That entry has to go when a field is moved, or
  // a reader would follow the columns instead of the new order of Annots.
  EXPECT_EQ(pikepdf("p = pikepdf.open(sys.argv[1])\nprint('/Tabs' in p.pages[0])\n", current), "False\n");

  // A PNG on a push button.
  const fs::path png = dir.path() / "pic.png";
  // Writes a red PNG of 30 by 20 pixels with nothing but the standard library. Each row starts
  // with a filter byte of 0 followed by 90 colour bytes, and each chunk carries its length and a
  // checksum over its type and data.
  ASSERT_EQ(run_command("/usr/bin/python3 -c " +
                            shell_quote("import sys, zlib, struct\n"
                                        "def c(t, d): return struct.pack('>I', len(d)) + t + d + "
                                        "struct.pack('>I', zlib.crc32(t + d))\n"
                                        "raw = b''.join(b'\\x00' + bytes([255, 0, 0] * 30) for _ in range(20))\n"
                                        "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + "
                                        "c(b'IHDR', struct.pack('>IIBBBBB', 30, 20, 8, 2, 0, 0, 0)) + "
                                        "c(b'IDAT', zlib.compress(raw)) + c(b'IEND', b''))\n") +
                            " " + q(png),
                        60)
                .status,
            0);
  const fs::path kind = dir.path() / "button.json";
  std::ofstream(kind) << R"("Image")";
  const fs::path with_button = dir.path() / "button.pdf";
  // With no output pointer the status is already expected to be 0 inside the call; the ASSERT also
  // stops the test, since the picture is put on this file.
  ASSERT_EQ(varnosta_forms(fmt::format("create {} 1 300 300 400 400 {} {} --name pic", q(current), q(kind),
                                       q(with_button)),
                           nullptr),
            0);
  const fs::path pictured = dir.path() / "pictured.pdf";
  varnosta_forms("image " + q(with_button) + " pic " + q(png) + " " + q(pictured));
  expect_qpdf_clean(pictured);
  // The button's icon is a form as large as the picture in pixels. An image is drawn as a unit
  // square, so the matrix stretches it to 30 by 20, the same as the BBox. TP 1 shows the icon
  // without a caption.
  EXPECT_EQ(pikepdf("p = pikepdf.open(sys.argv[1])\n"
                    "w = [a for a in p.pages[0].Annots if str(a.get('/T')) == 'pic'][0]\n"
                    "print(w.MK.I.read_bytes().decode(), [float(x) for x in w.MK.I.BBox], int(w.MK.TP))\n",
                    pictured),
            "q 30 0 0 20 0 0 cm /Im0 Do Q [0.0, 0.0, 30.0, 20.0] 1\n");
  // Only the button's rectangle changes in poppler's drawing.
  run_command("pdftoppm -r 72 -f 1 -l 1 " + q(with_button) + " " + q(dir.path() / "plain"), 300);
  run_command("pdftoppm -r 72 -f 1 -l 1 " + q(pictured) + " " + q(dir.path() / "image"), 300);
  run_command("mutool draw -q -r 72 -o " + q(dir.path() / "mupdf.ppm") + " " + q(pictured) + " 1", 300);
  fs::path plain;
  fs::path image;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("plain", 0) == 0) plain = entry.path();
    if (file.rfind("image", 0) == 0) image = entry.path();
  }
  ASSERT_FALSE(plain.empty() || image.empty());
  EXPECT_GE(psnr(image, dir.path() / "mupdf.ppm"), 30.0);
  // The picture shows inside the button's Rect and nothing else changes.
  const PixelChanges changed = changes_by_rect(read_ppm(plain), read_ppm(image), {300, 300, 400, 400});
  EXPECT_GT(changed.inside, 1000u);
  EXPECT_EQ(changed.outside, 0u);

  // Passwords: none is typed in this form.
  std::string listed;
  EXPECT_EQ(varnosta_forms("passwords " + q(pictured), &listed), 0);
  EXPECT_EQ(listed, "");
}

}  // namespace
