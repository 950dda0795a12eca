#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The DICTs of CFF data (Top, Font and Private DICTs): operators with their
// operands, in the order written.
namespace tovrin::interpret::cff {

// One operator of a DICT with its operands; escaped operators are 1200 + b.
struct DictEntry {
  std::uint16_t op = 0;
  std::vector<double> operands;
  // The operands' bytes as written (what comes after the previous operator).
  std::span<const std::uint8_t> operand_bytes;
};

inline constexpr std::uint16_t escaped(std::uint8_t b) { return static_cast<std::uint16_t>(1200 + b); }

// A DICT's entries in order; none for a malformed DICT (a reserved byte, a
// number cut off, a real without its end or longer than 64 characters, more
// than 48 operands before an operator).
std::optional<std::vector<DictEntry>> read_dict(std::span<const std::uint8_t> bytes);

// The bias of a subroutine INDEX of `count` items.
std::int32_t subr_bias(std::uint32_t count);

}  // namespace tovrin::interpret::cff
