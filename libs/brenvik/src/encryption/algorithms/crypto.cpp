/*
 * Computes digests and runs AES through OpenSSL's EVP interface, with contexts freed by unique_ptr
 * on every return path. The two AES functions check key, IV or block sizes, pick the cipher and
 * hand over to run_cipher, which works on whole blocks without padding. A cipher failure comes
 * back as false, whereas a digest failure ends the process.
 */
#include "encryption/algorithms/crypto.hpp"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace brenvik::crypto {

namespace {

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

const EVP_MD* md_of(Digest kind) {
  switch (kind) {
    case Digest::Md5: return EVP_md5();
    case Digest::Sha256: return EVP_sha256();
    case Digest::Sha384: return EVP_sha384();
    case Digest::Sha512: return EVP_sha512();
  }
  return EVP_sha256();
}

// EVP gets bare pointers here, so the key and IV must already have the sizes the cipher reads, and
// output needs room for input.size() bytes. A null iv is for ECB, which uses none.
bool run_cipher(const EVP_CIPHER* cipher, bool encrypt, std::span<const std::uint8_t> key,
                const std::uint8_t* iv, std::span<const std::uint8_t> input, std::uint8_t* output) {
  if (input.size() % 16 != 0 || input.size() > INT_MAX) return false;
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  // With padding left on, encrypting 16 bytes would give 32, and decrypting would take the last
  // block for padding.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return false;
  }
  int written = 0;
  if (!input.empty() && EVP_CipherUpdate(ctx.get(), output, &written, input.data(),
                                         static_cast<int>(input.size())) != 1) {
    return false;
  }
  int tail = 0;
  return EVP_CipherFinal_ex(ctx.get(), output + written, &tail) == 1 &&
         static_cast<std::size_t>(written + tail) == input.size();
}

}  // namespace

base::SecureBytes digest(Digest kind, Parts parts) {
  // Sized for the largest digest, then cut to the real length: 16 bytes for MD5, 32 for SHA-256.
  base::SecureBytes out(static_cast<std::size_t>(EVP_MAX_MD_SIZE));
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  unsigned int length = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md_of(kind), nullptr) == 1;
  for (const auto& part : parts) {
    ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
  }
  ok = ok && EVP_DigestFinal_ex(ctx.get(), out.data(), &length) == 1;
  // A digest that OpenSSL cannot compute leaves nothing sound to go on.
  if (!ok) std::abort();
  out.resize(length);
  return out;
}

bool aes_cbc(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
             std::span<const std::uint8_t> input, std::uint8_t* output) {
  if (iv.size() != 16) return false;
  // Other key sizes, 24 bytes included, leave the cipher null and are refused.
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                             : key.size() == 32 ? EVP_aes_256_cbc()
                                                : nullptr;
  if (!cipher) return false;
  return run_cipher(cipher, encrypt, key, iv.data(), input, output);
}

bool aes256_ecb_decrypt_block(std::span<const std::uint8_t> key, std::span<const std::uint8_t> block,
                              std::uint8_t* output) {
  if (key.size() != 32 || block.size() != 16) return false;
  return run_cipher(EVP_aes_256_ecb(), false, key, nullptr, block, output);
}

}  // namespace brenvik::crypto
