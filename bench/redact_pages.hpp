#pragma once

// The file both redaction benches time: a corpus text page repeated with
// `qpdf --empty --pages`, and the box of its first word (from pdftotext's
// boxes) in page space, as the area each marked page gets.
#include "bench_support.hpp"

#include "content/pages.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

namespace bench {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct RepeatedPage {
  varnosta::pdf::SharedBuffer bytes;  // the repeated file
  std::array<double, 4> area{};       // x0 y0 x1 y1 of the first word
};

// Writes the repeated file into `dir` as many.pdf; none, with the reason on
// standard error, where a step fails.
inline std::optional<RepeatedPage> repeated_page_file(const std::filesystem::path& source, int pages,
                                                      const std::filesystem::path& dir) {
  namespace pdf = varnosta::pdf;
  namespace content = varnosta::content;
  if (!std::filesystem::exists(source)) {
    fmt::print(stderr, "{} is missing\n", source.string());
    return std::nullopt;
  }
  std::filesystem::create_directories(dir);
  const std::filesystem::path many = dir / "many.pdf";
  std::string range = "1";
  for (int i = 1; i < pages; ++i) range += ",1";
  if (run_program({"qpdf", "--empty", "--pages", source.string(), range, "--", many.string()}, 120).exit_status != 0) {
    fmt::print(stderr, "qpdf could not build the file\n");
    return std::nullopt;
  }
  const std::filesystem::path boxes = dir / "boxes.html";
  run_program({"pdftotext", "-f", "1", "-l", "1", "-bbox", source.string(), boxes.string()}, 60);
  std::smatch m;
  const std::string html = read_text(boxes);
  const std::regex word("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\"");
  if (!std::regex_search(html, m, word)) {
    fmt::print(stderr, "no word on the page\n");
    return std::nullopt;
  }
  const std::string many_text = read_text(many);
  RepeatedPage out;
  out.bytes = std::make_shared<const pdf::ByteBuffer>(many_text.begin(), many_text.end());
  auto probe = pdf::open_document(out.bytes, pdf::SecurityCredentials::none());
  if (!probe) return std::nullopt;
  const double height = content::page_box(content::list_pages(*probe)[0].dictionary, *probe).y1;
  out.area = {std::stod(m[1]), height - std::stod(m[4]), std::stod(m[3]), height - std::stod(m[2])};
  return out;
}

}  // namespace bench
