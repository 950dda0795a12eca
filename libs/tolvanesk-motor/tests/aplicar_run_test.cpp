// New text applied over a scanned page as the editor does it
// (tests/escaneado/aplicado.py): read, edited, applied with the read area's
// document fonts (the page answering the width requests), painted over the
// scan, and judged by poppler's word boxes, tesseract, ImageMagick and qpdf.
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

void require_tools() {
  for (const char* tool : {"pdftoppm", "pdftotext", "img2pdf", "tesseract", "qpdf", "compare"}) {
    TOLVANESK_REQUIRE_PROGRAM(tool);
  }
  const auto py = base_testing::run_command("/usr/bin/python3 -c 'import freetype, reportlab, PIL, pikepdf'", 60);
  TOLVANESK_REQUIRE(py.status == 0, "python3-freetype, python3-reportlab, python3-pil and python3-pikepdf");
}

Json applied(const std::string& family) {
  const base_testing::TempDir tmp("aplicado");
  const auto r = base_testing::run_command("/usr/bin/python3 " +
                                               shell_quote(std::string(TOLVANESK_SOURCE_DIR) + "/tests/escaneado/aplicado.py") +
                                               " " + shell_quote(worker_path()) + " " + shell_quote(tmp.path().string()) +
                                               " " + shell_quote(family),
                                           900, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.status == 0 ? Json::parse(r.output) : Json();
}

void expect_applied(const Json& j) {
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["qpdf"], 0);
  // The page was asked for widths, each (font, text) pair once, and its
  // answer gave the body one paragraph record in a variant font.
  ASSERT_EQ(j["pedidas"].size(), 1u) << j.dump();
  for (const Json& font : j["pedidas"][0]) {
    std::vector<std::string> texts = font["textos"].get<std::vector<std::string>>();
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end()) << font.dump();
  }
  EXPECT_EQ(j["paragrafos"].size(), 1u) << j.dump();
  EXPECT_GE(j["variantes"].get<int>(), 1);
  EXPECT_EQ(j["documento"], Json::array({0, 1})) << j.dump();
  // The heading, the line with the new word and the longer line.
  ASSERT_EQ(j["mudadas"].size(), 3u) << j.dump();
  for (const Json& m : j["mudadas"]) EXPECT_TRUE(m["dentro"].get<bool>()) << m.dump();
  ASSERT_FALSE(j["iguais"].empty());
  // Known difference: an unchanged line of the laid-out paragraph has the
  // paragraph's one size, which may shrink to 0.97 of the block size when
  // the longer line needs it.
  for (const Json& l : j["iguais"]) {
    const double size = l["fontSize"].get<double>();
    const double asked = l["tamanho"].get<double>();
    EXPECT_LE(size, asked + 0.5) << l.dump();
    EXPECT_GE(size, (l["noParagrafo"] == true ? 0.97 * asked : asked) - 0.5) << l.dump();
  }
  const Json& read = j["lidas"];
  std::size_t hits = 0;
  for (const Json& w : j["novas"]) hits += std::find(read.begin(), read.end(), w) != read.end() ? 1 : 0;
  EXPECT_GE(static_cast<double>(hits), 0.95 * static_cast<double>(j["novas"].size())) << j.dump();
  EXPECT_EQ(std::find(read.begin(), read.end(), j["trocada"]), read.end()) << read.dump();
  // Outside what was painted the page is the scan, pixel for pixel.
  EXPECT_EQ(j["foraDasCaixas"], 0);
}

TEST(AppliedTextRun, EditedLinesOfALiberationSerifScan) {
  require_tools();
  if (IsSkipped() || HasFatalFailure()) return;
  expect_applied(applied("Liberation Serif"));
}

TEST(HeavyAppliedTextRun, EditedLinesOfOtherScans) {
  require_tools();
  if (IsSkipped() || HasFatalFailure()) return;
  for (const char* family : {"Liberation Sans", "Liberation Mono", "Carlito", "Caladea"}) {
    SCOPED_TRACE(family);
    expect_applied(applied(family));
  }
}

}  // namespace
