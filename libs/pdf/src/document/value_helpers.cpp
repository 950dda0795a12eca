/*
 * Small lookups on a parsed document, plus a setter that replaces the version text kept in the
 * document's state. Each function works alone and none depends on another having run first.
 */
#include "pdf/value_helpers.hpp"

#include "document/document_state.hpp"
#include "pdf/document.hpp"

namespace varnosta::pdf {

std::optional<double> resolved_is_number(const CosDocument& document, const CosObject& object) {
  // The handle stays in a local because i and r point into the object it holds; both are read
  // before it goes out of scope.
  const SharedObject resolved = resolve_object(document, object);
  if (const auto* i = resolved->as_integer()) return static_cast<double>(*i);
  if (const auto* r = resolved->as_real()) return *r;
  return std::nullopt;
}

bool bytes_in_list(std::string_view bytes, std::span<const std::string_view> list) {
  for (const std::string_view entry : list) {
    if (entry == bytes) return true;
  }
  return false;
}

bool object_id_set_contains(const CosObjectIdSet& set, CosObjectId id) { return set.contains(id); }

void set_document_version(CosDocument& document, std::string version) {
  detail::state(document).version = std::move(version);
}

}  // namespace varnosta::pdf
