#pragma once

#include <ostream>
#include <span>
#include <string>

// The commands of tolvanesk-fontes: apoio, escrever and ler. The exit code:
// 0 done, 1 a usage or file fault, 2 a font the builder refuses.
int run_fontes_command(std::span<const std::string> args, std::ostream& out, std::ostream& err);
