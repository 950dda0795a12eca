// oculto and sanitizar through `tolvanesk-motor run` on named corpus files:
// the report's shape, what sanitizar says it removed against what oculto
// counted, and the cleaned file judged by qpdf and pdfinfo.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
namespace fs = std::filesystem;

const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";

std::string q(const fs::path& p) { return shell_quote(p.string()); }

using motor_testing::MotorRun;
constexpr auto run = motor_testing::run_motor;

const char* const ids[] = {"metadata",     "attachments", "comments",  "form-fields",          "hidden-text",
                           "hidden-layers", "bookmarks",  "links-actions-scripts", "private-data"};

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One page whose second line is drawn in a layer that is off, with that
// layer named `depth` arrays deep in the default configuration's Order.
std::string layer_named_deep(int depth) {
  std::string order = "4 0 R";
  for (int i = 0; i < depth; ++i) order = "[" + order + "]";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Visivel) Tj ET /OC /L1 BDC BT /F1 12 Tf 72 600 Td (Escondido) Tj ET EMC";
  return varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [4 0 R] /D << /OFF [4 0 R] /Order " + order +
           " >> >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
       "/Resources << /Font << /F1 6 0 R >> /Properties << /L1 4 0 R >> >> >>",
       "<< /Type /OCG /Name (Camada) >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

std::uint64_t total_of(const nlohmann::json& report) { return report["total"].get<std::uint64_t>(); }

class OcultoRun : public testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("qpdf");
    TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  }
  base_testing::TempDir dir{"oculto-run"};
};

TEST_F(OcultoRun, SanitizarRemovesWhatOcultoCounted) {
  for (const std::string file : {"pypdf/001-trivial/minimal-document.pdf",
                                 "pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf"}) {
    const fs::path in = corpus + file;
    const MotorRun before = run("oculto", "{}", in, dir / "none.pdf");
    ASSERT_EQ(before.status, 0) << before.output;
    ASSERT_EQ(before.report["categorias"].size(), 9u);
    std::uint64_t sum = 0;
    for (std::size_t c = 0; c < 9; ++c) {
      EXPECT_EQ(before.report["categorias"][c]["id"], ids[c]);
      sum += before.report["categorias"][c]["quantos"].get<std::uint64_t>();
    }
    EXPECT_EQ(total_of(before.report), sum);
    EXPECT_GT(before.report["categorias"][0]["quantos"].get<std::uint64_t>(), 0u) << file << ": its Info";

    const fs::path out = dir / "clean.pdf";
    const MotorRun cleaned = run("sanitizar", "{}", in, out);
    ASSERT_EQ(cleaned.status, 0) << cleaned.output;
    EXPECT_EQ(cleaned.report["removidos"].get<std::uint64_t>(), sum) << file;
    EXPECT_EQ(cleaned.report["categorias"].size(), 9u);
    EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0) << file;
    const std::string info = run_command("pdfinfo " + q(out), 60).output;
    EXPECT_EQ(info.find("Producer"), std::string::npos) << info;
    const MotorRun after = run("oculto", "{}", out, dir / "none.pdf");
    ASSERT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(total_of(after.report), 0u) << after.output;
  }
}

TEST_F(OcultoRun, OneCategoryAloneAndTwiceReported) {
  const fs::path in = corpus + "pypdf/001-trivial/minimal-document.pdf";
  const MotorRun cleaned = run("sanitizar", R"({"categorias":["metadata","metadata"]})", in, dir / "meta.pdf");
  ASSERT_EQ(cleaned.status, 0) << cleaned.output;
  ASSERT_EQ(cleaned.report["categorias"].size(), 2u);
  EXPECT_EQ(cleaned.report["categorias"][0], cleaned.report["categorias"][1]);
  EXPECT_EQ(cleaned.report["categorias"][0]["ficaram"], 0);
  const MotorRun after = run("oculto", "{}", dir / "meta.pdf", dir / "none.pdf");
  EXPECT_EQ(total_of(after.report), 0u) << after.output;
}

// 64 arrays below the Order key are followed and the layer goes; one more
// level refuses the whole operation and writes nothing.
TEST_F(OcultoRun, LayerOrderNestedTooDeepIsRefused) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  for (const int depth : {64, 65}) {
    const fs::path in = dir / ("deep" + std::to_string(depth) + ".pdf");
    {
      std::ofstream(in, std::ios::binary) << layer_named_deep(depth);
    }
    const std::string original = file_bytes(in);
    const fs::path out = dir / ("deep" + std::to_string(depth) + "-out.pdf");
    const MotorRun r = run("sanitizar", R"({"categorias":["hidden-layers"]})", in, out);
    EXPECT_EQ(file_bytes(in), original) << depth;
    if (depth == 64) {
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(r.report["categorias"][0]["ficaram"], 0) << r.output;
      ASSERT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
      const std::string text = run_command("pdftotext " + q(out) + " -", 60).output;
      EXPECT_NE(text.find("Visivel"), std::string::npos) << text;
      EXPECT_EQ(text.find("Escondido"), std::string::npos) << text;
      continue;
    }
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("the document's objects nest too deeply to remove hidden information completely; the "
                            "operation was refused"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
