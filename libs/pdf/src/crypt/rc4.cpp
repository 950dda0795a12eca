/*
 * Applies the RC4 stream cipher, whose one operation both encrypts and decrypts. The constructor
 * shuffles the state by the key, apply XORs the keystream over the bytes in place, and the free
 * functions run a fresh cipher over one buffer.
 */
#include "pdf/rc4.hpp"

#include "base/secure.hpp"

#include <utility>

namespace varnosta::pdf {

Rc4::Rc4(std::span<const std::uint8_t> key) {
  if (key.empty()) {
    // The key schedule takes k modulo the key size, which an empty key would make zero; such a
    // cipher passes data through unchanged.
    identity_ = true;
    return;
  }
  for (std::size_t k = 0; k < state_.size(); ++k) state_[k] = static_cast<std::uint8_t>(k);
  std::uint8_t j = 0;
  for (std::size_t k = 0; k < state_.size(); ++k) {
    j = static_cast<std::uint8_t>(j + state_[k] + key[k % key.size()]);
    std::swap(state_[k], state_[j]);
  }
}

Rc4::~Rc4() {
  base::secure_zero(state_.data(), state_.size());
  base::secure_zero(&i_, sizeof i_);
  base::secure_zero(&j_, sizeof j_);
}

void Rc4::apply(std::span<std::uint8_t> data) {
  if (identity_) return;
  std::uint8_t i = i_;
  std::uint8_t j = j_;
  for (std::uint8_t& byte : data) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + state_[i]);
    std::swap(state_[i], state_[j]);
    byte ^= state_[static_cast<std::uint8_t>(state_[i] + state_[j])];
  }
  // Saving both positions lets a later call continue the keystream where this one stopped.
  i_ = i;
  j_ = j;
}

std::vector<std::uint8_t> rc4(std::span<const std::uint8_t> key,
                              std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out(data.begin(), data.end());
  rc4_in_place(key, out);
  return out;
}

void rc4_in_place(std::span<const std::uint8_t> key, std::span<std::uint8_t> data) {
  Rc4 cipher(key);
  cipher.apply(data);
}

}  // namespace varnosta::pdf
