#include "sign/certificate_chain.hpp"

#include "sign/report_descriptions.hpp"

#include "openssl_keys.hpp"

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace sign = varnosta::sign;
using sign_testing::Certificate;
using sign_testing::make_certificate;

sign::X509Certificate parsed(const Certificate& certificate) {
  auto read = sign::parse_certificate(sign_testing::certificate_der(certificate.get()));
  EXPECT_TRUE(read) << read.error().text();
  return read.value_or(sign::X509Certificate{});
}

std::vector<std::string> names(const sign::ChainStep& step) {
  std::vector<std::string> out;
  for (const sign::X509Certificate* certificate : step.chain) {
    out.push_back(sign::describe_certificate_name(certificate->subject.attributes));
  }
  return out;
}

// One intermediate key certified twice under one name: by the trusted root
// and, as a cross-certificate, by a root that is not trusted, listed first.
// The first issuer found leads to the untrusted root; the chain is the
// other path. Two intermediates that certified each other, the trusted
// root out of reach, end the search.
TEST(CertificateChain, AnUntrustedCrossCertificateDoesNotHideATrustedPath) {
  const sign_testing::Key root_key = sign_testing::ec_key("P-256");
  const sign_testing::Key other_key = sign_testing::ec_key("P-256");
  const sign_testing::Key inter_key = sign_testing::ec_key("P-256");
  const sign_testing::Key leaf_key = sign_testing::ec_key("P-256");
  const Certificate root = make_certificate(root_key.get(), "Trusted Root", 1, nullptr, nullptr, true);
  const Certificate other = make_certificate(other_key.get(), "Other Root", 2, nullptr, nullptr, true);
  const Certificate by_root = make_certificate(inter_key.get(), "Inter", 3, root.get(), root_key.get(), true);
  const Certificate by_other = make_certificate(inter_key.get(), "Inter", 4, other.get(), other_key.get(), true);
  // The other root certified by the intermediate: a loop Inter, Other Root.
  const Certificate other_by_inter =
      make_certificate(other_key.get(), "Other Root", 5, by_root.get(), inter_key.get(), true);
  const sign::X509Certificate leaf =
      parsed(make_certificate(leaf_key.get(), "Signer", 6, by_root.get(), inter_key.get()));
  const std::vector<sign::X509Certificate> trust = {parsed(root)};
  const std::vector<sign::X509Certificate> carried = {parsed(by_other), parsed(other), parsed(by_root)};
  std::vector<sign::X509Certificate> candidates = carried;
  candidates.insert(candidates.end(), trust.begin(), trust.end());

  const sign::ChainStep trusted = sign::explain_chain_step(leaf, candidates, std::nullopt, trust);
  EXPECT_EQ(names(trusted), (std::vector<std::string>{"Signer", "Inter", "Trusted Root"}));
  EXPECT_NE(sign::first_trusted(trusted.chain, trust), nullptr);
  EXPECT_FALSE(trusted.refusal);
  // Without a trust list, the first issuer at each step.
  const sign::ChainStep first = sign::explain_chain_step(leaf, candidates, std::nullopt);
  EXPECT_EQ(names(first), (std::vector<std::string>{"Signer", "Inter", "Other Root"}));
  EXPECT_EQ(*first.chain[1], parsed(by_other));

  // The loop, with the trusted root's certificate of Inter left out.
  const std::vector<sign::X509Certificate> looping = {parsed(by_other), parsed(other_by_inter), trust[0]};
  const sign::ChainStep ended = sign::explain_chain_step(leaf, looping, std::nullopt, trust);
  EXPECT_EQ(sign::first_trusted(ended.chain, trust), nullptr);
  EXPECT_EQ(names(ended), (std::vector<std::string>{"Signer", "Inter", "Other Root"}));
}

// Adds an extension written in OpenSSL's configuration syntax.
void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value.c_str());
  ASSERT_NE(extension, nullptr) << value;
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A name of (field, value) attributes in order.
sign_testing::NamePtr directory_name(
    std::initializer_list<std::pair<const char*, const char*>> fields) {
  sign_testing::NamePtr name(X509_NAME_new(), X509_NAME_free);
  for (const auto& [field, value] : fields) {
    X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
  }
  return name;
}

// Name constraints of one directory-name subtree, permitted or excluded.
void constrain_directory(X509* certificate, bool excluded, const X509_NAME* base, bool critical) {
  NAME_CONSTRAINTS* constraints = NAME_CONSTRAINTS_new();
  STACK_OF(GENERAL_SUBTREE)* subtrees = sk_GENERAL_SUBTREE_new_null();
  GENERAL_SUBTREE* subtree = GENERAL_SUBTREE_new();
  GENERAL_NAME_set0_value(subtree->base, GEN_DIRNAME, X509_NAME_dup(base));
  sk_GENERAL_SUBTREE_push(subtrees, subtree);
  (excluded ? constraints->excludedSubtrees : constraints->permittedSubtrees) = subtrees;
  X509_add1_ext_i2d(certificate, NID_name_constraints, constraints, critical ? 1 : 0, 0);
  NAME_CONSTRAINTS_free(constraints);
}

// OpenSSL's path validation of the leaf over the intermediate to the root,
// at the current time, for any purpose.
bool openssl_path_holds(X509* leaf, X509* intermediate, X509* root) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, root);
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  sk_X509_push(untrusted, intermediate);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, leaf, untrusted);
  const bool holds = X509_verify_cert(context) == 1;
  X509_STORE_CTX_free(context);
  sk_X509_free(untrusted);
  X509_STORE_free(store);
  return holds;
}

// A CA's name constraints bind every certificate below it: a signer whose
// subject, e-mail address or alternative names fall outside what the root
// or the intermediate permits, or inside what it excludes, is not vouched
// for, whether the constraints are critical, as CAs must write them, or not;
// one whose names keep them is, and a critical extension that is kept no
// longer stops the chain. Judged by OpenSSL's path validation.
TEST(CertificateChain, NameConstraintsBindTheCertificatesBelow) {
  struct Case {
    const char* what;
    // The constraints are the root's when set, else the intermediate's.
    bool on_root;
    std::function<void(X509*)> constrain;
    sign_testing::NamePtr subject;
    const char* alternative_names;  // subjectAltName in OpenSSL's syntax, or none
    bool holds;
  };
  const auto organisation = [](const char* o) { return directory_name({{"C", "BR"}, {"O", o}}); };
  const auto directory = [&](bool excluded, const char* o, bool critical) {
    return [=, &organisation](X509* ca) {
      constrain_directory(ca, excluded, organisation(o).get(), critical);
    };
  };
  const auto configured = [](std::string value) {
    return [value](X509* ca) { add_extension(ca, ca, NID_name_constraints, value); };
  };
  Case cases[] = {
      {"root permits the signer's organisation", true, directory(false, "Good", true),
       directory_name({{"C", "BR"}, {"O", "Good"}, {"CN", "Alice"}}), nullptr, true},
      {"root permits the signer's organisation in other case", true, directory(false, "GOOD", true),
       directory_name({{"C", "BR"}, {"O", "good"}, {"CN", "Alice"}}), nullptr, true},
      {"root permits another organisation", true, directory(false, "Good", true),
       directory_name({{"C", "BR"}, {"O", "Other"}, {"CN", "Mallory"}}), nullptr, false},
      {"root permits a name longer than the signer's", true, directory(false, "Good", true),
       directory_name({{"C", "BR"}}), nullptr, false},
      {"intermediate excludes the signer's organisation", false, directory(true, "Bad", true),
       directory_name({{"C", "BR"}, {"O", "Bad"}, {"CN", "Mallory"}}), nullptr, false},
      {"intermediate, not critical, excludes the signer's organisation", false,
       directory(true, "Bad", false),
       directory_name({{"C", "BR"}, {"O", "Bad"}, {"CN", "Mallory"}}), nullptr, false},
      {"intermediate permits the signer's mail domain", false,
       configured("critical,permitted;email:.example.com"), directory_name({{"CN", "Alice"}}),
       "email:alice@mail.example.com", true},
      {"intermediate permits another mail domain", false,
       configured("critical,permitted;email:.example.com"), directory_name({{"CN", "Mallory"}}),
       "email:mallory@example.com.evil.test", false},
      {"intermediate permits another domain than the subject's e-mail address", false,
       configured("critical,permitted;email:example.com"),
       directory_name({{"CN", "Mallory"}, {"emailAddress", "mallory@evil.test"}}), nullptr, false},
      {"intermediate permits the signer's host", false,
       configured("critical,permitted;DNS:example.com"), directory_name({{"CN", "Alice"}}),
       "DNS:signer.example.com", true},
      {"intermediate permits another host", false, configured("critical,permitted;DNS:example.com"),
       directory_name({{"CN", "Mallory"}}), "DNS:badexample.com", false},
      {"intermediate permits the signer's network", false,
       configured("critical,permitted;IP:10.0.0.0/255.0.0.0"), directory_name({{"CN", "Alice"}}),
       "IP:10.1.2.3", true},
      {"intermediate excludes the signer's network", false,
       configured("critical,excluded;IP:192.168.0.0/255.255.0.0"),
       directory_name({{"CN", "Mallory"}}), "IP:192.168.7.1", false},
      {"a constraint on another form leaves the subject free", false,
       configured("critical,permitted;DNS:example.com"), directory_name({{"CN", "Alice"}}), nullptr,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sign_testing::Key root_key = sign_testing::ec_key("P-256");
    const sign_testing::Key inter_key = sign_testing::ec_key("P-256");
    const sign_testing::Key leaf_key = sign_testing::ec_key("P-256");
    const Certificate root = make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
    if (c.on_root) {
      c.constrain(root.get());
      X509_sign(root.get(), root_key.get(), EVP_sha256());
    }
    // The root's constraints bind the intermediate too: its name is within
    // the root's subtree.
    const Certificate inter =
        make_certificate(inter_key.get(), "Inter", 2, root.get(), root_key.get(), true);
    X509_set_subject_name(inter.get(),
                          directory_name({{"C", "BR"}, {"O", "Good"}, {"CN", "Inter"}}).get());
    if (!c.on_root) c.constrain(inter.get());
    X509_sign(inter.get(), root_key.get(), EVP_sha256());
    const Certificate leaf =
        make_certificate(leaf_key.get(), "unnamed", 3, inter.get(), inter_key.get());
    X509_set_subject_name(leaf.get(), c.subject.get());
    if (c.alternative_names != nullptr) {
      add_extension(leaf.get(), inter.get(), NID_subject_alt_name, c.alternative_names);
    }
    X509_sign(leaf.get(), inter_key.get(), EVP_sha256());
    ASSERT_EQ(openssl_path_holds(leaf.get(), inter.get(), root.get()), c.holds);

    const std::vector<sign::X509Certificate> trust = {parsed(root)};
    const std::vector<sign::X509Certificate> candidates = {parsed(inter), trust[0]};
    const sign::X509Certificate signer = parsed(leaf);
    const sign::ChainStep step = sign::explain_chain_step(signer, candidates, std::nullopt, trust);
    EXPECT_EQ(sign::first_trusted(step.chain, trust) != nullptr, c.holds);
    if (c.holds) continue;
    ASSERT_TRUE(step.refusal);
    EXPECT_EQ(step.refusal->template_text, sign::chain_sentences::name_constraints);
  }
}

// A root whose path length allows no CA below it: a certificate that the
// root gives a key of its own name (self-issued, as when a CA renews its
// key) does not count against it, another CA does. Judged by OpenSSL's path
// validation.
TEST(CertificateChain, SelfIssuedCertificatesDoNotCountAgainstThePathLength) {
  struct Case {
    const char* what;
    const char* intermediate_name;
    bool holds;
  };
  const Case cases[] = {
      {"a renewed key of the root's own name", "Root", true},
      {"a CA of another name", "Inter", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sign_testing::Key root_key = sign_testing::ec_key("P-256");
    const sign_testing::Key inter_key = sign_testing::ec_key("P-256");
    const sign_testing::Key leaf_key = sign_testing::ec_key("P-256");
    const Certificate root =
        make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true, "0");
    add_extension(root.get(), root.get(), NID_subject_key_identifier, "hash");
    X509_sign(root.get(), root_key.get(), EVP_sha256());
    // Key identifiers tell the two keys of one name apart, as a CA that
    // renews its key writes them.
    const Certificate inter =
        make_certificate(inter_key.get(), c.intermediate_name, 2, root.get(), root_key.get(), true);
    add_extension(inter.get(), inter.get(), NID_subject_key_identifier, "hash");
    add_extension(inter.get(), root.get(), NID_authority_key_identifier, "keyid:always");
    X509_sign(inter.get(), root_key.get(), EVP_sha256());
    const Certificate leaf =
        make_certificate(leaf_key.get(), "Alice", 3, inter.get(), inter_key.get());
    add_extension(leaf.get(), inter.get(), NID_authority_key_identifier, "keyid:always");
    X509_sign(leaf.get(), inter_key.get(), EVP_sha256());
    ASSERT_EQ(openssl_path_holds(leaf.get(), inter.get(), root.get()), c.holds);

    const std::vector<sign::X509Certificate> trust = {parsed(root)};
    const std::vector<sign::X509Certificate> candidates = {parsed(inter), trust[0]};
    const sign::X509Certificate signer = parsed(leaf);
    const sign::ChainStep step = sign::explain_chain_step(signer, candidates, std::nullopt, trust);
    EXPECT_EQ(sign::first_trusted(step.chain, trust) != nullptr, c.holds);
    if (c.holds) {
      EXPECT_EQ(step.chain.size(), 3u);
      continue;
    }
    ASSERT_TRUE(step.refusal);
    EXPECT_EQ(step.refusal->template_text, sign::chain_sentences::path_length);
  }
}

// The CA's RSA signature over the TBS bytes, with PKCS #1 v1.5 or PSS
// (salt of 32, MGF1), both over SHA-256.
sign_testing::Octets sign_tbs(EVP_PKEY* key, const sign_testing::Octets& tbs, bool pss) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, key);
  if (pss) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32);
    EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256());
  }
  size_t length = 0;
  EVP_DigestSign(ctx, nullptr, &length, tbs.data(), tbs.size());
  sign_testing::Octets out(length);
  EXPECT_EQ(EVP_DigestSign(ctx, out.data(), &length, tbs.data(), tbs.size()), 1);
  out.resize(length);
  EVP_MD_CTX_free(ctx);
  return out;
}

// A certificate's fields that a CA signs, each as RFC 5280 fixes it or not:
// the TBS signature field beside the outer algorithm (4.1.1.2), the
// validity's times (4.1.2.5) and the PSS parameters' trailer (RFC 4055).
// Each leaf is signed by the trusted root's key over its TBS as written;
// OpenSSL's path validation, now, judges it, and the chain must agree.
TEST(CertificateChain, TheSignedFieldsOfACertificateHoldAsOpensslFinds) {
  using namespace sign_testing;
  const Octets rsa_sha256 = seq({oid("1.2.840.113549.1.1.11"), null()});
  const Octets sha256 = seq({oid("2.16.840.1.101.3.4.2.1"), null()});
  const auto pss = [&](const Octets& trailer) {
    return seq({oid("1.2.840.113549.1.1.10"),
                seq({explicit_tag(0, {sha256}),
                     explicit_tag(1, {seq({oid("1.2.840.113549.1.1.8"), sha256})}),
                     explicit_tag(2, {integer({32})}), trailer})});
  };
  const auto gen_time = [](std::string_view text) { return tlv(0x18, bytes_of(text)); };
  const Octets now_valid = seq({utc_time("260101000000Z"), utc_time("350101000000Z")});
  struct Case {
    const char* what;
    Octets inner;
    Octets outer;
    Octets validity;
    bool pss;
    bool holds;
  };
  const Case cases[] = {
      {"as a CA writes it", rsa_sha256, rsa_sha256, now_valid, false, true},
      {"an outer algorithm without the NULL the signed one has", rsa_sha256,
       seq({oid("1.2.840.113549.1.1.11")}), now_valid, false, false},
      {"a signed SHA-384 beside an outer SHA-256", seq({oid("1.2.840.113549.1.1.12"), null()}),
       rsa_sha256, now_valid, false, false},
      {"a signed PSS beside an outer PKCS #1", pss({}), rsa_sha256, now_valid, true, false},
      {"PSS with its trailer written as 1", pss(explicit_tag(3, {integer({1})})),
       pss(explicit_tag(3, {integer({1})})), now_valid, true, true},
      {"PSS with a trailer of 2", pss(explicit_tag(3, {integer({2})})),
       pss(explicit_tag(3, {integer({2})})), now_valid, true, false},
      {"not before after not after", rsa_sha256, rsa_sha256,
       seq({utc_time("350101000000Z"), utc_time("260101000000Z")}), false, false},
      {"a thirteenth month", rsa_sha256, rsa_sha256,
       seq({utc_time("260101000000Z"), utc_time("351301000000Z")}), false, false},
      {"the thirtieth of February", rsa_sha256, rsa_sha256,
       seq({utc_time("260101000000Z"), utc_time("350230000000Z")}), false, false},
      {"the 24th hour", rsa_sha256, rsa_sha256,
       seq({utc_time("260101240000Z"), utc_time("350101000000Z")}), false, false},
      {"a time without seconds", rsa_sha256, rsa_sha256,
       seq({utc_time("2601010000Z"), utc_time("350101000000Z")}), false, false},
      {"a fraction of a second", rsa_sha256, rsa_sha256,
       seq({utc_time("260101000000Z"), gen_time("20350101000000.5Z")}), false, false},
      // RFC 5280 asks CAs to write years before 2050 as UTCTime; the time
      // a GeneralizedTime gives is the same time, and OpenSSL reads it.
      {"a GeneralizedTime before 2050", rsa_sha256, rsa_sha256,
       seq({gen_time("20260101000000Z"), gen_time("20350101000000Z")}), false, true},
  };
  const Key root_key = rsa_key(2048);
  const Key leaf_key = ec_key("P-256");
  const Certificate root = make_certificate(root_key.get(), "Root", 1, nullptr, nullptr, true);
  unsigned char* spki_der = nullptr;
  const int spki_length = i2d_PUBKEY(leaf_key.get(), &spki_der);
  const Octets spki(spki_der, spki_der + spki_length);
  OPENSSL_free(spki_der);
  unsigned char* name_der = nullptr;
  const int name_length = i2d_X509_NAME(X509_get_subject_name(root.get()), &name_der);
  const Octets issuer(name_der, name_der + name_length);
  OPENSSL_free(name_der);
  const std::vector<sign::X509Certificate> trust = {parsed(root)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Octets tbs = seq({explicit_tag(0, {integer({2})}), integer({0x07}), c.inner, issuer,
                            c.validity, name({{"2.5.4.3", "Leaf"}}), spki});
    const Octets der = seq({tbs, c.outer, bits(sign_tbs(root_key.get(), tbs, c.pss))});
    const unsigned char* at = der.data();
    const Certificate leaf(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
    ASSERT_EQ(leaf != nullptr && openssl_path_holds(leaf.get(), root.get(), root.get()), c.holds);
    auto read = sign::parse_certificate(der);
    if (!read) {
      EXPECT_FALSE(c.holds) << read.error().text();
      continue;
    }
    const sign::ChainStep step =
        sign::explain_chain_step(*read, trust, sign_testing::utc(0), trust);
    EXPECT_EQ(sign::first_trusted(step.chain, trust) != nullptr &&
                  sign::certificate_valid_at(*read, sign_testing::utc(0)),
              c.holds);
  }
}

}  // namespace
