#include "brenvik/model_crypt_filter.hpp"

#include <utility>

// RC4 as published: the key schedule and the keystream. OpenSSL 3 leaves
// it out of its default provider, so it lives here.
namespace brenvik {

Rc4State::~Rc4State() {
  base::secure_zero(s.data(), s.size());
  base::secure_zero(&i, sizeof i);
  base::secure_zero(&j, sizeof j);
}

std::expected<std::unique_ptr<Rc4State>, ModelDecryptError> rc4_key_schedule(
    std::span<const std::uint8_t> key) {
  if (key.empty() || key.size() > 256) {
    return std::unexpected(ModelDecryptError{ModelDecryptErrorKind::BadKeyLength, {}});
  }
  auto state = std::make_unique<Rc4State>();
  for (std::size_t k = 0; k < 256; ++k) state->s[k] = static_cast<std::uint8_t>(k);
  std::uint8_t j = 0;
  for (std::size_t k = 0; k < 256; ++k) {
    j = static_cast<std::uint8_t>(j + state->s[k] + key[k % key.size()]);
    std::swap(state->s[k], state->s[j]);
  }
  return state;
}

ModelBytes rc4_keystream_xor(Rc4State& state, std::span<const std::uint8_t> input) {
  ModelBytes out(input.size());
  std::uint8_t i = state.i;
  std::uint8_t j = state.j;
  for (std::size_t k = 0; k < input.size(); ++k) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + state.s[i]);
    std::swap(state.s[i], state.s[j]);
    out[k] = input[k] ^ state.s[static_cast<std::uint8_t>(state.s[i] + state.s[j])];
  }
  state.i = i;
  state.j = j;
  return out;
}

}  // namespace brenvik
