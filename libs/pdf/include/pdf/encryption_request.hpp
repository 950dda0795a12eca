#pragma once

#include "base/secure.hpp"

#include <array>
#include <cstdint>

namespace varnosta::pdf {

// The protection a document can be given, and what each writes:
//   Rc4Key40   RC4 with a 40-bit key   /V 1 /R 2 /Length 40
//   Rc4Key128  RC4 with a 128-bit key  /V 2 /R 3 /Length 128
//   Aes128     AES-128 (/StdCF /AESV2) /V 4 /R 4 /Length 128
//   Aes256     AES-256 (/StdCF /AESV3) /V 5 /R 6 /Length 256
enum class SecurityKind : std::uint8_t {
  Rc4Key40 = 0,
  Rc4Key128 = 1,
  Aes128 = 2,
  Aes256 = 3,
};

// What protecting a document takes. The seed and the passwords are wiped
// when the request is released.
struct EncryptionRequest {
  // Fresh bytes from a secure random source; every random value written
  // into the protected file is derived from them.
  std::array<std::uint8_t, 32> seed{};
  // UTF-8; an empty open password lets the document open without one.
  base::SecureBytes user_password;
  base::SecureBytes owner_password;
  // The permission bits granted (ISO 32000-1 Table 22).
  std::int32_t permissions = 0;
  SecurityKind kind = SecurityKind::Aes256;
  // Ignored by the RC4 kinds, which always encrypt metadata.
  bool encrypt_metadata = true;

  EncryptionRequest() = default;
  EncryptionRequest(const EncryptionRequest&) = default;
  EncryptionRequest(EncryptionRequest&&) = default;
  EncryptionRequest& operator=(const EncryptionRequest&) = default;
  EncryptionRequest& operator=(EncryptionRequest&&) = default;
  ~EncryptionRequest() { base::secure_zero(seed.data(), seed.size()); }
};

}  // namespace varnosta::pdf
