#include "pdf/crypt.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#ifdef VARNOSTA_CRYPTO_ON_DEMAND
#include <dlfcn.h>
#include <openssl/opensslv.h>

#include <cstdio>

#ifndef OPENSSL_SHLIB_VERSION
#error "the shared libcrypto's name comes from OpenSSL 3's OPENSSL_SHLIB_VERSION"
#endif
#endif

// Digests and AES through OpenSSL's EVP interface. A failure of OpenSSL on
// valid arguments can only be an allocation failure; the process then ends,
// since going on could write data that should have been encrypted.
//
// Built with VARNOSTA_CRYPTO_ON_DEMAND (by a program that reads mostly files
// without encryption, and starts once per file), the calls are looked up in
// the shared libcrypto when the first file that needs them comes: linked
// in, OpenSSL's tables cost every start of the program their relocations.
namespace varnosta::pdf {
namespace {

#define VARNOSTA_CRYPTO_CALLS(X) \
  X(EVP_MD_CTX_new)              \
  X(EVP_MD_CTX_free)             \
  X(EVP_DigestInit_ex)           \
  X(EVP_DigestUpdate)            \
  X(EVP_DigestFinal_ex)          \
  X(EVP_md5)                     \
  X(EVP_sha256)                  \
  X(EVP_sha384)                  \
  X(EVP_sha512)                  \
  X(EVP_CIPHER_CTX_new)          \
  X(EVP_CIPHER_CTX_free)         \
  X(EVP_CIPHER_CTX_set_padding)  \
  X(EVP_CipherInit_ex)           \
  X(EVP_CipherUpdate)            \
  X(EVP_CipherFinal_ex)          \
  X(EVP_aes_128_cbc)             \
  X(EVP_aes_256_cbc)

struct CryptoCalls {
#define VARNOSTA_CRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
  VARNOSTA_CRYPTO_CALLS(VARNOSTA_CRYPTO_MEMBER)
#undef VARNOSTA_CRYPTO_MEMBER
};

#ifdef VARNOSTA_CRYPTO_ON_DEMAND
// The library stays loaded until the process ends: OpenSSL's own clean-up
// runs at exit, after which unloading it would pull its code away.
CryptoCalls load_crypto_calls() {
#define VARNOSTA_CRYPTO_TEXT(n) #n
#define VARNOSTA_CRYPTO_VERSION(n) VARNOSTA_CRYPTO_TEXT(n)
  constexpr const char* library = "libcrypto.so." VARNOSTA_CRYPTO_VERSION(OPENSSL_SHLIB_VERSION);
#undef VARNOSTA_CRYPTO_VERSION
#undef VARNOSTA_CRYPTO_TEXT
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  CryptoCalls calls;
  bool complete = handle != nullptr;
#define VARNOSTA_CRYPTO_LOOKUP(name)                                          \
  if (complete) {                                                             \
    calls.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    complete = calls.name != nullptr;                                         \
  }
  VARNOSTA_CRYPTO_CALLS(VARNOSTA_CRYPTO_LOOKUP)
#undef VARNOSTA_CRYPTO_LOOKUP
  if (!complete) {
    std::fprintf(stderr, "encryption is not available in this build: %s cannot be loaded\n",
                 library);
    std::abort();
  }
  return calls;
}

const CryptoCalls& crypto() {
  static const CryptoCalls calls = load_crypto_calls();
  return calls;
}
#else
const CryptoCalls& crypto() {
  static constexpr CryptoCalls calls{
#define VARNOSTA_CRYPTO_ADDRESS(name) &::name,
      VARNOSTA_CRYPTO_CALLS(VARNOSTA_CRYPTO_ADDRESS)
#undef VARNOSTA_CRYPTO_ADDRESS
  };
  return calls;
}
#endif
#undef VARNOSTA_CRYPTO_CALLS

struct MdContextFree {
  void operator()(EVP_MD_CTX* ctx) const { crypto().EVP_MD_CTX_free(ctx); }
};
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { crypto().EVP_CIPHER_CTX_free(ctx); }
};

[[noreturn]] void crypto_failure() { std::abort(); }

const EVP_MD* digest_algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5:
      return crypto().EVP_md5();
    case DigestKind::Sha256:
      return crypto().EVP_sha256();
    case DigestKind::Sha384:
      return crypto().EVP_sha384();
    case DigestKind::Sha512:
      return crypto().EVP_sha512();
  }
  return crypto().EVP_sha256();
}

// EVP takes lengths as int; longer input goes through in pieces.
constexpr std::size_t max_piece = std::size_t{1} << 30;

}  // namespace

base::SecureBytes digest(DigestKind kind, std::initializer_list<ByteSpan> parts) {
  std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx(crypto().EVP_MD_CTX_new());
  if (!ctx || crypto().EVP_DigestInit_ex(ctx.get(), digest_algorithm(kind), nullptr) != 1) {
    crypto_failure();
  }
  for (ByteSpan part : parts) {
    if (!part.empty() && crypto().EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) {
      crypto_failure();
    }
  }
  base::SecureBytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (crypto().EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1) crypto_failure();
  out.resize(len);
  return out;
}

bool aes_cbc(bool encrypt, ByteSpan key, ByteSpan iv, ByteSpan in, std::span<std::uint8_t> out) {
  const EVP_CIPHER* cipher = nullptr;
  if (key.size() == 16) {
    cipher = crypto().EVP_aes_128_cbc();
  } else if (key.size() == 32) {
    cipher = crypto().EVP_aes_256_cbc();
  } else {
    return false;
  }
  if (iv.size() != 16 || in.size() % 16 != 0 || out.size() < in.size()) return false;
  if (in.empty()) return true;
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(crypto().EVP_CIPHER_CTX_new());
  if (!ctx ||
      crypto().EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(),
                                 encrypt ? 1 : 0) != 1 ||
      crypto().EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    crypto_failure();
  }
  std::size_t done = 0;
  while (done < in.size()) {
    const std::size_t piece = std::min(max_piece, in.size() - done);
    int written = 0;
    if (crypto().EVP_CipherUpdate(ctx.get(), out.data() + done, &written, in.data() + done,
                                  static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(written) != piece) {
      crypto_failure();
    }
    done += piece;
  }
  int tail = 0;
  std::uint8_t scratch[32];
  if (crypto().EVP_CipherFinal_ex(ctx.get(), scratch, &tail) != 1 || tail != 0) crypto_failure();
  return true;
}

}  // namespace varnosta::pdf
