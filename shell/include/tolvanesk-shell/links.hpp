#pragma once

#include "tolvanesk-shell/navegacao.hpp"

#include "a3/painel.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The tolvanesk:// links: their kinds, the abrir link's destination and the
// guard against the same link arriving twice.
namespace tolvanesk::shell {

enum class TipoDeLink : std::uint8_t { Conectar, Abrir, Outro };

// Recognised on the trimmed text: scheme "tolvanesk" and the kind name (the
// host, or the path when there is none, without leading and trailing "/").
TipoDeLink tipo_de_link(std::string_view texto);

// A conectar link must have no user, password, port or fragment, and with a
// host a path that is empty or "/".
bool conectar_bem_formado(std::string_view texto);

struct DestinoDoAbrir {
  bool editor = false;
  std::string endereco;  // the site address, when not the editor
  std::string debug() const;
};

// The "tela" value of an abrir link: the editor, a screen of the site, or a
// refusal (nothing).
std::optional<DestinoDoAbrir> abrir_site(std::string_view tela, const HostsDaNavegacao& h);

// The "tela" value when it occurs exactly once in the link's query.
std::optional<std::string> tela_do_link(std::string_view texto);

// A tolvanesk://assinar-a3 link read: not such a link, such a link that is
// malformed, or the request it names.
struct LeituraDoLinkA3 {
  enum class Tipo : std::uint8_t { NaoE, Malformado, Pedido };
  Tipo tipo = Tipo::NaoE;
  a3::LinkDoPedido link;  // Pedido
};

// Scheme "tolvanesk", route "assinar-a3" (the host, or the path when there
// is none, without leading and trailing "/"), and the query pairs "pedido"
// (a UUID's text), "segredo" and "codigo" (4 digits), each exactly once;
// other keys are skipped.
LeituraDoLinkA3 ler_link_a3(std::string_view texto);

// Exactly 43 characters of A-Z, a-z, 0-9, "-" and "_".
bool segredo_valido(std::string_view s);

// The last abrir link handled and when; the same trimmed text within 2
// seconds is a repeat.
class UltimoLink {
 public:
  // True when the text counts as new (and is then recorded).
  bool novo(const std::string& texto, std::chrono::steady_clock::time_point agora);

 private:
  std::mutex trava_;
  std::optional<std::string> texto_;
  std::chrono::steady_clock::time_point quando_{};
};

}  // namespace tolvanesk::shell
