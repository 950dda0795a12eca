#pragma once

#include "base/secure.hpp"
#include "pdf/encryption_request.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

// The cryptographic primitives of the Standard security handler: digests,
// AES, password preparation and the key derivations of ISO 32000-1 (7.6.3,
// Algorithms 2 to 5 and 7) and ISO 32000-2 (Algorithm 2.B). Every result
// that can hold key material comes back in a buffer that is wiped when
// released.
namespace varnosta::pdf {

// The method of a crypt filter: none (data passes unchanged), RC4 (/V2),
// AES-128 (/AESV2), AES-256 (/AESV3).
enum class CryptMethod : std::uint8_t {
  None = 0,
  Rc4 = 1,
  Aes128 = 2,
  Aes256 = 3,
};

using ByteSpan = std::span<const std::uint8_t>;

// The 32-byte padding string of ISO 32000-1 Algorithm 2, step a.
inline constexpr std::array<std::uint8_t, 32> password_padding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// --- Digests and AES -----------------------------------------------------------

enum class DigestKind : std::uint8_t { Md5, Sha256, Sha384, Sha512 };

// The digest of the concatenated parts (16, 32, 48 or 64 bytes).
base::SecureBytes digest(DigestKind kind, std::initializer_list<ByteSpan> parts);

// AES in CBC mode without padding, from `in` to `out` (which may be the same
// memory). Fails (false, `out` untouched) unless the key is 16 or 32 bytes,
// the initialisation vector 16 bytes, the input a multiple of 16 bytes and
// `out` at least as long as `in`.
bool aes_cbc(bool encrypt, ByteSpan key, ByteSpan iv, ByteSpan in, std::span<std::uint8_t> out);

// --- Passwords -----------------------------------------------------------------

// The password as the security handler uses it: for AES-256 its SASLprep
// form (its UTF-8 bytes when SASLprep refuses it), cut to 127 bytes; for the
// other kinds its PDFDocEncoding form, characters without a PDFDocEncoding
// byte skipped, at most 32 bytes.
base::SecureBytes prepare_password(SecurityKind kind, ByteSpan utf8);

// The prepared password as the handler compares it: for AES-256 the same as
// prepare_password; otherwise padded to 32 bytes with password_padding.
base::SecureBytes padded_password(SecurityKind kind, ByteSpan utf8);

// The PDFDocEncoding form of a UTF-8 password (at most 32 bytes), and
// whether some character of it has no PDFDocEncoding byte.
struct PdfDocPassword {
  base::SecureBytes bytes;
  bool has_unmapped = false;
};
PdfDocPassword pdfdoc_password(ByteSpan utf8);

// A prepared password padded (or cut) to 32 bytes.
base::SecureBytes pad_password(ByteSpan prepared);

// --- Key derivation --------------------------------------------------------------

// The file key length in bytes for revisions 2 to 4: 5 for revision 2,
// otherwise the key length clamped to 40..128 bits, divided by 8.
std::size_t legacy_key_bytes(std::int64_t revision, std::int64_t length_bits);

// Algorithm 3, steps a to d: the RC4 key made from the owner password.
base::SecureBytes owner_key(ByteSpan owner_password, std::int64_t revision,
                            std::int64_t length_bits);

// Algorithm 3: the 32-byte /O value.
base::SecureBytes compute_o_value(ByteSpan owner_password, ByteSpan user_password,
                                  std::int64_t revision, std::int64_t length_bits);

// Algorithm 7, steps b and c: the padded user password stored in /O (its
// first 32 bytes, or fewer when /O is shorter), decrypted under the owner key.
base::SecureBytes decrypt_o_value(ByteSpan owner_password, ByteSpan o, std::int64_t revision,
                                  std::int64_t length_bits);

// Algorithm 2: the file encryption key of a user password.
base::SecureBytes compute_file_key(ByteSpan user_password, ByteSpan o, std::int32_t p,
                                   ByteSpan file_id, std::int64_t revision,
                                   std::int64_t length_bits, bool encrypt_metadata);

// Algorithms 4 (revision 2) and 5 (revision 3 or later, followed by 16 zero
// bytes): the 32-byte /U value of a file key.
base::SecureBytes compute_u_value(ByteSpan file_key, std::int64_t revision, ByteSpan file_id);

// Revision 5: SHA-256 of password, salt and extra input; revision 6: ISO
// 32000-2 Algorithm 2.B. 32 bytes. `password` is at most 127 bytes in use.
base::SecureBytes password_hash(std::int64_t revision, ByteSpan password, ByteSpan salt,
                                ByteSpan extra);

// The key of one object (Algorithm 1): the file key itself for AES-256;
// otherwise MD5 of the file key, the object number and generation and, for
// AES-128, the salt "sAlT", cut to min(n + 5, 16) bytes. With /V 4 an RC4
// file key shorter than 16 bytes is first extended with zeros to 16 bytes.
base::SecureBytes object_key(ByteSpan file_key, CryptMethod method, std::int64_t v,
                             std::uint32_t number, std::uint16_t generation);

// Bytes derived from a 32-byte seed: SHA-256 over the seed, the label and a
// 32-bit little-endian counter (0, 1, ... stopping at 0xFFFFFFFF), the
// digests concatenated and cut to `count` bytes.
base::SecureBytes derive_bytes(std::span<const std::uint8_t, 32> seed, std::string_view label,
                               std::size_t count);

}  // namespace varnosta::pdf
