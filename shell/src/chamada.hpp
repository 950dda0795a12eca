#pragma once

// One call of the command channel, from its arrival to its one answer, and
// the ways to answer it.

#include "interno.hpp"

#include "tolvanesk-shell/canal.hpp"
#include "tolvanesk-shell/trabalhador.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace tolvanesk::shell {

struct Chamada {
  Estado* e = nullptr;
  WebKitURISchemeRequest* pedido = nullptr;
  std::string comando;
  std::string rotulo;  // the calling webview
  std::string origem;  // the Origin header, echoed for CORS
  Cabecalhos cabecalhos;
  Argumentos argumentos;
  bool respondida = false;

  Chamada() = default;
  Chamada(const Chamada&) = delete;
  Chamada& operator=(const Chamada&) = delete;
  ~Chamada();
};

using ChamadaP = std::shared_ptr<Chamada>;

// A new response header set with the CORS answer for the origin.
SoupMessageHeaders* cabecalhos_cors(const std::string& origem);

// Finishes a scheme request with one answer; takes the headers.
void terminar(WebKitURISchemeRequest* pedido, int status, const char* tipo, BytesGuardados corpo,
              SoupMessageHeaders* cabecalhos);

// The answers of a call: only the first one counts.
void responder(const ChamadaP& c, int status, const char* tipo, BytesGuardados corpo);
void responder_json(const ChamadaP& c, const nlohmann::json& v);
void responder_json_texto(const ChamadaP& c, const std::string& texto);
void responder_bytes(const ChamadaP& c, BytesGuardados bytes);
void responder_erro(const ChamadaP& c, const Recusa& r);

// The shell's argument error, which names the command and the argument.
Recusa erro_de_argumento(const Chamada& c, std::string_view chave);

// Runs a blocking task on the pool; its answer comes back on the main thread,
// where the call is answered and released.
void no_bloqueio(const ChamadaP& c, std::function<std::expected<BytesGuardados, Recusa>()> tarefa);

// Runs `tarefa` on the blocking pool, then `depois` with its result on the
// main thread while the shell still lives. A task that throws answers the
// call with the failure's text; one the pool cannot take, "a tarefa foi
// cancelada".
template <typename T>
void no_bloqueio_e_depois(const ChamadaP& c, std::function<T()> tarefa, std::function<void(T)> depois) {
  std::weak_ptr<bool> vivo = c->e->vivo;
  // A non-const copy of the call, moved to the main thread below (a copy of
  // `const ChamadaP&` captured as is would be const, and the move a copy):
  // the call is never released on a pool thread, where WebKit aborts.
  const bool aceita = c->e->bloqueio->submit([c = ChamadaP(c), vivo, tarefa = std::move(tarefa), depois = std::move(depois)]() mutable {
    std::optional<T> r;
    std::string falha;
    try {
      r.emplace(tarefa());
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& ex) {
      falha = std::string("a tarefa falhou: ") + ex.what();
    }
    no_principal([c = std::move(c), vivo, r = std::move(r), falha = std::move(falha), depois = std::move(depois)]() mutable {
      if (vivo.expired()) return;
      if (!r) return responder_erro(c, recusa(falha));
      depois(std::move(*r));
    });
  });
  if (!aceita) responder_erro(c, recusa("a tarefa foi cancelada"));
}

}  // namespace tolvanesk::shell
