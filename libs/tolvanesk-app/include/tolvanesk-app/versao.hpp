#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A Semantic Versioning 2.0.0 version.
namespace tolvanesk::app {

struct Versao {
  std::uint64_t maior = 0;
  std::uint64_t menor = 0;
  std::uint64_t correcao = 0;
  std::string pre;    // pre-release identifiers, without the "-"
  std::string build;  // build metadata, without the "+"

  // Nothing when the text is not a version.
  static std::optional<Versao> ler(std::string_view texto);

  // major.minor.patch, then "-" pre and "+" build when present.
  std::string texto() const;

  friend bool operator==(const Versao&, const Versao&) = default;
};

}  // namespace tolvanesk::app
