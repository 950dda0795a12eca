/*
 * Encrypts or decrypts the strings and stream data inside one COS object and returns the result as
 * a new object. Control enters at crypt_object, which wraps crypt_data in a string transform;
 * map_strings and map_dictionary then carry that transform down through nested arrays and
 * dictionaries. Streams also go through crypt_stream, which picks the method from the /Crypt
 * filter, the stream type or the handler's default. A signature's Contents string is passed
 * through unchanged in both directions. References are never replaced by their targets while
 * strings are mapped.
 */
#include "pdf/security_handler.hpp"

#include "crypt/resolve.hpp"

#include <algorithm>

namespace varnosta::pdf {
namespace {

using crypt_detail::bytes_of;
using crypt_detail::resolve_entry;
using crypt_detail::resolve_value;
using crypt_detail::Resolved;

// A value looked at by the signature test: resolved when a resolver is
// given; a refused resolution reads as Null.
const CosObject* signature_value(const ObjectResolver& resolve, const CosDictionary& dict,
                                 std::string_view key, SharedObject& holder) {
  // Without a resolver a reference is returned as it stands, so it counts as present but matches
  // no name, string or array.
  const CosObject* value = dict.get(key);
  if (value == nullptr || !resolve || value->as_reference() == nullptr) return value;
  holder = resolve(*value);
  return holder ? holder.get() : nullptr;
}

// An empty resolver makes signature_value leave references alone; it is used for nested
// dictionaries and stream dictionaries.
const ObjectResolver no_resolver;

bool present(const CosObject* value) { return value != nullptr && !value->is_null(); }

// The caller decides whether this is a signature, because crypt_object tests the outermost
// dictionary with a real resolver and the nested ones are tested without.
CosDictionary map_dictionary(const CosDictionary& dict, const StringTransform& transform,
                             bool signature) {
  CosDictionary out;
  for (const DictEntry& entry : dict.entries()) {
    if (signature && entry.key == "Contents" && entry.value.as_string() != nullptr) {
      dict_set(out, entry.key, entry.value);
    } else {
      dict_set(out, entry.key, map_strings(entry.value, transform));
    }
  }
  return out;
}

// Where a stream's /Crypt filter sits and which crypt filter it names.
struct CryptFilterUse {
  std::size_t position = 0;
  std::string name;
};

// Gives nothing when there is no Crypt filter, and also when a lookup it depends on is refused.
// The position is the index in the Filter array, or 0 when Filter is a single name.
std::optional<CryptFilterUse> find_crypt_filter(const ObjectResolver& resolve,
                                                const CosDictionary& dict) {
  const Resolved filter = resolve_entry(resolve, dict, "Filter");
  if (!filter) return std::nullopt;
  std::optional<std::size_t> position;
  if (filter->is_name("Crypt")) {
    position = 0;
  } else if (const CosArray* filters = filter->as_array()) {
    // A longer filter array is treated as having no crypt filter, and its elements are not
    // resolved.
    if (filters->size() > 9) return std::nullopt;
    for (std::size_t i = 0; i < filters->size() && !position; ++i) {
      const Resolved element = resolve_value(resolve, &(*filters)[i]);
      if (element.refused) return std::nullopt;
      if (element && element->is_name("Crypt")) position = i;
    }
  }
  if (!position) return std::nullopt;

  // Identity stays in place when the parameters are absent, are not a dictionary or hold no Name.
  CryptFilterUse use{*position, "Identity"};
  const Resolved parms = resolve_entry(resolve, dict, "DecodeParms");
  if (parms.refused) return std::nullopt;
  Resolved slot;
  if (parms && parms->as_array() != nullptr) {
    const CosArray& array = *parms->as_array();
    // Filters and parameters pair by index. With Filter [FlateDecode Crypt] and DecodeParms [null
    // <</Name /StdCF>>], position is 1 and the name read is StdCF. A parameter array that is too
    // short leaves the slot empty.
    if (*position < array.size()) slot = resolve_value(resolve, &array[*position]);
  } else if (parms && parms->as_dictionary() != nullptr && *position == 0) {
    // A lone parameter dictionary belongs to the first filter, so it says nothing about a Crypt
    // filter further along.
    slot = parms;
  }
  if (slot.refused) return std::nullopt;
  if (slot && slot->as_dictionary() != nullptr) {
    const Resolved name = resolve_entry(resolve, *slot->as_dictionary(), "Name");
    if (name.refused) return std::nullopt;
    if (name && name->as_name() != nullptr) use.name = name->as_name()->bytes;
  }
  return use;
}

// Takes every /Crypt filter out of a stream dictionary, with its
// parameters at the same positions.
void remove_crypt_filters(const ObjectResolver& resolve, CosDictionary& dict) {
  const CosObject* original = dict.get("Filter");
  if (original == nullptr) return;
  const Resolved filter = resolve_value(resolve, original);
  std::vector<const CosObject*> entries;
  if (filter && filter->as_array() != nullptr) {
    for (const CosObject& e : *filter->as_array()) entries.push_back(&e);
  } else {
    // The unresolved value goes in, so a Filter that is a reference to a single name can be kept
    // as a reference.
    entries.push_back(original);
  }
  CosArray kept;
  std::vector<bool> dropped(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CosObject& e = *entries[i];
    const Resolved r = resolve_value(resolve, &e);
    if (r && r->is_name("Crypt")) {
      dropped[i] = true;
    } else if (e.as_reference() != nullptr) {
      kept.push_back(e);
    } else if (e.as_name() != nullptr && e.as_name()->bytes.size() < 128) {
      kept.push_back(e);
    } else {
      // Null holds the place of an entry that is neither a reference nor a name under 128 bytes,
      // so the filters after it still line up with their parameters.
      kept.push_back(CosObject::null());
    }
  }

  const Resolved parms = resolve_entry(resolve, dict, "DecodeParms");
  std::optional<CosObject> new_parms;
  bool remove_parms = false;
  if (parms && parms->as_array() != nullptr) {
    CosArray left;
    const CosArray& array = *parms->as_array();
    for (std::size_t i = 0; i < array.size(); ++i) {
      // Dropping the same indexes keeps the pairs together: Filter [Crypt FlateDecode] with
      // parameters [A B] becomes [FlateDecode] with [B]. Parameters beyond the last filter are
      // kept.
      if (i < dropped.size() && dropped[i]) continue;
      left.push_back(array[i]);
    }
    new_parms = CosObject::array(std::move(left));
  } else if (parms && parms->as_dictionary() != nullptr && !dropped.empty() && dropped[0]) {
    remove_parms = true;
  }

  // The CosObjects above may live in `dict`; it changes only from here on.
  const bool none_left = kept.empty();
  if (none_left) {
    dict_remove(dict, "Filter");
  } else {
    // The remaining filters are written as a direct array, even when just one is left or Filter
    // was a reference to an array.
    dict_set(dict, "Filter", CosObject::array(std::move(kept)));
  }
  if (remove_parms) {
    dict_remove(dict, "DecodeParms");
  } else if (new_parms) {
    if (none_left && new_parms->as_array()->empty()) {
      dict_remove(dict, "DecodeParms");
    } else {
      dict_set(dict, "DecodeParms", std::move(*new_parms));
    }
  }
}

// The method a stream is encrypted with: its own crypt filter's, an
// embedded file's, or the document's default for streams.
CryptMethod method_of_stream(const SecurityHandler& handler,
                             const std::optional<CryptFilterUse>& crypt, bool embedded_file) {
  // The order sets the precedence: a stream's own crypt filter wins over the embedded file method,
  // which wins over the stream default.
  if (crypt) return crypt_method_for(handler, CryptTarget::NamedFilter, crypt->name);
  if (embedded_file) return crypt_method_for(handler, CryptTarget::EmbeddedFile);
  return crypt_method_for(handler, CryptTarget::Stream);
}

// Identity is found here only if the handler's parameters list it like any other filter.
bool handler_has_filter(const SecurityHandler& handler, std::string_view name) {
  return std::any_of(handler.params.crypt_filters.begin(), handler.params.crypt_filters.end(),
                     [&](const CryptFilterEntry& e) { return e.name == name; });
}

CosObject crypt_stream(const ObjectResolver& resolve, const SecurityHandler& handler,
                       const CosStream& stream, std::uint32_t number, std::uint16_t generation,
                       CryptMode mode, const StringTransform& transform) {
  const Resolved type = resolve_entry(resolve, stream.dict, "Type");
  // Cross-reference streams are not encrypted in a PDF, so decrypting one would garble it. It is
  // returned whole, with its strings untouched too.
  if (mode == CryptMode::Decrypt && type && type->is_name("XRef")) {
    return CosObject::stream(stream);
  }
  CosStream out;
  out.dict =
      map_dictionary(stream.dict, transform, is_signature_dictionary(no_resolver, stream.dict));
  // Only the data is left alone here; the strings in the metadata stream's dictionary have already
  // been transformed above.
  if (type && type->is_name("Metadata") && !handler.params.encrypt_metadata) {
    out.data = stream.data;
    return CosObject::stream(std::move(out));
  }

  std::optional<CryptFilterUse> crypt = find_crypt_filter(resolve, stream.dict);
  // In this mode a filter name unknown to the handler cannot select a method. The filter is
  // removed from the output dictionary and the stream falls back to the embedded file or stream
  // default. The source dictionary stays as it was.
  if (crypt && mode == CryptMode::EncryptApplied && !handler_has_filter(handler, crypt->name)) {
    remove_crypt_filters(resolve, out.dict);
    crypt.reset();
  }

  const CryptMethod method = method_of_stream(handler, crypt, type && type->is_name("EmbeddedFile"));
  if (method == CryptMethod::None || handler.file_key.empty()) {
    out.data = stream.data;
  } else {
    // Decrypting AES data shorter than 16 bytes gives an empty stream, since crypt_data needs that
    // much for the initialisation vector.
    out.data = SharedBytes::from_bytes(crypt_data(handler, method, number, generation,
                                                  stream.data.bytes(), mode != CryptMode::Decrypt));
  }
  return CosObject::stream(std::move(out));
}

}  // namespace

// Makes the same method choice as crypt_stream does when the crypt filter is kept. It looks only
// at the dictionary and the handler's methods, not at whether a file key is set.
bool stream_is_encrypted(const ObjectResolver& resolve, const SecurityHandler& handler,
                         const CosStream& stream) {
  const Resolved type = resolve_entry(resolve, stream.dict, "Type");
  const bool embedded_file = type && type->is_name("EmbeddedFile");
  return method_of_stream(handler, find_crypt_filter(resolve, stream.dict), embedded_file) !=
         CryptMethod::None;
}

// Anything that is not a stream, or in which find_crypt_filter finds nothing, comes back
// unchanged.
CosObject without_crypt_filters(const ObjectResolver& resolve, const CosObject& object) {
  const CosStream* stream = object.as_stream();
  if (stream == nullptr || !find_crypt_filter(resolve, stream->dict)) return object;
  CosStream out = *stream;
  remove_crypt_filters(resolve, out.dict);
  return CosObject::stream(std::move(out));
}

bool is_signature_dictionary(const ObjectResolver& resolve, const CosDictionary& dict) {
  // These holders keep resolved objects alive while the raw pointers from signature_value are in
  // use.
  SharedObject hold_contents, hold_subtype, hold_type, hold_range;
  const CosObject* contents = signature_value(resolve, dict, "Contents", hold_contents);
  if (contents == nullptr || contents->as_string() == nullptr) return false;
  // Annotations also carry a Contents string, but they have a Subtype, and their text must still
  // be encrypted.
  if (present(signature_value(resolve, dict, "Subtype", hold_subtype))) return false;
  // A Type that is present settles the question by itself. ByteRange is consulted only when Type
  // is absent or null, so a dictionary with Contents, Type /Annot and a ByteRange is not a
  // signature.
  if (const CosObject* type = signature_value(resolve, dict, "Type", hold_type); present(type)) {
    return type->is_name("Sig") || type->is_name("DocTimeStamp");
  }
  if (const CosObject* range = signature_value(resolve, dict, "ByteRange", hold_range);
      present(range)) {
    return range->as_array() != nullptr;
  }
  return false;
}

// Rebuilds arrays and dictionaries recursively. References fall to the default case and are not
// followed, because their targets are separate objects, crypted under their own numbers.
CosObject map_strings(const CosObject& object, const StringTransform& transform) {
  switch (object.kind()) {
    case CosKind::String:
      return CosObject(transform(*object.as_string()));
    case CosKind::Array: {
      CosArray out;
      out.reserve(object.as_array()->size());
      for (const CosObject& item : *object.as_array()) out.push_back(map_strings(item, transform));
      return CosObject::array(std::move(out));
    }
    case CosKind::Dictionary: {
      const CosDictionary& dict = *object.as_dictionary();
      return CosObject::dictionary(
          map_dictionary(dict, transform, is_signature_dictionary(no_resolver, dict)));
    }
    default:
      break;
  }
  return object;
}

// The number and generation must be those of the indirect object itself; all strings nested in it
// share them, as the RC4 and AES-128 keys depend on both.
CosObject crypt_object(const ObjectResolver& resolve, const SecurityHandler& handler,
                       const CosObject& object, std::uint32_t number, std::uint16_t generation,
                       CryptMode mode) {
  const bool encrypt = mode != CryptMode::Decrypt;
  const CryptMethod string_method = crypt_method_for(handler, CryptTarget::String);
  const bool strings_change = string_method != CryptMethod::None && !handler.file_key.empty();
  const StringTransform transform = [&](const CosString& s) {
    // With no method or no file key the string is returned whole, keeping its hex flag.
    if (!strings_change) return s;
    const std::vector<std::uint8_t> out =
        crypt_data(handler, string_method, number, generation, bytes_of(s.bytes), encrypt);
    // Encrypted bytes are arbitrary, so the string is marked for hexadecimal form; a decrypted
    // string keeps the form it had.
    return CosString{std::string(out.begin(), out.end()), encrypt || s.hex};
  };
  switch (object.kind()) {
    case CosKind::Dictionary: {
      const CosDictionary& dict = *object.as_dictionary();
      // Here the real resolver is used, so a signature whose Type or ByteRange is an indirect
      // object is still recognised.
      return CosObject::dictionary(
          map_dictionary(dict, transform, is_signature_dictionary(resolve, dict)));
    }
    case CosKind::Stream:
      return crypt_stream(resolve, handler, *object.as_stream(), number, generation, mode,
                          transform);
    default:
      return map_strings(object, transform);
  }
}

}  // namespace varnosta::pdf
