/*
 * Checks the hash, cipher and password code behind encrypted documents, first against published
 * vectors and then against OpenSSL on generated input. Expected values are written as hex text,
 * which unhex and hex convert to and from bytes. The later tests cover what surrounds the ciphers:
 * which byte strings are tried for a typed password, and how object data are decrypted when they
 * are short, badly padded or under another filter name. The tests share no state, so they can run
 * in any order.
 */
#include "syntax_test_support.hpp"
#include "tovrin-syntax/aes.hpp"
#include "tovrin-syntax/md5.hpp"
#include "tovrin-syntax/rc4.hpp"
#include "tovrin-syntax/security_handler.hpp"
#include "tovrin-syntax/sha256.hpp"
#include "tovrin-syntax/sha512.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <openssl/evp.h>

#include <random>

namespace tovrin::syntax {
namespace {

using testing::view;

// Takes two digits at a time; an odd last digit is dropped, so "abc" gives the single byte ab.
// Writing the bound as i + 1 < size avoids the wrap that size - 1 would have on empty input. A
// pair that does not start with a hex digit makes std::stoi throw.
std::vector<std::uint8_t> unhex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Writes lower case, high half first, so 0x5f becomes "5f". The expected strings must be lower
// case as well, because they are compared as text.
std::string hex(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

TEST(SyntaxCrypto, Md5Rfc1321) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The last two inputs, 62 and 80 bytes long, need a second 64-byte block, which the shorter ones
  // do not reach.
  for (const auto& [input, digest] : cases) EXPECT_EQ(hex(md5_digest(view(input))), digest) << input;
}

TEST(SyntaxCrypto, ShaFips180) {
  // This text is 56 bytes long. The padding byte and the 8-byte length no longer fit into the
  // first 64-byte block, so a second one is needed.
  const std::string_view two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(hex(sha256_digest(view("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(sha256_digest(view(""))), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256_digest(view(two_blocks))), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // One function serves both variants. SHA-384 gives 48 bytes and SHA-512 gives 64, so a mixed-up
  // variant shows in the length as well as in the digits.
  EXPECT_EQ(hex(sha512_family_digest(view("abc"), Sha512Variant::Sha384)),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
  EXPECT_EQ(hex(sha512_family_digest(view("abc"), Sha512Variant::Sha512)),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
            "454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(SyntaxCrypto, AesFips197) {
  const auto plain = unhex("00112233445566778899aabbccddeeff");
  struct Case {
    std::string_view key;
    std::string_view cipher;
  };
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    const auto key = unhex(c.key);
    // The key length picks the expansion: 32 hex digits are 16 bytes for AES-128, 64 digits are 32
    // bytes for AES-256.
    auto ks = key.size() == 16 ? aes128_expand_key(key) : aes256_expand_key(key);
    ASSERT_TRUE(ks);
    std::uint8_t out[16];
    aes_encrypt_block(*ks, plain.data(), out);
    EXPECT_EQ(hex(ByteView(out, 16)), c.cipher);
    std::uint8_t back[16];
    // Decrypts the block just produced with the same key schedule, so one expansion has to serve
    // both directions.
    aes_decrypt_block(*ks, out, back);
    EXPECT_EQ(hex(ByteView(back, 16)), hex(plain));
  }
  // Keys of the wrong length must be refused, not padded or cut: 2 bytes for AES-128, and 16 bytes
  // where AES-256 needs 32.
  EXPECT_FALSE(aes128_expand_key(unhex("0001")));
  EXPECT_FALSE(aes256_expand_key(unhex("000102030405060708090a0b0c0d0e0f")));
}

TEST(SyntaxCrypto, Rc4Rfc6229) {
  struct Case {
    std::string_view key;
    std::size_t offset;
    std::string_view stream;
  };
  const Case cases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
      {"0102030405060708", 0, "97ab8a1bf0afb96132f2f67258da15a8"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
  };
  for (const Case& c : cases) {
    Rc4State st = rc4_key_schedule(unhex(c.key));
    // RC4 combines its key stream with the data by XOR, so zeros come out as the key stream
    // itself. For offset 4096 the buffer holds 4112 bytes and the last 16 are compared, which also
    // proves that the state runs on correctly over a long input.
    std::vector<std::uint8_t> zeros(c.offset + 16, 0);
    rc4_apply(st, zeros);
    EXPECT_EQ(hex(ByteView(zeros).subspan(c.offset)), c.stream) << c.key;
  }
}

// OpenSSL, as an oracle only: the digests and AES on random input.
TEST(SyntaxCrypto, AgreesWithOpenSslOnRandomInput) {
  // The fixed seed makes each run use the same bytes, so a failure can be repeated. Adding or
  // moving a call to bytes() changes the input of whatever follows.
  std::mt19937_64 random(20240601);
  auto bytes = [&](std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(random());
    return v;
  };
  auto oracle = [](const EVP_MD* md, ByteView data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
    return hex(ByteView(out, n));
  };
  int compared = 0;
  // The lengths sit around the block edges. With 64-byte blocks, 55 bytes plus 1 padding byte and
  // an 8-byte length just fill a block and 56 spill over. SHA-384 and SHA-512 use 128-byte blocks
  // and a 16-byte length, which puts the same edge between 111 and 112.
  for (std::size_t n : {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000, 4097}) {
    const auto data = bytes(n);
    EXPECT_EQ(hex(md5_digest(data)), oracle(EVP_md5(), data));
    EXPECT_EQ(hex(sha256_digest(data)), oracle(EVP_sha256(), data));
    EXPECT_EQ(hex(sha512_family_digest(data, Sha512Variant::Sha384)), oracle(EVP_sha384(), data));
    EXPECT_EQ(hex(sha512_family_digest(data, Sha512Variant::Sha512)), oracle(EVP_sha512(), data));
    ++compared;
  }
  for (int round = 0; round < 20; ++round) {
    const bool wide = round % 2 == 1;
    const auto key = bytes(wide ? 32 : 16);
    const auto iv = bytes(16);
    // Whole blocks from 16 bytes in round 0 to 320 in round 19, because neither side pads here.
    const auto data = bytes(16 * (1 + round));
    auto ks = wide ? aes256_expand_key(key) : aes128_expand_key(key);
    ASSERT_TRUE(ks);
    const auto ours = aes_cbc_encrypt(*ks, iv.data(), data);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, wide ? EVP_aes_256_cbc() : EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
    // With padding off and whole blocks as input, EVP_EncryptUpdate writes the full output, so no
    // final call is needed. The sizes of ours and theirs must then agree too.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<std::uint8_t> theirs(data.size());
    int len = 0;
    EVP_EncryptUpdate(ctx, theirs.data(), &len, data.data(), static_cast<int>(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_EQ(hex(ours), hex(theirs));
    // The last argument is false so that padding is not looked for. Random data may happen to end
    // in a byte such as 0x01, which would otherwise be removed as padding.
    EXPECT_EQ(hex(aes_cbc_decrypt(*ks, iv.data(), ours, false)), hex(data));
    ++compared;
  }
  // The 14 lengths and 20 rounds add up to 34.
  EXPECT_GE(compared, 30);
}

TEST(SyntaxCrypto, SaslPrepRfc4013) {
  struct Case {
    std::string_view input;
    std::optional<std::string_view> prepared;  // absent: the profile refuses it
  };
  // A soft hyphen disappears, and compatibility characters turn into plain letters (the Roman
  // numeral nine becomes "IX"). A control character is refused, and so is a right-to-left letter
  // followed by a digit. The last literal is split because "\xA71" would be read as one hex
  // escape.
  const Case cases[] = {
      {"I\xC2\xAD" "X", "IX"}, {"user", "user"}, {"USER", "USER"}, {"\xC2\xAA", "a"},
      {"\xE2\x85\xA8", "IX"},  {"\x07", std::nullopt}, {"\xD8\xA7" "1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const auto candidates = aes256_password_candidates(view(c.input));
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(testing::text_of(candidates.back().span()), c.input);  // the password as given comes last
    // Two candidates appear only if preparation changed something. For "user" the prepared form
    // equals the input, and for a refused input there is none, so a single candidate is left.
    if (c.prepared && *c.prepared != c.input) {
      ASSERT_EQ(candidates.size(), 2u);
      EXPECT_EQ(testing::text_of(candidates.front().span()), *c.prepared);
    } else {
      EXPECT_EQ(candidates.size(), 1u);
    }
  }
  const std::string long_password(200, 'p');
  // 200 bytes are cut to 127, the longest password AES-256 encryption takes into account.
  EXPECT_EQ(aes256_password_candidates(view(long_password)).back().size(), 127u);
}

TEST(SyntaxCrypto, LegacyCandidates) {
  EXPECT_EQ(legacy_password_candidates(view("plain")).size(), 1u);
  // The two UTF-8 bytes of the accented letter become the single byte E9 in the second candidate.
  // The order is the reverse of the AES-256 list: here the converted form comes after the password
  // as given. Plain ASCII converts to itself and yields no second entry.
  const auto accented = legacy_password_candidates(view("caf\xC3\xA9"));
  ASSERT_EQ(accented.size(), 2u);
  EXPECT_EQ(testing::text_of(accented[1].span()), "caf\xE9");
  // A character PDFDocEncoding lacks drops the second candidate.
  EXPECT_EQ(legacy_password_candidates(view("\xE4\xB8\xAD")).size(), 1u);
  // Bytes that are not UTF-8 are tried as they are only.
  EXPECT_EQ(legacy_password_candidates(view("\xE9")).size(), 1u);
}

TEST(SyntaxCrypto, ObjectDecryption) {
  // The handler is filled in by hand, without a document, so each case below depends on the fields
  // set here and on the length of the data.
  SyntaxSecurityHandler aes;
  aes.kind = SyntaxSecurityHandler::Kind::CryptFilters;
  aes.file_key = base::SecureBytes(std::vector<std::uint8_t>(16, 7));
  aes.string_method = SyntaxCryptMethod::Aes128;
  aes.stream_method = SyntaxCryptMethod::Aes128;
  aes.filters["StdCF"] = SyntaxCryptMethod::Aes128;
  const auto string_target = SyntaxDecryptTarget::string();
  // AES data begin with a 16-byte initialization vector. 15 bytes cannot hold one and fail, while
  // exactly 16 hold the vector and no content, which is a valid empty string.
  EXPECT_FALSE(decrypt_object_bytes(aes, 1, 0, std::vector<std::uint8_t>(15, 1), string_target));
  auto just_iv = decrypt_object_bytes(aes, 1, 0, std::vector<std::uint8_t>(16, 1), string_target);
  ASSERT_TRUE(just_iv);
  EXPECT_TRUE(just_iv->empty());
  auto partial = decrypt_object_bytes(aes, 1, 0, std::vector<std::uint8_t>(40, 1), string_target);
  ASSERT_TRUE(partial);
  // Of the 40 bytes, 16 are the vector and 16 a full block. The check is an upper bound because
  // the decrypted block may or may not end in something that reads as padding.
  EXPECT_LE(partial->size(), 16u);  // the trailing 8 bytes are not a block
  // Identity and unknown names leave the bytes as they are.
  const std::vector<std::uint8_t> data(32, 9);
  EXPECT_EQ(decrypt_object_bytes(aes, 1, 0, data, SyntaxDecryptTarget::named("Identity")), data);
  EXPECT_EQ(decrypt_object_bytes(aes, 1, 0, data, SyntaxDecryptTarget::named("Other")), data);
  // A short file key cannot make an AES-128 object key.
  SyntaxSecurityHandler short_key = aes;
  // Five bytes is a 40-bit key, enough for RC4 but not here. The handler is copied so that aes
  // keeps its 16-byte key.
  short_key.file_key = base::SecureBytes(std::vector<std::uint8_t>(5, 7));
  EXPECT_FALSE(decrypt_object_bytes(short_key, 1, 0, data, string_target));
  // Padding: removed only when the last c bytes all equal c.
  auto ks = aes128_expand_key(std::vector<std::uint8_t>(16, 3));
  const std::uint8_t iv[16] = {};
  std::vector<std::uint8_t> block(16, 0x41);
  // The last byte claims five bytes of padding, but the four before it are 0x41, so all 16 bytes
  // must stay. Once the last five are 0x05, they are removed and 16 - 5 = 11 remain.
  block[15] = 0x05;
  const auto plain_no_pad = aes_cbc_decrypt(*ks, iv, aes_cbc_encrypt(*ks, iv, block), true);
  EXPECT_EQ(plain_no_pad.size(), 16u);
  std::fill(block.end() - 5, block.end(), 0x05);
  const auto plain_pad = aes_cbc_decrypt(*ks, iv, aes_cbc_encrypt(*ks, iv, block), true);
  EXPECT_EQ(plain_pad.size(), 11u);
}

}  // namespace
}  // namespace tovrin::syntax
