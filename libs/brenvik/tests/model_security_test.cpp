// The security handler: RC4 and the crypt filters, the Encrypt dictionary,
// the crypt filter table, the decryption walk and the password checks.
#include "brenvik/model_document.hpp"
#include "brenvik/model_reader.hpp"
#include "brenvik/model_security.hpp"

#include "encryption/algorithms/crypto.hpp"
#include "model_test_support.hpp"

#include <gtest/gtest.h>

namespace brenvik {
namespace {

using testing::bytes_of;
using testing::describe;
using testing::parse_object;

ModelBytes hex(std::string_view text) {
  ModelBytes out;
  // Two digits make one byte, and a last single digit is ignored. Writing the condition as i + 1 <
  // size keeps it right for an empty text, where size - 1 would wrap around.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The first n bytes (all when n is 0) of secret bytes, for comparisons.
ModelBytes first(const base::SecureBytes& b, std::size_t n = 0) {
  const auto s = b.span();
  // n must not exceed the length of b; nothing here checks it.
  return ModelBytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n == 0 ? s.size() : n));
}

TEST(ModelRc4, MatchesRfc6229) {
  // Key, offset into the keystream, the 16 keystream bytes there.
  const std::vector<std::tuple<std::string, std::size_t, std::string>> vectors = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 1536, "d8729db41882259bee4f825325f5a130"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
  };
  // XOR with zero bytes returns the keystream itself. The first call only moves the state forward
  // by offset bytes, and the second reads the 16 bytes that follow, so this also shows that the
  // state carries on between calls.
  for (const auto& [key, offset, stream] : vectors) {
    auto state = rc4_key_schedule(hex(key));
    ASSERT_TRUE(state);
    (void)rc4_keystream_xor(**state, ModelBytes(offset, 0));
    EXPECT_EQ(rc4_keystream_xor(**state, ModelBytes(16, 0)), hex(stream)) << key << " @" << offset;
  }
  // Key lengths end at 256 bytes: an empty key and one of 257 are refused.
  EXPECT_EQ(rc4_key_schedule({}).error().kind, ModelDecryptErrorKind::BadKeyLength);
  EXPECT_EQ(rc4_key_schedule(ModelBytes(257, 1)).error().kind, ModelDecryptErrorKind::BadKeyLength);
  EXPECT_TRUE(rc4_key_schedule(ModelBytes(256, 1)));
  // Both directions are one operation.
  const Rc4CryptFilter rc4;
  const ModelBytes key = hex("0102030405");
  EXPECT_EQ(*rc4.decrypt_data(key, *rc4.encrypt_data(key, bytes_of("round trip"))),
            testing::owned_bytes("round trip"));
}

TEST(ModelCryptFilters, ObjectKeys) {
  const ModelBytes five = hex("0102030405");
  const ModelBytes sixteen(16, 7);
  const Rc4CryptFilter rc4;
  const Aes128CryptFilter aes128;
  // An object key is as long as the file key plus 5 bytes, at most 16: 5 gives 10, and 16 stays 16
  // instead of becoming 21.
  EXPECT_EQ(rc4.compute_object_key(five, 1, 0).size(), 10u);
  EXPECT_EQ(aes128.compute_object_key(five, 1, 0).size(), 10u);
  EXPECT_EQ(rc4.compute_object_key(sixteen, 1, 0).size(), 16u);
  // Three bytes of the number and two of the generation, least significant
  // first; AES-128 adds "sAlT".
  const ModelBytes id = hex("5634120200");
  const ModelBytes salt = testing::owned_bytes("sAlT");
  // Number 0x123456 becomes 56 34 12 and generation 2 becomes 02 00. The MD5 digest has 16 bytes,
  // of which the first 5 + 5 = 10 are the key.
  EXPECT_EQ(first(rc4.compute_object_key(five, 0x123456, 2)), first(crypto::md5({five, id}), 10));
  EXPECT_EQ(first(aes128.compute_object_key(five, 0x123456, 2)), first(crypto::md5({five, id, salt}), 10));
  // These two return the file key as it is, so the object number and generation have no influence.
  EXPECT_EQ(first(Aes256CryptFilter().compute_object_key(sixteen, 9, 9)), sixteen);
  EXPECT_EQ(first(IdentityCryptFilter().compute_object_key(five, 9, 9)), five);
  EXPECT_EQ(Rc4CryptFilter().method_name(), "V2");
  EXPECT_EQ(Aes256CryptFilter().debug_name(), "Aes256CryptFilter");
}

// IV and blocks encrypted without padding, for handmade padding cases.
ModelBytes raw_cbc(const ModelBytes& key, const ModelBytes& plain) {
  // The first 16 bytes are the IV, and the blocks go behind it. Since no padding is added, plain
  // must be a multiple of 16 bytes. The vector is resized before any pointer into it is taken.
  ModelBytes out(16, 0x11);
  out.resize(16 + plain.size());
  EXPECT_TRUE(crypto::aes_cbc(true, key, std::span(out).first(16), plain, out.data() + 16));
  return out;
}

TEST(ModelCryptFilters, AesDecryptionChecks) {
  const Aes128CryptFilter aes;
  const ModelBytes key(16, 3);
  // Turns a result into text, so that a success with its size and an error with its kind can be
  // compared alike.
  const auto kind = [&](const ModelBytes& k, const ModelBytes& data) {
    auto r = aes.decrypt_data(k, data);
    return r ? "ok " + std::to_string(r->size()) : "error " + std::to_string(static_cast<int>(r.error().kind));
  };
  const std::string bad_key = "error " + std::to_string(static_cast<int>(ModelDecryptErrorKind::BadKeyLength));
  const std::string bad_length = "error " + std::to_string(static_cast<int>(ModelDecryptErrorKind::BadLength));
  const std::string bad_padding = "error " + std::to_string(static_cast<int>(ModelDecryptErrorKind::BadPadding));
  // The key is checked before the data: empty data is accepted with a good key, but not with one
  // of 5 bytes.
  EXPECT_EQ(kind(ModelBytes(5, 1), {}), bad_key);
  EXPECT_EQ(kind(key, ModelBytes(17, 0)), bad_length);
  // Sixteen bytes are an IV with no block behind it, which decrypts to nothing instead of failing
  // for lack of padding.
  EXPECT_EQ(kind(key, ModelBytes(16, 0)), "ok 0");
  EXPECT_EQ(kind(key, {}), "ok 0");
  ModelBytes block(16, 'a');
  // The last plaintext byte tells how many padding bytes to remove and must lie between 1 and 16.
  // Both 0 and 17 are refused.
  block.back() = 0;
  EXPECT_EQ(kind(key, raw_cbc(key, block)), bad_padding);
  block.back() = 17;
  EXPECT_EQ(kind(key, raw_cbc(key, block)), bad_padding);
  // Three padding bytes of value 3 leave 16 - 3 = 13. Changing the middle one to 2 breaks the
  // padding although the last byte is still valid, so all the padding bytes are compared.
  block[13] = block[14] = block[15] = 3;
  EXPECT_EQ(kind(key, raw_cbc(key, block)), "ok 13");
  block[14] = 2;
  EXPECT_EQ(kind(key, raw_cbc(key, block)), bad_padding);
  EXPECT_EQ(Aes256CryptFilter().decrypt_data(key, {}).error().kind, ModelDecryptErrorKind::BadKeyLength);
}

TEST(ModelCryptFilters, EncryptionRoundTripsWithFreshIvs) {
  const ModelBytes key128(16, 1);
  const ModelBytes key256(32, 2);
  // The loop owns the filters and deletes each at the end of its pass. EXPECT is used in the body
  // because a failed ASSERT would return before the delete.
  for (const CryptFilter* filter : std::initializer_list<const CryptFilter*>{
           new Aes128CryptFilter(), new Aes256CryptFilter()}) {
    const ModelBytes& key = filter->method_name() == "AESV2" ? key128 : key256;
    // The output is a 16-byte IV plus the padded text. Padding is added even when the text already
    // fills its blocks, so 0 bytes give 16 + 16 = 32 and 16 bytes give 16 + 32 = 48.
    EXPECT_EQ(filter->encrypt_data(key, {})->size(), 32u);
    EXPECT_EQ(filter->encrypt_data(key, ModelBytes(16, 9))->size(), 48u);
    const ModelBytes text = testing::owned_bytes("a plaintext of some length");
    const ModelBytes once = *filter->encrypt_data(key, text);
    const ModelBytes twice = *filter->encrypt_data(key, text);
    // The first 16 bytes are the IV, which must differ between two calls with the same key and
    // text. Both results still decrypt, as each carries its own.
    EXPECT_NE(ModelBytes(once.begin(), once.begin() + 16), ModelBytes(twice.begin(), twice.begin() + 16));
    EXPECT_EQ(*filter->decrypt_data(key, once), text);
    EXPECT_EQ(*filter->decrypt_data(key, twice), text);
    EXPECT_EQ(filter->encrypt_data(ModelBytes(5, 0), text).error().kind, ModelDecryptErrorKind::BadKeyLength);
    delete filter;
  }
  EXPECT_EQ(*IdentityCryptFilter().decrypt_data({}, bytes_of("same")), testing::owned_bytes("same"));
}

TEST(ModelPasswordHash, RevisionFiveIsOneSha256) {
  const ModelBytes salt = testing::owned_bytes("saltsalt");
  const ModelBytes user(48, 0x42);
  // The password is empty and adds nothing to the hash, which leaves the salt and, in the next
  // check, the salt followed by the user bytes.
  EXPECT_EQ(first(model_password_hash(5, {}, salt, std::nullopt)),
            first(crypto::digest(crypto::Digest::Sha256, {salt})));
  EXPECT_EQ(first(model_password_hash(5, {}, salt, std::span<const std::uint8_t>(user))),
            first(crypto::digest(crypto::Digest::Sha256, {salt, user})));
  EXPECT_EQ(model_password_hash(6, bytes_of("pw"), salt, std::nullopt).size(), 32u);
  EXPECT_NE(model_password_hash(6, bytes_of("pw"), salt, std::nullopt),
            model_password_hash(5, bytes_of("pw"), salt, std::nullopt));
}

// A document whose trailer names object 1 as its Encrypt dictionary.
ModelDocument encrypted_document(std::string_view encrypt, std::string_view trailer_extra = "") {
  ModelDocument d;
  d.trailer = testing::parse_dictionary(fmt::format("<< /Encrypt 1 0 R {} >>", trailer_extra));
  // The object is stored under the very ID the trailer refers to, because the handler finds the
  // dictionary through that reference.
  d.objects[{1, 0}] = parse_object(encrypt);
  return d;
}

std::string padded_string(std::size_t n) { return "<" + std::string(2 * n, 'a') + ">"; }

std::string read_result(std::string_view encrypt) {
  // Decryption errors are shown by their kind, others, such as a wrong type, by their message. On
  // success the length of /O after reading is shown, which can be shorter than the string in the
  // dictionary.
  auto params = model_read_encryption(encrypted_document(encrypt));
  if (params) {
    return fmt::format("ok length {} o {}", params->key_length ? std::to_string(*params->key_length) : "none",
                       params->o.size());
  }
  const ModelError& e = params.error();
  if (e.kind() != ModelErrorKind::DecryptFailed) return e.message();
  return "decrypt " + std::to_string(static_cast<int>(e.decrypt_error().kind));
}

std::string decrypt_kind(ModelDecryptErrorKind k) { return "decrypt " + std::to_string(static_cast<int>(k)); }

TEST(ModelSecurityHandler, ReadingTheEncryptDictionary) {
  const std::string o32 = padded_string(32);
  const auto dict = [&](std::string_view keys, std::string_view o = {}, std::string_view r = "3") {
    // An empty o selects the 32-byte string, and /U always gets the same value as /O, so a wrong
    // length affects both.
    const std::string ov = o.empty() ? o32 : std::string(o);
    return fmt::format("<< /Filter /Standard /R {} /O {} /U {} /P -4 {} >>", r, ov, ov, keys);
  };
  // The doubled braces survive this first formatting as a single pair, which the cases below fill
  // with /Perms or with nothing.
  const std::string six = fmt::format("<< /Filter /Standard /V 5 /R 6 /O {0} /U {0} /OE {1} /UE {1} /P -4 {{}} >>",
                                      padded_string(127), padded_string(32));
  // /Length counts bits. Under /V 2 it must be a multiple of 8 and at most 128, so 48 passes while
  // 44 and 136 fail; under /V 4 128 is the default, and 40 and 16 are refused. Entries /O and /U
  // of 33 bytes are an error at revision 3, but at revision 6 the 127 bytes are cut to 48. A
  // missing /R is reported before the unusable /U.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dict("/V 4 /Length 128"), "ok length 128 o 32"},
      {dict("/V 4"), "ok length 128 o 32"},
      {dict("/V 4 /Length 40"), decrypt_kind(ModelDecryptErrorKind::BadKeyLength)},
      {dict("/V 4 /Length 16"), decrypt_kind(ModelDecryptErrorKind::BadKeyLength)},
      {dict("/V 2 /Length 48"), "ok length 48 o 32"},
      {dict("/V 2 /Length 44"), decrypt_kind(ModelDecryptErrorKind::BadKeyLength)},
      {dict("/V 2 /Length 136"), decrypt_kind(ModelDecryptErrorKind::BadKeyLength)},
      {dict("/V 2"), "ok length none o 32"},
      {dict("/V 1 /Length 128"), decrypt_kind(ModelDecryptErrorKind::BadKeyLength)},
      {dict("/V 3"), decrypt_kind(ModelDecryptErrorKind::UnsupportedVersion)},
      {dict("/V 6"), decrypt_kind(ModelDecryptErrorKind::UnknownVersion)},
      {dict("/V -1"), decrypt_kind(ModelDecryptErrorKind::UnknownVersion)},
      {dict(""), decrypt_kind(ModelDecryptErrorKind::VersionMissing)},
      {dict("/V 2 /Length -8"), "converting integer"},
      {dict("/V 2 /Length 40.0"), "object has wrong type; expected type Integer but found type Real"},
      {dict("/V 2", padded_string(33)), decrypt_kind(ModelDecryptErrorKind::BadEntryLength)},
      {dict("/V 2 /EncryptMetadata 1"), decrypt_kind(ModelDecryptErrorKind::WrongEntryKind)},
      {"<< /V 2 /R 3 /U <00> /P 0 >>", decrypt_kind(ModelDecryptErrorKind::OwnerEntryMissing)},
      {"<< /V 2 /O " + o32 + " /U 5 0 R /P 0 >>", decrypt_kind(ModelDecryptErrorKind::RevisionMissing)},
      {"<< /V 2 /R 3 /O 5 0 R /U <00> /P 0 >>", decrypt_kind(ModelDecryptErrorKind::WrongEntryKind)},
      {fmt::format("<< /V 2 /R 3 /O {0} /U {0} >>", o32), decrypt_kind(ModelDecryptErrorKind::PermissionsMissing)},
      {fmt::vformat(six, fmt::make_format_args("/Perms " + padded_string(16))), "ok length 256 o 48"},
      {fmt::vformat(six, fmt::make_format_args("")), decrypt_kind(ModelDecryptErrorKind::BadLength)},
      {dict("/V 4", {}, "4"), "ok length 128 o 32"},
      {[&] {
         // Revision 7 is accepted while the dictionary is read; the refusal comes later, when a
         // password is prepared for it. If "/R 6" were not found, replace would throw.
         std::string seven = fmt::vformat(six, fmt::make_format_args("/Perms " + padded_string(16)));
         return seven.replace(seven.find("/R 6"), 4, "/R 7");
       }(),
       "ok length 256 o 48"},
  };
  for (const auto& [encrypt, expected] : cases) EXPECT_EQ(read_result(encrypt), expected) << encrypt;

  // /Encrypt given directly is not an encrypted document for the handler.
  ModelDocument direct;
  direct.trailer = testing::parse_dictionary("<< /Encrypt << /Filter /Standard >> >>");
  EXPECT_FALSE(model_is_encrypted(direct));
  EXPECT_EQ(model_authenticate_password(direct, {}).error().message(), "PDF document is not encrypted");
  // The reference is there, but object 1 is an integer, which counts the same as no dictionary.
  EXPECT_EQ(read_result("42"), decrypt_kind(ModelDecryptErrorKind::EncryptDictionaryMissing));
}

TEST(ModelSecurityHandler, CryptFilterTable) {
  const ModelDocument d = encrypted_document(
      "<< /CF << /StdCF << /CFM /AESV2 >> /Other << /CFM /None >> /Plain << >> /Bad << /Type /Foo /CFM /V2 >>"
      " /Rc << /Type /CryptFilter /CFM /V2 >> /Ref 5 0 R /Big << /CFM /AESV3 >> >> >>");
  std::string seen;
  for (const auto& [name, filter] : model_crypt_filter_table(d)) seen += name + "=" + std::string(filter->method_name()) + " ";
  // /Other is left out for its /None, /Bad for its /Type and /Ref for being a reference. /Plain
  // has no /CFM and becomes Identity. The table is ordered by name, not by position in the
  // dictionary.
  EXPECT_EQ(seen, "Big=AESV3 Plain=Identity Rc=V2 StdCF=AESV2 ");
  // A /CF given as a reference is not followed and gives an empty table, not an error.
  EXPECT_TRUE(model_crypt_filter_table(encrypted_document("<< /CF 5 0 R >>")).empty());
}

// A decryption state over a 5-byte key with the given defaults.
ModelDecryptState state(std::int64_t v, std::string stream = {}, std::string string = {},
                        bool metadata = true) {
  ModelDecryptState s;
  s.params.v = v;
  s.params.r = v >= 4 ? 4 : 3;
  s.params.encrypt_metadata = metadata;
  // Sixteen bytes, so that object keys come out at the full 16 bytes which Aes128CryptFilter
  // demands; a shorter file key could give shorter ones.
  s.file_key = base::SecureBytes(hex("0102030405060708090a0b0c0d0e0f10"));
  s.default_stream_filter = std::move(stream);
  s.default_string_filter = std::move(string);
  // Below version 4 the table stays empty and the walk has to manage without named filters.
  if (v >= 4) {
    s.filters["StdCF"] = std::make_shared<Aes128CryptFilter>();
    s.filters["Rc"] = std::make_shared<Rc4CryptFilter>();
  }
  return s;
}

// What `filter` makes of `plain` for object (7, 0).
std::string encrypted(const CryptFilter& filter, const ModelDecryptState& s, std::string_view plain) {
  // The key is tied to object 7, generation 0, the same pair that walk passes on. With any other
  // number the text would not decrypt.
  const auto key = filter.compute_object_key(s.file_key.span(), 7, 0);
  const ModelBytes out = *filter.encrypt_data(key.span(), bytes_of(plain));
  return std::string(out.begin(), out.end());
}

std::string walk(const ModelDecryptState& s, ModelObject object) {
  // The tree is changed in place, so after a failure the description shows which parts had already
  // been decrypted.
  auto done = model_decrypt_object_tree(s, 7, 0, object);
  if (!done) return "failed " + std::to_string(static_cast<int>(done.error().kind)) + " " + describe(object);
  return describe(object);
}

ModelObject stream_object(std::string_view dictionary, std::string content) {
  // model_stream_new sets /Length to the content's size, which is why the expected texts show a
  // key that the given dictionaries lack.
  return ModelObject::stream(model_stream_new(testing::parse_dictionary(dictionary), testing::owned_bytes(content)));
}

TEST(ModelDecryptWalk, ChoosesTheFilterOfEachStringAndStream) {
  const Rc4CryptFilter rc4;
  const Aes128CryptFilter aes;
  const ModelDecryptState v2 = state(2);
  const std::string secret = encrypted(rc4, v2, "secret");
  ModelObject nested = ModelObject::dictionary(ModelDictionary());
  nested.as_dictionary()->set("A", ModelObject::array({ModelObject::integer(1), ModelObject::string(secret)}));
  EXPECT_EQ(walk(v2, nested), "<</A [1 (secret)]>>");
  EXPECT_EQ(walk(v2, stream_object("<< /Type /XRef >>", secret)), "stream<</Type /XRef /Length 6>>[6]");
  // RC4 keeps the length, so the content has 6 bytes before and after. The readable /K shows that
  // strings inside a stream's dictionary are decrypted as well, at any depth.
  EXPECT_EQ(walk(v2, stream_object("<< /DecodeParms << /K (" + secret + ") >> >>", secret)),
            "stream<</DecodeParms <</K (secret)>> /Length 6>>[6]");

  const ModelDecryptState v4 = state(4, "StdCF", "StdCF");
  const std::string aes_text = encrypted(aes, v4, "stream data here");
  EXPECT_EQ(walk(v4, ModelObject::string(encrypted(aes, v4, "text"))), "(text)");
  // The encrypted content has 48 bytes: the IV, the 16 bytes of text and a full block of padding.
  // After decryption both the content and /Length are back at 16.
  EXPECT_EQ(walk(v4, stream_object("<< >>", aes_text)), "stream<</Length 16>>[16]");
  // Five bytes are no valid AES length, so using the default filter here would fail. That the
  // content comes through shows that the named filter was used; an unknown name in the next check
  // acts as Identity and does not fall back to the default.
  EXPECT_EQ(walk(v4, stream_object("<< /Filter [/Crypt] /DecodeParms << /Name /Identity >> >>", "as is")),
            "stream<</Filter [/Crypt] /DecodeParms <</Name /Identity>> /Length 5>>[5]");
  EXPECT_EQ(walk(v4, stream_object("<< /Filter /Crypt /DecodeParms << /Name /Unknown >> >>", "as is")),
            "stream<</Filter /Crypt /DecodeParms <</Name /Unknown>> /Length 5>>[5]");
  // The content is RC4 output of 4 bytes, which the AES default would refuse.
  EXPECT_EQ(walk(v4, stream_object("<< /Filter /Crypt /DecodeParms << /Name /Rc >> >>", encrypted(rc4, v4, "rc4!"))),
            "stream<</Filter /Crypt /DecodeParms <</Name /Rc>> /Length 4>>[4]");
  // Parameters in an array count as none: the default applies.
  EXPECT_EQ(walk(v4, stream_object("<< /Filter /Crypt /DecodeParms [<< /Name /Rc >>] >>", aes_text)),
            "stream<</Filter /Crypt /DecodeParms [<</Name /Rc>>] /Length 16>>[16]");
  // /StmF /Identity leaves streams alone while strings follow /StrF.
  const ModelDecryptState identity_streams = state(4, "Identity", "StdCF");
  EXPECT_EQ(walk(identity_streams, stream_object("<< >>", "clear")), "stream<</Length 5>>[5]");
  // Under /V 4 a missing default, or one naming no filter of the table (a
  // /None filter is left out of it), is Identity; under /V 1 to 3 it is RC4.
  for (const std::string name : {"", "None"}) {
    EXPECT_EQ(walk(state(4, name, name), ModelObject::string("clear")), "(clear)") << name;
  }
  EXPECT_EQ(walk(v2, ModelObject::string(encrypted(rc4, v2, "clear"))), "(clear)");

  // The first failure stops the walk: earlier strings stay decrypted.
  const std::string good = encrypted(aes, v4, "ok");
  // "short" has 5 bytes, not a multiple of 16, so the third string fails and stays as it was. The
  // fourth is never reached and is still encrypted.
  EXPECT_EQ(walk(v4, ModelObject::array({ModelObject::string(good), ModelObject::string(good),
                                         ModelObject::string("short"), ModelObject::string(good)})),
            "failed " + std::to_string(static_cast<int>(ModelDecryptErrorKind::BadLength)) +
                " [(ok) (ok) (short) " + describe(ModelObject::string(good)) + "]");
}

TEST(ModelDecryptWalk, ObjectsLoadedOnDemandExceptTheEncryptDictionary) {
  const ModelDecryptState v2 = state(2);
  const std::string secret = encrypted(Rc4CryptFilter(), v2, "secret");
  std::string text = "7 0 obj (" ;
  // Encrypted bytes can be parentheses, backslashes or line ends, which would change the meaning
  // of a literal string, so each is written as an octal escape. Always using three digits keeps a
  // following digit from being read as part of the escape.
  for (char c : secret) text += fmt::format("\\{:03o}", static_cast<unsigned char>(c));
  text += ") endobj\n";
  const std::size_t nine = text.size();
  text += "9 0 obj (" + std::string("as stored") + ") endobj\n";
  ModelXref xref;
  xref.entries[7] = ModelXrefInUse{0, 0};
  xref.entries[9] = ModelXrefInUse{static_cast<std::uint32_t>(nine), 0};
  const std::vector<std::uint64_t> offsets = {0, nine};
  const ModelDictionary trailer = testing::parse_dictionary("<< /Encrypt 9 0 R >>");
  // The loader refers to xref, trailer and v2 by address, so they are declared before it and must
  // outlive its use.
  ModelLoader loader;
  loader.buffer = bytes_of(text);
  loader.xref = &xref;
  loader.trailer = &trailer;
  loader.security = &v2;
  loader.object_offsets = offsets;
  ObjectIdSet loading;
  EXPECT_EQ(describe(*model_load_object(loader, {7, 0}, loading)), "(secret)");
  loading.clear();
  // Object 9 is the one the trailer names as /Encrypt. Its strings are needed to set up decryption
  // and are not encrypted, so it is returned unchanged.
  EXPECT_EQ(describe(*model_load_object(loader, {9, 0}, loading)), "(as stored)");
  // Under a direct /Encrypt nothing loaded on demand is decrypted.
  const ModelDictionary direct = testing::parse_dictionary("<< /Encrypt << /Filter /Standard >> >>");
  loader.trailer = &direct;
  loading.clear();
  EXPECT_NE(describe(*model_load_object(loader, {7, 0}, loading)), "(secret)");
}

TEST(ModelDecryptWalk, MetadataInTheClear) {
  const ModelDecryptState clear = state(4, "StdCF", "StdCF", false);
  // Neither the 6 bytes of content nor the 1-byte string would be valid AES input. Success shows
  // that the whole object is passed over, its dictionary included, and the next check shows the
  // same for a plain dictionary of this /Type.
  EXPECT_EQ(walk(clear, stream_object("<< /Type /Metadata /K (x) >>", "<xmp/>")),
            "stream<</Type /Metadata /K (x) /Length 6>>[6]");
  EXPECT_EQ(walk(clear, parse_object("<< /Type /Metadata /K (x) >>")), "<</Type /Metadata /K (x)>>");
  const ModelDecryptState encrypted_metadata = state(4, "StdCF", "StdCF", true);
  // Of the 32 bytes 16 are taken as the IV, so a decryption yields 15 bytes at most or fails on
  // the padding. Either way the text differs from the untouched stream.
  EXPECT_NE(walk(encrypted_metadata, stream_object("<< /Type /Metadata >>", std::string(32, 'a'))),
            "stream<</Type /Metadata /Length 32>>[32]");
}

ModelEncryptParams legacy_params(std::int64_t r) {
  ModelEncryptParams p;
  p.r = r;
  // Revisions 6 and 7 also pass through here and get version 2; password preparation goes by the
  // revision.
  p.v = r == 4 ? 4 : 2;
  return p;
}

TEST(ModelPasswords, Preparation) {
  const auto prepared = [](std::int64_t r, std::string_view password) {
    ModelEncryptParams p = legacy_params(r);
    auto out = model_prepare_password(p, bytes_of(password));
    if (!out) return "error " + std::to_string(static_cast<int>(out.error().kind)) + " " + out.error().reason;
    return std::string(reinterpret_cast<const char*>(out->data()), out->size());
  };
  // Revisions 2 to 4: PDFDocEncoding, characters without a code dropped.
  EXPECT_EQ(prepared(4, "a\tb"), "ab");
  // The accented letter and the euro sign each become one byte, E9 and A0. The last character has
  // no code and vanishes, but the blanks around it stay.
  EXPECT_EQ(prepared(3, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), "caf\xE9 \xA0 ");
  // Revisions 5 and 6: SASLprep, then 127 bytes.
  EXPECT_EQ(prepared(6, "I\xC2\xADX"), "IX");
  EXPECT_EQ(prepared(6, std::string(200, 'p')).size(), 127u);
  // The literal is split because "\x07b" would be read as a single escape. The control character
  // is prohibited, so the password is refused, whereas the older revisions just drop what they
  // cannot encode.
  EXPECT_EQ(prepared(6, "a\x07" "b"),
            "error " + std::to_string(static_cast<int>(ModelDecryptErrorKind::PasswordRejected)) +
                " U_STRINGPREP_PROHIBITED_ERROR");
  EXPECT_EQ(prepared(7, "x"), "error " + std::to_string(static_cast<int>(ModelDecryptErrorKind::UnsupportedRevision)) + " ");
}

TEST(ModelPasswords, PermsCheck) {
  ModelEncryptParams p;
  p.r = 6;
  p.p = -3904;  // 0xFFFFF0C0
  p.encrypt_metadata = false;
  const ModelBytes key(32, 5);
  // The first bytes are those of 0xFFFFF0C0, least significant first, with 00 in place of the
  // fourth. Byte 8 is F or T for encrypt_metadata, and "adb" follows.
  ModelBytes block = {0xC0, 0xF0, 0xFF, 0x00, 0, 0, 0, 0, 'F', 'a', 'd', 'b', 0, 0, 0, 0};
  const auto perms_of = [&](const ModelBytes& plain) {
    // /Perms is one block of AES-256 in ECB mode: CBC with a zero IV.
    ModelBytes out(16);
    const ModelBytes zero(16, 0);
    EXPECT_TRUE(crypto::aes_cbc(true, key, zero, plain, out.data()));
    return out;
  };
  p.perms = perms_of(block);
  EXPECT_TRUE(model_check_perms(p, key));  // byte 3 is not compared
  // T now contradicts encrypt_metadata being false, so the check fails. Once the flag is set to
  // true, the same block passes.
  block[8] = 'T';
  p.perms = perms_of(block);
  EXPECT_FALSE(model_check_perms(p, key));
  p.encrypt_metadata = true;
  EXPECT_TRUE(model_check_perms(p, key));
  // Byte 1 should be F0, so the permissions no longer agree, which is reported as a wrong
  // password.
  block[1] = 0;
  p.perms = perms_of(block);
  EXPECT_EQ(model_check_perms(p, key).error().kind, ModelDecryptErrorKind::PasswordMismatch);
  EXPECT_FALSE(model_check_perms(p, ModelBytes(16, 5)));
}

}  // namespace
}  // namespace brenvik
