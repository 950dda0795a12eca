// A tolvanesk://assinar-a3 link: every request read passes its own checks.
#include "tolvanesk-shell/links.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Traps when ler_link_a3 yields a Pedido whose fields break their format: a 36-character
// identifier with hyphens at 8, 13, 18 and 23 and hex digits elsewhere, a 43-character secret that
// segredo_valido accepts, and a four-digit code.
bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tolvanesk::shell::LeituraDoLinkA3;
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  const auto l = tolvanesk::shell::ler_link_a3(texto);
  // Text that does not read as a request is a normal outcome, so the checks below cover accepted
  // links alone.
  if (l.tipo != LeituraDoLinkA3::Tipo::Pedido) return 0;
  const auto& p = l.link;
  if (p.pedido.size() != 36) __builtin_trap();
  for (std::size_t i = 0; i < p.pedido.size(); ++i) {
    const bool traco = i == 8 || i == 13 || i == 18 || i == 23;
    if (traco ? p.pedido[i] != '-' : !hex(p.pedido[i])) __builtin_trap();
  }
  if (!tolvanesk::shell::segredo_valido(p.segredo) || p.segredo.size() != 43) __builtin_trap();
  if (p.codigo.size() != 4) __builtin_trap();
  for (char c : p.codigo)
    if (c < '0' || c > '9') __builtin_trap();
  return 0;
}
