#pragma once

#include "pdf/security_handler.hpp"

// Resolution of values through an ObjectResolver, keeping the resolved
// object alive while it is looked at.
namespace varnosta::pdf::crypt_detail {

struct Resolved {
  SharedObject holder;
  const CosObject* value = nullptr;
  // A resolution limit refused the reference.
  bool refused = false;

  const CosObject* operator->() const { return value; }
  explicit operator bool() const { return value != nullptr; }
};

inline Resolved resolve_value(const ObjectResolver& resolve, const CosObject* value) {
  Resolved r;
  if (value == nullptr) return r;
  if (value->as_reference() == nullptr || !resolve) {
    r.value = value;
    return r;
  }
  r.holder = resolve(*value);
  if (!r.holder) {
    r.refused = true;
    return r;
  }
  r.value = r.holder.get();
  return r;
}

inline Resolved resolve_entry(const ObjectResolver& resolve, const CosDictionary& dict,
                              std::string_view key) {
  return resolve_value(resolve, dict.get(key));
}

inline std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace varnosta::pdf::crypt_detail
