// juntar and substituir through the worker's command line, checked with
// qpdf, poppler, mutool and xmllint on corpus files.
#include "worker_process.hpp"

#include "organize/xmp.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/text_string.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

// Turns a path relative to the shared corpus into a full one. The result is not quoted for the
// shell: run() quotes its file arguments itself, and commands put together by hand in the tests
// must wrap it in shell_quote.
std::string corpus(const std::string& rel) { return std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + rel; }

// The numbers the tests expect rest on what these files hold: outline_pdf has 4 pages and 9
// bookmarks, labels_pdf 11 pages with page labels, forms_pdf the fields Name, Check and Submit,
// and four_pdf 4 pages. Swapping one of them for another file means working out page offsets such
// as 5, 11 and 15 again.
const std::string outline_pdf = "pypdf/006-pdflatex-outline/pdflatex-outline.pdf";
const std::string labels_pdf = "qpdf/qpdf/qtest/qpdf/11-pages-with-labels.pdf";
const std::string forms_pdf = "pypdf/010-pdflatex-forms/pdflatex-forms.pdf";
// Carries one attachment, potato.png, which the attachment test looks for by name.
const std::string attach_pdf = "qpdf/examples/qtest/attach-file/output.pdf";
// Brings an output intent marked GTS_PDFA1, which the PDF/X test uses to see whether the intent
// was carried into the joined file.
const std::string pdfa_pdf = "pypdf/021-pdfa/crazyones-pdfa.pdf";
const std::string four_pdf = "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
const std::string labelled_outlines_pdf = "qpdf/qpdf/qtest/qpdf/page-labels-and-outlines.pdf";

// Fixture that runs the worker as a separate process and reads what it wrote with other PDF tools,
// so a mistake the engine makes both when writing and when reading is not hidden. The helpers hand
// back tool output as text or JSON, and the tests compare it with literal answers or with the same
// tool's answer for the inputs.
class JuntarRun : public testing::Test {
 protected:
  // The tools named here serve the whole suite. The Python modules and pdftk are asked for inside
  // the tests that use them, so a new test that needs one of those has to ask for it itself.
  void SetUp() override {
    TOLVANESK_REQUIRE_CORPUS();
    for (const char* tool : {"qpdf", "pdftotext", "pdfinfo", "mutool", "xmllint"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  }

  // Runs the operation; the report (the first line the worker prints).
  json run(const std::string& op, const std::string& options, const std::vector<std::string>& files,
           const fs::path& out) {
    // The order of the files is the order of the joined document, and it also numbers the inputs:
    // with no "nomes" option the worker's notices call them documento-1.pdf, documento-2.pdf and
    // so on, names several tests match literally.
    std::string command = shell_quote(worker_path()) + " run " + op + " --opcoes " + shell_quote(options) +
                          " --saida " + shell_quote(out.string());
    for (const std::string& f : files) command += " " + shell_quote(f);
    const auto ran = run_command(command, 120);
    // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns json. After a failed run the code goes on to the parse,
    // which throws if the first line is no JSON, and gtest reports that as a failure of the same
    // test.
    EXPECT_EQ(ran.status, 0) << ran.output;
    // Cuts at the first line break, so what the worker prints after its report does not disturb
    // the parse. With no line break find gives npos and the whole output is taken.
    return json::parse(ran.output.substr(0, ran.output.find('\n')));
  }

  static json qpdf_json(const fs::path& file, const std::string& key) {
    // Asks qpdf for one section of its JSON and copies that section out before the parsed
    // temporary goes away. A key that is missing reads as null, because operator[] on a value that
    // is not const inserts it.
    return json::parse(run_command("qpdf --json --json-key=" + key + " " + shell_quote(file.string())).output)[key];
  }
  // Drops the exit status, so a tool that fails shows up as text that does not match. Where an
  // empty answer is what a test hopes for, it needs a check beside it that the file is sound.
  static std::string out_of(const std::string& command) { return run_command(command, 120).output; }
  // qpdf --check exits with 0 only when it has neither errors nor warnings to tell, so a joined
  // file that qpdf merely has to repair while reading fails here too.
  static void expect_checks(const fs::path& file) {
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(file.string())).status, 0);
  }

  // gtest builds a new fixture object for each test, so names used again and again, such as
  // out.pdf, merged.pdf and read.py, do not meet between tests. Within one test a loop that reuses
  // a name overwrites the file of the round before.
  base_testing::TempDir dir_;
};

// Joins a file of 4 pages and one of 11. The text is compared with that of a file qpdf joined from
// the same inputs, so the test needs no copy of the words, and the bookmarks are read back through
// qpdf's outline JSON.
TEST_F(JuntarRun, PagesTextsBookmarksAndPageMode) {
  const fs::path out = dir_ / "out.pdf";
  const json report = run("juntar", R"({"nomes":["outline.pdf","labels.pdf"]})", {corpus(outline_pdf), corpus(labels_pdf)}, out);
  EXPECT_EQ(report["arquivos"], 2);
  EXPECT_EQ(report["paginas"], 15);
  EXPECT_EQ(report["campos_renomeados"], json::array());
  expect_checks(out);
  EXPECT_EQ(out_of("qpdf --show-npages " + shell_quote(out.string())), "15\n");
  const fs::path ref = dir_ / "ref.pdf";
  ASSERT_EQ(run_command("qpdf --empty --pages " + shell_quote(corpus(outline_pdf)) + " " + shell_quote(corpus(labels_pdf)) +
                        " -- " + shell_quote(ref.string())).status, 0);
  const std::string text = out_of("pdftotext " + shell_quote(out.string()) + " -");
  // Guards the comparison that follows: two empty texts would be equal as well, for example if
  // pdftotext could not read either file.
  EXPECT_GT(text.size(), 100u);
  EXPECT_EQ(text, out_of("pdftotext " + shell_quote(ref.string()) + " -"));

  const json outlines = qpdf_json(out, "outlines");
  // The joined outline has one top entry for each input, titled with the names given in "nomes".
  // The second leads to page 5, the first page after the 4 of outline.pdf, and the first starts
  // closed, with its own bookmarks folded below it.
  ASSERT_EQ(outlines.size(), 2u);
  EXPECT_EQ(outlines[0]["title"], "outline.pdf");
  EXPECT_EQ(outlines[0]["destpageposfrom1"], 1);
  EXPECT_EQ(outlines[0]["open"], false);
  EXPECT_EQ(outlines[1]["title"], "labels.pdf");
  EXPECT_EQ(outlines[1]["destpageposfrom1"], 5);
  // The first file's own bookmarks, all of them, below its entry.
  std::size_t carried = 0;
  // Held in a std::function so that the lambda can call itself for the kids of each item. It is
  // started on the kids of the first top entry, so the entry made for the file is not counted
  // among the 9 carried.
  std::function<void(const json&)> count = [&](const json& items) {
    for (const json& item : items) {
      ++carried;
      count(item["kids"]);
    }
  };
  count(outlines[0]["kids"]);
  EXPECT_EQ(carried, 9u);
  // PageMode /UseOutlines asks a viewer to open with the bookmarks panel showing, where the
  // entries for the joined files are.
  EXPECT_EQ(out_of("mutool show " + shell_quote(out.string()) + " trailer/Root/PageMode"), "/UseOutlines\n");
}

// The same form given twice is the plainest clash of names, as each field of the second copy meets
// one of the first.
TEST_F(JuntarRun, FormFieldsAreRenamedApart) {
  const fs::path out = dir_ / "out.pdf";
  const json report = run("juntar", "{}", {corpus(forms_pdf), corpus(forms_pdf)}, out);
  // Pairs of old and new name, for the later input alone: the first file to bring a name keeps it,
  // and the next one takes the name with -1 added.
  EXPECT_EQ(report["campos_renomeados"],
            json::parse(R"([["Name","Name-1"],["Check","Check-1"],["Submit","Submit-1"]])"));
  expect_checks(out);
  std::set<std::string> names;
  const json form = qpdf_json(out, "acroform");
  // Compares full names as qpdf reads them from the joined form. Two fields left with one name
  // would fold into one entry of the set, and the set would then lack the renamed one.
  for (const json& field : form["fields"]) names.insert(field["fullname"]);
  EXPECT_EQ(names, (std::set<std::string>{"Name", "Check", "Submit", "Name-1", "Check-1", "Submit-1"}));
}

// A page that its tree names twice (Kids [3 0 R 3 0 R 4 0 R]) is shown
// twice by every reader: the merge and the extract take it at each place,
// the copy with a widget of its own.
TEST_F(JuntarRun, APageTheTreeNamesTwiceIsTakenAtEachPlace) {
  const fs::path twice = dir_ / "twice.pdf";
  // The references count the strings of the list from 1, here as in the other hand-made files: the
  // catalog is object 1, the page tree 2, the first page 3 and the field 8. Putting a string in
  // between shifts the numbers after it, and the references must be changed to match.
  std::ofstream(twice, std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 /MediaBox [0 0 300 300] "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length 36 >>\nstream\nBT /F1 20 Tf 20 200 Td (First) Tj ET\nendstream",
      "<< /Length 37 >>\nstream\nBT /F1 20 Tf 20 200 Td (Second) Tj ET\nendstream",
      "<< /FT /Tx /T (campo) /V (Valor) /Type /Annot /Subtype /Widget /Rect [20 20 200 50] /P 3 0 R >>"});
  // Gives the first word of each page as poppler reads it. The pages are asked for one at a time
  // with -f and -l, so a page that is missing or out of order shows at its place in the list
  // instead of vanishing into one long text.
  auto texts = [](const fs::path& file) {
    std::vector<std::string> pages;
    // stoi stops at the line break qpdf prints after the number, so the output needs no trimming.
    const int n = std::stoi(out_of("qpdf --show-npages " + shell_quote(file.string())));
    for (int k = 1; k <= n; ++k) {
      const std::string text = out_of("pdftotext -q -f " + std::to_string(k) + " -l " + std::to_string(k) + " " +
                                      shell_quote(file.string()) + " -");
      pages.push_back(text.substr(0, text.find_first_of("\n ")));
    }
    return pages;
  };
  // Shows that the made file reads as three pages before anything is joined; without it a wrong
  // answer below could come from the input as well as from the merge.
  ASSERT_EQ(texts(twice), (std::vector<std::string>{"First", "First", "Second"}));

  const fs::path merged = dir_ / "merged.pdf";
  const json report = run("juntar", "{}", {twice.string(), twice.string()}, merged);
  EXPECT_EQ(report["paginas"], 6);
  expect_checks(merged);
  EXPECT_EQ(texts(merged), (std::vector<std::string>{"First", "First", "Second", "First", "First", "Second"}));
  // Four widgets, each on a page of its own, of the field and its renamed copy.
  std::map<std::string, std::set<int>> pages_of;
  const json form = qpdf_json(merged, "acroform");
  for (const json& field : form["fields"]) {
    pages_of[field["fullname"]].insert(field["pageposfrom1"].get<int>());
  }
  EXPECT_EQ(pages_of, (std::map<std::string, std::set<int>>{{"campo", {1, 2}}, {"campo-1", {4, 5}}}));

  // Page 2 is the second place of the repeated page and page 3 the one after it. An extract that
  // counted page objects instead of places would take "Second" for page 2 and find nothing for
  // page 3.
  for (const auto& [page, text] : std::vector<std::pair<int, std::string>>{{2, "First"}, {3, "Second"}}) {
    const fs::path part = dir_ / ("page-" + std::to_string(page) + ".pdf");
    run("extrair-paginas", R"({"paginas":[)" + std::to_string(page) + "]}", {twice.string()}, part);
    expect_checks(part);
    EXPECT_EQ(texts(part), std::vector<std::string>{text}) << page;
  }
}

// An input whose page tree holds what is no page joins with its pages and a
// note that names it; one whose tree lists a node under itself joins with
// the tree the single-file edits rebuild, the repair named.
TEST_F(JuntarRun, ADamagedPageTreeIsNamed) {
  // Two kinds of damage with the same sound pages, 3 and 4: a null among the kids, and the tree's
  // root listed as its own kid. Following the second without remembering visited nodes would not
  // end.
  for (const auto& [kids, name] : std::vector<std::pair<std::string, std::string>>{
           {"[3 0 R null 4 0 R]", "null"}, {"[3 0 R 2 0 R 4 0 R]", "cycle"}}) {
    const fs::path damaged = dir_ / (name + ".pdf");
    std::ofstream(damaged, std::ios::binary) << varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids " + kids + " /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"});
    const fs::path merged = dir_ / (name + "-merged.pdf");
    // Built by hand and not through run(), so that no --opcoes is passed: the worker has to join
    // with its defaults when the option is left out.
    const std::string command = shell_quote(worker_path()) + " run juntar --saida " +
                                shell_quote(merged.string()) + " " + shell_quote(corpus(four_pdf)) +
                                " " + shell_quote(damaged.string());
    const auto ran = run_command(command, 120);
    // An ASSERT here, since the lines after it parse the output as a report, and a refusal would
    // not be JSON.
    ASSERT_EQ(ran.status, 0) << ran.output;
    const json report = json::parse(ran.output.substr(0, ran.output.find('\n')));
    // 4 pages of four_pdf and the 2 real pages of the damaged file. The null and the repeated node
    // add none.
    EXPECT_EQ(report["paginas"], 6);
    ASSERT_TRUE(report.contains("avisos")) << report.dump();
    // The notice must be the first one, and it names the second input by its place because no
    // names were given. The two kinds of damage have different wording: one tells of an entry
    // passed over, the other of a tree rebuilt.
    EXPECT_EQ(report["avisos"][0]["mensagem"],
              name == "cycle"
                  ? "documento-2.pdf: the page tree is damaged: it lists one of its nodes again, and readers "
                    "do not agree on its pages; it was rebuilt with the 2 pages shown here, each node's pages "
                    "once"
                  : "documento-2.pdf: the page tree lists 1 entry that is no page (a missing object, a "
                    "null or a number): "
                    "passed over");
    expect_checks(merged);
    EXPECT_EQ(out_of("qpdf --show-npages " + shell_quote(merged.string())), "6\n");
  }
}

// A field that no page shows (the hidden helper of a calculation) belongs
// to the whole form: a file merged whole keeps it, its value and its turn
// in the calculation order, renamed apart like the fields of the pages.
TEST_F(JuntarRun, AFieldOfNoPageComesWithItsFileTakenWhole) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path form = dir_ / "form.pdf";
  // "nome" has its widget, object 7, on the page. "total" has neither kids nor a place in the
  // page's /Annots, so a merge that found fields by walking the pages would miss it; it can be
  // reached through /Fields and /CO alone.
  std::ofstream(form, std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] /CO [6 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [7 0 R] >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /FT /Tx /T (nome) /V (Ana) /Kids [7 0 R] >>",
      "<< /FT /Tx /T (total) /V (42) /AA << /C << /S /JavaScript /JS (event.value = 42;) >> >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [20 20 200 50] /P 3 0 R >>"});
  const fs::path read = dir_ / "read.py";
  // Prints the name and value of each top field, then the names in the calculation order, so one
  // line of text shows fields, values and order at once.
  std::ofstream(read) << "import pikepdf, sys\n"
                         "form = pikepdf.open(sys.argv[1]).Root.AcroForm\n"
                         "print([(str(f.T), str(f.V)) for f in form.Fields], [str(f.T) for f in form.get('/CO', [])])\n";
  auto fields = [&](const fs::path& file) {
    return out_of("/usr/bin/python3 " + shell_quote(read.string()) + " " + shell_quote(file.string()));
  };
  // Reads the input with the same script first, which proves the script on a known file and shows
  // the state the merge has to double.
  ASSERT_EQ(fields(form), "[('nome', 'Ana'), ('total', '42')] ['total']\n");

  const fs::path merged = dir_ / "merged.pdf";
  const json report = run("juntar", "{}", {form.string(), form.string()}, merged);
  EXPECT_EQ(report["campos_renomeados"], json::parse(R"([["nome","nome-1"],["total","total-1"]])"));
  expect_checks(merged);
  // Both copies of "total" keep 42 and both have a turn in /CO, the first file's before the
  // second's. Had the second entry still pointed to the first copy, the order would read total,
  // total.
  EXPECT_EQ(fields(merged),
            "[('nome', 'Ana'), ('total', '42'), ('nome-1', 'Ana'), ('total-1', '42')] ['total', 'total-1']\n");
}

// A jump within the file that goes on to more actions (/Next: a script, a
// layer switch) keeps them: the joined link jumps to the page's copy and
// then runs what it ran before.
TEST_F(JuntarRun, AJumpKeepsTheActionsThatFollowIt) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path linked = dir_ / "linked.pdf";
  // The link on page 1 jumps to page 2, object 4, and its /Next is an array with one action
  // written in place and one held as object 6, so both ways of holding a following action have to
  // be copied.
  std::ofstream(linked, std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
       "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>", "<< /Type /Page /Parent 2 0 R >>",
       "<< /Type /Annot /Subtype /Link /Rect [10 10 100 40] /A << /S /GoTo /D [4 0 R /Fit]"
       " /Next [<< /S /JavaScript /JS (app.alert\\('depois'\\);) >> 6 0 R] >> >>",
       "<< /S /Named /N /NextPage >>"});
  const fs::path read = dir_ / "read.py";
  // Finds the jump's page by comparing object numbers, not by what the page shows, so a jump to a
  // stray copy of the page outside the page tree prints an empty list. Page indices count from 0.
  std::ofstream(read) << "import pikepdf, sys\n"
                         "pdf = pikepdf.open(sys.argv[1])\n"
                         "for n, page in enumerate(pdf.pages):\n"
                         "    for link in page.obj.get('/Annots', []):\n"
                         "        a = link.A\n"
                         "        aim = [i for i, p in enumerate(pdf.pages) if p.obj.objgen == a.D[0].objgen]\n"
                         "        print(n, aim, a.Next[0].JS, a.Next[1].N)\n";
  const fs::path merged = dir_ / "merged.pdf";
  run("juntar", "{}", {corpus(four_pdf), linked.string(), linked.string()}, merged);
  expect_checks(merged);
  // four_pdf takes the indices 0 to 3, so the two copies of the linked file start at 4 and 6. The
  // links lead to 5 and 7, the second page of their own copy, and both following actions come
  // after them in the old order.
  EXPECT_EQ(out_of("/usr/bin/python3 " + shell_quote(read.string()) + " " + shell_quote(merged.string())),
            "4 [5] app.alert('depois'); /NextPage\n6 [7] app.alert('depois'); /NextPage\n");
}

// The joined file opens where its first input opened (the page and zoom,
// aimed at that page's copy, a named place read through its name); an
// opening script or launch of that input is left behind and said so: made
// for one file, it would run at each opening over the others' pages too.
// So are its document actions (before printing, on closing).
TEST_F(JuntarRun, TheFirstInputsOpeningViewComesAndItsOpeningScriptIsTold) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path read = dir_ / "read.py";
  // An opening place may be a plain destination array or a GoTo action that holds one in /D, and
  // the script reads either. It prints the page counted from 1 and then the rest of the
  // destination, the fit and its numbers.
  std::ofstream(read) << "import pikepdf, sys\n"
                         "pdf = pikepdf.open(sys.argv[1])\n"
                         "a = pdf.Root.get('/OpenAction')\n"
                         "if a is None:\n"
                         "    print('none')\n"
                         "else:\n"
                         "    d = a.D if isinstance(a, pikepdf.Dictionary) else a\n"
                         "    aim = [i + 1 for i, p in enumerate(pdf.pages) if p.obj.objgen == d[0].objgen]\n"
                         "    print(aim, ' '.join(str(x) for x in list(d)[1:]))\n";
  struct Case {
    const char* name;
    std::string open;     // the first input's catalog entries
    std::string options;
    std::string opened;   // the joined file's opening place
    std::string told;     // the kind of action the notice names
    std::string events = {};  // the document actions told left out
  };
  // Page 2 of the first input is object 4 and object 5 is a launch action that two cases point to.
  // With the ranges "1" and empty, the first file gives its page 1 alone, so the opening place on
  // page 2 has no copy to aim at; it goes without a notice, as no action was dropped.
  const std::vector<Case> cases = {
      {"a page and zoom", "/OpenAction [4 0 R /XYZ 0 300 2]", "{}", "[2] /XYZ 0 300 2\n", ""},
      {"a named place", "/OpenAction << /S /GoTo /D (fim) >> /Names << /Dests << /Names [(fim) [4 0 R /FitH 250]] >> >>",
       "{}", "[2] /FitH 250\n", ""},
      {"a page left behind", "/OpenAction [4 0 R /Fit]", R"({"intervalos":["1",""]})", "none\n", ""},
      {"a script", "/OpenAction << /S /JavaScript /JS (this.print\\(\\);) >>", "{}", "none\n", "JavaScript"},
      {"a launch", "/OpenAction 5 0 R", "{}", "none\n", "Launch"},
      {"a jump then a script",
       "/OpenAction << /S /GoTo /D [4 0 R /Fit] /Next << /S /JavaScript /JS (app.alert\\(1\\);) >> >>", "{}",
       "[2] /Fit\n", "after"},
      {"actions before printing and closing", "/AA << /WP << /S /JavaScript /JS (this.print\\(\\);) >> /DS null /WC 5 0 R >>",
       "{}", "none\n", "", "WC, WP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path first = dir_ / "first.pdf";
    // The same name is written anew in each round, and c.open goes straight into the catalog, so a
    // case can add any entries there, a name tree for the named place included.
    std::ofstream(first, std::ios::binary) << varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R " + c.open + " >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
         "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>",
         "<< /S /Launch /F (calc.exe) >>"});
    const fs::path merged = dir_ / "merged.pdf";
    const json report = run("juntar", c.options, {first.string(), corpus(four_pdf)}, merged);
    expect_checks(merged);
    EXPECT_EQ(out_of("/usr/bin/python3 " + shell_quote(read.string()) + " " + shell_quote(merged.string())), c.opened);
    std::string told;
    std::string events;
    // Sorts the notices into two answers. For an opening action or document actions it takes the
    // words between the first parentheses, such as "Launch" or "WC, WP"; for a jump whose
    // following action was dropped it notes "after". Other notices are passed over, and value()
    // gives an empty list when the report has no "avisos".
    for (const json& aviso : report.value("avisos", json::array())) {
      const std::string message = aviso.value("mensagem", "");
      if (message.starts_with("documento-1.pdf: its opening action (")) {
        told = message.substr(message.find('(') + 1, message.find(')') - message.find('(') - 1);
      } else if (message.starts_with("documento-1.pdf: the joined file opens where this one opened, without")) {
        told = "after";
      }
      if (message.starts_with("documento-1.pdf: its document actions (")) {
        events = message.substr(message.find('(') + 1, message.find(')') - message.find('(') - 1);
      }
    }
    // Compared in the cases that expect no notice too, where both stay empty, so a notice given
    // without cause fails as well.
    EXPECT_EQ(told, c.told);
    // /DS is null in the input and so counts as absent: WC and WP are named, DS is not.
    EXPECT_EQ(events, c.events);
  }
}

// Article threads do not come into a joined file: the answer names the
// input that had them, and the joined file has none.
TEST_F(JuntarRun, ArticleThreadsLeftBehindAreTold) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path first = dir_ / "first.pdf";
  // One thread with one bead that is its own next and previous, the smallest closed chain. The
  // bead is also listed in the first page's /B, so the page itself leads to the thread when it is
  // copied.
  std::ofstream(first, std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /Threads [5 0 R] >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
       "<< /Type /Page /Parent 2 0 R /B [6 0 R] >>", "<< /Type /Page /Parent 2 0 R >>",
       "<< /Type /Thread /F 6 0 R /I << /Title (Artigo) >> >>",
       "<< /Type /Bead /T 5 0 R /N 6 0 R /V 6 0 R /P 3 0 R /R [0 0 100 100] >>"});
  const fs::path merged = dir_ / "merged.pdf";
  const json report = run("juntar", "{}", {first.string(), corpus(four_pdf)}, merged);
  expect_checks(merged);
  // Looks at the catalog entry for threads, which is where a reader finds them.
  EXPECT_EQ(out_of("/usr/bin/python3 -c \"import pikepdf, sys; print('/Threads' in pikepdf.open(sys.argv[1]).Root)\" " +
                   shell_quote(merged.string())),
            "False\n");
  std::vector<std::string> told;
  // Gathers the file name at the start of each message on threads. Comparing the whole list proves
  // that the first input is named once and that four_pdf, which has no threads to lose by this
  // test, is not named.
  for (const json& aviso : report.value("avisos", json::array())) {
    const std::string message = aviso.value("mensagem", "");
    if (message.find("article threads") != std::string::npos) told.push_back(message.substr(0, message.find(':')));
  }
  EXPECT_EQ(told, std::vector<std::string>{"documento-1.pdf"});
}

// How a viewer lays out and prints the file (a form printed at its own
// size, a book read right to left in two-page spreads) holds for the joined
// file where every input chooses alike; a choice one input leaves to the
// viewer is left to it, and the page ranges to print stay behind.
TEST_F(JuntarRun, ViewingChoicesEveryInputSharesAreKept) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  // The second file holds its preferences in an object of their own.
  auto made = [&](const std::string& name, const std::string& catalog, const std::string& preferences) {
    const fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary) << varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>", "<< /Type /Page /Parent 2 0 R >>",
         preferences});
    return file.string();
  };
  // The two forms agree on /PrintScaling and differ on /Direction, and the second has no
  // /PageLayout. /PrintPageRange names pages of this one file, so its numbers would mean other
  // pages once files are joined.
  const std::string book = made("book.pdf", "/PageLayout /TwoPageRight /ViewerPreferences << /Direction /R2L "
                                            "/PrintScaling /None /PrintPageRange [0 0] >>", "<< >>");
  const std::string form = made("form.pdf", "/ViewerPreferences 4 0 R", "<< /PrintScaling /None /Direction /L2R >>");
  const std::string odd = made("odd.pdf", "/PageLayout /v1", "<< >>");
  const fs::path read = dir_ / "read.py";
  // Prints the layout and the preferences sorted by name, so the order in which the engine writes
  // the dictionary does not matter. A missing entry prints as None or an empty list.
  std::ofstream(read) << "import pikepdf, sys\n"
                         "root = pikepdf.open(sys.argv[1]).Root\n"
                         "prefs = root.get('/ViewerPreferences', {})\n"
                         "print(root.get('/PageLayout'), sorted((str(k), str(v)) for k, v in prefs.items()))\n";
  // With the book twice both choices stay and the page range goes. Book and form leave
  // /PrintScaling, the one entry with the same value in both. A file with no preferences, such as
  // four_pdf, leaves nothing in common.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{book, book}, "/TwoPageRight [('/Direction', '/R2L'), ('/PrintScaling', '/None')]\n"},
      {{book, form}, "None [('/PrintScaling', '/None')]\n"},
      {{book, corpus(four_pdf)}, "None []\n"},
      // A layout no viewer knows stays behind.
      {{odd, odd}, "None []\n"},
  };
  // The index goes into the file name and the trace, so a failure tells which pair of inputs it
  // came from.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const fs::path out = dir_ / ("joined-" + std::to_string(i) + ".pdf");
    run("juntar", "{}", cases[i].first, out);
    expect_checks(out);
    EXPECT_EQ(out_of("/usr/bin/python3 " + shell_quote(read.string()) + " " + shell_quote(out.string())),
              cases[i].second);
  }
}

// The same form given twice: the second copy's fields are renamed apart,
// and its calculations must go on naming its own fields (a total of "a"
// and "b" that kept those names would add up the first copy's), through
// a renamed parent ("grp.x") and a helper field that no page shows.
TEST_F(JuntarRun, RenamedFieldsCalculationsFollowTheirNewNames) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path form = dir_ / "form.pdf";
  // Object 8 is "total", which adds "a", "b" and "grp.x"; object 9 is "x" below the unseen parent
  // "grp"; object 10 is "dobro", which has no widget and reads "total". /CO puts "total" before
  // "dobro", as the second needs the result of the first.
  std::ofstream(form, std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 8 0 R 10 0 R] /CO [8 0 R 10 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [5 0 R 6 0 R 9 0 R 8 0 R] >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (1) /Rect [10 10 90 30] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /V (2) /Rect [10 40 90 60] /P 3 0 R >>",
      "<< /T (grp) /Kids [9 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /V (7) /Rect [10 100 90 120] /P 3 0 R"
      " /AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array \\(\"a\", \"b\", \"grp.x\"\\)\\);) >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (x) /V (4) /Parent 7 0 R /Rect [10 70 90 90] /P 3 0 R >>",
      "<< /FT /Tx /T (dobro) /V (14) /AA << /C << /S /JavaScript"
      " /JS (event.value = 2 * this.getField\\('total'\\).value;) >> >> >>"});
  const fs::path read = dir_ / "read.py";
  // Walks the field tree and builds full names with dots the way scripts name them, so a
  // calculation below a parent would print under its full name. Fields without a calculate script
  // print nothing.
  std::ofstream(read) << R"P(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
def walk(field, parent):
    name = parent + ('.' if parent else '') + str(field.T) if '/T' in field else parent
    aa = field.get('/AA')
    if aa is not None and '/C' in aa: print(name, aa.C.JS)
    for kid in field.get('/Kids', []): walk(kid, name)
for field in pdf.Root.AcroForm.Fields: walk(field, '')
)P";
  const fs::path merged = dir_ / "merged.pdf";
  const json report = run("juntar", "{}", {form.string(), form.string()}, merged);
  // A rename happens at the top of the tree: "grp" becomes "grp-1", and "x" below it is not
  // listed, since its full name changes through its parent.
  EXPECT_EQ(report["campos_renomeados"],
            json::parse(R"([["a","a-1"],["b","b-1"],["grp","grp-1"],["total","total-1"],["dobro","dobro-1"]])"));
  expect_checks(merged);
  // The first copy's scripts must come back letter for letter. In the second, "grp.x" turns into
  // "grp-1.x", with the number on the parent and not at the end, and 'total' in single quotes
  // comes back as "total-1" in double quotes, because the engine writes the name it puts in as a
  // new literal.
  EXPECT_EQ(out_of("/usr/bin/python3 " + shell_quote(read.string()) + " " + shell_quote(merged.string())),
            "total AFSimple_Calculate(\"SUM\", new Array (\"a\", \"b\", \"grp.x\"));\n"
            "dobro event.value = 2 * this.getField('total').value;\n"
            "total-1 AFSimple_Calculate(\"SUM\", new Array (\"a-1\", \"b-1\", \"grp-1.x\"));\n"
            "dobro-1 event.value = 2 * this.getField(\"total-1\").value;\n");
}

// The other scripts of a copy's fields follow the renaming as well: a
// button that clears "total", a keystroke, a check held in an action object
// of its own, a focus event in an event list of its own, a reset button that
// lists the field by name, the page's opening script and a link that resets
// it; in the second copy each names "total-1", its own file's field, and a
// script that names no renamed field is left as it is.
TEST_F(JuntarRun, RenamedFieldsOtherScriptsFollowTheirNewNames) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path form = dir_ / "form.pdf";
  // The places where an action can sit are spread over the objects: /A and /AA written in place,
  // an action of its own (8), an event list of its own (11), the page's /AA and a link that is no
  // field (13). Each must be found from a different holder, so dropping one object drops one path
  // from the test.
  std::ofstream(form, std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 9 0 R 10 0 R 12 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [5 0 R 6 0 R 7 0 R 9 0 R 10 0 R 12 0 R 13 0 R]"
      " /AA << /O << /S /JavaScript /JS (this.getField\\(\"total\"\\).value = 0;) >> >> >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /V (7) /Rect [10 10 90 30] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (limpar) /Rect [10 40 90 60] /P 3 0 R"
      " /A << /S /JavaScript /JS (this.getField\\(\"total\"\\).value = \"\";) >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (preco) /Rect [10 70 90 90] /P 3 0 R"
      " /AA << /K << /S /JavaScript /JS (if \\(event.willCommit\\) this.getField\\(\"total\"\\).value = event.value;) >>"
      " /V 8 0 R >> >>",
      "<< /S /JavaScript /JS (event.rc = this.getField\\(\"total\"\\).value > 0;) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nota) /Rect [10 100 90 120] /P 3 0 R /AA 11 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (livre) /Rect [10 130 90 150] /P 3 0 R"
      " /AA << /F << /S /JavaScript /JS (event.value = \"total\";) >> >> >>",
      "<< /Fo << /S /JavaScript /JS (this.getField\\(\"total\"\\).setFocus\\(\\);) >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (zerar) /Rect [10 160 90 180] /P 3 0 R"
      " /A << /S /ResetForm /Fields [(total) (outro)] >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [100 10 190 30] /A << /S /ResetForm /Fields [(total)] >> >>"});
  const fs::path read = dir_ / "read.py";
  // js() gives an action's code, from a string or a stream, or the field names of a reset action,
  // which has no /JS. The loop looks at the field and at its kids, because the engine may split a
  // field that was its own widget into a field and a widget.
  std::ofstream(read) << R"P(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
def js(action):
    if '/JS' not in action: return ' '.join(str(name) for name in action.Fields)
    code = action.JS
    return code.read_bytes().decode() if isinstance(code, pikepdf.Stream) else str(code)
# Each field by its name, its actions and its widgets' (a field may be its
# own widget, or stand above it).
for field in pdf.Root.AcroForm.Fields:
    for holder in [field] + list(field.get('/Kids', [])):
        if '/A' in holder: print(field.T, 'A', js(holder.A))
        for key, action in holder.get('/AA', {}).items(): print(field.T, key, js(action))
# The pages' own actions and their links'.
for n, page in enumerate(pdf.pages):
    print(n, 'open', js(page.obj.AA.O))
    for link in page.obj.Annots:
        if link.Subtype == '/Link': print(n, 'link', js(link.A))
)P";
  const fs::path merged = dir_ / "merged.pdf";
  const json report = run("juntar", "{}", {form.string(), form.string()}, merged);
  // Listed in the order of /Fields. The link's object 13 has no name and so is not in the list,
  // though what it resets is rewritten.
  EXPECT_EQ(report["campos_renomeados"],
            json::parse(R"([["total","total-1"],["limpar","limpar-1"],["preco","preco-1"],["nota","nota-1"],)"
                        R"(["livre","livre-1"],["zerar","zerar-1"]])"));
  expect_checks(merged);
  // Two things in the second copy stay as they were. "livre" holds "total" as a plain value and
  // not as the name given to getField, and "outro" in the reset list is the name of no field in
  // the file. The first copy's lines show that rewriting the second did not touch the first, even
  // though both come from the same input file.
  EXPECT_EQ(out_of("/usr/bin/python3 " + shell_quote(read.string()) + " " + shell_quote(merged.string())),
            "limpar A this.getField(\"total\").value = \"\";\n"
            "preco /K if (event.willCommit) this.getField(\"total\").value = event.value;\n"
            "preco /V event.rc = this.getField(\"total\").value > 0;\n"
            "nota /Fo this.getField(\"total\").setFocus();\n"
            "livre /F event.value = \"total\";\n"
            "zerar A total outro\n"
            "limpar-1 A this.getField(\"total-1\").value = \"\";\n"
            "preco-1 /K if (event.willCommit) this.getField(\"total-1\").value = event.value;\n"
            "preco-1 /V event.rc = this.getField(\"total-1\").value > 0;\n"
            "nota-1 /Fo this.getField(\"total-1\").setFocus();\n"
            "livre-1 /F event.value = \"total\";\n"
            "zerar-1 A total-1 outro\n"
            "0 open this.getField(\"total\").value = 0;\n"
            "0 link total\n"
            "1 open this.getField(\"total-1\").value = 0;\n"
            "1 link total-1\n");
}

// Events that are no dictionary (here a number) name no field: the same
// form joined twice still joins, its field renamed.
TEST_F(JuntarRun, AFieldWhoseEventsAreNoDictionaryStillJoins) {
  const fs::path form = dir_ / "form.pdf";
  // /AA points to object 6, the number 42. Code that takes the entry for a dictionary while
  // looking for scripts to rename would stumble here, and the second copy is what starts that
  // search, as its field must be renamed.
  std::ofstream(form, std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [5 0 R] >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /V (7) /Rect [10 10 90 30] /P 3 0 R /AA 6 0 R >>",
      "42"});
  const fs::path merged = dir_ / "merged.pdf";
  const json report = run("juntar", "{}", {form.string(), form.string()}, merged);
  // run() has already checked that the worker ended with 0, so this shows that the field was
  // renamed in spite of its odd entry.
  EXPECT_EQ(report["campos_renomeados"], json::parse(R"([["total","total-1"]])"));
  expect_checks(merged);
}

// Some producers give a field above its widgets the page's /P too: the
// copy of that field names the page's copy, and no second, hidden copy of
// the page (its text, its widgets) rides along in the joined file.
TEST_F(JuntarRun, AFieldThatNamesItsPageBringsNoHiddenCopyOfIt) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path form = dir_ / "form.pdf";
  // The field, object 5, stands above its widget, object 6, and both have /P 3 0 R. A copy that
  // followed the field's /P as an ordinary reference would bring in the page a second time,
  // outside the page tree.
  std::ofstream(form, std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [6 0 R] >>",
      "<< /Length 0 >>\nstream\n\nendstream",
      "<< /FT /Btn /Ff 49152 /T (escolha) /V /Sim /P 3 0 R /Kids [6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 3 0 R /Rect [20 20 40 40] /AS /Sim"
      " /AP << /N << /Sim 7 0 R /Off 7 0 R >> >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream"});
  const fs::path read = dir_ / "read.py";
  // Counts the page objects in the whole file, reachable from the tree or not, beside the pages a
  // reader shows. It then pairs fields and pages by position, which works because each input has
  // one page and one field.
  std::ofstream(read) << "import pikepdf, sys\n"
                         "pdf = pikepdf.open(sys.argv[1])\n"
                         "pages = [o for o in pdf.objects if isinstance(o, pikepdf.Dictionary) and o.get('/Type') == '/Page']\n"
                         "fields = pdf.Root.AcroForm.Fields\n"
                         "print(len(pdf.pages), len(pages), [f.P.objgen == p.obj.objgen for f, p in zip(fields, pdf.pages)])\n";
  const fs::path merged = dir_ / "merged.pdf";
  run("juntar", "{}", {form.string(), form.string()}, merged);
  expect_checks(merged);
  // Two pages shown and two page objects held: a hidden copy would make the second number larger.
  // The two True values say that each field names the page its own input became.
  EXPECT_EQ(out_of("/usr/bin/python3 " + shell_quote(read.string()) + " " + shell_quote(merged.string())),
            "2 2 [True, True]\n");
}

// Layers of the same name in different inputs, on in one and off in
// another: readers that switch layers by name heed only the first group of
// a name, so each input's layers keep their own names and every page shows
// what it showed alone (mutool reads the text a reader draws).
TEST_F(JuntarRun, LayersOfTheSameNameKeepEachInputsVisibility) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path made = dir_ / "layers.py";
  // make() writes a page with the word "page" outside any layer and a second word inside the layer
  // "Notas". The layer is listed under /ON or /OFF, and the third file also has /BaseState /OFF,
  // where groups that are not listed start hidden; joined with others, that default must not reach
  // their layers.
  std::ofstream(made) << R"P(
import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String
def make(out, word, on, base=None):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(300, 200))
    page = pdf.pages[0].obj
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    group = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String('Notas')))
    page.Resources = Dictionary(Font=Dictionary(F=helv), Properties=Dictionary(L=group))
    page.Contents = pdf.make_stream(b"BT /F 12 Tf 10 10 Td (page) Tj ET /OC /L BDC BT /F 12 Tf 10 50 Td ("
                                    + word.encode() + b") Tj ET EMC")
    config = Dictionary(Order=Array([group]))
    config['/ON' if on else '/OFF'] = Array([group])
    if base: config.BaseState = Name(base)
    pdf.Root.OCProperties = Dictionary(OCGs=Array([group]), D=config)
    pdf.save(out)
make(sys.argv[1], 'hidden', False)
make(sys.argv[2], 'shown', True)
make(sys.argv[3], 'hiddentoo', False, '/OFF')
)P";
  const fs::path off = dir_ / "off.pdf";
  const fs::path on = dir_ / "on.pdf";
  const fs::path base_off = dir_ / "base-off.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote(made.string()) + " " + shell_quote(off.string()) + " " +
                            shell_quote(on.string()) + " " + shell_quote(base_off.string()),
                        60)
                .status,
            0);
  // Joins the words mutool draws with single spaces, since line breaks and page breaks in its text
  // output do not matter here. Text of a hidden layer is not drawn and so does not appear.
  auto drawn = [&](const fs::path& file) {
    std::istringstream words(out_of("mutool draw -F txt " + shell_quote(file.string()) + " 2>/dev/null"));
    std::string all;
    for (std::string word; words >> word;) all += (all.empty() ? "" : " ") + word;
    return all;
  };
  // Makes sure that mutool honours the layers at all; if it drew hidden text too, the comparisons
  // below would prove nothing.
  ASSERT_EQ(drawn(off), "page");
  ASSERT_EQ(drawn(on), "page shown");
  // Both orders of on and off are tried, since a reader that heeds the first group of a name would
  // go wrong in a different way in each. The last case mixes three kinds and gives one file twice.
  const std::vector<std::vector<fs::path>> cases = {
      {off, on}, {on, off}, {off, base_off}, {off, off}, {off, on, base_off, on}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> files;
    std::string expected;
    // The expected text is put together from what each input draws alone. For off and on that is
    // "page" and "page shown", which gives "page page shown".
    for (const fs::path& file : cases[i]) {
      files.push_back(file.string());
      expected += (expected.empty() ? "" : " ") + drawn(file);
    }
    const fs::path out = dir_ / ("joined-" + std::to_string(i) + ".pdf");
    run("juntar", "{}", files, out);
    expect_checks(out);
    EXPECT_EQ(drawn(out), expected);
  }
  // An input whose own layers are "Notas (2)" and "Notas", after one that
  // took "Notas": its "Notas" is renamed to a name none of them has.
  const fs::path two = dir_ / "two.py";
  // "dois" stands in "Notas (2)", which is on, and "tres" in "Notas", which is off, so the drawn
  // text also tells whether a rename swapped the two layers.
  std::ofstream(two) << R"P(
import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 200))
page = pdf.pages[0].obj
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
a = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String('Notas (2)')))
b = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String('Notas')))
page.Resources = Dictionary(Font=Dictionary(F=helv), Properties=Dictionary(A=a, B=b))
page.Contents = pdf.make_stream(b"/OC /A BDC BT /F 12 Tf 10 10 Td (dois) Tj ET EMC /OC /B BDC BT /F 12 Tf 10 50 Td (tres) Tj ET EMC")
pdf.Root.OCProperties = Dictionary(OCGs=Array([a, b]), D=Dictionary(Order=Array([a, b]), ON=Array([a]), OFF=Array([b])))
pdf.save(sys.argv[1])
)P";
  const fs::path both = dir_ / "both.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote(two.string()) + " " + shell_quote(both.string()), 60).status, 0);
  const fs::path out = dir_ / "joined-names.pdf";
  run("juntar", "{}", {off.string(), both.string()}, out);
  expect_checks(out);
  // The first free name would be "Notas (2)" if one looked at the earlier input alone, but the
  // second file uses it for a layer of its own, so the number goes on to 3.
  EXPECT_EQ(out_of("/usr/bin/python3 -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                   "print(sorted(str(g.Name) for g in p.Root.OCProperties.OCGs))\" " +
                   shell_quote(out.string())),
            "['Notas', 'Notas (2)', 'Notas (3)']\n");
  // "page" comes from the first file and "dois" from the second; the words of both hidden layers
  // stay out.
  EXPECT_EQ(drawn(out), "page dois");
}

// Tagged inputs keep their tags: each input's elements under the joined
// tree, its parent tree keys moved past the inputs' before it (the same
// file twice included) so that every page's marked content still leads to
// its own elements. An input taken in part comes untagged, and the file
// then does not say it is tagged.
TEST_F(JuntarRun, TaggedInputsKeepTheirTags) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path made = dir_ / "tagged.py";
  // Each file numbers its pages from 0 in the parent tree and gives its link the next key. The
  // first file so uses 0, 1 and 2 with next key 3, the second 0 and 1 with next key 2. Para is a
  // type of its own mapped to P, and the second file also has a link that is in its tags but in no
  // page's /Annots.
  std::ofstream(made) << R"P(
import pikepdf, sys
from pikepdf import Name, Dictionary, Array
def make(out, words, lang):
    pdf = pikepdf.new()
    pdf.Root.Lang = pikepdf.String(lang)
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
    doc = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Document, P=root))
    kids, nums = [], []
    for i, word in enumerate(words):
        pdf.add_blank_page(page_size=(300, 200))
        page = pdf.pages[-1].obj
        page.Resources = Dictionary(Font=Dictionary(F=helv))
        page.Contents = pdf.make_stream(b"/P <</MCID 0>> BDC BT /F 12 Tf 10 10 Td (" + word.encode() + b") Tj ET EMC")
        page.StructParents = i
        para = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name('/Para'), P=doc, Pg=page, K=0))
        kids.append(para)
        nums += [i, Array([para])]
    # A link on the first page, tagged through its own key.
    first = pdf.pages[0].obj
    link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([0, 0, 50, 50]),
                                        StructParent=len(words), A=Dictionary(S=Name.URI, URI=pikepdf.String('https://example.org'))))
    first.Annots = Array([link])
    tag = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Link, P=doc, Pg=first,
                                       K=Array([Dictionary(Type=Name.OBJR, Obj=link, Pg=first)])))
    kids.append(tag)
    nums += [len(words), tag]
    if lang == 'en-US':
        # A link only the tags name: no page lists it.
        unlisted = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([0, 60, 50, 90]),
                                                A=pdf.make_indirect(Dictionary(S=Name.URI, URI=pikepdf.String('https://example.org/tags')))))
        kids.append(pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Link, P=doc, Pg=first,
                                                 K=Array([Dictionary(Type=Name.OBJR, Obj=unlisted, Pg=first)]))))
    doc.K = Array(kids)
    root.K = doc
    root.ParentTree = pdf.make_indirect(Dictionary(Nums=Array(nums)))
    root.ParentTreeNextKey = len(words) + 1
    root.RoleMap = Dictionary(Para=Name.P)
    pdf.Root.StructTreeRoot = root
    pdf.Root.MarkInfo = Dictionary(Marked=True)
    pdf.save(out)
make(sys.argv[1], ['alpha', 'beta'], 'pt-BR')
make(sys.argv[2], ['gamma'], 'en-US')
)P";
  const fs::path check = dir_ / "check.py";
  // Prints a key for each tagged page and "-" for one without. A "!" is added when the elements
  // under the key belong to another page, or when a link's key does not lead back to that link, so
  // a wrong offset shows in the text. It also looks for top elements that their kids do not name
  // as parent, which prints "split".
  std::ofstream(check) << R"P(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
root = pdf.Root.get('/StructTreeRoot')
if root is None:
    print('untagged')
    sys.exit()
nums = list(root.ParentTree.Nums)
tree = dict(zip([int(k) for k in nums[::2]], nums[1::2]))
keys = []
for page in pdf.pages:
    key = page.obj.get('/StructParents')
    if key is None:
        keys.append('-')
        continue
    own = all(e.Pg.objgen == page.obj.objgen for e in tree[int(key)])
    keys.append(str(int(key)) + ('' if own else '!'))
    for link in page.obj.get('/Annots', []):
        tag = tree.get(int(link.get('/StructParent', -1)))
        keys.append('link' if tag is not None and tag.K[0].Obj.objgen == link.objgen else 'link!')
print(' '.join(keys), int(root.ParentTreeNextKey), bool(pdf.Root.get('/MarkInfo', {}).get('/Marked', False)))
# Each top element is one object, the parent its kids name, in its input's language.
tops = list(root.K)
joined = all(top.is_indirect and all(kid.P.objgen == top.objgen for kid in top.K) for top in tops)
print(pdf.Root.get('/Lang'), ' '.join(str(top.get('/Lang')) for top in tops), 'joined' if joined else 'split')
# The links the tags name still lead where they led.
print(' '.join(str(kid.K[0].Obj.A.get('/URI')) for top in tops for kid in top.K if kid.S == '/Link'))
)P";
  const fs::path one = dir_ / "one.pdf";
  const fs::path two = dir_ / "two.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote(made.string()) + " " + shell_quote(one.string()) + " " +
                            shell_quote(two.string()),
                        60)
                .status,
            0);
  struct Case {
    std::vector<std::string> files;
    std::string options;
    std::string keys;
    std::string words;  // the text under the tags, in tree order
    std::string untagged = {};  // the input told to have come untagged
  };
  // Keys move by the next key of what came before: the second file's 0 becomes 0 + 3 = 3, its link
  // takes 4 and the next free key is 3 + 2 = 5. With the first file twice before it, it starts at
  // 6 and ends at 8. The language is kept for the whole document when the inputs agree on it, and
  // stands on each top element in any case.
  const std::vector<Case> cases = {
      {{one.string(), two.string()}, "{}", "0 link 1 3 link 5 True\nNone pt-BR en-US joined\n"
       "https://example.org https://example.org https://example.org/tags\n", "alpha beta gamma"},
      {{one.string(), one.string(), two.string()},
       "{}",
       "0 link 1 3 link 4 6 link 8 True\nNone pt-BR pt-BR en-US joined\n"
       "https://example.org https://example.org https://example.org https://example.org/tags\n",
       "alpha beta alpha beta gamma"},
      {{one.string(), one.string()}, R"({"intervalos":["","2"]})", "0 link 1 - 3 False\npt-BR pt-BR joined\nhttps://example.org\n", "alpha beta",
       "documento-2.pdf"},
      {{one.string(), corpus(four_pdf)}, "{}", "0 link 1 - - - - 3 False\nNone pt-BR joined\nhttps://example.org\n", "alpha beta"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const fs::path out = dir_ / ("joined-" + std::to_string(i) + ".pdf");
    const json report = run("juntar", cases[i].options, cases[i].files, out);
    expect_checks(out);
    EXPECT_EQ(out_of("/usr/bin/python3 " + shell_quote(check.string()) + " " + shell_quote(out.string())),
              cases[i].keys);
    // A tagged input whose pages came untagged is told, by name.
    std::string untagged;
    // Gathers the names of inputs told to have lost their tags. four_pdf has none to lose, so its
    // case expects no notice although the joined file is not marked as tagged.
    for (const json& aviso : report.value("avisos", json::array())) {
      const std::string message = aviso.value("mensagem", "");
      if (message.find("without their tags") != std::string::npos) untagged += message.substr(0, message.find(':'));
    }
    EXPECT_EQ(untagged, cases[i].untagged);
    // Poppler reads the tags and the text each one marks.
    std::string words;
    // pdfinfo prints the text under a tag between quotes, on lines of its own. Lines without a
    // quote name the elements and are skipped; from the others the part between the first and the
    // last quote is taken.
    std::istringstream lines(out_of("pdfinfo -struct-text " + shell_quote(out.string()) + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t quote = line.find('"');
      if (quote == std::string::npos) continue;
      words += (words.empty() ? "" : " ") + line.substr(quote + 1, line.rfind('"') - quote - 1);
    }
    EXPECT_EQ(words, cases[i].words);
  }
}

// A tagged table's data cells name their header cells by ID (/Headers,
// looked up in the tree's IDTree). Joined, every data cell still leads to
// its own file's header cell: the same file twice gives its IDs twice, so
// the second copy's take new ones, in the cells that carry them and in the
// /Headers that name them (held in the cell, in an array of attributes, or
// in an attribute object of its own).
TEST_F(JuntarRun, TableCellsKeepTheirHeaderCells) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path made = dir_ / "table.py";
  // Five marked words, two header cells and three data cells. The data cells name their headers in
  // three shapes: a dictionary in the cell, an array with a dictionary and a revision number, and
  // an object of its own. The IDTree lists h-idade before h-nome, since a name tree has to be
  // sorted by key.
  std::ofstream(made) << R"P(
import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 200))
page = pdf.pages[0].obj
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
page.Resources = Dictionary(Font=Dictionary(F=helv))
words = ['Nome', 'Idade', 'Ana', '30', 'Rui']
page.Contents = pdf.make_stream(b''.join(b'/Span <</MCID %d>> BDC BT /F 12 Tf 10 %d Td (%s) Tj ET EMC ' % (i, 180 - 20 * i, w.encode()) for i, w in enumerate(words)))
page.StructParents = 0
root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
table = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Table, P=root, Pg=page))
def cell(kind, mcid, **extra):
    return pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name(kind), P=table, Pg=page, K=mcid, **extra))
head = [cell('/TH', 0, ID=String('h-nome')), cell('/TH', 1, ID=String('h-idade'))]
shared = pdf.make_indirect(Dictionary(O=Name.Table, Headers=Array([String('h-nome')])))
data = [cell('/TD', 2, A=Dictionary(O=Name.Table, Headers=Array([String('h-nome')]))),
        cell('/TD', 3, A=Array([Dictionary(O=Name.Table, Headers=Array([String('h-idade')])), 0])),
        cell('/TD', 4, A=shared)]
table.K = Array(head + data)
root.K = table
root.ParentTree = pdf.make_indirect(Dictionary(Nums=Array([0, Array(head + data)])))
root.ParentTreeNextKey = 1
root.IDTree = pdf.make_indirect(Dictionary(Names=Array([String('h-idade'), head[1], String('h-nome'), head[0]])))
pdf.Root.StructTreeRoot = root
pdf.Root.MarkInfo = Dictionary(Marked=True)
pdf.save(sys.argv[1])
)P";
  const fs::path check = dir_ / "check.py";
  // Looks up each header ID in the IDTree and prints "ok" when the cell found is a TH on the data
  // cell's own page and carries that same ID. Each joined copy has a page of its own, so a cell
  // that reached the header of another copy prints "lost".
  std::ofstream(check) << R"P(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
root = pdf.Root.StructTreeRoot
names = list(root.IDTree.Names) if '/IDTree' in root else []
ids = dict(zip([bytes(k) for k in names[::2]], names[1::2]))
def headers(attributes):
    if isinstance(attributes, pikepdf.Array):
        return [h for a in attributes if isinstance(a, pikepdf.Dictionary) for h in headers(a)]
    return list(attributes.get('/Headers', []))
out = []
def walk(element):
    for kid in element.get('/K', []) if isinstance(element.get('/K'), pikepdf.Array) else [element.get('/K')]:
        if isinstance(kid, pikepdf.Dictionary) and kid.get('/Type') == '/StructElem':
            walk(kid)
    if element.get('/S') == '/TD':
        for h in headers(element.A):
            th = ids.get(bytes(h))
            same = th is not None and th.S == '/TH' and th.Pg.objgen == element.Pg.objgen and bytes(th.ID) == bytes(h)
            out.append('ok' if same else 'lost')
for top in root.K if isinstance(root.K, pikepdf.Array) else [root.K]:
    walk(top)
print(len(ids), ' '.join(out))
)P";
  const fs::path table = dir_ / "table.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote(made.string()) + " " + shell_quote(table.string()), 60).status, 0);
  auto checked = [&](const fs::path& file) {
    return out_of("/usr/bin/python3 " + shell_quote(check.string()) + " " + shell_quote(file.string()));
  };
  // The input passes the check alone, with 2 IDs and three data cells, so a "lost" further down
  // comes from the merge.
  ASSERT_EQ(checked(table), "2 ok ok ok\n");
  // Joined with an untagged file the IDs have nothing to clash with. Three copies must give 3 x 2
  // = 6 IDs and 3 x 3 = 9 cells that find their header; the third copy checks that new IDs also
  // keep clear of those made for the second.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{table.string(), corpus(four_pdf)}, "2 ok ok ok\n"},
      {{table.string(), table.string(), table.string()}, "6 ok ok ok ok ok ok ok ok ok\n"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const fs::path out = dir_ / ("joined-" + std::to_string(i) + ".pdf");
    run("juntar", "{}", cases[i].first, out);
    expect_checks(out);
    EXPECT_EQ(checked(out), cases[i].second);
  }
}

// Two files that give one custom structure type ("Titulo") and one class
// ("Estilo") two meanings, a heading centred and a paragraph at the start:
// joined, poppler reads each file's elements as that file meant them, and
// the same meaning given again takes the same name.
TEST_F(JuntarRun, EachInputsRolesAndClassesKeepTheirMeaning) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path made = dir_ / "roles.py";
  // The two files differ in what the names lead to. Titulo is mapped to Cabecalho and that to H1
  // in one file and P in the other, so the clash sits in the second step, while the entry for
  // Titulo itself reads the same in both. The class Estilo differs in its alignment.
  std::ofstream(made) << R"P(
import pikepdf, sys
from pikepdf import Name, Dictionary, Array
def make(out, word, mapped, align):
    pdf = pikepdf.new()
    helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
    root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
    pdf.add_blank_page(page_size=(300, 200))
    page = pdf.pages[-1].obj
    page.Resources = Dictionary(Font=Dictionary(F=helv))
    page.Contents = pdf.make_stream(b"/Titulo <</MCID 0>> BDC BT /F 12 Tf 10 10 Td (" + word.encode() + b") Tj ET EMC")
    page.StructParents = 0
    element = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name('/Titulo'), P=root, Pg=page, K=0,
                                           C=Name('/Estilo')))
    root.K = Array([element])
    root.ParentTree = pdf.make_indirect(Dictionary(Nums=Array([0, Array([element])])))
    root.ParentTreeNextKey = 1
    root.RoleMap = Dictionary(Titulo=Name('/Cabecalho'), Cabecalho=Name(mapped))
    root.ClassMap = Dictionary(Estilo=Dictionary(O=Name.Layout, TextAlign=Name(align)))
    pdf.Root.StructTreeRoot = root
    pdf.Root.MarkInfo = Dictionary(Marked=True)
    pdf.save(out)
make(sys.argv[1], 'cabeca', '/H1', '/Center')
make(sys.argv[2], 'corpo', '/P', '/Start')
)P";
  const fs::path heading = dir_ / "heading.pdf";
  const fs::path body = dir_ / "body.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote(made.string()) + " " + shell_quote(heading.string()) + " " +
                            shell_quote(body.string()),
                        60)
                .status,
            0);
  // Folds pdfinfo's indented tree into one line of words, so the comparison does not rest on its
  // spacing. Poppler prints the standard type a role leads to and the attributes a class gives.
  auto structure = [&](const fs::path& file) {
    std::istringstream words(out_of("pdfinfo -struct " + shell_quote(file.string()) + " 2>/dev/null"));
    std::string all;
    for (std::string word; words >> word;) all += (all.empty() ? "" : " ") + word;
    return all;
  };
  // The two inputs read apart before the merge: a centred heading and a paragraph at the start.
  // These same words are expected again for the joined file.
  ASSERT_EQ(structure(heading), "H1 (block): /TextAlign /Center");
  ASSERT_EQ(structure(body), "P (block): /TextAlign /Start");
  const fs::path out = dir_ / "joined.pdf";
  // Each file comes twice and in turns, so the third and fourth input bring meanings the joined
  // file knows already.
  run("juntar", "{}", {heading.string(), body.string(), heading.string(), body.string()}, out);
  expect_checks(out);
  EXPECT_EQ(structure(out),
            "H1 (block): /TextAlign /Center P (block): /TextAlign /Start "
            "H1 (block): /TextAlign /Center P (block): /TextAlign /Start");
  // One extra name for each clash, not one for each input: the second file takes the names with
  // -2, and its second coming finds them and uses them again. Cabecalho-2 is needed too, for
  // Titulo-2 must lead to P and not to the first file's H1.
  EXPECT_EQ(out_of("/usr/bin/python3 -c \"import pikepdf,sys; r=pikepdf.open(sys.argv[1]).Root.StructTreeRoot; "
                   "print(sorted(str(k) for k in r.RoleMap.keys()), sorted(str(k) for k in r.ClassMap.keys()))\" " +
                   shell_quote(out.string())),
            "['/Cabecalho', '/Cabecalho-2', '/Titulo', '/Titulo-2'] ['/Estilo', '/Estilo-2']\n");
}

// Some producers aim a link within the file at a page by its number, as for
// another file's page; readers follow it, and the joined file keeps it,
// aimed at that page's copy by reference. A number past the last page leads
// nowhere and goes.
TEST_F(JuntarRun, LinksThatNameTheirPageByNumberKeepTheirPage) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import fitz'", 30).status == 0,
                    "Debian's python3-fitz");
  const fs::path linked = dir_ / "linked.pdf";
  // Page numbers in a destination count from 0: object 6 aims at the third page through /Dest,
  // object 7 at the second through a GoTo action, and object 8 at a tenth page that does not
  // exist.
  std::ofstream(linked, std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 300] >>",
       "<< /Type /Page /Parent 2 0 R /Annots [6 0 R 7 0 R 8 0 R] >>",
       "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>",
       "<< /Type /Annot /Subtype /Link /Rect [10 10 100 40] /Dest [2 /Fit] >>",
       "<< /Type /Annot /Subtype /Link /Rect [10 50 100 80] /A << /S /GoTo /D [1 /XYZ 0 300 0] >> >>",
       "<< /Type /Annot /Subtype /Link /Rect [10 90 100 120] /Dest [9 /Fit] >>"});
  const fs::path read = dir_ / "links.py";
  // mupdf tells a page named by number as a name "page=N&view=...", N
  // counted from 1.
  std::ofstream(read) << "import fitz, re, sys\n"
                         "def aim(link):\n"
                         "    if 'page' in link: return link['page']\n"
                         "    m = re.match(r'page=(\\d+)', link.get('name', ''))\n"
                         "    return int(m.group(1)) - 1 if m else -1\n"
                         "for page in fitz.open(sys.argv[1]):\n"
                         "    print(page.number, sorted(aim(l) for l in page.get_links()))\n";
  auto links = [&](const fs::path& file) {
    return out_of("/usr/bin/python3 " + shell_quote(read.string()) + " " +
                  shell_quote(file.string()));
  };
  // fitz follows the two good links in the input and lists none for the number 9, so the same two
  // are what the merge has to keep.
  ASSERT_EQ(links(linked), "0 [1, 2]\n1 []\n2 []\n");

  const fs::path merged = dir_ / "merged.pdf";
  run("juntar", "{}", {linked.string(), linked.string()}, merged);
  expect_checks(merged);
  // The second copy starts at index 3, so its aims 1 and 2 become 4 and 5. Numbers copied as they
  // stood would lead from page 3 back into the first copy.
  EXPECT_EQ(links(merged), "0 [1, 2]\n1 []\n2 []\n3 [4, 5]\n4 []\n5 []\n");
  // Aimed by reference now, as links within a file are written.
  const std::string plain =
      out_of("qpdf --qdf --object-streams=disable " + shell_quote(merged.string()) + " -");
  // The QDF form writes objects out plainly, so a pattern can search them. It finds an array that
  // starts with a lone number and goes on to /Fit or /XYZ; a reference such as "12 0 R /Fit" has
  // two more parts before the name and does not match.
  EXPECT_EQ(std::regex_search(plain, std::regex(R"(/(Dest|D) \[\s*\d+ /(Fit|XYZ))")), false);
}

TEST_F(JuntarRun, AttachmentsComeOnlyFromFilesTakenWhole) {
  const fs::path whole = dir_ / "whole.pdf";
  run("juntar", "{}", {corpus(attach_pdf), corpus(attach_pdf)}, whole);
  expect_checks(whole);
  const json attachments = qpdf_json(whole, "attachments");
  EXPECT_TRUE(attachments.contains("potato.png"));
  EXPECT_TRUE(attachments.contains("potato.png (2)"));
  EXPECT_EQ(attachments.size(), 2u);
  const fs::path part = dir_ / "part.pdf";
  // A range for each input means that the files are taken in part, and then neither brings its
  // attachment.
  run("juntar", R"({"intervalos":["1","1"]})", {corpus(attach_pdf), corpus(attach_pdf)}, part);
  EXPECT_TRUE(qpdf_json(part, "attachments").empty());
}

// Labels start at a page index and hold until the next entry. Without an entry of their own, the
// pages of an unlabelled file would go on counting in the style of the file before it.
TEST_F(JuntarRun, PageLabelsOnlyWhenAnInputHasThem) {
  const fs::path labelled = dir_ / "labelled.pdf";
  run("juntar", "{}", {corpus(labels_pdf), corpus(four_pdf)}, labelled);
  const json labels = qpdf_json(labelled, "pagelabels");
  ASSERT_FALSE(labels.empty());
  // The unlabelled file's pages are numbered from 1 where they begin.
  EXPECT_EQ(labels.back()["index"], 11);
  EXPECT_EQ(labels.back()["label"], json::parse(R"({"/S":"/D","/St":1})"));
  // Without a labelled input no label entries are written, and viewers number the pages through
  // from 1 to 8.
  const fs::path plain = dir_ / "plain.pdf";
  run("juntar", "{}", {corpus(four_pdf), corpus(four_pdf)}, plain);
  EXPECT_TRUE(qpdf_json(plain, "pagelabels").empty());
}

TEST_F(JuntarRun, PdfxClaimsCarriedWhenTheInputsAgree) {
  namespace pdf = varnosta::pdf;
  // Writes a copy of the PDF/A file whose info dictionary claims the given PDF/X version. It uses
  // the engine's own library in this process, not the worker, so the inputs differ in that one
  // claim and share the rest, the output intent included.
  auto with_version = [&](const std::string& version, const std::string& name) {
    std::ifstream in(corpus(pdfa_pdf), std::ios::binary);
    pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), {});
    auto d = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)), pdf::SecurityCredentials::none());
    EXPECT_TRUE(d);
    EXPECT_TRUE(varnosta::organize::set_info_entry(*d, "GTS_PDFXVersion", pdf::CosObject(pdf::encode_text_string(version))));
    auto saved = pdf::save_document(*d, pdf::SaveOptions{});
    EXPECT_TRUE(saved);
    const fs::path path = dir_ / name;
    // The stream is a temporary, so it is closed and its bytes written at the end of this
    // statement, before the path goes back to the caller and a worker opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    return path.string();
  };
  // The first output intent of the catalog, as mutool shows it.
  auto output_intent = [&](const fs::path& file) -> std::string {
    const std::string array = out_of("mutool show " + shell_quote(file.string()) + " trailer/Root/OutputIntents");
    const std::size_t open = array.find('[');
    if (open == std::string::npos) return "";
    return out_of("mutool show " + shell_quote(file.string()) + " " + std::to_string(std::stoul(array.substr(open + 1))));
  };
  const std::string a = with_version("PDF/X-3:2002", "a.pdf");
  const std::string b = with_version("PDF/X-3:2002", "b.pdf");
  const std::string c = with_version("PDF/X-1a:2001", "c.pdf");
  const fs::path agreed = dir_ / "agreed.pdf";
  // Inputs that agree: the claim must be in the info dictionary and in the XMP metadata, and the
  // output intent must come with it.
  run("juntar", "{}", {a, b}, agreed);
  expect_checks(agreed);
  EXPECT_NE(out_of("pdfinfo -custom " + shell_quote(agreed.string())).find("PDF/X-3:2002"), std::string::npos);
  EXPECT_NE(output_intent(agreed).find("/GTS_PDFA1"), std::string::npos);
  // The shell gives the status of the last program in a pipe, so it is xmllint that decides here:
  // the metadata must be well-formed XML.
  EXPECT_EQ(run_command("pdfinfo -meta " + shell_quote(agreed.string()) + " | xmllint --noout -").status, 0);
  EXPECT_NE(out_of("pdfinfo -meta " + shell_quote(agreed.string())).find("<pdfxid:GTS_PDFXVersion>PDF/X-3:2002<"),
            std::string::npos);
  const fs::path differ = dir_ / "differ.pdf";
  // One X-3 and one X-1a file share no claim that would hold for all the pages. The joined file
  // then makes none: no version entry, no output intent and no metadata.
  run("juntar", "{}", {a, c}, differ);
  EXPECT_EQ(out_of("pdfinfo -custom " + shell_quote(differ.string())).find("PDF/X"), std::string::npos);
  EXPECT_EQ(output_intent(differ), "");
  EXPECT_EQ(out_of("pdfinfo -meta " + shell_quote(differ.string())), "");
}

TEST_F(JuntarRun, SubstituirKeepsLabelsAndBookmarks) {
  const fs::path out = dir_ / "out.pdf";
  const std::string target = corpus(labelled_outlines_pdf);
  const std::string other = corpus(four_pdf);
  // Both lists count pages from 1: page 2 of the target is replaced by page 1 of the other file.
  // The rest of the test compares the result with the target for what must stay and with the other
  // file for what must come.
  run("substituir", R"({"paginas":[2],"de":[1]})", {target, other}, out);
  expect_checks(out);
  // One page replaces one page, so the count stays and labels and bookmarks can be compared whole
  // with the target's.
  EXPECT_EQ(out_of("qpdf --show-npages " + shell_quote(out.string())), out_of("qpdf --show-npages " + shell_quote(target)));
  EXPECT_EQ(qpdf_json(out, "pagelabels"), qpdf_json(target, "pagelabels"));
  EXPECT_EQ(qpdf_json(out, "outlines"), qpdf_json(target, "outlines"));
  const std::string page2 = out_of("pdftotext -f 2 -l 2 " + shell_quote(out.string()) + " -");
  // Guards the comparison after it, which two empty texts would satisfy.
  EXPECT_FALSE(page2.empty());
  EXPECT_EQ(page2, out_of("pdftotext -f 1 -l 1 " + shell_quote(other) + " -"));
  // pdfinfo -box's lines of one page without the page number.
  auto box_lines = [&](const std::string& file, int page) {
    std::string lines;
    const std::string number = std::to_string(page);
    std::istringstream in(out_of("pdfinfo -box -f " + number + " -l " + number + " " + shell_quote(file)));
    for (std::string line; std::getline(in, line);) {
      const std::size_t at = line.find(" " + number + " ");
      // The page number stands near the start of the line, after "Page". A match further on than
      // 10 characters belongs to something else, such as a title with the same number in it, and a
      // line without the number describes the file and not the page.
      if (at == std::string::npos || at > 10) continue;
      lines += line.substr(at + number.size() + 2) + "\n";
    }
    return lines;
  };
  // Makes sure that the filter let some lines through, so the equality below compares real boxes.
  EXPECT_FALSE(box_lines(other, 1).empty());
  EXPECT_EQ(box_lines(out.string(), 2), box_lines(other, 1));
}

// A password field's typed text never reaches the joined file: not as the
// value, not in the look a producer drew from it, not in an old revision.
TEST_F(JuntarRun, TypedPasswordsAreLeftBehind) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path made = dir_ / "pw.py";
  // Ff with the bit 1 << 13 marks a text field as a password. The typed text is put in two places,
  // the value and the drawn appearance, because clearing /V alone would leave it readable in the
  // appearance stream.
  std::ofstream(made) << R"P(
import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0]
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding))
look = pdf.make_stream(b"/Tx BMC q BT /Helv 12 Tf 2 6 Td (s3cret-typed) Tj ET Q EMC")
look.Type = Name.XObject
look.Subtype = Name.Form
look.BBox = Array([0, 0, 200, 20])
look.Resources = Dictionary(Font=Dictionary(Helv=helv))
pin = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, Ff=1 << 13, T=String('pin'),
    V=String('s3cret-typed'), DA=String('/Helv 12 Tf 0 g'), Rect=Array([50, 700, 250, 720]), P=page.obj, F=4,
    AP=Dictionary(N=look)))
page.obj.Annots = Array([pin])
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([pin]), DA=String('/Helv 0 Tf 0 g'),
    DR=Dictionary(Font=Dictionary(Helv=helv))))
pdf.save(sys.argv[1])
)P";
  const fs::path pw = dir_ / "PW.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote(made.string()) + " " + shell_quote(pw.string()), 60).status, 0);
  // pdftk does show the typed value in the input, so its absence later is the work of the merge
  // and not of the tool.
  ASSERT_NE(out_of("pdftk " + shell_quote(pw.string()) + " dump_data_fields_utf8").find("FieldValue: s3cret-typed"),
            std::string::npos);

  const fs::path out = dir_ / "J.pdf";
  const json report = run("juntar", "{}", {pw.string(), corpus(four_pdf)}, out);
  EXPECT_EQ(report["arquivos"], 2);
  expect_checks(out);
  const std::string fields = out_of("pdftk " + shell_quote(out.string()) + " dump_data_fields_utf8");
  // The field itself must still come, empty: losing "pin" altogether would also make the searches
  // below find nothing.
  EXPECT_NE(fields.find("FieldName: pin"), std::string::npos) << fields;
  EXPECT_EQ(fields.find("FieldValue: s3cret"), std::string::npos) << fields;
  const fs::path qdf = dir_ / "J-qdf.pdf";
  // Writes the joined file out with its streams expanded, since text inside a compressed stream
  // cannot be found by a search of the raw bytes.
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + shell_quote(out.string()) + " " +
                        shell_quote(qdf.string())).status, 0);
  // grep -a reads the binary file as text and -c prints the number of lines that match, so "0" is
  // the answer wanted. Its exit status is 1 when nothing matches, which out_of does not look at.
  EXPECT_EQ(out_of("grep -a -c s3cret " + shell_quote(qdf.string())), "0\n");
  // The raw file is searched as well, because qpdf writes out what the current document refers to,
  // and bytes left over from an earlier revision would not be in its copy.
  EXPECT_EQ(out_of("grep -a -c s3cret " + shell_quote(out.string())), "0\n");
}

// Bookmarks that open a web address, another file or a viewer command lead
// to no page: joined, they still do what they did, whatever page they sit
// beside; a bookmark whose action needs this file's objects goes inert.
TEST_F(JuntarRun, BookmarksThatLeadOutOfTheFileKeepTheirActions) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path made = dir_ / "acts.py";
  // Five bookmarks, one for each kind of action: a web address, another file through a file
  // specification of its own, a viewer command followed by a jump, a script held in a stream, and
  // a jump to page 2. Prev, Next, First and Last are linked by hand, as a reader walks the outline
  // through them.
  std::ofstream(made) << R"P(
import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
for i in range(2): pdf.add_blank_page(page_size=(200, 200))
pages = [p.obj for p in pdf.pages]
other = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String('anexo.pdf'), UF=String('anexo.pdf')))
script = pdf.make_stream(b"app.alert('x')")
actions = [
    ('Site', Dictionary(S=Name.URI, URI=String('https://example.com/manual'))),
    ('Outro arquivo', Dictionary(S=Name.GoToR, F=other, D=Array([0, Name.Fit]))),
    ('Seguinte', Dictionary(S=Name.Named, N=Name.NextPage, Next=Dictionary(S=Name.GoTo, D=Array([pages[1], Name.Fit])))),
    ('Roteiro', Dictionary(S=Name.JavaScript, JS=script)),
    ('Pagina dois', Dictionary(S=Name.GoTo, D=Array([pages[1], Name.Fit]))),
]
outline = pdf.make_indirect(Dictionary(Type=Name.Outlines))
items = [pdf.make_indirect(Dictionary(Title=String(t), A=a, Parent=outline)) for t, a in actions]
for k, item in enumerate(items):
    if k: item.Prev = items[k - 1]
    if k + 1 < len(items): item.Next = items[k + 1]
outline.First, outline.Last, outline.Count = items[0], items[-1], len(items)
pdf.Root.Outlines = outline
pdf.save(sys.argv[1])
)P";
  const fs::path acts = dir_ / "acts.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote(made.string()) + " " + shell_quote(acts.string()), 60).status, 0);
  const fs::path out = dir_ / "J.pdf";
  run("juntar", "{}", {acts.string(), corpus(four_pdf)}, out);
  expect_checks(out);
  const fs::path read = dir_ / "read.py";
  // Starts at First.First, as the first top entry is the one made for the input and its own
  // bookmarks lie below. It prints "dest" for a destination, the parts of an action when there is
  // one, and "-" for a bookmark with neither.
  std::ofstream(read) << R"P(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
item = pdf.Root.Outlines.First.First
while item is not None:
    a = item.get('/A')
    shown = 'dest' if '/Dest' in item else '-'
    if a is not None:
        shown = ' '.join(str(a.get(k)) for k in ('/S', '/URI', '/N') if k in a)
        if '/F' in a: shown += ' ' + str(a.F.UF)
        if '/Next' in a: shown += ' next'
    print(str(item.Title), shown)
    item = item.get('/Next')
)P";
  // "Seguinte" keeps its command but prints no "next": the jump that followed aimed at a page of
  // the input and is dropped. "Roteiro" keeps its title and loses its script, and "Pagina dois"
  // comes back as a plain destination instead of an action.
  EXPECT_EQ(out_of("/usr/bin/python3 " + shell_quote(read.string()) + " " + shell_quote(out.string())),
            "Site /URI https://example.com/manual\n"
            "Outro arquivo /GoToR anexo.pdf\n"
            "Seguinte /Named /NextPage\n"
            "Roteiro -\n"
            "Pagina dois dest\n");
}

// Two forms whose fields calculate with functions their own document
// scripts define, one script name in both: the joined form defines every
// function, each script under a name of its own.
TEST_F(JuntarRun, EachFormsScriptsComeWithItsFields) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path made = dir_ / "scripts.py";
  // Each file has a library named "biblioteca" that defines one function, and a field "total" that
  // calls it. The names of the scripts and of the fields clash, the functions do not. The second
  // library also reads the field "total" by name, which sets off the notice tested below.
  std::ofstream(made) << R"P(
import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String
for out, function, body in ((sys.argv[1], 'soma', 'a + b'),
                            (sys.argv[2], 'media', 'this.getField("total").value + a + b')):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(200, 200))
    page = pdf.pages[0].obj
    code = pdf.make_stream(('function %s(a, b) { return %s; }' % (function, body)).encode())
    pdf.Root.Names = Dictionary(JavaScript=Dictionary(Names=Array([
        String('biblioteca'), pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=code))])))
    field = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String('total'),
        Rect=Array([10, 10, 100, 30]), P=page,
        AA=Dictionary(C=Dictionary(S=Name.JavaScript, JS=String('event.value = %s(1, 2);' % function)))))
    page.Annots = Array([field])
    pdf.Root.AcroForm = Dictionary(Fields=Array([field]), CO=Array([field]))
    pdf.save(out)
)P";
  const fs::path a = dir_ / "a.pdf";
  const fs::path b = dir_ / "b.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote(made.string()) + " " + shell_quote(a.string()) + " " +
                            shell_quote(b.string()),
                        60)
                .status,
            0);
  const fs::path out = dir_ / "J.pdf";
  const json report = run("juntar", "{}", {a.string(), b.string(), corpus(four_pdf)}, out);
  expect_checks(out);
  // The second file's "total" is renamed apart, and its library still
  // names it the old way: that is told, for that file alone.
  EXPECT_EQ(report["campos_renomeados"], json::parse(R"([["total","total-1"]])"));
  std::vector<std::string> told;
  // Keeps the whole messages that tell of renamed names inside document scripts, so the list shows
  // both the wording and that no other input is named. The first file renamed nothing and gets no
  // such notice.
  for (const json& aviso : report.value("avisos", json::array())) {
    const std::string message = aviso.value("mensagem", "");
    if (message.find("document scripts name fields the merge renamed") != std::string::npos) told.push_back(message);
  }
  EXPECT_EQ(told, std::vector<std::string>{
                      "documento-2.pdf: its document scripts name fields the merge renamed by their old names "
                      "(\"total\"); they came as they were and, in the joined file, reach another file's fields of "
                      "those names"});
  const fs::path read = dir_ / "read.py";
  // Walks the name tree as pairs of script name and action. The code is read as bytes because
  // these libraries are streams.
  std::ofstream(read) << R"P(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
names = list(pdf.Root.Names.JavaScript.Names)
for key, action in zip(names[::2], names[1::2]):
    print(str(key), action.JS.read_bytes().decode())
)P";
  // The code of both comes unchanged, the old name "total" in the second included, in agreement
  // with the notice. Its script takes "(2)" after the name, since a name tree can hold a key once.
  EXPECT_EQ(out_of("/usr/bin/python3 " + shell_quote(read.string()) + " " + shell_quote(out.string())),
            "biblioteca function soma(a, b) { return a + b; }\n"
            "biblioteca (2) function media(a, b) { return this.getField(\"total\").value + a + b; }\n");
}

// The fields of a pdftk dump: name to value (empty when it has none).
std::map<std::string, std::string> dumped_values(const std::string& dump) {
  // Reads the dump line by line and files each value under the last name seen, which works because
  // pdftk gives a field's name before its value.
  std::map<std::string, std::string> values;
  std::istringstream lines(dump);
  std::string line;
  std::string name;
  while (std::getline(lines, line)) {
    if (line.rfind("FieldName: ", 0) == 0) {
      name = line.substr(11);
      // Naming the entry is enough to create it with an empty value, so a field that has none
      // still appears and the comparisons notice when a field is missing.
      values[name];
    }
    if (line.rfind("FieldValue: ", 0) == 0 && !name.empty()) values[name] = line.substr(12);
    // pdftk puts this line between fields. Clearing the name there keeps a value from being filed
    // under the field before it.
    if (line == "---") name.clear();
  }
  return values;
}

// Two forms whose default resources give the name Helv to two different
// fonts (the first also asks viewers to draw its fields, the second aligns
// its text to the centre) joined in both orders: every appearance string
// of the joined form names a font its resources hold, each field is drawn
// with the font and alignment it had, the request to draw stays, and the
// fields, the second file's check boxes among them (one a widget that is
// its own field, one a widget that its field lists without a link back),
// keep their names and values and can be filled.
TEST_F(JuntarRun, JoinedFormsKeepTheirFontsAndFill) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const fs::path made = dir_ / "forms.py";
  // Fields without a /DA of their own, "email" and "obs", take the form's default, and the two
  // forms have different ones; the same goes for the alignment, which the second form sets to 1
  // for the whole form. kid_box takes name, type and value off the widget and puts them on a field
  // above it, without a /Parent in the widget.
  std::ofstream(made) << R"P(import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String

def font(pdf, base):
    return pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name('/' + base)))

def look(pdf, text, resources):
    s = pdf.make_stream(b"/Tx BMC q BT 2 6 Td (" + text + b") Tj ET Q EMC")
    s.Type = Name.XObject
    s.Subtype = Name.Form
    s.BBox = Array([0, 0, 200, 20])
    s.Resources = resources
    return s

def text_field(pdf, page, name, y, da=None):
    d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String(name),
                   Rect=Array([50, y, 250, y + 20]), P=page.obj, F=4)
    if da is not None:
        d.DA = String(da)
    return pdf.make_indirect(d)

def check_box(pdf, page, name, y, on):
    box = pdf.make_stream(b"q 0 0 1 rg 0 0 20 20 re f Q")
    box.Type = Name.XObject; box.Subtype = Name.Form; box.BBox = Array([0, 0, 20, 20])
    off = pdf.make_stream(b"")
    off.Type = Name.XObject; off.Subtype = Name.Form; off.BBox = Array([0, 0, 20, 20])
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Btn, T=String(name),
        V=Name('/' + on), AS=Name('/' + on), DA=String('/ZaDb 0 Tf 0 g'), Rect=Array([50, y, 70, y + 20]),
        P=page.obj, F=4, AP=Dictionary(N=Dictionary({'/' + on: box, '/Off': off}))))

def kid_box(pdf, page, name, y, on):
    # A field whose widget lists no Parent: reachable only from the form.
    box = check_box(pdf, page, name, y, on)
    for key in ('/T', '/FT', '/V', '/DA'):
        del box[key]
    return box, pdf.make_indirect(Dictionary(FT=Name.Btn, T=String(name), V=Name('/' + on),
        DA=String('/ZaDb 0 Tf 0 g'), Kids=Array([box])))

def first(path):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[0]
    helv = font(pdf, 'Helvetica')
    zadb = font(pdf, 'ZapfDingbats')
    nome = text_field(pdf, page, 'nome', 700, '/Helv 10 Tf 0 g')
    email = text_field(pdf, page, 'email', 650)
    page.obj.Annots = Array([nome, email])
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([nome, email]), DA=String('/Helv 0 Tf 0 g'),
        NeedAppearances=True, DR=Dictionary(Font=Dictionary(Helv=helv, ZaDb=zadb))))
    pdf.save(path)

def second(path):
    pdf = pikepdf.new()
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[0]
    # The same name as the first form's Helvetica, another font.
    courier = font(pdf, 'Courier')
    times = font(pdf, 'Times-Roman')
    zadb = font(pdf, 'ZapfDingbats')
    cidade = text_field(pdf, page, 'cidade', 700, '/Helv 12 Tf 0 0 1 rg')
    obs = text_field(pdf, page, 'obs', 650)
    aceito = check_box(pdf, page, 'aceito', 600, 'Sim')
    widget, termos = kid_box(pdf, page, 'termos', 550, 'Sim')
    page.obj.Annots = Array([cidade, obs, aceito, widget])
    pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array([cidade, obs, aceito, termos]), DA=String('/F2 9 Tf 0 g'),
        Q=1, DR=Dictionary(Font=Dictionary(Helv=courier, F2=times, ZaDb=zadb))))
    pdf.save(path)

first(sys.argv[1])
second(sys.argv[2])
)P";
  const fs::path a = dir_ / "A.pdf";
  const fs::path b = dir_ / "B.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote(made.string()) + " " + shell_quote(a.string()) + " " +
                        shell_quote(b.string()), 60).status, 0);
  // The font each field is drawn with, after the resource name is resolved, and its alignment.
  // "obs" reaches Times through the form's default /F2, and "cidade" reaches Courier by the name
  // Helv, which means Helvetica for "nome". The values hold for both orders of joining.
  const std::map<std::string, std::pair<std::string, int>> drawn{
      {"nome", {"/Helvetica", 0}}, {"email", {"/Helvetica", 0}}, {"cidade", {"/Courier", 1}},
      {"obs", {"/Times-Roman", 1}}, {"aceito", {"/ZapfDingbats", 1}}, {"termos", {"/ZapfDingbats", 1}}};
  // The second order makes the other form the one that comes first, so its defaults and its
  // meaning of Helv are the ones met by a later input.
  for (const bool first_a : {true, false}) {
    SCOPED_TRACE(first_a ? "A, B" : "B, A");
    const fs::path out = dir_ / (first_a ? "AB.pdf" : "BA.pdf");
    const json report = run("juntar", "{}", first_a ? std::vector{a.string(), b.string()} : std::vector{b.string(), a.string()}, out);
    EXPECT_EQ(report["campos_renomeados"], json::array());
    expect_checks(out);

    // In version 2 of qpdf's JSON the second element of the "qpdf" list holds the objects, under
    // keys such as "obj:5 0 R". That lets the test follow references itself.
    const json objects =
        json::parse(run_command("qpdf --json=2 --json-key=qpdf " + shell_quote(out.string())).output)["qpdf"][1];
    // One null that outlives the calls, so deref can return a reference to it when there is no
    // such object.
    static const json none;
    // Follows a string that names an object and hands other kinds of value back unchanged. A name
    // or a text that is no object key gives null, so it is meant for dictionaries and references
    // and not for reading strings.
    const std::function<const json&(const json&)> deref = [&](const json& value) -> const json& {
      if (!value.is_string()) return value;
      const auto found = objects.find("obj:" + value.get<std::string>());
      return found == objects.end() ? none : (*found)["value"];
    };
    const json& form = deref(deref(objects["trailer"]["value"]["/Root"])["/AcroForm"]);
    EXPECT_EQ(form.value("/NeedAppearances", false), true);
    const json& fonts = deref(deref(form["/DR"])["/Font"]);
    ASSERT_TRUE(fonts.is_object()) << form.dump();
    std::map<std::string, std::pair<std::string, int>> seen;
    std::vector<std::string> unheld;
    // Takes the font's name from an appearance string, the word before the size and Tf: "/Helv 10
    // Tf 0 g" gives Helv.
    const std::regex font_operand(R"(/(\S+)\s+[0-9.]+\s+Tf)");
    const std::function<void(const json&, const std::string&, std::string, int, int)> walk =
        [&](const json& ref, const std::string& parent, std::string da, int q, int depth) {
          const json& node = deref(ref);
          // Stops at what is no dictionary and below depth 8, so a loop among the kids would end
          // the walk and not hang the test.
          if (depth > 8 || !node.is_object()) return;
          // Strings in this JSON start with a mark of two characters, "u:" for text, which is cut
          // off here and from the names.
          if (node.contains("/DA")) da = node["/DA"].get<std::string>().substr(2);
          if (node.contains("/Q")) q = node["/Q"];
          std::string name = parent;
          if (node.contains("/T")) name = (parent.empty() ? "" : parent + ".") + node["/T"].get<std::string>().substr(2);
          std::smatch match;
          const std::string font = std::regex_search(da, match, font_operand) ? "/" + match[1].str() : "";
          const json& held = fonts.contains(font) ? deref(fonts[font]) : none;
          // Notes an appearance string whose font the form's resources do not hold. It looks at
          // strings set on the node itself; one that is inherited shows as an empty font in seen.
          if (node.contains("/DA") && !held.is_object()) unheld.push_back(name + ": " + da);
          // Recorded for nodes with a name of their own, so the nameless widget under "termos"
          // does not overwrite what its field gave.
          if (node.contains("/T")) seen[name] = {held.is_object() ? held.value("/BaseFont", "") : "", q};
          for (const json& kid : node.value("/Kids", json::array())) walk(kid, name, da, q, depth + 1);
        };
    for (const json& field : form["/Fields"]) {
      // The walk starts with the joined form's own defaults, or with an empty string and alignment
      // 0 when it has none.
      walk(field, "", form.contains("/DA") ? form["/DA"].get<std::string>().substr(2) : "", form.value("/Q", 0), 0);
    }
    EXPECT_EQ(unheld, std::vector<std::string>{});
    EXPECT_EQ(seen, drawn);

    // pdftk reads the names and values from the joined form on its own, check boxes included; the
    // text fields have no value yet.
    const auto before = dumped_values(out_of("pdftk " + shell_quote(out.string()) + " dump_data_fields_utf8"));
    EXPECT_EQ(before, (std::map<std::string, std::string>{
                          {"nome", ""}, {"email", ""}, {"cidade", ""}, {"obs", ""}, {"aceito", "Sim"},
                          {"termos", "Sim"}}));
    const fs::path data = dir_ / "data.xfdf";
    // Text for the four text fields and Off for both check boxes, which were on, so that filling
    // has to change each of the six fields.
    std::ofstream(data) << R"(<?xml version="1.0" encoding="UTF-8"?>
<xfdf xmlns="http://ns.adobe.com/xfdf/"><fields>
<field name="nome"><value>Ana</value></field><field name="email"><value>ana@exemplo.br</value></field>
<field name="cidade"><value>Recife</value></field><field name="obs"><value>urgente</value></field>
<field name="aceito"><value>Off</value></field><field name="termos"><value>Off</value></field>
</fields></xfdf>
)";
    const fs::path filled = dir_ / "filled.pdf";
    // Filled by pdftk and not by the engine, to show that another program can find the fields and
    // write to them.
    ASSERT_EQ(run_command("pdftk " + shell_quote(out.string()) + " fill_form " + shell_quote(data.string()) +
                          " output " + shell_quote(filled.string())).status, 0);
    // "termos" is the hard one, as its widget does not lead back to the field: it has to turn to
    // Off through the form's field list.
    EXPECT_EQ(dumped_values(out_of("pdftk " + shell_quote(filled.string()) + " dump_data_fields_utf8")),
              (std::map<std::string, std::string>{{"nome", "Ana"}, {"email", "ana@exemplo.br"},
                                                  {"cidade", "Recife"}, {"obs", "urgente"}, {"aceito", "Off"},
                                                  {"termos", "Off"}}));
  }
}

TEST_F(JuntarRun, ALockedInputIsRefused) {
  const std::string locked = corpus("pypdf/005-libreoffice-writer-password/libreoffice-writer-password.pdf");
  // Called directly, since run() expects the worker to end with 0. The file with the password
  // comes second, so a sound first input does not let the merge go ahead without it.
  const auto ran = run_command(shell_quote(worker_path()) + " run juntar --saida " + shell_quote((dir_ / "x.pdf").string()) +
                               " " + shell_quote(corpus(four_pdf)) + " " + shell_quote(locked));
  EXPECT_NE(ran.status, 0);
  // Looks for the start of the sentence and not the whole message; the output is printed with a
  // failure so the real wording can be seen.
  EXPECT_NE(ran.output.find("couldn't use "), std::string::npos) << ran.output;
}

}  // namespace
