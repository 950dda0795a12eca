#pragma once

#include "tolvanesk-shell/navegacao.hpp"

#include <expected>
#include <string>

// The scripts the shell adds to its pages, as the build packed them
// (web/scripts).
namespace tolvanesk::shell {

struct ScriptsDasPaginas {
  std::string ponte;   // the command bridge, in every frame
  std::string inicio;  // the initialization script, in main frames
};

// Both scripts, the initialization script with the site's host names and the
// local scheme in place of its marks; the fault when the packed table is not
// whole.
std::expected<ScriptsDasPaginas, std::string> scripts_das_paginas(const HostsDaNavegacao& hosts);

}  // namespace tolvanesk::shell
