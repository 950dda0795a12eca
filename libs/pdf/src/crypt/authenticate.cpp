#include "pdf/security_handler.hpp"

#include "base/utf8.hpp"
#include "crypt/resolve.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnosta::pdf {
namespace {

using crypt_detail::bytes_of;

struct Authenticated {
  base::SecureBytes file_key;
  std::optional<base::SecureBytes> user_password;
  bool user_only = true;
};

PdfError unsupported(const CryptError& error) {
  return PdfError::unsupported_security(error.text());
}

bool equal_prefix(ByteSpan a, ByteSpan b, std::size_t n) {
  if (a.size() < n || b.size() < n) return false;
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

// --- Revisions 2 to 4 ------------------------------------------------------------

// The user test: the file key when the candidate is the user password.
std::optional<base::SecureBytes> user_test(const StandardSecurityParams& p, ByteSpan file_id,
                                           ByteSpan candidate) {
  const auto attempt = [&](bool encrypt_metadata) -> std::optional<base::SecureBytes> {
    base::SecureBytes key =
        compute_file_key(candidate, bytes_of(p.o), p.p, file_id, p.r, p.length, encrypt_metadata);
    const base::SecureBytes u = compute_u_value(key.span(), p.r, file_id);
    const std::size_t compared = p.r == 2 ? 32 : 16;
    if (equal_prefix(u.span(), bytes_of(p.u), compared)) return key;
    return std::nullopt;
  };
  if (auto key = attempt(p.encrypt_metadata)) return key;
  // Some writers derive the key without the FF FF FF FF bytes although
  // /EncryptMetadata is false.
  if (p.r >= 4 && !p.encrypt_metadata) return attempt(true);
  return std::nullopt;
}

// The user password recovered from /O without its padding: the shortest
// non-empty tail that equals a prefix of the padding string is removed.
base::SecureBytes strip_padding(base::SecureBytes padded) {
  const std::size_t n = padded.size();
  for (std::size_t tail = 1; tail <= n && tail <= 32; ++tail) {
    if (std::equal(padded.data() + (n - tail), padded.data() + n, password_padding.begin())) {
      padded.resize(n - tail);
      return padded;
    }
  }
  return padded;
}

std::optional<Authenticated> authenticate_legacy(const StandardSecurityParams& p, ByteSpan file_id,
                                                 ByteSpan password) {
  PdfDocPassword pdfdoc = pdfdoc_password(password);
  std::vector<base::SecureBytes> candidates;
  candidates.push_back(std::move(pdfdoc.bytes));
  if (pdfdoc.has_unmapped)
    candidates.emplace_back(password.first(std::min<std::size_t>(password.size(), 32)));

  for (const base::SecureBytes& candidate : candidates) {
    // The owner test: /O holds the padded user password under the owner key.
    base::SecureBytes recovered = decrypt_o_value(candidate.span(), bytes_of(p.o), p.r, p.length);
    if (auto key = user_test(p, file_id, recovered.span())) {
      return Authenticated{std::move(*key), strip_padding(std::move(recovered)), false};
    }
    if (auto key = user_test(p, file_id, candidate.span())) {
      return Authenticated{std::move(*key), std::nullopt, true};
    }
  }
  return std::nullopt;
}

// --- Revisions 5 and 6 ------------------------------------------------------------

std::expected<std::optional<Authenticated>, CryptError> authenticate_aes256(
    const StandardSecurityParams& p, ByteSpan password) {
  if (p.o.size() < 48 || p.u.size() < 48) {
    return std::unexpected(
        CryptError::malformed_dictionary("/O and /U must be 48 bytes for R5/R6"));
  }
  const base::SecureBytes prepared = prepare_password(SecurityKind::Aes256, password);
  const ByteSpan o = bytes_of(p.o);
  const ByteSpan u = bytes_of(p.u);
  static constexpr std::uint8_t zero_iv[16] = {};

  const auto unwrap =
      [&](ByteSpan key_salt, ByteSpan extra,
          const std::string& encrypted) -> std::expected<base::SecureBytes, CryptError> {
    if (encrypted.size() < 32) {
      return std::unexpected(CryptError::malformed_dictionary("/OE or /UE must be 32 bytes"));
    }
    const base::SecureBytes intermediate = password_hash(p.r, prepared.span(), key_salt, extra);
    base::SecureBytes key(32);
    if (!aes_cbc(false, intermediate.span(), zero_iv, bytes_of(encrypted).first(32), key.span())) {
      return std::unexpected(CryptError::malformed_dictionary("/OE or /UE must be 32 bytes"));
    }
    return key;
  };

  // The owner test, then the user test.
  const ByteSpan u48 = u.first(48);
  const base::SecureBytes owner_hash = password_hash(p.r, prepared.span(), o.subspan(32, 8), u48);
  if (equal_prefix(owner_hash.span(), o, 32)) {
    auto key = unwrap(o.subspan(40, 8), u48, p.oe);
    if (!key) return std::unexpected(key.error());
    return Authenticated{std::move(*key), std::nullopt, false};
  }
  const base::SecureBytes user_hash = password_hash(p.r, prepared.span(), u.subspan(32, 8), {});
  if (equal_prefix(user_hash.span(), u, 32)) {
    auto key = unwrap(u.subspan(40, 8), {}, p.ue);
    if (!key) return std::unexpected(key.error());
    return Authenticated{std::move(*key), std::nullopt, true};
  }
  return std::optional<Authenticated>();
}

// --- Checks ---------------------------------------------------------------------------

std::optional<CryptError> check_acceptance(const StandardSecurityParams& p) {
  if (!p.filter.empty() && p.filter != "Standard") {
    return CryptError::unsupported_handler(fmt::format("/Filter /{}", base::utf8_lossy(p.filter)));
  }
  if (p.r < 2 || p.r > 6) return CryptError::unsupported_handler(fmt::format("revision {}", p.r));
  return std::nullopt;
}

// An AES method that the dictionary declares must be able to take the file
// key that the revision gives: AES-128 needs 16 bytes (its object keys are
// min(n + 5, 16) bytes long, and the key must be 16), AES-256 needs 32.
std::optional<CryptError> check_aes_key_length(const StandardSecurityParams& p) {
  if (p.v < 4) return std::nullopt;  // every method is RC4
  const std::size_t key_bytes = p.r >= 5 ? 32 : legacy_key_bytes(p.r, p.length);
  for (const CryptFilterEntry& entry : p.crypt_filters) {
    if (entry.method == CryptMethod::Aes128 && key_bytes < 16) {
      return CryptError::malformed_dictionary(
          fmt::format("/AESV2 needs a 16-byte file key, not {} bytes", key_bytes));
    }
    if (entry.method == CryptMethod::Aes256 && key_bytes != 32) {
      return CryptError::malformed_dictionary(
          fmt::format("/AESV3 needs a 32-byte file key, not {} bytes", key_bytes));
    }
  }
  return std::nullopt;
}

}  // namespace

PdfResult<std::shared_ptr<const SecurityHandler>> open_standard_security(
    const CosDictionary& encrypt, const ObjectResolver& resolve,
    std::span<const std::uint8_t> file_id, const SecurityCredentials& credentials) {
  StandardSecurityParams params = read_standard_params(encrypt, resolve);
  if (auto refused = check_acceptance(params)) return std::unexpected(unsupported(*refused));
  if (auto refused = check_aes_key_length(params)) return std::unexpected(unsupported(*refused));

  if (credentials.reuse_handler) {
    const SecurityHandler& earlier = *credentials.reuse_handler;
    const bool same = earlier.params == params &&
                      std::equal(file_id.begin(), file_id.end(), credentials.reuse_file_id.begin(),
                                 credentials.reuse_file_id.end(), [](std::uint8_t a, char b) {
                                   return a == static_cast<std::uint8_t>(b);
                                 });
    if (!same || (earlier.file_key.empty() && !read_crypt_filter(encrypt, resolve))) {
      return std::unexpected(PdfError::password_required());
    }
    return credentials.reuse_handler;
  }

  const ByteSpan password = credentials.password ? credentials.password->span() : ByteSpan();
  std::optional<Authenticated> found;
  if (params.r >= 5) {
    auto result = authenticate_aes256(params, password);
    if (!result) return std::unexpected(unsupported(result.error()));
    found = std::move(*result);
  } else {
    found = authenticate_legacy(params, file_id, password);
  }

  if (!found) {
    const bool given = credentials.password.has_value();
    SecurityHandler probe = make_security_handler(params, {}, std::nullopt, true);
    const bool embedded_only = read_crypt_filter(encrypt, resolve) && params.v >= 4 &&
                               probe.string_method == CryptMethod::None &&
                               probe.stream_method == CryptMethod::None;
    if (embedded_only) {
      if (given && !password.empty()) return std::unexpected(PdfError::wrong_password());
      return std::make_shared<const SecurityHandler>(std::move(probe));
    }
    return std::unexpected(given ? PdfError::wrong_password() : PdfError::password_required());
  }
  return std::make_shared<const SecurityHandler>(
      make_security_handler(std::move(params), std::move(found->file_key),
                            std::move(found->user_password), found->user_only));
}

}  // namespace varnosta::pdf
