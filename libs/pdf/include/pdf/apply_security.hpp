#pragma once

#include "pdf/encryption_request.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// Protecting a document with the Standard security handler, or taking its
// protection away, for the next save.
namespace varnosta::pdf {

class CosDocument;
struct SecurityHandler;

// A new /Encrypt dictionary and the handler built from the values written.
struct BuiltSecurity {
  CosDictionary encrypt;
  std::shared_ptr<const SecurityHandler> handler;
};

// Builds the /Encrypt dictionary, the keys and the handler of a request for
// a document whose first file identifier is `file_id`. Every random value
// comes from the request's seed, so the same request gives the same bytes.
BuiltSecurity build_security(const EncryptionRequest& request,
                             std::span<const std::uint8_t> file_id);

// The /P value that a request writes: its permissions AND 0xF3C, OR
// 0xFFFFFFC0 for 40-bit RC4 and 0xFFFFF0C0 otherwise.
std::int32_t requested_p(const EncryptionRequest& request);

// Protects the document at its next save: a new /Encrypt dictionary as a
// new object, /ID kept when it is an array of two elements (otherwise a new
// one derived from the seed), and a write-side handler that encrypts every
// object written. The read-side handler stays for reading the file. The
// caller has checked the passwords; this never fails.
void apply_security(CosDocument& document, const EncryptionRequest& request);

// Makes the next save write the document unencrypted: /Encrypt is removed
// from the trailer (and its object freed when it was indirect), /ID stays.
void remove_encryption(CosDocument& document);

// The write-side transform of one object that a save writes. `number` is
// the object's number in the document (nothing for an object the writer
// makes itself, such as an object stream); `written_number` and
// `generation` are what it is written under, from which its key is made.
// With the handler the document was opened with (selector 0): the file's own
// /Encrypt object, and exempt objects that were not edited, are written as
// they are; everything else is encrypted. With an applied handler (selector
// 1): everything but the new /Encrypt object is encrypted. Without a handler
// in the selected slot, objects are written as they are.
CosObject write_side_transform(const CosDocument& document, const CosObject& object,
                               std::optional<std::uint32_t> number, std::uint32_t written_number,
                               std::uint16_t generation);

}  // namespace varnosta::pdf
