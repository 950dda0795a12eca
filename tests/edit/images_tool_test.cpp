// varnosta-edit images, image, drawings and move-drawings on real files,
// judged by pdfimages, mutool trace, pdftoppm, qpdf and ImageMagick.
#include "base_testing/ppm_image.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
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
using nlohmann::json;
using Matrix = std::array<double, 6>;

std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }
std::string q(const std::filesystem::path& p) { return shell_quote(p.string()); }
std::string corpus(const std::string& path) { return std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + path; }

// The order and the contents matter. The EditImageTool tests take entry 0 and need exactly one
// placement on its first page, and the front and back test needs exactly one fill_image on the
// first page of each file. A file added here also has to suit the listing comparison on all its
// pages.
const std::vector<std::string> image_files = {"qpdf/qpdf/qtest/qpdf/image-streams.pdf",
                                              "pypdf/003-pdflatex-image/pdflatex-image.pdf",
                                              "pypdf/007-imagemagick-images/imagemagick-images.pdf"};

// The tool prints one JSON object per line, and pages count from 1. A failing status is recorded
// with EXPECT, so parsing still goes on; a line that isn't JSON makes json::parse throw, which
// fails the test as well.
std::vector<json> placements(const std::string& file, int page) {
  const auto r = run_command(tool() + " images " + q(file) + " " + std::to_string(page), 120);
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<json> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line));
  return out;
}

// Gives 0 when qpdf ends with a status other than 0, so a loop from page 1 to this count then has
// no rounds.
int page_count(const std::string& file) {
  const auto r = run_command("qpdf --show-npages " + q(file), 60);
  return r.status == 0 ? std::stoi(r.output) : 0;
}

// The object numbers of the page's image rows in pdfimages -list, inline
// images left out.
std::vector<int> pdfimages_objects(const std::string& file, int page) {
  const auto r = run_command(fmt::format("pdfimages -list -f {0} -l {0} {1}", page, q(file)), 60);
  std::vector<int> out;
  std::istringstream lines(r.output);
  std::string line;
  // The first two lines of the listing are the column titles and the dashed rule. After them each
  // row is split at white space: cell 2 is the type, which drops soft mask rows, and cell 10 the
  // object number, or the word [inline].
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream row(line);
    std::vector<std::string> cells;
    for (std::string cell; row >> cell;) cells.push_back(cell);
    if (cells.size() < 12 || cells[2] != "image" || cells[10] == "[inline]") continue;
    out.push_back(std::stoi(cells[10]));
  }
  return out;
}

// One element of mutool's trace. The points are as written in the trace, before `transform` is
// applied, so a position on the page needs both. `line` keeps the raw text, for comparing whole
// elements and for failure messages. The line width stays 1 when the element gives none.
struct TraceItem {
  std::string tag;
  Matrix transform{};
  double line_width = 1;
  std::vector<std::pair<double, double>> points;
  std::string line;
};
// The height is needed to turn mutool's coordinates, which run down from the top of the page, into
// PDF's, which run up from the bottom. The items stay in painting order.
struct Trace {
  double height = 0;
  std::vector<TraceItem> items;
};

// Text with fewer than six numbers leaves the remaining entries 0, since the matrix starts zeroed
// and a failed stream reads nothing more.
Matrix read_matrix(const std::string& text) {
  Matrix m{};
  std::istringstream in(text);
  for (double& v : m) in >> v;
  return m;
}

// Reads the trace line by line rather than as an XML tree. An opening or self-closing tag that
// fills its line becomes an item; a closing tag doesn't match, because a word has to follow the
// angle bracket. Path segments don't become items of their own: their coordinates are added to the
// item before them, which is the path they belong to.
Trace trace(const std::string& file, int page) {
  const auto r = run_command(fmt::format("mutool trace {} {}", q(file), page), 120);
  Trace out;
  // Captures the fourth number of the box: "0 0 612 792" gives a height of 792. This equals the
  // page's height as long as the box starts at y 0.
  const std::regex media(R"re(mediabox="[-0-9.]+ [-0-9.]+ [-0-9.]+ ([-0-9.]+)")re");
  const std::regex open(R"re(^\s*<(\w+)\b(.*)>\s*$)re");
  const std::regex attr(R"re((\w+)="([^"]*)")re");
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, media)) out.height = std::stod(m[1]);
    if (!std::regex_match(line, m, open)) continue;
    const std::string tag = m[1];
    const std::string rest = m[2];
    std::map<std::string, std::string> attrs;
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), attr); it != std::sregex_iterator(); ++it) {
      attrs[(*it)[1]] = (*it)[2];
    }
    if (tag == "closepath") continue;
    if (tag == "moveto" || tag == "lineto" || tag == "curveto") {
      if (out.items.empty()) continue;
      // k + 1 steps past the letter x, so the suffix carries over to the y name: "x2" gives "y2",
      // and plain "x" gives "y". A curve adds its two control points and its end point, in that
      // order.
      for (const char* k : {"x", "x1", "x2", "x3"}) {
        if (!attrs.contains(k)) continue;
        const std::string y = std::string("y") + (k + 1);
        out.items.back().points.emplace_back(std::stod(attrs[k]), std::stod(attrs[y]));
      }
      continue;
    }
    TraceItem item{tag, {}, 1, {}, line};
    if (attrs.contains("transform")) item.transform = read_matrix(attrs["transform"]);
    if (attrs.contains("linewidth")) item.line_width = std::stod(attrs["linewidth"]);
    out.items.push_back(std::move(item));
  }
  return out;
}

// The pointers lead into t.items, so the Trace has to outlive them. Callers therefore keep the
// trace in a named variable; calling this on the temporary that trace() returns would leave the
// pointers dangling.
std::vector<const TraceItem*> fill_images(const Trace& t) {
  std::vector<const TraceItem*> out;
  for (const auto& item : t.items) {
    if (item.tag == "fill_image") out.push_back(&item);
  }
  return out;
}

// An image's page-space matrix as mutool trace writes its fill_image.
Matrix traced(const Matrix& m, double height) {
  // mutool measures y downward and places the image by its top edge. For an image 100 wide and 50
  // high at 200, 300 on a page 792 high, m is 100 0 0 50 200 300 and the result 100 0 0 50 200
  // 442, as 792 - (50 + 300) = 442.
  return {m[0], -m[1], -m[2], m[3], m[2] + m[4], height - (m[3] + m[5])};
}

Matrix from_json(const json& j) {
  Matrix m{};
  for (std::size_t i = 0; i < 6; ++i) m[i] = j.at(i).get<double>();
  return m;
}

// The result applies m1 first and m2 after it, as PDF does with row vectors, so the order of the
// arguments matters. Doubling and then moving by 5 gives an x offset of 5; moving by 5 and then
// doubling gives 10. Callers pass the image's own matrix first and the edit second.
Matrix concat(const Matrix& m1, const Matrix& m2) {
  return {m1[0] * m2[0] + m1[1] * m2[2], m1[0] * m2[1] + m1[1] * m2[3], m1[2] * m2[0] + m1[3] * m2[2],
          m1[2] * m2[1] + m1[3] * m2[3], m1[4] * m2[0] + m1[5] * m2[2] + m2[4], m1[4] * m2[1] + m1[5] * m2[3] + m2[5]};
}

// The comparison is written as a negated "within tolerance" so that a NaN entry counts as
// different: every comparison with NaN is false, and a plain "greater than" test would let it
// through.
bool near(const Matrix& a, const Matrix& b, double tolerance) {
  for (std::size_t i = 0; i < 6; ++i) {
    if (!(std::fabs(a[i] - b[i]) <= tolerance)) return false;
  }
  return true;
}

// Serves failure messages and also builds the arguments of the transform command, so the six
// numbers have to stay separated by single spaces. fmt writes each double with enough digits to
// read back as the same value.
std::string text(const Matrix& m) { return fmt::format("{}", fmt::join(m, " ")); }

// `args` goes into the command line unquoted, since it holds several words; a caller that puts a
// path in it quotes the path itself. Error output is merged into the result, so tests can compare
// a refusal's message through `output`.
base_testing::CommandResult edit(const std::string& in, const std::string& args, const std::filesystem::path& out) {
  return run_command(tool() + " image " + q(in) + " " + args + " " + q(out), 120, base_testing::ErrorOutput::merged);
}

// A skip raised inside a helper doesn't leave the test that called it. Each caller therefore
// checks IsSkipped() before its own work begins.
void require_tools() {
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  for (const auto& f : image_files) TOLVANESK_REQUIRE(std::filesystem::exists(corpus(f)), corpus(f));
}

TEST(ImagesTool, ListingAgreesWithPdfimagesAndTrace) {
  require_tools();
  if (::testing::Test::IsSkipped()) return;
  int checked = 0;
  for (const auto& name : image_files) {
    const std::string file = corpus(name);
    for (int page = 1; page <= page_count(file); ++page) {
      SCOPED_TRACE(fmt::format("{} page {}", name, page));
      std::vector<int> objects;
      std::vector<Matrix> matrices;
      for (const json& row : placements(file, page)) {
        if (row["kind"] != "image") continue;
        objects.push_back(row["object"].get<int>());
        matrices.push_back(from_json(row["matrix"]));
      }
      // Compares the vectors in order, not as sets: the tool has to list images in the same
      // sequence as pdfimages. Forms were left out above, and inline images are left out of the
      // pdfimages side.
      EXPECT_EQ(objects, pdfimages_objects(file, page));
      const Trace t = trace(file, page);
      const auto images = fill_images(t);
      // The count has to agree before the loop pairs entry i of one list with entry i of the
      // other; with unequal sizes the indexing could run past the end of `matrices`.
      ASSERT_EQ(images.size(), matrices.size());
      for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_TRUE(near(traced(matrices[i], t.height), images[i]->transform, 0.01))
            << text(traced(matrices[i], t.height)) << " vs " << images[i]->line;
        ++checked;
      }
    }
  }
  // Guards against a run that compares next to nothing: with empty listings on both sides the
  // loops above would pass without a single matrix being looked at.
  EXPECT_GE(checked, 10);
}

TEST(ImagesTool, TransformsChangeOnlyThatImage) {
  require_tools();
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  for (const auto& name : image_files) {
    const std::string file = corpus(name);
    SCOPED_TRACE(name);
    const auto list = placements(file, 1);
    ASSERT_FALSE(list.empty());
    const Matrix m = from_json(list[0]["matrix"]);
    const Trace before = trace(file, 1);
    const auto out = dir / "moved.pdf";
    auto r = edit(file, "1 1 transform 1 0 0 1 20 30", out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(run_command("qpdf --check " + q(out) + " >/dev/null 2>&1").status, 0);
    const Trace after = trace(out.string(), 1);
    ASSERT_EQ(after.items.size(), before.items.size());
    std::size_t images = 0, changed = 0;
    for (std::size_t i = 0; i < before.items.size(); ++i) {
      // images++ runs for fill_image items alone, so the first image takes this branch and has to
      // show the shift. A second image makes the counter test false and falls through to the line
      // comparison, where it must be unchanged. The document element isn't compared, because
      // mutool writes the file's name in it.
      if (before.items[i].tag == "fill_image" && images++ == 0) {
        Matrix want = before.items[i].transform;
        want[4] += 20;
        // The edit moves the image up by 30 in PDF coordinates; the trace counts y downward, so
        // the expected offset there gets smaller.
        want[5] -= 30;
        EXPECT_TRUE(near(after.items[i].transform, want, 0.01)) << after.items[i].line;
        ++changed;
      } else if (before.items[i].tag != "document") {
        EXPECT_EQ(after.items[i].line, before.items[i].line);
      }
    }
    EXPECT_EQ(changed, 1U);

    // A quarter turn and a flip about the image's centre.
    const double cx = (list[0]["page_box"][0].get<double>() + list[0]["page_box"][2].get<double>()) / 2;
    const double cy = (list[0]["page_box"][1].get<double>() + list[0]["page_box"][3].get<double>()) / 2;
    // Both matrices keep the centre in place. The first sends x, y to cx + cy - y, cy - cx + x:
    // for a centre of 150, 100 the offsets are 250 and -50, and the centre goes to 250 - 100 = 150
    // and 150 - 50 = 100. The second mirrors x about cx, since 2 * cx - cx is cx again.
    const std::vector<Matrix> turns = {{0, 1, -1, 0, cx + cy, cy - cx}, {-1, 0, 0, 1, 2 * cx, 0}};
    for (const Matrix& turn : turns) {
      // Each turn starts from the untouched file, not from the output of the one before, so the
      // expected matrix is `m` combined with a single turn.
      r = edit(file, "1 1 transform " + text(turn), out);
      ASSERT_EQ(r.status, 0) << r.output;
      const Trace turned = trace(out.string(), 1);
      const auto images_after = fill_images(turned);
      ASSERT_FALSE(images_after.empty());
      const Matrix want = traced(concat(m, turn), before.height);
      EXPECT_TRUE(near(images_after[0]->transform, want, 0.01)) << text(want) << " vs " << images_after[0]->line;
    }
  }
}

TEST(ImagesTool, CropUncropReplaceAndDeleteAgreeWithRenders) {
  require_tools();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("convert");
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const std::string file = corpus("pypdf/003-pdflatex-image/pdflatex-image.pdf");
  const auto list = placements(file, 1);
  ASSERT_EQ(list.size(), 1U);
  const auto& box = list[0]["page_box"];
  const double x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
  const double middle = (x0 + x1) / 2;
  // Keeps the left half of the image. The deleted copy made next shows the page without the
  // picture, which is what the cropped page has to look like to the right of the middle.
  auto r = edit(file, fmt::format("1 1 crop {} {} {} {}", x0, y0, middle, y1), dir / "crop.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  r = edit(file, "1 1 delete", dir / "delete.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  // Takes the cropped file as its input, so it depends on the crop having been written. Its render
  // is later compared with the input's byte for byte.
  r = edit((dir / "crop.pdf").string(), "1 1 uncrop", dir / "uncrop.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* out : {"crop.pdf", "delete.pdf", "uncrop.pdf"}) {
    EXPECT_EQ(run_command("qpdf --check " + q(dir / out) + " >/dev/null 2>&1").status, 0) << out;
  }
  // The crop's clip comes right before the image.
  const Trace cropped = trace((dir / "crop.pdf").string(), 1);
  bool clip_before = false;
  // Starts at 1 because each image is compared with the item before it. Without an image, or with
  // fewer than two items, clip_before stays false and the test fails.
  for (std::size_t i = 1; i < cropped.items.size(); ++i) {
    if (cropped.items[i].tag == "fill_image") clip_before = cropped.items[i - 1].tag == "clip_path";
  }
  EXPECT_TRUE(clip_before);

  // A picture that can't be read is recorded as a failure and replaced by an empty one, so the
  // code after it has something to look at instead of dereferencing an empty optional.
  const auto render = [&](const std::string& in, const std::string& stem) {
    run_command(fmt::format("pdftoppm -r 72 -singlefile {} {}", q(in), q(dir / stem)), 120);
    auto image = base_testing::read_ppm(dir / (stem + ".ppm"));
    EXPECT_TRUE(image) << stem;
    return image.value_or(base_testing::PpmImage{});
  };
  const auto input = render(file, "in");
  const auto crop = render((dir / "crop.pdf").string(), "crop");
  const auto deleted = render((dir / "delete.pdf").string(), "delete");
  const auto uncrop = render((dir / "uncrop.pdf").string(), "uncrop");
  // The offsets in the pixel loop are computed from the input's width and used on the other two
  // pictures as well, so the widths have to agree first.
  ASSERT_EQ(crop.width, input.width);
  ASSERT_EQ(deleted.width, input.width);
  EXPECT_EQ(uncrop.rgb, input.rgb);
  EXPECT_NE(deleted.rgb, input.rgb);
  // Pixels: x from the left, y from the top of the page (no crop box).
  const int edge = static_cast<int>(std::lround(middle));
  // At 72 dpi a pixel is one point, so x carries over directly while y is counted from the other
  // end. On a page 792 high, an upper edge at y 700 falls on pixel row 792 - 700 = 92.
  const int left_x = static_cast<int>(std::lround(x0));
  const int top_y = input.height - static_cast<int>(std::lround(y1));
  const int bottom_y = input.height - static_cast<int>(std::lround(y0));
  std::size_t left_differs = 0, right_differs = 0, left = 0, right = 0;
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) {
      // The 2-pixel band along the crop's edges.
      const bool in_x = x >= left_x - 2 && x <= edge + 2, in_y = y >= top_y - 2 && y <= bottom_y + 2;
      // Pixels within 2 of an edge may be partly covered by the picture or blended with the
      // background, so they match neither reference exactly. They are left out of the comparison
      // and of the totals.
      const bool band = (in_y && (std::abs(x - edge) <= 2 || std::abs(x - left_x) <= 2)) ||
                        (in_x && (std::abs(y - top_y) <= 2 || std::abs(y - bottom_y) <= 2));
      if (band) continue;
      // Three bytes per pixel, row by row: at a width of 612, the pixel at x 10, y 2 starts at (2
      // * 612 + 10) * 3 = 3702.
      const std::size_t at = (static_cast<std::size_t>(y) * input.width + x) * 3;
      // Left of the middle the crop has to look like the input, and right of it like the page
      // without the image. Both counts must end at zero, as the comparison is exact.
      const auto& other = x < edge ? input : deleted;
      const bool same = std::equal(crop.rgb.begin() + at, crop.rgb.begin() + at + 3, other.rgb.begin() + at);
      (x < edge ? left : right)++;
      if (!same) (x < edge ? left_differs : right_differs)++;
    }
  }
  EXPECT_EQ(left_differs, 0U) << "of " << left;
  EXPECT_EQ(right_differs, 0U) << "of " << right;

  // Replaced by an ImageMagick picture: pdfimages gives back its pixels.
  ASSERT_EQ(run_command("convert -size 40x30 gradient:red-blue -depth 8 " + q(dir / "pic.png")).status, 0);
  r = edit(file, "1 1 replace " + q(dir / "pic.png"), dir / "replace.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(run_command("qpdf --check " + q(dir / "replace.pdf") + " >/dev/null 2>&1").status, 0);
  ASSERT_EQ(run_command("pdfimages -png -f 1 -l 1 " + q(dir / "replace.pdf") + " " + q(dir / "got")).status, 0);
  // compare writes its metric to the error stream, hence the 2>&1. AE counts the pixels that
  // differ, so the output is "0" when the extracted picture equals the one put in. The name
  // got-000.png is what pdfimages gives the first image it extracts.
  const auto ae = run_command("compare -metric AE " + q(dir / "pic.png") + " " + q(dir / "got-000.png") + " null: 2>&1");
  EXPECT_EQ(ae.output, "0");
  EXPECT_EQ(pdfimages_objects((dir / "delete.pdf").string(), 1).size(), 0U);
}

// The page's painting elements in trace order: fills, strokes and images.
std::vector<std::string> painting(const Trace& t) {
  // Clips are left out, so a clip that the edit adds or drops around the image doesn't upset the
  // size comparison. The tags are copied as strings, which makes it possible to pass a temporary
  // trace here.
  std::vector<std::string> out;
  for (const auto& item : t.items) {
    if (item.tag.starts_with("fill_") || item.tag.starts_with("stroke_")) out.push_back(item.tag);
  }
  return out;
}

TEST(ImagesTool, FrontAndBackMoveTheFillImageInTheTrace) {
  require_tools();
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  int moved = 0;
  for (const auto& name : image_files) {
    const std::string file = corpus(name);
    const auto before = painting(trace(file, 1));
    const auto image = std::find(before.begin(), before.end(), "fill_image");
    ASSERT_NE(image, before.end()) << name;
    // With exactly one image, its place in the list is unambiguous, and finding "fill_image" at
    // the end or the start after the edit shows that it is the one that moved.
    ASSERT_EQ(std::count(before.begin(), before.end(), "fill_image"), 1) << name;
    for (const bool front : {true, false}) {
      SCOPED_TRACE(fmt::format("{} {}", name, front ? "front" : "back"));
      const auto out = dir / "arranged.pdf";
      const auto r = edit(file, front ? "1 1 front" : "1 1 back", out);
      // Worked out from the trace, independently of the tool: the image is in front when nothing
      // is painted after it, and at the back when nothing is painted before it. In those cases the
      // command has to fail with exactly the message below rather than write an unchanged file.
      const bool already = front ? image + 1 == before.end() : image == before.begin();
      if (already) {
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.output, front ? "the image is already in front\n" : "the image is already at the back\n");
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(run_command("qpdf --check " + q(out) + " >/dev/null 2>&1").status, 0);
      const auto after = painting(trace(out.string(), 1));
      ASSERT_EQ(after.size(), before.size());
      EXPECT_EQ(front ? after.back() : after.front(), "fill_image");
      ++moved;
    }
  }
  // Three files in two directions make six attempts. Refusals count for nothing here, so at least
  // half of the attempts have to move an image.
  EXPECT_GE(moved, 3);
}

TEST(ImagesTool, RefusalsWriteNothing) {
  require_tools();
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const std::string errors = corpus("qpdf/qpdf/qtest/qpdf/content-stream-errors.pdf");
  TOLVANESK_REQUIRE(std::filesystem::exists(errors), errors);
  std::string nested;
  // Wraps the image in 257 saved graphics states, each closed again, so the content is balanced
  // and the depth is the sole reason for the refusal.
  for (int i = 0; i < 257; ++i) nested += "q ";
  nested += "/Im0 Do";
  for (int i = 0; i < 257; ++i) nested += " Q";
  const std::string py = "import pikepdf,sys\npdf=pikepdf.new()\npage=pdf.add_blank_page(page_size=(100,100))\n"
                         "img=pikepdf.Stream(pdf,b'\\x80')\nimg.Type=pikepdf.Name.XObject\nimg.Subtype=pikepdf.Name.Image\n"
                         "img.Width=1\nimg.Height=1\nimg.ColorSpace=pikepdf.Name.DeviceGray\nimg.BitsPerComponent=8\n"
                         "page.Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=img))\n"
                         "page.Contents=pdf.make_stream(sys.argv[2].encode())\npdf.save(sys.argv[1])\n";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before python3 runs it. A named stream would still hold its buffer at that point.
  std::ofstream(dir / "make.py") << py;
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(dir / "make.py") + " " + q(dir / "deep.pdf") + " " +
                        shell_quote(nested)).status, 0);
  const auto out = dir / "out.pdf";
  auto r = edit((dir / "deep.pdf").string(), "1 1 transform 1 0 0 1 5 5", out);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.output, "the image graphics state is too deeply nested\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  // Both numbers count from 1: the page exists, but it draws a single image, so image 2 is one too
  // many.
  r = edit((dir / "deep.pdf").string(), "1 2 delete", out);
  EXPECT_EQ(r.output, "page 1 has no image 2\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  for (int page = 1; page <= page_count(errors); ++page) {
    r = run_command(tool() + " images " + q(errors) + " " + std::to_string(page), 60, base_testing::ErrorOutput::merged);
    EXPECT_EQ(r.status, 0) << r.output;
  }

  // A refusal leaves the output as it was: each refusing command writes
  // over a copy of its input, which must still equal the input byte for
  // byte.
  TOLVANESK_REQUIRE_PROGRAM("cmp");
  if (::testing::Test::IsSkipped()) return;
  // The first file has three content streams, and the middle one is compressed data cut to 60
  // bytes. Image 1 is drawn before the damage and image 2 after it. Bringing image 1 to the front
  // would carry it past the damage, and a transform of image 2 already lies behind it, so both are
  // refused. The second file draws one form twice, and its StructParents entry makes it tagged
  // content.
  const std::string fixtures =
      "import pikepdf,sys,zlib\n"
      "def image(pdf):\n"
      "  i=pikepdf.Stream(pdf,b'\\x80')\n"
      "  i.Type=pikepdf.Name.XObject; i.Subtype=pikepdf.Name.Image; i.Width=1; i.Height=1\n"
      "  i.ColorSpace=pikepdf.Name.DeviceGray; i.BitsPerComponent=8\n"
      "  return i\n"
      "pdf=pikepdf.new()\n"
      "page=pdf.add_blank_page(page_size=(100,100))\n"
      "page.Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=image(pdf)))\n"
      "bad=pdf.make_stream(b'')\n"
      "data=b''.join(b'%d %d 1 1 re f ' % (i, i * 7 % 13) for i in range(200))\n"
      "bad.write(zlib.compress(data)[:60], filter=pikepdf.Name.FlateDecode)\n"
      "page.Contents=pikepdf.Array([pdf.make_stream(b'q 10 0 0 10 0 0 cm /Im0 Do Q'), bad,\n"
      "  pdf.make_stream(b'0 0 5 5 re f /Im0 Do')])\n"
      "pdf.save(sys.argv[1])\n"
      "pdf=pikepdf.new()\n"
      "page=pdf.add_blank_page(page_size=(100,100))\n"
      "form=pdf.make_stream(b'0 0 10 10 re f')\n"
      "form.Type=pikepdf.Name.XObject; form.Subtype=pikepdf.Name.Form; form.BBox=[0,0,10,10]; form.StructParents=3\n"
      "page.Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Ft=form))\n"
      "page.Contents=pdf.make_stream(b'/Ft Do 20 0 0 20 30 30 cm /Ft Do')\n"
      "pdf.save(sys.argv[2])\n";
  std::ofstream(dir / "fixtures.py") << fixtures;
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(dir / "fixtures.py") + " " + q(dir / "damaged.pdf") + " " +
                        q(dir / "tagged.pdf")).status, 0);
  // `message` is the whole output without its final newline; the loop compares it for equality, so
  // a changed wording or an additional line fails the test.
  struct Refusal {
    std::string file;
    std::string args;
    std::string message;
  };
  std::vector<Refusal> refusals = {
      {(dir / "deep.pdf").string(), "1 1 transform 1 0 0 1 5 5", "the image graphics state is too deeply nested"},
      {(dir / "damaged.pdf").string(), "1 1 front",
       "this change comes after a content stream that is damaged or can't be decoded, and what wasn't read can "
       "change how the rest of the page reads"},
      {(dir / "damaged.pdf").string(), "1 2 transform 1 0 0 1 5 5",
       "this change comes after a content stream that is damaged or can't be decoded, and what wasn't read can "
       "change how the rest of the page reads"},
      {(dir / "tagged.pdf").string(), "1 1 ungroup",
       "this artwork can't be ungrouped: it is tagged content (Tags panel); edit its text in a copy without tags"},
  };
  // The named file draws no image XObject: each page's edit is refused by
  // its index.
  for (int page = 1; page <= page_count(errors); ++page) {
    refusals.push_back({errors, fmt::format("{} 1 front", page), fmt::format("page {} has no image 1", page)});
  }
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.file + " " + refusal.args);
    // Resets the output for each case. overwrite_existing is needed because the copy from the
    // round before is still there.
    std::filesystem::copy_file(refusal.file, out, std::filesystem::copy_options::overwrite_existing);
    r = edit(refusal.file, refusal.args, out);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.output, refusal.message + "\n");
    EXPECT_EQ(run_command("cmp " + q(refusal.file) + " " + q(out)).status, 0);
  }
}

TEST(DrawingsTool, BoxesAndMovesAgreeWithTrace) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const std::string py =
      "import pikepdf,sys\npdf=pikepdf.new()\npage=pdf.add_blank_page(page_size=(200,200))\n"
      "page.Contents=pdf.make_stream(b'q 2 0 0 2 0 0 cm 3 w 10 10 m 40 40 l S Q 50 50 m 60 90 90 90 100 50 c f "
      "20 120 30 20 re S q 0 0 100 100 re W n 1 0 0.5 1 0 0 cm 5 5 20 20 re f Q 150 150 m 160 150 l 155 160 l h b')\n"
      "pdf.save(sys.argv[1])\n";
  std::ofstream(dir / "make.py") << py;
  const auto in = dir / "in.pdf";
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(dir / "make.py") + " " + q(in)).status, 0);
  auto r = run_command(tool() + " drawings " + q(in) + " 1", 60, base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<json> drawings;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) drawings.push_back(json::parse(line));
  const Trace t = trace(in.string(), 1);
  std::vector<const TraceItem*> paths;
  // Clip paths are collected too, since the tool lists a clipping rectangle as a drawing. Keeping
  // the trace's order is what lets drawing i be compared with paths[i].
  for (const auto& item : t.items) {
    if (item.tag == "stroke_path" || item.tag == "fill_path" || item.tag == "clip_path") paths.push_back(&item);
  }
  // The b path is both filled and stroked: mutool traces it once as
  // fill_path and once as stroke_path.
  ASSERT_EQ(drawings.size(), 6U);
  ASSERT_EQ(paths.size(), 7U);
  // Covers the six drawings with the first six paths. The seventh is the stroke of the last
  // drawing, which is used for its line width alone.
  for (std::size_t i = 0; i < drawings.size(); ++i) {
    const TraceItem& p = *paths[i];
    const Matrix& m = p.transform;
    double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
    // The box spans a curve's control points, not the curve itself. The curve from 50, 50 through
    // 60, 90 and 90, 90 to 100, 50 reaches y 80 at its highest, but its box goes up to 90 before
    // the line width is added.
    for (const auto& [x, y] : p.points) {
      const double page_px = m[0] * x + m[2] * y + m[4];
      const double page_py = t.height - (m[1] * x + m[3] * y + m[5]);
      bx0 = std::min(bx0, page_px);
      bx1 = std::max(bx1, page_px);
      by0 = std::min(by0, page_py);
      by1 = std::max(by1, page_py);
    }
    const bool stroked = drawings[i]["stroked"].get<bool>();
    const TraceItem& stroke = i == 5 ? *paths[6] : p;
    // Half the line width, scaled by the square root of the determinant, and at least 0.25. The
    // first path has width 3 under a scale of 2, so it grows by 0.5 * 3 * 2 = 3: its points span
    // 20 to 80 on the page, and the box 17 to 83.
    const double grow =
        stroked ? std::max(0.25, 0.5 * stroke.line_width * std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]))) : 0;
    const std::array<double, 4> want{bx0 - grow, by0 - grow, bx1 + grow, by1 + grow};
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(drawings[i]["box"][k].get<double>(), want[k], 1e-6) << "drawing " << i << ": " << p.line;
    }
  }
  const auto out = dir / "moved.pdf";
  // The page counts from 1 and the drawings from 0, so 1,3 means the filled curve and the clipping
  // rectangle. The rectangle painted under that clip is drawing 4 and has to stay where it is.
  r = run_command(tool() + " move-drawings " + q(in) + " 1 1,3 10 0 " + q(out), 60, base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  const Trace moved = trace(out.string(), 1);
  ASSERT_EQ(moved.items.size(), t.items.size());
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    const TraceItem& a = t.items[i];
    const TraceItem& b = moved.items[i];
    ASSERT_EQ(a.points.size(), b.points.size());
    // Compares addresses, not values: `a` refers into t.items, and `paths` points into the same
    // vector. This works as long as t.items isn't copied or changed in between.
    const bool shifted = &a == paths[1] || &a == paths[3];
    for (std::size_t k = 0; k < a.points.size(); ++k) {
      // Positions are compared after the transform, so it doesn't matter whether the tool changed
      // a path's numbers or its matrix. The y values stay in mutool's downward direction; both
      // sides are measured alike, and the move has no vertical part.
      const auto page_x = [&](const TraceItem& item, std::pair<double, double> pt) {
        return item.transform[0] * pt.first + item.transform[2] * pt.second + item.transform[4];
      };
      const auto page_y = [&](const TraceItem& item, std::pair<double, double> pt) {
        return item.transform[1] * pt.first + item.transform[3] * pt.second + item.transform[5];
      };
      EXPECT_NEAR(page_x(b, b.points[k]), page_x(a, a.points[k]) + (shifted ? 10 : 0), 1e-6) << a.line;
      EXPECT_NEAR(page_y(b, b.points[k]), page_y(a, a.points[k]), 1e-6) << a.line;
    }
  }
  EXPECT_EQ(run_command("qpdf --check " + q(out) + " >/dev/null 2>&1").status, 0);
}

}  // namespace

namespace {

std::string page_text(const std::filesystem::path& file, int page) {
  return run_command(fmt::format("pdftotext -f {0} -l {0} {1} -", page, q(file)), 60).output;
}

std::optional<base_testing::PpmImage> page_render(const std::filesystem::path& file, int page,
                                                  const std::filesystem::path& stem) {
  // Writes the stem plus .ppm, without a page number, because of -singlefile. The before and after
  // pictures use different stems so that one doesn't overwrite the other.
  run_command(fmt::format("pdftoppm -r 72 -f {0} -l {0} -singlefile {1} {2}", page, q(file), q(stem)), 120);
  return base_testing::read_ppm(stem.string() + ".ppm");
}

TEST(ImagesTool, UngroupedFormsLookTheSame) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  if (::testing::Test::IsSkipped()) return;
  const std::string content_tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-content";
  const base_testing::TempDir dir;
  int ungrouped = 0, refused = 0;
  for (const std::string name : {"qpdf/qpdf/qtest/qpdf/fx-overlay-56.pdf",
                                 "qpdf/qpdf/qtest/qpdf/form-xobjects-some-resources1.pdf"}) {
    const std::string file = corpus(name);
    TOLVANESK_REQUIRE(std::filesystem::exists(file), file);
    for (int page = 1; page <= page_count(file); ++page) {
      for (const json& row : placements(file, page)) {
        if (row["kind"] != "form") continue;
        SCOPED_TRACE(fmt::format("{} page {} placement {}", name, page, row["index"].get<int>()));
        const auto out = dir / "ungrouped.pdf";
        // Each form is ungrouped alone, starting from the original file, with the index the
        // listing gave for it. The outputs don't build on each other, so an index can't go stale.
        const auto r = edit(file, fmt::format("{} {} ungroup", page, row["index"].get<int>()), out);
        if (r.status != 0) {
          EXPECT_TRUE(r.output.starts_with("this artwork can't be ungrouped: ")) << r.output;
          ++refused;
          continue;
        }
        ++ungrouped;
        EXPECT_EQ(run_command("qpdf --check " + q(out) + " >/dev/null 2>&1").status, 0);
        // Text is compared as well as pixels: ungrouping has to keep the form's words readable by
        // pdftotext, which a render alone wouldn't show.
        EXPECT_EQ(page_text(out, page), page_text(file, page));
        const auto before = page_render(file, page, dir / "before");
        const auto after = page_render(out, page, dir / "after");
        ASSERT_TRUE(before && after);
        EXPECT_GE(base_testing::psnr(*before, *after), 50.0);
        const auto ops = run_command(content_tool + " ops " + q(out) + " " + std::to_string(page), 60);
        EXPECT_EQ(ops.status, 0);
        // The page's operations must no longer draw the form by name: for a form called Fx1, "/Fx1
        // Do" may not occur. A command that wrote the file unchanged would pass the text and
        // render checks but fail here.
        EXPECT_EQ(ops.output.find("/" + row["name"].get<std::string>() + " Do"), std::string::npos);
      }
    }
  }
  // The sum pins how many forms the two files list, so a form missing from the listing is noticed.
  // How they divide between the two counts is left open, except that at least one has to be
  // ungrouped.
  EXPECT_EQ(ungrouped + refused, 17);
  EXPECT_GE(ungrouped, 1);
}

}  // namespace

// edit-image and delete: the same edits run as the editor runs them, through
// an engine batch.
namespace {

// Takes its arguments in the same order as edit(), and `args` is unquoted here too. The tests
// below rely on exit status 2 for a refusal.
base_testing::CommandResult engine_edit(const std::string& in, const std::string& args,
                                        const std::filesystem::path& out) {
  return run_command(tool() + " edit-image " + q(in) + " " + args + " " + q(out), 120,
                     base_testing::ErrorOutput::merged);
}

bool qpdf_passes(const std::filesystem::path& file) {
  // qpdf also ends with a nonzero status for mere warnings, so a file that it could repair doesn't
  // pass either.
  return run_command("qpdf --check " + q(file) + " >/dev/null 2>&1").status == 0;
}

TEST(EditImageTool, MoveTurnAndFlipComposeWithTheOldMatrix) {
  require_tools();
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const std::string file = corpus(image_files[0]);
  const auto list = placements(file, 1);
  ASSERT_EQ(list.size(), 1U);
  const Matrix m = from_json(list[0]["matrix"]);
  const auto& box = list[0]["page_box"];
  const double x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const Trace before = trace(file, 1);

  // Onto the box shifted by 20, 30: that image's matrix alone moves.
  const auto moved = dir / "moved.pdf";
  // The target is a full box, not an offset. It has the old width and height here, so the edit
  // comes down to a shift by 20, 30 and the scale entries stay as they were.
  auto r = engine_edit(file, fmt::format("1 1 move {} {} {} {}", x0 + 20, y0 + 30, x1 + 20, y1 + 30), moved);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(qpdf_passes(moved));
  const Trace after = trace(moved.string(), 1);
  ASSERT_EQ(after.items.size(), before.items.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < before.items.size(); ++i) {
    if (before.items[i].tag == "fill_image") {
      Matrix want = before.items[i].transform;
      want[4] += 20;
      want[5] -= 30;
      EXPECT_TRUE(near(after.items[i].transform, want, 0.01)) << after.items[i].line;
      ++changed;
    } else if (before.items[i].tag != "document") {
      EXPECT_EQ(after.items[i].line, before.items[i].line);
    }
  }
  EXPECT_EQ(changed, 1U);

  // Clockwise quarter turns and mirrors about the box's centre, applied
  // after the image's own matrix.
  const Matrix quarter = {0, -1, 1, 0, cx - cy, cx + cy};
  // The quarter turn sends x, y to cx - cy + y, cx + cy - x. The centre stays put, and a point one
  // unit to its right lands one unit below it, which is clockwise. Whole turns drop out: turn 5
  // equals turn 1, turn 4 leaves the matrix alone, and 450 degrees is 360 + 90.
  const struct {
    const char* args;
    Matrix turn;
  } cases[] = {
      {"turn 1", quarter},
      {"turn 5", quarter},
      {"turn 4", {1, 0, 0, 1, 0, 0}},
      {"rotate 450", quarter},
      {"flip h", {-1, 0, 0, 1, 2 * cx, 0}},
      {"flip v", {1, 0, 0, -1, 0, 2 * cy}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto out = dir / "turned.pdf";
    // Every case edits the original file and overwrites the same output, so each one is compared
    // with a single change to `m`.
    r = engine_edit(file, std::string("1 1 ") + c.args, out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(qpdf_passes(out));
    const Trace turned = trace(out.string(), 1);
    const auto images = fill_images(turned);
    ASSERT_EQ(images.size(), 1U);
    const Matrix want = traced(concat(m, c.turn), before.height);
    EXPECT_TRUE(near(images[0]->transform, want, 0.01)) << text(want) << " vs " << images[0]->line;
  }
}

// The picture of a box of a 72 dpi render (x from the left, y from the top).
base_testing::PpmImage cut(const base_testing::PpmImage& page, int x, int y, int w, int h) {
  // The box has to lie inside the page: rows are copied through plain iterators with no range
  // check. Each row contributes w * 3 bytes, starting at (row * width + x) * 3.
  base_testing::PpmImage out{w, h, {}};
  for (int row = y; row < y + h; ++row) {
    const auto from = page.rgb.begin() + (static_cast<std::ptrdiff_t>(row) * page.width + x) * 3;
    out.rgb.insert(out.rgb.end(), from, from + static_cast<std::ptrdiff_t>(w) * 3);
  }
  return out;
}

// The stripes of the picture turned a quarter clockwise and upside down, as
// pdftoppm draws them, against ImageMagick's turns of the first render.
TEST(EditImageTool, TurnedAndFlippedRendersAreTheTurnedPicture) {
  require_tools();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("convert");
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const std::string file = corpus(image_files[0]);
  const auto list = placements(file, 1);
  ASSERT_EQ(list.size(), 1U);
  const auto& box = list[0]["page_box"];
  const int x0 = static_cast<int>(std::lround(box[0].get<double>())), y0 = static_cast<int>(std::lround(box[1].get<double>()));
  const int x1 = static_cast<int>(std::lround(box[2].get<double>())), y1 = static_cast<int>(std::lround(box[3].get<double>()));
  const int w = x1 - x0, h = y1 - y0, cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  // Even sizes make the centre and the half sizes whole numbers, so the turned box is cut without
  // rounding. A picture 100 by 50 centred on 200, 300 becomes 50 by 100, from x 175 and from y 250
  // to 350. The lower limit of 20 keeps enough pixels for the comparison to mean something.
  ASSERT_TRUE(w > 20 && h > 20 && w % 2 == 0 && h % 2 == 0);
  const auto render = [&](const std::filesystem::path& in, const std::string& stem) {
    run_command(fmt::format("pdftoppm -r 72 -f 1 -l 1 -singlefile {} {}", q(in), q(dir / stem)), 120);
    auto image = base_testing::read_ppm(dir / (stem + ".ppm"));
    EXPECT_TRUE(image) << stem;
    return image.value_or(base_testing::PpmImage{});
  };
  const auto page = render(file, "in");
  // Makes the first pixel row of the picture, height - y1, positive for the crops below. An empty
  // render has height 0 and stops here as well.
  ASSERT_GT(page.height, y1);
  // Needs the in.ppm that the render above left in the directory. It cuts the picture out and
  // hands it to ImageMagick with the given turn; +repage drops the offset the crop leaves behind.
  // An empty `how` gives the picture as it was.
  const auto turned_by = [&](const std::string& how, const std::string& stem) {
    run_command(fmt::format("convert {} -crop {}x{}+{}+{} +repage {} {}", q(dir / "in.ppm"), w, h, x0,
                            page.height - y1, how, q(dir / (stem + ".ppm"))));
    auto image = base_testing::read_ppm(dir / (stem + ".ppm"));
    EXPECT_TRUE(image) << stem;
    return image.value_or(base_testing::PpmImage{});
  };
  ASSERT_EQ(engine_edit(file, "1 1 turn 1", dir / "turn.pdf").status, 0);
  ASSERT_EQ(engine_edit(file, "1 1 flip v", dir / "flip.pdf").status, 0);
  // The turned box: h wide, w high, about the same centre.
  const auto turned = cut(render(dir / "turn.pdf", "turn"), cx - h / 2, page.height - (cy + w / 2), h, w);
  const double clockwise = base_testing::psnr(turned, turned_by("-rotate 90", "cw"));
  const double anticlockwise = base_testing::psnr(turned, turned_by("-rotate -90", "acw"));
  // The two renderers sample the picture apart at the stripes' edges: the
  // right turn stays above 20 dB, the wrong one falls below 12.
  EXPECT_GE(clockwise, 20) << "against " << anticlockwise;
  EXPECT_LT(anticlockwise, 12);
  const auto flipped = cut(render(dir / "flip.pdf", "flip"), x0, page.height - y1, w, h);
  const double upside_down = base_testing::psnr(flipped, turned_by("-flip", "flipped"));
  const double upright = base_testing::psnr(flipped, turned_by("", "unflipped"));
  EXPECT_GE(upside_down, 20) << "against " << upright;
  EXPECT_LT(upright, 12);
}

TEST(EditImageTool, ReplaceGivesThePicturesPixels) {
  require_tools();
  TOLVANESK_REQUIRE_PROGRAM("convert");
  TOLVANESK_REQUIRE_PROGRAM("compare");
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const std::string file = corpus(image_files[0]);
  ASSERT_EQ(run_command("convert -size 40x30 gradient:red-blue -depth 8 " + q(dir / "pic.png")).status, 0);
  const auto out = dir / "replaced.pdf";
  const auto r = engine_edit(file, "1 1 replace " + q(dir / "pic.png"), out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(qpdf_passes(out));
  ASSERT_EQ(pdfimages_objects(out.string(), 1).size(), 1U);
  // The page must draw another object than before. Together with the count above, this shows that
  // the old image was swapped for the new one and not drawn beside it.
  EXPECT_NE(pdfimages_objects(out.string(), 1), pdfimages_objects(file, 1));
  ASSERT_EQ(run_command("pdfimages -png -f 1 -l 1 " + q(out) + " " + q(dir / "got")).status, 0);
  const auto ae = run_command("compare -metric AE " + q(dir / "pic.png") + " " + q(dir / "got-000.png") + " null: 2>&1");
  EXPECT_EQ(ae.output, "0");
  // Drawn in the old box.
  const Trace old_trace = trace(file, 1), new_trace = trace(out.string(), 1);
  const auto old_images = fill_images(old_trace), new_images = fill_images(new_trace);
  ASSERT_EQ(new_images.size(), 1U);
  EXPECT_TRUE(near(new_images[0]->transform, old_images.at(0)->transform, 0.01)) << new_images[0]->line;
  // The other pages keep their images.
  for (int p = 2; p <= page_count(file); ++p) EXPECT_EQ(pdfimages_objects(out.string(), p), pdfimages_objects(file, p));
}

std::vector<json> added_items(const std::filesystem::path& file) {
  const auto r = run_command(tool() + " added " + q(file), 60);
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<json> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line));
  return out;
}

// A one-page file: two images drawn by the content, two paragraphs, and an
// added image on top. False when a step failed.
bool mixed_page(const std::filesystem::path& dir, const std::filesystem::path& out) {
  // Other tests depend on the numbers in this page: the content images sit at 200, 300 and 400,
  // 500, the added one fills 300 600 400 650, and the second paragraph is found by its exact
  // words. The file without the added image stays in the directory as plain.pdf.
  const std::string py =
      "import pikepdf,sys\npdf=pikepdf.new()\npage=pdf.add_blank_page(page_size=(612,792))\n"
      "img=pikepdf.Stream(pdf,b'\\x20\\xe0')\nimg.Type=pikepdf.Name.XObject\nimg.Subtype=pikepdf.Name.Image\n"
      "img.Width=2\nimg.Height=1\nimg.ColorSpace=pikepdf.Name.DeviceGray\nimg.BitsPerComponent=8\n"
      "font=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font,Subtype=pikepdf.Name.Type1,"
      "BaseFont=pikepdf.Name.Helvetica,Encoding=pikepdf.Name.WinAnsiEncoding))\n"
      "page.Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=img),Font=pikepdf.Dictionary(F1=font))\n"
      "page.Contents=pdf.make_stream(b'q 100 0 0 50 200 300 cm /Im0 Do Q q 40 0 0 40 400 500 cm /Im0 Do Q "
      "BT /F1 12 Tf 72 700 Td (Kept words stay) Tj ET BT /F1 12 Tf 72 200 Td (Gone words vanish) Tj ET')\n"
      "pdf.save(sys.argv[1])\n";
  std::ofstream(dir / "mixed.py") << py;
  if (run_command("/usr/bin/python3 " + q(dir / "mixed.py") + " " + q(dir / "plain.pdf")).status != 0) return false;
  if (run_command("convert -size 20x10 xc:red " + q(dir / "red.png")).status != 0) return false;
  return run_command(tool() + " add-image " + q(dir / "plain.pdf") + " 1 " + q(dir / "red.png") + " " + q(out) +
                     " --rect 300 600 400 650").status == 0;
}

TEST(EditImageTool, AnAddedImageMovedStaysAnItemAndCroppedIsReleased) {
  require_tools();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("convert");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const auto in = dir / "in.pdf";
  ASSERT_TRUE(mixed_page(dir.path(), in));
  ASSERT_EQ(added_items(in).size(), 1U);
  // The added image is drawn last: the third image of the page.
  const auto list = placements(in.string(), 1);
  ASSERT_EQ(list.size(), 3U);
  // Confirms by its left edge at 300 that entry 2 is the added image. The commands below call it
  // image 3, since they count from 1.
  EXPECT_NEAR(list[2]["page_box"][0].get<double>(), 300, 0.01);
  const auto moved = dir / "moved.pdf";
  auto r = engine_edit(in.string(), "1 3 move 100 400 200 450", moved);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(qpdf_passes(moved));
  const auto items = added_items(moved);
  ASSERT_EQ(items.size(), 1U);
  const std::vector<double> want = {100, 400, 200, 450};
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(items[0]["rect"][k].get<double>(), want[k], 0.01) << items[0];
  // A change that would take its box past the page readers' bounds is
  // refused, as for content images, and writes nothing.
  TOLVANESK_REQUIRE_PROGRAM("cmp");
  if (::testing::Test::IsSkipped()) return;
  // The first and last matrices scale x by a huge factor, and the move asks for a huge box. All
  // three numbers are finite, so they are refused for their size and not as invalid input.
  for (const char* args : {"1 3 transform 1e13 0 0 1 0 0", "1 3 move 0 0 1e100 1e100",
                           "1 3 transform 2.9e123 0 0 -2 0 0"}) {
    SCOPED_TRACE(args);
    const auto refused = dir / "refused.pdf";
    // The output is prefilled with `in` while the command reads `moved`. The two differ, so cmp
    // also notices a refusal that copied its input to the output.
    std::filesystem::copy_file(in, refused, std::filesystem::copy_options::overwrite_existing);
    r = engine_edit(moved.string(), args, refused);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "the image transform is too large\n");
    EXPECT_EQ(run_command("cmp " + q(in) + " " + q(refused)).status, 0);
  }
  // Cropped to its left half: an ordinary image now, drawn cropped.
  const auto cropped = dir / "cropped.pdf";
  // The image now fills 100 to 200 across, so this box keeps its left half. After the crop the
  // listing of added items has to be empty: the picture is still drawn, but no longer as an item.
  r = engine_edit(moved.string(), "1 3 crop 100 400 150 450", cropped);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(qpdf_passes(cropped));
  EXPECT_TRUE(added_items(cropped).empty());
  ASSERT_EQ(run_command(fmt::format("pdftoppm -r 72 -singlefile {} {}", q(cropped), q(dir / "c"))).status, 0);
  const auto page = base_testing::read_ppm(dir / "c.ppm");
  ASSERT_TRUE(page);
  // Takes a point in PDF coordinates. At 72 dpi the row is the page height minus y, so y 425 on a
  // page 792 high is row 367. The thresholds accept a slightly off red but neither white nor grey.
  const auto red_at = [&](int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(page->height - y) * page->width + x) * 3;
    return page->rgb[at] > 200 && page->rgb[at + 1] < 60 && page->rgb[at + 2] < 60;
  };
  // Three points tell the states apart: 125 lies in the kept half, 175 in the half cropped away,
  // and 350, 625 is the middle of the place the image had before it was moved.
  EXPECT_TRUE(red_at(125, 425));
  EXPECT_FALSE(red_at(175, 425));
  EXPECT_FALSE(red_at(350, 625));
}

TEST(EditImageTool, RefusalsLeaveTheBytes) {
  require_tools();
  TOLVANESK_REQUIRE_PROGRAM("cmp");
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const std::string file = corpus(image_files[0]);
  const auto out = dir / "out.pdf";
  // The cases cover numbers that parse but can't be used, such as inf, nan and a nearly singular
  // matrix, then an index past the end, and then commands with a wrong word, sign or count of
  // arguments. Each one has to be refused before the output is touched.
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"1 1 transform 1 0 0 1e-10 0 0", "the image transform must be finite and nonsingular"},
      {"1 1 transform 1 0 0 1 inf 0", "the image transform must be finite and nonsingular"},
      {"1 1 move 0 0 nan 10", "invalid position"},
      {"1 1 crop 0 0 10 inf", "invalid crop"},
      {"1 1 rotate nan", "the rotation angle must be a finite number"},
      {"1 2 delete", "page 1 has no image 2"},
      {"1 1 turn -1", "turn takes a number of quarter turns, 0 or more"},
      {"1 1 flip x", "flip takes h (left to right) or v (upside down)"},
      {"1 1 move 1 2 3", "move takes 4 numbers"},
      {"1 1 spin", "unknown image edit spin"},
      {"1 0 delete", "invalid image number 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::copy_file(file, out, std::filesystem::copy_options::overwrite_existing);
    const auto r = engine_edit(file, c.args, out);
    EXPECT_EQ(r.status, 2);
    // Looks for the message inside the output, so text around it, such as a prefix, is allowed.
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(run_command("cmp " + q(file) + " " + q(out)).status, 0);
  }
  // A determinant of 1e-9 is usable.
  EXPECT_EQ(engine_edit(file, "1 1 transform 1 0 0 1e-9 0 0", out).status, 0);
}

TEST(DeleteTool, AnImageAParagraphAndAnAddedItemGoTogether) {
  require_tools();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("convert");
  TOLVANESK_REQUIRE_PROGRAM("cmp");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const auto in = dir / "in.pdf";
  ASSERT_TRUE(mixed_page(dir.path(), in));
  // The paragraph's index as the objects listing gives it.
  const auto listed = run_command(tool() + " objects " + q(in) + " 1", 60);
  ASSERT_EQ(listed.status, 0) << listed.output;
  // The paragraph's index is looked up by its words instead of being written into the test, so the
  // test doesn't depend on how the reader numbers paragraphs. In this listing, kind 1 is a
  // paragraph.
  std::optional<int> gone;
  std::istringstream rows(listed.output);
  for (std::string line; std::getline(rows, line);) {
    const json row = json::parse(line);
    if (row["kind"] == 1 && row.value("text", "") == "Gone words vanish") gone = row["index"].get<int>();
  }
  ASSERT_TRUE(gone) << listed.output;
  const auto out = dir / "out.pdf";
  // Each entry is kind:index with the index from 0; kind 0 is an added item, 1 a paragraph and 2
  // an image. 2:0 stands in the list twice and has to count once: deleting image 0 a second time
  // would also take the image at 400, 500, which the checks below expect to find.
  auto r = run_command(fmt::format("{} delete {} 1 2:0,1:{},0:0,2:0 {}", tool(), q(in), *gone, q(out)), 120,
                       base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(qpdf_passes(out));
  // Every row of the pdfimages listing ends with a newline, and the two heading lines are
  // subtracted: five newlines mean three images.
  const auto rows_of = [](const std::filesystem::path& file) {
    const auto list = run_command("pdfimages -list " + q(file), 60);
    return std::count(list.output.begin(), list.output.end(), '\n') - 2;
  };
  // Three image rows (two drawn by the content, the added one) before.
  EXPECT_EQ(rows_of(in), 3);
  EXPECT_EQ(rows_of(out), 1);
  EXPECT_TRUE(added_items(out).empty());
  const std::string read = run_command("pdftotext " + q(out) + " -").output;
  EXPECT_NE(read.find("Kept words stay"), std::string::npos) << read;
  EXPECT_EQ(read.find("Gone"), std::string::npos) << read;
  EXPECT_EQ(read.find("vanish"), std::string::npos) << read;
  // The image left is the second one, at 400, 500.
  const auto left = placements(out.string(), 1);
  // A count of one isn't enough, as the wrong image might have gone; the left edge at 400
  // identifies the one that stayed.
  ASSERT_EQ(left.size(), 1U);
  EXPECT_NEAR(left[0]["page_box"][0].get<double>(), 400, 0.01);

  // An empty selection writes the input's bytes; a refusal writes nothing.
  r = run_command(fmt::format("{} delete {} 1 '' {}", tool(), q(in), q(out)), 120, base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(run_command("cmp " + q(in) + " " + q(out)).status, 0);
  // The messages count from 1 where the selection counts from 0: 2:7 is reported as image 8 and
  // 0:3 as added item 4. The last entry names an existing image, so the trailing comma alone makes
  // it invalid.
  const struct {
    std::string list;
    const char* message;
  } refusals[] = {
      {"1:40", "a selected paragraph no longer exists; select the objects again"},
      {"2:7", "page 1 has no image 8"},
      {"0:3", "page 1 has no added item 4"},
      {"3:0", "invalid object 3:0"},
      {"2:0,", "the selection ends with a comma"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.list);
    // Prefilled with plain.pdf, which differs from the input. The comparison afterwards thus shows
    // that nothing at all was written, not even a copy of the input.
    std::filesystem::copy_file(dir / "plain.pdf", out, std::filesystem::copy_options::overwrite_existing);
    r = run_command(fmt::format("{} delete {} 1 {} {}", tool(), q(in), c.list, q(out)), 120,
                    base_testing::ErrorOutput::merged);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(run_command("cmp " + q(dir / "plain.pdf") + " " + q(out)).status, 0);
  }
}

}  // namespace
