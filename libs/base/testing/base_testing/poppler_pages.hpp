#pragma once

// Pages of a PDF as poppler shows them: one page drawn by pdftoppm, the
// text of every page by pdftotext.
#include "base_testing/ppm_image.hpp"
#include "base_testing/run_command.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace base_testing {

// Page `page` (from 1) drawn at `dpi`, through a file in `dir`; none where
// pdftoppm fails.
inline std::optional<PpmImage> poppler_page(const std::filesystem::path& pdf, const std::filesystem::path& dir,
                                            std::uint64_t page, int dpi = 30, const std::string& extra = "") {
  const std::filesystem::path stem = dir / "poppler-page";
  std::filesystem::remove(stem.string() + ".ppm");
  const std::string n = std::to_string(page);
  if (run_command("pdftoppm -q -r " + std::to_string(dpi) + " -f " + n + " -l " + n + " -singlefile " + extra +
                      shell_quote(pdf.string()) + " " + shell_quote(stem.string()),
                  120)
          .status != 0) {
    return std::nullopt;
  }
  return read_ppm(stem.string() + ".ppm");
}

// The text pdftotext finds on each page, in order; none where it fails.
inline std::optional<std::vector<std::string>> poppler_page_texts(const std::filesystem::path& pdf) {
  const auto r = run_command("pdftotext -q " + shell_quote(pdf.string()) + " -", 120);
  if (r.status != 0) return std::nullopt;
  std::vector<std::string> pages;
  std::size_t at = 0;
  for (std::size_t ff; (ff = r.output.find('\f', at)) != std::string::npos; at = ff + 1) {
    pages.push_back(r.output.substr(at, ff - at));
  }
  return pages;
}

// A page's geometry as pdfinfo reads it: its media and crop boxes (x0 y0
// x1 y1, in points, to two decimals) and its rotation.
struct PopplerPageBoxes {
  std::array<double, 4> media{};
  std::array<double, 4> crop{};
  int rotation = 0;
};

// The geometry of pages 1 to `pages`; none where pdfinfo fails or leaves a
// page out.
inline std::optional<std::vector<PopplerPageBoxes>> poppler_page_boxes(const std::filesystem::path& pdf,
                                                                       std::uint64_t pages) {
  const auto r = run_command("pdfinfo -box -f 1 -l " + std::to_string(pages) + " " + shell_quote(pdf.string()), 120,
                             ErrorOutput::discarded);
  if (r.status != 0) return std::nullopt;
  std::vector<PopplerPageBoxes> boxes(pages);
  std::vector<int> seen(pages, 0);
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("Page ")) continue;
    std::istringstream words(line.substr(5));
    std::uint64_t number = 0;
    std::string what;
    words >> number >> what;
    if (number < 1 || number > pages) continue;
    PopplerPageBoxes& page = boxes[number - 1];
    if (what == "rot:") {
      words >> page.rotation;
    } else if (what == "MediaBox:" || what == "CropBox:") {
      auto& box = what == "MediaBox:" ? page.media : page.crop;
      words >> box[0] >> box[1] >> box[2] >> box[3];
    } else {
      continue;
    }
    if (words) ++seen[number - 1];
  }
  for (const int n : seen) {
    if (n != 3) return std::nullopt;
  }
  return boxes;
}

// Files that any written copy shows otherwise than poppler shows the input,
// whatever the tool: dynamic XFA forms, which opening lays out into pages of
// their own (poppler draws their one placeholder page), and a file whose
// last update deletes the object of its page content (poppler rebuilds the
// cross-reference table and finds the deleted object again).
inline bool written_copies_drawn_otherwise(std::string_view path) {
  static const std::set<std::string, std::less<>> files = {
      "qpdf/qpdf/qtest/qpdf/incremental-3.pdf",
      "xfa/pdfium-bug_306123.pdf",
      "xfa/pdfium-dynamic_list_box_allow_multiple_selection.pdf",
      "xfa/pdfium-dynamic_password_field_background_fill.pdf",
      "xfa/pdfium-dynamic_table_color_and_width.pdf",
      "xfa/pdfium-email_recommended.pdf",
      "xfa/pdfium-resolve_nodes_0.pdf",
      "xfa/pdfium-xfa_image_edit.pdf",
      "xfa/pdfium-xfa_node_caption.pdf",
      "xfa/verapdf-PDF_A-2b-6-4-2-t01-fail-b.pdf",
  };
  return files.contains(path);
}

}  // namespace base_testing
