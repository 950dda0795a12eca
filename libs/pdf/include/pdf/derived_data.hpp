#pragma once

#include "pdf/document.hpp"

#include <memory>
#include <typeindex>
#include <typeinfo>

namespace varnosta::pdf {

namespace detail {
std::shared_ptr<void> derived_data_item(const CosDocument& document, std::type_index type,
                                        std::shared_ptr<void> (*make)());
}

// What a library above this one derives from a document and keeps with
// it: the document's one T, made (default-constructed) on first use. The
// threads that read the document share it, so T guards its own data. A
// copy, a fork or an assigned document starts without one, and it is freed
// when the document is (or when its last holder lets it go).
template <typename T>
std::shared_ptr<T> derived_data(const CosDocument& document) {
  return std::static_pointer_cast<T>(detail::derived_data_item(
      document, typeid(T), []() -> std::shared_ptr<void> { return std::make_shared<T>(); }));
}

}  // namespace varnosta::pdf
