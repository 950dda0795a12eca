#include "sign/certificate_chain.hpp"

#include "sign/name_constraints.hpp"
#include "sign/report_descriptions.hpp"
#include "sign/signature_report.hpp"
#include "sign/signature_value.hpp"
#include "sign/signed_object.hpp"
#include "sign/validation_cache.hpp"

#include <algorithm>

namespace varnosta::sign {
namespace {

bool may_issue(const X509Certificate& candidate) {
  // Version as encoded: 0 for v1, 1 for v2.
  if (candidate.version < 2 && !candidate.has_basic_constraints) return candidate.is_ca || is_self_signed(candidate);
  return candidate.has_basic_constraints && candidate.is_ca;
}

// Whether the names of the certificates below the candidate lie within
// its name constraints. A CA's own certificates of its name (self-issued,
// as when it renews its key) are exempt, save the one it vouches for last.
bool names_permitted(const X509Certificate& candidate,
                     std::span<const X509Certificate* const> below) {
  for (std::size_t i = 0; i < below.size(); ++i) {
    if (i > 0 && below[i]->subject == below[i]->issuer) continue;
    if (!within_name_constraints(candidate, *below[i])) return false;
  }
  return true;
}

std::optional<std::string_view> refusal_for(const X509Certificate& candidate,
                                            std::span<const X509Certificate* const> below,
                                            const std::optional<DerTime>& time) {
  const std::size_t chain_size = below.size();
  if (!may_issue(candidate)) return chain_sentences::not_a_ca;
  if (candidate.key_usage && (*candidate.key_usage & key_usage_key_cert_sign) == 0) return chain_sentences::not_a_ca;
  // Anyone can forge what a breakable key signs, trusted or not.
  if (breakable_rsa_key(candidate.public_key)) return chain_sentences::breakable_key;
  if (!candidate.unknown_critical_extensions.empty() && !is_self_signed(candidate)) {
    return chain_sentences::unknown_critical;
  }
  // The path length counts the CA certificates below the candidate, the
  // signer's own not among them, and a CA's certificates of its own name
  // (self-issued, as when it renews its key) not either.
  const auto intermediates_below = static_cast<std::size_t>(
      std::ranges::count_if(below.subspan(std::min<std::size_t>(1, chain_size)),
                            [](const X509Certificate* c) { return !(c->subject == c->issuer); }));
  if (candidate.path_len_constraint && *candidate.path_len_constraint < intermediates_below) {
    return chain_sentences::path_length;
  }
  if (!names_permitted(candidate, below)) return chain_sentences::name_constraints;
  if (time && !certificate_valid_at(candidate, *time)) return chain_sentences::not_valid;
  return std::nullopt;
}

// Signature checks that the search for a trusted path may spend beyond the
// first chain: a signature can carry many certificates of one name, each a
// branch to try.
constexpr std::size_t path_search_budget = 512;

// Appends to the chain the issuers that lead from its last certificate to a
// trusted one, trying each candidate that may vouch for it in turn; false,
// the chain as it came, when none does within the budget.
bool extend_to_trust(std::vector<const X509Certificate*>& chain, std::span<const X509Certificate> candidates,
                     const std::optional<DerTime>& time, std::span<const X509Certificate> trust, std::size_t& budget) {
  const X509Certificate& current = *chain.back();
  if (certificate_in_list(trust, current.der.bytes())) return true;
  if (chain.size() >= chain_length_limit || is_self_signed(current)) return false;
  for (const X509Certificate& candidate : candidates) {
    if (!(candidate.subject == current.issuer)) continue;
    if (std::ranges::any_of(chain, [&](const X509Certificate* c) { return *c == candidate; })) continue;
    if (budget == 0) return false;
    --budget;
    if (!verify_certificate_signature(current, candidate) || refusal_for(candidate, chain, time))
      continue;
    chain.push_back(&candidate);
    if (extend_to_trust(chain, candidates, time, trust, budget)) return true;
    chain.pop_back();
  }
  return false;
}

}  // namespace

bool is_self_signed(const X509Certificate& certificate) {
  return certificate.subject == certificate.issuer && verify_certificate_signature(certificate, certificate);
}

bool certificate_valid_at(const X509Certificate& certificate, const DerTime& time) {
  return certificate.not_before <= time && time <= certificate.not_after;
}

ChainStep explain_chain_step(const X509Certificate& start, std::span<const X509Certificate> candidates,
                             const std::optional<DerTime>& time, std::span<const X509Certificate> trust) {
  ChainStep step;
  step.chain.push_back(&start);
  while (step.chain.size() < chain_length_limit) {
    const X509Certificate& current = *step.chain.back();
    // A self-issued CA certificate that its own key did not sign was
    // issued by an earlier key of that CA: the chain goes on to it.
    if (is_self_signed(current)) break;
    const X509Certificate* accepted = nullptr;
    for (const X509Certificate& candidate : candidates) {
      if (!(candidate.subject == current.issuer)) continue;
      if (std::ranges::any_of(step.chain, [&](const X509Certificate* c) { return *c == candidate; })) continue;
      if (!verify_certificate_signature(current, candidate)) continue;
      if (const auto refusal = refusal_for(candidate, step.chain, time)) {
        step.refusal = make_explanation(*refusal, PairDetail{describe_certificate_name(candidate.subject.attributes),
                                                             describe_certificate_name(current.subject.attributes)});
        continue;
      }
      accepted = &candidate;
      break;
    }
    if (accepted == nullptr) break;
    step.chain.push_back(accepted);
    step.refusal.reset();
  }
  if (trust.empty() || first_trusted(step.chain, trust) != nullptr) return step;
  std::vector<const X509Certificate*> path = {&start};
  std::size_t budget = path_search_budget;
  if (extend_to_trust(path, candidates, time, trust, budget)) return ChainStep{std::move(path), std::nullopt};
  return step;
}

const X509Certificate* first_trusted(const std::vector<const X509Certificate*>& chain,
                                     std::span<const X509Certificate> trust) {
  for (const X509Certificate* certificate : chain) {
    if (certificate_in_list(trust, certificate->der.bytes())) return certificate;
  }
  return nullptr;
}

}  // namespace varnosta::sign
