#include "pdf/crypt.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

// Digests and AES through OpenSSL's EVP interface. A failure of OpenSSL on
// valid arguments can only be an allocation failure; the process then ends,
// since going on could write data that should have been encrypted.
namespace varnosta::pdf {
namespace {

struct MdContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

[[noreturn]] void crypto_failure() { std::abort(); }

const EVP_MD* digest_algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5:
      return EVP_md5();
    case DigestKind::Sha256:
      return EVP_sha256();
    case DigestKind::Sha384:
      return EVP_sha384();
    case DigestKind::Sha512:
      return EVP_sha512();
  }
  return EVP_sha256();
}

// EVP takes lengths as int; longer input goes through in pieces.
constexpr std::size_t max_piece = std::size_t{1} << 30;

}  // namespace

base::SecureBytes digest(DigestKind kind, std::initializer_list<ByteSpan> parts) {
  std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), digest_algorithm(kind), nullptr) != 1) {
    crypto_failure();
  }
  for (ByteSpan part : parts) {
    if (!part.empty() && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) {
      crypto_failure();
    }
  }
  base::SecureBytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1) crypto_failure();
  out.resize(len);
  return out;
}

bool aes_cbc(bool encrypt, ByteSpan key, ByteSpan iv, ByteSpan in, std::span<std::uint8_t> out) {
  const EVP_CIPHER* cipher = nullptr;
  if (key.size() == 16) {
    cipher = EVP_aes_128_cbc();
  } else if (key.size() == 32) {
    cipher = EVP_aes_256_cbc();
  } else {
    return false;
  }
  if (iv.size() != 16 || in.size() % 16 != 0 || out.size() < in.size()) return false;
  if (in.empty()) return true;
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    crypto_failure();
  }
  std::size_t done = 0;
  while (done < in.size()) {
    const std::size_t piece = std::min(max_piece, in.size() - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data() + done, &written, in.data() + done,
                         static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(written) != piece) {
      crypto_failure();
    }
    done += piece;
  }
  int tail = 0;
  std::uint8_t scratch[32];
  if (EVP_CipherFinal_ex(ctx.get(), scratch, &tail) != 1 || tail != 0) crypto_failure();
  return true;
}

}  // namespace varnosta::pdf
