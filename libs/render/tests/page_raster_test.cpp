// Page rasters of a session: the pages of one document share its loaded
// fonts with each other and with its text, and each page comes out as a
// session of its own draws it.
#include "text_support.hpp"

#include <gtest/gtest.h>

namespace varnosta::render {
namespace {

using render_text_testing::shared;

// Two pages that show text in the same two fonts, at other sizes and
// places, one of them with a colour and a rotation.
std::string two_pages() {
  const std::string first = "BT /F1 18 Tf 72 700 Td (Shared fonts, page one) Tj /F2 11 Tf 0 -40 Td (Courier) Tj ET";
  const std::string second =
      "BT 1 0 0 rg /F2 14 Tf 0.8 0.6 -0.6 0.8 200 300 Tm (Courier, turned) Tj /F1 9 Tf 0 -30 Td (small) Tj ET";
  const std::string resources =
      "/Resources << /Font << /F1 7 0 R /F2 8 0 R >> >> /MediaBox [0 0 612 792]";
  return pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R " + resources + " /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R " + resources + " /Contents 6 0 R >>",
      "<< /Length " + std::to_string(first.size()) + " >>\nstream\n" + first + "\nendstream",
      "<< /Length " + std::to_string(second.size()) + " >>\nstream\n" + second + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
  });
}

PageJob raster_of(std::uint64_t page, float scale) {
  PageJob job = text_job(page);
  job.text = 0;
  job.scale = scale;
  return job;
}

TEST(PageRasters, PagesAfterOthersAsFromAFreshSession) {
  const std::string file = two_pages();
  for (const float scale : {1.0F, 2.0F}) {
    ExtractionSession fresh_first(shared(file), {});
    ExtractionSession fresh_second(shared(file), {});
    const ExtractedPageResult alone_first = extract_page_text_on(fresh_first, raster_of(0, scale));
    const ExtractedPageResult alone_second = extract_page_text_on(fresh_second, raster_of(1, scale));
    ASSERT_FALSE(alone_first.error) << *alone_first.error;
    ASSERT_FALSE(alone_second.error) << *alone_second.error;
    // One session: the text first (which loads the fonts), then the second
    // page, then the first, then the second again at another scale and back.
    ExtractionSession session(shared(file), {});
    ASSERT_FALSE(extract_page_text_on(session, text_job(0)).error);
    const ExtractedPageResult second = extract_page_text_on(session, raster_of(1, scale));
    ASSERT_FALSE(extract_page_text_on(session, raster_of(1, scale * 1.5F)).error);
    const ExtractedPageResult first = extract_page_text_on(session, raster_of(0, scale));
    EXPECT_EQ(second.width, alone_second.width);
    EXPECT_EQ(first.width, alone_first.width);
    EXPECT_TRUE(first.pixels == alone_first.pixels) << "page 1 at scale " << scale;
    EXPECT_TRUE(second.pixels == alone_second.pixels) << "page 2 at scale " << scale;
    EXPECT_FALSE(first.pixels == second.pixels);
  }
}

}  // namespace
}  // namespace varnosta::render
