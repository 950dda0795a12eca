#include "brenvik/model_document.hpp"
#include "brenvik/model_security.hpp"

namespace brenvik {

namespace {

std::unexpected<ModelError> decrypt_error(ModelDecryptErrorKind kind) {
  return std::unexpected(ModelError::decrypt(kind));
}

// The bytes of a String entry, taken as it stands (a Reference is not
// followed); nothing for another kind or a missing entry.
const std::string* string_entry(const ModelDictionary& d, std::string_view key) {
  const ModelObject* value = d.get(key);
  const ModelString* s = value ? value->as_string() : nullptr;
  return s ? &s->bytes : nullptr;
}

ModelBytes bytes_of(const std::string& s) { return ModelBytes(s.begin(), s.end()); }

// /O or /U: 32 bytes up to revision 4, at least 48 (cut to 48) from 5 on.
std::expected<ModelBytes, ModelError> owner_or_user(const ModelDictionary& d, std::string_view key,
                                                    std::int64_t revision,
                                                    ModelDecryptErrorKind missing) {
  const ModelObject* value = d.get(key);
  if (!value) return decrypt_error(missing);
  const ModelString* s = value->as_string();
  if (!s) return decrypt_error(ModelDecryptErrorKind::WrongEntryKind);
  if (revision <= 4) {
    if (s->bytes.size() != 32) return decrypt_error(ModelDecryptErrorKind::BadEntryLength);
    return bytes_of(s->bytes);
  }
  if (s->bytes.size() < 48) return decrypt_error(ModelDecryptErrorKind::BadEntryLength);
  return ModelBytes(s->bytes.begin(), s->bytes.begin() + 48);
}

// /OE, /UE, /Perms: empty when absent or not a String; of the given length
// from revision 5 on.
std::expected<ModelBytes, ModelError> optional_key_entry(const ModelDictionary& d,
                                                         std::string_view key,
                                                         std::int64_t revision, std::size_t size) {
  const std::string* s = string_entry(d, key);
  ModelBytes bytes = s ? bytes_of(*s) : ModelBytes{};
  if (revision >= 5 && bytes.size() != size) return decrypt_error(ModelDecryptErrorKind::BadLength);
  return bytes;
}

std::expected<std::int64_t, ModelError> required_integer(const ModelDictionary& d,
                                                         std::string_view key,
                                                         ModelDecryptErrorKind missing) {
  const ModelObject* value = d.get(key);
  if (!value) return decrypt_error(missing);
  const std::int64_t* v = value->as_integer();
  if (!v) return decrypt_error(ModelDecryptErrorKind::WrongEntryKind);
  return *v;
}

}  // namespace

std::expected<const ModelDictionary*, ModelError> model_encrypt_dictionary(
    const ModelDocument& document) {
  auto encrypt = model_dict_get(document.trailer, "Encrypt");
  if (!encrypt) return std::unexpected(std::move(encrypt.error()));
  const ObjectId* id = (*encrypt)->as_reference();
  if (!id) return std::unexpected(model_wrong_kind("Reference", **encrypt));
  return model_get_dictionary(document.objects, *id);
}

bool model_is_encrypted(const ModelDocument& document) {
  return model_encrypt_dictionary(document).has_value();
}

std::expected<ModelEncryptParams, ModelError> model_read_encryption(const ModelDocument& document) {
  auto found = model_encrypt_dictionary(document);
  if (!found) return decrypt_error(ModelDecryptErrorKind::EncryptDictionaryMissing);
  const ModelDictionary& d = **found;
  ModelEncryptParams params;

  if (const ModelObject* metadata = d.get("EncryptMetadata")) {
    const bool* flag = metadata->as_boolean();
    if (!flag) return decrypt_error(ModelDecryptErrorKind::WrongEntryKind);
    params.encrypt_metadata = *flag;
  }

  std::optional<std::int64_t> length;
  if (const ModelObject* value = d.get("Length")) {
    const std::int64_t* v = value->as_integer();
    if (!v) return std::unexpected(model_wrong_kind("Integer", *value));
    if (*v < 0) return std::unexpected(ModelError::simple(ModelErrorKind::IntegerConversionFailed));
    length = *v;
  }

  auto v = required_integer(d, "V", ModelDecryptErrorKind::VersionMissing);
  if (!v) return std::unexpected(std::move(v.error()));
  params.v = *v;
  const auto bad_key = [] { return decrypt_error(ModelDecryptErrorKind::BadKeyLength); };
  switch (params.v) {
    case 0:
    case 3: return decrypt_error(ModelDecryptErrorKind::UnsupportedVersion);
    case 1:
      if (length && *length != 40) return bad_key();
      if (length) params.key_length = 40;
      break;
    case 2:
      if (length && (*length < 40 || *length > 128 || *length % 8 != 0)) return bad_key();
      if (length) params.key_length = static_cast<std::uint64_t>(*length);
      break;
    case 4:
      if (length && *length != 128) return bad_key();
      params.key_length = 128;
      break;
    case 5:
      if (length && *length != 256) return bad_key();
      params.key_length = 256;
      break;
    default: return decrypt_error(ModelDecryptErrorKind::UnknownVersion);
  }

  auto r = required_integer(d, "R", ModelDecryptErrorKind::RevisionMissing);
  if (!r) return std::unexpected(std::move(r.error()));
  params.r = *r;

  auto o = owner_or_user(d, "O", params.r, ModelDecryptErrorKind::OwnerEntryMissing);
  if (!o) return std::unexpected(std::move(o.error()));
  params.o = std::move(*o);
  auto oe = optional_key_entry(d, "OE", params.r, 32);
  if (!oe) return std::unexpected(std::move(oe.error()));
  params.oe = std::move(*oe);
  auto u = owner_or_user(d, "U", params.r, ModelDecryptErrorKind::UserEntryMissing);
  if (!u) return std::unexpected(std::move(u.error()));
  params.u = std::move(*u);
  auto ue = optional_key_entry(d, "UE", params.r, 32);
  if (!ue) return std::unexpected(std::move(ue.error()));
  params.ue = std::move(*ue);
  auto p = required_integer(d, "P", ModelDecryptErrorKind::PermissionsMissing);
  if (!p) return std::unexpected(std::move(p.error()));
  params.p = *p;
  auto perms = optional_key_entry(d, "Perms", params.r, 16);
  if (!perms) return std::unexpected(std::move(perms.error()));
  params.perms = std::move(*perms);
  return params;
}

CryptFilterTable model_crypt_filter_table(const ModelDocument& document) {
  CryptFilterTable table;
  auto found = model_encrypt_dictionary(document);
  if (!found) return table;
  const ModelObject* cf = (*found)->get("CF");
  const ModelDictionary* filters = cf ? cf->as_dictionary() : nullptr;
  if (!filters) return table;
  for (std::size_t i = 0; i < filters->size(); ++i) {
    const ModelDictionary* entry = filters->value(i).as_dictionary();
    if (!entry) continue;
    if (entry->get("Type") && !model_dict_has_type(*entry, "CryptFilter")) continue;
    const ModelObject* cfm = entry->get("CFM");
    const ModelName* method = cfm ? cfm->as_name() : nullptr;
    std::shared_ptr<const CryptFilter> filter;
    if (!method || method->bytes == "Identity") {
      filter = std::make_shared<IdentityCryptFilter>();
    } else if (method->bytes == "V2") {
      filter = std::make_shared<Rc4CryptFilter>();
    } else if (method->bytes == "AESV2") {
      filter = std::make_shared<Aes128CryptFilter>();
    } else if (method->bytes == "AESV3") {
      filter = std::make_shared<Aes256CryptFilter>();
    } else {
      continue;  // "None" and unknown methods
    }
    table.insert_or_assign(std::string(filters->key(i)), std::move(filter));
  }
  return table;
}

}  // namespace brenvik
