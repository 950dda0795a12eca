#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which webview and which kind of page may call each of the program's
// commands: the permission catalogue, the four grants and the access table
// resolved from them.
namespace tolvanesk::app {

// A glob pattern over a whole label ("*" any run, "?" one character).
class PadraoGlob {
 public:
  explicit PadraoGlob(std::string padrao) : padrao_(std::move(padrao)) {}
  bool casa(std::string_view texto) const;
  const std::string& texto() const { return padrao_; }

 private:
  std::string padrao_;
};

// Scheme and host exactly, the port (absent: the scheme's default), and a
// glob over the path; query and fragment play no part.
struct PadraoDeUrl {
  std::string esquema;
  std::string host;
  std::optional<std::uint16_t> porta;
  std::string caminho = "/*";

  friend bool operator==(const PadraoDeUrl&, const PadraoDeUrl&) = default;
};

// The calling page: served by the shell from the embedded front end, or any
// other page known by its address (scheme and host in lower case, port absent
// when it is the scheme's default).
struct OrigemDaPagina {
  bool local = false;
  std::string esquema;
  std::string host;
  std::optional<std::uint16_t> porta;
  std::string caminho = "/";

  static OrigemDaPagina da_origem_local() { return OrigemDaPagina{true, {}, {}, {}, {}}; }
};

bool casa_url(const PadraoDeUrl& padrao, const OrigemDaPagina& pagina);

struct PermissaoDeComando {
  std::string identificador;
  std::vector<std::string> permitidos;
  std::vector<std::string> negados;
};

struct Concessao {
  std::string identificador;
  std::vector<std::string> webviews;
  std::vector<std::string> janelas;
  bool local = false;
  std::vector<PadraoDeUrl> remotas;
  std::vector<std::string> permissoes;
};

struct EntradaDeAcesso {
  // Nothing: local pages; else the URL pattern of the remote pages admitted.
  std::optional<PadraoDeUrl> origem;
  std::vector<PadraoGlob> janelas;
  std::vector<PadraoGlob> webviews;
};

// The program's commands, in the catalogue's order.
const std::vector<std::string_view>& comandos_do_programa();

// Two permissions per command: "allow-" and "deny-" with the name's
// underscores turned into hyphens.
std::vector<PermissaoDeComando> catalogo_de_permissoes();

// The four grants, in the order barra, local, remoto, token; the panel's
// admits https pages of `host_do_site` (and its www. form) on `porta`.
std::vector<Concessao> concessoes_do_programa(std::string_view host_do_site, std::optional<std::uint16_t> porta);

class TabelaDeAcesso {
 public:
  // Resolves the grants against the catalogue: one entry per admitted origin
  // of each grant that lists a command's allow- or deny- permission.
  static TabelaDeAcesso resolver(const std::vector<PermissaoDeComando>& catalogo, const std::vector<Concessao>& concessoes);

  // The entries that admit the call, or the refusal text
  // "Command {name} not allowed by ACL".
  std::expected<std::vector<const EntradaDeAcesso*>, std::string> admitir_chamada(std::string_view comando,
                                                                                  std::string_view janela,
                                                                                  std::string_view webview,
                                                                                  const OrigemDaPagina& origem) const;

  const std::map<std::string, std::vector<EntradaDeAcesso>, std::less<>>& permitidos() const { return permitidos_; }
  const std::map<std::string, std::vector<EntradaDeAcesso>, std::less<>>& negados() const { return negados_; }

 private:
  std::map<std::string, std::vector<EntradaDeAcesso>, std::less<>> permitidos_;
  std::map<std::string, std::vector<EntradaDeAcesso>, std::less<>> negados_;
};

}  // namespace tolvanesk::app
