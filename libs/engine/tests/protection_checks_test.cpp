/*
 * Pins down which password pairs can protect a PDF at a given level, how security random bytes are
 * drawn, and that a released action leaves no password bytes in its storage. The table sends each
 * pair through protect_with_passwords and compares the exact refusal text, so a changed wording
 * fails too. The random test feeds two made-up sources before the system's own and looks at what a
 * failed draw leaves in the caller's buffer.
 */
#include "engine/protection_checks.hpp"

#include "engine/edit_action.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <string>

namespace {

using namespace varnosta::engine;

// Folds the result into one string, "accepted" or the refusal, so a table row can state either. A
// refusal of a kind other than Unavailable fails here, whatever its text.
std::string check(std::optional<std::string_view> open, std::optional<std::string_view> owner,
                  std::uint8_t level) {
  auto result = protect_with_passwords(open, owner, level);
  if (result) return "accepted";
  EXPECT_EQ(result.error().kind, EngineErrorKind::Unavailable);
  return result.error().text();
}

TEST(ProtectionChecks, Table) {
  const std::string soft_hyphen = "\xC2\xAD";
  // Both have 40 bytes and differ only from the 33rd on. Level 0 refuses the pair, as its
  // passwords count for their first 32 bytes; level 3 takes them as two passwords.
  const std::string forty_a = std::string(32, 'a').append("12345678");
  const std::string forty_b = std::string(32, 'a').append("87654321");
  struct Case {
    std::optional<std::string> open;
    std::optional<std::string> owner;
    std::uint8_t level;
    std::string expected;
  };
  // An absent password is not an empty one: nullopt with "owner" is accepted at level 0, "" with
  // "owner" is refused at level 3. Two empty ones get the message about equal passwords, so that
  // comparison comes before the one for emptiness.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 3,
       "enter a password to open the document, a permissions password, or both"},
      {std::nullopt, "owner", 0, "accepted"},
      {"", "", 3, "the open password and the permissions password must be different"},
      {"", "owner", 3, "passwords can't be empty"},
      {"open", "", 0, "passwords can't be empty"},
      {"caf\xC3\xA9", std::nullopt, 3, "accepted"},
      {"caf\xC3\xA9", std::nullopt, 0,
       "this compatibility level supports only plain ASCII passwords; use AES-256 (Acrobat X and "
       "later)"},
      {"ok", "t\tab", 2,
       "this compatibility level supports only plain ASCII passwords; use AES-256 (Acrobat X and "
       "later)"},
      {soft_hyphen, std::nullopt, 3,
       "passwords can't be empty or made only of characters that passwords ignore, such as soft "
       "hyphens"},
      {"x", soft_hyphen + soft_hyphen, 3,
       "passwords can't be empty or made only of characters that passwords ignore, such as soft "
       "hyphens"},
      {forty_a, forty_b, 0,
       "the open password and the permissions password must be different (PDF readers treat "
       "these two as the same password)"},
      {"pass", "pa" + soft_hyphen + "ss", 3,
       "the open password and the permissions password must be different (PDF readers treat "
       "these two as the same password)"},
      {forty_a, forty_b, 3, "accepted"},
      {"user", "owner", 1, "accepted"},
  };
  for (const Case& c : cases) {
    // The views point into the row's own strings, which outlive the call.
    std::optional<std::string_view> open, owner;
    if (c.open) open = *c.open;
    if (c.owner) owner = *c.owner;
    EXPECT_EQ(check(open, owner, c.level), c.expected)
        << (c.open ? *c.open : "-") << " / " << (c.owner ? *c.owner : "-") << " level "
        << int(c.level);
  }
}

TEST(ProtectionChecks, RandomBytes) {
  std::array<std::uint8_t, 32> out{};
  RandomSource failing = [](std::span<std::uint8_t> buffer) -> std::expected<void, std::string> {
    std::fill(buffer.begin(), buffer.end(), 0x5A);  // a partial fill before the failure
    return std::unexpected(std::string("device not ready"));
  };
  auto failed = draw_security_random_bytes(failing, out);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, EngineErrorKind::Unavailable);
  EXPECT_EQ(failed.error().text(), "no secure randomness available: device not ready");
  EXPECT_EQ(out, (std::array<std::uint8_t, 32>{}));  // nothing of the failed draw is left

  // A source that reports success but delivers only zeros is refused as well; it gave no reason,
  // so the message ends without one.
  RandomSource zeros = [](std::span<std::uint8_t> buffer) -> std::expected<void, std::string> {
    std::fill(buffer.begin(), buffer.end(), 0);
    return {};
  };
  auto zero = draw_security_random_bytes(zeros, out);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().text(), "no secure randomness available");

  std::array<std::uint8_t, 32> first{};
  std::array<std::uint8_t, 32> second{};
  ASSERT_TRUE(draw_security_random_bytes(os_random_source(), first));
  ASSERT_TRUE(draw_security_random_bytes(os_random_source(), second));
  EXPECT_NE(first, second);
}

TEST(ProtectionChecks, PasswordsAreWipedWhenTheActionIsReleased) {
  // A short password lives inside the string itself; moving the action
  // away leaves its bytes in the moved-from string, which reads as empty.
  alignas(ProtectWithPassword) std::byte storage[sizeof(ProtectWithPassword)];
  // Built in raw storage so its bytes can still be looked at after the destructor, called by hand
  // below, has run.
  auto* action = new (storage) ProtectWithPassword();
  action->open_password = "hunter2";
  action->permissions_password = "s3cret!";
  const ProtectWithPassword moved = std::move(*action);
  EXPECT_EQ(moved.open_password, "hunter2");
  action->~ProtectWithPassword();
  const std::string_view raw(reinterpret_cast<const char*>(storage), sizeof storage);
  // The first letter is left out because emptying a string can put the terminator over its first
  // byte: "hunter2" would then be missing even if "unter2" had stayed.
  EXPECT_EQ(raw.find("unter2"), std::string_view::npos);
  EXPECT_EQ(raw.find("3cret!"), std::string_view::npos);
}

}  // namespace
