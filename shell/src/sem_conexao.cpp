// The panel without a connection: a failed load of the site shows the local
// page of the asset table in its place (never the web engine's own error
// page), and the app bar says offline until a load of the site succeeds.
#include "tolvanesk-shell/sem_conexao.hpp"

#include "webviews.hpp"

namespace tolvanesk::shell {

std::string endereco_sem_conexao(std::string_view endereco, FalhaDoPainel falha) {
  gchar* escapado = g_uri_escape_string(std::string(endereco).c_str(), nullptr, FALSE);
  std::string c = std::string(caminho_sem_conexao) + "?endereco=" + escapado;
  g_free(escapado);
  if (falha == FalhaDoPainel::Tls) c += "&motivo=tls";
  return endereco_local(c);
}

bool eh_falta_de_conexao(std::string_view dominio, int codigo) {
  // Cancelled loads: another navigation took over, or a decision of the
  // policy (an address opened elsewhere, a download) stopped this one.
  if (dominio == "WebKitNetworkError") return codigo != WEBKIT_NETWORK_ERROR_CANCELLED;
  if (dominio == "WebKitPolicyError" || dominio == "WebKitPluginError" ||
      dominio == "WebKitDownloadError")
    return false;
  if (dominio == "g-io-error-quark") return codigo != G_IO_ERROR_CANCELLED;
  return true;
}

namespace {

// What the shell keeps of the panel's loads, on its webview.
struct CargaDoPainel {
  Estado* e = nullptr;
  bool falhou = false;       // the load in progress failed
  bool sem_conexao = false;  // the panel shows the local page for a failure
};

constexpr const char* chave_da_carga = "tolvanesk-carga-do-painel";

CargaDoPainel* carga_de(WebKitWebView* w) {
  return w != nullptr ? static_cast<CargaDoPainel*>(g_object_get_data(G_OBJECT(w), chave_da_carga))
                      : nullptr;
}

void avisar_barra(Estado& e, bool sem_conexao) {
  emitir_evento(e, "barra", "tolvanesk:conexao",
                sem_conexao ? R"({"online":false})" : R"({"online":true})");
}

void marcar(CargaDoPainel& c, bool sem_conexao) {
  if (c.sem_conexao == sem_conexao) return;
  c.sem_conexao = sem_conexao;
  escrever_log(sem_conexao ? "[tolvanesk] painel: sem conexão" : "[tolvanesk] painel: conectado");
  avisar_barra(*c.e, sem_conexao);
}

void mostrar_sem_conexao(WebKitWebView* w, CargaDoPainel& c, const char* falhou,
                         FalhaDoPainel falha, std::string_view motivo) {
  c.falhou = true;
  const std::string endereco = falhou != nullptr ? falhou : "";
  escrever_log("[tolvanesk] painel não carregou " + destino_para_o_log(endereco) + ": " + std::string(motivo));
  marcar(c, true);
  // The local page itself never gets here again: it is served from the table.
  if (auto u = Endereco::ler(endereco); u && is_app_origin(*u)) return;
  // Loaded once the failed load has ended.
  struct Pedido {
    WebKitWebView* w;
    std::string endereco;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        const auto* q = static_cast<Pedido*>(p);
        webkit_web_view_load_uri(q->w, q->endereco.c_str());
        return G_SOURCE_REMOVE;
      },
      new Pedido{WEBKIT_WEB_VIEW(g_object_ref(w)), endereco_sem_conexao(endereco, falha)},
      [](gpointer p) {
        auto* q = static_cast<Pedido*>(p);
        g_object_unref(q->w);
        delete q;
      });
}

gboolean ao_falhar(WebKitWebView* w, WebKitLoadEvent, gchar* falhou, GError* erro, gpointer d) {
  auto& c = *static_cast<CargaDoPainel*>(d);
  if (erro == nullptr || !eh_falta_de_conexao(g_quark_to_string(erro->domain), erro->code))
    return FALSE;
  mostrar_sem_conexao(w, c, falhou, FalhaDoPainel::Rede, erro->message);
  return TRUE;
}

gboolean ao_falhar_tls(WebKitWebView* w, gchar* falhou, GTlsCertificate*, GTlsCertificateFlags,
                       gpointer d) {
  // A certificate the program does not trust: the connection is not safe, and
  // nothing offers to go on.
  mostrar_sem_conexao(w, *static_cast<CargaDoPainel*>(d), falhou, FalhaDoPainel::Tls,
                      "certificado não confiável");
  return TRUE;
}

void ao_carregar(WebKitWebView* w, WebKitLoadEvent ev, gpointer d) {
  auto& c = *static_cast<CargaDoPainel*>(d);
  if (ev == WEBKIT_LOAD_STARTED) {
    c.falhou = false;
    return;
  }
  if (ev != WEBKIT_LOAD_FINISHED || c.falhou) return;
  const char* u = webkit_web_view_get_uri(w);
  // Only a page of the network tells that the connection is back.
  if (auto e = Endereco::ler(u != nullptr ? u : ""); e && e->http_ou_https()) marcar(c, false);
}

}  // namespace

void ligar_sem_conexao(Estado& e, WebKitWebView* w, const std::string& rotulo) {
  if (rotulo == "painel") {
    auto* c = new CargaDoPainel{&e};
    g_object_set_data_full(G_OBJECT(w), chave_da_carga, c,
                           [](gpointer p) { delete static_cast<CargaDoPainel*>(p); });
    g_signal_connect(w, "load-failed", G_CALLBACK(ao_falhar), c);
    g_signal_connect(w, "load-failed-with-tls-errors", G_CALLBACK(ao_falhar_tls), c);
    g_signal_connect(w, "load-changed", G_CALLBACK(ao_carregar), c);
  } else if (rotulo == "barra") {
    // A bar that loads again learns the panel's state anew.
    g_signal_connect(w, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer d) {
                       if (ev != WEBKIT_LOAD_FINISHED) return;
                       auto& est = *static_cast<Estado*>(d);
                       if (const CargaDoPainel* c = carga_de(webview(est, "painel"));
                           c != nullptr && c->sem_conexao) {
                         avisar_barra(est, true);
                       }
                     }),
                     &e);
  }
}

}  // namespace tolvanesk::shell
