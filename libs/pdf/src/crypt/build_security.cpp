#include "pdf/apply_security.hpp"

#include "pdf/crypt.hpp"
#include "pdf/security_handler.hpp"

#include <cstring>

namespace varnosta::pdf {
namespace {

struct KindTable {
  std::int64_t v;
  std::int64_t r;
  std::int64_t length;
};

KindTable table_of(SecurityKind kind) {
  switch (kind) {
    case SecurityKind::Rc4Key40:
      return {1, 2, 40};
    case SecurityKind::Rc4Key128:
      return {2, 3, 128};
    case SecurityKind::Aes128:
      return {4, 4, 128};
    case SecurityKind::Aes256:
      return {5, 6, 256};
  }
  return {5, 6, 256};
}

std::string as_string(const base::SecureBytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

CosObject hex_string(std::string bytes) { return CosObject::string(std::move(bytes), true); }

constexpr std::uint8_t zero_iv[16] = {};

// AES-256-CBC of 32 bytes under a key, zero initialisation vector, no padding.
std::string wrap_key(const base::SecureBytes& wrapping_key, const base::SecureBytes& file_key) {
  base::SecureBytes out(file_key.size());
  aes_cbc(true, wrapping_key.span(), zero_iv, file_key.span(), out.span());
  return as_string(out);
}

}  // namespace

std::int32_t requested_p(const EncryptionRequest& request) {
  const std::uint32_t fixed = request.kind == SecurityKind::Rc4Key40 ? 0xFFFFFFC0u : 0xFFFFF0C0u;
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(request.permissions) & 0xF3Cu) |
                                   fixed);
}

BuiltSecurity build_security(const EncryptionRequest& request,
                             std::span<const std::uint8_t> file_id) {
  const KindTable table = table_of(request.kind);
  const bool legacy = request.kind != SecurityKind::Aes256;
  const bool encrypt_metadata =
      (request.kind == SecurityKind::Rc4Key40 || request.kind == SecurityKind::Rc4Key128)
          ? true
          : request.encrypt_metadata;
  const std::int32_t p = requested_p(request);

  const base::SecureBytes user = prepare_password(request.kind, request.user_password.span());
  // An empty permissions password would open the document with full access
  // to anyone; the open password takes its place.
  const base::SecureBytes owner =
      request.owner_password.empty()
          ? user
          : prepare_password(request.kind, request.owner_password.span());

  StandardSecurityParams params;
  params.filter = "Standard";
  params.v = table.v;
  params.r = table.r;
  params.length = table.length;
  params.p = p;
  params.encrypt_metadata = encrypt_metadata;
  base::SecureBytes file_key;
  std::optional<base::SecureBytes> user_password;

  if (legacy) {
    const base::SecureBytes o = compute_o_value(owner.span(), user.span(), table.r, table.length);
    file_key = compute_file_key(user.span(), o.span(), p, file_id, table.r, table.length,
                                encrypt_metadata);
    const base::SecureBytes u = compute_u_value(file_key.span(), table.r, file_id);
    params.o = as_string(o);
    params.u = as_string(u);
    user_password = user;
  } else {
    file_key = derive_bytes(request.seed, "file key", 32);
    const base::SecureBytes salts = derive_bytes(request.seed, "salts", 32);
    const ByteSpan user_validation = salts.span().subspan(0, 8);
    const ByteSpan user_key_salt = salts.span().subspan(8, 8);
    const ByteSpan owner_validation = salts.span().subspan(16, 8);
    const ByteSpan owner_key_salt = salts.span().subspan(24, 8);

    base::SecureBytes u = password_hash(6, user.span(), user_validation, {});
    u.append(user_validation);
    u.append(user_key_salt);
    const base::SecureBytes ue_key = password_hash(6, user.span(), user_key_salt, {});

    base::SecureBytes o = password_hash(6, owner.span(), owner_validation, u.span());
    o.append(owner_validation);
    o.append(owner_key_salt);
    const base::SecureBytes oe_key = password_hash(6, owner.span(), owner_key_salt, u.span());

    base::SecureBytes perms(16);
    for (int i = 0; i < 4; ++i)
      perms[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(p) >> (8 * i));
    for (int i = 4; i < 8; ++i) perms[i] = 0xFF;
    perms[8] = encrypt_metadata ? 'T' : 'F';
    perms[9] = 'a';
    perms[10] = 'd';
    perms[11] = 'b';
    const base::SecureBytes tail = derive_bytes(request.seed, "perms", 4);
    std::memcpy(perms.data() + 12, tail.data(), 4);
    base::SecureBytes perms_encrypted(16);
    aes_cbc(true, file_key.span(), zero_iv, perms.span(), perms_encrypted.span());

    params.o = as_string(o);
    params.u = as_string(u);
    params.oe = wrap_key(oe_key, file_key);
    params.ue = wrap_key(ue_key, file_key);
    params.perms = as_string(perms_encrypted);
  }

  const char* cfm = nullptr;
  std::int64_t cf_length = 0;
  if (request.kind == SecurityKind::Aes128) {
    cfm = "AESV2";
    cf_length = 16;
    params.crypt_filters = {{"StdCF", CryptMethod::Aes128}};
  } else if (request.kind == SecurityKind::Aes256) {
    cfm = "AESV3";
    cf_length = 32;
    params.crypt_filters = {{"StdCF", CryptMethod::Aes256}};
  }
  if (cfm != nullptr) {
    params.stream_filter = "StdCF";
    params.string_filter = "StdCF";
  }

  BuiltSecurity built;
  CosDictionary& d = built.encrypt;
  dict_set(d, "Filter", CosObject::name("Standard"));
  dict_set(d, "V", CosObject::integer(table.v));
  dict_set(d, "R", CosObject::integer(table.r));
  dict_set(d, "Length", CosObject::integer(table.length));
  dict_set(d, "O", hex_string(params.o));
  dict_set(d, "U", hex_string(params.u));
  dict_set(d, "P", CosObject::integer(p));
  if (cfm != nullptr) {
    CosDictionary std_cf;
    dict_set(std_cf, "Type", CosObject::name("CryptFilter"));
    dict_set(std_cf, "CFM", CosObject::name(cfm));
    dict_set(std_cf, "Length", CosObject::integer(cf_length));
    dict_set(std_cf, "AuthEvent", CosObject::name("DocOpen"));
    CosDictionary cf;
    dict_set(cf, "StdCF", CosObject::dictionary(std::move(std_cf)));
    dict_set(d, "CF", CosObject::dictionary(std::move(cf)));
    dict_set(d, "StmF", CosObject::name("StdCF"));
    dict_set(d, "StrF", CosObject::name("StdCF"));
    if (!encrypt_metadata) dict_set(d, "EncryptMetadata", CosObject::boolean(false));
  }
  if (!legacy) {
    dict_set(d, "OE", hex_string(params.oe));
    dict_set(d, "UE", hex_string(params.ue));
    dict_set(d, "Perms", hex_string(params.perms));
  }

  built.handler = std::make_shared<const SecurityHandler>(make_security_handler(
      std::move(params), std::move(file_key), std::move(user_password), false));
  return built;
}

}  // namespace varnosta::pdf
