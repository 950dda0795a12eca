#include "brenvik/model_crypt_filter.hpp"

#include "encryption/algorithms/crypto.hpp"

#include <base/random.hpp>

#include <algorithm>
#include <array>

namespace brenvik {

namespace {

std::unexpected<ModelDecryptError> fail(ModelDecryptErrorKind kind) {
  return std::unexpected(ModelDecryptError{kind, {}});
}

// ISO 32000-1 Algorithm 1: MD5 over the file key, three bytes of the object
// number and two of the generation (least significant first), with the AES
// salt when asked; the first min(n + 5, 16) bytes.
base::SecureBytes md5_object_key(std::span<const std::uint8_t> file_key, std::uint32_t number,
                                 std::uint16_t generation, bool salt) {
  const std::array<std::uint8_t, 5> id = {
      static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
      static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(generation),
      static_cast<std::uint8_t>(generation >> 8)};
  static constexpr std::array<std::uint8_t, 4> aes_salt = {0x73, 0x41, 0x6C, 0x54};
  base::SecureBytes key = salt ? crypto::md5({file_key, id, aes_salt}) : crypto::md5({file_key, id});
  key.resize(std::min<std::size_t>(file_key.size() + 5, 16));
  return key;
}

std::expected<ModelBytes, ModelDecryptError> rc4_apply(std::span<const std::uint8_t> key,
                                                       std::span<const std::uint8_t> data) {
  auto state = rc4_key_schedule(key);
  if (!state) return std::unexpected(std::move(state.error()));
  return rc4_keystream_xor(**state, data);
}

std::expected<ModelBytes, ModelDecryptError> aes_decrypt(std::size_t key_size,
                                                         std::span<const std::uint8_t> key,
                                                         std::span<const std::uint8_t> data) {
  if (key.size() != key_size) return fail(ModelDecryptErrorKind::BadKeyLength);
  if (data.size() % 16 != 0) return fail(ModelDecryptErrorKind::BadLength);
  if (data.size() <= 16) return ModelBytes{};
  const std::span<const std::uint8_t> body = data.subspan(16);
  ModelBytes plain(body.begin(), body.end());
  if (!crypto::aes_cbc(false, key, data.first(16), body, plain.data())) {
    return fail(ModelDecryptErrorKind::BadKeyLength);
  }
  const std::uint8_t pad = plain.back();
  if (pad < 1 || pad > 16 || pad > plain.size() ||
      !std::all_of(plain.end() - pad, plain.end(), [pad](std::uint8_t b) { return b == pad; })) {
    return fail(ModelDecryptErrorKind::BadPadding);
  }
  plain.erase(plain.end() - pad, plain.end());
  return plain;
}

std::expected<ModelBytes, ModelDecryptError> aes_encrypt(std::size_t key_size,
                                                         std::span<const std::uint8_t> key,
                                                         std::span<const std::uint8_t> data) {
  if (key.size() != key_size) return fail(ModelDecryptErrorKind::BadKeyLength);
  const std::size_t pad = 16 - data.size() % 16;
  ModelBytes padded(data.begin(), data.end());
  padded.insert(padded.end(), pad, static_cast<std::uint8_t>(pad));
  ModelBytes out(16 + padded.size());
  base::os_random_bytes(std::span(out).first(16));
  if (!crypto::aes_cbc(true, key, std::span(out).first(16), padded, out.data() + 16)) {
    return fail(ModelDecryptErrorKind::BadKeyLength);
  }
  return out;
}

}  // namespace

std::string_view StandardCryptFilter::debug_name() const {
  switch (method_) {
    case Method::Rc4: return "Rc4CryptFilter";
    case Method::Identity: return "IdentityCryptFilter";
    case Method::Aes128: return "Aes128CryptFilter";
    case Method::Aes256: return "Aes256CryptFilter";
  }
  return {};
}

std::string_view StandardCryptFilter::method_name() const {
  switch (method_) {
    case Method::Rc4: return "V2";
    case Method::Identity: return "Identity";
    case Method::Aes128: return "AESV2";
    case Method::Aes256: return "AESV3";
  }
  return {};
}

base::SecureBytes StandardCryptFilter::compute_object_key(std::span<const std::uint8_t> file_key,
                                                          std::uint32_t number,
                                                          std::uint16_t generation) const {
  switch (method_) {
    case Method::Rc4: return md5_object_key(file_key, number, generation, false);
    case Method::Aes128: return md5_object_key(file_key, number, generation, true);
    case Method::Identity:
    case Method::Aes256: break;
  }
  // Under ISO 32000-2 AES-256 encrypts every object with the file key.
  return base::SecureBytes(file_key);
}

std::expected<ModelBytes, ModelDecryptError> StandardCryptFilter::encrypt_data(
    std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext) const {
  switch (method_) {
    case Method::Rc4: return rc4_apply(key, plaintext);
    case Method::Aes128: return aes_encrypt(16, key, plaintext);
    case Method::Aes256: return aes_encrypt(32, key, plaintext);
    case Method::Identity: break;
  }
  return ModelBytes(plaintext.begin(), plaintext.end());
}

std::expected<ModelBytes, ModelDecryptError> StandardCryptFilter::decrypt_data(
    std::span<const std::uint8_t> key, std::span<const std::uint8_t> ciphertext) const {
  switch (method_) {
    case Method::Rc4: return rc4_apply(key, ciphertext);
    case Method::Aes128: return aes_decrypt(16, key, ciphertext);
    case Method::Aes256: return aes_decrypt(32, key, ciphertext);
    case Method::Identity: break;
  }
  return ModelBytes(ciphertext.begin(), ciphertext.end());
}

}  // namespace brenvik
