// varnosta-edit paste judged by outside tools: a page holding a line of
// text, an image and a filled path pasted from another file and from the
// same file (qpdf --check, pdftotext -bbox, pdfimages -list, mutool trace,
// pikepdf for the objects); a corpus page pasted onto a blank page beside
// qpdf --overlay (pdftoppm and compare); refusals that write nothing.
#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "extraction_agreement.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace varnosta::edit_text {
namespace {

using base_testing::run_command;
using base_testing::shell_quote;

// The directory comes from a macro set at build time, so the tests run the varnosta-edit of their
// own build and not one found on PATH.
std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }
std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

// /Length is taken from the data itself, so it stays right when a test edits its content. The
// newline before endstream isn't counted: the 12-byte image below gets /Length 12. Data may hold
// zero bytes, since it is measured and appended as a std::string.
std::string stream(const std::string& entries, const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

// Pastes all of page `src_page` of `src` onto `page` of `file`, moved by (dx, dy), and writes the
// result to `out`. Error output is merged into the result, because the refusal test looks for the
// tool's message there and the other tests print it when a run fails.
base_testing::CommandResult paste(const std::filesystem::path& src, int src_page, const std::filesystem::path& file,
                                  int page, double dx, double dy, const std::filesystem::path& out) {
  return run_command(fmt::format("{} paste {} {} {} {} {} {} {}", tool(), q(src), src_page, q(file), page, dx, dy, q(out)),
                     120, base_testing::ErrorOutput::merged);
}

// The red fill_path points of a page as mutool traces them, in page space
// (mutool's device space has y downwards from the page's top).
std::vector<std::pair<double, double>> red_path_points(const std::filesystem::path& file, int page, double height) {
  const auto r = run_command("mutool trace " + q(file) + " " + std::to_string(page), 60);
  std::vector<std::pair<double, double>> out;
  // Only pure red written as "1 0 0" matches, and the color must stand before the transform on the
  // same line. Fills in another color never set `inside`, so their points are passed over.
  const std::regex fill(R"re(<fill_path\b.*color="1 0 0".*transform="([-0-9.e ]+)")re");
  // Curves and path closings are not read; the square drawn with `re` yields just its four
  // corners.
  const std::regex point(R"re(<(?:moveto|lineto) x="([-0-9.e]+)" y="([-0-9.e]+)")re");
  std::istringstream lines(r.output);
  bool inside = false;
  // The transform of the last red fill found, kept because its points follow on later lines.
  double m[6] = {};
  for (std::string line; std::getline(lines, line);) {
    std::smatch s;
    if (std::regex_search(line, s, fill)) {
      std::istringstream numbers(s[1].str());
      for (double& x : m) numbers >> x;
      inside = true;
    } else if (inside && std::regex_search(line, s, point)) {
      const double x = std::stod(s[1]), y = std::stod(s[2]);
      // The six numbers are applied as a PDF matrix, then y is turned over with the page height.
      // With transform 1 0 0 -1 0 400 and height 400, the point (200, 100) gives device y 300 and
      // so comes back as (200, 100).
      out.emplace_back(m[0] * x + m[2] * y + m[4], height - (m[1] * x + m[3] * y + m[5]));
    } else if (line.find("</fill_path>") != std::string::npos) {
      inside = false;
    }
  }
  return out;
}

// Rows of pdfimages -list for one page: width and height.
std::vector<std::pair<int, int>> listed_images(const std::filesystem::path& file, int page) {
  const auto r = run_command(fmt::format("pdfimages -list -f {} -l {} {}", page, page, q(file)), 60);
  std::vector<std::pair<int, int>> out;
  std::istringstream lines(r.output);
  std::string line;
  // The first two lines are the column names and the rule under them, not images.
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int p = 0, num = 0, w = 0, h = 0;
    std::string type;
    // A row counts only when its first five columns can be read in this order; the sizes are the
    // image's own samples, not the size it is drawn at.
    if (words >> p >> num >> type >> w >> h) out.emplace_back(w, h);
  }
  return out;
}

// Python through pikepdf: the output's last line.
std::string pikepdf(const std::string& script, const std::filesystem::path& file) {
  // The script finds the opened file as `p`, with pikepdf and sys already imported. With error
  // output merged in, a Python traceback shows up in the failure message below.
  const auto r = run_command("/usr/bin/python3 -c " + shell_quote("import pikepdf, sys\np = pikepdf.open(sys.argv[1])\n" + script) +
                                 " " + q(file),
                             60, base_testing::ErrorOutput::merged);
  // EXPECT and not ASSERT, as a fatal assertion can't be used in a function that returns a value.
  // After a failure the caller still gets the last line printed, which then fails its own
  // comparison.
  EXPECT_EQ(r.status, 0) << r.output;
  std::string out = r.output;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // The trailing newlines are gone by now, so what follows the last remaining newline is the last
  // line. Output of "a warning\n1 1 []\n" gives "1 1 []", and output of one line is returned
  // whole.
  return out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
}

// Fonts and images are counted over all objects of the file, so a second copy shows even if no
// page uses it. pages[1] counts from zero and is page 2, the paste's target; the script therefore
// needs a file of two pages or more.
constexpr const char* count_objects =
    "fonts = sum(1 for o in p.objects if isinstance(o, pikepdf.Dictionary) and o.get('/Type') == '/Font')\n"
    "images = sum(1 for o in p.objects if isinstance(o, pikepdf.Stream) and o.get('/Subtype') == '/Image')\n"
    "x = p.pages[1].Resources.get('/XObject', {})\n"
    "print(fonts, images, sorted(k for k in x.keys() if k.startswith('/VNPaste')))";

// Page 1 of the source: a line, a 2 by 2 image and a red square; page 2 a
// line of its own.
std::string source_file() {
  // The bodies are objects 1 to 8 in this order, and the references rely on it: 5 and 8 are the
  // pages' contents, 6 the font both pages share, 7 the image. A body put in the middle shifts all
  // numbers after it. The image data is given its length, 12, because a string built from the bare
  // literal would end at the first zero byte.
  return pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 5 0 R "
       "/Resources << /Font << /F1 6 0 R >> /XObject << /Im 7 0 R >> >> >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 8 0 R /Resources << /Font << /F1 6 0 R >> >> >>",
       stream("", "BT /F1 14 Tf 40 300 Td (Pasted line of text) Tj ET q 60 0 0 40 40 150 cm /Im Do Q "
                  "1 0 0 rg 200 100 80 50 re f"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
              std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12)),
       stream("", "BT /F1 12 Tf 40 40 Td (Own words) Tj ET")});
}

TEST(PasteTool, TextImageAndPathLandAtTheOffsetFromAnotherFileAndTheSameFile) {
  for (const char* program : {"qpdf", "pdftotext", "pdfimages", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(program);
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const auto src = dir / "src.pdf";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any program reads it.
  std::ofstream(src, std::ios::binary) << source_file();
  // Another file with the same page 2: a copy of the source's bytes
  // renamed, so that everything is copied in and merged.
  const auto other = dir / "other.pdf";
  std::filesystem::copy_file(src, other);
  // The offsets differ in size and sign, so swapped axes or a turned sign can't pass. Both are
  // exact in binary, which leaves the tolerances below to the tools' rounding.
  constexpr double dx = 30.5, dy = -20.25;
  const auto words_before = pdftotext_words(src);
  ASSERT_EQ(words_before.size(), 2u);
  const auto path_before = red_path_points(src, 1, 400);
  // The square's four corners. Fixing the count here keeps the later comparison from passing on
  // two empty lists.
  ASSERT_EQ(path_before.size(), 4u);

  const auto from_other = dir / "from-other.pdf", from_same = dir / "from-same.pdf";
  auto r = paste(other, 1, src, 2, dx, dy, from_other);
  ASSERT_EQ(r.status, 0) << r.output;
  r = paste(src, 1, src, 2, dx, dy, from_same);
  ASSERT_EQ(r.status, 0) << r.output;
  for (const auto& out : {from_other, from_same}) {
    SCOPED_TRACE(out.filename().string());
    EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
    const auto words = pdftotext_words(out);
    // Still one entry for each of the two pages: the paste adds to page 2 and makes no page of its
    // own.
    ASSERT_EQ(words.size(), 2u);
    // Page 2: its own words where they were and the pasted line moved.
    ASSERT_EQ(words[1].size(), words_before[1].size() + words_before[0].size());
    // Looks for the word anywhere on the page, because the order of old and pasted words is not
    // part of the check. Text and all four edges must agree; a missing word is reported and the
    // others are still checked.
    const auto expect_word = [&](const BoxedWord& was, double ox, double oy) {
      const auto found = std::find_if(words[1].begin(), words[1].end(), [&](const BoxedWord& now) {
        return now.text == was.text && std::fabs(now.x0 - (was.x0 + ox)) <= 0.01 &&
               std::fabs(now.x1 - (was.x1 + ox)) <= 0.01 && std::fabs(now.y0 - (was.y0 + oy)) <= 0.01 &&
               std::fabs(now.y1 - (was.y1 + oy)) <= 0.01;
      });
      EXPECT_NE(found, words[1].end()) << was.text << " at " << was.x0 << " " << was.y0;
    };
    for (const BoxedWord& was : words_before[1]) expect_word(was, 0, 0);
    for (const BoxedWord& was : words_before[0]) expect_word(was, dx, dy);
    // The image's 2 by 2 samples, though it is drawn 60 by 40 points.
    EXPECT_EQ(listed_images(out, 2), (std::vector<std::pair<int, int>>{{2, 2}}));
    const auto path = red_path_points(out, 2, 400);
    ASSERT_EQ(path.size(), path_before.size());
    // Points are compared in drawing order: the corner at (200, 100) must now lie at (230.5,
    // 79.75).
    for (std::size_t i = 0; i < path.size(); ++i) {
      EXPECT_NEAR(path[i].first, path_before[i].first + dx, 0.01);
      EXPECT_NEAR(path[i].second, path_before[i].second + dy, 0.01);
    }
    // One font and one image in the file (copies merged, or none made);
    // no temporary name left.
    EXPECT_EQ(pikepdf(count_objects, out), "1 1 []");
  }
}

TEST(PasteTool, RefusalsWriteNothing) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const auto src = dir / "src.pdf";
  std::ofstream(src, std::ios::binary) << source_file();
  // 20,001 objects reached from page 1's resources.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
                                     "/Resources << /Properties << /Many 5 0 R >> >> >>",
                                     stream("", "0 0 10 10 re f")};
  // Object 5 is this array and its entries are objects 6 to 20005. The array and its 20,000
  // numbers make 20,001 objects, one more than the limit the message names.
  std::string array = "[";
  for (int i = 0; i < 20000; ++i) array += fmt::format("{} 0 R ", 6 + i);
  bodies.push_back(array + "]");
  for (int i = 0; i < 20000; ++i) bodies.push_back(std::to_string(i));
  const auto many = dir / "many.pdf";
  std::ofstream(many, std::ios::binary) << pdf_testing::make_pdf(bodies);
  const auto out = dir / "out.pdf";
  // Each row is the source file, dx and the message expected. The second row pastes from the valid
  // source, so only its offset can be the cause of the refusal.
  for (const auto& [from, dx, message] : std::vector<std::tuple<std::filesystem::path, double, std::string>>{
           {many, 0, "the copied objects can't be pasted: it uses more than 20000 objects or 256 MB of fonts, images "
                     "and other data; copy fewer objects at a time"},
           {src, 1e9, "the paste position is out of range"}}) {
    SCOPED_TRACE(message);
    const auto r = paste(from, 1, src, 2, dx, 0, out);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
    // Both rows name the same output path, so a file left by the first would also fail the second.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // The target must be unchanged as well, byte for byte; this relies on source_file() building the
  // same bytes at each call.
  std::ifstream in(src, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), source_file());
}

TEST(PasteTool, CorpusPageOnABlankPageRendersAsQpdfOverlay) {
  for (const char* program : {"qpdf", "pdftotext", "pdftoppm", "compare", "gs"}) TOLVANESK_REQUIRE_PROGRAM(program);
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const auto src = base_testing::corpus_dir() / "pypdf/001-trivial/minimal-document.pdf";
  TOLVANESK_REQUIRE(std::filesystem::exists(src), src << " is missing");
  if (::testing::Test::IsSkipped()) return;
  const auto sizes = run_command("pdfinfo " + q(src), 60).output;
  // The matches point into `sizes`, which therefore has to be a named string that lives as long as
  // `m`.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(sizes, m, std::regex(R"re(Page size:\s+([\d.]+) x ([\d.]+))re"))) << sizes;
  const auto blank = dir / "blank.pdf";
  // The page size is handed on as the digits pdfinfo printed, and a bare showpage leaves the page
  // empty.
  ASSERT_EQ(run_command(fmt::format("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS={} "
                                    "-dDEVICEHEIGHTPOINTS={} -dFIXEDMEDIA -o {} -c showpage",
                                    m[1].str(), m[2].str(), q(blank)),
                        120)
                .status,
            0);
  const auto reference = dir / "reference.pdf", at_origin = dir / "origin.pdf", moved = dir / "moved.pdf";
  ASSERT_EQ(run_command("qpdf " + q(blank) + " --overlay " + q(src) + " --repeat=1 -- " + q(reference), 120).status, 0);
  auto r = paste(src, 1, blank, 1, 0, 0, at_origin);
  ASSERT_EQ(r.status, 0) << r.output;
  // Only the paste at the origin can be compared with the overlay; this one serves to check how
  // far the words move.
  r = paste(src, 1, blank, 1, 72, -36, moved);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(at_origin), 60).status, 0);
  EXPECT_EQ(run_command("qpdf --check " + q(moved), 60).status, 0);
  for (const auto& [file, name] : {std::pair{reference, "ref"}, std::pair{at_origin, "ours"}}) {
    // With -singlefile the page number is left out of the name, so the images are ref.png and
    // ours.png.
    ASSERT_EQ(run_command("pdftoppm -q -r 72 -f 1 -l 1 -singlefile -png " + q(file) + " " + q(dir / name), 120).status, 0);
  }
  const std::string psnr =
      run_command("compare -metric PSNR " + q(dir / "ref.png") + " " + q(dir / "ours.png") + " null: 2>&1", 60).output;
  // Equal images give "inf". Output that is no number becomes 0 in atof and fails, so an error
  // from compare can't pass; its exit status isn't used, being nonzero for images that merely
  // differ.
  EXPECT_TRUE(psnr.starts_with("inf") || std::atof(psnr.c_str()) >= 50) << psnr;
  const auto text = [&](const std::filesystem::path& f) { return run_command("pdftotext -q " + q(f) + " -", 60).output; };
  EXPECT_EQ(text(at_origin), text(reference));
  EXPECT_EQ(text(at_origin), text(src));
  const auto words = pdftotext_words(at_origin), shifted = pdftotext_words(moved);
  ASSERT_EQ(words.size(), 1u);
  ASSERT_EQ(shifted.size(), 1u);
  ASSERT_EQ(words[0].size(), shifted[0].size());
  ASSERT_FALSE(words[0].empty());
  // Both files hold the same text, so words are paired by index and the text check catches a
  // changed order.
  for (std::size_t i = 0; i < words[0].size(); ++i) {
    EXPECT_EQ(shifted[0][i].text, words[0][i].text);
    EXPECT_NEAR(shifted[0][i].x0, words[0][i].x0 + 72, 0.01) << words[0][i].text;
    EXPECT_NEAR(shifted[0][i].x1, words[0][i].x1 + 72, 0.01) << words[0][i].text;
    EXPECT_NEAR(shifted[0][i].y0, words[0][i].y0 - 36, 0.01) << words[0][i].text;
  }
  const auto names = run_command(
      "/usr/bin/python3 -c " +
          shell_quote("import pikepdf, sys\np = pikepdf.open(sys.argv[1])\n"
                      "print(sorted(k for k in p.pages[0].Resources.get('/XObject', {}).keys() if k.startswith('/VNPaste')))") +
          " " + q(at_origin),
      60);
  // The raw output is compared here, so the newline that print adds belongs to the expected text.
  EXPECT_EQ(names.output, "[]\n");
}

}  // namespace
}  // namespace varnosta::edit_text
