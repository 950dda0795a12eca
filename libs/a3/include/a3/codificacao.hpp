#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Base64 in the two forms the program speaks (RFC 4648), SHA-256 and the
// random texts of the login.
namespace tolvanesk::a3 {

enum class Base64 : std::uint8_t {
  // A-Z a-z 0-9 + /, padded with "=" to whole groups of four; decoding takes
  // only canonically padded text.
  Padrao,
  // A-Z a-z 0-9 - _, never padded; decoding refuses any "=".
  Url,
};

std::string base64_encode_string(std::span<const std::uint8_t> bytes, Base64 variante);
inline std::string base64_encode_string(std::string_view texto, Base64 variante) {
  return base64_encode_string(
      std::span(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()), variante);
}

// The decoded bytes, or a short English description of the first fault:
// a character outside the alphabet (white space included), a lone last
// character, non-zero unused bits, or padding the variant does not write.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode_vec(std::string_view texto, Base64 variante);

// FIPS 180-4 SHA-256.
std::array<std::uint8_t, 32> sha256_digest(std::span<const std::uint8_t> bytes);
inline std::array<std::uint8_t, 32> sha256_digest(std::string_view texto) {
  return sha256_digest(std::span(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()));
}

// 32 bytes from getrandom(2) as 43 characters of unpadded URL-safe Base64,
// or "sem sorteio do sistema: " and the system's text.
std::expected<std::string, std::string> sortear_texto();

// Equal length and equal bytes, compared over every byte.
bool textos_iguais_em_tempo_constante(std::string_view a, std::string_view b);

}  // namespace tolvanesk::a3
