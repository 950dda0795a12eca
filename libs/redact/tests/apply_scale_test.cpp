// Applying marks costs the same for each marked page however many pages are
// marked: the driver lists the page tree once, not once per page.
#include "pdf/document.hpp"
#include "redact/apply.hpp"

#include <base_testing/cpu_time.hpp>
#include <pdf_testing/small_pdf.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// `pages` pages, each with a content stream of its own ("Ann Smith
// secret") and a mark over "Ann Smith"; the resources are the root's.
std::string marked_pages(int pages) {
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(4 + 3 * p) + " 0 R ";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
          " /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  const std::string data = "BT /F1 12 Tf 72 700 Td (Ann Smith secret) Tj ET";
  for (int p = 0; p < pages; ++p) {
    const int page = 4 + 3 * p;
    bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) + " 0 R /Annots [" +
                     std::to_string(page + 2) + " 0 R] >>");
    bodies.push_back("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    bodies.push_back(
        "<< /Type /Annot /Subtype /Redact /QuadPoints [70 712 128.5 712 70 695 128.5 695] "
        "/Rect [70 695 128.5 712] /IC [0 0 0] >>");
  }
  return pdf_testing::make_pdf(bodies);
}

TEST(HeavyApplyScale, WorkPerMarkedPageStaysFlat) {
  const auto seconds_per_page = [](int pages) {
    pdf::CosDocument document = pdf_testing::open_text(marked_pages(pages));
    const double start = base_testing::thread_cpu_seconds();
    auto report = redact::apply_redaction_marks(document, std::nullopt);
    const double spent = base_testing::thread_cpu_seconds() - start;
    EXPECT_TRUE(report) << (report ? "" : report.error().text());
    if (report) {
      EXPECT_EQ(report->placed_overlays.size(), static_cast<std::size_t>(pages));
    }
    return spent / pages;
  };
  const double small = seconds_per_page(100);
  const double large = seconds_per_page(800);
  EXPECT_LT(large, 3 * small) << "per page: " << small << " s at 100 marked pages, " << large << " s at 800";
}

}  // namespace
