#pragma once

#include "engine/batch_context.hpp"
#include "engine/engine_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

// The checks and steps of protecting a document with passwords.
namespace varnosta::engine {

// Checks the two passwords and the compatibility level (3: AES-256; any
// other value: an older level, whose passwords are plain ASCII). The
// refusals are Unavailable with the message that tells the user why.
std::expected<void, EngineError> protect_with_passwords(
    const std::optional<std::string_view>& open_password,
    const std::optional<std::string_view>& permissions_password, std::uint8_t level);

// Fills `out` with 32 bytes from the random source; Unavailable "no secure
// randomness available: {}" when it fails and "no secure randomness
// available" when it gives only zero bytes (`out` is zeroed on failure).
// The bytes go straight into the caller's buffer, which the caller wipes,
// so no copy of them is left behind.
std::expected<void, EngineError> draw_security_random_bytes(const RandomSource& source,
                                                            std::span<std::uint8_t, 32> out);

}  // namespace varnosta::engine
