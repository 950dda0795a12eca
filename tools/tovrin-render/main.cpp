// tovrin-render: a developer tool over the page renderer. Renders one page
// (or a tile of it) into a PPM file, and compares two PPM files.
#include "base/command_line.hpp"
#include "render/page_raster_size.hpp"
#include "render/raster_rgb.hpp"
#include "tovrin/render.hpp"

#include "tovrin-interpret/settings.hpp"
#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/page.hpp"

#include <fmt/format.h>
#include <base/file_bytes.hpp>
#include <base/thread_pool.hpp>
#include <tool_args.hpp>

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tovrin;

// Offers two commands that work together in checking the renderer. `page` opens a PDF file, sizes
// a raster for the page or tile, renders into memory mapped for it and writes the colour as a
// binary PPM, with its figures on standard error. `psnr` reads two such files back and prints how
// far apart they are. Each command parses its own arguments, and main only picks between them.
// Status 1 covers bad arguments and files that cannot be read or written, and status 2 a page that
// could not be rendered.
constexpr int exit_usage = 1;
constexpr int exit_job_failed = 2;
// 16 GiB, the most that read_ppm will load for one image.
constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 34;

const char* usage_text =
    "usage: tovrin-render page FILE N [--dpi R | --scale S] [--tile X Y W H] [--strict]\n"
    "                          [--password P] [--memory-budget BYTES] [--threads T] [--stats] -o OUT.ppm\n"
    "         renders page N (from 1) as P6; stderr: size, milliseconds, warning kinds\n"
    "         (with --stats also the off-screen figures, one \"NAME VALUE\" a line);\n"
    "         a large page is drawn in bands on T threads (default: up to 4; 1: one thread)\n"
    "       tovrin-render psnr A.ppm B.ppm\n"
    "         the RGB peak signal-to-noise ratio of two images of one size, in dB\n";

using tool_args::parse_number;
using tool_args::parse_real;

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// Accepts only P6 with a maximum of 255, so one sample is one byte. Other formats, an unreadable
// file and short pixel data all give nothing. On success rgb holds exactly width * height * 3
// bytes, which psnr_command relies on.
std::optional<Image> read_ppm(const std::string& path) {
  auto bytes = base::read_file_bytes(path, max_file_bytes);
  if (!bytes) return std::nullopt;
  const std::vector<std::uint8_t>& b = *bytes;
  std::size_t at = 0;
  // Takes the next header word, skipping white space and comments before it. A # counts as a
  // comment only where a word could start. It leaves `at` on the byte just after the word.
  auto token = [&]() -> std::optional<std::string> {
    for (;;) {
      while (at < b.size() && std::isspace(b[at])) ++at;
      if (at < b.size() && b[at] == '#') {
        while (at < b.size() && b[at] != '\n') ++at;
        continue;
      }
      break;
    }
    std::string t;
    while (at < b.size() && !std::isspace(b[at])) t.push_back(static_cast<char>(b[at++]));
    if (t.empty()) return std::nullopt;
    return t;
  };
  auto magic = token();
  auto w = token();
  auto h = token();
  auto max = token();
  if (!magic || *magic != "P6" || !w || !h || !max || *max != "255") return std::nullopt;
  // Exactly one white-space byte separates the header from the pixels. Skipping more would eat
  // pixel bytes that happen to equal a space or a newline.
  ++at;
  Image image;
  auto wn = parse_number(*w);
  auto hn = parse_number(*h);
  // With both sides at most 100000, the byte count below is at most 3 * 10^10, which fits in 64
  // bits.
  if (!wn || !hn || *wn > 100000 || *hn > 100000) return std::nullopt;
  image.width = static_cast<std::uint32_t>(*wn);
  image.height = static_cast<std::uint32_t>(*hn);
  const std::size_t n = std::size_t{image.width} * image.height * 3;
  // For "P6 2 1 255" and a newline, `at` is 11 and n is 6, so 17 bytes are needed. Bytes after the
  // pixels are ignored. If the file ends right at "255", `at` is one past its size and the test
  // still refuses it.
  if (b.size() < at + n) return std::nullopt;
  image.rgb.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
  return image;
}

// Takes the mean squared difference over all samples of the three channels together and expresses
// it in decibels against the peak of 255. Images of different sizes are refused, since their
// samples do not pair up.
int psnr_command(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fputs(usage_text, stderr);
    return exit_usage;
  }
  auto a = read_ppm(args[0]);
  auto b = read_ppm(args[1]);
  if (!a || !b) {
    fmt::print(stderr, "cannot read {} as a binary PPM of depth 255\n", !a ? args[0] : args[1]);
    return exit_usage;
  }
  if (a->width != b->width || a->height != b->height) {
    fmt::print(stderr, "sizes differ: {}x{} and {}x{}\n", a->width, a->height, b->width, b->height);
    return exit_usage;
  }
  double sum = 0;
  for (std::size_t k = 0; k < a->rgb.size(); ++k) {
    const double d = static_cast<double>(a->rgb[k]) - b->rgb[k];
    sum += d * d;
  }
  // Identical images would divide by a zero error, and empty ones would have no mean at all; both
  // print inf.
  if (sum == 0 || a->rgb.empty()) {
    fmt::print("inf\n");
    return 0;
  }
  const double mse = sum / static_cast<double>(a->rgb.size());
  // If every sample differs by 1 the mean is 1 and the result is 48.13; a larger difference gives
  // a smaller number.
  fmt::print("{:.2f}\n", 10 * std::log10(255.0 * 255.0 / mse));
  return 0;
}

// The page's raster, mapped with its pages in place (base::prefault_pages):
// one call to the kernel instead of a fault for each page the renderer
// first touches. A raster of several megabytes is aligned to the size of a
// huge page, so that all but its last part may be laid on them.
struct RasterBuffer {
  static constexpr std::size_t huge_page = std::size_t{2} << 20;
  explicit RasterBuffer(std::size_t size) : bytes(size) {
    // From 4 MiB on. A 612 by 792 raster takes 1938816 bytes and is mapped plainly below; at twice
    // that scale it takes 7755264 and is aligned.
    if (size >= 2 * huge_page) {
      // One huge page more than needed, so that the raster still fits after its start is moved up
      // by less than that.
      mapped_bytes = size + huge_page;
      void* mapped = mmap(nullptr, mapped_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped != MAP_FAILED) {
        mapping = static_cast<std::uint8_t*>(mapped);
        const auto at = reinterpret_cast<std::uintptr_t>(mapping);
        // The distance to the next multiple of 2 MiB. An address 4096 past a multiple moves up by
        // 2093056. The outer remainder turns a full 2 MiB into 0 for an address that is already
        // aligned.
        data = mapping + ((huge_page - at % huge_page) % huge_page);
        base::prefault_pages(data, size);
        return;
      }
    }
    // Reached by small rasters, and also by a large one whose bigger mapping failed, which gets a
    // second try without the extra room.
    mapped_bytes = size;
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped != MAP_FAILED) data = mapping = static_cast<std::uint8_t*>(mapped);
  }
  ~RasterBuffer() {
    if (mapping != nullptr) munmap(mapping, mapped_bytes);
  }
  RasterBuffer(const RasterBuffer&) = delete;
  RasterBuffer& operator=(const RasterBuffer&) = delete;
  std::size_t bytes;
  std::size_t mapped_bytes = 0;
  std::uint8_t* mapping = nullptr;
  std::uint8_t* data = nullptr;
};

struct PageArgs {
  std::string file;
  std::uint64_t page = 0;
  std::optional<double> scale;
  std::optional<std::array<std::uint64_t, 4>> tile;
  bool strict = false;
  std::optional<std::string> password;
  std::string out;
  std::optional<std::uint64_t> memory_budget;
  std::optional<std::uint64_t> threads;
  bool stats = false;
};

// Walks the arguments after the command. An unknown option is not reported as such: it becomes a
// positional argument, and the count of exactly two then fails.
std::optional<PageArgs> parse_page_args(const std::vector<std::string>& args) {
  PageArgs p;
  std::vector<std::string> positional;
  for (tool_args::Arguments cursor(args); !cursor.done(); cursor.next()) {
    const std::string_view a = cursor.current();
    if (a == "--dpi" || a == "--scale") {
      auto v = cursor.take();
      // --dpi and --scale fill the same field, so giving both, or one of them twice, is refused.
      if (!v || p.scale) return std::nullopt;
      auto r = parse_real(*v);
      if (!r) return std::nullopt;
      // A PDF unit is 1/72 inch, so --dpi 144 becomes a scale of 2.
      p.scale = a == "--dpi" ? *r / 72.0 : *r;
    } else if (a == "--tile") {
      std::array<std::uint64_t, 4> t{};
      for (auto& v : t) {
        auto s = cursor.take();
        if (!s) return std::nullopt;
        auto n = parse_number(*s);
        // Keeps each number within 32 bits, so the casts in page_command lose nothing.
        if (!n || *n > 0xFFFFFFFF) return std::nullopt;
        v = *n;
      }
      p.tile = t;
    } else if (a == "--strict") {
      p.strict = true;
    } else if (a == "--memory-budget") {
      auto v = cursor.take();
      if (!v) return std::nullopt;
      p.memory_budget = parse_number(*v);
      if (!p.memory_budget) return std::nullopt;
    } else if (a == "--threads") {
      auto v = cursor.take();
      if (!v) return std::nullopt;
      p.threads = parse_number(*v);
      if (!p.threads || *p.threads == 0 || *p.threads > 64) return std::nullopt;
    } else if (a == "--stats") {
      p.stats = true;
    } else if (a == "--password") {
      auto v = cursor.take();
      if (!v) return std::nullopt;
      p.password = std::string(*v);
    } else if (a == "-o") {
      auto v = cursor.take();
      if (!v) return std::nullopt;
      p.out = std::string(*v);
    } else {
      positional.emplace_back(a);
    }
  }
  if (positional.size() != 2 || p.out.empty()) return std::nullopt;
  p.file = positional[0];
  auto n = parse_number(positional[1]);
  // Page 0 is refused here because page_command subtracts 1; the upper limit needs the document
  // and is tested there.
  if (!n || *n == 0) return std::nullopt;
  p.page = *n;
  return p;
}

// Goes from arguments to written file in fixed steps: open the document, settle the raster's size,
// map it, render, convert and write. A failure ends the command at once, and the output file is
// not opened until the render has succeeded, so a failed render leaves an earlier file as it was.
int page_command(const std::vector<std::string>& raw) {
  auto args = parse_page_args(raw);
  if (!args) {
    std::fputs(usage_text, stderr);
    return exit_usage;
  }
  auto data = tool_args::read_input_file(args->file);
  if (!data) return exit_usage;
  const std::string password = args->password.value_or("");
  auto doc = syntax::syntax_pdf_open(data, syntax::as_bytes(password));
  if (!doc) {
    fmt::print(stderr, "the document could not be parsed\n");
    return exit_job_failed;
  }
  if (args->page > doc->pages.size()) {
    fmt::print(stderr, "page {} does not exist\n", args->page);
    return exit_job_failed;
  }
  const syntax::SyntaxPage& page = doc->pages[args->page - 1];
  const auto [page_width, page_height] = syntax::page_render_size(page);
  varnosta::render::PageRasterRequest request;
  request.scale = static_cast<float>(args->scale.value_or(1.0));
  request.strict = args->strict;
  if (args->tile) {
    const auto& t = *args->tile;
    request.tile = varnosta::render::RasterTile{static_cast<std::uint32_t>(t[0]), static_cast<std::uint32_t>(t[1]),
                                                static_cast<std::uint32_t>(t[2]), static_cast<std::uint32_t>(t[3])};
  }
  auto size = varnosta::render::page_raster_size(page_width, page_height, args->page, request);
  if (!size) {
    fmt::print(stderr, "{}\n", size.error());
    return exit_job_failed;
  }
  // The renderer clears the raster and draws in it.
  const std::size_t raster_bytes = std::size_t{size->width} * size->height * 4;
  const RasterBuffer raster(raster_bytes);
  if (raster.data == nullptr) {
    fmt::print(stderr, "out of memory for a raster of {} bytes\n", raster_bytes);
    return exit_job_failed;
  }
  const std::span<std::uint8_t> pixels(raster.data, raster_bytes);
  std::vector<int> warnings;
  interpret::InterpSettings settings = interpret::default_settings();
  // The sink writes into the local list by reference, so `warnings` is declared ahead of the
  // settings that hold the sink.
  settings.warning_sink = std::make_shared<const interpret::WarningSink>(
      [&warnings](interpret::InterpWarning w) { warnings.push_back(static_cast<int>(w)); });
  PageRenderSettings render;
  render.width = static_cast<std::uint16_t>(size->width);
  render.height = static_cast<std::uint16_t>(size->height);
  // The scale comes from the computed size and not from the request, so it agrees with the width,
  // height and origin beside it.
  render.scale_x = render.scale_y = size->scale;
  render.offset_x = size->origin_x;
  render.offset_y = size->origin_y;
  render.memory_budget = args->memory_budget;
  // Holds because an anonymous mapping starts as zero bytes and nothing writes to it before the
  // render. A buffer used for a second render would not meet this.
  render.pixels_cleared = true;  // freshly mapped
  RenderContextParts parts = render_context_parts_new();
  PageBandSettings bands;
  // On 16 processors the default is 4 threads and on 2 it is 2; an explicit --threads may go up to
  // 64.
  bands.threads = args->threads ? static_cast<std::size_t>(*args->threads)
                                : std::clamp<std::size_t>(base::usable_processors(), 1, 4);
  parts.bands = page_bands_new(bands);
  // The time covers the render alone, without opening the document, mapping the raster or writing
  // the file.
  const auto start = std::chrono::steady_clock::now();
  auto result = interpret_page_with_annotations(page, parts, settings, PageDrawOptions{}, render, pixels);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (!result) {
    fmt::print(stderr, "renderer crashed on page {}: {}\n", args->page, result.error().message);
    return exit_job_failed;
  }
  std::ofstream out(args->out, std::ios::binary);
  out << "P6\n" << size->width << " " << size->height << "\n255\n";
  // Converted a band of rows at a time, so the RGB copy of a large page
  // never exists whole.
  const std::size_t band_bytes = std::size_t{size->width} * 4 * 64;
  // Room for 64 rows at three bytes a pixel: at a width of 612, 156672 bytes of raster become
  // 117504.
  std::vector<std::uint8_t> rgb(band_bytes / 4 * 3);
  // Stops at the first failed write instead of converting the rest for nothing; the test after the
  // loop reports it.
  for (std::size_t at = 0; at < pixels.size() && out; at += band_bytes) {
    const std::span<const std::uint8_t> band = pixels.subspan(at, std::min(band_bytes, pixels.size() - at));
    varnosta::render::raster_rgb_into(band, rgb);
    // The last band may be shorter than the buffer, so the length comes from the band; otherwise
    // rows of the band before would be written again.
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(band.size() / 4 * 3));
  }
  if (!out) {
    fmt::print(stderr, "cannot write {}\n", args->out);
    return exit_usage;
  }
  fmt::print(stderr, "size {}x{}\nms {}\n", size->width, size->height, ms);
  // Sorted first because unique removes only neighbours: 3, 1, 3 becomes 1, 3, one line for each
  // kind.
  std::sort(warnings.begin(), warnings.end());
  warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
  for (int w : warnings) fmt::print(stderr, "warning {}\n", w);
  // Read from `parts` after the render, which took it as an argument and fills in the figures.
  if (args->stats) {
    fmt::print(stderr, "masks built {}\nmasks reused {}\nmasks refused {}\nmask cache peak bytes {}\n",
               parts.stats.masks_built, parts.stats.masks_reused, parts.stats.masks_refused,
               parts.stats.mask_cache_peak_bytes);
    fmt::print(stderr, "peak off-screen bytes {}\n", parts.stats.peak_offscreen_bytes);
    fmt::print(stderr, "CMYK passes {}\n", parts.stats.cmyk_passes);
    fmt::print(stderr, "off-screen refused {}\n", parts.stats.offscreen_refused);
    fmt::print(stderr, "cells rendered {}\nnested runs {}\n", parts.stats.cells_rendered, parts.stats.nested_runs);
    fmt::print(stderr, "knockout passes {}\n", parts.stats.knockout_passes);
    fmt::print(stderr, "bands {}\nbands abandoned {}\n", parts.stats.bands, parts.stats.bands_abandoned ? 1 : 0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Lists the options of `page` with their value counts, which must agree with parse_page_args;
  // psnr has none.
  if (auto answer = base::answer_usage(argc, argv, usage_text,
                                       {{"--dpi", 1},
                                        {"--scale", 1},
                                        {"--tile", 4},
                                        {"--strict"},
                                        {"--password", 1},
                                        {"--memory-budget", 1},
                                        {"--threads", 1},
                                        {"--stats"},
                                        {"-o", 1}}))
    return *answer;
  // Has to come before `rest` is built, as argv + 2 would lie beyond the end of the range when
  // there is no command.
  if (argc < 2) {
    std::fputs(usage_text, stderr);
    return exit_usage;
  }
  const std::string_view command = argv[1];
  std::vector<std::string> rest(argv + 2, argv + argc);
  if (command == "page") return page_command(rest);
  if (command == "psnr") return psnr_command(rest);
  std::fputs(usage_text, stderr);
  return exit_usage;
}
