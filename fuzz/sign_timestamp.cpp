// Reads the input as an RFC 3161 timestamp token and runs the checks that
// callers make of its authority, with the token's own certificates as the
// trust list.
#include "sign/signed_data.hpp"
#include "sign/timestamp_token.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta;
  const std::span<const std::uint8_t> bytes(data, size);
  auto token = sign::read_timestamp_token(bytes);
  const std::vector<sign::X509Certificate> trust = sign::signed_data_certificates(bytes);
  const std::optional<sign::X509Certificate> authority = sign::signed_data_signer_certificate(bytes);
  if (authority) sign::is_timestamping_certificate(*authority);
  if (!token) return 0;
  if (token->token.size() != size) __builtin_trap();
  const std::vector<sign::X509Certificate> candidates = sign::timestamp_candidates(bytes, trust);
  sign::tsa_certificate_usable(authority, token->gen_time);
  sign::tsa_chain_trusted(authority, candidates, token->gen_time, trust);
  sign::certificate_trusted_at(authority, token->gen_time, candidates, trust);
  return 0;
}
