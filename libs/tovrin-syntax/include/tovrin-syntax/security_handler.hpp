#pragma once

#include "base/secure.hpp"
#include "tovrin-syntax/syntax_bytes.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The standard security handler of the render side: it only decrypts.
namespace tovrin::syntax {

class SyntaxDict;

enum class SyntaxDecryptionError : std::uint8_t {
  MissingIDEntry = 0,
  PasswordProtected = 1,
  InvalidEncryption = 2,
  UnsupportedAlgorithm = 3,
};

// "MissingIDEntry", "PasswordProtected", "InvalidEncryption" or
// "UnsupportedAlgorithm".
std::string_view syntax_decryption_error_name(SyntaxDecryptionError error);

enum class SyntaxCryptMethod : std::uint8_t { None, Rc4, Aes128, Aes256 };

// "V2", "AESV2", "AESV3", "None" and "Identity"; nothing for any other name.
std::optional<SyntaxCryptMethod> crypt_method_from_name(std::string_view name);

// What decrypt_object_bytes is given: a string, a stream that names no
// crypt filter, or a stream that names one.
struct SyntaxDecryptTarget {
  enum class Kind : std::uint8_t { String, Stream, NamedStream } kind = Kind::String;
  std::string filter;
  static SyntaxDecryptTarget string() { return {}; }
  static SyntaxDecryptTarget stream() { return {Kind::Stream, {}}; }
  static SyntaxDecryptTarget named(std::string name) { return {Kind::NamedStream, std::move(name)}; }
};

class SyntaxSecurityHandler {
 public:
  enum class Kind : std::uint8_t { None, WholeDocumentRc4, CryptFilters };

  static std::shared_ptr<const SyntaxSecurityHandler> none();

  Kind kind = Kind::None;
  base::SecureBytes file_key;
  std::unordered_map<std::string, SyntaxCryptMethod> filters;
  SyntaxCryptMethod stream_method = SyntaxCryptMethod::None;
  SyntaxCryptMethod string_method = SyntaxCryptMethod::None;

  bool is_none() const { return kind == Kind::None; }
};

// Builds the handler from a trailer's Encrypt dictionary and the password
// (empty when the caller has none).
std::expected<std::shared_ptr<const SyntaxSecurityHandler>, SyntaxDecryptionError>
syntax_setup_security(const SyntaxDict& trailer, ByteView password);

// The decrypted bytes of one string or stream, or nothing on failure.
std::optional<std::vector<std::uint8_t>> decrypt_object_bytes(const SyntaxSecurityHandler& handler,
                                                              std::uint32_t number,
                                                              std::int32_t generation, ByteView data,
                                                              const SyntaxDecryptTarget& target);

// The revision 5 and 6 password hash (ISO 32000-2 Algorithm 2.B; a single
// SHA-256 for revision 5).
std::array<std::uint8_t, 32> revision6_hash(ByteView password, ByteView salt, ByteView extra,
                                            std::uint8_t revision);

// The candidates tried for revisions 2 to 4: the password as given and, for
// UTF-8 with bytes of 0x80 and above, its PDFDocEncoding form when every
// character maps.
std::vector<base::SecureBytes> legacy_password_candidates(ByteView password);
// The candidates for revision 5 and above: the SASLprep form and the
// password as given, each cut to 127 bytes.
std::vector<base::SecureBytes> aes256_password_candidates(ByteView password);

}  // namespace tovrin::syntax
