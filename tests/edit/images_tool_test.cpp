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

const std::vector<std::string> image_files = {"qpdf/qpdf/qtest/qpdf/image-streams.pdf",
                                              "pypdf/003-pdflatex-image/pdflatex-image.pdf",
                                              "pypdf/007-imagemagick-images/imagemagick-images.pdf"};

std::vector<json> placements(const std::string& file, int page) {
  const auto r = run_command(tool() + " images " + q(file) + " " + std::to_string(page), 120);
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<json> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line));
  return out;
}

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

struct TraceItem {
  std::string tag;
  Matrix transform{};
  double line_width = 1;
  std::vector<std::pair<double, double>> points;
  std::string line;
};
struct Trace {
  double height = 0;
  std::vector<TraceItem> items;
};

Matrix read_matrix(const std::string& text) {
  Matrix m{};
  std::istringstream in(text);
  for (double& v : m) in >> v;
  return m;
}

Trace trace(const std::string& file, int page) {
  const auto r = run_command(fmt::format("mutool trace {} {}", q(file), page), 120);
  Trace out;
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

std::vector<const TraceItem*> fill_images(const Trace& t) {
  std::vector<const TraceItem*> out;
  for (const auto& item : t.items) {
    if (item.tag == "fill_image") out.push_back(&item);
  }
  return out;
}

// An image's page-space matrix as mutool trace writes its fill_image.
Matrix traced(const Matrix& m, double height) {
  return {m[0], -m[1], -m[2], m[3], m[2] + m[4], height - (m[3] + m[5])};
}

Matrix from_json(const json& j) {
  Matrix m{};
  for (std::size_t i = 0; i < 6; ++i) m[i] = j.at(i).get<double>();
  return m;
}

Matrix concat(const Matrix& m1, const Matrix& m2) {
  return {m1[0] * m2[0] + m1[1] * m2[2], m1[0] * m2[1] + m1[1] * m2[3], m1[2] * m2[0] + m1[3] * m2[2],
          m1[2] * m2[1] + m1[3] * m2[3], m1[4] * m2[0] + m1[5] * m2[2] + m2[4], m1[4] * m2[1] + m1[5] * m2[3] + m2[5]};
}

bool near(const Matrix& a, const Matrix& b, double tolerance) {
  for (std::size_t i = 0; i < 6; ++i) {
    if (!(std::fabs(a[i] - b[i]) <= tolerance)) return false;
  }
  return true;
}

std::string text(const Matrix& m) { return fmt::format("{}", fmt::join(m, " ")); }

base_testing::CommandResult edit(const std::string& in, const std::string& args, const std::filesystem::path& out) {
  return run_command(tool() + " image " + q(in) + " " + args + " " + q(out), 120, base_testing::ErrorOutput::merged);
}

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
      EXPECT_EQ(objects, pdfimages_objects(file, page));
      const Trace t = trace(file, page);
      const auto images = fill_images(t);
      ASSERT_EQ(images.size(), matrices.size());
      for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_TRUE(near(traced(matrices[i], t.height), images[i]->transform, 0.01))
            << text(traced(matrices[i], t.height)) << " vs " << images[i]->line;
        ++checked;
      }
    }
  }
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
      if (before.items[i].tag == "fill_image" && images++ == 0) {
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

    // A quarter turn and a flip about the image's centre.
    const double cx = (list[0]["page_box"][0].get<double>() + list[0]["page_box"][2].get<double>()) / 2;
    const double cy = (list[0]["page_box"][1].get<double>() + list[0]["page_box"][3].get<double>()) / 2;
    const std::vector<Matrix> turns = {{0, 1, -1, 0, cx + cy, cy - cx}, {-1, 0, 0, 1, 2 * cx, 0}};
    for (const Matrix& turn : turns) {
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
  auto r = edit(file, fmt::format("1 1 crop {} {} {} {}", x0, y0, middle, y1), dir / "crop.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  r = edit(file, "1 1 delete", dir / "delete.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  r = edit((dir / "crop.pdf").string(), "1 1 uncrop", dir / "uncrop.pdf");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* out : {"crop.pdf", "delete.pdf", "uncrop.pdf"}) {
    EXPECT_EQ(run_command("qpdf --check " + q(dir / out) + " >/dev/null 2>&1").status, 0) << out;
  }
  // The crop's clip comes right before the image.
  const Trace cropped = trace((dir / "crop.pdf").string(), 1);
  bool clip_before = false;
  for (std::size_t i = 1; i < cropped.items.size(); ++i) {
    if (cropped.items[i].tag == "fill_image") clip_before = cropped.items[i - 1].tag == "clip_path";
  }
  EXPECT_TRUE(clip_before);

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
  ASSERT_EQ(crop.width, input.width);
  ASSERT_EQ(deleted.width, input.width);
  EXPECT_EQ(uncrop.rgb, input.rgb);
  EXPECT_NE(deleted.rgb, input.rgb);
  // Pixels: x from the left, y from the top of the page (no crop box).
  const int edge = static_cast<int>(std::lround(middle));
  const int left_x = static_cast<int>(std::lround(x0));
  const int top_y = input.height - static_cast<int>(std::lround(y1));
  const int bottom_y = input.height - static_cast<int>(std::lround(y0));
  std::size_t left_differs = 0, right_differs = 0, left = 0, right = 0;
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) {
      // The 2-pixel band along the crop's edges.
      const bool in_x = x >= left_x - 2 && x <= edge + 2, in_y = y >= top_y - 2 && y <= bottom_y + 2;
      const bool band = (in_y && (std::abs(x - edge) <= 2 || std::abs(x - left_x) <= 2)) ||
                        (in_x && (std::abs(y - top_y) <= 2 || std::abs(y - bottom_y) <= 2));
      if (band) continue;
      const std::size_t at = (static_cast<std::size_t>(y) * input.width + x) * 3;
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
  const auto ae = run_command("compare -metric AE " + q(dir / "pic.png") + " " + q(dir / "got-000.png") + " null: 2>&1");
  EXPECT_EQ(ae.output, "0");
  EXPECT_EQ(pdfimages_objects((dir / "delete.pdf").string(), 1).size(), 0U);
}

// The page's painting elements in trace order: fills, strokes and images.
std::vector<std::string> painting(const Trace& t) {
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
    ASSERT_EQ(std::count(before.begin(), before.end(), "fill_image"), 1) << name;
    for (const bool front : {true, false}) {
      SCOPED_TRACE(fmt::format("{} {}", name, front ? "front" : "back"));
      const auto out = dir / "arranged.pdf";
      const auto r = edit(file, front ? "1 1 front" : "1 1 back", out);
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
  EXPECT_GE(moved, 3);
}

TEST(ImagesTool, RefusalsWriteNothing) {
  require_tools();
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir;
  const std::string errors = corpus("qpdf/qpdf/qtest/qpdf/content-stream-errors.pdf");
  TOLVANESK_REQUIRE(std::filesystem::exists(errors), errors);
  std::string nested;
  for (int i = 0; i < 257; ++i) nested += "q ";
  nested += "/Im0 Do";
  for (int i = 0; i < 257; ++i) nested += " Q";
  const std::string py = "import pikepdf,sys\npdf=pikepdf.new()\npage=pdf.add_blank_page(page_size=(100,100))\n"
                         "img=pikepdf.Stream(pdf,b'\\x80')\nimg.Type=pikepdf.Name.XObject\nimg.Subtype=pikepdf.Name.Image\n"
                         "img.Width=1\nimg.Height=1\nimg.ColorSpace=pikepdf.Name.DeviceGray\nimg.BitsPerComponent=8\n"
                         "page.Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=img))\n"
                         "page.Contents=pdf.make_stream(sys.argv[2].encode())\npdf.save(sys.argv[1])\n";
  std::ofstream(dir / "make.py") << py;
  ASSERT_EQ(run_command("/usr/bin/python3 " + q(dir / "make.py") + " " + q(dir / "deep.pdf") + " " +
                        shell_quote(nested)).status, 0);
  const auto out = dir / "out.pdf";
  auto r = edit((dir / "deep.pdf").string(), "1 1 transform 1 0 0 1 5 5", out);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.output, "the image graphics state is too deeply nested\n");
  EXPECT_FALSE(std::filesystem::exists(out));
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
  for (const auto& item : t.items) {
    if (item.tag == "stroke_path" || item.tag == "fill_path" || item.tag == "clip_path") paths.push_back(&item);
  }
  // The b path is both filled and stroked: mutool traces it once as
  // fill_path and once as stroke_path.
  ASSERT_EQ(drawings.size(), 6U);
  ASSERT_EQ(paths.size(), 7U);
  for (std::size_t i = 0; i < drawings.size(); ++i) {
    const TraceItem& p = *paths[i];
    const Matrix& m = p.transform;
    double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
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
    const double grow =
        stroked ? std::max(0.25, 0.5 * stroke.line_width * std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]))) : 0;
    const std::array<double, 4> want{bx0 - grow, by0 - grow, bx1 + grow, by1 + grow};
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(drawings[i]["box"][k].get<double>(), want[k], 1e-6) << "drawing " << i << ": " << p.line;
    }
  }
  const auto out = dir / "moved.pdf";
  r = run_command(tool() + " move-drawings " + q(in) + " 1 1,3 10 0 " + q(out), 60, base_testing::ErrorOutput::merged);
  ASSERT_EQ(r.status, 0) << r.output;
  const Trace moved = trace(out.string(), 1);
  ASSERT_EQ(moved.items.size(), t.items.size());
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    const TraceItem& a = t.items[i];
    const TraceItem& b = moved.items[i];
    ASSERT_EQ(a.points.size(), b.points.size());
    const bool shifted = &a == paths[1] || &a == paths[3];
    for (std::size_t k = 0; k < a.points.size(); ++k) {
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
        const auto r = edit(file, fmt::format("{} {} ungroup", page, row["index"].get<int>()), out);
        if (r.status != 0) {
          EXPECT_TRUE(r.output.starts_with("this artwork can't be ungrouped: ")) << r.output;
          ++refused;
          continue;
        }
        ++ungrouped;
        EXPECT_EQ(run_command("qpdf --check " + q(out) + " >/dev/null 2>&1").status, 0);
        EXPECT_EQ(page_text(out, page), page_text(file, page));
        const auto before = page_render(file, page, dir / "before");
        const auto after = page_render(out, page, dir / "after");
        ASSERT_TRUE(before && after);
        EXPECT_GE(base_testing::psnr(*before, *after), 50.0);
        const auto ops = run_command(content_tool + " ops " + q(out) + " " + std::to_string(page), 60);
        EXPECT_EQ(ops.status, 0);
        EXPECT_EQ(ops.output.find("/" + row["name"].get<std::string>() + " Do"), std::string::npos);
      }
    }
  }
  EXPECT_EQ(ungrouped + refused, 17);
  EXPECT_GE(ungrouped, 1);
}

}  // namespace
