#pragma once

#include "content/matrix.hpp"
#include "pdf/object.hpp"

#include <array>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Numbers read from the end of operand lists, and numbers written as operand
// objects.
namespace varnosta::content {

// An Integer widened, or a Real as it is; nothing for any other object.
std::optional<double> operand_number(const pdf::CosObject& object);

// The last six operands as a matrix; none when fewer than six or one of them
// is not a number.
std::optional<Matrix> last_operands_as_matrix(std::span<const pdf::CosObject> operands);
// The last four operands (x, y, w, h as written).
std::optional<std::array<double, 4>> last_operands_as_rect(std::span<const pdf::CosObject> operands);
// The last two entries.
std::optional<std::pair<double, double>> read_trailing_number_pair(
    std::span<const pdf::CosObject> objects);
// The last three operands (colour operands, say).
std::optional<std::array<double, 3>> last_three_number_operands(
    std::span<const pdf::CosObject> operands);

// An Integer when whole and below 10^15 in magnitude; otherwise a Real
// rounded half away from zero to four decimals (not finite: unchanged).
pdf::CosObject number_operand(double value);

// Byte strings packed into one buffer, each followed by one space; `ends`
// holds the buffer length after each string's space.
struct PackedStrings {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> ends;
  friend bool operator==(const PackedStrings&, const PackedStrings&) = default;
};
PackedStrings pack_byte_strings(std::span<const std::string> strings);
std::vector<pdf::CosObject> numbers_to_operands(std::span<const double> values);

}  // namespace varnosta::content
