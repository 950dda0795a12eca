/*
 * Opens password-protected PDF documents and decrypts their strings and streams. Setup reads the
 * encryption dictionary, tries the password in several encodings as user and owner password, and
 * keeps the resulting file key in a handler along with the method for each kind of data. Revisions
 * up to 4 derive the key with MD5 and check it by RC4, while later ones unwrap a stored key with
 * AES-256. Afterwards each object is decrypted through that handler, which callers get as a
 * shared, constant object.
 */
#include "tovrin-syntax/security_handler.hpp"

#include "base/utf8.hpp"
#include "pdf/crypt.hpp"
#include "pdf/sasl_prep.hpp"
#include "tovrin-syntax/aes.hpp"
#include "tovrin-syntax/md5.hpp"
#include "tovrin-syntax/rc4.hpp"
#include "tovrin-syntax/sha256.hpp"
#include "tovrin-syntax/sha512.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <cstring>

namespace tovrin::syntax {
namespace {

using Error = SyntaxDecryptionError;

// id is only a view: the string it points into has to outlive this struct.
struct EncryptParams {
  std::uint8_t v = 0;
  std::uint8_t r = 0;
  std::size_t key_bytes = 0;
  bool encrypt_metadata = true;
  SyntaxString o;
  SyntaxString u;
  std::int64_t p = 0;
  ByteView id;
};

void append(std::vector<std::uint8_t>& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Hashes the padded password, /O, the permissions, the document ID and, if metadata stays
// unencrypted, four 0xFF bytes, in this order. key_bytes must not exceed the 16 bytes of an MD5
// digest, which syntax_setup_security makes sure of before it gets here.
base::SecureBytes compute_file_key(const EncryptParams& e, ByteView candidate) {
  const base::SecureBytes padded = varnosta::pdf::pad_password(candidate);
  Md5 md5;
  md5.update(padded.span());
  md5.update(e.o.bytes.bytes());
  // The permissions enter as 32 bits, low byte first, whatever the sign in the file: -4 becomes FC
  // FF FF FF.
  const auto p = static_cast<std::uint32_t>(e.p);
  const std::uint8_t p_bytes[4] = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                                   static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
  md5.update(ByteView(p_bytes, 4));
  md5.update(e.id);
  if (e.r >= 4 && !e.encrypt_metadata) {
    const std::uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    md5.update(ByteView(ff, 4));
  }
  Md5Digest hash = md5.finish();
  if (e.r >= 3) {
    // Only the first key_bytes of a digest go into the next one, so a shorter key changes all
    // fifty rounds and not just the final cut.
    for (int k = 0; k < 50; ++k) hash = md5_digest(ByteView(hash.data(), e.key_bytes));
  }
  base::SecureBytes key(ByteView(hash.data(), e.key_bytes));
  base::secure_zero(hash.data(), hash.size());
  return key;
}

// Whether the candidate is the user password of a revision 2 to 4 file.
std::expected<void, Error> check_user_password(const EncryptParams& e, const base::SecureBytes& key) {
  const ByteView u = e.u.bytes.bytes();
  const auto& padding = varnosta::pdf::password_padding;
  // Revision 2 stores the padding string encrypted under the file key, so encrypting it again must
  // give all 32 bytes of /U.
  if (e.r == 2) {
    std::vector<std::uint8_t> out(padding.begin(), padding.end());
    Rc4State st = rc4_key_schedule(key.span());
    rc4_apply(st, out);
    if (u.size() == 32 && std::equal(out.begin(), out.end(), u.begin())) return {};
    return std::unexpected(Error::PasswordProtected);
  }
  if (e.r == 3 || e.r == 4) {
    Md5 md5;
    md5.update(ByteView(padding.data(), padding.size()));
    md5.update(e.id);
    Md5Digest hash = md5.finish();
    std::vector<std::uint8_t> data(hash.begin(), hash.end());
    base::SecureBytes round_key(key.size());
    // Twenty RC4 passes, each with every key byte XORed with the pass number. Pass 0 uses the key
    // itself.
    for (int pass = 0; pass < 20; ++pass) {
      for (std::size_t k = 0; k < key.size(); ++k) round_key[k] = static_cast<std::uint8_t>(key[k] ^ pass);
      Rc4State st = rc4_key_schedule(round_key.span());
      rc4_apply(st, data);
    }
    // Only the first 16 bytes of /U carry the check value, and what follows them is not compared.
    if (u.size() >= 16 && std::equal(data.begin(), data.begin() + 16, u.begin())) return {};
    return std::unexpected(Error::PasswordProtected);
  }
  // Reached for revisions such as 0 or 1. No password could help there, so the error differs from
  // a wrong password.
  return std::unexpected(Error::InvalidEncryption);
}

// The candidate as the user password, then as the owner password: /O
// decrypted under the owner key holds the padded user password.
std::expected<base::SecureBytes, Error> legacy_key(const EncryptParams& e, ByteView password) {
  std::expected<base::SecureBytes, Error> result = std::unexpected(Error::PasswordProtected);
  for (const base::SecureBytes& candidate : legacy_password_candidates(password)) {
    base::SecureBytes key = compute_file_key(e, candidate.span());
    auto check = check_user_password(e, key);
    if (check) return key;
    result = std::unexpected(check.error());
    // An error other than a wrong password lies in the file, so the owner attempt is skipped for
    // this candidate.
    if (check.error() != Error::PasswordProtected) continue;
    const base::SecureBytes user = varnosta::pdf::decrypt_o_value(
        candidate.span(), e.o.bytes.bytes(), e.r, static_cast<std::int64_t>(e.key_bytes) * 8);
    // What comes out of /O is a user password, so it goes through the same derivation and check.
    // If the candidate wasn't the owner password, this yields noise and the check fails.
    base::SecureBytes owner_key = compute_file_key(e, user.span());
    if (check_user_password(e, owner_key)) return owner_key;
  }
  return result;
}

std::expected<base::SecureBytes, Error> check_aes256_password(const EncryptParams& e,
                                                              const SyntaxDict& encrypt,
                                                              ByteView p) {
  const ByteView o = e.o.bytes.bytes();
  const ByteView u = e.u.bytes.bytes();
  // Both strings hold a 32-byte hash, an 8-byte salt for checking and an 8-byte salt for the key.
  // Longer strings pass, and only the first 48 bytes are used.
  if (o.size() < 48 || u.size() < 48) return std::unexpected(Error::InvalidEncryption);
  const ByteView u48 = u.first(48);
  // Unwraps the file key from /OE or /UE. The wrapped key is exactly two AES blocks under a zero
  // IV and has no padding, so none is removed: a key that happened to end in a byte 1 would
  // otherwise be cut short.
  auto decrypt_key = [&](std::string_view entry, const std::array<std::uint8_t, 32>& kek)
      -> std::expected<base::SecureBytes, Error> {
    auto wrapped = syntax_dict_get_typed<SyntaxString>(encrypt, entry);
    if (!wrapped || wrapped->bytes.size() != 32) return std::unexpected(Error::InvalidEncryption);
    const std::uint8_t zero_iv[16] = {};
    auto plain = aes256_cbc_decrypt(ByteView(kek), ByteView(zero_iv, 16), wrapped->bytes.bytes(), false);
    if (!plain) return std::unexpected(Error::InvalidEncryption);
    base::SecureBytes key(*plain);
    base::secure_zero(plain->data(), plain->size());
    return key;
  };
  // The owner hash also covers the 48 bytes of /U, which ties it to the user entry. The user hash
  // below takes no extra data.
  const auto owner = revision6_hash(p, o.subspan(32, 8), u48, e.r);
  if (std::equal(owner.begin(), owner.end(), o.begin())) {
    // The same password is hashed again with the second salt, and that result is the key that
    // unwraps the file key.
    return decrypt_key("OE", revision6_hash(p, o.subspan(40, 8), u48, e.r));
  }
  const auto user = revision6_hash(p, u.subspan(32, 8), {}, e.r);
  if (std::equal(user.begin(), user.end(), u.begin())) {
    return decrypt_key("UE", revision6_hash(p, u.subspan(40, 8), {}, e.r));
  }
  return std::unexpected(Error::PasswordProtected);
}

std::expected<base::SecureBytes, Error> aes256_key(const EncryptParams& e, const SyntaxDict& encrypt,
                                                   ByteView password) {
  std::expected<base::SecureBytes, Error> result = std::unexpected(Error::PasswordProtected);
  for (const base::SecureBytes& candidate : aes256_password_candidates(password)) {
    // The first candidate that fits wins. If none does, the error of the last one is reported.
    result = check_aes256_password(e, encrypt, candidate.span());
    if (result) return result;
  }
  return result;
}

// Each entry of CF whose value is a dictionary with a CFM the handler
// knows: its name, dictionary and method. `each` answers false to stop.
template <typename Each>
bool for_each_crypt_filter(const SyntaxDict& cf, Each&& each) {
  for (const SyntaxName& name : syntax_dict_keys(cf)) {
    auto filter = syntax_dict_get_typed<SyntaxDict>(cf, name.text());
    if (!filter) continue;
    auto cfm = syntax_dict_get_typed<SyntaxName>(*filter, "CFM");
    if (!cfm) continue;
    auto method = crypt_method_from_name(cfm->text());
    if (!method) continue;
    // False comes back only when the callback stopped the walk. Entries skipped above don't count
    // against the result.
    if (!each(name, *filter, *method)) return false;
  }
  return true;
}

std::unordered_map<std::string, SyntaxCryptMethod> read_crypt_filters(const SyntaxDict& encrypt) {
  std::unordered_map<std::string, SyntaxCryptMethod> table;
  auto cf = syntax_dict_get_typed<SyntaxDict>(encrypt, "CF");
  if (!cf) return table;
  for_each_crypt_filter(*cf, [&](const SyntaxName& name, const SyntaxDict&, SyntaxCryptMethod method) {
    table[std::string(name.text())] = method;
    return true;
  });
  // Identity is a reserved name for data left as it is. Dropping a definition of it from the file
  // makes lookups miss, and a miss means no decryption.
  table.erase("Identity");
  return table;
}

SyntaxCryptMethod method_named_by(const SyntaxDict& encrypt, std::string_view key,
                                  const std::unordered_map<std::string, SyntaxCryptMethod>& table) {
  auto name = syntax_dict_get_typed<SyntaxName>(encrypt, key);
  // A missing entry and a name that CF doesn't define both mean that this kind of data is not
  // encrypted.
  if (!name) return SyntaxCryptMethod::None;
  auto it = table.find(std::string(name->text()));
  return it == table.end() ? SyntaxCryptMethod::None : it->second;
}

// Gives the name as written, whether or not CF defines it.
std::optional<std::string> crypt_filter_named_by(const SyntaxDict& encrypt, std::string_view key) {
  auto name = syntax_dict_get_typed<SyntaxName>(encrypt, key);
  if (!name) return std::nullopt;
  return std::string(name->text());
}

// A document whose crypt filters all serve embedded files, opened without
// a password: nothing of it is decrypted.
bool embedded_files_only(const EncryptParams& e, const SyntaxDict& encrypt) {
  // Crypt filters come with V 4, so a lower version can't limit encryption to embedded files.
  if (e.v < 4) return false;
  auto cf = syntax_dict_get_typed<SyntaxDict>(encrypt, "CF");
  if (!cf) return false;
  std::vector<std::string> efopen;
  const bool all = for_each_crypt_filter(
      *cf, [&](const SyntaxName& name, const SyntaxDict& filter, SyntaxCryptMethod method) {
        // A filter that doesn't encrypt neither supports nor spoils the finding.
        if (method == SyntaxCryptMethod::None) return true;
        auto event = syntax_dict_get_typed<SyntaxName>(filter, "AuthEvent");
        if (!event || event->text() != "EFOpen") return false;
        efopen.emplace_back(name.text());
        return true;
      });
  if (!all || efopen.empty()) return false;
  // If streams or strings in general use one of these filters, the document itself is encrypted
  // and has to be opened with a password.
  for (std::string_view key : {"StmF", "StrF"}) {
    auto named = crypt_filter_named_by(encrypt, key);
    if (named && std::find(efopen.begin(), efopen.end(), *named) != efopen.end()) return false;
  }
  return true;
}

// Adds the file key, the low three bytes of the object number and the low two of the generation,
// low byte first. Object 0x012345 of generation 1 adds 45 23 01 01 00.
void object_key_input(Md5& md5, const base::SecureBytes& key, std::uint32_t number,
                      std::int32_t generation) {
  md5.update(key.span());
  const auto g = static_cast<std::uint32_t>(generation);
  const std::uint8_t id[5] = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                              static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(g),
                              static_cast<std::uint8_t>(g >> 8)};
  md5.update(ByteView(id, 5));
}

std::optional<std::vector<std::uint8_t>> decrypt_with(const SyntaxSecurityHandler& h, SyntaxCryptMethod method,
                                                      std::uint32_t number, std::int32_t generation,
                                                      ByteView data) {
  const std::size_t n = h.file_key.size();
  // The object key is five bytes longer than the file key but at most 16: a 5-byte file key gives
  // 10, a 16-byte one gives 16.
  const std::size_t object_key_bytes = std::min<std::size_t>(n + 5, 16);
  switch (method) {
    case SyntaxCryptMethod::None:
      return std::vector<std::uint8_t>(data.begin(), data.end());
    case SyntaxCryptMethod::Rc4: {
      Md5 md5;
      object_key_input(md5, h.file_key, number, generation);
      Md5Digest key = md5.finish();
      Rc4State st = rc4_key_schedule(ByteView(key.data(), object_key_bytes));
      base::secure_zero(key.data(), key.size());
      std::vector<std::uint8_t> out(data.begin(), data.end());
      rc4_apply(st, out);
      return out;
    }
    case SyntaxCryptMethod::Aes128:
    case SyntaxCryptMethod::Aes256: {
      std::optional<AesKeySchedule> schedule;
      if (method == SyntaxCryptMethod::Aes128) {
        // AES-128 needs the full 16 bytes, so a file key below 11 bytes can't be used here.
        if (object_key_bytes != 16) return std::nullopt;
        Md5 md5;
        object_key_input(md5, h.file_key, number, generation);
        // AES object keys get these four extra bytes, so they differ from the RC4 key of the same
        // object.
        md5.update(as_bytes("sAlT"));
        Md5Digest key = md5.finish();
        schedule = aes128_expand_key(ByteView(key.data(), 16));
        base::secure_zero(key.data(), key.size());
      } else {
        // AES-256 uses the file key directly, and object number and generation play no part.
        schedule = aes256_expand_key(h.file_key.span());
      }
      // The first 16 bytes of the data are the IV. Data of exactly that length decrypts to
      // nothing, shorter data is an error.
      if (!schedule || data.size() < 16) return std::nullopt;
      return aes_cbc_decrypt(*schedule, data.data(), data.subspan(16), true);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view syntax_decryption_error_name(SyntaxDecryptionError error) {
  switch (error) {
    case Error::MissingIDEntry: return "MissingIDEntry";
    case Error::PasswordProtected: return "PasswordProtected";
    case Error::InvalidEncryption: return "InvalidEncryption";
    case Error::UnsupportedAlgorithm: return "UnsupportedAlgorithm";
  }
  return "InvalidEncryption";
}

std::optional<SyntaxCryptMethod> crypt_method_from_name(std::string_view name) {
  if (name == "V2") return SyntaxCryptMethod::Rc4;
  if (name == "AESV2") return SyntaxCryptMethod::Aes128;
  if (name == "AESV3") return SyntaxCryptMethod::Aes256;
  if (name == "None" || name == "Identity") return SyntaxCryptMethod::None;
  return std::nullopt;
}

// Callers share one handler, which is built on the first call.
std::shared_ptr<const SyntaxSecurityHandler> SyntaxSecurityHandler::none() {
  static const auto handler = std::make_shared<const SyntaxSecurityHandler>();
  return handler;
}

// The bytes as given come first. If they are UTF-8 with characters outside ASCII, a PDFDocEncoding
// form follows: C3 A9 becomes the single byte E9. Pure ASCII is the same in both, so it isn't
// tried twice.
std::vector<base::SecureBytes> legacy_password_candidates(ByteView password) {
  std::vector<base::SecureBytes> out;
  out.emplace_back(password);
  const bool high = std::any_of(password.begin(), password.end(), [](std::uint8_t c) { return c >= 0x80; });
  if (high && base::is_valid_utf8(as_text(password))) {
    varnosta::pdf::PdfDocPassword doc = varnosta::pdf::pdfdoc_password(password);
    // A password with a character the encoding lacks could not have been typed that way, so no
    // second form is tried.
    if (!doc.has_unmapped) out.push_back(std::move(doc.bytes));
  }
  return out;
}

// The SASLprep form goes first and the plain bytes second, both cut to 127 bytes. The prepared
// form is left out when it equals the plain one, and because the plain one is added in every case,
// the list is never empty.
std::vector<base::SecureBytes> aes256_password_candidates(ByteView password) {
  constexpr std::size_t max_bytes = 127;
  base::SecureBytes cut(password.first(std::min(password.size(), max_bytes)));
  std::vector<base::SecureBytes> out;
  if (base::is_valid_utf8(as_text(password))) {
    if (auto prepared = varnosta::pdf::sasl_prep(password)) {
      if (prepared->size() > max_bytes) prepared->resize(max_bytes);
      if (!(*prepared == cut)) out.push_back(std::move(*prepared));
    }
  }
  out.push_back(std::move(cut));
  return out;
}

// A single SHA-256 for revision 5, and from revision 6 on a long chain of AES and SHA-2 rounds on
// top of it.
std::array<std::uint8_t, 32> revision6_hash(ByteView password, ByteView salt, ByteView extra,
                                            std::uint8_t revision) {
  std::vector<std::uint8_t> k;
  {
    Sha256 sha;
    sha.update(password);
    sha.update(salt);
    sha.update(extra);
    const Sha256Digest d = sha.finish();
    k.assign(d.begin(), d.end());
  }
  if (revision >= 6) {
    std::vector<std::uint8_t> k1;
    for (int round = 1;; ++round) {
      k1.clear();
      // 64 repetitions make the length a multiple of 16 whatever the password's length, so the
      // encryption below, which adds no padding, drops nothing.
      for (int rep = 0; rep < 64; ++rep) {
        append(k1, password);
        append(k1, k);
        append(k1, extra);
      }
      // The first 16 bytes of k are the key and the next 16 the IV. k never has fewer than 32
      // bytes, so the expansion can't fail.
      auto key = aes128_expand_key(ByteView(k.data(), 16));
      const std::vector<std::uint8_t> e = aes_cbc_encrypt(*key, k.data() + 16, k1);
      unsigned sum = 0;
      // The first 16 bytes, read as one big number, select the hash by their remainder modulo 3.
      // As 256 leaves 1 when divided by 3, the sum of the bytes has the same remainder.
      for (int b = 0; b < 16; ++b) sum += e[b];
      // k may be wiped only now, since the encryption above still used it as key, IV and data.
      base::secure_zero(k.data(), k.size());
      switch (sum % 3) {
        case 0: {
          const Sha256Digest d = sha256_digest(e);
          k.assign(d.begin(), d.end());
          break;
        }
        case 1:
          k = sha512_family_digest(e, Sha512Variant::Sha384);
          break;
        default:
          k = sha512_family_digest(e, Sha512Variant::Sha512);
      }
      // At least 64 rounds run. After that the last byte decides against a rising bound: 32 in
      // round 64, 40 in round 72.
      if (round >= 64 && e.back() <= static_cast<unsigned>(round - 32)) break;
    }
    base::secure_zero(k1.data(), k1.size());
  }
  // After a SHA-384 or SHA-512 round k holds 48 or 64 bytes, of which the first 32 are the result.
  std::array<std::uint8_t, 32> out{};
  std::copy_n(k.begin(), 32, out.begin());
  base::secure_zero(k.data(), k.size());
  return out;
}

std::expected<std::shared_ptr<const SyntaxSecurityHandler>, SyntaxDecryptionError>
syntax_setup_security(const SyntaxDict& trailer, ByteView password) {
  auto encrypt = syntax_dict_get_typed<SyntaxDict>(trailer, "Encrypt");
  if (!encrypt) return SyntaxSecurityHandler::none();
  EncryptParams e;
  std::optional<SyntaxString> id_string;
  if (auto ids = syntax_dict_get_typed<SyntaxArray>(trailer, "ID")) {
    SyntaxArrayIter iter(*ids);
    // Only the first string of the ID array enters the key. Without one, e.id stays empty and the
    // derivation goes on.
    id_string = syntax_array_next_typed<SyntaxString>(iter);
  }
  if (id_string) e.id = id_string->bytes.bytes();
  auto filter = syntax_dict_get_typed<SyntaxName>(*encrypt, "Filter");
  if (!filter) return std::unexpected(Error::InvalidEncryption);
  if (filter->text() != "Standard") return std::unexpected(Error::UnsupportedAlgorithm);
  auto v = syntax_dict_get_typed<std::uint8_t>(*encrypt, "V");
  if (!v) return std::unexpected(Error::InvalidEncryption);
  e.v = *v;
  e.encrypt_metadata = syntax_dict_get_typed<bool>(*encrypt, "EncryptMetadata").value_or(true);
  auto r = syntax_dict_get_typed<std::uint8_t>(*encrypt, "R");
  if (!r) return std::unexpected(Error::InvalidEncryption);
  e.r = *r;
  std::uint32_t bits = 0;
  switch (e.v) {
    case 1: bits = 40; break;
    case 2: bits = syntax_dict_get_typed<std::uint16_t>(*encrypt, "Length").value_or(40); break;
    case 4: bits = syntax_dict_get_typed<std::uint16_t>(*encrypt, "Length").value_or(128); break;
    case 5: bits = 256; break;
    default: return std::unexpected(Error::UnsupportedAlgorithm);
  }
  // Bits that don't fill a byte are dropped, so a Length below 8 leaves no key and is refused.
  e.key_bytes = bits / 8;
  if (e.key_bytes == 0) return std::unexpected(Error::InvalidEncryption);
  // 135 bits still round down to 16 bytes, the size of an MD5 digest. This also refuses V 5
  // combined with a revision of 4 or less.
  if (e.r <= 4 && bits > 135) return std::unexpected(Error::InvalidEncryption);
  auto o = syntax_dict_get_typed<SyntaxString>(*encrypt, "O");
  auto u = syntax_dict_get_typed<SyntaxString>(*encrypt, "U");
  auto p = syntax_dict_get_typed<std::int64_t>(*encrypt, "P");
  if (!o || !u || !p) return std::unexpected(Error::InvalidEncryption);
  e.o = std::move(*o);
  e.u = std::move(*u);
  e.p = *p;
  auto key = e.r <= 4 ? legacy_key(e, password) : aes256_key(e, *encrypt, password);
  if (!key) {
    // This way out is open only to an empty password. A wrong password that was actually given is
    // still reported.
    if (key.error() == Error::PasswordProtected && password.empty() && embedded_files_only(e, *encrypt)) {
      return SyntaxSecurityHandler::none();
    }
    return std::unexpected(key.error());
  }
  auto handler = std::make_shared<SyntaxSecurityHandler>();
  handler->file_key = std::move(*key);
  // Done after the password check, which needs the key at its stated length. A 5-byte key would
  // give 10-byte object keys, and the AES-128 branch of decrypt_with would refuse them.
  if (e.v == 4 && handler->file_key.size() < 16) handler->file_key.resize(16);
  if (e.v <= 2) {
    handler->kind = SyntaxSecurityHandler::Kind::WholeDocumentRc4;
  } else {
    handler->kind = SyntaxSecurityHandler::Kind::CryptFilters;
    // The table has to be read first, because the two lookups below search it.
    handler->filters = read_crypt_filters(*encrypt);
    handler->stream_method = method_named_by(*encrypt, "StmF", handler->filters);
    handler->string_method = method_named_by(*encrypt, "StrF", handler->filters);
  }
  return std::shared_ptr<const SyntaxSecurityHandler>(std::move(handler));
}

// An empty optional means that decryption failed, while data that isn't encrypted comes back as a
// plain copy. The target matters only with crypt filters, as older documents use RC4 for
// everything.
std::optional<std::vector<std::uint8_t>> decrypt_object_bytes(const SyntaxSecurityHandler& handler,
                                                              std::uint32_t number,
                                                              std::int32_t generation, ByteView data,
                                                              const SyntaxDecryptTarget& target) {
  switch (handler.kind) {
    case SyntaxSecurityHandler::Kind::None:
      return std::vector<std::uint8_t>(data.begin(), data.end());
    case SyntaxSecurityHandler::Kind::WholeDocumentRc4:
      return decrypt_with(handler, SyntaxCryptMethod::Rc4, number, generation, data);
    case SyntaxSecurityHandler::Kind::CryptFilters:
      break;
  }
  SyntaxCryptMethod method = SyntaxCryptMethod::None;
  switch (target.kind) {
    case SyntaxDecryptTarget::Kind::String:
      method = handler.string_method;
      break;
    case SyntaxDecryptTarget::Kind::Stream:
      method = handler.stream_method;
      break;
    case SyntaxDecryptTarget::Kind::NamedStream: {
      auto it = handler.filters.find(target.filter);
      // A stream that names an undefined filter, or Identity, is passed through unchanged.
      if (it == handler.filters.end()) return std::vector<std::uint8_t>(data.begin(), data.end());
      method = it->second;
      break;
    }
  }
  return decrypt_with(handler, method, number, generation, data);
}

}  // namespace tovrin::syntax
