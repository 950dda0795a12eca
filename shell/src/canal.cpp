// The command channel: a call's method, path and headers, its admission by
// the access table, its body read off the main thread within the command's
// cap, and the command it goes to.
#include "canal_interno.hpp"

#include "comandos.hpp"
#include "corpo.hpp"

namespace tolvanesk::shell {

namespace {

// Lowers ASCII letters only, whatever the locale, and leaves every other byte as it came.
// `tratar_canal` passes each header name through it, which is what lets `ler_cabeca` compare with
// lower-case literals.
std::string minusculas(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(g_ascii_tolower(ch));
  return out;
}

// The calling frame by its Origin: the local origin, or a remote page.
app::OrigemDaPagina origem_da_chamada(const std::string& origem) {
  if (origem == app::origem_local) return app::OrigemDaPagina::da_origem_local();
  app::OrigemDaPagina o;
  auto e = Endereco::ler(origem);
  if (!e || !e->tem_host) return o;  // matches no entry
  o.esquema = e->esquema;
  o.host = e->host;
  o.porta = e->porta;
  // An Origin header carries no path, so the root stands in for it when the access table matches
  // the page.
  o.caminho = "/";
  return o;
}

}  // namespace

// Expects header names already in lower case. The origin is read before the method is looked at,
// so a preflight or a refusal carries it too and can be answered with the CORS headers for that
// page.
CabecaDoPedido ler_cabeca(std::string_view metodo, std::string_view caminho, const Cabecalhos& cabecalhos) {
  CabecaDoPedido c;
  for (const auto& [n, v] : cabecalhos) {
    if (n == "origin") {
      c.origem = v;
      break;
    }
  }
  if (metodo == "OPTIONS") {
    c.tipo = CabecaDoPedido::Tipo::Preflight;
    // Stands when the preflight names no headers of its own; otherwise the requested list is
    // echoed back.
    c.cabecalhos_pedidos = "content-type";
    for (const auto& [n, v] : cabecalhos) {
      if (n == "access-control-request-headers") c.cabecalhos_pedidos = v;
    }
    return c;
  }
  if (metodo != "POST") {
    c.recusa = recusa("o canal de comandos só aceita POST");
    return c;
  }
  // One leading slash goes before the decoding: "/a3_estado" becomes the command "a3_estado".
  if (caminho.starts_with('/')) caminho.remove_prefix(1);
  c.tipo = CabecaDoPedido::Tipo::Chamada;
  c.comando = decodificar_cabecalho(caminho);
  return c;
}

bool corpo_json(const Cabecalhos& cabecalhos) {
  const auto tipo = cabecalho(cabecalhos, "content-type");
  // A prefix test, so "application/json; charset=utf-8" counts as JSON as well. A call without the
  // header does not.
  return tipo && minusculas(*tipo).starts_with("application/json");
}

std::expected<Argumentos, Recusa> ler_argumentos(std::string_view comando, const Cabecalhos& cabecalhos, Corpo corpo) {
  Argumentos a;
  if (!corpo_json(cabecalhos)) {
    // A body that is not JSON goes on as it is, even one past its cap: `passou` travels with it
    // and the command has to look at it, as `cmd_motor_exportar` does.
    a.corpo = std::move(corpo);
    return a;
  }
  if (corpo.passou) {
    return std::unexpected(recusa("os argumentos do comando " + std::string(comando) + " passam de " +
                                  std::to_string(maximo_do_corpo_json >> 20) + " MB"));
  }
  // `texto` only views the bytes, so the parse must be over before `tomar_vetor` moves them out
  // below.
  const auto texto = corpo.bytes.bytes();
  nlohmann::json j = nlohmann::json::parse(texto.begin(), texto.end(), nullptr, false);
  // With exceptions off, broken JSON comes back as discarded, and so does an empty body. A literal
  // `null` is accepted and leaves `a.json` as it was; arrays, strings and numbers are refused.
  if (j.is_discarded() || !(j.is_object() || j.is_null())) {
    return std::unexpected(recusa("os argumentos do comando " + std::string(comando) + " não são um objeto JSON"));
  }
  if (j.is_object()) a.json = std::move(j);
  a.texto = corpo.bytes.tomar_vetor();
  return a;
}

void tratar_canal(Estado& e, WebKitURISchemeRequest* pedido) {
  auto c = std::make_shared<Chamada>();
  c->e = &e;
  // The call holds its own reference, since the answer may come long after this handler has
  // returned.
  c->pedido = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(pedido));
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(pedido)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char* nome = nullptr;
    const char* valor = nullptr;
    while (soup_message_headers_iter_next(&it, &nome, &valor)) c->cabecalhos.emplace_back(minusculas(nome), valor);
  }
  const char* metodo = webkit_uri_scheme_request_get_http_method(pedido);
  const char* caminho = webkit_uri_scheme_request_get_path(pedido);
  CabecaDoPedido cabeca = ler_cabeca(metodo != nullptr ? metodo : "GET", caminho != nullptr ? caminho : "", c->cabecalhos);
  c->origem = std::move(cabeca.origem);
  switch (cabeca.tipo) {
    case CabecaDoPedido::Tipo::Preflight: {
      SoupMessageHeaders* h = cabecalhos_cors(c->origem);
      soup_message_headers_append(h, "Access-Control-Allow-Methods", "POST, OPTIONS");
      soup_message_headers_append(h, "Access-Control-Allow-Headers", cabeca.cabecalhos_pedidos.c_str());
      soup_message_headers_append(h, "Access-Control-Max-Age", "600");
      // The preflight is finished by `terminar` directly, not by one of the `responder` functions,
      // so the call is marked as answered by hand.
      c->respondida = true;
      terminar(c->pedido, 204, "text/plain", {}, h);
      return;
    }
    case CabecaDoPedido::Tipo::Recusada:
      return responder_erro(c, cabeca.recusa);
    case CabecaDoPedido::Tipo::Chamada:
      break;
  }
  c->comando = std::move(cabeca.comando);
  WebKitWebView* w = webkit_uri_scheme_request_get_web_view(pedido);
  for (const auto& [rotulo, v] : e.webviews) {
    // The label comes from the webview that made the request, not from anything the page sends.
    // With no match it stays empty, and the admission below judges the call with that empty label.
    if (v == w) c->rotulo = rotulo;
  }
  const auto admitida =
      e.contexto.acesso.admitir_chamada(c->comando, "principal", c->rotulo, origem_da_chamada(c->origem));
  if (!admitida) return responder_erro(c, recusa(admitida.error()));
  // The command is known before its body: the body is read only as far as
  // the command takes.
  const auto limite = limite_do_corpo(c->comando, c->cabecalhos);
  if (!limite) return responder_erro(c, limite.error());
  ler_corpo_fora_do_principal(c, *limite, [c](Corpo corpo) {
    // Taken out before `ler_argumentos`, which would leave the PIN in a JSON value and in the text
    // kept beside it.
    if (c->comando == "a3_janela_pin") return a3_janela_pin_do_corpo(c, std::move(corpo));
    auto argumentos = ler_argumentos(c->comando, c->cabecalhos, std::move(corpo));
    if (!argumentos) return responder_erro(c, argumentos.error());
    c->argumentos = std::move(*argumentos);
    invoke_handler(c);
  });
}

}  // namespace tolvanesk::shell
