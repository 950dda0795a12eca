#pragma once

#include "brenvik/model_error.hpp"
#include "brenvik/model_object.hpp"

#include <base/secure.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

// The crypt filter methods of the standard security handler: RC4 ("V2"),
// AES-128 ("AESV2"), AES-256 ("AESV3") and the null filter ("Identity").
// A filter holds no key and no document state.
namespace brenvik {

class CryptFilter {
 public:
  virtual ~CryptFilter() = default;
  virtual std::string_view debug_name() const = 0;
  virtual std::string_view method_name() const = 0;
  // The key of one object, derived from the file key.
  virtual base::SecureBytes compute_object_key(std::span<const std::uint8_t> file_key,
                                               std::uint32_t number,
                                               std::uint16_t generation) const = 0;
  virtual std::expected<ModelBytes, ModelDecryptError> encrypt_data(
      std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext) const = 0;
  virtual std::expected<ModelBytes, ModelDecryptError> decrypt_data(
      std::span<const std::uint8_t> key, std::span<const std::uint8_t> ciphertext) const = 0;
};

// The four standard methods share their implementation; each kind is one
// of them.
class StandardCryptFilter : public CryptFilter {
 public:
  enum class Method : std::uint8_t { Rc4, Identity, Aes128, Aes256 };

  std::string_view debug_name() const override;
  std::string_view method_name() const override;
  base::SecureBytes compute_object_key(std::span<const std::uint8_t> file_key, std::uint32_t number,
                                       std::uint16_t generation) const override;
  std::expected<ModelBytes, ModelDecryptError> encrypt_data(
      std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext) const override;
  std::expected<ModelBytes, ModelDecryptError> decrypt_data(
      std::span<const std::uint8_t> key, std::span<const std::uint8_t> ciphertext) const override;

 protected:
  explicit StandardCryptFilter(Method method) : method_(method) {}

 private:
  Method method_;
};

// RC4 ("V2"): MD5-derived object keys; one operation both ways.
class Rc4CryptFilter final : public StandardCryptFilter {
 public:
  Rc4CryptFilter() : StandardCryptFilter(Method::Rc4) {}
};

// The null filter ("Identity"): the file key, data copied.
class IdentityCryptFilter final : public StandardCryptFilter {
 public:
  IdentityCryptFilter() : StandardCryptFilter(Method::Identity) {}
};

// AES-128 in CBC mode ("AESV2"): MD5-derived object keys with the AES salt,
// an IV before the data, PKCS#7 padding.
class Aes128CryptFilter final : public StandardCryptFilter {
 public:
  Aes128CryptFilter() : StandardCryptFilter(Method::Aes128) {}
};

// AES-256 in CBC mode ("AESV3"): the file key for every object.
class Aes256CryptFilter final : public StandardCryptFilter {
 public:
  Aes256CryptFilter() : StandardCryptFilter(Method::Aes256) {}
};

// RC4: the state is the permutation of the 256 byte values and its two
// indexes; its bytes are wiped when it goes.
class Rc4State {
 public:
  Rc4State() = default;
  Rc4State(const Rc4State&) = delete;
  Rc4State& operator=(const Rc4State&) = delete;
  ~Rc4State();
  std::array<std::uint8_t, 256> s{};
  std::uint8_t i = 0;
  std::uint8_t j = 0;
};

// The key schedule; BadKeyLength for an empty key or one over 256 bytes.
std::expected<std::unique_ptr<Rc4State>, ModelDecryptError> rc4_key_schedule(
    std::span<const std::uint8_t> key);
// The input XOR-ed with the next bytes of the keystream.
ModelBytes rc4_keystream_xor(Rc4State& state, std::span<const std::uint8_t> input);

}  // namespace brenvik
