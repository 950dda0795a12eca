#pragma once

#include "tovrin-syntax/syntax_bytes.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace tovrin::syntax {

// The RC4 keystream generator; wiped when released.
struct Rc4State {
  std::array<std::uint8_t, 256> s{};
  std::uint8_t i = 0;
  std::uint8_t j = 0;
  ~Rc4State();
};

// A key of 1 to 256 bytes (longer keys use their first 256 bytes).
Rc4State rc4_key_schedule(ByteView key);
// XORs the keystream over `data` in place.
void rc4_apply(Rc4State& state, std::span<std::uint8_t> data);

}  // namespace tovrin::syntax
