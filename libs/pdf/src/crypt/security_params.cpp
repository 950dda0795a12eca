/*
 * Turns an /Encrypt dictionary into plain parameters, and those parameters with a file key into a
 * handler that tells which cipher applies to what. read_standard_params fills in defaults for
 * missing entries, make_security_handler looks the filter names up once, and crypt_method_for
 * chooses among the stored results. Entries read through the resolver may be references, and the
 * Resolved value keeps the target alive while it is examined. effective_permissions works on the
 * finished handler and narrows /P by the encrypted /Perms block.
 */
#include "pdf/security_handler.hpp"

#include "crypt/resolve.hpp"

namespace varnosta::pdf {
namespace {

using crypt_detail::resolve_entry;
using crypt_detail::resolve_value;
using crypt_detail::Resolved;

// A missing value, an unknown name and a value that is not a name all give None, so callers cannot
// tell them apart.
CryptMethod method_of_cfm(const CosObject* cfm) {
  if (cfm == nullptr) return CryptMethod::None;
  if (cfm->is_name("V2")) return CryptMethod::Rc4;
  if (cfm->is_name("AESV2")) return CryptMethod::Aes128;
  if (cfm->is_name("AESV3")) return CryptMethod::Aes256;
  return CryptMethod::None;
}

std::optional<std::string> name_entry(const ObjectResolver& resolve, const CosDictionary& dict,
                                      std::string_view key) {
  const Resolved r = resolve_entry(resolve, dict, key);
  if (!r) return std::nullopt;
  if (const CosName* name = r->as_name()) return name->bytes;
  return std::nullopt;
}

std::string string_entry(const ObjectResolver& resolve, const CosDictionary& dict,
                         std::string_view key) {
  const Resolved r = resolve_entry(resolve, dict, key);
  if (!r) return {};
  if (const CosString* s = r->as_string()) return s->bytes;
  return {};
}

// /CF as a dictionary, references resolved.
Resolved crypt_filter_dictionary(const ObjectResolver& resolve, const CosDictionary& encrypt) {
  Resolved cf = resolve_entry(resolve, encrypt, "CF");
  // Clearing the value makes the result test false, so callers need one check before they use the
  // dictionary.
  if (cf && cf->dictionary_or_stream_dict() == nullptr) cf.value = nullptr;
  return cf;
}

// The key length in bits.
std::int64_t key_length(const ObjectResolver& resolve, const CosDictionary& encrypt,
                        std::int64_t v) {
  // Above version 4 the length is fixed, whatever the file says.
  if (v > 4) return 256;
  if (v == 4) {
    const Resolved cf = crypt_filter_dictionary(resolve, encrypt);
    if (!cf) return 128;
    const Resolved std_cf = resolve_entry(resolve, *cf->dictionary_or_stream_dict(), "StdCF");
    if (!std_cf || std_cf->dictionary_or_stream_dict() == nullptr) return 128;
    const Resolved length = resolve_entry(resolve, *std_cf->dictionary_or_stream_dict(), "Length");
    if (!length) return 128;
    const std::optional<std::int64_t> value = object_as_integer(*length.value);
    if (!value || *value <= 0) return 128;
    // Small numbers are read as bytes and larger ones as bits: 16 gives 128, 32 gives 256, and 128
    // stays 128.
    if (*value <= 32) return *value * 8;
    return *value;
  }
  return dict_get_integer(encrypt, "Length").value_or(40);
}

CryptMethod method_named(const CryptFilterMethods& methods, std::string_view name) {
  // Identity is tested before the map, so a /CF entry of that name cannot give it a cipher.
  if (name.empty() || name == "Identity") return CryptMethod::None;
  const auto it = methods.find(std::string(name));
  return it == methods.end() ? CryptMethod::None : it->second;
}

}  // namespace

StandardSecurityParams read_standard_params(const CosDictionary& encrypt,
                                            const ObjectResolver& resolve) {
  StandardSecurityParams p;
  if (const Resolved cf = crypt_filter_dictionary(resolve, encrypt)) {
    for (const DictEntry& entry : cf->dictionary_or_stream_dict()->entries()) {
      const Resolved filter = resolve_value(resolve, &entry.value);
      if (!filter || filter->dictionary_or_stream_dict() == nullptr) continue;
      const Resolved cfm = resolve_entry(resolve, *filter->dictionary_or_stream_dict(), "CFM");
      // A filter without /CFM is still listed, with method None, because method_of_cfm accepts
      // null.
      p.crypt_filters.push_back({entry.key, method_of_cfm(cfm.value)});
    }
  }
  p.v = dict_get_integer(encrypt, "V").value_or(0);
  // key_length branches on the version, so V has to be read before this.
  p.length = key_length(resolve, encrypt, p.v);
  p.filter = name_entry(resolve, encrypt, "Filter").value_or(std::string());
  p.r = dict_get_integer(encrypt, "R").value_or(0);
  p.o = string_entry(resolve, encrypt, "O");
  p.u = string_entry(resolve, encrypt, "U");
  p.oe = string_entry(resolve, encrypt, "OE");
  p.ue = string_entry(resolve, encrypt, "UE");
  p.perms = string_entry(resolve, encrypt, "Perms");
  if (const std::optional<std::int64_t> perm = dict_get_integer(encrypt, "P")) {
    // The value is reduced to its low 32 bits and then read as signed, so -4 and 4294967292 both
    // end up as -4.
    p.p = static_cast<std::int32_t>(static_cast<std::uint32_t>(*perm & 0xFFFFFFFF));
  }
  if (const CosObject* em = encrypt.get("EncryptMetadata")) {
    if (const bool* b = em->as_boolean()) p.encrypt_metadata = *b;
  }
  p.stream_filter = name_entry(resolve, encrypt, "StmF").value_or("Identity");
  p.string_filter = name_entry(resolve, encrypt, "StrF").value_or("Identity");
  // Left empty when absent, unlike the two filters above: make_security_handler takes empty to
  // mean that embedded files use the stream filter. A default of Identity here would leave them
  // without a cipher.
  p.embedded_file_filter = name_entry(resolve, encrypt, "EFF").value_or(std::string());
  return p;
}

// True when at least one crypt filter names a known cipher and every such filter has the
// /AuthEvent EFOpen. Filters whose method is None are passed over: one AESV2 filter with EFOpen
// beside one without /CFM gives true, but a second AESV2 filter with another event gives false.
bool read_crypt_filter(const CosDictionary& encrypt, const ObjectResolver& resolve) {
  const Resolved cf = crypt_filter_dictionary(resolve, encrypt);
  if (!cf) return false;
  bool any = false;
  for (const DictEntry& entry : cf->dictionary_or_stream_dict()->entries()) {
    const Resolved filter = resolve_value(resolve, &entry.value);
    if (!filter || filter->dictionary_or_stream_dict() == nullptr) continue;
    const CosDictionary& dict = *filter->dictionary_or_stream_dict();
    const Resolved cfm = resolve_entry(resolve, dict, "CFM");
    if (method_of_cfm(cfm.value) == CryptMethod::None) continue;
    any = true;
    const Resolved event = resolve_entry(resolve, dict, "AuthEvent");
    if (!event || !event->is_name("EFOpen")) return false;
  }
  return any;
}

SecurityHandler make_security_handler(StandardSecurityParams params, base::SecureBytes file_key,
                                      std::optional<base::SecureBytes> user_password,
                                      bool user_only) {
  SecurityHandler h;
  h.filter_methods =
      CryptFilterMethods(params.crypt_filters.size(), base::SipHasher{base::random_sip_key()});
  for (const CryptFilterEntry& entry : params.crypt_filters) {
    h.filter_methods.emplace(entry.name, entry.method);  // the first of a name wins
  }
  h.string_method = method_named(h.filter_methods, params.string_filter);
  h.stream_method = method_named(h.filter_methods, params.stream_filter);
  h.embedded_file_method = method_named(h.filter_methods, params.embedded_file_filter.empty()
                                                              ? params.stream_filter
                                                              : params.embedded_file_filter);
  // The parameters are moved only here, because the lookups above still read the filter names from
  // them.
  h.params = std::move(params);
  h.file_key = std::move(file_key);
  h.user_password = std::move(user_password);
  h.user_only = user_only;
  return h;
}

CryptMethod crypt_method_for(const SecurityHandler& handler, CryptTarget target,
                             std::string_view filter_name) {
  // Up to version 3 there are no crypt filters to choose from: the target and the filter name are
  // ignored.
  if (handler.params.v <= 3) return CryptMethod::Rc4;
  switch (target) {
    case CryptTarget::Stream:
      return handler.stream_method;
    case CryptTarget::EmbeddedFile:
      return handler.embedded_file_method;
    case CryptTarget::String:
      return handler.string_method;
    case CryptTarget::NamedFilter:
      return method_named(handler.filter_methods, filter_name);
  }
  return CryptMethod::None;
}

// Without a handler the default permissions are returned. Otherwise the result is /P, narrowed for
// revisions 5 and 6 by the copy held in /Perms when the file key is known.
EffectivePermissions effective_permissions(const SecurityHandler* handler) {
  EffectivePermissions e;
  if (handler == nullptr) return e;
  e.revision = handler->params.r;
  e.access = handler->user_only ? DocumentAccess::UserPassword : DocumentAccess::OwnerPassword;
  // All ones is the neutral value for the AND below, leaving /P as it is when no block is read.
  std::uint32_t block = 0xFFFFFFFF;
  const std::string& perms = handler->params.perms;
  if ((e.revision == 5 || e.revision == 6) && !handler->file_key.empty() && perms.size() >= 16) {
    static constexpr std::uint8_t zero_iv[16] = {};
    std::uint8_t plain[16];
    // Only one block is decrypted, so CBC with a zero vector amounts to plain AES on those 16
    // bytes. The letters adb at offsets 9 to 11 show that the block decrypted properly.
    if (aes_cbc(false, handler->file_key.span(), zero_iv, crypt_detail::bytes_of(perms).first(16),
                plain) &&
        plain[9] == 'a' && plain[10] == 'd' && plain[11] == 'b') {
      // The first four bytes are the permissions, lowest byte first: F8 FF FF FF reads as
      // 0xFFFFFFF8.
      block = std::uint32_t{plain[0]} | std::uint32_t{plain[1]} << 8 |
              std::uint32_t{plain[2]} << 16 | std::uint32_t{plain[3]} << 24;
    }
  }
  // A permission has to be set in both copies: /P of -4 with a block of 0xFFFFFFF8 gives -8.
  e.permissions = static_cast<std::int32_t>(static_cast<std::uint32_t>(handler->params.p) & block);
  return e;
}

}  // namespace varnosta::pdf
