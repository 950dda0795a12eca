// varnosta-edit printer-marks on qpdf's boxes.pdf and on a Ghostscript
// blank page, judged by pdfinfo -box, Ghostscript's inkcov and pdftotext.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;
using Box = std::array<double, 4>;

std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }
std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

// Page number and box name to the box, as pdfinfo -box prints them.
std::map<std::pair<int, std::string>, Box> page_boxes(const std::filesystem::path& file) {
  std::map<std::pair<int, std::string>, Box> out;
  // Giving a page range makes pdfinfo put the page number on each box line, which the pattern
  // below needs. A last page beyond the end is cut to the page count.
  const std::string text = run_command("pdfinfo -box -f 1 -l 999 " + q(file), 60).output;
  const std::regex row(R"(Page\s+(\d+)\s+(MediaBox|CropBox|BleedBox|TrimBox|ArtBox):\s+([-0-9.]+)\s+([-0-9.]+)\s+([-0-9.]+)\s+([-0-9.]+))");
  // The iterator points into `text`, so the string must outlive the loop.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it) {
    out[{std::stoi((*it)[1]), (*it)[2]}] = {std::stod((*it)[3]), std::stod((*it)[4]), std::stod((*it)[5]), std::stod((*it)[6])};
  }
  return out;
}

// The expected boxes are worked out from the input's own boxes and compared with the output's,
// page by page. There are three cases: the marks fit in the crop box, fit only in the media box,
// or fit in neither.
TEST(PrinterMarksTool, BoxesMadeRoomForCropAndBleedMarks) {
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string in = std::string(TOLVANESK_SHARED_DIR) + "/corpus/qpdf/qpdf/qtest/qpdf/boxes.pdf";
  TOLVANESK_REQUIRE(std::filesystem::exists(in), in);
  const base_testing::TempDir dir;
  const auto r = run_command(tool() + " printer-marks " + shell_quote(in) + " " + q(dir / "out.pdf") +
                                 " --crop --bleed --registration --room 0",
                             120, base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(dir / "out.pdf") + " >/dev/null 2>&1").status, 0);
  const auto before = page_boxes(in);
  const auto after = page_boxes(dir / "out.pdf");
  int pages = 0;
  for (const auto& [key, media] : before) {
    // The map holds a row for each box; taking the MediaBox rows alone visits each page once.
    if (key.second != "MediaBox") continue;
    const int page = key.first;
    ++pages;
    SCOPED_TRACE(fmt::format("page {}", page));
    const Box crop = before.at({page, "CropBox"});
    const Box bleed = before.at({page, "BleedBox"});
    const Box trim = before.at({page, "TrimBox"});
    // Crop and bleed marks need 24 points, the bleed's distance from the
    // trim box added where it lies outside it.
    const std::array<double, 4> margin{std::max(24.0, trim[0] - bleed[0] + 24), std::max(24.0, trim[1] - bleed[1] + 24),
                                       std::max(24.0, bleed[2] - trim[2] + 24), std::max(24.0, bleed[3] - trim[3] + 24)};
    // With trim 100 100 500 700 and bleed 90 100 510 700 the margins are 34, 24, 34 and 24, so the
    // marks need 66 76 534 724.
    const Box required{trim[0] - margin[0], trim[1] - margin[1], trim[2] + margin[2], trim[3] + margin[3]};
    // Edges that coincide count as inside, so a box that just holds the marks is not expected to
    // grow.
    const auto inside = [](const Box& a, const Box& b) { return a[0] >= b[0] && a[1] >= b[1] && a[2] <= b[2] && a[3] <= b[3]; };
    Box want_media = media;
    Box want_crop = crop;
    if (!inside(required, crop)) {
      if (!inside(required, media)) {
        // Each edge moves outwards only as far as needed: a left edge needed at -4 moves a media
        // box from 0 to -4, while edges already far enough out stay. The crop box is then the
        // whole media box.
        want_media = {std::min(media[0], required[0]), std::min(media[1], required[1]), std::max(media[2], required[2]),
                      std::max(media[3], required[3])};
        want_crop = want_media;
      } else {
        // The crop box grows to take in the marks and is held within the media box, which stays as
        // it was. A crop of 100 100 500 700 with 66 76 534 724 needed becomes 66 76 534 724 on a
        // 612 by 792 page.
        want_crop = {std::max(std::min(crop[0], required[0]), media[0]), std::max(std::min(crop[1], required[1]), media[1]),
                     std::min(std::max(crop[2], required[2]), media[2]), std::min(std::max(crop[3], required[3]), media[3])};
      }
    }
    const auto near = [](const Box& a, const Box& b) {
      for (std::size_t i = 0; i < 4; ++i) {
        // pdfinfo prints rounded numbers, so exact equality would be too strict.
        if (std::abs(a[i] - b[i]) > 0.01) return false;
      }
      return true;
    };
    EXPECT_TRUE(near(after.at({page, "MediaBox"}), want_media));
    EXPECT_TRUE(near(after.at({page, "CropBox"}), want_crop));
    // These boxes describe the finished page, and making room for marks must not move them.
    for (const char* kept : {"BleedBox", "TrimBox", "ArtBox"}) {
      EXPECT_TRUE(near(after.at({page, kept}), before.at({page, kept}))) << kept;
    }
  }
  // Without this count the test would pass if no box line had been read.
  EXPECT_EQ(pages, 8);
}

TEST(PrinterMarksTool, CropMarksPrintOnEveryInkAndTheInformationLineReads) {
  TOLVANESK_REQUIRE_PROGRAM("gs");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const base_testing::TempDir dir;
  ASSERT_EQ(run_command("gs -q -o " + q(dir / "blank.pdf") + " -sDEVICE=pdfwrite -c showpage").status, 0);
  const auto r = run_command(tool() + " printer-marks " + q(dir / "blank.pdf") + " " + q(dir / "crop.pdf") +
                                 " --crop --room 0",
                             120, base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  // The blank page has no space around its trim box, so it must be reported as enlarged.
  EXPECT_EQ(r.output, "{\"enlarged\":[1]}\n");
  const std::string inks = run_command("gs -q -o - -sDEVICE=inkcov " + q(dir / "crop.pdf")).output;
  std::istringstream row(inks);
  // Starts at zero, so inkcov output that can't be read fails the check that some ink is present.
  std::array<double, 4> cmyk{};
  row >> cmyk[0] >> cmyk[1] >> cmyk[2] >> cmyk[3];
  EXPECT_GT(cmyk[0], 0) << inks;
  // The page was blank, so its ink comes from the marks alone. Marks drawn in all four inks cover
  // the same area in each, hence the exact comparison.
  for (double ink : cmyk) EXPECT_EQ(ink, cmyk[0]) << inks;

  const auto info = run_command(tool() + " printer-marks " + q(dir / "blank.pdf") + " " + q(dir / "info.pdf") +
                                    " --info '' '' --room 0",
                                120, base_testing::ErrorOutput::merged);
  ASSERT_EQ(info.status, 0) << info.output;
  // The page has no text of its own, so "1 of 1" can only come from the information line.
  EXPECT_NE(run_command("pdftotext -q " + q(dir / "info.pdf") + " -").output.find("1 of 1"), std::string::npos);
  // A refusal leaves no file.
  const auto refused = run_command(tool() + " printer-marks " + q(dir / "blank.pdf") + " " + q(dir / "none.pdf"), 60,
                                   base_testing::ErrorOutput::merged);
  // This run names no kind of mark. The exit status and the whole message are fixed here, so a
  // change to either in the tool must be made here too.
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.output, "choose at least one kind of mark\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "none.pdf"));
}

}  // namespace
