// 600 MiB of image data, six distinct 100 MiB images on six pages, through
// the Word, PowerPoint and HTML writers: the packages pass unzip and xmllint
// and hold the images as media parts of exactly their bytes (the Word file
// the first five: its media stop at 512 MiB); the HTML holds six data URIs
// whose base64 decodes to them.
#include "export/writers.hpp"

#include "../layout_fixtures.hpp"
#include "../package_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace export_test;
using base_testing::run_command;
using base_testing::shell_quote;

constexpr std::size_t kImageBytes = std::size_t{100} << 20;
constexpr std::size_t kImages = 6;

std::vector<ExportPageObject> pages_of_large_images() {
  std::vector<ExportPageObject> pages;
  for (std::size_t i = 0; i < kImages; ++i) {
    ExportPageObject page;
    page.view_width = 612;
    page.view_height = 792;
    page.texts.push_back(run("Page " + std::to_string(i + 1) + " holds a large picture.", 72, 740, 200, 10));
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(kImageBytes);
    // Distinct, hardly compressible bytes for each image.
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(i);
    for (std::uint8_t& b : *bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<std::uint8_t>(x);
    }
    ExportImage image;
    image.format = "jpg";
    image.data = std::move(bytes);
    image.x0 = 72;
    image.y0 = 100;
    image.x1 = 540;
    image.y1 = 700;
    image.width = 468;
    image.height = 600;
    page.images.push_back(std::move(image));
    pages.push_back(std::move(page));
  }
  return pages;
}

// The media parts of the package, by their prefix, against the first
// `count` images: as many parts, and each image equal to one part (cmp).
void expect_media_equal(const std::filesystem::path& package, const std::string& prefix,
                        const std::vector<ExportPageObject>& pages, std::size_t count, const std::filesystem::path& dir) {
  const auto names = check_package(package);
  std::vector<std::string> media;
  std::copy_if(names.begin(), names.end(), std::back_inserter(media), [&](const std::string& n) { return n.starts_with(prefix); });
  ASSERT_EQ(media.size(), count) << package;
  std::size_t matched = 0;
  for (std::size_t i = 0; i < count; ++i) {
    save(dir / "image.bin", *pages[i].images.front().data);
    for (const std::string& name : media) {
      if (run_command("unzip -p " + shell_quote(package.string()) + " " + shell_quote(name) + " | cmp -s - " +
                          shell_quote((dir / "image.bin").string()),
                      300)
              .status == 0) {
        ++matched;
        break;
      }
    }
  }
  EXPECT_EQ(matched, count) << package;
}

TEST(HeavyExportLargeImages, SixHundredMebibytesOfImagesGiveWholePackages) {
  TOLVANESK_REQUIRE_PROGRAM("unzip");
  TOLVANESK_REQUIRE_PROGRAM("xmllint");
  const base_testing::TempDir dir("export-large-images");
  const std::vector<ExportPageObject> pages = pages_of_large_images();
  {
    const auto docx = write_docx(pages, "large", std::nullopt);
    ASSERT_TRUE(docx) << docx.error().message;
    save(dir / "large.docx", *docx);
  }
  expect_media_equal(dir / "large.docx", "word/media/", pages, 5, dir.path());
  std::filesystem::remove(dir / "large.docx");
  {
    const auto pptx = write_pptx(pages, "large");
    ASSERT_TRUE(pptx) << pptx.error().message;
    save(dir / "large.pptx", *pptx);
  }
  expect_media_equal(dir / "large.pptx", "ppt/media/", pages, kImages, dir.path());
  std::filesystem::remove(dir / "large.pptx");
  {
    const auto html = write_html(pages, "large", 0, std::nullopt);
    ASSERT_TRUE(html) << html.error().message;
    save(dir / "large.html", *html);
  }
  // The data URIs decoded by python3's base64, each equal to its image.
  for (std::size_t i = 0; i < kImages; ++i) save(dir / ("image" + std::to_string(i) + ".bin"), *pages[i].images.front().data);
  const auto decoded = run_command(
      "/usr/bin/python3 -c 'import sys, re, base64, os\n"
      "page = open(sys.argv[1], \"rb\").read()\n"
      "uris = re.findall(rb\"data:image/jpeg;base64,([A-Za-z0-9+/=]+)\", page)\n"
      "images = [open(os.path.join(sys.argv[2], \"image%d.bin\" % i), \"rb\").read() for i in range(6)]\n"
      "print(len(uris), sum(1 for u in uris if base64.b64decode(u, validate=True) in images))' " +
          shell_quote((dir / "large.html").string()) + " " + shell_quote(dir.path().string()),
      600);
  EXPECT_EQ(decoded.output, "6 6\n");
}

}  // namespace
