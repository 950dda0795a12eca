#pragma once

#include "base/secure.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace varnosta::pdf {

// The SASLprep form (RFC 4013, for stored strings) of a UTF-8 string, as
// UTF-8. Nothing when the profile refuses the string: ill-formed UTF-8, a
// prohibited or unassigned character, or a breach of the bidirectional rule.
// Every intermediate buffer is wiped, since the string is a password.
std::optional<base::SecureBytes> sasl_prep(std::span<const std::uint8_t> utf8);

}  // namespace varnosta::pdf
