// Styled rewrites through varnosta-edit rewrite --request, judged by qpdf,
// pdftotext, pdffonts, pdftoppm and mutool trace.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "rewrite_judge.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <array>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

using rewrite_judge::tool;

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

// Text-wide settings in the styled writer: every alignment and a size with
// a line spacing write a page that reads back with the new text.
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
  // A range without formatting sends each through the styled writer.
  const std::string styled_road = R"("ranges":[{"start":0,"end":1}],)";
  int n = 0;
  for (const char* request : requests) {
    const auto out = dir / ("out" + std::to_string(n++) + ".pdf");
    const auto ran = run_command(tool() + " rewrite " + shell_quote(in.string()) + " 1 1 " +
                                 shell_quote("Good morning to the brave new world") + " " + shell_quote(out.string()) +
                                 " --request " + shell_quote("{" + styled_road + (request + 1)));
    ASSERT_EQ(ran.status, 0) << request << ": " << ran.output;
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()) + " >/dev/null").status, 0) << request;
    std::string words = run_command("pdftotext -raw " + shell_quote(out.string()) + " -").output;
    words = std::regex_replace(words, std::regex("[\\s\\f]+"), " ");
    EXPECT_EQ(words, "Good morning to the brave new world ") << request;
  }
}


// The box of the first word of a page that pdftotext -bbox reads as `word`
// (x0, y0 from the top, x1, y1), the first or a later occurrence.
std::optional<std::array<double, 4>> word_box(const std::filesystem::path& file, const std::string& word,
                                             std::size_t occurrence = 0) {
  const auto located = run_command("pdftotext -bbox " + shell_quote(file.string()) + " -").output;
  const std::regex pattern(R"re(xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">)re" + word + "<");
  std::size_t seen = 0;
  for (auto it = std::sregex_iterator(located.begin(), located.end(), pattern); it != std::sregex_iterator(); ++it) {
    if (seen++ != occurrence) continue;
    const std::smatch& m = *it;
    return std::array<double, 4>{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
  }
  return std::nullopt;
}

// Styled edits of LibreOffice paragraphs in DejaVu Sans and Liberation
// Serif, each judged as a plain rewrite is (qpdf, the new box's text, the
// page's characters, no pixel changed outside both boxes, the fonts added).
TEST(StyledRewriteTool, LibreOfficePages) {
  REWRITE_REQUIRE_JUDGES();
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const base_testing::TempDir dir("styled-rewrite-soffice");
  // "quick" 4..9, "brown" 10..15, "fox" or "cat" 16..19 in both.
  const std::string texts[] = {"The quick brown fox jumps over the lazy dog near the river bank.",
                               "The quick brown cat sleeps under the warm sun by the old house."};
  ASSERT_TRUE(rewrite_judge::libreoffice_page(dir.path(), {{"DejaVu Sans", texts[0]}, {"Liberation Serif", texts[1]}}));
  const auto page = dir / "page.pdf";
  const auto listed = rewrite_judge::paragraphs(page, 1);
  ASSERT_EQ(listed.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string family = i == 0 ? "0" : "1";
    const std::string bold_font = i == 0 ? "Helvetica-Bold" : "Times-Bold";
    const std::string& text = texts[i];
    std::string lines = text;
    lines[19] = '\n';
    lines[text.rfind(' ', 40)] = '\n';
    struct Edit {
      std::string name, text, request;
    };
    const std::vector<Edit> edits = {
        {"ranges", text,
         R"({"ranges":[{"start":4,"end":9,"font_choice":{"bold":true,"italic":false,"family":)" + family +
             R"(}},{"start":10,"end":15,"fill_color":[1,0,0]},{"start":16,"end":19,"underline":true}]})"},
        {"font size", text, R"({"ranges":[{"start":0,"end":1}],"font_size":14})"},
        {"line spacing", text, R"({"ranges":[{"start":0,"end":1}],"line_spacing":2,"font_size":12})"},
        {"left", text, R"({"ranges":[{"start":0,"end":1}],"alignment":0})"},
        {"centred", "Centred words here", R"({"ranges":[{"start":0,"end":1}],"alignment":1,"width":400})"},
        {"right", text, R"({"ranges":[{"start":0,"end":1}],"alignment":2})"},
        {"justified", text, R"({"ranges":[{"start":0,"end":1}],"alignment":3,"width":200})"},
        {"character spacing", text, R"({"ranges":[{"start":0,"end":1}],"char_spacing":0.5})"},
        {"horizontal scale", text, R"({"ranges":[{"start":0,"end":1}],"horizontal_scale":90})"},
        {"line feeds", lines, R"({"ranges":[{"start":0,"end":1}],"alignment":0})"},
    };
    for (std::size_t e = 0; e < edits.size(); ++e) {
      const Edit& edit = edits[e];
      const std::string what = std::to_string(i) + " " + edit.name;
      const auto out = dir / ("out-" + std::to_string(i) + "-" + std::to_string(e) + ".pdf");
      const rewrite_judge::Judged j = rewrite_judge::rewrite_and_judge(page, 1, i, edit.text, out, edit.request);
      rewrite_judge::expect_good(j, what, {bold_font, "Helvetica", "Times-Roman"});
      if (j.status != 0) continue;
      if (edit.name == "ranges") {
        const std::string fonts = run_command("pdffonts " + shell_quote(out.string())).output;
        EXPECT_NE(fonts.find(bold_font), std::string::npos) << what << "\n" << fonts;
        const auto brown = word_box(out, "brown", i);
        ASSERT_TRUE(brown) << what;
        const int x0 = static_cast<int>((*brown)[0]), y0 = static_cast<int>((*brown)[1]);
        const int w = static_cast<int>((*brown)[2]) - x0, h = static_cast<int>((*brown)[3]) - y0;
        const double red = channel_mean(out, x0, y0, w, h, 1, dir / "g");
        const double green = channel_mean(out, x0, y0, w, h, 0, dir / "r");
        EXPECT_GT(red, 2 * green) << what;
        const std::string trace = run_command("mutool trace " + shell_quote(out.string()) + " 1").output;
        EXPECT_TRUE(std::regex_search(trace, std::regex(R"(<stroke_path linewidth="0?\.72")"))) << what;
      }
      if (edit.name == "centred") {
        // The row sits in the middle of the 400 pt column.
        const double middle = listed[i]["box"][0].get<double>() + 200;
        const auto first = word_box(out, "Centred"), last = word_box(out, "here");
        ASSERT_TRUE(first && last) << what;
        EXPECT_NEAR(((*first)[0] + (*last)[2]) / 2, middle, 0.5) << what;
      }
    }
  }
}

}  // namespace
