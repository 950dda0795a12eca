#pragma once

// Pages of a PDF as poppler shows them: one page drawn by pdftoppm, the
// text of every page by pdftotext.
#include "base_testing/ppm_image.hpp"
#include "base_testing/run_command.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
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
