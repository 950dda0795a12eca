#include "sign/signed_data.hpp"

#include "der_builder.hpp"
#include "openssl_keys.hpp"
#include "sign/digest_algorithm.hpp"
#include "sign/known_oids.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta;
using namespace sign_testing;
using sign::DigestAlgorithm;

const Octets issuer_name = name({{"2.5.4.3", "Test CA"}});

Octets attribute(std::string_view type, std::initializer_list<Octets> values) { return seq({oid(type), set(values)}); }

struct SignerParts {
  Octets sid = seq({issuer_name, integer({0x00, 0x8F})});
  Octets digest = seq({oid("2.16.840.1.101.3.4.2.1")});
  std::optional<Octets> signed_attributes;
  Octets algorithm = seq({oid("1.2.840.113549.1.1.11"), null()});
  Octets signature = octets({0x01, 0x02});
  Octets unsigned_attributes;
};

Octets signer_info(const SignerParts& p) {
  return seq({integer({1}), p.sid, p.digest, p.signed_attributes.value_or(Octets{}), p.algorithm, p.signature,
              p.unsigned_attributes});
}

Octets content_info(std::initializer_list<Octets> signed_fields, std::string_view type = "1.2.840.113549.1.7.2") {
  return seq({oid(type), explicit_tag(0, {seq(signed_fields)})});
}

Octets detached(const Octets& signer, const Octets& certificates = {}) {
  return content_info({integer({1}), set({}), seq({oid("1.2.840.113549.1.7.1")}), certificates, set({signer})});
}

// A certificate whose issuer and serial the signer identifiers name.
Octets test_certificate(const Octets& serial) {
  const Octets key = seq({seq({oid("1.3.101.112")}), bits(Octets(32, 1))});
  const Octets tbs = seq({explicit_tag(0, {integer({2})}), integer(serial), seq({oid("1.3.101.112")}), issuer_name,
                          seq({utc_time("240101000000Z"), utc_time("340101000000Z")}), name({{"2.5.4.3", "Signer"}}), key,
                          explicit_tag(3, {seq({extension("2.5.29.14", std::nullopt, octets({0xAB, 0xCD}))})})});
  return seq({tbs, seq({oid("1.3.101.112")}), bits(Octets(64, 2))});
}

std::string error_of(const Octets& der) {
  auto read = sign::read_signed_data(der);
  return read ? "read" : read.error().text();
}

TEST(ReadSignedData, ReadsDetachedSignaturesAndIgnoresThePadding) {
  Octets blob = detached(signer_info({}), explicit_tag(0, {test_certificate({0x8F}), seq({integer({1})})}));
  blob.insert(blob.end(), 5000, 0x00);
  auto read = sign::read_signed_data(blob);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->content_type, "1.2.840.113549.1.7.1");
  EXPECT_FALSE(read->content);
  EXPECT_TRUE(read->notices.empty());
  ASSERT_EQ(read->certificates.size(), 1u);  // the truncated one dropped
  EXPECT_EQ(read->signer_info.digest_algorithm, DigestAlgorithm::Sha256);
  EXPECT_EQ(read->signer_info.signature, (Octets{0x01, 0x02}));
  // Serial 00 8F names the certificate whose serial is 8F.
  EXPECT_EQ(sign::find_signer_certificate(*read), &read->certificates[0]);
  EXPECT_EQ(sign::signed_data_certificates(blob).size(), 1u);
  EXPECT_TRUE(sign::signed_data_signer_certificate(blob));
  EXPECT_TRUE(sign::signed_data_certificates(Octets{0x30, 0x00}).empty());
  EXPECT_FALSE(sign::signed_data_signer_certificate(Octets{0x01}));

  SignerParts by_key;
  by_key.sid = tlv(0x80, {0xAB, 0xCD});
  auto keyed = sign::read_signed_data(detached(signer_info(by_key), explicit_tag(0, {test_certificate({0x01})})));
  ASSERT_TRUE(keyed);
  EXPECT_EQ(sign::find_signer_certificate(*keyed), &keyed->certificates[0]);
  SignerParts constructed_key;
  constructed_key.sid = explicit_tag(0, {octets({0xAB, 0xCD})});
  auto constructed = sign::read_signed_data(detached(signer_info(constructed_key)));
  ASSERT_TRUE(constructed);
  EXPECT_EQ(std::get<sign::SubjectKeyIdentifier>(constructed->signer_info.signer_id).key_id, (Octets{0xAB, 0xCD}));
}

TEST(ReadSignedData, NotesBerOnlyOnTheOuterLength) {
  const Octets definite = detached(signer_info({}));
  // The same with an indefinite outer length.
  Octets outer{0x30, 0x80};
  outer.insert(outer.end(), definite.begin() + 2, definite.end());
  outer.insert(outer.end(), {0x00, 0x00});
  auto read = sign::read_signed_data(outer);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->notices, std::vector<std::string_view>{sign::notices::ber_encoded});

  // Segmented eContent with a definite outer length.
  const Octets segments{0x24, 0x80, 0x04, 0x01, 'a', 0x04, 0x01, 'b', 0x04, 0x01, 'c', 0x00, 0x00};
  const Octets inner = content_info({integer({1}), set({}),
                                     seq({oid("1.2.840.113549.1.7.1"), explicit_tag(0, {segments})}), set({signer_info({})})});
  Octets lenient_inner = inner;
  auto segmented = sign::read_signed_data(lenient_inner);
  ASSERT_TRUE(segmented) << segmented.error().text();
  EXPECT_EQ(segmented->notices, std::vector<std::string_view>{sign::notices::segmented_content});
  EXPECT_EQ(*segmented->content, bytes_of("abc"));
}

TEST(ReadSignedData, RefusesStructuralFaults) {
  struct Case {
    const char* name;
    Octets der;
    const char* error;
  };
  SignerParts md5;
  md5.digest = seq({oid("1.2.840.113549.2.5")});
  SignerParts two_digests;
  two_digests.signed_attributes =
      explicit_tag(0, {attribute("1.2.840.113549.1.9.4", {octets({1})}), attribute("1.2.840.113549.1.9.4", {octets({2})})});
  SignerParts two_values;
  two_values.signed_attributes = explicit_tag(0, {attribute("1.2.840.113549.1.9.4", {octets({1}), octets({2})})});
  SignerParts other_type;
  other_type.signed_attributes = explicit_tag(0, {attribute("1.2.840.113549.1.9.3", {oid("1.2.840.113549.1.9.16.1.4")})});
  SignerParts empty_serial;
  empty_serial.sid = seq({issuer_name, tlv(0x02, {})});
  SignerParts no_signature;
  no_signature.signature = {};
  SignerParts bad_sid;
  bad_sid.sid = tlv(0x81, {1});
  const Case cases[] = {
      {"data", content_info({}, "1.2.840.113549.1.7.1"), "malformed data: CMS: not SignedData"},
      {"three_children", seq({oid("1.2.840.113549.1.7.2"), explicit_tag(0, {seq({})}), null()}),
       "malformed data: CMS: ContentInfo"},
      {"not_sequence", set({}), "malformed data: ContentInfo: expected tag 0x30, found 0x31"},
      {"content_tag", seq({oid("1.2.840.113549.1.7.2"), seq({})}), "malformed data: content: expected tag 0xa0, found 0x30"},
      {"no_encap", content_info({integer({1}), set({})}), "malformed data: CMS: encapContentInfo"},
      {"no_type", content_info({integer({1}), set({}), seq({})}), "malformed data: CMS: eContentType"},
      {"no_signer_infos", content_info({integer({1}), set({}), seq({oid("1.2.840.113549.1.7.1")})}),
       "malformed data: CMS: no signerInfos"},
      {"no_signer", content_info({integer({1}), set({}), seq({oid("1.2.840.113549.1.7.1")}), set({})}),
       "malformed data: CMS: no signer"},
      {"md5", detached(signer_info(md5)), "broken hash algorithm: MD5"},
      {"two_digests", detached(signer_info(two_digests)),
       "malformed data: CMS: the signed attributes must hold one message digest with one value"},
      {"two_values", detached(signer_info(two_values)),
       "malformed data: CMS: the signed attributes must hold one message digest with one value"},
      {"other_content_type", detached(signer_info(other_type)),
       "malformed data: CMS: the signed content type is not the encapsulated content type"},
      {"empty_serial", detached(signer_info(empty_serial)), "malformed data: CMS: issuerAndSerialNumber"},
      {"bad_sid", detached(signer_info(bad_sid)), "malformed data: CMS: sid"},
      {"no_signature", detached(signer_info(no_signature)), "malformed data: CMS: signature"},
      {"truncated", Octets{0x30, 0x82, 0x10}, "malformed data: unsupported DER length"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.der), c.error) << c.name;
}

TEST(CheckSignedAttributes, HashesTheSetForm) {
  SignerParts p;
  p.signed_attributes = explicit_tag(0, {attribute("1.2.840.113549.1.9.3", {oid("1.2.840.113549.1.7.1")}),
                                         attribute("1.2.840.113549.1.9.4", {octets({9, 9})}),
                                         attribute("1.2.840.113549.1.9.5", {tlv(0x18, bytes_of("20240101120000"))}),
                                         attribute("1.2.840.113549.1.9.16.2.47", {seq({})}), seq({}), seq({null()})});
  p.unsigned_attributes = explicit_tag(1, {attribute("1.2.840.113549.1.9.16.2.14", {seq({integer({1})})}),
                                           attribute("1.2.840.113549.1.9.16.2.14", {seq({integer({2})})})});
  auto read = sign::read_signed_data(detached(signer_info(p)));
  ASSERT_TRUE(read) << read.error().text();
  const sign::SignerInfo& s = read->signer_info;
  Octets expected = *p.signed_attributes;
  expected[0] = 0x31;
  EXPECT_EQ(*s.signed_attributes, expected);
  EXPECT_EQ(*s.message_digest, (Octets{9, 9}));
  EXPECT_EQ(*s.content_type, "1.2.840.113549.1.7.1");
  EXPECT_FALSE(s.signing_time);  // no final Z: dropped, not an error
  EXPECT_TRUE(s.has_signing_certificate);
  EXPECT_TRUE(s.has_timestamp_attribute);
  EXPECT_EQ(*s.timestamp_token, seq({integer({2})}));

  // Indefinite signed attributes are hashed with a definite length.
  const Octets attrs = attribute("1.2.840.113549.1.9.4", {octets({7})});
  Octets indefinite{0xA0, 0x80};
  indefinite.insert(indefinite.end(), attrs.begin(), attrs.end());
  indefinite.insert(indefinite.end(), {0x00, 0x00});
  auto element = pkcs7::read_der_exact(indefinite, true);
  ASSERT_TRUE(element);
  auto checked = sign::check_signed_attributes(*element);
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked->bytes, tlv(0x31, attrs));
}

sign::X509Certificate certificate_for(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  const Octets spki(der, der + length);
  OPENSSL_free(der);
  const Octets tbs = seq({explicit_tag(0, {integer({2})}), integer({1}), seq({oid("1.2.840.113549.1.1.11")}), issuer_name,
                          seq({utc_time("240101000000Z"), utc_time("340101000000Z")}), issuer_name, spki});
  return *sign::parse_certificate(seq({tbs, seq({oid("1.2.840.113549.1.1.11")}), bits({0})}));
}

TEST(VerifySignerSignature, TriesBothHashesAndNotesWeakOnes) {
  const Key key = rsa_key(2048);
  const sign::X509Certificate cert = certificate_for(key.get());
  const Octets attributes = set({attribute("1.2.840.113549.1.9.4", {octets({1})})});
  sign::SignerInfo signer;
  signer.signed_attributes = attributes;
  struct Case {
    const char* name;
    DigestAlgorithm algorithm_hash;
    DigestAlgorithm signer_hash;
    const char* signed_with;
    bool valid;
    sign::NoticeList notices;
  };
  const Case cases[] = {
      {"sha256", DigestAlgorithm::Sha256, DigestAlgorithm::Sha256, "sha256", true, {}},
      {"made_with_signer_hash", DigestAlgorithm::Sha256, DigestAlgorithm::Sha1, "sha1", true,
       {sign::notices::sha1, sign::notices::hash_mismatch}},
      {"sha1", DigestAlgorithm::Sha1, DigestAlgorithm::Sha1, "sha1", true, {sign::notices::sha1}},
      {"ripemd", DigestAlgorithm::Ripemd160, DigestAlgorithm::Ripemd160, "ripemd160", true, {sign::notices::ripemd160}},
      {"neither", DigestAlgorithm::Sha384, DigestAlgorithm::Sha512, "sha256", false, {}},
  };
  for (const Case& c : cases) {
    signer.signature_algorithm = {{sign::SignatureSchemeKind::RsaPkcs1v15}, c.algorithm_hash};
    signer.digest_algorithm = c.signer_hash;
    const DigestAlgorithm used = std::string_view(c.signed_with) == "sha1"        ? DigestAlgorithm::Sha1
                                 : std::string_view(c.signed_with) == "ripemd160" ? DigestAlgorithm::Ripemd160
                                                                                  : DigestAlgorithm::Sha256;
    signer.signature = sign_digest(key.get(), sign::compute_digest(used, {attributes}), "pkcs1", c.signed_with);
    sign::NoticeList notices;
    auto result = sign::verify_signer_signature(signer, cert, {}, notices);
    ASSERT_TRUE(result) << c.name << ": " << result.error().text();
    EXPECT_EQ(*result, c.valid) << c.name;
    EXPECT_EQ(notices, c.notices) << c.name;
  }
  // Without signed attributes the caller's content digest is what was signed.
  sign::SignerInfo plain;
  plain.signature_algorithm = {{sign::SignatureSchemeKind::RsaPkcs1v15}, std::nullopt};
  plain.digest_algorithm = DigestAlgorithm::Sha256;
  const Octets content_digest = sign::compute_digest(DigestAlgorithm::Sha256, {bytes_of("content")});
  plain.signature = sign_digest(key.get(), content_digest, "pkcs1", "sha256");
  sign::NoticeList notices;
  EXPECT_TRUE(*sign::verify_signer_signature(plain, cert, content_digest, notices));

  sign::SignerInfo ed;
  ed.signature_algorithm = {{sign::SignatureSchemeKind::Ed25519}, std::nullopt};
  EXPECT_EQ(sign::verify_signer_signature(ed, cert, content_digest, notices).error(),
            sign::SignError::not_supported("Ed25519 signature without signed attributes"));
}

}  // namespace
