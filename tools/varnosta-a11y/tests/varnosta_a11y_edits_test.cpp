// The tagging edits of varnosta-a11y run as a program over LibreOffice's
// tagged export of the report fixture, a page written here and the corpus
// form files; every result is read back with qpdf, pikepdf and poppler.
#include "a11y_tool_support.hpp"
#include "report_fixture.hpp"

#include <pdf_testing/small_pdf.hpp>

#include <fstream>
#include <optional>
#include <utility>

namespace {

using namespace a11y_tool_test;
using base_testing::TempDir;

std::filesystem::path corpus(const std::string& path) { return base_testing::corpus_dir() / path; }

std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

// "N G" of a tree listing's "N G R".
std::string id_args(const nlohmann::json& line) {
  const std::string id = line["id"].get<std::string>();
  // Cuts the last two characters, " R": "12 0 R" becomes "12 0", the two arguments the edit
  // commands take. The id must be at least two characters long.
  return id.substr(0, id.size() - 2);
}

// The files become sys.argv[1] onwards in the given order; one of them may be a file the script is
// to write. Error output is merged, so a traceback shows in the failure message and a stray
// warning breaks an exact comparison.
std::string run_python(const std::string& script, const std::vector<std::filesystem::path>& files) {
  std::string command = debian_python + " -c " + shell_quote(script);
  for (const auto& f : files) command += " " + q(f);
  const auto r = run_command(command, 120, base_testing::ErrorOutput::merged);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

// Takes a whole shell command, so the caller quotes the paths in it. A non-zero exit is recorded
// as a failure, but the output is still returned and the test goes on.
std::string command_output(const std::string& command) {
  const auto r = run_command(command, 120, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(r.status, 0) << command;
  return r.output;
}

// LibreOffice's tagged export of the report (no bookmarks): one soffice
// run for the suite.
class TaggedReport : public ::testing::Test {
 protected:
  // Prepares what the tests of the suite share: the directory and report.pdf in it. Nothing is
  // asserted here; SetUp looks at the outcome before each test.
  static void SetUpTestSuite() {
    dir_ = new TempDir("a11y-tagged-report");
    // The stream is a temporary that closes at the end of the statement, so the whole report is on
    // disk before soffice opens it.
    std::ofstream(*dir_ / "report.fodt") << report_fixture::report_fodt;
    // Without soffice there is no report.pdf; SetUp asks for the program first, so a test does not
    // get as far as reading the missing file.
    if (!base_testing::have_program("soffice")) return;
    // A profile of its own keeps the run apart from the user's settings and from a soffice that is
    // already running, which would hold the lock of the shared profile.
    const std::string profile = "-env:UserInstallation=file://" + (*dir_ / "lo").string();
    // With no output directory given, soffice writes the PDF into the current directory, hence the
    // cd; report.fodt becomes report.pdf there. Bookmarks are switched off so that the outline
    // BookmarksFromTheHeadings reads holds just what the edit made.
    run_command("cd " + q(dir_->path()) + " && soffice --headless " + shell_quote(profile) + " --convert-to " +
                    shell_quote("pdf:writer_pdf_Export:{\"UseTaggedPDF\":{\"type\":\"boolean\",\"value\":\"true\"},"
                                "\"ExportBookmarks\":{\"type\":\"boolean\",\"value\":\"false\"}}") +
                    " " + q(*dir_ / "report.fodt"),
                300, base_testing::ErrorOutput::discarded);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("soffice");
    TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
    TOLVANESK_REQUIRE_PROGRAM("pdftotext");
    TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
    TOLVANESK_REQUIRE_PROGRAM("qpdf");
    A11Y_REQUIRE_PIKEPDF();
    // Comes last: soffice is known to be present by now, so a missing file means that the export
    // itself failed.
    ASSERT_TRUE(std::filesystem::exists(input()));
  }
  // The shared starting point of the edits. Tests must write their results under other names, or
  // the tests after them would start from a changed file.
  static std::filesystem::path input() { return *dir_ / "report.pdf"; }
  // The exit status is not looked at; a refusal message is not JSON and makes json_lines throw.
  static std::vector<nlohmann::json> tree(const std::filesystem::path& file) {
    return json_lines(a11y("tree " + q(file)).output);
  }
  // The first element whose role is the type, from the end when asked.
  static nlohmann::json element(const std::string& role, bool last = false, const std::filesystem::path& file = input()) {
    std::optional<nlohmann::json> found;
    for (const auto& line : tree(file)) {
      // With last unset, only the first match is stored; with last set, each match replaces the
      // one before, so the final one remains.
      if (line["role"] == role && (last || !found)) found = line;
    }
    EXPECT_TRUE(found) << role;
    // The made-up id lets id_args cut its string as usual, so a missing role shows as the failure
    // above and not as a JSON type error.
    return found.value_or(nlohmann::json::object({{"id", "0 0 R"}}));
  }
  // Runs the edit into out.pdf; checks the result as a reader would and,
  // unless the edit changes what is shown, that it shows what the input did.
  std::filesystem::path edit(const std::string& command, const std::string& args, bool same_text = true) {
    // The counter makes names such as alt1.pdf and property2.pdf, so one test can hold several
    // results side by side. It starts again with each test while the directory is shared by the
    // suite.
    const auto out = *dir_ / (command + std::to_string(++edits_) + ".pdf");
    // An earlier test may have left a file of the same name; the checks below would then read that
    // one if this edit wrote nothing.
    std::filesystem::remove(out);
    const auto r = a11y(command + " " + q(input()) + " " + q(out) + " " + args);
    // These are EXPECT checks because ASSERT cannot be used in a function that returns a value;
    // after a failed edit the later checks still run and report too.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(qpdf_check(out), 0);
    const auto checked = check_tagged_edited(out);
    EXPECT_EQ(checked.status, 0) << checked.output;
    if (same_text) {
      const Rendering before = render(input(), *dir_, "before");
      const Rendering after = render(out, *dir_, "after");
      EXPECT_EQ(before.text, after.text);
      EXPECT_TRUE(before.pages == after.pages) << "the page images differ";
      // The directory outlives this call, and the next render under the same names would count
      // these images as well.
      for (const auto& entry : std::filesystem::directory_iterator(dir_->path())) {
        if (entry.path().extension() == ".ppm") std::filesystem::remove(entry.path());
      }
    }
    return out;
  }
  // A refusal is exit status 2, exactly one line of text and no output file. The last check relies
  // on no other test writing refused.pdf into the shared directory.
  void expect_refusal(const std::string& command, const std::string& args, const std::string& text) {
    const auto out = *dir_ / "refused.pdf";
    const auto r = a11y(command + " " + q(input()) + " " + q(out) + " " + args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, text + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // The check script with --edited, used here for results of single edits, where check_tagged runs
  // it without that option.
  static base_testing::CommandResult check_tagged_edited(const std::filesystem::path& file) {
    return run_command(debian_python + " " + shell_quote(A11Y_CHECK_SCRIPT) + " --edited " + q(file), 300,
                       base_testing::ErrorOutput::merged);
  }
  // Owned by the suite: made in SetUpTestSuite and deleted in TearDownTestSuite. It is static
  // because gtest builds a new fixture object for each test.
  static TempDir* dir_;
  int edits_ = 0;
};
TempDir* TaggedReport::dir_ = nullptr;

TEST_F(TaggedReport, HeadingsAsTheDocumentHasThem) {
  const auto listed = json_lines(a11y("headings " + q(input())).output);
  // The checks below index two entries, so any other count must stop the test.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["title"], "Annual report");
  EXPECT_EQ(listed[0]["level"], 1);
  // The headings listing and the tree listing must name the element by the same "N G R" id, since
  // edits take their arguments from such ids.
  EXPECT_EQ(listed[0]["element"], element("H1")["id"]);
  EXPECT_EQ(listed[1]["title"], "Results");
  EXPECT_EQ(listed[1]["level"], 2);
  EXPECT_EQ(listed[1]["page"], 1);
  // The walker's text of the first page holds what poppler reads for it.
  const auto texts = json_lines(a11y("mcid-text " + q(input()) + " 1").output);
  std::vector<std::string> shown;
  for (const auto& t : texts) shown.push_back(t["text"]);
  for (const std::string words : {"Annual report", "The year went well for everyone.", "Closing words."}) {
    // The search is for a whole entry, not a substring: each phrase must be the complete text of
    // one entry in the listing.
    EXPECT_NE(std::find(shown.begin(), shown.end(), words), shown.end()) << words;
  }
}

TEST_F(TaggedReport, ArtifactDropsTheWordsFromTheStructureOnly) {
  // The report ends with the closing line, so the last P of the tree is that paragraph and not one
  // of the table cells.
  const auto closing = element("P", true);
  // The comparison inside edit is switched off; the words and the page images are checked by hand
  // below.
  const auto out = edit("artifact", id_args(closing), false);
  EXPECT_NE(command_output("pdftotext " + q(out) + " -").find("Closing words."), std::string::npos);
  // Shows that the words were in the structure before the edit; without this the next check would
  // also pass if pdfinfo never listed them.
  EXPECT_NE(command_output("pdfinfo -struct-text " + q(input())).find("Closing words."), std::string::npos);
  EXPECT_EQ(command_output("pdfinfo -struct-text " + q(out)).find("Closing words."), std::string::npos);
  const Rendering before = render(input(), *dir_, "before");
  const Rendering after = render(out, *dir_, "after");
  EXPECT_TRUE(before.pages == after.pages);
  // The table has rows below it, so it is not a leaf and must be refused.
  expect_refusal("artifact", id_args(element("Table")),
                 "the tag has child structure elements; mark a leaf tag instead");
}

TEST_F(TaggedReport, PropertiesReadBackAsGiven) {
  const auto figure = element("Figure");
  // alt takes the object number alone, so "12 0" is cut at the space to "12".
  const std::string number = id_args(figure).substr(0, id_args(figure).find(' '));
  const auto alt = edit("alt", number + " " + shell_quote("A small square"));
  const auto heading = element("H2");
  // The number after the id chooses the property. As read back below, 0 is the structure type, 1
  // is /T, 2 is /ActualText, 4 is /Lang, 5 is the table's /Summary and 6 is /Scope.
  const auto titled = edit("property", id_args(heading) + " 1 " + shell_quote("Results title"));
  // Each edit starts again from the untouched input, not from the previous result, so the ids read
  // from the input stay valid although a save renumbers objects.
  const auto lang = edit("property", id_args(heading) + " 4 de-DE");
  // Letters outside ASCII must survive the shell, the tool's argument handling and the encoding of
  // a PDF string.
  const auto actual = edit("property", id_args(heading) + " 2 " + shell_quote("Ergebnisse \u00fcber \u20ac"));
  // find gives the text of the first element of type s that has key k. If there is none, it prints
  // None, which fails the comparison. p[0] to p[3] follow the order of the file list passed below.
  const std::string read =
      "import sys, pikepdf\n"
      "def find(p, s, k):\n"
      "    for o in p.objects:\n"
      "        if isinstance(o, pikepdf.Dictionary) and o.get('/S') == s and k in o: return str(o[k])\n"
      "p = [pikepdf.open(f) for f in sys.argv[1:]]\n"
      "print(find(p[0], '/Figure', '/Alt'))\n"
      "print(find(p[1], '/H2', '/T'))\n"
      "print(find(p[2], '/H2', '/Lang'))\n"
      "print(find(p[3], '/H2', '/ActualText'))\n";
  EXPECT_EQ(run_python(read, {alt, titled, lang, actual}), "A small square\nResults title\nde-DE\nErgebnisse \u00fcber \u20ac\n");
  const auto typed = edit("property", id_args(heading) + " 0 H3");
  const std::string structure = command_output("pdfinfo -struct " + q(typed));
  EXPECT_NE(structure.find("H3"), std::string::npos);
  // The report has a single level-2 heading, so once it is retyped no H2 may be left in the
  // listing.
  EXPECT_EQ(structure.find("H2"), std::string::npos);

  const auto summary = edit("property", id_args(element("Table")) + " 5 " + shell_quote("Sales and costs"));
  const auto header = element("TH");
  const auto scoped = edit("property", id_args(header) + " 6 Row");
  // /A may be one dictionary or an array, and an array may also hold revision numbers; both forms
  // are turned into a list and entries that are not dictionaries are passed over.
  const std::string attributes =
      "import sys, pikepdf\n"
      "p = pikepdf.open(sys.argv[1]); s = pikepdf.open(sys.argv[2])\n"
      "def each(p, t):\n"
      "    return [o for o in p.objects if isinstance(o, pikepdf.Dictionary) and o.get('/S') == t]\n"
      "a = [d for o in each(s, '/Table') if '/A' in o for d in (list(o.A) if isinstance(o.A, pikepdf.Array) else [o.A])]\n"
      "print([str(d.Summary) for d in a if isinstance(d, pikepdf.Dictionary) and '/Summary' in d])\n"
      "th = each(p, '/TH')[0].A\n"
      "th = list(th) if isinstance(th, pikepdf.Array) else [th]\n"
      "print([(str(d.O), str(d.Scope)) for d in th if isinstance(d, pikepdf.Dictionary) and '/Scope' in d])\n";
  // The file order matters: the script opens the scope result as p and the summary result as s,
  // though it prints the summary first.
  EXPECT_EQ(run_python(attributes, {scoped, summary}), "['Sales and costs']\n[('/Table', '/Row')]\n");
  // The scope names are case-sensitive: "Row" was accepted above and "row" is refused.
  expect_refusal("property", id_args(header) + " 6 row", "a scope must be Row, Column or Both");
}

TEST_F(TaggedReport, DissolveMoveAndDecorative) {
  const auto dissolved = edit("dissolve", id_args(element("Table")));
  const std::string structure = command_output("pdfinfo -struct " + q(dissolved));
  // The table's rows and cells must go along with the table itself; the next check finds the Div
  // that the result has instead.
  for (const std::string gone : {"Table", "TR", "TH", "TD"}) EXPECT_EQ(structure.find(gone), std::string::npos) << gone;
  EXPECT_NE(structure.find("Div"), std::string::npos);
  // Counts the attribute dictionaries owned by /Table that structure elements still carry. A table
  // attribute on an element that is no longer part of a table would be a leftover, so the count
  // must be 0.
  const std::string owners = run_python(
      "import sys, pikepdf\np = pikepdf.open(sys.argv[1])\nn = 0\n"
      "for o in p.objects:\n"
      "    if isinstance(o, pikepdf.Dictionary) and '/S' in o and '/A' in o:\n"
      "        a = o.A if isinstance(o.A, pikepdf.Array) else [o.A]\n"
      "        n += sum(1 for d in a if isinstance(d, pikepdf.Dictionary) and d.get('/O') == '/Table')\n"
      "print(n)\n",
      {dissolved});
  EXPECT_EQ(owners, "0\n");

  // The closing P moves before the H1.
  const auto moved = edit("move", id_args(element("P", true)) + " " + id_args(element("H1")));
  const std::string text = command_output("pdfinfo -struct-text " + q(moved));
  EXPECT_LT(text.find("Closing words."), text.find("Annual report"));
  // Both files go through one walk, so walks[0] is the input and walks[1] the moved result.
  const auto walks = pikepdf_structures({input(), moved});
  ASSERT_EQ(walks[0]["tree"].size(), walks[1]["tree"].size());
  std::size_t changed = 0;
  // A comparison adds 1 for a position that differs. The length is unchanged by a move, so a count
  // above 0 shows that the order or the links did change.
  for (std::size_t i = 0; i < walks[0]["tree"].size(); ++i) changed += walks[0]["tree"][i] != walks[1]["tree"][i];
  EXPECT_GT(changed, 0u);
  // Moving an element gives it no new marked content, so the facts about the parent tree, its next
  // key among them, must stay equal.
  EXPECT_EQ(walks[0]["parent_tree"], walks[1]["parent_tree"]);

  // LibreOffice's Figure has no K: only its parent's K changes.
  const auto figure = element("Figure");
  // decorative, like alt, takes the object number without the generation.
  const std::string number = id_args(figure).substr(0, id_args(figure).find(' '));
  const auto decorative = edit("decorative", number);
  EXPECT_EQ(command_output("pdfinfo -struct " + q(decorative)).find("Figure"), std::string::npos);
  // The other elements stay, in their order (the save renumbers them).
  std::vector<std::string> before;
  std::vector<std::string> after;
  // Collects the structure types without the Figure. Types are compared and not ids, so that the
  // new numbering does not matter while a lost, added or reordered element still shows.
  for (const auto& line : tree(input())) {
    if (line["S"] != "Figure") before.push_back(line["S"]);
  }
  for (const auto& line : tree(decorative)) after.push_back(line["S"]);
  EXPECT_EQ(before, after);
}

// New bookmarks from structure, run as the editor runs it: the headings
// nest under the outline builder's one new "Untitled" item, each pointing
// at its page and naming its heading element, as pikepdf and mutool read
// the outline. (Beside LibreOffice's own outline under heavy.)
TEST_F(TaggedReport, BookmarksFromTheHeadings) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const auto out = edit("bookmarks", "");
  // The ids are read from the result, not the input, because the save renumbers the objects and
  // /SE refers to the new numbers.
  const std::string h1 = element("H1", false, out)["id"];
  const std::string h2 = element("H2", false, out)["id"];
  // Untitled is at depth 0 with neither page nor element. The level-1 heading hangs below it at
  // depth 1, and the level-2 heading below that at depth 2.
  EXPECT_EQ(outline_lines(out), "0|Untitled|-|-\n1|Annual report|1|" + h1 + "\n2|Results|1|" + h2 + "\n");
  EXPECT_EQ(mutool_outline(out), "0|Untitled|-\n1|Annual report|1\n2|Results|1\n");
  // Without tagged headings: the outline builder's refusal, nothing written.
  const auto plain = *dir_ / "plain.pdf";
  // The strings become objects 1, 2 and 3 in this order, as their references to one another need.
  // The catalog has no StructTreeRoot, so there are no headings to find.
  std::ofstream(plain, std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  });
  const auto refused = a11y("bookmarks " + q(plain) + " " + q(*dir_ / "none.pdf"));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output, "this document has no tagged headings to make bookmarks from\n");
  EXPECT_FALSE(std::filesystem::exists(*dir_ / "none.pdf"));
}

// LibreOffice's tagged export with a text field that pikepdf adds: tagging
// the fields puts its Form element after the Document element's own kids,
// which stay as they were; the page shows what it did.
TEST_F(TaggedReport, AFieldAddedByPikepdfExtendsTheDocumentElement) {
  const auto with_field = *dir_ / "with-field.pdf";
  // The script reads the report and writes its second argument. The widget gets an empty
  // appearance stream, so it draws nothing on the page, and no StructParent, so tag-fields has one
  // untagged widget to find.
  run_python(
      "import sys, pikepdf\n"
      "from pikepdf import Array, Dictionary, Name, String\n"
      "p = pikepdf.open(sys.argv[1])\n"
      "page = p.pages[0].obj\n"
      "ap = p.make_stream(b'')\n"
      "ap.Type = Name.XObject; ap.Subtype = Name.Form; ap.BBox = Array([0, 0, 144, 20])\n"
      "w = p.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String('Name'),\n"
      "    V=String('Ada'), Rect=Array([300, 72, 444, 92]), P=page, F=4, AP=Dictionary(N=ap)))\n"
      "page.Annots = Array([w])\n"
      "p.Root.AcroForm = Dictionary(Fields=Array([w]), DA=String('/Helv 0 Tf 0 g'))\n"
      "p.save(sys.argv[2])\n",
      {input(), with_field});
  // edit is not used here because it starts from input(); this run needs the file with the added
  // field.
  const auto out = *dir_ / "field-tagged.pdf";
  const auto r = a11y("tag-fields " + q(with_field) + " " + q(out));
  // The checks after this one read out.pdf's counterpart field-tagged.pdf, so they make sense only
  // when the run succeeded.
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "widgets 1\n");
  EXPECT_EQ(qpdf_check(out), 0);
  const auto form = run_command(debian_python + " " + shell_quote(A11Y_FORM_SCRIPT) + " " + q(with_field) + " " + q(out),
                                120, base_testing::ErrorOutput::merged);
  EXPECT_EQ(form.status, 0) << form.output;
  EXPECT_EQ(form.output, "widgets 1\n");
  const auto checked = check_tagged_edited(out);
  EXPECT_EQ(checked.status, 0) << checked.output;
  // Prints one line per file with the types of the Document element's kids. K may be a single
  // object or an array, both at the root and at the element, so both forms are handled.
  const std::string kids = run_python(
      "import sys, pikepdf\n"
      "for f in sys.argv[1:]:\n"
      "    p = pikepdf.open(f)\n"
      "    d = p.Root.StructTreeRoot.K\n"
      "    d = d[0] if isinstance(d, pikepdf.Array) else d\n"
      "    k = d.K if isinstance(d.K, pikepdf.Array) else [d.K]\n"
      "    print(' '.join(str(e.S) for e in k))\n",
      {with_field, out});
  const auto cut = kids.find('\n');
  // The first line is the file before tagging and the second the one after. "/H1 /P\n/H1 /P
  // /Form\n" passes: cut is 6, and the rest equals the first line plus " /Form\n".
  EXPECT_EQ(kids.substr(cut + 1), kids.substr(0, cut) + " /Form\n");
  // These prefixes keep the images apart from the "before-" and "after-" ones that other tests
  // render into the same directory.
  const Rendering before = render(with_field, *dir_, "field-before");
  const Rendering after = render(out, *dir_, "field-after");
  EXPECT_EQ(before.text, after.text);
  EXPECT_TRUE(before.pages == after.pages) << "the page images differ";
}

// A page written here: a P (MCID 0), then a Figure whose sequence (MCID 1)
// paints an image XObject; a flat parent tree.
TEST(DecorativeFigureTool, TheFiguresSequenceBecomesArtifact) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  A11Y_REQUIRE_PIKEPDF();
  TempDir dir("a11y-decorative");
  // Two marked sequences, one per structure element. The operators just before Do are q and cm,
  // which the script below counts on when it steps back to the opening of the sequence.
  const std::string content =
      "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Words) Tj ET EMC "
      "/Figure <</MCID 1>> BDC q 50 0 0 50 72 600 cm /Im1 Do Q EMC";
  const std::string image = "\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff";
  // Position gives the object number: the catalog is 1, the structure root 6, the Document element
  // 7, the P 8, the Figure 9, the parent tree 10 and the image 11. The page's StructParents 0
  // selects key 0 in Nums, whose array maps MCID 0 to object 8 and MCID 1 to object 9. A string
  // inserted in the middle would shift the references.
  std::ofstream(dir / "in.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 11 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /StructTreeRoot /K 7 0 R /ParentTree 10 0 R /ParentTreeNextKey 1 >>",
      "<< /Type /StructElem /S /Document /P 6 0 R /K [8 0 R 9 0 R] >>",
      "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 0 >>",
      "<< /Type /StructElem /S /Figure /P 7 0 R /Pg 3 0 R /K 1 /Alt (A square) >>",
      "<< /Nums [0 [8 0 R 9 0 R]] >>",
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Length 12 >>\nstream\n" + image + "\nendstream",
  });
  // The Figure is listed before the edit, so its absence afterwards is the edit's doing.
  EXPECT_NE(command_output("pdfinfo -struct " + q(dir / "in.pdf")).find("Figure"), std::string::npos);
  // 9 is the object number of the Figure above.
  const auto r = a11y("decorative " + q(dir / "in.pdf") + " " + q(dir / "out.pdf") + " 9");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(qpdf_check(dir / "out.pdf"), 0);
  EXPECT_EQ(command_output("pdfinfo -struct " + q(dir / "out.pdf")).find("Figure"), std::string::npos);
  // From Do, one step back is cm, two is q and three is the operator that opens the sequence. Nums
  // alternates keys and values, so Nums[1] is the array that belongs to key 0.
  const std::string facts = run_python(
      "import sys, pikepdf\np = pikepdf.open(sys.argv[1])\n"
      "ops = [(str(o), a) for a, o in pikepdf.parse_content_stream(p.pages[0])]\n"
      "i = [k for k, (o, a) in enumerate(ops) if o == 'Do'][0]\n"
      "print((ops[i - 3][0], [str(x) for x in ops[i - 3][1]]))\n"
      "print(list(p.Root.StructTreeRoot.ParentTree.Nums[1]))\n"
      "print([str(k.S) for k in p.Root.StructTreeRoot.K.K])\n",
      {dir / "out.pdf"});
  EXPECT_EQ(facts.substr(0, facts.find('\n')), "('BMC', ['/Artifact'])");
  // The Figure's slot must turn into null at the end of the array; the P keeps slot 0, which is
  // its MCID.
  EXPECT_NE(facts.find("None]"), std::string::npos) << facts;
  EXPECT_NE(facts.find("['/P']"), std::string::npos) << facts;
  const auto checked = run_command(debian_python + " " + shell_quote(A11Y_CHECK_SCRIPT) + " --edited " + q(dir / "out.pdf"),
                                   120, base_testing::ErrorOutput::merged);
  EXPECT_EQ(checked.status, 0) << checked.output;
}

// The parameter is a corpus path and the number of widgets that tag-fields must report for it.
class FormFields : public ::testing::TestWithParam<std::pair<std::string, int>> {};

TEST_P(FormFields, EachUntaggedWidgetGetsAFormElement) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  A11Y_REQUIRE_PIKEPDF();
  TempDir dir("a11y-forms");
  const auto in = corpus(GetParam().first);
  const auto out = dir / "out.pdf";
  const auto r = a11y("tag-fields " + q(in) + " " + q(out));
  ASSERT_EQ(r.status, 0) << r.output;
  // The whole output is compared, so the tool may print nothing besides the count.
  EXPECT_EQ(r.output, "widgets " + std::to_string(GetParam().second) + "\n");
  EXPECT_EQ(qpdf_check(out), 0);
  const auto checked = run_command(debian_python + " " + shell_quote(A11Y_FORM_SCRIPT) + " " + q(in) + " " + q(out),
                                   120, base_testing::ErrorOutput::merged);
  EXPECT_EQ(checked.status, 0) << checked.output;
  // Only the first line of the script's output is compared; it must reach the same count as the
  // tool by looking at the files.
  EXPECT_EQ(checked.output.substr(0, checked.output.find('\n')), "widgets " + std::to_string(GetParam().second));
  // The field values are those of the input.
  const std::string values =
      "import sys, json\nfor f in sys.argv[1:]:\n"
      "    d = json.load(open(f))\n"
      "    print(sorted((x.get('fullname'), json.dumps(x.get('value'))) for x in d['acroform']['fields']))\n";
  // The shell redirects qpdf's JSON into a file of the test's directory. The exit status is not
  // checked here; if the JSON is missing or cut short, json.load fails in the script and
  // run_python reports it.
  const auto json_of = [&](const std::filesystem::path& file, const std::string& name) {
    const auto target = dir / name;
    run_command("qpdf --json " + q(file) + " > " + q(target), 120, base_testing::ErrorOutput::discarded);
    return target;
  };
  const std::string both = run_python(values, {json_of(in, "in.json"), json_of(out, "out.json")});
  const auto cut = both.find('\n');
  // The two lines hold the sorted names and values of input and output, so a different field order
  // does not matter. The length leaves out both newlines: for "A\nA\n", size 4 and cut 1, it is 1
  // and gives "A".
  EXPECT_EQ(both.substr(0, cut), both.substr(cut + 1, both.size() - cut - 2));
}

INSTANTIATE_TEST_SUITE_P(
    NamedSample, FormFields,
    ::testing::Values(std::pair<std::string, int>{"pypdf/010-pdflatex-forms/pdflatex-forms.pdf", 3},
                      std::pair<std::string, int>{"pypdf/012-libreoffice-form/libreoffice-form.pdf", 9},
                      std::pair<std::string, int>{"qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf", 20},
                      std::pair<std::string, int>{"qpdf/qpdf/qtest/qpdf/form-fields-and-annotations-shared.pdf", 7}));

// field-types.pdf has a structure tree but its 15 widgets carry no
// StructParent and no OBJR names them: they are tagged, and a second run
// finds none left and writes nothing.
TEST(FormFieldsAgain, NothingLeftTheSecondTime) {
  TOLVANESK_REQUIRE_CORPUS();
  TempDir dir("a11y-forms-again");
  // The first run must succeed and write once.pdf, because the second takes that file as its
  // input.
  const auto first = a11y("tag-fields " + q(corpus("qpdf/qpdf/qtest/qpdf/field-types.pdf")) + " " + q(dir / "once.pdf"));
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(first.output, "widgets 15\n");
  const auto r = a11y("tag-fields " + q(dir / "once.pdf") + " " + q(dir / "out.pdf"));
  // Finding nothing to do counts as a refusal with status 2, not as a success with "widgets 0",
  // and no copy of the input is written.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "the AcroForm has no untagged page widgets\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

TEST(EditCommands, UsageAndBadArguments) {
  // In turn: a missing generation number, a word too many after --after, an option that
  // decorative's usage does not list, and a property code that is no number. Only the status is
  // compared, not the message.
  EXPECT_EQ(a11y("artifact a.pdf b.pdf 3").status, 2);
  EXPECT_EQ(a11y("move a.pdf b.pdf 1 0 2 0 --after extra").status, 2);
  EXPECT_EQ(a11y("decorative a.pdf b.pdf 3 --after").status, 2);
  EXPECT_EQ(a11y("property a.pdf b.pdf 1 0 x").status, 2);
  const auto help = a11y("--help");
  // The strings must stand in the help text exactly as written, so a change to one of these usage
  // lines has to be made here as well.
  for (const std::string c : {"tag-fields IN OUT", "decorative IN OUT NUM", "artifact IN OUT NUM GEN", "alt IN OUT NUM [TEXT]",
                               "property IN OUT NUM GEN CODE [TEXT]", "dissolve IN OUT NUM GEN",
                               "move IN OUT NUM GEN NUM GEN [--after]", "mcid-text FILE PAGE", "headings FILE",
                               "bookmarks IN OUT"}) {
    EXPECT_NE(help.output.find(c), std::string::npos) << c;
  }
}

}  // namespace
