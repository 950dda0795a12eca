#pragma once

#include "content/content_operation.hpp"
#include "content/matrix.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <set>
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
// Each value as a Real, unchanged.
std::vector<pdf::CosObject> reals_to_objects(std::span<const double> values);
// Each value as a Real rounded half away from zero to three decimals.
std::vector<pdf::CosObject> reals_to_objects_3(std::span<const double> values);
// Each alignment code as an Integer, the natural alignment (4) as null.
std::vector<pdf::CosObject> alignments_to_objects(std::span<const std::uint8_t> codes);

// The numbers among the objects, references resolved; others skipped.
std::vector<double> object_numbers(std::span<const pdf::CosObject> objects, const pdf::CosDocument& document);

// Whether an array entry stays: not at a dropped position, and not a
// reference to a dropped object.
bool keep_array_entry(const std::set<std::size_t>& drop_positions, const std::set<pdf::CosObjectId>& drop_ids,
                      std::size_t position, const pdf::CosObject& entry);

std::vector<ContentOperation> operations_from_optional(std::optional<ContentOperation> operation);
void push_optional_operation(std::vector<ContentOperation>& out, std::optional<ContentOperation> operation);

}  // namespace varnosta::content
