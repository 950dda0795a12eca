/*
 * Checks PDF passwords and derives the file encryption key, by MD5 and RC4 for revisions 2 to 4
 * and by salted hashes and AES-256 for 5 and 6. Both model_authenticate_password and
 * model_file_key first turn the password into the bytes its revision uses, then try it as the
 * owner password before taking it as the user password. In the older revisions a good owner
 * password decrypts /O to the user password, from which the key is made; in the newer ones each
 * password unwraps the key from its own entry. Nothing is kept between calls.
 */
#include "brenvik/model_document.hpp"
#include "brenvik/model_security.hpp"

#include "encryption/algorithms/crypto.hpp"
#include "brenvik/pdfdoc_encoding.hpp"

#include <base/utf8.hpp>

#include <algorithm>
#include <array>

namespace brenvik {

namespace {

using Span = std::span<const std::uint8_t>;

// The padding string of ISO 32000-1 Algorithm 2, step (a).
constexpr std::array<std::uint8_t, 32> padding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Revision 5 and 6 passwords count with their first 127 bytes.
constexpr std::size_t aes_password_limit = 127;

std::unexpected<ModelDecryptError> fail(ModelDecryptErrorKind kind) {
  return std::unexpected(ModelDecryptError{kind, {}});
}

// The first 32 bytes of the password completed with the padding string.
base::SecureBytes padded(Span password) {
  base::SecureBytes out(32);
  // A 5-byte password gets 27 padding bytes, an empty one becomes the padding string alone, and
  // one of 40 bytes loses its last 8.
  const std::size_t n = std::min<std::size_t>(password.size(), 32);
  std::copy_n(password.begin(), n, out.data());
  std::copy_n(padding.begin(), 32 - n, out.data() + n);
  return out;
}

// The first element of the trailer's /ID, as a String taken as it stands.
std::expected<Span, ModelDecryptError> file_id(const ModelDocument& document) {
  const ModelObject* id = document.trailer.get("ID");
  if (!id) return fail(ModelDecryptErrorKind::FileIdMissing);
  const ModelArray* items = id->as_array();
  if (!items || items->empty()) return fail(ModelDecryptErrorKind::WrongEntryKind);
  const ModelString* first = items->front().as_string();
  if (!first) return fail(ModelDecryptErrorKind::WrongEntryKind);
  // The result is a view into the document's own string, so it holds only as long as that string
  // is left unchanged.
  return Span(reinterpret_cast<const std::uint8_t*>(first->bytes.data()), first->bytes.size());
}

// The key length in bytes of revisions 3 and 4: the /Length bits over 8, 40
// bits when not given.
std::uint64_t key_bytes(const ModelEncryptParams& params) { return params.key_length.value_or(40) / 8; }

std::expected<ModelBytes, ModelDecryptError> rc4(Span key, Span data) {
  // The key schedule is built anew for each call, so the keystream starts from its beginning and a
  // second pass with the same key undoes the first.
  auto state = rc4_key_schedule(key);
  if (!state) return std::unexpected(std::move(state.error()));
  return rc4_keystream_xor(**state, data);
}

// Every byte of the key XOR-ed with `value`.
base::SecureBytes xor_key(Span key, std::uint8_t value) {
  base::SecureBytes out(key);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(out[i] ^ value);
  return out;
}

// The owner check of revisions 2 to 4 (ISO 32000-1 Algorithm 7): the user
// password that /O decrypts to under the key from the owner password, when
// that password passes the user check.
std::expected<base::SecureBytes, ModelDecryptError> owner_check_legacy(
    const ModelEncryptParams& params, const ModelDocument& document, Span prepared) {
  base::SecureBytes hash = crypto::md5({padded(prepared).span()});
  if (params.r >= 3) {
    // Each round takes the whole 16-byte digest, unlike the rounds in model_rc4_file_key, which
    // take only its first n bytes.
    for (int round = 0; round < 50; ++round) hash = crypto::md5({hash.span()});
  }
  const std::uint64_t n = params.r == 2 ? 5 : key_bytes(params);
  // An MD5 digest has 16 bytes to give: a /Length of 128 makes 16 and passes, while 136 makes 17
  // and is refused.
  if (n > 16) return fail(ModelDecryptErrorKind::BadKeyLength);
  hash.resize(static_cast<std::size_t>(n));
  ModelBytes user;
  if (params.r == 2) {
    auto once = rc4(hash.span(), params.o);
    if (!once) return std::unexpected(std::move(once.error()));
    user = std::move(*once);
  } else {
    user = params.o;
    // RC4 is an XOR with a keystream, so twenty passes under the key XOR-ed with 19 down to 0 take
    // off the twenty layers that revisions 3 and 4 put on /O.
    for (int value = 19; value >= 0; --value) {
      auto pass = rc4(xor_key(hash.span(), static_cast<std::uint8_t>(value)).span(), user);
      if (!pass) return std::unexpected(std::move(pass.error()));
      user = std::move(*pass);
    }
  }
  // The recovered password has to be copied out before its plain buffer is zeroed.
  base::SecureBytes password(user);
  base::secure_zero(user.data(), user.size());
  // For a right owner password, /O gives the user password in its padded 32-byte form. The padding
  // need not be stripped, because padded() takes 32 bytes over unchanged.
  auto checked = model_check_user_password(params, document, password.span());
  if (!checked) return std::unexpected(std::move(checked.error()));
  return password;
}

// The revision 5 and 6 hash of the password with 8 bytes of /O or /U.
base::SecureBytes aes_hash(const ModelEncryptParams& params, Span password, const ModelBytes& entry,
                           std::size_t salt_at, bool with_user_key) {
  // /O and /U hold a 32-byte hash, then the validation salt at 32 and the key salt at 40. The
  // entry therefore needs 40 or 48 bytes, and /U needs 48 when it is mixed in, since subspan and
  // first do not check.
  const Span salt = Span(entry).subspan(salt_at, 8);
  return with_user_key ? model_password_hash(params.r, password, salt, Span(params.u).first(48))
                       : model_password_hash(params.r, password, salt, std::nullopt);
}

bool matches(const base::SecureBytes& hash, const ModelBytes& entry) {
  // Only the leading 32 bytes are the hash; the salts after them take no part in the comparison.
  return std::equal(hash.span().begin(), hash.span().begin() + 32, entry.begin());
}

// /OE or /UE decrypted with AES-256 in CBC mode under the intermediate
// key, a zero IV and no padding.
base::SecureBytes unwrap_file_key(const base::SecureBytes& key, const ModelBytes& wrapped) {
  static constexpr std::array<std::uint8_t, 16> zero_iv{};
  base::SecureBytes out(32);
  // The wrapped key is exactly two AES blocks. A wrong size or a refused cipher ends in the wipe,
  // and callers read an empty result as BadLength.
  if (wrapped.size() != 32 || !crypto::aes_cbc(false, key.span(), zero_iv, wrapped, out.data())) {
    out.wipe();
  }
  return out;
}

bool legacy_revision(std::int64_t r) { return r >= 2 && r <= 4; }
bool aes_revision(std::int64_t r) { return r == 5 || r == 6; }

}  // namespace

std::expected<base::SecureBytes, ModelDecryptError> model_prepare_password(
    const ModelEncryptParams& params, std::span<const std::uint8_t> password) {
  if (legacy_revision(params.r)) {
    // To PDFDocEncoding, code unit by code unit; units without a byte drop.
    const std::string_view text(reinterpret_cast<const char*>(password.data()), password.size());
    base::SecureBytes out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      const char32_t c = base::decode_utf8_lossy(text, pos);
      std::array<std::uint16_t, 2> units{};
      std::size_t count = 1;
      // A character above U+FFFF becomes a surrogate pair, as in UTF-16: U+1F600 gives 0xD83D and
      // 0xDE00. Each half is then looked up by itself.
      if (c > 0xFFFF) {
        units = {static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)),
                 static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
        count = 2;
      } else {
        units[0] = static_cast<std::uint16_t>(c);
      }
      for (std::size_t k = 0; k < count; ++k) {
        if (const auto byte = pdfdoc_byte_for(units[k])) {
          const std::uint8_t b = *byte;
          out.append(std::span(&b, 1));
        }
      }
    }
    return out;
  }
  if (aes_revision(params.r)) {
    auto prepared = model_sasl_prep(password);
    if (!prepared) {
      return std::unexpected(ModelDecryptError{ModelDecryptErrorKind::PasswordRejected, prepared.error()});
    }
    // The limit counts bytes after SASLprep, not characters, so a cut can fall inside a multi-byte
    // character. Hashing the longer form would give a different key.
    if (prepared->size() > aes_password_limit) prepared->resize(aes_password_limit);
    return std::move(*prepared);
  }
  return fail(ModelDecryptErrorKind::UnsupportedRevision);
}

std::expected<void, ModelDecryptError> model_check_user_password(
    const ModelEncryptParams& params, const ModelDocument& document,
    std::span<const std::uint8_t> prepared) {
  if (!legacy_revision(params.r)) return fail(ModelDecryptErrorKind::UnexpectedRevision);
  auto key = model_rc4_file_key(params, document, prepared);
  if (!key) return std::unexpected(std::move(key.error()));
  ModelBytes computed;
  // Revision 2 fills all 32 bytes of /U with the encrypted padding string. Revisions 3 and 4 store
  // a 16-byte result there followed by arbitrary bytes, so only the first 16 may be compared.
  std::size_t compared = 32;
  if (params.r == 2) {
    auto encrypted = rc4(key->span(), padding);
    if (!encrypted) return std::unexpected(std::move(encrypted.error()));
    computed = std::move(*encrypted);
  } else {
    auto id = file_id(document);
    if (!id) return std::unexpected(std::move(id.error()));
    const base::SecureBytes hash = crypto::md5({padding, *id});
    ModelBytes data(hash.span().begin(), hash.span().end());
    // The same twenty keys as for /O, starting with the file key itself, since XOR with 0 changes
    // nothing.
    for (int value = 0; value <= 19; ++value) {
      auto pass = rc4(xor_key(key->span(), static_cast<std::uint8_t>(value)).span(), data);
      if (!pass) return std::unexpected(std::move(pass.error()));
      data = std::move(*pass);
    }
    computed = std::move(data);
    compared = 16;
  }
  // Checked before std::equal, which would otherwise read past the end of a short /U.
  if (params.u.size() < compared) return fail(ModelDecryptErrorKind::BadEntryLength);
  if (!std::equal(computed.begin(), computed.begin() + static_cast<std::ptrdiff_t>(compared),
                  params.u.begin())) {
    return fail(ModelDecryptErrorKind::PasswordMismatch);
  }
  return {};
}

std::expected<base::SecureBytes, ModelDecryptError> model_rc4_file_key(
    const ModelEncryptParams& params, const ModelDocument& document,
    std::span<const std::uint8_t> password) {
  auto id = file_id(document);
  if (!id) return std::unexpected(std::move(id.error()));
  // A negative /P wraps modulo 2^32 and enters the digest low byte first: -4 becomes FC FF FF FF.
  const auto p = static_cast<std::uint32_t>(params.p);
  const std::array<std::uint8_t, 4> permissions = {
      static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
      static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
  static constexpr std::array<std::uint8_t, 4> no_metadata = {0xFF, 0xFF, 0xFF, 0xFF};
  const bool skip_metadata = params.r >= 4 && !params.encrypt_metadata;
  // The order of the parts is fixed by the key algorithm, and an empty last part adds nothing to
  // the digest. The temporary from padded() lives until the end of this statement; its span kept
  // in a variable of its own would dangle.
  base::SecureBytes hash =
      crypto::md5({padded(password).span(), params.o, permissions, *id,
                   skip_metadata ? Span(no_metadata) : Span()});
  if (params.r == 2) {
    // Revision 2 keys are 40 bits long whatever /Length says, and they skip the extra rounds.
    hash.resize(5);
    return hash;
  }
  const std::uint64_t n = key_bytes(params);
  if (n > 16) return fail(ModelDecryptErrorKind::BadKeyLength);
  // Only the first n bytes feed the next round, so the key length changes the whole result and not
  // just where it is cut.
  for (int round = 0; round < 50; ++round) {
    hash = crypto::md5({hash.span().first(static_cast<std::size_t>(n))});
  }
  hash.resize(static_cast<std::size_t>(n));
  return hash;
}

std::expected<void, ModelError> model_authenticate_password(const ModelDocument& document,
                                                            std::span<const std::uint8_t> password) {
  if (!model_is_encrypted(document)) {
    return std::unexpected(ModelError::simple(ModelErrorKind::EncryptionMissing));
  }
  auto params = model_read_encryption(document);
  if (!params) return std::unexpected(std::move(params.error()));
  auto prepared = model_prepare_password(*params, password);
  if (!prepared) return std::unexpected(ModelError::decrypt(std::move(prepared.error())));

  if (legacy_revision(params->r)) {
    // Any failure of the owner check, not only a mismatch, leads on to the user check, and the
    // error reported is the one from there.
    if (owner_check_legacy(*params, document, prepared->span())) return {};
    auto user = model_check_user_password(*params, document, prepared->span());
    if (user) return {};
    return std::unexpected(ModelError::decrypt(std::move(user.error())));
  }
  // Revisions 5 and 6 (ISO 32000-2 Algorithms 12 and 11).
  if (matches(aes_hash(*params, prepared->span(), params->o, 32, true), params->o)) return {};
  if (matches(aes_hash(*params, prepared->span(), params->u, 32, false), params->u)) return {};
  return std::unexpected(ModelError::decrypt(ModelDecryptErrorKind::PasswordMismatch));
}

std::expected<base::SecureBytes, ModelDecryptError> model_file_key(
    const ModelEncryptParams& params, const ModelDocument& document,
    std::span<const std::uint8_t> password) {
  auto prepared = model_prepare_password(params, password);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  if (legacy_revision(params.r)) {
    // The file key is made from the user password in these revisions, so an owner password is
    // first exchanged for the one it recovers from /O. If that fails, the given password is taken
    // as the user password.
    if (auto user = owner_check_legacy(params, document, prepared->span())) {
      return model_rc4_file_key(params, document, user->span());
    }
    return model_rc4_file_key(params, document, prepared->span());
  }
  // ISO 32000-2 Algorithm 2.A.
  if (matches(aes_hash(params, prepared->span(), params.o, 32, true), params.o)) {
    // The validation salt at 32 proved the password; the key salt at 40 now gives a different
    // hash, the intermediate key that unwraps /OE. The hash stored in /O is thus not itself the
    // key.
    const base::SecureBytes key = aes_hash(params, prepared->span(), params.o, 40, true);
    base::SecureBytes file_key = unwrap_file_key(key, params.oe);
    if (file_key.empty()) return fail(ModelDecryptErrorKind::BadLength);
    return file_key;
  }
  if (!matches(aes_hash(params, prepared->span(), params.u, 32, false), params.u)) {
    return fail(ModelDecryptErrorKind::PasswordMismatch);
  }
  const base::SecureBytes key = aes_hash(params, prepared->span(), params.u, 40, false);
  // The user password opens /UE in the same way, with the key salt of /U and without the user key
  // in the hash.
  base::SecureBytes file_key = unwrap_file_key(key, params.ue);
  if (file_key.empty()) return fail(ModelDecryptErrorKind::BadLength);
  if (!model_check_perms(params, file_key.span())) return fail(ModelDecryptErrorKind::PasswordMismatch);
  return file_key;
}

std::expected<void, ModelDecryptError> model_check_perms(const ModelEncryptParams& params,
                                                         std::span<const std::uint8_t> file_key) {
  std::array<std::uint8_t, 16> block{};
  // The sizes are tested first, so an entry or key of the wrong length is never decrypted and ends
  // as a mismatch.
  const bool decrypted = params.perms.size() == 16 && file_key.size() == 32 &&
                         crypto::aes256_ecb_decrypt_block(file_key, params.perms, block.data());
  const auto p = static_cast<std::uint32_t>(params.p);
  // Under the right file key, bytes 9 to 11 read "adb" and byte 8 is T or F to match the metadata
  // setting; a wrong key gives bytes that fail here.
  const bool ok = decrypted && block[9] == 'a' && block[10] == 'd' && block[11] == 'b' &&
                  block[0] == static_cast<std::uint8_t>(p) &&
                  block[1] == static_cast<std::uint8_t>(p >> 8) &&
                  block[2] == static_cast<std::uint8_t>(p >> 16) &&
                  block[8] == (params.encrypt_metadata ? 'T' : 'F');
  // The block can be cleared only now, after the comparisons have read it.
  base::secure_zero(block.data(), block.size());
  if (!ok) return fail(ModelDecryptErrorKind::PasswordMismatch);
  return {};
}

}  // namespace brenvik
