// varnosta-annot's edit, comments and display commands, read back by
// pikepdf, PyMuPDF and (where Python has it) poppler.
#include "pdf_testing/small_pdf.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

const fs::path bin_dir = TOLVANESK_BIN_DIR;
// Its JSON output has a "pikepdf" and a "fitz" part and, where it can, a "poppler" part. In them
// pages and annotations are addressed by zero-based position.
const fs::path script = fs::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-annot/tests/read_annotations.py";

std::string tool() { return shell_quote((bin_dir / "varnosta-annot").string()); }

fs::path corpus(const char* relative) { return base_testing::corpus_dir() / relative; }

// The result of one edit. `out` is the path the command was given, not proof that a file is there:
// the refusal tests check that it doesn't exist. It lies in the caller's TempDir, so it is of use
// only while that lives.
struct Edited {
  base_testing::CommandResult run;
  fs::path out;
};

// Writes the actions to NAME.json in DIR and has the tool turn IN into NAME. A test that edits
// twice in one directory passes a second name; with the same one, a file left by the first edit
// would make a check that nothing was written fail.
Edited edit(const base_testing::TempDir& dir, const fs::path& in, const std::string& actions,
            const char* name = "out.pdf") {
  const fs::path file = dir.path() / (std::string(name) + ".json");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(file) << actions;
  const fs::path out = dir.path() / name;
  return {run_command(tool() + " edit " + shell_quote(in.string()) + " " + shell_quote(out.string()) + " " +
                          shell_quote(file.string()),
                      120),
          out};
}

// What the outside readers see; fails the test when the script fails.
json read_back(const fs::path& file) {
  // Error output is kept apart, so that a warning of the script can't end up in the text parsed as
  // JSON.
  const auto r = run_command("/usr/bin/python3 " + shell_quote(script.string()) + " " + shell_quote(file.string()),
                             300, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.status, 0) << r.output;
  // With exceptions turned off, broken JSON gives a discarded value. The test then fails with the
  // script's output in the message instead of ending in an exception.
  const json parsed = json::parse(r.output, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << r.output;
  return parsed.is_discarded() ? json::object() : parsed;
}

// Asks the same interpreter that read_back runs, so a yes holds for the script too. fitz is the
// module name of PyMuPDF.
bool have_readers() {
  return run_command("/usr/bin/python3 -c 'import pikepdf, fitz'", 60).status == 0;
}

// The key is looked for first, because reading a missing key of a const json object with [] is
// undefined. A null there means the same as no key: no poppler.
bool have_poppler(const json& seen) { return seen.contains("poppler") && !seen["poppler"].is_null(); }

// Expands to two statements, so it can't stand as the body of an if without braces.
#define REQUIRE_READERS()                                                 \
  TOLVANESK_REQUIRE_CORPUS();                                             \
  TOLVANESK_REQUIRE(have_readers(), "pikepdf and PyMuPDF for /usr/bin/python3")

// poppler from Python (gir1.2-poppler-0.18) is required under CI only.
#define REQUIRE_POPPLER(seen) \
  TOLVANESK_REQUIRE(have_poppler(seen), "poppler for Python (gir1.2-poppler-0.18)")

// Takes the annotations of one page and keeps their order in the Annots array, which the tests
// below rely on to tell new links apart. The links are copied, so the result outlives a temporary
// passed in, as in CreateWebLinksAllOrNothing.
std::vector<json> links_on(const json& page) {
  std::vector<json> out;
  for (const json& a : page) {
    if (a["Subtype"] == "/Link") out.push_back(a);
  }
  return out;
}

// The input is untidy on purpose: the area has its right edge before its left one and its top
// before its bottom, the address has blanks around and inside it, and the border is wider than
// what gets stored.
TEST(ToolEdit, AddLinkStoresAnEncodedAddress) {
  REQUIRE_READERS();
  base_testing::TempDir dir;
  const auto e = edit(dir, corpus("pypdf/001-trivial/minimal-document.pdf"),
                      R"([{"kind": "AddLink", "page": 0, "area": [300, 700, 100, 650],
                           "target": {"address": " https://example.org/a b é "},
                           "style": {"width": 20, "border_visible": true}}])");
  ASSERT_EQ(e.run.status, 0) << e.run.output;
  EXPECT_NE(e.run.output.find("label Add link"), std::string::npos) << e.run.output;
  const json seen = read_back(e.out);
  const auto links = links_on(seen["pikepdf"][0]);
  ASSERT_EQ(links.size(), 1u);
  // The outer blanks are gone, the inner ones became %20, and é became its two UTF-8 bytes, C3 A9.
  EXPECT_EQ(links[0]["URI"], "https://example.org/a%20b%20%C3%A9");
  // The area [300, 700, 100, 650] comes back with its lower left corner first.
  EXPECT_EQ(links[0]["Rect"], json::parse("[100.0, 650.0, 300.0, 700.0]"));
  // The width asked for was 20. Too large a width is reduced to 12, not refused.
  EXPECT_EQ(links[0]["W"], 12.0);
  ASSERT_EQ(seen["fitz"]["links"][0].size(), 1u);
  EXPECT_EQ(seen["fitz"]["links"][0][0]["uri"], "https://example.org/a%20b%20%C3%A9");
  // Stands after the pikepdf and PyMuPDF checks, so these have already run where poppler is
  // lacking.
  REQUIRE_POPPLER(seen);
  ASSERT_EQ(seen["poppler"]["links"][0].size(), 1u);
  EXPECT_EQ(seen["poppler"]["links"][0][0]["uri"], "https://example.org/a%20b%20%C3%A9");
}

TEST(ToolEdit, LinkDestinationsByFit) {
  REQUIRE_READERS();
  base_testing::TempDir dir;
  std::string actions = "[";
  // One link for each fit number, 20 points high and 30 apart so that none overlap: fit 0 gets the
  // area [10, 10, 100, 30], fit 5 gets [10, 160, 100, 180]. All lead to page 1 with a zoom of 150.
  for (int fit = 0; fit <= 5; ++fit) {
    actions += std::string(fit ? "," : "") + R"({"kind": "AddLink", "page": 0, "area": [10, )" +
               std::to_string(10 + 30 * fit) + ", 100, " + std::to_string(30 + 30 * fit) +
               R"(], "target": {"page": 1, "fit": )" + std::to_string(fit) + R"(, "zoom": 150}})";
  }
  const auto e = edit(dir, corpus("qpdf/qpdf/qtest/qpdf/link-annots.pdf"), actions + "]");
  ASSERT_EQ(e.run.status, 0) << e.run.output;
  const json seen = read_back(e.out);
  const auto links = links_on(seen["pikepdf"][0]);
  // The file may have links of its own on this page. New ones go to the end of Annots, so the last
  // six are the ones added; with fewer than six the iterator below would start before the
  // beginning.
  ASSERT_GE(links.size(), 6u);
  const std::vector<json> added(links.end() - 6, links.end());
  // Indexed by fit number. 4 and 5 are both /XYZ and differ in the zoom they carry.
  const char* kinds[] = {"/Fit", "/FitH", "/FitV", "/FitB", "/XYZ", "/XYZ"};
  for (int fit = 0; fit <= 5; ++fit) {
    ASSERT_TRUE(added[fit].contains("Dest")) << added[fit].dump();
    EXPECT_EQ(added[fit]["Dest"][0], 1) << fit;
    EXPECT_EQ(added[fit]["Dest"][1], kinds[fit]) << fit;
  }
  // Fit 5 is the one that uses the zoom: 150 per cent is stored as the factor 1.5. The nulls leave
  // the left and top position as they are in the viewer.
  EXPECT_EQ(added[5]["Dest"], json::parse(R"([1, "/XYZ", null, null, 1.5])"));
  REQUIRE_POPPLER(seen);
  const json& poppler = seen["poppler"]["links"][0];
  // Poppler's link mapping gives a page's links last to first; the order
  // of the Annots array itself is checked through pikepdf above.
  const char* types[] = {"XYZ", "XYZ", "FITB", "FITV", "FITH", "FIT"};
  // Counts how far the expected types have been met in order. Links of the file itself may stand
  // before, between or after them without harm, while a missing or misplaced type stops the count
  // below 6. The test `matched < 6` also keeps the index inside the array.
  std::size_t matched = 0;
  for (const json& l : poppler) {
    if (!l.contains("dest_type") || l["dest_page"] != 1) continue;
    if (matched < 6 && l["dest_type"] == types[matched]) ++matched;
  }
  EXPECT_EQ(matched, 6u) << poppler.dump();
}

std::size_t count_links(const json& seen) {
  std::size_t n = 0;
  for (const json& page : seen["pikepdf"]) n += links_on(page).size();
  return n;
}

// The links are a part of the page's annotations, so the unsigned difference can't wrap around.
std::size_t count_others(const json& seen) {
  std::size_t n = 0;
  for (const json& page : seen["pikepdf"]) n += page.size() - links_on(page).size();
  return n;
}

TEST(ToolEdit, RemoveAllLinksKeepsEverythingElse) {
  REQUIRE_READERS();
  base_testing::TempDir dir;
  const fs::path in = corpus("pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf");
  const json before = read_back(in);
  // Pins the input: if the script saw no links here, finding none after the edit would prove
  // nothing.
  EXPECT_EQ(count_links(before), 509u);
  const auto e = edit(dir, in, R"([{"kind": "RemoveAllLinks"}])");
  ASSERT_EQ(e.run.status, 0) << e.run.output;
  const json after = read_back(e.out);
  EXPECT_EQ(count_links(after), 0u);
  // Compares a count over the whole document, so an annotation lost along with the links shows up
  // here.
  EXPECT_EQ(count_others(after), count_others(before));
  std::size_t fitz_links = 0;
  for (const json& page : after["fitz"]["links"]) fitz_links += page.size();
  EXPECT_EQ(fitz_links, 0u);

  // The output of the first edit is now the input. It needs a new output name, or the check that
  // no file was written would find the input itself.
  const auto again = edit(dir, e.out, R"([{"kind": "RemoveAllLinks"}])", "again.pdf");
  EXPECT_EQ(again.run.status, 2);
  EXPECT_NE(again.run.output.find("there are no links to remove"), std::string::npos) << again.run.output;
  EXPECT_FALSE(fs::exists(again.out));
  // poppler is a third opinion here, so its absence neither skips nor fails a test whose main
  // checks are done.
  if (have_poppler(after)) {
    std::size_t poppler_links = 0;
    for (const json& page : after["poppler"]["links"]) poppler_links += page.size();
    EXPECT_EQ(poppler_links, 0u);
  }
}

// Removes the links of page index 2 and expects index 3 to keep its own. If both pages refer to
// one Annots array, taking links out of it in place would empty both pages.
TEST(ToolEdit, SharedAnnotsArrayKeepsTheOtherPagesLink) {
  REQUIRE_READERS();
  base_testing::TempDir dir;
  const fs::path in = corpus("qpdf/qpdf/qtest/qpdf/rotated-shared-annotations-1.pdf");
  const json before = read_back(in);
  ASSERT_GE(before["pikepdf"].size(), 4u);
  const std::size_t page4 = links_on(before["pikepdf"][3]).size();
  // With no links on this page to begin with, the comparison at the end would hold whatever the
  // edit did.
  ASSERT_GT(page4, 0u);
  const auto e = edit(dir, in, R"([{"kind": "RemoveAllLinks", "pages": [2]}])");
  ASSERT_EQ(e.run.status, 0) << e.run.output;
  const json after = read_back(e.out);
  EXPECT_EQ(links_on(after["pikepdf"][2]).size(), 0u);
  EXPECT_EQ(links_on(after["pikepdf"][3]).size(), page4);
}

TEST(ToolEdit, CreateWebLinksAllOrNothing) {
  REQUIRE_READERS();
  base_testing::TempDir dir;
  const fs::path in = corpus("pypdf/001-trivial/minimal-document.pdf");
  const auto e = edit(dir, in, R"([{"kind": "CreateWebLinks", "requests": [
      {"page": 0, "address": "https://a.example/", "rects": [[10, 10, 60, 20], [10, 30, 60, 40]]},
      {"page": 0, "address": "https://b.example/", "rects": [[10, 50, 60, 60]]}]}])");
  ASSERT_EQ(e.run.status, 0) << e.run.output;
  const auto links = links_on(read_back(e.out)["pikepdf"][0]);
  // One link is made per rectangle, not per request: two for the first address and one for the
  // second, in the order of the requests.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0]["URI"], "https://a.example/");
  EXPECT_EQ(links[0]["Rect"][1], 10.0);
  EXPECT_EQ(links[1]["Rect"][1], 30.0);
  EXPECT_EQ(links[2]["URI"], "https://b.example/");

  // The second rectangle runs from 30 to 31, one point high. It brings down the whole action,
  // including the first rectangle, which was accepted above.
  const auto flat = edit(dir, in, R"([{"kind": "CreateWebLinks", "requests": [
      {"page": 0, "address": "https://a.example/", "rects": [[10, 10, 60, 20], [10, 30, 60, 31]]}]}])",
                         "flat.pdf");
  EXPECT_EQ(flat.run.status, 2) << flat.run.output;
  EXPECT_FALSE(fs::exists(flat.out));
}

// A number a whole-number key cannot take is refused by name before
// anything is written, not cast to some other page, fit or index.
TEST(ToolEdit, NumbersThatDoNotFitAreRefused) {
  base_testing::TempDir dir;
  const fs::path in = corpus("pypdf/001-trivial/minimal-document.pdf");
  // `key` is the name of the offending number, which the refusal must quote.
  struct Case {
    std::string actions, key;
  };
  std::vector<Case> cases;
  // A fraction, a negative number, one beyond every integer type, 2^64 (one more than the largest
  // unsigned 64-bit value) and the smallest signed 64-bit value.
  for (const char* n : {"0.5", "-1", "1e300", "18446744073709551616", "-9223372036854775808"}) {
    cases.push_back({std::string(R"([{"kind": "SetNoteIcon", "annotation": 0, "icon": 3, "page": )") + n + "}]", "page"});
  }
  // 4294967297 is 2^32 + 1. Cast to 32 bits it would become 1, a valid fit, and the link would
  // quietly get the wrong one.
  cases.push_back({R"([{"kind": "AddLink", "page": 0, "area": [10, 10, 60, 20], "target": {"page": 0, "fit": 4294967297}}])",
                   "fit"});
  // 2^32 + 2, which a 32-bit cast would turn into 2.
  cases.push_back({R"([{"kind": "SetCommentPopUp", "page": 0, "annotation": 0, "open": 4294967298}])", "open"});
  for (const Case& c : cases) {
    const auto e = edit(dir, in, c.actions);
    EXPECT_EQ(e.run.status, 2) << c.actions;
    EXPECT_NE(e.run.output.find("\"" + c.key + "\" has the wrong type"), std::string::npos)
        << c.actions << ": " << e.run.output;
    // The cases share one output name, so a file wrongly written by one of them makes the later
    // ones fail as well; look at the first failure.
    EXPECT_FALSE(fs::exists(e.out)) << c.actions;
  }
}

TEST(ToolEdit, CommentProperties) {
  REQUIRE_READERS();
  base_testing::TempDir dir;
  // The third comment of the file is an ink drawing written inside Annots:
  // it becomes an object of its own, its author a UTF-16 text.
  const auto author = edit(dir, corpus("pypdf/024-annotations/annotated_pdf.pdf"),
                           R"([{"kind": "SetNoteIcon", "page": 0, "annotation": 2, "author": "Zoë"}])");
  ASSERT_EQ(author.run.status, 0) << author.run.output;
  const json seen = read_back(author.out);
  // Still three: the drawing's entry in the array is replaced, with nothing added beside it.
  ASSERT_EQ(seen["pikepdf"][0].size(), 3u);
  // FE FF is the byte order mark that opens a big-endian UTF-16 text string in a PDF.
  EXPECT_EQ(seen["pikepdf"][0][2]["T_hex"].get<std::string>().substr(0, 4), "feff");
  EXPECT_EQ(seen["pikepdf"][0][2]["T_text"], "Zoë");

  const fs::path fields = corpus("qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf");
  const json original = read_back(fields);
  // The file's one sticky note is on its second page.
  std::size_t note = 0;
  const json& second = original["pikepdf"][1];
  while (note < second.size() && second[note]["Subtype"] != "/Text") ++note;
  // Without this the index used in the action and in the checks below could lie past the end.
  ASSERT_LT(note, second.size());
  // The icon before the edit, so that /UpArrow afterwards is known to be a change.
  EXPECT_EQ(second[note]["Name"], "/Comment");
  const auto icon = edit(dir, fields,
                         R"([{"kind": "SetNoteIcon", "page": 1, "annotation": )" + std::to_string(note) +
                             R"(, "icon": 13}])",
                         "icon.pdf");
  ASSERT_EQ(icon.run.status, 0) << icon.run.output;
  const json drawn = read_back(icon.out);
  EXPECT_EQ(drawn["pikepdf"][1][note]["Name"], "/UpArrow");
  // Changing the name is not enough: the comment must also have a normal appearance, which is what
  // viewers show.
  EXPECT_TRUE(drawn["pikepdf"][1][note]["has_N"]);

  // A page with one sticky note whose flags are 132 = 128 + 4, that is Locked and Print.
  const fs::path locked = dir.path() / "locked.pdf";
  std::ofstream(locked, std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /F 132 >>",
  });
  // Has its own name because the first edit of this test has already written out.pdf.
  const auto refused = edit(dir, locked, R"([{"kind": "SetNoteIcon", "page": 0, "annotation": 0, "icon": 3}])",
                            "refused.pdf");
  EXPECT_EQ(refused.run.status, 2);
  EXPECT_NE(refused.run.output.find("the comment is locked"), std::string::npos) << refused.run.output;
  EXPECT_FALSE(fs::exists(refused.out));
}

// Compares the list with the raw annotations in both directions: the count shows that none is
// missing or extra, and the loop follows each listed item back to its place in the file.
TEST(ToolComments, ListMatchesTheFile) {
  REQUIRE_READERS();
  for (const char* relative : {"qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf", "pypdf/024-annotations/annotated_pdf.pdf",
                               "qpdf/qpdf/qtest/qpdf/appearances-1.pdf"}) {
    const fs::path in = corpus(relative);
    const auto r = run_command(tool() + " comments " + shell_quote(in.string()), 120,
                               base_testing::ErrorOutput::inherited);
    ASSERT_EQ(r.status, 0) << relative << r.output;
    const json list = json::parse(r.output);
    const json seen = read_back(in);
    // Every markup annotation of the file, each once, in the list's order.
    std::size_t expected = 0;
    for (const json& page : seen["pikepdf"]) {
      for (const json& a : page) {
        const std::string subtype = a["Subtype"];
        // Links, form fields and pop-up windows are annotations too, but the list doesn't count
        // them as comments.
        if (subtype != "/Link" && subtype != "/Widget" && subtype != "/Popup") ++expected;
      }
    }
    EXPECT_EQ(list.size(), expected) << relative;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const json& item = list[i];
      // Within a page the list runs from top to bottom, judged by the upper edge. Neighbours on
      // different pages aren't compared.
      if (i > 0 && list[i - 1]["page"] == item["page"]) {
        EXPECT_GE(list[i - 1]["rect"][3].get<double>(), item["rect"][3].get<double>()) << relative << " " << i;
      }
      // "index" is the position in the page's Annots array, not in the list, which is sorted
      // differently. The edit actions take the same number as "annotation".
      const json& a = seen["pikepdf"][item["page"].get<std::size_t>()][item["index"].get<std::size_t>()];
      EXPECT_EQ("/" + item["subtype"].get<std::string>(), a["Subtype"].get<std::string>()) << relative;
      const json rect = a["Rect"];
      ASSERT_EQ(rect.size(), 4u);
      // The file may name any two opposite corners, while the list gives the lower left one first;
      // so the raw Rect is put in order before comparing.
      const double expect[4] = {std::min(rect[0].get<double>(), rect[2].get<double>()),
                                std::min(rect[1].get<double>(), rect[3].get<double>()),
                                std::max(rect[0].get<double>(), rect[2].get<double>()),
                                std::max(rect[1].get<double>(), rect[3].get<double>())};
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(item["rect"][k].get<double>(), expect[k], 0.001) << relative;
      // An empty text is left out, since the list need not give it as an empty string.
      if (a.contains("Contents_text") && !a["Contents_text"].get<std::string>().empty()) {
        EXPECT_EQ(item["contents"], a["Contents_text"]) << relative << " " << i;
      }
      if (a.contains("T_text")) {
        EXPECT_EQ(item["author"], a["T_text"]) << relative;
      }
      // Three components mean RGB, which can be compared one by one; other lengths are grey, CMYK
      // or no colour. For a FreeText comment the listed colour is not held to C.
      if (a.contains("C") && a["C"].size() == 3 && item["subtype"] != "FreeText") {
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(item["colour"][k].get<double>(), a["C"][k].get<double>(), 0.001) << relative;
        }
      }
      if (a.contains("PopupRect")) {
        EXPECT_FALSE(item["popup"].is_null()) << relative << " " << i;
      }
    }
  }
}

// A Subtype name as poppler's type nick spells it: "FreeText" is
// "free-text", a name poppler does not know is "unknown".
std::string poppler_type(const std::string& subtype) {
  static const char* const known[] = {"text", "line", "square", "circle", "polygon", "poly-line", "highlight",
                                      "underline", "squiggly", "strike-out", "stamp", "caret", "ink",
                                      "free-text", "file-attachment", "sound", "movie", "screen",
                                      "printer-mark", "trap-net", "watermark", "3d", "link", "widget", "popup"};
  std::string plain;
  // The cast is needed because tolower is undefined for a negative char.
  for (char c : subtype) plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Compares without hyphens but returns the spelling with them: "StrikeOut" becomes "strikeout",
  // which equals "strike-out" stripped, so "strike-out" is returned.
  for (const char* k : known) {
    std::string bare;
    for (const char* c = k; *c != 0; ++c) {
      if (*c != '-') bare += *c;
    }
    if (bare == plain) return k;
  }
  return "unknown";
}

// The comments of the qpdf and pypdf corpus files that hold annotations,
// against poppler's: the same number of each type on each page, the same
// texts and the same areas (to 0.001 point), whatever the order.
TEST(HeavyToolComments, CorpusListsMatchPoppler) {
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path reader = fs::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-annot/tests/poppler_annotations.py";
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import gi; gi.require_version(\"Poppler\", \"0.18\"); "
                                "import pikepdf'",
                                60)
                            .status == 0,
                    "poppler for Python (gir1.2-poppler-0.18) and pikepdf");
  std::string files;
  // Gathers the files for a single run of the reader script, which is why that run may take up to
  // an hour.
  for (const base_testing::CorpusFile& f : base_testing::corpus_files()) {
    if (!f.is_pdf() || f.needs_password) continue;
    if (!f.path.starts_with("qpdf/") && !f.path.starts_with("pypdf/")) continue;
    files += " " + shell_quote(base_testing::corpus_path(f).string());
  }
  const auto seen_run = run_command("/usr/bin/python3 " + shell_quote(reader.string()) + files, 3600,
                                    base_testing::ErrorOutput::discarded);
  ASSERT_EQ(seen_run.status, 0);
  const json seen = json::parse(seen_run.output, nullptr, false);
  // Also catches output that isn't JSON, as a discarded value is not an object.
  ASSERT_TRUE(seen.is_object());
  // The corpus holds 106 such files (pikepdf's count); poppler lists
  // nothing but pop-ups or nothing at all in six of them
  // (appearances-a*.pdf, comment-annotation-*out.pdf), as does the list.
  EXPECT_EQ(seen.size(), 106u);
  // The keys are file paths, passed straight on to the tool.
  for (const auto& [file, pages] : seen.items()) {
    const auto r = run_command(tool() + " comments " + shell_quote(file), 300, base_testing::ErrorOutput::discarded);
    ASSERT_EQ(r.status, 0) << file << ": " << r.output;
    const json list = json::parse(r.output, nullptr, false);
    ASSERT_TRUE(list.is_array()) << file;
    // Per page and type: the texts and the areas, each sorted.
    using Key = std::pair<std::size_t, std::string>;
    std::map<Key, std::vector<std::string>> our_texts, their_texts;
    std::map<Key, std::vector<std::array<double, 4>>> our_rects, their_rects;
    for (const json& item : list) {
      // The subtype is put into poppler's spelling so that both sides use equal keys.
      const Key key{item["page"].get<std::size_t>(), poppler_type(item["subtype"].get<std::string>())};
      // A comment without text is null in the list; it counts as an empty text so that it still
      // has an entry to match.
      our_texts[key].push_back(item["contents"].is_string() ? item["contents"].get<std::string>() : "");
      our_rects[key].push_back(item["rect"].get<std::array<double, 4>>());
    }
    for (std::size_t page = 0; page < pages.size(); ++page) {
      for (const json& a : pages[page]) {
        const Key key{page, a["type"].get<std::string>()};
        their_texts[key].push_back(a["contents"].get<std::string>());
        their_rects[key].push_back(a["rect"].get<std::array<double, 4>>());
      }
    }
    // Sorting both sides takes the order out of the comparison: two highlights on one page match
    // whichever is listed first.
    for (auto* texts : {&our_texts, &their_texts}) {
      for (auto& [key, v] : *texts) std::sort(v.begin(), v.end());
    }
    for (auto* rects : {&our_rects, &their_rects}) {
      for (auto& [key, v] : *rects) std::sort(v.begin(), v.end());
    }
    // Comparing whole maps also fails when a page or type is present on one side alone, and when
    // the number of comments under a key differs.
    EXPECT_EQ(our_texts, their_texts) << file;
    for (const auto& [key, ours] : our_rects) {
      // A key poppler lacks gets an empty list here, which the size check below then skips;
      // without that check theirs[i] could be read past its end.
      const auto& theirs = their_rects[key];
      if (ours.size() != theirs.size()) continue;  // the texts above already differ
      for (std::size_t i = 0; i < ours.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
          EXPECT_NEAR(ours[i][k], theirs[i][k], 0.001) << file << " page " << key.first << " " << key.second;
        }
      }
    }
  }
}

// With nothing to draw, the command still writes its output, equal to the input byte for byte.
// This differs from edit, which refuses and writes nothing when there is nothing to remove.
TEST(ToolDisplay, UnchangedFileIsItsOwnDisplayCopy) {
  TOLVANESK_REQUIRE_CORPUS();
  base_testing::TempDir dir;
  const fs::path in = corpus("qpdf/qpdf/qtest/qpdf/comment-annotation.pdf");
  const fs::path out = dir.path() / "display.pdf";
  const auto r = run_command(tool() + " display " + shell_quote(in.string()) + " " + shell_quote(out.string()), 120);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(base_testing::read_file_bytes(out), base_testing::read_file_bytes(in));
}

// Stamps pikepdf writes with a name and no appearance: the display copy
// draws them (the one two pages list once), but not the half-point-wide one
// or the engine's own.
TEST(ToolDisplay, DrawsStampsWithoutAppearances) {
  // Doesn't use REQUIRE_READERS, because the input is made here and no corpus is needed.
  TOLVANESK_REQUIRE(have_readers(), "pikepdf and PyMuPDF for /usr/bin/python3");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  base_testing::TempDir dir;
  const fs::path in = dir.path() / "stamps.pdf";
  const fs::path out = dir.path() / "display.pdf";
  const std::string make = R"(
import pikepdf, sys
p = pikepdf.new()
p.add_blank_page(page_size=(300, 300))
p.add_blank_page(page_size=(300, 300))
def stamp(rect, **kw):
    d = pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Stamp, Rect=pikepdf.Array(rect))
    for k, v in kw.items():
        d[pikepdf.Name('/' + k)] = v
    return p.make_indirect(d)
shared = stamp([10, 10, 110, 40], Name=pikepdf.Name.Approved)
p.pages[0].obj.Annots = pikepdf.Array([shared, stamp([10, 50, 110, 80]),
    stamp([10, 90, 190, 120], Name=pikepdf.Name.TopSecret, C=pikepdf.Array([0, 0, 1])),
    stamp([10, 130, 110, 160], Name=pikepdf.Name('/Custom'), CA=0.5),
    stamp([10, 170, 10.5, 200], Name=pikepdf.Name.Approved),
    stamp([10, 210, 110, 240], Name=pikepdf.Name.Final, VNStamp=True)])
p.pages[1].obj.Annots = pikepdf.Array([shared])
p.save(sys.argv[1])
)";
  const fs::path script_file = dir.path() / "make.py";
  std::ofstream(script_file) << make;
  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote(script_file.string()) + " " + shell_quote(in.string())).status, 0);
  const auto r = run_command(tool() + " display " + shell_quote(in.string()) + " " + shell_quote(out.string()), 120);
  ASSERT_EQ(r.status, 0) << r.output;
  const json seen = read_back(out);
  // In the order of the first page's Annots: the shared stamp, the one without a name, TopSecret,
  // the unknown name Custom, the one from x = 10 to 10.5, and the one marked VNStamp.
  const bool drawn[] = {true, true, true, true, false, false};
  ASSERT_EQ(seen["pikepdf"][0].size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(seen["pikepdf"][0][i]["has_N"], drawn[i]) << i;
  // The shared stamp is one indirect object, so the appearance it got must show through the second
  // page too.
  EXPECT_TRUE(seen["pikepdf"][1][0]["has_N"]);
  const std::string text = run_command("pdftotext -f 1 -l 1 " + shell_quote(out.string()) + " -", 60).output;
  // DRAFT comes from the stamp without a name, for which the PDF format has Draft as the default.
  for (const char* caption : {"APPROVED", "DRAFT", "TOP SECRET"}) {
    EXPECT_NE(text.find(caption), std::string::npos) << caption << "\n" << text;
  }
  // FINAL is the name of the VNStamp one alone, so finding its caption would mean that it had been
  // drawn.
  EXPECT_EQ(text.find("FINAL"), std::string::npos) << text;
}

}  // namespace
