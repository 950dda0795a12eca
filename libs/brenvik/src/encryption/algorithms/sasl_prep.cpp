#include "brenvik/model_security.hpp"

#include <unicode/usprep.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <climits>
#include <memory>
#include <vector>

namespace brenvik {

namespace {

// UTF-16 text of a password: wiped when released.
class SecureUtf16 {
 public:
  explicit SecureUtf16(std::size_t n) : units_(n) {}
  ~SecureUtf16() {
    if (!units_.empty()) base::secure_zero(units_.data(), units_.size() * sizeof(UChar));
  }
  SecureUtf16(const SecureUtf16&) = delete;
  SecureUtf16& operator=(const SecureUtf16&) = delete;
  UChar* data() { return units_.data(); }
  std::int32_t size() const { return static_cast<std::int32_t>(units_.size()); }

 private:
  std::vector<UChar> units_;
};

struct ProfileCloser {
  void operator()(UStringPrepProfile* profile) const { usprep_close(profile); }
};

// ICU counts in 32-bit integers; longer input is refused.
constexpr std::size_t max_input = INT32_MAX / 4;

std::unexpected<std::string> refused(UErrorCode status) {
  return std::unexpected(std::string(u_errorName(status)));
}

}  // namespace

std::expected<base::SecureBytes, std::string> model_sasl_prep(std::span<const std::uint8_t> utf8) {
  if (utf8.size() > max_input) return refused(U_INPUT_TOO_LONG_ERROR);
  const auto* src = reinterpret_cast<const char*>(utf8.data());
  const auto src_len = static_cast<std::int32_t>(utf8.size());

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UStringPrepProfile, ProfileCloser> profile(
      usprep_openByType(USPREP_RFC4013_SASLPREP, &status));
  if (U_FAILURE(status) || !profile) return refused(U_FAILURE(status) ? status : U_INTERNAL_PROGRAM_ERROR);

  std::int32_t len16 = 0;
  status = U_ZERO_ERROR;
  u_strFromUTF8(nullptr, 0, &len16, src, src_len, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return refused(status);
  SecureUtf16 input(static_cast<std::size_t>(len16) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8(input.data(), input.size(), &len16, src, src_len, &status);
  if (U_FAILURE(status)) return refused(status);

  // Mapping, NFKC, prohibited characters and bidi, with the rules for
  // stored strings (unassigned code points refused).
  status = U_ZERO_ERROR;
  std::int32_t prepared_len = usprep_prepare(profile.get(), input.data(), len16, nullptr, 0,
                                             USPREP_DEFAULT, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return refused(status);
  SecureUtf16 prepared(static_cast<std::size_t>(prepared_len) + 1);
  status = U_ZERO_ERROR;
  prepared_len = usprep_prepare(profile.get(), input.data(), len16, prepared.data(),
                                prepared.size(), USPREP_DEFAULT, nullptr, &status);
  if (U_FAILURE(status)) return refused(status);

  std::int32_t len8 = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &len8, prepared.data(), prepared_len, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return refused(status);
  base::SecureBytes out(static_cast<std::size_t>(len8) + 1);
  status = U_ZERO_ERROR;
  u_strToUTF8(reinterpret_cast<char*>(out.data()), static_cast<std::int32_t>(out.size()), &len8,
              prepared.data(), prepared_len, &status);
  if (U_FAILURE(status)) return refused(status);
  out.resize(static_cast<std::size_t>(len8));
  return out;
}

}  // namespace brenvik
