#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The validation commands of varnosta-sign.
namespace sign_tool {

// Each report of validate_signatures as JSON, with the certificates of the
// trust files (DER or PEM) as the trust list. An encrypted file opens with
// the password given (its user's or its owner's), else with an empty one.
std::expected<std::string, std::string> validate_json(
    std::shared_ptr<const std::vector<std::uint8_t>> file,
    const std::vector<std::string>& trust_files,
    const std::optional<std::string>& password = std::nullopt);

// Validates, draws the marks with the labels and writes the display copy as
// the engine builds it: the updated file, or the file itself when no mark
// was drawn; with the number of marks drawn.
struct DisplayResult {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::size_t marked = 0;
};
std::expected<DisplayResult, std::string> display_copy(
    std::shared_ptr<const std::vector<std::uint8_t>> file,
    const std::vector<std::string>& trust_files, const std::array<std::string, 3>& labels,
    const std::optional<std::string>& password = std::nullopt);

}  // namespace sign_tool
