// oculto and sanitizar on what pictures and attachments carry inside their
// own files: a photo's Exif (the GPS position, the camera's serial), XMP,
// IPTC and comments, and an attached PDF that runs a script. Fixtures made
// by imagens_fixtures.py; the cleaned pictures judged by PIL, pikepdf and
// pdftoppm.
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

using motor_testing::MotorRun;
constexpr auto run = motor_testing::run_motor;

const std::string fixtures =
    std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/imagens_fixtures.py";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

base_testing::CommandResult python(const std::string& args) {
  return run_command("/usr/bin/python3 " + shell_quote(fixtures) + " " + args, 120);
}

// The count of one category in oculto's report.
std::uint64_t count_of(const nlohmann::json& report, std::string_view id) {
  for (const nlohmann::json& c : report["categorias"]) {
    if (c["id"] == id) return c["quantos"].get<std::uint64_t>();
  }
  return UINT64_MAX;
}

class PicturesAndAttachments : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"/usr/bin/python3", "qpdf", "pdftoppm"}) TOLVANESK_REQUIRE_PROGRAM(p);
    TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf, PIL'", 30).status == 0,
                      "python3-pikepdf and python3-pil");
  }
  base_testing::TempDir dir{"imagens-anexos"};
};

// Three pictures whose files say who took them, where and with what: each
// counts once under the metadata, and sanitizing the metadata alone, or
// everything, takes all of it out while every picture decodes to the same
// samples with its ICC profile and Adobe segment, and the page draws alike.
TEST_F(PicturesAndAttachments, PicturesMetadataIsCountedAndRemovedPixelsKept) {
  const fs::path in = dir.path() / "pictures.pdf";
  const auto made = python("make " + q(in));
  ASSERT_EQ(made.status, 0) << made.output;
  const MotorRun found = run("oculto", "{}", in, dir.path() / "none.pdf");
  ASSERT_EQ(found.status, 0) << found.output;
  EXPECT_EQ(count_of(found.report, "metadata"), 3u) << found.output;
  EXPECT_EQ(found.report["total"], 3u) << found.output;
  for (const char* options : {R"({"categorias":["metadata"]})", "{}"}) {
    const fs::path clean = dir.path() / "clean.pdf";
    const MotorRun cleaned = run("sanitizar", options, in, clean);
    ASSERT_EQ(cleaned.status, 0) << options << cleaned.output;
    EXPECT_EQ(cleaned.report["removidos"], 3u) << options << cleaned.output;
    const auto judged = python("judge " + q(in) + " " + q(clean));
    EXPECT_EQ(judged.status, 0) << options << judged.output;
    EXPECT_EQ(run_command("qpdf --check " + q(clean), 60).status, 0) << options;
    const MotorRun again = run("oculto", "{}", clean, dir.path() / "none.pdf");
    EXPECT_EQ(again.report["total"], 0u) << options << again.output;
  }
}

// Pictures whose files stand behind other filters (Flate, ASCII85) lose
// their metadata as the others do, the samples kept; a JPEG 2000 file that
// places its data through a fragment table is counted, left as it is, and
// told.
TEST_F(PicturesAndAttachments, PicturesBehindFiltersAreCleanedAndAFragmentedOneIsTold) {
  TOLVANESK_REQUIRE_PROGRAM("exiftool");
  const fs::path in = dir.path() / "filtered.pdf";
  const auto made = python("filtered " + q(in));
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string told = "Uma imagem JPEG 2000 (objeto ";
  const auto told_in = [&](const MotorRun& r) {
    return r.report.value("avisos", nlohmann::json::array()).dump().find(told) != std::string::npos;
  };
  const MotorRun found = run("oculto", "{}", in, dir.path() / "none.pdf");
  ASSERT_EQ(found.status, 0) << found.output;
  EXPECT_EQ(count_of(found.report, "metadata"), 3u) << found.output;
  EXPECT_TRUE(told_in(found)) << found.output;
  for (const char* options : {R"({"categorias":["metadata"]})", "{}"}) {
    const fs::path clean = dir.path() / "clean.pdf";
    const MotorRun cleaned = run("sanitizar", options, in, clean);
    ASSERT_EQ(cleaned.status, 0) << options << cleaned.output;
    EXPECT_EQ(cleaned.report["categorias"][0]["removidos"], 2u) << options << cleaned.output;
    EXPECT_EQ(cleaned.report["categorias"][0]["ficaram"], 1u) << options << cleaned.output;
    EXPECT_TRUE(told_in(cleaned)) << options << cleaned.output;
    const auto judged = python("judge-filtered " + q(in) + " " + q(clean));
    EXPECT_EQ(judged.status, 0) << options << judged.output;
    EXPECT_EQ(run_command("qpdf --check " + q(clean), 60).status, 0) << options;
    const MotorRun again = run("oculto", "{}", clean, dir.path() / "none.pdf");
    EXPECT_EQ(count_of(again.report, "metadata"), 1u) << options << again.output;
  }
}

// A photo written inline in the page's content and in a form's: each
// counts once under the metadata and loses it, the content reading as
// before but for the picture's file.
TEST_F(PicturesAndAttachments, InlinePicturesLoseTheirMetadataPixelsKept) {
  TOLVANESK_REQUIRE_PROGRAM("exiftool");
  const fs::path in = dir.path() / "inline.pdf";
  const auto made = python("inline " + q(in));
  ASSERT_EQ(made.status, 0) << made.output;
  const MotorRun found = run("oculto", "{}", in, dir.path() / "none.pdf");
  ASSERT_EQ(found.status, 0) << found.output;
  EXPECT_EQ(count_of(found.report, "metadata"), 2u) << found.output;
  for (const char* options : {R"({"categorias":["metadata"]})", "{}"}) {
    const fs::path clean = dir.path() / "clean.pdf";
    const MotorRun cleaned = run("sanitizar", options, in, clean);
    ASSERT_EQ(cleaned.status, 0) << options << cleaned.output;
    EXPECT_EQ(cleaned.report["categorias"][0]["removidos"], 2u) << options << cleaned.output;
    EXPECT_EQ(cleaned.report["categorias"][0]["ficaram"], 0u) << options << cleaned.output;
    const auto judged = python("judge-inline " + q(in) + " " + q(clean));
    EXPECT_EQ(judged.status, 0) << options << judged.output;
    EXPECT_EQ(run_command("qpdf --check " + q(clean), 60).status, 0) << options;
    const MotorRun again = run("oculto", "{}", clean, dir.path() / "none.pdf");
    EXPECT_EQ(again.report["total"], 0u) << options << again.output;
  }
}

// An attached PDF whose opening runs JavaScript: the survey counts it as
// one attachment and never opens it, so every answer that leaves the
// attachment says that it runs a script and that only the attachments
// category takes it; the answer that takes the attachments does not.
TEST_F(PicturesAndAttachments, AnAttachedDocumentsScriptIsToldWhereverItStays) {
  const fs::path alone = dir.path() / "attached.pdf", linked = dir.path() / "attached-link.pdf";
  ASSERT_EQ(python("attached " + q(alone)).status, 0);
  ASSERT_EQ(python("attached " + q(linked) + " link").status, 0);
  const std::string links = R"({"categorias":["links-actions-scripts"]})";
  struct Case {
    const char* name;
    const char* op;
    fs::path in;
    std::string options;
    int status;
    bool told;
  };
  const Case cases[] = {
      {"oculto", "oculto", alone, "{}", 0, true},
      {"links alone, nothing else to take", "sanitizar", alone, links, -1, true},
      {"links alone beside a link", "sanitizar", linked, links, 0, true},
      {"metadata and links", "sanitizar", linked,
       R"({"categorias":["metadata","links-actions-scripts"]})", 0, true},
      {"attachments", "sanitizar", linked, R"({"categorias":["attachments"]})", 0, false},
      {"everything", "sanitizar", linked, "{}", 0, false},
  };
  for (const Case& c : cases) {
    const MotorRun r = run(c.op, c.options, c.in, dir.path() / "out.pdf");
    if (c.status == 0) {
      ASSERT_EQ(r.status, 0) << c.name << r.output;
    } else {
      // Refused as holding nothing of the chosen categories, and saying what
      // the attachment still runs.
      ASSERT_NE(r.status, 0) << c.name << r.output;
      EXPECT_NE(r.output.find("as categorias escolhidas não têm nada neste PDF"), std::string::npos)
          << r.output;
    }
    const std::string said =
        c.status == 0 ? r.report.value("avisos", nlohmann::json::array()).dump() : r.output;
    const bool told = said.find("inner.pdf") != std::string::npos &&
                      said.find("JavaScript") != std::string::npos &&
                      said.find("Anexos") != std::string::npos;
    EXPECT_EQ(told, c.told) << c.name << r.output;
  }
}

// An attached PDF that opens only with a password, or that has one attached
// in turn, cannot be looked into: every answer that leaves it says so, and
// the answer that takes the attachments does not.
TEST_F(PicturesAndAttachments, AnAttachedDocumentThatOpensOnlyWithAPasswordIsTold) {
  const fs::path locked = dir.path() / "locked.pdf", nested = dir.path() / "nested.pdf";
  ASSERT_EQ(python("attached " + q(locked) + " locked").status, 0);
  ASSERT_EQ(python("attached " + q(nested) + " nested").status, 0);
  const std::string links = R"({"categorias":["links-actions-scripts"]})";
  struct Case {
    const char* name;
    const char* op;
    fs::path in;
    std::string options;
    const char* told;  // what the answer says, or nothing
  };
  const std::string itself =
      "O anexo \"inner.pdf\" é um PDF que só abre com senha: o que ele tem por dentro não pôde ser "
      "examinado, e só sai com a categoria \"Anexos\".";
  const std::string inside =
      "O anexo \"inner.pdf\" guarda um PDF que só abre com senha: o que este tem por dentro não "
      "pôde ser examinado, e só sai com a categoria \"Anexos\".";
  const Case cases[] = {
      {"oculto", "oculto", locked, "{}", itself.c_str()},
      {"links alone", "sanitizar", locked, links, itself.c_str()},
      {"metadata", "sanitizar", locked, R"({"categorias":["metadata","attachments"]})", nullptr},
      {"everything", "sanitizar", locked, "{}", nullptr},
      {"oculto, locked inside", "oculto", nested, "{}", inside.c_str()},
      {"links alone, locked inside", "sanitizar", nested, links, inside.c_str()},
  };
  for (const Case& c : cases) {
    const MotorRun r = run(c.op, c.options, c.in, dir.path() / "out.pdf");
    // With links alone there is nothing to take: the refusal says it.
    const bool refused = c.options == links;
    ASSERT_EQ(r.status != 0, refused) << c.name << r.output;
    std::string said = r.output;
    if (!refused) {
      for (const nlohmann::json& a : r.report.value("avisos", nlohmann::json::array()))
        said += a.value("texto", "") + "\n";
    }
    if (c.told != nullptr) {
      EXPECT_NE(said.find(c.told), std::string::npos) << c.name << r.output;
    } else {
      EXPECT_EQ(said.find("senha"), std::string::npos) << c.name << r.output;
    }
  }
}

}  // namespace
