#include "brainpool512_curve.hpp"

#include "sign/signature_value.hpp"

#include <string>

namespace varnosta::sign {
namespace brainpool {
namespace {

CurvePoint infinity() { return {}; }

CurvePoint affine(openssl::Bignum x, openssl::Bignum y) { return {false, std::move(x), std::move(y)}; }

CurvePoint copy(const CurvePoint& p) {
  if (p.infinity) return infinity();
  return affine(openssl::Bignum(BN_dup(p.x.get())), openssl::Bignum(BN_dup(p.y.get())));
}

// x3 = l^2 - x1 - x2, y3 = l (x1 - x3) - y1.
CurvePoint from_slope(const Curve& curve, const BIGNUM* l, const BIGNUM* x1, const BIGNUM* y1, const BIGNUM* x2,
                      BN_CTX* ctx) {
  openssl::Bignum x3 = openssl::new_bignum();
  openssl::Bignum y3 = openssl::new_bignum();
  openssl::Bignum t = openssl::new_bignum();
  const BIGNUM* p = curve.p.get();
  // Every operand is already reduced, so sums and differences need no division.
  BN_mod_sqr(x3.get(), l, p, ctx);
  BN_mod_sub_quick(x3.get(), x3.get(), x1, p);
  BN_mod_sub_quick(x3.get(), x3.get(), x2, p);
  BN_mod_sub_quick(t.get(), x1, x3.get(), p);
  BN_mod_mul(y3.get(), l, t.get(), p, ctx);
  BN_mod_sub_quick(y3.get(), y3.get(), y1, p);
  return affine(std::move(x3), std::move(y3));
}

}  // namespace

openssl::Bignum parse_hex_integer(std::string_view hex) {
  if (hex.empty() || hex.size() > 128) return nullptr;
  for (char c : hex) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return nullptr;
  }
  BIGNUM* value = nullptr;
  const std::string text(hex);
  if (BN_hex2bn(&value, text.c_str()) != static_cast<int>(text.size())) {
    BN_free(value);
    return nullptr;
  }
  return openssl::Bignum(value);
}

openssl::Bignum integer_from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > 64) return nullptr;
  return openssl::bignum_from(bytes);
}

std::optional<Curve> brainpool512_curve() {
  Curve curve{
      parse_hex_integer("AADD9DB8DBE9C48B3FD4E6AE33C9FC07CB308DB3B3C9D20ED6639CCA703308717D4D9B009BC66842AECDA12"
                        "AE6A380E62881FF2F2D82C68528AA6056583A48F3"),
      parse_hex_integer("7830A3318B603B89E2327145AC234CC594CBDD8D3DF91610A83441CAEA9863BC2DED5D5AA8253AA10A2EF1C"
                        "98B9AC8B57F1117A72BF2C7B9E7C1AC4D77FC94CA"),
      parse_hex_integer("3DF91610A83441CAEA9863BC2DED5D5AA8253AA10A2EF1C98B9AC8B57F1117A72BF2C7B9E7C1AC4D77FC94C"
                        "ADC083E67984050B75EBAE5DD2809BD638016F723"),
      parse_hex_integer("81AEE4BDD82ED9645A21322E9C4C6A9385ED9F70B5D916C1B43B62EEF4D0098EFF3B1F78E2D0D48D50D1687"
                        "B93B97D5F7C6D5047406A5E688B352209BCB9F822"),
      parse_hex_integer("7DDE385D566332ECC0EABFA9CF7822FDF209F70024A57B1AA000C55B881F8111B2DCDE494A5F485E5BCA4BD"
                        "88A2763AED1CA2B2FA8F0540678CD1E0F3AD80892"),
      parse_hex_integer("AADD9DB8DBE9C48B3FD4E6AE33C9FC07CB308DB3B3C9D20ED6639CCA70330870553E5C414CA92619418661"
                        "197FAC10471DB1D381085DDADDB58796829CA90069"),
  };
  if (!curve.p || !curve.a || !curve.b || !curve.gx || !curve.gy || !curve.n) return std::nullopt;
  if (BN_is_zero(curve.p.get()) || BN_is_zero(curve.n.get())) return std::nullopt;
  return curve;
}

bool is_on_curve(const Curve& curve, const BIGNUM* x, const BIGNUM* y, BN_CTX* ctx) {
  openssl::Bignum left = openssl::new_bignum();
  openssl::Bignum right = openssl::new_bignum();
  openssl::Bignum t = openssl::new_bignum();
  const BIGNUM* p = curve.p.get();
  BN_mod_sqr(left.get(), y, p, ctx);
  BN_mod_sqr(right.get(), x, p, ctx);
  BN_mod_mul(right.get(), right.get(), x, p, ctx);
  BN_mod_mul(t.get(), curve.a.get(), x, p, ctx);
  BN_mod_add(right.get(), right.get(), t.get(), p, ctx);
  BN_mod_add(right.get(), right.get(), curve.b.get(), p, ctx);
  return BN_cmp(left.get(), right.get()) == 0;
}

CurvePoint point_double(const Curve& curve, const CurvePoint& point, BN_CTX* ctx) {
  if (point.infinity || BN_is_zero(point.y.get())) return infinity();
  const BIGNUM* p = curve.p.get();
  openssl::Bignum num = openssl::new_bignum();
  openssl::Bignum den = openssl::new_bignum();
  openssl::Bignum square = openssl::new_bignum();
  BN_mod_sqr(square.get(), point.x.get(), p, ctx);
  BN_mod_add_quick(num.get(), square.get(), square.get(), p);
  BN_mod_add_quick(num.get(), num.get(), square.get(), p);
  BN_mod_add_quick(num.get(), num.get(), curve.a.get(), p);
  BN_mod_add_quick(den.get(), point.y.get(), point.y.get(), p);
  if (BN_mod_inverse(den.get(), den.get(), p, ctx) == nullptr) return infinity();
  BN_mod_mul(num.get(), num.get(), den.get(), p, ctx);
  return from_slope(curve, num.get(), point.x.get(), point.y.get(), point.x.get(), ctx);
}

CurvePoint point_add(const Curve& curve, const CurvePoint& a, const CurvePoint& b, BN_CTX* ctx) {
  if (a.infinity) return copy(b);
  if (b.infinity) return copy(a);
  if (BN_cmp(a.x.get(), b.x.get()) == 0) {
    if (BN_cmp(a.y.get(), b.y.get()) == 0) return point_double(curve, a, ctx);
    return infinity();
  }
  const BIGNUM* p = curve.p.get();
  openssl::Bignum num = openssl::new_bignum();
  openssl::Bignum den = openssl::new_bignum();
  BN_mod_sub_quick(num.get(), b.y.get(), a.y.get(), p);
  BN_mod_sub_quick(den.get(), b.x.get(), a.x.get(), p);
  if (BN_mod_inverse(den.get(), den.get(), p, ctx) == nullptr) return infinity();
  BN_mod_mul(num.get(), num.get(), den.get(), p, ctx);
  return from_slope(curve, num.get(), a.x.get(), a.y.get(), b.x.get(), ctx);
}

CurvePoint scalar_multiply(const Curve& curve, const CurvePoint& point, const BIGNUM* k, BN_CTX* ctx) {
  CurvePoint r = infinity();
  for (int bit = BN_num_bits(k) - 1; bit >= 0; --bit) {
    r = point_double(curve, r, ctx);
    if (BN_is_bit_set(k, bit)) r = point_add(curve, r, point, ctx);
  }
  return r;
}

}  // namespace brainpool

Verification verify_brainpool512(pkcs7::Bytes point, pkcs7::Bytes digest, pkcs7::Bytes signature,
                                 NoticeList& notices) {
  using namespace brainpool;
  const std::optional<std::vector<std::uint8_t>> rs =
      read_ecdsa_signature(signature, brainpool_p512_field_size, notices);
  if (!rs) return false;
  const auto key_error = [] {
    return std::unexpected(SignError::malformed("brainpoolP512r1 key or signature"));
  };
  std::optional<Curve> curve = brainpool512_curve();
  if (!curve) return key_error();
  if (point.size() != 129 || point[0] != 0x04 || rs->size() != 128) return key_error();
  const openssl::BnContext ctx(BN_CTX_new());
  openssl::Bignum qx = integer_from_bytes(point.subspan(1, 64));
  openssl::Bignum qy = integer_from_bytes(point.subspan(65, 64));
  if (!ctx || !qx || !qy) return key_error();
  if (BN_cmp(qx.get(), curve->p.get()) >= 0 || BN_cmp(qy.get(), curve->p.get()) >= 0 ||
      !is_on_curve(*curve, qx.get(), qy.get(), ctx.get())) {
    return key_error();
  }
  const pkcs7::Bytes pair(*rs);
  openssl::Bignum r = integer_from_bytes(pair.first(64));
  openssl::Bignum s = integer_from_bytes(pair.subspan(64));
  const BIGNUM* n = curve->n.get();
  if (!r || !s || BN_is_zero(r.get()) || BN_is_zero(s.get()) || BN_cmp(r.get(), n) >= 0 ||
      BN_cmp(s.get(), n) >= 0) {
    return false;
  }
  openssl::Bignum e = integer_from_bytes(digest.first(std::min<std::size_t>(digest.size(), 64)));
  openssl::Bignum w = openssl::new_bignum();
  openssl::Bignum u1 = openssl::new_bignum();
  openssl::Bignum u2 = openssl::new_bignum();
  if (!e || !w || !u1 || !u2) return false;
  BN_nnmod(e.get(), e.get(), n, ctx.get());
  if (BN_mod_inverse(w.get(), s.get(), n, ctx.get()) == nullptr) return key_error();
  BN_mod_mul(u1.get(), e.get(), w.get(), n, ctx.get());
  BN_mod_mul(u2.get(), r.get(), w.get(), n, ctx.get());
  const CurvePoint g{false, openssl::Bignum(BN_dup(curve->gx.get())), openssl::Bignum(BN_dup(curve->gy.get()))};
  const CurvePoint q{false, std::move(qx), std::move(qy)};
  const CurvePoint sum = point_add(*curve, scalar_multiply(*curve, g, u1.get(), ctx.get()),
                                   scalar_multiply(*curve, q, u2.get(), ctx.get()), ctx.get());
  if (sum.infinity) return false;
  openssl::Bignum x = openssl::new_bignum();
  BN_nnmod(x.get(), sum.x.get(), n, ctx.get());
  return BN_cmp(x.get(), r.get()) == 0;
}

}  // namespace varnosta::sign
