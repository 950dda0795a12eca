/*
 * Checks what a document's protection is built from: the pair of passwords and 32 random bytes.
 * The passwords are compared as typed and again in the form padded_password prepares for the
 * level, because different texts can prepare to the same bytes. The password check only accepts or
 * refuses; the prepared forms are not handed out.
 */
#include "engine/protection_checks.hpp"

#include "base/secure.hpp"
#include "pdf/crypt.hpp"

#include <algorithm>

namespace varnosta::engine {
namespace {

pdf::SecurityKind kind_of_level(std::uint8_t level) {
  // Every level below AES-256 prepares passwords the same way: their first
  // 32 bytes, padded.
  return level == 3 ? pdf::SecurityKind::Aes256 : pdf::SecurityKind::Rc4Key128;
}

pdf::ByteSpan bytes_of(std::string_view text) {
  return pdf::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A tab (0x09) fails, and so do both bytes of a UTF-8 é (0xC3 0xA9). Empty text passes, so
// emptiness needs its own check.
bool printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x7E;
  });
}

}  // namespace

std::expected<void, EngineError> protect_with_passwords(
    const std::optional<std::string_view>& open_password,
    const std::optional<std::string_view>& permissions_password, std::uint8_t level) {
  auto refuse = [](const char* text) {
    return std::unexpected(EngineError::unavailable(text));
  };
  if (!open_password && !permissions_password) {
    return refuse("enter a password to open the document, a permissions password, or both");
  }
  if (open_password && permissions_password && *open_password == *permissions_password) {
    return refuse("the open password and the permissions password must be different");
  }
  if ((open_password && open_password->empty()) ||
      (permissions_password && permissions_password->empty())) {
    return refuse("passwords can't be empty");
  }
  if (level != 3) {
    for (const auto& password : {open_password, permissions_password}) {
      if (password && !printable_ascii(*password)) {
        return refuse(
            "this compatibility level supports only plain ASCII passwords; use AES-256 (Acrobat X "
            "and later)");
      }
    }
  }
  const pdf::SecurityKind kind = kind_of_level(level);
  // What no password at all prepares to, for catching text that is not empty as typed but leaves
  // nothing once prepared.
  const base::SecureBytes empty = pdf::padded_password(kind, {});
  std::optional<base::SecureBytes> open_prepared;
  std::optional<base::SecureBytes> permissions_prepared;
  if (open_password) open_prepared = pdf::padded_password(kind, bytes_of(*open_password));
  if (permissions_password) {
    permissions_prepared = pdf::padded_password(kind, bytes_of(*permissions_password));
  }
  if ((open_prepared && *open_prepared == empty) ||
      (permissions_prepared && *permissions_prepared == empty)) {
    return refuse(
        "passwords can't be empty or made only of characters that passwords ignore, such as soft "
        "hyphens");
  }
  // Below level 3 only the first 32 bytes count: two 40-character passwords that differ only from
  // the 33rd on pass the comparison as typed and are caught here.
  if (open_prepared && permissions_prepared && *open_prepared == *permissions_prepared) {
    return refuse(
        "the open password and the permissions password must be different (PDF readers treat "
        "these two as the same password)");
  }
  return {};
}

std::expected<void, EngineError> draw_security_random_bytes(const RandomSource& source,
                                                            std::span<std::uint8_t, 32> out) {
  if (!source) return std::unexpected(EngineError::unavailable("no secure randomness available"));
  auto drawn = source(out);
  if (!drawn) {
    // A source that failed may have filled part of the buffer, so the caller gets it back zeroed.
    base::secure_zero(out.data(), out.size());
    return std::unexpected(
        EngineError::unavailable("no secure randomness available: " + drawn.error()));
  }
  // A working source gives 32 zero bytes with a chance of 1 in 2^256, so they are taken as a sign
  // that it wrote nothing.
  if (std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0; })) {
    return std::unexpected(EngineError::unavailable("no secure randomness available"));
  }
  return {};
}

}  // namespace varnosta::engine
