/*
 * Maps each outcome of the render side's check to an optional error, where an empty optional is
 * the success answer; the check's own message travels on for unsupported encryption and for the
 * fallback, while the password outcomes carry none.
 */
#include "page_count_refusal.hpp"

namespace varnosta::engine {

std::optional<brenvik::OpenError> page_count_refusal(
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
    const std::optional<std::string_view>& password, std::uint64_t expected) {
  render::PageCountCheck check = render::check_page_count_after_edit(bytes, password, expected);
  using Kind = render::PageCountCheck::Kind;
  switch (check.kind) {
    case Kind::Unchanged:
      return std::nullopt;
    case Kind::PasswordRequired:
      return brenvik::OpenError::password_required();
    case Kind::PasswordRejected:
      return brenvik::OpenError::wrong_password();
    case Kind::EncryptionUnsupported:
      return brenvik::OpenError::unsupported(std::move(check.message));
    case Kind::Failed:
      // Leaves the switch, so the return below also answers a kind that has no case.
      break;
  }
  return brenvik::OpenError::not_readable(std::move(check.message));
}

}  // namespace varnosta::engine
