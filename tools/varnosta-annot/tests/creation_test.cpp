// varnosta-annot's create, stamp, mark, lock and orient commands: the
// twenty kinds on a real file and on a turned copy, read back by qpdf,
// pikepdf, poppler, mutool and pdfdetach, rendered beside poppler and MuPDF.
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
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

// Asks varnosta-annot for one comment of each kind and compares what it wrote with what
// independent PDF readers find. The table in kinds() supplies both the requests and the expected
// results, so one row describes a kind completely. The CreatedKinds suite creates its two files
// once, an upright one and one turned by 90 degrees, and its tests share them and the annotations
// read from them. The note comes first and its pop-up takes index 1, so each later kind stands one
// place further on in the file than in the table. The parameterized suite at the end repeats the
// creation on the corpus files.
const fs::path bin_dir = TOLVANESK_BIN_DIR;
const fs::path reader = fs::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-annot/tests/read_comments.py";

std::string tool() { return shell_quote((bin_dir / "varnosta-annot").string()); }
std::string q(const fs::path& p) { return shell_quote(p.string()); }

// ImageMagick's convert is not in this list: one test needs it and asks for it there, so the
// others run without it.
bool have_tools() {
  for (const char* p : {"qpdf", "mutool", "pdftoppm", "pdfdetach", "cmp"}) {
    if (!base_testing::have_program(p)) return false;
  }
  return run_command("/usr/bin/python3 -c 'import pikepdf, gi; gi.require_version(\"Poppler\", \"0.18\"); "
                     "from gi.repository import Poppler'",
                     60)
             .status == 0;
}
#define REQUIRE_TOOLS() \
  TOLVANESK_REQUIRE(have_tools(), "qpdf, mutool, poppler-utils, python3-pikepdf, python3-gi with gir1.2-poppler-0.18")

// Poppler's side is left out `without_poppler`.
json read_comments(const std::vector<fs::path>& files, bool without_poppler = false) {
  // The files all go to one run of the script, whose answer is keyed by path.
  std::string command = "/usr/bin/python3 " + q(reader) + (without_poppler ? " --without-poppler" : "");
  for (const fs::path& f : files) command += " " + q(f);
  const auto r = run_command(command, 900, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(r.status, 0) << r.output;
  // With exceptions off, unparsable output gives a discarded value, which is reported and returned
  // as it is. Callers that can meet one check is_object before they index it.
  const json parsed = json::parse(r.output, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << r.output;
  return parsed;
}

// One request a kind, with what the outside readers must find of it.
struct Kind {
  const char* kind;
  // The request as the tool gets it, except for what the callers add: kind, contents and, in the
  // shared suite, the author.
  json fields;
  // Spelled as pikepdf gives it, with the slash. Several kinds share a subtype, such as the three
  // /Ink ones, so the subtype alone does not identify a kind.
  const char* subtype;
  const char* poppler_type;
  std::vector<const char*> entries;  // 15.103's entries of the kind
  std::vector<double> rect;          // exactly; or, for `grows`, what Rect must hold
  // Set where line width, endings or a cloudy border reach past the requested points. The Rect
  // then has to contain the row's rectangle and may be larger.
  bool grows = false;
  // The PDF annotation flags: 4 is print. The note and the file attachment have 28, which adds 8,
  // no zoom, and 16, no rotate.
  int flags = 4;
};

// The order matters. Requests are sent in it, the annotations are expected in it, and tests
// address the rectangle as index 3, so a row put in near the top shifts numbers used elsewhere.
const std::vector<Kind>& kinds() {
  // An example of a grown Rect: the line from (330, 625) to (540, 625) must have at least 14
  // around it, giving 316 to 554 across and 611 to 639 up.
  static const std::vector<Kind> all = {
      {"Note", {{"points", {{100, 700}}}, {"note_icon", 1}}, "/Text", "text", {"/C", "/Name", "/Open", "/Popup"},
       {100, 680, 120, 700}, false, 28},
      {"TextMarkup", {{"quads", {{150, 720, 400, 720, 150, 706, 400, 706}}}}, "/Highlight", "highlight",
       {"/C", "/QuadPoints"}, {150, 706, 400, 720}, true},
      {"Rectangle", {{"rect", {72, 600, 172, 650}}, {"fill", {0.9, 0.9, 1}}}, "/Square", "square",
       {"/C", "/IC", "/BS"}, {72, 600, 172, 650}},
      {"Oval", {{"rect", {200, 600, 300, 650}}}, "/Circle", "circle", {"/C", "/BS"}, {200, 600, 300, 650}},
      {"Line", {{"points", {{330, 625}, {540, 625}}}, {"line_endings", {0, 4}}}, "/Line", "line",
       {"/C", "/L", "/LE", "/BS"}, {316, 611, 554, 639}, true},
      {"FreehandHighlight", {{"strokes", {{{72, 560}, {150, 580}, {250, 560}}}}}, "/Ink", "ink",
       {"/C", "/InkList", "/IT", "/BS"}, {64, 552, 258, 588}, true},
      {"Pencil", {{"strokes", {{{320, 560}, {380, 590}, {440, 560}}}}}, "/Ink", "ink", {"/C", "/InkList", "/BS"},
       {318, 558, 442, 592}, true},
      {"TextBox",
       {{"rect", {72, 470, 272, 530}}, {"font_size", 12}, {"border_colour", {0, 0, 0}}, {"width", 1},
        {"contents", "First line of the box\nSecond line here"}},
       "/FreeText", "free-text", {"/DA", "/Q", "/BS", "/DS", "/RC"}, {72, 470, 272, 530}},
      {"Typewriter", {{"rect", {320, 490, 520, 510}}, {"contents", "Typed words"}}, "/FreeText", "free-text",
       {"/IT", "/DA", "/Q", "/BS", "/DS", "/RC", "/VNFillSign"}, {320, 490, 520, 510}},
      {"FillSignMark", {{"rect", {72, 420, 92, 440}}}, "/Stamp", "stamp", {"/C", "/Name", "/BS", "/VNFillSign"},
       {72, 420, 92, 440}},
      {"InkSignature", {{"strokes", {{{120, 420}, {160, 445}, {200, 420}}}}}, "/Ink", "ink",
       {"/C", "/InkList", "/BS", "/VNFillSign"}, {118.5, 418.5, 201.5, 446.5}, true},
      {"StandardStamp", {{"rect", {320, 410, 470, 450}}, {"by_line", "Ana"}}, "/Stamp", "stamp",
       {"/C", "/Name", "/VNStamp", "/VNByLine"}, {320, 410, 470, 450}},
      {"TypedSignature",
       {{"rect", {72, 360, 200, 390}}, {"strokes", {{{0, 0}, {0.3, 0}, {0.3, 1}, {0, 1}}, {{0.4, 0}, {1, 0}, {0.7, 1}}}}},
       "/Stamp", "stamp", {"/C", "/Name", "/VNOutline", "/VNFillSign"}, {72, 360, 200, 390}},
      {"PictureStamp",
       {{"rect", {320, 340, 420, 390}}, {"label", "Logo"}, {"by_line", "Ana"}, {"picture_size", {100, 50}}},
       "/Stamp", "stamp", {"/Name", "/VNPicture", "/VNPictureImage", "/VNPictureSize", "/VNByLine"},
       {320, 340, 420, 390}},
      {"Redact", {{"quads", {{72, 330, 200, 330, 72, 316, 200, 316}}}, {"overlay_text", "REDACTED"}}, "/Redact",
       "unknown", {"/C", "/IC", "/QuadPoints", "/OverlayText", "/DA", "/Q"}, {72, 316, 200, 330}},
      {"Polygon", {{"points", {{72, 220}, {200, 220}, {140, 290}}}, {"cloud", true}}, "/Polygon", "polygon",
       {"/C", "/Vertices", "/IT", "/BE", "/BS"}, {56.5, 204.5, 215.5, 305.5}, true},
      {"ConnectedLines", {{"points", {{320, 230}, {400, 290}, {480, 230}}}, {"line_endings", {2, 5}}}, "/PolyLine",
       "poly-line", {"/C", "/Vertices", "/LE", "/BS"}, {306, 216, 494, 304}, true},
      {"Callout",
       {{"rect", {320, 120, 520, 170}}, {"points", {{290, 145}, {250, 100}}}, {"font_size", 10}, {"width", 1},
        {"arrow_ending", 4}, {"contents", "Callout text"}},
       "/FreeText", "free-text", {"/IT", "/CL", "/LE", "/RD", "/DA", "/Q", "/BS", "/DS", "/RC"},
       {239.5, 89.5, 520, 170}},
      {"InsertedText", {{"rect", {72, 150, 90, 165}}}, "/Caret", "caret", {"/C", "/Sy"}, {72, 150, 90, 165}},
      {"FileAttachment", {{"points", {{500, 760}}}, {"file_name", " notes.txt "}, {"file_path", "notes.txt"},
                          {"attachment_icon", 1}, {"contents", ""}},
       "/FileAttachment", "file-attachment", {"/C", "/Name", "/FS"}, {500, 740, 520, 760}, false, 28},
  };
  return all;
}

// Written to notes.txt, embedded by the attachment request and compared byte for byte after
// pdfdetach takes it out again.
const char* const attached_bytes = "Line one of the attached notes\nand a second line\n";

// The shared files are made before the first test and are to be treated as read-only. Tests that
// write do so in the same directory under names of their own.
class CreatedKinds : public ::testing::Test {
 protected:
  // Returns early when something is missing or a step fails, without reporting it. SetUp then
  // finds either the missing requirement, a null dir_ or too few runs, and stops each test with
  // that.
  static void SetUpTestSuite() {
    if (!have_tools() || !fs::exists(base_testing::corpus_dir())) return;
    // Held by a pointer so that the directory goes away in TearDownTestSuite, after the last test
    // that uses it.
    dir_ = new base_testing::TempDir();
    const fs::path d = dir_->path();
    // The minimal document with a small drawing as a form object the
    // picture stamp can show, and its copy turned by qpdf; qpdf numbers the
    // objects of what it writes anew, so the drawing's number is read from
    // each file.
    const std::string prepare =
        "import pikepdf, sys\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "form = pikepdf.Stream(pdf, b'0 0.5 0 rg 0 0 100 50 re f 1 1 0 rg 20 10 60 30 re f')\n"
        "form.Type = pikepdf.Name.XObject\nform.Subtype = pikepdf.Name.Form\n"
        "form.BBox = [0, 0, 100, 50]\n"
        "resources = pdf.pages[0].obj.Resources\n"
        "if '/XObject' not in resources:\n    resources.XObject = pikepdf.Dictionary()\n"
        "resources.XObject.Logo = pdf.make_indirect(form)\n"
        "pdf.save(sys.argv[2])\n";
    // Prints the drawing's object number and generation, the two integers that sscanf takes from
    // the output below.
    const std::string find = "import pikepdf, sys\n"
                             "pdf = pikepdf.open(sys.argv[1])\n"
                             "print(*pdf.pages[0].obj.Resources.XObject.Logo.objgen)\n";
    std::ofstream(d / "prepare.py") << prepare;
    std::ofstream(d / "find.py") << find;
    if (run_command("/usr/bin/python3 " + q(d / "prepare.py") + " " +
                    q(base_testing::corpus_dir() / "pypdf/001-trivial/minimal-document.pdf") + " " + q(input()))
            .status != 0) {
      // runs_ is still empty here, so the size check in SetUp fails in each test.
      return;
    }
    // The status is not looked at here. If no turned copy came out, find.py prints no numbers for
    // it, the loop returns with one run where two are expected, and SetUp fails.
    run_command("qpdf --rotate=+90 " + q(input()) + " " + q(turned_input()));
    // Stands beside the request lists, which name it by its bare file name. Binary mode keeps the
    // bytes exactly as they are in the constant.
    std::ofstream(d / "notes.txt", std::ios::binary) << attached_bytes;
    for (const auto& [in, out] : {std::pair(input(), output()), std::pair(turned_input(), turned_output())}) {
      // Error output is dropped because sscanf expects the two numbers at the very start.
      const auto found =
          run_command("/usr/bin/python3 " + q(d / "find.py") + " " + q(in), 60, base_testing::ErrorOutput::discarded);
      int number = 0;
      int generation = 0;
      if (std::sscanf(found.output.c_str(), "%d %d", &number, &generation) != 2) return;
      json requests = json::array();
      for (const Kind& k : kinds()) {
        // A copy, because the table is shared by all tests and must not take on one run's
        // additions.
        json r = k.fields;
        r["kind"] = k.kind;
        r["author"] = "Ana";
        // contains is true for an empty text as well. The attachment's "" is therefore sent
        // unchanged, and the tool's own choice of text for it can be tested.
        if (!r.contains("contents")) r["contents"] = std::string(k.kind) + " comment";
        // The drawing's number differs between the two input files, so the table can't hold it and
        // it is filled in here.
        if (std::string(k.kind) == "PictureStamp") r["picture"] = {number, generation};
        requests.push_back(r);
      }
      const fs::path list = d / (in.stem().string() + "-requests.json");
      std::ofstream(list) << requests.dump(1);
      // Kept whole, since one test compares the printed indexes and SetUp shows the output of a
      // failed run.
      runs_.push_back(run_command(tool() + " create " + q(in) + " " + q(out) + " " + q(list), 300));
    }
    // One reading of both files serves the tests that inspect them.
    read_ = read_comments({output(), turned_output()});
  }
  // Clearing the pointer and the runs puts the suite back to its starting state, so a repeated run
  // in the same process does not find three or four runs.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    runs_.clear();
  }
  // The programs and the corpus are asked for first, so that their absence is named as such. After
  // that, a null directory or a wrong number of runs means that the preparation itself failed.
  void SetUp() override {
    REQUIRE_TOOLS();
    TOLVANESK_REQUIRE_CORPUS();
    ASSERT_NE(dir_, nullptr);
    ASSERT_EQ(runs_.size(), 2u);
    for (const auto& r : runs_) ASSERT_EQ(r.status, 0) << r.output;
  }
  // The four path helpers go through dir_ and may be called only once it is set.
  static fs::path input() { return dir_->path() / "in.pdf"; }
  static fs::path turned_input() { return dir_->path() / "turned.pdf"; }
  static fs::path output() { return dir_->path() / "out.pdf"; }
  static fs::path turned_output() { return dir_->path() / "turned-out.pdf"; }
  // The first page is enough, as the table's requests name no page.
  static const json& pikepdf_page(const fs::path& file) { return read_[file.string()]["pikepdf"][0]; }
  static const json& poppler_page(const fs::path& file) { return read_[file.string()]["poppler"][0]; }

  static base_testing::TempDir* dir_;
  static std::vector<base_testing::CommandResult> runs_;
  static json read_;
};
base_testing::TempDir* CreatedKinds::dir_ = nullptr;
std::vector<base_testing::CommandResult> CreatedKinds::runs_;
json CreatedKinds::read_;

// Looks in the script's list of entry names, so an entry can be checked for even where the script
// does not report its value.
bool has_key(const json& entry, const char* key) {
  const auto& keys = entry["keys"];
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

TEST_F(CreatedKinds, CreatePrintsEachIndexAndQpdfAcceptsBoth) {
  // The note's pop-up follows it, so every later index is one further on.
  std::string want;
  // Gives 0, 2, 3 and so on up to 20 for the twenty kinds; 1 is the pop-up, which the command does
  // not print.
  for (std::size_t i = 0; i < kinds().size(); ++i) want += std::to_string(i == 0 ? 0 : i + 1) + "\n";
  for (const auto& r : runs_) EXPECT_EQ(r.output, want);
  for (const fs::path& file : {output(), turned_output()}) {
    const auto check = run_command("qpdf --check " + q(file));
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

TEST_F(CreatedKinds, PikepdfFindsEveryKindWithItsEntries) {
  // The form of a random UUID (version 4) in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const fs::path& file : {output(), turned_output()}) {
    const json& annots = pikepdf_page(file);
    ASSERT_EQ(annots.size(), kinds().size() + 1) << file;
    // Made anew for each file, so names have to be unique within a file but not across the two.
    std::set<std::string> names;
    // Counts annotations, not kinds: it takes one extra step after the note.
    std::size_t at = 0;
    for (const Kind& k : kinds()) {
      const json& a = annots[at];
      const std::string where = std::string(k.kind) + " in " + file.filename().string();
      EXPECT_EQ(a["Subtype"], k.subtype) << where;
      EXPECT_EQ(a["P_page"], 0) << where;
      EXPECT_EQ(a["F"], k.flags) << where;
      EXPECT_EQ(a["T"], "Ana") << where;
      for (const char* key : k.entries) EXPECT_TRUE(has_key(a, key)) << where << " lacks " << key;
      // A missing or odd NM becomes an empty string, which fails the pattern below with a readable
      // message; get would throw.
      const std::string nm = a["NM"].is_string() ? a["NM"].get<std::string>() : "";
      EXPECT_TRUE(std::regex_match(nm, uuid)) << where << ": " << nm;
      // insert reports false in second when the name was already there, which catches two comments
      // with the same NM.
      EXPECT_TRUE(names.insert(nm).second) << where << ": " << nm << " twice";
      const std::vector<double> rect = a["Rect"].get<std::vector<double>>();
      ASSERT_EQ(rect.size(), 4u) << where;
      for (std::size_t i = 0; i < 4; ++i) {
        if (k.grows) {
          // The first two numbers are the left and bottom edges and may only be lower, the last
          // two are right and top and may only be higher. This relies on the Rect being written
          // with its lower left corner first.
          EXPECT_TRUE(i < 2 ? rect[i] <= k.rect[i] + 1e-3 : rect[i] >= k.rect[i] - 1e-3) << where << " [" << i << "]";
        } else {
          EXPECT_NEAR(rect[i], k.rect[i], 1e-3) << where << " [" << i << "]";
        }
      }
      ++at;
      if (std::string(k.kind) == "Note") {
        // The pop-up right after the note, linked both ways.
        const json& popup = annots[at];
        EXPECT_EQ(popup["Subtype"], "/Popup");
        EXPECT_EQ(a["Popup"], popup["objgen"]);
        EXPECT_EQ(popup["Parent"], a["objgen"]);
        // The note was asked for at (100, 700) and its icon is 20 wide. The pop-up starts 10 to
        // the right of that, at 130, with its top at 700, and measures 200 by 120.
        EXPECT_EQ(popup["Rect"], json({130, 580, 330, 700}));
        EXPECT_EQ(popup["Open"], false);
        EXPECT_EQ(a["Name"], "/Note");
        ++at;
      }
    }
    // The turned page turns text boxes and stamps with it.
    const bool turned = file == turned_output();
    // Finds a kind's annotation by walking the table and stepping over the pop-up. A name that is
    // not in the table gives the note, so a misspelled one would test the wrong comment.
    const auto by_kind = [&](const char* kind) -> const json& {
      for (std::size_t i = 0, j = 0; i < kinds().size(); ++i, ++j) {
        if (i == 1) ++j;
        if (std::string(kinds()[i].kind) == kind) return annots[j];
      }
      return annots[0];
    };
    for (const char* kind : {"TextBox", "Typewriter"}) {
      // A missing entry reads as 0, so the upright file passes whether the tool writes a zero or
      // leaves the entry out.
      EXPECT_EQ(by_kind(kind).value("VNTextRotate", 0.0), turned ? 90 : 0) << kind;
    }
    for (const char* kind : {"FillSignMark", "StandardStamp"}) {
      EXPECT_EQ(by_kind(kind).value("VNStampRotate", 0.0), turned ? 90 : 0) << kind;
    }
    EXPECT_EQ(by_kind("PictureStamp").value("VNPictureRotate", 0.0), turned ? 90 : 0);
    // The picture is the drawing the file holds.
    EXPECT_EQ(by_kind("PictureStamp")["VNPicture_Subtype"], "/Form");
    EXPECT_EQ(by_kind("PictureStamp")["VNPicture_BBox"], json({0, 0, 100, 50}));
    EXPECT_EQ(by_kind("TextBox")["DA"], "0 0 0 rg 0 0 0 RG /Helv 12 Tf");
    EXPECT_EQ(by_kind("TextBox")["DS"], "font: Helvetica 12pt; text-align:left; color:#000000");
    // Each line of the contents is a paragraph of its own in the rich text.
    EXPECT_NE(by_kind("TextBox")["RC"].get<std::string>().find("<p dir=\"ltr\">Second line here</p>"),
              std::string::npos);
    // The request gave the name as " notes.txt " and empty contents. The spaces around the name
    // are gone, and the name stands in for the missing text.
    EXPECT_EQ(by_kind("FileAttachment")["Contents"], "notes.txt");
    EXPECT_EQ(by_kind("FileAttachment")["FS_UF"], "notes.txt");
    EXPECT_EQ(by_kind("Line")["LE"], json({"/None", "/OpenArrow"}));
    EXPECT_EQ(by_kind("Callout")["LE"], "/OpenArrow");
    // The leader is written from its tip: (250, 100), then the bend at (290, 145), then the box's
    // left edge at its middle height, (320, 145), as (120 + 170) / 2 = 145. The request listed the
    // bend first.
    EXPECT_EQ(by_kind("Callout")["CL"], json({250, 100, 290, 145, 320, 145}));
    // The request names no opacity, so 0.35 is what this kind gets by itself.
    EXPECT_EQ(by_kind("FreehandHighlight")["CA"], 0.35);
  }
}

// Where each key of a dictionary written as PDF text stands at its top
// level (strings and nested dictionaries and arrays skipped); npos for a
// key that is not there.
std::size_t top_level_key(const std::string& text, const std::string& key) {
  // Dictionaries and arrays both raise it, so it is 1 directly inside the outer dictionary and
  // higher in anything nested there.
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      // The inner loop starts on the opening parenthesis itself, so this becomes 1 at once and
      // returns to 0 at the matching close. PDF strings may hold balanced parentheses, as in (a
      // (b) c), which is read as one string.
      int nested = 0;
      for (; i < text.size(); ++i) {
        if (text[i] == '\\') {
          // Steps over the escaped character, so that \) does not end the string.
          ++i;
        } else if (text[i] == '(') {
          ++nested;
        } else if (text[i] == ')' && --nested == 0) {
          break;
        }
      }
    } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '<') {
      ++depth;
      // Skips the second bracket of the pair; otherwise <<< could be counted twice.
      ++i;
    } else if (c == '>' && i + 1 < text.size() && text[i + 1] == '>') {
      --depth;
      ++i;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '/' && depth == 1 && text.compare(i + 1, key.size(), key) == 0) {
      // The key must end here. Without this, a search for T would stop at /Type, whose next
      // character is y.
      const char after = i + 1 + key.size() < text.size() ? text[i + 1 + key.size()] : ' ';
      if (after == ' ' || after == '[' || after == '<' || after == '(' || after == '/') return i;
    }
  }
  return std::string::npos;
}

// The entries of each kind stand in the order they were written, as
// varnosta-cos shows the object.
TEST_F(CreatedKinds, KindEntriesStandInTheirOrder) {
  const json& annots = pikepdf_page(output());
  // i walks the table and j the annotations, which are one ahead from the second kind on because
  // of the pop-up.
  for (std::size_t i = 0, j = 0; i < kinds().size(); ++i, ++j) {
    if (i == 1) ++j;
    const Kind& k = kinds()[i];
    // varnosta-cos takes an object number, so the index is first turned into one through pikepdf's
    // reading.
    const auto shown = run_command((bin_dir / "varnosta-cos").string() + " object " + q(output()) + " " +
                                   std::to_string(annots[j]["objgen"][0].get<int>()));
    ASSERT_EQ(shown.status, 0) << shown.output;
    // The entries common to the kinds come first, then those of the row in the order the table
    // lists them. Reordering a row's entries therefore changes what is tested.
    std::vector<std::string> order = {"Type", "Subtype", "Rect", "Contents", "T", "M", "CreationDate", "NM", "P", "F",
                                      "Subj"};
    // The table's names carry a slash that top_level_key does not expect.
    for (const char* key : k.entries) order.emplace_back(key + 1);
    // 0 is below any real position, since a key is found only inside the dictionary's opening
    // brackets.
    std::size_t last = 0;
    for (const std::string& key : order) {
      const std::size_t at = top_level_key(shown.output, key);
      ASSERT_NE(at, std::string::npos) << k.kind << " lacks " << key << ": " << shown.output;
      EXPECT_GT(at, last) << k.kind << ": " << key << " out of order in " << shown.output;
      last = at;
    }
  }
}

TEST_F(CreatedKinds, PopplerReadsTypesTextsColoursAndThePopUp) {
  for (const fs::path& file : {output(), turned_output()}) {
    const json& seen = poppler_page(file);
    const json& annots = pikepdf_page(file);
    // Twenty and not twenty-one: poppler does not list the pop-up, so its index i needs no
    // correction while pikepdf's j does.
    ASSERT_EQ(seen.size(), kinds().size()) << file;
    for (std::size_t i = 0, j = 0; i < kinds().size(); ++i, ++j) {
      if (i == 1) ++j;  // the note's pop-up
      const Kind& k = kinds()[i];
      const json& p = seen[i];
      const json& a = annots[j];
      EXPECT_EQ(p["type"], k.poppler_type) << k.kind;
      EXPECT_EQ(p["contents"], a["Contents"]) << k.kind;
      // Poppler's GLib reading offers no author or opacity for the kinds
      // it does not treat as markup: these, by name.
      const std::string type = k.poppler_type;
      const bool markup = type != "ink" && type != "polygon" && type != "poly-line" && type != "caret" &&
                          type != "unknown" && type != "stamp";
      // Tested in both directions: an author must be there for the markup types and must be null
      // for the rest.
      EXPECT_EQ(p["author"].is_null(), !markup) << k.kind;
      if (markup) {
        EXPECT_EQ(p["author"], "Ana") << k.kind;
        // An annotation without CA is fully opaque, hence the default of 1.
        EXPECT_NEAR(p["opacity"].get<double>(), a.value("CA", 1.0), 1e-6) << k.kind;
      }
      if (a.contains("C") && a["C"].size() == 3) {
        ASSERT_TRUE(p["colour"].is_array()) << k.kind;
        // Allows a difference of one step of an 8-bit colour.
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(p["colour"][c].get<double>(), a["C"][c].get<double>(), 1.0 / 255) << k.kind;
      }
    }
    EXPECT_EQ(seen[0]["has_popup"], true);
    EXPECT_EQ(seen[0]["popup_open"], false);
  }
}

// mutool's own reading (run on the upright file, whose page space mutool
// shows flipped: y becomes the page's height - y).
TEST_F(CreatedKinds, MutoolReadsRectsQuadsColoursAndIcons) {
  // The script runs inside mutool and prints one JSON object. It falls back to bound for an
  // annotation whose getRect throws, and asks for quadrilaterals or an icon only where mutool says
  // there is one.
  const fs::path script = dir_->path() / "read.js";
  std::ofstream(script) << "var page = new PDFDocument(scriptArgs[0]).loadPage(0);\n"
                           "var annots = page.getAnnotations();\n"
                           "var out = {height: page.bound()[3], annots: []};\n"
                           "for (var i = 0; i < annots.length; ++i) {\n"
                           "  var a = annots[i];\n"
                           "  var rect; try { rect = a.getRect(); } catch (e) { rect = a.bound(); }\n"
                           "  var e = {type: a.getType(), rect: rect, colour: a.getColor()};\n"
                           "  if (a.hasQuadPoints()) e.quads = a.getQuadPoints();\n"
                           "  if (a.hasIcon()) e.icon = a.getIcon();\n"
                           "  out.annots.push(e);\n"
                           "}\n"
                           "print(JSON.stringify(out));\n";
  const auto r = run_command("mutool run " + q(script) + " " + q(output()), 60, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(r.status, 0) << r.output;
  const json read = json::parse(r.output, nullptr, false);
  ASSERT_TRUE(read.is_object()) << r.output;
  const json& seen = read["annots"];
  const double height = read["height"].get<double>();
  // mutool lists no pop-ups.
  json annots = json::array();
  for (const json& a : pikepdf_page(output())) {
    if (a["Subtype"] != "/Popup") annots.push_back(a);
  }
  ASSERT_EQ(seen.size(), annots.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const json& m = seen[i];
    const json& a = annots[i];
    EXPECT_EQ(json("/" + m["type"].get<std::string>()), a["Subtype"]) << i;
    const std::vector<double> rect = a["Rect"].get<std::vector<double>>();
    // Flipping exchanges top and bottom: y from 600 to 650 becomes height - 650 to height - 600,
    // so the old upper edge has to come first.
    const std::vector<double> flipped = {rect[0], height - rect[3], rect[2], height - rect[1]};
    for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(m["rect"][c].get<double>(), flipped[c], 0.01) << i;
    if (a.contains("C") && a["C"].size() == 3) {
      ASSERT_EQ(m["colour"].size(), 3u) << i;
      for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(m["colour"][c].get<double>(), a["C"][c].get<double>(), 1e-3) << i;
    }
    // Icons are compared for notes and attachments alone; a stamp has a Name too, but it is left
    // out here.
    if (a.contains("Name") && (a["Subtype"] == "/Text" || a["Subtype"] == "/FileAttachment")) {
      EXPECT_EQ(json("/" + m.value("icon", std::string())), a["Name"]) << i;
    }
    if (a["Subtype"] == "/Highlight" || a["Subtype"] == "/Redact") {
      ASSERT_TRUE(m.contains("quads")) << i;
      const std::vector<double> quad = a["QuadPoints"].get<std::vector<double>>();
      // Both the highlight and the redaction were asked for with one quadrilateral, so the first
      // is all there is.
      const json flat = m["quads"][0];
      ASSERT_EQ(flat.size(), 8u) << flat.dump();
      for (std::size_t c = 0; c < 8; ++c) {
        // The eight numbers alternate between x and y, and only the odd places, the y values, are
        // flipped.
        EXPECT_NEAR(flat[c].get<double>(), c % 2 == 0 ? quad[c] : height - quad[c], 0.01) << i << " " << c;
      }
    }
  }
}

TEST_F(CreatedKinds, RendersPassTheFloors) {
  for (const fs::path& file : {output(), turned_output()}) {
    const std::string stem = (dir_->path() / file.stem()).string();
    run_command((bin_dir / "tovrin-render").string() + " page " + q(file) + " 1 --dpi 100 -o " +
                    shell_quote(stem + "-ours.ppm"),
                120, base_testing::ErrorOutput::discarded);
    run_command("pdftoppm -r 100 -singlefile " + q(file) + " " + shell_quote(stem + "-poppler"), 120);
    // The same page without its annotations, needed below to show that the comments make a visible
    // difference.
    run_command("pdftoppm -r 100 -hide-annotations -singlefile " + q(file) + " " + shell_quote(stem + "-hidden"), 120);
    run_command("mutool draw -q -r 100 -o " + shell_quote(stem + "-mupdf.ppm") + " " + q(file) + " 1", 120);
    const auto ours = base_testing::read_ppm(stem + "-ours.ppm");
    const auto poppler = base_testing::read_ppm(stem + "-poppler.ppm");
    const auto mupdf = base_testing::read_ppm(stem + "-mupdf.ppm");
    const auto hidden = base_testing::read_ppm(stem + "-hidden.ppm");
    ASSERT_TRUE(ours && poppler && mupdf && hidden) << file;
    // It is enough to be close to one of the two readers, as they do not draw each kind alike.
    const double nearest = std::max(base_testing::psnr(*ours, *poppler), base_testing::psnr(*ours, *mupdf));
    // The page holds text: the floor of pages with text.
    EXPECT_GE(nearest, 23) << file;
    // Holds the two readers to the same floor, so that the one picked above is not a stray
    // rendering.
    EXPECT_GE(base_testing::psnr(*poppler, *mupdf), 23) << file;
    // Guards against a page on which the comments hardly show, where the floor would be met
    // without drawing them. If our rendering reaches 30 dB, poppler's page without annotations
    // must score below 27 against its page with them.
    EXPECT_LT(base_testing::psnr(*poppler, *hidden), nearest - 3) << file;
  }
}

TEST_F(CreatedKinds, AttachmentAndTextBoxReadBack) {
  for (const fs::path& file : {output(), turned_output()}) {
    // Carries the input's stem, so the two files do not write to the same place.
    const fs::path saved = dir_->path() / ("detached-" + file.stem().string());
    const auto detach = run_command("pdfdetach -save 1 -o " + q(saved) + " " + q(file));
    ASSERT_EQ(detach.status, 0) << detach.output;
    // cmp exits with 0 only if the two files are identical, which covers the content as well as
    // the length.
    EXPECT_EQ(run_command("cmp " + q(saved) + " " + q(dir_->path() / "notes.txt")).status, 0);
    const auto listed = run_command("pdfdetach -list " + q(file));
    EXPECT_NE(listed.output.find("notes.txt"), std::string::npos) << listed.output;
  }
  const std::string text = run_command("mutool draw -q -F txt " + q(output()) + " 1").output;
  // The last word is in none of the requests: the standard stamp draws it by itself.
  for (const char* line : {"First line of the box", "Second line here", "Typed words", "Callout text", "APPROVED"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
  }
}

// What a refused command leaves: exit 2, the refusal's text, no file.
struct Refusal {
  // Names the case in failure messages.
  const char* name;
  // A complete shell command, because the last cases use mark, orient and lock and not create.
  std::string command;
  const char* message;
};

TEST_F(CreatedKinds, RefusalsSayWhyAndWriteNothing) {
  const fs::path d = dir_->path();
  // Writes the list to a file named after the case and returns its path, so a failed case leaves
  // its own request to look at while the suite runs.
  const auto requests = [&](const char* name, const json& list) {
    const fs::path file = d / (std::string(name) + ".json");
    std::ofstream(file) << list.dump();
    return file;
  };

  // Shared by all the cases, hence its removal before each.
  const fs::path out = d / "refused.pdf";
  const auto create = [&](const char* name, const json& list) {
    return tool() + " create " + q(output()) + " " + q(out) + " " + q(requests(name, list));
  };
  // A valid request. Two of them precede the bad one in the third-of-three case, which shows that
  // a single refusal stops the whole batch from being written.
  const json note = {{"kind", "Note"}, {"points", {{100, 700}}}};
  const std::vector<Refusal> refusals = {
      {"position", create("position", {{{"kind", "Note"}}}), "invalid position"},
      {"rectangle", create("rectangle", {{{"kind", "Rectangle"}, {"rect", {0, 0, 0.5, 50}}}}),
       "invalid rectangle (too small)"},
      {"picture", create("picture", {{{"kind", "PictureStamp"}, {"rect", {3, 0, 3, 50}}, {"picture", {1, 0}}}}),
       "invalid rectangle (empty)"},
      {"no picture", create("no picture", {{{"kind", "PictureStamp"}, {"rect", {0, 0, 30, 50}}}}),
       "request 0: the picture 0 0 is not an object of the file"},
      {"line", create("line", {{{"kind", "Line"}, {"points", {{0, 0}, {0.99, 0}}}}}), "invalid line (too short)"},
      {"drawing", create("drawing", {{{"kind", "Pencil"}, {"strokes", {json::array()}}}}), "invalid drawing (no points)"},
      {"polygon", create("polygon", {{{"kind", "Polygon"}, {"points", {{0, 0}, {9, 9}}}}}),
       "invalid polygon (it needs three points)"},
      {"connected", create("connected", {{{"kind", "ConnectedLines"}, {"points", {{0, 0}, {0.3, 0.4}}}}}),
       "invalid connected lines (they need two points)"},
      {"markup", create("markup", {{{"kind", "TextMarkup"}}}), "invalid text area (no quadrilaterals)"},
      {"callout", create("callout", {{{"kind", "Callout"}, {"rect", {0, 0, 50, 50}}}}), "invalid callout"},
      {"caret", create("caret", {{{"kind", "InsertedText"}, {"rect", {0, 0, 5, 0.5}}}}), "invalid caret"},
      {"style", create("style", {{{"kind", "Oval"}, {"rect", {0, 0, 50, 50}}, {"colour", {1e7, 0, 0}}}}),
       "invalid style"},
      {"attachment", create("attachment", {{{"kind", "FileAttachment"}, {"points", {{9, 9}}}, {"file_name", "  "}}}),
       "the attached file needs a name"},
      {"overlay", create("overlay", {{{"kind", "Redact"}, {"quads", {{0, 9, 9, 9, 0, 0, 9, 0}}}, {"overlay_text", "中"}}}),
       "the standard fonts can't draw \"中\" (U+4E2D) in the redaction's overlay text; only Western European "
       "characters can be written there for now"},
      {"third of three", create("three", {note, note, {{"kind", "Oval"}, {"rect", {0, 0, 0.2, 0.2}}}}),
       "invalid rectangle (too small)"},
      {"pop-up", tool() + " mark " + q(output()) + " " + q(out) + " 1 1", "pop-ups can't be marked"},
      {"orient", tool() + " orient " + q(output()) + " " + q(out) + " 1 3 90", "only a picture stamp can be oriented"},
      {"lock", tool() + " lock " + q(output()) + " " + q(out) + " 1 99", "there is no comment 100 on page 1"},
  };
  for (const Refusal& r : refusals) {
    fs::remove(out);
    // Both output streams are joined, so the exact comparison below also fails on any extra text
    // in either.
    const auto run = run_command(r.command + " 2>&1");
    EXPECT_EQ(run.status, 2) << r.name << ": " << run.output;
    EXPECT_EQ(run.output, std::string(r.message) + "\n") << r.name;
    EXPECT_FALSE(fs::exists(out)) << r.name;
  }
}

// A squiggle that fits the box of its quadrilateral keeps that box as its
// Rect, drawn with the page's box.
TEST_F(CreatedKinds, SquigglyKeepsTheBoxOfItsQuadrilateral) {
  const fs::path d = dir_->path();
  std::ofstream(d / "squiggly.json")
      << json::array({{{"kind", "TextMarkup"}, {"markup_style", 3}, {"quads", {{100, 104, 104, 104, 100, 100, 104, 100}}}}})
             .dump();
  const fs::path out = d / "squiggly.pdf";
  // Works from the input without comments, so the squiggle is the page's first annotation.
  const auto run = run_command(tool() + " create " + q(input()) + " " + q(out) + " " + q(d / "squiggly.json"));
  ASSERT_EQ(run.status, 0) << run.output;
  const json read = read_comments({out});
  const json& a = read[out.string()]["pikepdf"][0][0];
  EXPECT_EQ(a["Subtype"], "/Squiggly");
  EXPECT_EQ(a["Rect"], json({100, 100, 104, 104}));
  // The appearance's box has the same numbers as the Rect, so the drawing is neither moved nor
  // scaled when it is placed.
  EXPECT_EQ(a["N_BBox"], json({100, 100, 104, 104}));
  EXPECT_EQ(read[out.string()]["poppler"][0][0]["type"], "squiggly");
}

TEST_F(CreatedKinds, PictureStampFromAPngOnTheTurnedCopy) {
  // Asked for here and not in have_tools, so that a machine without it loses just this test.
  TOLVANESK_REQUIRE(base_testing::have_program("convert"), "ImageMagick's convert");
  const fs::path d = dir_->path();
  const fs::path png = d / "Picture.png";
  ASSERT_EQ(run_command("convert -size 120x80 gradient: " + q(png)).status, 0);
  const fs::path out = d / "stamped.pdf";
  const auto run = run_command(tool() + " stamp " + q(turned_input()) + " " + q(out) + " 1 " + q(png) +
                               " 300 400 300 400 --by 'Ana Souza'");
  ASSERT_EQ(run.status, 0) << run.output;
  // The index of the new comment, the first one on a page that had none.
  EXPECT_EQ(run.output, "0\n");
  EXPECT_EQ(run_command("qpdf --check " + q(out)).status, 0);
  const json read = read_comments({out});
  const json& a = read[out.string()]["pikepdf"][0][0];
  EXPECT_EQ(a["Subtype"], "/Stamp");
  EXPECT_EQ(a["VNPictureRotate"], 90);
  EXPECT_EQ(a["VNByLine"], "Ana Souza");
  EXPECT_EQ(a["Name"], "/VNCustomPicture");
  // This matrix sends (x, y) to (-y, x), a quarter turn counterclockwise, which makes the stamp
  // stand upright on the turned page.
  EXPECT_EQ(a["N_Matrix"], json({0, 1, -1, 0, 0, 0}));
  // The picture keeps 78% of the box height; the page's quarter turn makes
  // that height the Rect's width.
  const double w = a["VNPictureSize"][0].get<double>();
  const double h = a["VNPictureSize"][1].get<double>();
  const std::vector<double> rect = a["Rect"].get<std::vector<double>>();
  // The longer side of the whole stamp before scaling: the height including the part not used by
  // the picture, or the width. For a size of 120 by 80 the height is 80 / 0.78 = 102.56, so the
  // side is 120.
  const double side = std::max(h / 0.78, w);
  // Shrinks the longer side to 200 but does not enlarge: a side of 120 keeps a scale of 1, and one
  // of 300 would get 2/3.
  const double s = std::min(200 / side, 1.0);
  EXPECT_NEAR(rect[2] - rect[0], h / 0.78 * s, 1e-3);
  // Only a lower bound, since this side may be longer than the picture is wide.
  EXPECT_GE(rect[3] - rect[1], w * s - 1e-3);
  // The stamp is centred on the point given on the command line, (300, 400).
  EXPECT_NEAR((rect[0] + rect[2]) / 2, 300, 1e-3);
  EXPECT_NEAR((rect[1] + rect[3]) / 2, 400, 1e-3);
  // qpdf shows the Matrix on the normal appearance.
  const auto objects = run_command("qpdf --json=2 --json-key=qpdf " + q(out), 60, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(objects.status, 0);
  const json all = json::parse(objects.output);
  bool shown = false;
  // In version 2 of qpdf's JSON the "qpdf" entry is an array with a header first and the objects
  // second.
  for (const auto& [key, value] : all["qpdf"][1].items()) {
    if (value.contains("stream") && value["stream"]["dict"].value("/Subtype", "") == "/Form" &&
        value["stream"]["dict"].contains("/Matrix")) {
      // The keys read like "obj:12 0 R". Dropping the first four characters and stopping at the
      // first space leaves 12.
      const std::string number = key.substr(4, key.find(' ') - 4);
      const auto shown_object =
          run_command("qpdf --show-object=" + number + " " + q(out), 60, base_testing::ErrorOutput::discarded);
      if (shown_object.output.find("/Matrix [ 0 1 -1 0 0 0 ]") != std::string::npos) shown = true;
    }
  }
  EXPECT_TRUE(shown);
  const std::string text = run_command("mutool draw -q -F txt " + q(out) + " 1").output;
  EXPECT_NE(text.find("Ana Souza"), std::string::npos) << text;
}

TEST_F(CreatedKinds, MarksChainByAuthorAndLocksSetTheFlag) {
  const fs::path d = dir_->path();
  // The rectangle stands at index 3 (after the note, its pop-up and the
  // highlight).
  const fs::path a1 = d / "m1.pdf", a2 = d / "m2.pdf", a3 = d / "m3.pdf", locked = d / "locked.pdf",
                 unlocked = d / "unlocked.pdf";
  // Addresses page 1, counted from 1, and annotation 3, counted from 0. It reads one file and
  // writes another, so marks build up as each result becomes the next input.
  const auto mark = [&](const fs::path& in, const fs::path& out, const std::string& extra) {
    return run_command(tool() + " mark " + q(in) + " " + q(out) + " 1 3 " + extra);
  };
  const auto r1 = mark(output(), a1, "--author Ana");
  ASSERT_EQ(r1.status, 0) << r1.output;
  // The file has 21 annotations, at indexes 0 to 20, so the new mark gets 21.
  EXPECT_EQ(r1.output, std::to_string(kinds().size() + 1) + "\n");
  ASSERT_EQ(mark(a1, a2, "--author Ana --unmark").status, 0);
  ASSERT_EQ(mark(a2, a3, "--author Rui").status, 0);
  ASSERT_EQ(run_command(tool() + " lock " + q(a3) + " " + q(locked) + " 1 3").status, 0);
  ASSERT_EQ(run_command(tool() + " lock " + q(locked) + " " + q(unlocked) + " 1 3 --unlock").status, 0);
  const json read = read_comments({locked, unlocked});
  const json& annots = read[locked.string()]["pikepdf"][0];
  // The first index after the created comments and the pop-up. The three marks follow in the order
  // they were made, and locking adds no annotation.
  const std::size_t n = kinds().size() + 1;
  ASSERT_EQ(annots.size(), n + 3);
  const json& rectangle = annots[3];
  const json &first = annots[n], &second = annots[n + 1], &other = annots[n + 2];
  EXPECT_EQ(first["IRT"], rectangle["objgen"]);
  // Ana's second mark answers her first one, while Rui's, being the first by that author, answers
  // the rectangle itself.
  EXPECT_EQ(second["IRT"], first["objgen"]);
  EXPECT_EQ(other["IRT"], rectangle["objgen"]);
  for (const json* m : {&first, &second, &other}) {
    // 30 is 28 plus 2, hidden: a mark is a note that readers keep in the file but do not show on
    // the page.
    EXPECT_EQ((*m)["F"], 30);
    EXPECT_EQ((*m)["StateModel"], "Marked");
    EXPECT_EQ((*m)["Subtype"], "/Text");
  }
  EXPECT_EQ(first["State"], "Marked");
  EXPECT_EQ(second["State"], "Unmarked");
  EXPECT_EQ(second["Contents"], "Unmarked set by Ana");
  // 132 is 4, print, plus 128, locked. Unlocking takes away just that bit, which leaves 4.
  EXPECT_EQ(rectangle["F"], 132);
  EXPECT_EQ(read[unlocked.string()]["pikepdf"][0][3]["F"], 4);
}

TEST_F(CreatedKinds, ACommentOnAPageOfASharedListStaysOnThatPage) {
  const fs::path d = dir_->path();
  const fs::path out = d / "shared.pdf";
  std::ofstream(d / "shared.json")
      << json::array({{{"kind", "Rectangle"}, {"page", 2}, {"rect", {100, 100, 200, 150}}, {"contents", "Only here"}}})
             .dump();
  const auto run = run_command(tool() + " create " +
                               q(base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/rotated-shared-annotations-1.pdf") +
                               " " + q(out) + " " + q(d / "shared.json"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run_command("qpdf --check " + q(out)).status, 0);
  const json read = read_comments({out});
  const json& pages = read[out.string()]["poppler"];
  // Makes sure that the third page, index 2, exists before the loop below relies on it.
  ASSERT_EQ(pages.size(), 4u);
  for (std::size_t p = 0; p < 4; ++p) {
    std::size_t found = 0;
    // The comparison adds 1 or 0, so a comment that appeared twice on a page would be noticed as
    // well.
    for (const json& a : pages[p]) found += a["contents"] == "Only here";
    // Had the new comment gone into a list that several pages share, it would turn up on those
    // pages too.
    EXPECT_EQ(found, p == 2 ? 1u : 0u) << "page " << p + 1;
  }
}

// One comment of each kind on page 1 of every clean, unencrypted corpus
// file: qpdf's check no worse than before, poppler lists all twenty.
class HeavyCorpusCreation : public ::testing::TestWithParam<base_testing::CorpusFile> {};

TEST_P(HeavyCorpusCreation, TwentyKindsOnPageOne) {
  REQUIRE_TOOLS();
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::CorpusFile& file = GetParam();
  if (!file.plain() || !file.is_pdf() || file.pages.value_or(0) == 0) GTEST_SKIP() << "not a clean, plain PDF";
  const base_testing::TempDir dir;
  json requests = json::array();
  for (const Kind& k : kinds()) {
    // Its request would need the number of a picture object in this particular file.
    if (std::string(k.kind) == "PictureStamp") continue;
    json r = k.fields;
    r["kind"] = k.kind;
    // Replaces the row's own contents with the kind's name, by which the comment is recognised
    // among those the file already had.
    r["contents"] = std::string(k.kind);
    // The path names notes.txt, which this test's directory does not have.
    if (std::string(k.kind) == "FileAttachment") r.erase("file_path");
    requests.push_back(r);
  }
  // The picture stamp shows the file's own first page, through the stamp
  // command after the nineteen others.
  std::ofstream(dir.path() / "requests.json") << requests.dump();
  const fs::path in = base_testing::corpus_path(file);
  const fs::path mid = dir.path() / "mid.pdf";
  const fs::path out = dir.path() / "out.pdf";
  const auto created = run_command(tool() + " create " + q(in) + " " + q(mid) + " " + q(dir.path() / "requests.json"), 300);
  // What this build can't write (the XFA forms) it says so of.
  if (created.status == 2 && created.output.ends_with("is not available in this build\n")) {
    GTEST_SKIP() << created.output;
  }
  ASSERT_EQ(created.status, 0) << created.output;
  // Takes the corpus file itself as the picture's source and adds the twentieth comment to the
  // result of the first command.
  const auto stamped = run_command(tool() + " stamp " + q(mid) + " " + q(out) + " 1 " + q(in) + " 300 400 300 400", 300);
  ASSERT_EQ(stamped.status, 0) << stamped.output;
  // qpdf's exit statuses ranked: 0 clean, 3 warnings, 2 errors.
  const auto rank = [](int status) { return status == 0 ? 0 : status == 3 ? 1 : 2; };
  const auto check = run_command("qpdf --check " + q(out), 300);
  // Compared with the status recorded for the source file, so the tool answers only for what it
  // made worse.
  EXPECT_LE(rank(check.status), rank(file.qpdf_check)) << check.output;
  // The picture stamp carries the source file's name without its extension as its contents.
  const std::string stem = in.stem().string();
  // Of a file poppler does not finish reading, pikepdf's list of page 1.
  if (base_testing::poppler_hangs_on(file)) {
    const json read = read_comments({out}, true);
    ASSERT_TRUE(read.is_object() && read.contains(out.string()) && read[out.string()].contains("pikepdf"))
        << read.dump();
    const json& pages = read[out.string()]["pikepdf"];
    ASSERT_TRUE(pages.is_array() && !pages.empty()) << read.dump();
    std::size_t ours = 0;
    for (const json& a : pages[0]) {
      // Adds 1 for each row whose subtype and name both match. As the names differ, a comment of
      // ours matches exactly one row.
      for (const Kind& k : kinds()) ours += a["Subtype"] == k.subtype && a["Contents"] == k.kind;
      // The stamp's contents are the file's stem and not a kind's name, so it is counted
      // separately: 19 + 1 = 20.
      ours += a["Subtype"] == "/Stamp" && a["Contents"] == stem;
    }
    EXPECT_EQ(ours, kinds().size()) << "pikepdf's list of page 1";
    return;
  }
  // Files poppler can't read as they are give it nothing to list.
  const json read = read_comments({in, out});
  ASSERT_TRUE(read.is_object() && read.contains(in.string()) && read.contains(out.string())) << read.dump();
  // The input is read along with the output for this reason: a file that poppler can't open even
  // before the edit says nothing about the tool.
  if (read[in.string()].contains("error")) {
    GTEST_SKIP() << "poppler can't read the file itself: " << read[in.string()]["error"];
  }
  ASSERT_TRUE(read[out.string()].contains("poppler")) << read.dump();
  const json& pages = read[out.string()]["poppler"];
  ASSERT_TRUE(pages.is_array() && !pages.empty()) << read.dump();
  std::size_t ours = 0;
  for (const json& a : pages[0]) {
    // Poppler's type is not compared here; the contents alone identify the nineteen comments.
    for (const Kind& k : kinds()) ours += a["contents"] == k.kind;
    ours += a["type"] == "stamp" && a["contents"] == stem;
  }
  EXPECT_EQ(ours, kinds().size()) << "poppler's list of page 1";
}

// Makes one test for each corpus file, named by corpus_test_name, so a failure points to its file.
INSTANTIATE_TEST_SUITE_P(HeavyWholeCorpus, HeavyCorpusCreation, ::testing::ValuesIn(base_testing::corpus_files()),
                         base_testing::corpus_test_name<::testing::TestParamInfo<base_testing::CorpusFile>>);

}  // namespace
