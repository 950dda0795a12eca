/*
 * Implements the RC4 stream cipher: a key is turned into a permutation of 256 bytes, which then
 * yields the keystream.
 */
#include "tovrin-syntax/rc4.hpp"

#include "base/secure.hpp"

#include <utility>

namespace tovrin::syntax {

Rc4State::~Rc4State() { base::secure_zero(s.data(), s.size()); }

Rc4State rc4_key_schedule(ByteView key) {
  Rc4State st;
  for (int k = 0; k < 256; ++k) st.s[k] = static_cast<std::uint8_t>(k);
  if (key.empty()) return st;
  // Key bytes after the 256th have no effect.
  const std::size_t n = key.size() > 256 ? 256 : key.size();
  std::uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    j = static_cast<std::uint8_t>(j + st.s[k] + key[k % n]);
    std::swap(st.s[k], st.s[j]);
  }
  return st;
}

// Works in place, and the same call encrypts and decrypts. The state moves on with each byte, so
// going back to the start takes a fresh key schedule.
void rc4_apply(Rc4State& st, std::span<std::uint8_t> data) {
  for (std::uint8_t& b : data) {
    st.i = static_cast<std::uint8_t>(st.i + 1);
    st.j = static_cast<std::uint8_t>(st.j + st.s[st.i]);
    std::swap(st.s[st.i], st.s[st.j]);
    b ^= st.s[static_cast<std::uint8_t>(st.s[st.i] + st.s[st.j])];
  }
}

}  // namespace tovrin::syntax
