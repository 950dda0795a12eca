#pragma once

#include "export/layout.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The pieces of the Word writer that tests and the other writers reach.
namespace varnosta::exports {

// Twips, each side round(points × 20) clamped to 144..31680; 12240 for a
// side that is not finite.
std::pair<std::int64_t, std::int64_t> page_size_twips(double width, double height);

std::string docx_section_properties(double width, double height);

// `position`: 1 raised (superscript), -1 lowered (subscript), 0 on the line;
// `rtl`: the run reads right to left (w:rtl). A run that holds right-to-left
// letters carries its size and emphasis for complex scripts as well (szCs,
// bCs, iCs), which Word and LibreOffice set Hebrew and Arabic letters in.
std::string docx_run_xml(std::string_view text, bool bold, bool italic, const std::array<double, 3>& colour,
                         double font_size, std::int8_t position = 0, bool rtl = false);

// A text in one style as Word runs in a paragraph of that direction: one
// run for each stretch of one direction, the right-to-left ones marked.
std::string docx_directed_runs_xml(std::string_view text, bool bold, bool italic, const std::array<double, 3>& colour,
                                   double font_size, std::int8_t position, bool rtl_paragraph);

// "<w:bidi/>" for a paragraph whose text reads right to left, else empty.
std::string_view docx_paragraph_direction(std::string_view text);

std::string docx_picture_xml(std::uint64_t n, std::string_view file_name, std::int64_t cx, std::int64_t cy,
                             std::optional<double> rotation);

// A flowing table: its grid, borders and rows of cells.
std::string docx_table_xml(const ExportTable& table);

// The tag trimmed, when it is a well-formed language tag.
std::optional<std::string> valid_language_tag(std::optional<std::string_view> tag);

// The images a Word document carries: at most 1000, 512 MiB in all.
struct DocxMedia {
  std::vector<std::pair<std::string, const ExportImage*>> entries;
  std::uint64_t bytes = 0;
  std::uint64_t refused = 0;  // images with data that did not fit
  // Whether the image may join the list; one with data that does not fit
  // is counted as refused.
  bool admit(const ExportImage& image);
};

// Whether the page is written as positioned boxes rather than flowing text.
bool docx_page_positioned(const ExportPageObject& page);

// The body of a positioned page: one paragraph of text boxes and anchored
// pictures. `shapes` counts the shapes over the whole document.
std::string write_positioned_page(const ExportPageObject& page, DocxMedia& media, std::uint64_t& shapes);

}  // namespace varnosta::exports
