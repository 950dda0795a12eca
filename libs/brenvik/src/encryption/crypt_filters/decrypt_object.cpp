#include "brenvik/model_security.hpp"

#include <algorithm>

namespace brenvik {

namespace {

struct Walk {
  const ModelDecryptState& state;
  std::uint32_t number;
  std::uint16_t generation;

  // The filter a default name selects. A name the table does not hold falls
  // to RC4 for /V 1 to 3 (whose states name no default), but to Identity
  // for /V 4 and 5, where an absent /StmF or /StrF means Identity and a
  // filter of method /None is left out of the table.
  std::shared_ptr<const CryptFilter> default_filter(const std::string& name) const {
    if (const auto it = state.filters.find(name); it != state.filters.end()) return it->second;
    if (name == "Identity" || state.params.v >= 4) return std::make_shared<IdentityCryptFilter>();
    return std::make_shared<Rc4CryptFilter>();
  }

  // The crypt filter that a stream's own /Crypt filter names, if any.
  std::shared_ptr<const CryptFilter> named_filter(const ModelStream& stream) const {
    const auto filters = model_stream_filters(stream);
    if (!filters || std::find(filters->begin(), filters->end(), "Crypt") == filters->end()) {
      return nullptr;
    }
    const ModelObject* parameters = stream.dictionary.get("DecodeParms");
    const ModelDictionary* d = parameters ? parameters->as_dictionary() : nullptr;
    if (!d) return nullptr;
    const ModelObject* name = d->get("Name");
    const ModelName* n = name ? name->as_name() : nullptr;
    if (n) {
      if (const auto it = state.filters.find(n->bytes); it != state.filters.end()) return it->second;
    }
    return std::make_shared<IdentityCryptFilter>();
  }

  std::expected<ModelBytes, ModelDecryptError> decrypt(const CryptFilter& filter,
                                                       std::span<const std::uint8_t> data) const {
    const base::SecureBytes key = filter.compute_object_key(state.file_key.span(), number, generation);
    return filter.decrypt_data(key.span(), data);
  }

  std::expected<void, ModelDecryptError> dictionary_values(ModelDictionary& d) const {
    for (std::size_t i = 0; i < d.size(); ++i) {
      auto done = object(d.value(i));
      if (!done) return done;
    }
    return {};
  }

  std::expected<void, ModelDecryptError> object(ModelObject& o) const {
    const ModelDictionary* d = o.as_dictionary();
    if (const ModelStream* s = o.as_stream()) {
      if (model_dict_has_type(s->dictionary, "XRef")) return {};
      d = &s->dictionary;
    }
    if (d && !state.params.encrypt_metadata) {
      const auto type = model_dict_type_name(*d);
      if (type && *type == "Metadata") return {};
    }
    switch (o.kind()) {
      case ModelObjectKind::String: {
        ModelString& s = *o.as_string();
        const auto filter = default_filter(state.default_string_filter);
        auto plain = decrypt(*filter, std::span(reinterpret_cast<const std::uint8_t*>(s.bytes.data()),
                                                s.bytes.size()));
        if (!plain) return std::unexpected(std::move(plain.error()));
        s.bytes.assign(plain->begin(), plain->end());
        return {};
      }
      case ModelObjectKind::Stream: {
        ModelStream& s = *o.as_stream();
        auto specific = named_filter(s);
        auto done = dictionary_values(s.dictionary);
        if (!done) return done;
        const auto filter = specific ? specific : default_filter(state.default_stream_filter);
        auto plain = decrypt(*filter, s.content);
        if (!plain) return std::unexpected(std::move(plain.error()));
        const std::optional<std::uint64_t> start = s.content_start;
        model_stream_set_content(s, std::move(*plain));
        s.content_start = start;
        return {};
      }
      case ModelObjectKind::Array:
        for (ModelObject& item : *o.as_array()) {
          auto done = object(item);
          if (!done) return done;
        }
        return {};
      case ModelObjectKind::Dictionary: return dictionary_values(*o.as_dictionary());
      default: return {};
    }
  }
};

}  // namespace

std::expected<void, ModelDecryptError> model_decrypt_object_tree(const ModelDecryptState& state,
                                                                 std::uint32_t number,
                                                                 std::uint16_t generation,
                                                                 ModelObject& object) {
  return Walk{state, number, generation}.object(object);
}

}  // namespace brenvik
