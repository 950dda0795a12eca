#pragma once

#include "tolvanesk-shell/endereco.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Kinds of address and the navigation rules of the three webviews of the
// main window. Only the asset scheme with the host "localhost" is a local
// origin: an http(s) host on this machine is not, since any local process
// could serve it.
namespace tolvanesk::shell {

// The hosts the rules compare against: the site (its domain and the www.
// form) and the outside captcha provider that the site's login pages embed.
struct HostsDaNavegacao {
  std::string site;
  std::string site_www;
  std::string desafio;
  // The site's https origin ("https://host[:port]"), for addresses built on it.
  std::string origem_do_site;
};

enum class Destino : std::uint8_t { Ficar, Fora, Recusar };

struct DecisaoDeNavegacao {
  enum class Tag : std::uint8_t { Permitir, AbrirNoEditor, AbrirNoPainel, EntrarPeloNavegador, AbrirFora, Recusar };
  Tag tag = Tag::Recusar;
  // The address of AbrirNoEditor and AbrirNoPainel, the provider of
  // EntrarPeloNavegador.
  std::string carga;

  friend bool operator==(const DecisaoDeNavegacao&, const DecisaoDeNavegacao&) = default;
};

bool is_app_origin(const Endereco& e);
bool eh_do_site(const Endereco& e, const HostsDaNavegacao& h);
bool esquema_interno(const Endereco& e);
Destino classificar_destino(const Endereco& e, const HostsDaNavegacao& h);
std::optional<std::string> redirecionar_para_local(const Endereco& e, const HostsDaNavegacao& h);

// The path (with an optional query) joined to the local origin.
std::string endereco_local(std::string_view caminho_e_consulta);

bool navegacao_barra(const Endereco& e);
// The token window's page: only the local origin's "/janela-do-token", with
// or without trailing "/".
bool navegacao_do_token(const Endereco& e);
// The decisions of the editor and the panel. AbrirFora means the caller hands
// the address to the system opener.
DecisaoDeNavegacao decidir_editor(const Endereco& e, const HostsDaNavegacao& h);
DecisaoDeNavegacao decidir_painel(const Endereco& e, const HostsDaNavegacao& h);

// Schemes that may go to the system's default program: http, https, mailto,
// tel, sms, whatsapp.
bool abrir_fora_permitido(const Endereco& e);
// What the log keeps of an address: its scheme and host (with a port the
// address names), never its user, path, query or fragment, which can hold a
// person's address or a token. "endereço ilegível" when it does not read.
std::string destino_para_o_log(std::string_view endereco);
// What the start-up timing trace keeps of a request's address: the whole
// address of the app's own files, and of any other only what the log keeps.
std::string endereco_para_a_medida(std::string_view endereco);
// A page's request for a new window opens only http, https, mailto and tel.
bool nova_janela_abre(const Endereco& e);

// Whether an address may go to the system opener, or a download may start:
// when the user asked for it (a gesture), or from the main frame of a page of
// the local origin or of the site. Frames that the engine does not name count
// as sub-frames.
bool entrega_permitida(bool gesto, bool quadro_principal, std::string_view pagina, const HostsDaNavegacao& h);

// Whether a decision for this address is taken when the navigation starts
// (every scheme but http and https) rather than at the main frame's
// response, where the frame is known.
bool decidir_no_inicio(const Endereco& e);

// The script that dispatches a page event, with a JSON detail or none.
std::string script_de_evento(std::string_view nome, std::optional<std::string_view> detalhe_json);

}  // namespace tolvanesk::shell
