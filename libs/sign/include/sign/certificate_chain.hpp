#pragma once

#include "sign/der_time.hpp"
#include "sign/explanation.hpp"
#include "sign/x509_certificate.hpp"

#include <optional>
#include <span>
#include <vector>

// The chain of certificates that vouch for a signer's certificate, built
// from the signer upward out of candidate certificates. Trust comes only
// from the trust list: a self-signed certificate outside it ends a chain
// without making it trusted.
namespace varnosta::sign {

inline constexpr std::size_t chain_length_limit = 10;

namespace chain_sentences {
inline constexpr std::string_view not_a_ca =
    "The certificate of {} is not a CA certificate that may issue certificates, so it is not used to vouch for {}.";
inline constexpr std::string_view unknown_critical =
    "The certificate of {} has critical extensions Varnosta does not recognize, so it is not used to vouch for {}.";
inline constexpr std::string_view path_length =
    "The certificate of {} does not allow this many CA certificates below it (path length), so it is not used to "
    "vouch for {}.";
inline constexpr std::string_view name_constraints =
    "The certificate of {} does not permit the names of the certificates below it (name "
    "constraints), so it is not "
    "used to vouch for {}.";
inline constexpr std::string_view breakable_key =
    "The certificate of {} has an RSA key shorter than 1024 bits, which can be broken, so it is "
    "not used to vouch "
    "for {}.";
inline constexpr std::string_view not_valid =
    "The certificate of {} was not valid at the time of signing, so it is not used to vouch for {}.";
}  // namespace chain_sentences

struct ChainStep {
  // The start first, each next one the issuer of the one before; at most
  // ten, pointing into the start or the candidates.
  std::vector<const X509Certificate*> chain;
  // Why the last candidate tested was not used, when one was refused after
  // the last one accepted.
  std::optional<Explanation> refusal;
};

// Whether the subject equals the issuer and the certificate's own key
// verifies its signature.
bool is_self_signed(const X509Certificate& certificate);

// A certificate is valid at a time when not-before <= time <= not-after.
bool certificate_valid_at(const X509Certificate& certificate, const DerTime& time);

// Without a time, validity periods are not tested. With a trust list, when
// the chain of the first usable issuer at each step reaches no trusted
// certificate, the other issuers are tried (depth first, a certificate at
// most once per path, within a budget of signature checks): the first path
// that reaches a trusted certificate is the chain, without a refusal. A
// cross-certificate from an untrusted root listed before the issuer that a
// trusted root vouches for must not hide that path. Without one, or when no
// path is trusted, the chain is the first one with its last refusal.
ChainStep explain_chain_step(const X509Certificate& start, std::span<const X509Certificate> candidates,
                             const std::optional<DerTime>& time, std::span<const X509Certificate> trust = {});

// The first certificate of the chain, from the start upward, whose DER
// encoding is an entry of the trust list; none when there is none.
const X509Certificate* first_trusted(const std::vector<const X509Certificate*>& chain,
                                     std::span<const X509Certificate> trust);

}  // namespace varnosta::sign
