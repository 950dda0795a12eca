// Styled rewrites through varnosta-edit rewrite --request, judged by qpdf,
// pdftotext, pdffonts, pdftoppm and mutool trace.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

std::string tool() {
  std::string path = TOLVANESK_BIN_DIR;
  path += "/varnosta-edit";
  return path;
}

// "Hello brave" over "new world" in Helvetica 12 at 72 700.
void write_page(const std::filesystem::path& file) {
  const std::string content = "BT /F1 12 Tf 72 700 Td (Hello brave) Tj 0 -14 Td (new world) Tj ET";
  std::ofstream(file, std::ios::binary) << varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  });
}

// The mean of one channel (0 red, 1 green) over a box of page 1 at 72 dpi.
double channel_mean(const std::filesystem::path& file, int x, int y, int w, int h, int channel,
                    const std::filesystem::path& stem) {
  const auto drawn = run_command("pdftoppm -r 72 -singlefile -x " + std::to_string(x) + " -y " + std::to_string(y) +
                                 " -W " + std::to_string(w) + " -H " + std::to_string(h) + " " +
                                 shell_quote(file.string()) + " " + shell_quote(stem.string()));
  if (drawn.status != 0) return -1;
  std::ifstream in(stem.string() + ".ppm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, top = 0;
  in >> magic >> width >> height >> top;
  in.get();
  double sum = 0;
  for (int i = 0; i < width * height; ++i) {
    const int rgb[3] = {in.get(), in.get(), in.get()};
    sum += 255 - rgb[channel];  // ink, not paper
  }
  return magic == "P6" && in && width * height > 0 ? sum / (width * height) : -1;
}

// A bold word, a red word and an underlined word: each range lands in the
// written page as its own font, colour and stroke.
TEST(StyledRewriteTool, BoldRedAndUnderlinedWords) {
  for (const char* program : {"qpdf", "pdftotext", "pdffonts", "pdftoppm", "mutool"}) {
    TOLVANESK_REQUIRE_PROGRAM(program);
  }
  const base_testing::TempDir dir("styled-rewrite");
  const auto in = dir / "in.pdf", out = dir / "out.pdf";
  write_page(in);
  // The paragraph's text is "Hello brave\nnew world".
  const std::string request =
      R"({"ranges":[{"start":6,"end":11,"font_choice":{"bold":true,"family":0,"italic":false}},)"
      R"({"start":12,"end":15,"fill_color":[1,0,0]},{"start":16,"end":21,"underline":true}]})";
  const auto ran = run_command(tool() + " rewrite " + shell_quote(in.string()) + " 1 1 " +
                               shell_quote("Hello brave new world") + " " + shell_quote(out.string()) +
                               " --request " + shell_quote(request));
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()) + " >/dev/null").status, 0);
  std::string words = run_command("pdftotext -raw " + shell_quote(out.string()) + " -").output;
  words = std::regex_replace(words, std::regex("[\\s\\f]+"), " ");
  EXPECT_EQ(words, "Hello brave new world ");
  const std::string listed = run_command("pdffonts " + shell_quote(out.string())).output;
  EXPECT_NE(listed.find("Helvetica-Bold"), std::string::npos) << listed;

  // "new" is red: at least twice as much red ink as green over its word.
  // Its row is the paragraph's second, 14 pt below the first (y 686 from
  // the bottom: 92 to 106 from the top).
  const auto located = run_command("pdftotext -bbox " + shell_quote(out.string()) + " -").output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(located, m,
                                std::regex(R"re(xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">new<)re")))
      << located;
  const int x0 = static_cast<int>(std::stod(m[1])), y0 = static_cast<int>(std::stod(m[2]));
  const int w = static_cast<int>(std::stod(m[3])) - x0, h = static_cast<int>(std::stod(m[4])) - y0;
  const double red = channel_mean(out, x0, y0, w, h, 1, dir / "green");
  const double green_ink = channel_mean(out, x0, y0, w, h, 0, dir / "red");
  // Red ink takes green and blue off the paper, not red.
  EXPECT_GT(red, 2 * green_ink) << red << " " << green_ink;

  // The underline: a stroke of 0.06 × 12 under "world".
  const std::string trace = run_command("mutool trace " + shell_quote(out.string()) + " 1").output;
  EXPECT_TRUE(std::regex_search(trace, std::regex(R"(<stroke_path linewidth="0?\.72")"))) << trace.substr(0, 2000);

  // The input left as it was.
  const auto again = run_command("pdftotext -raw " + shell_quote(in.string()) + " -").output;
  EXPECT_NE(again.find("Hello brave"), std::string::npos);
}

// Text-wide settings: every alignment and a size with a line spacing write
// a page that reads back with the new text.
TEST(StyledRewriteTool, TextWideSettings) {
  for (const char* program : {"qpdf", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(program);
  const base_testing::TempDir dir("styled-rewrite-wide");
  const auto in = dir / "in.pdf";
  write_page(in);
  const char* requests[] = {
      R"({"alignment":0,"fill_color":[0,0,1]})", R"({"alignment":1,"width":300})",
      R"({"alignment":2,"width":300})",          R"({"alignment":3,"width":60})",
      R"({"font_size":20,"line_spacing":2})",    R"({"char_spacing":1,"horizontal_scale":80})",
  };
  int n = 0;
  for (const char* request : requests) {
    const auto out = dir / ("out" + std::to_string(n++) + ".pdf");
    const auto ran = run_command(tool() + " rewrite " + shell_quote(in.string()) + " 1 1 " +
                                 shell_quote("Good morning to the brave new world") + " " + shell_quote(out.string()) +
                                 " --request " + shell_quote(request));
    ASSERT_EQ(ran.status, 0) << request << ": " << ran.output;
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()) + " >/dev/null").status, 0) << request;
    std::string words = run_command("pdftotext -raw " + shell_quote(out.string()) + " -").output;
    words = std::regex_replace(words, std::regex("[\\s\\f]+"), " ");
    EXPECT_EQ(words, "Good morning to the brave new world ") << request;
  }
}

}  // namespace
