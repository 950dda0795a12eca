#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

// The validation commands of varnosta-sign.
namespace sign_tool {

// Each report of validate_signatures as JSON, with the certificates of the
// trust files (DER or PEM) as the trust list.
std::expected<std::string, std::string> validate_json(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                                       const std::vector<std::string>& trust_files);

// Validates, draws the marks with the labels and writes the display copy as
// the engine builds it: the updated file, or the file itself when no mark
// was drawn; with the number of marks drawn.
struct DisplayResult {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::size_t marked = 0;
};
std::expected<DisplayResult, std::string> display_copy(std::shared_ptr<const std::vector<std::uint8_t>> file,
                                                       const std::vector<std::string>& trust_files,
                                                       const std::array<std::string, 3>& labels);

}  // namespace sign_tool
