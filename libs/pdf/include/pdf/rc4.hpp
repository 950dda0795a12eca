#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace varnosta::pdf {

// The RC4 stream cipher. Its state is derived from the key, so it is wiped
// when the object goes away.
class Rc4 {
 public:
  // An empty key gives a cipher that leaves data unchanged; keys longer than
  // 256 bytes use their first 256 bytes, as the key schedule does anyway.
  explicit Rc4(std::span<const std::uint8_t> key);
  ~Rc4();
  Rc4(const Rc4&) = delete;
  Rc4& operator=(const Rc4&) = delete;

  // Encrypts or decrypts in place, continuing the key stream.
  void apply(std::span<std::uint8_t> data);

 private:
  std::array<std::uint8_t, 256> state_{};
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
  bool identity_ = false;
};

// The data encrypted (or decrypted, which is the same) under the key.
std::vector<std::uint8_t> rc4(std::span<const std::uint8_t> key,
                              std::span<const std::uint8_t> data);
void rc4_in_place(std::span<const std::uint8_t> key, std::span<std::uint8_t> data);

}  // namespace varnosta::pdf
