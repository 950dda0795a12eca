#include "base/siphash.hpp"

#include "base/random.hpp"

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace base {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
};

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Feeds bytes in 8-byte words; used so that the length prefix and the key
// bytes can be hashed without building a joined buffer.
class SipStream {
 public:
  SipStream(const SipKey& key, int c_rounds, int d_rounds)
      : SipStream(key) {
    c_ = c_rounds;
    d_ = d_rounds;
  }
  explicit SipStream(const SipKey& key)
      : s_{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
           key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL} {}

  void write(const std::uint8_t* p, std::size_t n) {
    total_ += n;
    while (n > 0) {
      std::size_t take = std::min<std::size_t>(8 - filled_, n);
      std::memcpy(tail_.data() + filled_, p, take);
      filled_ += take;
      p += take;
      n -= take;
      if (filled_ == 8) {
        compress(load_le64(tail_.data()));
        filled_ = 0;
      }
    }
  }

  std::uint64_t finish() {
    std::uint64_t b = static_cast<std::uint64_t>(total_) << 56;
    for (std::size_t i = 0; i < filled_; ++i) b |= static_cast<std::uint64_t>(tail_[i]) << (8 * i);
    compress(b);
    s_.v2 ^= 0xff;
    for (int i = 0; i < d_; ++i) s_.round();
    return s_.v0 ^ s_.v1 ^ s_.v2 ^ s_.v3;
  }

 private:
  void compress(std::uint64_t m) {
    s_.v3 ^= m;
    for (int i = 0; i < c_; ++i) s_.round();
    s_.v0 ^= m;
  }

  SipState s_;
  int c_ = 1;
  int d_ = 3;
  std::array<std::uint8_t, 8> tail_{};
  std::size_t filled_ = 0;
  std::size_t total_ = 0;
};

}  // namespace

std::uint64_t siphash13(const SipKey& key, std::span<const std::uint8_t> data) {
  SipStream s(key);
  s.write(data.data(), data.size());
  return s.finish();
}

std::uint64_t siphash24_for_testing(const SipKey& key, std::span<const std::uint8_t> data) {
  SipStream s(key, 2, 4);
  s.write(data.data(), data.size());
  return s.finish();
}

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
  SipStream s(key);
  std::array<std::uint8_t, 8> length{};
  std::uint64_t n = bytes.size();
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(n >> (8 * i));
  s.write(length.data(), length.size());
  s.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return static_cast<std::size_t>(s.finish());
}

}  // namespace base
