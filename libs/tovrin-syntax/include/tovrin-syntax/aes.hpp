#pragma once

#include "tovrin-syntax/syntax_bytes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// AES (FIPS 197), table-driven, and its CBC mode as the security handler
// uses it.
namespace tovrin::syntax {

struct AesKeySchedule {
  std::array<std::uint32_t, 60> encrypt{};
  std::array<std::uint32_t, 60> decrypt{};
  int rounds = 0;
  ~AesKeySchedule();
};

std::optional<AesKeySchedule> aes128_expand_key(ByteView key);
std::optional<AesKeySchedule> aes256_expand_key(ByteView key);

void aes_encrypt_block(const AesKeySchedule& key, const std::uint8_t* in, std::uint8_t* out);
void aes_decrypt_block(const AesKeySchedule& key, const std::uint8_t* in, std::uint8_t* out);

// CBC decryption of the whole 16-byte blocks of `data` (a trailing partial
// block is ignored); with `remove_padding`, a final run of c bytes of value
// c (1 to 16) is dropped.
std::vector<std::uint8_t> aes_cbc_decrypt(const AesKeySchedule& key, const std::uint8_t* iv,
                                          ByteView data, bool remove_padding);
// CBC encryption without padding of the whole blocks of `data`.
std::vector<std::uint8_t> aes_cbc_encrypt(const AesKeySchedule& key, const std::uint8_t* iv,
                                          ByteView data);
// AES-256-CBC decryption with a 32-byte key and a 16-byte IV.
std::optional<std::vector<std::uint8_t>> aes256_cbc_decrypt(ByteView key, ByteView iv, ByteView data,
                                                            bool remove_padding);

}  // namespace tovrin::syntax
