#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// SipHash-1-3 with a 128-bit key: the keyed hash of every table whose keys
// come from a file, so that a hostile file cannot make lookups quadratic.
namespace base {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  friend bool operator==(const SipKey&, const SipKey&) = default;
};

std::uint64_t siphash13(const SipKey& key, std::span<const std::uint8_t> data);

// SipHash-2-4, the same machinery with the reference rounds; lets tests
// check the implementation against the published vectors.
std::uint64_t siphash24_for_testing(const SipKey& key, std::span<const std::uint8_t> data);

// The 128-bit output of SipHash (the reference's wide form): the first
// word holds output bytes 0 to 7, the second bytes 8 to 15, each read
// little-endian.
struct SipHash128 {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  friend bool operator==(const SipHash128&, const SipHash128&) = default;
};

SipHash128 siphash13_128(const SipKey& key, std::span<const std::uint8_t> data);
SipHash128 siphash24_128_for_testing(const SipKey& key, std::span<const std::uint8_t> data);

// SipHash over data fed in pieces, so that a record of several fields is
// hashed without joining them first: SipHash-1-3 with 128-bit output by
// default, or the 64-bit form.
class Siphash13Writer {
 public:
  enum class Output : std::uint8_t { Bits64, Bits128 };
  explicit Siphash13Writer(const SipKey& key, Output output = Output::Bits128);
  // The reference's 2-4 rounds, for checks against its published vectors.
  static Siphash13Writer reference_rounds_for_testing(const SipKey& key, Output output);

  void write(std::span<const std::uint8_t> bytes);
  void write_u64(std::uint64_t value);  // as 8 bytes, little-endian
  SipHash128 finish() const;            // the 128-bit form
  std::uint64_t finish64() const;       // the 64-bit form

 private:
  void compress(std::uint64_t m);
  std::uint64_t v_[4];
  std::uint8_t tail_[8] = {};
  std::size_t filled_ = 0;
  std::size_t total_ = 0;
  int c_rounds_ = 1;
  int d_rounds_ = 3;
};

// A fresh key for a new table: drawn from a per-thread generator seeded from
// the operating system and varied for every call.
SipKey random_sip_key();

// A hasher for unordered containers of byte strings. Keys are hashed as their
// length (8 bytes, little-endian) followed by their bytes.
struct SipHasher {
  SipKey key;
  std::size_t operator()(std::string_view bytes) const;
};

}  // namespace base
