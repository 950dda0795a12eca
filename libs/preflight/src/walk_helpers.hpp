#pragma once

#include "base/utf8.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <optional>
#include <string>
#include <string_view>

// What the checks share in reading values: resolving without copying
// direct values, dictionary-like objects, names as text.
namespace varnosta::preflight::detail {

// The value itself when it is direct; the loaded object (kept alive by
// `holder`) when it is a reference. A dangling reference reads as Null.
inline const pdf::CosObject& resolved(const pdf::CosDocument& document, const pdf::CosObject& value,
                                      pdf::SharedObject& holder) {
  if (value.as_reference() == nullptr) return value;
  holder = pdf::resolve_object(document, value);
  return *holder;
}

// The entry's value resolved; nullptr when the key is missing.
inline const pdf::CosObject* resolved_entry(const pdf::CosDocument& document,
                                            const pdf::CosDictionary& dict, std::string_view key,
                                            pdf::SharedObject& holder) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return nullptr;
  return &resolved(document, *value, holder);
}

// The dictionary of a Dictionary or Stream the entry resolves to.
inline const pdf::CosDictionary* resolved_dict(const pdf::CosDocument& document,
                                               const pdf::CosDictionary& dict, std::string_view key,
                                               pdf::SharedObject& holder) {
  const pdf::CosObject* value = resolved_entry(document, dict, key, holder);
  return value == nullptr ? nullptr : value->dictionary_or_stream_dict();
}

inline bool has_key(const pdf::CosDictionary& dict, std::string_view key) {
  return dict.get(key) != nullptr;
}

inline std::string name_text(std::string_view bytes) { return base::utf8_lossy(bytes); }

// The name's bytes when the entry resolves to a Name.
inline std::optional<std::string> resolved_name(const pdf::CosDocument& document,
                                                const pdf::CosDictionary& dict, std::string_view key) {
  pdf::SharedObject holder;
  const pdf::CosObject* value = resolved_entry(document, dict, key, holder);
  if (value == nullptr) return std::nullopt;
  if (const pdf::CosName* n = value->as_name()) return n->bytes;
  return std::nullopt;
}

// Whether a rendering intent is one of the four ISO 32000 names.
inline bool standard_rendering_intent(std::string_view name) {
  return name == "AbsoluteColorimetric" || name == "RelativeColorimetric" || name == "Saturation" ||
         name == "Perceptual";
}

}  // namespace varnosta::preflight::detail
