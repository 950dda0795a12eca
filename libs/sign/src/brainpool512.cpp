/*
 * Checks an ECDSA signature over brainpoolP512r1 with BIGNUM arithmetic. verify_brainpool512
 * screens the key point and the pair r, s, turns digest and pair into two scalars, and hands these
 * to multiply_and_add, whose affine x must equal r modulo n. Within that product the numbers are
 * in Montgomery form and the points Jacobian, sharing one Field and one Scratch, until to_affine
 * converts the result back. The range checks have to come first, because the field's quick sums
 * rely on operands below p.
 */
#include "brainpool512_curve.hpp"

#include "sign/signature_value.hpp"

#include <algorithm>
#include <memory>
#include <string>

namespace varnosta::sign {
namespace brainpool {
namespace {

// The coordinates of this point are null handles, so a caller has to test the flag before it reads
// x or y.
CurvePoint infinity() { return {}; }

struct FreeMontgomery {
  void operator()(BN_MONT_CTX* m) const { BN_MONT_CTX_free(m); }
};
using Montgomery = std::unique_ptr<BN_MONT_CTX, FreeMontgomery>;

// Numbers modulo p in Montgomery form: products cost no division, sums and
// differences of reduced operands need none either.
struct Field {
  // All three pointers are borrowed and must outlive the Field; mont has to be set up for this
  // same p.
  const BIGNUM* p;
  BN_MONT_CTX* mont;
  BN_CTX* ctx;

  // A Montgomery product divides by the Montgomery radix once, so two operands in that form give a
  // result in that form; an ordinary number mixed in would give a wrong value without any error.
  void mul(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) const { BN_mod_mul_montgomery(r, a, b, mont, ctx); }
  void sqr(BIGNUM* r, const BIGNUM* a) const { BN_mod_mul_montgomery(r, a, a, mont, ctx); }
  // The quick variants correct by at most one p, so both operands must already lie in 0 to p - 1;
  // their results then do too.
  void add(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) const { BN_mod_add_quick(r, a, b, p); }
  void sub(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) const { BN_mod_sub_quick(r, a, b, p); }
};

// (X, Y, Z) stands for the affine point (X / Z^2, Y / Z^3); Z = 0 is the
// point at infinity. Additions and doublings need no inversion, only the
// conversion back to affine does.
struct Jacobian {
  openssl::Bignum x = openssl::new_bignum();
  openssl::Bignum y = openssl::new_bignum();
  openssl::Bignum z = openssl::new_bignum();
};

// The temporaries of one doubling or addition, allocated once per product.
struct Scratch {
  // An addition uses all eleven, a doubling the first seven. add_in_place may therefore call
  // double_in_place with the same scratch only once it is done with its own values.
  openssl::Bignum t[11] = {openssl::new_bignum(), openssl::new_bignum(), openssl::new_bignum(),
                           openssl::new_bignum(), openssl::new_bignum(), openssl::new_bignum(),
                           openssl::new_bignum(), openssl::new_bignum(), openssl::new_bignum(),
                           openssl::new_bignum(), openssl::new_bignum()};
  BIGNUM* operator[](int i) { return t[i].get(); }
};

// Copies the numbers, not the handles, so a later change to the target leaves the source as it
// was.
void copy_into(Jacobian& to, const Jacobian& from) {
  BN_copy(to.x.get(), from.x.get());
  BN_copy(to.y.get(), from.y.get());
  BN_copy(to.z.get(), from.z.get());
}

// r = 2r, for any a:
// S = 4 X Y^2, M = 3 X^2 + a Z^4, X' = M^2 - 2S, Y' = M (S - X') - 8 Y^4, Z' = 2 Y Z.
void double_in_place(const Field& f, const BIGNUM* a, Jacobian& r, Scratch& t) {
  if (BN_is_zero(r.z.get())) return;
  // A point with Y = 0 is its own negative, so its double is the point at infinity.
  if (BN_is_zero(r.y.get())) {
    BN_zero(r.z.get());
    return;
  }
  BIGNUM* xx = t[0];
  BIGNUM* yy = t[1];
  BIGNUM* yyyy = t[2];
  BIGNUM* zz = t[3];
  BIGNUM* s = t[4];
  BIGNUM* m = t[5];
  BIGNUM* u = t[6];
  f.sqr(xx, r.x.get());
  f.sqr(yy, r.y.get());
  f.sqr(yyyy, yy);
  f.sqr(zz, r.z.get());
  // X Y^2 first; the two doublings that follow make it the 4 X Y^2 of S.
  f.mul(s, r.x.get(), yy);
  f.add(s, s, s);
  f.add(s, s, s);
  f.add(m, xx, xx);
  f.add(m, m, xx);
  f.sqr(u, zz);
  f.mul(u, u, a);
  f.add(m, m, u);
  // Z' needs the old Y, so it is computed before Y is overwritten below.
  f.mul(r.z.get(), r.y.get(), r.z.get());
  f.add(r.z.get(), r.z.get(), r.z.get());
  f.sqr(r.x.get(), m);
  f.sub(r.x.get(), r.x.get(), s);
  f.sub(r.x.get(), r.x.get(), s);
  // Y' is built from the new X, so both subtractions of S must be done by now.
  f.sub(r.y.get(), s, r.x.get());
  f.mul(r.y.get(), r.y.get(), m);
  // Three doublings turn Y^4 into 8 Y^4.
  f.add(yyyy, yyyy, yyyy);
  f.add(yyyy, yyyy, yyyy);
  f.add(yyyy, yyyy, yyyy);
  f.sub(r.y.get(), r.y.get(), yyyy);
}

// r = r + q, q another object than r:
// U1 = X1 Z2^2, U2 = X2 Z1^2, S1 = Y1 Z2^3, S2 = Y2 Z1^3, H = U2 - U1, R = S2 - S1,
// X' = R^2 - H^3 - 2 U1 H^2, Y' = R (U1 H^2 - X') - S1 H^3, Z' = Z1 Z2 H.
void add_in_place(const Field& f, const BIGNUM* a, Jacobian& r, const Jacobian& q, Scratch& t) {
  if (BN_is_zero(q.z.get())) return;
  // With Z1 = 0 the general formula would give Z' = 0 and lose q, so q is copied instead.
  if (BN_is_zero(r.z.get())) {
    copy_into(r, q);
    return;
  }
  BIGNUM* z1z1 = t[0];
  BIGNUM* z2z2 = t[1];
  BIGNUM* u1 = t[2];
  BIGNUM* u2 = t[3];
  BIGNUM* s1 = t[4];
  BIGNUM* s2 = t[5];
  BIGNUM* h = t[6];
  BIGNUM* rr = t[7];
  BIGNUM* hh = t[8];
  BIGNUM* hhh = t[9];
  BIGNUM* v = t[10];
  f.sqr(z1z1, r.z.get());
  f.sqr(z2z2, q.z.get());
  f.mul(u1, r.x.get(), z2z2);
  f.mul(u2, q.x.get(), z1z1);
  f.mul(s1, r.y.get(), q.z.get());
  f.mul(s1, s1, z2z2);
  f.mul(s2, q.y.get(), r.z.get());
  f.mul(s2, s2, z1z1);
  f.sub(h, u2, u1);
  f.sub(rr, s2, s1);
  // H = 0 means both points have the same affine x. If R is zero too they are the same point, for
  // which the general formula would wrongly give Z' = 0, so r is doubled; otherwise they are
  // opposites and the sum is infinity.
  if (BN_is_zero(h)) {
    if (BN_is_zero(rr)) {
      double_in_place(f, a, r, t);
    } else {
      BN_zero(r.z.get());
    }
    return;
  }
  f.sqr(hh, h);
  f.mul(hhh, h, hh);
  f.mul(v, u1, hh);
  f.mul(r.z.get(), r.z.get(), q.z.get());
  f.mul(r.z.get(), r.z.get(), h);
  f.sqr(r.x.get(), rr);
  f.sub(r.x.get(), r.x.get(), hhh);
  f.sub(r.x.get(), r.x.get(), v);
  f.sub(r.x.get(), r.x.get(), v);
  f.sub(r.y.get(), v, r.x.get());
  f.mul(r.y.get(), r.y.get(), rr);
  f.mul(s1, s1, hhh);
  f.sub(r.y.get(), r.y.get(), s1);
}

// Expects coordinates below p. `one` is 1 in Montgomery form, so that X / Z^2 and Y / Z^3 are the
// point's own x and y.
Jacobian to_jacobian(const Field& f, const CurvePoint& point, const BIGNUM* one) {
  Jacobian j;
  if (point.infinity) return j;  // Z = 0
  BN_to_montgomery(j.x.get(), point.x.get(), f.mont, f.ctx);
  BN_to_montgomery(j.y.get(), point.y.get(), f.mont, f.ctx);
  BN_copy(j.z.get(), one);
  return j;
}

// Leaves Montgomery form before inverting, since the BN_mod functions used here work on ordinary
// numbers. A failed inversion also comes back as infinity, which verify_brainpool512 treats as no
// match.
CurvePoint to_affine(const Field& f, const Jacobian& j) {
  if (BN_is_zero(j.z.get())) return infinity();
  openssl::Bignum x = openssl::new_bignum();
  openssl::Bignum y = openssl::new_bignum();
  openssl::Bignum z = openssl::new_bignum();
  openssl::Bignum zz = openssl::new_bignum();
  BN_from_montgomery(x.get(), j.x.get(), f.mont, f.ctx);
  BN_from_montgomery(y.get(), j.y.get(), f.mont, f.ctx);
  BN_from_montgomery(z.get(), j.z.get(), f.mont, f.ctx);
  if (BN_mod_inverse(z.get(), z.get(), f.p, f.ctx) == nullptr) return infinity();
  // zz is Z^-2, enough for x; y takes it and one more factor Z^-1 to reach Z^-3.
  BN_mod_sqr(zz.get(), z.get(), f.p, f.ctx);
  BN_mod_mul(x.get(), x.get(), zz.get(), f.p, f.ctx);
  BN_mod_mul(y.get(), y.get(), zz.get(), f.p, f.ctx);
  BN_mod_mul(y.get(), y.get(), z.get(), f.p, f.ctx);
  return {false, std::move(x), std::move(y)};
}

}  // namespace

// 128 digits of 4 bits are 512 bits; leading zeros count towards that limit. The digit check also
// keeps out a minus sign, which BN_hex2bn would accept.
openssl::Bignum parse_hex_integer(std::string_view hex) {
  if (hex.empty() || hex.size() > 128) return nullptr;
  for (char c : hex) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return nullptr;
  }
  BIGNUM* value = nullptr;
  // BN_hex2bn needs a terminated string, which a string_view does not promise. It returns the
  // number of characters it used, so a smaller count means a failed conversion.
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
  // The values are assigned by position and must stay in the order of Curve's fields: p, a, b, gx,
  // gy, n.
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

// Tests y^2 = x^3 + a x + b in ordinary form; both sides are reduced modulo p, so a plain
// comparison decides. In small numbers, with p = 17 and a = b = 2, the point (5, 1) passes: 125 +
// 10 + 2 = 137, which leaves 1.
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

CurvePoint multiply_and_add(const Curve& curve, const CurvePoint& p, const BIGNUM* k, const CurvePoint& q,
                            const BIGNUM* l, BN_CTX* ctx) {
  const Montgomery mont(BN_MONT_CTX_new());
  if (!mont || BN_MONT_CTX_set(mont.get(), curve.p.get(), ctx) != 1) return infinity();
  const Field f{curve.p.get(), mont.get(), ctx};
  openssl::Bignum one = openssl::new_bignum();
  openssl::Bignum a = openssl::new_bignum();
  BN_to_montgomery(one.get(), BN_value_one(), f.mont, ctx);
  BN_to_montgomery(a.get(), curve.a.get(), f.mont, ctx);
  Scratch t;
  // One pass over the bits of both factors (Shamir's trick), adding P, Q
  // or P + Q after each doubling.
  const Jacobian jp = to_jacobian(f, p, one.get());
  const Jacobian jq = to_jacobian(f, q, one.get());
  // P + Q gets an object of its own because add_in_place changes its first operand. If Q equals P
  // this addition doubles; if Q is -P the entry is infinity, and adding it later changes nothing.
  Jacobian jpq;
  copy_into(jpq, jp);
  add_in_place(f, a.get(), jpq, jq, t);
  const Jacobian* table[3] = {&jp, &jq, &jpq};
  Jacobian r;  // Z = 0
  // For k = 2 and l = 3 the top bits are both set, so r becomes P + Q; the next step doubles it to
  // 2P + 2Q and adds Q for l's low bit, giving 2P + 3Q. When both factors are zero the loop does
  // not run and r stays at infinity.
  for (int bit = std::max(BN_num_bits(k), BN_num_bits(l)) - 1; bit >= 0; --bit) {
    double_in_place(f, a.get(), r, t);
    const int pick = (BN_is_bit_set(k, bit) ? 1 : 0) | (BN_is_bit_set(l, bit) ? 2 : 0);
    if (pick != 0) add_in_place(f, a.get(), r, *table[pick - 1], t);
  }
  return to_affine(f, r);
}

}  // namespace brainpool

Verification verify_brainpool512(pkcs7::Bytes point, pkcs7::Bytes digest, pkcs7::Bytes signature,
                                 NoticeList& notices) {
  using namespace brainpool;
  const std::optional<std::vector<std::uint8_t>> rs =
      read_ecdsa_signature(signature, brainpool_p512_field_size, notices);
  // A signature that cannot be read is a failed verification, while an unusable key is reported as
  // an error.
  if (!rs) return false;
  const auto key_error = [] {
    return std::unexpected(SignError::malformed("brainpoolP512r1 key or signature"));
  };
  std::optional<Curve> curve = brainpool512_curve();
  if (!curve) return key_error();
  // An uncompressed point is the byte 4 and two coordinates of 64 bytes, 129 in all; compressed
  // points are refused. The pair must be r and s of 64 bytes each for the split below.
  if (point.size() != 129 || point[0] != 0x04 || rs->size() != 128) return key_error();
  const openssl::BnContext ctx(BN_CTX_new());
  openssl::Bignum qx = integer_from_bytes(point.subspan(1, 64));
  openssl::Bignum qy = integer_from_bytes(point.subspan(65, 64));
  if (!ctx || !qx || !qy) return key_error();
  // The doubling and addition formulas do not use b, so a point off the curve would go unnoticed
  // there and be computed on another curve.
  if (BN_cmp(qx.get(), curve->p.get()) >= 0 || BN_cmp(qy.get(), curve->p.get()) >= 0 ||
      !is_on_curve(*curve, qx.get(), qy.get(), ctx.get())) {
    return key_error();
  }
  const pkcs7::Bytes pair(*rs);
  openssl::Bignum r = integer_from_bytes(pair.first(64));
  openssl::Bignum s = integer_from_bytes(pair.subspan(64));
  const BIGNUM* n = curve->n.get();
  // Both must lie in 1 to n - 1: s = 0 has no inverse, and r = 0 would make u2 zero and drop the
  // key from the sum.
  if (!r || !s || BN_is_zero(r.get()) || BN_is_zero(s.get()) || BN_cmp(r.get(), n) >= 0 ||
      BN_cmp(s.get(), n) >= 0) {
    return false;
  }
  // The order n has 512 bits, so the leftmost 64 bytes of the digest count and no bit shift is
  // needed; a 48-byte digest is used whole.
  openssl::Bignum e = integer_from_bytes(digest.first(std::min<std::size_t>(digest.size(), 64)));
  openssl::Bignum w = openssl::new_bignum();
  openssl::Bignum u1 = openssl::new_bignum();
  openssl::Bignum u2 = openssl::new_bignum();
  if (!e || !w || !u1 || !u2) return false;
  BN_nnmod(e.get(), e.get(), n, ctx.get());
  if (BN_mod_inverse(w.get(), s.get(), n, ctx.get()) == nullptr) return key_error();
  // With w = 1 / s these are u1 = e / s and u2 = r / s modulo n, the factors of the generator and
  // of the key.
  BN_mod_mul(u1.get(), e.get(), w.get(), n, ctx.get());
  BN_mod_mul(u2.get(), r.get(), w.get(), n, ctx.get());
  const CurvePoint g{false, openssl::Bignum(BN_dup(curve->gx.get())), openssl::Bignum(BN_dup(curve->gy.get()))};
  // qx and qy are empty from here on; the point owns them.
  const CurvePoint q{false, std::move(qx), std::move(qy)};
  const CurvePoint sum = multiply_and_add(*curve, g, u1.get(), q, u2.get(), ctx.get());
  if (sum.infinity) return false;
  openssl::Bignum x = openssl::new_bignum();
  // x is below p, but n is smaller than p, so x may be n or more and has to be reduced before it
  // can equal r.
  BN_nnmod(x.get(), sum.x.get(), n, ctx.get());
  return BN_cmp(x.get(), r.get()) == 0;
}

}  // namespace varnosta::sign
