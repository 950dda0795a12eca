#pragma once

// Our page raster beside the two peers' (pdftoppm and mutool draw) at one
// resolution, compared by RGB PSNR.

#include "render_support.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace tovrin::testing {

struct PeerPage {
  std::string file;  // relative to the corpus folder
  std::uint32_t page = 1;
  // Why our picture may differ today, or empty.
  std::string known_difference;
  // A part of the page (pixels at the compared resolution) to compare
  // alone, when width is not 0.
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct PeerScores {
  double ours_poppler = 0;
  double ours_mupdf = 0;
  double peers = 0;
  std::string problem;
  double nearer() const { return std::max(ours_poppler, ours_mupdf); }
  // The peers' agreement less 3 dB, held within 22..27 dB.
  double floor() const { return std::clamp(peers - 3, 22.0, 27.0); }
};

// Where our picture comes from: the library's page entry, or the
// tovrin-render program (`page FILE N --dpi R`).
enum class OurRender : std::uint8_t { Library, Tool };

inline PeerScores compare_with_peers(const PeerPage& p, int dpi, OurRender source = OurRender::Library) {
  PeerScores s;
  const std::filesystem::path path = base_testing::corpus_dir() / p.file;
  auto doc = syntax::syntax_pdf_open(syntax::testing::data_of(std::string(
                                         [&] {
                                           auto b = base_testing::read_file_bytes(path);
                                           return std::string(b.begin(), b.end());
                                         }())),
                                     {});
  if (!doc || p.page == 0 || p.page > doc->pages.size()) {
    s.problem = "cannot open the page";
    return s;
  }
  base_testing::TempDir dir("tovrin-peers");
  const std::string q = base_testing::shell_quote(path.string());
  const std::string n = std::to_string(p.page);
  RgbImage mine;
  if (source == OurRender::Tool) {
    const std::string out = (dir / "o.ppm").string();
    auto run = base_testing::run_command(
        fmt::format("{} page {} {} --dpi {} -o {} 2>&1",
                    base_testing::shell_quote((std::filesystem::path(TOLVANESK_BIN_DIR) / "tovrin-render").string()), q,
                    n, dpi, base_testing::shell_quote(out)),
        300);
    auto image = read_ppm(out);
    if (run.status != 0 || !image) {
      s.problem = "tovrin-render gave no picture: " + run.output;
      return s;
    }
    mine = std::move(*image);
  } else {
    PageRenderSettings render;
    render.scale_x = render.scale_y = static_cast<float>(dpi / 72.0);
    const Rendered ours = render_page(doc->pages[p.page - 1], render);
    if (ours.error) {
      s.problem = *ours.error;
      return s;
    }
    mine = rgb_of(ours);
  }
  auto poppler = base_testing::run_command(fmt::format("pdftoppm -cropbox -r {} -f {} -l {} -singlefile {} {}", dpi, n,
                                                       n, q, base_testing::shell_quote((dir / "p").string())),
                                           120);
  auto mupdf = base_testing::run_command(
      fmt::format("mutool draw -q -r {} -o {} {} {}", dpi, base_testing::shell_quote((dir / "m.ppm").string()), q, n),
      120);
  auto a = read_ppm(dir / "p.ppm");
  auto b = read_ppm(dir / "m.ppm");
  // A peer may complain about a damaged file and still draw it.
  (void)poppler;
  (void)mupdf;
  if (!a || !b) {
    s.problem = "a peer gave no picture";
    return s;
  }
  if (p.width != 0) {
    mine = crop(mine, p.x, p.y, p.width, p.height);
    *a = crop(*a, p.x, p.y, p.width, p.height);
    *b = crop(*b, p.x, p.y, p.width, p.height);
  }
  s.ours_poppler = psnr(mine, *a);
  s.ours_mupdf = psnr(mine, *b);
  s.peers = psnr(*a, *b);
  return s;
}

// Compares each page; pages with a known difference are reported only.
inline void expect_near_peers(const std::vector<PeerPage>& pages, int dpi,
                              OurRender source = OurRender::Library) {
  int compared = 0;
  for (const PeerPage& p : pages) {
    SCOPED_TRACE(p.file + " page " + std::to_string(p.page));
    const PeerScores s = compare_with_peers(p, dpi, source);
    ASSERT_TRUE(s.problem.empty()) << s.problem;
    std::printf("%s p%u: ours-pdftoppm %.2f ours-mutool %.2f peers %.2f%s\n", p.file.c_str(), p.page,
                s.ours_poppler, s.ours_mupdf, s.peers,
                p.known_difference.empty() ? "" : (" (known: " + p.known_difference + ")").c_str());
    if (!p.known_difference.empty()) continue;
    EXPECT_GE(s.nearer(), s.floor());
    ++compared;
  }
  EXPECT_GE(compared, static_cast<int>(pages.size()) / 2);
}

}  // namespace tovrin::testing
