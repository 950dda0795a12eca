/*
 * Implements AES with 128-bit and 256-bit keys, for single blocks and for CBC chains. The lookup
 * tables are computed at compile time, and the key expansion fills one set of round keys for
 * encryption and a second, transformed set for decryption. The block functions then walk those
 * keys four words a round, with the state held as four big-endian column words. A key must be
 * expanded first, and the schedule can then serve any number of blocks.
 */
#include "tovrin-syntax/aes.hpp"

#include "base/secure.hpp"

#include <cstring>

namespace tovrin::syntax {
namespace {

// Multiplies by x in GF(2^8): a bit shifted out at the top is folded back with 0x1b. So 0x57 gives
// 0xae, and 0xae gives 0x5c ^ 0x1b = 0x47.
constexpr std::uint8_t xtime(std::uint8_t x) {
  return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1b : 0));
}

// Adds up the doublings of a that match the set bits of b. For gf_mul(0x80, 3), r starts as 0x80,
// a doubles to 0x1b, and the result is 0x9b.
constexpr std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t r = 0;
  while (b != 0) {
    if ((b & 1) != 0) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

// te and td join the byte substitution and the column mixing in one lookup. Table k is table 0
// rotated right by 8 * k bits, so it serves the byte k places down the column.
struct Tables {
  std::uint8_t sbox[256]{};
  std::uint8_t inv_sbox[256]{};
  std::uint32_t te[4][256]{};
  std::uint32_t td[4][256]{};
};

constexpr std::uint32_t rotr8(std::uint32_t x) { return (x >> 8) | (x << 24); }

// The S-box from the multiplicative inverse in GF(2^8) and the affine map,
// and the round tables that fold MixColumns into table lookups.
constexpr Tables make_tables() {
  Tables t{};
  // Powers of the generator 3 give every non-zero element and its logarithm.
  std::uint8_t power[255]{};
  std::uint8_t log[256]{};
  std::uint8_t p = 1;
  for (int k = 0; k < 255; ++k) {
    power[k] = p;
    log[p] = static_cast<std::uint8_t>(k);
    // p ^ xtime(p) is p times 3, so the powers run 1, 3, 5, 15 and so on.
    p = static_cast<std::uint8_t>(p ^ xtime(p));
  }
  for (int x = 0; x < 256; ++x) {
    // Zero has no inverse and stands for itself. The modulo matters for x = 1, whose logarithm is
    // 0: 255 would lie past the end of power, while 0 gives the right inverse, 1.
    const std::uint8_t inv = x == 0 ? 0 : power[(255 - log[x]) % 255];
    std::uint8_t s = inv;
    std::uint8_t r = inv;
    // The affine map is the inverse XORed with its four left rotations and then with 0x63. For x =
    // 1 that is 1 ^ 2 ^ 4 ^ 8 ^ 16 = 0x1f, and 0x1f ^ 0x63 = 0x7c.
    for (int k = 0; k < 4; ++k) {
      r = static_cast<std::uint8_t>((r << 1) | (r >> 7));
      s ^= r;
    }
    s ^= 0x63;
    t.sbox[x] = s;
    t.inv_sbox[s] = static_cast<std::uint8_t>(x);
  }
  // This needs a second loop because inv_sbox is filled in the order of the S-box outputs and is
  // complete only after the first one.
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t s = t.sbox[x];
    // One column of MixColumns, with the factors 2, 1, 1, 3 from the top byte down. For x = 0 the
    // S-box gives 0x63 and the entry is 0xc66363a5.
    const std::uint32_t e = std::uint32_t{gf_mul(s, 2)} << 24 | std::uint32_t{s} << 16 |
                            std::uint32_t{s} << 8 | gf_mul(s, 3);
    const std::uint8_t i = t.inv_sbox[x];
    const std::uint32_t d = std::uint32_t{gf_mul(i, 14)} << 24 | std::uint32_t{gf_mul(i, 9)} << 16 |
                            std::uint32_t{gf_mul(i, 13)} << 8 | gf_mul(i, 11);
    t.te[0][x] = e;
    t.td[0][x] = d;
    for (int k = 1; k < 4; ++k) {
      t.te[k][x] = rotr8(t.te[k - 1][x]);
      t.td[k][x] = rotr8(t.td[k - 1][x]);
    }
  }
  return t;
}

constexpr Tables tables = make_tables();

std::uint32_t load_be(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void store_be(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t sub_word(std::uint32_t w) {
  return std::uint32_t{tables.sbox[w >> 24]} << 24 | std::uint32_t{tables.sbox[(w >> 16) & 0xff]} << 16 |
         std::uint32_t{tables.sbox[(w >> 8) & 0xff]} << 8 | tables.sbox[w & 0xff];
}

// Expects a key of 16 or 32 bytes, which both callers check. Four key words give 10 rounds and 44
// round key words, eight give 14 rounds and 60.
AesKeySchedule expand(ByteView key) {
  AesKeySchedule ks;
  const int nk = static_cast<int>(key.size() / 4);
  ks.rounds = nk + 6;
  const int total = 4 * (ks.rounds + 1);
  for (int i = 0; i < nk; ++i) ks.encrypt[i] = load_be(key.data() + 4 * i);
  std::uint32_t rcon = 0x01;
  for (int i = nk; i < total; ++i) {
    std::uint32_t temp = ks.encrypt[i - 1];
    if (i % nk == 0) {
      // The word is rotated left by one byte before the substitution, and the round constant goes
      // into its top byte.
      temp = sub_word((temp << 8) | (temp >> 24)) ^ (rcon << 24);
      // Doubling in the field takes the constant from 0x80 to 0x1b, which a 128-bit key reaches in
      // its ninth step.
      rcon = xtime(static_cast<std::uint8_t>(rcon));
    } else if (nk > 6 && i % nk == 4) {
      // Only 256-bit keys get this extra substitution, halfway between two round constants: at i =
      // 12, 20 and so on.
      temp = sub_word(temp);
    }
    ks.encrypt[i] = ks.encrypt[i - nk] ^ temp;
  }
  // The equivalent inverse cipher: round keys in reverse order, with
  // InvMixColumns applied to all but the first and the last.
  for (int r = 0; r <= ks.rounds; ++r) {
    // Rounds are reversed but the four words within a round keep their order: with 10 rounds,
    // decrypt[0..3] is encrypt[40..43].
    for (int c = 0; c < 4; ++c) ks.decrypt[4 * r + c] = ks.encrypt[4 * (ks.rounds - r) + c];
  }
  for (int i = 4; i < 4 * ks.rounds; ++i) {
    const std::uint32_t w = ks.decrypt[i];
    // The td tables undo the S-box as well as the column mixing. Passing each byte through sbox
    // first cancels that part and leaves InvMixColumns alone.
    ks.decrypt[i] = tables.td[0][tables.sbox[w >> 24]] ^ tables.td[1][tables.sbox[(w >> 16) & 0xff]] ^
                    tables.td[2][tables.sbox[(w >> 8) & 0xff]] ^ tables.td[3][tables.sbox[w & 0xff]];
  }
  return ks;
}

}  // namespace

AesKeySchedule::~AesKeySchedule() {
  base::secure_zero(encrypt.data(), sizeof encrypt);
  base::secure_zero(decrypt.data(), sizeof decrypt);
}

std::optional<AesKeySchedule> aes128_expand_key(ByteView key) {
  if (key.size() != 16) return std::nullopt;
  return expand(key);
}

std::optional<AesKeySchedule> aes256_expand_key(ByteView key) {
  if (key.size() != 32) return std::nullopt;
  return expand(key);
}

// The input is fully loaded before the output is written, so in and out may be the same block.
// Both must span 16 bytes. Taking the bytes from s0, s1, s2, s3 in turn is ShiftRows.
void aes_encrypt_block(const AesKeySchedule& ks, const std::uint8_t* in, std::uint8_t* out) {
  const auto& te = tables.te;
  const std::uint32_t* rk = ks.encrypt.data();
  std::uint32_t s0 = load_be(in) ^ rk[0], s1 = load_be(in + 4) ^ rk[1];
  std::uint32_t s2 = load_be(in + 8) ^ rk[2], s3 = load_be(in + 12) ^ rk[3];
  for (int r = 1; r < ks.rounds; ++r) {
    rk += 4;
    const std::uint32_t t0 = te[0][s0 >> 24] ^ te[1][(s1 >> 16) & 0xff] ^ te[2][(s2 >> 8) & 0xff] ^ te[3][s3 & 0xff] ^ rk[0];
    const std::uint32_t t1 = te[0][s1 >> 24] ^ te[1][(s2 >> 16) & 0xff] ^ te[2][(s3 >> 8) & 0xff] ^ te[3][s0 & 0xff] ^ rk[1];
    const std::uint32_t t2 = te[0][s2 >> 24] ^ te[1][(s3 >> 16) & 0xff] ^ te[2][(s0 >> 8) & 0xff] ^ te[3][s1 & 0xff] ^ rk[2];
    const std::uint32_t t3 = te[0][s3 >> 24] ^ te[1][(s0 >> 16) & 0xff] ^ te[2][(s1 >> 8) & 0xff] ^ te[3][s2 & 0xff] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const auto& sb = tables.sbox;
  // The last round has no column mixing, so it uses the bare S-box in place of the te tables.
  auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t k) {
    return (std::uint32_t{sb[a >> 24]} << 24 | std::uint32_t{sb[(b >> 16) & 0xff]} << 16 |
            std::uint32_t{sb[(c >> 8) & 0xff]} << 8 | sb[d & 0xff]) ^ k;
  };
  store_be(out, last(s0, s1, s2, s3, rk[0]));
  store_be(out + 4, last(s1, s2, s3, s0, rk[1]));
  store_be(out + 8, last(s2, s3, s0, s1, rk[2]));
  store_be(out + 12, last(s3, s0, s1, s2, rk[3]));
}

// Has the same shape as encryption, but with the transformed round keys, and the bytes come from
// s0, s3, s2, s1 because the row shift runs the other way.
void aes_decrypt_block(const AesKeySchedule& ks, const std::uint8_t* in, std::uint8_t* out) {
  const auto& td = tables.td;
  const std::uint32_t* rk = ks.decrypt.data();
  std::uint32_t s0 = load_be(in) ^ rk[0], s1 = load_be(in + 4) ^ rk[1];
  std::uint32_t s2 = load_be(in + 8) ^ rk[2], s3 = load_be(in + 12) ^ rk[3];
  for (int r = 1; r < ks.rounds; ++r) {
    rk += 4;
    const std::uint32_t t0 = td[0][s0 >> 24] ^ td[1][(s3 >> 16) & 0xff] ^ td[2][(s2 >> 8) & 0xff] ^ td[3][s1 & 0xff] ^ rk[0];
    const std::uint32_t t1 = td[0][s1 >> 24] ^ td[1][(s0 >> 16) & 0xff] ^ td[2][(s3 >> 8) & 0xff] ^ td[3][s2 & 0xff] ^ rk[1];
    const std::uint32_t t2 = td[0][s2 >> 24] ^ td[1][(s1 >> 16) & 0xff] ^ td[2][(s0 >> 8) & 0xff] ^ td[3][s3 & 0xff] ^ rk[2];
    const std::uint32_t t3 = td[0][s3 >> 24] ^ td[1][(s2 >> 16) & 0xff] ^ td[2][(s1 >> 8) & 0xff] ^ td[3][s0 & 0xff] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const auto& ib = tables.inv_sbox;
  auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t k) {
    return (std::uint32_t{ib[a >> 24]} << 24 | std::uint32_t{ib[(b >> 16) & 0xff]} << 16 |
            std::uint32_t{ib[(c >> 8) & 0xff]} << 8 | ib[d & 0xff]) ^ k;
  };
  store_be(out, last(s0, s3, s2, s1, rk[0]));
  store_be(out + 4, last(s1, s0, s3, s2, rk[1]));
  store_be(out + 8, last(s2, s1, s0, s3, rk[2]));
  store_be(out + 12, last(s3, s2, s1, s0, rk[3]));
}

// Whole blocks only: 40 bytes of data give 32 bytes of output and the last 8 are ignored. iv must
// point at 16 bytes.
std::vector<std::uint8_t> aes_cbc_decrypt(const AesKeySchedule& key, const std::uint8_t* iv,
                                          ByteView data, bool remove_padding) {
  const std::size_t blocks = data.size() / 16;
  std::vector<std::uint8_t> out(blocks * 16);
  std::uint8_t prev[16];
  std::memcpy(prev, iv, 16);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::uint8_t* in = data.data() + 16 * b;
    std::uint8_t* o = out.data() + 16 * b;
    aes_decrypt_block(key, in, o);
    for (int k = 0; k < 16; ++k) o[k] ^= prev[k];
    // The next block is chained to this block's ciphertext, not to its plaintext.
    std::memcpy(prev, in, 16);
  }
  if (remove_padding && !out.empty()) {
    const std::uint8_t c = out.back();
    // Padding goes only if the last c bytes all equal c, with c from 1 to 16. A block ending in
    // four bytes of value 4 loses those four. Anything else is returned at full length, without an
    // error.
    if (c >= 1 && c <= 16 && out.size() >= c) {
      bool all = true;
      for (std::size_t k = out.size() - c; k < out.size(); ++k) all = all && out[k] == c;
      if (all) out.resize(out.size() - c);
    }
  }
  return out;
}

// Adds no padding: bytes after the last whole block are left out, so the caller has to supply a
// multiple of 16.
std::vector<std::uint8_t> aes_cbc_encrypt(const AesKeySchedule& key, const std::uint8_t* iv,
                                          ByteView data) {
  const std::size_t blocks = data.size() / 16;
  std::vector<std::uint8_t> out(blocks * 16);
  std::uint8_t chain[16];
  std::memcpy(chain, iv, 16);
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint8_t x[16];
    for (int k = 0; k < 16; ++k) x[k] = data[16 * b + k] ^ chain[k];
    aes_encrypt_block(key, x, out.data() + 16 * b);
    std::memcpy(chain, out.data() + 16 * b, 16);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> aes256_cbc_decrypt(ByteView key, ByteView iv, ByteView data,
                                                            bool remove_padding) {
  // Fails on a key that isn't 32 bytes or an IV that isn't 16. Data of an odd length doesn't fail
  // but is cut to whole blocks.
  auto ks = aes256_expand_key(key);
  if (!ks || iv.size() != 16) return std::nullopt;
  return aes_cbc_decrypt(*ks, iv.data(), data, remove_padding);
}

}  // namespace tovrin::syntax
