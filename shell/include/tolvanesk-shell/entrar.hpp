#pragma once

#include "a3/http.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

// Login through the system's browser (PKCE, S256) and the app session kept
// in sessao.json. No log line or error text of this file ever holds a token,
// a verifier, a state or a code.
namespace tolvanesk::shell {

// The one shape of a session: the file, the exchange's answer, app_sessao's
// answer and app_sessao_guardar's argument. `user` keeps its members in the
// order they came.
struct SessaoGuardada {
  std::string access_token;
  nlohmann::ordered_json user;

  friend bool operator==(const SessaoGuardada&, const SessaoGuardada&) = default;
};

// {"accessToken":...,"user":...}, in that order, no white space.
std::string sessao_compacta(const SessaoGuardada& s);
nlohmann::ordered_json sessao_json(const SessaoGuardada& s);

// A session from one JSON document (white space around it allowed): an
// object with the members accessToken (a string) and user, each exactly
// once, others ignored; or an array of exactly these two values.
std::optional<SessaoGuardada> ler_sessao_guardada_texto(std::string_view texto);

// app_sessao_guardar's argument object: `sessao` absent or null is none
// (the inner optional); a repeated `sessao`, or a value that is no session,
// is an error.
std::expected<std::optional<SessaoGuardada>, std::monostate> ler_argumento_sessao(std::string_view texto);

// Whether a JSON document repeats a member in an object at nesting depth
// 1 to `profundidade` (the whole document's object is depth 1); false for
// text that is not JSON.
bool json_sem_membros_repetidos(std::string_view texto, int profundidade);

// The validity test: the session when its token has three "."-separated
// parts whose middle part (trailing "=" removed) is URL-safe Base64 of a JSON
// object with a string `sid` and an integer `exp` greater than `agora`, and
// `user` is an object; none otherwise.
std::optional<SessaoGuardada> ler_sessao_guardada(std::optional<SessaoGuardada> s, std::uint64_t agora);

// The name the editor writes as the author of the person's comments: the
// signed-in account's full name, else the system user's real name (the
// system's "Unknown" is none), else the login name; each trimmed and read as
// UTF-8 (a byte that is not becomes U+FFFD).
std::string nome_do_autor(const std::optional<SessaoGuardada>& sessao, std::string_view nome_real, std::string_view login);

// Whole seconds since 1970 by the system clock, 0 before that instant.
std::uint64_t unix_time_now();

struct EntradaPendente {
  std::string verificador;
  std::string estado;
  std::chrono::steady_clock::time_point criada;
};

// A tolvanesk://conectar link's query: only `codigo` (43 characters) and
// `estado` (16 to 128), each once, each of A-Z a-z 0-9 - _.
struct LinkConectar {
  std::string codigo;
  std::string estado;
};
std::optional<LinkConectar> ler_consulta_conectar(std::string_view consulta);

// The connect page's address: origem + "/conectar-app?desafio=..&estado=..
// &aparelho=linux" and "&provedor=" only for "google" or "microsoft".
std::string endereco_de_conectar(std::string_view origem_do_site, const EntradaPendente& p,
                                 const std::optional<std::string>& provedor);

// The exchange: POST {codigo, estado, verificador} to api_base +
// "/auth/app/trocar". The client is the caller's (time limit, User-Agent,
// body cap, no redirects).
std::expected<SessaoGuardada, a3::ErroDoServidor> trocar_codigo(const a3::ClienteHttp& cliente, std::string_view api_base,
                                                               const LinkConectar& link, const std::string& verificador);
// The exchange's answer as the site sent it: outside 2xx the site's
// "message" (or "o servidor recusou a conexão") with the status; a 2xx whose
// body is no session with a three-part token and a user object is "resposta
// sem a sessão".
std::expected<SessaoGuardada, a3::ErroDoServidor> resposta_da_troca(const a3::RespostaHttp& resposta);

// The login state of the process: the cached session and the pending login,
// each behind its own lock, and a third lock that keeps stores of the
// session file in the order of their cache replacement.
class Entrar {
 public:
  using Relogio = std::function<std::chrono::steady_clock::time_point()>;
  using Registro = std::function<void(std::string_view)>;

  explicit Entrar(Relogio relogio = {}, Registro registro = {});

  // Draws the verifier and the state and replaces the pending login;
  // answers the pending login or "sem sorteio do sistema: ...".
  std::expected<EntradaPendente, std::string> iniciar();
  // Drops a pending login older than 900 s, then takes it out when its state
  // equals `estado` (compared over every byte).
  std::optional<EntradaPendente> tomar(std::string_view estado);

  // Tests the session with `agora`, replaces the cache, then writes the file
  // (through a temporary sibling, 0600) or deletes it.
  void guardar(std::optional<SessaoGuardada> s, const std::optional<std::filesystem::path>& caminho,
               std::uint64_t agora);
  // The valid cached session; the file is read once, at the first call
  // before any store.
  std::optional<SessaoGuardada> ler(const std::optional<std::filesystem::path>& caminho, std::uint64_t agora);

 private:
  Relogio relogio_;
  Registro registro_;
  std::mutex trava_sessao_;
  std::mutex trava_pendente_;
  std::mutex trava_do_arquivo_;
  std::optional<std::optional<SessaoGuardada>> sessao_;
  std::optional<EntradaPendente> pendente_;
};

}  // namespace tolvanesk::shell
