// Poppler, MuPDF and our renderer draw one page at 72 dpi; blurred, each
// pair must agree at 30 dB or more, where text shifted by 3 pixels gives
// about 21. Shared by the tool tests that write form pages.
#pragma once

#include <base_testing/run_command.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace xfa_tool_testing {

// Draws one page of a PDF with pdftoppm, mutool and tovrin-render, blurs the three pictures with
// convert and compares them pair by pair through tovrin-render's psnr command. The unblurred
// pictures stay in dir as pp, mu and ours plus the page number and .ppm, where callers can read
// them afterwards. A fatal assertion ends only this helper, so the calling test goes on.
inline void renderers_agree(const std::filesystem::path& pdf, int page, const std::filesystem::path& dir) {
  using base_testing::shell_quote;
  const auto run = [](const std::string& command, int seconds = 60) {
    return base_testing::run_command(command, seconds, base_testing::ErrorOutput::merged);
  };
  const std::string render_tool = std::string(TOLVANESK_BIN_DIR) + "/tovrin-render";
  const std::string n = std::to_string(page);
  // pdftoppm adds .ppm to the name it is given, so pp has no ending here while the other two do.
  const std::string pp = (dir / ("pp" + n)).string(), mu = (dir / ("mu" + n + ".ppm")).string(),
                    ours = (dir / ("ours" + n + ".ppm")).string();
  ASSERT_EQ(run("pdftoppm -r 72 -singlefile -f " + n + " -l " + n + " " + shell_quote(pdf.string()) + " " +
                shell_quote(pp)).status, 0);
  ASSERT_EQ(run("mutool draw -q -r 72 -o " + shell_quote(mu) + " " + shell_quote(pdf.string()) + " " + n).status, 0);
  const auto drawn = run(shell_quote(render_tool) + " page " + shell_quote(pdf.string()) + " " + n + " --dpi 72 -o " +
                         shell_quote(ours), 120);
  ASSERT_EQ(drawn.status, 0) << drawn.output;
  const std::string files[] = {pp + ".ppm", mu, ours};
  for (const std::string& f : files) {
    ASSERT_EQ(run("convert " + shell_quote(f) + " -gaussian-blur 0x2 " + shell_quote(f + ".blur.ppm")).status, 0);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    // Starting at i + 1 gives the pairs 0-1, 0-2 and 1-2, none of them twice.
    for (std::size_t j = i + 1; j < 3; ++j) {
      const auto psnr = run(shell_quote(render_tool) + " psnr " + shell_quote(files[i] + ".blur.ppm") + " " +
                            shell_quote(files[j] + ".blur.ppm"));
      ASSERT_EQ(psnr.status, 0) << psnr.output;
      // A result of inf, from two equal pictures, counts as 1000 and clears the bar.
      const double db = psnr.output.starts_with("inf") ? 1000 : std::stod(psnr.output);
      EXPECT_GE(db, 30) << "page " << page << ": " << files[i] << " against " << files[j];
    }
  }
}

}  // namespace xfa_tool_testing
