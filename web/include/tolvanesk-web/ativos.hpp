#pragma once

#include <cstdint>
#include <span>

// The packed asset table of the embedded front end, as the build made it.
namespace tolvanesk::web {

std::span<const std::uint8_t> ativos_empacotados();

}  // namespace tolvanesk::web
