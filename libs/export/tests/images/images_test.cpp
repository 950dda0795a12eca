// Images exported from real files: img2pdf of a JPEG and of a PNG with
// alpha, read back by pdfimages and Pillow beside the Word, PowerPoint and
// HTML exports.
#include "edit/export_objects.hpp"
#include "export/writers.hpp"
#include "pdf/open_document.hpp"

#include "../package_checks.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

using namespace varnosta;
using base_testing::run_command;
using base_testing::shell_quote;

// The page size comes from pdfinfo and goes into a single mapping, which suits the one-page files
// made here. A document that does not open fails its EXPECT and gives an empty list, so callers
// must check the size before they index the result.
std::vector<edit::ExportPageObject> pages_of(const std::filesystem::path& pdf) {
  // sed turns a line such as "Page size: 612 x 792 pts" into "612 792". With -n and p nothing else
  // is printed, so when that line is absent the output is empty, w stays 0 and the EXPECT below
  // shows what came back.
  const auto info = run_command("pdfinfo " + shell_quote(pdf.string()) + " | sed -n 's/^Page size: *\\([0-9.]*\\) x \\([0-9.]*\\).*/\\1 \\2/p'");
  std::istringstream in(info.output);
  float w = 0;
  float h = 0;
  in >> w >> h;
  EXPECT_GT(w, 0) << info.output;
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(base_testing::read_file_bytes(pdf));
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  if (!document) return {};
  const std::vector<content::PageViewMapping> mappings{{0, 0, w, h, w, h, 0}};
  return edit::collect_page_objects(*document, mappings, true, 1 << 26).pages;
}

// Pillow's RGBA pixels of an image file, as hex.
std::string pixels(const std::filesystem::path& file) {
  // Converting to RGBA first lets two files compare by what they show, however each was encoded.
  // Only the output is passed on, not the exit status, so a caller has to make sure that there are
  // pixels in it.
  return run_command("/usr/bin/python3 -c 'import sys; from PIL import Image; "
                     "print(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes().hex())' " +
                     shell_quote(file.string()))
      .output;
}

TEST(ExportImages, MediaPartsHoldTheFilesImages) {
  TOLVANESK_REQUIRE_PROGRAM("img2pdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import PIL'").status == 0, "python3-pil");
  const base_testing::TempDir dir("export-images");
  const std::string d = shell_quote(dir.path().string());
  // The sample values stay within a byte: x * 4 reaches 252, y * 5 reaches 235 and (x ^ y) * 3
  // reaches 189. The alpha of the second picture changes with the column and starts at 0, so
  // wholly transparent pixels are tested too. pdfimages -all writes the JPEG stream as the PDF
  // holds it, which gives the reference file photo-out-000.jpg.
  ASSERT_EQ(run_command("cd " + d +
                        " && /usr/bin/python3 -c 'from PIL import Image\n"
                        "im = Image.new(\"RGB\", (64, 48))\n"
                        "im.putdata([(x * 4, y * 5, (x ^ y) * 3) for y in range(48) for x in range(64)])\n"
                        "im.save(\"photo.jpg\", quality=90)\n"
                        "a = Image.new(\"RGBA\", (20, 10))\n"
                        "a.putdata([(200, x * 10, y * 20, (x * 12) % 256) for y in range(10) for x in range(20)])\n"
                        "a.save(\"alpha.png\")' && img2pdf photo.jpg -o photo.pdf && img2pdf alpha.png -o alpha.pdf "
                        "&& pdfimages -all photo.pdf photo-out")
                .status,
            0);

  const auto photo = pages_of(dir / "photo.pdf");
  ASSERT_EQ(photo.size(), 1u);
  ASSERT_EQ(photo[0].images.size(), 1u);
  const auto docx = exports::write_docx(photo, "photo", std::nullopt);
  const auto pptx = exports::write_pptx(photo, "photo");
  const auto html = exports::write_html(photo, "photo", 0, std::nullopt);
  ASSERT_TRUE(docx && pptx && html);
  export_test::save(dir / "photo.docx", *docx);
  export_test::save(dir / "photo.pptx", *pptx);
  export_test::check_package(dir / "photo.docx");
  export_test::check_package(dir / "photo.pptx");
  const std::string page = std::string(html->begin(), html->end());
  const std::string marker = "data:image/jpeg;base64,";
  const std::size_t at = page.find(marker);
  ASSERT_NE(at, std::string::npos);
  // The closing quote of the attribute ends the data. With the 23 characters of the marker, a
  // quote found at at + 23 + n leaves n characters of base64.
  const std::string encoded = page.substr(at + marker.size(), page.find('"', at) - at - marker.size());
  export_test::save(dir / "photo.b64", std::vector<std::uint8_t>(encoded.begin(), encoded.end()));
  // cmp wants the same bytes, so a picture that was decoded and compressed again would fail even
  // if it looked alike. The && chain stops at the first format that differs.
  EXPECT_EQ(run_command("cd " + d +
                        " && unzip -p photo.docx word/media/image1.jpg > docx.jpg && cmp docx.jpg photo-out-000.jpg"
                        " && unzip -p photo.pptx ppt/media/image1.jpg > pptx.jpg && cmp pptx.jpg photo-out-000.jpg"
                        " && base64 -d photo.b64 > html.jpg && cmp html.jpg photo-out-000.jpg")
                .status,
            0);

  const auto alpha = pages_of(dir / "alpha.pdf");
  ASSERT_EQ(alpha.size(), 1u);
  // The transparency must come back as part of the one image, not as a second image of its own.
  ASSERT_EQ(alpha[0].images.size(), 1u);
  const auto alpha_docx = exports::write_docx(alpha, "alpha", std::nullopt);
  const auto alpha_pptx = exports::write_pptx(alpha, "alpha");
  ASSERT_TRUE(alpha_docx && alpha_pptx);
  export_test::save(dir / "alpha.docx", *alpha_docx);
  export_test::save(dir / "alpha.pptx", *alpha_pptx);
  ASSERT_EQ(run_command("cd " + d +
                        " && unzip -p alpha.docx word/media/image1.png > docx.png"
                        " && unzip -p alpha.pptx ppt/media/image1.png > pptx.png")
                .status,
            0);
  const std::string source = pixels(dir / "alpha.png");
  // The picture has 20 x 10 pixels of 4 bytes, 1600 hex digits. Without this check three failed
  // reads with empty output would compare as equal.
  ASSERT_GT(source.size(), 100u);
  EXPECT_EQ(pixels(dir / "docx.png"), source);
  EXPECT_EQ(pixels(dir / "pptx.png"), source);
}

}  // namespace
