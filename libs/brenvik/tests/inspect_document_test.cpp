#include "brenvik/inspect_document.hpp"


#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;

using varnosta::pdf_testing::bytes;
using varnosta::pdf_testing::make_pdf;

TEST(InspectDocument, PagesWithInheritedBoxesAndRotation) {
  const auto file = bytes(
      make_pdf({"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R 7 0 R] /D << /OFF [7 "
                "0 R] >> >> >>",
                "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /MediaBox [0 0 600 800] /Rotate 90 >>",
                "<< /Type /Page /Parent 2 0 R >>",
                "<< /Type /Page /Parent 2 0 R /Rotate -90 /CropBox [100 100 300 200] >>",
                "<< /Type /Page /Parent 2 0 R /Rotate 0 /MediaBox [0 0 100 50] /UserUnit 2 >>",
                "<< /Type /OCG /Name (Shown) >>", "<< /Type /OCG /Name (Hidden) >>",
                "<< /Title (  A title ) /Author () /Custom (c) >>"},
               "/Info 8 0 R"));
  auto report = brenvik::inspect_document(file, std::nullopt);
  ASSERT_TRUE(report) << brenvik::open_error_text(report.error());
  ASSERT_EQ(report->page_count, 3u);
  EXPECT_EQ(report->pages[0], (brenvik::InspectedPage{800, 600, 90}));
  EXPECT_EQ(report->pages[1], (brenvik::InspectedPage{100, 200, 270}));
  EXPECT_EQ(report->pages[2], (brenvik::InspectedPage{200, 100, 0}));
  EXPECT_EQ(report->info[0], "A title");
  EXPECT_FALSE(report->info[1]);
  ASSERT_EQ(report->custom_properties.size(), 1u);
  ASSERT_EQ(report->groups.size(), 2u);
  EXPECT_EQ(report->groups[0].name, "Shown");
  EXPECT_EQ(report->groups[0].visible, 1);
  EXPECT_EQ(report->groups[1].visible, 0);
  EXPECT_FALSE(report->xfa_kind);
  EXPECT_FALSE(report->encrypted);
}

TEST(InspectDocument, ScansForPagesWithoutATree) {
  const auto file =
      bytes(make_pdf({"<< /Type /Catalog >>", "<< /Type /Page /MediaBox [0 0 10 20] >>"}));
  auto report = brenvik::inspect_document(file, std::nullopt);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->page_count, 1u);
  EXPECT_EQ(report->pages[0].height, 20);
}

TEST(InspectDocument, Refusals) {
  auto junk = brenvik::inspect_document(bytes("hello"), std::nullopt);
  ASSERT_FALSE(junk);
  EXPECT_EQ(brenvik::open_error_text(junk.error()),
            "the file is not a readable PDF: not a PDF file (no %PDF- header)");
  EXPECT_EQ(brenvik::open_error_text(brenvik::OpenError::password_required()),
            "the document is protected by a password");
  EXPECT_EQ(brenvik::open_error_text(brenvik::OpenError::wrong_password()),
            "the password is incorrect");
  EXPECT_EQ(
      brenvik::open_error_text(brenvik::OpenError::unsupported("encryption not supported: x")),
      "encryption not supported: x");
}

}  // namespace
