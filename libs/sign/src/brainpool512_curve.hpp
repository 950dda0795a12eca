#pragma once

#include "openssl_handles.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The arithmetic of brainpoolP512r1 (RFC 5639, the r1 curve) over BIGNUM,
// in Jacobian coordinates with one modular inversion per product. It only
// ever handles public values.
namespace varnosta::sign::brainpool {

struct Curve {
  openssl::Bignum p;
  openssl::Bignum a;
  openssl::Bignum b;
  openssl::Bignum gx;
  openssl::Bignum gy;
  openssl::Bignum n;
};

// The point at infinity, or an affine point of two integers below p.
struct CurvePoint {
  bool infinity = true;
  openssl::Bignum x;
  openssl::Bignum y;
};

// The published parameters, converted; none when a conversion fails.
std::optional<Curve> brainpool512_curve();

// A 512-bit integer from its hexadecimal form; none when the text is not
// hexadecimal or needs more than 512 bits.
openssl::Bignum parse_hex_integer(std::string_view hex);
// At most 64 big-endian bytes; none for more.
openssl::Bignum integer_from_bytes(std::span<const std::uint8_t> bytes);

bool is_on_curve(const Curve& curve, const BIGNUM* x, const BIGNUM* y, BN_CTX* ctx);
// k P + l Q for points of the curve; the point at infinity when the sum is
// (or when OpenSSL runs out of memory).
CurvePoint multiply_and_add(const Curve& curve, const CurvePoint& p, const BIGNUM* k, const CurvePoint& q,
                            const BIGNUM* l, BN_CTX* ctx);

}  // namespace varnosta::sign::brainpool
