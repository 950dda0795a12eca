// tovrin-render: a developer tool over the page renderer. Renders one page
// (or a tile of it) into a PPM file, and compares two PPM files.
#include "render/raster_rgb.hpp"
#include "tovrin/render.hpp"

#include "tovrin-interpret/settings.hpp"
#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/page.hpp"

#include <base/file_bytes.hpp>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tovrin;

constexpr int exit_usage = 1;
constexpr int exit_job_failed = 2;
constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 34;

const char* usage_text =
    "usage: tovrin-render page FILE N [--dpi R | --scale S] [--tile X Y W H] [--strict]\n"
    "                          [--password P] [--memory-budget BYTES] [--stats] -o OUT.ppm\n"
    "         renders page N (from 1) as P6; stderr: size, milliseconds, warning kinds\n"
    "         (with --stats also the off-screen figures, one \"NAME VALUE\" a line)\n"
    "       tovrin-render psnr A.ppm B.ppm\n"
    "         the RGB peak signal-to-noise ratio of two images of one size, in dB\n";

std::optional<double> parse_real(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The shortest form that reads back, without exponent or trailing ".0".
std::string number_text(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", v);
  if (s.find('e') != std::string::npos) s = fmt::format("{:f}", v);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

std::optional<Image> read_ppm(const std::string& path) {
  auto bytes = base::read_file_bytes(path, max_file_bytes);
  if (!bytes) return std::nullopt;
  const std::vector<std::uint8_t>& b = *bytes;
  std::size_t at = 0;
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
  ++at;
  Image image;
  auto wn = parse_count(*w);
  auto hn = parse_count(*h);
  if (!wn || !hn || *wn > 100000 || *hn > 100000) return std::nullopt;
  image.width = static_cast<std::uint32_t>(*wn);
  image.height = static_cast<std::uint32_t>(*hn);
  const std::size_t n = std::size_t{image.width} * image.height * 3;
  if (b.size() < at + n) return std::nullopt;
  image.rgb.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
  return image;
}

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
  if (sum == 0 || a->rgb.empty()) {
    fmt::print("inf\n");
    return 0;
  }
  const double mse = sum / static_cast<double>(a->rgb.size());
  fmt::print("{:.2f}\n", 10 * std::log10(255.0 * 255.0 / mse));
  return 0;
}

struct PageArgs {
  std::string file;
  std::uint64_t page = 0;
  std::optional<double> scale;
  std::optional<std::array<std::uint64_t, 4>> tile;
  bool strict = false;
  std::optional<std::string> password;
  std::string out;
  std::optional<std::uint64_t> memory_budget;
  bool stats = false;
};

std::optional<PageArgs> parse_page_args(const std::vector<std::string>& args) {
  PageArgs p;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--dpi" || a == "--scale") {
      auto v = next();
      if (!v || p.scale) return std::nullopt;
      auto r = parse_real(*v);
      if (!r) return std::nullopt;
      p.scale = a == "--dpi" ? *r / 72.0 : *r;
    } else if (a == "--tile") {
      std::array<std::uint64_t, 4> t{};
      for (auto& v : t) {
        auto s = next();
        if (!s) return std::nullopt;
        auto n = parse_count(*s);
        if (!n || *n > 0xFFFFFFFF) return std::nullopt;
        v = *n;
      }
      p.tile = t;
    } else if (a == "--strict") {
      p.strict = true;
    } else if (a == "--memory-budget") {
      auto v = next();
      if (!v) return std::nullopt;
      p.memory_budget = parse_count(*v);
      if (!p.memory_budget) return std::nullopt;
    } else if (a == "--stats") {
      p.stats = true;
    } else if (a == "--password") {
      p.password = next();
      if (!p.password) return std::nullopt;
    } else if (a == "-o") {
      auto v = next();
      if (!v) return std::nullopt;
      p.out = *v;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2 || p.out.empty()) return std::nullopt;
  p.file = positional[0];
  auto n = parse_count(positional[1]);
  if (!n || *n == 0) return std::nullopt;
  p.page = *n;
  return p;
}

struct JobSize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  float scale = 1;
  float origin_x = 0;
  float origin_y = 0;
};

// The raster of a page job: a tile at an explicit scale, or the whole page
// at the requested scale within the renderer's limits.
std::optional<JobSize> job_size(const syntax::SyntaxPage& page, const PageArgs& args, std::string& error) {
  const auto [w, h] = syntax::page_render_size(page);
  if (!std::isfinite(w) || !std::isfinite(h) || w < 0.5F || h < 0.5F) {
    error = fmt::format("page {} has an empty or invalid page box ({}\u00d7{} pt)", args.page, number_text(w),
                        number_text(h));
    return std::nullopt;
  }
  const float requested = static_cast<float>(args.scale.value_or(1.0));
  JobSize size;
  if (args.tile) {
    const auto& t = *args.tile;
    auto side = [](std::uint64_t v) { return static_cast<std::uint16_t>(v == 0 ? 1 : std::min<std::uint64_t>(v, 4096)); };
    size.width = side(t[2]);
    size.height = side(t[3]);
    size.scale = std::isnan(requested) ? 0.01F : std::clamp(requested, 0.01F, 400.0F);
    size.origin_x = static_cast<float>(t[0]);
    size.origin_y = static_cast<float>(t[1]);
  } else {
    const float W = std::max(w, 1.0F);
    const float H = std::max(h, 1.0F);
    const float r = 8192.0F / std::max(W, H);
    const float q = std::sqrt(64000000.0F / (W * H));
    const float limit = std::max(std::min(r, q), 1.1754944e-38F);
    const float effective = requested > 0 ? std::min({requested, r, q}) : limit;
    if (args.strict && (!(requested > 0) || !std::isfinite(requested) || requested > effective)) {
      error = fmt::format("requested page {} raster scale {} exceeds renderer limits (maximum scale {})", args.page,
                          number_text(requested), number_text(effective));
      return std::nullopt;
    }
    auto side = [&](float extent) -> std::uint16_t {
      const float v = extent * effective - 0.01F;
      if (!std::isfinite(v)) return 1;
      return static_cast<std::uint16_t>(std::clamp(std::ceil(v), 1.0F, 8192.0F));
    };
    size.width = side(w);
    size.height = side(h);
    size.scale = effective;
  }
  if (std::uint64_t{size.width} * size.height > 64000000) {
    error = fmt::format("page {} raster size {}x{} exceeds renderer pixel limit", args.page, size.width, size.height);
    return std::nullopt;
  }
  return size;
}

int page_command(const std::vector<std::string>& raw) {
  auto args = parse_page_args(raw);
  if (!args) {
    std::fputs(usage_text, stderr);
    return exit_usage;
  }
  auto bytes = base::read_file_bytes(args->file, max_file_bytes);
  if (!bytes) {
    fmt::print(stderr, "cannot read {}: {}\n", args->file, bytes.error().message());
    return exit_usage;
  }
  auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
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
  std::string error;
  auto size = job_size(page, *args, error);
  if (!size) {
    fmt::print(stderr, "{}\n", error);
    return exit_job_failed;
  }
  std::vector<std::uint8_t> pixels(std::size_t{size->width} * size->height * 4, 0);
  std::vector<int> warnings;
  interpret::InterpSettings settings = interpret::default_settings();
  settings.warning_sink = std::make_shared<const interpret::WarningSink>(
      [&warnings](interpret::InterpWarning w) { warnings.push_back(static_cast<int>(w)); });
  PageRenderSettings render;
  render.width = size->width;
  render.height = size->height;
  render.scale_x = render.scale_y = size->scale;
  render.offset_x = size->origin_x;
  render.offset_y = size->origin_y;
  render.memory_budget = args->memory_budget;
  RenderContextParts parts = render_context_parts_new();
  const auto start = std::chrono::steady_clock::now();
  auto result = interpret_page_with_annotations(page, parts, settings, PageDrawOptions{}, render, pixels);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (!result) {
    fmt::print(stderr, "renderer crashed on page {}: {}\n", args->page, result.error().message);
    return exit_job_failed;
  }
  const std::vector<std::uint8_t> rgb = varnosta::render::raster_rgb(pixels);
  std::ofstream out(args->out, std::ios::binary);
  out << "P6\n" << size->width << " " << size->height << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (!out) {
    fmt::print(stderr, "cannot write {}\n", args->out);
    return exit_usage;
  }
  fmt::print(stderr, "size {}x{}\nms {}\n", size->width, size->height, ms);
  std::sort(warnings.begin(), warnings.end());
  warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
  for (int w : warnings) fmt::print(stderr, "warning {}\n", w);
  if (args->stats) {
    fmt::print(stderr, "masks built {}\nmasks reused {}\nmasks refused {}\nmask cache peak bytes {}\n",
               parts.stats.masks_built, parts.stats.masks_reused, parts.stats.masks_refused,
               parts.stats.mask_cache_peak_bytes);
    fmt::print(stderr, "peak off-screen bytes {}\n", parts.stats.peak_offscreen_bytes);
    fmt::print(stderr, "knockout passes {}\n", parts.stats.knockout_passes);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
