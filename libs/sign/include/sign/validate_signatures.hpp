#pragma once

#include "pdf/document.hpp"
#include "sign/der_time.hpp"
#include "sign/signature_report.hpp"
#include "sign/validation_cache.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Signature validation: one report per signature field of the form (signed
// or not), then one per document timestamp that no field refers to, then
// one on an incomplete form. Nothing is fetched. Validity and revocation
// are judged at the signing time; when that time is only the signer's own
// claim (no timestamp, no signed signing time), the signer's certificate
// must also be valid at `now`, since a forger picks the claim. Never fails:
// every problem is a sentence and a status of a report.
namespace varnosta::sign {

std::vector<SignatureReport> validate_signatures(const pdf::CosDocument& document, std::span<const std::uint8_t> file,
                                                 std::span<const X509Certificate> trust, ValidationCache& cache,
                                                 const DerTime& now);
// At the current time of the system clock.
std::vector<SignatureReport> validate_signatures(const pdf::CosDocument& document, std::span<const std::uint8_t> file,
                                                 std::span<const X509Certificate> trust, ValidationCache& cache);

// The system clock's time in UTC, to the second.
DerTime current_time();

// A signature dictionary's /M as a time in UTC: "D:" optional, at least the
// four digits of the year, then month, day, hour, minute and second as far
// as the text goes, and a +HH'mm or -HH'mm offset; none when a field is not
// a number.
std::optional<DerTime> parse_signing_time(std::string_view text);

}  // namespace varnosta::sign
