#pragma once

#include "brenvik/model_crypt_filter.hpp"
#include "brenvik/model_error.hpp"
#include "brenvik/model_object.hpp"

#include <base/secure.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

// The standard security handler (revisions 2 to 6) as the model reads it:
// the Encrypt dictionary, the crypt filter table, passwords and the file key,
// and the decryption of loaded objects.
namespace brenvik {

struct ModelDocument;

// The checked content of an Encrypt dictionary.
struct ModelEncryptParams {
  std::optional<std::uint64_t> key_length;  // bits; absent: not given
  ModelBytes o;
  ModelBytes oe;
  ModelBytes u;
  ModelBytes ue;
  ModelBytes perms;
  std::int64_t v = 0;
  std::int64_t r = 0;
  std::int64_t p = 0;
  bool encrypt_metadata = true;
  friend bool operator==(const ModelEncryptParams&, const ModelEncryptParams&) = default;
};

// Named crypt filters of /CF; copies share the filter objects.
using CryptFilterTable = std::map<std::string, std::shared_ptr<const CryptFilter>, std::less<>>;

// What decrypting a document's objects needs.
struct ModelDecryptState {
  ModelEncryptParams params;
  base::SecureBytes file_key;
  // /StmF and /StrF when /V is 4 or 5 and they are Names; else empty.
  std::string default_stream_filter;
  std::string default_string_filter;
  // Only for /V 4 or more.
  CryptFilterTable filters;
};

// The trailer's /Encrypt: a Reference to a Dictionary.
std::expected<const ModelDictionary*, ModelError> model_encrypt_dictionary(const ModelDocument& document);
bool model_is_encrypted(const ModelDocument& document);
std::expected<ModelEncryptParams, ModelError> model_read_encryption(const ModelDocument& document);
CryptFilterTable model_crypt_filter_table(const ModelDocument& document);

// Decrypts in place every string and stream of one indirect object.
std::expected<void, ModelDecryptError> model_decrypt_object_tree(const ModelDecryptState& state,
                                                                 std::uint32_t number,
                                                                 std::uint16_t generation,
                                                                 ModelObject& object);

// Passwords (UTF-8 text) and the file key.
std::expected<base::SecureBytes, ModelDecryptError> model_prepare_password(
    const ModelEncryptParams& params, std::span<const std::uint8_t> password);
std::expected<void, ModelError> model_authenticate_password(const ModelDocument& document,
                                                            std::span<const std::uint8_t> password);
std::expected<void, ModelDecryptError> model_check_user_password(
    const ModelEncryptParams& params, const ModelDocument& document,
    std::span<const std::uint8_t> prepared);
std::expected<base::SecureBytes, ModelDecryptError> model_rc4_file_key(
    const ModelEncryptParams& params, const ModelDocument& document,
    std::span<const std::uint8_t> password);
std::expected<base::SecureBytes, ModelDecryptError> model_file_key(
    const ModelEncryptParams& params, const ModelDocument& document,
    std::span<const std::uint8_t> password);
std::expected<void, ModelDecryptError> model_check_perms(const ModelEncryptParams& params,
                                                         std::span<const std::uint8_t> file_key);

// The revision 5 and 6 password hash (32 bytes): one SHA-256 for revision
// 5, the iterated hash otherwise. `user_key` is the 48 bytes of /U for an
// owner value.
base::SecureBytes model_password_hash(std::int64_t revision, std::span<const std::uint8_t> password,
                                      std::span<const std::uint8_t> salt,
                                      std::optional<std::span<const std::uint8_t>> user_key);

// SASLprep (RFC 4013, stored strings): the prepared text, or the reason of
// the refusal.
std::expected<base::SecureBytes, std::string> model_sasl_prep(std::span<const std::uint8_t> utf8);

}  // namespace brenvik
