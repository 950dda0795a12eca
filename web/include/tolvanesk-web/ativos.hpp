#pragma once

#include <cstdint>
#include <span>

// The packed tables of the embedded front end and of the scripts the shell
// adds to its pages ("/ponte.js", "/inicio.js"), as the build made them.
namespace tolvanesk::web {

std::span<const std::uint8_t> ativos_empacotados();
std::span<const std::uint8_t> scripts_empacotados();

}  // namespace tolvanesk::web
