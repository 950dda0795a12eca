// acessibilidade through `tolvanesk-motor run` on tagged files built to hide
// something from a screen reader: the report must name each fault, and the
// outside tools confirm the fault is there (pdftotext reads the word that
// the structure tree, as pdfinfo -struct-text reads it, does not hold).
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

// Paths go into shell command lines as text, so each one is quoted here; a temporary directory
// whose name holds a space would otherwise split into two arguments.
std::string q(const fs::path& p) { return shell_quote(p.string()); }

// Wraps data as the body of a PDF stream object. /Length counts the bytes of `data` alone, not the
// line break before endstream, so a case can change the content freely and the length follows.
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// One page, a Document holding a paragraph (MCID 0) and a figure (MCID 1),
// the parent tree and the page's form and annotation; a case changes the
// fields it needs.
struct Tagged {
  // MCID 0 and 1 are positions in the array that `parent_tree` keeps for this page: slot 0 has to
  // name the paragraph (object 10), slot 1 the figure (object 11). A case that renumbers one side
  // must change the other, or expect arvore-de-pais.
  std::string content =
      "/P <</MCID 0>> BDC BT /F1 12 Tf 72 720 Td (Visible) Tj ET EMC /Figure <</MCID 1>> BDC 72 "
      "600 m 200 650 l S EMC";
  std::string root = "<< /Type /StructTreeRoot /K 7 0 R /ParentTree 8 0 R /ParentTreeNextKey 1 >>";
  std::string document = "<< /S /Document /P 6 0 R /K [10 0 R 11 0 R] >>";
  std::string parent_tree = "<< /Nums [0 [10 0 R 11 0 R]] >>";
  // Object 9, known to the page as /X1. The default content never paints it, so the word Hidden is
  // on the page only in the cases that add `/X1 Do`.
  std::string form = "BT /F1 12 Tf 72 500 Td (Hidden) Tj ET";
  std::string form_resources = "<< /Font << /F1 5 0 R >> >>";
  // Object 13. The default page has no /Annots, so this annotation takes part only in cases that
  // add the array to `page_extra`. Its appearance is the form, which is how it comes to show text.
  std::string annotation = "/Subtype /FreeText /Contents (Note) /F 4 /AP << /N 9 0 R >>";
  std::string paragraph = "<< /S /P /P 7 0 R /Pg 3 0 R /K 0 >>";
  std::string figure = "<< /S /Figure /P 7 0 R /Pg 3 0 R /K 1 /Alt (A line) >>";
  // The key under which `parent_tree` files this page's array. Cases append to this string to add
  // page entries, and replacing it outright drops the key.
  std::string page_extra = "/StructParents 0";
  std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  // Objects 14 on.
  std::vector<std::string> more;
  // Appended as an incremental update after the file.
  std::string update;

  // A body's place in the list is its object number, and the references in the fields rely on it:
  // catalog 1, pages 2, page 3, content 4, font 5, root 6, Document 7, parent tree 8, form 9,
  // paragraph 10, figure 11, info 12, annotation 13. A body inserted in the middle would shift
  // every later reference, so new ones go in `more`, from 14.
  std::string bytes() const {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> /Lang "
        "(pt-BR) >>",
        pages,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
        "/XObject << /X1 9 "
        "0 R >> >> /Contents 4 0 R " +
            page_extra + " >>",
        stream("", content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        root,
        document,
        parent_tree,
        stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources " + form_resources,
               form),
        paragraph,
        figure,
        "<< /Title (Tagged) >>",
        "<< /Type /Annot /Rect [72 300 300 340] " + annotation + " >>"};
    bodies.insert(bodies.end(), more.begin(), more.end());
    std::string out = varnosta::pdf_testing::make_pdf(bodies, "/Info 12 0 R");
    return out + update;
  }
};

// An incremental update of the catalog (object 1) onto a new structure tree
// root, object 14, for a file whose last cross-reference section starts at
// `previous`.
std::string catalog_update(const std::string& file, const std::string& root) {
  // The last startxref is the one in force, hence rfind. The word has nine letters and the tenth
  // position skips the line break, so stoul starts at the digits and stops after them.
  const std::size_t previous = std::stoul(file.substr(file.rfind("startxref") + 10));
  std::string out = "\n";
  // Each offset is taken just before its object is appended and counts from the start of the whole
  // file: the original's size plus what the update holds so far, the leading line break included.
  // Text added between this line and the object would make the table point to the wrong byte.
  const std::size_t at1 = file.size() + out.size();
  out +=
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 14 0 R /MarkInfo << /Marked true >> "
      "/Lang (pt) "
      ">>\nendobj\n";
  const std::size_t at14 = file.size() + out.size();
  out += "14 0 obj\n" + root + "\nendobj\n";
  const std::size_t xref = file.size() + out.size();
  char line[64];
  // Objects 1 and 14 are not consecutive, so each gets its own subsection of one entry. An entry
  // must be exactly 20 bytes, which is why the format ends in a space and a line break.
  out += "xref\n1 1\n";
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", at1);
  out += line;
  out += "14 1\n";
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", at14);
  out += line;
  // /Size is the highest object number plus one, 14 + 1. /Prev leads to the earlier table, through
  // which the objects this update leaves alone are still found.
  out += "trailer\n<< /Size 15 /Root 1 0 R /Info 12 0 R /Prev " + std::to_string(previous) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The problem codes this report gives beyond the document-wide ones.
std::set<std::string> codes(const nlohmann::json& report) {
  // A set, so a fault reported several times counts once and the order of the report does not
  // matter.
  std::set<std::string> out;
  for (const auto& p : report["problemas"]) out.insert(p["codigo"].get<std::string>());
  return out;
}

class AccessibilityCheck : public testing::Test {
 protected:
  base_testing::TempDir dir_{"motor-a11y-check"};
};

TEST_F(AccessibilityCheck, EveryHidingPlaceIsReported) {
  struct Case {
    std::string name;
    Tagged file;
    std::set<std::string> expected;
    // A word pdftotext reads that the tree does not hold.
    std::string hidden_word = "";
  };
  // Starts every case from a fresh, fully tagged file, so the codes a case expects come from its
  // own change and not from one made before it.
  auto with = [](auto change) {
    Tagged t;
    change(t);
    return t;
  };
  std::vector<Case> cases = {
      {"clean", Tagged{}, {}},
      {"form painted inside a tag",
       with([](Tagged& t) { t.content += " /P <</MCID 0>> BDC /X1 Do EMC"; }),
       {}},
      {"artifact text",
       with([](Tagged& t) {
         // This text is in no element either, but the page declares it an artifact, so it must not
         // be taken for forgotten content.
         t.content += " /Artifact BMC BT /F1 9 Tf 72 40 Td (Page 1) Tj ET EMC";
       }),
       {}},
      {"form painted outside any tag",
       with([](Tagged& t) { t.content += " /X1 Do"; }),
       {"texto-sem-marca"},
       "Hidden"},
      {"form used twice, once outside",
       with([](Tagged& t) {
         // The same form is painted once under MCID 0 and once bare, 100 points lower. The answer
         // must depend on each painting, not on the form: having seen it tagged once does not
         // excuse the second. No hidden word is given, because the tagged painting also carries
         // it.
         t.content += " /P <</MCID 0>> BDC /X1 Do EMC q 1 0 0 1 0 -100 cm /X1 Do Q";
       }),
       {"texto-sem-marca"}},
      {"text after an EMC that closes too early",
       with([](Tagged& t) {
         // The tag opens and closes before the text is shown, so MCID 0 exists and the parent tree
         // agrees with it, yet it holds nothing. Only following the nesting of the operators
         // reveals the fault.
         t.content =
             "/P <</MCID 0>> BDC EMC BT /F1 12 Tf 72 720 Td (Visible) Tj ET /Figure <</MCID 1>> "
             "BDC EMC";
       }),
       {"texto-sem-marca"},
       "Visible"},
      {"marked content no element lists",
       with([](Tagged& t) { t.paragraph = "<< /S /P /P 7 0 R /Pg 3 0 R /K 5 >>"; }),
       {"texto-sem-marca", "arvore-de-pais"},
       "Visible"},
      {"annotation showing text, no OBJR",
       with([](Tagged& t) { t.page_extra += " /Annots [13 0 R]"; }),
       {"anotacao-sem-marca"}},
      {"hidden annotation",
       with([](Tagged& t) {
         t.page_extra += " /Annots [13 0 R]";
         // Flag value 6 adds the hidden bit (2) to the print bit (4) of the default. An annotation
         // nobody sees needs no tag.
         t.annotation = "/Subtype /FreeText /Contents (Note) /F 6 /AP << /N 9 0 R >>";
       }),
       {}},
      {"form that paints itself, inside a tag",
       with([](Tagged& t) {
         // The form is its own resource and paints itself, so following each Do without a guard
         // would never end. The empty expected set also says that everything painted in the loop
         // still counts as inside MCID 0.
         t.content += " /P <</MCID 0>> BDC /X1 Do EMC";
         t.form += " /X1 Do";
         t.form_resources = "<< /Font << /F1 5 0 R >> /XObject << /X1 9 0 R >> >>";
       }),
       {}},
      {"link without a tag",
       with([](Tagged& t) {
         t.page_extra += " /Annots [13 0 R]";
         // Unlike the default annotation, this one has no appearance and no text of its own; a
         // link has to be in the tree all the same.
         t.annotation = "/Subtype /Link /A << /S /URI /URI (https://example.org) >>";
       }),
       {"anotacao-sem-marca"}},
      {"annotation listed by OBJR",
       with([](Tagged& t) {
         t.page_extra += " /Annots [13 0 R]";
         // The figure keeps MCID 1 and also takes in the annotation through an object reference,
         // so one K mixes a number with a dictionary.
         t.figure =
             "<< /S /Figure /P 7 0 R /Pg 3 0 R /K [1 << /Type /OBJR /Obj 13 0 R >>] /Alt (A line) "
             ">>";
       }),
       {}},
      {"figure alt of spaces",
       with([](Tagged& t) { t.figure = "<< /S /Figure /P 7 0 R /Pg 3 0 R /K 1 /Alt (   ) >>"; }),
       {"figura-sem-texto"}},
      {"figure alt empty, actual text blank",
       with([](Tagged& t) {
         // MCID 1 comes through a dictionary here instead of a bare number, so the reader must
         // accept both forms. Neither text may count as a description merely because its key is
         // present.
         t.figure =
             "<< /S /Figure /P 7 0 R /Pg 3 0 R /K [<< /Type /MCR /MCID 1 >>] /Alt () /ActualText "
             "<FEFF00A0> >>";
       }),
       {"figura-sem-texto"}},
      {"figure written inside K",
       with([](Tagged& t) {
         // The figure is a dictionary inside the Document's K and has no object number. It also
         // lacks /Alt, hence the two codes; object 11 stays in the file but no longer hangs from
         // the tree.
         t.document = "<< /S /Document /P 6 0 R /K [10 0 R << /S /Figure /Pg 3 0 R /K 1 >>] >>";
         // A parent tree can only refer to numbered objects, so slot 1 names the Document, the
         // nearest one around the figure. That must pass without arvore-de-pais.
         t.parent_tree = "<< /Nums [0 [10 0 R 7 0 R]] >>";
       }),
       {"figura-sem-texto", "elemento-direto"}},
      {"paragraph written inside K",
       with([](Tagged& t) {
         t.document = "<< /S /Document /P 6 0 R /K [<< /S /P /Pg 3 0 R /K 0 >> 11 0 R] >>";
         t.parent_tree = "<< /Nums [0 [7 0 R 11 0 R]] >>";
       }),
       {"elemento-direto"}},
      {"kids through a referenced array",
       with([](Tagged& t) {
         // K is a reference to object 14, which is the array [0]. Without resolving it the
         // paragraph would seem to have no content.
         t.paragraph = "<< /S /P /P 7 0 R /Pg 3 0 R /K 14 0 R >>";
         t.more = {"[0]"};
       }),
       {}},
      {"content of a form listed by a reference into it",
       with([](Tagged& t) {
         // /Stm places MCID 5 in the form's own numbering, not the page's. Looking it up among the
         // page's marks would report a fault that is not there.
         t.figure =
             "<< /S /Figure /P 7 0 R /Pg 3 0 R /K [1 << /Type /MCR /MCID 5 /Stm 9 0 R >>] /Alt (A "
             "line) >>";
       }),
       {}},
      {"K naming another page's MCID",
       with([](Tagged& t) {
         t.pages = "<< /Type /Pages /Kids [3 0 R 14 0 R] /Count 2 >>";
         t.more = {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
         // The /Pg of the inner dictionary outranks the paragraph's own. The paragraph thus claims
         // MCID 0 of the empty second page, leaving the visible text of the first page to nobody
         // and slot 0 of its parent tree unconfirmed.
         t.paragraph = "<< /S /P /P 7 0 R /Pg 3 0 R /K << /Type /MCR /Pg 14 0 R /MCID 0 >> >>";
       }),
       {"texto-sem-marca", "arvore-de-pais"},
       "Visible"},
      {"content two elements list",
       with([](Tagged& t) {
         // MCID 0 now belongs to both the paragraph and the figure. Slot 0 still names the
         // paragraph, one of the two, so the repetition is the only fault.
         t.figure = "<< /S /Figure /P 7 0 R /Pg 3 0 R /K [1 0] /Alt (A line) >>";
       }),
       {"conteudo-repetido"}},
      {"huge MCID",
       with([](Tagged& t) {
         // The largest signed 64-bit value: adding one overflows, and a table sized by it could
         // not be allocated. Page and paragraph agree on the number, so the text is tagged, but
         // the two-slot parent array has no place for it.
         t.content.replace(t.content.find("MCID 0"), 6, "MCID 9223372036854775807");
         t.paragraph = "<< /S /P /P 7 0 R /Pg 3 0 R /K 9223372036854775807 >>";
       }),
       {"arvore-de-pais"}},
      {"parent tree names the wrong element",
       with([](Tagged& t) { t.parent_tree = "<< /Nums [0 [11 0 R 10 0 R]] >>"; }),
       {"arvore-de-pais"}},
      {"parent tree misses the page",
       with([](Tagged& t) { t.parent_tree = "<< /Nums [] >>"; }),
       {"arvore-de-pais"}},
      {"page without StructParents",
       with([](Tagged& t) { t.page_extra = ""; }),
       {"arvore-de-pais"}},
      {"parent tree of kids with overlapping limits",
       with([](Tagged& t) {
         // Both kids claim keys 0 to 5 and only the second has an entry. A search that settles for
         // the first kid whose limits fit would miss key 0.
         t.parent_tree =
             "<< /Kids [<< /Limits [0 5] /Nums [] >> << /Limits [0 5] /Nums [0 [10 0 R 11 0 R]] "
             ">>] >>";
       }),
       {}},
      {"parent tree whose kids loop",
       with([](Tagged& t) { t.parent_tree = "<< /Kids [8 0 R] >>"; }),
       {"arvore-de-pais"}},
      {"tree without elements",
       with([](Tagged& t) { t.root = "<< /Type /StructTreeRoot /ParentTree 8 0 R >>"; }),
       {"arvore-vazia", "texto-sem-marca"},
       "Visible"},
      {"table with rows of different widths",
       with([](Tagged& t) {
         // The first row has two cells and the second has one. Rows and cells are written inside
         // K, which accounts for elemento-direto, here and in the next case.
         t.figure =
             "<< /S /Table /P 7 0 R /Pg 3 0 R /K [<< /S /TR /K [<< /S /TH /K 1 >> << /S /TH >>] >> "
             "<< /S /TR /K "
             "<< /S /TD >> >>] >>";
       }),
       {"tabela-irregular", "elemento-direto"}},
      {"table whose spans even the rows",
       with([](Tagged& t) {
         // Every row comes to two columns: two header cells, then one cell beside the first header
         // reaching down, then one cell spanning two. Counting cells without their spans would
         // give 2, 1 and 1.
         t.figure =
             "<< /S /Table /P 7 0 R /Pg 3 0 R /K [<< /S /TR /K [<< /S /TH /K 1 /A << /O /Table "
             "/RowSpan 2 >> >> "
             "<< /S /TH >>] >> << /S /TR /K << /S /TD >> >> << /S /TR /K << /S /TD /A << /O /Table "
             "/ColSpan 2 >> "
             ">> >>] >>";
       }),
       {"elemento-direto"}},
      {"role map cycle and kids cycle",
       with([](Tagged& t) {
         t.root =
             "<< /Type /StructTreeRoot /K 7 0 R /ParentTree 8 0 R /RoleMap << /Box /Crate /Crate "
             "/Box >> >>";
         // K lists the Document above the figure and the figure itself, while the role map sends
         // Box to Crate and back. Both walks must end, and a type that never reaches a standard
         // one is reported as unknown.
         t.figure = "<< /S /Box /P 7 0 R /Pg 3 0 R /K [1 7 0 R 11 0 R] >>";
       }),
       {"tipo-desconhecido"}},
  };
  // A later update whose catalog points at a second, empty root: the report
  // reads the tree the file now has.
  {
    Tagged t;
    // bytes() runs while `update` is still empty, so the offsets are measured on the very file the
    // update is then appended to. The old tree remains in the bytes, but the catalog no longer
    // leads to it.
    t.update = catalog_update(t.bytes(), "<< /Type /StructTreeRoot /K [] >>");
    cases.push_back(
        {"second root in an update", t, {"arvore-vazia", "texto-sem-marca"}, "Visible"});
  }
  // Outside CI the poppler programs may be missing; the reports are still checked and only the
  // outside confirmation is left out.
  const bool judge =
      base_testing::have_program("pdftotext") && base_testing::have_program("pdfinfo");
  if (std::getenv("CI") != nullptr) {
    TOLVANESK_REQUIRE_PROGRAM("pdftotext");
    TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "in.pdf";
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before the motor opens it. Each case overwrites the one before.
    std::ofstream(file, std::ios::binary) << c.file.bytes();
    const auto r = motor_testing::run_motor("acessibilidade", "", file, dir_ / "none.pdf");
    ASSERT_EQ(r.status, 0) << r.output;
    // Equality, not inclusion: a fault reported beyond the expected ones fails too, which is what
    // gives the cases with an empty set their value.
    EXPECT_EQ(codes(r.report), c.expected) << r.report["problemas"].dump(1);
    // A code found must also be among the checks the report says it made.
    for (const std::string& code : c.expected) {
      EXPECT_NE(std::find(r.report["verificados"].begin(), r.report["verificados"].end(), code),
                r.report["verificados"].end());
    }
    if (!c.hidden_word.empty() && judge) {
      EXPECT_NE(run_command("pdftotext " + q(file) + " -").output.find(c.hidden_word),
                std::string::npos);
      EXPECT_EQ(run_command("pdfinfo -struct-text " + q(file)).output.find(c.hidden_word),
                std::string::npos);
    }
  }
}

// A real form whose widget 79 keeps a StructParent but no element of the
// tree lists it: the check names it, tagging the fields takes it in, and
// pdfinfo then finds it in the tree.
TEST_F(AccessibilityCheck, AWidgetOnlyAStructParentTiesIsTaggedAndFound) {
  TOLVANESK_REQUIRE_CORPUS();
  const fs::path file = fs::path(TOLVANESK_SHARED_DIR) / "corpus/xfa/pdfcpu-usageRights.pdf";
  auto untagged_widgets = [](const nlohmann::json& report) {
    std::set<std::string> out;
    for (const auto& p : report["problemas"]) {
      // The annotation is compared by its compact JSON text, object number and generation, as in
      // "[79,0]".
      if (p["codigo"] == "anotacao-sem-marca") out.insert(p["anotacao"].dump());
    }
    return out;
  };
  const auto before = motor_testing::run_motor("acessibilidade", "", file, dir_ / "none.pdf");
  ASSERT_EQ(before.status, 0) << before.output;
  EXPECT_EQ(untagged_widgets(before.report), std::set<std::string>{"[79,0]"});
  const auto tagged = motor_testing::run_motor(
      "marcar-acessibilidade", R"({"acoes":[{"tipo":"campos"}]})", file, dir_ / "tagged.pdf");
  ASSERT_EQ(tagged.status, 0) << tagged.output;
  const auto after =
      motor_testing::run_motor("acessibilidade", "", dir_ / "tagged.pdf", dir_ / "none.pdf");
  ASSERT_EQ(after.status, 0) << after.output;
  // The set must be empty, so tagging may not leave any other annotation untagged either.
  EXPECT_EQ(untagged_widgets(after.report), std::set<std::string>{});
  if (std::getenv("CI") != nullptr) TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  if (base_testing::have_program("pdfinfo")) {
    // The search in the original must fail first; otherwise finding the object in the tagged file
    // would prove nothing. It also relies on the widget keeping its number 79 when the file is
    // written again.
    EXPECT_EQ(run_command("pdfinfo -struct-text " + q(file)).output.find("Object 79 0"),
              std::string::npos);
    EXPECT_NE(
        run_command("pdfinfo -struct-text " + q(dir_ / "tagged.pdf")).output.find("Object 79 0"),
        std::string::npos);
  }
}

// Past the problems listed of one kind, the report says how many more there
// are instead of dropping them.
TEST_F(AccessibilityCheck, ProblemsPastTheListAreCounted) {
  Tagged t;
  std::string figures;
  // These figures have no /Alt, while object 11 keeps its own, so exactly 205 lack a text. They
  // are also written inside K, which brings in another code, and so the loop below picks out one
  // kind.
  for (int i = 0; i < 205; ++i) figures += " << /S /Figure /Pg 3 0 R >>";
  t.document = "<< /S /Document /P 6 0 R /K [10 0 R 11 0 R" + figures + "] >>";
  std::ofstream(dir_ / "many.pdf", std::ios::binary) << t.bytes();
  const auto r =
      motor_testing::run_motor("acessibilidade", "", dir_ / "many.pdf", dir_ / "none.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> texts;
  for (const auto& p : r.report["problemas"]) {
    if (p["codigo"] == "figura-sem-texto") texts.push_back(p["texto"].get<std::string>());
  }
  // 200 problems listed one by one plus the closing line, which accounts for the other 5 of the
  // 205.
  ASSERT_EQ(texts.size(), 201u);
  EXPECT_EQ(texts.back(), "Há mais 5 problemas deste tipo, não listados.");
}

}  // namespace
