/*
 * Answers the page's calls over a WebKit URI scheme request. Each kind of answer, from JSON to an
 * error, passes through `responder`, which lets one answer per call through, and then `terminar`,
 * which builds the response and finishes the request. Slow work goes to a pool with `no_bloqueio`,
 * and its result returns to the main thread before it is answered.
 */
#include "chamada.hpp"

namespace tolvanesk::shell {

Chamada::~Chamada() {
  if (pedido != nullptr) g_object_unref(pedido);
}

SoupMessageHeaders* cabecalhos_cors(const std::string& origem) {
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Access-Control-Allow-Origin", origem.empty() ? "*" : origem.c_str());
  soup_message_headers_append(h, "Vary", "Origin");
  return h;
}

void terminar(WebKitURISchemeRequest* pedido, int status, const char* tipo, BytesGuardados corpo,
              SoupMessageHeaders* h) {
  // Moved to the heap because the response outlives this function: the stream keeps its own
  // reference to the GBytes, whose free function deletes the bytes with the last one.
  auto* bytes = new BytesGuardados(std::move(corpo));
  GBytes* b = g_bytes_new_with_free_func(bytes->bytes().data(), bytes->size(),
                                         [](gpointer p) { delete static_cast<BytesGuardados*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(b);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(b)));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(r, tipo);
  soup_message_headers_replace(h, "Content-Type", tipo);
  // The response takes over `h`, so it is not released here.
  webkit_uri_scheme_response_set_http_headers(r, h);
  webkit_uri_scheme_request_finish_with_response(pedido, r);
  g_object_unref(r);
  g_object_unref(stream);
  g_bytes_unref(b);
}

void responder(const ChamadaP& c, int status, const char* tipo, BytesGuardados corpo) {
  // Later answers to the same call are dropped.
  if (c->respondida) return;
  c->respondida = true;
  terminar(c->pedido, status, tipo, std::move(corpo), cabecalhos_cors(c->origem));
}

void responder_json(const ChamadaP& c, const nlohmann::json& v) {
  // Invalid UTF-8 is replaced; the default handler would throw.
  responder_json_texto(c, v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void responder_json_texto(const ChamadaP& c, const std::string& t) {
  responder(c, 200, "application/json", std::vector<std::uint8_t>(t.begin(), t.end()));
}

void responder_bytes(const ChamadaP& c, BytesGuardados b) {
  responder(c, 200, "application/octet-stream", std::move(b));
}

void responder_erro(const ChamadaP& c, const Recusa& r) {
  const std::string texto = r.para_a_pagina();
  responder(c, 400, "text/plain; charset=utf-8", std::vector<std::uint8_t>(texto.begin(), texto.end()));
}

Recusa erro_de_argumento(const Chamada& c, std::string_view chave) {
  return recusa("argumento `" + std::string(chave) + "` inválido no comando " + c.comando);
}

void no_bloqueio(const ChamadaP& c, std::function<std::expected<BytesGuardados, Recusa>()> tarefa) {
  std::weak_ptr<bool> vivo = c->e->vivo;
  // The task holds its own, non-const copy of the call, so that the move
  // below hands it to the main thread: a call released on a pool thread
  // would finish WebKit's request off the main thread, which WebKit aborts.
  const bool aceita = c->e->bloqueio->submit([c = ChamadaP(c), vivo, tarefa = std::move(tarefa)]() mutable {
    auto r = tarefa();
    no_principal([c = std::move(c), vivo, r = std::move(r)]() mutable {
      // The state may be gone by the time the task ends; the call is then released without an
      // answer.
      if (vivo.expired()) return;
      if (r) {
        responder_bytes(c, std::move(*r));
      } else {
        responder_erro(c, r.error());
      }
    });
  });
  // A pool that refuses the task will not run it, so the answer is given here.
  if (!aceita) responder_erro(c, recusa("a tarefa foi cancelada"));
}

}  // namespace tolvanesk::shell
