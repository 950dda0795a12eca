/*
 * Wraps OpenSSL objects in unique_ptr aliases whose deleters call the matching free function, so
 * that they are released on every return path. An OpenSSL call that fails with null leaves an
 * empty handle, which callers must test before use.
 */
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Owners of the OpenSSL objects the verifiers use.
namespace varnosta::sign::openssl {

struct FreeBignum {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct FreeBnContext {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct FreeDigest {
  void operator()(EVP_MD* m) const { EVP_MD_free(m); }
};
struct FreeDigestContext {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
// Keys are reference counted, so this gives up one reference and frees the key with the last.
struct FreeKey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeKeyContext {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct FreeGroup {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};

using Bignum = std::unique_ptr<BIGNUM, FreeBignum>;
using BnContext = std::unique_ptr<BN_CTX, FreeBnContext>;
using Digest = std::unique_ptr<EVP_MD, FreeDigest>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, FreeDigestContext>;
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, FreeKeyContext>;
using Group = std::unique_ptr<EC_GROUP, FreeGroup>;

inline Bignum new_bignum() { return Bignum(BN_new()); }

// Reads the bytes as an unsigned big-endian number; an empty span gives zero.
inline Bignum bignum_from(std::span<const std::uint8_t> bytes) {
  return Bignum(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// The value as exactly `width` big-endian bytes (it must fit).
inline std::vector<std::uint8_t> bignum_bytes(const BIGNUM* value, std::size_t width) {
  std::vector<std::uint8_t> out(width);
  BN_bn2binpad(value, out.data(), static_cast<int>(width));
  return out;
}

}  // namespace varnosta::sign::openssl
