// The web context (the local scheme of the embedded front end, the command
// channel, downloads, certificates, page scripts) and the webviews.
#include "webviews.hpp"

#include "canal_interno.hpp"
#include "downloads.hpp"
#include "politica.hpp"

#include "tolvanesk-shell/inicio.hpp"
#include "tolvanesk-shell/scripts.hpp"
#include "tolvanesk-shell/servidor_local.hpp"

namespace tolvanesk::shell {

namespace {

// Sets up the web context that the webviews share and builds the webviews on it.
// preparar_contexto_web has to run first, since criar_webview takes e.web and e.conteudo from the
// Estado it fills. Requests for the local scheme are then answered by servir_local from the
// embedded files, and those for the channel scheme go to tratar_canal. The callbacks hold the bare
// address of the Estado, so it must outlive them and stay where it is. apos_criar_webview is a
// separate step for what depends on the label or on timing being on.
void servir_local(WebKitURISchemeRequest* pedido, gpointer dados) {
  Estado& e = *static_cast<Estado*>(dados);
  // The request does not take over the error, so it is freed here.
  const auto nao_encontrado = [pedido](const char* texto) {
    GError* erro = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, texto);
    webkit_uri_scheme_request_finish_error(pedido, erro);
    g_error_free(erro);
  };
  auto endereco = Endereco::ler(webkit_uri_scheme_request_get_uri(pedido));
  // A wrong origin ends as a load error with no HTTP status, unlike the missing file further down.
  if (!endereco || !is_app_origin(*endereco)) return nao_encontrado("endereço local desconhecido");
  const auto caminho = caminho_servido(e.contexto.arquivos, webkit_uri_scheme_request_get_path(pedido));
  std::optional<std::vector<std::uint8_t>> bytes;
  // A refused path leaves bytes empty, so it gets the same 404 as a file that is not there.
  if (caminho) bytes = e.contexto.arquivos.obter_arquivo(*caminho);
  if (!bytes) {
    // An answer the page's fetch sees as "HTTP 404", not as a failed connection.
    static constexpr std::string_view texto = "arquivo não encontrado";
    terminar(pedido, 404, "text/plain; charset=utf-8", std::vector<std::uint8_t>(texto.begin(), texto.end()),
             soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    return;
  }
  // Worked out before the bytes are moved into the answer.
  const std::string tipo = tipo_de_conteudo(*caminho, *bytes);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The policy goes out as written: no hash lists and no nonces, since the
  // directives that would take them are to be left as they are.
  if (tipo == "text/html") soup_message_headers_append(h, "Content-Security-Policy", e.politica.c_str());
  terminar(pedido, 200, tipo.c_str(), std::move(*bytes), h);
}

void servir_canal(WebKitURISchemeRequest* pedido, gpointer dados) { tratar_canal(*static_cast<Estado*>(dados), pedido); }

// The null lists set no address filter, so the script runs at any address, ahead of the page's own
// scripts. The manager keeps its own reference, hence the unref.
void adicionar_script(WebKitUserContentManager* conteudo, const std::string& texto, WebKitUserContentInjectedFrames quadros) {
  WebKitUserScript* s =
      webkit_user_script_new(texto.c_str(), quadros, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(conteudo, s);
  webkit_user_script_unref(s);
}

}  // namespace

std::expected<void, std::string> preparar_contexto_web(Estado& e) {
  // Built before anything is registered, so a failure returns with the context untouched.
  const auto scripts = scripts_das_paginas(e.hosts);
  if (!scripts) return std::unexpected(scripts.error());
  e.web = webkit_web_context_get_default();
  WebKitSecurityManager* seguranca = webkit_web_context_get_security_manager(e.web);
  // Secure keeps these schemes from counting as mixed content in an https page; CORS-enabled lets
  // a page of another origin ask for them under the CORS rules. The copy into a std::string gives
  // the C calls the ending NUL that a string_view does not promise.
  for (std::string_view esquema : {app::esquema_local, app::esquema_do_canal}) {
    const std::string s(esquema);
    webkit_security_manager_register_uri_scheme_as_secure(seguranca, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguranca, s.c_str());
  }
  webkit_web_context_register_uri_scheme(e.web, std::string(app::esquema_local).c_str(), servir_local, &e, nullptr);
  webkit_web_context_register_uri_scheme(e.web, std::string(app::esquema_do_canal).c_str(), servir_canal, &e, nullptr);
  g_signal_connect(e.web, "download-started", G_CALLBACK(ao_baixar), &e);
  // A certificate that cannot be read is logged and passed over: the others still load and the
  // function still succeeds.
  for (const auto& [host, pem] : e.ajustes.certificados) {
    GError* erro = nullptr;
    GTlsCertificate* c = g_tls_certificate_new_from_file(pem.c_str(), &erro);
    if (c != nullptr) {
      // The exception covers this certificate on this host alone.
      webkit_web_context_allow_tls_certificate_for_host(e.web, c, host.c_str());
      g_object_unref(c);
    } else {
      escrever_log("[tolvanesk] certificado não lido: " + std::string(erro != nullptr ? erro->message : pem.string()));
      if (erro != nullptr) g_error_free(erro);
    }
  }
  e.conteudo = webkit_user_content_manager_new();
  // An inner frame gets ponte alone; the top frame gets both, ponte first because it is added
  // first.
  adicionar_script(e.conteudo, scripts->ponte, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  adicionar_script(e.conteudo, scripts->inicio, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  return {};
}

WebKitWebView* criar_webview(Estado& e, const std::string& rotulo) {
  // Both properties can be set only at construction. The shared e.conteudo is what brings the page
  // scripts to each webview made here.
  auto* w = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", e.web, "user-content-manager", e.conteudo,
                                         nullptr));
  if (w == nullptr) return nullptr;
  gtk_widget_set_name(GTK_WIDGET(w), rotulo.c_str());
  // Owned by the webview: the delete runs when the object is finalized, after "destroy", so the
  // handlers below can hold the bare pointer.
  auto* ligacao = new LigacaoDaWebview{&e, rotulo, {}, {}, {}};
  g_object_set_data_full(G_OBJECT(w), "tolvanesk-ligacao", ligacao,
                         [](gpointer p) { delete static_cast<LigacaoDaWebview*>(p); });
  ligar_politica(w, ligacao);
  // What the person does in the webview, seen before the page sees it: a
  // page can fake neither.
  const auto gesto = +[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
    static_cast<LigacaoDaWebview*>(p)->portao.gesto(PortaoDeGestos::Relogio::now());
    return FALSE;
  };
  // The handler returns FALSE so that the click or key still reaches the page; TRUE would swallow
  // it.
  g_signal_connect(w, "button-press-event", G_CALLBACK(gesto), ligacao);
  g_signal_connect(w, "key-press-event", G_CALLBACK(gesto), ligacao);
  // No webview is ever created for a page's new window.
  g_signal_connect(w, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // No reference is taken here, so the "destroy" handler has to remove the entry, or a lookup by
  // label would find a dead webview. It reaches the map through the Estado, which must still be
  // alive then.
  e.webviews[rotulo] = w;
  g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     auto* l = static_cast<LigacaoDaWebview*>(p);
                     l->e->webviews.erase(l->rotulo);
                   }),
                   ligacao);
  return w;
}

void apos_criar_webview(Estado& e, WebKitWebView* w, const std::string& rotulo) {
  // criar_webview can answer null, and its result may be passed here unchecked.
  if (w == nullptr) return;
  ligar_sem_conexao(e, w, rotulo);
  if (rotulo == "painel") {
    // A webview built without a settings object has its own, so these switches do not reach the
    // other labels.
    WebKitSettings* s = webkit_web_view_get_settings(w);
    webkit_settings_set_enable_media_stream(s, TRUE);
    webkit_settings_set_enable_mediasource(s, TRUE);
    webkit_settings_set_enable_webrtc(s, TRUE);
  }
  if (!medir_ativo()) return;
  // The webview owns this copy of the label, which both timing handlers read.
  auto* nome = new std::string(rotulo);
  g_object_set_data_full(G_OBJECT(w), "tolvanesk-medida", nome, [](gpointer p) { delete static_cast<std::string*>(p); });
  // WebKit also ends a failed load with Finished, so that line alone does not mean the page
  // arrived.
  g_signal_connect(w, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer p) {
                     const char* n = ev == WEBKIT_LOAD_STARTED     ? "Started"
                                     : ev == WEBKIT_LOAD_REDIRECTED ? "Redirected"
                                     : ev == WEBKIT_LOAD_COMMITTED  ? "Committed"
                                                                    : "Finished";
                     medir(*static_cast<std::string*>(p) + ": " + n);
                   }),
                   nome);
  g_signal_connect(w, "resource-load-started", G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* r, WebKitURIRequest* q,
                                                              gpointer p) {
                     const std::string rot = *static_cast<std::string*>(p);
                     medir(rot + ": pede " + endereco_para_a_medida(webkit_uri_request_get_uri(q)));
                     // The handler has its own copy of the label, freed with the closure, because
                     // a resource may outlive the webview and the string above.
                     g_signal_connect_data(r, "finished", G_CALLBACK(+[](WebKitWebResource* res, gpointer d) {
                                             WebKitURIResponse* resp = webkit_web_resource_get_response(res);
                                             // This is the length the response declares, not a
                                             // count of bytes received; with no response it is 0.
                                             // The division drops the remainder: 2560 bytes show
                                             // as 2 KB and 1000 as 0 KB.
                                             const guint64 n = resp != nullptr ? webkit_uri_response_get_content_length(resp) : 0;
                                             medir(*static_cast<std::string*>(d) + ": chegou " +
                                                   endereco_para_a_medida(webkit_web_resource_get_uri(res)) + " (" + std::to_string(n / 1024) +
                                                   " KB)");
                                           }),
                                           new std::string(rot),
                                           [](gpointer d, GClosure*) { delete static_cast<std::string*>(d); },
                                           static_cast<GConnectFlags>(0));
                   }),
                   nome);
}

}  // namespace tolvanesk::shell
