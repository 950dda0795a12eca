/*
 * Computes keyed SipHash values of 64 or 128 bits. Siphash13Writer gathers input in an eight-byte
 * tail and mixes each full word into a four-word state, so the way input is split between writes
 * does not matter. The finishers work on a copy, which leaves the writer usable for more input.
 * The output size given at construction must match the finisher: finish for 128 bits, finish64 for
 * 64.
 */
#include "base/siphash.hpp"

#include "base/random.hpp"

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace base {
namespace {

// b must lie between 1 and 63, since shifting by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t (&v)[4]) {
  v[0] += v[1]; v[1] = rotl(v[1], 13); v[1] ^= v[0]; v[0] = rotl(v[0], 32);
  v[2] += v[3]; v[3] = rotl(v[3], 16); v[3] ^= v[2];
  v[0] += v[3]; v[3] = rotl(v[3], 21); v[3] ^= v[0];
  v[2] += v[1]; v[1] = rotl(v[1], 17); v[1] ^= v[2]; v[2] = rotl(v[2], 32);
}

// Building the word from the highest index down reads it as little-endian on every host.
std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

Siphash13Writer::Siphash13Writer(const SipKey& key, Output output)
    : v_{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
         key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL} {
  // The wide form marks the state for 16 bytes of output.
  if (output == Output::Bits128) v_[1] ^= 0xee;
}

Siphash13Writer Siphash13Writer::reference_rounds_for_testing(const SipKey& key, Output output) {
  Siphash13Writer w(key, output);
  w.c_rounds_ = 2;
  w.d_rounds_ = 4;
  return w;
}

void Siphash13Writer::compress(std::uint64_t m) {
  v_[3] ^= m;
  for (int i = 0; i < c_rounds_; ++i) sip_round(v_);
  v_[0] ^= m;
}

void Siphash13Writer::write(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  total_ += n;
  while (n > 0) {
    // With 5 bytes held and 10 arriving, 3 complete a word and the other 7 wait in the tail.
    const std::size_t take = std::min<std::size_t>(8 - filled_, n);
    std::memcpy(tail_ + filled_, p, take);
    filled_ += take;
    p += take;
    n -= take;
    if (filled_ == 8) {
      compress(load_le64(tail_));
      filled_ = 0;
    }
  }
}

void Siphash13Writer::write_u64(std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write(bytes);
}

SipHash128 Siphash13Writer::finish() const {
  Siphash13Writer s = *this;
  // The last word holds the length modulo 256 in its top byte and the leftover bytes below. At
  // most 7 are left, so they never reach the top byte: after 10 bytes it is 0x0A on top and two
  // tail bytes at the bottom.
  std::uint64_t b = static_cast<std::uint64_t>(total_) << 56;
  for (std::size_t i = 0; i < filled_; ++i) b |= static_cast<std::uint64_t>(tail_[i]) << (8 * i);
  s.compress(b);
  s.v_[2] ^= 0xee;
  for (int i = 0; i < d_rounds_; ++i) sip_round(s.v_);
  SipHash128 out;
  out.lo = s.v_[0] ^ s.v_[1] ^ s.v_[2] ^ s.v_[3];
  // The second half comes from further rounds on the same state, so it has to follow the first.
  s.v_[1] ^= 0xdd;
  for (int i = 0; i < d_rounds_; ++i) sip_round(s.v_);
  out.hi = s.v_[0] ^ s.v_[1] ^ s.v_[2] ^ s.v_[3];
  return out;
}

std::uint64_t Siphash13Writer::finish64() const {
  Siphash13Writer s = *this;
  std::uint64_t b = static_cast<std::uint64_t>(total_) << 56;
  for (std::size_t i = 0; i < filled_; ++i) b |= static_cast<std::uint64_t>(tail_[i]) << (8 * i);
  s.compress(b);
  // The wide form uses 0xee here, which keeps the two output sizes apart.
  s.v_[2] ^= 0xff;
  for (int i = 0; i < d_rounds_; ++i) sip_round(s.v_);
  return s.v_[0] ^ s.v_[1] ^ s.v_[2] ^ s.v_[3];
}

std::uint64_t siphash13(const SipKey& key, std::span<const std::uint8_t> data) {
  Siphash13Writer s(key, Siphash13Writer::Output::Bits64);
  s.write(data);
  return s.finish64();
}

std::uint64_t siphash24_for_testing(const SipKey& key, std::span<const std::uint8_t> data) {
  auto s = Siphash13Writer::reference_rounds_for_testing(key, Siphash13Writer::Output::Bits64);
  s.write(data);
  return s.finish64();
}

SipHash128 siphash13_128(const SipKey& key, std::span<const std::uint8_t> data) {
  Siphash13Writer s(key);
  s.write(data);
  return s.finish();
}

SipHash128 siphash24_128_for_testing(const SipKey& key, std::span<const std::uint8_t> data) {
  auto s = Siphash13Writer::reference_rounds_for_testing(key, Siphash13Writer::Output::Bits128);
  s.write(data);
  return s.finish();
}

// Each thread seeds its own generator once from 16 system bytes, so later keys need neither a lock
// nor a system call.
SipKey random_sip_key() {
  thread_local std::mt19937_64 generator = [] {
    std::array<std::uint8_t, 16> seed_bytes{};
    os_random_bytes(seed_bytes);
    std::seed_seq seq(seed_bytes.begin(), seed_bytes.end());
    return std::mt19937_64(seq);
  }();
  SipKey key;
  key.k0 = generator();
  key.k1 = generator();
  return key;
}

std::size_t SipHasher::operator()(std::string_view bytes) const {
  Siphash13Writer s(key, Siphash13Writer::Output::Bits64);
  // The length goes in ahead of the text, so this hashes a different input than siphash13 does for
  // the same bytes.
  s.write_u64(bytes.size());
  s.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return static_cast<std::size_t>(s.finish64());
}

}  // namespace base
