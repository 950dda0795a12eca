// varnosta-edit fix-hairlines on a file python3-pikepdf writes: page and
// form strokes, a form drawn at two scales, a form a page not chosen draws
// too, a Type 3 glyph and a tiling pattern; judged by mutool trace's stroke
// widths, pdftoppm's render of the page not chosen and qpdf --check.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }
std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }

// Binary mode, as the callers compare rendered images byte for byte.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Per page, the width each stroke prints at: mutool trace's linewidth
// times the scale of its transform.
std::vector<std::vector<double>> printed_widths(const std::filesystem::path& file) {
  const auto trace = run_command("mutool trace " + q(file), 60, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(trace.status, 0);
  std::vector<std::vector<double>> pages;
  // Matches either the start of a page or a stroke, in the order of the trace. Only a stroke fills
  // the groups, which is how the loop tells the two apart.
  const std::regex item(R"re(<page number|<stroke_path linewidth="([^"]+)"[^>]* transform="([^"]+)")re");
  for (auto it = std::sregex_iterator(trace.output.begin(), trace.output.end(), item); it != std::sregex_iterator();
       ++it) {
    if (!(*it)[1].matched) {
      // A page gets its entry before any stroke is seen, so a page without strokes still counts
      // and the indices stay in step with the page order.
      pages.emplace_back();
      continue;
    }
    // The transform's six numbers a b c d e f. The root of |ad - bc| is its scale: Fm's 0.3 line
    // drawn at half size has |0.5 * 0.5| = 0.25, a scale of 0.5, and prints at 0.15.
    double m[6];
    std::istringstream numbers((*it)[2].str());
    for (double& v : m) numbers >> v;
    if (!pages.empty()) pages.back().push_back(std::stod((*it)[1].str()) * std::sqrt(std::abs(m[0] * m[3] - m[1] * m[2])));
  }
  return pages;
}

TEST(HairlinesTool, ThinStrokesPrintAtTheWidthAndNothingElseChanges) {
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  // Ends the test here if a requirement above marked it as skipped, before any of those programs
  // is run.
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  std::ofstream(dir / "make.py") << R"(
import pikepdf
from pikepdf import Name, Dictionary, Array
pdf = pikepdf.new()
def stream(data, **keys):
    s = pdf.make_stream(data)
    for k, v in keys.items(): s[Name('/' + k)] = v
    return s
def form(data, **keys):
    return stream(data, Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 100, 100]), **keys)
fm = form(b"0.3 w 0 0 m 50 50 l S 3 w 0 10 m 50 60 l S")
sh = form(b"0.1 w 0 0 m 10 10 l S")
glyph = stream(b"1000 0 d0 20 w 0 0 m 1000 1000 l S")
t3 = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type3, FontMatrix=Array([0.001, 0, 0, 0.001, 0, 0]),
    FontBBox=Array([0, 0, 1000, 1000]), CharProcs=Dictionary(a=glyph),
    Encoding=Dictionary(Type=Name.Encoding, Differences=Array([97, Name.a])), FirstChar=97, LastChar=97,
    Widths=Array([1000])))
tile = stream(b"0.1 w 0 0 m 10 10 l S", PatternType=1, PaintType=1, TilingType=1, BBox=Array([0, 0, 10, 10]),
    XStep=10, YStep=10, Matrix=Array([2, 0, 0, 2, 0, 0]), Resources=Dictionary())
one = pdf.add_blank_page(page_size=(200, 200))
one.Resources = Dictionary(XObject=Dictionary(Fm=fm, Sh=sh), Font=Dictionary(T3=t3), Pattern=Dictionary(P1=tile))
one.Contents = stream(b"0.2 w 10 10 m 190 10 l S 0 w 10 20 m 190 20 l S 2 w 10 30 m 190 30 l S "
    b"q 1 0 0 1 20 40 cm /Fm Do Q q 0.5 0 0 0.5 100 40 cm /Fm Do Q q 1 0 0 1 150 150 cm /Sh Do Q "
    b"BT /T3 10 Tf 10 150 Td (a) Tj ET /Pattern cs /P1 scn 100 100 50 50 re f")
two = pdf.add_blank_page(page_size=(200, 200))
two.Resources = Dictionary(XObject=Dictionary(Sh=sh))
two.Contents = stream(b"0.1 w 10 10 m 190 190 l S q 4 0 0 4 20 20 cm /Sh Do Q")
pdf.save("in.pdf")
)";
  // The script saves in.pdf under a relative name, so it has to run inside the temporary
  // directory.
  ASSERT_EQ(run_command("cd " + q(dir.path()) + " && /usr/bin/python3 make.py").status, 0);
  const auto in = dir / "in.pdf", out = dir / "out.pdf";
  // The last argument chooses page 1. Page 2 is left out on purpose: it draws Sh too, and its
  // strokes must come through unchanged.
  const auto r = run_command(tool() + " fix-hairlines " + q(in) + " " + q(out) +
                                 " --threshold 0.5 --width 1 --type3 --patterns 1",
                             60, base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  // The page's 0.2 and 0 lines, Fm's thin line at each scale, Sh's copy,
  // the glyph and the pattern.
  EXPECT_EQ(r.output, "{\"pages_changed\":1,\"shared_resources_changed\":0,\"strokes_fixed\":7}\n");
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);

  // Both files are measured the same way, so strokes can be compared by their position in the
  // trace.
  const auto before = printed_widths(in), after = printed_widths(out);
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  // Three lines on the page, two in Fm at each of its two scales, and one each in Sh, the glyph
  // and the tile. The glyph's 20 prints at 20 * 0.001 * 10 = 0.2 and the tile's 0.1 at twice that
  // size, also 0.2, so both are under the threshold.
  ASSERT_EQ(before[0].size(), 10u);
  ASSERT_EQ(after[0].size(), before[0].size());
  for (std::size_t i = 0; i < before[0].size(); ++i) {
    // The threshold applies to the printed width, not the one in the stream. Fm's thin line must
    // print at 1 at both scales, which takes a width of 1 at full size but 2 at half size, so one
    // shared stream can't serve both. Its thick line prints at 3 and 1.5 and stays.
    const double expected = before[0][i] < 0.5 ? 1 : before[0][i];
    EXPECT_NEAR(after[0][i], expected, 0.001) << "stroke " << i << " of page 1, printed at " << before[0][i];
  }
  // Page 2's strokes print at 0.1 and, through Sh at four times its size, 0.4. Both are below the
  // threshold, so a change made to the shared Sh itself would show here.
  ASSERT_EQ(after[1].size(), before[1].size());
  for (std::size_t i = 0; i < before[1].size(); ++i) EXPECT_NEAR(after[1][i], before[1][i], 1e-9) << i;

  // Page 2 renders as it did; page 1 does not.
  for (const auto& [file, stem] : {std::pair{in, "a"}, std::pair{out, "b"}}) {
    // pdftoppm adds the page number to the stem, giving a-1.ppm and a-2.ppm for the input and
    // b-1.ppm and b-2.ppm for the output.
    ASSERT_EQ(run_command("pdftoppm -r 100 " + q(file) + " " + q(dir / stem), 120).status, 0);
  }
  EXPECT_EQ(read_file(dir / "a-2.ppm"), read_file(dir / "b-2.ppm"));
  // Shows that the render does reveal a changed width, which gives the equality for page 2 its
  // weight.
  EXPECT_NE(read_file(dir / "a-1.ppm"), read_file(dir / "b-1.ppm"));

  // Refusals write nothing: nothing left to fix, widths out of range, a
  // page past the end.
  const struct {
    // Everything after the command's name, with paths already quoted.
    std::string arguments;
    // Looked for anywhere in the output, so other text around it does no harm.
    std::string message;
  } refusals[] = {
      {q(out) + " " + q(dir / "no.pdf") + " --threshold 0.5 --width 1 --type3 --patterns 1",
       "no hairlines found on those pages"},
      {q(in) + " " + q(dir / "no.pdf") + " --threshold 0.5 --width 11",
       "the hairline widths must be numbers of points, above 0 and at most 10"},
      {q(in) + " " + q(dir / "no.pdf") + " --threshold 0.5 --width 1 3", "page 3 does not exist"},
  };
  // The first case feeds the fixed file back in: its page 1 now has no stroke under 1, so a
  // threshold of 0.5 finds nothing. The second goes past the limit of 10 points, and the third
  // names page 3 of a two-page file.
  for (const auto& refusal : refusals) {
    const auto refused = run_command(tool() + " fix-hairlines " + refusal.arguments, 60, base_testing::ErrorOutput::merged);
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find(refusal.message), std::string::npos) << refused.output;
    // All cases name the same output file, so it must be absent after each one.
    EXPECT_FALSE(std::filesystem::exists(dir / "no.pdf"));
  }
}

}  // namespace
