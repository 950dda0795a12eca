#pragma once

#include "base/secure.hpp"
#include "base/siphash.hpp"
#include "pdf/crypt.hpp"
#include "pdf/crypt_error.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/security_credentials.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The Standard security handler of ISO 32000, revisions 2 to 6: reading the
// /Encrypt dictionary, authenticating a password, and decrypting and
// encrypting the strings and streams of objects.
namespace varnosta::pdf {

class CosDocument;

// One entry of /CF.
struct CryptFilterEntry {
  std::string name;
  CryptMethod method = CryptMethod::None;
  friend bool operator==(const CryptFilterEntry&, const CryptFilterEntry&) = default;
};

// The values read from an /Encrypt dictionary.
struct StandardSecurityParams {
  std::string filter;  // the /Filter name, empty when absent
  std::string o;
  std::string u;
  std::string oe;
  std::string ue;
  std::string perms;
  std::vector<CryptFilterEntry> crypt_filters;  // /CF in dictionary order
  std::string stream_filter = "Identity";       // /StmF
  std::string string_filter = "Identity";       // /StrF
  std::string embedded_file_filter;             // /EFF, empty when absent
  std::int64_t v = 0;
  std::int64_t r = 0;
  std::int64_t length = 0;  // the key length in bits
  std::int32_t p = -1;      // /P cut to its low 32 bits
  bool encrypt_metadata = true;

  friend bool operator==(const StandardSecurityParams&, const StandardSecurityParams&) = default;
};

using CryptFilterMethods = std::unordered_map<std::string, CryptMethod, base::SipHasher>;

// The handler of a document, shared read-only once built. Its file key and
// user password are wiped when the last holder releases it.
struct SecurityHandler {
  StandardSecurityParams params;
  // Empty for a handler that opened without a key (only embedded files are
  // encrypted and no password was given).
  base::SecureBytes file_key;
  // The user password when it is known (recovered from /O when opened with
  // the owner password of revisions 2 to 4, or the one that was applied).
  std::optional<base::SecureBytes> user_password;
  CryptFilterMethods filter_methods;  // the first entry of a name wins
  CryptMethod string_method = CryptMethod::None;
  CryptMethod stream_method = CryptMethod::None;
  CryptMethod embedded_file_method = CryptMethod::None;
  // Opened with the user password (or without a key), not the owner's.
  bool user_only = true;
};

// Builds the handler's lookup tables from its parameters.
SecurityHandler make_security_handler(StandardSecurityParams params, base::SecureBytes file_key,
                                      std::optional<base::SecureBytes> user_password,
                                      bool user_only);

// Resolves a Reference value to the object it names: a Null object when it
// names nothing, nullptr when a resolution limit refused it. An empty
// resolver resolves nothing (references are used as they are).
using ObjectResolver = std::function<SharedObject(const CosObject& reference)>;

// --- Reading the /Encrypt dictionary ---------------------------------------------------

StandardSecurityParams read_standard_params(const CosDictionary& encrypt,
                                            const ObjectResolver& resolve);

// Whether /CF encrypts embedded files only: at least one entry has an RC4
// or AES method, and every such entry has /AuthEvent /EFOpen.
bool read_crypt_filter(const CosDictionary& encrypt, const ObjectResolver& resolve);

// Authenticates the credentials against an /Encrypt dictionary and builds
// the handler (or reuses the earlier one that the credentials carry).
// `file_id` is the first string of the trailer's /ID. Errors: "the document
// is protected by a password", "the password is incorrect", or "unsupported
// security: {}" around a CryptError's text.
PdfResult<std::shared_ptr<const SecurityHandler>> open_standard_security(
    const CosDictionary& encrypt, const ObjectResolver& resolve,
    std::span<const std::uint8_t> file_id, const SecurityCredentials& credentials);

// --- Methods and permissions -----------------------------------------------------------

enum class CryptTarget : std::uint8_t { Stream, EmbeddedFile, NamedFilter, String };

// The method for a kind of data; `filter_name` names the crypt filter for
// NamedFilter. With /V 3 or less every kind is RC4.
CryptMethod crypt_method_for(const SecurityHandler& handler, CryptTarget target,
                             std::string_view filter_name = {});

enum class DocumentAccess : std::uint8_t {
  UserPassword = 0,
  OwnerPassword = 1,
  Unprotected = 2,
};

struct EffectivePermissions {
  std::int64_t revision = 0;
  std::int32_t permissions = 0;
  // With Unprotected the other fields carry no meaning.
  DocumentAccess access = DocumentAccess::Unprotected;
  friend bool operator==(const EffectivePermissions&, const EffectivePermissions&) = default;
};

// The permissions of the read-side handler (nullptr: none): /P, and for
// revisions 5 and 6 also the permissions of a /Perms block that checks out.
EffectivePermissions effective_permissions(const SecurityHandler* handler);

// --- Transforming data and objects ------------------------------------------------------

// Encrypts or decrypts one byte string for an object. Never fails: with an
// empty file key or method None the data passes unchanged; AES data shorter
// than 16 bytes decrypts to nothing; bad padding keeps the decrypted bytes.
std::vector<std::uint8_t> crypt_data(const SecurityHandler& handler, CryptMethod method,
                                     std::uint32_t number, std::uint16_t generation,
                                     std::span<const std::uint8_t> data, bool encrypt);

// Decrypt (reading), encrypt with the handler the document was opened with,
// or encrypt with a handler that protecting the document applied.
enum class CryptMode : std::uint8_t { Decrypt = 0, EncryptAsOpened = 1, EncryptApplied = 2 };

using StringTransform = std::function<CosString(const CosString&)>;

// A copy of the object with every String replaced by the transform of it,
// except the /Contents string of signature dictionaries. Streams (their
// dictionaries included) are copied unchanged.
CosObject map_strings(const CosObject& object, const StringTransform& transform);

// Whether a dictionary is a signature dictionary. The values it tests are
// resolved through `resolve`, and used as they are when it is empty.
bool is_signature_dictionary(const ObjectResolver& resolve, const CosDictionary& dict);

// The object with its strings, and a stream's data, decrypted or encrypted
// for the number and generation. Never fails.
CosObject crypt_object(const ObjectResolver& resolve, const SecurityHandler& handler,
                       const CosObject& object, std::uint32_t number, std::uint16_t generation,
                       CryptMode mode);

// A stream written without encryption: its /Crypt filters taken out, with
// their parameters at the same positions, since a crypt filter belongs to
// an encrypted file only. Any other object comes back as it is.
CosObject without_crypt_filters(const ObjectResolver& resolve, const CosObject& object);

// --- Through a document -------------------------------------------------------------------

// The bytes of the first string of the trailer's /ID (references resolved);
// empty when /ID is absent, not an array, empty, or starts with no string.
std::string first_file_id(const CosDocument& document);

// Whether the handler encrypts this stream: by the crypt filter the stream
// names, the embedded-file filter for a stream whose /Type is EmbeddedFile,
// else the default filter for streams.
bool stream_is_encrypted(const ObjectResolver& resolve, const SecurityHandler& handler,
                         const CosStream& stream);

// Whether the stream's data can't be read because the document was opened
// without its key (only its embedded files are encrypted and no password
// was given) and the handler encrypts this stream. False for a document
// without security or opened with the key.
bool stream_key_unavailable(const CosDocument& document, const CosStream& stream);

// is_signature_dictionary with the document's guarded resolution (nullptr:
// no document, nothing resolved).
bool is_signature_dictionary(const CosDocument* document, const CosDictionary& dict);

// crypt_object with the document's guarded resolution.
CosObject crypt_object(const CosDocument& document, const SecurityHandler& handler,
                       const CosObject& object, std::uint32_t number, std::uint16_t generation,
                       CryptMode mode);

}  // namespace varnosta::pdf
