// New text applied over a scanned Liberation Serif page as the editor does
// it (tests/escaneado/aplicado.py): read, edited, applied, painted over the
// scan, and judged by poppler's word boxes, tesseract and qpdf.
#include "worker_process.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using Json = nlohmann::json;
using base_testing::shell_quote;

TEST(AppliedTextRun, EditedLinesOfALiberationSerifScan) {
  for (const char* tool : {"pdftoppm", "pdftotext", "img2pdf", "tesseract", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  const auto py = base_testing::run_command("/usr/bin/python3 -c 'import freetype, reportlab, PIL, pikepdf'", 60);
  TOLVANESK_REQUIRE(py.status == 0, "python3-freetype, python3-reportlab, python3-pil and python3-pikepdf");
  const base_testing::TempDir tmp("aplicado");
  const auto r = base_testing::run_command("/usr/bin/python3 " +
                                               shell_quote(std::string(TOLVANESK_SOURCE_DIR) + "/tests/escaneado/aplicado.py") +
                                               " " + shell_quote(worker_path()) + " " + shell_quote(tmp.path().string()),
                                           900, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(r.status, 0) << r.output;
  const Json j = Json::parse(r.output);
  EXPECT_EQ(j["qpdf"], 0);
  // The heading, the line with the new word and the longer line.
  ASSERT_EQ(j["mudadas"].size(), 3u) << j.dump();
  for (const Json& m : j["mudadas"]) EXPECT_TRUE(m["dentro"].get<bool>()) << m.dump();
  ASSERT_FALSE(j["iguais"].empty());
  for (const Json& l : j["iguais"]) {
    EXPECT_LE(std::fabs(l["fontSize"].get<double>() - l["tamanho"].get<double>()), 0.5) << l.dump();
  }
  const Json& read = j["lidas"];
  std::size_t hits = 0;
  for (const Json& w : j["novas"]) hits += std::find(read.begin(), read.end(), w) != read.end() ? 1 : 0;
  EXPECT_GE(static_cast<double>(hits), 0.95 * static_cast<double>(j["novas"].size())) << j.dump();
  EXPECT_EQ(std::find(read.begin(), read.end(), j["trocada"]), read.end()) << read.dump();
}

}  // namespace
