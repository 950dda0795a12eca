#pragma once

#include "tovrin-cmap/cmap.hpp"

namespace tovrin::cmap::detail {

// Sorts every range list by its first code, stably.
void finish_cmap(CMap& cmap);

// The parent named `name`, parsed at `depth` (the parent's own depth), or
// none when the resolver does not know it or it does not parse.
std::shared_ptr<const CMap> resolve_parent(const CMapName& name, const CMapResolver& resolver,
                                           std::uint32_t depth);

// Deepest usecmap chain among the predefined CMaps (a V naming its H, with room to spare).
inline constexpr std::uint32_t predefined_chain_depth = 3;

}  // namespace tovrin::cmap::detail
