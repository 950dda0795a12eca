/*
 * Connects the web engine to the application: it serves the local pages and the command channel,
 * puts two scripts into the pages, and settles navigations, downloads and permissions.
 * preparar_contexto_web must run first, because criar_webview takes the context and the script
 * manager from Estado. Each webview then carries a Ligacao with its label, by which ao_decidir
 * picks the navigation rule and carregar_decisao acts on the outcome. The signal handlers hold
 * plain pointers to Estado, so it has to outlive the context and the webviews.
 */
#include "interno.hpp"

#include "tolvanesk-shell/inicio.hpp"
#include "tolvanesk-shell/servidor_local.hpp"

#include <cstdio>

namespace tolvanesk::shell {

namespace {

// The line goes out in one write with its newline and is flushed at once, so it keeps its place
// among other output to the same stream.
void log(const std::string& linha) {
  const std::string l = linha + "\n";
  std::fwrite(l.data(), 1, l.size(), stderr);
  std::fflush(stderr);
}

// The quoted and escaped result is also a valid JavaScript string literal, which script_de_inicio
// needs.
std::string json_texto(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

// ---- the local scheme ----

void responder(WebKitURISchemeRequest* pedido, int status, const std::string& tipo, std::vector<std::uint8_t> corpo,
               SoupMessageHeaders* cabecalhos) {
  // The bytes move to the heap because the engine may read the stream after this function returns.
  // GBytes borrows them without a copy and deletes the vector when its last reference goes.
  auto* bytes = new std::vector<std::uint8_t>(std::move(corpo));
  GBytes* b = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                         [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(b);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(b)));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(r, tipo.c_str());
  if (cabecalhos != nullptr) {
    // Once headers are set by hand, the type is repeated among them so that both places agree.
    soup_message_headers_replace(cabecalhos, "Content-Type", tipo.c_str());
    // The response takes ownership of the headers, so they are not released below.
    webkit_uri_scheme_response_set_http_headers(r, cabecalhos);
  }
  webkit_uri_scheme_request_finish_with_response(pedido, r);
  g_object_unref(r);
  g_object_unref(stream);
  g_bytes_unref(b);
}

// Answers a request for a bundled page: the address must be of the app's own origin, and the path
// must resolve to a file that exists. Every way out finishes the request, either with a response
// or with an error, because the page would otherwise wait for it.
void servir_local(WebKitURISchemeRequest* pedido, gpointer dados) {
  Estado& e = *static_cast<Estado*>(dados);
  auto endereco = Endereco::ler(webkit_uri_scheme_request_get_uri(pedido));
  if (!endereco || !is_app_origin(*endereco)) {
    GError* erro = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "endereço local desconhecido");
    webkit_uri_scheme_request_finish_error(pedido, erro);
    g_error_free(erro);
    return;
  }
  const auto caminho = caminho_servido(e.contexto.arquivos, webkit_uri_scheme_request_get_path(pedido));
  std::optional<std::vector<std::uint8_t>> bytes;
  if (caminho) bytes = e.contexto.arquivos.obter_arquivo(*caminho);
  if (!bytes) {
    GError* erro = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "arquivo não encontrado");
    webkit_uri_scheme_request_finish_error(pedido, erro);
    g_error_free(erro);
    return;
  }
  // The type is worked out from both the path and the content, so it has to be read before the
  // bytes are moved into the response.
  const std::string tipo = tipo_de_conteudo(*caminho, *bytes);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The policy goes out as written: no hash lists and no nonces, since the
  // directives that would take them are to be left as they are.
  if (tipo == "text/html") soup_message_headers_append(h, "Content-Security-Policy", e.politica.c_str());
  responder(pedido, 200, tipo, std::move(*bytes), h);
}

void servir_canal(WebKitURISchemeRequest* pedido, gpointer dados) { tratar_canal(*static_cast<Estado*>(dados), pedido); }

// ---- downloads of the web engine ----

void ao_baixar(WebKitWebContext*, WebKitDownload* download, gpointer dados) {
  // Follows one download through three signals: "decide-destination" chooses and remembers the
  // path, "failed" leaves a mark on the object, and "finished" notifies the application. WebKit
  // emits "finished" after a failure too, so that handler has to look for the mark.
  Estado& e = *static_cast<Estado*>(dados);
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* sugerido, gpointer p) -> gboolean {
                     Estado& est = *static_cast<Estado*>(p);
                     auto pasta = pasta_downloads(est);
                     // FALSE leaves the destination to the engine's own handling.
                     if (!pasta) return FALSE;
                     WebKitURIRequest* req = webkit_download_get_request(d);
                     const std::string endereco = req != nullptr ? webkit_uri_request_get_uri(req) : "";
                     std::string nome = sugerido != nullptr ? std::string(sugerido) : std::string();
                     // Without a suggested name the last piece of the address path is used:
                     // "/docs/a.pdf" gives "a.pdf".
                     if (nome.empty()) {
                       if (auto u = Endereco::ler(endereco)) {
                         const std::size_t barra = u->caminho.rfind('/');
                         nome = barra == std::string::npos ? u->caminho : u->caminho.substr(barra + 1);
                       }
                     }
                     const std::filesystem::path destino =
                         nome_livre(*pasta, limpar_nome(decodificar_cabecalho(nome)));
                     // This API generation takes the destination as a file URI.
                     gchar* uri = g_filename_to_uri(destino.c_str(), nullptr, nullptr);
                     if (uri == nullptr) return FALSE;
                     webkit_download_set_destination(d, uri);
                     g_free(uri);
                     // Remembered under the request's address, so the "finished" handler still has
                     // a path if the engine then gives no destination.
                     est.downloads.inserir(endereco, destino);
                     return TRUE;
                   }),
                   &e);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer p) {
                     Estado& est = *static_cast<Estado*>(p);
                     WebKitURIRequest* req = webkit_download_get_request(d);
                     const std::string endereco = req != nullptr ? webkit_uri_request_get_uri(req) : "";
                     // Taken out before the failure test, so a failed download does not stay
                     // behind in the list.
                     const auto lembrado = est.downloads.remover(endereco);
                     if (g_object_get_data(G_OBJECT(d), "tolvanesk-falhou") != nullptr) return;
                     const char* final = webkit_download_get_destination(d);
                     if (final != nullptr) {
                       // The engine gives a file URI while the notice takes a path. If the
                       // conversion fails, the text goes on as it is.
                       std::string caminho = final;
                       if (caminho.starts_with("file://")) {
                         if (gchar* f = g_filename_from_uri(final, nullptr, nullptr)) {
                           caminho = f;
                           g_free(f);
                         }
                       }
                       avisar_download(est, caminho);
                     } else if (lembrado) {
                       avisar_download(est, *lembrado);
                     }
                   }),
                   &e);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) {
                     g_object_set_data(G_OBJECT(d), "tolvanesk-falhou", GINT_TO_POINTER(1));
                   }),
                   nullptr);
}

// ---- per-webview handlers ----

struct Ligacao {
  // Not owned. The policy, permission and destroy handlers all reach the application through it.
  Estado* e;
  std::string rotulo;
};

// Carries out the side of a decision that is not a plain yes or no. aplicar_regra calls it for
// each judged address, so judging the same address twice would also open it twice.
void carregar_decisao(Estado& e, const std::string& rotulo, const Endereco& endereco, const DecisaoDeNavegacao& d) {
  using T = DecisaoDeNavegacao::Tag;
  // The tasks below may run when Estado is already gone. They hold only a weak mark of its life
  // and test it before they touch `e`.
  std::weak_ptr<bool> vivo = e.vivo;
  switch (d.tag) {
    case T::Permitir:
    // Nothing to open in either case; the result of aplicar_regra alone lets the navigation go on
    // or stops it.
    case T::Recusar:
      return;
    case T::AbrirFora:
      abrir_no_sistema(e, endereco.texto());
      return;
    case T::AbrirNoEditor:
      // The address is copied into the task, because `d` belongs to the caller and may be gone
      // when the task runs.
      no_principal([&e, vivo, a = d.carga] {
        if (!vivo.expired()) abrir_no_editor(e, a);
      });
      return;
    case T::AbrirNoPainel:
      no_principal([&e, vivo, a = d.carga] {
        if (vivo.expired()) return;
        if (auto ok = abrir_no_painel(e, a, false); !ok) log("[tolvanesk] não abriu no painel: " + ok.error());
      });
      return;
    case T::EntrarPeloNavegador:
      log("[tolvanesk] o entrar pelo navegador não está disponível nesta versão");
      return;
  }
  (void)rotulo;
}

// The webview's rule for an address: true lets the navigation happen.
bool aplicar_regra(Estado& e, const std::string& rotulo, const Endereco& endereco) {
  // The bar has a plain yes or no rule and opens nothing elsewhere. A label other than "barra" and
  // "painel" gets the editor's rules.
  if (rotulo == "barra") return navegacao_barra(endereco);
  const DecisaoDeNavegacao d = rotulo == "painel" ? decidir_painel(endereco, e.hosts) : decidir_editor(endereco, e.hosts);
  carregar_decisao(e, rotulo, endereco, d);
  // Any decision but Permitir stops the load in this webview, including those that have just sent
  // the address somewhere else.
  return d.tag == DecisaoDeNavegacao::Tag::Permitir;
}

// Settles navigations in two stages. Schemes other than http(s) are judged when the navigation
// starts, and http(s) when the main frame's response arrives. TRUE tells WebKit that the decision
// was made here, and FALSE leaves it to the default handling. An address that cannot be read is
// ignored in the two stages that load into the webview.
gboolean ao_decidir(WebKitWebView*, WebKitPolicyDecision* decisao, WebKitPolicyDecisionType tipo, gpointer dados) {
  auto& l = *static_cast<Ligacao*>(dados);
  Estado& e = *l.e;
  switch (tipo) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Frames are asked too, without saying which: only schemes other than
      // http(s) are decided here; http(s) waits for the main frame's response.
      WebKitNavigationAction* acao =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decisao));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao));
      auto endereco = Endereco::ler(uri != nullptr ? uri : "");
      if (!endereco) {
        webkit_policy_decision_ignore(decisao);
        return TRUE;
      }
      if (!decidir_no_inicio(*endereco)) {
        webkit_policy_decision_use(decisao);
        return TRUE;
      }
      // A mailto link, for instance, is handed to the system by the rule and then ignored here, so
      // the page stays where it is.
      if (aplicar_regra(e, l.rotulo, *endereco)) {
        webkit_policy_decision_use(decisao);
      } else {
        webkit_policy_decision_ignore(decisao);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* acao =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decisao));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao));
      // The request is ignored whatever happens: a permitted address opens in the system and any
      // other is dropped, so the page never gets a second window.
      if (auto endereco = Endereco::ler(uri != nullptr ? uri : ""); endereco && nova_janela_abre(*endereco)) {
        abrir_no_sistema(e, endereco->texto());
      }
      webkit_policy_decision_ignore(decisao);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decisao);
      const bool suportado = webkit_response_policy_decision_is_mime_type_supported(r);
      // Content inside frames is not put to the navigation rules. A type the engine cannot show
      // becomes a download, and the rest follows the default handling.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(r)) {
        if (!suportado) {
          webkit_policy_decision_download(decisao);
          return TRUE;
        }
        return FALSE;
      }
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
      auto endereco = Endereco::ler(uri != nullptr ? uri : "");
      if (!endereco) {
        webkit_policy_decision_ignore(decisao);
        return TRUE;
      }
      // Redirects are judged here, at their final address.
      if (endereco->http_ou_https() && !aplicar_regra(e, l.rotulo, *endereco)) {
        webkit_policy_decision_ignore(decisao);
        return TRUE;
      }
      // The test for the type comes after the rule, so a main page that was refused does not turn
      // into a download. A type that cannot be shown, such as an archive, goes on to ao_baixar.
      if (!suportado) {
        webkit_policy_decision_download(decisao);
      } else {
        webkit_policy_decision_use(decisao);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The microphone test comes first, so a request for sound and picture together is denied whole.
// The camera is allowed only while the webview shows a page of the site; the local pages do not
// get it.
gboolean ao_pedir_permissao(WebKitWebView* w, WebKitPermissionRequest* pedido, gpointer dados) {
  Estado& e = *static_cast<Ligacao*>(dados)->e;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(pedido)) {
    auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(pedido);
    if (webkit_user_media_permission_is_for_audio_device(m)) {
      webkit_permission_request_deny(pedido);
      return TRUE;
    }
    if (webkit_user_media_permission_is_for_video_device(m)) {
      const char* atual = webkit_web_view_get_uri(w);
      auto endereco = Endereco::ler(atual != nullptr ? atual : "");
      if (endereco && eh_do_site(*endereco, e.hosts)) {
        webkit_permission_request_allow(pedido);
        return TRUE;
      }
    }
  }
  // Left unhandled, which WebKit answers by denying the request.
  return FALSE;
}

}  // namespace

const char* script_da_ponte() {
  return R"JS((function () {
  if (window.__TOLVANESK_IPC__) return;
  const binario = (a) => a instanceof ArrayBuffer || ArrayBuffer.isView(a) || (typeof Blob !== 'undefined' && a instanceof Blob);
  async function invoke(comando, argumentos, opcoes) {
    const headers = Object.assign({}, (opcoes && opcoes.headers) || {});
    let body;
    if (binario(argumentos)) {
      body = argumentos;
      headers['content-type'] = 'application/octet-stream';
    } else {
      body = JSON.stringify(argumentos === undefined ? {} : argumentos);
      headers['content-type'] = 'application/json';
    }
    const r = await fetch('ipc://localhost/' + encodeURIComponent(comando), { method: 'POST', body, headers });
    if (!r.ok) throw await r.text();
    const tipo = r.headers.get('content-type') || '';
    if (tipo.startsWith('application/json')) return await r.json();
    return await r.arrayBuffer();
  }
  Object.defineProperty(window, '__TOLVANESK_IPC__', { value: Object.freeze({ invoke }), writable: false, configurable: false });
})();)JS";
}

// Builds the script that adapts pages to the desktop shell. It sets the desktop flag on every page
// it runs in, then stops unless the host is one of the site's two or the protocol is the local
// one. On the rest it handles Ctrl+1 and Ctrl+2 to switch tabs, saves downloads through
// `salvar_download` and sends outside links through `abrir_fora`. It looks up the bridge at each
// call, so a missing one gives a rejected promise instead of breaking the page.
std::string script_de_inicio(const Estado& e) {
  // Blobs are remembered by their URL, and revoking waits 60 seconds, because a page often revokes
  // right after the click while saving still reads the data. The click listeners run in the
  // capture phase, ahead of the page's own. window.open returns a substitute object: a page that
  // opens an empty window and sets its location later still gets that address opened outside, and
  // only the first usable address is sent.
  std::string s = R"JS((function () {
  try {
    Object.defineProperty(window, '__TOLVANESK_DESKTOP__', { value: true, writable: false });
  } catch (e) {
    return;
  }
  const SITE = [@SITE@, @WWW@];
  const LOCAL = @LOCAL@;
  const host = (location.hostname || '').toLowerCase();
  const ehSite = (h) => SITE.indexOf(h) >= 0;
  if (!(ehSite(host) || location.protocol === LOCAL)) return;

  const chamar = (comando, argumentos, opcoes) => {
    const ponte = window.__TOLVANESK_IPC__;
    if (!ponte || typeof ponte.invoke !== 'function') return Promise.reject(new Error('IPC indisponível'));
    return ponte.invoke(comando, argumentos, opcoes);
  };

  document.addEventListener('keydown', (ev) => {
    if (!(ev.ctrlKey || ev.metaKey) || ev.altKey || ev.shiftKey) return;
    let aba = null;
    if (ev.code === 'Digit1' || ev.code === 'Numpad1' || ev.key === '1') aba = 'editor';
    else if (ev.code === 'Digit2' || ev.code === 'Numpad2' || ev.key === '2') aba = 'assinaturas';
    if (!aba) return;
    ev.preventDefault();
    ev.stopPropagation();
    chamar('app_trocar', { aba }).catch(() => {});
  }, true);

  const blobs = new Map();
  const criarUrl = URL.createObjectURL.bind(URL);
  const revogarUrl = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = function (obj) {
    const u = criarUrl(obj);
    if (obj instanceof Blob) blobs.set(u, obj);
    return u;
  };
  URL.revokeObjectURL = function (u) {
    setTimeout(() => { blobs.delete(u); revogarUrl(u); }, 60000);
  };

  const ehDownload = (a) => !!a && a.hasAttribute('download') && /^(blob:|data:)/i.test(a.href || '');
  const salvar = async (a) => {
    const nome = a.getAttribute('download') || 'documento.pdf';
    try {
      let blob = blobs.get(a.href);
      if (!blob) blob = await (await fetch(a.href)).blob();
      const bytes = new Uint8Array(await blob.arrayBuffer());
      await chamar('salvar_download', bytes, { headers: { 'x-tolvanesk-nome': encodeURIComponent(nome) } });
    } catch (e) {
      console.error('[Tolvanesk] download falhou:', e);
      alert('Não foi possível salvar o arquivo. Tente de novo.');
    }
  };
  const clicarOriginal = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (ehDownload(this)) { salvar(this); return; }
    return clicarOriginal.call(this);
  };

  const fora = (url) => chamar('abrir_fora', { url }).catch((e) => console.warn('[Tolvanesk] não abriu no navegador:', e));
  const esquemaDeFora = (p) => ['https:', 'http:', 'mailto:', 'tel:', 'sms:', 'whatsapp:'].indexOf(p) >= 0;
  const linkDe = (alvo) => (alvo && alvo.closest ? alvo.closest('a[href], area[href]') : null);

  document.addEventListener('click', (ev) => {
    if (ev.defaultPrevented || ev.button > 1) return;
    const a = linkDe(ev.target);
    if (!a) return;
    if (ehDownload(a)) { ev.preventDefault(); salvar(a); return; }
    let u;
    try { u = new URL(a.getAttribute('href'), location.href); } catch (e) { return; }
    const alvo = a.getAttribute('target');
    const novaAba = (alvo && alvo !== '_self' && alvo !== '_top') || ev.button === 1 || ev.ctrlKey || ev.metaKey || ev.shiftKey;
    const doSite = (u.protocol === 'http:' || u.protocol === 'https:') && ehSite(u.hostname.toLowerCase());
    if ((u.protocol === 'mailto:' || u.protocol === 'tel:' || !doSite || novaAba) && esquemaDeFora(u.protocol)) {
      ev.preventDefault();
      fora(u.href);
    }
  }, true);

  document.addEventListener('auxclick', (ev) => {
    if (ev.button !== 1) return;
    const a = linkDe(ev.target);
    if (!a) return;
    ev.preventDefault();
    let u;
    try { u = new URL(a.getAttribute('href'), location.href); } catch (e) { return; }
    fora(u.href);
  }, true);

  window.open = function (primeiro) {
    let enviado = false;
    let fechado = false;
    const enviar = (v) => {
      if (enviado) return;
      const t = v == null ? '' : String(v);
      if (t === '' || t === 'about:blank') return;
      let u;
      try { u = new URL(t, location.href); } catch (e) { return; }
      enviado = true;
      fora(u.href);
    };
    const local = {
      get href() { return 'about:blank'; },
      set href(v) { enviar(v); },
      assign(v) { enviar(v); },
      replace(v) { enviar(v); },
      toString() { return 'about:blank'; },
    };
    const substituta = {
      get location() { return local; },
      set location(v) { enviar(v); },
      get closed() { return fechado; },
      close() { fechado = true; },
      opener: null,
      focus() {},
      blur() {},
      postMessage() {},
    };
    enviar(primeiro);
    return substituta;
  };
})();)JS";
  // Replaces the first occurrence only, so each mark must appear once in the script. The values
  // arrive already quoted as JSON, which is why the marks stand without quotes.
  auto trocar = [&](std::string_view marca, const std::string& valor) {
    const std::size_t em = s.find(marca);
    if (em != std::string::npos) s.replace(em, marca.size(), valor);
  };
  trocar("@SITE@", json_texto(e.hosts.site));
  trocar("@WWW@", json_texto(e.hosts.site_www));
  // The colon is added because location.protocol includes it.
  trocar("@LOCAL@", json_texto(std::string(app::esquema_local) + ":"));
  return s;
}

// Sets up the default web context and the shared scripts, once, before any webview is created. The
// scheme handlers and the download signal receive the address of `e`.
void preparar_contexto_web(Estado& e) {
  e.web = webkit_web_context_get_default();
  WebKitSecurityManager* seguranca = webkit_web_context_get_security_manager(e.web);
  // Marked as secure so that https pages may call the channel without it counting as mixed
  // content, and as CORS-enabled so that fetch from another origin can reach it.
  for (std::string_view esquema : {app::esquema_local, app::esquema_do_canal}) {
    const std::string s(esquema);
    webkit_security_manager_register_uri_scheme_as_secure(seguranca, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguranca, s.c_str());
  }
  webkit_web_context_register_uri_scheme(e.web, std::string(app::esquema_local).c_str(), servir_local, &e, nullptr);
  webkit_web_context_register_uri_scheme(e.web, std::string(app::esquema_do_canal).c_str(), servir_canal, &e, nullptr);
  g_signal_connect(e.web, "download-started", G_CALLBACK(ao_baixar), &e);
  // Each certificate is accepted for its own host only. One that cannot be read is logged and
  // passed over, and the start goes on without it.
  for (const auto& [host, pem] : e.ajustes.certificados) {
    GError* erro = nullptr;
    GTlsCertificate* c = g_tls_certificate_new_from_file(pem.c_str(), &erro);
    if (c != nullptr) {
      webkit_web_context_allow_tls_certificate_for_host(e.web, c, host.c_str());
      g_object_unref(c);
    } else {
      log("[tolvanesk] certificado não lido: " + std::string(erro != nullptr ? erro->message : pem.string()));
      if (erro != nullptr) g_error_free(erro);
    }
  }
  e.conteudo = webkit_user_content_manager_new();
  // The bridge goes into all frames and the start script below only into the top one. Both run at
  // document start, before the page's own scripts can call the bridge or keep the original
  // window.open.
  WebKitUserScript* ponte = webkit_user_script_new(script_da_ponte(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(e.conteudo, ponte);
  // The manager keeps its own reference, so ours can be dropped.
  webkit_user_script_unref(ponte);
  const std::string inicio = script_de_inicio(e);
  WebKitUserScript* init = webkit_user_script_new(inicio.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(e.conteudo, init);
  webkit_user_script_unref(init);
}

WebKitWebView* criar_webview(Estado& e, const std::string& rotulo) {
  auto* w = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", e.web, "user-content-manager", e.conteudo,
                                         nullptr));
  if (w == nullptr) return nullptr;
  gtk_widget_set_name(GTK_WIDGET(w), rotulo.c_str());
  // Belongs to the webview from the next line on and is deleted with it. The data outlives the
  // "destroy" signal, whose handler still reads the label from it.
  auto* ligacao = new Ligacao{&e, rotulo};
  g_object_set_data_full(G_OBJECT(w), "tolvanesk-ligacao", ligacao, [](gpointer p) { delete static_cast<Ligacao*>(p); });
  g_signal_connect(w, "decide-policy", G_CALLBACK(ao_decidir), ligacao);
  g_signal_connect(w, "permission-request", G_CALLBACK(ao_pedir_permissao), ligacao);
  // No webview is ever created for a page's new window.
  g_signal_connect(w, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // A plain pointer without a reference. The "destroy" handler takes it out again, so a lookup by
  // label does not find a webview that is gone.
  e.webviews[rotulo] = w;
  g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     auto* l = static_cast<Ligacao*>(p);
                     l->e->webviews.erase(l->rotulo);
                   }),
                   ligacao);
  return w;
}

// Finishes a new webview: media features for the panel, then, only when measuring is on, log lines
// for its page and resource loads. A null webview is accepted and skipped.
void apos_criar_webview(Estado& e, WebKitWebView* w, const std::string& rotulo) {
  (void)e;
  if (w == nullptr) return;
  if (rotulo == "painel") {
    // Only the panel gets media capture, as it is the view that shows the site's pages, for which
    // ao_pedir_permissao may allow the camera.
    WebKitSettings* s = webkit_web_view_get_settings(w);
    webkit_settings_set_enable_media_stream(s, TRUE);
    webkit_settings_set_enable_mediasource(s, TRUE);
    webkit_settings_set_enable_webrtc(s, TRUE);
  }
  if (!medir_ativo()) return;
  // The handlers need the label for as long as the webview lives, so a copy is tied to the object
  // and freed with it.
  auto* nome = new std::string(rotulo);
  g_object_set_data_full(G_OBJECT(w), "tolvanesk-medida", nome, [](gpointer p) { delete static_cast<std::string*>(p); });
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
                     medir(rot + ": pede " + webkit_uri_request_get_uri(q));
                     // Each resource gets its own copy of the label, freed when the handler is
                     // disconnected, because a resource may finish after the webview and its copy
                     // are gone.
                     g_signal_connect_data(r, "finished", G_CALLBACK(+[](WebKitWebResource* res, gpointer d) {
                                             WebKitURIResponse* resp = webkit_web_resource_get_response(res);
                                             // The size is the one the response declares, or 0
                                             // without a response. The division drops the
                                             // remainder, so 1500 bytes show as 1 KB.
                                             const guint64 n = resp != nullptr ? webkit_uri_response_get_content_length(resp) : 0;
                                             medir(*static_cast<std::string*>(d) + ": chegou " +
                                                   webkit_web_resource_get_uri(res) + " (" + std::to_string(n / 1024) +
                                                   " KB)");
                                           }),
                                           new std::string(rot),
                                           [](gpointer d, GClosure*) { delete static_cast<std::string*>(d); },
                                           static_cast<GConnectFlags>(0));
                   }),
                   nome);
}

// An opener given in the settings takes the place of the system's, and its result is returned as
// is. Otherwise the desktop's default application for the address is launched.
std::expected<void, std::string> abrir_com_o_sistema(Estado& e, const std::string& endereco) {
  if (e.ajustes.abridor) return e.ajustes.abridor(endereco);
  GError* erro = nullptr;
  if (!g_app_info_launch_default_for_uri(endereco.c_str(), nullptr, &erro)) {
    // The message is copied before the error that holds it is freed.
    std::string m = erro != nullptr ? erro->message : "não abriu";
    if (erro != nullptr) g_error_free(erro);
    return std::unexpected(m);
  }
  return {};
}

// Tests the scheme again whoever calls, so only web, mail, phone, sms and whatsapp addresses leave
// the app; others are dropped without a log line. A failed launch is logged and not reported to
// the caller.
void abrir_no_sistema(Estado& e, const std::string& endereco) {
  auto u = Endereco::ler(endereco);
  if (!u || !abrir_fora_permitido(*u)) return;
  log("[tolvanesk] abrindo no sistema: " + endereco);
  if (auto ok = abrir_com_o_sistema(e, endereco); !ok) {
    log("[tolvanesk] não abriu " + endereco + " no sistema: " + ok.error());
  }
}

}  // namespace tolvanesk::shell
