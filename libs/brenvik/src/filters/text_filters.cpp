/*
 * Decodes the text-style and run-length encodings of stream data into bytes. Each decoder walks
 * its input once, tests the limit at the start of a round through past() and returns either the
 * whole buffer or an error. The output can therefore end over the limit when the last round
 * crosses it, which the chain's own check covers.
 */
#include "filters/filter_steps.hpp"

namespace brenvik::filters {

namespace {

bool is_filter_space(std::uint8_t c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool past(const ModelBytes& out, std::optional<std::uint64_t> limit) {
  return limit && out.size() > *limit;
}

int hex_digit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view z_in_group = "z character is not allowed in the middle of a group";
constexpr std::string_view out_of_range = "group value out of range";

// Writes the top count bytes of v, highest first; count must not exceed 4, or the shift amount
// would wrap.
void append_be32(ModelBytes& out, std::uint32_t v, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * k)));
}

}  // namespace

StepResult ascii85(Input input, std::optional<std::uint64_t> limit) {
  if (input.size() >= 2 && input[input.size() - 2] == '~' && input[input.size() - 1] == '>') {
    input = input.first(input.size() - 2);
  }
  ModelBytes out;
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (const std::uint8_t c : input) {
    if (past(out, limit)) return std::unexpected(ModelError::output_limit(*limit));
    if (is_filter_space(c)) continue;
    if (c == 'z') {
      // A 'z' stands for a whole group of four zero bytes, so it is accepted just between groups.
      if (digits != 0) {
        return std::unexpected(ModelError::decompress(DecompressErrorKind::BadAscii85, z_in_group));
      }
      out.insert(out.end(), 4, 0);
      continue;
    }
    if (c < '!' || c > 'u') break;  // anything else ends the data
    // Five digits reach 85^5 - 1, more than 32 bits hold, so the overflow test rejects groups
    // above 4294967295.
    if (__builtin_mul_overflow(value, 85u, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint32_t>(c - '!'), &value)) {
      return std::unexpected(ModelError::decompress(DecompressErrorKind::BadAscii85, out_of_range));
    }
    if (++digits == 5) {
      append_be32(out, value, 4);
      value = 0;
      digits = 0;
    }
  }
  if (digits > 0) {
    // Complete the group with "u" digits, then keep digits - 1 bytes.
    for (std::size_t k = digits; k < 5; ++k) {
      // 50529026 * 85 + 84 is 4294967294, so a larger value could not take another digit. For "5l"
      // the value 1775 is padded to 1090685999 and its top byte, 65, is the one byte kept.
      if (value > 50529026) {
        return std::unexpected(ModelError::decompress(DecompressErrorKind::BadAscii85, out_of_range));
      }
      value = value * 85 + 84;
    }
    append_be32(out, value, digits - 1);
  }
  return out;
}

StepResult ascii_hex(Input input, std::optional<std::uint64_t> limit) {
  ModelBytes out;
  bool high = true;
  for (const std::uint8_t c : input) {
    if (past(out, limit)) return std::unexpected(ModelError::output_limit(*limit));
    if (is_filter_space(c)) continue;
    if (c == '>') break;
    const int v = hex_digit(c);
    if (v < 0) {
      return std::unexpected(
          ModelError::decompress(DecompressErrorKind::BadAsciiHex, "invalid hexadecimal character"));
    }
    if (high) {
      // The high digit is stored at once, so a missing last digit counts as 0: "414" gives 0x41
      // 0x40.
      out.push_back(static_cast<std::uint8_t>(v << 4));
    } else {
      out.back() = static_cast<std::uint8_t>(out.back() | v);
    }
    high = !high;
  }
  return out;
}

StepResult run_length(Input input, std::optional<std::uint64_t> limit) {
  ModelBytes out;
  std::size_t i = 0;
  while (i < input.size()) {
    if (past(out, limit)) return std::unexpected(ModelError::output_limit(*limit));
    const std::uint8_t length = input[i++];
    if (length == 128) break;
    if (length < 128) {
      // Copies length + 1 bytes, or what is left when the input ends early.
      const std::size_t n = std::min<std::size_t>(std::size_t{length} + 1, input.size() - i);
      out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(i),
                 input.begin() + static_cast<std::ptrdiff_t>(i + n));
      i += n;
    } else {
      if (i >= input.size()) break;
      // Lengths 129 to 255 repeat the next byte 128 down to 2 times.
      out.insert(out.end(), 257 - std::size_t{length}, input[i++]);
    }
  }
  return out;
}

}  // namespace brenvik::filters
