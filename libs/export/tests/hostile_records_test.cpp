/*
 * Feeds one set of in-memory pages to the Word, PowerPoint and HTML writers, with extreme numbers
 * in the geometry and colours and characters that XML forbids in the text. All three must succeed.
 * The two packages are then saved and checked on disk, while the HTML is searched as a string.
 */
#include "export/writers.hpp"

#include "layout_fixtures.hpp"
#include "package_checks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using namespace export_test;

// Pages whose every number is NaN, infinite or huge in turn, in both
// writer modes: each package passes unzip and xmllint and holds no nan or
// inf attribute.
TEST(ExportHostileRecords, PackagesStayWellFormed) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double values[] = {nan, inf, -inf, 1e308, -1e308, 0};
  std::vector<ExportPageObject> pages;
  for (const double v : values) {
    // Six values by three angles give 18 pages; the third angle is the value itself, so NaN and
    // the infinities reach the rotation too.
    for (const double angle : {0.0, 45.0, v}) {
      ExportPageObject page;
      page.view_width = v;
      page.view_height = v;
      page.background = std::array<double, 3>{v, v, v};
      // U+0001 and U+FFFE (bytes EF BF BE) lie outside the characters XML 1.0 allows.
      ExportTextItem r = run("text \x01 with\xEF\xBF\xBE bad", v, v, v, v, true);
      r.angle = angle;
      r.colour = {v, 0.5, v};
      page.texts.push_back(r);
      page.texts.push_back(run("plain words here", 72, 700, 100, 10));
      page.ruled_lines.push_back({v, v, v, v});
      ExportImage image;
      image.format = "png";
      image.data = std::make_shared<const std::vector<std::uint8_t>>(4, std::uint8_t{1});
      image.x0 = v;
      image.y0 = 0;
      image.x1 = 100;
      image.y1 = v;
      image.width = v;
      image.height = v;
      image.angle = v;
      page.images.push_back(image);
      pages.push_back(std::move(page));
    }
  }
  const base_testing::TempDir dir("export-hostile");
  const auto docx = write_docx(pages, "t", std::nullopt);
  const auto pptx = write_pptx(pages, "t");
  const auto html = write_html(pages, "t", 0, std::nullopt);
  ASSERT_TRUE(docx && pptx && html);
  save(dir / "h.docx", *docx);
  save(dir / "h.pptx", *pptx);
  const auto names = check_package(dir / "h.docx");
  // The images hold equal bytes, yet one media part a page is expected: none is merged or dropped
  // for its box.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("word/media/"); }),
            static_cast<long>(pages.size()));
  check_package(dir / "h.pptx");
  const std::string page(html->begin(), html->end());
  EXPECT_EQ(page.find('\x01'), std::string::npos);
  EXPECT_EQ(page.find("\xEF\xBF\xBE"), std::string::npos);
}

}  // namespace
