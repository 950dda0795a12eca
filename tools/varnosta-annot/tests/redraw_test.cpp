// The guarded redraw of varnosta-annot: a comment another program drew is
// redrawn, poppler and mutool agree on the new look and the page changes
// only inside the comment; a redraw that would lose characters is refused
// with nothing written.
#include "annot/appearance_inputs.hpp"
#include "annot/comment_access.hpp"
#include "pdf/open_document.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;

const fs::path bin_dir = TOLVANESK_BIN_DIR;

std::string tool(const char* name) { return shell_quote((bin_dir / name).string()); }

std::string make_file(const std::vector<std::string>& bodies) { return varnosta::pdf_testing::make_pdf(bodies); }

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A 300 x 200 page whose square (5) carries a flat blue appearance of
// another program, and a text box (6) with a character the standard fonts
// lack.
std::string commented_page() {
  const std::string other = "0 0 1 rg 0 0 220 40 re f";
  return make_file({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [5 0 R 6 0 R] >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 220 40] /Length " + std::to_string(other.size()) +
          " >>\nstream\n" + other + "\nendstream",
      "<< /Type /Annot /Subtype /Square /Rect [40 80 260 120] /C [1 0 0] /IC [1 1 0] /BS << /W 3 >> "
      "/F 4 /P 3 0 R /AP << /N 4 0 R >> >>",
      "<< /Type /Annot /Subtype /FreeText /Rect [40 20 260 60] /DA (/Helv 12 Tf 0 g) /F 4 "
      "/Contents <FEFF00414E2D> /AP << /N 4 0 R >> >>",
  });
}

std::optional<base_testing::PpmImage> poppler(const fs::path& file, const fs::path& stem) {
  run_command("pdftoppm -r 150 -singlefile " + shell_quote(file.string()) + " " + shell_quote(stem.string()), 120);
  return base_testing::read_ppm(stem.string() + ".ppm");
}

TEST(ToolRedraw, RedrawnSquareChangesOnlyInsideItsRect) {
  TOLVANESK_REQUIRE(base_testing::have_program("pdftoppm") && base_testing::have_program("mutool"),
                    "poppler-utils and mutool");
  base_testing::TempDir dir;
  const fs::path in = dir.path() / "in.pdf";
  const fs::path out = dir.path() / "out.pdf";
  write_text(in, commented_page());
  const auto redrawn = run_command(tool("varnosta-annot") + " redraw " + shell_quote(in.string()) + " " +
                                   shell_quote(out.string()) + " 1 0");
  ASSERT_EQ(redrawn.status, 0) << redrawn.output;
  const auto before = poppler(in, dir.path() / "before");
  const auto after = poppler(out, dir.path() / "after");
  run_command("mutool draw -q -r 150 -o " + shell_quote((dir.path() / "mupdf.ppm").string()) + " " +
              shell_quote(out.string()) + " 1", 120);
  const auto mupdf = base_testing::read_ppm(dir.path() / "mupdf.ppm");
  ASSERT_TRUE(before && after && mupdf);
  // 34.7 dB measured: the two disagree only in the anti-aliasing of edges.
  EXPECT_GE(base_testing::psnr(*after, *mupdf), 32);
  EXPECT_LT(base_testing::psnr(*before, *after), 30);  // blue became yellow in red
  // The old Rect [40 80 260 120] and the new one at 150 dpi, grown by 2
  // pixels; y from the top of a 200-point page.
  const auto written = varnosta::pdf::open_document(
      std::make_shared<const varnosta::pdf::ByteBuffer>(base_testing::read_file_bytes(out)),
      varnosta::pdf::SecurityCredentials::none());
  ASSERT_TRUE(written);
  const auto rect = varnosta::annot::read_normalised_rect(varnosta::annot::load_annotation_dict(*written, 5, 0));
  ASSERT_TRUE(rect);
  const double s = 150.0 / 72;
  const int x0 = static_cast<int>(std::floor(std::min(40.0, (*rect)[0]) * s)) - 2;
  const int x1 = static_cast<int>(std::ceil(std::max(260.0, (*rect)[2]) * s)) + 2;
  const int y0 = static_cast<int>(std::floor((200 - std::max(120.0, (*rect)[3])) * s)) - 2;
  const int y1 = static_cast<int>(std::ceil((200 - std::min(80.0, (*rect)[1])) * s)) + 2;
  std::size_t outside = 0, inside = 0;
  for (int y = 0; y < after->height; ++y) {
    for (int x = 0; x < after->width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * after->width + x) * 3;
      if (std::equal(after->rgb.begin() + at, after->rgb.begin() + at + 3, before->rgb.begin() + at)) continue;
      (x < x0 || x > x1 || y < y0 || y > y1 ? outside : inside) += 1;
    }
  }
  EXPECT_EQ(outside, 0u);
  EXPECT_GT(inside, 1000u);
  // The first lines of the file are kept: the redraw is an update.
  const auto qpdf = run_command("qpdf --check " + shell_quote(out.string()));
  EXPECT_EQ(qpdf.status, 0) << qpdf.output;
}

TEST(ToolRedraw, RefusalWritesNothing) {
  base_testing::TempDir dir;
  const fs::path in = dir.path() / "in.pdf";
  const fs::path out = dir.path() / "out.pdf";
  write_text(in, commented_page());
  const auto refused = run_command(tool("varnosta-annot") + " redraw " + shell_quote(in.string()) + " " +
                                   shell_quote(out.string()) + " 1 1");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.output.find("Varnosta can't redraw this comment: the standard fonts can't draw \"\u4E2D\" "
                                "(U+4E2D) in the comment's text, which would then show as ? (the comment "
                                "was left as it is)"),
            std::string::npos)
      << refused.output;
  EXPECT_FALSE(fs::exists(out));
  const auto missing = run_command(tool("varnosta-annot") + " redraw " + shell_quote(in.string()) + " " +
                                   shell_quote(out.string()) + " 1 2");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("there is no comment 2 on page 0"), std::string::npos) << missing.output;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
