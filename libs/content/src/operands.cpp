/*
 * Converts between PDF objects and plain numbers, in both directions, for operand lists and
 * arrays. The fixed-size readers share one template that takes numbers from the end of the list
 * and fails as a whole, while object_numbers skips whatever is not numeric. The writers differ in
 * how they round and in whether whole values become integers.
 */
#include "content/operands.hpp"

#include <cmath>

namespace varnosta::content {

std::optional<double> operand_number(const pdf::CosObject& object) {
  if (const auto* i = object.as_integer()) return static_cast<double>(*i);
  if (const auto* r = object.as_real()) return *r;
  return std::nullopt;
}

namespace {

// Reads the final N objects in their original order. Extra leading objects are ignored, but one
// non-number among the last N fails the whole read: with N = 2, the list 9 1 2 gives {1, 2}.
template <std::size_t N>
std::optional<std::array<double, N>> last_numbers(std::span<const pdf::CosObject> objects) {
  if (objects.size() < N) return std::nullopt;
  std::array<double, N> out{};
  const std::size_t first = objects.size() - N;
  for (std::size_t i = 0; i < N; ++i) {
    const auto n = operand_number(objects[first + i]);
    if (!n) return std::nullopt;
    out[i] = *n;
  }
  return out;
}

}  // namespace

std::optional<Matrix> last_operands_as_matrix(std::span<const pdf::CosObject> operands) {
  const auto v = last_numbers<6>(operands);
  if (!v) return std::nullopt;
  return Matrix{(*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5]};
}

std::optional<std::array<double, 4>> last_operands_as_rect(std::span<const pdf::CosObject> operands) {
  return last_numbers<4>(operands);
}

std::optional<std::pair<double, double>> read_trailing_number_pair(
    std::span<const pdf::CosObject> objects) {
  const auto v = last_numbers<2>(objects);
  if (!v) return std::nullopt;
  return std::pair{(*v)[0], (*v)[1]};
}

std::optional<std::array<double, 3>> last_three_number_operands(
    std::span<const pdf::CosObject> operands) {
  return last_numbers<3>(operands);
}

pdf::CosObject number_operand(double value) {
  // The magnitude bound keeps the cast within int64 range and within the whole numbers a double
  // holds exactly. Thus 3.0 is written as integer 3.
  if (std::isfinite(value) && std::abs(value) < 1e15 && value == std::trunc(value)) {
    return pdf::CosObject::integer(static_cast<std::int64_t>(value));
  }
  if (!std::isfinite(value)) return pdf::CosObject::real(value);
  // Four decimals are kept, so 0.123456 becomes 0.1235.
  return pdf::CosObject::real(std::round(value * 10000.0) / 10000.0);
}

std::vector<pdf::CosObject> numbers_to_operands(std::span<const double> values) {
  std::vector<pdf::CosObject> out;
  out.reserve(values.size());
  for (double v : values) out.push_back(number_operand(v));
  return out;
}

PackedStrings pack_byte_strings(std::span<const std::string> strings) {
  PackedStrings packed;
  packed.ends.reserve(strings.size());
  for (const std::string& s : strings) {
    packed.bytes.insert(packed.bytes.end(), s.begin(), s.end());
    packed.bytes.push_back(' ');
    // The end is taken after the added space, so the text of a string stops one byte before its
    // recorded end.
    packed.ends.push_back(packed.bytes.size());
  }
  return packed;
}

std::vector<pdf::CosObject> reals_to_objects(std::span<const double> values) {
  std::vector<pdf::CosObject> out;
  out.reserve(values.size());
  for (double v : values) out.push_back(pdf::CosObject::real(v));
  return out;
}

// Rounds to three decimals and, unlike number_operand, keeps whole values as reals: 2.0 stays a
// real.
std::vector<pdf::CosObject> reals_to_objects_3(std::span<const double> values) {
  std::vector<pdf::CosObject> out;
  out.reserve(values.size());
  for (double v : values) out.push_back(pdf::CosObject::real(std::round(v * 1000.0) / 1000.0));
  return out;
}

std::vector<pdf::CosObject> alignments_to_objects(std::span<const std::uint8_t> codes) {
  std::vector<pdf::CosObject> out;
  out.reserve(codes.size());
  for (std::uint8_t code : codes) {
    // Code 4 is written as null, so the output still has one entry per code and positions match.
    out.push_back(code == 4 ? pdf::CosObject::null() : pdf::CosObject::integer(code));
  }
  return out;
}

// Resolves references before reading. Entries that give no number are left out, so the result can
// be shorter than the input and its indexes need not match the array's.
std::vector<double> object_numbers(std::span<const pdf::CosObject> objects, const pdf::CosDocument& document) {
  std::vector<double> out;
  for (const pdf::CosObject& object : objects) {
    if (object.as_reference() != nullptr) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, object);
      if (!resolved) continue;
      if (auto n = operand_number(*resolved)) out.push_back(*n);
      continue;
    }
    if (auto n = operand_number(object)) out.push_back(*n);
  }
  return out;
}

// An entry is dropped by its position or, if it is a reference, by the id it points to. Direct
// objects can be dropped by position only.
bool keep_array_entry(const std::set<std::size_t>& drop_positions, const std::set<pdf::CosObjectId>& drop_ids,
                      std::size_t position, const pdf::CosObject& entry) {
  if (drop_positions.contains(position)) return false;
  if (const auto* id = entry.as_reference()) return !drop_ids.contains(*id);
  return true;
}

std::vector<ContentOperation> operations_from_optional(std::optional<ContentOperation> operation) {
  std::vector<ContentOperation> out;
  if (operation) out.push_back(std::move(*operation));
  return out;
}

void push_optional_operation(std::vector<ContentOperation>& out, std::optional<ContentOperation> operation) {
  if (operation) out.push_back(std::move(*operation));
}

}  // namespace varnosta::content
