#include "brenvik/model_security.hpp"

#include <unicode/usprep.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <climits>
#include <memory>

namespace brenvik {

namespace {

// ICU counts in 32-bit integers; longer input is refused.
constexpr std::size_t max_input = INT32_MAX / 4;

// Runs an ICU call that writes units of type Unit twice: first to learn the
// length, then into a buffer whose bytes are wiped when it is released.
template <class Unit, class Call>
std::expected<base::SecureBytes, UErrorCode> icu_output(const Call& call) {
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t needed = call(nullptr, 0, status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::unexpected(status);
  base::SecureBytes out((static_cast<std::size_t>(needed) + 1) * sizeof(Unit));
  status = U_ZERO_ERROR;
  const std::int32_t written = call(reinterpret_cast<Unit*>(out.data()), needed + 1, status);
  if (U_FAILURE(status)) return std::unexpected(status);
  out.resize(static_cast<std::size_t>(written) * sizeof(Unit));
  return out;
}

std::int32_t units(const base::SecureBytes& b) { return static_cast<std::int32_t>(b.size() / sizeof(UChar)); }
const UChar* text16(const base::SecureBytes& b) { return reinterpret_cast<const UChar*>(b.data()); }

}  // namespace

std::expected<base::SecureBytes, std::string> model_sasl_prep(std::span<const std::uint8_t> utf8) {
  const auto refused = [](UErrorCode status) { return std::unexpected(std::string(u_errorName(status))); };
  if (utf8.size() > max_input) return refused(U_INPUT_TOO_LONG_ERROR);

  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UStringPrepProfile, decltype(&usprep_close)> profile(
      usprep_openByType(USPREP_RFC4013_SASLPREP, &status), &usprep_close);
  if (U_FAILURE(status) || !profile) return refused(U_FAILURE(status) ? status : U_MISSING_RESOURCE_ERROR);

  // UTF-8 to UTF-16 (ill-formed input is refused), the profile with the
  // rules for stored strings (mapping, NFKC, prohibited characters, bidi;
  // unassigned code points refused), and back to UTF-8.
  const auto* source = reinterpret_cast<const char*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  auto wide = icu_output<UChar>([&](UChar* out, std::int32_t room, UErrorCode& s) {
    std::int32_t n = 0;
    u_strFromUTF8(out, room, &n, source, length, &s);
    return n;
  });
  if (!wide) return refused(wide.error());
  auto prepared = icu_output<UChar>([&](UChar* out, std::int32_t room, UErrorCode& s) {
    return usprep_prepare(profile.get(), text16(*wide), units(*wide), out, room, USPREP_DEFAULT, nullptr, &s);
  });
  if (!prepared) return refused(prepared.error());
  auto narrow = icu_output<char>([&](char* out, std::int32_t room, UErrorCode& s) {
    std::int32_t n = 0;
    u_strToUTF8(out, room, &n, text16(*prepared), units(*prepared), &s);
    return n;
  });
  if (!narrow) return refused(narrow.error());
  return std::move(*narrow);
}

}  // namespace brenvik
