/*
 * Builds small DER certificates, keys and names in memory, parses them and checks the fields or
 * the exact error text that comes back. certificate() assembles a complete outer structure from
 * parts, with v3() and with_extensions() supplying the tagged optional ones, so a test swaps in
 * just the part it wants to vary. Other tests skip that wrapper and pass a single extension value,
 * key or name straight to its own parser. The name comparison test also parses its input with
 * OpenSSL, so its table of expected results is itself checked.
 */
#include "sign/x509_certificate.hpp"

#include "der_builder.hpp"
#include "sign/der_reader.hpp"
#include "sign/known_oids.hpp"
#include "sign/report_descriptions.hpp"

#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using namespace sign_testing;

// The modulus is 0xC305 and the exponent 65537. The modulus needs its leading zero octet because
// 0xC3 has the top bit set and a DER INTEGER would otherwise be negative.
const Octets rsa_key_info = seq({seq({oid("1.2.840.113549.1.1.1"), null()}),
                                 bits(seq({integer({0x00, 0xC3, 0x05}), integer({0x01, 0x00, 0x01})}))});

// A certificate from its TBS fields; the signature is not a real one.
Octets certificate(const Octets& version, const Octets& key, const Octets& extensions,
                   const Octets& validity = seq({utc_time("240101000000Z"), utc_time("340101000000Z")})) {
  // The fields stand in the fixed X.509 order, as the parser tells them apart by position and tag.
  // An empty version or extensions argument adds no bytes, which is how a test leaves that
  // optional field out.
  const Octets tbs = seq({version, integer({0x00, 0x8F}), seq({oid("1.2.840.113549.1.1.11")}),
                          name({{"2.5.4.6", "BR"}, {"2.5.4.3", "Issuer"}}), validity, name({{"2.5.4.3", "Subject"}}),
                          key, extensions});
  // This algorithm identifier carries a NULL that the one inside the TBS lacks, so the tests that
  // expect success also rely on the parser accepting that difference.
  return seq({tbs, seq({oid("1.2.840.113549.1.1.11"), null()}), bits({0x01, 0x02})});
}

// Certificate versions count from zero, so the INTEGER 2 inside the [0] tag means version 3.
Octets v3() { return explicit_tag(0, {integer({0x02})}); }

// One call makes one complete [3] field around one list. Joining the results of two calls
// therefore gives a certificate with two extension lists, not one longer list.
Octets with_extensions(std::initializer_list<Octets> list) { return explicit_tag(3, {seq(list)}); }

TEST(ParseCertificate, ReadsAVersionOneCertificate) {
  auto cert = sign::parse_certificate(certificate({}, rsa_key_info, {}));
  ASSERT_TRUE(cert) << cert.error().text();
  // With no [0] field the version takes its default, 0, which stands for version 1.
  EXPECT_EQ(cert->version, 0u);
  // The optional stays empty when the extension is absent; a value of zero or an empty list would
  // mean that it was present.
  EXPECT_FALSE(cert->key_usage);
  EXPECT_FALSE(cert->extended_key_usage);
  EXPECT_FALSE(cert->is_ca);
  EXPECT_FALSE(cert->has_basic_constraints);
  // The serial keeps its sign octet, so it is still two bytes; the modulus below loses its own and
  // shrinks from three bytes to two.
  EXPECT_EQ(Octets(cert->serial.bytes().begin(), cert->serial.bytes().end()), (Octets{0x00, 0x8F}));
  EXPECT_EQ(cert->issuer.attributes.size(), 2u);
  EXPECT_EQ(cert->subject.attributes[0], (std::pair<std::string, std::string>{"2.5.4.3", "Subject"}));
  // UTCTime has a two-digit year, and years below 50 belong to the 2000s, so 34 reads as 2034.
  EXPECT_EQ(cert->not_after.text(), "2034.01.01 00:00:00 UTC");
  ASSERT_EQ(cert->public_key.kind, sign::PublicKeyKind::Rsa);
  EXPECT_EQ(cert->public_key.modulus.size(), 2u);  // the padding zero dropped
  // These are the contents of the key's bit string as encoded, so the modulus here still has the
  // zero octet that the parsed field dropped.
  EXPECT_EQ(sign::public_key_bytes(cert->public_key),
            seq({integer({0x00, 0xC3, 0x05}), integer({0x01, 0x00, 0x01})}));
  // Copies share the buffer and compare by content.
  const sign::X509Certificate copy = *cert;
  EXPECT_EQ(copy.der.buffer(), cert->der.buffer());
  // The right side is parsed from a separately built encoding, so equality here cannot come from a
  // shared buffer.
  EXPECT_EQ(copy, *sign::parse_certificate(certificate({}, rsa_key_info, {})));

  // A [0] field that holds a NULL instead of an INTEGER does not fail the parse; the version reads
  // as 2, the same number as version 3.
  auto garbage_version = sign::parse_certificate(certificate(explicit_tag(0, {null()}), rsa_key_info, {}));
  ASSERT_TRUE(garbage_version);
  EXPECT_EQ(garbage_version->version, 2u);
}

// RFC 5280 (4.2): one instance of an extension. Readers that take the
// first and readers that take the last would see two certificates in one.
TEST(ParseCertificate, AnExtensionWrittenTwiceIsMalformed) {
  // The first content octet of a BIT STRING counts its unused low bits. 07 80 leaves one bit,
  // number 0 (digitalSignature); 05 20 below leaves three, of which number 2 (keyEncipherment) is
  // set.
  const Octets signing = extension("2.5.29.15", Octets{0xFF}, tlv(0x03, {0x07, 0x80}));
  const Octets enciphering = extension("2.5.29.15", Octets{0xFF}, tlv(0x03, {0x05, 0x20}));
  const Octets unknown = extension("1.2.3.4", std::nullopt, null());
  struct Row {
    const char* what;
    Octets extensions;
    const char* error;  // none: it reads
  };
  // The repeats are chosen to be hard to miss by accident: known and unknown types, copies with
  // another extension between them, and copies in separate lists. The last row shows that two
  // different types side by side are accepted.
  const Row rows[] = {
      {"key usage twice", with_extensions({enciphering, signing}),
       "malformed data: the certificate has the extension 2.5.29.15 more than once"},
      {"an unknown extension twice", with_extensions({unknown, signing, unknown}),
       "malformed data: the certificate has the extension 1.2.3.4 more than once"},
      {"key usage in each of two extension lists",
       cat({with_extensions({enciphering}), with_extensions({signing})}),
       "malformed data: the certificate has the extension 2.5.29.15 more than once"},
      {"two extensions once each", with_extensions({unknown, signing}), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Octets der = certificate(v3(), rsa_key_info, row.extensions);
    const auto cert = sign::read_certificate(der);
    // A failed ASSERT leaves the whole test, so later rows would not run; it also guards the call
    // to error() below, which needs a failed result.
    ASSERT_EQ(cert.has_value(), row.error == nullptr);
    if (cert) continue;
    EXPECT_EQ(cert.error().error.text(), row.error);
    // What still says whose it is, and who issued it.
    EXPECT_FALSE(cert.error().without_times);
    // The refusal still carries the identity of the certificate, and the subject in it is the
    // encoded Name, byte for byte. The ASSERT protects the dereference that follows.
    ASSERT_TRUE(cert.error().identity);
    EXPECT_EQ(cert.error().identity->subject, name({{"2.5.4.3", "Subject"}}));
  }
}

TEST(ParseCertificate, ListsUnknownCriticalExtensionsOnly) {
  // This is a permitted subtree, tag [0], holding one DNS name, tag [2]. The alternative name
  // below is an e-mail address, tag [1].
  const Octets constraints = seq({explicit_tag(0, {seq({tlv(0x82, bytes_of("example.test"))})})});
  const Octets alt_name = seq({tlv(0x81, bytes_of("a@example.test"))});
  // The last four extensions differ in their critical flag: absent, false, zero octets long and
  // two octets long. The first two are not critical; the malformed two are counted as critical, so
  // a flag that cannot be read properly does not hide an extension that was not understood.
  auto cert = sign::parse_certificate(certificate(
      v3(), rsa_key_info,
      with_extensions({extension("2.5.29.30", Octets{0xFF}, constraints), extension("2.5.29.17", Octets{0xFF}, alt_name),
                       extension("1.2.3.4", std::nullopt, null()), extension("1.2.3.5", Octets{0x00}, null()),
                       extension("1.2.3.6", Octets{}, null()), extension("1.2.3.7", Octets{0xFF, 0xFF}, null())})));
  ASSERT_TRUE(cert) << cert.error().text();
  EXPECT_EQ(cert->version, 2u);
  // Name constraints are read, and enforced when chains are built.
  EXPECT_EQ(cert->unknown_critical_extensions, (std::vector<std::string>{"1.2.3.6", "1.2.3.7"}));
  ASSERT_EQ(cert->name_constraints.size(), 1u);
  // What is kept is the whole extension value, including its outer SEQUENCE header.
  EXPECT_TRUE(std::ranges::equal(cert->name_constraints[0].bytes(), constraints));
  ASSERT_EQ(cert->subject_alt_names.size(), 1u);
  EXPECT_TRUE(std::ranges::equal(cert->subject_alt_names[0].bytes(), alt_name));
}

// One certificate object takes every value in turn, so each step also shows whether a new value
// replaces the field left by the one before.
TEST(ApplyCertificateExtension, ReadsValuesForgivingly) {
  sign::X509Certificate cert;
  auto apply = [&](std::string_view type, const Octets& value) { sign::apply_certificate_extension(cert, std::string(type), value); };
  struct Usage {
    Octets value;
    std::uint16_t bits;
  };
  // Bit n of the BIT STRING, counted from the most significant end, becomes bit n of the number.
  // Octet 06 sets bits 5 and 6, giving 0x0060, and 80 in the second octet is bit 8, giving 0x0100.
  // The last value has an indefinite length and reads as 0, replacing the 0x0100 before it.
  for (const Usage& u : {Usage{{0x03, 0x02, 0x07, 0x80}, 0x0001}, Usage{{0x03, 0x03, 0x07, 0x06, 0x00}, 0x0060},
                         Usage{{0x03, 0x03, 0x07, 0x00, 0x80}, 0x0100}, Usage{{0x03, 0x80, 0x00, 0x00}, 0}}) {
    apply(sign::oids::key_usage, u.value);
    EXPECT_EQ(cert.key_usage, u.bits);
  }
  struct Basic {
    Octets value;
    bool ca;
    std::optional<std::uint32_t> path;
  };
  // Integers too large for the path length do not fail: 2^64 reads as 0 and 2^39 - 1 as
  // 0xFFFFFFFF, which are their low 32 bits. A missing integer leaves the path length empty, which
  // differs from a limit of 0.
  for (const Basic& b : {Basic{{0x30, 0x06, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x00}, true, 0u},
                         Basic{{0x30, 0x03, 0x01, 0x01, 0xFF}, true, std::nullopt},
                         Basic{{0x30, 0x03, 0x02, 0x01, 0x05}, false, 5u},
                         Basic{seq({integer({0x01, 0, 0, 0, 0, 0, 0, 0, 0})}), false, 0u},
                         Basic{seq({integer({0x7F, 0xFF, 0xFF, 0xFF, 0xFF})}), false, 0xFFFFFFFFu},
                         Basic{{0x31, 0x01}, false, std::nullopt}}) {
    apply(sign::oids::basic_constraints, b.value);
    // This holds for the last row too, whose value is a cut-off SET: the flag records that the
    // extension was there, not that it could be read.
    EXPECT_TRUE(cert.has_basic_constraints);
    EXPECT_EQ(cert.is_ca, b.ca);
    EXPECT_EQ(cert.path_len_constraint, b.path);
  }
  // The stray NULL costs the whole list, including the valid OID before it. The result is a
  // present but empty list, which is not the same as no extension.
  apply(sign::oids::ext_key_usage, seq({oid("1.3.6.1.5.5.7.3.4"), null()}));
  EXPECT_EQ(cert.extended_key_usage, std::vector<std::string>{});
  apply(sign::oids::ext_key_usage, seq({oid("1.3.6.1.5.5.7.3.4")}));
  EXPECT_EQ(cert.extended_key_usage, std::vector<std::string>{"1.3.6.1.5.5.7.3.4"});
  // The wrong outer tag, SET for SEQUENCE, empties the list that the previous call had filled.
  apply(sign::oids::ext_key_usage, set({oid("1.3.6.1.5.5.7.3.4")}));
  EXPECT_EQ(cert.extended_key_usage, std::vector<std::string>{});

  Octets key_id(20);
  for (std::size_t i = 0; i < key_id.size(); ++i) key_id[i] = static_cast<std::uint8_t>(i + 1);
  apply(sign::oids::authority_key_identifier, seq({tlv(0x80, key_id)}));
  ASSERT_TRUE(cert.authority_key_id);
  EXPECT_EQ(Octets(cert.authority_key_id->bytes().begin(), cert.authority_key_id->bytes().end()), key_id);
  // The value is a tag without a length. Unlike key usage and extended key usage, which are reset
  // by a bad value, the key identifier from the previous call survives.
  apply(sign::oids::authority_key_identifier, {0x30});  // unreadable: unchanged
  EXPECT_TRUE(cert.authority_key_id);
  apply(sign::oids::subject_key_identifier, octets({0xAA, 0xBB}));
  EXPECT_EQ(cert.subject_key_id->size(), 2u);

  // The first point nests two [0] tags, the point's name and its full form, around two URIs, tag
  // [6]. The second point has no name, so it adds no URL. The FF octet is not valid UTF-8 and
  // comes out as U+FFFD, the three bytes EF BF BD.
  const Octets points = seq({seq({explicit_tag(0, {explicit_tag(0, {tlv(0x86, bytes_of("http://a/\xFF.crl")),
                                                                     tlv(0x86, bytes_of("http://b/c.crl"))})})}),
                             seq({tlv(0x81, {})})});
  apply(sign::oids::crl_distribution_points, points);
  EXPECT_EQ(cert.crl_urls, (std::vector<std::string>{"http://a/\xEF\xBF\xBD.crl", "http://b/c.crl"}));
  // The first entry has the caIssuers method and is not an OCSP address; the last has the OCSP
  // method but no location. That leaves one URL out of three entries.
  const Octets access = seq({seq({oid("1.3.6.1.5.5.7.48.2"), tlv(0x86, bytes_of("http://ca/"))}),
                             seq({oid("1.3.6.1.5.5.7.48.1"), tlv(0x86, bytes_of("http://ocsp/"))}), seq({oid("1.3.6.1.5.5.7.48.1")})});
  apply(sign::oids::authority_info_access, access);
  EXPECT_EQ(cert.ocsp_urls, std::vector<std::string>{"http://ocsp/"});
}

TEST(ParseCertificate, RefusesStructuralFaults) {
  struct Case {
    const char* name;
    Octets der;
    const char* error;
  };
  const Octets good = certificate(v3(), rsa_key_info, {});
  Octets trailing = good;
  trailing.push_back(0x00);
  Octets ber_outer = good;
  // The expected texts also fix what is reported first: no_serial has an empty algorithm and
  // signature as well, yet the serial is named. In serial_tag the first field is not a [0], so the
  // version counts as absent and that field is read as the serial.
  const Case cases[] = {
      {"trailing", trailing, "malformed data: trailing bytes after DER element"},
      {"set", tlv(0x31, {}), "malformed data: Certificate: expected tag 0x30, found 0x31"},
      {"two_parts", seq({seq({}), seq({})}), "malformed data: Certificate"},
      {"no_serial", seq({seq({v3()}), seq({}), bits({})}), "malformed data: serial"},
      {"serial_tag", seq({seq({seq({})}), seq({}), bits({})}), "malformed data: serial: expected tag 0x02, found 0x30"},
      {"no_issuer", seq({seq({integer({1}), seq({})}), seq({}), bits({})}), "malformed data: issuer"},
      {"indefinite", Octets{0x30, 0x80, 0x00, 0x00}, "malformed data: indefinite lengths are not allowed in DER"},
      {"bad_time",
       certificate(v3(), rsa_key_info, {}, seq({utc_time("240101000000+0100"), utc_time("340101000000Z")})),
       "malformed data: times must be in UTC (Z)"},
      {"rsa_key", certificate(v3(), seq({seq({oid("1.2.840.113549.1.1.1")}), bits(seq({integer({5})}))}), {}),
       "malformed data: RSAPublicKey"},
      {"ec_null", certificate(v3(), seq({seq({oid("1.2.840.10045.2.1"), null()}), bits({4})}), {}),
       "malformed data: expected an OID"},
  };
  for (const Case& c : cases) {
    auto cert = sign::parse_certificate(c.der);
    ASSERT_FALSE(cert) << c.name;
    EXPECT_EQ(cert.error().text(), c.error) << c.name;
  }
  // An indefinite length inside an extension value leaves only it unread.
  auto lenient_value = sign::parse_certificate(
      certificate(v3(), rsa_key_info, with_extensions({extension("2.5.29.37", std::nullopt, {0x30, 0x80, 0x00, 0x00})})));
  ASSERT_TRUE(lenient_value) << lenient_value.error().text();
  // The extension is still noted as present, with no usable purposes, so it cannot be mistaken for
  // a certificate without the restriction.
  EXPECT_EQ(lenient_value->extended_key_usage, std::vector<std::string>{});
}

TEST(ParsePublicKeyInfo, NamesWhatItCannotUse) {
  struct Case {
    Octets der;
    sign::PublicKeyKind kind;
    const char* description;
  };
  // An algorithm or curve that is not supported is a successful parse with the OID kept for the
  // description. The OID ending in 13 appears twice: as the algorithm it means nothing usable, as
  // the curve of an EC key it selects brainpoolP512r1. A missing curve gives a question mark,
  // while a NULL in its place is an error in the test above.
  const Case cases[] = {
      {seq({seq({oid("1.2.840.10045.2.1"), oid("1.3.132.0.10")}), bits({0x04})}), sign::PublicKeyKind::Unsupported,
       "unsupported (elliptic curve 1.3.132.0.10)"},
      {seq({seq({oid("1.2.840.10045.2.1")}), bits({0x04})}), sign::PublicKeyKind::Unsupported,
       "unsupported (elliptic curve ?)"},
      {seq({seq({oid("1.2.840.10040.4.1")}), bits({0x02, 0x01, 0x05})}), sign::PublicKeyKind::Unsupported,
       "unsupported (public key algorithm 1.2.840.10040.4.1)"},
      {seq({seq({oid("1.3.36.3.3.2.8.1.1.13")}), bits({})}), sign::PublicKeyKind::Unsupported,
       "unsupported (public key algorithm 1.3.36.3.3.2.8.1.1.13)"},
      {seq({seq({oid("1.2.840.10045.2.1"), oid("1.3.36.3.3.2.8.1.1.13")}), bits({0x04, 0x01})}),
       sign::PublicKeyKind::EcBrainpoolP512r1, "ECDSA brainpoolP512r1"},
      {seq({seq({oid("1.3.101.112")}), bits(Octets(32, 0x11))}), sign::PublicKeyKind::Ed25519, "Ed25519"},
  };
  for (const Case& c : cases) {
    auto key = sign::parse_public_key_info(*sign::read_der_strict(c.der));
    ASSERT_TRUE(key) << key.error().text();
    EXPECT_EQ(key->kind, c.kind);
    EXPECT_EQ(sign::describe_public_key(*key), c.description);
  }
  // The index refers to the row with algorithm 1.2.840.10040.4.1, so new rows belong after it.
  // Even for a key of no use, the raw bit string contents stay available.
  auto unsupported = sign::parse_public_key_info(*sign::read_der_strict(cases[2].der));
  EXPECT_EQ(sign::public_key_bytes(*unsupported), (Octets{0x02, 0x01, 0x05}));
  EXPECT_EQ(sign::parse_public_key_info(*sign::read_der_strict(seq({seq({})}))).error().text(),
            "malformed data: SubjectPublicKeyInfo");
  EXPECT_EQ(sign::parse_public_key_info(*sign::read_der_strict(seq({seq({}), bits({})}))).error().text(),
            "malformed data: key algorithm");
}

TEST(ParseName, DecodesEveryStringForm) {
  // Six attributes are written. In the BMPString values D8 00 is half a surrogate pair and becomes
  // U+FFFD, while D8 3D DE 00 is a full pair, U+1F600, and the odd octet after it is dropped. The
  // Latin-1 E9 becomes C3 A9.
  const Octets der = seq({set({seq({oid("2.5.4.3"), tlv(30, {0x00, 0x41, 0xD8, 0x00})}),
                               seq({oid("2.5.4.10"), tlv(20, {0x4A, 0xE9})})}),
                          set({seq({oid("2.5.4.6"), tlv(19, bytes_of("BR"))})}), set({seq({oid("2.5.4.7"), tlv(0x04, {0x41})})}),
                          set({seq({oid("2.5.4.8")})}), set({seq({oid("2.5.4.11"), tlv(30, {0xD8, 0x3D, 0xDE, 0x00, 0x41})})})});
  auto name = sign::parse_name(*sign::read_der_strict(der));
  ASSERT_TRUE(name) << name.error().text();
  ASSERT_EQ(name->attributes.size(), 5u);
  EXPECT_EQ(name->attributes[0].second, "A\xEF\xBF\xBD");
  EXPECT_EQ(name->attributes[1].second, "J\xC3\xA9");
  EXPECT_EQ(name->attributes[2].second, "BR");
  EXPECT_EQ(name->attributes[3].second, "");
  EXPECT_EQ(name->attributes[4].second, "\xF0\x9F\x98\x80");
  EXPECT_EQ(name->der.size(), der.size());
  EXPECT_EQ(sign::parse_name(*sign::read_der_strict(set({}))).error().text(),
            "malformed data: Name: expected tag 0x30, found 0x31");
}

// A CA may write its name in other string types, case or spacing in the
// certificates it issues, its own certificate and its lists, and RFC 5280
// makes them one name; other types of value, other attribute types, other
// RDN structure and non-ASCII case stay apart. OpenSSL's X509_NAME_cmp,
// by which openssl verify matches issuers and lists, is the judge of
// every pair.
TEST(ParseName, NamesCompareAsOpenSslMatchesIssuers) {
  const auto atv = [](std::string_view type, std::uint8_t tag, const Octets& value) {
    return seq({oid(type), tlv(tag, value)});
  };
  const auto cn = [&](std::uint8_t tag, const Octets& value) { return seq({set({atv("2.5.4.3", tag, value)})}); };
  const Octets issuing = bytes_of("Issuing CA");
  const Octets bmp = {0, 'I', 0, 's', 0, 's', 0, 'u', 0, 'i', 0, 'n', 0, 'g', 0, ' ', 0, 'C', 0, 'A'};
  Octets universal;
  // UniversalString uses four octets per character, most significant first; three zeros in front
  // are enough because the text is ASCII.
  for (const std::uint8_t c : issuing) universal.insert(universal.end(), {0, 0, 0, c});
  const Octets country = atv("2.5.4.6", 19, bytes_of("BR"));
  const Octets organisation = atv("2.5.4.10", 12, bytes_of("Org"));
  struct Row {
    const char* what;
    Octets a;
    Octets b;
    bool same;
  };
  // For the white space row, the ends are trimmed, the inner run shrinks to one space and ASCII
  // letters lose their case, so both sides become "issuing ca". C3 89 and C3 A9 are É and é, which
  // stay different because case is ignored for ASCII letters alone.
  const std::vector<Row> rows = {
      {"UTF8String and PrintableString", cn(12, issuing), cn(19, issuing), true},
      {"ASCII case", cn(12, issuing), cn(19, bytes_of("ISSUING ca")), true},
      {"runs of white space and spaces at the ends", cn(12, issuing), cn(12, bytes_of("  Issuing \t  CA ")), true},
      {"BMPString", cn(12, issuing), cn(30, bmp), true},
      {"UniversalString", cn(19, issuing), cn(28, universal), true},
      {"TeletexString as Latin-1", cn(12, {'J', 0xC3, 0xA9}), cn(20, {'J', 0xE9}), true},
      {"an IA5String e-mail address", seq({set({atv("1.2.840.113549.1.9.1", 22, bytes_of("CA@Example.org"))})}),
       seq({set({atv("1.2.840.113549.1.9.1", 22, bytes_of("ca@example.org"))})}), true},
      {"a multi-valued RDN in another order", seq({set({country, organisation})}), seq({set({organisation, country})}),
       true},
      {"another value", cn(12, issuing), cn(12, bytes_of("Issuing CB")), false},
      {"inner spaces kept", cn(12, issuing), cn(12, bytes_of("IssuingCA")), false},
      {"another attribute type", cn(12, issuing), seq({set({atv("2.5.4.10", 12, issuing)})}), false},
      {"RDNs in another order", seq({set({country}), set({organisation})}), seq({set({organisation}), set({country})}),
       false},
      {"one RDN and two", seq({set({country, organisation})}), seq({set({country}), set({organisation})}), false},
      {"non-ASCII case", cn(12, {0xC3, 0x89}), cn(12, {0xC3, 0xA9}), false},
      {"a NumericString, compared as encoded", cn(19, bytes_of("123")), cn(18, bytes_of("123")), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // d2i_X509_NAME moves the pointer it is given past what it read, so it gets a separate
    // variable and not the vector's own data pointer.
    const unsigned char* at_a = row.a.data();
    const unsigned char* at_b = row.b.data();
    const std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> openssl_a(
        d2i_X509_NAME(nullptr, &at_a, static_cast<long>(row.a.size())), X509_NAME_free);
    const std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> openssl_b(
        d2i_X509_NAME(nullptr, &at_b, static_cast<long>(row.b.size())), X509_NAME_free);
    // d2i_X509_NAME returns null for a name it cannot parse, and the comparison below needs two
    // real names.
    ASSERT_TRUE(openssl_a && openssl_b);
    // This checks the table, not the parser: a wrong expectation in a row shows up here under its
    // own message.
    EXPECT_EQ(X509_NAME_cmp(openssl_a.get(), openssl_b.get()) == 0, row.same) << "the judge";
    auto a = sign::parse_name(*sign::read_der_strict(row.a));
    auto b = sign::parse_name(*sign::read_der_strict(row.b));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a == *b, row.same);
    // names_match takes one side as raw DER and the other parsed, so both directions are tried;
    // the answer must not depend on which name arrives in which form.
    EXPECT_EQ(sign::names_match(row.a, *b), row.same);
    EXPECT_EQ(sign::names_match(row.b, *a), row.same);
  }
}

}  // namespace
