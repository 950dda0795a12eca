/*
 * Checks PDF encryption from the bottom up: digests and AES-CBC against fixed vectors, then
 * password forms, key derivation, encryption of single byte strings, of whole objects, and the
 * permission result. Most handlers come from handler_for, which takes the file key directly, so no
 * password is authenticated here. The object tests build their input from PDF text with parse and
 * stream_of, run it through crypt_object, and compare with what crypt_data gives for the same key
 * and object number. That comparison works only because encryption is deterministic, which the
 * CryptData tests establish.
 */
#include "pdf/crypt.hpp"

#include "crypt_fixture.hpp"
#include "document/load_context.hpp"
#include "pdf/open_document.hpp"
#include "pdf/parser.hpp"
#include "pdf/sasl_prep.hpp"
#include "pdf/security_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

using testing::bytes_of;
using testing::from_hex;
using testing::to_hex;

// std::span has no operator==, so spans are copied into vectors before EXPECT_EQ compares them.
std::vector<std::uint8_t> vec(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// --- Digests and AES ----------------------------------------------------------------------------

TEST(Digest, KnownValuesAndParts) {
  struct Case {
    DigestKind kind;
    const char* hex;
  } cases[] = {
      {DigestKind::Md5, "900150983cd24fb0d6963f7d28e17f72"},
      {DigestKind::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestKind::Sha384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c"
       "825a7"},
      {DigestKind::Sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3f"
       "eebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_hex(digest(c.kind, {bytes_of("abc")}).span()), c.hex);
    // The parts are hashed as one run of bytes, with no separator or length between them: "a", an
    // empty part and "bc" must give the digest of "abc". The key derivation tests below rely on
    // this.
    EXPECT_EQ(to_hex(digest(c.kind, {bytes_of("a"), {}, bytes_of("bc")}).span()), c.hex);
  }
}

// NIST SP 800-38A, F.2.1 and F.2.5 (first two blocks).
TEST(Aes, CbcVectors) {
  const auto iv = from_hex("000102030405060708090a0b0c0d0e0f");
  // 32 bytes, exactly two blocks. The second block is chained to the first, so a chaining mistake
  // would show in the second half of the result.
  const auto plain = from_hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
  };
  for (const Case& c : cases) {
    // The output is sized before the call, since aes_cbc fills a span and cannot grow it. ASSERT
    // guards the next step, which uses this ciphertext as its input.
    std::vector<std::uint8_t> out(plain.size());
    ASSERT_TRUE(aes_cbc(true, from_hex(c.key), iv, plain, out));
    EXPECT_EQ(to_hex(out), c.cipher);
    // In place, backwards.
    ASSERT_TRUE(aes_cbc(false, from_hex(c.key), iv, out, out));
    // Decryption gives back all 32 bytes: aes_cbc neither adds nor removes padding. That is left
    // to crypt_data.
    EXPECT_EQ(out, plain);
  }
  // Each call below breaks one condition and keeps the others valid: a 5-byte key, a 1-byte
  // initialisation vector, 20 bytes of input that are no whole number of blocks, and 16 bytes of
  // room for 32 bytes of output.
  std::vector<std::uint8_t> out(32);
  EXPECT_FALSE(aes_cbc(true, from_hex("0102030405"), iv, plain, out));  // key size
  EXPECT_FALSE(aes_cbc(true, from_hex(cases[0].key), from_hex("00"), plain, out));
  EXPECT_FALSE(aes_cbc(true, from_hex(cases[0].key), iv, std::span(plain).first(20), out));
  EXPECT_FALSE(aes_cbc(true, from_hex(cases[0].key), iv, plain, std::span(out).first(16)));
}

// --- Passwords ----------------------------------------------------------------------------------

TEST(Password, PdfDocEncodingForm) {
  // The bytes are the mapped characters in order, cut to 32: 40 letters come back as 32. A
  // character without a byte is dropped and sets the flag, while the characters around it stay.
  // Literals such as "a\xCE\xB1" "b" are split because a hex escape takes every hex digit that
  // follows, so an adjoining b would become part of it.
  struct Case {
    std::string utf8;
    const char* bytes;
    bool unmapped;
  } cases[] = {
      {"abc", "616263", false},
      {"\xC3\xA9", "e9", false},                              // é
      {"\xE2\x82\xAC\xE2\x80\xA2\xCB\x98", "a08018", false},  // € • breve
      {"\xEF\xAC\x81\xC5\x81", "9395", false},                // ﬁ Ł
      {"a\xCE\xB1"
       "b",
       "6162", true},  // a α b
      {"\x7F\x01", "7f01", false},
      {"\xC2\x9F", "", true},  // U+009F has no byte
      {"\xC3\xBF", "ff", false},
      {"x\xFFy", "7879", true},  // ill-formed UTF-8
      {std::string(40, 'a'), "6161616161616161616161616161616161616161616161616161616161616161",
       false},
  };
  for (const Case& c : cases) {
    const PdfDocPassword p = pdfdoc_password(bytes_of(c.utf8));
    EXPECT_EQ(to_hex(p.bytes.span()), c.bytes) << c.utf8;
    EXPECT_EQ(p.has_unmapped, c.unmapped) << c.utf8;
  }
}

TEST(Password, SaslPrep) {
  // An empty optional means that the preparation refuses the input. This differs from an empty
  // result: the empty password is accepted and stays empty.
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"user", "user"},
      {"I\xC2\xAD"
       "X",
       "IX"},                  // soft hyphen maps to nothing
      {"\xC2\xAA", "a"},       // NFKC
      {"\xE2\x85\xA8", "IX"},  // Roman numeral nine
      {"a\xC2\xA0"
       "b",
       "a b"},                 // non-ASCII space
      {"\x07", std::nullopt},  // prohibited
      {"\xD8\xA7"
       "1",
       std::nullopt},          // bidirectional rule
      {"\xFF", std::nullopt},  // ill-formed
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::optional<base::SecureBytes> prepared = sasl_prep(bytes_of(c.in));
    // A fatal check, because the comparison below dereferences c.out and needs both optionals to
    // agree.
    ASSERT_EQ(prepared.has_value(), c.out.has_value()) << c.in;
    if (prepared) {
      EXPECT_EQ(vec(prepared->span()), vec(bytes_of(*c.out))) << c.in;
    }
  }
}

// prepare_password gives the form for one kind of security, and padded_password the form that goes
// into the key computation. For AES-256 both stop at 127 bytes and nothing is padded; for the
// older kinds the result is filled up to 32 bytes.
TEST(Password, PreparedAndPaddedForms) {
  // AES-256: SASLprep, or the bytes as they are when it refuses, cut to 127.
  EXPECT_EQ(vec(prepare_password(SecurityKind::Aes256, bytes_of("I\xC2\xAD"
                                                                "X"))
                    .span()),
            vec(bytes_of("IX")));
  // The control character makes sasl_prep refuse, so the password is used byte for byte instead of
  // being rejected.
  EXPECT_EQ(vec(prepare_password(SecurityKind::Aes256, bytes_of("\x07"
                                                                "a"))
                    .span()),
            vec(bytes_of("\x07"
                         "a")));
  const std::string long_password(200, 'z');
  EXPECT_EQ(prepare_password(SecurityKind::Aes256, bytes_of(long_password)).size(), 127u);
  EXPECT_EQ(padded_password(SecurityKind::Aes256, bytes_of(long_password)).size(), 127u);

  // The others: PDFDocEncoding padded to 32 bytes.
  EXPECT_EQ(vec(padded_password(SecurityKind::Aes128, {}).span()), vec(password_padding));
  std::vector<std::uint8_t> ab = {'a', 'b'};
  // Two password bytes and the first 30 padding bytes make 32. The padding is taken from its
  // start, not from the position where the password ends.
  ab.insert(ab.end(), password_padding.begin(), password_padding.begin() + 30);
  EXPECT_EQ(vec(padded_password(SecurityKind::Rc4Key40, bytes_of("ab")).span()), ab);
  // A character without a byte is dropped, so these two compare equal.
  EXPECT_EQ(padded_password(SecurityKind::Rc4Key128, bytes_of("a\xCE\xB1"
                                                              "b")),
            padded_password(SecurityKind::Rc4Key128, bytes_of("ab")));
}

// --- Key derivation
// -------------------------------------------------------------------------------

TEST(KeyDerivation, LegacyKeyLengths) {
  // The arguments are the revision and the length in bits. Revision 2 gives 5 bytes even when 128
  // bits are asked for. Later revisions divide by 8 and keep the result between 5 and 16: 72 bits
  // give 9 bytes, 256 bits give 16, and 8 bits give 5.
  EXPECT_EQ(legacy_key_bytes(2, 128), 5u);
  EXPECT_EQ(legacy_key_bytes(3, 128), 16u);
  EXPECT_EQ(legacy_key_bytes(3, 256), 16u);
  EXPECT_EQ(legacy_key_bytes(3, 8), 5u);
  EXPECT_EQ(legacy_key_bytes(4, 72), 9u);
  // The owner key follows the same lengths, so /O is encrypted with 5 bytes under revision 2 and
  // 16 under revision 3.
  EXPECT_EQ(owner_key(bytes_of("o"), 2, 128).size(), 5u);
  EXPECT_EQ(owner_key(bytes_of("o"), 3, 128).size(), 16u);
}

TEST(KeyDerivation, OValueHoldsThePaddedUserPassword) {
  for (std::int64_t r : {2, 3, 4}) {
    // /O is the padded user password encrypted under a key made from the owner password.
    // Decrypting it with the right owner password therefore yields the user password in its padded
    // form, for each of the three revisions.
    const base::SecureBytes o = compute_o_value(bytes_of("owner"), bytes_of("user"), r, 128);
    ASSERT_EQ(o.size(), 32u);
    EXPECT_EQ(decrypt_o_value(bytes_of("owner"), o.span(), r, 128), pad_password(bytes_of("user")))
        << r;
    // A wrong owner password is not reported by decrypt_o_value: it returns other bytes, and the
    // caller has to test them.
    EXPECT_NE(decrypt_o_value(bytes_of("other"), o.span(), r, 128), pad_password(bytes_of("user")));
  }
}

// object_key mixes the file key with the object number, the generation and the method. Its
// arguments after the method are /V, object number and generation.
TEST(KeyDerivation, ObjectKeys) {
  const auto five = from_hex("0102030405");
  // The result is 5 bytes longer than the file key, up to 16: a 5-byte key gives 10 bytes, while a
  // 16-byte key stays at 16.
  EXPECT_EQ(object_key(five, CryptMethod::Rc4, 2, 7, 0).size(), 10u);
  // With /V 4 an RC4 key shorter than 16 bytes is extended with zeros first.
  const auto extended = from_hex("01020304050000000000000000000000");
  EXPECT_EQ(object_key(five, CryptMethod::Rc4, 4, 7, 0),
            object_key(extended, CryptMethod::Rc4, 2, 7, 0));
  EXPECT_EQ(object_key(five, CryptMethod::Rc4, 4, 7, 0).size(), 16u);
  const auto sixteen = from_hex("000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(object_key(sixteen, CryptMethod::Aes128, 4, 7, 0).size(), 16u);
  // The same file key and object must still give different keys for AES and RC4, and for
  // generations 0 and 1.
  EXPECT_NE(object_key(sixteen, CryptMethod::Aes128, 4, 7, 0),
            object_key(sixteen, CryptMethod::Rc4, 4, 7, 0));
  EXPECT_NE(object_key(sixteen, CryptMethod::Rc4, 4, 7, 0),
            object_key(sixteen, CryptMethod::Rc4, 4, 7, 1));
  // The object number counts by its low 3 bytes only.
  EXPECT_EQ(object_key(sixteen, CryptMethod::Rc4, 4, 0x01000007, 0),
            object_key(sixteen, CryptMethod::Rc4, 4, 7, 0));
  // AES-256 uses the file key as it is, so the object number does not change the key. What makes
  // two objects differ in that case is the initialisation vector.
  const auto thirty_two = std::vector<std::uint8_t>(32, 9);
  EXPECT_EQ(vec(object_key(thirty_two, CryptMethod::Aes256, 5, 7, 0).span()), thirty_two);
}

// derive_bytes joins SHA-256 blocks over seed, label and a 4-byte counter that starts at 0 with
// its low byte first. For 40 bytes it takes all 32 of block 0 and the first 8 of block 1.
TEST(KeyDerivation, DerivedBytes) {
  std::array<std::uint8_t, 32> seed{};
  seed[0] = 1;
  const base::SecureBytes forty = derive_bytes(seed, "salts", 40);
  const std::uint8_t zero[4] = {0, 0, 0, 0};
  const std::uint8_t one[4] = {1, 0, 0, 0};
  base::SecureBytes expected = digest(DigestKind::Sha256, {seed, bytes_of("salts"), zero});
  expected.append(digest(DigestKind::Sha256, {seed, bytes_of("salts"), one}).span().first(8));
  EXPECT_EQ(forty, expected);
  // A shorter request is a prefix of a longer one with the same seed and label. Uses that need
  // unrelated bytes must differ in the label, as "perms" and "salts" do.
  EXPECT_EQ(vec(derive_bytes(seed, "salts", 4).span()), vec(forty.span().first(4)));
  EXPECT_NE(derive_bytes(seed, "perms", 4), derive_bytes(seed, "salts", 4));
  EXPECT_TRUE(derive_bytes(seed, "id", 0).empty());
}

// --- crypt_data
// -------------------------------------------------------------------------------------

SecurityHandler handler_for(std::int64_t v, std::int64_t r, std::vector<std::uint8_t> key,
                            std::string_view cf_method = "") {
  // With an empty cf_method no crypt filter is set up. Otherwise a single filter, StdCF, serves
  // both streams and strings, and a name other than AESV2 or AESV3 makes it RC4.
  StandardSecurityParams p;
  p.v = v;
  p.r = r;
  if (!cf_method.empty()) {
    p.crypt_filters = {{"StdCF", cf_method == "AESV2"   ? CryptMethod::Aes128
                                 : cf_method == "AESV3" ? CryptMethod::Aes256
                                                        : CryptMethod::Rc4}};
    p.stream_filter = "StdCF";
    p.string_filter = "StdCF";
  }
  return make_security_handler(p, base::SecureBytes(key), std::nullopt, true);
}

// Decryption has to accept damaged data: it removes padding only when the padding is well formed
// and otherwise returns the decrypted blocks whole.
TEST(CryptData, AesDecryptionEdges) {
  const SecurityHandler h =
      handler_for(4, 4, from_hex("000102030405060708090a0b0c0d0e0f"), "AESV2");
  // The key that crypt_data works out for object 3, generation 0. Blocks encrypted with it here
  // can be decrypted through the handler, as long as the calls below use the same two numbers.
  const base::SecureBytes key = object_key(h.file_key.span(), CryptMethod::Aes128, 4, 3, 0);
  const auto iv = from_hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  // Encrypts without adding padding, so a test can choose the last bytes that the decryption will
  // see. The input must be a whole number of 16-byte blocks; the result is the initialisation
  // vector followed by the ciphertext.
  const auto encrypt_block = [&](std::vector<std::uint8_t> plain) {
    std::vector<std::uint8_t> out = iv;
    out.resize(16 + plain.size());
    EXPECT_TRUE(aes_cbc(true, key.span(), iv, plain, std::span(out).subspan(16)));
    return out;
  };

  // Shorter than one block: nothing.
  EXPECT_TRUE(
      crypt_data(h, CryptMethod::Aes128, 3, 0, std::vector<std::uint8_t>(15, 1), false).empty());
  // Exactly the initialisation vector: nothing either.
  EXPECT_TRUE(crypt_data(h, CryptMethod::Aes128, 3, 0, iv, false).empty());

  // A padding length runs from 1 to 16. Here the last byte is 0, and in the next case 17, so
  // neither can be a length and all 16 bytes are kept.
  std::vector<std::uint8_t> ends_in_zero(16, 'x');
  ends_in_zero[15] = 0;
  EXPECT_EQ(crypt_data(h, CryptMethod::Aes128, 3, 0, encrypt_block(ends_in_zero), false),
            ends_in_zero);
  std::vector<std::uint8_t> ends_in_17(16, 17);
  EXPECT_EQ(crypt_data(h, CryptMethod::Aes128, 3, 0, encrypt_block(ends_in_17), false), ends_in_17);
  // The last byte claims three bytes of padding, but only two of them hold 3. The whole run is
  // checked, so nothing is removed.
  std::vector<std::uint8_t> bad_run(16, 'y');
  bad_run[15] = 3;
  bad_run[14] = 3;  // bad_run[13] is 'y'
  EXPECT_EQ(crypt_data(h, CryptMethod::Aes128, 3, 0, encrypt_block(bad_run), false), bad_run);
  // Two bytes of text and fourteen bytes of value 14 fill one block, so exactly the text remains.
  std::vector<std::uint8_t> padded = {'o', 'k', 14, 14, 14, 14, 14, 14,
                                      14,  14,  14, 14, 14, 14, 14, 14};
  EXPECT_EQ(crypt_data(h, CryptMethod::Aes128, 3, 0, encrypt_block(padded), false),
            (std::vector<std::uint8_t>{'o', 'k'}));
  // Trailing bytes beyond whole blocks are left out.
  std::vector<std::uint8_t> ragged = encrypt_block(padded);
  // Now 16 bytes of vector, 16 of ciphertext and 3 extra, 35 in all. The padding is still found at
  // the end of the last whole block.
  ragged.insert(ragged.end(), {1, 2, 3});
  EXPECT_EQ(crypt_data(h, CryptMethod::Aes128, 3, 0, ragged, false),
            (std::vector<std::uint8_t>{'o', 'k'}));
}

// Saving the same object twice must give the same bytes, while another object number must change
// them. With AES-256 the key is the same for every object, so there the difference has to come
// from an initialisation vector that depends on the object.
TEST(CryptData, EncryptionIsDeterministicAndRoundTrips) {
  const std::vector<std::uint8_t> plain(37, 'p');
  const SecurityHandler handlers[] = {
      handler_for(2, 3, from_hex("000102030405060708090a0b0c0d0e0f")),
      handler_for(4, 4, from_hex("000102030405060708090a0b0c0d0e0f"), "AESV2"),
      handler_for(5, 6, std::vector<std::uint8_t>(32, 5), "AESV3"),
  };
  for (const SecurityHandler& h : handlers) {
    const CryptMethod m = crypt_method_for(h, CryptTarget::String);
    const auto once = crypt_data(h, m, 12, 0, plain, true);
    EXPECT_EQ(once, crypt_data(h, m, 12, 0, plain, true));
    EXPECT_NE(once, crypt_data(h, m, 13, 0, plain, true));
    EXPECT_NE(once, plain);
    if (m != CryptMethod::Rc4) {
      // 37 bytes are padded to 48, and the 16-byte initialisation vector goes in front.
      EXPECT_EQ(once.size(), 16u + 48u);
    }
    EXPECT_EQ(crypt_data(h, m, 12, 0, once, false), plain);
  }
  // No key, or method None: unchanged.
  EXPECT_EQ(crypt_data(handler_for(4, 4, {}, "AESV2"), CryptMethod::Aes128, 1, 0, plain, true),
            plain);
  EXPECT_EQ(crypt_data(handlers[1], CryptMethod::None, 1, 0, plain, true), plain);
  // A key that AES cannot take gives nothing, never a read past the key.
  const SecurityHandler short_key = handler_for(4, 4, from_hex("0102030405"), "AESV2");
  EXPECT_TRUE(crypt_data(short_key, CryptMethod::Aes128, 1, 0, plain, true).empty());
  // 48 bytes would be a vector and two blocks, so the empty result comes from the key and not from
  // input that is too short.
  EXPECT_TRUE(
      crypt_data(short_key, CryptMethod::Aes256, 1, 0, std::vector<std::uint8_t>(48, 1), false)
          .empty());
}

// Crypt filters count from /V 4 on. The first handler has /V 3, so its AESV2 filter and even the
// name Identity are ignored and every target gets RC4.
TEST(CryptData, MethodsByVersion) {
  const SecurityHandler rc4 = handler_for(3, 3, from_hex("0102030405"), "AESV2");
  for (CryptTarget t : {CryptTarget::Stream, CryptTarget::String, CryptTarget::EmbeddedFile,
                        CryptTarget::NamedFilter}) {
    EXPECT_EQ(crypt_method_for(rc4, t, "Identity"), CryptMethod::Rc4);
  }
  const SecurityHandler aes =
      handler_for(4, 4, from_hex("000102030405060708090a0b0c0d0e0f"), "AESV2");
  // For a named filter, Identity and an empty name both mean no encryption; another name is looked
  // up among the handler's filters.
  EXPECT_EQ(crypt_method_for(aes, CryptTarget::NamedFilter, "Identity"), CryptMethod::None);
  EXPECT_EQ(crypt_method_for(aes, CryptTarget::NamedFilter, ""), CryptMethod::None);
  EXPECT_EQ(crypt_method_for(aes, CryptTarget::NamedFilter, "StdCF"), CryptMethod::Aes128);
}

// --- Signature dictionaries and the string walk
// ------------------------------------------------------------

CosObject parse(std::string_view text) {
  CosLexer lexer(bytes_of(text));
  auto parsed = parse_object(lexer);
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void. On a
  // parse error the caller gets a default object, so the text must really be a dictionary wherever
  // the result of as_dictionary() is dereferenced.
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : CosObject();
}

TEST(Signature, DictionaryTest) {
  // /Contents must be a string in each accepted case. A /Type of Sig or DocTimeStamp is then
  // enough. With /Type absent or null, a /ByteRange array is needed, whatever its length. Another
  // /Type, such as Annot, rules the dictionary out even with a /ByteRange.
  struct Case {
    const char* dict;
    bool signature;
  } cases[] = {
      {"<< /Type /Sig /Contents <00> >>", true},
      {"<< /Type /DocTimeStamp /Contents <00> >>", true},
      {"<< /Contents <00> /ByteRange [0 1 2 3] >>", true},
      {"<< /Subtype /Text /Contents (note) >>", false},
      {"<< /Type /Annot /Contents (x) /ByteRange [0 1 2 3] >>", false},
      {"<< /Type /Sig >>", false},
      {"<< /Type /Sig /Contents [<00>] >>", false},
      {"<< /Type null /Contents <00> /ByteRange [0 1] >>", true},
      {"<< /Contents <00> /ByteRange 5 >>", false},
      {"<< /Contents <00> >>", false},
      {"<< /Type 9 0 R /Contents <00> >>", false},
  };
  for (const Case& c : cases) {
    // An empty resolver leaves references unresolved, so /Type 9 0 R is no name and the last case
    // fails.
    EXPECT_EQ(is_signature_dictionary(ObjectResolver(), *parse(c.dict).as_dictionary()),
              c.signature)
        << c.dict;
  }
  // With a resolver the values it tests are resolved.
  const ObjectResolver resolve = [](const CosObject&) {
    return share_object(CosObject::name("Sig"));
  };
  EXPECT_TRUE(
      is_signature_dictionary(resolve, *parse("<< /Type 9 0 R /Contents <00> >>").as_dictionary()));
  // A refused resolution reads as Null.
  const ObjectResolver refuse = [](const CosObject&) { return SharedObject(); };
  // Null counts like a missing /Type, so the /ByteRange decides, and an empty array is enough.
  EXPECT_TRUE(is_signature_dictionary(
      refuse, *parse("<< /Type 9 0 R /Contents <00> /ByteRange [] >>").as_dictionary()));
}

// A signature's /Contents must survive a save unchanged, so the walk skips that one string and
// still maps the others in the same dictionary. The outer /Contents has neither a signature /Type
// nor a /ByteRange next to it and is mapped as usual.
TEST(Signature, MapStringsSparesSignatureContents) {
  const StringTransform upper = [](const CosString& s) {
    std::string out = s.bytes;
    // std::toupper is undefined for negative values, hence the cast to unsigned char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return CosString{out, s.hex};
  };
  const CosObject tree = parse(
      "[ (a) << /V << /Type /Sig /Contents (sig) /Name (me) /Reason (why) >> /Contents (c) >> ]");
  const CosObject mapped = map_strings(tree, upper);
  EXPECT_EQ(mapped, parse("[ (A) << /V << /Type /Sig /Contents (sig) /Name (ME) /Reason (WHY) >> "
                          "/Contents (C) >> ]"));

  // map_strings does not enter a stream, so the title in its dictionary stays "t". Strings in a
  // stream's own dictionary are handled by crypt_object, as the tests below show.
  CosStream stream;
  dict_set(stream.dict, "Title", CosObject::string("t"));
  const CosObject in_stream = CosObject::array({CosObject::stream(stream)});
  EXPECT_EQ(map_strings(in_stream, upper), in_stream);
}

// --- crypt_object
// ----------------------------------------------------------------------------------

CosObject stream_of(std::string_view dict, std::string data) {
  CosStream s;
  // The dictionary is taken as written: no /Length is added, and the data is stored without
  // applying the filters it names.
  s.dict = *parse(dict).as_dictionary();
  s.data = SharedBytes::from_bytes(ByteBuffer(data.begin(), data.end()));
  return CosObject::stream(std::move(s));
}

std::string data_of(const CosObject& object) {
  const auto bytes = object.as_stream()->data.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// The handler uses AES-128 for strings and streams, and none_ is an empty resolver for objects
// whose values are all direct. encrypted() computes the expected bytes for generation 0 and, by
// default, object 4, the numbers that these tests pass to crypt_object.
class CryptObjectTest : public ::testing::Test {
 protected:
  SecurityHandler aes_ = handler_for(4, 4, from_hex("000102030405060708090a0b0c0d0e0f"), "AESV2");
  ObjectResolver none_;

  std::string encrypted(std::string_view plain, CryptMethod m, std::uint32_t n = 4) {
    const auto out = crypt_data(aes_, m, n, 0, bytes_of(plain), true);
    return std::string(out.begin(), out.end());
  }
};

TEST_F(CryptObjectTest, StringsAndTheirHexMark) {
  const CosObject plain = parse("<< /A (text) /B [ (more) ] /C /Name /D 3 0 R >>");
  const CosObject enc = crypt_object(none_, aes_, plain, 4, 0, CryptMode::EncryptApplied);
  const CosString* a = enc.as_dictionary()->get("A")->as_string();
  // Encrypted bytes are arbitrary, so the string is marked to be written as hex. Names, numbers
  // and references pass through unchanged.
  EXPECT_TRUE(a->hex);
  EXPECT_EQ(a->bytes, encrypted("text", CryptMethod::Aes128));
  EXPECT_EQ(*enc.as_dictionary()->get("D"), CosObject::reference(3, 0));
  const CosObject dec = crypt_object(none_, aes_, enc, 4, 0, CryptMode::Decrypt);
  // Decryption keeps the mark that the string was read with.
  EXPECT_EQ(dec, parse("<< /A <74657874> /B [ <6d6f7265> ] /C /Name /D 3 0 R >>"));
}

TEST_F(CryptObjectTest, StreamsInTheClear) {
  // Cross-reference streams are stored in the clear.
  const CosObject xref = stream_of("<< /Type /XRef /ID [(x)] >>", "rows");
  EXPECT_EQ(crypt_object(none_, aes_, xref, 4, 0, CryptMode::Decrypt), xref);

  // A /Crypt filter naming Identity: the data stays, the strings do not.
  for (const char* dict :
       {"<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> null] /T (t) >>",
        "<< /Filter [/Crypt /FlateDecode] /DecodeParms [null null] /T (t) >>",
        "<< /Filter /Crypt /T (t) >>"}) {
    const CosObject s = stream_of(dict, "plain data");
    const CosObject out = crypt_object(none_, aes_, s, 4, 0, CryptMode::EncryptAsOpened);
    EXPECT_EQ(data_of(out), "plain data") << dict;
    // The literal string now carries the hex mark, which shows that it was encrypted although the
    // data was not.
    EXPECT_TRUE(out.as_stream()->dict.get("T")->as_string()->hex) << dict;
  }

  // Metadata when /EncryptMetadata is false.
  SecurityHandler clear = aes_;
  // The exemption covers the data only: /Note is still encrypted. Under aes_, where the flag keeps
  // its default, the same stream is encrypted in full.
  clear.params.encrypt_metadata = false;
  const CosObject meta = stream_of("<< /Type /Metadata /Subtype /XML /Note (n) >>", "<xmp/>");
  const CosObject out = crypt_object(none_, clear, meta, 4, 0, CryptMode::EncryptApplied);
  EXPECT_EQ(data_of(out), "<xmp/>");
  EXPECT_NE(out.as_stream()->dict.get("Note")->as_string()->bytes, "n");
  EXPECT_NE(data_of(crypt_object(none_, aes_, meta, 4, 0, CryptMode::EncryptApplied)), "<xmp/>");
}

TEST_F(CryptObjectTest, StreamMethodsAndLength) {
  StandardSecurityParams p = aes_.params;
  p.crypt_filters.push_back({"Rc4CF", CryptMethod::Rc4});
  p.embedded_file_filter = "Rc4CF";
  // The file key and /V are those of aes_, so encrypted() still gives the right expected bytes for
  // this handler.
  const SecurityHandler h =
      make_security_handler(p, base::SecureBytes(aes_.file_key), std::nullopt, true);
  const std::string data = "0123456789";

  const CosObject plain = stream_of("<< /Length 10 >>", data);
  const CosObject enc = crypt_object(none_, h, plain, 4, 0, CryptMode::EncryptAsOpened);
  // 10 bytes are padded to 16, with the 16-byte vector in front.
  EXPECT_EQ(data_of(enc).size(), 32u);
  EXPECT_EQ(*enc.as_stream()->dict.get("Length"), CosObject::integer(10));  // kept as it was
  EXPECT_EQ(data_of(crypt_object(none_, h, enc, 4, 0, CryptMode::Decrypt)), data);

  // /Type /EmbeddedFile selects the embedded file filter, and below it a /Crypt entry selects a
  // filter by name. Both lead to RC4 here, while an ordinary stream under this handler gets AES.
  const CosObject file = stream_of("<< /Type /EmbeddedFile >>", data);
  EXPECT_EQ(data_of(crypt_object(none_, h, file, 4, 0, CryptMode::EncryptAsOpened)),
            encrypted(data, CryptMethod::Rc4));
  const CosObject named =
      stream_of("<< /Filter [/Crypt] /DecodeParms [<< /Name /Rc4CF >>] >>", data);
  EXPECT_EQ(data_of(crypt_object(none_, h, named, 4, 0, CryptMode::EncryptAsOpened)),
            encrypted(data, CryptMethod::Rc4));
  // A /Filter array longer than 9 entries is not searched.
  const CosObject long_chain = stream_of(
      "<< /Filter [/Crypt /A /B /C /D /E /F /G /H /I] /DecodeParms [<< /Name /Identity >>] >>",
      data);
  // The chain has 10 entries, so its /Crypt entry goes unnoticed and the stream method applies: 32
  // bytes instead of the 10 that Identity would leave.
  EXPECT_EQ(data_of(crypt_object(none_, h, long_chain, 4, 0, CryptMode::EncryptAsOpened)).size(),
            32u);
}

// A newly applied handler does not know the filters of the previous one, so a /Crypt entry naming
// one of them cannot stay. /Filter and /DecodeParms are matched by position, so the entry and its
// parameters must go together or /Predictor would belong to the wrong filter.
TEST_F(CryptObjectTest, AppliedHandlerDropsUnknownCryptFilters) {
  const CosObject s = stream_of(
      "<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Foo >> << /Predictor 12 >>] >>",
      "zzz");
  const CosObject out = crypt_object(none_, aes_, s, 4, 0, CryptMode::EncryptApplied);
  EXPECT_EQ(*out.as_stream()->dict.get("Filter"), parse("[/FlateDecode]"));
  EXPECT_EQ(*out.as_stream()->dict.get("DecodeParms"), parse("[<< /Predictor 12 >>]"));
  EXPECT_EQ(data_of(out).size(), 32u);  // encrypted with the stream method

  const CosObject single = stream_of("<< /Filter /Crypt /DecodeParms << /Name /Foo >> >>", "zzz");
  const CosObject bare = crypt_object(none_, aes_, single, 4, 0, CryptMode::EncryptApplied);
  // Nothing is left of a single filter, so both keys are removed rather than set to an empty
  // value.
  EXPECT_EQ(bare.as_stream()->dict.get("Filter"), nullptr);
  EXPECT_EQ(bare.as_stream()->dict.get("DecodeParms"), nullptr);

  const CosObject odd =
      stream_of("<< /Filter [/Crypt 5 /LZWDecode] /DecodeParms [null null null] >>", "zzz");
  const CosObject fixed = crypt_object(none_, aes_, odd, 4, 0, CryptMode::EncryptApplied);
  // The 5 is no filter name and becomes null but keeps its place, so the remaining entries still
  // line up with their parameters.
  EXPECT_EQ(*fixed.as_stream()->dict.get("Filter"), parse("[null /LZWDecode]"));
  EXPECT_EQ(*fixed.as_stream()->dict.get("DecodeParms"), parse("[null null]"));

  // Under the handler the document was opened with, the filter stays.
  const CosObject kept = crypt_object(none_, aes_, s, 4, 0, CryptMode::EncryptAsOpened);
  EXPECT_EQ(*kept.as_stream()->dict.get("Filter"), parse("[/Crypt /FlateDecode]"));
  EXPECT_EQ(data_of(kept), "zzz");  // /Foo is unknown: method None
}

TEST_F(CryptObjectTest, ResolutionInTheObjectItself) {
  // The object's own signature test resolves /Type; nested tests do not.
  const ObjectResolver resolve = [](const CosObject&) {
    return share_object(CosObject::name("Sig"));
  };
  const CosObject sig = parse("<< /Type 9 0 R /Contents <0102> /Name (n) >>");
  const CosObject out = crypt_object(resolve, aes_, sig, 4, 0, CryptMode::EncryptApplied);
  EXPECT_EQ(*out.as_dictionary()->get("Contents"), parse("<0102>"));
  EXPECT_NE(*out.as_dictionary()->get("Name"), parse("(n)"));
  // Inside an array the dictionary's /Type stays an unresolved reference and there is no
  // /ByteRange, so it is not taken for a signature and its /Contents is encrypted.
  const CosObject nested = CosObject::array({sig});
  const CosObject nested_out = crypt_object(resolve, aes_, nested, 4, 0, CryptMode::EncryptApplied);
  EXPECT_NE((*nested_out.as_array())[0].as_dictionary()->get("Contents")->as_string()->bytes,
            "\x01\x02");

  // A /Filter whose lookup meets the resolution limit counts as absent.
  const ObjectResolver refuse = [](const CosObject&) { return SharedObject(); };
  const CosObject s =
      stream_of("<< /Filter [5 0 R] /DecodeParms [<< /Name /Identity >>] >>", "abc");
  // The refused lookup hides the /Crypt entry, so the data gets the stream method. Below, the same
  // stream with a working lookup is recognised, and Identity leaves the data as it is.
  EXPECT_EQ(data_of(crypt_object(refuse, aes_, s, 4, 0, CryptMode::EncryptAsOpened)).size(), 32u);
  const ObjectResolver crypt_name = [](const CosObject&) {
    return share_object(CosObject::name("Crypt"));
  };
  EXPECT_EQ(data_of(crypt_object(crypt_name, aes_, s, 4, 0, CryptMode::EncryptAsOpened)), "abc");
}

TEST_F(CryptObjectTest, ThroughADocumentAfterALoadThatSpentItsBudget) {
  // A load that used up its guarded resolutions spends its own budget only.
  // Encrypting for a save afterwards, outside any load, still resolves the
  // signature dictionary's /Type, so its /Contents stays as it is instead of
  // being encrypted.
  CosDocument doc = new_document();
  // Gives the reference 9 0 R in the signature dictionary below something to resolve to.
  set_object(doc, 9, 0, CosObject::name("Sig"));
  detail::LoadContext load;
  {
    detail::ResolutionScope spent(load);
    // Takes resolutions until one is refused. The braces end the scope before anything is
    // encrypted, so the spent budget is no longer in force.
    while (detail::take_guarded_resolution(load)) {
    }
  }
  const CosObject sig = parse("<< /Type 9 0 R /Contents <0102> >>");
  // Passing the document in place of a resolver makes references resolve through it.
  const CosObject out = crypt_object(doc, aes_, sig, 4, 0, CryptMode::EncryptApplied);
  EXPECT_EQ(*out.as_dictionary()->get("Contents"), parse("<0102>"));
  EXPECT_TRUE(is_signature_dictionary(&doc, *sig.as_dictionary()));
}

// --- Permissions
// ----------------------------------------------------------------------------------------

TEST(Permissions, PermsBlock) {
  EXPECT_EQ(effective_permissions(nullptr).access, DocumentAccess::Unprotected);
  const std::vector<std::uint8_t> key(32, 7);
  // Builds a /Perms value: one 16-byte block, encrypted with the file key. With a zero vector, CBC
  // over a single block is the plain AES block operation. The text must be exactly 16 bytes.
  const auto block_of = [&](std::string plain) {
    std::string out(16, '\0');
    const std::uint8_t iv[16] = {};
    EXPECT_TRUE(aes_cbc(true, key, iv, bytes_of(plain),
                        std::span(reinterpret_cast<std::uint8_t*>(out.data()), 16)));
    return out;
  };
  StandardSecurityParams p;
  p.v = 5;
  p.r = 6;
  // The block below starts with 3c ff ff ff, low byte first, which is -196. Its "adb" marker is in
  // place, so the result is the AND of both values: -4 & -196 = -196, which keeps only what both
  // allow.
  p.p = -4;
  p.perms =
      block_of(std::string("\x3c\xff\xff\xff\xff\xff\xff\xff"
                           "Tadb----",
                           16));
  SecurityHandler h = make_security_handler(p, base::SecureBytes(key), std::nullopt, false);
  EXPECT_EQ(effective_permissions(&h),
            (EffectivePermissions{6, -4 & -196, DocumentAccess::OwnerPassword}));
  // Without "adb" after the T the block is not believed, and /P alone counts: -4.
  h.params.perms =
      block_of(std::string("\x3c\xff\xff\xff\xff\xff\xff\xff"
                           "Txyz----",
                           16));
  h.user_only = true;
  EXPECT_EQ(effective_permissions(&h), (EffectivePermissions{6, -4, DocumentAccess::UserPassword}));
  h.params.r = 4;  // /Perms counts only for revisions 5 and 6
  h.params.perms =
      block_of(std::string("\x3c\xff\xff\xff\xff\xff\xff\xff"
                           "Tadb----",
                           16));
  EXPECT_EQ(effective_permissions(&h).permissions, -4);
}

}  // namespace
}  // namespace varnosta::pdf
