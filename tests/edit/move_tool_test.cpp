// varnosta-edit move-objects on a fixture of every placement the group move
// knows, judged by pdftotext -bbox (the words), mutool trace (the image
// transforms), qpdf --check and pdftoppm (a page that shares the moved
// page's content stream).
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "extraction_agreement.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace varnosta::edit_text {
namespace {

using base_testing::run_command;
using base_testing::shell_quote;

std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }
std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

// The length counts the data alone, not the newline before endstream: the one-byte image sample
// gives /Length 1. The extra entries go into the same dictionary.
std::string stream(const std::string& entries, const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

// The e and f of every fill_image transform mutool traces on page 1.
std::vector<std::pair<double, double>> image_origins(const std::filesystem::path& file) {
  // The images come back in the order they are painted, which lets the caller compare the lists of
  // two files index by index.
  const auto r = run_command("mutool trace " + q(file) + " 1", 60);
  std::vector<std::pair<double, double>> out;
  // The class allows the letter e for numbers with an exponent and the blanks between them. Each
  // element is expected on one line, since the text is searched line by line.
  const std::regex image(R"re(<fill_image\b.*transform="([-0-9.e ]+)")re");
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, image)) continue;
    std::istringstream numbers(m[1].str());
    double v[6] = {};
    for (double& x : v) numbers >> x;
    out.emplace_back(v[4], v[5]);
  }
  return out;
}

// The fixture has an added item, two paragraphs and three images, and all but the second paragraph
// are moved in one call. That paragraph is the control: its two words must stay where they were.
TEST(MoveTool, EveryKindMovesByTheOffsetAndNothingElse) {
  for (const char* program : {"pdftotext", "mutool", "qpdf"}) {
    TOLVANESK_REQUIRE(base_testing::have_program(program), program << " is not installed");
  }
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  // Artworks in operation order: a q cm Do Q, an image clipped by the
  // rectangle before its cm, a bare Do.
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Moved words) Tj ET BT /F1 12 Tf 72 600 Td (Still here) Tj ET "
      "q 100 0 0 50 72 400 cm /Im Do Q "
      "q 1 0 0 1 0 0 cm 200 200 50 50 re W n 50 0 0 50 200 200 cm /Im Do Q "
      "40 0 0 40 300 100 cm /Im Do";
  // The references inside the bodies count on their order: the first is object 1, the content
  // stream 4, the font 5 and the image 6. The image is a single grey sample that each cm stretches
  // to its size on the page.
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> /XObject << /Im 6 0 R >> >> >>",
      stream("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80")};
  const auto plain = dir / "plain.pdf";
  std::ofstream(plain, std::ios::binary) << pdf_testing::make_pdf(bodies);
  const auto in = dir / "in.pdf";
  // The boxed item is added by the tool itself, so the input to the move also holds an object of
  // kind 0 beside the page's own text and images.
  auto added = run_command(tool() + " add-text " + q(plain) + " 1 300 650 500 700 'Boxed item' " + q(in), 60,
                           base_testing::ErrorOutput::merged);
  ASSERT_EQ(added.status, 0) << added.output;
  const auto listing = run_command(tool() + " objects " + q(in) + " 1", 60, base_testing::ErrorOutput::merged);
  ASSERT_EQ(listing.status, 0) << listing.output;
  // The added item, two paragraphs, three images.
  EXPECT_EQ(std::count(listing.output.begin(), listing.output.end(), '\n'), 6) << listing.output;

  // The two offsets differ in size and sign, so swapped axes or a wrong sign would show. Both are
  // exact in binary, so nothing is lost when they are printed into the command.
  constexpr double dx = 15.5, dy = -20.25;
  const auto out = dir / "out.pdf";
  // Each key is kind:index. 0:0 is the added item, 1:0 the first paragraph and 2:0 to 2:2 the
  // images; 1:1, the line "Still here", is left out.
  auto moved = run_command(fmt::format("{} move-objects {} {} 1 {} {} 0:0 1:0 2:0 2:1 2:2", tool(), q(in), q(out), dx, dy),
                           60, base_testing::ErrorOutput::merged);
  ASSERT_EQ(moved.status, 0) << moved.output;
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);

  const auto before = pdftotext_words(in), after = pdftotext_words(out);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  // Six words: Moved, words, Still, here, Boxed and item.
  ASSERT_EQ(before[0].size(), 6u);
  ASSERT_EQ(after[0].size(), before[0].size());
  // Words are matched by text and box, not by position in the list, because moving them may change
  // the reading order. A moved word that began at x 72 must begin at 87.5. All four edges are
  // compared, so a change of size would fail as well. Here dy is added as it is, since these boxes
  // count y upwards like the page.
  for (const BoxedWord& w : before[0]) {
    const bool still = w.text == "Still" || w.text == "here";
    const double ox = still ? 0 : dx, oy = still ? 0 : dy;
    const auto found = std::find_if(after[0].begin(), after[0].end(), [&](const BoxedWord& a) {
      return a.text == w.text && std::fabs(a.x0 - (w.x0 + ox)) <= 0.01 && std::fabs(a.x1 - (w.x1 + ox)) <= 0.01 &&
             std::fabs(a.y0 - (w.y0 + oy)) <= 0.01 && std::fabs(a.y1 - (w.y1 + oy)) <= 0.01;
    });
    EXPECT_NE(found, after[0].end()) << w.text << " at " << w.x0 << " " << w.y0;
  }
  // mutool traces y downwards: the page offset (dx, dy) is (dx, -dy) there.
  const auto images_before = image_origins(in), images_after = image_origins(out);
  // Both sizes are asserted before the loop, which indexes the two lists together. The first
  // image's e goes from 72 to 87.5, and its f grows by 20.25 although the move is downwards on the
  // page.
  ASSERT_EQ(images_before.size(), 3u);
  ASSERT_EQ(images_after.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(images_after[i].first, images_before[i].first + dx, 0.001) << i;
    EXPECT_NEAR(images_after[i].second, images_before[i].second - dy, 0.001) << i;
  }

  // Refusals: exit 2 with the text, nothing written.
  const auto refused = dir / "refused.pdf";
  // The images end at 2:2, so 2:9 is past the end, and no object of kind 3 is listed. The last
  // case names a valid object twice. All three use one output path, so it must still be absent
  // after each.
  for (const auto& [keys, text] : std::vector<std::pair<std::string, std::string>>{
           {"2:9", "a selected object no longer exists; select the objects again"},
           {"3:0", "a selected object no longer exists; select the objects again"},
           {"1:0 1:0", "an object was selected more than once"}}) {
    auto r = run_command(fmt::format("{} move-objects {} {} 1 5 5 {}", tool(), q(in), q(refused), keys), 60,
                         base_testing::ErrorOutput::merged);
    EXPECT_EQ(r.status, 2) << keys;
    EXPECT_NE(r.output.find(text), std::string::npos) << keys << ": " << r.output;
    EXPECT_FALSE(std::filesystem::exists(refused)) << keys;
  }
}

// Pages 1 and 2 draw one content stream, so a move that rewrote the stream in place would shift
// both. The input and the result are rendered and compared page by page.
TEST(MoveTool, APageSharingTheContentStreamKeepsItsLook) {
  for (const char* program : {"pdftoppm", "cmp", "qpdf"}) {
    TOLVANESK_REQUIRE(base_testing::have_program(program), program << " is not installed");
  }
  const std::string file = std::string(TOLVANESK_SHARED_DIR) + "/corpus/pypdf/015-arabic/habibi-rotated.pdf";
  TOLVANESK_REQUIRE(std::filesystem::exists(file), file);
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const auto listing = run_command(tool() + " objects " + q(file) + " 1", 60, base_testing::ErrorOutput::merged);
  ASSERT_EQ(listing.status, 0) << listing.output;
  // The listing gives index before kind, while the key is kind:index, so the two groups are
  // swapped when the command is built. The first match is the first object listed.
  const std::regex key(R"re("index":(\d+),"kind":(\d+))re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(listing.output, m, key)) << listing.output;
  const auto out = dir / "out.pdf";
  auto moved = run_command(fmt::format("{} move-objects {} {} 1 10 -10 {}:{}", tool(), q(file), q(out), m[2].str(), m[1].str()),
                           60, base_testing::ErrorOutput::merged);
  ASSERT_EQ(moved.status, 0) << moved.output;
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  // The same resolution and page range are used for both files, so any difference in the pixels
  // comes from the edit. The first pair wraps the string in a path because all elements of the
  // list must have one type.
  for (const auto& [path, stem] : {std::pair{std::filesystem::path(file), dir / "a"}, std::pair{out, dir / "b"}}) {
    ASSERT_EQ(run_command(fmt::format("pdftoppm -r 50 -f 1 -l 2 {} {}", q(path), q(stem)), 120).status, 0);
  }
  // Page 1 changed, page 2 (which draws the same stream) did not.
  EXPECT_NE(run_command("cmp -s " + q(dir / "a-1.ppm") + " " + q(dir / "b-1.ppm")).status, 0);
  // cmp exits with 0 only when the files are equal byte for byte, so page 2 may not differ in a
  // single pixel.
  EXPECT_EQ(run_command("cmp -s " + q(dir / "a-2.ppm") + " " + q(dir / "b-2.ppm")).status, 0);
}

}  // namespace
}  // namespace varnosta::edit_text
