/*
 * Resolves an object number and generation to a stream, refusing a null table or numbers the
 * signed object id cannot hold.
 */
#include "tovrin/stream_ref.hpp"

#include <limits>

namespace tovrin {

std::optional<syntax::SyntaxStream> resolve_stream_ref(const std::shared_ptr<syntax::SyntaxXRef>& xref, std::uint32_t number,
                                                       std::uint32_t generation) {
  if (!xref) return std::nullopt;
  // Checked before the casts: 2147483648 would turn negative as a signed 32-bit number.
  if (number > std::uint32_t(std::numeric_limits<std::int32_t>::max()) || generation > 65535) return std::nullopt;
  const syntax::ObjectId id{static_cast<std::int32_t>(number), static_cast<std::int32_t>(generation)};
  return syntax::syntax_resolve_typed<syntax::SyntaxStream>(*xref, id, syntax::SyntaxContext(xref));
}

}  // namespace tovrin
