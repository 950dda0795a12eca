// extrair-paginas, dividir-pdf, proteger-com-senha, tirar-senha and
// compactar through `tolvanesk-motor run` on corpus files, their outputs
// judged by qpdf, pdftotext, pdftoppm and pikepdf.
#include "base_testing/ppm_image.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

// Root of the shared test files, ending in a slash so that relative paths are simply appended. The
// two constants below are built from it while the program starts, and constants of one source file
// are initialised in the order they are written, so this one has to stay first.
const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";
// A 30-page document whose page n reads "Potato n-1" (page 12 reads "Potato 11"), with nested
// bookmarks and with page labels on some of its pages. The number after "->" in a bookmark's title
// counts pages from zero in the same way, so titles and page texts can be checked against each
// other.
const std::string outlined = corpus + "qpdf/qpdf/qtest/qpdf/page-labels-and-outlines.pdf";
// Four pages of real text and no top-level bookmark that leads to a page, which makes it both the
// input of the protection tests and the case where a split by bookmarks finds nothing.
const std::string four_pages = corpus + "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";

// Turns a path into one quoted shell word. The commands here are strings handed to a shell, so a
// path with a space in it would otherwise fall apart into several arguments.
std::string q(const fs::path& p) { return shell_quote(p.string()); }

// Short name for the runner. Each call gives the operation, its options as JSON text, the input
// and the output path; the tests then read the exit status, the printed output and the parsed
// report from what comes back.
constexpr auto run = motor_testing::run_motor;

// Reads a whole file without any newline translation, which matters because part sizes are counted
// in bytes. A file that cannot be opened comes back as an empty string, not as an error.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The documents of an answer made of parts, each written to a file of its
// own in the order of the report's "partes".
std::vector<fs::path> split_parts(const fs::path& answer, const nlohmann::json& report, const fs::path& dir) {
  // The answer is the documents one after another with nothing between them, so it can be cut only
  // with the sizes that the report gives. The whole answer is held in memory and `at` walks along
  // it.
  const std::string bytes = file_bytes(answer);
  std::vector<fs::path> out;
  std::size_t at = 0;
  for (const auto& part : report.at("partes")) {
    const std::size_t n = part.at("tamanho").get<std::size_t>();
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the next line leaves the loop. With sizes 400 and 300 in a 650-byte answer, the second
    // step finds 700 > 650 and stops before reading past the end of `bytes`.
    EXPECT_LE(at + n, bytes.size());
    if (at + n > bytes.size()) break;
    // Names count from 1 in each call: parte-1.pdf, parte-2.pdf and so on. A second call with the
    // same directory writes over the files of the first, which is why tests that cut several
    // answers give each one a directory of its own.
    const fs::path p = dir / ("parte-" + std::to_string(out.size() + 1) + ".pdf");
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // external programs find a complete file.
    std::ofstream(p, std::ios::binary).write(bytes.data() + at, static_cast<std::streamsize>(n));
    out.push_back(p);
    at += n;
  }
  // The sizes have to add up to the whole answer. Bytes left over after the last part are an error
  // as much as a part that is too long.
  EXPECT_EQ(at, bytes.size());
  return out;
}

// Asks qpdf for the number of pages and gives -1 when qpdf does not exit with 0, a count that no
// document has. qpdf also leaves with a nonzero status when it only has warnings, so a file it
// merely complains about counts as -1 too.
int page_count(const fs::path& file) {
  const auto r = run_command("qpdf --show-npages " + q(file));
  return r.status == 0 ? std::stoi(r.output) : -1;
}

// Text of one page as pdftotext prints it, first and last page being the same number. pdftotext
// ends a page with a form feed, which is why the expected strings end in "\f". The exit status is
// dropped and -q silences messages, so a file that does not open shows up as empty text; tests
// that care about the refusal itself run the command again and look at its status.
std::string page_text(const fs::path& file, int page, const std::string& password = "") {
  // With no password the option is left out altogether, so the file is opened the way a reader
  // opens it before asking for anything.
  const std::string upw = password.empty() ? "" : " -upw " + shell_quote(password);
  return run_command("pdftotext -q" + upw + " -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                     q(file) + " -")
      .output;
}

// Passes when qpdf's check exits with 0, which means neither errors nor warnings. It gives no
// password, so it suits files that open without one, and being an EXPECT it lets the calling test
// go on after a failure.
void expect_clean(const fs::path& file) {
  const auto check = run_command("qpdf --check " + q(file));
  EXPECT_EQ(check.status, 0) << file << "\n" << check.output;
}

// A Python expression over the file opened as `pdf` by pikepdf.
std::string pikepdf(const fs::path& file, const std::string& expression, const std::string& password = "") {
  // Each call writes its script into a new directory, so the test's own files, some of which are
  // also called read.py, are not touched.
  const base_testing::TempDir dir("motor-py");
  // The script gives expressions two helpers. `idx` maps a page's object number to its zero-based
  // place in the file, and `outline` turns bookmarks into (title, page index, children), with None
  // where a bookmark has no destination or its page is not among the file's pages. The expression
  // is pasted between the parentheses of print, so "a, b" prints both values with a space between
  // them, and the output always ends in a newline.
  std::ofstream(dir / "read.py") << "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1], password=sys.argv[2])\n"
                                 << "idx={p.objgen:i for i,p in enumerate(pdf.pages)}\n"
                                 << "def outline(items):\n"
                                 << "  return [(str(i.title), idx.get(i.destination[0].objgen) if i.destination is not None "
                                    "else None, outline(i.children)) for i in items]\n"
                                 << "print(" << expression << ")\n";
  // The password is passed even when empty, since the script reads its second argument
  // unconditionally. The status is not looked at: a script that breaks shows up as output that
  // differs from the expected text.
  return run_command("/usr/bin/python3 " + q(dir / "read.py") + " " + q(file) + " " + shell_quote(password)).output;
}

// Base of all the fixtures here. googletest builds a new object for each test, so `dir_` is a
// different directory in each one and files such as in.pdf or out.pdf can have the same name
// everywhere.
class PartsRun : public testing::Test {
 protected:
  // Checks what the tests have in common before the body runs. Programs that just some tests use,
  // such as pdftk, pdftoppm and pdfimages, are asked for in the tests themselves, so that the
  // others do not depend on them.
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("qpdf");
    TOLVANESK_REQUIRE_PROGRAM("pdftotext");
    TOLVANESK_REQUIRE_PROGRAM("python3");
    TOLVANESK_REQUIRE_CORPUS();
  }
  base_testing::TempDir dir_{"motor-partes"};
};

// Pages 12 to 20 of the 30-page document are taken out, and text, labels, bookmarks and the
// absence of the other pages are checked on the result.
TEST_F(PartsRun, ExtractedPagesKeepTheirTextBookmarksAndLabels) {
  // Page 20 is asked for first on purpose: the order of the request does not count, and the report
  // further down lists the pages as 12 to 20.
  const auto r = run("extrair-paginas", R"({"paginas":[20,12,13,14,15,16,17,18,19]})", outlined, dir_ / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  // An answer with a single document goes through the same cutting as one with many, because the
  // report describes it as a list of one part.
  const auto parts = split_parts(dir_ / "out.pdf", r.report, dir_.path());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(r.report["partes"][0]["paginas"], nlohmann::json::parse("[12,13,14,15,16,17,18,19,20]"));
  expect_clean(parts[0]);
  ASSERT_EQ(page_count(parts[0]), 9);
  // Page k of the extract is source page 11 + k, whose text is "Potato" and 10 + k: the first page
  // gives "Potato 11" and the ninth "Potato 19".
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(page_text(parts[0], k), "Potato " + std::to_string(10 + k) + "\n\n\f") << k;
  // The pages of the extract keep the labels the source gives them; pages
  // the source leaves unlabelled show their page number there.
  EXPECT_EQ(pikepdf(outlined, "[p.label for p in pdf.pages[11:20]]"), "['', '2', '3', '4', '6', '7', '8', '9', '']\n");
  EXPECT_EQ(pikepdf(parts[0], "[p.label for p in pdf.pages]"), "['12', '2', '3', '4', '6', '7', '8', '9', '20']\n");
  // Bookmarks that lead to the kept pages stay at the top level as they
  // were, aimed at the copies; a bookmark whose page went keeps no target
  // but stays for the bookmarks under it; those that lead only elsewhere go.
  EXPECT_EQ(pikepdf(parts[0], "outline(pdf.open_outline().root)"),
            "[('Isís 1 -> 5: /XYZ null null null', None, [('Amanda 1.1 -> 11: /Fit', 0, [('Isosicle 1.1.1 -> 12: "
            "/FitV 100', 1, [('Isosicle 1.1.1.1 -> 18: /XYZ null null null', 7, []), ('Isosicle 1.1.1.2 -> 19: /XYZ "
            "null null null', 8, [])]), ('Isosicle 1.1.2 -> 12: /XYZ null null null', 1, [])]), ('Sandy ÷Σανδι÷ 1.2 "
            "-> 13: /FitH 792', 2, [])]), ('Trepak 2 -> 15: /XYZ 66 756 3', 4, [])]\n");
  // A new document: the source's other pages are not in the file.
  EXPECT_EQ(run_command("pdftotext -q " + q(parts[0]) + " - | grep -c 'Potato 2$'").output, "0\n");
}

// Runs the three ways of splitting over the same document and compares each part page by page with
// the source pages it should hold.
TEST_F(PartsRun, SplitByRangesEveryFewPagesAndBookmarks) {
  struct Case {
    std::string options;
    std::vector<std::vector<int>> pages;  // the source pages of each part
    // Titles expected in the report, one for each part. An empty list means that the titles of
    // this case are not compared.
    std::vector<std::string> titles;
  };
  // Builds the list of page numbers from first to last, both included: span(29, 30) gives {29,
  // 30}.
  auto span = [](int first, int last) {
    std::vector<int> v;
    for (int p = first; p <= last; ++p) v.push_back(p);
    return v;
  };
  // The first case shows that [3,1,2] comes out in document order and that pages in no range go
  // into no part. Groups of 7 out of 30 pages give four full parts and a last one with pages 29
  // and 30. Splitting by bookmarks cuts at pages 6 and 16, where the two top-level bookmarks lead,
  // and the five pages before the first one form a part without a title.
  const Case cases[] = {
      {R"({"modo":"intervalos","intervalos":[[3,1,2],[10]]})", {{1, 2, 3}, {10}}, {}},
      {R"({"modo":"a-cada","aCada":7})", {span(1, 7), span(8, 14), span(15, 21), span(22, 28), span(29, 30)}, {}},
      {R"({"modo":"marcadores"})", {span(1, 5), span(6, 15), span(16, 30)},
       {"", "Isís 1 -> 5: /XYZ null null null", "Trepak 2 -> 15: /XYZ 66 756 3"}},
  };
  for (const Case& c : cases) {
    // A directory for each case, because the parts are numbered from 1 again and a case with fewer
    // parts would otherwise leave files of the previous one lying among its own.
    const base_testing::TempDir here("motor-dividir");
    const auto r = run("dividir-pdf", c.options, outlined, here / "out.pdf");
    ASSERT_EQ(r.status, 0) << c.options << " " << r.output;
    const auto parts = split_parts(here / "out.pdf", r.report, here.path());
    // This has to stop the test: the loops below use the index of a part to look into the expected
    // pages and titles.
    ASSERT_EQ(parts.size(), c.pages.size()) << c.options;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      expect_clean(parts[i]);
      ASSERT_EQ(page_count(parts[i]), static_cast<int>(c.pages[i].size())) << c.options << " " << i;
      for (std::size_t k = 0; k < c.pages[i].size(); ++k) {
        // k counts from zero while page_text counts from 1, hence k + 1. The text is one less than
        // the source page, so the part {10} of the first case must read "Potato 9".
        EXPECT_EQ(page_text(parts[i], static_cast<int>(k + 1)), "Potato " + std::to_string(c.pages[i][k] - 1) + "\n\n\f")
            << c.options << " " << i << " " << k;
      }
      // A part without "titulo" reads as an empty string here, which is what the case by bookmarks
      // expects of the pages before its first bookmark.
      if (!c.titles.empty()) EXPECT_EQ(r.report["partes"][i].value("titulo", ""), c.titles[i]) << i;
    }
  }
}

// Three documents, one after the other: a form with fields on both of its pages, a form with
// defaults for drawing its fields, and a document with links between pages.
TEST_F(PartsRun, FieldsAndLinksOfTheKeptPagesStay) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  // The second page's fields, filled as they were.
  const std::string fields = corpus + "qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf";
  const auto r = run("extrair-paginas", R"({"paginas":[2]})", fields, dir_ / "fields.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto form = split_parts(dir_ / "fields.pdf", r.report, dir_.path());
  ASSERT_EQ(form.size(), 1u);
  // The form is dumped before and after. At least one field has to be left, and the dump has to be
  // shorter than the source's, which shows that fields of the page left behind did not come along.
  const auto before = run_command("pdftk " + shell_quote(fields) + " dump_data_fields_utf8");
  const auto after = run_command("pdftk " + q(form[0]) + " dump_data_fields_utf8");
  ASSERT_EQ(after.status, 0) << after.output;
  EXPECT_NE(after.output.find("FieldName:"), std::string::npos) << after.output;
  EXPECT_LT(after.output.size(), before.output.size());
  // The form keeps its defaults: the fonts its fields are drawn with and the
  // request to draw them again.
  const std::string appearances = corpus + "qpdf/qpdf/qtest/qpdf/need-appearances.pdf";
  const auto n = run("extrair-paginas", R"({"paginas":[1]})", appearances, dir_ / "appearances.pdf");
  ASSERT_EQ(n.status, 0) << n.output;
  // The first part of this test already lies in `dir_` as parte-1.pdf, and so would this one; a
  // separate directory keeps the first file as it was.
  const base_testing::TempDir drawn("motor-appearances");
  const auto again = split_parts(dir_ / "appearances.pdf", n.report, drawn.path());
  ASSERT_EQ(again.size(), 1u);
  // Prints whether the form asks for its fields to be drawn again, followed by the sorted names of
  // the fonts in its default resources. Sorting makes the comparison independent of the order in
  // which the dictionary was written.
  const std::string defaults = "bool(pdf.Root.AcroForm.get('/NeedAppearances')), sorted(pdf.Root.AcroForm.DR.Font.keys())";
  EXPECT_EQ(pikepdf(again[0], defaults), pikepdf(appearances, defaults));
  // Anchors the comparison above: the source really does carry the request, and two scripts that
  // failed in the same way would not pass for equal defaults.
  EXPECT_EQ(pikepdf(appearances, defaults).substr(0, 4), "True");
  // Links between the kept pages lead to the copies.
  const std::string linked = corpus + "pypdf/006-pdflatex-outline/pdflatex-outline.pdf";
  const auto l = run("extrair-paginas", R"({"paginas":[1,2,3]})", linked, dir_ / "links.pdf");
  ASSERT_EQ(l.status, 0) << l.output;
  const base_testing::TempDir apart("motor-links");
  const auto with_links = split_parts(dir_ / "links.pdf", l.report, apart.path());
  ASSERT_EQ(with_links.size(), 1u);
  // Collects where the links of the part lead: a page index for a destination written as an array,
  // -1 when that page is not in the part, 'A' for a link with an action and 'named' for the rest.
  // Numbers and strings can be mixed in the set and Python cannot compare the two, so they are
  // sorted by their text.
  const std::string targets = pikepdf(
      with_links[0],
      "sorted(set(idx.get(a.Dest[0].objgen, -1) if '/Dest' in a and isinstance(a.Dest, pikepdf.Array) else "
      "('A' if '/A' in a else 'named') for p in pdf.pages for a in p.get('/Annots', []) if a.Subtype == '/Link'), key=str)");
  EXPECT_EQ(targets.find("-1"), std::string::npos) << targets;
  // Without this, a part that had lost all its links would pass the check for -1.
  EXPECT_NE(targets, "[]\n") << targets;
}

// A three-page file that says who made it, in what language, and claims
// PDF/A and PDF/UA in its packet: every part of it keeps the description,
// and none claims what only the whole file was made to be.
TEST_F(PartsRun, PartsKeepTheDocumentsDescription) {
  // The packet writes the PDF/A claim as attributes of the description and the PDF/UA claim as an
  // element, so both ways of writing a property in XMP are covered. /Setor is an information entry
  // outside the usual ones, and dc:description exists only in the packet, so neither can be
  // rebuilt from the standard entries.
  std::ofstream(dir_ / "make.py")
      << "import pikepdf,sys\n"
         "pdf=pikepdf.new()\n"
         "for i in range(3): pdf.add_blank_page(page_size=(200,200))\n"
         "pdf.Root.Lang=pikepdf.String('pt-BR')\n"
         "pdf.docinfo['/Title']='Relatório anual'\n"
         "pdf.docinfo['/Author']='Ana Souza'\n"
         "pdf.docinfo['/Setor']='Finanças'\n"
         "xmp='<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
         "xmlns:x=\"adobe:ns:meta/\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
         "rdf:about=\"\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
         "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" "
         "xmlns:xmpTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\" "
         "pdfaid:part=\"2\" pdfaid:conformance=\"B\"><xmpTPg:NPages>3</xmpTPg:NPages>"
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Relatório "
         "anual</rdf:li></rdf:Alt></dc:title>"
         "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Resumo no "
         "pacote</rdf:li></rdf:Alt>"
         "</dc:description><pdfuaid:part>1</pdfuaid:part></rdf:Description></rdf:RDF></x:xmpmeta>"
         "<?xpacket end=\"w\"?>'\n"
         "pdf.Root.Metadata=pdf.make_stream(xmp.encode(), Type=pikepdf.Name.Metadata, "
         "Subtype=pikepdf.Name.XML)\n"
         "pdf.save(sys.argv[1])\n";
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(dir_ / "make.py") + " " + q(dir_ / "in.pdf")).status, 0);
  // A single expression for all parts: language, three information entries, the description from
  // the packet, the list of PDF/A and PDF/UA properties still there, and whether the packet's page
  // count equals the number of pages. print puts spaces between them, which gives the one line
  // expected below.
  const std::string described =
      "pdf.Root.get('/Lang'), str(pdf.docinfo.get('/Title')), str(pdf.docinfo.get('/Author')), "
      "str(pdf.docinfo.get('/Setor')), pdf.open_metadata().get('dc:description'), "
      "[k for k in pdf.open_metadata() if 'aiim.org' in k], "
      "pdf.open_metadata().get('{http://ns.adobe.com/xap/1.0/t/pg/}NPages') == str(len(pdf.pages))";
  // The packet's page count is the part's own.
  const std::string expected =
      "pt-BR Relatório anual Ana Souza Finanças Resumo no pacote [] True\n";
  // Extracting page 2 gives one part of one page; groups of two out of three pages give parts of
  // two pages and one. The packet says 3 in the source, so the count has to be rewritten in all of
  // them.
  const std::string runs[][2] = {{"extrair-paginas", R"({"paginas":[2]})"},
                                 {"dividir-pdf", R"({"modo":"a-cada","aCada":2})"}};
  for (const auto& [op, options] : runs) {
    const base_testing::TempDir here("motor-descricao");
    const auto r = run(op, options, dir_ / "in.pdf", here / "out.pdf");
    ASSERT_EQ(r.status, 0) << op << r.output;
    const auto parts = split_parts(here / "out.pdf", r.report, here.path());
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(parts.empty()) << op;
    for (const fs::path& part : parts) {
      expect_clean(part);
      EXPECT_EQ(pikepdf(part, described), expected) << op << " " << part;
    }
  }
  // The claims were there to be left out.
  EXPECT_EQ(pikepdf(dir_ / "in.pdf", "len([k for k in pdf.open_metadata() if 'aiim.org' in k])"),
            "3\n");
}

// A tagged document's tags come along only with all its pages: a part of
// them comes untagged, and the answer says so.
TEST_F(PartsRun, PartsOfATaggedDocumentSayTheyCameUntagged) {
  // Each of the three pages has one marked paragraph with MCID 0. StructParents holds the page's
  // key in the parent tree, whose list alternates key and value: 0, [paragraph of page 1], 1,
  // [paragraph of page 2] and so on. The structure is complete, so losing the tags is due to the
  // pages left out and not to the input.
  std::ofstream(dir_ / "make.py")
      << "import pikepdf,sys\n"
         "from pikepdf import Name, Dictionary, Array\n"
         "pdf=pikepdf.new()\n"
         "root=pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))\n"
         "doc=pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Document, P=root))\n"
         "kids=[]; nums=[]\n"
         "for i in range(3):\n"
         "    pdf.add_blank_page(page_size=(200,200))\n"
         "    page=pdf.pages[-1].obj\n"
         "    page.Contents=pdf.make_stream(b'/P <</MCID 0>> BDC EMC')\n"
         "    page.StructParents=i\n"
         "    para=pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name('/P'), P=doc, Pg=page, K=0))\n"
         "    kids.append(para); nums += [i, Array([para])]\n"
         "doc.K=Array(kids)\n"
         "root.K=doc\n"
         "root.ParentTree=pdf.make_indirect(Dictionary(Nums=Array(nums)))\n"
         "pdf.Root.StructTreeRoot=root\n"
         "pdf.Root.MarkInfo=Dictionary(Marked=True)\n"
         "pdf.save(sys.argv[1])\n";
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(dir_ / "make.py") + " " + q(dir_ / "in.pdf")).status, 0);
  // Three pages in groups of two make two documents, neither with all the pages, so the sentence
  // names 1 and 2. The extract is a single document and has a sentence of its own.
  const std::pair<std::string, std::string> runs[] = {
      {"dividir-pdf", "Os documentos 1, 2 vieram sem as etiquetas de acessibilidade (tags) do PDF"},
      {"extrair-paginas", "O documento novo veio sem as etiquetas de acessibilidade (tags) do PDF"}};
  for (const auto& [op, said] : runs) {
    const base_testing::TempDir here("motor-etiquetas");
    const auto r = run(op, op == "dividir-pdf" ? R"({"modo":"a-cada","aCada":2})" : R"({"paginas":[2]})", dir_ / "in.pdf",
                       here / "out.pdf");
    ASSERT_EQ(r.status, 0) << op << r.output;
    // The report is searched as text, so the sentence counts wherever in the report it appears.
    EXPECT_NE(r.report.dump().find(said), std::string::npos) << op << " " << r.report.dump();
  }
}

// Article threads do not come into the parts, and the answer says so.
TEST_F(PartsRun, PartsSayTheArticleThreadsStayedBehind) {
  // The objects are numbered by their place in the list: catalog 1, page tree 2, pages 3 and 4,
  // thread 5 and bead 6. The bead names itself as next and previous, which is how a thread of one
  // bead closes its ring. It lies on page 1, the very page extracted, so the notice is expected
  // even when the thread's page is kept.
  std::ofstream(dir_ / "in.pdf", std::ios::binary) << varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /Threads [5 0 R] >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
       "<< /Type /Page /Parent 2 0 R /B [6 0 R] >>", "<< /Type /Page /Parent 2 0 R >>",
       "<< /Type /Thread /F 6 0 R >>", "<< /Type /Bead /T 5 0 R /N 6 0 R /V 6 0 R /P 3 0 R /R [0 0 100 100] >>"});
  const auto r = run("extrair-paginas", R"({"paginas":[1]})", dir_ / "in.pdf", dir_ / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.report.dump().find("Os fios de artigo do PDF"), std::string::npos) << r.report.dump();
}

// A form whose field calculates with a function that the document's own
// scripts define: the field's part still defines it. A script's chained
// action, which leads to a page, stays behind.
TEST_F(PartsRun, PartsKeepTheScriptsTheirFieldsCall) {
  // The two document scripts cover both ways of storing code: 'biblioteca' as a stream that
  // defines soma, 'inicio' as a string with a chained jump to page 2. The field on page 1 calls
  // soma when it calculates and is also listed in the form's calculation order (CO), so that the
  // extract of page 1 needs all of them.
  std::ofstream(dir_ / "make.py")
      << "import pikepdf,sys\n"
         "from pikepdf import Name, Dictionary, Array, String\n"
         "pdf=pikepdf.new()\n"
         "for i in range(2): pdf.add_blank_page(page_size=(200,200))\n"
         "pages=[p.obj for p in pdf.pages]\n"
         "lib=pdf.make_stream(b'function soma(a, b) { return a + b; }')\n"
         "pdf.Root.Names=Dictionary(JavaScript=Dictionary(Names=Array([\n"
         "  String('biblioteca'), pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=lib)),\n"
         "  String('inicio'), Dictionary(S=Name.JavaScript, JS=String('var pronto = true;'),\n"
         "    Next=Dictionary(S=Name.GoTo, D=Array([pages[1], Name.Fit])))])))\n"
         "total=pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String('total'),\n"
         "  Rect=Array([10,10,100,30]), P=pages[0],\n"
         "  AA=Dictionary(C=Dictionary(S=Name.JavaScript, JS=String('event.value = soma(1, 2);')))))\n"
         "pages[0].Annots=Array([total])\n"
         "pdf.Root.AcroForm=Dictionary(Fields=Array([total]), CO=Array([total]))\n"
         "pdf.save(sys.argv[1])\n";
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(dir_ / "make.py") + " " + q(dir_ / "in.pdf")).status, 0);
  const auto r = run("extrair-paginas", R"({"paginas":[1]})", dir_ / "in.pdf", dir_ / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto parts = split_parts(dir_ / "out.pdf", r.report, dir_.path());
  ASSERT_EQ(parts.size(), 1u);
  expect_clean(parts[0]);
  // A name tree's Names array alternates name and value, so [::2] takes the names and [1::2] the
  // scripts. The third item of each tuple tells whether a chained action is left; it is False for
  // both, although the source has one under 'inicio'. The field's own script is read through CO,
  // which shows that the order still points at the field.
  EXPECT_EQ(pikepdf(parts[0],
                    "[(str(k), (v.JS.read_bytes().decode() if isinstance(v.JS, pikepdf.Stream) else str(v.JS)), "
                    "'/Next' in v) for k, v in zip(list(pdf.Root.Names.JavaScript.Names)[::2], "
                    "list(pdf.Root.Names.JavaScript.Names)[1::2])], str(pdf.Root.AcroForm.CO[0].AA.C.JS)"),
            "[('biblioteca', 'function soma(a, b) { return a + b; }', False), ('inicio', 'var pronto = true;', "
            "False)] event.value = soma(1, 2);\n");
}

// Places that links from elsewhere name (file.pdf#nameddest=...): those on
// the part's pages stay named, from the tree (its pairs under kids, a value
// in a dictionary) and from the older dictionary, aimed at the copies;
// those on pages left behind go. So does the place the file opens at.
TEST_F(PartsRun, PartsKeepTheNamedPlacesOfTheirPages) {
  // The places are written in each form the test is about: capitulo-1 as a direct array,
  // capitulo-2 inside a dictionary under D, capitulo-3 as an indirect array in a second leaf, and
  // anexo and inicio in the catalog's older dictionary. The file opens at capitulo-3 by name, so
  // finding its page means looking the name up.
  std::ofstream(dir_ / "make.py")
      << "import pikepdf,sys\n"
         "from pikepdf import Name, Dictionary, Array, String\n"
         "pdf=pikepdf.new()\n"
         "for i in range(3): pdf.add_blank_page(page_size=(200,200))\n"
         "p=[x.obj for x in pdf.pages]\n"
         "leaf1=pdf.make_indirect(Dictionary(Limits=Array([String('capitulo-1'),String('capitulo-2')]), Names=Array([\n"
         "  String('capitulo-1'), Array([p[0], Name.Fit]), String('capitulo-2'), Dictionary(D=Array([p[1], Name.FitH, 150]))])))\n"
         "leaf2=pdf.make_indirect(Dictionary(Limits=Array([String('capitulo-3'),String('capitulo-3')]), Names=Array([\n"
         "  String('capitulo-3'), pdf.make_indirect(Array([p[2], Name.XYZ, 0, 100, 0]))])))\n"
         "pdf.Root.Names=Dictionary(Dests=pdf.make_indirect(Dictionary(Kids=Array([leaf1, leaf2]))))\n"
         "pdf.Root.Dests=Dictionary(anexo=Array([p[2], Name.Fit]), inicio=Array([p[0], Name.Fit]))\n"
         "pdf.Root.OpenAction=Dictionary(S=Name.GoTo, D=String('capitulo-3'))\n"
         "pdf.save(sys.argv[1])\n";
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(dir_ / "make.py") + " " + q(dir_ / "in.pdf")).status, 0);
  // Pages 2 and 3 become indexes 0 and 1, so capitulo-1 and inicio, which lead to page 1, have to
  // disappear.
  const auto r = run("extrair-paginas", R"({"paginas":[2,3]})", dir_ / "in.pdf", dir_ / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto parts = split_parts(dir_ / "out.pdf", r.report, dir_.path());
  ASSERT_EQ(parts.size(), 1u);
  expect_clean(parts[0]);
  // All the places left come out in one flat list sorted by name, the older dictionary's anexo
  // among them, and each value is a plain array even where the source had a dictionary. v[0] is
  // the page, looked up among the pages of the part, and v[1] is the way it is shown.
  EXPECT_EQ(pikepdf(parts[0],
                    "[(str(k), idx.get(v[0].objgen), str(v[1])) for k, v in zip(list(pdf.Root.Names.Dests.Names)[::2], "
                    "list(pdf.Root.Names.Dests.Names)[1::2])]"),
            "[('anexo', 1, '/Fit'), ('capitulo-2', 0, '/FitH'), ('capitulo-3', 1, '/XYZ')]\n");
  // It opens where the source opens, a page it kept; without that page it
  // opens at its start.
  EXPECT_EQ(pikepdf(parts[0], "idx.get(pdf.Root.OpenAction[0].objgen), str(pdf.Root.OpenAction[1])"), "1 /XYZ\n");
  // The opposite choice: page 1 alone, without the page where the file opens and with just the two
  // names that lead to it.
  const auto first = run("extrair-paginas", R"({"paginas":[1]})", dir_ / "in.pdf", dir_ / "first.pdf");
  ASSERT_EQ(first.status, 0) << first.output;
  // The parts of the first extract are already in `dir_` under the same name.
  const base_testing::TempDir apart("motor-abertura");
  const auto alone = split_parts(dir_ / "first.pdf", first.report, apart.path());
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(pikepdf(alone[0], "'/OpenAction' in pdf.Root, [str(k) for k in list(pdf.Root.Names.Dests.Names)[::2]]"),
            "False ['capitulo-1', 'inicio']\n");
}

// Requests that cannot be carried out. Nearly all use the 30-page document, so that the numbers in
// the messages are known.
TEST_F(PartsRun, BadPlansAndNothingToSplit) {
  struct Case {
    std::string op, options, refusal;
  };
  // The first word of a message gives its kind: "opcoes" for a request that is badly written,
  // "nada" for one that is valid but would change nothing. Positions inside a list count from
  // zero, so in [[1],2] the value 2 is intervalos[1]. A group size of 2.5 is refused, not rounded,
  // and a group of 30 pages is refused since the single part would be the whole document.
  const Case cases[] = {
      {"extrair-paginas", "", "opcoes: paginas: diga quais páginas extrair"},
      {"extrair-paginas", R"({"paginas":[31]})", "opcoes: paginas: a página 31 não existe (o documento tem 30)"},
      {"extrair-paginas", R"({"paginas":"1-3"})", "opcoes: paginas: \"1-3\" não é uma lista de páginas"},
      {"dividir-pdf", "", "opcoes: modo: intervalos, a-cada ou marcadores"},
      {"dividir-pdf", R"({"modo":"intervalos","intervalos":[[1],2]})",
       "opcoes: intervalos[1]: 2 não é uma lista de páginas"},
      {"dividir-pdf", R"({"modo":"intervalos","intervalos":[[1],[0]]})", "opcoes: intervalos[1]: 0 não é um número de página"},
      {"dividir-pdf", R"({"modo":"a-cada","aCada":0})", "opcoes: aCada: um número inteiro de páginas, de 1 em diante"},
      {"dividir-pdf", R"({"modo":"a-cada","aCada":2.5})", "opcoes: aCada: um número inteiro de páginas, de 1 em diante"},
      {"dividir-pdf", R"({"modo":"a-cada","aCada":30})", "nada: o documento tem 30 páginas: com 30 por parte ele fica inteiro"},
  };
  for (const Case& c : cases) {
    const auto r = run(c.op, c.options, outlined, dir_ / "none.pdf");
    // Both kinds of refusal leave with status 2, print exactly one line and write no output file.
    EXPECT_EQ(r.status, 2) << c.options;
    EXPECT_EQ(r.output, c.refusal + "\n") << c.options;
    EXPECT_FALSE(fs::exists(dir_ / "none.pdf"));
  }
  // The corpus file without bookmarks at the top level, with options that are themselves valid.
  const auto none = run("dividir-pdf", R"({"modo":"marcadores"})", four_pages, dir_ / "none.pdf");
  EXPECT_EQ(none.output, "nada: o PDF não tem marcadores no primeiro nível que levem a uma página\n");
}

// Adds nothing to the base; it groups the tests about passwords and permissions under a name of
// their own.
class ProtectionRun : public PartsRun {};

// Follows one file through its whole life: protected, refused without the right password, opened
// up with the owner's, and protected anew with other passwords and another level.
TEST_F(ProtectionRun, TheProtectedFileAsksForItsPasswordAndKeepsItsPermissions) {
  // No level is named, so the aes-256 expected in the report is the default. "leitorDeTela" is
  // left out too, and the listing further down shows that screen readers are allowed although
  // copying is not.
  const auto r = run("proteger-com-senha",
                     R"({"senha":"abre","senhaDoDono":"dono","imprimir":"baixa","copiar":false,"mudancas":"nenhuma"})",
                     four_pages, dir_ / "locked.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["nivel"], "aes-256");
  const fs::path locked = dir_ / "locked.pdf";
  EXPECT_EQ(page_text(locked, 1), "");
  // Empty text alone could also come from a page with no words, so the exit status is checked as
  // well.
  EXPECT_NE(run_command("pdftotext -q " + q(locked) + " -").status, 0);
  EXPECT_EQ(page_text(locked, 2, "abre"), page_text(four_pages, 2));
  // Shows that the page compared above has real text; otherwise two empty strings would count as
  // equal.
  EXPECT_GT(page_text(four_pages, 2).size(), 100u);
  const auto shown = run_command("qpdf --show-encryption --password=dono " + q(locked));
  // Revision 6 is the one written for AES-256. The other lines are the permissions in qpdf's
  // words, each one tied to an option of the request or to its default.
  for (const char* line : {"R = 6", "print low resolution: allowed", "print high resolution: not allowed",
                           "extract for any purpose: not allowed", "modify other: not allowed",
                           "modify annotations: not allowed", "modify document assembly: not allowed",
                           "extract for accessibility: allowed"}) {
    EXPECT_NE(shown.output.find(line), std::string::npos) << line << "\n" << shown.output;
  }
  // Taking the protection off needs the owner's password.
  EXPECT_EQ(run("tirar-senha", R"({"senha":"errada"})", locked, dir_ / "x.pdf").output,
            "senha: o PDF está protegido por senha\n");
  // "abre" does open the file, so the answer is about permissions and not about the password:
  // copying was forbidden when the file was protected. A wrong password and none at all get the
  // "senha" answer instead.
  EXPECT_EQ(run("tirar-senha", R"({"senha":"abre"})", locked, dir_ / "x.pdf").output,
            "nao-permitido: as permissões do PDF não deixam copiar o texto e as imagens\n");
  EXPECT_EQ(run("tirar-senha", "", locked, dir_ / "x.pdf").output, "senha: o PDF está protegido por senha\n");
  EXPECT_EQ(run("tirar-senha", R"({"senha":5})", locked, dir_ / "x.pdf").output, "opcoes: senha: a senha é um texto\n");
  // One check for the four attempts above, since they share this output path and nothing removes
  // it between them.
  EXPECT_FALSE(fs::exists(dir_ / "x.pdf"));
  const auto open = run("tirar-senha", R"({"senha":"dono"})", locked, dir_ / "open.pdf");
  ASSERT_EQ(open.status, 0) << open.output;
  // qpdf is called without a password here, so the file has to open freely before it can say that
  // it is not encrypted.
  EXPECT_NE(run_command("qpdf --show-encryption " + q(dir_ / "open.pdf")).output.find("File is not encrypted"),
            std::string::npos);
  expect_clean(dir_ / "open.pdf");
  EXPECT_EQ(page_text(dir_ / "open.pdf", 3), page_text(four_pages, 3));
  // Protecting again an open document that is protected already: with the
  // owner's password it takes the new protection.
  const auto again = run("proteger-com-senha", R"({"senhaAtual":"dono","senha":"nova","nivel":"aes-128"})", locked,
                         dir_ / "again.pdf");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(page_text(dir_ / "again.pdf", 2, "nova"), page_text(four_pages, 2));
  EXPECT_NE(run_command("qpdf --show-encryption --password=nova " + q(dir_ / "again.pdf")).output.find("R = 4"),
            std::string::npos);
  // The new passwords replace the old ones, which no longer open it.
  for (const char* old : {"abre", "dono"}) {
    // A zero status would mean that a password of the earlier protection still opens the new file.
    EXPECT_NE(
        run_command(std::string("qpdf --check --password=") + old + " " + q(dir_ / "again.pdf"))
            .status,
        0)
        << old;
  }
}

// A file under RC4 protected again comes out under AES-256 alone: nothing
// of RC4 and none of the old passwords is left.
TEST_F(ProtectionRun, AnRc4FileProtectedAgainKeepsNothingOfTheOldProtection) {
  const fs::path rc4 = dir_ / "rc4.pdf", again = dir_ / "again.pdf";
  // qpdf writes RC4 only when told to allow weak cryptography, and --use-aes=n makes 128 bits mean
  // RC4 instead of AES. "velha" opens the file and "donovelho" is its owner's password.
  ASSERT_EQ(run_command("qpdf --allow-weak-crypto --encrypt velha donovelho 128 --use-aes=n -- " +
                        q(four_pages) + " " + q(rc4))
                .status,
            0);
  const auto r =
      run("proteger-com-senha", R"({"senhaAtual":"donovelho","senha":"abre","senhaDoDono":"dono"})",
          rc4, again);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string shown =
      run_command("qpdf --show-encryption --password=abre " + q(again)).output;
  // Streams, strings and attached files each have a method in the listing, so all three are
  // checked: one of them could stay behind while the others changed.
  for (const char* line : {"R = 6", "stream encryption method: AESv3",
                           "string encryption method: AESv3", "file encryption method: AESv3"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  }
  // The whole listing is searched, so RC4 may not appear for any kind of data.
  EXPECT_EQ(shown.find("RC4"), std::string::npos) << shown;
  for (const char* old : {"velha", "donovelho"}) {
    EXPECT_NE(run_command(std::string("qpdf --check --password=") + old + " " + q(again)).status, 0)
        << old;
  }
  EXPECT_EQ(page_text(again, 3, "abre"), page_text(four_pages, 3));
}

// An AES-256 password is prepared (SASLprep, NFKC) before it is hashed: one
// typed with a combining accent and a Roman numeral opens in the readers
// with its composed, compatibility-mapped form, and no other.
TEST_F(ProtectionRun, AUnicodePasswordOpensInOtherReaders) {
  const fs::path locked = dir_ / "unicode.pdf";
  // The password typed is "cafe", a combining acute accent, a space and the single character for
  // Roman numeral nine.
  const auto r =
      run("proteger-com-senha", "{\"senha\":\"cafe\u0301 \u2168\",\"senhaDoDono\":\"dono\"}",
          four_pages, locked);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string prepared = "caf\xC3\xA9 IX";
  EXPECT_EQ(
      run_command("qpdf --check --password=" + shell_quote(prepared) + " " + q(locked)).status, 0);
  EXPECT_EQ(page_text(locked, 2, prepared), page_text(four_pages, 2));
  // The preparation keeps the difference between capitals and small letters, so "ix" in place of
  // "IX" must not open the file.
  EXPECT_NE(
      run_command("qpdf --check --password=" + shell_quote("caf\xC3\xA9 ix") + " " + q(locked))
          .status,
      0);
  EXPECT_EQ(pikepdf(locked, "len(pdf.pages)", prepared), "4\n");
}

// First the older levels, then a file whose permissions allow everything, and last a table of
// requests that have to be refused.
TEST_F(ProtectionRun, LevelsAndOptionErrors) {
  struct Level {
    std::string name, revision;
  };
  // The revision is what tells the levels apart in qpdf's listing: 4 for AES-128, 3 for RC4 with
  // 128 bits and 2 for RC4 with 40.
  for (const Level& l : {Level{"aes-128", "R = 4"}, Level{"rc4-128", "R = 3"}, Level{"rc4-40", "R = 2"}}) {
    // The raw string ends just after the quote that opens the level's value; the name, the closing
    // quote and the brace are added to it. For rc4-40 the end of the text is "nivel":"rc4-40"}.
    const auto r = run("proteger-com-senha", R"({"senhaDoDono":"dono","nivel":")" + l.name + "\"}", four_pages,
                       dir_ / (l.name + ".pdf"));
    ASSERT_EQ(r.status, 0) << l.name << r.output;
    // Only an owner's password: the file opens without one.
    EXPECT_EQ(page_text(dir_ / (l.name + ".pdf"), 1), page_text(four_pages, 1)) << l.name;
    EXPECT_NE(run_command("qpdf --show-encryption " + q(dir_ / (l.name + ".pdf"))).output.find(l.revision),
              std::string::npos)
        << l.name;
    // The owner's password of the older levels takes the protection off.
    const fs::path open = dir_ / (l.name + "-open.pdf");
    const auto off = run("tirar-senha", R"({"senha":"dono"})", dir_ / (l.name + ".pdf"), open);
    ASSERT_EQ(off.status, 0) << l.name << off.output;
    EXPECT_NE(run_command("qpdf --show-encryption " + q(open)).output.find("File is not encrypted"), std::string::npos)
        << l.name;
    EXPECT_EQ(page_text(open, 4), page_text(four_pages, 4)) << l.name;
    // The owner's password was given, so there is nothing to warn about. The file below, opened up
    // without it, shows the opposite case.
    EXPECT_FALSE(off.report.contains("avisos")) << l.name << off.report.dump();
  }
  // A file whose permissions allow everything lets its protection go
  // without the owner's password too, and the report says it was not asked
  // for; given, nothing is said.
  const fs::path anyone = dir_ / "anyone.pdf";
  // Made by qpdf itself, with an owner's password and no restriction set, so all permissions are
  // granted to whoever opens it.
  ASSERT_EQ(run_command("qpdf --encrypt '' dono 256 -- " + q(four_pages) + " " + q(anyone)).status,
            0);
  // The same file is opened up twice, first with no options and then with the owner's password.
  // Both runs must succeed and write the same output path; they differ in the warning.
  for (const char* options : {"", R"({"senha":"dono"})"}) {
    const auto off = run("tirar-senha", options, anyone, dir_ / "anyone-open.pdf");
    ASSERT_EQ(off.status, 0) << options << off.output;
    EXPECT_NE(run_command("qpdf --show-encryption " + q(dir_ / "anyone-open.pdf"))
                  .output.find("File is not encrypted"),
              std::string::npos)
        << options;
    // Compares the first character, because comparing two `const char*` with == would compare
    // addresses. An empty text is the run without a password, the one that has to carry the
    // warning.
    if (*options == '\0') {
      EXPECT_EQ(
          off.report.value("avisos", nlohmann::json()),
          nlohmann::json::parse(
              R"([{"texto":"a proteção saiu sem a senha do dono: as permissões do PDF deixavam fazer tudo, )"
              R"(então quem abria o arquivo também podia tirá-la"}])"))
          << off.report.dump();
    } else {
      EXPECT_FALSE(off.report.contains("avisos")) << off.report.dump();
    }
  }
  struct Case {
    std::string options, refusal;
  };
  // Common beginning of the refusals in the last cases of the table; the reason after it is in
  // English while the other messages are in Portuguese.
  const std::string refused = "edicao: o motor recusou a mudança: ";
  // A refusal names the option to be changed, which need not be one that the request contains. At
  // rc4-40, copiar set to false is answered about leitorDeTela, which was left at its default of
  // allowed and cannot be separated from copying at that level. In the same way, restrictions
  // without an owner's password are answered about senhaDoDono. Values that are not understood are
  // repeated in the message as JSON, so a text keeps its quotes and a number has none.
  const Case cases[] = {
      {"", "opcoes: senha: escreva a senha de abrir, a senha do dono ou as duas"},
      {R"({"senha":"a","imprimir":"sim"})", "opcoes: imprimir: \"sim\" (nao, baixa ou alta)"},
      {R"({"senha":"a","mudancas":"algumas"})", "opcoes: mudancas: \"algumas\" (nenhuma, paginas, campos, comentarios ou tudo)"},
      {R"({"senha":"a","nivel":"aes-512"})", "opcoes: nivel: \"aes-512\" (aes-256, aes-128, rc4-128 ou rc4-40)"},
      {R"({"senha":"a","senhaDoDono":"b","nivel":"rc4-40","mudancas":"campos"})",
       "opcoes: mudancas: o nível rc4-40 não deixa só preencher os campos; escolha outro nível ou outras mudanças"},
      {R"({"senha":"a","senhaDoDono":"b","nivel":"rc4-40","mudancas":"paginas"})",
       "opcoes: mudancas: o nível rc4-40 não deixa só mudar as páginas; escolha outro nível ou outras mudanças"},
      // A value of another kind is refused, not read as the default: false
      // would print in high resolution, a number as the open password would
      // leave the file opening without one.
      {R"({"senha":"a","imprimir":false})", "opcoes: imprimir: false (nao, baixa ou alta)"},
      {R"({"senha":"a","nivel":3})", "opcoes: nivel: 3 (aes-256, aes-128, rc4-128 ou rc4-40)"},
      {R"({"senha":"a","copiar":"nao"})", "opcoes: copiar: \"nao\" (true ou false)"},
      {R"({"senha":"a","metadados":0})", "opcoes: metadados: 0 (true ou false)"},
      {R"({"senha":1234,"senhaDoDono":"b"})", "opcoes: senha: a senha é um texto"},
      {R"({"senha":"a","senhaDoDono":["b"]})", "opcoes: senhaDoDono: a senha é um texto"},
      {R"({"senhaAtual":5,"senha":"a"})", "opcoes: senhaAtual: a senha é um texto"},
      // What the level cannot write is refused, not written otherwise.
      {R"({"senha":"a","senhaDoDono":"b","nivel":"rc4-40","imprimir":"baixa"})",
       "opcoes: imprimir: o nível rc4-40 não deixa imprimir só em baixa resolução; escolha outro nível ou outra "
       "impressão"},
      {R"({"senha":"a","senhaDoDono":"b","nivel":"rc4-40","copiar":false})",
       "opcoes: leitorDeTela: o nível rc4-40 só deixa os leitores de tela lerem o que se pode copiar; escolha outro "
       "nível, deixe copiar ou não deixe o leitor de tela"},
      {R"({"senha":"a","senhaDoDono":"b","leitorDeTela":false})",
       "opcoes: leitorDeTela: quem pode copiar o texto também o lê com um leitor de tela; não deixe copiar ou deixe "
       "o leitor de tela"},
      {R"({"senha":"a","nivel":"rc4-128","metadados":false})",
       "opcoes: metadados: o nível rc4-128 cifra sempre os metadados; escolha aes-128 ou aes-256 para deixá-los "
       "legíveis"},
      // Without the owner's password the file would allow everything.
      {R"({"senha":"a","imprimir":"nao"})",
       "opcoes: senhaDoDono: as permissões escolhidas só valem com a senha do dono; escreva-a ou deixe tudo "
       "permitido"},
      {R"({"senha":"a","copiar":false,"leitorDeTela":false,"mudancas":"tudo","imprimir":"alta"})",
       "opcoes: senhaDoDono: as permissões escolhidas só valem com a senha do dono; escreva-a ou deixe tudo "
       "permitido"},
      {R"({"senha":"a","senhaDoDono":"a"})", refused + "the open password and the permissions password must be different"},
      {R"({"senha":""})", refused + "passwords can't be empty"},
      {R"({"senha":"é","nivel":"rc4-40"})",
       refused + "this compatibility level supports only plain ASCII passwords; use AES-256 (Acrobat X and later)"},
  };
  // All cases write to the same path and none is removed, so the single check after the loop
  // covers every run.
  for (const Case& c : cases) {
    const auto r = run("proteger-com-senha", c.options, four_pages, dir_ / "none.pdf");
    EXPECT_EQ(r.status, 2) << c.options;
    EXPECT_EQ(r.output, c.refusal + "\n") << c.options;
  }
  EXPECT_FALSE(fs::exists(dir_ / "none.pdf"));
}

// Signed files would lose their signatures to a whole new file; files that
// need a password the request does not give cannot be read.
TEST_F(ProtectionRun, SignedAndLockedFilesAreRefused) {
  // A signature covers the bytes of the file as they were signed, so operations that write the
  // whole file anew have to turn it down.
  const std::string signed_pdf = corpus + "signed/pyhanko-sig-no-signed-attrs.pdf";
  const std::string locked = corpus + "pypdf/005-libreoffice-writer-password/libreoffice-writer-password.pdf";
  // The same options go to both operations, although a password means something just for the
  // second.
  for (const char* op : {"compactar", "proteger-com-senha"}) {
    EXPECT_EQ(run(op, R"({"senha":"a"})", signed_pdf, dir_ / "x.pdf").output,
              "assinado: o PDF tem assinatura digital, e a mudança a invalidaria\n")
        << op;
  }
  // Runs through the operations that have to read the document, so that each gives the same answer
  // when the file does not open.
  for (const char* op : {"extrair-paginas", "dividir-pdf", "proteger-com-senha", "tirar-senha", "compactar", "links",
                         "editar-links", "achatar", "corrigir-linhas-finas", "acessibilidade", "marcar-acessibilidade",
                         "preparar-formulario", "objetos", "editar-objetos", "converter-cores", "comentarios",
                         "editar-comentarios"}) {
    // One request with the keys of several operations at once, so that each finds what it needs
    // and the password is what stops it. For proteger-com-senha "senha" is the new password, and
    // the current one is missing; for tirar-senha it is a password that does not open the file.
    const auto r = run(op, R"({"paginas":[1],"modo":"a-cada","aCada":1,"senha":"a","acoes":[{"tipo":"automatico"}]})",
                       locked, dir_ / "x.pdf");
    EXPECT_EQ(r.output, "senha: o PDF está protegido por senha\n") << op;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.pdf"));
}

// Groups the tests about making files smaller; the directory and the required programs come from
// the base.
class CompactRun : public PartsRun {};

// A file of the bodies as objects 1, 2, … with a classic table, object 1
// the catalog.
std::string classic_pdf(const std::vector<std::string>& bodies) {
  // Nothing is added to the trailer, and the header says version 1.4, which is older than object
  // streams and cross-reference streams.
  return varnosta::pdf_testing::make_pdf(bodies, "", "%PDF-1.4\n");
}

// Writes a stream object around the data with its length worked out: "abc" gives /Length 3. The
// line breaks after "stream" and before "endstream" are not part of the data and are not counted,
// so data that itself ends in a newline comes through whole.
std::string plain_stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The table of an update that writes object 4 anew at `offset`.
std::string update_table(std::size_t offset) {
  // Room for one entry, which is exactly 20 bytes: ten digits, a space, five digits, a space, the
  // letter n, a space and a newline. Readers find entries by multiplying, so the width cannot
  // vary. Offset 1234 gives "0000001234 00000 n ". The heading "4 1" says that the table has one
  // entry, beginning at object 4.
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
  return std::string("xref\n4 1\n") + line;
}

// What someone who gets the protected file without its password can read:
// nothing of the document, at each level, in the file as written (raw bytes
// and every stream inflated without decrypting) and through qpdf and
// pdftotext; with the password everything is there. The file carries its
// values in every place a document keeps them: the page, an earlier
// revision, the information dictionary, a trailer entry of its own, XMP, an
// attachment and its name, a field, a note and a thumbnail; a second copy
// has them in object streams behind a cross-reference stream, linearized.
TEST_F(ProtectionRun, NothingIsReadableWithoutThePassword) {
  // All the values planted in the file begin with HIDDEN and go on in capitals, so one pattern
  // finds them all, and the rest of the word tells where the value came from.
  const std::string page = "BT /F1 24 Tf 72 700 Td (HIDDENPAGETEXT) Tj ET";
  const std::string old_page = "BT /F1 24 Tf 72 700 Td (HIDDENOLDREVISION) Tj ET";
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
      "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>HIDDENXMP</dc:format>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  // The bodies are numbered by their place: 4 is the first version of the page's text, 6 the XMP,
  // 7 and 8 the attachment, 9 the field, 10 the note, 11 the thumbnail and 12 the information
  // dictionary. The thumbnail is 11 pixels of one byte, the length of its word.
  std::string file = varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R /Names << /EmbeddedFiles << /Names "
       "[(HIDDENNAME.txt) 7 0 R] "
       ">> >> /AcroForm << /Fields [9 0 R] >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font "
       "<< /F1 5 0 R >> "
       ">> /Annots [9 0 R 10 0 R] /Thumb 11 0 R >>",
       plain_stream("", old_page), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       plain_stream("/Type /Metadata /Subtype /XML", xmp),
       "<< /Type /Filespec /F (HIDDENNAME.txt) /UF (HIDDENNAME.txt) /EF << /F 8 0 R >> >>",
       plain_stream("/Type /EmbeddedFile", "HIDDENATTACHMENT"),
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (HIDDENFIELD) /V (HIDDENFORMVALUE) /Rect [72 "
       "600 300 630] "
       "/P 3 0 R /F 4 >>",
       "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (HIDDENNOTE) >>",
       plain_stream("/Type /XObject /Subtype /Image /Width 11 /Height 1 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8",
                    "HIDDENTHUMB"),
       "<< /Title (HIDDENINFO) >>"},
      "/Info 12 0 R /Custom (HIDDENTRAILER)", "%PDF-1.4\n");
  // The update gives the page its text now; the first revision stays in the
  // file behind it.
  const std::size_t prev = std::stoul(file.substr(file.rfind("startxref\n") + 10));
  // Taken before the object is appended, since the table needs the offset where the object begins;
  // `xref` is taken in the same way before its table.
  const std::size_t at = file.size();
  file += "4 0 obj\n" + plain_stream("", page) + "\nendobj\n";
  const std::size_t xref = file.size();
  // Size is 13 because objects run from 0 to 12. Readers take the entries from the newest trailer,
  // so Root, Info and Custom are repeated, and Prev leads to the first table for the objects that
  // this update does not mention.
  file += update_table(at) +
          "trailer\n<< /Size 13 /Root 1 0 R /Info 12 0 R /Custom (HIDDENTRAILER) /Prev " +
          std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  const fs::path updated = dir_ / "updated.pdf", packed = dir_ / "packed.pdf";
  std::ofstream(updated, std::ios::binary) << file;
  // qpdf rewrites the same document with its objects packed into compressed streams, which gives
  // the operation a second kind of file structure to read.
  ASSERT_EQ(
      run_command("qpdf --object-streams=generate --linearize " + q(updated) + " " + q(packed))
          .status,
      0);
  // Makes sure that the earlier text really is in the input; otherwise not finding it in the
  // protected file would show nothing.
  ASSERT_NE(file_bytes(updated).find("HIDDENOLDREVISION"), std::string::npos);

  // Every "HIDDEN" a reader finds in the file without decrypting, sorted.
  std::ofstream(dir_ / "scan.py")
      << "import "
         "re,sys,zlib\nd=open(sys.argv[1],'rb').read()\nfound=set(re.findall(rb'HIDDEN[A-Z.]*',d))"
         "\n"
      << "for m in re.finditer(rb'stream\\r?\\n',d):\n"
      << "  try: "
         "found|=set(re.findall(rb'HIDDEN[A-Z.]*',zlib.decompressobj().decompress(d[m.end():])))\n"
      << "  except zlib.error: pass\n"
      << "print(' '.join(sorted(x.decode() for x in found)))\n";
  // What pikepdf reads with the password.
  std::ofstream(dir_ / "read.py")
      << "import pikepdf,sys\np=pikepdf.open(sys.argv[1],password=sys.argv[2])\n"
      << "print(str(p.docinfo.Title), str(p.trailer.Custom), "
         "p.attachments['HIDDENNAME.txt'].get_file().read_bytes()"
      << ".decode(), str(p.Root.AcroForm.Fields[0].V), str(p.pages[0].Annots[1].Contents),"
      << " p.open_metadata().get('dc:format'))\n";
  // In the order in which read.py prints them. The page's text is not here because pdftotext
  // checks it separately.
  const std::string everything =
      "HIDDENINFO HIDDENTRAILER HIDDENATTACHMENT HIDDENFORMVALUE HIDDENNOTE HIDDENXMP\n";
  struct Case {
    // `clear` is what the scan may still find without a password, as a list separated by spaces.
    std::string options, clear;
  };
  const Case cases[] = {
      {R"({"senha":"abre","senhaDoDono":"dono"})", ""},
      {R"({"senha":"abre","senhaDoDono":"dono","nivel":"aes-128"})", ""},
      {R"({"senha":"abre","senhaDoDono":"dono","nivel":"rc4-128"})", ""},
      {R"({"senha":"abre","senhaDoDono":"dono","nivel":"rc4-40"})", ""},
      // Metadata left readable, as asked, and nothing else.
      {R"({"senha":"abre","senhaDoDono":"dono","metadados":false})", "HIDDENXMP"},
  };
  for (const fs::path& in : {updated, packed}) {
    for (const Case& c : cases) {
      const std::string what = in.filename().string() + " " + c.options;
      const fs::path out = dir_ / "locked.pdf";
      // Takes away the file of the case before, so that it could not stand in for an answer that
      // was not written.
      fs::remove(out);
      const auto r = run("proteger-com-senha", c.options, in, out);
      ASSERT_EQ(r.status, 0) << what << r.output;
      // With nothing found the script still prints its newline, so an empty `clear` expects
      // exactly that and not an empty output.
      EXPECT_EQ(run_command("/usr/bin/python3 " + q(dir_ / "scan.py") + " " + q(out)).output,
                c.clear + "\n")
          << what;
      // The three lines from here try no password, a wrong one, and the text extractor without
      // one. The line after them uses the right password, which shows that the failures come from
      // the protection and not from a damaged file.
      EXPECT_NE(run_command("qpdf --check " + q(out)).status, 0) << what;
      EXPECT_NE(run_command("qpdf --check --password=errada " + q(out)).status, 0) << what;
      EXPECT_NE(run_command("pdftotext -q " + q(out) + " -").status, 0) << what;
      EXPECT_EQ(run_command("qpdf --check --password=abre " + q(out)).status, 0) << what;
      EXPECT_EQ(page_text(out, 1, "abre"), page_text(in, 1)) << what;
      EXPECT_NE(page_text(out, 1, "abre").find("HIDDENPAGETEXT"), std::string::npos) << what;
      // A file that gave nothing away because its contents were lost would pass the checks above;
      // this one asks for the values back.
      EXPECT_EQ(
          run_command("/usr/bin/python3 " + q(dir_ / "read.py") + " " + q(out) + " abre").output,
          everything)
          << what;
    }
  }
}

// Each page drawn by pdftoppm from the compacted file against the same page
// of the input.
void expect_same_pages(const fs::path& in, const fs::path& out, int pages, const fs::path& dir) {
  // The caller chooses how many pages to draw. An ASSERT here leaves just this function, so the
  // calling test goes on with its next line after a failure.
  for (int p = 1; p <= pages; ++p) {
    const std::string page = std::to_string(p);
    // -singlefile makes the name exactly a.ppm, without a page number, so it is known beforehand.
    // Both pictures are written over for each page, and the low resolution keeps the drawing
    // quick.
    ASSERT_EQ(run_command("pdftoppm -r 40 -f " + page + " -l " + page + " -singlefile " + q(in) + " " + q(dir / "a")).status, 0);
    ASSERT_EQ(run_command("pdftoppm -r 40 -f " + page + " -l " + page + " -singlefile " + q(out) + " " + q(dir / "b")).status, 0);
    const auto a = base_testing::read_ppm(dir / "a.ppm");
    const auto b = base_testing::read_ppm(dir / "b.ppm");
    ASSERT_TRUE(a && b) << p;
    // The pictures are compared by signal-to-noise ratio in decibels, not byte by byte, so tiny
    // rounding differences in the drawing are let through while a missing or changed element is
    // not.
    EXPECT_GE(base_testing::psnr(*a, *b), 50) << in << " page " << p;
  }
}

// Real files of different origin have to come out smaller, pass qpdf's check and look the same.
TEST_F(CompactRun, CorpusFilesComeOutSmallerAndDrawTheSame) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  for (const char* rel : {"qpdf/qpdf/qtest/qpdf/c-qdf.pdf", "qpdf/qpdf/qtest/qpdf/c-uncompressed-streams.pdf",
                          "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
                          "qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf"}) {
    const fs::path in = corpus + rel;
    const auto r = run("compactar", "", in, dir_ / "small.pdf");
    ASSERT_EQ(r.status, 0) << rel << r.output;
    const std::uintmax_t before = fs::file_size(in);
    const std::uintmax_t after = fs::file_size(dir_ / "small.pdf");
    EXPECT_LT(after, before) << rel;
    // The report's sizes are compared with the files on disk, so they have to describe the file
    // finally written.
    EXPECT_EQ(r.report["antes"], before);
    EXPECT_EQ(r.report["depois"], after);
    expect_clean(dir_ / "small.pdf");
    const int pages = page_count(in);
    ASSERT_EQ(page_count(dir_ / "small.pdf"), pages) << rel;
    // Draws at most the first six pages, which bounds the time that a long file can take.
    expect_same_pages(in, dir_ / "small.pdf", std::min(pages, 6), dir_.path());
  }
  // Compacting the compacted file gains nothing.
  const auto again = run("compactar", "", dir_ / "small.pdf", dir_ / "smaller.pdf");
  EXPECT_EQ(again.status, 2);
  // Just the beginning is compared, since the message goes on after it.
  EXPECT_TRUE(again.output.starts_with("nada: o PDF já está compacto")) << again.output;
}

// Two pages that draw the same image and font, each an object of its own,
// with an unused object and a text stream stored without compression.
TEST_F(CompactRun, RepeatedResourcesAreMergedAndUnusedObjectsDropped) {
  // 64 by 64 pixels of three bytes, 12288 in all, with every seventh byte different. The pattern
  // compresses very well and is identical in both images, which is what lets them be merged.
  std::string pixels(64 * 64 * 3, '\x40');
  for (std::size_t i = 0; i < pixels.size(); i += 7) pixels[i] = '\xC0';
  // Two thousand spaces after the drawing commands: they change nothing on the page and make the
  // stream worth compressing.
  const std::string content(2000, ' ');
  const std::string text = "q 100 0 0 100 50 50 cm /Im0 Do Q BT /F1 24 Tf 72 700 Td (Same) Tj ET" + content;
  // By place in the list, 6 and 7 are the images, 8 and 9 the fonts, and 10 the object that
  // nothing refers to. Both pages share content stream 5, so the pages differ only in which copy
  // of the image and font they name.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /XObject << /Im0 6 0 R >> "
      "/Font << /F1 8 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /XObject << /Im0 7 0 R >> "
      "/Font << /F1 9 0 R >> >> >>",
      "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
          std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
          std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Unused (" + std::string(5000, 'u') + ") >>"};
  std::ofstream(dir_ / "in.pdf", std::ios::binary) << classic_pdf(bodies);
  const auto r = run("compactar", "", dir_ / "in.pdf", dir_ / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  // One image and one font are surplus, hence at least two merged; the content stream and the
  // image that remains are the two streams to compress.
  EXPECT_GE(r.report["juntados"].get<int>(), 2);
  EXPECT_GE(r.report["recomprimidos"].get<int>(), 2);
  // Equal object numbers show that both pages now use the very same image and font, not merely
  // equal ones. Next come the search for the unused object and the filter of the merged image.
  EXPECT_EQ(pikepdf(dir_ / "out.pdf",
                    "pdf.pages[0].Resources.XObject.Im0.objgen == pdf.pages[1].Resources.XObject.Im0.objgen, "
                    "pdf.pages[0].Resources.Font.F1.objgen == pdf.pages[1].Resources.Font.F1.objgen, "
                    "any('/Unused' in o for o in pdf.objects if isinstance(o, pikepdf.Dictionary)), "
                    "str(pdf.pages[0].Resources.XObject.Im0.Filter)"),
            "True True False /FlateDecode\n");
  expect_same_pages(dir_ / "in.pdf", dir_ / "out.pdf", 2, dir_.path());
  // Less than a quarter of the input. The two raw images alone are 24576 bytes, so this cannot be
  // reached without compressing what is left.
  EXPECT_LT(fs::file_size(dir_ / "out.pdf") * 4, fs::file_size(dir_ / "in.pdf"));
}

// Data in Flate as zlib writes it at level 0: stored blocks, no smaller.
std::string stored_flate(const std::string& data) {
  // The two bytes of the zlib header. After them come the stored blocks and then the checksum, so
  // data that fits in one block grows by 11 bytes: 2 for the header, 5 for the block and 4 for the
  // checksum.
  std::string out = "\x78\x01";
  // The two halves of the Adler-32 checksum, which start at 1 and 0 and are kept modulo 65521. The
  // checksum is over the data alone, not over the block headers.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const char c : data) {
    // Goes through unsigned char because plain char may be signed, and a byte such as 0xD0 would
    // then be added as a negative number.
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block has a 16-bit length, so it holds at most 65535 bytes. The condition on `at`
  // lets the loop run once for empty data, since a Flate stream needs at least one block.
  for (std::size_t at = 0; at < data.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
    // The first byte of a block is 1 for the last one and 0 for the others; the remaining bits are
    // zero, which means stored.
    out += static_cast<char>(at + n >= data.size() ? 1 : 0);
    // The length goes low byte first, followed by its complement. The test's image of 27648 bytes
    // is 0x6C00, so these four bytes are 00 6C FF 93.
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out += data.substr(at, n);
    if (data.empty()) break;
  }
  const std::uint32_t adler = (b << 16) | a;
  // The checksum is written high byte first, the opposite of the block lengths.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
  return out;
}

// A page and its image in Flate written at level 0 are as large as their
// data: they are compressed, and the page reads and draws the same.
TEST_F(CompactRun, FlateStoredWithoutCompressionIsCompressed) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  // 96 by 96 pixels of three bytes, 27648 in all, which fit in one stored block.
  std::string pixels(96 * 96 * 3, '\x30');
  for (std::size_t i = 0; i < pixels.size(); i += 5) pixels[i] = '\xD0';
  std::string text = "q 200 0 0 200 50 400 cm /Im0 Do Q BT /F1 18 Tf 72 300 Td (Stored words) Tj ET";
  text += std::string(4000, ' ');
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> "
      "/Font << /F1 6 0 R >> >> >>",
      plain_stream("/Filter /FlateDecode", stored_flate(text)),
      plain_stream("/Type /XObject /Subtype /Image /Width 96 /Height 96 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/Filter /FlateDecode",
                   stored_flate(pixels)),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::ofstream(dir_ / "in.pdf", std::ios::binary) << classic_pdf(bodies);
  // Shows that the Flate written by hand can be read: if it could not, the comparisons with the
  // input further down would have nothing to rest on.
  ASSERT_EQ(page_text(dir_ / "in.pdf", 1).find("Stored words") != std::string::npos, true);
  const auto r = run("compactar", "", dir_ / "in.pdf", dir_ / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  // Exactly the content stream and the image. Both already carry /FlateDecode, so the filter's
  // name alone must not count as being compressed.
  EXPECT_EQ(r.report["recomprimidos"], 2);
  EXPECT_LT(fs::file_size(dir_ / "out.pdf") * 4, fs::file_size(dir_ / "in.pdf"));
  EXPECT_EQ(page_text(dir_ / "out.pdf", 1), page_text(dir_ / "in.pdf", 1));
  expect_same_pages(dir_ / "in.pdf", dir_ / "out.pdf", 1, dir_.path());
  // Compressed, it is not compressed again.
  const auto again = run("compactar", "", dir_ / "out.pdf", dir_ / "again.pdf");
  EXPECT_EQ(again.status, 2) << again.output;
}

// Objects that nothing uses are left out of the file whatever they hold:
// two equal fonts and a stream stored without compression that only an
// older revision used are neither merged nor compressed in the answer.
TEST_F(CompactRun, CountsOnlyWhatTheFileKeeps) {
  const std::string text = "BT /F1 24 Tf 72 700 Td (Kept) Tj ET" + std::string(2000, ' ');
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  // Object 4 is the page's text and 5 its font. Objects 6 and 7 are equal to that font and 8 is an
  // uncompressed stream, but the catalog leads to none of the three.
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      plain_stream("", text), font, font, font, plain_stream("", "BT /F1 24 Tf 72 700 Td (Gone) Tj ET" + std::string(3000, ' '))};
  std::ofstream(dir_ / "in.pdf", std::ios::binary) << classic_pdf(bodies);
  const auto r = run("compactar", "", dir_ / "in.pdf", dir_ / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  // Three equal fonts exist in the input, yet two of them are dropped as unused, so there is
  // nothing to merge; of the two plain streams just object 4 is kept and counted.
  EXPECT_EQ(r.report["juntados"], 0);
  EXPECT_EQ(r.report["recomprimidos"], 1);
  // Counts the fonts left and lists the filters of streams without a /Type. Leaving out the typed
  // ones skips the streams that hold the file's own structure, such as object streams and the
  // cross-reference stream.
  EXPECT_EQ(pikepdf(dir_ / "out.pdf",
                    "len([o for o in pdf.objects if isinstance(o, pikepdf.Dictionary) and o.get('/Type') == '/Font']), "
                    "[str(o.get('/Filter')) for o in pdf.objects if isinstance(o, pikepdf.Stream) and "
                    "o.get('/Type') is None]"),
            "1 ['/FlateDecode']\n");
}

// An encrypted file whose pages are stored without compression: the save
// encrypts again what it writes, so its streams are compressed like any
// other file's, and the protection comes out as it went in. A file whose
// permissions forbid changes is refused, as the other edits refuse it.
TEST_F(CompactRun, EncryptedFilesAreCompressedAndStayProtected) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  // The script takes the output path, the encryption revision and whether changes are allowed.
  // Copying and printing in high resolution are forbidden in both files, so they differ in one
  // permission, and the success further down shows that compacting asks for that one and not for
  // copying. Four thousand spaces per page give the compression something to gain.
  std::ofstream(dir_ / "make.py")
      << "import pikepdf,sys\n"
         "pdf=pikepdf.new()\n"
         "for i in range(2):\n"
         "  pdf.add_blank_page(page_size=(300,300))\n"
         "  p=pdf.pages[i]\n"
         "  "
         "p.Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=pdf.make_indirect(pikepdf."
         "Dictionary("
         "Type=pikepdf.Name.Font,Subtype=pikepdf.Name.Type1,BaseFont=pikepdf.Name.Helvetica))))\n"
         "  p.Contents=pdf.make_indirect(pikepdf.Stream(pdf,b'BT /F1 20 Tf 20 150 Td (Page %d) Tj "
         "ET'%i+b' '*4000))\n"
         "allow=pikepdf.Permissions(extract=False,modify_other=sys.argv[3]=='1',print_highres="
         "False)\n"
         "pdf.save(sys.argv[1],compress_streams=False,encryption=pikepdf.Encryption(owner='dono',"
         "user='',"
         "R=int(sys.argv[2]),aes=True,allow=allow))\n";
  // Revision 4 is AES with 128 bits and 6 is AES with 256, so both ways of deriving keys go
  // through the save.
  for (const char* revision : {"4", "6"}) {
    const fs::path in = dir_ / (std::string("in-") + revision + ".pdf");
    const fs::path fixed = dir_ / (std::string("fixed-") + revision + ".pdf");
    ASSERT_EQ(
        run_command("/usr/bin/python3 " + q(dir_ / "make.py") + " " + q(in) + " " + revision + " 1")
            .status,
        0);
    ASSERT_EQ(run_command("/usr/bin/python3 " + q(dir_ / "make.py") + " " + q(fixed) + " " +
                          revision + " 0")
                  .status,
              0);
    // `fixed` is the file that forbids changes. The message has to begin with its kind, and no
    // output may be left behind.
    const auto refused = run("compactar", "", fixed, dir_ / "none.pdf");
    EXPECT_EQ(refused.status, 2) << revision;
    EXPECT_TRUE(refused.output.starts_with("nao-permitido: ")) << revision << refused.output;
    EXPECT_FALSE(fs::exists(dir_ / "none.pdf"));
    const auto r = run("compactar", "", in, dir_ / "out.pdf");
    ASSERT_EQ(r.status, 0) << revision << r.output;
    // One content stream per page; the fonts are plain dictionaries and have nothing to compress.
    EXPECT_EQ(r.report["recomprimidos"], 2) << revision;
    EXPECT_LT(fs::file_size(dir_ / "out.pdf") * 3, fs::file_size(in)) << revision;
    const std::string shown = run_command("qpdf --show-encryption --password=dono " + q(in)).output;
    EXPECT_NE(shown.find("R = " + std::string(revision)), std::string::npos) << shown;
    // The whole listing has to equal the input's, with revision, permissions and methods, and the
    // owner's password has to go on opening the file.
    EXPECT_EQ(run_command("qpdf --show-encryption --password=dono " + q(dir_ / "out.pdf")).output, shown);
    expect_clean(dir_ / "out.pdf");
    EXPECT_EQ(pikepdf(dir_ / "out.pdf", "pdf.is_encrypted, [str(p.Contents.Filter) for p in pdf.pages]"),
              "True ['/FlateDecode', '/FlateDecode']\n");
    // The script numbers its pages from zero, so the second page says "Page 1".
    EXPECT_EQ(page_text(dir_ / "out.pdf", 2), "Page 1\n\n\f");
    expect_same_pages(in, dir_ / "out.pdf", 2, dir_.path());
  }
}

// Images stored in text encodings in front of JPEG or of a Flate with a
// predictor lose only the text encodings: the JPEG bytes and the predictor
// stay as they were, with their parameters, and the pages draw the same.
TEST_F(CompactRun, TextEncodingsComeOffKeptFilters) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  // Four images: a JPEG under ASCII85, a CMYK JPEG under ASCIIHex with inverted Decode and null
  // parameters, a Flate with a PNG predictor under ASCIIHex, and a JPEG under two text encodings
  // at once. In `up` each row begins with the byte 2 and holds the differences from the row above,
  // which is what Predictor 12 has to undo.
  std::ofstream(dir_ / "make.py")
      << "import base64,binascii,io,sys,zlib\n"
         "from PIL import Image\n"
         "W,H=64,48\n"
         "def jpeg(mode,px):\n"
         "  im=Image.new(mode,(W,H)); im.putdata(px); b=io.BytesIO(); im.save(b,'JPEG',quality=90); return b.getvalue()\n"
         "rgb=jpeg('RGB',[(x*4%256,y*5%256,(x+y)*3%256) for y in range(H) for x in range(W)])\n"
         "cmyk=jpeg('CMYK',[(x*4%256,y*5%256,(x+y)*3%256,20) for y in range(H) for x in range(W)])\n"
         "raw=bytes((x*4+y+c*50)%256 for y in range(H) for x in range(W) for c in range(3))\n"
         "up=b''.join(b'\\x02'+bytes((raw[y*W*3+i]-(raw[(y-1)*W*3+i] if y else 0))%256 for i in range(W*3)) for y in range(H))\n"
         "a85=lambda d: base64.a85encode(d)+b'~>'\n"
         "ahx=lambda d: binascii.hexlify(d)+b'>'\n"
         "images=[(b'/ColorSpace /DeviceRGB /Filter [/ASCII85Decode /DCTDecode]',a85(rgb)),\n"
         "  (b'/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0] /Filter [/ASCIIHexDecode /DCTDecode] /DecodeParms [null null]',ahx(cmyk)),\n"
         "  (b'/ColorSpace /DeviceRGB /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null << /Predictor 12 /Colors 3 /Columns 64 >>]',ahx(zlib.compress(up))),\n"
         "  (b'/ColorSpace /DeviceRGB /Filter [/ASCII85Decode /ASCIIHexDecode /DCTDecode]',a85(ahx(rgb)))]\n"
         "def stream(d,data): return b'<< '+d+b' /Length %d >>\\nstream\\n'%len(data)+data+b'\\nendstream'\n"
         "objs=[b'<< /Type /Catalog /Pages 2 0 R >>',b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',\n"
         "  b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 100] /Contents 4 0 R /Resources << /XObject << '+\n"
         "  b''.join(b'/I%d %d 0 R '%(i,5+i) for i in range(4))+b'>> >> >>',\n"
         "  stream(b'',b''.join(b'q 90 0 0 70 %d 10 cm /I%d Do Q '%(10+i*100,i) for i in range(4)))]\n"
         "objs+=[stream(b'/Type /XObject /Subtype /Image /Width 64 /Height 48 /BitsPerComponent 8 '+d,data) for d,data in images]\n"
         "out=b'%PDF-1.4\\n'; offsets=[]\n"
         "for i,o in enumerate(objs): offsets.append(len(out)); out+=b'%d 0 obj\\n'%(i+1)+o+b'\\nendobj\\n'\n"
         "x=len(out); out+=b'xref\\n0 %d\\n0000000000 65535 f \\n'%(len(objs)+1)+b''.join(b'%010d 00000 n \\n'%o for o in offsets)\n"
         "out+=b'trailer\\n<< /Size %d /Root 1 0 R >>\\nstartxref\\n%d\\n%%%%EOF\\n'%(len(objs)+1,x)\n"
         "open(sys.argv[1],'wb').write(out)\n";
  const fs::path in = dir_ / "in.pdf";
  const auto made = run_command("/usr/bin/python3 " + q(dir_ / "make.py") + " " + q(in));
  ASSERT_EQ(made.status, 0) << made.output;
  const auto r = run("compactar", "", in, dir_ / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  // One for each image; the page's own content stream may be counted as well, hence at least.
  EXPECT_GE(r.report["recomprimidos"].get<int>(), 4);
  expect_clean(dir_ / "out.pdf");
  // Each filter list has shrunk to a single name. The parameters of null are gone with the
  // encodings they belonged to, while the predictor's dictionary stays with the Flate, as the
  // image would decode to garbage without it.
  EXPECT_EQ(pikepdf(dir_ / "out.pdf",
                    "[(str(v.Filter), sorted((str(a), int(b)) for a, b in v.DecodeParms.items()) if '/DecodeParms' in v "
                    "else None) for k, v in sorted(pdf.pages[0].Resources.XObject.items())]"),
            "[('/DCTDecode', None), ('/DCTDecode', None), "
            "('/FlateDecode', [('/Colors', 3), ('/Columns', 64), ('/Predictor', 12)]), ('/DCTDecode', None)]\n");
  // The JPEG data comes through as it was: pdfimages lists the same kinds.
  const auto kinds = [](const fs::path& file) {
    // From each line of the listing, keeps the stretch from "image" up to the interpolation
    // column: size, colour, components, bits and encoding. What follows, such as object numbers
    // and data sizes, may change when the file is rewritten and is left out of the comparison.
    std::string listed = run_command("pdfimages -list " + q(file)).output;
    std::string out;
    for (std::size_t at = listed.find("image"); at != std::string::npos; at = listed.find("image", at + 1)) {
      out += listed.substr(at, listed.find("  no", at) - at) + "\n";
    }
    return out;
  };
  EXPECT_EQ(kinds(dir_ / "out.pdf"), kinds(in));
  // Shows that the listing was cut as meant and that the CMYK image is seen as a JPEG of four
  // components; two empty lists would also be equal.
  EXPECT_NE(kinds(in).find("cmyk    4   8  jpeg"), std::string::npos) << kinds(in);
  expect_same_pages(in, dir_ / "out.pdf", 1, dir_.path());
  // The output has to be under two thirds of the input. Hexadecimal doubles the size of its data
  // and ASCII85 adds a quarter, so removing them is enough to get there.
  EXPECT_LT(fs::file_size(dir_ / "out.pdf") * 3, fs::file_size(in) * 2);
}

// A Flate under ASCIIHex that cannot be decoded whole, too large to decode
// for compressing again or damaged, still loses the ASCIIHex: the Flate
// bytes come through as they were.
TEST_F(CompactRun, HexOverFlateTooLargeOrDamagedKeepsItsFlateBytes) {
  // `large` is 80 MiB of zeros, matching an image of 8192 by 10240, yet small once compressed.
  // `damaged` is the Flate of 16384 bytes, an image of 8192 by 2, with its last 40 bytes cut off.
  // Both are wrapped in ASCIIHex, and the script prints the MD5 of each Flate as it was before the
  // wrapping.
  std::ofstream(dir_ / "make.py")
      << "import binascii,hashlib,sys,zlib\n"
         "z=zlib.compressobj(9)\n"
         "large=b''.join(z.compress(bytes(1<<20)) for _ in range(80))+z.flush()\n"
         "damaged=zlib.compress(bytes(range(256))*64)[:-40]\n"
         "def stream(d,data): return b'<< '+d+b' /Length %d >>\\nstream\\n'%len(data)+data+b'\\nendstream'\n"
         "image=b'/Type /XObject /Subtype /Image /Width 8192 /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 "
         "/Filter [/ASCIIHexDecode /FlateDecode]'\n"
         "objs=[b'<< /Type /Catalog /Pages 2 0 R >>',b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',\n"
         "  b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << "
         "/A 5 0 R /B 6 0 R >> >> >>',\n"
         "  stream(b'',b'q 90 0 0 90 10 10 cm /A Do Q q 90 0 0 90 100 10 cm /B Do Q'),\n"
         "  stream(image%10240,binascii.hexlify(large)+b'>'),stream(image%2,binascii.hexlify(damaged)+b'>')]\n"
         "out=b'%PDF-1.4\\n'; offsets=[]\n"
         "for i,o in enumerate(objs): offsets.append(len(out)); out+=b'%d 0 obj\\n'%(i+1)+o+b'\\nendobj\\n'\n"
         "x=len(out); out+=b'xref\\n0 %d\\n0000000000 65535 f \\n'%(len(objs)+1)+b''.join(b'%010d 00000 n \\n'%o for o in offsets)\n"
         "out+=b'trailer\\n<< /Size %d /Root 1 0 R >>\\nstartxref\\n%d\\n%%%%EOF\\n'%(len(objs)+1,x)\n"
         "open(sys.argv[1],'wb').write(out)\n"
         "print([hashlib.md5(b).hexdigest() for b in (large,damaged)])\n";
  const fs::path in = dir_ / "in.pdf";
  const auto made = run_command("/usr/bin/python3 " + q(dir_ / "make.py") + " " + q(in));
  // The output is used again as part of the expected text at the end, so the script must print the
  // list of hashes and nothing else.
  ASSERT_EQ(made.status, 0) << made.output;
  const auto r = run("compactar", "", in, dir_ / "out.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  // At least the two images; the content stream may be counted too.
  EXPECT_GE(r.report["recomprimidos"].get<int>(), 2);
  EXPECT_LT(fs::file_size(dir_ / "out.pdf") * 3, fs::file_size(in) * 2);
  // read_raw_bytes gives the stored data without decoding it, so the hashes are of the Flate
  // itself. They are printed as a Python list, in the same form and order as the generating script
  // printed its own, and the two texts can be joined and compared directly.
  EXPECT_EQ(pikepdf(dir_ / "out.pdf",
                    "[str(pdf.pages[0].Resources.XObject[k].Filter) for k in ('/A', '/B')], "
                    "[__import__('hashlib').md5(pdf.pages[0].Resources.XObject[k].read_raw_bytes()).hexdigest() "
                    "for k in ('/A', '/B')]"),
            "['/FlateDecode', '/FlateDecode'] " + made.output);
}

}  // namespace
