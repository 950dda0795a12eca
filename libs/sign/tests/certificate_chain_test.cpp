#include "sign/certificate_chain.hpp"

#include "sign/report_descriptions.hpp"

#include "openssl_keys.hpp"

#include <gtest/gtest.h>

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

}  // namespace
