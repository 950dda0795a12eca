#pragma once

#include "tovrin-syntax/syntax_object.hpp"
#include "tovrin-syntax/xref.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace tovrin {

// The stream object at a reference, or none when it is missing, is not a
// stream or the numbers do not fit an object identifier.
std::optional<syntax::SyntaxStream> resolve_stream_ref(const std::shared_ptr<syntax::SyntaxXRef>& xref, std::uint32_t number,
                                                       std::uint32_t generation);

}  // namespace tovrin
