#pragma once

#include <base/secure.hpp>

#include <cstdint>
#include <initializer_list>
#include <span>

// The digests and block ciphers of the security handler, over OpenSSL.
namespace brenvik::crypto {

using Parts = std::initializer_list<std::span<const std::uint8_t>>;

enum class Digest : std::uint8_t { Md5, Sha256, Sha384, Sha512 };

// The digest of the parts taken one after another.
base::SecureBytes digest(Digest kind, Parts parts);
inline base::SecureBytes md5(Parts parts) { return digest(Digest::Md5, parts); }

// AES in CBC mode without padding over whole 16-byte blocks, with a 16- or
// 32-byte key; false when the cipher refuses.
bool aes_cbc(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
             std::span<const std::uint8_t> input, std::uint8_t* output);

// One block of AES-256 decrypted in ECB mode.
bool aes256_ecb_decrypt_block(std::span<const std::uint8_t> key, std::span<const std::uint8_t> block,
                              std::uint8_t* output);

}  // namespace brenvik::crypto
