// A tagged form (each widget named by an OBJR of a Form element, as Word,
// LibreOffice and Acrobat write them) through preparar-formulario's
// deletion and through achatar: the widgets that went leave the structure
// tree, so that their values and tooltips leave the file, and the rest of
// the tree stays as it was. Judged on qpdf's plain form by pikepdf.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;
using nlohmann::json;

const std::string fixtures =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/campos_etiquetados.py";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

constexpr auto run = motor_testing::run_motor;

class TaggedFormRun : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"/usr/bin/python3", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
  }
  fs::path make(const std::string& name, const std::string& variant = "") {
    const fs::path file = dir_ / (name + ".pdf");
    EXPECT_EQ(run_command("/usr/bin/python3 " + q(fixtures) + " make " + q(file) + " " + variant, 120).status, 0);
    return file;
  }
  // qpdf's plain form of the file: only what the current revision reaches.
  std::string plain(const fs::path& file) {
    return run_command("qpdf --qdf --object-streams=disable " + q(file) + " -", 60).output;
  }
  json tree(const fs::path& file) {
    const fs::path flat = dir_ / (file.stem().string() + "-plain.pdf");
    EXPECT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(file) + " " + q(flat), 60).status, 0);
    return json::parse(run_command("/usr/bin/python3 " + q(fixtures) + " tree " + q(flat), 120).output, nullptr,
                       false);
  }
  base_testing::TempDir dir_{"motor-campos-etiquetados"};
};

TEST_F(TaggedFormRun, ADeletedFieldLeavesTheTreeWithItsValueAndTheRestStays) {
  const fs::path form = make("form");
  ASSERT_EQ(tree(form)["fields"], json::parse(R"(["a","b","c"])"));
  struct Case {
    const char* field;
    const char* value;
    const char* tip;
    // The tree, the parent tree and its leaves' limits after the deletion.
    const char* after;
  };
  const Case cases[] = {
      // A Form element of its own: it goes, and its key with it.
      {"a", "VALOR-A", "DICA-A",
       R"({"tree":["Document",[["P",["mcid 0",["Form",["objr c"]]]],
                               ["Div",[["P",[["Form",["objr b"]]]]],"ALT-DIV"]]],
           "parents":{"0":["P"],"2":"Form b","3":"Form c"},"limits":[[0,0],[2,3]],"fields":["b","c"]})"},
      // The elements left empty above it go too, up to the one that keeps
      // other content.
      {"b", "VALOR-B", "DICA-B",
       R"({"tree":["Document",[["P",["mcid 0",["Form",["objr c"]]]],["Form",["objr a"]]]],
           "parents":{"0":["P"],"1":"Form a","3":"Form c"},"limits":[[0,1],[3,3]],"fields":["a","c"]})"},
      // A paragraph that holds text besides the field keeps the text.
      {"c", "VALOR-C", "DICA-C",
       R"({"tree":["Document",[["P",["mcid 0"]],["Form",["objr a"]],
                               ["Div",[["P",[["Form",["objr b"]]]]],"ALT-DIV"]]],
           "parents":{"0":["P"],"1":"Form a","2":"Form b"},"limits":[[0,1],[2,2]],"fields":["a","b"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    for (const char* how : {R"("tipo":"excluir")", R"("tipo":"excluir","widget":0)"}) {
      SCOPED_TRACE(how);
      const fs::path out = dir_ / (std::string("deleted-") + c.field + ".pdf");
      const auto r = run("preparar-formulario",
                         std::string(R"({"acoes":[{)") + how + R"(,"nome":")" + c.field + R"("}]})", form, out);
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
      const std::string text = plain(out);
      EXPECT_EQ(text.find(c.value), std::string::npos);
      EXPECT_EQ(text.find(c.tip), std::string::npos);
      EXPECT_EQ(tree(out), json::parse(c.after));
    }
  }
}

// A field that is its own widget becomes a field with widget kids when it
// is copied: its tag follows the widget to its new object, so that the tag
// still names the widget, and deleting that widget later untags it.
TEST_F(TaggedFormRun, ACopiedFieldKeepsItsTagOnItsWidget) {
  const fs::path form = make("form");
  const fs::path copied = dir_ / "copied.pdf";
  const auto r = run("preparar-formulario", R"({"acoes":[{"tipo":"copiar","nome":"a","paginas":[2]}]})", form, copied);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(copied), 60).status, 0);
  const json before = tree(form);
  json after = tree(copied);
  EXPECT_EQ(after, before);
  const fs::path out = dir_ / "copied-deleted.pdf";
  const auto d = run("preparar-formulario", R"({"acoes":[{"tipo":"excluir","nome":"a","widget":0}]})", copied, out);
  ASSERT_EQ(d.status, 0) << d.output;
  EXPECT_EQ(tree(out), json::parse(R"({"tree":["Document",[["P",["mcid 0",["Form",["objr c"]]]],
                               ["Div",[["P",[["Form",["objr b"]]]]],"ALT-DIV"]]],
           "parents":{"0":["P"],"2":"Form b","3":"Form c"},"limits":[[0,0],[2,3]],"fields":["a","b","c"]})"));
}

TEST_F(TaggedFormRun, FlattenedWidgetsLeaveTheTreeAndTheTextStays) {
  const fs::path form = make("form");
  const fs::path out = dir_ / "flat.pdf";
  const auto r = run("achatar", "{}", form, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["campos"], 3);
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  const std::string text = plain(out);
  for (const char* gone : {"/Widget", "/OBJR", "DICA-A", "DICA-B", "DICA-C", "/V (VALOR"}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  }
  EXPECT_EQ(tree(out), json::parse(R"({"tree":["Document",[["P",["mcid 0"]]]],"parents":{"0":["P"]},
                                       "limits":[[0,0]],"fields":[]})"));
}

// An element written in place cannot be rewritten on its own: the field is
// not deleted (nor the form flattened) rather than left alive in the tree.
TEST_F(TaggedFormRun, ATreeThatCannotBeCleanedRefusesInsteadOfKeepingTheWidget) {
  const fs::path form = make("inplace", "inplace");
  const auto deleted = run("preparar-formulario", R"({"acoes":[{"tipo":"excluir","nome":"b"}]})", form,
                           dir_ / "deleted.pdf");
  EXPECT_NE(deleted.status, 0);
  EXPECT_NE(deleted.output.find("tags hold b"), std::string::npos) << deleted.output;
  const auto flat = run("achatar", "{}", form, dir_ / "flat.pdf");
  EXPECT_NE(flat.status, 0);
  EXPECT_NE(flat.output.find("nothing was flattened"), std::string::npos) << flat.output;
  // Another field, whose element is indirect, is deleted as before.
  const fs::path out = dir_ / "deleted-a.pdf";
  const auto other = run("preparar-formulario", R"({"acoes":[{"tipo":"excluir","nome":"a"}]})", form, out);
  ASSERT_EQ(other.status, 0) << other.output;
  EXPECT_EQ(plain(out).find("VALOR-A"), std::string::npos);
}

}  // namespace
