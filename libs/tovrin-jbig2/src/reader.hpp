#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "error_codes.hpp"

namespace tovrin::jbig2 {

// A read position over borrowed bytes, counted in bits, most significant
// bit of each byte first. Multi-byte integers are big-endian.
class Jbig2Reader {
 public:
  Jbig2Reader() = default;
  explicit Jbig2Reader(std::span<const std::uint8_t> data) : data_(data) {}

  std::span<const std::uint8_t> data() const { return data_; }
  std::uint64_t bit_position() const { return position_; }
  void set_bit_position(std::uint64_t p) { position_ = p; }
  // The byte the position lies in (the next whole byte once aligned).
  std::uint64_t byte_position() const { return position_ >> 3; }
  std::uint64_t bit_length() const { return std::uint64_t{data_.size()} * 8; }
  bool at_end() const { return position_ >= bit_length(); }
  std::uint64_t bytes_left() const {
    const std::uint64_t p = (position_ + 7) >> 3;
    return p >= data_.size() ? 0 : data_.size() - p;
  }
  // The bytes from the (aligned) position to the end.
  std::span<const std::uint8_t> rest() const {
    const std::uint64_t p = (position_ + 7) >> 3;
    return p >= data_.size() ? std::span<const std::uint8_t>() : data_.subspan(p);
  }

  // Moves up to the next byte boundary; an aligned position stays.
  void align() { position_ = (position_ + 7) & ~std::uint64_t{7}; }

  // One bit, or nothing at the end of the data.
  std::optional<std::uint32_t> bit() {
    if (at_end()) return std::nullopt;
    const std::uint8_t byte = data_[static_cast<std::size_t>(position_ >> 3)];
    const std::uint32_t b = (byte >> (7 - (position_ & 7))) & 1u;
    ++position_;
    return b;
  }
  // `n` bits (at most 32) as a number, or nothing when fewer remain; the
  // position does not move then.
  std::optional<std::uint32_t> bits(unsigned n) {
    if (position_ > bit_length() || bit_length() - position_ < n) return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      const std::uint8_t byte = data_[static_cast<std::size_t>(position_ >> 3)];
      v = (v << 1) | ((byte >> (7 - (position_ & 7))) & 1u);
      ++position_;
    }
    return static_cast<std::uint32_t>(v);
  }

  // Whole bytes: the position must be aligned (it always is where these
  // are used). Running past the end gives "unexpected end of input".
  Result<std::uint8_t> u8() {
    if (bytes_left() < 1) return fail(errors::unexpected_end);
    const std::uint8_t v = data_[static_cast<std::size_t>(position_ >> 3)];
    position_ += 8;
    return v;
  }
  Result<std::uint16_t> u16() {
    if (bytes_left() < 2) return fail(errors::unexpected_end);
    const auto p = static_cast<std::size_t>(position_ >> 3);
    position_ += 16;
    return static_cast<std::uint16_t>((data_[p] << 8) | data_[p + 1]);
  }
  Result<std::uint32_t> u32() {
    if (bytes_left() < 4) return fail(errors::unexpected_end);
    const auto p = static_cast<std::size_t>(position_ >> 3);
    position_ += 32;
    return (std::uint32_t{data_[p]} << 24) | (std::uint32_t{data_[p + 1]} << 16) |
           (std::uint32_t{data_[p + 2]} << 8) | data_[p + 3];
  }
  Result<std::int8_t> i8() {
    auto v = u8();
    if (!v) return fail(v.error());
    return static_cast<std::int8_t>(*v);
  }
  Result<std::int32_t> i32() {
    auto v = u32();
    if (!v) return fail(v.error());
    return static_cast<std::int32_t>(*v);
  }
  // Skips n whole bytes, or fails leaving the position where it was.
  Status skip_bytes(std::uint64_t n) {
    if (bytes_left() < n) return fail(errors::unexpected_end);
    position_ += 8 * n;
    return {};
  }

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t position_ = 0;
};

// Big-endian integers at a byte offset of a slice known to be long enough.
inline std::uint32_t load_u32(std::span<const std::uint8_t> d, std::size_t at) {
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
         (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

}  // namespace tovrin::jbig2
