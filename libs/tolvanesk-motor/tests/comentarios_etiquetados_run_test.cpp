// A tagged page (each comment and link named by an OBJR of its own
// structure element, as office suites and Acrobat write them) through
// editar-comentarios' deletion and editar-links' removals: what went leaves
// the structure tree, so that its text and address leave the file, and what
// stays keeps its tag. Judged on qpdf's plain form.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

// Page 1 lists a link (to SEGREDO-LINK), a note (SEGREDO-NOTA) and a note
// that stays (FICA-NOTA), each tagged by an element of its own under the
// Document element, with StructParent 1, 2, 3 in a flat parent tree.
constexpr const char* make_script = R"(import sys
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 300))
page = pdf.pages[0]
root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
doc = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Document, P=root))
annots, kids, parents = [], [], []
specs = [
    (Name.Link, Name.Link, dict(A=Dictionary(S=Name.URI, URI=String("https://example.org/SEGREDO-LINK")))),
    (Name.Text, Name.Annot, dict(Contents=String("SEGREDO-NOTA"))),
    (Name.Text, Name.Annot, dict(Contents=String("FICA-NOTA"))),
]
for i, (subtype, role, extra) in enumerate(specs):
    a = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=subtype, Rect=[20, 20 + 60 * i, 120, 60 + 60 * i],
                                     P=page.obj, StructParent=i + 1, **extra))
    e = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=role, P=doc, Pg=page.obj,
                                     K=Dictionary(Type=Name.OBJR, Obj=a, Pg=page.obj)))
    annots.append(a)
    kids.append(e)
    parents += [i + 1, e]
page.Annots = Array(annots)
doc.K = Array(kids)
root.K = doc
root.ParentTree = Dictionary(Nums=Array(parents))
root.ParentTreeNextKey = 4
pdf.Root.StructTreeRoot = root
pdf.Root.MarkInfo = Dictionary(Marked=True)
pdf.save(sys.argv[1])
)";

class TaggedCommentsRun : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"/usr/bin/python3", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
    TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
    const fs::path script = dir_ / "make.py";
    std::ofstream(script) << make_script;
    ASSERT_EQ(run_command("/usr/bin/python3 " + q(script) + " " + q(tagged_), 60).status, 0);
  }
  // qpdf's plain form of the file: only what the current revision reaches.
  static std::string plain(const fs::path& file) {
    return run_command("qpdf --qdf --object-streams=disable " + q(file) + " -", 60).output;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  base_testing::TempDir dir_{"motor-comentarios-etiquetados"};
  fs::path tagged_ = dir_ / "tagged.pdf";
};

TEST_F(TaggedCommentsRun, WhatIsRemovedLeavesTheTreeAndWhatStaysKeepsItsTag) {
  const std::string before = plain(tagged_);
  ASSERT_EQ(count(before, "SEGREDO-LINK"), 1);
  ASSERT_EQ(count(before, "SEGREDO-NOTA"), 1);
  ASSERT_EQ(count(before, "/Type /OBJR"), 3);
  struct Case {
    const char* op;
    const char* options;
    const char* gone;
  };
  const Case cases[] = {
      {"editar-links", R"({"acoes":[{"tipo":"remover","pagina":1,"indice":0}]})", "SEGREDO-LINK"},
      {"editar-links", R"({"acoes":[{"tipo":"remover-todos"}]})", "SEGREDO-LINK"},
      {"editar-comentarios", R"({"acoes":[{"tipo":"excluir","pagina":1,"indice":1}]})", "SEGREDO-NOTA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.options);
    const fs::path out = dir_ / "out.pdf";
    const auto ran = motor_testing::run_motor(c.op, c.options, tagged_, out);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
    const std::string after = plain(out);
    EXPECT_EQ(count(after, c.gone), 0);
    // The other two keep their elements and their references.
    EXPECT_EQ(count(after, "/Type /OBJR"), 2);
    EXPECT_EQ(count(after, "FICA-NOTA"), 1);
  }
}

}  // namespace
