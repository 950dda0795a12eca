/*
 * Data runs one way through these helpers: content text becomes the text of a PDF, that an opened
 * document, and a page of it a Rendered, which is probed in place or flattened to an RgbImage and
 * compared with an image read from disk. Rendered holds premultiplied RGBA while RgbImage has no
 * alpha, so rgb_of comes before crop or psnr. Each render_page call uses fresh RenderContextParts
 * unless the caller passes its own. The check of the command line tool starts from the PDF text
 * instead and is compiled only where TOLVANESK_BIN_DIR is defined.
 */
#pragma once

// Helpers of the renderer tests: one-page documents from content text,
// pages rendered through the renderer's entry, pixels probed, PPM files
// read and compared.

#include "syntax_test_support.hpp"
#include "tovrin/render.hpp"

#include "tovrin-interpret/settings.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// /Length counts the data alone, without the newline put before endstream: the data "q Q" gives
// /Length 3. Data under a /Filter entry must come already encoded, since it is written as given.
inline std::string stream_object(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A one-page document: the page (object 3) gets the MediaBox, the extra
// page entries, its content in object 4 and the resources text; further
// objects from 5 on.
inline std::string one_page_text(const std::string& content, const std::string& resources = "<< >>",
                                 const std::map<int, std::string>& objects = {},
                                 const std::string& page_entries = "/MediaBox [0 0 100 100]") {
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // page_entries replaces the default as a whole, so a caller who adds another entry must repeat
  // the /MediaBox. The resources text is pasted unchanged and may be a dictionary or a reference
  // such as "5 0 R".
  b.add(3, "<< /Type /Page " + page_entries + " /Resources " + resources + " /Contents 4 0 R >>");
  b.add(4, stream_object("", content));
  for (const auto& [number, body] : objects) b.add(number, body);
  return b.finish_table();
}
// The same, opened.
inline syntax::SyntaxDocument one_page(const std::string& content, const std::string& resources = "<< >>",
                                       const std::map<int, std::string>& objects = {},
                                       const std::string& page_entries = "/MediaBox [0 0 100 100]") {
  return syntax::testing::open_text(one_page_text(content, resources, objects, page_entries));
}

struct Rendered {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  std::vector<interpret::InterpWarning> warnings;
  // Set only when the render failed. The size and the warnings are filled in either way, so test
  // this before trusting the pixels.
  std::optional<std::string> error;

  // There is no range check: x equal to width reads the first pixel of the next row, and a y past
  // the last row reads outside the vector.
  std::array<int, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t k = (std::size_t{y} * width + x) * 4;
    return {rgba[k], rgba[k + 1], rgba[k + 2], rgba[k + 3]};
  }
  bool warned(interpret::InterpWarning w) const {
    return std::find(warnings.begin(), warnings.end(), w) != warnings.end();
  }
  // Pixels in the rectangle whose red, green and blue are all below 128.
  int dark_pixels(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) const {
    // x1 and y1 are exclusive, and the loops stop at the raster's edge, so a rectangle may reach
    // past it. Alpha is not looked at: a pixel still at 0, 0, 0, 0 counts as dark.
    int n = 0;
    for (std::uint32_t y = y0; y < y1 && y < height; ++y) {
      for (std::uint32_t x = x0; x < x1 && x < width; ++x) {
        const auto p = at(x, y);
        if (p[0] < 128 && p[1] < 128 && p[2] < 128) ++n;
      }
    }
    return n;
  }
};

inline Rendered render_page(const syntax::SyntaxPage& page, PageRenderSettings render = {},
                            PageDrawOptions options = {}, RenderContextParts* shared_parts = nullptr,
                            const interpret::InterpSettings* base_settings = nullptr) {
  Rendered out;
  const auto [w, h] = raster_size(page, render);
  out.width = w;
  out.height = h;
  // The buffer must have its final size before the render, which draws into it; it starts out
  // fully transparent.
  out.rgba.assign(std::size_t{w} * h * 4, 0);
  interpret::InterpSettings settings = base_settings != nullptr ? *base_settings : interpret::default_settings();
  // The sink holds its own reference to this vector, so the vector lives as long as any copy of
  // the settings does. A sink already present in base_settings is replaced in the local copy only.
  auto warnings = std::make_shared<std::vector<interpret::InterpWarning>>();
  settings.warning_sink = std::make_shared<const interpret::WarningSink>(
      [warnings](interpret::InterpWarning k) { warnings->push_back(k); });
  RenderContextParts own = render_context_parts_new();
  // Passing the same parts to several calls lets a test observe what one render leaves behind for
  // the next.
  RenderContextParts& parts = shared_parts != nullptr ? *shared_parts : own;
  auto result = interpret_page_with_annotations(page, parts, settings, options, render, out.rgba);
  if (!result) out.error = result.error().message;
  out.warnings = *warnings;
  return out;
}

inline Rendered render_doc(const syntax::SyntaxDocument& doc, std::size_t index = 0, PageRenderSettings render = {},
                           PageDrawOptions options = {}) {
  // ASSERT_LT would not compile in a function that returns a value, so the failure is recorded
  // here and the next line returns an empty Rendered of size 0 × 0.
  EXPECT_LT(index, doc.pages.size());
  if (index >= doc.pages.size()) return {};
  return render_page(doc.pages[index], render, options);
}

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// A binary PPM of depth 255, or none.
inline std::optional<RgbImage> read_ppm(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> b = base_testing::read_file_bytes(path);
  std::size_t at = 0;
  // Returns the next run of non-space bytes, after any mix of white space and # comment lines, and
  // an empty string at the end of the data.
  auto token = [&]() {
    std::string t;
    for (;;) {
      while (at < b.size() && std::isspace(b[at])) ++at;
      if (at < b.size() && b[at] == '#') {
        while (at < b.size() && b[at] != '\n') ++at;
        continue;
      }
      break;
    }
    while (at < b.size() && !std::isspace(b[at])) t.push_back(static_cast<char>(b[at++]));
    return t;
  };
  if (token() != "P6") return std::nullopt;
  RgbImage image;
  // The leading "0" turns an empty or non-numeric token into 0, where std::stoul would otherwise
  // throw.
  image.width = static_cast<std::uint32_t>(std::stoul("0" + token()));
  image.height = static_cast<std::uint32_t>(std::stoul("0" + token()));
  if (token() != "255") return std::nullopt;
  // Exactly one white space byte separates the header from the pixels. Skipping more would eat
  // samples such as 10 or 32, which look like white space.
  ++at;
  const std::size_t n = std::size_t{image.width} * image.height * 3;
  // Short data is refused, while bytes after the pixels are ignored: a 2 × 1 image needs 6 bytes
  // from here.
  if (b.size() < at + n) return std::nullopt;
  image.rgb.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
  return image;
}

// RGB over white of a premultiplied raster.
inline RgbImage rgb_of(const Rendered& r) {
  RgbImage image{r.width, r.height, {}};
  image.rgb.resize(std::size_t{r.width} * r.height * 3);
  for (std::size_t k = 0; k < std::size_t{r.width} * r.height; ++k) {
    // Premultiplied colour never exceeds alpha, so the sum stays within 0 to 255. Half-covered
    // black (0, alpha 128) gives 0 + 255 - 128 = 127, and an untouched pixel gives 255.
    for (int c = 0; c < 3; ++c) image.rgb[k * 3 + c] = static_cast<std::uint8_t>(r.rgba[k * 4 + c] + 255 - r.rgba[k * 4 + 3]);
  }
  return image;
}

inline RgbImage crop(const RgbImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  // The result has the asked size even where the rectangle leaves the image; those pixels keep
  // this white.
  RgbImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3, 255)};
  for (std::uint32_t r = 0; r < h && y + r < image.height; ++r) {
    for (std::uint32_t c = 0; c < w && x + c < image.width; ++c) {
      for (int k = 0; k < 3; ++k) {
        out.rgb[(std::size_t{r} * w + c) * 3 + k] = image.rgb[(std::size_t{y + r} * image.width + x + c) * 3 + k];
      }
    }
  }
  return out;
}

// RGB PSNR in dB over the common area (infinity when equal); NaN when the
// sizes differ by more than a pixel.
inline double psnr(const RgbImage& a, const RgbImage& b) {
  // Adding 1 on the smaller side avoids unsigned subtraction below zero. Widths 100 and 101 pass,
  // 100 and 102 do not. A NaN fails every EXPECT_GE, so a wrong size cannot pass as a good score.
  if (a.width + 1 < b.width || b.width + 1 < a.width || a.height + 1 < b.height || b.height + 1 < a.height) {
    return NAN;
  }
  const std::uint32_t w = std::min(a.width, b.width);
  const std::uint32_t h = std::min(a.height, b.height);
  double sum = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w * 3; ++x) {
      // Each image is indexed with its own width, as the rows may differ in length by one pixel.
      const double d = static_cast<double>(a.rgb[std::size_t{y} * a.width * 3 + x]) - b.rgb[std::size_t{y} * b.width * 3 + x];
      sum += d * d;
    }
  }
  // Also keeps the division below from dividing by a zero error.
  if (sum == 0) return INFINITY;
  // The sum is averaged over all samples: when each is off by 1, the mean is 1 and the result
  // about 48.1 dB.
  return 10 * std::log10(255.0 * 255.0 / (sum / (static_cast<double>(w) * h * 3)));
}

#ifdef TOLVANESK_BIN_DIR
// One run of `tovrin-render page FILE 1 --stats` with more arguments: the
// lines its report must hold, and whether it warns 2.
struct ToolStatsCase {
  // Appended straight after --stats, so it needs its own leading space.
  std::string extra;
  std::vector<std::string> lines;
  bool warns = false;
};

// Writes the document text to a file and checks the tool's report on it
// for each case.
inline void expect_tool_stats(const std::string& pdf_text, const std::vector<ToolStatsCase>& cases) {
  base_testing::TempDir dir("tovrin-render-stats");
  const std::string pdf = (dir.path() / "page.pdf").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the tool opens it.
  std::ofstream(pdf, std::ios::binary) << pdf_text;
  const std::string tool = (std::filesystem::path(TOLVANESK_BIN_DIR) / "tovrin-render").string();
  const std::string common = tool + " page " + base_testing::shell_quote(pdf) + " 1 -o " +
                             base_testing::shell_quote((dir.path() / "o.ppm").string()) + " --stats";
  for (const ToolStatsCase& c : cases) {
    SCOPED_TRACE(c.extra);
    const auto run = base_testing::run_command(common + c.extra + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    // A substring search: the text may sit anywhere in the output, and the order of the lines is
    // not checked.
    for (const std::string& line : c.lines) EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
    // The newline in the pattern keeps a longer number that starts with 2 from matching.
    EXPECT_EQ(run.output.find("warning 2\n") != std::string::npos, c.warns) << run.output;
  }
}
#endif

}  // namespace tovrin::testing
