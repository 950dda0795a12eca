// oculto and sanitizar through `tolvanesk-motor run` on files whose
// scripts, actions and comments lie on a page object that no page tree
// lists, or inside an attached PDF (scripts_fixtures.py): sanitizar must
// take out what it says it takes, and tell what it leaves; oculto must
// count them before and none after, judged by qpdf's uncompressed rewrite.
#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
using motor_testing::MotorRun;
namespace fs = std::filesystem;

constexpr auto run = motor_testing::run_motor;

// The report's entry for one category.
const nlohmann::json& category_entry(const nlohmann::json& report, const std::string& id) {
  static const nlohmann::json none;
  if (!report.contains("categorias")) return none;
  for (const nlohmann::json& c : report.at("categorias")) {
    if (c.value("id", "") == id) return c;
  }
  return none;
}

// The report's entry for links, actions and scripts.
const nlohmann::json& scripts_entry(const nlohmann::json& report) {
  return category_entry(report, "links-actions-scripts");
}

const std::string fixtures =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/scripts_fixtures.py";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

std::string uncompressed(const fs::path& file) {
  const fs::path qdf = file.string() + ".qdf";
  const auto r = run_command("qpdf --qdf --object-streams=disable " + q(file) + " " + q(qdf), 120);
  EXPECT_EQ(r.status, 0) << r.output;
  return base_testing::read_file_text(qdf);
}

std::uint64_t found_count(const fs::path& file, const fs::path& dir, const std::string& id) {
  const MotorRun r = run("oculto", "{}", file, dir / "none.pdf");
  EXPECT_EQ(r.status, 0) << r.output;
  return category_entry(r.report, id).value("quantos", std::uint64_t{1000});
}

std::uint64_t scripts_count(const fs::path& file, const fs::path& dir) {
  return found_count(file, dir, "links-actions-scripts");
}

struct Place {
  const char* kind;
  std::uint64_t count;  // what oculto counts of links, actions and scripts
  const char* kept;     // what sanitizar of the scripts alone leaves in place
};

void require_tools() {
  for (const char* p : {"/usr/bin/python3", "qpdf", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0,
                    "python3-pikepdf");
}

fs::path make_fixture(const std::string& kind, const fs::path& dir) {
  const fs::path in = dir / (kind + ".pdf");
  const auto made = run_command("/usr/bin/python3 " + q(fixtures) + " " + kind + " " + q(in), 120);
  EXPECT_EQ(made.status, 0) << made.output;
  return in;
}

class ScriptsOffTheTree : public testing::TestWithParam<Place> {
 protected:
  void SetUp() override { require_tools(); }
  base_testing::TempDir dir{"scripts-off-tree"};
};

// A page that no page tree lists, named by a bookmark, a comment, an
// article bead or a structure element, keeps a link's script, a widget's
// launch and its own open script; an annotation no page lists keeps its
// action and triggers; the document information dictionary holds an
// action as an entry. Each one is counted, and taken out both with that
// category alone (what leads to it stays) and with every category.
TEST_P(ScriptsOffTheTree, CountedThenGone) {
  const fs::path in = dir / "in.pdf";
  const Place& p = GetParam();
  const auto made = run_command("/usr/bin/python3 " + q(fixtures) + " " + p.kind + " " + q(in), 120);
  ASSERT_EQ(made.status, 0) << made.output;
  const std::uint64_t before = scripts_count(in, dir.path());
  EXPECT_EQ(before, p.count);
  for (const std::string options : {R"({"categorias":["links-actions-scripts"]})", "{}"}) {
    const fs::path out = dir / "out.pdf";
    const MotorRun r = run("sanitizar", options, in, out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(scripts_entry(r.report).value("removidos", std::uint64_t{0}), before) << r.output;
    EXPECT_EQ(scripts_entry(r.report).value("ficaram", std::uint64_t{1000}), 0u) << r.output;
    const std::string views = uncompressed(out);
    for (const char* token : {"Straylinksecret", "Straywidgetsecret", "Strayopensecret", "/JavaScript", "/Launch"})
      EXPECT_EQ(views.find(token), std::string::npos) << token << " with " << options;
    EXPECT_EQ(scripts_count(out, dir.path()), 0u) << options;
    if (options != "{}") EXPECT_NE(views.find(p.kept), std::string::npos) << p.kept;
    const std::string text = run_command("pdftotext " + q(out) + " -", 60).output;
    EXPECT_NE(text.find("Visible words stay"), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Places, ScriptsOffTheTree,
                         testing::Values(Place{"bookmark", 3, "(Chapter)"}, Place{"comment-page", 3, "(note)"},
                                         Place{"bead-page", 3, "(Story)"}, Place{"element-page", 3, "/StructElem"},
                                         Place{"replied", 2, "(reply)"}, Place{"info-entry", 1, "(Report)"}),
                         [](const testing::TestParamInfo<Place>& info) {
                           std::string name = info.param.kind;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

class CommentsOffTheTree : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { require_tools(); }
  base_testing::TempDir dir{"comments-off-tree"};
};

// A comment on a page that no page tree lists, the page named by a
// bookmark, an article bead or a structure element (which tags the
// comment too): one comment, counted, then taken out with the comments
// alone (what names the page stays) and with every category.
TEST_P(CommentsOffTheTree, CountedOnceThenGone) {
  const fs::path in = make_fixture(GetParam(), dir.path());
  EXPECT_EQ(found_count(in, dir.path(), "comments"), 1u);
  for (const std::string options : {R"({"categorias":["comments"]})", "{}"}) {
    const fs::path out = dir / "out.pdf";
    const MotorRun r = run("sanitizar", options, in, out);
    ASSERT_EQ(r.status, 0) << r.output;
    const nlohmann::json& entry = category_entry(r.report, "comments");
    EXPECT_EQ(entry.value("removidos", std::uint64_t{0}), 1u) << r.output;
    EXPECT_EQ(entry.value("ficaram", std::uint64_t{1000}), 0u) << r.output;
    const std::string views = uncompressed(out);
    EXPECT_EQ(views.find("Straycommentsecret"), std::string::npos) << options;
    EXPECT_EQ(views.find("/Square"), std::string::npos) << options;
    EXPECT_EQ(found_count(out, dir.path(), "comments"), 0u) << options;
    if (options != "{}") EXPECT_NE(views.find("/Type /Page\n"), std::string::npos);
    const std::string text = run_command("pdftotext " + q(out) + " -", 60).output;
    EXPECT_NE(text.find("Visible words stay"), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Places, CommentsOffTheTree,
                         testing::Values("bookmark-comment", "bead-comment", "element-comment"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The document opens on an attached PDF whose own opening runs a script.
// With the scripts alone, the opening goes and the attachment stays as it
// was, byte for byte: what it runs is told as left, and by its name. With
// the attachments too, nothing is left.
TEST(ScriptsInsideAttachments, KeptAttachmentsScriptsAreToldAsLeft) {
  require_tools();
  base_testing::TempDir dir{"scripts-attached"};
  const fs::path in = make_fixture("gotoe", dir.path());
  EXPECT_EQ(scripts_count(in, dir.path()), 1u);
  const std::string extract =
      "/usr/bin/python3 -c 'import pikepdf,sys,hashlib; p=pikepdf.open(sys.argv[1]); "
      "print(hashlib.sha256(p.attachments[\"inner.pdf\"].get_file().read_bytes()).hexdigest())' ";
  const std::string attached = run_command(extract + q(in), 60).output;
  struct Case {
    std::string options;
    std::uint64_t left;
  };
  for (const Case& c :
       {Case{R"({"categorias":["links-actions-scripts"]})", 1},
        Case{R"({"categorias":["links-actions-scripts","attachments"]})", 0}, Case{"{}", 0}}) {
    const fs::path out = dir / "out.pdf";
    const MotorRun r = run("sanitizar", c.options, in, out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(scripts_entry(r.report).value("removidos", std::uint64_t{0}), 1u) << r.output;
    EXPECT_EQ(scripts_entry(r.report).value("ficaram", std::uint64_t{1000}), c.left) << r.output;
    const std::string views = uncompressed(out);
    EXPECT_EQ(views.find("/GoToE"), std::string::npos) << c.options;
    const bool told = r.report.value("avisos", nlohmann::json::array()).dump().find("inner.pdf") !=
                      std::string::npos;
    EXPECT_EQ(told, c.left != 0) << r.output;
    if (c.left != 0) EXPECT_EQ(run_command(extract + q(out), 60).output, attached) << c.options;
  }
}

}  // namespace
