/*
 * Converts between bytes and Base64 text in two alphabets, hashes with SHA-256, draws random text
 * and compares texts in constant time. The decoder is strict: it refuses wrong padding, foreign
 * characters and leftover bits. sortear_texto passes its random bytes through the encoder here;
 * nothing keeps state between calls.
 */
#include "a3/codificacao.hpp"

#include "base/base64.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace tolvanesk::a3 {

namespace {

// '=' also gives -1, so padding inside the text, or anywhere in the Url variant, is refused as a
// foreign character.
int valor_do_caractere(char c, Base64 v) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (v == Base64::Padrao) {
    if (c == '+') return 62;
    if (c == '/') return 63;
  } else {
    if (c == '-') return 62;
    if (c == '_') return 63;
  }
  return -1;
}

}  // namespace

// Url takes the standard text, drops the padding and swaps two characters: the bytes fb ff give
// "+/8=" and then "-_8".
std::string base64_encode_string(std::span<const std::uint8_t> bytes, Base64 variante) {
  std::string out = base::base64_encode(bytes);
  if (variante == Base64::Url) {
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
      if (c == '+') c = '-';
      else if (c == '/') c = '_';
    }
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode_vec(std::string_view texto, Base64 variante) {
  std::size_t n = texto.size();
  if (variante == Base64::Padrao) {
    if (n % 4 != 0) return std::unexpected(std::string("base64 text is not padded to whole groups"));
    std::size_t pad = 0;
    while (pad < 2 && pad < n && texto[n - 1 - pad] == '=') ++pad;
    n -= pad;
  }
  // One character carries only 6 bits, too few for a byte.
  if (n % 4 == 1) return std::unexpected(std::string("base64 text ends in a lone character"));
  std::vector<std::uint8_t> out;
  out.reserve(n / 4 * 3 + 2);
  std::uint32_t acumulado = 0;
  int bits = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int v = valor_do_caractere(texto[i], variante);
    if (v < 0) return std::unexpected(std::string("character outside the base64 alphabet"));
    acumulado = (acumulado << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    // For "TWE=", T and W give 12 bits: 77 is written and 4 bits stay. E makes them 10: 97 is
    // written and 2 zero bits stay.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acumulado >> bits));
      acumulado &= (1u << bits) - 1;
    }
  }
  // "TWF=" would decode to the same two bytes but leaves a 1 here.
  if (acumulado != 0) return std::unexpected(std::string("base64 text has non-zero unused bits"));
  if (variante == Base64::Padrao && (texto.size() - n) != (n % 4 == 0 ? 0 : 4 - n % 4)) {
    return std::unexpected(std::string("base64 text is not padded to whole groups"));
  }
  return out;
}

std::array<std::uint8_t, 32> sha256_digest(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> d{};
  SHA256(bytes.data(), bytes.size(), d.data());
  return d;
}

// 32 random bytes become 43 characters, since the one '=' is dropped.
std::expected<std::string, std::string> sortear_texto() {
  std::array<std::uint8_t, 32> b{};
  std::size_t feito = 0;
  while (feito < b.size()) {
    const ssize_t r = ::getrandom(b.data() + feito, b.size() - feito, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("sem sorteio do sistema: " + std::string(std::strerror(errno)));
    }
    // getrandom may deliver fewer bytes than asked, so the loop goes on from there.
    feito += static_cast<std::size_t>(r);
  }
  std::string t = base64_encode_string(b, Base64::Url);
  OPENSSL_cleanse(b.data(), b.size());
  return t;
}

bool textos_iguais_em_tempo_constante(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp needs equal lengths; only the comparison of contents is constant in time.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tolvanesk::a3
