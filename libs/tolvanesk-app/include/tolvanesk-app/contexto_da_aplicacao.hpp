#pragma once

#include "tolvanesk-app/arquivos_embutidos.hpp"
#include "tolvanesk-app/tabela_de_acesso.hpp"
#include "tolvanesk-app/versao.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The record the desktop shell starts from: configuration, access table,
// embedded files, default window icon and package information.
namespace tolvanesk::app {

// The Tolvanesk web site: the panel's host (with its www. form), reached over
// https. A setting of the build; tests point it at a stand-in on loopback.
struct Site {
  std::string host;
  std::optional<std::uint16_t> porta;  // absent: 443

  // "https://" host, and ":" port when one is set.
  std::string origem() const;
  // The www. form of the host.
  std::string host_www() const { return "www." + host; }
};

// The site of this build.
Site site_da_compilacao();

// The scheme under which the shell serves the embedded front end, always with
// the host "localhost", and the scheme of the command channel.
inline constexpr std::string_view esquema_local = "tolvanesk-app";
inline constexpr std::string_view origem_local = "tolvanesk-app://localhost";
inline constexpr std::string_view esquema_do_canal = "ipc";
inline constexpr std::string_view origem_do_canal = "ipc://localhost";

struct ConfiguracaoDaAplicacao {
  // Identity.
  std::string nome_do_produto;
  std::string nome_do_executavel;
  std::string versao;
  std::string identificador;

  // Security.
  std::string politica_de_conteudo;
  std::vector<std::string> diretivas_como_escritas;  // script-src, style-src
  std::vector<std::string> concessoes;               // local, remoto, barra, token

  // Build and packaging.
  std::string pasta_do_front_end;
  std::vector<std::string> icones;

  // Service settings by service name: "deep-link" and "updater".
  std::map<std::string, nlohmann::json> servicos;

  // Where the panel goes.
  Site site;
};

struct InformacaoDoPacote {
  std::string nome;
  Versao versao;
  std::string autores;
  std::string descricao;
  std::string nome_do_pacote;
};

struct ContextoDaAplicacao {
  ConfiguracaoDaAplicacao configuracao;
  ArquivosEmbutidos arquivos;
  // 32 × 32 RGBA, rows top to bottom.
  std::span<const std::uint8_t> icone_padrao;
  InformacaoDoPacote pacote;
  std::vector<PermissaoDeComando> catalogo;
  std::vector<Concessao> concessoes_resolvidas;
  TabelaDeAcesso acesso;
};

// The content security policy of the local pages.
std::string politica_de_conteudo();

// Builds the context around the embedded files, for the build's site or the
// given one.
ContextoDaAplicacao criar_contexto(ArquivosEmbutidos arquivos, const Site& site = site_da_compilacao());

}  // namespace tolvanesk::app
