/*
 * Opens the security handler that a document's /Encrypt value describes, and applies it to objects
 * as they are loaded. The reading is done on a fork without a handler, and the handler, the exempt
 * numbers and new caches are put into the document only after the handler has opened. From then on
 * decrypt_loaded_object consults that state to decide whether an object goes through crypt_object
 * or is returned as it is. Resolution limits are carried by a load context, which the detail forms
 * take from their caller.
 */
#include "pdf/security_hooks.hpp"

#include "document/document_state.hpp"
#include "document/load_context.hpp"
#include "pdf/security_handler.hpp"

#include <deque>
#include <mutex>
#include <set>

namespace varnosta::pdf {
namespace {

// The exempt set holds at most this many object numbers.
constexpr std::size_t max_exempt_objects = 64;

// The objects that the /Encrypt value and /ID reach: stored in the clear,
// never decrypted.
std::set<std::uint32_t> exempt_object_set(const CosDocument& probe,
                                          const CosObject& encrypt_value) {
  std::deque<CosObjectId> stack;
  collect_references(encrypt_value, stack);
  if (const CosObject* id = probe.trailer().get("ID")) collect_references(*id, stack);
  std::set<std::uint32_t> exempt;
  while (!stack.empty()) {
    const CosObjectId id = stack.back();
    stack.pop_back();
    // Objects can refer to each other in a cycle; skipping numbers already in the set is what ends
    // the walk.
    if (exempt.contains(id.number)) continue;
    if (exempt.size() > max_exempt_objects - 1) break;
    const SharedObject object = get_object(probe, id.number, id.generation);
    // A missing object, a null or a stream is not exempted, and references inside a stream are not
    // followed.
    if (!object || object->is_null() || object->as_stream() != nullptr) continue;
    exempt.insert(id.number);
    collect_references(*object, stack);
  }
  return exempt;
}

}  // namespace

// Gives the bytes of the first string in the trailer's /ID, following references at both levels. A
// missing /ID, a value that is not an array, an empty array and a first item that is not a string
// all give an empty result.
std::string first_file_id(const CosDocument& document) {
  const CosObject* id = document.trailer().get("ID");
  if (id == nullptr) return {};
  const SharedObject array = resolve_object(document, *id);
  if (!array || array->as_array() == nullptr || array->as_array()->empty()) return {};
  const SharedObject first = resolve_object(document, array->as_array()->front());
  if (!first || first->as_string() == nullptr) return {};
  return first->as_string()->bytes;
}

// Wraps resolve_guarded so that a refusal shows up as null: the overflow count is read before and
// after, and if it moved, the result is discarded even when there is one. The lambda holds the
// context and the document by reference, so both must outlive the resolver.
ObjectResolver detail::guarded_resolver(LoadContext& c, const CosDocument& document) {
  return [&c, &document](const CosObject& reference) -> SharedObject {
    const std::uint32_t before = resolution_overflow(c);
    SharedObject resolved = resolve_guarded(c, document, reference);
    if (resolution_overflow(c) != before) return nullptr;
    return resolved;
  };
}

// The walks below run in a resolution scope of their own: inside a load they
// share the load's budget (the detail forms, given the load's context), and
// outside one (a save encrypting what it writes) they start from a fresh
// budget in a context of their own.
bool is_signature_dictionary(const CosDocument* document, const CosDictionary& dict) {
  // Without a document there is nothing to look references up in, so an empty resolver is passed
  // on.
  if (document == nullptr) return is_signature_dictionary(ObjectResolver(), dict);
  detail::LoadContext context;
  const detail::ResolutionScope scope(context);
  return is_signature_dictionary(detail::guarded_resolver(context, *document), dict);
}

// True only when a handler is installed, it has no file key, and the stream is one it counts as
// encrypted. A document without a handler, or one whose key is known, answers false before any
// resolution starts.
bool stream_key_unavailable(const CosDocument& document, const CosStream& stream) {
  const std::shared_ptr<const SecurityHandler>& handler = document.security();
  if (handler == nullptr || !handler->file_key.empty()) return false;
  detail::LoadContext context;
  const detail::ResolutionScope scope(context);
  return stream_is_encrypted(detail::guarded_resolver(context, document), *handler, stream);
}

CosObject detail::crypt_object(LoadContext& c, const CosDocument& document, const SecurityHandler& handler,
                               const CosObject& object, std::uint32_t number, std::uint16_t generation,
                               CryptMode mode) {
  const ResolutionScope scope(c);
  return pdf::crypt_object(guarded_resolver(c, document), handler, object, number, generation, mode);
}

CosObject crypt_object(const CosDocument& document, const SecurityHandler& handler,
                       const CosObject& object, std::uint32_t number, std::uint16_t generation,
                       CryptMode mode) {
  detail::LoadContext context;
  return detail::crypt_object(context, document, handler, object, number, generation, mode);
}

PdfResult<void> read_security_handler(CosDocument& document, const CosObject& encrypt_value,
                                      SecurityCredentials credentials) {
  // Everything read here is read without any handler: the /Encrypt
  // dictionary and the identifiers are stored in the clear, and a handler
  // installed by an earlier call must not touch them.
  ForkedDocument fork = fork_document_state(document);
  CosDocument& probe = fork.document();
  detail::DocumentState& probe_state = detail::state(probe);
  probe_state.security.reset();
  probe_state.encrypt_object.reset();
  probe_state.exempt_objects = std::make_shared<const std::set<std::uint32_t>>();

  std::optional<std::uint32_t> encrypt_object;
  // Owns the object that encrypt points into when /Encrypt is a reference; it has to live until
  // open_standard_security has returned.
  SharedObject held;
  const CosDictionary* encrypt = encrypt_value.as_dictionary();
  if (const CosObjectId* ref = encrypt_value.as_reference()) {
    held = get_object(probe, ref->number, ref->generation);
    encrypt = held ? held->dictionary_or_stream_dict() : nullptr;
    // Stays empty for a dictionary written directly in the trailer, which has no object number to
    // leave out of decryption.
    encrypt_object = ref->number;
  }
  // A dangling reference, or a value that is no dictionary, is not an error: the entry is removed,
  // a notice is added and the caller gets success.
  if (encrypt == nullptr) {
    add_document_notice(document,
                        "the trailer names an /Encrypt dictionary that does not exist; reading "
                        "the file as unencrypted");
    document.remove_trailer_entry("Encrypt");
    return {};
  }

  std::set<std::uint32_t> exempt = exempt_object_set(probe, encrypt_value);
  // The span given to open_standard_security points into this string, so it must be a named local
  // and not a temporary.
  const std::string file_id = first_file_id(probe);
  const ObjectResolver resolve = [&probe](const CosObject& reference) {
    return resolve_object(probe, reference);
  };
  auto handler = open_standard_security(
      *encrypt, resolve,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file_id.data()),
                                    file_id.size()),
      credentials);
  // On this path the document's handler, exempt set and caches have not been assigned, so a failed
  // opening, as with credentials that do not fit, installs nothing.
  if (!handler) return std::unexpected(handler.error());

  detail::DocumentState& s = detail::state(document);
  s.security = std::move(*handler);
  s.encrypt_object = encrypt_object;
  s.exempt_objects = std::make_shared<const std::set<std::uint32_t>>(std::move(exempt));
  // Nothing fetched while reading /Encrypt may stay cached undecrypted.
  s.object_cache = std::make_shared<ObjectCache>();
  s.earlier_object_caches.clear();
  s.object_stream_cache = std::make_shared<ObjectStreamCache>();
  {
    std::lock_guard lock(s.shared->unreadable_mutex);
    s.shared->unreadable = UnreadableObjects{};
  }
  return {};
}

// Returns the object untouched when there is no handler, when it is the /Encrypt object, or when
// its number is exempt. The /Encrypt check stands apart because the exempt set leaves out streams
// and stops growing at its limit. Both checks compare the number alone, not the generation.
CosObject detail::decrypt_loaded_object(LoadContext& c, const CosDocument& document, std::uint32_t number,
                                        std::uint16_t generation, CosObject object) {
  if (!document.security()) return object;
  if (document.encrypt_object() && *document.encrypt_object() == number) return object;
  if (document.exempt_objects().contains(number)) return object;
  return crypt_object(c, document, *document.security(), object, number, generation, CryptMode::Decrypt);
}

CosObject decrypt_loaded_object(const CosDocument& document, std::uint32_t number,
                                std::uint16_t generation, CosObject object) {
  detail::LoadContext context;
  return detail::decrypt_loaded_object(context, document, number, generation, std::move(object));
}

}  // namespace varnosta::pdf
